// Every gradient pattern, with a linear, a circular and a contour gradient,
// painted by the indexed, RGB and RGBA painters and compared bit for bit with
// a plain per-pixel painter written from the level and threshold rules: the
// level of each pixel, then the choice of its pattern, one pixel after the
// other in scan order (random numbers from the platform's seeded generator).
#include "raster/DiffusedErrors.h"
#include "raster/DistanceField.h"
#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"

#include "StateFixture.h"
#include "kplatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The 7 by 3 weave does not divide 23 by 11, so the comparison also covers tiles cut off at the
// right and bottom edges.
constexpr int kW = 23, kH = 11;
// Neither index 0 or 1 nor a byte of the two colours, so a pixel the painter skips shows up as a
// difference.
constexpr uint8_t kUntouched = 7;
// The exact start is 3276.7: a blend at position 0 truncates to 3276, while pixels before the
// start get the rounded 3277. The exact end, 29490.3, gives 29490 both ways. The range crosses one
// half, which switches on the rescaling in isoLineSample.
constexpr double kStartFraction = 0.1, kEndFraction = 0.9;
const ColourRecord kColour{200, 10, 20, 255, 255};
const ColourRecord kAltColour{5, 100, 250, 255, 255};
const QPoint kPoint0(3, 2), kPoint1(19, 9);
const int kPatterns[] = {RandomDots, IsoLines,       SmoothBlend,       WeavePattern, OrderedPattern,
                         FloydSteinberg, Atkinson, Burkes, JarvisJudiceNinke, Stucki};
const int kTypes[] = {LinearAnyDirection, Circular, ContourGradient};
// The weave fixture, 1 for a dark pixel: rows with one, two adjacent and no
// dark pixels.
const std::vector<std::vector<uint8_t>> kWeave = {
    {1, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0}};

// Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
int64_t roundHalfAway(double v)
{
    return int64_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// One painted pixel: col, altCol, or a blend of the two (smooth blend),
// which an 8-bit layer dithers as the ordered pattern does.
struct Choice {
    enum Kind { Col, AltCol, Blend } kind = AltCol;
    uint8_t rgba[4] = {};
    // What a one-byte layer must hold, index 1 for true. It is kept apart from kind because a
    // blend still ends up as one of two indices there.
    bool indexedCol = false;
};

Choice twoColourChoice(bool col)
{
    Choice out;
    out.kind = col ? Choice::Col : Choice::AltCol;
    out.indexedCol = col;
    const ColourRecord &c = col ? kColour : kAltColour;
    const uint8_t bytes[4] = {c.red, c.green, c.blue, c.alpha};
    std::memcpy(out.rgba, bytes, 4);
    return out;
}

// The weave image as the brush list hands it over: 8 bits, white and black.
KanvoxImage weaveImage()
{
    KanvoxImage img;
    img.create(int(kWeave[0].size()), int(kWeave.size()), 8);
    // Entry 1 is black, so the values of kWeave can be stored as indices unchanged, with 1 for a
    // dark pixel.
    const QRgb bw[2] = {0xFFFFFFFFu, 0xFF000000u};
    img.setColorTable(bw, 2);
    for (size_t y = 0; y < kWeave.size(); ++y)
        for (size_t x = 0; x < kWeave[y].size(); ++x)
            img.scanLine(int(y))[x] = kWeave[y][x];
    return img;
}

struct Cell {
    int64_t low, high;
};

// Threshold cells of one weave row: col spreads from each dark pixel.
std::vector<Cell> weaveRow(const std::vector<uint8_t> &row)
{
    const int w = int(row.size());
    // A row without dark pixels keeps this cell everywhere, so each of its pixels becomes col at
    // random, with a chance that grows with the level.
    std::vector<Cell> cells(size_t(w), Cell{0, 32767});
    std::vector<int> set;
    for (int x = 0; x < w; ++x)
        if (row[size_t(x)])
            set.push_back(x);
    for (size_t i = 0; i < set.size(); ++i) {
        const int s = set[i], n = set[(i + 1) % set.size()];
        // The gap to the next dark pixel, counted around the end of the row. A lone dark pixel is
        // its own successor and gets the full width, 7, not 0.
        const int j = n > s ? n - s : n - s + w;
        // Low is below every level and high is 0, so a dark pixel is col at any level, 0 included.
        cells[size_t(s)] = {-1, 0};
        // The last pixel of a gap stays altCol even at level 32767, as thresholdCol tests low
        // first. With j = 1 this index would be the dark pixel itself and overwrite its cell,
        // hence the condition.
        if (j >= 2)
            cells[size_t((n - 1 + w) % w)] = {32767, 32767};
        const double q = 32767.0 / (j - 2);
        // The pixels between split the range evenly. For the first fixture row j is 7 and q is
        // 6553.4, so pixels 1 to 5 get 0-6553, 6553-13107, 13107-19660, 19660-26214 and
        // 26214-32767. For j = 2 the divisor of q is 0, but the loop does not run and q goes
        // unused.
        for (int k = 0; j >= 3 && k <= j - 3; ++k)
            cells[size_t((s + 1 + k) % w)] = {roundHalfAway(q * k), roundHalfAway(q * (k + 1))};
    }
    return cells;
}

// The Bayer matrix of side 256, values 0 .. 65535.
std::vector<uint32_t> bayer256()
{
    std::vector<uint32_t> m{0};
    for (int side = 1; side < 256; side *= 2) {
        std::vector<uint32_t> next(size_t(4 * side * side));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // Each doubling multiplies the old values by 4 and adds 0, 2, 3 or 1 by quadrant,
                // so every value still occurs once. The first round turns {0} into the rows 0 2
                // and 3 1.
                const uint32_t v = 4 * m[size_t(y * side + x)];
                const int w = 2 * side;
                next[size_t(y * w + x)] = v;
                next[size_t(y * w + x + side)] = v + 2;
                next[size_t((y + side) * w + x)] = v + 3;
                next[size_t((y + side) * w + x + side)] = v + 1;
            }
        m.swap(next);
    }
    return m;
}

