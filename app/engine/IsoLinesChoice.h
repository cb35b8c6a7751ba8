// The iso-lines choice of a gradient pixel, shared by every layout: four
// samples at the pixel's corners vote for one of the two colours of the
// pixel's band. Colours gives the colours: the pair col and altCol, or the
// runs of a colour map cut into bands.
#pragma once

#include "engine/DrawToImageState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace isolines {

// col (upper) and altCol (lower).
template <class E>
struct PairColours {
    using Entry = E;
    static constexpr bool bands = false;
    // Both pointers are borrowed; the entry the vote returns is one of these two, so they must
    // outlive its use.
    const E *col;
    const E *altCol;
};

// Band b lies between runs b (lower) and b + 1 (upper).
template <class E>
struct BandColours {
    using Entry = E;
    static constexpr bool bands = true;
    // Needs lastBand + 2 entries, since the last band reads the run above it.
    const E *run;
    double bandCountD;
    uint64_t lastBand;
};

// One corner of a pixel for the iso-lines vote.
template <class Entry>
struct IsoSample {
    // 0 for the lower half of the band, 1 for the upper half, which includes the exact middle.
    int side = 0;
    // Stripe number counted from the band's outer edge towards its middle: -1, -2 and so on in the
    // lower half, 1, 2 and so on in the upper half.
    int64_t run = 0;
    // The position among the stripes before rounding; run is made from it.
    double coord = 0;
    // The corners next to this one across and down the pixel. They point into the array being
    // voted on, so isoLinesVote sets them after the samples are in place.
    const IsoSample *link[2] = {nullptr, nullptr};
    const Entry *upper = nullptr, *lower = nullptr;
    int64_t band = 0;
};

template <class Colours>
IsoSample<typename Colours::Entry> isoLineSample(const DrawToImageStateBase &s, const Colours &colours, double level,
                                                 double t, double dx, double dy, double scale)
{
    IsoSample<typename Colours::Entry> r;
    double f = level / 32767.0;
    double sp = scale;
    if constexpr (Colours::bands) {
        const double B = colours.bandCountD;
        // A level of 20000 with 4 bands gives f * B = 2.44, so band 2 between runs 2 and 3, and f
        // becomes 0.44 within the band. Level 32767 gives f = 1 and would land one band too far
        // without the upper clamp.
        const int64_t band = std::max<int64_t>(0, std::min<int64_t>(int64_t(colours.lastBand), int64_t(std::floor(f * B))));
        r.band = band;
        r.upper = &colours.run[size_t(band + 1)];
        r.lower = &colours.run[size_t(band)];
        f = (f - double(band) / B) * B;
        sp = scale / B;
    } else {
        r.upper = colours.col;
        r.lower = colours.altCol;
    }
    if (sp < 0) {
        dx = -dx;
        dy = -dy;
        sp = -sp;
        t = -t;
    }
    const double w = s.spanFactor * sp;
    double m = s.directionFactor;
    if (dx != 0 || dy != 0) {
        const bool xMajor = std::fabs(dx) > std::fabs(dy);
        const double major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
        // The factor grows from 1 along an axis to the square root of 1.3, about 1.14, on a
        // diagonal. major cannot be 0 here because at least one part is not. Without a direction
        // the state's directionFactor stands.
        m = std::sqrt(1 + 0.3 * (minor / major) * (minor / major));
    }
    if (s.crossesHalf) {
        // o is the stripe position at the middle of the band, where f is 0.5. m is scaled so that
        // this position ends in .83: for o = 4.2, rr is 3.83 and m shrinks by the factor 3.83 /
        // 4.2. An o of 0 is left out as it would divide by zero.
        const double o = 0.25 * w * m * 0.5;
        const double d = o - 0.83;
        const double rr = (d < 0 ? std::ceil(d - 0.5) : std::floor(d + 0.5)) + 0.83;
        if (o != 0 && rr != 0)
            m = m * rr / o;
    }
    double e;
    if (f < 0.5) {
        r.side = 0;
        // Within the gradient the position grows with the square of f. Before its start the
        // distance t * scale is added in; at t = 0 both formulas agree, so the stripes do not jump
        // there.
        if (s.zeroSpan)
            e = m * f * t * scale;
        else if (t >= 0)
            e = m * f * f * w * 0.5;
        else
            e = m * f * (t * scale + w * f * 0.5);
        // Rounds to the nearest stripe: e = 2.3 gives -3 here and 3 in the upper half, so the
        // numbers of the two halves stay apart.
        r.run = -1 - int64_t(std::floor(0.5 + e));
    } else {
        // The upper half mirrors the lower one, measured from the band's top edge and from the
        // gradient's end at t = 1.
        const double q = 1 - f;
        r.side = 1;
        if (s.zeroSpan)
            e = scale * m * q * (1 - t);
        else if (t <= 1)
            e = m * q * q * w * 0.5;
        else
            e = m * q * (w * q * 0.5 + (1 - t) * sp);
        r.run = int64_t(std::floor(0.5 + e)) + 1;
    }
    r.coord = e;
    return r;
}

