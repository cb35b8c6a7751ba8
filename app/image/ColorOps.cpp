// Colour operations on pixels and colour tables.
#include <QColor>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/ColorTable.h"
#include "image/KanvoxImage.h"
#include "image/RowBands.h"
#include "kload_helpers.h"
#include "kplatform.h"

namespace {

// Entries of the colour table in use, held to 0 to 256. The loops below rely on this bound for
// their 256-entry arrays; a count of 0 leaves them nothing to do.
int clampedCount(const KanvoxImageData* d)
{
    return d->numColors < 0 ? 0 : d->numColors > 256 ? 256 : d->numColors;
}

// Takes a colour through HSL and back. Saturation and lightness are mirrored on a scale of 0 to
// 1000, so under code 7 a lightness of 300 becomes 700. Any code other than 7 and 8 swaps the two,
// so callers pass only 7, 8 or 14.
void hslChange(int code, int& r, int& g, int& b)
{
    KloadRGB rgb{r, g, b};
    KloadHSL hsl;
    RGBtoHSL(&rgb, &hsl);
    switch (code) {
    case 7: hsl.lightness = 1000 - hsl.lightness; break;
    case 8: hsl.saturation = 1000 - hsl.saturation; break;
    default: std::swap(hsl.saturation, hsl.lightness); break;
    }
    HSLtoRGB(&hsl, &rgb);
    r = rgb.red;
    g = rgb.green;
    b = rgb.blue;
}

// The channel change of operation codes 0 to 14.
void applyCode(int code, int& r, int& g, int& b)
{
    // Used for colour table entries; codes 0 to 6 and 9 to 13 must agree with the tables in
    // inversionMask and permutation, which do the same to true colour rows. Codes 9 and 10 rotate
    // in opposite directions: (10, 20, 30) becomes (20, 30, 10) under 9 and (30, 10, 20) under 10.
    switch (code) {
    case 0: r = 255 - r, g = 255 - g, b = 255 - b; break;
    case 1: r = 255 - r; break;
    case 2: g = 255 - g; break;
    case 3: b = 255 - b; break;
    case 4: g = 255 - g, b = 255 - b; break;
    case 5: r = 255 - r, g = 255 - g; break;
    case 6: r = 255 - r, b = 255 - b; break;
    case 7:
    case 8:
    case 14: hslChange(code, r, g, b); break;
    case 9: {
        const int t = r;
        r = g, g = b, b = t;
        break;
    }
    case 10: {
        const int t = r;
        r = b, b = g, g = t;
        break;
    }
    case 11: std::swap(r, g); break;
    case 12: std::swap(r, b); break;
    case 13: std::swap(g, b); break;
    default: break;
    }
}

// The bytes an inversion code flips in the first three bytes of a pixel.
bool inversionMask(int code, uint8_t mask[3])
{
    // Indexed by code, in red, green, blue order: code 4 flips green and blue and leaves red.
    static const uint8_t masks[7][3] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                        {0, 255, 255},   {255, 255, 0}, {255, 0, 255}};
    if (code < 0 || code > 6)
        return false;
    std::memcpy(mask, masks[code], 3);
    return true;
}

// Codes 0 to 6 on true colour rows: 255 - v is v with every bit flipped,
// so a row is xored a word at a time with the pattern of its pixels'
// masks. Bytes past the last pixel are left.
void invertRows(KanvoxImageData* d, const uint8_t mask[3], int step)
{
    // One word pattern repeats every 24 bytes of 3-byte pixels and every 8
    // of 4-byte ones.
    uint8_t pattern[24];
    // With 4-byte pixels the fourth byte gets a zero mask, so the xor leaves alpha as it is.
    for (int i = 0; i < 24; ++i)
        pattern[i] = i % step < 3 ? mask[i % step] : 0;
    uint64_t words[3];
    std::memcpy(words, pattern, sizeof words);
    // Words to a block: three for 3-byte pixels, since 24 bytes is the first length that holds
    // both whole pixels and whole words; one for 4-byte pixels, where all three words are equal.
    const int period = step == 3 ? 3 : 1;
    const size_t rowBytes = size_t(d->width) * size_t(step);
    for (int y = 0; y < d->height; ++y) {
        uint8_t* p = d->scanLine(y);
        size_t i = 0;
        for (; i + 8 * size_t(period) <= rowBytes; i += 8 * size_t(period))
            for (int k = 0; k < period; ++k) {
                uint64_t v;
                // memcpy lets the word be read and written at an address that need not be aligned
                // to 8 bytes.
                std::memcpy(&v, p + i + 8 * size_t(k), 8);
                v ^= words[k];
                std::memcpy(p + i + 8 * size_t(k), &v, 8);
            }
        // The rest of the row, byte by byte. Ten 3-byte pixels are 30 bytes: one block of 24, then
        // 6 bytes that start again at pattern[0]. With 4-byte pixels i may stop at 8 or 16, which
        // is still a pixel boundary in the pattern.
        for (; i < rowBytes; ++i)
            p[i] ^= pattern[i % 24];
    }
}