// Weights are stored row by row. Row 0 is the row being painted and centre is the column of the
// current pixel in each row.
struct Kernel {
    int width, rows, divisor, centre;
    std::vector<int> weights;
};

Kernel kernelOf(int pattern)
{
    switch (pattern) {
    case FloydSteinberg:
        return {3, 2, 16, 1, {0, 0, 7, 3, 5, 1}};
    // These weights add up to 6 of 8, so a quarter of the error is dropped. In the other kernels
    // the weights add up to the divisor and the whole error is passed on.
    case Atkinson:
        return {4, 3, 8, 1, {0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0}};
    case Burkes:
        return {5, 2, 32, 2, {0, 0, 0, 8, 4, 2, 4, 8, 4, 2}};
    case JarvisJudiceNinke:
        return {5, 3, 48, 2, {0, 0, 0, 7, 5, 3, 5, 7, 5, 3, 1, 3, 5, 3, 1}};
    default:
        return {5, 3, 42, 2, {0, 0, 0, 8, 4, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1}};
    }
}

// The plain painter: levels of the three geometries, the choice of every
// pattern, the pixels of the fixture row by row from left to right.
class ReferencePainter {
public:
    ReferencePainter(int type, int pattern, const DistanceField *field, double contourWidth)
        : m_type(type), m_pattern(pattern), m_field(field), m_contourWidth(contourWidth)
    {
        // The exact ends feed the blends and the rounded ones apply beyond the gradient. Both are
        // needed to match the painters to the last unit.
        m_exactStart = 32767 * kStartFraction;
        m_exactEnd = 32767 * kEndFraction;
        m_start = roundHalfAway(m_exactStart);
        m_end = roundHalfAway(m_exactEnd);
        m_spanFactor = std::fabs(1.0 / (kEndFraction - kStartFraction));
        m_crossesHalf = (kStartFraction < 0.5) != (kEndFraction < 0.5);
        if (type == LinearAnyDirection) {
            m_x0 = kPoint0.x();
            m_y0 = kPoint0.y();
            m_ux = kPoint1.x() - kPoint0.x();
            m_uy = kPoint1.y() - kPoint0.y();
            m_uLen2 = double(m_ux * m_ux + m_uy * m_uy);
            m_scale = std::sqrt(m_uLen2);
            // For the direction (16, 7) the ratio is 7 / 16, which makes the factor about 1.09.
            // The two points must differ, or hi would be 0.
            const double lo = double(std::min(std::abs(m_ux), std::abs(m_uy)));
            const double hi = double(std::max(std::abs(m_ux), std::abs(m_uy)));
            m_directionFactor = std::sqrt(1 + (lo / hi) * (lo / hi));
        } else if (type == Circular) {
            // Integer division puts the centre at (11, 5), not (11, 5.5).
            m_x0 = (kPoint0.x() + kPoint1.x()) / 2;
            m_y0 = (kPoint0.y() + kPoint1.y()) / 2;
            const double r = std::hypot(kPoint1.x() - kPoint0.x(), kPoint1.y() - kPoint0.y()) / 2;
            // The diameter is cut to a whole number before squaring: 17.46 becomes 17 and m_R2 is
            // 289. The scale keeps the untruncated radius.
            const int64_t r2 = int64_t(2 * r);
            m_R2 = r2 * r2;
            m_scale = r;
            m_directionFactor = 1.189207115002721;
        }
        if (pattern == WeavePattern)
            for (const auto &row : kWeave)
                m_weave.push_back(weaveRow(row));
        if (pattern == OrderedPattern || pattern == SmoothBlend)
            m_bayer = bayer256();
        // Relies on the error-diffusing patterns being numbered from FloydSteinberg upwards. For
        // the others m_errors stays empty, which paint() uses as the sign that there are no rows
        // to shift.
        if (pattern >= FloydSteinberg) {
            m_kernel = kernelOf(pattern);
            m_errors.assign(size_t(m_kernel.rows), std::vector<int64_t>(size_t(kW), 0));
        }
    }

