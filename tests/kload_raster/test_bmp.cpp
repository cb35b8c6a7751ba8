// BMP loader: depths, colour tables, resolution rules and refusals.
#include "fx_raster.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include "kload_raster.h"

using namespace rasterfx;

namespace {

const int kBmp = 24;

// Compares through Load::rgba, so one check serves three-byte and four-byte rows alike. A failing
// ASSERT leaves just this helper; the calling test carries on with its next statement.
void expectPatternRgb(const Load &l)
{
    for (int y = 0; y < l.height; y++)
        for (int x = 0; x < l.width; x++) {
            unsigned char p[4];
            l.rgba(x, y, p);
            ASSERT_EQ(p[0], patR(x, y)) << x << "," << y;
            ASSERT_EQ(p[1], patG(x, y)) << x << "," << y;
            ASSERT_EQ(p[2], patB(x, y)) << x << "," << y;
        }
}

TEST(BmpLoader, TrueColourFilesLoadTopRowFirst)
{
    struct Case {
        const char *name;
        unsigned char type;
        // Resolutions are thousandths of a dot per inch: 3780 pixels per metre times 0.0254 is
        // 96.012, stored as 96012. Zero means no usable resolution.
        int w, h, xres, yres;
    } cases[] = {
        {"rgb24-3x2.bmp", 2, 3, 2, 96012, 96012},
        {"rgb24-gap.bmp", 2, 5, 4, 0, 0}, // 3780 across, 10 down: too lopsided
        {"rgb32-v5.bmp", 7, 4, 3, 96012, 96012},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load l = loadFixture(kBmp, c.name);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, c.type);
        EXPECT_EQ(l.width, c.w);
        EXPECT_EQ(l.height, c.h);
        EXPECT_EQ(l.xres, c.xres);
        EXPECT_EQ(l.yres, c.yres);
        EXPECT_EQ(l.description, " ");
        EXPECT_EQ(l.bottomUp, 0);
        EXPECT_EQ(l.firstPart, 1);
        EXPECT_EQ(l.mulX, 1);
        EXPECT_EQ(l.mulY, 1);
        expectPatternRgb(l);
        // The pattern helper ignores the fourth sample, so alpha is read from the raw row, at byte
        // 3 of each four-byte pixel.
        if (c.type == 7) {
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++) EXPECT_EQ(l.row(y)[4 * x + 3], patA(x, y));
        }
    }
}

TEST(BmpLoader, PaletteFilesDeliverIndicesAndTheirTable)
{
    struct Case {
        const char *name;
        // Serves both as the number of table entries compared and as the index range given to
        // patIndex.
        int colours;
    } cases[] = {{"pal8.bmp", 256}, {"pal8-used300.bmp", 256}, {"pal4.bmp", 16}, {"core8.bmp", 256}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load l = loadFixture(kBmp, c.name);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, 1);
        for (int i = 0; i < c.colours; i++) {
            ASSERT_EQ(l.cmap[3 * i], palR(i)) << i;
            ASSERT_EQ(l.cmap[3 * i + 1], palG(i)) << i;
            ASSERT_EQ(l.cmap[3 * i + 2], palB(i)) << i;
        }
        // Rows hold one index byte per pixel, also for pal4.bmp with its 16 colours, so x
        // addresses the byte directly.
        for (int y = 0; y < l.height; y++)
            for (int x = 0; x < l.width; x++) ASSERT_EQ(l.row(y)[x], patIndex(x, y, c.colours)) << x << "," << y;
    }
}

TEST(BmpLoader, OneBitFilesColourMappedOrBilevel)
{
    Load l = loadFixture(kBmp, "bw1.bmp");
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, 1);
    // Three bytes add up to 0 only when each is 0, so one comparison proves entry 0 black.
    EXPECT_EQ(l.cmap[0] + l.cmap[1] + l.cmap[2], 0);
    EXPECT_EQ(l.cmap[3], 255);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 10; x++) EXPECT_EQ(l.row(y)[x], patIndex(x, y, 2));

    // Bilevel: set bits are black whichever entry the file made black.
    llibUpscale1BitToCmapBMP(0);
    // The switch set above outlives a load and governs both files here. It is put back to 1 at the
    // end because the first half of this test, and later ones, expect one-bit files as type 1.
    for (const char *name : {"bw1.bmp", "bw1-white-first.bmp"}) {
        SCOPED_TRACE(name);
        Load b = loadFixture(kBmp, name);
        ASSERT_EQ(b.bandStatus, 0);
        EXPECT_EQ(b.type, 0);
        bool whiteFirst = std::string(name) == "bw1-white-first.bmp";
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 10; x++) {
                unsigned char p[4];
                b.rgba(x, y, p);
                // Index 0 is black in bw1.bmp and index 1 in the white-first file, so the same
                // pattern must come out with opposite colours.
                bool black = whiteFirst ? patIndex(x, y, 2) == 1 : patIndex(x, y, 2) == 0;
                EXPECT_EQ(p[0], black ? 0 : 255) << x << "," << y;
            }
    }
    llibUpscale1BitToCmapBMP(1);
}

TEST(BmpLoader, DsnSuffixSwapsResolutions)
{
    fixtures::Bytes b = fixtures::make("rgb24-3x2.bmp");
    // Offsets 42 and 43 are the low bytes of the little-endian vertical resolution: 0x0F10 is
    // 3856, and 3856 * 0.0254 gives 97.942 dots per inch. The horizontal value stays at 3780.
    b[42] = 0x10; // vertical 3856 pixels per metre
    b[43] = 0x0F;
    Load plain = loadPath(kBmp, tempFile("res.bmp", b));
    Load dsn = loadPath(kBmp, tempFile("res.DsN", b));
    EXPECT_EQ(plain.xres, 96012);
    EXPECT_EQ(plain.yres, 97942);
    EXPECT_EQ(dsn.xres, 97942);
    EXPECT_EQ(dsn.yres, 96012);
}

TEST(BmpLoader, HeaderProbeLeavesColourMap)
{
    // The last argument 0 asks for the header alone. The map must still hold the 0xAB filler it
    // had before the call.
    Load l = loadFixture(kBmp, "pal8.bmp", 0);
    ASSERT_EQ(l.status, 0);
    for (unsigned char c : l.cmap) ASSERT_EQ(c, 0xAB);
}

TEST(BmpLoader, Refusals)
{
    struct Case {
        const char *name;
        // A band of -1 goes with a refused header. The truncated file passes the header and fails
        // when its rows are read.
        int status, band;
    } cases[] = {
        {"rle8.bmp", 6, -1}, {"depth16.bmp", 6, -1}, {"top-down.bmp", 7, -1},
        {"header108.bmp", 6, -1}, {"truncated.bmp", 0, 7}, {"rgb-lzw.tif", 6, -1},
    };
    for (const Case &c : cases) {
        Load l = loadFixture(kBmp, c.name);
        EXPECT_EQ(l.status, c.status) << c.name;
        EXPECT_EQ(l.bandStatus, c.band) << c.name;
    }
}

} // namespace