template <class Entry>
inline const Entry *majority(const IsoSample<Entry> &a)
{
    // The main colour of a half is the one at its nearer band edge; lineColour gives the other,
    // which forms the thin stripes.
    return a.side ? a.upper : a.lower;
}
template <class Entry>
inline const Entry *lineColour(const IsoSample<Entry> &a)
{
    return a.side ? a.lower : a.upper;
}
template <class Entry>
inline bool sameStripe(const IsoSample<Entry> &a, const IsoSample<Entry> &b)
{
    // The band is not compared, so callers must first know that both samples share it.
    return a.side == b.side && a.run == b.run;
}

// pixelLevel < 0: the mid-level instance, which always takes the lower colour
// where the middle of the band crosses the pixel.
template <class Entry>
const Entry *isoLinesVote(IsoSample<Entry> c[4], int64_t pixelLevel)
{
    // Corners 0 and 1 lie on the left, 2 and 3 on the right; even ones on top, odd ones below.
    // link[0] is the neighbour across, link[1] the one above or below, never the diagonal one.
    c[0].link[0] = &c[2];
    c[0].link[1] = &c[1];
    c[1].link[0] = &c[3];
    c[1].link[1] = &c[0];
    c[2].link[0] = &c[0];
    c[2].link[1] = &c[3];
    c[3].link[0] = &c[1];
    c[3].link[1] = &c[2];
    const IsoSample<Entry> *o[4] = {&c[0], &c[1], &c[2], &c[3]};
    auto less = [](const IsoSample<Entry> *a, const IsoSample<Entry> *b) {
        if (a->band != b->band)
            return a->band < b->band;
        if (a->side != b->side)
            return a->side < b->side;
        return a->run < b->run;
    };
    // Sorts pointers and not the samples, since the links refer to places in c. Equal stripes end
    // up side by side, with the lowest in A and the highest in D.
    for (int i = 1; i < 4; ++i)
        for (int j = i; j > 0 && less(o[j], o[j - 1]); --j)
            std::swap(o[j], o[j - 1]);
    const IsoSample<Entry> &A = *o[0], &B = *o[1], &C = *o[2], &D = *o[3];
    // With corners in bands 2 and 3 this is run 3, the colour both bands share.
    if (A.band != D.band)
        return A.upper;
    // As the order is sorted, equal ends mean that all four corners are in one stripe.
    if (sameStripe(A, D))
        return majority(A);
    if (A.side == 0 && D.side == 1) {
        if (pixelLevel < 0)
            return A.lower;
        // The pixel's own level decides: 16383 still gives the upper colour, 16384 the lower one.
        return pixelLevel > 0x3fff ? A.lower : A.upper;
    }
    const IsoSample<Entry> *P;
    // All corners are now in one half of one band. A single odd corner can only be at an end of
    // the sorted order, as D or as A; any other split takes the line colour at once.
    if (sameStripe(A, B) && sameStripe(B, C))
        P = &D;
    else if (sameStripe(B, C) && sameStripe(C, D))
        P = &A;
    else
        return lineColour(A);
    const double g = P->coord + 0.5;
    for (const IsoSample<Entry> *N : P->link) {
        // A difference above 1 means that a whole stripe lies between the two corners, so the line
        // has to show.
        if (std::llabs(N->run - P->run) > 1)
            return lineColour(A);
        if (N->coord > P->coord) {
            const double K = std::ceil(g);
            // With P at 2.2, g is 2.7 and K is 3. A neighbour at 3.2 gives 0.3 > 0.2 and the line
            // colour; one at 3.4 gives 0.3 > 0.4, which fails, and the next neighbour is tried.
            // The main colour needs both neighbours to pass.
            if (K - g > N->coord - K)
                return lineColour(A);
        } else {
            const double K = std::floor(g);
            if (g - K > K - N->coord)
                return lineColour(A);
        }
    }
    return majority(A);
}

