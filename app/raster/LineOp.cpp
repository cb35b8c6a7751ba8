/*
 * Draws a straight line by moving a pen along a Bresenham walk, and separately paints a thin
 * preview line with a QPainter. The stepper's constructor maps the ends to target pixels and
 * orders them so the major coordinate rises; run() then cuts the walk to the part near the target
 * and lays the pen by sweep, by run stamper, in gathered runs or stamp by stamp. These paths share
 * major, minor, decision and stopMajor, so the order of stamping and stepping matters. The preview
 * instead splits a line that crosses from one part of a wrapped tile into the other.
 */
#include "raster/DrawOp.h"
#include "raster/KanvoxSpansImage.h"
#include "raster/LineStepper.h"
#include "raster/Pen.h"

#include <QDebug>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Coordinates are kept well inside int so that pen offsets cannot overflow.
constexpr int64_t kCoordLimit = int64_t(1) << 30;

int64_t clampCoord(int64_t v)
{
    return std::max(-kCoordLimit, std::min(kCoordLimit, v));
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN, the one value unequal to itself,
// becomes 0, and the limits are tested before the cast because converting an out-of-range double
// to an integer is undefined.
int64_t roundHalfAway(double v)
{
    if (!(v == v))
        return 0;
    const double r = std::round(v);
    if (r >= double(kCoordLimit))
        return kCoordLimit;
    if (r <= -double(kCoordLimit))
        return -kCoordLimit;
    return int64_t(r);
}

// With v 7, offset 10 and zoom 2 the result is -6, or 6 when mirrored.
int64_t mapInt(int64_t v, int64_t offset, bool mirror, int64_t zoom)
{
    return clampCoord(zoom * (mirror ? offset - v : v - offset));
}

// The zoom is applied before rounding so that fractions count: 1.3 at offset 0 and zoom 4 gives 5,
// where rounding first would give 4.
int64_t mapReal(double v, double offset, bool mirror, double zoom)
{
    return roundHalfAway(zoom * (mirror ? offset - v : v - offset));
}

int clampInt(int64_t v)
{
    return int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, v)));
}

} // namespace