    std::vector<Choice> paint()
    {
        std::vector<Choice> out;
        for (int y = 0; y < kH; ++y) {
            // The first entry of m_errors is the row being painted. Moving down drops it and
            // appends a zero row, so the errors already passed on to later rows move up by one.
            if (y > 0 && !m_errors.empty()) {
                m_errors.erase(m_errors.begin());
                m_errors.emplace_back(size_t(kW), 0);
            }
            for (int x = 0; x < kW; ++x)
                out.push_back(choose(x, y));
        }
        return out;
    }

private:
    int64_t interpolate(double t) const { return int64_t((1 - t) * m_exactStart + t * m_exactEnd); }

    int64_t linearLevel(double dx, double dy, double *position = nullptr) const
    {
        // The projection on the direction, in units of the distance between the points. Pixel (19,
        // 9) gives (16 * 16 + 7 * 7) / 305 = 1 and still blends, since the test below is strict.
        // The position is handed out unclamped because the iso-lines need its value beyond the
        // ends.
        const double t = (dx * double(m_ux) + dy * double(m_uy)) / m_uLen2;
        if (position)
            *position = t;
        return t > 1 ? m_end : t < 0 ? m_start : interpolate(t);
    }

    // Doubled coordinates keep the pixel corners, half a pixel off, in whole numbers, so the
    // comparison with m_R2 is exact.
    int64_t circularLevel(int64_t doubledDx, int64_t doubledDy, double *position = nullptr) const
    {
        const int64_t d2 = doubledDx * doubledDx + doubledDy * doubledDy;
        const double t = std::sqrt(double(d2) / double(m_R2));
        if (position)
            *position = t;
        return d2 > m_R2 ? m_end : interpolate(t);
    }

