// Nedgraphics .pat and chunked .des designs.
#include "fx_cad.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace cadfx;

namespace {

const int kPat = 49, kDes = 59;

Load loadDes(const Bytes &b, int mode = 1, int bands = 1)
{
    return loadPath(kDes, tempFile("d.des", b), mode, bands);
}

TEST(NedgraphicsPat, HeaderMapAndRows)
{
    Load l = loadFixture(kPat, "basic.pat");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
    EXPECT_EQ(l.width, 6);
    EXPECT_EQ(l.height, 3);
    EXPECT_EQ(l.bottomUp, 0);
    EXPECT_EQ(l.firstPart, 1);
    EXPECT_EQ(l.mulX, 1);
    EXPECT_EQ(l.description, "Nedgraphics PAT");
    EXPECT_EQ(l.pixels, design(6, 3)); // top row first
    for (int i : {0, 9, 255}) {
        EXPECT_EQ(l.cmap[3 * i], mapR(i));
        EXPECT_EQ(l.cmap[3 * i + 1], mapG(i));
        EXPECT_EQ(l.cmap[3 * i + 2], mapB(i));
    }
}

TEST(NedgraphicsPat, ResolutionCodes)
{
    struct Case {
        unsigned code;
        int x, y;
    } cases[] = {{1216, 120000, 160000}, {10, 0, 0}, {0, 0, 0}, {11, 10000, 10000}, {55, 50000, 50000},
                 {99, 90000, 90000}, {100, 10000, 0}, {65535, 6550000, 350000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        Load l = loadPath(kPat, tempFile("r.pat", pat(2, 2, c.code, {1, 2, 3, 4})), 0);
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.xres, c.x);
        EXPECT_EQ(l.yres, c.y);
    }
}

TEST(NedgraphicsPat, Refused)
{
    Bytes good = pat(6, 3, 0, design(6, 3), 0); // 18 + 1536 bytes: one more than needed
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char *what, *name;
        Bytes b;
    } cases[] = {
        {"w x h + 1535 bytes", "d.pat", Bytes(good.begin(), good.end() - 1)},
        {"width 0", "d.pat", with(1, 0)},
        {"marker 4 to 7", "d.pat", with(7, 2)},
        {"byte 16", "d.pat", with(16, 1)},
        {"byte 17", "d.pat", with(17, 1)},
        {"repeat of the size", "d.pat", with(11, 4)},
        {"suffix", "d.pal", good},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadPath(kPat, tempFile(c.name, c.b)).status, KLOAD_NOT_FORMAT);
    }
    Load l = loadPath(kPat, tempFile("D.PAT", good));
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, 0);
}

TEST(NedgraphicsDes, Design)
{
    for (int bands : {1, 2}) {
        Load l = loadFixture(kDes, "basic.des", 1, bands);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
        EXPECT_EQ(l.width, 6);
        EXPECT_EQ(l.height, 3);
        EXPECT_EQ(l.xres, 72000);
        EXPECT_EQ(l.yres, 96000);
        EXPECT_EQ(l.bottomUp, 1);
        EXPECT_EQ(l.description, "Nedgraphics DES");
        Bytes px = design(6, 3), want;
        for (int y = 2; y >= 0; y--) want.insert(want.end(), px.begin() + y * 6, px.begin() + y * 6 + 6);
        EXPECT_EQ(l.pixels, want);
        for (int i : {0, 200, 255}) {
            EXPECT_EQ(l.cmap[3 * i], mapR(i));
            EXPECT_EQ(l.cmap[3 * i + 1], mapG(i));
            EXPECT_EQ(l.cmap[3 * i + 2], mapB(i));
        }
    }
}

// A "CDIB" of a 4 x 2 design with the given blocks, palette of 2 colours.
Bytes small(const std::vector<DesBlock> &blocks, std::vector<Bytes> before = {})
{
    before.push_back(desHeader(4, 2));
    before.push_back(desPalette(2, 2));
    before.push_back(desData(blocks));
    return desFile({desContainer("CPAT", {desContainer("CDIB", before)})});
}

TEST(NedgraphicsDes, Palette)
{
    testing::internal::CaptureStdout();
    Load l = loadDes(desFile({desContainer("CPAT", {desContainer("CDIB", {desHeader(4, 2), desPalette(300, 256),
                                                                          desData({desBlock({1, 2, 3, 4}, 8)})})})}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ".DES palette too big: 300\n");
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.xres, 0); // no "PAP0"
    EXPECT_EQ(l.yres, 0);
    EXPECT_EQ(l.cmap[3 * 255], mapR(255));
    EXPECT_EQ(l.cmap[3 * 255 + 2], mapB(255));

    // Two colours: the other entries keep what the caller had; a "DPAL" too
    // short for its count is passed over.
    Load two = loadDes(small({desBlock({1, 2, 3, 4}, 8)}));
    ASSERT_EQ(two.status, 0);
    EXPECT_EQ(two.cmap[3], mapR(1));
    EXPECT_EQ(two.cmap[3 * 2], 0xAB);
    Load stub = loadDes(desFile({desContainer(
        "CPAT", {desContainer("CDIB", {desHeader(4, 2), desChunk("DPAL", 1, Bytes{1, 0}),
                                       desData({desBlock({1, 2, 3, 4}, 8)})})})}));
    ASSERT_EQ(stub.status, 0);
    EXPECT_EQ(stub.cmap[0], 0xAB);
}

