// Asia Automation .CPMLD, Eltex .EJP and Bonas harness XML files.
#include "fx_jacquard.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace jacquardfx;

namespace {

const int kCpmld = 73, kEltex = 75, kHarness = 77;

Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

std::vector<int> setPixels(const Load &l, int y = 0)
{
    std::vector<int> out;
    for (int x = 0; x < l.stride * 8; x++)
        if ((l.row(y)[x / 8] >> (7 - x % 8)) & 1) out.push_back(x);
    return out;
}

TEST(Cpmld, InvertedRows)
{
    Load l = loadFixture(kCpmld, "basic.cpmld");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
    EXPECT_EQ(l.width, 16);
    EXPECT_EQ(l.height, 2);
    EXPECT_EQ(l.bottomUp, 1);
    EXPECT_EQ(l.cmap[0], 0);
    EXPECT_EQ(l.description, " ");
    // 0xF0: clear four times, then set four times.
    EXPECT_EQ(setPixels(l), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11})); // F0 0F
    EXPECT_EQ(l.pixels, (Bytes{0x0F, 0xF0, 0xFF, 0x00}));
}

TEST(Cpmld, SizeAndRefusals)
{
    // 10 picks of 16 hooks: more than 95 bytes.
    EXPECT_EQ(loadPath(kCpmld, tempFile("a.cpmld", cpmld(10, 16, Bytes(19, 0)))).status, KLOAD_NOT_FORMAT);
    Load ok = loadPath(kCpmld, tempFile("b.cpmld", cpmld(10, 16, Bytes(20, 0))));
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.bandStatus, 0);
    Bytes good = cpmld(2, 16, Bytes(4, 0));
    Bytes sig = good;
    sig[46] = '1';
    struct Case {
        const char *what, *name;
        Bytes b;
    } cases[] = {
        {"text", "d.cpmld", sig},
        {"no picks", "d.cpmld", cpmld(0, 16, Bytes(4, 0))},
        {"negative hooks", "d.cpmld", cpmld(2, -16, Bytes(4, 0))},
        {"262,141 hooks", "d.cpmld", cpmld(1, 262141, Bytes(40000, 0))},
        {"size overflowing 32 bits", "d.cpmld", cpmld(262140, 262140, Bytes(4, 0))},
        {"suffix", "d.cpmle", good},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadPath(kCpmld, tempFile(c.name, c.b)).status, KLOAD_NOT_FORMAT);
    }
    EXPECT_EQ(loadPath(kCpmld, tempFile("D.CPMLD", good)).status, 0);
}

TEST(Eltex, RowsRightToLeft)
{
    Load l = loadFixture(kEltex, "basic.ejp"); // 01 80
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.width, 16);
    EXPECT_EQ(l.bottomUp, 1);
    EXPECT_EQ(setPixels(l), (std::vector<int>{7, 8}));
    EXPECT_TRUE(setPixels(l, 1).empty());

    struct Case {
        const char *what;
        unsigned hooks, rowBytes;
        Bytes row;
        std::vector<int> pixels;
    } cases[] = {
        // Four bytes a row for 16 hooks: the first two are beyond the width and the stride.
        {"rows wider than the picture", 16, 4, {0xAA, 0xBB, 0x01, 0x80}, {7, 8}},
        {"rows narrower than the picture", 16, 1, {0x81}, {0, 7}},
        {"width not a multiple of 8", 10, 2, {0xFF, 0xFF}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load r = loadPath(kEltex, tempFile("r.ejp", eltex(1, c.hooks, c.rowBytes, c.row)));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.bandStatus, 0);
        EXPECT_EQ(setPixels(r), c.pixels);
    }
    Load cut = loadPath(kEltex, tempFile("c.ejp", eltex(3, 16, 2, Bytes(5, 0))));
    EXPECT_EQ(cut.status, KLOAD_NOT_FORMAT);
    Bytes sig = eltex(1, 16, 2, Bytes(2, 0));
    sig[27] = 'k';
    EXPECT_EQ(loadPath(kEltex, tempFile("s.ejp", sig)).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadPath(kEltex, tempFile("s.ejq", eltex(1, 16, 2, Bytes(2, 0)))).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadPath(kEltex, tempFile("h.ejp", eltex(1, 0, 2, Bytes(2, 0)))).status, KLOAD_NOT_FORMAT);
}

TEST(Harness, VersionTwo)
{
    Load l = loadFixture(kHarness, "harness2.xml");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
    EXPECT_EQ(l.width, 20);
    EXPECT_EQ(l.height, 1);
    EXPECT_EQ(l.bottomUp, 0);
    EXPECT_EQ(l.description, " ");
    EXPECT_EQ(setPixels(l), (std::vector<int>{4})); // bottomBelt 5 unused; 7 used

    Load big = loadPath(kHarness, tempFile("b.xml", text(harnessV2(1344, {"<End bottomBelt=\"1344\" used=\"false\"/>",
                                                                           "<End bottomBelt=\"1345\" used=\"false\"/>",
                                                                           "<End bottomBelt=\"0\" used=\"false\"/>"}))));
    ASSERT_EQ(big.status, 0);
    EXPECT_EQ(big.width, 1344);
    EXPECT_EQ(setPixels(big), (std::vector<int>{1343}));
}

TEST(Harness, VersionOne)
{
    Load l = loadFixture(kHarness, "harness1.xml");
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.width, 12); // the last solenoid before "</Electrical>"
    EXPECT_EQ(setPixels(l), (std::vector<int>{2}));
    // Ends past the row's bytes are ignored; the padding of the last byte is inside.
    Load far = loadPath(kHarness, tempFile("f.xml", text(harnessV1({12}, {"<End nr=\"17\" used=\"false\"/>",
                                                                          "<End nr=\"16\" used=\"false\"/>",
                                                                          "<End nr=\"1\" used=\"true\"/>"}))));
    ASSERT_EQ(far.status, 0);
    EXPECT_EQ(setPixels(far), (std::vector<int>{15}));
}

TEST(Harness, Refused)
{
    std::string good = harnessV2(8, {});
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return text(s);
    };
    std::string longLine = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HarnessInfo version=\"2.0\">\n" +
                           std::string(1200000, 'x') + "<Solenoids nrSolenoids=\"8\">\n";
    struct Case {
        const char *what, *name;
        Bytes b;
    } cases[] = {
        {"single quotes", "h.xml", text("<?xml version='1.0' encoding='UTF-8'?>\n<HarnessInfo version=\"2.0\">\n"
                                        "<Solenoids nrSolenoids=\"8\">\n")},
        {"version 0.0", "h.xml", replaced("version=\"2.0\"", "version=\"0.0\"")},
        {"no version", "h.xml", replaced("<HarnessInfo version=\"2.0\"", "<Harness")},
        {"no solenoid count", "h.xml", replaced("nrSolenoids", "count")},
        {"0 solenoids", "h.xml", replaced("nrSolenoids=\"8\"", "nrSolenoids=\"0\"")},
        {"262,141 solenoids", "h.xml", replaced("nrSolenoids=\"8\"", "nrSolenoids=\"262141\"")},
        {"count on a line cut at 1,000,000", "h.xml", text(longLine)},
        {"suffix", "h.xm", text(good)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadPath(kHarness, tempFile(c.name, c.b)).status, KLOAD_NOT_FORMAT);
    }
    EXPECT_EQ(loadPath(kHarness, tempFile("H.XML", text(good))).status, 0);
}

} // namespace