    int64_t level(int x, int y) const
    {
        if (m_type == LinearAnyDirection)
            return linearLevel(x - m_x0, y - m_y0);
        if (m_type == Circular)
            return circularLevel(2 * int64_t(x - m_x0), 2 * int64_t(y - m_y0));
        const DistanceFieldTypes::PixelRecord *d = m_field ? m_field->pixel(x, y) : nullptr;
        // A pixel without a record gets the mean of the ends, (3277 + 29490) >> 1 = 16383.
        if (!d)
            return (m_start + m_end) >> 1;
        if (m_contourWidth <= 0)
            return m_end;
        const double t = std::sqrt(double(d->dist2)) / m_contourWidth;
        if (t >= 1)
            return m_start;
        // The contour runs the other way round: the end level at distance 0 and the start level
        // from the contour width inwards. It also rounds, where interpolate() truncates.
        return int64_t((1 - t) * m_exactEnd + t * m_exactStart + 0.5);
    }

    // One corner of a pixel: the half of the level range it lies in, the signed number of its line
    // band, the unrounded measure behind that number, and the two corners that share an edge with
    // it.
    struct Sample {
        int side;
        int64_t run;
        double e;
        int links[2];
    };

    Sample isoLineSample(int64_t L, double t, double dx, double dy) const
    {
        const double f = double(L) / 32767;
        double s = m_scale;
        if (s < 0) {
            dx = -dx;
            dy = -dy;
            s = -s;
            t = -t;
        }
        const double w = m_spanFactor * s;
        double m = m_directionFactor;
        if (dx != 0 || dy != 0) {
            const bool xMajor = std::fabs(dx) > std::fabs(dy);
            // Dividing by the larger component keeps the ratio within -1 to 1 and the divisor away
            // from 0. Only when both are 0, at the centre of a circle, does the general direction
            // factor stay in use.
            const double ratio = xMajor ? dy / dx : dx / dy;
            m = std::sqrt(1 + 0.3 * ratio * ratio);
        }
        if (m_crossesHalf) {
            // This is what e comes to at the half level. Scaling m by r / o moves it to a whole
            // number plus 0.83; for the linear fixture o is about 2.81 and becomes 2.83.
            const double o = 0.25 * w * m * 0.5;
            const double r = double(roundHalfAway(o - 0.83)) + 0.83;
            if (o != 0 && r != 0)
                m = m * r / o;
        }
        Sample out{};
        if (f < 0.5) {
            out.side = 0;
            // At t = 0 both forms give the same value, so the bands go on past the start without a
            // jump; the upper half does the same at t = 1.
            out.e = t >= 0 ? m * f * f * w * 0.5 : m * f * (t * m_scale + w * f * 0.5);
            out.run = -1 - int64_t(std::floor(0.5 + out.e));
        } else {
            const double r = 1 - f;
            out.side = 1;
            out.e = t <= 1 ? m * r * r * w * 0.5 : m * r * (w * r * 0.5 + (1 - t) * s);
            out.run = int64_t(std::floor(0.5 + out.e)) + 1;
        }
        return out;
    }