// valid is set only at the very end, past the early returns for an unsuitable target, and run()
// does nothing without it.
LineStepper::LineStepper(const LineOp &op, const DrawingParameters &params) : dp(params), stampStart(op.stampStart)
{
    if (dp.image && dp.image->depth() != 1) {
        qDebug("LineOp::softwareDraw: paintImage depth is not 1");
        return;
    }
    if (!dp.image && !dp.bits && !dp.spansImageSet && !dp.currentSpansImage) {
        qDebug("LineOp::softwareDraw: paintImage and spansImageSet are both NULL");
        return;
    }

    if (op.useDoubles) {
        // Target coordinates are pixels already, so they take no offset, mirroring or zoom.
        if (dp.targetCoordinates) {
            sx = roundHalfAway(op.dx1);
            sy = roundHalfAway(op.dy1);
            ex = roundHalfAway(op.dx2);
            ey = roundHalfAway(op.dy2);
        } else {
            const QPoint o = dp.tileTransform.origCoordOffset;
            const bool mh = dp.tileTransform.mirrorHor(), mv = dp.tileTransform.mirrorVert();
            sx = mapReal(op.dx1, o.x(), mh, dp.zoom);
            sy = mapReal(op.dy1, o.y(), mv, dp.zoom);
            ex = mapReal(op.dx2, o.x(), mh, dp.zoom);
            ey = mapReal(op.dy2, o.y(), mv, dp.zoom);
        }
    } else if (dp.targetCoordinates) {
        sx = clampCoord(op.x1);
        sy = clampCoord(op.y1);
        ex = clampCoord(op.x2);
        ey = clampCoord(op.y2);
    } else {
        const QPoint o = dp.tileTransform.origCoordOffset;
        const bool mh = dp.tileTransform.mirrorHor(), mv = dp.tileTransform.mirrorVert();
        sx = mapInt(op.x1, o.x(), mh, dp.zoom);
        sy = mapInt(op.y1, o.y(), mv, dp.zoom);
        ex = mapInt(op.x2, o.x(), mh, dp.zoom);
        ey = mapInt(op.y2, o.y(), mv, dp.zoom);
    }

    adx = std::llabs(ex - sx);
    ady = std::llabs(ey - sy);
    // A line at exactly 45 degrees counts as x-major.
    majorIsY = adx < ady;
    const int64_t startMajor = majorIsY ? sy : sx, finalMajor = majorIsY ? ey : ex;
    // The walk always runs towards larger major values. exchanged remembers that its first
    // position is the line's end, so that run() still gives each end its own pen and applies
    // stampStart to the true start.
    if (finalMajor < startMajor) {
        std::swap(sx, ex);
        std::swap(sy, ey);
        exchanged = true;
    }
    sdx = ex - sx;
    sdy = ey - sy;
    const int64_t startMinor = majorIsY ? sx : sy;
    minorStep = endMinor() < startMinor ? -1 : 1;
    const int64_t dMajor = majorIsY ? ady : adx, dMinor = majorIsY ? adx : ady;
    // For dMajor 5 and dMinor 2, leaving out the common factor kScale, majorInc is 10, minorInc 4
    // and decision0 -1; the minor offsets at steps 0 to 5 are then 0, 0, 1, 1, 2, 2.
    majorInc = 2 * dMajor * kScale;
    minorInc = 2 * dMinor * kScale;
    decision0 = (2 * dMinor - dMajor) * kScale;

    if (op.lentPenSet) {
        pens = op.lentPenSet;
        lentStamps = op.lentStamps;
    } else {
        // ownPens keeps the set alive for as long as the stepper uses the plain pointer; a lent
        // set must outlive the stepper by itself.
        ownPens = PenSet::forParams(dp);
        pens = ownPens.get();
    }
    startPen = &pens->filledPen;
    // Into a spans image the filled pen serves for the whole walk. Other targets get the filled
    // pen at the start and the hollow one after it; an extra pen, where there is one, replaces the
    // pens of both ends.
    middlePen = dp.currentSpansImage ? &pens->filledPen : &pens->hollowPen;
    endPen = middlePen;
    if (pens->extraPen) {
        startPen = pens->extraPen.get();
        endPen = pens->extraPen.get();
    }
    gapFlag = dp.needsGapFillers();
    extentX = dp.scaledPenWidth * dp.zoom;
    extentY = dp.scaledPenHeight * dp.zoom;
    // startMajor and finalMajor date from before the swap, so the smaller of them is where the
    // walk begins; startMinor was read after it.
    major = startMajor < finalMajor ? startMajor : finalMajor;
    minor = startMinor;
    decision = decision0;
    lastStampedMinor = minor;
    valid = true;
}

void LineStepper::stamp(const Pen *pen)
{
    const QPoint p = point(major, minor);
    pen->stampAt(dp, p.x(), p.y());
    lastStampedMinor = minor;
}

// Moves to the next position without stamping it. The minor coordinate moves only when decision is
// above zero, so a tie keeps it, a rule advance() has to match.
void LineStepper::step()
{
    if (decision > 0) {
        decision -= majorInc;
        const int64_t oldMinor = minor;
        minor += minorStep;
        // run() also steps once past the last position; the test on major keeps that step from
        // filling a gap beyond the line.
        if (gapFlag && major < endMajor()) {
            const QPoint a = point(major, oldMinor), b = point(major + 1, minor);
            pens->fillDiagonalGap(dp, a, b);
        }
    }
    decision += minorInc;
    ++major;
}

