// Every writer's files read back by the format libraries or by small
// readers of the formats' layouts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tiffio.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "kprint_helpers.h"
#include "testsupport.h"

using namespace kpt;

namespace {

// The values are the registry indices passed to setPrinterFunctions and getPrintFileSuffix, so
// they must keep the order of the writer table. TIFFW leaves the name TIFF to libtiff's handle
// type, which is used below.
enum Format { PNG = 0, GIF = 1, JPEG = 2, WEBP = 3, PDF = 4, TIFFW = 5, BMP = 6, PBM = 7 };

// The colour the file shows at x, y.
void fileColour(int writer, int initType, const Decoded &d, int x, int y, uint8_t c[4])
{
    const Bytes &row = d.rows[size_t(y)];
    // Files without an alpha channel count as opaque; a fourth channel replaces this value below.
    c[3] = 255;
    if (d.channels >= 3) {
        memcpy(c, row.data() + size_t(d.channels) * x, 3);
        if (d.channels == 4)
            c[3] = row[size_t(4 * x + 3)];
        return;
    }
    int v;
    // Bilevel rows are packed with the leftmost pixel in the highest bit: x = 10 is bit 5 of byte
    // 1.
    if (d.bitDepth == 1)
        v = (row[size_t(x >> 3)] >> (7 - (x & 7))) & 1;
    else
        v = row[size_t(x)];
    // GIF and BMP carry a colour table even for bilevel pages, and a file set up as type 1 is
    // colour-mapped in any format. What remains here is plain black and white.
    bool viaPalette = writer == GIF || writer == BMP || initType == 1;
    if (viaPalette) {
        memcpy(c, d.palette.data() + 3 * v, 3);
        return;
    }
    // grey bilevel: PNG and TIFF (min-is-black) store 0 for black, P4 stores 1
    uint8_t grey = writer == PBM ? (v ? 0 : 255) : (v ? 255 : 0);
    c[0] = c[1] = c[2] = grey;
}

// Picks the reader that matches the writer; PBM is handled by the default branch.
Decoded readAny(int writer, const std::string &path)
{
    switch (writer) {
    case PNG: return readPng(path);
    case GIF: return readGif(path);
    case JPEG: return readJpeg(path);
    case PDF: return readPdf(path);
    case WEBP: return readWebp(path);
    case TIFFW: return readTiff(path);
    case BMP: return readBmp(path);
    default: return readPnm(path);
    }
}

// One conversion to test. initType is what the file is set up as and bandType what the bands hold,
// so {PNG, 7, 0} writes bilevel bands into an RGBA file. With lossless set, each compared channel
// must come back unchanged; otherwise the mean error is limited.
struct Case {
    int writer;
    int initType;
    int bandType;
    bool lossless;
};

// Type 0 is bilevel, 1 colour-mapped, 3 RGB and 7 RGBA. The PDF rows are marked lossless, so RGB
// pages must survive there exactly, unlike those of the JPEG writer.
const Case kCases[] = {
    {PNG, 3, 3, true},   {PNG, 7, 7, true},   {PNG, 1, 1, true},   {PNG, 0, 0, true},   {PNG, 3, 1, true},
    {PNG, 3, 0, true},   {PNG, 7, 3, true},   {PNG, 7, 1, true},   {PNG, 7, 0, true},   {TIFFW, 3, 3, true},
    {TIFFW, 7, 7, true}, {TIFFW, 1, 1, true}, {TIFFW, 0, 0, true}, {TIFFW, 3, 1, true}, {TIFFW, 7, 0, true},
    {TIFFW, 7, 3, true}, {GIF, 1, 1, true},   {GIF, 0, 0, true},   {BMP, 3, 3, true},   {BMP, 1, 1, true},
    {BMP, 0, 0, true},   {BMP, 3, 1, true},   {BMP, 3, 0, true},   {PBM, 3, 3, true},   {PBM, 0, 0, true},
    {PBM, 3, 1, true},   {PBM, 3, 0, true},   {JPEG, 3, 3, false}, {JPEG, 3, 1, false}, {JPEG, 3, 0, false},
    {PDF, 3, 3, true},   {PDF, 1, 1, true},   {PDF, 0, 0, true},   {PDF, 3, 1, true},   {PDF, 3, 0, true},
    {WEBP, 3, 3, false}, {WEBP, 7, 7, false}, {WEBP, 7, 1, false}, {WEBP, 3, 0, false},
};

// JPEG and WebP: a smooth image, so that lossy coding stays close.
Image smooth(int type, int w, int h)
{
    // The pattern provides the size, the stride and the colour map; the loops below replace pixel
    // values. For RGBA the alpha bytes stay as the pattern made them.
    Image img = pattern(type, w, h);
    if (type == 3 || type == 7)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint8_t *p = img.pixels.data() + size_t(y) * img.bytesPerRow + size_t(type == 7 ? 4 : 3) * x;
                // The factors keep the ramps free of wrap-around at the sizes used here: 63 * 4 =
                // 252 is the largest value, and blue stays between 84 and 191.
                p[0] = uint8_t(x * 4);
                p[1] = uint8_t(y * 4);
                p[2] = uint8_t(128 + (x - y));
            }
    // Flat blocks of 16 x 16 pixels, four to a row: pixel (40, 20) gets index 2 + 4 * 1 = 6. Sharp
    // edges are few, which suits lossy coding.
    if (type == 1)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                img.pixels[size_t(y) * img.bytesPerRow + x] = uint8_t(x / 16 + 4 * (y / 16));
    // Horizontal stripes 16 rows high, filled over the whole stride, so the padding bits take the
    // value of the stripe too.
    if (type == 0)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < img.bytesPerRow; x++)
                img.pixels[size_t(y) * img.bytesPerRow + x] = (y / 16) % 2 ? 0xFF : 0x00;
    return img;
}

