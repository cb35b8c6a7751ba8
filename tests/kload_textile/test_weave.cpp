// Selvik weave files: drawdown bitmaps and lifting plans with their threading.
#include "fx_weave.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace weavefx;

namespace {

const int kWeave = 11;

// Takes the bands before the mode, the other way round from loadPath. A call that wants another
// mode has to give the bands first.
Load loadBytes(const Bytes &b, int bands = 1, int mode = 1)
{
    return loadPath(kWeave, tempFile("w.weave", b), mode, bands);
}

// Reads one pixel with the leftmost in the highest bit: x = 10 is in byte 1, shifted right by 5.
bool pixel(const Load &l, int x, int y)
{
    return (l.row(y)[x / 8] >> (7 - x % 8)) & 1;
}

// Sets two pixels out of five and shifts from row to row. Swapped axes, mirrored bits or a wrong
// stride therefore give a different picture.
bool pattern40(int x, int y)
{
    return (x * 7 + y * 3) % 5 < 2;
}

TEST(Weave, DrawdownBitmaps)
{
    for (const char *name : {"bitmap40.weave", "betmap40.weave"}) {
        for (int bands : {1, 3}) {
            SCOPED_TRACE(std::string(name) + " bands " + std::to_string(bands));
            Load l = loadFixture(kWeave, name, 1, bands);
            ASSERT_EQ(l.status, 0);
            ASSERT_EQ(l.bandStatus, 0);
            EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
            EXPECT_EQ(l.width, 40);
            EXPECT_EQ(l.height, 40);
            // The second letter of the fixture name tells the two apart: betmap40 is bottom up and
            // bitmap40 is not. The pixels are compared in the returned row order, which is the
            // same for both.
            EXPECT_EQ(l.bottomUp, name[1] == 'e' ? 1 : 0);
            EXPECT_EQ(l.description, " ");
            EXPECT_EQ(l.xres, 0);
            EXPECT_EQ(l.yres, 0);
            EXPECT_EQ(l.mulX, 1);
            EXPECT_EQ(l.firstPart, 1);
            EXPECT_EQ(l.cmap[0], 0);
            for (int y = 0; y < 40; y++)
                for (int x = 0; x < 40; x++) ASSERT_EQ(pixel(l, x, y), pattern40(x, y)) << x << "," << y;
        }
    }
    // Mode 0 in place of 1 must still give the status and the size.
    Load h = loadFixture(kWeave, "bitmap40.weave", 0);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.width, 40);
}

// Ends drawn by the threading, picks by the plan: end x shows plan bit
// threading[x] x height + p.
void expectPlan(const Load &l, int width, int height, const std::function<int(int)> &shaft,
                const std::function<bool(int, int)> &up)
{
    // Stops at the first wrong pixel, since one threading mistake would otherwise repeat in every
    // row. The end picks the shaft, and the plan is asked for that shaft at pick y.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) ASSERT_EQ(pixel(l, x, y), up(shaft(x), y)) << x << "," << y;
}