// Steps of the walk whose stamps can reach the target: the rest is skipped.
bool LineStepper::clipWalk(int64_t &tFirst, int64_t &tLast) const
{
    const int64_t dMajor = majorIsY ? ady : adx, dMinor = majorIsY ? adx : ady;
    tFirst = 0;
    tLast = dMajor;
    if (dp.width <= 0 || dp.height <= 0)
        return false;
    // Positions up to margin outside the target still count. With major at -50, a size of 100 and
    // a margin of 3, steps 47 to 152 remain, before the line's own length limits them.
    const int64_t margin = pens->stampReach();
    const int64_t majorSize = majorIsY ? dp.height : dp.width, minorSize = majorIsY ? dp.width : dp.height;
    tFirst = std::max<int64_t>(tFirst, -margin - major);
    tLast = std::min<int64_t>(tLast, majorSize - 1 + margin - major);
    // Minor offsets wanted: the minor coordinate within the margin of the target.
    int64_t lo = minorStep > 0 ? -margin - minor : minor - (minorSize - 1 + margin);
    // lo and hi count minor moves in the walk's own direction. Going down from 120 with size 100
    // and margin 3, lo is 18, which is where the minor coordinate reaches 102. A negative hi means
    // the walk starts past the target and moves away from it.
    int64_t hi = minorStep > 0 ? minorSize - 1 + margin - minor : minor + margin;
    if (hi < 0)
        return false;
    lo = std::max<int64_t>(lo, 0);
    // A walk whose minor coordinate never moves is wholly inside or outside the margin, and must
    // not reach the divisions by dMinor.
    if (dMinor == 0) {
        if (lo > 0)
            return false;
    } else {
        // The offset after t steps is within one of t * dMinor / dMajor.
        const __int128 first = (__int128(lo) - 1) * dMajor / dMinor - 1;
        const __int128 last = (__int128(hi) + 1) * dMajor / dMinor + 1;
        // The cap at dMajor + 1 is already past the largest tLast, so a range that starts too late
        // comes out empty.
        if (first > tFirst)
            tFirst = int64_t(std::min<__int128>(first, dMajor + 1));
        if (last < tLast)
            tLast = int64_t(last);
    }
    return tFirst <= tLast;
}

// Puts the walk where t calls of step() would, without stamps or gap fillers. It works from
// decision0, so it is valid only while the walk is still at its first position.
void LineStepper::advance(int64_t t)
{
    const int64_t dMajor = majorIsY ? ady : adx, dMinor = majorIsY ? adx : ady;
    if (t <= 0 || dMajor == 0)
        return;
    // Moves of the minor coordinate in the first t steps (ties keep it).
    const int64_t m = int64_t((2 * __int128(t) * dMinor + dMajor - 1) / (2 * __int128(dMajor)));
    // With dMajor 5, dMinor 2 and t 3, m is (12 + 4) / 10 = 1 and decision is -1 + 12 - 10 = 1
    // (times kScale), the same as after three steps.
    major += t;
    minor += minorStep * m;
    decision = int64_t(__int128(decision0) + __int128(t) * minorInc - __int128(m) * majorInc);
}

