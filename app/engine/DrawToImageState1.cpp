// The 8-bit indexed layout of the painting state.
#include "engine/DrawToImageState.h"

#include "document/Layer.h"

// Derives from the copied parameters the tables that 8-bit painters index per pixel: colour-map
// run, protected-colour translations, replicated fill words and the opacity and mask modes. It
// relies on hasMask, which the base constructor sets, so it runs on a finished base.
template <>
void DrawToImageState<1>::setUpLayout()
{
    IndexedLayout &l = layout;
    l.colEntry = ColourMapRunEntry{colIndex, colTransparent, colClearsMask};
    l.altColEntry = ColourMapRunEntry{altColIndex, altColTransparent, altColClearsMask};
    l.solidCol = colIndex;
    l.solidAltCol = altColIndex;
    l.indexPair[0] = colIndex;
    l.indexPair[1] = altColIndex;

    // A colour-map run of fewer than two entries paints the two colours.
    if (gradientOverColourMap == 1 && colourMapRun.size() < 2)
        gradientOverColourMap = 0;
    if (gradientOverColourMap == 1)
        l.run = colourMapRun;
    else
        l.run = {l.altColEntry, l.colEntry};
    if (drawKind == GradientKind && colourChoiceMode == SmoothBlendMode)
        l.blendThresholds = ThresholdTable::ordered();
    // The run holds at least two entries here, so neither unsigned subtraction wraps. Five entries
    // give four bands with last band 3; the plain two-colour run gives one band, number 0.
    l.bandCount = uint64_t(l.run.size()) - 1;
    l.lastBand = uint64_t(l.run.size()) - 2;
    l.bandCountD = double(l.bandCount);
    l.lastBandD = double(l.lastBand);

    bool anyProtected = false;
    for (int i = 0; i < 256; ++i) {
        const bool p = layer && layer->protectedColors[i];
        l.protectedTable[i] = p;
        // A protected index translates to itself, so a lookup by the old pixel keeps it.
        l.colTranslation[i] = p ? uint8_t(i) : colIndex;
        l.altColTranslation[i] = p ? uint8_t(i) : altColIndex;
        anyProtected = anyProtected || p;
    }
    if (anyProtected) {
        protectedMode = 1;
        l.twoPixelTranslation.resize(65536);
        for (int h = 0; h < 256; ++h)
            for (int lo = 0; lo < 256; ++lo)
                l.twoPixelTranslation[size_t(h << 8 | lo)] =
                    uint16_t(l.colTranslation[h] << 8 | l.colTranslation[lo]);
    }

    // Multiplying replicates the index into each byte: 5 becomes 0x0505.
    l.fill2 = uint16_t(colIndex * 0x0101u);
    l.fill4 = uint32_t(colIndex) * 0x01010101u;
    l.fill8 = uint64_t(colIndex) * 0x0101010101010101ull;

    bool setsBits = setDrawnNontransparentPixelsInMask;
    switch (drawKind) {
    case SolidColourKind:
        colOpaque = !colTransparent;
        setsBits = setsBits || colClearsMask;
        break;
    case GradientKind:
        if (gradientOverColourMap) {
            colOpaque = 0;
            setsBits = true;
        } else {
            colOpaque = !colTransparent && !altColTransparent;
            setsBits = setsBits || colClearsMask || altColClearsMask;
        }
        break;
    default:
        colOpaque = 0;
        break;
    }
    // 0 means no mask, 1 a mask with neither the option nor a clearsMask flag in play, 2 the rest.
    // A colour-map gradient counts as 2 without its entries being inspected.
    maskMode = hasMask ? (setsBits ? 2 : 1) : 0;
}

template class DrawToImageState<1>;
