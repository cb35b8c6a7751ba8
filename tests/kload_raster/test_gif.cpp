// GIF loader: first image, aspect ratio, LZW edge cases and refusals.
#include "fx_raster.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

namespace rasterfx {
// Declared by hand here, so name, namespace and parameters must match the definition or the link
// fails.
std::vector<uint8_t> gifFullTablePixels();
}
using namespace rasterfx;

namespace {

const int kGif = 1;

// One byte per pixel is compared, and the first mismatch ends the helper but not the calling test.
void expectIndices(const Load &l, int colours, int seed = 0)
{
    for (int y = 0; y < l.height; y++)
        for (int x = 0; x < l.width; x++) ASSERT_EQ(l.row(y)[x], patIndex(x + seed, y, colours)) << x << "," << y;
}

TEST(GifLoader, FirstImageOfAnAnimation)
{
    Load l = loadFixture(kGif, "first-of-two.gif");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, 1);
    EXPECT_EQ(l.width, 10); // the image, not the 20 x 20 screen
    EXPECT_EQ(l.height, 10);
    EXPECT_EQ(l.xres, 100000); // aspect byte 49
    EXPECT_EQ(l.yres, 100000);
    EXPECT_EQ(l.description, " ");
    EXPECT_EQ(l.firstPart, 1);
    expectIndices(l, 16);
    // The transparent index 3 is delivered with its plain entry.
    EXPECT_EQ(l.cmap[9], palR(3));
}