TEST(Weave, DimensionForms)
{
    auto up = [](int s, int p) { return (s * 5 + p) % 3 == 0; };
    // Identity puts end x on shaft x. Listed reads the shafts from a HARNENDS list. ShaftLine has
    // fewer shafts than ends and no list.
    enum Threading { Identity, Listed, ShaftLine };
    // One number after DIM= sets both width and height, a second one sets the height, and the
    // number after the comma is the shaft count, which otherwise equals the width. An entry with a
    // line break carries a second header line with its own # sign.
    struct Case {
        const char *lines;
        int width, height, shafts;
        Threading threading;
    } cases[] = {
        {"DIM=40", 40, 40, 40, Identity},
        {"DIM=40,8", 40, 40, 8, Listed},
        {"DIM=40 20", 40, 20, 40, Identity},
        {"DIM=40 20,8", 40, 20, 8, Listed},
        {"XDIM=16", 16, 16, 16, Identity},
        {"DIM=12 6\n#SHAFTSNO=3", 12, 6, 3, ShaftLine}, // ends past the shafts on shaft 0
        {"DIM=12 6\n#SHAFTSNO=20", 12, 6, 20, Identity},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        Weave w;
        w.line(c.lines);
        if (c.threading == Listed) {
            w.line("HARNENDS=");
            std::string numbers;
            // Shaft numbers are decimal and start at 0. The break after each ninth number makes
            // the list run over several lines, so the reader has to count ends and not lines.
            for (int x = 0; x < c.width; x++) numbers += std::to_string(x % c.shafts) + (x % 9 == 8 ? "\n" : " ");
            w.raw(Bytes(numbers.begin(), numbers.end())).raw({'\n'});
        }
        // The plan has a bit for each shaft and pick, not for each end: 40 ends on 8 shafts need 8
        // x 40 bits.
        w.line("BITMAP=").raw(liftingPlan(c.shafts, c.height, up)).end();
        Load l = loadBytes(w.bytes);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
        int shafts = c.shafts;
        Threading t = c.threading;
        // For ShaftLine with 3 shafts, ends 0 to 2 have their own shafts and ends 3 to 11 are all
        // on shaft 0.
        expectPlan(l, c.width, c.height,
                   [&](int x) { return t == Listed ? x % shafts : t == ShaftLine && x >= shafts ? 0 : x; }, up);
    }
}

TEST(Weave, SizeLimits)
{
    const char *bad[] = {"DIM=0",       "DIM=262141",     "DIM=8 0",      "DIM=8 262141", "DIM=8,0",
                         "DIM=8 8,262141", "XDIM=0",      "XDIM=262141",  "YDIM=0",       "YDIM=262141",
                         "SHAFTSNO=0",  "SHAFTSNO=262141", "DIM=8 8,"};
    for (const char *line : bad) {
        SCOPED_TRACE(line);
        Weave w;
        // The bad line follows a valid DIM line and the block fits 8 x 8, so the refusal comes
        // from the bad line. A later size must not slip through because an earlier one was good.
        w.line("DIM=8 8").line(line).line("BATMAP=").raw(Bytes(8, 1)).end();
        EXPECT_EQ(loadBytes(w.bytes, 1, 0).status, KLOAD_BAD_DATA);
    }
    Weave tall;
    // YDIM replaces the height of 1 and leaves the width at 8. 262140 is the largest height
    // accepted, one below the values refused above.
    tall.line("DIM=8 1").line("YDIM=262140").packed("BETMAP=", Bytes(262140, 0x81)).end();
    Load l = loadBytes(tall.bytes);
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.width, 8);
    EXPECT_EQ(l.height, 262140);
    EXPECT_EQ(l.row(262139)[0], 0x81);
}

TEST(Weave, Threading)
{
    Load l = loadFixture(kWeave, "threaded-plan.weave", 1, 2); // "123321123321", 3 shafts
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    // The threading digits less one: 1 2 3 3 2 1 becomes shafts 0 1 2 2 1 0.
    const int shafts[12] = {0, 1, 2, 2, 1, 0, 0, 1, 2, 2, 1, 0};
    expectPlan(l, 12, 6, [&](int x) { return shafts[x]; }, [](int s, int p) { return (s + p) % 3 == 0; });

    // "1" and "0" both draw on shaft 0, "2" on shaft 1
    Weave w;
    w.line("DIM=3 2,2").line("HARNANDS=102").line("BITMAP=").raw(liftingPlan(2, 2, [](int s, int p) {
        return s == p;
    }));
    l = loadBytes(w.end().bytes);
    ASSERT_EQ(l.status, 0);
    // Shaft s is up on pick s. Pick 0 lifts shaft 0 with ends 0 and 1, giving 0xC0, and pick 1
    // lifts shaft 1 with end 2, giving 0x20.
    EXPECT_EQ(l.row(0)[0], 0xC0);
    EXPECT_EQ(l.row(1)[0], 0x20);

    l = loadFixture(kWeave, "packed-ends.weave"); // ends 0 1 2 3 3 2 1 0, shaft s up on pick s
    ASSERT_EQ(l.status, 0);
    // Pick 0 lifts shaft 0, which holds ends 0 and 7, hence 0x81; pick 1 lifts ends 1 and 6, hence
    // 0x42. The four rows then repeat.
    const uint8_t rows[4] = {0x81, 0x42, 0x24, 0x18};
    for (int y = 0; y < 8; y++) EXPECT_EQ(l.row(y)[0], rows[y % 4]) << y;
}

