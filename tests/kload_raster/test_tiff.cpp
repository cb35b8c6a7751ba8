// TIFF loader: layouts, colour spaces, orientation, resolution and refusals.
#include "fx_raster.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include "kload_raster.h"

using namespace rasterfx;

namespace {

// Loader number for the TIFF tests; the table in RefusalsLeaveNoFileOpen repeats it as a literal.
const int kTiff = 5;

// With mirrored set, pixel x must show pattern column width - 1 - x, so in a 12-pixel row x = 0
// expects column 11. Rows are never turned here; that is reported through bottomUp.
void expectRgb(const Load &l, bool mirrored = false)
{
    for (int y = 0; y < l.height; y++)
        for (int x = 0; x < l.width; x++) {
            int sx = mirrored ? l.width - 1 - x : x;
            unsigned char p[4];
            l.rgba(x, y, p);
            ASSERT_EQ(p[0], patR(sx, y)) << x << "," << y;
            ASSERT_EQ(p[1], patG(sx, y)) << x << "," << y;
            ASSERT_EQ(p[2], patB(sx, y)) << x << "," << y;
        }
}

TEST(TiffLoader, RgbLayouts)
{
    struct Case {
        const char *name;
        // Type 7 has four bytes per pixel and type 2 three. Of the two alpha files, rgba-assoc.tif
        // keeps its alpha while rgba-unassoc.tif must come out as plain RGB with its colours
        // unchanged.
        unsigned char type;
        int w, h;
    } cases[] = {
        {"rgb-lzw.tif", 2, 12, 7},          {"rgb-deflate-planar.tif", 2, 12, 7},
        {"rgb-planar-one-strip.tif", 2, 12, 7}, {"rgb16-be.tif", 2, 12, 7},
        {"rgba-assoc.tif", 7, 12, 7},       {"rgba-unassoc.tif", 2, 12, 7},
        {"tiled-lzw.tif", 2, 40, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load l = loadFixture(kTiff, c.name);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, c.type);
        EXPECT_EQ(l.width, c.w);
        EXPECT_EQ(l.height, c.h);
        EXPECT_EQ(l.description, " ");
        EXPECT_EQ(l.bottomUp, 0);
        EXPECT_EQ(l.firstPart, 1);
        expectRgb(l);
        if (c.type == 7) {
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++) ASSERT_EQ(l.row(y)[4 * x + 3], patA(x, y));
        }
    }
}

// Three bands cannot split 7 or 20 rows evenly, so the loader has to resume in the middle of the
// picture and still give the bytes of a single call. The files cover strips, planes, tiles and
// packed grey.
TEST(TiffLoader, BandsAcrossStripsMatchOneBand)
{
    for (const char *name : {"rgb-lzw.tif", "rgb-deflate-planar.tif", "tiled-lzw.tif", "grey4.tif"}) {
        Load one = loadFixture(kTiff, name);
        Load parts = loadFixture(kTiff, name, 1, 3);
        ASSERT_EQ(parts.bandStatus, 0) << name;
        EXPECT_TRUE(parts.pixels == one.pixels) << name;
    }
}

TEST(TiffLoader, GreyAndPaletteMaps)
{
    struct Case {
        const char *name;
        int levels;     // index range of the pattern
        int mapEntries; // entries to compare
        int mapKind;    // 0 ramp up, 1 ramp down, 2 file palette
    } cases[] = {
        {"grey1-white.tif", 2, 2, 1},  {"grey4.tif", 16, 16, 0},  {"tiled-grey4.tif", 16, 16, 0},
        {"grey8-white-deflate.tif", 256, 256, 1}, {"grey16.tif", 256, 256, 0}, {"pal8-lzw.tif", 256, 256, 2},
        {"pal1.tif", 2, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load l = loadFixture(kTiff, c.name);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, 1);
        for (int i = 0; i < c.mapEntries; i++) {
            // Spreads the entries over 0 to 255: with 16 entries, entry 5 is 5 * 255 / 15 = 85;
            // with two entries the ramp is just 0 and 255.
            int ramp = i * 255 / (c.mapEntries - 1);
            unsigned char e[3];
            if (c.mapKind == 2) {
                e[0] = palR(i);
                e[1] = palG(i);
                e[2] = palB(i);
            } else {
                // In the ramp-down files the map carries the inversion: entry 0 is 255, while the
                // pixels below must still equal the plain pattern index. Inverting both would
                // cancel out on screen but fail here.
                e[0] = e[1] = e[2] = uint8_t(c.mapKind ? 255 - ramp : ramp);
            }
            ASSERT_EQ(0, memcmp(l.cmap + 3 * i, e, 3)) << i;
        }
        // grey16.tif is held to the same 256 levels, so its samples must arrive as one index byte
        // per pixel.
        for (int y = 0; y < l.height; y++)
            for (int x = 0; x < l.width; x++) ASSERT_EQ(l.row(y)[x], patIndex(x, y, c.levels)) << x << "," << y;
    }
}

