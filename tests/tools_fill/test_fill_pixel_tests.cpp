/*
 * Checks which pixels the fill takes, from the choice of a pixel test by depth, border mode and
 * tolerance up to fills of one-row pictures. There a row of colours is filled from a seed and the
 * marks are compared as a string, # for taken, so a run ends at the first pixel that fails. Depths
 * the fill cannot handle must leave no marks and one message. The last test compares the functions
 * that judge 64 pixels at once with the one-pixel tests, bit by bit.
 */
#include "FillTestUtil.h"

#include "tools/ScanlineFillBits.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <random>

using namespace filltest;

namespace {

std::unique_ptr<Layer> trueColourRow(int depth, const std::vector<QRgb> &row)
{
    auto l = makeLayer(int(row.size()), 1, depth);
    for (size_t x = 0; x < row.size(); ++x) {
        // Bytes lie in the order red, green, blue, with alpha as the fourth byte at depth 32; at
        // depth 24 the alpha of the given colour is dropped.
        uint8_t *p = l->imageBuf.scanLine(0) + x * size_t(depth / 8);
        p[0] = uint8_t(qRed(row[x]));
        p[1] = uint8_t(qGreen(row[x]));
        p[2] = uint8_t(qBlue(row[x]));
        if (depth == 32)
            p[3] = uint8_t(qAlpha(row[x]));
    }
    return l;
}

QRgb op(int r, int g, int b) { return qRgba(r, g, b, 255); }
// The colour is kept under alpha 0, so a case can show that a transparent pixel is judged by its
// alpha even where its colour matches.
QRgb clear(int r, int g, int b) { return qRgba(r, g, b, 0); }

QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext &, const QString &m) { g_messages << m; }

} // namespace

TEST(FillPixelTest, ChoiceByDepthAndSettings)
{
    struct {
        int depth;
        bool toBorder;
        int T;
        FillTestKind kind;
    } const cases[] = {
        {8, false, 0, FillTestKind::Indexed},        {8, false, 9, FillTestKind::Indexed},
        {8, true, 0, FillTestKind::IndexedToBorder}, {8, true, 9, FillTestKind::IndexedToBorder},
        {24, false, 0, FillTestKind::Exact24},       {24, true, 0, FillTestKind::ToBorder24},
        {32, false, 0, FillTestKind::Exact32},       {32, true, 0, FillTestKind::ToBorder32},
        {24, false, 3, FillTestKind::Tolerance},     {32, false, 3, FillTestKind::Tolerance},
        {24, true, 3, FillTestKind::ToleranceToBorder}, {32, true, 384, FillTestKind::ToleranceToBorder},
        {1, false, 0, FillTestKind::None},           {1, true, 3, FillTestKind::None},
    };
    for (const auto &c : cases) {
        auto l = makeLayer(3, 2, c.depth);
        FillPixelTest t;
        EXPECT_EQ(chooseFillPixelTest(l.get(), c.toBorder, c.T, t), c.kind)
            << c.depth << " " << c.toBorder << " " << c.T << " " << fillTestKindName(c.kind);
    }
    auto l = makeLayer(3, 2, 24);
    FillPixelTest t;
    // The tolerance is clamped to 0..384 before the choice is made: 1000 is stored as 384, and -7
    // becomes 0 and so picks the exact test.
    EXPECT_EQ(chooseFillPixelTest(l.get(), false, 1000, t), FillTestKind::Tolerance);
    EXPECT_EQ(t.T, 384);
    EXPECT_EQ(chooseFillPixelTest(l.get(), false, -7, t), FillTestKind::Exact24);
    EXPECT_EQ(t.T, 0);
}