    // The four corner samples voted: true for col.
    bool isoLinesCol(int x, int y) const
    {
        Sample c[4];
        const double ox[4] = {-0.5, -0.5, 0.5, 0.5}, oy[4] = {-0.5, 0.5, -0.5, 0.5};
        const int dx = x - m_x0, dy = y - m_y0;
        for (int i = 0; i < 4; ++i) {
            double t;
            if (m_type == LinearAnyDirection) {
                const int64_t L = linearLevel(dx + ox[i], dy + oy[i], &t);
                c[i] = isoLineSample(L, t, double(m_ux), double(m_uy));
            } else {
                const int64_t L =
                    circularLevel(2 * int64_t(dx) + int64_t(2 * ox[i]), 2 * int64_t(dy) + int64_t(2 * oy[i]), &t);
                // The direction is that of the pixel and not of the corner, so all four corners
                // share one line factor.
                c[i] = isoLineSample(L, t, 2.0 * dx, 2.0 * dy);
            }
        }
        // Corners are numbered upper left, lower left, upper right, lower right. Each links to its
        // two edge neighbours and not to the diagonal one.
        const int links[4][2] = {{2, 1}, {3, 0}, {0, 3}, {1, 2}};
        for (int i = 0; i < 4; ++i) {
            c[i].links[0] = links[i][0];
            c[i].links[1] = links[i][1];
        }
        int order[4] = {0, 1, 2, 3};
        // Sorted by half and then by run, equal corners stand side by side, so comparing the first
        // with the last tells whether all four agree.
        std::stable_sort(order, order + 4, [&](int a, int b) {
            return std::make_pair(c[a].side, c[a].run) < std::make_pair(c[b].side, c[b].run);
        });
        const Sample &A = c[order[0]], &B = c[order[1]], &C = c[order[2]], &D = c[order[3]];
        auto same = [](const Sample &p, const Sample &q) { return p.side == q.side && p.run == q.run; };
        // upper colour col, lower colour altCol
        const bool majority = A.side == 1, line = !majority;
        if (same(A, D))
            return majority;
        // The half level passes through the pixel. Its own level decides, with col for the lower
        // half.
        if (A.side == 0 && D.side == 1)
            return level(x, y) <= 16383;
        // Three equal corners leave one odd one, which after sorting is either the last or the
        // first. Any other split is a line pixel. The odd corner leaves the pixel in the majority
        // colour only if both of its links pass the tests below.
        int pivot;
        if (same(A, B) && same(B, C))
            pivot = order[3];
        else if (same(B, C) && same(C, D))
            pivot = order[0];
        else
            return line;
        const Sample &P = c[pivot];
        const double g = P.e + 0.5;
        for (int link : P.links) {
            const Sample &N = c[link];
            if (std::llabs(N.run - P.run) > 1)
                return line;
            if (N.e > P.e) {
                const double K = std::ceil(g);
                if (K - g > N.e - K)
                    return line;
            } else {
                const double K = std::floor(g);
                if (g - K > K - N.e)
                    return line;
            }
        }
        return majority;
    }

    // The bounds are tested first, so a random number is drawn only for a level strictly between
    // them. The painter must draw in the same cases, or all later pixels would see shifted
    // numbers. With low equal to high it is a plain comparison in which an equal level gives
    // altCol.
    bool thresholdCol(int64_t L, int64_t low, int64_t high) const
    {
        if (L <= low)
            return false;
        if (L >= high)
            return true;
        return int64_t(kp_rand()) * (high - low) < (L - low) * 32767;
    }

    bool diffusionCol(int x, int64_t L)
    {
        const Kernel &k = m_kernel;
        // The sums are stored undivided and divided once here, with half the divisor added for
        // rounding.
        const int64_t e = (k.divisor / 2 + m_errors[0][size_t(x)]) / k.divisor;
        const int64_t v = L - e;
        const bool col = v >= 16383;
        // The error is the painted value minus the wanted one, and later pixels subtract it. With
        // FloydSteinberg a first level of 20000 gives col and an error of 12767. The right
        // neighbour collects 7 * 12767, which is 5586 after division, so the same level there
        // drops to 14414 and gives altCol.
        const int64_t err = col ? 32767 - v : -v;
        for (int r = 0; r < k.rows; ++r)
            for (int c = r == 0 ? k.centre + 1 : 0; c < k.width; ++c) {
                const int t = x - k.centre + c;
                // Shares that would fall beyond the left or right edge are lost.
                if (t >= 0 && t < kW)
                    m_errors[size_t(r)][size_t(t)] += int64_t(k.weights[size_t(r * k.width + c)]) * err;
            }
        return col;
    }

    int64_t orderedThreshold(int x, int y) const
    {
        // Scales 0 .. 65535 to 0 .. 32766. Level 0 is therefore never above a threshold and level
        // 32767 always is, which keeps both ends of the range solid.
        return (int64_t(m_bayer[size_t((y % 256) * 256 + x % 256)]) * 32767 + 16383) / 65536;
    }

