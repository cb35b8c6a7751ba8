// Conversions between image types.
#include <cstring>
#include <iostream>

#include "image/KanvoxImage.h"
#include "kload_helpers.h"
#include "kload_quantize.h"

namespace {

void cannotChange(uint8_t from, const char* to)
{
    std::cout << "cannot change type " << char(from) << " to " << to << std::endl;
}

// A new image of the source's size and owner with its name, resolutions and
// multipliers; false when its pixels could not be allocated.
bool makeLike(const KanvoxImage& src, int depth, KanvoxImage& out)
{
    out = KanvoxImage(src.owner());
    return out.createLike(src.width(), src.height(), depth, src);
}

inline int greyOf(int r, int g, int b)
{
    // The weights add up to 1020 of 1024, so the result fits a byte and white gives 254. The
    // fraction is dropped here, while colorTableToGrey rounds: pure red gives 75 here and 76
    // there.
    return (305 * r + 510 * g + 205 * b) >> 10;
}

}  // namespace

// The options apply to some targets only: palette, count, noise and dither to CMAP, protectedTable
// to GREYSCALE. The transparency table is read when going to RGBA but written when going to CMAP.
void KanvoxImage::convertToType(int type, const QRgb* palette, int count, int noise, bool dither,
                                uint8_t* transparency, const uint8_t* protectedTable)
{
    // An image already of the wanted type is left alone, even when a different palette is passed.
    if (isNull() || type == d->type)
        return;
    switch (type) {
    case CMAP: toColorMapped(palette, count, noise, dither, transparency); break;
    case TRUE_COL: toTrueColor(); break;
    case GREYSCALE: toGreyscale(protectedTable); break;
    case RGBA: toRGBA(transparency); break;
    default: break;
    }
}

// This changes the image data in place instead of building a new image, so other handles on the
// same data see the change too. The stride is handed over by pointer because it changes with the
// pixel size.
void KanvoxImage::collapseAlpha()
{
    if (isNull() || d->type != RGBA)
        return;
    int stride = d->bytesPerLine;
    d->pixels = collapseRGBA(d->pixels, d->width, d->height, &stride, 0);
    d->bytesPerLine = stride;
    d->type = TRUE_COL;
}

void KanvoxImage::toTrueColor()
{
    if (isNull())
        return;
    switch (d->type) {
    case TRUE_COL: return;
    case RGBA: collapseAlpha(); return;
    case CMAP: break;
    default: cannotChange(d->type, "TRUE_COL"); return;
    }
    // The result is built apart and assigned at the end, so a failed allocation leaves the image
    // as it was.
    KanvoxImage out;
    if (!makeLike(*this, 24, out))
        return;
    const QRgb* table = d->colorTable;
    for (int y = 0; y < d->height; ++y) {
        const uint8_t* s = scanLine(y);
        uint8_t* o = out.scanLine(y);
        for (int x = 0; x < d->width; ++x, o += 3) {
            const QRgb c = table[s[x]];
            o[0] = uint8_t(qRed(c));
            o[1] = uint8_t(qGreen(c));
            o[2] = uint8_t(qBlue(c));
        }
    }
    *this = out;
}

void KanvoxImage::toRGBA(const uint8_t* transparency)
{
    if (isNull())
        return;
    if (d->type == RGBA)
        return;
    if (d->type != TRUE_COL && d->type != CMAP) {
        cannotChange(d->type, "RGBA");
        return;
    }
    KanvoxImage out;
    if (!makeLike(*this, 32, out))
        return;
    const bool fromMap = d->type == CMAP;
    for (int y = 0; y < d->height; ++y) {
        const uint8_t* s = scanLine(y);
        uint8_t* o = out.scanLine(y);
        for (int x = 0; x < d->width; ++x, o += 4) {
            if (fromMap) {
                const QRgb c = d->colorTable[s[x]];
                o[0] = uint8_t(qRed(c));
                o[1] = uint8_t(qGreen(c));
                o[2] = uint8_t(qBlue(c));
                // The table holds alpha plus one, with 0 for opaque: the subtraction wraps in a
                // byte, so 0 gives 255, 1 gives 0 and 128 gives 127.
                o[3] = transparency ? uint8_t(transparency[s[x]] - 1) : 255;
            } else {
                o[0] = s[3 * x];
                o[1] = s[3 * x + 1];
                o[2] = s[3 * x + 2];
                o[3] = 255;
            }
        }
    }
    *this = out;
}

void KanvoxImage::colorTableToGrey(const uint8_t* protectedTable)
{
    if (!d)
        return;
    // Holding the count to 0 to 256 keeps the loop inside both tables, whatever the image states.
    const int n = d->numColors < 0 ? 0 : d->numColors > 256 ? 256 : d->numColors;
    for (int i = 0; i < n; ++i) {
        if (protectedTable && protectedTable[i])
            continue;
        const QRgb c = d->colorTable[i];
        const int g = (305 * qRed(c) + 510 * qGreen(c) + 205 * qBlue(c) + 512) >> 10;
        d->colorTable[i] = qRgb(g, g, g);
    }
}