TEST(FillPixelTest, IndexedTests)
{
    // index: 0 grey, 1 background, 2 red, 3 other, 4 grey + (1,1,1), 5 red
    // again, 6 grey + (4,0,0); 8 colours in the table, 9 beyond it.
    const QRgb table[8] = {qRgb(100, 100, 100), qRgb(0, 0, 0),       qRgb(200, 0, 0), qRgb(0, 0, 250),
                           qRgb(101, 101, 101), qRgb(200, 0, 0),     qRgb(104, 100, 100), qRgb(7, 7, 7)};
    // Distances are summed over the channels. Index 4 is 3 from grey, so T 3 takes it, while index
    // 6 is 4 from grey and 5 from index 4, so it stops the run from either seed. In the last case
    // (7, 7, 7) is 21 from the black background and T is 21, so it counts as border, while index 3
    // at 250 does not.
    struct {
        const char *name;
        const char *row;
        int seed;
        bool toBorder;
        int T;
        int protect; // index or -1
        const char *marks;
    } const cases[] = {
        {"T 0: both indices of the seed's colour", "2525325", 0, false, 0, -1, "####..."},
        {"T 3 by the summed difference", "0406040", 0, false, 3, -1, "###...."},
        {"T 3 seeded on grey+1 takes grey", "0406040", 1, false, 3, -1, "###...."},
        {"T 12 takes grey+4 too", "0406040", 0, false, 12, -1, "#######"},
        {"to border stops at the background", "0230130", 0, true, 0, -1, "####..."},
        {"to border: a protected index stops like the border", "0230130", 0, true, 0, 3, "##....."},
        {"to border: indices past the table are fillable", "0990100", 0, true, 0, -1, "####..."},
        {"to border: unless protected", "0990100", 0, true, 0, 9, "#......"},
        {"to border with T: near the border counts as border", "3073030", 0, true, 21, -1, "##....."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string row = c.row;
        auto l = layerFromPicture({row});
        // Replaces the ten colours set by layerFromPicture with eight, which puts index 9 past the
        // end of the table.
        l->imageBuf.setColorTable(table, 8);
        l->bgNum = 1;
        if (c.protect >= 0)
            l->protectedColors[c.protect] = 1;
        fill(*l, QPoint(c.seed, 0), c.toBorder, c.T);
        EXPECT_EQ(marksPicture(*l)[0], c.marks);
    }
}

TEST(FillPixelTest, TrueColourTests)
{
    const QRgb bg = qRgb(10, 20, 30);
    // The seed is taken whatever its colour, so a transparent or border-coloured one still starts
    // a run and its neighbours are judged on their own. With T 3, (11, 21, 31) is 1 + 1 + 1 = 3
    // from the background and stops the fill, while (200, 0, 0) is 190 + 20 + 30 = 240 away and is
    // taken.
    struct {
        const char *name;
        int depth;
        std::vector<QRgb> row;
        int seed;
        bool toBorder;
        int T;
        const char *marks;
    } const cases[] = {
        {"24 exact", 24, {op(1, 2, 3), op(1, 2, 3), op(1, 2, 4), op(1, 2, 3)}, 0, false, 0, "##.."},
        {"24 exact, seed in the middle", 24, {op(1, 2, 3), op(1, 2, 3), op(1, 2, 3), op(9, 2, 3)}, 1, false, 0, "###."},
        {"32 exact from a transparent seed", 32,
         {clear(10, 20, 30), op(10, 20, 30), qRgba(10, 20, 30, 128), clear(10, 20, 30), op(10, 20, 30)}, 0, false, 0,
         "###.."},
        {"32 exact: other colour stops", 32, {op(5, 5, 5), op(5, 5, 6), op(5, 5, 5)}, 0, false, 0, "#.."},
        {"24 to border", 24, {op(0, 0, 0), op(1, 1, 1), op(10, 20, 30), op(0, 0, 0)}, 0, true, 0, "##.."},
        {"24 to border, seed on the border spreads", 24, {op(0, 0, 0), op(10, 20, 30), op(0, 0, 0)}, 1, true, 0, "###"},
        {"32 to border takes every transparent pixel", 32,
         {clear(10, 20, 30), op(5, 5, 5), clear(0, 0, 0), op(10, 20, 30), op(5, 5, 5)}, 1, true, 0, "###.."},
        {"T 3 takes (+1,+1,+1), not (+4,0,0)", 24, {op(50, 50, 50), op(51, 51, 51), op(54, 50, 50)}, 0, false, 3,
         "##."},
        {"T 3 on 32-bit skips transparent pixels", 32, {op(50, 50, 50), clear(50, 50, 50), op(50, 50, 50)}, 0, false, 3,
         "#.."},
        {"tolerance to border", 24, {op(0, 0, 0), op(200, 0, 0), op(11, 21, 31), op(0, 0, 0)}, 0, true, 3, "##.."},
        {"tolerance to border takes transparent pixels", 32, {op(0, 0, 0), clear(10, 20, 30), op(0, 0, 0)}, 0, true, 3,
         "###"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto l = trueColourRow(c.depth, c.row);
        l->bgCol = bg;
        fill(*l, QPoint(c.seed, 0), c.toBorder, c.T);
        EXPECT_EQ(marksPicture(*l)[0], c.marks);
    }
}

TEST(FillPixelTest, OtherDepthsFillNothingWithOneLine)
{
    auto grey = makeLayer(4, 4, 8);
    grey->imageBuf.data()->type = 3; // greyscale, stored like 8-bit
    auto bilevel = makeLayer(4, 4, 1);
    for (auto *l : {grey.get(), bilevel.get()}) {
        // Emptied for each layer, so that the single message counted below belongs to this fill.
        g_messages.clear();
        QtMessageHandler old = qInstallMessageHandler(collect);
        const FillResult r = fill(*l, QPoint(1, 1));
        qInstallMessageHandler(old);
        // Here not even the seed is marked, and the region is not reported as ready.
        EXPECT_EQ(markCount(*l), 0);
        EXPECT_FALSE(r.regionReady);
        ASSERT_EQ(g_messages.size(), 1);
        EXPECT_EQ(g_messages[0],
                  QString("FillTool::fillNew: imgDepth %1 not supported").arg(l->imageBuf.depth()));
    }
    // The changed type makes the layer report depth 0 although its pixels are stored in bytes, so
    // that is the depth its message names.
    EXPECT_EQ(grey->imageBuf.depth(), 0);
}

// The word forms against the tests pixel by pixel, in both forms: tables
// of every density over all 256 values, and colours that differ from the
// one compared with in a single byte, at every alignment.
TEST(FillPixelTest, WordFormsMatchThePixelTests)
{
    std::mt19937 rng(99);
    // Room for 64 pixels of 4 bytes, for a start up to 31 bytes in, and for the bytes that the
    // 24-bit comparison may read past its last pixel.
    std::vector<uint8_t> buffer(4 * 64 + 64 + kFillRgb24Overread);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        FillPixelTest t;
        // Density 0 leaves the table empty and 256 fills it, since rng() % 256 is below 256 for
        // every draw; the other rounds fall between, from 1 to 255.
        const unsigned density = round % 5 == 0 ? 0 : round % 5 == 1 ? 256 : 1 + rng() % 255;
        for (int i = 0; i < 256; ++i)
            t.table[i] = uint8_t(rng() % 256 < density);
        t.seedR = int(rng() % 256), t.seedG = int(rng() % 256), t.seedB = int(rng() % 256);
        const uint8_t seed[3] = {uint8_t(t.seedR), uint8_t(t.seedG), uint8_t(t.seedB)};
        // Red goes in the lowest byte, so (1, 2, 3) becomes 0x030201.
        const uint32_t rgb = uint32_t(t.seedR | t.seedG << 8 | t.seedB << 16);
        // 32 successive offsets meet every alignment to 32 bytes, wherever the buffer itself
        // starts.
        uint8_t *p = buffer.data() + round % 32;
        for (const int bytes : {1, 3, 4}) {
            for (int k = 0; k < 64; ++k) {
                uint8_t *q = p + bytes * k;
                if (bytes == 1) {
                    // Even rounds walk through every fourth index, round 2 giving 2, 6 and on to
                    // 254; odd rounds draw at random.
                    q[0] = uint8_t(round % 2 ? rng() : k * 4 + round);
                    continue;
                }
                for (int c = 0; c < 3; ++c)
                    q[c] = seed[c];
                // About half the pixels get one bit flipped in one colour byte. Flipping a bit
                // always changes the byte, so a comparison that skipped one channel would show up
                // here.
                if (rng() % 2)
                    q[rng() % 3] ^= uint8_t(1u << (rng() % 8));
                // Alpha 0 comes up about a third of the time, as it must fail even when the colour
                // matches; 255 and the values between are mixed in because they must not matter.
                if (bytes == 4)
                    q[3] = uint8_t(rng() % 3 == 0 ? 0 : rng() % 3 == 0 ? 255 : 1 + rng() % 254);
            }
            uint64_t expect = 0;
            for (int k = 0; k < 64; ++k) {
                const uint8_t *q = p + bytes * k;
                const bool passes = bytes == 1   ? FillTestIndexed::passes(t, q)
                                    : bytes == 3 ? FillTestExact24::passes(t, q)
                                                 : FillTestExact32::passes(t, q);
                // Pixel k is bit k, the first pixel lowest. The cast comes before the shift
                // because k reaches 63, beyond the width of an int.
                expect |= uint64_t(passes) << k;
            }
            // Both forms are held to the same expected word, so they must also agree with each
            // other.
            for (const FillBitsForm form : {FillBitsForm::Best, FillBitsForm::Plain}) {
                const uint64_t got = bytes == 1   ? fillTablePasses64(FillTableBits(t.table), p, form)
                                     : bytes == 3 ? fillRgb24Equal64(p, rgb, form)
                                                  : fillRgb32Equal64(p, rgb, form);
                EXPECT_EQ(got, expect) << bytes << " bytes, form " << int(form);
            }
        }
    }
}