TEST(Weave, PlanBandsAgree)
{
    auto up = [](int s, int p) { return (s * 3 + p * p) % 7 < 3; };
    Weave w;
    w.line("DIM=30 25,5").line("HARNENDS=");
    std::string ends;
    // The ends run over shafts 0 3 1 4 2, so neither a straight threading nor a mirrored one would
    // pass.
    for (int x = 0; x < 30; x++) ends += std::to_string(x * 3 % 5) + " ";
    w.raw(Bytes(ends.begin(), ends.end())).raw({'\n'});
    w.packed("BUTMAP=", liftingPlan(5, 25, up)).end();
    // 25 picks do not divide evenly by three, and 5 x 25 bits do not fill whole bytes. A band that
    // starts at a wrong pick or bit makes the two loads differ.
    Load one = loadBytes(w.bytes, 1), three = loadBytes(w.bytes, 3);
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(three.bandStatus, 0);
    EXPECT_EQ(one.pixels, three.pixels);
    expectPlan(one, 30, 25, [](int x) { return x * 3 % 5; }, up);
}

TEST(Weave, RowRepeatTable)
{
    Load l = loadFixture(kWeave, "repeated-rows.weave"); // 0, 0, 1, 2 over A, B
    ASSERT_EQ(l.status, 0);
    // Entry 0 takes the next stored row, and entry n above 0 copies row n - 1. The table 0, 0, 1,
    // 2 gives A, B, then rows 0 and 1 again.
    const uint8_t rows[4] = {0xA5, 0x3C, 0xA5, 0x3C};
    for (int y = 0; y < 4; y++) EXPECT_EQ(l.row(y)[0], rows[y]) << y;

    // entries of 16 bits up to 65,520 rows, of 32 bits above; the last row copies row 0
    for (int height : {65520, 65521}) {
        SCOPED_TRACE(height);
        size_t entry = height <= 65520 ? 2 : 4;
        // One row fewer is stored than the height, because the last row comes from the table.
        Bytes stored(size_t(height) - 1), table(size_t(height) * entry, 0);
        // Values run from 1 to 251 and are never 0, so a cleared row cannot pass for a stored one.
        // The first is 1, which the last row must repeat.
        for (size_t i = 0; i < stored.size(); i++) stored[i] = uint8_t(i % 251 + 1);
        // Low byte first: the last entry becomes 1, which stands for row 0. Reading entries of the
        // wrong size would miss it.
        table[size_t(height - 1) * entry] = 1;
        Weave w;
        w.line("DIM=8 " + std::to_string(height)).packed("BETMAP=", stored).packed("LINES_REPEAT=", table).end();
        l = loadBytes(w.bytes);
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.row(height - 2)[0], stored.back());
        EXPECT_EQ(l.row(height - 1)[0], 1);
    }

    // an entry above the height keeps the rows as stored
    Weave wrong;
    // The second entry is 3 in a design of two rows. The load still succeeds, with a message on
    // standard output and row 1 left at its stored 9.
    wrong.line("DIM=8 2").packed("BETMAP=", {7, 9}).packed("LINES_REPEAT=", {0, 0, 3, 0}).end();
    testing::internal::CaptureStdout();
    l = loadBytes(wrong.bytes);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "copyTableEqualY: wrong repeat table!\n");
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.row(1)[0], 9);

    // only after a drawdown bitmap
    Weave none;
    // Here the table comes before the bitmap it should act on; in the next design it follows a
    // lifting plan. Both are refused.
    none.line("DIM=8 2").packed("LINES_REPEAT=", {0, 0, 1, 0}).line("BATMAP=").raw({1, 2}).end();
    EXPECT_EQ(loadBytes(none.bytes).status, KLOAD_BAD_DATA);
    Weave plan;
    plan.line("DIM=8 2,8").line("BITMAP=").raw(Bytes(3, 0)).packed("LINES_REPEAT=", {0, 0, 1, 0}).end();
    EXPECT_EQ(loadBytes(plan.bytes).status, KLOAD_BAD_DATA);
}