// Codes 9 to 13 on true colour rows: the channels in a new order, out[c] =
// in[from[c]].
template <int Step>
void permuteRows(KanvoxImageData* d, const int from[3])
{
    const int a = from[0], b = from[1], c = from[2];
    for (int y = 0; y < d->height; ++y) {
        uint8_t* p = d->scanLine(y);
        for (int x = 0; x < d->width; ++x, p += Step) {
            // All three channels are read before any is written, as each output may need an input
            // already overwritten. A fourth byte is never touched.
            const uint8_t q[3] = {p[0], p[1], p[2]};
            p[0] = q[a], p[1] = q[b], p[2] = q[c];
        }
    }
}

// The order codes 9 to 13 give the channels; false for the others.
bool permutation(int code, int from[3])
{
    // Row code - 9 gives the source channel of each output: code 9 is {1, 2, 0}, so red takes
    // green, green takes blue and blue takes red, as in applyCode.
    static const int orders[5][3] = {{1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {2, 1, 0}, {0, 2, 1}};
    if (code < 9 || code > 13)
        return false;
    std::memcpy(from, orders[code - 9], sizeof orders[0]);
    return true;
}

// Pixels handed to the HSL codes by the calling thread. It is raised before the rows are shared
// out, not inside the bands, so it counts pixels whether or not a table look-up spared the
// conversion.
thread_local int64_t t_pixelsChangedOneByOne = 0;
// Conversions really made, across all threads. Each HslChanges adds its own total once, when
// destroyed, so the inner loop needs no atomic operation.
std::atomic<int64_t> g_hslConversions{0};

bool isHslCode(int code)
{
    return code == 7 || code == 8 || code == 14;
}

// The colours an HSL code has changed so far in a run of rows, in a table
// of 2^bits slots by a hash of the colour: pictures repeat their colours
// along a row and from one row to the next, and a conversion costs far
// more than a look-up.
class HslChanges {
public:
    // bits must be from 1 to 32, since the hash is shifted right by 32 - bits to leave a slot
    // number below 2^bits; hslRows passes 6 to 14.
    HslChanges(int code, int bits) : m_code(code), m_shift(32 - bits), m_in(size_t(1) << bits, kEmpty),
                                     m_out(size_t(1) << bits, 0)
    {
    }
    ~HslChanges() { g_hslConversions.fetch_add(m_conversions, std::memory_order_relaxed); }
    HslChanges(const HslChanges&) = delete;
    HslChanges& operator=(const HslChanges&) = delete;

    // rgb as 0xRRGGBB.
    uint32_t changed(uint32_t rgb)
    {
        // The product wraps modulo 2^32 and its top bits pick the slot. Two colours may share a
        // slot, so the stored input is compared before its result is used, and a newcomer simply
        // replaces the older colour.
        const size_t slot = (rgb * 2654435761u) >> m_shift;
        if (m_in[slot] != rgb) {
            int r = int(rgb >> 16), g = int(rgb >> 8 & 255), b = int(rgb & 255);
            hslChange(m_code, r, g, b);
            ++m_conversions;
            m_in[slot] = rgb;
            m_out[slot] = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
        return m_out[slot];
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no colour has it
    int m_code;
    int m_shift;
    std::vector<uint32_t> m_in, m_out;
    int64_t m_conversions = 0;
};

// Changes one row in place, leaving the fourth byte of 4-byte pixels alone. The starting lastIn is
// no 24-bit colour, so the first pixel always goes to the table.
template <int Step>
void hslRow(uint8_t* p, int width, HslChanges& changes)
{
    uint32_t lastIn = 0xFFFFFFFFu, lastOut = 0;
    for (int x = 0; x < width; ++x, p += Step) {
        const uint32_t in = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
        // Neighbouring pixels often share a colour.
        if (in != lastIn) {
            lastOut = changes.changed(in);
            lastIn = in;
        }
        p[0] = uint8_t(lastOut >> 16), p[1] = uint8_t(lastOut >> 8), p[2] = uint8_t(lastOut);
    }
}

// The HSL codes on true colour images, rows shared out in bands. With
// other, an image of the same size and type: each of its rows is the
// first image's changed row when the two rows were equal, else changed
// alike.
void hslRows(KanvoxImageData* d, KanvoxImageData* other, int code)
{
    // The two images must match in type, width and height, because the first one's sizes serve for
    // both; colorOperationOnBoth checks this.
    const int step = d->type == RGBA ? 4 : 3;
    const int width = d->width;
    const size_t rowBytes = size_t(width) * size_t(step);
    const int64_t pixels = int64_t(width) * d->height * (other ? 2 : 1);
    // A table of about the job's pixels, 64 to 16384 slots.
    int bits = 6;
    // Stops at the first power of two that covers the pixels: 100 x 50 gives 5000 and so 8192
    // slots, and with a second image 10000 and so 16384.
    while (bits < 14 && (int64_t(1) << bits) < pixels)
        ++bits;
    rowbands::forEachBand(d->height, pixels, [&](int first, int end) {
        // One table for each band, so bands share no changing state and need no lock.
        HslChanges changes(code, bits);
        for (int y = first; y < end; ++y) {
            uint8_t* p = d->scanLine(y);
            uint8_t* q = other ? other->scanLine(y) : nullptr;
            // Must be compared before the first row is changed in place; afterwards equal rows
            // would look different. The comparison includes alpha, so copying the whole changed
            // row is exact.
            const bool same = q && std::memcmp(p, q, rowBytes) == 0;
            if (step == 4)
                hslRow<4>(p, width, changes);
            else
                hslRow<3>(p, width, changes);
            if (same)
                std::memcpy(q, p, rowBytes);
            else if (q && step == 4)
                hslRow<4>(q, width, changes);
            else if (q)
                hslRow<3>(q, width, changes);
        }
    });
}

}  // namespace

int64_t colourOpPixelsChangedOneByOne()
{
    return t_pixelsChangedOneByOne;
}

int64_t colourOpHslConversions()
{
    return g_hslConversions.load(std::memory_order_relaxed);
}

// Same result as colorOperation on each image, but two matching true colour images under an HSL
// code go through together, so that equal rows are converted once. Images that share one data
// block are changed only once; a second pass would, for example, undo an inversion.
void KanvoxImage::colorOperationOnBoth(KanvoxImage& a, KanvoxImage& b, int code, const uint8_t* protectedTable)
{
    KanvoxImageData* const da = a.d;
    KanvoxImageData* const db = b.d;
    const bool twoAlike = !a.isNull() && !b.isNull() && da != db && isHslCode(code) &&
                          (da->type == TRUE_COL || da->type == RGBA) && db->type == da->type &&
                          db->width == da->width && db->height == da->height;
    if (!twoAlike) {
        a.colorOperation(code, protectedTable);
        if (da != db)
            b.colorOperation(code, protectedTable);
        return;
    }
    t_pixelsChangedOneByOne += 2 * int64_t(da->width) * da->height;
    hslRows(da, db, code);
}

// Reorders the colour table by a key and renumbers the pixels to match, so the picture looks the
// same. Key 0 is pixel count, 1 hue, 2 saturation, 3 brightness and 4 squared distance from the
// reference colour. Any other key leaves all values at 0, and so the order unchanged when
// ascending.
void KanvoxImage::sortColors(int key, int reference, bool ascending)
{
    if (isNull() || d->type != CMAP)
        return;
    const int n = clampedCount(d);
    if (n == 0)
        return;
    // Sized for every value a pixel byte can have, as counting does not check indices against n.
    int64_t value[256] = {};
    if (key == 0) {
        for (int y = 0; y < d->height; ++y) {
            const uint8_t* row = scanLine(y);
            for (int x = 0; x < d->width; ++x)
                ++value[row[x]];
        }
    } else if (key >= 1 && key <= 4) {
        // A reference outside the table counts as black.
        const QRgb ref = reference >= 0 && reference < n ? d->colorTable[reference] : 0;
        for (int i = 0; i < n; ++i) {
            const QRgb c = d->colorTable[i];
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            switch (key) {
            case 1: {
                // hsvHue gives -1 for greys, which are sorted with hue 0.
                const int hue = QColor(c).hsvHue();
                value[i] = hue < 0 ? 0 : hue;
                break;
            }
            case 2: value[i] = QColor(c).hsvSaturation(); break;
            // Weighted sum in integers, with 512 added to round before the division by 1024.
            case 3: value[i] = (305 * r + 510 * g + 205 * b + 512) >> 10; break;
            default: {
                const int dr = r - qRed(ref), dg = g - qGreen(ref), db = b - qBlue(ref);
                value[i] = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
                break;
            }
            }
        }
    }
    // rank[i] is the new index of old entry i. Values 50, 10, 30 give ranks 2, 0, 1.
    int rank[256];
    bool ranked[256] = {};
    for (int r = 0; r < n; ++r) {
        int best = -1;
        for (int i = 0; i < n; ++i) {
            if (ranked[i])
                continue;
            // Counts rank the largest first, the other keys the smallest. The comparison is
            // strict, so entries with equal values keep their table order, which descending order
            // then reverses.
            if (best < 0 || (key == 0 ? value[i] > value[best] : value[i] < value[best]))
                best = i;
        }
        ranked[best] = true;
        rank[best] = r;
    }
    // Descending order reverses the ranks.
    if (!ascending)
        for (int i = 0; i < n; ++i)
            rank[i] = n - 1 - rank[i];
    // Built aside, since moving entries within the table would overwrite colours not yet moved.
    QRgb table[256];
    for (int i = 0; i < n; ++i)
        table[rank[i]] = 0xFF000000u | d->colorTable[i];
    std::memcpy(d->colorTable, table, size_t(n) * sizeof(QRgb));
    ColorIndexMap map;
    // The pixels must follow the same ranks as the table, or they would show other colours.
    for (int i = 0; i < n; ++i)
        map.set(i, uint8_t(rank[i]));
    remapPixels(map.data());
    updateRgbColorMap();
}

// True colour images have their pixels changed; indexed images only their colour table, except for
// protected entries. Code 15 shuffles the table and so does nothing to true colour. protectedTable
// has no effect on true colour images, and null protects nothing.
void KanvoxImage::colorOperation(int code, const uint8_t* protectedTable)
{
    if (isNull() || code < 0 || code > 15)
        return;
    if (d->type == TRUE_COL || d->type == RGBA) {
        if (code == 15)
            return;
        const int step = d->type == RGBA ? 4 : 3;
        uint8_t mask[3];
        int from[3];
        if (inversionMask(code, mask)) {
            invertRows(d, mask, step);
            return;
        }
        if (permutation(code, from)) {
            if (step == 4)
                permuteRows<4>(d, from);
            else
                permuteRows<3>(d, from);
            return;
        }
        // The HSL codes are left.
        t_pixelsChangedOneByOne += int64_t(d->width) * d->height;
        hslRows(d, nullptr, code);
        return;
    }
    if (d->type != CMAP)
        return;
    const int n = clampedCount(d);
    auto isProtected = [&](int i) { return protectedTable && protectedTable[i]; };
    if (code == 15) {
        for (int i = 0; i < n; ++i) {
            if (isProtected(i))
                continue;
            // The partner may be any entry. If it is protected or the entry itself, no swap is
            // made for this i. An entry can be moved more than once as the loop goes on.
            const int p = kp_rand() % n;
            if (p != i && !isProtected(p))
                std::swap(d->colorTable[i], d->colorTable[p]);
        }
        updateRgbColorMap();
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (isProtected(i))
            continue;
        const QRgb c = d->colorTable[i];
        int r = qRed(c), g = qGreen(c), b = qBlue(c);
        applyCode(code, r, g, b);
        // Only changed entries are written, as qRgb would also set the alpha of the others to 255.
        if (r != qRed(c) || g != qGreen(c) || b != qBlue(c))
            d->colorTable[i] = qRgb(r, g, b);
    }
    updateRgbColorMap();
}

// Exchanges two table entries and the pixel indices that refer to them; with both inside the
// table, the picture looks the same while the colours trade places.
void KanvoxImage::swapColors(int a, int b)
{
    if (isNull() || d->type != CMAP)
        return;
    const int n = clampedCount(d);
    // Both colours are read before either is written.
    const QRgb ea = a >= 0 && a < n ? d->colorTable[a] : 0;
    const QRgb eb = b >= 0 && b < n ? d->colorTable[b] : 0;
    if (a >= 0 && a < n)
        d->colorTable[a] = eb;
    if (b >= 0 && b < n)
        d->colorTable[b] = ea;
    if (a < 0 || a > 255 || b < 0 || b > 255)
        return;
    ColorIndexMap map;
    map.set(a, uint8_t(b));
    map.set(b, uint8_t(a));
    remapPixels(map.data());
    updateRgbColorMap();
}

void KanvoxImage::stretchContrast()
{
    if (isNull())
        return;
    if (d->type == TRUE_COL || d->type == RGBA) {
        contrastStretch(d->pixels, d->bytesPerLine, d->type, d->width, d->height, nullptr);
        return;
    }
    if (d->type != CMAP)
        return;
    const int n = clampedCount(d);
    // contrastStretch takes the colours as packed red, green, blue bytes, so the table is copied
    // out and back; entries from n on stay black. True colour images need no table and pass null.
    uint8_t cmap[768] = {};
    for (int i = 0; i < n; ++i) {
        cmap[3 * i] = uint8_t(qRed(d->colorTable[i]));
        cmap[3 * i + 1] = uint8_t(qGreen(d->colorTable[i]));
        cmap[3 * i + 2] = uint8_t(qBlue(d->colorTable[i]));
    }
    contrastStretch(d->pixels, d->bytesPerLine, CMAP, d->width, d->height, cmap);
    for (int i = 0; i < n; ++i)
        d->colorTable[i] = qRgb(cmap[3 * i], cmap[3 * i + 1], cmap[3 * i + 2]);
    updateRgbColorMap();
}

// Fills the entries strictly between start and end with a linear ramp; the two end entries keep
// their colours. Nothing happens unless end is at least start + 2, so a reversed range is ignored.
void KanvoxImage::gradeColors(int start, int end)
{
    if (isNull() || d->type != CMAP)
        return;
    const int n = clampedCount(d);
    const QRgb c0 = start >= 0 && start < n ? d->colorTable[start] : 0;
    const QRgb c1 = end >= 0 && end < n ? d->colorTable[end] : 0;
    // Taken in 64 bits, so that a wide range between the two ints cannot overflow.
    const int64_t len = int64_t(end) - start;
    if (len <= 1)
        return;
    const int from[3] = {qRed(c0), qGreen(c0), qBlue(c0)};
    const int to[3] = {qRed(c1), qGreen(c1), qBlue(c1)};
    // The ramp is cut off at the table, but its slope still comes from the full distance, with an
    // end outside the table counting as black.
    for (int64_t i = int64_t(start) + 1; i < end && i < n; ++i) {
        if (i < 0)
            continue;
        int ch[3];
        // Division truncates toward zero. From 0 to 100 over entries 10 to 14, entry 11 gets 100 *
        // 1 / 4 = 25; from 100 to 0 over a distance of 3, the first step gives 100 - 33 = 67.
        for (int k = 0; k < 3; ++k)
            ch[k] = int(from[k] + int64_t(to[k] - from[k]) * (i - start) / len);
        d->colorTable[i] = qRgb(ch[0], ch[1], ch[2]);
    }
    updateRgbColorMap();
}

// Nudges a colour that equals an earlier entry by one step in one channel, up to three times.
// Entry 0 never changes, and later entries are compared with the earlier ones as already nudged.
void KanvoxImage::makeColorsDistinct()
{
    if (isNull() || d->type != CMAP)
        return;
    const int n = clampedCount(d);
    for (int i = 1; i < n; ++i) {
        for (int pass = 0; pass < 3; ++pass) {
            bool duplicate = false;
            for (int j = 0; j < i && !duplicate; ++j)
                duplicate = d->colorTable[j] == d->colorTable[i];
            if (!duplicate)
                break;
            int ch[3] = {qRed(d->colorTable[i]), qGreen(d->colorTable[i]), qBlue(d->colorTable[i])};
            // The channel sum modulo 3 picks red, green or blue, so repeated nudges move on to
            // another channel. A third black entry goes from (0, 0, 0) to (1, 0, 0), finds that
            // taken by the second, and becomes (1, 1, 0).
            const int which = (ch[0] + ch[1] + ch[2]) % 3;
            int& v = ch[which == 1 ? 1 : which == 2 ? 2 : 0];
            // Steps toward the middle of the range, so a channel cannot leave 0 to 255.
            v += v <= 128 ? 1 : -1;
            d->colorTable[i] = qRgb(ch[0], ch[1], ch[2]);
        }
    }
    updateRgbColorMap();
}
