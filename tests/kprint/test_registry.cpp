// Writer registry, per-thread settings and the small utilities.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kprint.h"

namespace {

// What one writer is expected to report about itself. The position of a row in the table below is
// the index handed to setPrinterFunctions and getPrintFileSuffix.
struct Row {
    const char *name;
    std::vector<uint8_t> types;
    int resolutions;
    uint8_t flag;
    const char *suffix;
};

// Both the order of the rows and the order inside the type lists matter: the lists are compared
// element by element, so a writer reporting {1, 3, 0, 7} for PNG would fail.
const Row kTable[8] = {
    {"PNG", {3, 1, 0, 7}, 7, 1, "png"},    {"GIF", {1, 0}, 7, 1, "gif"},       {"JPEG", {3}, 7, 1, "jpg"},
    {"WebP", {3, 7}, 7, 1, "webp"},        {"PDF", {3, 1, 0}, 7, 1, "pdf"},          {"TIFF", {3, 1, 0, 7, 8}, 7, 0, "tif"},
    {"BMP", {3, 1, 0}, 7, 1, "bmp"},       {"PbmPlus", {3, 0}, 6, 1, "pbm"},
};

// Selects the writer for the calling thread and leaves it selected on return; the per-thread test
// below reads getInitPrint() straight after a call and depends on that.
PrinterInfo infoOf(int index)
{
    setPrinterFunctions(index);
    PrinterInfo p;
    memset(&p, 0, sizeof p);
    // The non-zero fillers prove that the writer itself stores the zeros checked later; after the
    // memset alone those checks would pass even if it stored nothing.
    p.spare = p.xOffset = p.yOffset = 77; // must be cleared by the writer
    p.reserved = 5;
    // The three offsets go in as yOffset, spare, xOffset, not in x, y order. All three hold the
    // same filler, so the checks don't notice a swap.
    getPrinterInfo()(p.types, &p.typeCount, p.xResolutions, &p.xResolutionCount, p.yResolutions,
                     &p.yResolutionCount, &p.yOffset, &p.spare, &p.xOffset, &p.flag, &p.name, &p.reserved);
    return p;
}

TEST(KprintRegistry, TableOfTheEightWriters)
{
    EXPECT_EQ(initPrintLib("/some/matrix"), 8);
    EXPECT_STREQ(matrixPath, "/some/matrix");
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(kTable[i].name);
        PrinterInfo p = infoOf(i);
        EXPECT_STREQ(p.name, kTable[i].name);
        // Must stop the test on a wrong count, because the next line builds a vector from the
        // first typeCount bytes of the array.
        ASSERT_EQ(p.typeCount, kTable[i].types.size());
        EXPECT_EQ(std::vector<uint8_t>(p.types, p.types + p.typeCount), kTable[i].types);
        ASSERT_EQ(p.xResolutionCount, kTable[i].resolutions);
        ASSERT_EQ(p.yResolutionCount, kTable[i].resolutions);
        // Resolutions are reported in thousandths of a dpi, so 300 dpi is 300000. PbmPlus lists
        // six values and therefore stops before 720.
        const int dpi[7] = {100, 200, 300, 400, 500, 600, 720};
        for (int r = 0; r < kTable[i].resolutions; r++) {
            EXPECT_EQ(p.xResolutions[r].maxSize, 262140);
            EXPECT_EQ(p.xResolutions[r].resolution, dpi[r] * 1000);
            EXPECT_EQ(p.yResolutions[r].resolution, dpi[r] * 1000);
        }
        // The entry after the last resolution has to read as 0, so the array needs room for at
        // least one more than the seven listed values.
        EXPECT_EQ(p.xResolutions[kTable[i].resolutions].resolution, 0);
        EXPECT_EQ(p.flag, kTable[i].flag);
        EXPECT_EQ(p.xOffset, 0);
        EXPECT_EQ(p.yOffset, 0);
        EXPECT_EQ(p.spare, 0);
        EXPECT_EQ(p.reserved, 0u);
        EXPECT_STREQ(getPrintFileSuffix(i), kTable[i].suffix);
    }
    EXPECT_EQ(getPrintFileSuffix(-1), nullptr);
    EXPECT_EQ(getPrintFileSuffix(8), nullptr);
}

