// PCX and PBM-family loaders.
#include "fx_raster.h"
#include "load_harness.h"

#include <gtest/gtest.h>

using namespace rasterfx;

namespace {

// Both numbers also appear as literals in RefusalsLeaveNoFileOpen in test_tiff.cpp.
const int kPcx = 3, kPbm = 12;

TEST(PcxLoader, PaletteLayouts)
{
    struct Case {
        const char *name;
        int w, h, colours;
        int mapKind; // 0 black and white, 1 header palette, 2 end palette
    } cases[] = {
        {"bw.pcx", 13, 4, 2, 0},
        {"planes4.pcx", 9, 3, 16, 1},
        {"pal8-end.pcx", 10, 6, 256, 2},
        {"pal8-header.pcx", 10, 6, 256, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load l = loadFixture(kPcx, c.name);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, 1);
        EXPECT_EQ(l.width, c.w);
        EXPECT_EQ(l.height, c.h);
        // The two axes differ on purpose of the check: equal values would not reveal a swap.
        EXPECT_EQ(l.xres, 150000);
        EXPECT_EQ(l.yres, 75000);
        EXPECT_EQ(l.description, " ");
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) ASSERT_EQ(l.row(y)[x], patIndex(x, y, c.colours)) << x << "," << y;
        // The header palette has room for 16 entries, so pal8-header.pcx is compared on those
        // alone although its indices run to 255.
        int check = c.mapKind == 1 ? 16 : c.colours;
        for (int i = 0; i < check; i++) {
            unsigned char e[3] = {palR(i), palG(i), palB(i)};
            if (c.mapKind == 0) e[0] = e[1] = e[2] = uint8_t(i ? 255 : 0);
            // For the end palette the expected triple is the pattern's blue, red, green, in that
            // order. A table delivered in the order of the other layouts fails here.
            if (c.mapKind == 2) {
                e[0] = palB(i);
                e[1] = palR(i);
                e[2] = palG(i);
            }
            ASSERT_EQ(0, memcmp(l.cmap + 3 * i, e, 3)) << i;
        }
    }
}

// Index 5 is binary 101, so planes 0 and 2 are set and 1 and 3 are clear. Planes taken in reverse
// order would give 10 instead.
TEST(PcxLoader, PlanesZeroAndTwoGiveIndexFive)
{
    // In planes4.pcx the pattern index is built bit by bit from the planes.
    Load l = loadFixture(kPcx, "planes4.pcx");
    // Guards against an empty pass: without a pixel of index 5 in the pattern, the loop would
    // compare nothing.
    bool seen = false;
    for (int y = 0; y < l.height; y++)
        for (int x = 0; x < l.width; x++)
            if (patIndex(x, y, 16) == 5) {
                EXPECT_EQ(l.row(y)[x], 5);
                seen = true;
            }
    EXPECT_TRUE(seen);
}

TEST(PcxLoader, TrueColourKeepsSamplesAsStored)
{
    Load l = loadFixture(kPcx, "rgb24.pcx");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, 2);
    for (int y = 0; y < l.height; y++)
        for (int x = 0; x < l.width; x++) {
            const unsigned char *p = l.row(y) + 3 * x;
            // The expected samples end at 200, not 255: a pattern value of 255 becomes 200 and 128
            // becomes 100 by integer division. A loader that stretched them to the full range
            // would fail.
            ASSERT_EQ(p[0], patR(x, y) * 200 / 255);
            ASSERT_EQ(p[1], patG(x, y) * 200 / 255);
            ASSERT_EQ(p[2], patB(x, y) * 200 / 255);
        }
    // A header probe decodes nothing; a band without a decoded image fails.
    Load probe = loadFixture(kPcx, "rgb24.pcx", 0);
    // Mode 0 is enough to learn the type, so a caller can size its rows before asking for pixels.
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.type, 2);
}

TEST(PcxLoader, Refusals)
{
    struct Case {
        const char *name;
        // cut-short.pcx has a valid header, so the damage appears in the band status. The other
        // files are refused before a band is tried.
        int status, band;
    } cases[] = {
        {"bits4-planes3.pcx", 6, -1},
        {"bits8-planes4.pcx", 6, -1},
        {"xmax-below-xmin.pcx", 6, -1},
        {"cut-short.pcx", 0, 7},
        {"pal8.bmp", 6, -1},
    };
    for (const Case &c : cases) {
        Load l = loadFixture(kPcx, c.name);
        EXPECT_EQ(l.status, c.status) << c.name;
        EXPECT_EQ(l.bandStatus, c.band) << c.name;
    }
}