TEST(KprintRoundTrip, EveryWriterTypeAndBanding)
{
    for (const Case &c : kCases) {
        for (int bandRows : {0, 7}) {
            // A new directory for each run, so that the file count at the end sees nothing from an
            // earlier one.
            testsupport::TempDir dir;
            SCOPED_TRACE("writer " + std::to_string(c.writer) + " init " + std::to_string(c.initType) + " band " +
                         std::to_string(c.bandType) + " rows " + std::to_string(bandRows));
            // Awkward sizes on purpose: 61 pixels end a bilevel row inside a byte, 61 * 3 = 183 is
            // no multiple of 4, and 45 rows in bands of 7 leave 3 for the last.
            const int w = 61, h = 45;
            Image img = c.lossless ? pattern(c.bandType, w, h, unsigned(c.writer * 31 + c.initType)) : smooth(c.bandType, w, h);
            if (c.writer == GIF && c.bandType == 0)
                img.map.clear(); // bilevel GIF colours come from the map; black and white without one
            std::string path = dir.file("out." + std::string(getPrintFileSuffix(c.writer)));
            ASSERT_EQ(save(c.writer, path, img, 300000, 300000, bandRows, c.initType), 0);
            Decoded d = readAny(c.writer, path);
            ASSERT_TRUE(d.ok);
            ASSERT_EQ(d.width, w);
            ASSERT_EQ(d.height, h);
            double err = 0;
            int worst = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    uint8_t want[4], got[4];
                    colourOf(img, x, y, want);
                    fileColour(c.writer, c.initType, d, x, y, got);
                    // A WebP file set up as RGB holds no alpha, so the fourth channel is left out
                    // for it.
                    int channels = (c.writer == WEBP && c.initType == 3) ? 3 : 4;
                    for (int k = 0; k < channels; k++) {
                        int e = std::abs(int(want[k]) - int(got[k]));
                        err += e;
                        worst = std::max(worst, e);
                        // The first wrong pixel ends the whole test, not just this case; otherwise
                        // one broken writer could report thousands of failures.
                        if (c.lossless && e) {
                            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << int(got[k])
                                          << " instead of " << int(want[k]);
                            return;
                        }
                    }
                }
            if (!c.lossless) {
                // The total is divided by three channels even where alpha was added to it, which
                // makes the limit slightly stricter for RGBA WebP.
                EXPECT_LT(err / (w * h * 3.0), 6.0);
            }
            // The finished file must be the sole entry, so a writer that works through a temporary
            // file has to have removed or renamed it by now.
            EXPECT_EQ(listDir(dir.path()).size(), 1u) << "temporary file left behind";
        }
    }
}