TEST(KprintRegistry, SelectionIsPerThreadAndBadIndicesChangeNothing)
{
    // A new thread starts with no writer selected, whatever earlier tests chose on the main
    // thread; until a selection is made the four getters return null.
    std::thread([] {
        EXPECT_EQ(getPrinterInfo(), nullptr);
        EXPECT_EQ(getInitPrint(), nullptr);
        EXPECT_EQ(getPrintBand(), nullptr);
        EXPECT_EQ(getEndPrint(), nullptr);
        setPrinterFunctions(5);
        InitPrintFunc tiff = getInitPrint();
        ASSERT_NE(tiff, nullptr);
        // One past the last index and one below the first. Both are ignored, so the TIFF functions
        // chosen with 5 stay in force.
        setPrinterFunctions(8);
        setPrinterFunctions(-1);
        EXPECT_EQ(getInitPrint(), tiff);
        // A valid index still switches afterwards, which shows that the bad indices left the
        // selection usable.
        setPrinterFunctions(0);
        EXPECT_NE(getInitPrint(), tiff);
    }).join();

    // the PDF writer is a writer of its own (it hands JPEG pages to the JPEG
    // writer); each entry keeps its name whatever was selected before
    EXPECT_STREQ(infoOf(4).name, "PDF");
    EXPECT_STREQ(infoOf(2).name, "JPEG");
    EXPECT_STREQ(infoOf(4).name, "PDF");
    // The last infoOf(4) call left the PDF writer selected, so this is its init function.
    const InitPrintFunc pdfInit = getInitPrint();
    setPrinterFunctions(2);
    EXPECT_NE(getInitPrint(), pdfInit);
}

TEST(KprintRegistry, SettingsArePerThread)
{
    std::thread([] {
        EXPECT_STREQ(getSoftwareNamePlib(), "Selvik");
        EXPECT_EQ(getJpegToPDFCommandPlib(), nullptr);
        EXPECT_EQ(getSystemPlibX(), 0);
        EXPECT_EQ(getBidirectionalPrinting(), 0);
        // The setter keeps the pointer it is given, so the text has to outlive its use; a static
        // array does. The comparison below is of addresses, not of characters.
        static const char name[] = "Dessinova 6.0";
        setSoftwareNamePlib(name);
        EXPECT_EQ(getSoftwareNamePlib(), name); // kept, not copied
        char command[] = "/usr/bin/conv";
        setJpegToPDFCommandPlib(command);
        // Overwriting the caller's buffer after the call tells a copy from a kept pointer: a kept
        // one would now read "Xusr/bin/conv".
        command[0] = 'X';
        EXPECT_STREQ(getJpegToPDFCommandPlib(), "/usr/bin/conv"); // copied
        setBidirectionalPrinting(true);
        EXPECT_EQ(getBidirectionalPrinting(), 1);
        // Two different numbers, so that mixed-up x and y values would show.
        setSystemPlib(2, 3);
        EXPECT_EQ(getSystemPlibX(), 2);
        EXPECT_EQ(getSystemPlibY(), 3);
        setPrintColorspace(1);
        EXPECT_EQ(getPrintColorspace(), 1);
        // A thread started from one that has changed its settings still gets the defaults; nothing
        // is inherited.
        std::thread([] { EXPECT_STREQ(getSoftwareNamePlib(), "Selvik"); }).join();
    }).join();
}

TEST(KprintUtil, FixFilenameSuffix)
{
    // The rows fix which endings count as a suffix. "pic.gi" loses its two letters and becomes
    // "pic.png", while the single letter of "a.b" and the digits of "scan.001" stay and get the
    // new suffix added behind them.
    struct Case {
        const char *in;
        char sep;
        const char *suffix;
        const char *out;
    } cases[] = {
        {"image.jpeg", '.', "png", "image.png"}, {"photo.tiff", '.', "png", "photo.png"},
        {"scan.001", '.', "png", "scan.001.png"}, {"a.b", '.', "png", "a.b.png"},
        {"design", '.', "png", "design.png"},     {"pic.gi", '.', "png", "pic.png"},
        {"pic.12", '.', "png", "pic.12.png"},     {"name.png", 0, "png", "name.png"},
        {"name", 0, "png", "namepng"},            {"photo.jpg", '.', "", "photo"},
        {"name.", '.', "", "name."},              {"ab", '.', "png", "ab.png"},
    };
    for (const Case &c : cases) {
        // The name is changed in place and can grow, as "scan.001" does to "scan.001.png", so the
        // caller has to provide the room.
        char buf[64];
        strcpy(buf, c.in);
        fixFilenameSuffix(buf, c.sep, c.suffix);
        EXPECT_STREQ(buf, c.out) << c.in << " + " << c.suffix;
    }
    // A null name must be survived. A null suffix leaves the name alone, unlike the empty one in
    // the table, which strips ".jpg" from "photo.jpg".
    fixFilenameSuffix(nullptr, '.', "png");
    char keep[8] = "x.jpg";
    fixFilenameSuffix(keep, '.', nullptr);
    EXPECT_STREQ(keep, "x.jpg");
}

