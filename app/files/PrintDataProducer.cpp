/*
 * Produces the rows of a printed page band by band from an image, scaling it to a copy size,
 * repeating that copy across and down the page, and optionally turning it a quarter. The
 * constructors fix the row layout, allocate the band and build the palette; after that, each
 * produceRows call fills the band with the next rows and signals that it is ready. bandEnd carries
 * the position from one call to the next, so bands come out strictly in page order. A refusal or
 * failure sets status together with done, so whoever drives the calls must look at status once
 * done is set.
 */
#include "files/PrintDataProducer.h"

#include "kprint.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Bits per pixel, bytes per pixel and bytes per row of a produced row.
void rowLayout(uint8_t type, int width, int& bits, int& bytes, int64_t& row)
{
    const int64_t w = std::max(width, 0);
    switch (type) {
    // Bilevel rows round up to whole bytes, so 10 pixels take 2. Its bytes per pixel is 0, as a
    // pixel has no byte of its own.
    case PRINT_TYPE_BILEVEL: bits = 1; bytes = 0; row = (w + 7) / 8; break;
    case PRINT_TYPE_MAPPED: bits = 8; bytes = 1; row = w; break;
    case PRINT_TYPE_RGB: bits = 24; bytes = 3; row = 3 * w; break;
    case PRINT_TYPE_RGBA: bits = 32; bytes = 4; row = 4 * w; break;
    default: bits = 0; bytes = 0; row = 0; break;
    }
}

// Paper or ink for bilevel output: dark colours print.
inline bool isInk(QRgb c)
{
    // The cut lies at half of the full sum 765: grey 126 sums to 378 and prints, grey 127 sums to
    // 381 and stays paper.
    return qRed(c) + qGreen(c) + qBlue(c) <= 380;
}

}  // namespace

PrintDataProducer::PrintDataProducer(int width_, int height_, int rowsPerBand_, uint8_t type_, bool rotated_)
    : rotated(rotated_), width(std::max(width_, 0)), height(std::max(height_, 0)),
      rowsPerBand(std::max(rowsPerBand_, 1)), type(type_)
{
    int64_t row = 0;
    rowLayout(type, width, bitsPerPixel, bytesPerPixel, row);
    bytesPerRow = row > INT32_MAX ? 0 : int(row);
    const int64_t size = int64_t(rowsPerBand) * bytesPerRow;
    // A failed allocation does not leave the constructor; the empty band makes produceRows report
    // WRITER_NO_MEMORY.
    try {
        if (row <= INT32_MAX)
            band.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        band.clear();
    }
}

PrintDataProducer::~PrintDataProducer() = default;

// The copy sizes are kept at 1 or more because produceRows divides by them.
PrintDataProducerImage::PrintDataProducerImage(KanvoxApp*, const KanvoxImage& image, int width, int height,
                                               int copyWidth_, int copyHeight_, int rowsPerBand, uint8_t type,
                                               bool rotated)
    : PrintDataProducer(width, height, rowsPerBand, type, rotated), img(image),
      copyWidth(std::max(copyWidth_, 1)), copyHeight(std::max(copyHeight_, 1))
{
    buildPalette();
}

bool PrintDataProducerImage::indexed() const
{
    const uint8_t t = img.type();
    return !img.isNull() && (t == CMAP || t == GREYSCALE || t == BILEVEL);
}

void PrintDataProducerImage::buildPalette()
{
    // All 256 entries get filled whatever the image type, so any byte read from the pixels can
    // index palette and map without a range check. A greyscale image without colours gets the
    // plain grey ramp.
    paletteCount = 0;
    if (!indexed())
        return;
    const int n = std::min(std::max(img.numColors(), 0), 256);
    if (img.type() == BILEVEL) {
        // Bilevel pixels are stored as the writers take them: a set bit
        // (most significant first) is ink.
        palette[0] = qRgb(255, 255, 255);
        palette[1] = qRgb(0, 0, 0);
        paletteCount = 2;
    } else if (img.type() == CMAP || n > 0) {
        std::copy(img.colorTable(), img.colorTable() + n, palette);
        paletteCount = n;
    } else {
        for (int i = 0; i < 256; ++i)
            palette[i] = qRgb(i, i, i);
        paletteCount = 256;
    }
    // Indices beyond the table print black, as an empty table entry would.
    for (int i = paletteCount; i < 256; ++i)
        palette[i] = qRgb(0, 0, 0);
    // The same colours as packed RGB triples, the form that colorMap hands out and writeIndex
    // copies from.
    for (int i = 0; i < 256; ++i) {
        map[3 * i] = uint8_t(qRed(palette[i]));
        map[3 * i + 1] = uint8_t(qGreen(palette[i]));
        map[3 * i + 2] = uint8_t(qBlue(palette[i]));
    }
}

