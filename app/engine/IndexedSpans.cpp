// Span writer, span dispatch and the plain and source span painters of
// 8-bit indexed layers.
#include "engine/DrawToImageState.h"

#include <cstring>

namespace {

using State8 = DrawToImageState<1>;

// Where a span's colour comes from, and whether it needs the background.
enum class Source { SolidOverBackground, SolidOpaque, Tiled, Transformed, PairColClass11, PairColClass12,
                    // The pair sources must stay last: paintLoop recognises them by S >=
                    // PairColClass11.
                    PairColAnyDirection, PairColStill };

// One loop per direction, colour source, mask mode and protected-colour
// mode. Undrawn pixels (transparent col, hidden source pixel, protected
// background index) take the background pixel and keep their mask bit.
template <class Dir, Source S, int MaskMode, bool Protected>
void paintLoop(State8 &s, uint8_t *end)
{
    constexpr int d = Dir::step;
    uint8_t *t = s.target;
    // end is inclusive, and the loop paints before it tests, so a span that is already past its
    // end must be turned away here.
    if (d > 0 ? t > end : t < end)
        return;
    const uint8_t *bg = s.background;
    const IndexedLayout &l = s.layout;
    const bool mask = MaskMode != 0 && s.hasMask;
    const bool setBits = s.setDrawnNontransparentPixelsInMask;
    for (;;) {
        bool drawn;
        uint8_t index = l.solidCol;
        bool clears = false;
        if constexpr (S == Source::SolidOpaque) {
            // An opaque colour never touches the background cursor, which may not be set in this
            // case; the protected test therefore reads the target.
            drawn = !(Protected && l.protectedTable[*t]);
            clears = l.colEntry.clearsMask;
        } else {
            bool hidden;
            // The pair sources paint solidCol for the whole span, just as the solid source does.
            // They differ only in the gradient cursor they move further down.
            if constexpr (S == Source::SolidOverBackground || S >= Source::PairColClass11) {
                hidden = l.colEntry.transparent;
                clears = l.colEntry.clearsMask;
            } else if constexpr (S == Source::Tiled) {
                // With no source mask every source pixel shows; with one, a zero bit hides the
                // pixel. clears stays false for source pixels, so they can set mask bits but not
                // clear them.
                hidden = s.sourceMask && !(*s.sourceMaskByte & s.sourceMaskBit);
                index = uint8_t(s.sourceIndexTable[*s.sourcePixel]);
            } else {
                const int v = s.transformedSourceIndex();
                // Bit 8 marks a hidden pixel and the low byte is the index: 0x005 paints index 5,
                // while 0x105 takes the background pixel.
                hidden = v & 0x100;
                index = uint8_t(v);
            }
            drawn = !hidden && !(Protected && l.protectedTable[*bg]);
            if (!drawn)
                *t = *bg;
        }
        if (drawn) {
            *t = index;
            if constexpr (MaskMode == 2) {
                if (mask) {
                    if (clears)
                        s.clearMaskBit();
                    else if (setBits)
                        s.setMaskBit();
                }
            }
        }
        if constexpr (MaskMode != 0) {
            // The mask cursor follows every pixel, drawn or not. In mask mode 1 this is all that
            // happens to the mask.
            if (mask) {
                if constexpr (d > 0)
                    s.maskCursorStepForward();
                else
                    s.maskCursorStepBack();
            }
        }
        if constexpr (S == Source::Tiled)
            s.tiledSourceStep();
        // The gradient cursors count up in both directions; drawSpanIndexed8 places them at the
        // value of the first painted pixel.
        if constexpr (S == Source::Transformed || S == Source::PairColAnyDirection)
            ++s.gdx;
        if constexpr (S == Source::PairColClass11)
            ++s.gradientX;
        if constexpr (S == Source::PairColClass12)
            ++s.columnIndex;
        const bool lastPixel = t == end;
        t += d;
        if constexpr (S != Source::SolidOpaque)
            bg += d;
        if (lastPixel)
            break;
    }
    // The loop works on local cursors, so the state holds the span's start until here. Both are
    // written back one pixel past end, ready for the next span of a coverage row.
    s.target = t;
    if constexpr (S != Source::SolidOpaque)
        s.background = bg;
}

// Mask and protected-colour modes are resolved once per span; other
// values paint nothing.
template <class Dir, Source S>
void paintBySourceModes(State8 &s, uint8_t *end)
{
    if (s.protectedMode != 0 && s.protectedMode != 1)
        return;
    const bool p = s.protectedMode == 1;
    switch (s.maskMode) {
    case 0:
        return p ? paintLoop<Dir, S, 0, true>(s, end) : paintLoop<Dir, S, 0, false>(s, end);
    case 1:
        return p ? paintLoop<Dir, S, 1, true>(s, end) : paintLoop<Dir, S, 1, false>(s, end);
    case 2:
        return p ? paintLoop<Dir, S, 2, true>(s, end) : paintLoop<Dir, S, 2, false>(s, end);
    default:
        return;
    }
}

template <class Dir>
void dispatch(State8 &s, uint8_t *end)
{
    // Each kind has its own condition on colOpaque, and a combination not listed paints nothing
    // and moves no cursor. Gradients are passed on unchecked because dispatchGradientSpan makes
    // its own tests.
    switch (s.drawKind) {
    case SolidColourKind:
        if (s.colOpaque == 1)
            return paintBySourceModes<Dir, Source::SolidOpaque>(s, end);
        if (s.colOpaque == 0)
            return paintBySourceModes<Dir, Source::SolidOverBackground>(s, end);
        return;
    case TiledSourceKind:
        if (s.colOpaque == 0 && s.sourceRow)
            return paintBySourceModes<Dir, Source::Tiled>(s, end);
        return;
    case GradientKind:
        return s.dispatchGradientSpan(Dir(), end);
    case TransformedSourceKind:
        if (s.colOpaque == 0)
            return paintBySourceModes<Dir, Source::Transformed>(s, end);
        return;
    default:
        return;
    }
}

template <class Dir>
void paintPlainGradient(State8 &s, uint8_t *end)
{
    switch (s.geometryClass) {
    // The level of these two classes is the same along the row, so there is no cursor to move.
    case 0:
    case 13:
        return paintBySourceModes<Dir, Source::PairColStill>(s, end);
    case 11:
        return paintBySourceModes<Dir, Source::PairColClass11>(s, end);
    case 12:
        return paintBySourceModes<Dir, Source::PairColClass12>(s, end);
    case 1:
    case 2:
        return paintBySourceModes<Dir, Source::PairColAnyDirection>(s, end);
    default:
        return;
    }
}

// Every pixel of [p, p + n) becomes col, protected indices stay.
void fillSolid(State8 &s, uint8_t *p, int64_t n)
{
    const IndexedLayout &l = s.layout;
    // Any mode but 0 goes through colTranslation, which has to map a protected index to itself and
    // the others to col.
    if (s.protectedMode == 0) {
        std::memset(p, l.solidCol, size_t(n));
        return;
    }
    // One single pixel brings p to an even address for the two-byte steps. The copies through
    // memcpy would also work at odd addresses, so this is for speed only.
    if (n > 0 && (reinterpret_cast<uintptr_t>(p) & 1)) {
        *p = l.colTranslation[*p];
        ++p;
        --n;
    }
    const uint16_t *pairs = l.twoPixelTranslation.data();
    for (; n >= 2; n -= 2, p += 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        // The pair table is indexed by both pixels at once and needs an entry for each 16-bit
        // value. Without it the two bytes are translated one by one and put back in their own
        // places, so byte order does not matter.
        v = pairs ? pairs[v] : uint16_t(l.colTranslation[v & 0xFF] | l.colTranslation[v >> 8] << 8);
        std::memcpy(p, &v, 2);
    }
    if (n > 0)
        *p = l.colTranslation[*p];
}

} // namespace