TEST(KprintUtil, AntialiasBoxAverage)
{
    // Red equals the index, green is its complement and blue is constant, so a result shows which
    // index was looked up and whether the channels are in order.
    uint8_t map[768] = {0};
    for (int i = 0; i < 256; i++) {
        map[3 * i] = uint8_t(i);
        map[3 * i + 1] = uint8_t(255 - i);
        map[3 * i + 2] = 255;
    }
    // Factors 2 and 4 average a uniform box exactly. Factor 3 comes out one low at the top: nine
    // times 255 gives 254, while nine times 0 stays 0.
    struct Case {
        int factor;
        int index;
        uint8_t expect[3];
    } cases[] = {{4, 37, {37, 218, 255}}, {2, 200, {200, 55, 255}}, {3, 255, {254, 0, 254}}, {3, 0, {0, 254, 254}}};
    for (const Case &c : cases) {
        std::vector<uint8_t> src(size_t(8) * 8 * 2, uint8_t(c.index));
        // Two RGB pixels take 6 bytes; the other 5 are guard bytes that keep 0xAA if the row ends
        // where it should.
        uint8_t dst[2 * 3 + 5];
        memset(dst, 0xAA, sizeof dst);
        antialiasImage(src.data(), 16, dst, 6, c.factor, map, 2, 1);
        for (int x = 0; x < 2; x++)
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(dst[3 * x + k], c.expect[k]) << "factor " << c.factor;
        EXPECT_EQ(dst[6], 0xAA); // nothing beyond width
    }
    // a 2x2 box of different colours averages them
    uint8_t src2[4] = {0, 100, 200, 60};
    uint8_t dst2[3];
    antialiasImage(src2, 2, dst2, 3, 2, map, 1, 1);
    // Red carries the index itself, so the expected value is 360 >> 2 = 90.
    EXPECT_EQ(dst2[0], (0 + 100 + 200 + 60) >> 2);
    uint8_t untouched[3] = {9, 9, 9};
    // Factor 5 would need 5 source bytes a row where the stride gives 2, and the second call has
    // no map. Both must return without writing.
    antialiasImage(src2, 2, untouched, 3, 5, map, 1, 1);
    antialiasImage(src2, 2, untouched, 3, 2, nullptr, 1, 1);
    EXPECT_EQ(untouched[0], 9);
}

// Rows at a stride smaller than a row, in buffers of exactly height x |stride|
// bytes (a negative stride starts at the last row): refused, nothing written
// and nothing read past the source.
TEST(KprintUtil, AntialiasRefusesAStrideSmallerThanARow)
{
    uint8_t map[768] = {0};
    // An output of 5 x 4 at factor 3 reads 12 source rows of 15 bytes and writes 4 rows of 15
    // bytes, so strides of 14 are one short on either side.
    const int w = 5, h = 4, f = 3;
    struct Case {
        const char *what;
        int srcStride, dstStride;
    } cases[] = {
        {"source a pixel short", w * f - 1, 3 * w},
        {"source at half a row", w * f / 2, 3 * w},
        {"source upwards, a pixel short", 1 - w * f, 3 * w},
        {"destination a byte short", w * f, 3 * w - 1},
        {"destination at a stride of 0", w * f, 0},
        {"destination upwards, a byte short", w * f, 1 - 3 * w},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> src(size_t(std::abs(c.srcStride)) * h * f, 7);
        // A stride of 0 would give an empty vector; at least one byte keeps a valid pointer to
        // pass and something to compare.
        std::vector<uint8_t> dst(std::max<size_t>(1, size_t(std::abs(c.dstStride)) * h), 0xAA);
        const std::vector<uint8_t> before = dst;
        // With a negative stride the first row handed over is the last in memory: for -14 that is
        // 14 * 11 = 154 bytes into a buffer of 168.
        const uint8_t *firstIn = src.data() + (c.srcStride < 0 ? size_t(-c.srcStride) * (h * f - 1) : 0);
        uint8_t *firstOut = dst.data() + (c.dstStride < 0 ? size_t(-c.dstStride) * (h - 1) : 0);
        antialiasImage(firstIn, c.srcStride, firstOut, c.dstStride, f, map, w, h);
        EXPECT_EQ(dst, before);
    }
}