const uint8_t* PrintDataProducerImage::colorMap()
{
    return indexed() ? map : nullptr;
}

const QRgb* PrintDataProducerImage::colorTable() const
{
    return indexed() ? palette : nullptr;
}

int PrintDataProducerImage::colorCount() const
{
    return indexed() ? paletteCount : 0;
}

namespace {

// One RGB pixel of an RGB or RGBA source; RGBA is laid over white paper the
// way a JPEG save flattens it, so colours hidden under transparent pixels
// never print.
inline void putRgb(uint8_t* out, const uint8_t* p, bool alpha)
{
    // Opaque pixels are copied as they are, since the blend divides by 256 and would turn 255 into
    // 254. For the rest, alpha 0 gives 65280 / 256 = 255, pure white, and black at alpha 128 gives
    // 127.
    const unsigned a = alpha ? p[3] : 255;
    if (a == 255) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        return;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = uint8_t(((255 - a) * 256 + p[k] * a) / 256);
}

}  // namespace

inline void PrintDataProducerImage::writeIndex(uint8_t* out, int c, int index) const
{
    // The bilevel case only ever sets bits, so the band must have been cleared beforehand. Column
    // 10 goes to byte 1 with mask 0x20.
    switch (type) {
    case PRINT_TYPE_MAPPED: out[c] = uint8_t(index); break;
    case PRINT_TYPE_BILEVEL:
        if (isInk(palette[index]))
            out[c >> 3] |= uint8_t(0x80 >> (c & 7));
        break;
    default:
        out[3 * c] = map[3 * index];
        out[3 * c + 1] = map[3 * index + 1];
        out[3 * c + 2] = map[3 * index + 2];
        break;
    }
}