TEST(GifLoader, SmallTableFillsOnlyItsEntries)
{
    Load l = loadFixture(kGif, "four-colours.gif");
    ASSERT_EQ(l.bandStatus, 0);
    expectIndices(l, 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(l.cmap[3 * i + 2], palB(i));
    // Byte 12 is the first one after four entries of three bytes; the filler there shows that the
    // loader stopped at the end of the table.
    EXPECT_EQ(l.cmap[12], 0xAB);
    // Aspect byte 17: a pixel half as wide as it is high.
    EXPECT_EQ(l.xres, 50000);
    EXPECT_EQ(l.yres, 100000);
}

TEST(GifLoader, AspectByteGivesResolution)
{
    // xres / yres is the pixel aspect (c + 15) / 64; 0 means none given.
    struct Case {
        // The vertical value stays at 100000 and the horizontal one is scaled and truncated:
        // aspect 48 gives 63 * 100000 / 64 = 98437.5, delivered as 98437, and 255 gives 270 / 64,
        // or 421875.
        int aspect, xres, yres;
    } cases[] = {
        {0, 0, 0},           {1, 25000, 100000},   {17, 50000, 100000},  {48, 98437, 100000},
        {49, 100000, 100000}, {113, 200000, 100000}, {255, 421875, 100000},
    };
    fixtures::Bytes b = fixtures::make("four-colours.gif");
    ASSERT_GT(b.size(), 12u);
    for (const Case &c : cases) {
        // Byte 12 closes the 13 bytes of signature and screen descriptor. Changing it leaves the
        // colour table and image data alone.
        b[12] = uint8_t(c.aspect);
        Load l = loadPath(kGif, tempFile("aspect.gif", b), 0);
        ASSERT_EQ(l.status, 0) << c.aspect;
        EXPECT_EQ(l.xres, c.xres) << c.aspect;
        EXPECT_EQ(l.yres, c.yres) << c.aspect;
    }
}

TEST(GifLoader, BandsInPiecesMatchOneBand)
{
    Load one = loadFixture(kGif, "big256.gif");
    ASSERT_EQ(one.bandStatus, 0);
    expectIndices(one, 256);
    EXPECT_EQ(one.xres, 0);
    // The single band was checked against the pattern above, so equality is enough for the split
    // loads. Decoder state has to survive from one band call to the next.
    for (int bands : {2, 7}) {
        Load parts = loadFixture(kGif, "big256.gif", 1, bands);
        ASSERT_EQ(parts.bandStatus, 0);
        EXPECT_TRUE(parts.pixels == one.pixels) << bands;
    }
}

// GIF codes stop at 12 bits, so a table holds at most 4096 of them. Once it is full, decoding goes
// on with the entries it has until a clear code comes.
TEST(GifLoader, FullTableWithoutClearCode)
{
    Load l = loadFixture(kGif, "full-table.gif");
    ASSERT_EQ(l.bandStatus, 0);
    std::vector<uint8_t> want = gifFullTablePixels();
    // Checked before the pixels, so a wrong size is reported as such and not as a plain mismatch.
    ASSERT_EQ(size_t(l.width * l.height), want.size());
    EXPECT_TRUE(l.pixels == want);
}

TEST(GifLoader, MissingEndCodeCompletesWithZero)
{
    Load l = loadFixture(kGif, "no-end-code.gif");
    ASSERT_EQ(l.bandStatus, 0);
    ASSERT_EQ(l.width, 4);
    EXPECT_EQ(l.row(0)[0], 1);
    EXPECT_EQ(l.row(0)[1], 2);
    // Pixels that the data never supplied are delivered as index 0 and the band still succeeds. A
    // file that breaks off inside its data is treated differently, see CutInsideTheDataIsDamaged.
    EXPECT_EQ(l.row(0)[2], 0);
    EXPECT_EQ(l.row(0)[3], 0);
}

TEST(GifLoader, Refusals)
{
    struct Case {
        const char *name;
        // Status 5 marks GIF layouts that are turned down, 6 a file of another format. The bad
        // minimum code size sits in the image data, so it shows up with the band and not with the
        // header.
        int status, band;
    } cases[] = {
        {"interlaced.gif", 5, -1},
        {"local-table.gif", 5, -1},
        {"min-code-12.gif", 0, 7},
        {"rgb.ppm", 6, -1},
    };
    for (const Case &c : cases) {
        Load l = loadFixture(kGif, c.name);
        EXPECT_EQ(l.status, c.status) << c.name;
        EXPECT_EQ(l.bandStatus, c.band) << c.name;
    }
}

TEST(GifLoader, CutInsideTheDataIsDamaged)
{
    fixtures::Bytes b = fixtures::make("big256.gif");
    b.resize(b.size() / 2);
    Load l = loadPath(kGif, tempFile("cut.gif", b));
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, KLOAD_BAD_DATA);
    // No end of the colour table either.
    b.resize(100);
    // A table of 256 entries runs from byte 13 to byte 781, so 100 bytes end inside it and the
    // first callback already fails.
    EXPECT_EQ(loadPath(kGif, tempFile("cut2.gif", b)).status, KLOAD_BAD_DATA);
}

} // namespace

namespace {

TEST(GifLoader, CutAfterExtensionsIsDamaged)
{
    // Extensions read fine, then the image descriptor stops after its first bytes.
    fixtures::Bytes b = fixtures::make("first-of-two.gif");
    // Start of the first block: 13 bytes of signature and screen descriptor, then 16 colour
    // entries of three bytes, so offset 61.
    size_t comma = 13 + 16 * 3;
    while (comma < b.size() && b[comma] != ',') {
        // Skip one extension: introducer, label, sub-blocks.
        size_t p = comma + 2;
        while (p < b.size() && b[p]) p += size_t(b[p]) + 1;
        // p rests on the zero that ends the sub-blocks. An extension with one sub-block of 4 bytes
        // takes 2 + 5 + 1 = 8 bytes in this walk.
        comma = p + 1;
    }
    ASSERT_LT(comma, b.size());
    // Keeps the comma and two of the nine descriptor bytes that follow it.
    b.resize(comma + 3);
    Load l = loadPath(kGif, tempFile("cut-descriptor.gif", b));
    EXPECT_EQ(l.status, KLOAD_BAD_DATA);
}

} // namespace