template <int Class>
int64_t classLevel(const DrawToImageStateBase &s)
{
    if constexpr (Class == 0) {
        return s.currentLevel;
    } else if constexpr (Class == 11) {
        // The mean of both ends, rounded down: 100 and 201 give 150. The unsigned sum cannot
        // overflow as a signed one could.
        return int64_t((uint32_t(s.startLevel) + uint32_t(s.endLevel)) >> 1);
    } else if constexpr (Class == 12) {
        const GradientLevelRecord *c = s.columnRecord();
        // A column without a record counts as lying past the gradient.
        return c ? c->level : s.endLevel;
    } else if constexpr (Class == 13) {
        return s.rowCentre.level;
    } else if constexpr (Class == 14) {
        return s.ellipticGradientLevel();
    } else if constexpr (Class == 15) {
        return s.circularGradientLevel();
    } else if constexpr (Class == 1) {
        return s.linearAnyDirectionGradientLevel();
    } else {
        return s.bilinearAnyDirectionGradientLevel();
    }
}

template <int Class, class Colours>
const typename Colours::Entry &isoLinesColor(const DrawToImageStateBase &s, const Colours &colours)
{
    IsoSample<typename Colours::Entry> c[4];
    const double len = s.gradientLength;
    int64_t pixelLevel = 0;
    auto all = [&](double L, double t, double dx, double dy) {
        // Four equal corners make the vote end at the main colour of their stripe, before
        // pixelLevel is looked at.
        c[0] = c[1] = c[2] = c[3] = isoLineSample(s, colours, L, t, dx, dy, len);
    };
    if constexpr (Class == 0) {
        all(double(s.currentLevel), 0, 0, 1);
        pixelLevel = s.currentLevel;
    } else if constexpr (Class == 11) {
        all(double((int64_t(s.startLevel) + s.endLevel) >> 1), 0.5, 0, 0);
        pixelLevel = -1;
    } else if constexpr (Class == 12) {
        const auto &bt = s.columnBoundaryTable;
        auto rec = [&](int64_t i) -> GradientLevelRecord {
            if (bt.empty())
                return GradientLevelRecord{s.endLevel, 0, 0, 0};
            // Indices outside the table take its first or last record, so a pixel at the rim still
            // gets two boundaries.
            return bt[size_t(std::min<int64_t>(std::max<int64_t>(i, 0), int64_t(bt.size()) - 1))];
        };
        // A column's level does not change from top to bottom, so the left boundary serves corners
        // 0 and 1 and the right one corners 2 and 3.
        const GradientLevelRecord left = rec(s.boundaryIndex), right = rec(s.boundaryIndex + 1);
        c[0] = c[1] = isoLineSample(s, colours, double(left.level), left.position, left.directionX, left.directionY, len);
        c[2] = c[3] =
            isoLineSample(s, colours, double(right.level), right.position, right.directionX, right.directionY, len);
        pixelLevel = classLevel<12>(s);
    } else if constexpr (Class == 13) {
        const GradientLevelRecord &a = s.rowAbove, &b = s.rowBelow;
        // Here the level is constant along the row, so the corners pair up as top (0, 2) and
        // bottom (1, 3).
        c[0] = c[2] = isoLineSample(s, colours, double(a.level), a.position, a.directionX, a.directionY, len);
        c[1] = c[3] = isoLineSample(s, colours, double(b.level), b.position, b.directionX, b.directionY, len);
        pixelLevel = s.rowCentre.level;
    } else if constexpr (Class == 14) {
        const double dx = double(s.gdx), dy = double(s.gdy);
        for (int k = 0; k < 4; ++k) {
            const double cx = dx + (k < 2 ? -0.5 : 0.5), cy = dy + ((k & 1) ? 0.5 : -0.5);
            double e2 = 0;
            // An axis of length 0 adds nothing instead of dividing by zero.
            if (s.a > 0)
                e2 += (cx / s.a) * (cx / s.a);
            if (s.b > 0)
                e2 += (cy / s.b) * (cy / s.b);
            const double e = std::sqrt(e2);
            const double L = e > 1 ? double(s.endLevel) : double(s.interpolate(e));
            const double rho = std::sqrt(cx * cx + cy * cy);
            // The gradient's length towards this corner. With a = 10, b = 5 and the corner at (3,
            // 4), rho is 5 and the result is the root of 36 + 16, about 7.2. The centre has no
            // direction and takes the longer axis.
            const double sc = rho == 0 ? std::max(s.a, s.b)
                                       : std::sqrt((cx * s.a / rho) * (cx * s.a / rho) + (cy * s.b / rho) * (cy * s.b / rho));
            c[k] = isoLineSample(s, colours, L, e, dx, dy, sc);
        }
        pixelLevel = s.ellipticGradientLevel();
    } else if constexpr (Class == 15) {
        const int64_t dx2 = s.doubledDx, dy2 = s.doubledDy;
        for (int k = 0; k < 4; ++k) {
            // In doubled coordinates half a pixel is 1, so the corners stay whole numbers: a
            // doubled dx of 6 has corners at 5 and 7. R2 must be on the same doubled scale.
            const int64_t px = dx2 + (k < 2 ? -1 : 1), py = dy2 + ((k & 1) ? 1 : -1);
            const int64_t d2 = px * px + py * py;
            const double pos = std::sqrt(double(d2) / s.R2d);
            const double L = d2 > s.R2 ? double(s.endLevel) : double(s.interpolate(pos));
            c[k] = isoLineSample(s, colours, L, pos, double(dx2), double(dy2), len);
        }
        // Worked out afresh from doubledDx, because advance does not keep D2 up to date in
        // iso-lines mode.
        const int64_t d2 = dx2 * dx2 + dy2 * dy2;
        pixelLevel = d2 > s.R2 ? s.endLevel : s.interpolate(std::sqrt(double(d2) / s.R2d));
    } else {
        // Without a direction vector there is nothing to project on and the divisions below would
        // be by zero; the whole area takes the end level.
        if (s.uLen2 <= 0) {
            all(double(s.endLevel), 0, 0, 0);
            pixelLevel = s.endLevel;
        } else {
            const double dx = double(s.gdx), dy = double(s.gdy);
            for (int k = 0; k < 4; ++k) {
                const double cx = dx + (k < 2 ? -0.5 : 0.5), cy = dy + ((k & 1) ? 0.5 : -0.5);
                double t, L;
                if constexpr (Class == 1) {
                    // The projection on the direction vector is 0 at the start and 1 at the end;
                    // corners outside keep the level of the nearer end.
                    t = (cx * double(s.ux) + cy * double(s.uy)) / s.uLen2;
                    L = t > 1 ? s.endLevel : t < 0 ? s.startLevel : double(s.interpolate(t));
                } else {
                    const double sc = (cx * double(s.ux) + cy * double(s.uy)) / s.uLen2Half;
                    // Folds both sides onto one distance from the middle line: sc of 0.7 and 1.3
                    // both give t = 0.3. Below 0 or above 2, t passes 1 and the end level applies.
                    t = sc > 1 ? sc - 1 : 1 - sc;
                    L = t > 1 ? double(s.endLevel) : double(s.interpolate(t));
                }
                c[k] = isoLineSample(s, colours, L, t, double(s.ux), double(s.uy), len);
            }
            pixelLevel = classLevel<Class>(s);
        }
    }
    return *isoLinesVote(c, pixelLevel);
}

// The iso-lines choice for the state's geometry class; the pair's second
// entry for a class without gradient levels.
template <class Colours>
const typename Colours::Entry &isoLinesColorOfClass(const DrawToImageStateBase &s, const Colours &colours)
{
    switch (s.geometryClass) {
    case 0: return isoLinesColor<0>(s, colours);
    case 1: return isoLinesColor<1>(s, colours);
    case 2: return isoLinesColor<2>(s, colours);
    case 11: return isoLinesColor<11>(s, colours);
    case 12: return isoLinesColor<12>(s, colours);
    case 13: return isoLinesColor<13>(s, colours);
    case 14: return isoLinesColor<14>(s, colours);
    case 15: return isoLinesColor<15>(s, colours);
    // Only PairColours has altCol, so this function cannot be instantiated with BandColours.
    default: return *colours.altCol;
    }
}

} // namespace isolines