TEST(KprintPng, ResolutionTextsAndPalette)
{
    testsupport::TempDir dir;
    // The settings belong to the thread and go away with it, so the second thread starts from the
    // defaults again.
    std::thread([&] {
        setSoftwareNamePlib("Dessinova 6.0");
        setSystemPlib(2, 1);
        setPrintColorspace(1);
        Image img = pattern(1, 5, 4);
        ASSERT_EQ(save(PNG, dir.file("a.png"), img, 300000, 150000), 0);
        Decoded d = readPng(dir.file("a.png"));
        ASSERT_TRUE(d.ok);
        // Pixels per metre are dpi / 0.0254: 300 gives 11811.02, and 150 gives 5905.51.
        EXPECT_EQ(d.xDpi, 11811); // 300 dpi in pixels per metre
        EXPECT_EQ(d.yDpi, 5906);  // 5905.5 rounded up
        EXPECT_EQ(d.text["Software"], "Dessinova 6.0");
        EXPECT_EQ(d.text["MulX"], "2");
        EXPECT_EQ(d.text["MulY"], "1");
        EXPECT_EQ(d.text["<sRGB>"], "3");
        EXPECT_EQ(d.palette.size(), 768u);
        EXPECT_EQ(d.palette, img.map);
    }).join();
    std::thread([&] {
        setSystemPlib(1, 1);
        Image img = pattern(3, 5, 4);
        ASSERT_EQ(save(PNG, dir.file("b.png"), img), 0);
        Decoded d = readPng(dir.file("b.png"));
        // Multipliers of 1 and an unset colour space leave no entries behind, so the software name
        // is the one text in the file.
        EXPECT_EQ(d.text.size(), 1u);
        EXPECT_EQ(d.text["Software"], "Selvik");
    }).join();
}

// Filter byte of every row of a PNG, from its inflated IDAT data.
std::vector<int> pngFilters(const std::string &path, size_t rowBytes, int rows)
{
    Bytes f = testsupport::readFile(path), z;
    // Chunks start after the 8-byte signature. Each has 4 bytes of length, 4 of type, the data and
    // a 4-byte checksum, hence the step of 12 + len.
    for (size_t p = 8; p + 12 <= f.size();) {
        size_t len = size_t(f[p]) << 24 | size_t(f[p + 1]) << 16 | size_t(f[p + 2]) << 8 | f[p + 3];
        // The image data may be split over several IDAT chunks that form a single zlib stream, so
        // they are joined before inflating.
        if (memcmp(&f[p + 4], "IDAT", 4) == 0)
            z.insert(z.end(), f.begin() + long(p) + 8, f.begin() + long(p + 8 + len));
        p += 12 + len;
    }
    // A row is stored as its filter byte followed by the pixels: for 64 RGB pixels 193 bytes, of
    // which the first is collected.
    Bytes raw((rowBytes + 1) * size_t(rows));
    uLongf n = uLongf(raw.size());
    std::vector<int> filters;
    // Data that fails to inflate or has another size gives an empty list, which the callers catch
    // by checking for 32 entries.
    if (uncompress(raw.data(), &n, z.data(), uLong(z.size())) == Z_OK && n == raw.size())
        for (int y = 0; y < rows; y++)
            filters.push_back(raw[(rowBytes + 1) * size_t(y)]);
    return filters;
}

TEST(KprintPng, RowFiltersFollowTheSetting)
{
    testsupport::TempDir dir;
    Image img = smooth(3, 64, 32);
    std::thread([&] {
        // Saved before the setter is called in this new thread, so it shows the default, which is
        // no filtering.
        ASSERT_EQ(save(PNG, dir.file("none.png"), img), 0);
        setPNGfilter(true);
        setPNGcompression(9);
        ASSERT_EQ(save(PNG, dir.file("all.png"), img), 0);
    }).join();
    std::vector<int> none = pngFilters(dir.file("none.png"), 192, 32), all = pngFilters(dir.file("all.png"), 192, 32);
    ASSERT_EQ(none.size(), 32u);
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(none, std::vector<int>(32, 0));
    EXPECT_NE(all, std::vector<int>(32, 0)); // a gradient draws other filters
}

TEST(KprintPng, BilevelIntoColourMapUsesTopIndices)
{
    testsupport::TempDir dir;
    Image img = pattern(0, 13, 3);
    // The last argument sets the file up as colour-mapped while the image is bilevel, so the
    // writer has to turn bits into indices.
    ASSERT_EQ(save(PNG, dir.file("a.png"), img, 100000, 100000, 0, 1), 0);
    Decoded d = readPng(dir.file("a.png"));
    ASSERT_TRUE(d.ok);
    for (int x = 0; x < 13; x++) {
        bool ink = (img.pixels[size_t(x >> 3)] >> (7 - (x & 7))) & 1;
        // Ink takes index 255 and paper 254, the two top entries.
        EXPECT_EQ(d.rows[0][size_t(x)], ink ? 255 : 254);
    }
    // without a colour map the file still shows black ink on white
    img.map.clear();
    ASSERT_EQ(save(PNG, dir.file("b.png"), img, 100000, 100000, 0, 1), 0);
    d = readPng(dir.file("b.png"));
    ASSERT_EQ(d.palette.size(), 768u);
    // The indices stay the same without a map, so entry 255 has to be black and entry 254 white in
    // the palette the writer makes up.
    EXPECT_EQ(d.palette[3 * 255], 0);
    EXPECT_EQ(d.palette[3 * 254], 255);
}