TEST(NedgraphicsDes, Unpacking)
{
    struct Case {
        const char *what;
        std::vector<DesBlock> blocks;
        Bytes image; // 4 x 2, bottom row first
    } cases[] = {
        {"literals", {desBlock({1, 2, 3, 4, 5, 6, 7, 8}, 8)}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"run and literals", {desBlock({0xFF, 5, 9, 1, 2, 3}, 8)}, {9, 9, 9, 9, 9, 1, 2, 3}},
        {"position runs on across blocks", {desBlock({1, 2, 3}, 3), desBlock({0xFF, 5, 4}, 5)}, {1, 2, 3, 4, 4, 4, 4, 4}},
        {"0xFF with two bytes left is a literal", {desBlock({1, 0xFF, 7}, 3)}, {1, 0xFF, 7, 0, 0, 0, 0, 0}},
        // The run would end past the image: dropped whole, nothing after it written.
        {"run past the image", {desBlock({1, 2, 3, 0xFF, 6, 9, 7}, 10)}, {1, 2, 3, 0, 0, 0, 0, 0}},
        {"run count 0 is 256", {desBlock({0xFF, 0, 9, 5}, 257)}, {0, 0, 0, 0, 0, 0, 0, 0}},
        // U below zero after a run: the block goes on until its bytes are used.
        {"unpacked count passed", {desBlock({0xFF, 3, 6, 1}, 2)}, {6, 6, 6, 1, 0, 0, 0, 0}},
        {"unpacked count reached", {desBlock({1, 2, 3, 4}, 2)}, {1, 2, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load l = loadDes(small(c.blocks));
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.pixels, c.image);
    }

    // A later "DDAT" replaces the image of an earlier one.
    Load later = loadDes(small({desBlock({5, 5, 5, 5, 5, 5, 5, 5}, 8)}, {desHeader(4, 2), desData({desBlock({1}, 1)})}));
    ASSERT_EQ(later.status, 0);
    EXPECT_EQ(later.pixels, Bytes(8, 5));
}

TEST(NedgraphicsDes, HeaderOnlyAndSkippedChunks)
{
    // Damaged "DDAT": refused by a full load, a header probe needs "DHDR" only.
    Bytes damaged = small({{0, 8, {}}});
    EXPECT_EQ(loadDes(damaged).status, KLOAD_NOT_FORMAT);
    Load probe = loadDes(damaged, 0);
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.width, 4);
    EXPECT_EQ(probe.height, 2);
    EXPECT_EQ(probe.cmap[3], 0xAB); // no palette in a probe

    // A band after a probe, or of a file without "DDAT", has no image.
    std::string path = tempFile("probe.des", damaged);
    returnLoaderFunctions(kDes, path.c_str());
    unsigned char type, bu, fp, cmap[768], rows[8];
    int w, h, xr, yr, mx, my;
    char desc[300];
    ASSERT_EQ(getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bu, &fp, 0), 0);
    EXPECT_EQ(getLoadBand()(rows, 2, 4), KLOAD_BAD_DATA);
    getEndLoad()();
    Load none = loadDes(desFile({desContainer("CPAT", {desContainer("CDIB", {desHeader(4, 2)})})}));
    ASSERT_EQ(none.status, 0);
    EXPECT_EQ(none.bandStatus, KLOAD_BAD_DATA);

    // A container of another kind is passed over with all inside; so are
    // unknown chunks at every level.
    Bytes inner = desContainer("CDIB", {desHeader(9, 9)});
    inner[4] = 1;
    Load kind = loadDes(desFile({desChunk("ABCD", 1, Bytes(5, 0)), desChunk("UCRD", 1, Bytes(3, 0)),
                                 desContainer("CPAT", {inner, desChunk("XXXX", 1, Bytes(2, 0)),
                                                       desContainer("CDIB", {desHeader(4, 2)})})}),
                        0);
    ASSERT_EQ(kind.status, 0);
    EXPECT_EQ(kind.width, 4);
}

TEST(NedgraphicsDes, Refused)
{
    Bytes good = small({desBlock({1, 2, 3, 4, 5, 6, 7, 8}, 8)});
    ASSERT_EQ(loadDes(good).status, 0);
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    Bytes negative = desFile({desChunk("ABCD", 1, 0x80000000u, {})});
    Bytes longSub = desFile({desContainer("CPAT", {desChunk("CDIB", 0, 500, desHeader(4, 2))})});
    Bytes longBlock = small({{100, 8, {1, 2, 3}}});
    Bytes zeroLength = desFile({desChunk("ABCD", 1, 0, {}), desContainer("CPAT", {desContainer("CDIB", {desHeader(4, 2)})})});
    Bytes wide = desFile({desContainer("CPAT", {desContainer("CDIB", {desHeader(262141, 1)})})});
    Bytes shortDinf = desFile({desChunk("DINF", 1, 50, Bytes(10, 0))});
    struct Case {
        const char *what;
        Bytes b;
        int mode;
    } cases[] = {
        {"no NIFF", with(0, 'M'), 1},
        {"NIFF kind", with(4, 0), 1},
        {"NIFF length", with(8, 5), 1},
        {"no DSGN", with(12, 'X'), 1},
        {"negative length", negative, 0},
        {"sub-chunk longer than its container", longSub, 0},
        {"block longer than its chunk", longBlock, 1},
        {"chunk of length 0", zeroLength, 0},
        {"width 262,141", wide, 0},
        {"no DHDR", desFile({desChunk("DINF", 1, Bytes(4, 0))}), 0},
        {"cut DINF", shortDinf, 0},
        {"cut DHDR", Bytes(good.begin(), good.begin() + 60), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadDes(c.b, c.mode).status, KLOAD_NOT_FORMAT);
    }
    EXPECT_EQ(loadPath(kDes, tempFile("d.dex", good)).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadPath(kDes, tempFile("D.DES", good)).status, 0);
}

} // namespace