void PrintDataProducerImage::produceRows()
{
    if (img.isNull()) {
        status = WRITER_BAD_ARGUMENT;
        done = true;
        return;
    }
    const uint8_t srcType = img.type();
    const bool rgbSource = srcType == TRUE_COL || srcType == RGBA;
    const bool knownSource = rgbSource || indexed();
    const bool knownOutput = type == PRINT_TYPE_BILEVEL || type == PRINT_TYPE_MAPPED || type == PRINT_TYPE_RGB;
    // Indexed sources can become any of the three outputs through the palette, but RGB and RGBA
    // sources only RGB, as nothing here reduces colours.
    if (!knownSource || !knownOutput || (rgbSource && type != PRINT_TYPE_RGB)) {
        status = WRITER_NOT_ACCEPTED;
        done = true;
        return;
    }
    if (done)
        return;
    if (band.empty() && height > 0 && bytesPerRow > 0) {
        status = WRITER_NO_MEMORY;
        done = true;
        return;
    }

    // Each band starts where the last ended: height 100 with 40 rows per band gives 0 to 40, 40 to
    // 80 and 80 to 100. The sum is taken in 64 bits so that it cannot overflow near the largest
    // int.
    bandStart = bandEnd;
    bandEnd = int(std::min<int64_t>(int64_t(bandStart) + rowsPerBand, height));

    const int64_t imgW = img.width(), imgH = img.height();
    // Byte offset per image pixel; bilevel maps keep the pixel number.
    const int64_t step = srcType == TRUE_COL ? 3 : srcType == RGBA ? 4 : 1;
    try {
        // Produced column (or, rotated, produced row) to image column.
        const int mapLength = rotated ? height : width;
        const int64_t mapCopy = rotated ? copyHeight : copyWidth;
        columnMap.resize(size_t(mapLength));
        // The division comes before the multiplication by step, so each offset is the first byte
        // of a pixel. For an RGB image 100 wide and a copy 200 wide, column 203 is column 3 of the
        // second copy, image column 1, byte 3.
        for (int i = 0; i < mapLength; ++i)
            columnMap[size_t(i)] = (int64_t(i) % mapCopy) * imgW / mapCopy * step;
        if (rotated) {
            rowTable.resize(size_t(width));
            // Counting down from the copy's last column puts the image's bottom row at the left, a
            // clockwise turn. With copyWidth 4 and 8 image rows, columns 0 to 3 read rows 6, 4, 2
            // and 0.
            for (int c = 0; c < width; ++c)
                rowTable[size_t(c)] = (copyWidth - 1 - int64_t(c) % copyWidth) * imgH / copyWidth;
        }
    } catch (const std::bad_alloc&) {
        status = WRITER_NO_MEMORY;
        done = true;
        return;
    }

    if (type == PRINT_TYPE_BILEVEL)
        std::memset(band.data(), 0, band.size());

    const uint8_t* pixels = img.bits();
    const int64_t bpl = img.bytesPerLine();
    const bool bitSource = srcType == BILEVEL;
    const bool alphaSource = srcType == RGBA;
    if (rotated) {
        try {
            rowPointers.resize(size_t(width));
        } catch (const std::bad_alloc&) {
            status = WRITER_NO_MEMORY;
            done = true;
            return;
        }
        for (int c = 0; c < width; ++c)
            rowPointers[size_t(c)] = pixels + rowTable[size_t(c)] * bpl;
    }
    // Byte-aligned rows repeat every copy width: the first copy is built and
    // the rest of the row copied from it.
    const int copyBytes = type == PRINT_TYPE_MAPPED ? 1 : type == PRINT_TYPE_RGB ? 3 : 0;
    // Bilevel rows are built in full, because a copy may begin in the middle of a byte.
    const int built = !rotated && copyBytes ? std::min(width, copyWidth) : width;
    for (int r = bandStart; r < bandEnd; ++r) {
        uint8_t* out = band.data() + int64_t(r - bandStart) * bytesPerRow;
        if (!rotated) {
            // With 100 image rows and a copy 300 high, rows 0 to 2 share image row 0, and row 300
            // starts over at 0.
            const int64_t srcRow = (int64_t(r) % copyHeight) * imgH / copyHeight;
            // A row taken from the same image row as the one before it.
            if (copyBytes && r > bandStart && srcRow == (int64_t(r - 1) % copyHeight) * imgH / copyHeight) {
                // The first row of a band never comes here, as the row above it is no longer in
                // the buffer.
                std::memcpy(out, out - bytesPerRow, size_t(bytesPerRow));
                continue;
            }
            const uint8_t* src = pixels + srcRow * bpl;
            const int64_t* cols = columnMap.data();
            if (rgbSource) {
                for (int c = 0; c < built; ++c)
                    putRgb(out + 3 * c, src + cols[c], alphaSource);
            } else if (!bitSource && type == PRINT_TYPE_MAPPED) {
                for (int c = 0; c < built; ++c)
                    out[c] = src[cols[c]];
            } else {
                for (int c = 0; c < built; ++c) {
                    const int64_t x = cols[c];
                    const int index = bitSource ? (src[x >> 3] >> (7 - (x & 7))) & 1 : src[x];
                    writeIndex(out, c, index);
                }
            }
            // Doubling copies of the first repeat across the row.
            const int64_t have = int64_t(built) * copyBytes, total = int64_t(width) * copyBytes;
            // What is filled so far is a whole number of copies, so copying from the row's start
            // keeps the pattern in step. With copies of 300 bytes in a row of 1000, it grows from
            // 300 to 600 and then to 1000.
            for (int64_t filled = have; copyBytes && filled < total;) {
                const int64_t n = std::min(filled, total - filled);
                std::memcpy(out + filled, out, size_t(n));
                filled += n;
            }
        } else {
            // Rotated: the produced row is one image column, read down the rows.
            const int64_t x = columnMap[size_t(r)];
            for (int c = 0; c < width; ++c) {
                const uint8_t* src = rowPointers[size_t(c)];
                if (rgbSource) {
                    putRgb(out + 3 * c, src + x, alphaSource);
                    continue;
                }
                const int index = bitSource ? (src[x >> 3] >> (7 - (x & 7))) & 1 : src[x];
                writeIndex(out, c, index);
            }
        }
    }
    if (bandEnd >= height)
        done = true;
    // shared_from_this needs the producer to be owned by a shared_ptr. The early returns above
    // skip this signal.
    emit setProgress(shared_from_this());
}