TEST(KprintPng, BandsAreClippedAndCheckedAndRowsMayBeMissing)
{
    testsupport::TempDir dir;
    Image img = pattern(3, 8, 20);
    // Calls the writer's functions directly, to see the result of every single band. The order is:
    // select, name the output, init, bands, end.
    setPrinterFunctions(PNG);
    setEnqueuePrintFile(dir.file("c.png").c_str(), nullptr, 1);
    ASSERT_EQ(getInitPrint()(3, 8, 10, 0, 0, 0, 0), 0);
    // The band arguments are width, pixels, bytes per row, first row, row count, type and colour
    // map. Missing pixels give 4, and an RGBA band for an RGB file gives 6.
    EXPECT_EQ(getPrintBand()(8, nullptr, img.bytesPerRow, 0, 1, 3, nullptr), 4);
    EXPECT_EQ(getPrintBand()(8, img.pixels.data(), img.bytesPerRow, 0, 1, 7, nullptr), 6);
    // A good band is still accepted after the two refused ones, so a refused band does not end the
    // job.
    EXPECT_EQ(getPrintBand()(8, img.pixels.data(), img.bytesPerRow, 0, 4, 3, nullptr), 0);
    // 20 rows from row 6 of a 10-row image: only 4 are written
    EXPECT_EQ(getPrintBand()(8, img.pixels.data(), img.bytesPerRow, 6, 20, 3, nullptr), 0);
    ASSERT_EQ(getEndPrint()(0), 0);
    Decoded d = readPng(dir.file("c.png"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.height, 10);
    // The band's first row lands at row 6 of the file, which is 8 * 3 = 24 bytes of pixels without
    // the padding.
    EXPECT_EQ(d.rows[6], Bytes(img.pixels.begin(), img.pixels.begin() + 24));
    EXPECT_EQ(d.rows[4], Bytes(24, 0)); // no band delivered rows 4 and 5
    // end without any band: no rows were given
    ASSERT_EQ(getInitPrint()(3, 8, 10, 0, 0, 0, 0), 0);
    EXPECT_EQ(getEndPrint()(0), 4);
}

TEST(KprintTiff, TagsCompressionAndColourMap)
{
    testsupport::TempDir dir;
    for (bool lzw : {false, true}) {
        // Set on the test's own thread, where it would outlast this test; that is why it is
        // switched off again after the loop.
        setTiffLZW(lzw);
        Image img = pattern(1, 9, 5);
        // Makes entry 0 pure red, so that both ends of the 8-bit to 16-bit scaling are covered:
        // 255 to 65535 and 0 to 0.
        img.map[0] = 255;
        img.map[1] = 0;
        img.map[2] = 0;
        ASSERT_EQ(save(TIFFW, dir.file("a.tif"), img, 300000, 200000), 0);
        Bytes raw = testsupport::readFile(dir.file("a.tif"));
        ASSERT_GE(raw.size(), 2u);
        // "MM" marks a big-endian TIFF file.
        EXPECT_EQ(raw[0], 'M');
        EXPECT_EQ(raw[1], 'M');
        TIFF *t = TIFFOpen(dir.file("a.tif").c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint16_t comp = 0, *r, *g, *b;
        uint32_t rps = 0;
        TIFFGetField(t, TIFFTAG_COMPRESSION, &comp);
        TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rps);
        // Has to stop the test on failure, since the three pointers have no value until this call
        // sets them. The arrays belong to the open file and must be read before TIFFClose.
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b));
        // 5 is the TIFF code for LZW and 32946 the one for deflate, which is used when LZW is off.
        EXPECT_EQ(comp, lzw ? 5 : 32946);
        EXPECT_EQ(rps, 1u);
        EXPECT_EQ(r[0], 65535);
        EXPECT_EQ(g[0], 0);
        EXPECT_EQ(b[0], 0);
        // 16-bit entries span the full range: 8-bit v is v * 257, so that
        // readers scaling by 65535 / 255 get v back (200 is 51400, not 51200)
        for (int i = 0; i < 256; i++) {
            ASSERT_EQ(r[i], img.map[3 * size_t(i)] * 257) << i;
            ASSERT_EQ(g[i], img.map[3 * size_t(i) + 1] * 257) << i;
            ASSERT_EQ(b[i], img.map[3 * size_t(i) + 2] * 257) << i;
        }
        TIFFClose(t);
        Decoded d = readTiff(dir.file("a.tif"));
        EXPECT_FLOAT_EQ(float(d.xDpi), 300.f);
        EXPECT_FLOAT_EQ(float(d.yDpi), 200.f);
        EXPECT_EQ(d.text["Software"], "Selvik");
    }
    setTiffLZW(false);
}

