// CSS JacquArt .apf designs, plain and LZW-packed.
#include "fx_cad.h"
#include "kload.h"
#include "load_harness.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <random>

using namespace cadfx;

namespace {

const int kApf = 47;

Load loadApf(const Bytes &b, int mode = 1, int bands = 1)
{
    return loadPath(kApf, tempFile("d.apf", b), mode, bands);
}

// Rows as delivered (bottom row first) of pixels given top row first.
Bytes bottomFirst(const Bytes &px, int w, int h)
{
    Bytes out;
    for (int y = h - 1; y >= 0; y--) out.insert(out.end(), px.begin() + long(y) * w, px.begin() + long(y + 1) * w);
    return out;
}

TEST(Apf, PlainAndLzwGiveOnePicture)
{
    const Bytes px = design(5, 4);
    for (const char *name : {"plain5.apf", "lzw5.apf"}) {
        for (int bands : {1, 3}) {
            SCOPED_TRACE(std::string(name) + " bands " + std::to_string(bands));
            Load l = loadFixture(kApf, name, 1, bands);
            ASSERT_EQ(l.status, 0);
            ASSERT_EQ(l.bandStatus, 0);
            EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
            EXPECT_EQ(l.width, 5);
            EXPECT_EQ(l.height, 4);
            EXPECT_EQ(l.bottomUp, 1);
            EXPECT_EQ(l.firstPart, 1);
            EXPECT_EQ(l.xres, 0);
            EXPECT_EQ(l.yres, 0);
            EXPECT_EQ(l.mulX, 1);
            EXPECT_EQ(l.description, " ");
            EXPECT_EQ(l.pixels, bottomFirst(px, 5, 4));
            for (int i : {0, 1, 77, 255}) {
                EXPECT_EQ(l.cmap[3 * i], mapR(i)); // from 768 + i
                EXPECT_EQ(l.cmap[3 * i + 1], mapG(i)); // from 512 + i
                EXPECT_EQ(l.cmap[3 * i + 2], mapB(i)); // from 1024 + i
            }
        }
    }
}

TEST(Apf, LzwRowsOfThePaddedLength)
{
    // Width 5 decodes into rows of 8 bytes; a caller with that stride gets
    // the three fill bytes clear, one with stride 5 just the pixels; a
    // stride of 3, shorter than the row, is refused before anything is written.
    const Bytes px = design(5, 4);
    std::string path = tempFile("pad.apf", apf(5, 4, 2, px));
    for (int stride : {8, 5, 3}) {
        SCOPED_TRACE(stride);
        returnLoaderFunctions(kApf, path.c_str());
        unsigned char type, bu, fp, cmap[768];
        int w, h, xr, yr, mx, my;
        char desc[300];
        ASSERT_EQ(getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bu, &fp, 1), 0);
        std::vector<unsigned char> rows(size_t(stride) * 4 + 16, 0xCD);
        if (stride < w) {
            EXPECT_EQ(getLoadBand()(rows.data(), 4, stride), KLOAD_BAND_REFUSED);
            EXPECT_EQ(rows, std::vector<unsigned char>(rows.size(), 0xCD));
            getEndLoad()();
            continue;
        }
        ASSERT_EQ(getLoadBand()(rows.data(), 4, stride), 0);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < stride; x++)
                EXPECT_EQ(rows[size_t(y * stride + x)], x < 5 ? px[size_t((3 - y) * 5 + x)] : 0) << x << "," << y;
        for (size_t i = size_t(stride) * 4; i < rows.size(); i++) EXPECT_EQ(rows[i], 0xCD);
        getEndLoad()();
    }
}

TEST(Apf, Refused)
{
    Bytes good = apf(5, 4, 0, design(5, 4));
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char *what, *name;
        Bytes b;
    } cases[] = {
        {"storage byte 1", "d.apf", with(1344, 1)},
        {"storage byte 3", "d.apf", with(1344, 3)},
        {"width 0", "d.apf", with(1, 0)},
        {"height 0", "d.apf", with(3, 0)},
        {"1535 bytes", "d.apf", Bytes(good.begin(), good.begin() + 1535)},
        {"suffix", "d.apg", good},
        {"no dot", "dxapf", good},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadPath(kApf, tempFile(c.name, c.b)).status, KLOAD_NOT_FORMAT);
    }
    EXPECT_EQ(loadPath(kApf, tempFile("D.APF", good)).status, 0);
    EXPECT_EQ(loadPath(kApf, tempFile("missing.apf", {})).status, KLOAD_NOT_FORMAT);

    // A path of just the dot and the suffix, beside one with a name.
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file(".apf"), good));
    ASSERT_TRUE(testsupport::writeFile(dir.file("a.apf"), good));
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    int bare = loadPath(kApf, ".apf").status, named = loadPath(kApf, "a.apf").status;
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(bare, KLOAD_NOT_FORMAT);
    EXPECT_EQ(named, 0);
}