TEST(TiffLoader, SixteenBitPaletteAndCmyk)
{
    Load p = loadFixture(kTiff, "pal16.tif");
    ASSERT_EQ(p.bandStatus, 0);
    // Indices of 16 bits do not fit a 256-entry map, so the loader looks the colours up itself and
    // delivers RGB.
    EXPECT_EQ(p.type, 2);
    for (int x = 0; x < p.width; x++) {
        // The high byte is the pattern and the low byte alternates between 0 and 255: pattern 3 in
        // an odd column gives 3 * 256 + 255 = 1023. The whole index has to be used for the lookup.
        int v = patIndex(x, 1, 256) * 256 + (x & 1) * 255;
        EXPECT_EQ(p.row(1)[3 * x], palR(v));
        EXPECT_EQ(p.row(1)[3 * x + 2], palB(v));
    }
    Load c = loadFixture(kTiff, "cmyk.tif");
    ASSERT_EQ(c.bandStatus, 0);
    EXPECT_EQ(c.type, 2);
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            int k = patA(x, y);
            // Plain conversion without a colour profile, multiplied before it is divided: ink 55
            // with black 51 gives 200 * 204 / 255 = 160. Dividing first would lose the fraction.
            ASSERT_EQ(c.row(y)[3 * x], (255 - patR(x, y)) * (255 - k) / 255);
            ASSERT_EQ(c.row(y)[3 * x + 1], (255 - patG(x, y)) * (255 - k) / 255);
            ASSERT_EQ(c.row(y)[3 * x + 2], (255 - patB(x, y)) * (255 - k) / 255);
        }
    Load lab = loadFixture(kTiff, "lab.tif");
    EXPECT_EQ(lab.bandStatus, 0);
    // Lab is checked for decoding to RGB only; no colour values are pinned down.
    EXPECT_EQ(lab.type, 2);
}

// Mirrored columns are put right by the loader, but a reversed row order is merely flagged.
// Orientation 3 needs both, so its columns are turned and bottomUp is 1.
TEST(TiffLoader, Orientation)
{
    Load o2 = loadFixture(kTiff, "orient2.tif");
    EXPECT_EQ(o2.bottomUp, 0);
    expectRgb(o2, true);
    Load o4 = loadFixture(kTiff, "orient4.tif");
    EXPECT_EQ(o4.bottomUp, 1); // rows in file order, the caller turns them over
    expectRgb(o4);
    Load o3 = loadFixture(kTiff, "orient3.tif");
    EXPECT_EQ(o3.bottomUp, 1);
    expectRgb(o3, true);
}

TEST(TiffLoader, Resolution)
{
    struct Case {
        const char *name;
        // Compared without tolerance, so a change in how the centimetre value is converted or
        // truncated shows up. A file without a unit is treated like one in inches, and a file
        // without a resolution gives 0.
        int xres;
    } cases[] = {{"res-cm.tif", 299999}, {"res-inch.tif", 300000}, {"res-none.tif", 300000}, {"rgb-lzw.tif", 0}};
    for (const Case &c : cases) {
        Load l = loadFixture(kTiff, c.name, 0);
        ASSERT_EQ(l.status, 0) << c.name;
        EXPECT_EQ(l.xres, c.xres) << c.name;
    }
}