// Stamps the first position with its end's pen, the middle ones with the middle pen and the last
// with the other end's pen. A line of no length gets one stamp from the start pen, or none when
// stampStart is off.
void LineStepper::run()
{
    if (!valid)
        return;
    int64_t tFirst = 0, tLast = 0;
    if (!clipWalk(tFirst, tLast))
        return;
    const int64_t walkStart = major;
    stopMajor = walkStart + tLast;
    const double majorExtent = majorIsY ? extentY : extentX;
    const int64_t dMajor = majorIsY ? ady : adx;
    const bool lineShape = dp.penShape == PenShapeSlantedLine || dp.penShape == PenShapeBackSlantedLine;
    // Into spans, a pen whose stamps join into one run on every row
    // whichever way a piece moves is laid by the stamper below, a slab per
    // target row however long the walk; the sweep would take every pen row
    // at each row walked.
    const bool stampsEveryWay = !dp.bits && dp.currentSpansImage && middlePen->sweepsEveryWay();
    // The sweep fills each target row from its leftmost to its rightmost reach, which is right
    // only for a convex pen. That also closes the gaps between stamps, so slanted line pens take
    // it only when gaps are to be filled.
    const bool convexSweep = !stampsEveryWay && double(dMajor) > 0.1 * majorExtent && extentY > 4.0 &&
                             dp.currentSpansImage && middlePen->spanSlabs.convex && (!lineShape || gapFlag);
    // Into spans with a pen that sweeps pieces, the walk is one piece that
    // never turns back, its ends too where they take the middle pen: swept
    // row by row where the pen's stamps meet along it, else by rows or
    // columns.
    // A lent stamper goes on from the segment before: a walk from the
    // segment's end to its start gives it the points the other way round.
    std::optional<PenRunStamper> ownStamps;
    PenRunStamper *stamps = nullptr;
    if (!convexSweep && !dp.bits && dp.currentSpansImage && middlePen->sweepsCurves())
        stamps = lentStamps && &lentStamps->pen() == middlePen ? lentStamps : &ownStamps.emplace(*middlePen, dp);
    // Holds the points of an exchanged walk and hands them over last to first. Doing so in the
    // destructor covers the early return below as well.
    struct Backwards {
        PenRunStamper *stamps = nullptr;
        std::vector<QPoint> points;
        ~Backwards()
        {
            for (size_t i = points.size(); i-- > 0;)
                stamps->add(points[i].x(), points[i].y());
        }
    } backwards;
    if (stamps && stamps == lentStamps && exchanged)
        backwards.stamps = stamps;
    // Only the middle pen may go through the stamper, which is bound to that pen; an extra pen at
    // an end is stamped directly.
    auto put = [&](const Pen *pen) {
        if (stamps && pen == middlePen) {
            const QPoint p = point(major, minor);
            if (backwards.stamps)
                backwards.points.push_back(p);
            else
                stamps->add(p.x(), p.y());
            lastStampedMinor = minor;
        } else {
            stamp(pen);
        }
    };
    // A walk clipped at its beginning never shows its first position, so no end pen is put there
    // and advance() jumps to the first useful step.
    if (tFirst == 0) {
        if (!exchanged) {
            if (stampStart)
                put(startPen);
        } else {
            put(endPen);
        }
    } else {
        advance(tFirst);
    }
    if (convexSweep) {
        // The sweep covers the first position again, with the middle pen.
        sweepSpans();
        // The sweep stops on the last position unless stopMajor cut it short. The end there is
        // stamped only if its pen differs from the middle pen, which has covered it already.
        if (major == endMajor()) {
            if (!exchanged && endPen != middlePen)
                stamp(endPen);
            else if (exchanged && stampStart && startPen != middlePen)
                stamp(startPen);
        }
    } else {
        // The first position is dealt with above, so it is stepped over; after advance() the
        // current position has not been stamped yet and must stay.
        if (tFirst == 0)
            step();
        if (stamps) {
            while (major < endMajor() && major <= stopMajor) {
                put(middlePen);
                step();
            }
        } else if (!dp.bits && dp.currentSpansImage) {
            // Into spans the stamps of one row (or column) of the walk go
            // in one pass: the same pixels, once per pen row; the passes of
            // all runs are joined into each target row at once.
            SpanGather gather(*dp.currentSpansImage);
            // In the walk of 5 by 2, positions 1 to 4 have minor offsets 0, 1, 1, 2 and go out as
            // the runs 1 to 1, 2 to 3 and 4 to 4.
            int64_t runStart = major, runMinor = minor;
            auto flush = [&](int64_t runEnd) {
                // Nothing is pending when the loop took no step, as in a walk of two positions.
                if (runEnd < runStart)
                    return;
                if (majorIsY)
                    middlePen->stampColumn(gather, int(runMinor), int(runStart), int(runEnd));
                else
                    middlePen->stampRow(gather, int(runStart), int(runEnd), int(runMinor));
            };
            while (major < endMajor() && major <= stopMajor) {
                if (minor != runMinor) {
                    flush(major - 1);
                    runStart = major;
                    runMinor = minor;
                }
                lastStampedMinor = minor;
                step();
            }
            // The loop flushes only on a change of minor, so the last run is still open here.
            flush(major - 1);
        } else {
            while (major < endMajor() && major <= stopMajor) {
                stamp(middlePen);
                step();
            }
        }
        if (major == endMajor()) {
            if (!exchanged)
                put(endPen);
            else if (stampStart)
                put(startPen);
            lastStampedMinor = minor; // the walk reached its last position
            step();
        } else {
            return; // the rest of the walk lies outside the target
        }
    }
    if (major >= endMajor() && lastStampedMinor != endMinor())
        std::printf("LineOp::softwareDraw: error: Bresenham algorithm didn't reach the end point\n");
}