TEST(Apf, PlainRowsCutShort)
{
    Bytes b = apf(5, 4, 0, design(5, 4));
    b.resize(b.size() - 3);
    Load l = loadApf(b);
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, KLOAD_BAD_DATA);
}

// Stream-order pixels (top row first) of a load.
Bytes topFirst(const Load &l)
{
    return bottomFirst(l.pixels, l.width, l.height);
}

TEST(Apf, HandMadeStreams)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> codes;
        Bytes picture; // 3 x 1
    } cases[] = {
        // 258 is the next free code: the previous string and its own first byte.
        {"KwKwK", {{256, 9}, {65, 9}, {258, 9}, {257, 9}}, {65, 65, 65}},
        {"entry of two codes", {{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}}, {65, 66, 65}},
        {"clear codes in a row", {{256, 9}, {256, 9}, {256, 9}, {7, 9}, {8, 9}, {9, 9}, {257, 9}}, {7, 8, 9}},
        {"code above the next free one after a clear", {{256, 9}, {300, 9}, {5, 9}, {257, 9}}, {0, 5, 0}},
        {"first code not a clear code", {{65, 9}, {66, 9}, {67, 9}, {257, 9}}, {0, 0, 0}},
        {"code beyond the next free one", {{256, 9}, {65, 9}, {300, 9}, {66, 9}, {257, 9}}, {65, 0, 0}},
        {"no end code", {{256, 9}, {1, 9}, {2, 9}}, {1, 2, 0}},
        {"more pixels than the picture", {{256, 9}, {1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 9}, {257, 9}}, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes s = apfCodes(c.codes);
        Load l = loadApf(apf(3, 1, 2, {}, &s));
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.pixels, c.picture);
    }
}

TEST(Apf, FullTable)
{
    // Random pixels fill the 4096 entries well before the end.
    std::mt19937 rng(7);
    const int w = 90, h = 80;
    Bytes px(size_t(w) * h);
    for (auto &p : px) p = uint8_t(rng() % 200);
    size_t before = 0;
    Bytes cleared = apfLzw(px, true, -1, &before);
    ASSERT_GT(before, 0u);
    ASSERT_LT(before, px.size());
    Load l = loadApf(apf(w, h, 2, px, &cleared));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(topFirst(l), px);

    // Any code but the clear code after a full table ends the picture there.
    Bytes stopped = apfLzw(px, true, 5);
    Load s = loadApf(apf(w, h, 2, px, &stopped));
    ASSERT_EQ(s.status, 0);
    Bytes got = topFirst(s);
    EXPECT_TRUE(std::equal(px.begin(), px.begin() + long(before), got.begin()));
    EXPECT_EQ(std::count(got.begin() + long(before), got.end(), 0), long(px.size() - before));
}

TEST(Apf, HostileStreamsStayInside)
{
    // A stream of a larger design than the header states fills the picture
    // from its top row and stops; a cut stream leaves the rest clear.
    Bytes big = design(40, 60);
    Bytes s = apfLzw(big);
    Load l = loadApf(apf(40, 30, 2, {}, &s));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(topFirst(l), Bytes(big.begin(), big.begin() + 40 * 30));
    for (int bands : {1, 4}) {
        Load c = loadFixture(kApf, "cut-stream.apf", 1, bands);
        ASSERT_EQ(c.status, 0);
        EXPECT_EQ(c.bandStatus, 0);
        Bytes got = topFirst(c), want = design(40, 30);
        size_t same = 0;
        while (same < got.size() && got[same] == want[same]) same++;
        EXPECT_GT(same, 0u);
        EXPECT_LT(same, got.size());
        EXPECT_EQ(std::count(got.begin() + long(same), got.end(), 0), long(got.size() - same));
    }
}

TEST(Apf, RandomDesignsDecodeExactly)
{
    std::mt19937 rng(2026);
    for (int round = 0; round < 25; round++) {
        int w = 1 + int(rng() % 70), h = 1 + int(rng() % 40), colours = 1 + int(rng() % 256);
        Bytes px(size_t(w) * size_t(h));
        for (auto &p : px) p = uint8_t(rng() % 8 ? (rng() % colours) : 0);
        // Runs, so that long strings and the KwKwK case turn up.
        for (size_t i = 1; i < px.size(); i++)
            if (rng() % 3 == 0) px[i] = px[i - 1];
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Load l = loadApf(apf(w, h, 2, px), 1, 1 + round % 3);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(topFirst(l), px);
    }
}

} // namespace