template <>
void DrawToImageState<1>::drawSpanIndexed8(int x0, int x1, int gx)
{
    // One range check per span: the row and columns lie in the clip, which
    // lies in the image.
    if (x1 < clipXStart || x0 >= clipXEnd || x1 < x0 || !targetRowStart || rowY < clipYStart || rowY >= clipYEnd)
        return;
    // clipXEnd is exclusive and last is inclusive, so n is one less than the pixel count. With x0
    // -3, x1 20 and a clip of 0 to 16, first is 0, last 15, n 15 and skip 3.
    const int first = std::max(x0, clipXStart);
    const int last = std::min(x1, clipXEnd - 1);
    const int n = last - first;
    target = targetAt(first);
    if (colOpaque != 1)
        background = backgroundAt(first);
    // The fill changes no mask bits and moves no cursors, so it is ruled out in mask mode 2, where
    // drawn pixels may change their bits.
    if (colOpaque == 1 && drawKind == SolidColourKind && maskMode != 2) {
        fillSolid(*this, target, int64_t(n) + 1);
        return;
    }
    const int skip = first - x0;
    if (xStep > 0) {
        // gx belongs to x0, so pixels cut off on the left are skipped in the gradient as well.
        gradientSeekX(gx + skip);
        if (maskMode != 0 && hasMask)
            placeMaskCursor(first);
        dispatchSpan(LeftToRight(), targetAt(last));
    } else {
        target = targetAt(last);
        if (colOpaque != 1)
            background = backgroundAt(last);
        if (maskMode != 0 && hasMask)
            placeMaskCursor(last);
        // Painting starts at last, whose gradient position is n + skip before gx. With gx 50, skip
        // 3 and n 15 the cursor starts at 32 and counts up to 47 at first, which is 50 - 3.
        gradientSeekX(gx - skip - n);
        dispatchSpan(RightToLeft(), targetAt(first));
    }
}

template <>
void DrawToImageState<1>::dispatchSpan(LeftToRight, uint8_t *last)
{
    dispatch<LeftToRight>(*this, last);
}

template <>
void DrawToImageState<1>::dispatchSpan(RightToLeft, uint8_t *first)
{
    dispatch<RightToLeft>(*this, first);
}

template <>
void DrawToImageState<1>::paintPlainSpan(LeftToRight, uint8_t *last)
{
    // In mask modes other than 2 the call returns with the pixels and cursors as they were.
    if (maskMode == 2)
        paintPlainGradient<LeftToRight>(*this, last);
}

template <>
void DrawToImageState<1>::paintPlainSpan(RightToLeft, uint8_t *first)
{
    if (maskMode == 2)
        paintPlainGradient<RightToLeft>(*this, first);
}

template <>
void DrawToImageState<1>::writeIndexedPixel(int index, unsigned clearsMask)
{
    *target = uint8_t(index);
    // Only bit 0 of clearsMask counts, and it takes precedence over setting the bit. The cursors
    // stay where they are; moving them is up to the caller.
    if (clearsMask & 1) {
        if (hasMask)
            clearMaskBit();
    } else if (setDrawnNontransparentPixelsInMask && hasMask) {
        setMaskBit();
    }
}

template <>
void DrawToImageState<1>::writeIndexedPixelUnlessProtected(int index, unsigned clearsMask)
{
    // The index tested is the one in the target, so the target must already hold the pixel that is
    // to be kept.
    if (layout.protectedTable[*target])
        return;
    writeIndexedPixel(index, clearsMask);
}