// Collects the x range of the walk on each row, widens it by every pen slab and sets one span per
// target row. It leaves major on the last position walked, which run() tests afterwards.
void LineStepper::sweepSpans()
{
    const SetOfHorizontalSlabs &pen = middlePen->spanSlabs;
    const int64_t height = dp.height, width = dp.width;
    if (pen.isEmpty() || height <= 0 || width <= 0) {
        major = endMajor();
        minor = endMinor();
        lastStampedMinor = minor;
        return;
    }
    // Walk rows that can reach the target through the pen.
    const int64_t yLow = std::min(sy, ey), yHigh = std::max(sy, ey);
    // A walk row matters if some pen row added to it lands in the target: for height 100 and pen
    // rows -3 to 3, these are rows -3 to 102.
    const int64_t wFirst = std::max(yLow, -int64_t(pen.bbox.ymax));
    const int64_t wLast = std::min(yHigh, height - 1 - int64_t(pen.bbox.ymin));
    const int64_t walkRows = wLast >= wFirst ? wLast - wFirst + 1 : 0;
    std::vector<int64_t> rowMin(size_t(walkRows), INT64_MAX), rowMax(size_t(walkRows), INT64_MIN);

    // The first position was stamped already; it joins the sweep too.
    for (;;) {
        const QPoint p = point(major, minor);
        const int64_t w = p.y() - wFirst;
        if (w >= 0 && w < walkRows) {
            rowMin[size_t(w)] = std::min<int64_t>(rowMin[size_t(w)], p.x());
            rowMax[size_t(w)] = std::max<int64_t>(rowMax[size_t(w)], p.x());
        }
        lastStampedMinor = minor;
        // Leaving before step() keeps major from passing the end or stopMajor.
        if (major >= endMajor() || major >= stopMajor)
            break;
        step();
    }

    const int64_t rFirst = std::max<int64_t>(0, wFirst + pen.bbox.ymin);
    const int64_t rLast = std::min<int64_t>(height - 1, wLast + pen.bbox.ymax);
    if (rLast < rFirst)
        return;
    std::vector<int64_t> left(size_t(rLast - rFirst + 1), INT64_MAX), right(size_t(rLast - rFirst + 1), INT64_MIN);
    for (int64_t w = 0; w < walkRows; ++w) {
        // An untouched row still has its minimum above its maximum; adding slab offsets to those
        // extreme values could overflow.
        if (rowMin[size_t(w)] > rowMax[size_t(w)])
            continue;
        const int64_t y = wFirst + w;
        for (const HorizontalSlab &s : pen.slabs) {
            const int64_t r = y + s.y - rFirst;
            if (r < 0 || r > rLast - rFirst)
                continue;
            // A walk row covering x 10 to 14 with a slab from -2 to 2 reaches 8 to 16.
            left[size_t(r)] = std::min(left[size_t(r)], rowMin[size_t(w)] + s.minx);
            right[size_t(r)] = std::max(right[size_t(r)], rowMax[size_t(w)] + s.maxx);
        }
    }
    for (int64_t r = 0; r <= rLast - rFirst; ++r) {
        if (right[size_t(r)] < left[size_t(r)])
            continue;
        const int64_t l = std::max<int64_t>(0, left[size_t(r)]), h = std::min<int64_t>(width - 1, right[size_t(r)]);
        if (l <= h)
            dp.setSpan(int(rFirst + r), int(l), int(h));
    }
}

void LineOp::softwareDraw(const DrawingParameters &dp)
{
    LineStepper stepper(*this, dp);
    stepper.run();
}

// ---- Screen preview line ----

void ScreenLineOp::setLine(int ax, int ay, int bx, int by)
{
    x0 = ax;
    y0 = ay;
    x1 = bx;
    y1 = by;
}

