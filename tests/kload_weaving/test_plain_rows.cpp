// Plain-row weave, dobby and card files: Varitex .PAT, Zhu .PAT and .STI,
// Panter, Chinese .WBF and .WB, Most Dobby .ORG, Takemura .DAT and .CGS,
// Tsudakoma .DP5, Act .WJL, IAM .PAT and .BBI, AVL .J1P, Viable .PUN.
#include "fx_plainrows.h"
#include "kload.h"
#include "load_harness.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace plainfx;

namespace {

// Runs loaders for row-by-row weave, dobby and card files over sample files and over small files
// built with one field changed. A table test compares named fixtures with their expected outputs
// and rows, and the later tests probe each format's limits, names and damaged data. Built bytes go
// through load and freshFile to loadPath, while fixtures come in through loadFixture. The Load
// that comes back keeps two results apart: status for the probe of the file and bandStatus for
// fetching rows, so a file can be accepted and still fail on its rows. One test drives the loader
// functions itself to shorten the file between those two steps.
const int kVaritex = 27, kZhuPat = 54, kZhuSti = 55, kPanter = 56, kWbf = 62, kWb = 63, kOrg = 66;
const int kDat = 30, kCgs = 51, kDp5 = 70, kWjl = 71, kIamPat = 28, kBbi = 29, kAvl = 23, kPun = 25;

// Names come out as p1.pat, p2.pat and so on. Tests where the part before the suffix matters, as
// for Takemura and AVL, write into their own directory instead.
std::string freshFile(const std::string &suffix, const Bytes &b)
{
    static int serial;
    return tempFile("p" + std::to_string(++serial) + suffix, b);
}

Load load(int loader, const std::string &suffix, const Bytes &b, int mode = 1, int bands = 1)
{
    return loadPath(loader, freshFile(suffix, b), mode, bands);
}

// Copies the full stride, so padding bits and bytes behind the last pixel are compared as well and
// must match the expected bytes.
Bytes rowOf(const Load &l, int y)
{
    return Bytes(l.row(y), l.row(y) + l.stride);
}

// Holds what differs from fixture to fixture. The values shared by these bilevel loaders are fixed
// in expectOutputs.
struct Expected {
    int width, height, bottomUp;
    const char *description;
};

// A failed ASSERT leaves this helper but not the test that called it, so a caller has to look at
// the status again before it touches any rows.
void expectOutputs(const Load &l, const Expected &e, const char *what)
{
    ASSERT_EQ(l.status, KLOAD_OK) << what;
    EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL) << what;
    EXPECT_EQ(l.width, e.width) << what;
    EXPECT_EQ(l.height, e.height) << what;
    EXPECT_EQ(l.bottomUp, e.bottomUp) << what;
    EXPECT_EQ(l.description, e.description) << what;
    EXPECT_EQ(l.xres, 0) << what;
    EXPECT_EQ(l.yres, 0) << what;
    EXPECT_EQ(l.mulX, 1) << what;
    EXPECT_EQ(l.mulY, 1) << what;
    EXPECT_EQ(l.firstPart, 1) << what;
}