TEST(PbmLoader, BitmapGreymapPixmap)
{
    Load p4 = loadFixture(kPbm, "ten-by-two.pbm");
    ASSERT_EQ(p4.status, 0);
    ASSERT_EQ(p4.bandStatus, 0);
    EXPECT_EQ(p4.type, 0);
    EXPECT_EQ(p4.width, 10);
    EXPECT_EQ(p4.height, 2);
    // The description carries the type and the file's own comment line, each ended by a newline.
    EXPECT_EQ(p4.description, "\nType P4\n ten by two\n");
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 10; x++) {
            unsigned char c[4];
            p4.rgba(x, y, c);
            // A set bit in a P4 bitmap is black, so index 1 must read back as 0.
            EXPECT_EQ(c[0], patIndex(x, y, 2) ? 0 : 255);
        }

    Load p6 = loadFixture(kPbm, "rgb.ppm");
    ASSERT_EQ(p6.bandStatus, 0);
    EXPECT_EQ(p6.type, 2);
    EXPECT_EQ(p6.description, "\nType P6\n");
    EXPECT_EQ(p6.xres, 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++) {
            // Red and blue are compared because an exchange of the two would leave green
            // unchanged.
            EXPECT_EQ(p6.row(y)[3 * x], patR(x, y));
            EXPECT_EQ(p6.row(y)[3 * x + 2], patB(x, y));
        }
}

TEST(PbmLoader, GreyRamps)
{
    Load full = loadFixture(kPbm, "max255.pgm");
    ASSERT_EQ(full.bandStatus, 0);
    EXPECT_EQ(full.type, 1);
    EXPECT_EQ(full.description, "\nType P5\n made by hand\n");
    for (int i = 0; i < 256; i++) ASSERT_EQ(full.cmap[3 * i + 1], i);
    // Mode 0 already fills the grey map here, unlike the BMP loader, whose header probe leaves the
    // map alone.
    Load l15 = loadFixture(kPbm, "max15.pgm", 0);
    ASSERT_EQ(l15.status, 0);
    for (int i = 0; i <= 15; i++)
        for (int k = 0; k < 3; k++) ASSERT_EQ(l15.cmap[3 * i + k], 17 * i);
    EXPECT_EQ(l15.cmap[3 * 16], 0xAB); // entries past maxval untouched
}

TEST(PbmLoader, Refusals)
{
    struct Case {
        const char *name;
        // Maximum values of 1, 256 and 65535 are refused with 7, whereas 15 and 255 load in
        // GreyRamps. Broken line structure gives 6, and data that ends early passes the header and
        // fails in the band.
        int status, band;
    } cases[] = {
        {"max1.pgm", 7, -1},           {"max256.pgm", 7, -1},     {"max65535.ppm", 7, -1},
        {"carriage-return.ppm", 6, -1}, {"one-line.ppm", 6, -1},   {"no-size.ppm", 7, -1},
        {"cut.pgm", 0, 7},
    };
    for (const Case &c : cases) {
        Load l = loadFixture(kPbm, c.name);
        EXPECT_EQ(l.status, c.status) << c.name;
        EXPECT_EQ(l.bandStatus, c.band) << c.name;
    }
}

TEST(PbmLoader, LongCommentIsCut)
{
    // The comment line is 291 characters with its hash sign, more than the 259 allowed below, so
    // it cannot arrive whole.
    std::string text = "P5\n#" + std::string(290, 'x') + "\n2 1\n255\n";
    fixtures::Bytes b(text.begin(), text.end());
    // Two raw samples complete the 2 x 1 picture. They are pushed as bytes after the text because
    // pixel data follows the header directly.
    b.push_back(1);
    b.push_back(2);
    Load l = loadPath(kPbm, tempFile("long.pgm", b));
    EXPECT_EQ(l.status, 0);
    // An upper bound, not an exact length: where the text is cut may change as long as it stays
    // within 259 characters.
    EXPECT_LE(l.description.size(), 259u);
}

} // namespace