TEST(Weave, Refused)
{
    // Leaves the END line off, so a case can add lines after the block, close the file or leave it
    // open.
    auto bitmap = [](const std::string &dim) {
        Weave w;
        w.line(dim).line("BATMAP=").raw(Bytes(8, 0x11));
        return w;
    };
    Weave shortEnds;
    // Three threading digits for four ends.
    shortEnds.line("DIM=4 2,2").line("HARNANDS=112").line("BITMAP=").raw({0});
    Weave shaftCount;
    // Shafts count from 0, so with two shafts the number 2 is one too high.
    shaftCount.line("DIM=4 2,2").line("HARNENDS=").raw({'0', ' ', '1', ' ', '2', ' ', '0', '\n'});
    shaftCount.line("BITMAP=").raw({0});
    Weave badStream;
    // The line announces 20 packed bytes, but a zlib stream cannot start with 0x55, since its low
    // four bits must be 8.
    badStream.line("DIM=8 8").line("BETMAP=20").raw(Bytes(20, 0x55));
    Weave noBlock;
    noBlock.line("DIM=8 8");
    Weave noDims;
    noDims.line("BATMAP=").raw(Bytes(8, 0));
    Weave notHash = bitmap("DIM=8 8");
    notHash.raw({'x', '\n'});
    // Nine rows of one byte are asked for and the file ends after eight.
    Weave tooLong = bitmap("DIM=8 9");
    // The block was right for 8 rows when it was read. The later YDIM asks for a ninth that it
    // does not hold, so the size has to be checked again at the end.
    Weave growAfter = bitmap("DIM=8 8");
    growAfter.line("YDIM=9");

    struct Case {
        const char *what;
        Bytes bytes;
        int status;
    } cases[] = {
        {"HARNANDS one short", shortEnds.end().bytes, KLOAD_BAD_DATA},
        {"HARNENDS shaft = shafts", shaftCount.end().bytes, KLOAD_BAD_DATA},
        {"no END line", bitmap("DIM=8 8").bytes, KLOAD_BAD_DATA},
        {"failed inflation", badStream.end().bytes, KLOAD_BAD_DATA},
        {"no bit block", noBlock.end().bytes, KLOAD_BAD_DATA},
        {"block before dimensions", noDims.end().bytes, KLOAD_BAD_DATA},
        {"line without #", notHash.end().bytes, KLOAD_BAD_DATA},
        {"block beyond the file", tooLong.bytes, KLOAD_BAD_DATA},
        {"height grown past the block", growAfter.end().bytes, KLOAD_BAD_DATA},
        {"over 1 GiB", fixtures::make("huge.weave"), KLOAD_BAD_DATA},
        {"truncated", fixtures::make("truncated.weave"), KLOAD_BAD_DATA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        Load l = loadBytes(c.bytes);
        // Flushes the C stream before the captured text is taken, so that no message is left in
        // its buffer.
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(l.status, c.status);
        // A failed inflation is the one refusal here that prints a message; the others must stay
        // silent.
        EXPECT_EQ(out, std::string(c.what) == "failed inflation" ? "zlib uncompress failed\n" : "");
    }

    Bytes cr = bitmap("DIM=8 8").end().bytes;
    // A carriage return in otherwise good text gives KLOAD_NOT_FORMAT, while the faults in the
    // table give KLOAD_BAD_DATA.
    cr.insert(cr.begin() + 9, '\r');
    EXPECT_EQ(loadBytes(cr).status, KLOAD_NOT_FORMAT);
    Bytes other = cr;
    other[1] = 'X';
    EXPECT_EQ(loadBytes(other).status, KLOAD_NOT_FORMAT);
}

} // namespace