// Every fixture: its outputs, its rows, and the same rows in several bands
// and from a header-only probe's sizes.
TEST(PlainRows, FixturesGiveTheirPictures)
{
    struct Case {
        int loader;
        const char *fixture;
        Expected e;
        // False for the loaders that leave the colour map alone, where the first entry must still
        // be 0xAB; true where it must be 0.
        bool clearsCmap;
        std::vector<Bytes> rows;
    } cases[] = {
        {kVaritex, "basic-varitex.pat", {80, 3, 1, "PAT"}, true,
         {{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0xF0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {kZhuPat, "basic-zhu.pat", {20, 3, 0, "Motong PAT"}, true, {{0x80, 0x01, 0xF0}, {0, 0, 0}, {0xFF, 0xFF, 0xF0}}},
        {kZhuSti, "basic.sti", {12, 3, 1, "Motong STI"}, true, {{0x80, 0x10}, {0x01, 0}, {0xFF, 0xF0}}},
        {kPanter, "basic.d00", {40, 3, 1, "Panter"}, true,
         {{0x84, 0x80, 0, 0, 0}, {0xAC, 0x01, 0, 0, 0}, {0x88, 0, 0, 0, 0x01}}},
        // the header fields of these two lie in their first rows
        {kWbf, "basic.wbf", {20, 4, 0, "WBF Chinese"}, true, {{0, 0, 0}, {0x40, 0, 0}, {0x50, 0, 0}, {0x80, 0x01, 0}}},
        {kWb, "basic.wb", {32, 4, 0, "WB Chinese"}, true,
         {{0x5A, 0x5A, 0x5A, 0x5A}, {0x5A, 0x5A, 0x5A, 0x5A}, {0x5A, 0x5A, 0x5A, 0}, {0x40, 0x5A, 0x5A, 0x5A}}},
        {kOrg, "basic.org", {3, 2, 1, "Most Dobby weave"}, true, {{0x80}, {0x20}}},
        {kDat, "basic-takemura.dat", {12, 2, 1, " "}, true, {{0x80, 0x10}, {0x01, 0xF0}}},
        {kCgs, "basic.cgs", {128, 3, 1, " "}, true,
         {{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01},
          Bytes(16, 0)}},
        {kDp5, "basic.dp5", {128, 3, 1, " "}, true,
         {{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01},
          Bytes(16, 0)}},
        {kWjl, "basic.wjl", {40, 2, 1, " "}, true, {{0x80, 0, 0, 0, 0}, {0, 0, 0, 0, 0x01}}},
        {kWjl, "left-to-right.wjl", {40, 2, 1, " "}, true, {{0x80, 0, 0, 0, 0}, {0, 0, 0, 0, 0x01}}},
        {kBbi, "basic.bbi", {2, 2, 1, " "}, false, {{0x40}, {0x80}}},
        {kAvl, "basic.j1p", {9, 2, 1, " "}, false, {{0x80, 0x80}, {0x01, 0x00}}},
        {kPun, "basic.pun", {74, 2, 1, " "}, false,
         {{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}}},
    };
    for (const Case &c : cases) {
        Load l = loadFixture(c.loader, c.fixture);
        expectOutputs(l, c.e, c.fixture);
        if (l.status != KLOAD_OK) continue;
        EXPECT_EQ(l.cmap[0], c.clearsCmap ? 0 : 0xAB) << c.fixture;
        EXPECT_EQ(l.bandStatus, KLOAD_OK) << c.fixture;
        for (int y = 0; y < l.height; y++) EXPECT_EQ(rowOf(l, y), c.rows[size_t(y)]) << c.fixture << " row " << y;
        // The .ORG loader wants its rows in one call and answers a split request with KLOAD_BUSY,
        // so it is left out of the two-band comparison.
        if (c.loader != kOrg) {
            Load b = loadFixture(c.loader, c.fixture, 1, 2);
            EXPECT_EQ(b.pixels, l.pixels) << c.fixture << " in two bands";
        }
        // The probe must find the same height without loading rows, because a caller may size its
        // buffers from it.
        Load h = loadFixture(c.loader, c.fixture, 0);
        EXPECT_EQ(h.status, KLOAD_OK) << c.fixture;
        EXPECT_EQ(h.height, l.height) << c.fixture;
    }
}

// ---- Varitex, Zhu, Panter, WBF, WB, ORG ------------------------------------------------

TEST(PlainRows, VaritexSizesFollowThePickCount)
{
    Bytes thirty(30, 0);
    // The width is not stored but follows from the size: 30 bytes over 3 picks are 10 bytes a row,
    // so 80 pixels. A count of 4 leaves a remainder and is refused.
    EXPECT_EQ(load(kVaritex, ".pat", varitex(3, thirty), 0).width, 80);
    struct Case {
        const char *what;
        Bytes b;
        std::string suffix;
    } cases[] = {
        {"P = 4 does not divide 30", varitex(4, thirty), ".pat"},
        {"P = 0", varitex(0, thirty), ".pat"},
        {"no rows", varitex(3, {}), ".pat"},
        {"rows wider than 262,140", varitex(2, Bytes(2 * 32768, 0)), ".pat"},
        {"short header", Bytes(7, 1), ".pat"},
        {"suffix", varitex(3, thirty), ".pax"},
    };
    for (const Case &c : cases) EXPECT_EQ(load(kVaritex, c.suffix, c.b, 0).status, KLOAD_NOT_FORMAT) << c.what;
    // The widest row of whole bytes under the limit: 32,767 x 8 = 262,136. One more byte gives
    // 262,144, past 262,140, which is the refused case above.
    EXPECT_EQ(load(kVaritex, ".PAT", varitex(2, Bytes(2 * 32767, 0)), 0).width, 262136);
    EXPECT_EQ(loadPath(kVaritex, "/nonexistent/a.pat").status, KLOAD_CANNOT_OPEN);
}

TEST(PlainRows, ZhuChecksMagicAndSizes)
{
    // A row of 20 pixels needs 3 bytes, yet 12 bytes for 3 rows pass and 11 do not: rows are
    // stored padded to 4 bytes.
    Bytes rows(12, 0);
    EXPECT_EQ(load(kZhuPat, ".pat", zhuPat(20, 3, rows), 0).status, KLOAD_OK);
    Bytes noMagic = zhuPat(20, 3, rows);
    noMagic[1] = 'X';
    EXPECT_EQ(load(kZhuPat, ".pat", noMagic, 0).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(load(kZhuPat, ".pat", zhuPat(20, 3, Bytes(11, 0)), 0).status, KLOAD_NOT_FORMAT) << "rows cut short";
    EXPECT_EQ(load(kZhuPat, ".pat", zhuPat(0, 3, rows), 0).status, KLOAD_NOT_FORMAT);
    // .STI: the size is exactly 4,096 K + 1,024.
    Bytes sti = zhuSti(2, 12, 3, {});
    EXPECT_EQ(load(kZhuSti, ".sti", sti, 0).status, KLOAD_OK);
    // With K = 2 the size must be 4,096 x 2 + 1,024 = 9,216 bytes, so one byte either way is
    // refused.
    Bytes longer = sti, shorter = sti;
    longer.push_back(0);
    shorter.pop_back();
    EXPECT_EQ(load(kZhuSti, ".sti", longer, 0).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(load(kZhuSti, ".sti", shorter, 0).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(load(kZhuSti, ".STI", zhuSti(1, 0, 3, {}), 0).status, KLOAD_NOT_FORMAT);
}

TEST(PlainRows, RowsCutShortAreBadDataAndClear)
{
    // A Zhu .STI header counting more rows than the file holds before its padding.
    Bytes sti = zhuSti(1, 16, 5000, {0xFF, 0xFF});
    // Fills the padding with set bits, so wherever the loader still finds bytes the row shows
    // 0xFF, and the end of the file becomes visible in the picture.
    std::fill(sti.begin() + 36, sti.end(), 0xFF);
    Load l = load(kZhuSti, ".sti", sti);
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.bandStatus, KLOAD_BAD_DATA);
    EXPECT_EQ(rowOf(l, 0), (Bytes{0xFF, 0xFF}));
    // The rows start at byte 34 of 5,120 and take 2 bytes each, so (5,120 - 34) / 2 = 2,543 rows
    // fit. Row 2542 is the last whole one and row 2543 the first without data.
    EXPECT_EQ(rowOf(l, 2542), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(rowOf(l, 2543), (Bytes{0, 0}));
    EXPECT_EQ(rowOf(l, 4999), (Bytes{0, 0}));
}

TEST(PlainRows, PanterCountsOnlyPickRecords)
{
    // Records 0x21 and 0x35 are picks; 0x22 and 0x0B are passed over.
    Load l = loadFixture(kPanter, "basic.d00");
    ASSERT_EQ(l.status, KLOAD_OK);
    // The record's mark is itself the first byte of the row: 0x21 is 00100001, and read backwards
    // 10000100, which is 0x84.
    EXPECT_EQ(rowOf(l, 0)[0], 0x84) << "0x21 mirrored";
    // Height from bytes 7 to 10: more rows than picks, the rest clear.
    l = load(kPanter, ".W00", panter(2, 4, {{0x21, 0x01}, {0x35, 0x02}}));
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.height, 4);
    // Mirrored, 0x35 becomes 0xAC and 0x02 becomes 0x40. The two rows beyond the stored picks must
    // be clear, as row 3 shows.
    EXPECT_EQ(rowOf(l, 1), (Bytes{0xAC, 0x40, 0, 0, 0}));
    EXPECT_EQ(rowOf(l, 3), Bytes(5, 0));
    // More picks than the height: the height's worth kept, the rest read.
    l = load(kPanter, ".a00", panter(3, 2, {{0x21, 0x01}, {0x35, 0x02}, {0x21, 0x04}}));
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.height, 2);
    EXPECT_EQ(rowOf(l, 1), (Bytes{0xAC, 0x40, 0, 0, 0}));
    // Here -1 stands for a file without a height of its own, so the height has to come from the
    // pick count. The damaged copies below change one byte each.
    Bytes ok = panter(1, -1, {{0x21}});
    Bytes badStart = ok, badEnd = ok, badLast = ok, noCount = ok, badBlock = ok;
    // The start mark sits at byte 50, the count record's mark at 25, and the two end marks at 10
    // and 5 bytes before the end of the file.
    badStart[50] = 0x0B;
    badEnd[ok.size() - 10] = 0x07;
    badLast[ok.size() - 5] = 0x06;
    noCount[25] = 0x10;
    badBlock[5] = 9; // a block of 9 bytes: the 70-byte file is no multiple
    struct Case {
        const char *what;
        Bytes b;
        std::string suffix;
    } cases[] = {
        {"start mark", badStart, ".d00"},
        {"first end mark", badEnd, ".d00"},
        {"second end mark", badLast, ".d00"},
        {"no count record", noCount, ".d00"},
        {"size no multiple of the block", badBlock, ".d00"},
        {"too few picks", panter(2, -1, {{0x21}}), ".d00"},
        {"no picks, no height", panter(0, -1, {}), ".d00"},
        {"suffix .d01", ok, ".d01"},
        {"suffix .b00", ok, ".b00"},
    };
    EXPECT_EQ(load(kPanter, ".d00", ok, 0).status, KLOAD_OK);
    for (const Case &c : cases) {
        EXPECT_EQ(load(kPanter, c.suffix, c.b, 0).status, KLOAD_NOT_FORMAT) << c.what;
        // The probe has to read through the records to find these faults, so both modes give the
        // same answer.
        EXPECT_EQ(load(kPanter, c.suffix, c.b, 1).status, KLOAD_NOT_FORMAT) << c.what;
    }
}

TEST(PlainRows, ChineseRowsOfWidthOverEightBytes)
{
    // .WBF width 20: rows of 2 bytes, the last 4 pixels of a row clear.
    Load l = loadFixture(kWbf, "basic.wbf");
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.stride, 3);
    // 20 / 8 leaves 2 stored bytes, while the picture row needs 3. The third byte has no source in
    // the file and must be 0.
    for (int y = 0; y < l.height; y++) EXPECT_EQ(l.row(y)[2], 0) << y;
    // width below 8: no stored byte per row
    Bytes b(10, 0);
    putLE16(b, 0, 4);
    b[4] = 1;
    // Width 7 gives 7 / 8 = 0 stored bytes per row, which leaves no rows to size, so the file is
    // refused.
    putLE16(b, 6, 7);
    EXPECT_EQ(load(kWbf, ".wbf", b, 0).status, KLOAD_NOT_FORMAT);
    Bytes wbf(10, 0);
    putLE16(wbf, 0, 4);
    wbf[4] = 2;
    putLE16(wbf, 6, 10);
    wbf.push_back(0);
    EXPECT_EQ(load(kWbf, ".wbf", wbf, 0).status, KLOAD_NOT_FORMAT) << "one byte more than B (height + 1)";
    EXPECT_EQ(load(kWbf, ".WBF", fixtures::make("basic.wbf"), 0).status, KLOAD_OK);
    // .WB: height at 2, width 16 x the big-endian value at 15.
    Bytes wb(6 * 3, 0);
    putLE16(wb, 2, 2);
    putBE16(wb, 15, 3);
    l = load(kWb, ".wb", wb, 0);
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.width, 48);
    EXPECT_EQ(l.height, 2);
    EXPECT_EQ(load(kWb, ".WB", wb, 0).status, KLOAD_OK);
    EXPECT_EQ(load(kWb, ".wbx", wb, 0).status, KLOAD_NOT_FORMAT);
    // A bare .wb with no stem is refused by name, before opening matters. The AVL loader lets its
    // four-character name through and fails on the open.
    EXPECT_EQ(loadPath(kWb, ".wb").status, KLOAD_NOT_FORMAT);
}

TEST(PlainRows, OrgIsAskedForInOneCall)
{
    Load l = loadFixture(kOrg, "basic.org", 1, 2);
    ASSERT_EQ(l.status, KLOAD_OK);
    // The probe succeeds and the first of the two calls is served; the refusal shows in the band
    // status, not in the status.
    EXPECT_EQ(l.bandStatus, KLOAD_BUSY);
    // A cell takes one byte, so 3 x 2 cells and the 8-byte header are 14 bytes. One byte more
    // breaks the exact size.
    Bytes ok = org(3, 2, {1, 0, 0, 0, 0, 5});
    Bytes longer = ok;
    longer.push_back(0);
    EXPECT_EQ(load(kOrg, ".org", longer, 0).status, KLOAD_NOT_FORMAT);
    // W x H + 8 must not wrap: 65,536 x 65,536 + 8 is 8 in 32 bits.
    EXPECT_EQ(load(kOrg, ".org", org(65536, 65536, {}), 0).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(load(kOrg, ".org", org(0, 2, {}), 0).status, KLOAD_NOT_FORMAT);
    // Column 17 is the first pixel of byte 2.
    Bytes cells(17 * 1, 0);
    // Cell index 16 gives byte 16 / 8 = 2 and bit 16 % 8 = 0, so the row ends in 0x80.
    cells[16] = 1;
    l = load(kOrg, ".ORG", org(17, 1, cells));
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(rowOf(l, 0), (Bytes{0, 0, 0x80}));
}

// ---- Takemura, Tsudakoma, Act ----------------------------------------------------------

TEST(PlainRows, TakemuraHeadersAndNames)
{
    Bytes dat = fixtures::make("basic-takemura.dat");
    EXPECT_EQ(load(kDat, ".DAT", dat, 0).status, KLOAD_OK);
    testsupport::TempDir dir;
    // The status here depends on the stem: lower-case prog with exactly four digits gives 6, with
    // the extension in either case. A fifth digit, a letter among the digits or a capital P gives
    // 0, though the bytes are the same.
    struct Named {
        const char *name;
        int status;
    } names[] = {{"prog1234.dat", 6}, {"prog1234.DAT", 6}, {"prog12345.dat", 0}, {"prog12a4.dat", 0},
                 {"Prog1234.dat", 0}};
    for (const Named &n : names) {
        ASSERT_TRUE(testsupport::writeFile(dir.file(n.name), dat));
        EXPECT_EQ(loadPath(kDat, dir.file(n.name), 0).status, n.status) << n.name;
    }
    EXPECT_EQ(load(kDat, ".dat", takemuraDat(12, 10, Bytes(30, 0)), 0).status, KLOAD_NOT_FORMAT) << "short of H x B";
    EXPECT_EQ(load(kDat, ".dat", takemuraDat(0, 2, Bytes(12, 0)), 0).status, KLOAD_NOT_FORMAT);
    // .CGS: width field 8 gives 128; the row size must hold the picture row.
    Load l = load(kCgs, ".cgs", takemuraCgs(8, 2, 16, Bytes(32, 0)), 0);
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.width, 128);
    // A picture row of 128 pixels needs 16 bytes. The 30 data bytes agree with 2 rows of 15, so
    // the row size alone causes the refusal.
    EXPECT_EQ(load(kCgs, ".cgs", takemuraCgs(8, 2, 15, Bytes(30, 0)), 0).status, KLOAD_NOT_FORMAT);
    Bytes cgs = fixtures::make("basic.cgs");
    EXPECT_EQ(load(kCgs, ".cgs", Bytes(cgs.begin(), cgs.begin() + 109), 0).status, KLOAD_NOT_FORMAT) << "short header";
    EXPECT_EQ(load(kCgs, ".cgx", fixtures::make("basic.cgs"), 0).status, KLOAD_NOT_FORMAT);
}

TEST(PlainRows, Dp5SizeAndPickCountAgree)
{
    // 48 bytes are 3 rows of 16 bytes, 128 pixels each, which agrees with a pick count of 3. The
    // cases below break either the count or the whole number of rows.
    Bytes rows(48, 0);
    EXPECT_EQ(load(kDp5, ".dp5", dp5(3, rows), 0).status, KLOAD_OK);
    EXPECT_EQ(load(kDp5, ".DP5", dp5(3, rows), 0).status, KLOAD_OK);
    struct Case {
        const char *what;
        Bytes b;
        std::string suffix;
    } cases[] = {
        {"P = 4", dp5(4, rows), ".dp5"},
        {"no rows: not more than 34,149 bytes", dp5(0, {}), ".dp5"},
        {"size not on a row", dp5(3, Bytes(49, 0)), ".dp5"},
        {"suffix .dp4", dp5(3, rows), ".dp4"},
        {"suffix .dpx", dp5(3, rows), ".dpx"},
    };
    for (const Case &c : cases) EXPECT_EQ(load(kDp5, c.suffix, c.b, 0).status, KLOAD_NOT_FORMAT) << c.what;
    Bytes byte14 = dp5(3, rows);
    byte14[14] = 1;
    EXPECT_EQ(load(kDp5, ".dp5", byte14, 0).status, KLOAD_NOT_FORMAT);
    // The smallest file accepted: the part before the rows is 34,134 bytes, and one row of 16
    // makes 34,150.
    EXPECT_EQ(load(kDp5, ".dp5", dp5(1, Bytes(16, 0)), 0).status, KLOAD_OK) << "34,150 bytes";
}

TEST(PlainRows, WjlReadsBothForms)
{
    std::string pick = std::string(39, '0') + "1"; // right to left: shaft 1
    // The last character is the first shaft, so the closing 1 of both picks gives 0x80. The 2
    // opening the second pick would be shaft 40, the low bit of byte 4, and must not set it.
    Load l = load(kWjl, ".Wjl", wjl(2, pick + "2" + std::string(38, '0') + "1"));
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(rowOf(l, 0), (Bytes{0x80, 0, 0, 0, 0}));
    EXPECT_EQ(rowOf(l, 1), (Bytes{0x80, 0, 0, 0, 0})) << "other characters leave their bit clear";
    // Count that does not fit, 12 bytes that are not 0 or 1, then 80 characters.
    l = loadFixture(kWjl, "left-to-right.wjl");
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.height, 2);
    // 81 characters are two picks and one over. The count of 9 does not fit either, so neither
    // form of the format accepts the file.
    EXPECT_EQ(load(kWjl, ".wjl", wjl(9, std::string(12, 'x') + std::string(81, '0')), 0).status, KLOAD_NOT_FORMAT)
        << "run not a multiple of 40";
    // The 28-byte header and 39 characters make 67 bytes, one short of a single pick.
    EXPECT_EQ(load(kWjl, ".wjl", wjl(1, std::string(39, '0')), 0).status, KLOAD_NOT_FORMAT) << "67 bytes";
    EXPECT_EQ(load(kWjl, ".wjx", wjl(2, pick + pick), 0).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(load(kWjl, ".WJL", wjl(2, pick + pick), 0).status, KLOAD_OK);
}

TEST(PlainRows, ARowCutShortAfterTheProbeIsDamaged)
{
    // Beyond what the file's buffer holds once opened.
    std::string text;
    for (int i = 0; i < 500; i++) text += std::string(39, '0') + "1";
    std::string path = freshFile(".wjl", wjl(500, text));
    returnLoaderFunctions(kWjl, path.c_str());
    unsigned char type = 0, cmap[768], bottomUp, firstPart;
    int w, h, xr, yr, mx, my;
    char description[300];
    ASSERT_EQ(getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, description, &bottomUp,
                           &firstPart, 1),
              KLOAD_OK);
    // Leaves the 28-byte header, 300 whole picks of 40 characters and 7 characters of the next.
    // The loader goes on with the 500 rows it found in the try, when the file was still whole.
    ASSERT_EQ(truncate(path.c_str(), 28 + 40 * 300 + 7), 0);
    std::vector<unsigned char> rows(5 * 500, 0xCD);
    EXPECT_EQ(getLoadBand()(rows.data(), 500, 5), KLOAD_BAD_DATA);
    EXPECT_EQ(rows[5 * 299], 0x80);
    // The pick that was cut is cleared instead of showing its first 7 characters, and so are the
    // rows after it, down to the last at 499.
    EXPECT_EQ(rows[5 * 300], 0x00);
    EXPECT_EQ(rows[5 * 499], 0x00);
    EXPECT_EQ(getEndLoad()(), KLOAD_OK);
}

// ---- IAM, AVL, Viable ----------------------------------------------------------------

TEST(PlainRows, IamPatternsAreColourMapped)
{
    Load l = loadFixture(kIamPat, "basic-iam.pat");
    ASSERT_EQ(l.status, KLOAD_OK);
    // The one colour-mapped format here: a row holds one byte per pixel, an index into the map, so
    // a row of 3 pixels compares as three numbers and not as bits.
    EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
    EXPECT_EQ(l.width, 3);
    EXPECT_EQ(l.height, 2);
    EXPECT_EQ(l.bottomUp, 1);
    EXPECT_EQ(l.firstPart, 1);
    EXPECT_EQ(l.xres, 0);
    EXPECT_EQ(l.mulY, 1);
    EXPECT_EQ(l.description, " ");
    // Red, green, blue from bytes 10, 9, 8 + 4i: entry 1 is 0xFF0000 stored B, G, R.
    EXPECT_EQ((Bytes(l.cmap + 3, l.cmap + 12)), (Bytes{0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}));
    EXPECT_EQ(rowOf(l, 0), (Bytes{0, 1, 2}));
    EXPECT_EQ(rowOf(l, 1), (Bytes{3, 2, 1}));
    Bytes fourth = fixtures::make("basic-iam.pat");
    // Entry 200 begins at 8 + 800 with blue, green and red; its fourth byte, at 11 + 800, has to
    // be 0. A single entry that breaks this refuses the file.
    fourth[11 + 4 * 200] = 1;
    EXPECT_EQ(load(kIamPat, ".pat", fourth, 0).status, KLOAD_NOT_FORMAT);
    Bytes cut = fixtures::make("basic-iam.pat");
    // Eight bytes and 256 entries of four end at 1,032, so 1,031 cuts the last entry and the probe
    // refuses the file.
    cut.resize(1031);
    EXPECT_EQ(load(kIamPat, ".pat", cut, 0).status, KLOAD_NOT_FORMAT);
    cut = fixtures::make("basic-iam.pat");
    // Four bytes behind the colour table hold the first row of 3 pixels but not the second, so the
    // probe passes and fetching the rows fails.
    cut.resize(1032 + 4);
    l = load(kIamPat, ".pat", cut);
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.bandStatus, KLOAD_BAD_DATA);
    EXPECT_EQ(rowOf(l, 0), (Bytes{0, 1, 2}));
    EXPECT_EQ(rowOf(l, 1), (Bytes{0, 0, 0})) << "a row cut short stays clear";
    // .BBI: a cell is set by its first byte only.
    Bytes bbi = fixtures::make("basic.bbi");
    bbi[4] = 'b';
    EXPECT_EQ(load(kBbi, ".bbi", bbi, 0).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(load(kBbi, ".bbi", iamBbi(0, 2, {}), 0).status, KLOAD_NOT_FORMAT);
}

TEST(PlainRows, AvlHeadersAndNames)
{
    testsupport::TempDir dir;
    // Once the name is accepted, bad content counts as bad data; a wrong name is not this format.
    // The 1 in the suffix must be the digit, while the J may be in either case.
    struct Named {
        const char *name;
        Bytes b;
        int status;
    } cases[] = {
        {"x.j1p", Bytes(200, '_'), KLOAD_BAD_DATA}, // shorter than its header
        {"y.j1p", Bytes(300, 'x'), KLOAD_BAD_DATA},
        {"z.j1p", avl(0, 2, Bytes(4, 0)), KLOAD_BAD_DATA},
        {"a.J1P", avl(9, 2, Bytes(4, 0)), KLOAD_OK},
        {"a.j1p", avl(9, 2, Bytes(4, 0)), KLOAD_OK},
        {"a.jIp", avl(9, 2, Bytes(4, 0)), KLOAD_NOT_FORMAT},
        {".j1p", avl(9, 2, Bytes(4, 0)), KLOAD_OK},
    };
    for (const Named &c : cases) {
        ASSERT_TRUE(testsupport::writeFile(dir.file(c.name), c.b));
        EXPECT_EQ(loadPath(kAvl, dir.file(c.name), 0).status, c.status) << c.name;
    }
    // Three characters without the dot are too short for the name test, so the loader does not get
    // as far as opening the file.
    EXPECT_EQ(loadPath(kAvl, "j1p").status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadPath(kAvl, ".j1p").status, KLOAD_CANNOT_OPEN) << "four characters pass the name test";
}

TEST(PlainRows, PunWidthAndHeight)
{
    // The width is a + 64, plus 256 for each step of b above 1: 10 and 0 give 74, 200 and 1 give
    // 264, and 255 and 255 give 255 + 254 x 256 + 64 = 65,343, which is 0xFF3F.
    struct Case {
        unsigned a, b, height;
        int status, width;
    } cases[] = {
        {10, 0, 2, KLOAD_OK, 74}, {200, 1, 2, KLOAD_OK, 264}, {255, 255, 1, KLOAD_OK, 0xFF3F},
        {10, 0, 0, KLOAD_NOT_FORMAT, 0},
    };
    for (const Case &c : cases) {
        Load l = load(kPun, ".pun", pun(c.a, c.b, c.height, {}), 0);
        EXPECT_EQ(l.status, c.status) << c.a << " " << c.b;
        if (c.status == KLOAD_OK) {
            EXPECT_EQ(l.width, c.width) << c.a << " " << c.b;
        }
    }
    EXPECT_EQ(load(kPun, ".pun", Bytes(511, 0), 0).status, KLOAD_NOT_FORMAT);
    // Width 74 takes 10 bytes a row, so ten data bytes are exactly one row. With a height of 2 the
    // second row is missing, and that shows in the band status.
    EXPECT_EQ(load(kPun, ".puN", pun(10, 0, 1, Bytes(10, 0))).bandStatus, KLOAD_OK);
    EXPECT_EQ(load(kPun, ".pun", pun(10, 0, 2, Bytes(10, 0))).bandStatus, KLOAD_BAD_DATA);
}

} // namespace