TEST(KprintTiff, StraightAlphaAndBilevelCopy)
{
    testsupport::TempDir dir;
    Image rgba = pattern(7, 6, 3);
    ASSERT_EQ(save(TIFFW, dir.file("a.tif"), rgba), 0);
    Decoded d = readTiff(dir.file("a.tif"));
    EXPECT_EQ(d.channels, 4);
    // The alpha is marked as unassociated, meaning that the colours are not multiplied by it.
    EXPECT_EQ(d.extraSample, EXTRASAMPLE_UNASSALPHA);

    Image bits = pattern(0, 20, 4);
    // In the band a 1 bit is ink, but in a min-is-black file it is white, so the writer has to
    // flip the bits. The caller's buffer must come out of that unchanged.
    Bytes before = bits.pixels;
    ASSERT_EQ(save(TIFFW, dir.file("b.tif"), bits), 0);
    EXPECT_EQ(bits.pixels, before); // inverted on a copy
    d = readTiff(dir.file("b.tif"));
    EXPECT_EQ(d.photometric, PHOTOMETRIC_MINISBLACK);
}

TEST(KprintTiff, LabPassesThroughAndRgbaIsSkipped)
{
    testsupport::TempDir dir;
    Image lab = pattern(3, 7, 3);
    // Relabels RGB bytes as Lab. Both have three bytes a pixel, and as the values pass through
    // unconverted, the bytes can be compared directly.
    lab.type = 8;
    ASSERT_EQ(save(TIFFW, dir.file("lab.tif"), lab), 0);
    Decoded d = readTiff(dir.file("lab.tif"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.photometric, PHOTOMETRIC_CIELAB);
    for (int y = 0; y < 3; y++)
        EXPECT_EQ(d.rows[size_t(y)], Bytes(lab.pixels.begin() + y * lab.bytesPerRow,
                                          lab.pixels.begin() + y * lab.bytesPerRow + 21));

    setPrinterFunctions(TIFFW);
    setEnqueuePrintFile(dir.file("lab2.tif").c_str(), nullptr, 1);
    Image rgba = pattern(7, 7, 3);
    ASSERT_EQ(getInitPrint()(8, 7, 3, 0, 0, 0, 0), 0);
    EXPECT_EQ(getPrintBand()(7, lab.pixels.data(), lab.bytesPerRow, 0, 1, 8, nullptr), 0);
    // An RGBA band cannot go into a Lab file, yet the answer is 0 and the job ends well; the PNG
    // writer answers 6 to a band of the wrong type.
    EXPECT_EQ(getPrintBand()(7, rgba.pixels.data(), rgba.bytesPerRow, 1, 2, 7, nullptr), 0);
    EXPECT_EQ(getEndPrint()(0), 0);
}

TEST(KprintJpeg, DensityCommentAndSampling)
{
    testsupport::TempDir dir;
    std::thread([&] {
        setSoftwareNamePlib("Dessinova 6.0");
        Image img = smooth(3, 32, 16);
        ASSERT_EQ(save(JPEG, dir.file("a.jpg"), img, 300000, 150000), 0);
        Decoded d = readJpeg(dir.file("a.jpg"));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.densityUnit, 1);
        EXPECT_EQ(d.xDpi, 300);
        EXPECT_EQ(d.yDpi, 150);
        EXPECT_EQ(d.comment, "Dessinova 6.0");
        // 1x1 means that colour is stored at full resolution, without chroma subsampling.
        EXPECT_EQ(d.text["sampling"], "1x1");
        // densities are rounded to whole dpi, not cut
        const struct {
            int resolution, dpi;
        } densities[] = {{299999, 300}, {300499, 300}, {300500, 301}, {72000, 72}, {499, 0}};
        // Halves go up: 300499 gives 300 and 300500 gives 301. A resolution of 499 rounds to 0,
        // and saving still succeeds.
        for (const auto &c : densities) {
            ASSERT_EQ(save(JPEG, dir.file("b.jpg"), img, c.resolution, c.resolution), 0);
            Decoded r = readJpeg(dir.file("b.jpg"));
            EXPECT_EQ(r.xDpi, c.dpi) << c.resolution;
            EXPECT_EQ(r.yDpi, c.dpi) << c.resolution;
        }
    }).join();
}

