/*
 * Prepares the data by which a flood fill decides whether a pixel may be taken.
 * chooseFillPixelTest picks the kind of test from depth, border mode and tolerance and fills in
 * the shared FillPixelTest; the matching test struct then reads it for each pixel. For 8-bit
 * images the colour comparisons are done once per palette entry, which leaves a table lookup per
 * pixel.
 */
#include "tools/FillPixelTest.h"

#include "document/Layer.h"

#include <algorithm>
#include <cstring>

// Compares colours, not indices, so a second palette entry with the seed's colour is fillable too.
// It only sets entries, and relies on chooseFillPixelTest having cleared the table.
void FillTestIndexed::takeSeed(FillPixelTest &t, int x, int y)
{
    const KanvoxImage &img = t.layer->imageBuf;
    const QRgb c = img.color(*t.pixelAt(x, y));
    const int n = std::min(img.numColors(), 256);
    for (int i = 0; i < n; ++i)
        if (fillWithinTolerance(img.color(i), c, t.T))
            t.table[i] = 1;
}

const char *fillTestKindName(FillTestKind k)
{
    // The order must follow FillTestKind, whose value is the index; values outside the list give
    // "?".
    static const char *const names[] = {"None",      "Indexed",    "IndexedToBorder", "Exact24",          "Exact32",
                                        "Tolerance", "ToBorder24", "ToBorder32",      "ToleranceToBorder"};
    const int i = int(k);
    return i >= 0 && i < int(sizeof names / sizeof *names) ? names[i] : "?";
}

FillTestKind chooseFillPixelTest(Layer *layer, bool fillToBorder, int T, FillPixelTest &t)
{
    t = FillPixelTest();
    if (!layer)
        return FillTestKind::None;
    const KanvoxImage &img = layer->imageBuf;
    const int depth = img.depth();
    if (depth != 8 && depth != 24 && depth != 32)
        return FillTestKind::None;
    t.layer = layer;
    t.pixels = img.bits();
    t.bytesPerLine = img.bytesPerLine();
    t.T = std::clamp(T, 0, 384);
    t.pixelBytes = depth / 8;
    if (depth == 8) {
        if (!fillToBorder)
            return FillTestKind::Indexed;
        const QRgb border = img.color(layer->bgNum);
        const int n = std::min(img.numColors(), 256);
        for (int i = 0; i < 256; ++i) {
            // Indices past the palette's end have no colour to compare, so they are fillable
            // unless protected.
            const bool nearBorder = i < n && fillWithinTolerance(img.color(i), border, t.T);
            t.table[i] = !nearBorder && !layer->protectedColors[i];
        }
        return FillTestKind::IndexedToBorder;
    }
    t.borderR = qRed(layer->bgCol);
    t.borderG = qGreen(layer->bgCol);
    t.borderB = qBlue(layer->bgCol);
    // One tolerance test serves both true-colour depths because it steps by pixelBytes; with T at
    // 0 the exact tests have the pixel size fixed.
    if (t.T > 0)
        return fillToBorder ? FillTestKind::ToleranceToBorder : FillTestKind::Tolerance;
    if (depth == 24)
        return fillToBorder ? FillTestKind::ToBorder24 : FillTestKind::Exact24;
    return fillToBorder ? FillTestKind::ToBorder32 : FillTestKind::Exact32;
}