TEST(KprintExif, ResolutionBlock)
{
    const uint16_t tags[3] = {282, 283, 296};
    char x[] = "300.00000", y[] = "72.50000", unit[] = "2";
    char *values[3] = {x, y, unit};
    uint8_t *b = create_EXIF(false, tags, values, 3);
    ASSERT_NE(b, nullptr);
    // The values are put together from single bytes, so the checks depend on neither the host's
    // byte order nor alignment.
    auto u16 = [&](size_t o) { return unsigned(b[o] | b[o + 1] << 8); };
    auto u32 = [&](size_t o) { return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24; };
    EXPECT_EQ(memcmp(b, "EXIF", 4), 0);
    EXPECT_EQ(memcmp(b + 8, "II", 2), 0);
    // The length leaves out the 8 bytes of "EXIF" and the length itself: 8 for the header, 2 for
    // the count, 3 * 12 for the entries, 4 for the next directory and 2 * 8 for the rationals make
    // 66.
    EXPECT_EQ(u32(4), 66u);
    EXPECT_EQ(u16(10), 42u);
    EXPECT_EQ(u32(12), 8u);
    EXPECT_EQ(u16(16), 3u);
    EXPECT_EQ(u16(18), 282u);
    EXPECT_EQ(u16(20), 5u);
    EXPECT_EQ(u32(22), 1u);
    uint32_t off = u32(26);
    // Offsets count from the "II" at byte 8, hence the 8 + off below. The rationals follow the
    // directory: 8 + 2 + 36 + 4 = 50.
    EXPECT_EQ(off, 50u);
    EXPECT_EQ(u32(8 + off), 300u);
    EXPECT_EQ(u32(8 + off + 4), 1u);
    uint32_t off2 = u32(38);
    EXPECT_EQ(off2, 58u);
    // "72.50000" becomes 725/10: the trailing zeros are dropped and the one remaining decimal
    // gives the denominator.
    EXPECT_EQ(u32(8 + off2), 725u);
    EXPECT_EQ(u32(8 + off2 + 4), 10u);
    EXPECT_EQ(u16(42), 296u);
    EXPECT_EQ(u16(44), 3u);
    // A 16-bit value fits into the entry, so it sits where the rationals have their offset, with
    // the two unused bytes zero.
    EXPECT_EQ(u16(50), 2u);
    EXPECT_EQ(u16(52), 0u);
    EXPECT_EQ(u32(54), 0u); // no further directory
    // One zero byte follows the 8 + 66 bytes of the block.
    EXPECT_EQ(b[74], 0);
    free(b);

    uint8_t *m = create_EXIF(true, tags, values, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(memcmp(m + 8, "MM\0\x2a", 4), 0);
    EXPECT_EQ(m[28], 0);
    // With one entry the rational moves up to 8 + 2 + 12 + 4 = 26, which is byte 34 of the block;
    // its denominator fills bytes 38 to 41.
    EXPECT_EQ(m[29], 26); // rational offset, big-endian
    EXPECT_EQ(m[41], 1);  // denominator 1, big-endian
    free(m);

    // An unsupported tag makes the whole call fail, even though its value text is a good number.
    const uint16_t bad[1] = {259};
    EXPECT_EQ(create_EXIF(false, bad, values, 1), nullptr);
}

TEST(KprintExif, Rationals)
{
    // Edge cases of the text conversion: negative numbers and tiny fractions become 0/1, numbers
    // beyond 32 bits stop at 4294967295, and 2.5 stays 25/10 without being reduced.
    struct Case {
        const char *text;
        uint32_t num, den;
    } cases[] = {{"72", 72, 1}, {"0.10000", 1, 10}, {"0", 0, 1}, {"-3", 0, 1}, {"5000000000", 4294967295u, 1},
                 {"2.5", 25, 10}, {"0.0000000001", 0, 1}};
    for (const Case &c : cases) {
        const uint16_t tag = 282;
        char buf[32];
        strcpy(buf, c.text);
        char *v = buf;
        uint8_t *b = create_EXIF(false, &tag, &v, 1);
        ASSERT_NE(b, nullptr);
        // A single tag puts the numerator at 8 + 26 = 34 and the denominator 4 bytes later.
        uint32_t num = uint32_t(b[34]) | uint32_t(b[35]) << 8 | uint32_t(b[36]) << 16 | uint32_t(b[37]) << 24;
        uint32_t den = uint32_t(b[38]) | uint32_t(b[39]) << 8 | uint32_t(b[40]) << 16 | uint32_t(b[41]) << 24;
        EXPECT_EQ(num, c.num) << c.text;
        EXPECT_EQ(den, c.den) << c.text;
        free(b);
    }
}

} // namespace