    Choice blend(int x, int y, int64_t L) const
    {
        // The products reach 255 * 255 * 32767 times a colour byte, too much for 32 bits.
        const uint64_t l = uint64_t(L);
        const uint64_t wc = uint64_t(kColour.alpha) * kColour.opacity * l;
        const uint64_t wa = uint64_t(kAltColour.alpha) * kAltColour.opacity * (32767 - l);
        const uint64_t D = wc + wa, F = kColour.opacity * l + kAltColour.opacity * (32767 - l);
        const uint8_t c[3] = {kColour.red, kColour.green, kColour.blue};
        const uint8_t a[3] = {kAltColour.red, kAltColour.green, kAltColour.blue};
        Choice out;
        out.kind = Choice::Blend;
        for (int i = 0; i < 3; ++i)
            out.rgba[i] = D ? uint8_t((c[i] * wc + a[i] * wa + D / 2) / D) : 0;
        out.rgba[3] = F ? uint8_t((wc + wa + F / 2) / F) : 0;
        out.indexedCol = L > orderedThreshold(x, y);
        return out;
    }

    Choice choose(int x, int y)
    {
        const int64_t L = level(x, y);
        bool col = false;
        switch (m_pattern) {
        case RandomDots:
            // One number is drawn per pixel whatever its level, so the sequence stays tied to the
            // scan order.
            col = kp_rand() < L;
            break;
        case IsoLines:
            col = isoLinesCol(x, y);
            break;
        case SmoothBlend:
            return blend(x, y, L);
        case WeavePattern: {
            const auto &row = m_weave[size_t(y) % m_weave.size()];
            const Cell &c = row[size_t(x) % row.size()];
            col = thresholdCol(L, c.low, c.high);
            break;
        }
        case OrderedPattern:
            col = thresholdCol(L, orderedThreshold(x, y), orderedThreshold(x, y));
            break;
        default:
            col = diffusionCol(x, L);
            break;
        }
        return twoColourChoice(col);
    }

    int m_type, m_pattern;
    const DistanceField *m_field;
    double m_contourWidth;
    // The contour sets none of the values from m_uLen2 on, and its levels do not use them.
    double m_exactStart = 0, m_exactEnd = 0, m_spanFactor = 1, m_uLen2 = 0, m_scale = 1, m_directionFactor = 1;
    bool m_crossesHalf = false;
    int64_t m_start = 0, m_end = 0, m_ux = 0, m_uy = 0, m_R2 = 0;
    int m_x0 = 0, m_y0 = 0;
    std::vector<std::vector<Cell>> m_weave;
    std::vector<uint32_t> m_bayer;
    Kernel m_kernel{};
    std::vector<std::vector<int64_t>> m_errors;
};

// A layer image of the fixture, painted by the painters of its layout.
template <int B>
struct Painted {
    // The state is given the address of this buffer. Moving the vector keeps the buffer, so that
    // address outlives the return from paintLayer.
    std::vector<uint8_t> pixels;
    std::unique_ptr<DrawToImageState<B>> state; // kept for the distance field
};

template <int B>
Painted<B> paintLayer(int type, int pattern, const KanvoxImage &weave, uint32_t seed)
{
    Painted<B> out;
    out.pixels.assign(size_t(kW * kH * B), kUntouched);
    static KanvoxSpansImageSet spans = filledSpans(kW, kH, 0, 0, kW - 1, kH - 1);
    static DiffusedErrorsHolder holder;
    // The holder is static and serves every call for this layout. Without the reset, errors from
    // the previous pattern could leak into the next picture.
    holder.reset();
    DrawToImageParams p = gradientParams(type, pattern, 0, 0, kW - 1, kH - 1);
    p.imageWidth = kW;
    p.imageHeight = kH;
    p.bytesPerPixel = B;
    p.imageBase = out.pixels.data();
    p.bytesPerLine = kW * B;
    p.imageEnd = p.imageBase + out.pixels.size();
    p.colIndex = 1;
    p.altColIndex = 0;
    p.col = kColour;
    p.altCol = kAltColour;
    p.spansSet = &spans;
    p.startFraction = kStartFraction;
    p.endFraction = kEndFraction;
    p.diffusedErrorsHolder = &holder;
    // The reference knows no columns outside the layer, so the painter gets no margins either.
    std::fill(std::begin(p.margins), std::end(p.margins), 0);
    if (type != ContourGradient)
        p.controlPoints = {{0, kPoint0}, {1, kPoint1}};
    if (pattern == WeavePattern)
        p.weaveImage = weave;
    auto s = std::make_unique<DrawToImageState<B>>(p);
    s->setUpLayout();
    // Seeded directly before drawing, so the first number goes to the first pixel that needs one.
    // The reference starts from the same seed, and its constructor draws none.
    kp_srand(seed);
    s->drawAll();
    out.state = std::move(s);
    return out;
}