// An indexed image only has its colour table greyed, so its pixels and type stay. True colour is
// turned into an 8-bit image with a grey table, which is then compacted.
void KanvoxImage::toGreyscale(const uint8_t* protectedTable)
{
    if (isNull())
        return;
    if (d->type == CMAP) {
        colorTableToGrey(protectedTable);
        return;
    }
    if (d->type != TRUE_COL && d->type != RGBA) {
        cannotChange(d->type, "GREYSCALE");
        return;
    }
    // An RGBA source is flattened in a copy, so that other handles keep it.
    KanvoxImage flat = *this;
    if (d->type == RGBA) {
        flat = clone();
        if (flat.isNull())
            return;
        // After this the copy has three bytes per pixel, which the loop below relies on when it
        // steps through a row.
        flat.collapseAlpha();
    }
    KanvoxImage out;
    if (!makeLike(flat, 8, out))
        return;
    KanvoxImageData* od = out.data();
    // Entry i is grey level i, so the loop below can store a grey value directly as a pixel index.
    for (int i = 0; i < 256; ++i)
        od->rgbColorMap[3 * i] = od->rgbColorMap[3 * i + 1] = od->rgbColorMap[3 * i + 2] = uint8_t(i);
    for (int y = 0; y < flat.height(); ++y) {
        const uint8_t* s = flat.scanLine(y);
        uint8_t* o = out.scanLine(y);
        for (int x = 0; x < flat.width(); ++x, s += 3)
            o[x] = uint8_t(greyOf(s[0], s[1], s[2]));
    }
    out.compactColorTable(true, nullptr);
    *this = out;
}

// Noise takes precedence and ignores both palette and dither. Otherwise the given palette is used
// if there is one, and without one the quantiser picks up to count colours.
void KanvoxImage::toColorMapped(const QRgb* palette, int count, int noise, bool dither, uint8_t* transparency)
{
    if (isNull())
        return;
    if (d->type == CMAP)
        return;
    if (d->type != TRUE_COL && d->type != RGBA) {
        cannotChange(d->type, "CMAP");
        return;
    }
    const bool alpha = d->type == RGBA;
    // An empty palette must be dropped before count is reset to 256, or usePalette would read 256
    // entries from it.
    if (palette && count < 1)
        palette = nullptr;
    if (count < 1 || count > 256)
        count = 256;
    KanvoxImage out;
    if (!makeLike(*this, 8, out))
        return;
    KanvoxImageData* od = out.data();
    od->numColors = count;
    // A source without alpha has no flags to pass on; its transparency table is cleared at the end
    // instead.
    uint8_t* flags = alpha ? transparency : nullptr;
    const uint8_t* sp = d->pixels;
    const int ss = d->bytesPerLine;
    uint8_t* op = od->pixels;
    const int os = od->bytesPerLine;
    const int w = d->width, h = d->height;
    uint8_t* cmap = od->rgbColorMap;
    int n = count;

    // With a null idx only the colour map is made, and a second pass writes the pixels. n goes in
    // as the number of colours wanted and comes back as the number found.
    auto quantize = [&](uint8_t* idx) {
        return alpha ? colorQuantizeRGBA(sp, ss, idx, idx ? os : 0, w, h, cmap, &n, flags)
                     : colorQuantize(sp, ss, idx, idx ? os : 0, w, h, cmap, &n);
    };
    auto remap = [&](int amount) {
        return alpha ? RGBARemapToCmap(sp, ss, op, os, w, h, cmap, n, flags, amount)
                     : trueColorRemapToCmap(sp, ss, op, os, w, h, cmap, n, amount);
    };
    auto ditherTo = [&]() {
        return alpha ? RGBAcolorQuantizeDitherFS(sp, ss, op, os, w, h, w, h, cmap, n, flags, 16, 0)
                     : colorQuantizeDitherFS(sp, ss, op, os, w, h, w, h, cmap, n, 16, 0);
    };
    // The remapping calls read their colours from cmap, which is the rgbColorMap of the result, so
    // it has to be brought up to date after the table is set.
    auto usePalette = [&]() {
        out.setColorTableUnchecked(palette, count);
        out.updateRgbColorMap();
        n = count;
    };

    bool ok;
    bool compact = true;
    if (noise != 0) {
        // The n >= 1 test comes before the remap, so no pixel is ever matched against an empty
        // colour map.
        ok = quantize(nullptr) && n >= 1 && remap(noise);
    } else if (dither && palette) {
        usePalette();
        ok = ditherTo();
        // A palette from the caller keeps its order and size, including colours no pixel uses.
        compact = false;
    } else if (dither) {
        ok = quantize(nullptr) && n >= 1 && ditherTo();
    } else if (palette) {
        usePalette();
        ok = remap(0);
        compact = false;
    } else {
        // Without noise, dither or palette one pass does both jobs, as the quantiser writes the
        // indices straight into the result.
        ok = quantize(op) && n >= 1;
    }
    // The source stays as it was when the quantiser could not do its work.
    if (!ok)
        return;
    if (compact) {
        // Until here numColors holds the count asked for; compaction has to start from the number
        // really found.
        od->numColors = n;
        out.compactColorTable(true, flags);
    }
    *this = out;
    // No colour of an image made from true colour is transparent.
    if (!alpha && transparency)
        std::memset(transparency, 0, 256);
}