TEST(TiffLoader, Refusals)
{
    struct Case {
        const char *name;
        // bad-strip.tif has a sound directory and fails only when its strip is decoded; the other
        // two never get that far.
        int status, band;
    } cases[] = {{"ycbcr-raw.tif", 6, -1}, {"bad-strip.tif", 0, 7}, {"rgb24-3x2.bmp", 6, -1}};
    for (const Case &c : cases) {
        Load l = loadFixture(kTiff, c.name);
        EXPECT_EQ(l.status, c.status) << c.name;
        EXPECT_EQ(l.bandStatus, c.band) << c.name;
    }
}

// Two threads load a good file and two a damaged one at the same time. An error raised for the
// damaged file must not leak into the loads of the good one.
TEST(TiffLoader, ThreadsLoadAtOnce)
{
    std::string a = tempFile("t-a.tif", fixtures::make("tiled-lzw.tif"));
    std::string b = tempFile("t-b.tif", fixtures::make("bad-strip.tif"));
    Load ref = loadPath(kTiff, a);
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread touches its own element alone, so no lock is
    // needed. The counts are read after every join.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; i++) {
                Load l = loadPath(kTiff, t % 2 ? b : a);
                // Odd threads count the expected failure, even threads a picture equal to the one
                // loaded before the threads began.
                if (t % 2 ? l.bandStatus == 7 : l.pixels == ref.pixels) ok[size_t(t)]++;
            }
        });
    for (auto &th : threads) th.join();
    for (int t = 0; t < 4; t++) EXPECT_EQ(ok[size_t(t)], 20) << t;
}

TEST(TiffLoader, RemovesJdnTemporaryFiles)
{
    std::string base = tempFile("X.RAP", {1});
    // The mixed capitals matter: the function is given the .RAP path and has to find its
    // companions under exactly these spellings.
    for (const char *s : {"bmp", "INF", "mic", "NDL", "ntg"}) tempFile(std::string("X.") + s, {1});
    std::string keep = tempFile("X.txt", {1});
    // The function takes a writable char pointer, so the path is copied into a buffer with its own
    // terminating zero.
    std::vector<char> path(base.begin(), base.end());
    path.push_back(0);
    EXPECT_EQ(llibRemoveTmpFilesDIS(path.data()), 0);
    for (const char *s : {"bmp", "INF", "mic", "NDL", "ntg", "RAP"}) {
        // Replaces the three letters of RAP by the other suffix; this relies on the temporary
        // files sharing one directory.
        std::string p = base.substr(0, base.size() - 3) + s;
        EXPECT_NE(access(p.c_str(), F_OK), 0) << p;
    }
    // A neighbour with the same stem but another suffix has to survive.
    EXPECT_EQ(access(keep.c_str(), F_OK), 0);
    char shortPath[] = "abc";
    // A path too short for a name with suffix is turned down with 3.
    EXPECT_EQ(llibRemoveTmpFilesDIS(shortPath), 3);
}

} // namespace

namespace {

// A refused first callback closes what it opened, so the file can go at once.
TEST(RasterLoaders, RefusalsLeaveNoFileOpen)
{
    struct Case {
        int loader;
        const char *name;
    } cases[] = {
        {5, "ycbcr-raw.tif"}, {24, "rle8.bmp"},       {24, "top-down.bmp"},  {3, "bits8-planes4.pcx"},
        {12, "max1.pgm"},     {12, "one-line.ppm"},   {1, "interlaced.gif"}, {1, "local-table.gif"},
        {6, "animated.webp"}, {6, "wide-16384.webp"}, {6, "huge-chunk.webp"},
    };
    for (const Case &c : cases) {
        std::string path = tempFile(c.name, fixtures::make(c.name));
        // Counted after the file has been written, so the fixture's own descriptor is not part of
        // the difference.
        int before = openDescriptors();
        Load l = loadPath(c.loader, path, 1);
        EXPECT_NE(l.status, 0) << c.name;
        // The Load is still alive at this point, so a descriptor closed only by its destructor
        // would be counted as a leak.
        EXPECT_EQ(openDescriptors(), before) << c.name;
    }
}

} // namespace