TEST(KprintJpeg, WrongTypeAndTheTemporaryFile)
{
    testsupport::TempDir dir;
    setPrinterFunctions(JPEG);
    std::string dest = dir.file("x.jpg");
    setEnqueuePrintFile(dest.c_str(), nullptr, 1);
    // JPEG files cannot be set up as colour-mapped; type 1 is accepted for the bands of an RGB
    // file only.
    EXPECT_EQ(getInitPrint()(1, 10, 10, 0, 0, 0, 0), 4);
    // The end function is called after a failed init as well. It gets the error code, hands it
    // back and must leave the directory empty.
    EXPECT_EQ(getEndPrint()(4), 4);
    EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST(KprintWebp, ExifResolutionChunk)
{
    testsupport::TempDir dir;
    Image img = smooth(3, 40, 20);
    ASSERT_EQ(save(WEBP, dir.file("a.webp"), img, 300000, 300000), 0);
    Decoded d = readWebp(dir.file("a.webp"));
    ASSERT_TRUE(d.ok);
    // The same 66 bytes that create_EXIF builds for three tags, but without the 8 bytes in front,
    // so the offsets here count from the start of the data.
    ASSERT_EQ(d.exif.size(), 66u);
    EXPECT_EQ(memcmp(d.exif.data(), "II*\0", 4), 0);
    // XResolution 300/1, YResolution 300/1 and unit 2 (inch)
    const Bytes &e = d.exif;
    auto u32 = [&](size_t o) { return uint32_t(e[o]) | uint32_t(e[o + 1]) << 8 | uint32_t(e[o + 2]) << 16 | uint32_t(e[o + 3]) << 24; };
    // Entries are 12 bytes long and start at 10, 22 and 34, with the value 8 bytes in. Bytes 18
    // and 30 therefore hold the offsets of the two rationals, and byte 42 holds the unit itself.
    EXPECT_EQ(u32(u32(18)), 300u);
    EXPECT_EQ(u32(u32(18) + 4), 1u);
    EXPECT_EQ(u32(u32(30)), 300u);
    EXPECT_EQ(e[34] | e[35] << 8, 296);
    EXPECT_EQ(e[42] | e[43] << 8, 2);

    // With one of the two resolutions at 0 the whole chunk is left out, not just that value.
    ASSERT_EQ(save(WEBP, dir.file("b.webp"), img, 0, 300000), 0);
    EXPECT_TRUE(readWebp(dir.file("b.webp")).exif.empty());
}

TEST(KprintWebp, RefusedInitTouchesNoFile)
{
    testsupport::TempDir dir;
    std::string dest = dir.file("keep.webp");
    // An existing file at the destination shows whether a refused job opens, replaces or deletes
    // it.
    ASSERT_TRUE(testsupport::writeFile(dest, std::string("old")));
    setPrinterFunctions(WEBP);
    setEnqueuePrintFile(dest.c_str(), nullptr, 1);
    // WebP allows at most 16383 pixels a side, so this width is one too many and gives 6; the
    // unsupported type below gives 4.
    EXPECT_EQ(getInitPrint()(3, 16384, 10, 0, 0, 0, 0), 6);
    EXPECT_EQ(getEndPrint()(6), 6);
    EXPECT_EQ(getInitPrint()(1, 10, 10, 0, 0, 0, 0), 4);
    EXPECT_EQ(getEndPrint()(4), 4);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"keep.webp"});
    EXPECT_EQ(testsupport::readFile(dest), Bytes({'o', 'l', 'd'}));
}

// Image data of a GIF: the sub-blocks after the minimum code size.
Bytes gifData(const Bytes &f, size_t tableBytes, std::vector<int> *blockSizes = nullptr)
{
    // Skips 6 bytes of signature, 7 of screen descriptor, the colour table, 10 of image descriptor
    // and the code size byte. This holds for files without extension blocks before the image.
    size_t p = 13 + tableBytes + 10 + 1;
    Bytes data;
    // Each sub-block is a length byte followed by that many bytes; a length of 0 ends the data.
    while (p < f.size() && f[p]) {
        if (blockSizes)
            blockSizes->push_back(f[p]);
        data.insert(data.end(), f.begin() + long(p) + 1, f.begin() + long(p) + 1 + f[p]);
        p += 1 + f[p];
    }
    return data;
}

