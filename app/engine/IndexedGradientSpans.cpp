// Gradient spans of 8-bit indexed layers: one loop per geometry class,
// colour-choice mode, colour source and direction; col opaque, mask mode
// and protected-colour mode are read once per span.
#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"

#include "kplatform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using State8 = DrawToImageState<1>;
using Entry = ColourMapRunEntry;

// One corner of a pixel for the iso-lines vote.
struct IsoSample {
    int side = 0;
    int64_t run = 0;
    double coord = 0;
    const IsoSample *link[2] = {nullptr, nullptr};
    const Entry *upper = nullptr, *lower = nullptr;
    int64_t band = 0;
};

template <bool Map>
IsoSample isoLineSample(const State8 &s, double level, double t, double dx, double dy, double scale)
{
    const IndexedLayout &l = s.layout;
    IsoSample r;
    double f = level / 32767.0;
    double sp = scale;
    if constexpr (Map) {
        const double B = l.bandCountD;
        const int64_t band = std::max<int64_t>(0, std::min<int64_t>(int64_t(l.lastBand), int64_t(std::floor(f * B))));
        r.band = band;
        r.upper = &l.run[size_t(band + 1)];
        r.lower = &l.run[size_t(band)];
        f = (f - double(band) / B) * B;
        sp = scale / B;
    } else {
        r.upper = &l.colEntry;
        r.lower = &l.altColEntry;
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
        m = std::sqrt(1 + 0.3 * (minor / major) * (minor / major));
    }
    if (s.crossesHalf) {
        const double o = 0.25 * w * m * 0.5;
        const double d = o - 0.83;
        const double rr = (d < 0 ? std::ceil(d - 0.5) : std::floor(d + 0.5)) + 0.83;
        if (o != 0 && rr != 0)
            m = m * rr / o;
    }
    double e;
    if (f < 0.5) {
        r.side = 0;
        if (s.zeroSpan)
            e = m * f * t * scale;
        else if (t >= 0)
            e = m * f * f * w * 0.5;
        else
            e = m * f * (t * scale + w * f * 0.5);
        r.run = -1 - int64_t(std::floor(0.5 + e));
    } else {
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

inline const Entry *majority(const IsoSample &a)
{
    return a.side ? a.upper : a.lower;
}
inline const Entry *lineColour(const IsoSample &a)
{
    return a.side ? a.lower : a.upper;
}
inline bool sameStripe(const IsoSample &a, const IsoSample &b)
{
    return a.side == b.side && a.run == b.run;
}

// pixelLevel < 0: the mid-level instance, which always takes the lower colour
// where the middle of the band crosses the pixel.
const Entry *isoLinesVote(IsoSample c[4], int64_t pixelLevel)
{
    c[0].link[0] = &c[2];
    c[0].link[1] = &c[1];
    c[1].link[0] = &c[3];
    c[1].link[1] = &c[0];
    c[2].link[0] = &c[0];
    c[2].link[1] = &c[3];
    c[3].link[0] = &c[1];
    c[3].link[1] = &c[2];
    const IsoSample *o[4] = {&c[0], &c[1], &c[2], &c[3]};
    auto less = [](const IsoSample *a, const IsoSample *b) {
        if (a->band != b->band)
            return a->band < b->band;
        if (a->side != b->side)
            return a->side < b->side;
        return a->run < b->run;
    };
    for (int i = 1; i < 4; ++i)
        for (int j = i; j > 0 && less(o[j], o[j - 1]); --j)
            std::swap(o[j], o[j - 1]);
    const IsoSample &A = *o[0], &B = *o[1], &C = *o[2], &D = *o[3];
    if (A.band != D.band)
        return A.upper;
    if (sameStripe(A, D))
        return majority(A);
    if (A.side == 0 && D.side == 1) {
        if (pixelLevel < 0)
            return A.lower;
        return pixelLevel > 0x3fff ? A.lower : A.upper;
    }
    const IsoSample *P;
    if (sameStripe(A, B) && sameStripe(B, C))
        P = &D;
    else if (sameStripe(B, C) && sameStripe(C, D))
        P = &A;
    else
        return lineColour(A);
    const double g = P->coord + 0.5;
    for (const IsoSample *N : P->link) {
        if (std::llabs(N->run - P->run) > 1)
            return lineColour(A);
        if (N->coord > P->coord) {
            const double K = std::ceil(g);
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
int64_t classLevel(const State8 &s)
{
    if constexpr (Class == 0) {
        return s.currentLevel;
    } else if constexpr (Class == 11) {
        return int64_t((uint32_t(s.startLevel) + uint32_t(s.endLevel)) >> 1);
    } else if constexpr (Class == 12) {
        const GradientLevelRecord *c = s.columnRecord();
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

template <int Class, bool Map>
const Entry &isoLinesColor(const State8 &s)
{
    IsoSample c[4];
    const double len = s.gradientLength;
    int64_t pixelLevel = 0;
    auto all = [&](double L, double t, double dx, double dy) {
        c[0] = c[1] = c[2] = c[3] = isoLineSample<Map>(s, L, t, dx, dy, len);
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
            return bt[size_t(std::min<int64_t>(std::max<int64_t>(i, 0), int64_t(bt.size()) - 1))];
        };
        const GradientLevelRecord left = rec(s.boundaryIndex), right = rec(s.boundaryIndex + 1);
        c[0] = c[1] = isoLineSample<Map>(s, double(left.level), left.position, left.directionX, left.directionY, len);
        c[2] = c[3] =
            isoLineSample<Map>(s, double(right.level), right.position, right.directionX, right.directionY, len);
        pixelLevel = classLevel<12>(s);
    } else if constexpr (Class == 13) {
        const GradientLevelRecord &a = s.rowAbove, &b = s.rowBelow;
        c[0] = c[2] = isoLineSample<Map>(s, double(a.level), a.position, a.directionX, a.directionY, len);
        c[1] = c[3] = isoLineSample<Map>(s, double(b.level), b.position, b.directionX, b.directionY, len);
        pixelLevel = s.rowCentre.level;
    } else if constexpr (Class == 14) {
        const double dx = double(s.gdx), dy = double(s.gdy);
        for (int k = 0; k < 4; ++k) {
            const double cx = dx + (k < 2 ? -0.5 : 0.5), cy = dy + ((k & 1) ? 0.5 : -0.5);
            double e2 = 0;
            if (s.a > 0)
                e2 += (cx / s.a) * (cx / s.a);
            if (s.b > 0)
                e2 += (cy / s.b) * (cy / s.b);
            const double e = std::sqrt(e2);
            const double L = e > 1 ? double(s.endLevel) : double(s.interpolate(e));
            const double rho = std::sqrt(cx * cx + cy * cy);
            const double sc = rho == 0 ? std::max(s.a, s.b)
                                       : std::sqrt((cx * s.a / rho) * (cx * s.a / rho) + (cy * s.b / rho) * (cy * s.b / rho));
            c[k] = isoLineSample<Map>(s, L, e, dx, dy, sc);
        }
        pixelLevel = s.ellipticGradientLevel();
    } else if constexpr (Class == 15) {
        const int64_t dx2 = s.doubledDx, dy2 = s.doubledDy;
        for (int k = 0; k < 4; ++k) {
            const int64_t px = dx2 + (k < 2 ? -1 : 1), py = dy2 + ((k & 1) ? 1 : -1);
            const int64_t d2 = px * px + py * py;
            const double pos = std::sqrt(double(d2) / s.R2d);
            const double L = d2 > s.R2 ? double(s.endLevel) : double(s.interpolate(pos));
            c[k] = isoLineSample<Map>(s, L, pos, double(dx2), double(dy2), len);
        }
        const int64_t d2 = dx2 * dx2 + dy2 * dy2;
        pixelLevel = d2 > s.R2 ? s.endLevel : s.interpolate(std::sqrt(double(d2) / s.R2d));
    } else {
        if (s.uLen2 <= 0) {
            all(double(s.endLevel), 0, 0, 0);
            pixelLevel = s.endLevel;
        } else {
            const double dx = double(s.gdx), dy = double(s.gdy);
            for (int k = 0; k < 4; ++k) {
                const double cx = dx + (k < 2 ? -0.5 : 0.5), cy = dy + ((k & 1) ? 0.5 : -0.5);
                double t, L;
                if constexpr (Class == 1) {
                    t = (cx * double(s.ux) + cy * double(s.uy)) / s.uLen2;
                    L = t > 1 ? s.endLevel : t < 0 ? s.startLevel : double(s.interpolate(t));
                } else {
                    const double sc = (cx * double(s.ux) + cy * double(s.uy)) / s.uLen2Half;
                    t = sc > 1 ? sc - 1 : 1 - sc;
                    L = t > 1 ? double(s.endLevel) : double(s.interpolate(t));
                }
                c[k] = isoLineSample<Map>(s, L, t, double(s.ux), double(s.uy), len);
            }
            pixelLevel = classLevel<Class>(s);
        }
    }
    return *isoLinesVote(c, pixelLevel);
}

// Image position of the target cursor, for the blend's ordered dither.
inline int64_t blendThreshold(const State8 &s)
{
    const IndexedLayout &l = s.layout;
    if (l.blendThresholds.isEmpty() || !s.targetRowStart)
        return 16383;
    const int64_t x = s.target - s.targetRowStart, y = int64_t(s.rowY) + s.rowOffset;
    return l.blendThresholds.at((y & 255) * 256 + (x & 255)).low;
}

// The record a pixel gets; draws random numbers and diffuses errors.
template <int Class, int Mode, bool Map>
const Entry &choose(State8 &s)
{
    const IndexedLayout &l = s.layout;
    if constexpr (Mode == IsoLinesMode) {
        return isoLinesColor<Class, Map>(s);
    } else {
        const int64_t L = classLevel<Class>(s);
        if constexpr (Mode == SmoothBlendMode) {
            if constexpr (Map) {
                uint64_t pos;
                const uint64_t band = colourMapBand(L, l.bandCount, pos);
                return int64_t(pos) > blendThreshold(s) ? l.run[size_t(band + 1)] : l.run[size_t(band)];
            } else {
                return L > blendThreshold(s) ? l.colEntry : l.altColEntry;
            }
        } else {
            int64_t q = L;
            uint64_t band = 0;
            if constexpr (Map) {
                uint64_t pos;
                band = colourMapBand(L, l.bandCount, pos);
                q = int64_t(bandCloseness(band, pos));
            }
            bool col;
            if constexpr (Mode == RandomDotsMode) {
                col = int64_t(kp_rand()) < q;
            } else if constexpr (Mode == ThresholdWindowMode) {
                const ThresholdCell &c = s.thresholds.at(s.cell);
                if (q <= c.low)
                    col = false;
                else if (q >= c.high)
                    col = true;
                else
                    col = int64_t(kp_rand()) * c.range < (q - c.low) * 32767;
            } else {
                const IsColOrAltCol ch =
                    s.gradientType == ContourGradient ? s.errorDiffusionChoice(q) : s.choiceRowAt(s.gradientX);
                col = ch != IsColOrAltCol::altCol;
            }
            if constexpr (Map) {
                const size_t odd = (band & 1) ? size_t(band) : size_t(band + 1);
                const size_t even = (band & 1) ? size_t(band + 1) : size_t(band);
                return col ? l.run[odd] : l.run[even];
            } else {
                return col ? l.colEntry : l.altColEntry;
            }
        }
    }
}

// One pixel on, forward whatever the painting direction.
template <int Class, int Mode>
inline void advance(State8 &s)
{
    if constexpr (Mode == ThresholdWindowMode) {
        if (++s.cell == s.cellRowEnd)
            s.cell = s.cellRowStart;
    }
    if constexpr (Mode == ErrorDiffusionMode || Class == 11)
        ++s.gradientX;
    if constexpr (Class == 1 || Class == 2 || Class == 14) {
        ++s.gdx;
    } else if constexpr (Class == 12) {
        ++s.columnIndex;
        if constexpr (Mode == IsoLinesMode)
            ++s.boundaryIndex;
    } else if constexpr (Class == 15) {
        if constexpr (Mode == IsoLinesMode) {
            s.doubledDx += 2;
        } else {
            s.D2 += s.eightfoldDx + 4;
            s.eightfoldDx += 8;
        }
    }
}

template <int Class, int Mode, bool Map, class Dir>
void paintSpan(State8 &s, uint8_t *end)
{
    constexpr int d = Dir::step;
    if (d > 0 ? s.target > end : s.target < end)
        return;
    const int maskMode = s.maskMode;
    if ((maskMode < 0 || maskMode > 2) || (s.protectedMode != 0 && s.protectedMode != 1))
        return;
    const IndexedLayout &l = s.layout;
    const bool opaque = !Map && s.colOpaque == 1;
    const bool prot = s.protectedMode == 1;
    const bool mask = maskMode != 0 && s.hasMask;
    const bool perPixel = mask && maskMode == 2;
    const bool setBits = s.setDrawnNontransparentPixelsInMask;
    for (;;) {
        // The choice comes first, also for pixels that stay as they are.
        const Entry &e = choose<Class, Mode, Map>(s);
        uint8_t *t = s.target;
        bool drawn;
        if (opaque) {
            drawn = !(prot && l.protectedTable[*t]);
        } else {
            drawn = !e.transparent && !(prot && l.protectedTable[*s.background]);
            if (!drawn)
                *t = *s.background;
        }
        if (drawn) {
            *t = e.index;
            if (perPixel) {
                if (e.clearsMask)
                    s.clearMaskBit();
                else if (setBits)
                    s.setMaskBit();
            }
        }
        if (mask) {
            if constexpr (d > 0)
                s.maskCursorStepForward();
            else
                s.maskCursorStepBack();
        }
        advance<Class, Mode>(s);
        const bool lastPixel = t == end;
        s.target += d;
        if (!opaque)
            s.background += d;
        if (lastPixel)
            break;
    }
}

template <int Class, bool Map, class Dir>
void byMode(State8 &s, uint8_t *end)
{
    switch (s.colourChoiceMode) {
    case RandomDotsMode:
        return paintSpan<Class, RandomDotsMode, Map, Dir>(s, end);
    case IsoLinesMode:
        return paintSpan<Class, IsoLinesMode, Map, Dir>(s, end);
    case SmoothBlendMode:
        return paintSpan<Class, SmoothBlendMode, Map, Dir>(s, end);
    case ThresholdWindowMode:
        if (s.thresholds.isEmpty() || s.cell < s.cellRowStart || s.cell >= s.cellRowEnd)
            return;
        return paintSpan<Class, ThresholdWindowMode, Map, Dir>(s, end);
    case ErrorDiffusionMode:
        return paintSpan<Class, ErrorDiffusionMode, Map, Dir>(s, end);
    default:
        return;
    }
}

template <bool Map, class Dir>
void byClass(State8 &s, uint8_t *end)
{
    switch (s.geometryClass) {
    case 0:
        return byMode<0, Map, Dir>(s, end);
    case 1:
        return byMode<1, Map, Dir>(s, end);
    case 2:
        return byMode<2, Map, Dir>(s, end);
    case 11:
        return byMode<11, Map, Dir>(s, end);
    case 12:
        return byMode<12, Map, Dir>(s, end);
    case 13:
        return byMode<13, Map, Dir>(s, end);
    case 14:
        return byMode<14, Map, Dir>(s, end);
    case 15:
        return byMode<15, Map, Dir>(s, end);
    default:
        return;
    }
}

template <class Dir>
void dispatchGradient(State8 &s, uint8_t *end)
{
    if (s.colOpaque != 0 && s.colOpaque != 1)
        return;
    if (s.gradientOverColourMap == 0)
        return byClass<false, Dir>(s, end);
    // A run needs two entries; the layout drops shorter ones.
    if (s.gradientOverColourMap == 1 && s.layout.run.size() >= 2)
        return byClass<true, Dir>(s, end);
}

} // namespace

template <>
void DrawToImageState<1>::dispatchGradientSpan(LeftToRight, uint8_t *last)
{
    dispatchGradient<LeftToRight>(*this, last);
}

template <>
void DrawToImageState<1>::dispatchGradientSpan(RightToLeft, uint8_t *first)
{
    dispatchGradient<RightToLeft>(*this, first);
}