const char *kindName(const Choice &c)
{
    return c.kind == Choice::Col ? "col" : c.kind == Choice::AltCol ? "altCol" : "blend";
}

// Pixels of the layout that differ from the reference, with the first ones named.
template <int B>
int differences(const std::vector<uint8_t> &pixels, const std::vector<Choice> &want, std::string &first)
{
    int wrong = 0;
    for (int i = 0; i < kW * kH; ++i) {
        uint8_t expected[4];
        if (B == 1)
            expected[0] = want[size_t(i)].indexedCol ? 1 : 0;
        else
            std::memcpy(expected, want[size_t(i)].rgba, 4);
        if (std::memcmp(pixels.data() + i * B, expected, B) != 0) {
            // Every difference counts, but only the first three are described, each with the first
            // byte found.
            if (++wrong <= 3)
                first += " (" + std::to_string(i % kW) + "," + std::to_string(i / kW) + ") want " +
                         kindName(want[size_t(i)]) + " got " + std::to_string(pixels[size_t(i * B)]);
        }
    }
    return wrong;
}

} // namespace

TEST(GradientPatterns, EveryPatternAndLayoutPaintsAsTheReference)
{
    const KanvoxImage weave = weaveImage();
    uint32_t seed = 11;
    for (int type : kTypes)
        for (int pattern : kPatterns) {
            // Every combination has its own seed, shared by the three layouts and the reference;
            // otherwise random dots and weave could not match.
            ++seed;
            SCOPED_TRACE(testing::Message() << "type " << type << " pattern " << pattern);
            const Painted<1> indexed = paintLayer<1>(type, pattern, weave, seed);
            const Painted<3> rgb = paintLayer<3>(type, pattern, weave, seed);
            const Painted<4> rgba = paintLayer<4>(type, pattern, weave, seed);
            // Without a field the reference would give every pixel the mean level, so its
            // comparison would mean nothing.
            ASSERT_TRUE(type != ContourGradient || indexed.state->distanceField);
            std::vector<Choice> want;
            if (type == ContourGradient && pattern == IsoLines) {
                // The contour's iso-lines follow the corners of the precise
                // field (their own test); here the layouts agree with the
                // indexed painter.
                for (uint8_t v : indexed.pixels) {
                    // Also catches pixels that were never painted, which still hold 7.
                    ASSERT_LE(v, 1);
                    want.push_back(twoColourChoice(v == 1));
                }
            } else {
                kp_srand(seed);
                // The field and contour width belong to the indexed state, which must outlive the
                // reference.
                ReferencePainter ref(type, pattern, indexed.state->distanceField, indexed.state->contourWidth);
                want = ref.paint();
                std::string first;
                EXPECT_EQ(differences<1>(indexed.pixels, want, first), 0) << "indexed:" << first;
            }
            int cols = 0;
            for (const Choice &c : want)
                cols += c.indexedCol;
            // both colours occur, so the comparison says something
            EXPECT_GT(cols, 0);
            EXPECT_LT(cols, kW * kH);
            std::string first3, first4;
            EXPECT_EQ(differences<3>(rgb.pixels, want, first3), 0) << "RGB:" << first3;
            EXPECT_EQ(differences<4>(rgba.pixels, want, first4), 0) << "RGBA:" << first4;
        }
}