TEST(KprintGif, OnePixelCodes)
{
    testsupport::TempDir dir;
    Image img = pattern(1, 1, 1);
    img.pixels[0] = 5;
    ASSERT_EQ(save(GIF, dir.file("a.gif"), img), 0);
    Bytes f = testsupport::readFile(dir.file("a.gif"));
    ASSERT_GE(f.size(), 13u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF87a");
    // 0xF7 says that a global colour table is present and has 256 entries, which is the 768 bytes
    // skipped when reading the data.
    EXPECT_EQ(f[10], 0xF7);
    EXPECT_EQ(f.back(), ';');
    // 256, 5, 257 in 9-bit codes, least significant bits first
    uint32_t bits = 256u | 5u << 9 | 257u << 18;
    Bytes want = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    EXPECT_EQ(gifData(f, 768), want);
}

TEST(KprintGif, LongRunsAndCodeTableResets)
{
    testsupport::TempDir dir;
    // one index for a long run, then noise that fills the code table twice
    Image img = pattern(1, 300, 200, 9);
    for (int y = 0; y < 60; y++)
        memset(img.pixels.data() + size_t(y) * img.bytesPerRow, 42, 300);
    // 200 rows in bands of 33 leave a last band of 2, so the compressor has to carry its state
    // across band borders, also in the middle of the long run.
    ASSERT_EQ(save(GIF, dir.file("a.gif"), img, 0, 0, 33), 0);
    Decoded d = readGif(dir.file("a.gif"));
    ASSERT_TRUE(d.ok);
    for (int y = 0; y < 200; y++)
        ASSERT_EQ(d.rows[size_t(y)], Bytes(img.pixels.begin() + y * img.bytesPerRow,
                                          img.pixels.begin() + y * img.bytesPerRow + 300)) << "row " << y;
    std::vector<int> sizes;
    gifData(testsupport::readFile(dir.file("a.gif")), 768, &sizes);
    ASSERT_GT(sizes.size(), 2u);
    // Data has to be gathered into full sub-blocks of 255 bytes, with only the last one allowed to
    // be shorter, even where a band ends.
    for (size_t i = 0; i + 1 < sizes.size(); i++)
        ASSERT_EQ(sizes[i], 255);
}

TEST(KprintGif, BilevelColours)
{
    testsupport::TempDir dir;
    Image img = pattern(0, 12, 3);
    const Bytes inkRow = {uint8_t(img.pixels[0]), uint8_t(img.pixels[1])};
    // Bit of the source image at x, y, where 1 is ink.
    auto ink = [&](int y, int x) { return (img.pixels[size_t(y) * img.bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1; };

    // a map whose darkest entry is 7 and brightest 200, into a colour-mapped file
    img.map.assign(768, 100);
    // Byte 21 is entry 7 and byte 600 is entry 200; the rest of the map is a middle grey, so the
    // choice of both entries is unambiguous.
    memset(img.map.data() + 21, 3, 3);
    memset(img.map.data() + 600, 250, 3);
    ASSERT_EQ(save(GIF, dir.file("a.gif"), img, 0, 0, 0, 1), 0);
    Decoded d = readGif(dir.file("a.gif"));
    ASSERT_TRUE(d.ok);
    for (int x = 0; x < 12; x++)
        EXPECT_EQ(d.rows[1][size_t(x)], ink(1, x) ? 7 : 200);

    // into a bilevel file: codes 0 and 1, black and white whatever the map
    // holds, as every other writer prints bilevel pages
    ASSERT_EQ(save(GIF, dir.file("b.gif"), img), 0);
    d = readGif(dir.file("b.gif"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.palette, Bytes({0, 0, 0, 255, 255, 255}));
    for (int x = 0; x < 12; x++)
        EXPECT_EQ(d.rows[2][size_t(x)], ink(2, x) ? 0 : 1);

    // an all-black map: black and white
    img.map.assign(768, 0);
    ASSERT_EQ(save(GIF, dir.file("c.gif"), img), 0);
    d = readGif(dir.file("c.gif"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.palette, Bytes({0, 0, 0, 255, 255, 255}));
    for (int x = 0; x < 12; x++)
        EXPECT_EQ(d.rows[0][size_t(x)], ink(0, x) ? 0 : 1);
    (void)inkRow;

    setPrinterFunctions(GIF);
    // The GIF writer refuses an RGB page with 6, where the JPEG, BMP and PBM writers answer 4 to a
    // type they don't take.
    EXPECT_EQ(getInitPrint()(3, 4, 4, 0, 0, 0, 0), 6);
    EXPECT_EQ(getEndPrint()(6), 6);
}

TEST(KprintBmp, HeaderLayout)
{
    testsupport::TempDir dir;
    Image one = pattern(3, 1, 1);
    ASSERT_EQ(save(BMP, dir.file("a.bmp"), one, 72000, 72000), 0);
    Bytes f = testsupport::readFile(dir.file("a.bmp"));
    // 54 bytes of headers, 3 of pixel data and 1 of padding to a multiple of 4.
    ASSERT_EQ(f.size(), 58u);
    Decoded d = readBmp(dir.file("a.bmp"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.text["fileSize"], "58");
    EXPECT_EQ(f[10], 54);
    // 72 dpi is 2834.6 pixels per metre and is cut to 2834 here, while the PNG writer rounds.
    EXPECT_EQ(d.xDpi, 2834);
    EXPECT_EQ(f[57], 0); // row padding

    Image bits = pattern(0, 10, 3);
    ASSERT_EQ(save(BMP, dir.file("b.bmp"), bits), 0);
    f = testsupport::readFile(dir.file("b.bmp"));
    // Two colour table entries of 4 bytes follow the headers. A row of 10 pixels needs 2 bytes and
    // is padded to 4.
    EXPECT_EQ(f.size(), 54u + 8 + 4 * 3);
    // Entry 0 is white and entry 1 black, so a set bit means ink, just as in the bands.
    EXPECT_EQ(Bytes(f.begin() + 54, f.begin() + 62), Bytes({255, 255, 255, 0, 0, 0, 0, 0}));

    setPrinterFunctions(BMP);
    EXPECT_EQ(getInitPrint()(7, 4, 4, 0, 0, 0, 0), 4);
    EXPECT_EQ(getEndPrint()(4), 4);
}

TEST(KprintBmp, BandsGiveTheSameFileAndAreClipped)
{
    testsupport::TempDir dir;
    Image img = pattern(1, 11, 9);
    ASSERT_EQ(save(BMP, dir.file("one.bmp"), img), 0);
    ASSERT_EQ(save(BMP, dir.file("two.bmp"), img, 100000, 100000, 5), 0);
    // Splitting 9 rows into bands of 5 and 4 must not change a single byte of the file.
    EXPECT_EQ(testsupport::readFile(dir.file("one.bmp")), testsupport::readFile(dir.file("two.bmp")));

    // a band running past the height and a bilevel band without a map
    setPrinterFunctions(BMP);
    setEnqueuePrintFile(dir.file("c.bmp").c_str(), nullptr, 1);
    Image bits = pattern(0, 11, 40);
    ASSERT_EQ(getInitPrint()(1, 11, 9, 0, 0, 0, 0), 0);
    EXPECT_EQ(getPrintBand()(11, bits.pixels.data(), bits.bytesPerRow, 0, 4, 0, nullptr), 0);
    // Offers 36 rows from row 4 on, of which the 5 up to the height of 9 are used; the rest is
    // dropped without an error.
    EXPECT_EQ(getPrintBand()(11, bits.pixels.data() + 4 * bits.bytesPerRow, bits.bytesPerRow, 4, 36, 0, nullptr), 0);
    ASSERT_EQ(getEndPrint()(0), 0);
    Decoded d = readBmp(dir.file("c.bmp"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Bytes(d.palette.begin(), d.palette.begin() + 6), Bytes({0, 0, 0, 255, 255, 255}));
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 11; x++) {
            bool ink = (bits.pixels[size_t(y) * bits.bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
            // In a colour-mapped file ink becomes index 0 and paper 1, the reverse of the bilevel
            // BMP above, in step with the black and white entries just checked.
            ASSERT_EQ(d.rows[size_t(y)][size_t(x)], ink ? 0 : 1);
        }
}

TEST(KprintPbm, BitmapLayoutAndRefusedType)
{
    testsupport::TempDir dir;
    Image img = pattern(0, 2, 2);
    ASSERT_EQ(save(PBM, dir.file("a.pbm"), img), 0);
    Bytes f = testsupport::readFile(dir.file("a.pbm"));
    // The header names the creator in a comment line. P4 has no line for a maximum value, so the
    // pixel data starts right after the size.
    std::string head = "P4\n#Creator: Selvik\n2 2\n";
    ASSERT_EQ(f.size(), head.size() + 2);
    EXPECT_EQ(std::string(f.begin(), f.begin() + long(head.size())), head);
    // Each row of two pixels takes one whole byte. P4 also uses 1 for black, so the source byte is
    // written unchanged.
    EXPECT_EQ(f[head.size()], img.pixels[0]);
    EXPECT_EQ(f[head.size() + 1], img.pixels[size_t(img.bytesPerRow)]);

    setPrinterFunctions(PBM);
    setEnqueuePrintFile(dir.file("b.pbm").c_str(), nullptr, 1);
    EXPECT_EQ(getInitPrint()(1, 2, 2, 0, 0, 0, 0), 4);
    EXPECT_EQ(getEndPrint()(4), 4);
    // The refused job leaves nothing behind: a.pbm is still the one file in the directory.
    EXPECT_EQ(listDir(dir.path()).size(), 1u);
}

} // namespace