// The line is in image coordinates, where second continues first to the right (horizontalWrap) or
// below; both rectangles say where those parts lie in the document. Nothing is drawn when either
// end is outside both parts.
void ScreenLineOp::drawTilePart(const DrawingParameters &dp, QRect, QRect first, QRect second, bool horizontalWrap)
{
    QPainter *painter = dp.painter;
    if (!painter)
        return;
    const int64_t bw = first.width(), bh = first.height();
    const bool hasSecond = !second.isEmpty();
    auto inFirst = [&](int64_t x, int64_t y) { return x >= 0 && x < bw && y >= 0 && y < bh; };
    auto inSecond = [&](int64_t x, int64_t y) {
        if (!hasSecond)
            return false;
        if (horizontalWrap)
            return x >= bw && x < bw + second.width() && y >= 0 && y < second.height();
        return x >= 0 && x < second.width() && y >= bh && y < bh + second.height();
    };
    // Image point to document point, in the first part (B) or the wrapped part (C).
    auto place = [&](int64_t x, int64_t y, bool wrapped) {
        const QRect &r = wrapped ? second : first;
        if (wrapped) {
            if (horizontalWrap)
                x -= bw;
            else
                y -= bh;
        }
        // QRect::right() is the last column inside, so in a part at left 100 and 60 wide, mirrored
        // x 0 lands on 159 and x 59 on 100.
        const int64_t px = mirrorHor ? int64_t(r.right()) - x : int64_t(r.left()) + x;
        const int64_t py = mirrorVert ? int64_t(r.bottom()) - y : int64_t(r.top()) + y;
        return QPoint(clampInt(px), clampInt(py));
    };
    auto drawSegment = [&](QPoint a, QPoint b) {
        // An empty visibleRect means no culling.
        if (!visibleRect.isEmpty() &&
            !segmentBoxMeetsRect(a.x(), a.y(), b.x(), b.y(), AxisParallelRect::fromQRect(visibleRect)))
            return;
        auto screen = [&](QPoint p) {
            // Half a zoom step moves the point to the middle of its enlarged pixel: at zoom 4, x 3
            // becomes 2 + 12 = 14.
            return QPoint(int(screenZoomX * 0.5) + int(p.x() * screenZoomX),
                          int(screenZoomY * 0.5) + int(p.y() * screenZoomY));
        };
        painter->save();
        painter->translate(0.5, 0.5);
        painter->drawLine(screen(a), screen(b));
        painter->restore();
    };

    const bool f0 = inFirst(x0, y0), f1 = inFirst(x1, y1);
    const bool s0 = inSecond(x0, y0), s1 = inSecond(x1, y1);
    if (f0 && f1) {
        drawSegment(place(x0, y0, false), place(x1, y1, false));
    } else if (s0 && s1) {
        drawSegment(place(x0, y0, true), place(x1, y1, true));
    } else if ((f0 && s1) || (s0 && f1)) {
        int64_t cx, cy;
        if (horizontalWrap) {
            // The ends lie on different sides of bw, so x1 - x0 cannot be zero. From (50, 10) to
            // (70, 30) with bw 60 the cut is at (60, 20).
            const double slope = double(y1 - y0) / double(x1 - x0);
            cx = bw;
            cy = int64_t(slope * double(bw - x0) + y0);
        } else {
            cy = bh;
            // A vertical line has no finite slope, so its x is taken as it is; otherwise the slope
            // is not zero, since the ends lie on different sides of bh.
            if (x1 == x0) {
                cx = x0;
            } else {
                const double slope = double(y1 - y0) / double(x1 - x0);
                cx = int64_t(double(bh - y0) / slope + x0);
            }
        }
        const int64_t fx = f0 ? x0 : x1, fy = f0 ? y0 : y1;
        const int64_t wx = f0 ? x1 : x0, wy = f0 ? y1 : y0;
        // The cut point belongs to both pieces: one pixel past the edge of the first part, and the
        // first column or row of the second.
        drawSegment(place(fx, fy, false), place(cx, cy, false));
        drawSegment(place(cx, cy, true), place(wx, wy, true));
    }
}
