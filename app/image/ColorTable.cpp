// Colour-table operations of indexed images.
#include "image/ColorTable.h"

#include <cstring>

#include "image/KanvoxImage.h"
#include "kload_quantize.h"
#include "kplatform.h"

namespace {

// Edits the colour table of an indexed image and keeps its pixels in step. Methods that renumber
// entries record old to new index in a ColorIndexMap, write the new table and numColors, then send
// the pixels through remapPixels. keepColors takes its colours from rgbColorMap, not from
// colorTable, so that map must match the table beforehand: compactColors and setNumColors refresh
// it first, compactColorTable uses it as it stands. The merging and palette methods refresh it
// last.
inline QRgb opaqueFromMap(const uint8_t* map, int i)
{
    return 0xFF000000u | uint32_t(map[3 * i]) << 16 | uint32_t(map[3 * i + 1]) << 8 | map[3 * i + 2];
}

// Blue, green, red is the order in which a kp_rand sequence is spent; one joint expression would
// leave that order open.
inline QRgb randomOpaqueColor()
{
    const int b = kp_rand() & 255;
    const int g = kp_rand() & 255;
    const int r = kp_rand() & 255;
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

}  // namespace

// Needs a map of 256 entries, since a pixel byte can hold any value. Each byte is read once, just
// before it is overwritten.
void KanvoxImage::remapPixels(const uint8_t* map)
{
    if (isNull() || !map)
        return;
    uint8_t* p = d->pixels;
    const int64_t n = d->byteCount();
    for (int64_t i = 0; i < n; ++i)
        p[i] = map[p[i]];
}

// Packs the kept entries at the front in ascending order. With 0, 2 and 5 kept, the new indices
// are 0, 1 and 2, and a pixel of 5 becomes 2. count should equal the number of flags set in keep,
// as it becomes numColors.
void KanvoxImage::keepColors(const uint8_t* keep, int count, uint8_t* carried)
{
    if (!d)
        return;
    if (count < 0)
        count = 0;
    if (count > 256)
        count = 256;
    d->numColors = count;
    ColorIndexMap map;
    // The used colours leading the table (the common case of a file's
    // palette) keep their indices: the pixels need no pass.
    bool moved = false;
    int i = 0;
    for (int j = 0; j < 256; ++j) {
        // A count of 256 keeps the whole table, so keep may be null then.
        if (count != 256 && !(keep && keep[j]))
            continue;
        map.set(j, uint8_t(i));
        moved |= i != j;
        d->colorTable[i] = opaqueFromMap(d->rgbColorMap, j);
        // Packing in place works because i never exceeds j: the slot written has already been
        // read.
        if (carried)
            carried[i] = carried[j];
        ++i;
    }
    // Indices left without a colour are marked by nothing.
    if (carried)
        for (int k = i; k < 256; ++k)
            carried[k] = 0;
    if (count < 256 && moved)
        remapPixels(map.data());
}

void KanvoxImage::compactColorTable(bool countUsed, uint8_t* carried)
{
    if (isNull() || d->type != CMAP)
        return;
    if (!countUsed) {
        keepColors(nullptr, 256, carried);
        return;
    }
    uint8_t keep[256];
    int used = 0;
    usedColors(keep, used);
    keepColors(keep, used, carried);
}

void KanvoxImage::compactColors(uint8_t* carried)
{
    updateRgbColorMap();
    compactColorTable(true, carried);
}

void KanvoxImage::setNumColors(int n)
{
    if (!d || n < 0 || n > 256 || n == d->numColors)
        return;
    if (n > d->numColors) {
        for (int i = d->numColors < 0 ? 0 : d->numColors; i < n; ++i)
            d->colorTable[i] = randomOpaqueColor();
        d->numColors = n;
        return;
    }
    if (isNull() || d->type != CMAP || n == 0) {
        d->numColors = n;
        return;
    }
    updateRgbColorMap();
    uint8_t keep[256];
    int used = 0;
    usedColors(keep, used);
    // With 10 colours used and n = 16, these move to 0 to 9, and entries 10 to 15 keep what the
    // table already held. keepColors leaves numColors at 10, so it is raised to n afterwards.
    if (used <= n) {
        keepColors(keep, used, nullptr);
        d->numColors = n;
        return;
    }
    // Re-quantise the pixels in place; the quantiser leaves its colours in
    // the RGB map, and the table is rebuilt from them.
    int count = n;
    if (!colorQuantize(nullptr, 0, d->pixels, d->bytesPerLine, d->width, d->height, d->rgbColorMap, &count) ||
        count < 1)
        return;
    for (int i = 0; i < n; ++i)
        d->colorTable[i] = opaqueFromMap(d->rgbColorMap, i);
    d->numColors = n;
}

// Reads width bytes per row, so row padding does not count. A null image gives -1.
int KanvoxImage::highestUsedColor() const
{
    if (isNull())
        return -1;
    int highest = -1;
    for (int y = 0; y < d->height; ++y) {
        const uint8_t* row = d->scanLine(y);
        for (int x = 0; x < d->width; ++x)
            if (row[x] > highest)
                highest = row[x];
    }
    return highest;
}

// With 7 as the highest index in the pixels, 8 is accepted and 7 refused. Table entries are not
// touched.
bool KanvoxImage::setNumColorsIfUnused(int n)
{
    if (!d || n < 0 || n > 256 || highestUsedColor() >= n)
        return false;
    d->numColors = n;
    return true;
}

// Later equals are mapped onto the first entry of a colour: a table A B A C becomes A B C, pixels
// of 2 become 0 and pixels of 3 become 2. With carried, entries merge only if their marks agree
// too.
void KanvoxImage::mergeDuplicateColors(uint8_t* carried)
{
    if (isNull() || d->type != CMAP)
        return;
    const int n = d->numColors < 0 ? 0 : d->numColors > 256 ? 256 : d->numColors;
    ColorIndexMap map;
    bool taken[256] = {};
    QRgb table[256];
    uint8_t marks[256] = {};
    int j = 0;
    for (int k = 0; k < n; ++k) {
        if (taken[k])
            continue;
        table[j] = d->colorTable[k];
        if (carried)
            marks[j] = carried[k];
        for (int l = k; l < n; ++l) {
            if (taken[l] || d->colorTable[l] != d->colorTable[k] || (carried && carried[l] != carried[k]))
                continue;
            map.set(l, uint8_t(j));
            taken[l] = true;
        }
        ++j;
    }
    std::memcpy(d->colorTable, table, size_t(j) * sizeof(QRgb));
    if (carried) {
        std::memcpy(carried, marks, size_t(j));
        std::memset(carried + j, 0, size_t(256 - j));
    }
    d->numColors = j;
    remapPixels(map.data());
    updateRgbColorMap();
}

// map[c] receives the index in this table of other's colour c; no pixels are changed. Alpha is
// ignored in the match.
bool KanvoxImage::mergeColorTables(const KanvoxImage& other, int* map)
{
    if (!d)
        return false;
    int local[256];
    if (!map)
        map = local;
    const int m = d->numColors < 0 ? 0 : d->numColors > 256 ? 256 : d->numColors;
    const int k = other.numColors() < 0 ? 0 : other.numColors() > 256 ? 256 : other.numColors();
    const QRgb* theirs = other.colorTable();
    // Copied first: other may share this record.
    QRgb src[256];
    if (k > 0)
        std::memcpy(src, theirs, size_t(k) * sizeof(QRgb));
    bool matched[256] = {};
    int unmatched = 0;
    for (int c = 0; c < k; ++c) {
        for (int i = 0; i < m; ++i) {
            if ((d->colorTable[i] & 0xFFFFFFu) == (src[c] & 0xFFFFFFu)) {
                map[c] = i;
                matched[c] = true;
                break;
            }
        }
        if (!matched[c])
            ++unmatched;
    }
    // Tested before the table is written, so a refusal leaves it whole. 250 entries plus 6
    // unmatched just fit, 7 do not.
    if (m + unmatched > 256)
        return false;
    int next = m;
    for (int c = 0; c < k; ++c) {
        if (matched[c])
            continue;
        d->colorTable[next] = src[c];
        map[c] = next++;
    }
    d->numColors = next;
    updateRgbColorMap();
    return true;
}

void KanvoxImage::mapToPalette(const QRgb* palette, int count)
{
    if (!d || !palette || count <= 0)
        return;
    if (count > 256)
        count = 256;
    const int n = d->numColors < 0 ? 0 : d->numColors > 256 ? 256 : d->numColors;
    ColorIndexMap map;
    for (int i = 0; i < n; ++i) {
        const int r = qRed(d->colorTable[i]), g = qGreen(d->colorTable[i]), b = qBlue(d->colorTable[i]);
        int best = 0;
        // -1 stands for no candidate yet; the strict comparison below gives ties to the lower
        // palette index.
        int64_t bestDist = -1;
        for (int e = 0; e < count; ++e) {
            const int dr = r - qRed(palette[e]), dg = g - qGreen(palette[e]), db = b - qBlue(palette[e]);
            const int64_t dist = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
            if (bestDist < 0 || dist < bestDist) {
                bestDist = dist;
                best = e;
            }
        }
        map.set(i, uint8_t(best));
    }
    // The local copy allows palette to point into this colorTable, where a direct memcpy would
    // overlap.
    QRgb table[256];
    std::memcpy(table, palette, size_t(count) * sizeof(QRgb));
    std::memcpy(d->colorTable, table, size_t(count) * sizeof(QRgb));
    d->numColors = count;
    remapPixels(map.data());
    updateRgbColorMap();
}

// Compares the channel sum with 3 * t instead of dividing for the mean. At t = 128 the limit is
// 384: grey 127 (381) turns black, grey 128 (384) white.
void KanvoxImage::thresholdColorTable(int t)
{
    if (!d || d->type != CMAP)
        return;
    for (int i = 0; i < 256; ++i) {
        const QRgb c = d->colorTable[i];
        d->colorTable[i] = qRed(c) + qGreen(c) + qBlue(c) < 3 * t ? 0xFF000000u : 0xFFFFFFFFu;
    }
}

// Compares whole QRgb values, alpha included, in whatever order they stand. An empty table counts
// as contained.
bool KanvoxImage::colorsContainedIn(const KanvoxImage& other) const
{
    if (type() != CMAP || other.type() != CMAP)
        return false;
    const int n = numColors() > 256 ? 256 : numColors();
    const int m = other.numColors() > 256 ? 256 : other.numColors();
    if (n <= 0)
        return true;
    if (m <= 0)
        return false;
    for (int i = 0; i < n; ++i) {
        bool found = false;
        for (int j = 0; j < m && !found; ++j)
            found = d->colorTable[i] == other.data()->colorTable[j];
        if (!found)
            return false;
    }
    return true;
}

// Limited to numColors, so a larger n brings no new entries into use.
void KanvoxImage::randomColors(int n)
{
    if (!d)
        return;
    const int count = n < d->numColors ? n : d->numColors;
    for (int i = 0; i < count && i < 256; ++i)
        d->colorTable[i] = randomOpaqueColor();
}
