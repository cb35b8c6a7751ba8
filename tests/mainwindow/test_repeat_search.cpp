// Finding a design's repeat: the exact and the sampled search on images
// made here, and what the window does with the result.
#include "WindowTestUtil.h"

#include "core/UiHooks.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "image/RowBands.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/RepeatSearch.h"

#include <QAction>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

using namespace repeatsearch;
using namespace wintest;

namespace {

// Sixteen colours at least 16 apart in red.
QRgb colourOf(int i)
{
    return qRgb(i * 16, 255 - i * 16, (i * 97) & 255);
}

// A fixed sequence of n indices below 16, with no period shorter than n.
std::vector<int> sequence(int n, unsigned seed)
{
    std::vector<int> s;
    for (int k = 0; k < n; ++k) {
        seed = seed * 1103515245u + 12345u;
        s.push_back(int((seed >> 16) % 16));
    }
    return s;
}

KanvoxImage indexedImage(int w, int h, const std::function<int(int, int)>& index, int colours = 16)
{
    KanvoxImage image;
    EXPECT_TRUE(image.create(w, h, 8));
    std::vector<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table.push_back(colourOf(i));
    image.setColorTable(table.data(), colours);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, uint32_t(index(x, y)));
    return image;
}

QSize exact(const KanvoxImage& image)
{
    std::vector<uint8_t> scratch;
    PixelGrid grid;
    EXPECT_TRUE(gridOf(image, image.width(), image.height(), scratch, grid));
    return findExactRepeat(grid);
}

// The sampled search with a clock that stands still (or runs out after
// `rounds` rounds) and the draws of rand15.
QSize approximate(const KanvoxImage& image, const std::function<int()>& rand15, int rounds = -1)
{
    std::vector<uint8_t> scratch;
    PixelGrid grid;
    EXPECT_TRUE(gridOf(image, image.width(), image.height(), scratch, grid));
    std::vector<uint16_t> table;
    PixelDistance distance;
    EXPECT_TRUE(distanceOf(image, table, distance));
    int asked = 0;
    const SearchClock clock{[&asked] { asked = 0; },
                            [&asked, rounds] { return rounds >= 0 && asked++ >= rounds ? int64_t(1001) : 0; }};
    return findApproximateRepeat(grid, distance, clock, rand15);
}

QSize approximate(const KanvoxImage& image)
{
    unsigned state = 7;
    return approximate(image, [&state] {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7fff);
    });
}

// Rows repeating every 40 pixels, columns every 30 (each row a shift of the
// same sequence).
KanvoxImage tiled40x30(int w, int h)
{
    const std::vector<int> across = sequence(40, 1), down = sequence(30, 2);
    return indexedImage(w, h, [&](int x, int y) { return (across[size_t(x % 40)] + down[size_t(y % 30)]) % 16; });
}

} // namespace

TEST(RepeatSearch, ExactFindsThePeriodForEveryWidthAboveIt)
{
    for (int w = 41; w <= 300; ++w) {
        SCOPED_TRACE(w);
        // five rows that all differ: no vertical repeat
        EXPECT_EQ(exact(tiled40x30(w, 5)), QSize(40, 5));
    }
    EXPECT_EQ(exact(tiled40x30(40, 5)), QSize(40, 5)); // no repeat inside the width
    EXPECT_EQ(exact(tiled40x30(120, 90)), QSize(40, 30));
    EXPECT_EQ(exact(tiled40x30(95, 61)), QSize(40, 30));
}

TEST(RepeatSearch, ApproximateCandidatesStartAtAThirdAndMustBeatNineteenTwentieths)
{
    struct Range {
        int from, to, found; // found 0: the width itself
    };
    for (const Range& r : {Range{43, 43, 0}, Range{44, 122, 40}, Range{123, 242, 80}, Range{243, 250, 120}})
        for (int w = r.from; w <= r.to; ++w) {
            SCOPED_TRACE(w);
            EXPECT_EQ(approximate(tiled40x30(w, 5)), QSize(r.found ? r.found : w, 5));
        }
}

TEST(RepeatSearch, ApproximateSearchesBothWaysOnlyBeyondNinePixels)
{
    // 9 wide: only the columns are searched; the candidates 33 to 99 hold 60
    // and 90 as multiples of 30.
    EXPECT_EQ(approximate(tiled40x30(9, 100)), QSize(9, 60));
    EXPECT_EQ(approximate(tiled40x30(120, 9)), QSize(40, 9));
    EXPECT_EQ(approximate(tiled40x30(120, 90)), QSize(40, 30));
}

TEST(RepeatSearch, ApproximateRejectsTheLastOffsetAndTakesTheSmallerOfEqualScores)
{
    // 0 .. 18 and then 0 again: only offset 19 matches, and 19 is not below
    // 19/20 of 20.
    const KanvoxImage stripes = indexedImage(20, 5, [](int x, int) { return x % 19; }, 20);
    EXPECT_EQ(approximate(stripes), QSize(20, 5));
    // every 12: 12 and 24 both score 0 among the candidates 10 to 29
    const std::vector<int> twelve = sequence(12, 3);
    const KanvoxImage tied = indexedImage(30, 5, [&](int x, int) { return twelve[size_t(x % 12)]; });
    EXPECT_EQ(approximate(tied), QSize(12, 5));
}

TEST(RepeatSearch, EqualColoursMatchApproximatelyButNotExactly)
{
    // Three tiles of 10; the middle one begins with index 1, the others
    // with index 0, and entries 0 and 1 have the same colour.
    KanvoxImage image = indexedImage(30, 5, [](int x, int) {
        const int k = x % 10;
        return k == 0 ? (x / 10 == 1 ? 1 : 0) : k + 2;
    });
    image.setColor(1, image.color(0));
    EXPECT_EQ(approximate(image), QSize(10, 5));
    EXPECT_EQ(exact(image), QSize(20, 1));
}

TEST(RepeatSearch, IndicesBeyondTheTableAreFarFromEverythingButThemselves)
{
    const KanvoxImage image = indexedImage(4, 4, [](int, int) { return 0; }, 3);
    std::vector<uint16_t> table;
    PixelDistance distance;
    ASSERT_TRUE(distanceOf(image, table, distance));
    ASSERT_NE(distance.table, nullptr);
    auto at = [&](int i, int j) { return int(distance.table[i * 256 + j]); };
    const QRgb a = colourOf(0), b = colourOf(2);
    EXPECT_EQ(at(0, 2), std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)));
    EXPECT_EQ(at(2, 0), at(0, 2));
    EXPECT_EQ(at(1, 1), 0);
    EXPECT_EQ(at(5, 5), 0);
    EXPECT_EQ(at(5, 6), 765);
    EXPECT_EQ(at(1, 200), 765);
}

TEST(RepeatSearch, ExactOnAPlainGroundWithMotifRows)
{
    // One motif row repeating every 25: the plain rows agree with every
    // offset, and vertically only offsets that carry no row onto row 35 pass.
    const KanvoxImage one = indexedImage(50, 40, [](int x, int y) { return y == 35 && x % 25 == 3 ? 2 : 1; });
    EXPECT_EQ(exact(one), QSize(25, 36));
    // Rows 5 and 30 repeat every 10 and every 15: offsets that pass one row
    // fail on the other until 30.
    const KanvoxImage two = indexedImage(70, 40, [](int x, int y) {
        if (y == 5)
            return x % 10 == 0 ? 2 : 1;
        if (y == 30)
            return x % 15 == 0 ? 3 : 1;
        return 1;
    });
    EXPECT_EQ(exact(two), QSize(30, 35));
}

TEST(RepeatSearch, UniformAndBilevelImages)
{
    EXPECT_EQ(exact(indexedImage(7, 5, [](int, int) { return 3; })), QSize(1, 1));
    EXPECT_EQ(exact(indexedImage(1, 1, [](int, int) { return 3; })), QSize(1, 1));

    // Bilevel stripes of period 3 across byte boundaries, period 2 down.
    KanvoxImage bits;
    ASSERT_TRUE(bits.create(21, 6, 1));
    for (int y = 0; y < 6; ++y) {
        uint8_t* row = bits.scanLine(y);
        std::fill(row, row + bits.bytesPerLine(), 0);
        for (int x = 0; x < 21; ++x)
            if (x % 3 == y % 2)
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    EXPECT_EQ(exact(bits), QSize(3, 2));
    std::vector<uint8_t> scratch;
    PixelGrid grid;
    ASSERT_TRUE(gridOf(bits, 21, 6, scratch, grid));
    EXPECT_EQ(grid.row(1)[1], 255);
    EXPECT_EQ(grid.row(1)[0], 0);
}

TEST(RepeatSearch, SamplingStopsWhenTheTimeIsUp)
{
    // Row 3 repeats every 40, all other rows every 45; 80 wide, so that
    // neither has a second multiple among the candidates.
    const std::vector<int> forty = sequence(40, 4), fortyFive = sequence(45, 5);
    const KanvoxImage image = indexedImage(80, 50, [&](int x, int y) {
        return y == 3 ? forty[size_t(x % 40)] : fortyFive[size_t(x % 45)];
    });
    // Always drawing row 3: the first round samples it, the others fall
    // back to the first unsampled rows.
    auto three = [] { return 3; };
    EXPECT_EQ(approximate(image, three, 1).width(), 40);
    EXPECT_EQ(approximate(image, three).width(), 45);
}

// ---- the sampled search's rounds against a plain sum ----

namespace {

struct Kind {
    const char* name;
    int type;
};

const Kind kKinds[] = {{"indexed", CMAP}, {"grey", GREYSCALE}, {"bilevel", BILEVEL}, {"rgb", TRUE_COL}, {"rgba", RGBA}};

unsigned nextDraw(unsigned& state)
{
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
}

// A w x h image of the kind: a 7 x 5 tile with a few pixels changed here
// and there, so that the scores are close and the best offset is decided
// by every pixel. Indexed images use 24 colours, some indices beyond them.
KanvoxImage picture(int type, int w, int h, unsigned seed)
{
    KanvoxImage image;
    const int depth = type == BILEVEL ? 1 : type == TRUE_COL ? 24 : type == RGBA ? 32 : 8;
    EXPECT_TRUE(image.create(w, h, depth));
    if (type == GREYSCALE)
        image.data()->type = GREYSCALE;
    if (type == CMAP) {
        std::vector<QRgb> table;
        for (int i = 0; i < 24; ++i)
            table.push_back(qRgb((i * 53) & 255, (i * 101) & 255, (i * 29) & 255));
        image.setColorTable(table.data(), 24);
    }
    std::vector<uint8_t> tile(7 * 5 * 4);
    for (uint8_t& b : tile)
        b = uint8_t(nextDraw(seed));
    const int bpp = depth / 8;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = image.scanLine(y);
        if (type == BILEVEL)
            std::fill(row, row + image.bytesPerLine(), 0);
        for (int x = 0; x < w; ++x) {
            const uint8_t* t = &tile[size_t((y % 5) * 7 + x % 7) * 4];
            const bool changed = nextDraw(seed) % 9 == 0;
            if (type == BILEVEL) {
                if ((t[0] & 1) != changed)
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
            } else if (type == CMAP) {
                row[x] = uint8_t(changed ? nextDraw(seed) % 28 : t[0] % 28);
            } else {
                for (int c = 0; c < bpp; ++c)
                    row[x * bpp + c] = uint8_t(changed ? nextDraw(seed) : t[c]);
            }
        }
    }
    return image;
}

// The distance of two pixels, one byte (through the table) or every byte.
uint64_t plainDistance(const uint8_t* p, const uint8_t* q, int bpp, const PixelDistance& distance)
{
    if (distance.table)
        return distance.table[*p * 256 + *q];
    uint64_t s = 0;
    for (int c = 0; c < bpp; ++c)
        s += uint64_t(std::abs(int(p[c]) - int(q[c]))) * uint64_t(distance.weight);
    return s;
}

// One round over the side pixels from p on, step bytes apart, added pixel
// by pixel.
void plainRound(int side, int bpp, const PixelDistance& distance, const uint8_t* p, int64_t step,
                std::vector<uint32_t>& score)
{
    for (int d = side / 3; d < side; ++d) {
        uint64_t s = 0;
        for (int i = 0; i + d < side; ++i)
            s += plainDistance(p + i * step, p + (i + d) * step, bpp, distance);
        score[size_t(d - side / 3)] += uint32_t(s / uint64_t(side - d));
    }
}

// The whole sampled search, pixel by pixel: the same draws, `rounds`
// rounds a pass at most.
QSize plainSearch(const PixelGrid& g, const PixelDistance& distance, int rounds, const std::function<int()>& rand15)
{
    // line l of a pass begins at first + l * across, its pixels step apart
    auto pass = [&](int side, int lines, int64_t across, int64_t step) {
        if (side <= 9)
            return side;
        std::vector<uint32_t> score(size_t(side - side / 3), 0);
        std::vector<bool> sampled(size_t(lines), false);
        for (int round = 0; round < std::min(lines, rounds); ++round) {
            int line = rand15() % lines;
            for (int k = 0; k < 100 && sampled[size_t(line)]; ++k)
                line = rand15() % lines;
            if (sampled[size_t(line)])
                line = int(std::find(sampled.begin(), sampled.end(), false) - sampled.begin());
            sampled[size_t(line)] = true;
            plainRound(side, g.bytesPerPixel, distance, g.pixels + line * across, step, score);
        }
        const int best = side / 3 + int(std::min_element(score.begin(), score.end()) - score.begin());
        return best < 19 * side / 20 ? best : side;
    };
    const int bpp = g.bytesPerPixel;
    const int repX = pass(g.width, g.height, g.stride, bpp);
    const int repY = pass(g.height, repX, bpp, g.stride);
    return QSize(repX, repY);
}

// Runs body with the row bands' thread count set to n, then back to the default.
void withThreads(int n, const std::function<void()>& body)
{
    rowbands::setThreadCount(n);
    body();
    rowbands::setThreadCount(0);
}

} // namespace

TEST(RepeatSearch, LineScoresAddWhatAPlainSumAddsForEveryKindAndLength)
{
    // Lengths about the 16 and 32 bytes the sums take at a time, odd ones,
    // and a line too short for more than one candidate.
    for (const Kind& kind : kKinds)
        for (int side : {1, 2, 3, 10, 17, 33, 47, 64, 65, 101, 250})
            for (int threads : {1, 3}) {
                SCOPED_TRACE(std::string(kind.name) + " side " + std::to_string(side) + " threads " +
                             std::to_string(threads));
                const KanvoxImage image = picture(kind.type, side, 1, unsigned(side * 7 + kind.type));
                std::vector<uint8_t> scratch;
                PixelGrid grid;
                ASSERT_TRUE(gridOf(image, side, 1, scratch, grid));
                std::vector<uint16_t> table;
                PixelDistance distance;
                ASSERT_TRUE(distanceOf(image, table, distance));
                // the scores are added to what was there
                std::vector<uint32_t> expected(size_t(side - side / 3)), got;
                for (size_t i = 0; i < expected.size(); ++i)
                    expected[i] = uint32_t(i * 37);
                got = expected;
                const int bpp = grid.bytesPerPixel;
                plainRound(side, bpp, distance, grid.row(0), bpp, expected);
                withThreads(threads, [&] { addLineScores(grid.row(0), side, bpp, distance, got.data()); });
                EXPECT_EQ(got, expected);
            }
}

TEST(RepeatSearch, ApproximateFindsWhatAPlainSearchFindsWithTheSameRounds)
{
    int64_t elsewhere = 0;
    for (const Kind& kind : kKinds)
        for (const QSize size : {QSize(37, 23), QSize(131, 67), QSize(50, 9), QSize(9, 40)})
            for (int rounds : {1, 4, 1000}) {
                SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(size.width()) + "x" +
                             std::to_string(size.height()) + " rounds " + std::to_string(rounds));
                const KanvoxImage image = picture(kind.type, size.width(), size.height(), unsigned(rounds + kind.type));
                std::vector<uint8_t> scratch;
                PixelGrid grid;
                ASSERT_TRUE(gridOf(image, size.width(), size.height(), scratch, grid));
                std::vector<uint16_t> table;
                PixelDistance distance;
                ASSERT_TRUE(distanceOf(image, table, distance));
                unsigned state = 11;
                const QSize expected = plainSearch(grid, distance, rounds, [&] { return int(nextDraw(state)); });
                for (int threads : {1, 4}) {
                    state = 11;
                    int asked = 0;
                    const SearchClock clock{[&asked] { asked = 0; },
                                            [&asked, rounds] { return asked++ >= rounds ? int64_t(1001) : 0; }};
                    const int64_t before = rowbands::bandsRunElsewhere();
                    withThreads(threads, [&] {
                        EXPECT_EQ(findApproximateRepeat(grid, distance, clock, [&] { return int(nextDraw(state)); }),
                                  expected)
                            << threads << " threads";
                    });
                    if (threads > 1)
                        elsewhere += rowbands::bandsRunElsewhere() - before;
                }
            }
    // the candidates of a round were shared out
    EXPECT_GT(elsewhere, 0);
}

// ---- the window ----

namespace {

class RepeatWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        loadTestMessages();
        previous = setBeepHook([this] { ++beeps; });
        w.reset(new KanvoxApp(nullptr, 1));
        doc = w->document();
    }
    void TearDown() override
    {
        w.reset();
        setBeepHook(previous);
    }
    // The main layer becomes image (an 8-bit image of the same size).
    void mainImage(const KanvoxImage& image)
    {
        doc->newDoc(image.width(), image.height(), 8, 0xffffffff, 16);
        Layer* l = doc->currentLayer();
        for (int i = 0; i < 16; ++i)
            l->imageBuf.setColor(i, colourOf(i));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                l->imageBuf.setPixel(x, y, image.scanLine(y)[x]);
        if (l->origBuf.data() != l->imageBuf.data())
            l->origBuf = l->imageBuf.clone();
        w->undoStore()->undoStack.clear();
    }
    int undoSize() const { return int(w->undoStore()->undoStack.size()); }

    int beeps = 0;
    BeepHook previous;
    std::unique_ptr<KanvoxApp, WindowDeleter> w;
    KanvoxDoc* doc = nullptr;
};

} // namespace

TEST_F(RepeatWindow, BothSearchesSelectTheTileOfTheMainLayer)
{
    for (bool sampled : {false, true}) {
        SCOPED_TRACE(sampled);
        mainImage(tiled40x30(120, 90));
        w->action("repeatModeAction")->setChecked(true);
        if (sampled)
            w->slotFindRepeat();
        else
            w->slotFindExactRepeat();
        EXPECT_EQ(beeps, 0);
        EXPECT_FALSE(w->action("repeatModeAction")->isChecked());
        ASSERT_EQ(doc->count, 2);
        Layer* sel = doc->currentLayer();
        ASSERT_NE(sel, doc->mainLayer);
        EXPECT_EQ(sel->type, SelectionLayer);
        EXPECT_EQ(sel->pos, QRect(0, 0, 40, 30));
        EXPECT_EQ(undoSize(), 1);
        w->slotEditUndo();
        EXPECT_EQ(doc->count, 1);
        EXPECT_EQ(doc->currentLayer(), doc->mainLayer);
    }
}

TEST_F(RepeatWindow, UniformGivesOnePixelAndOnePixelBeeps)
{
    mainImage(indexedImage(50, 40, [](int, int) { return 2; }));
    w->slotFindExactRepeat();
    EXPECT_EQ(beeps, 0);
    ASSERT_EQ(doc->count, 2);
    EXPECT_EQ(doc->currentLayer()->pos, QRect(0, 0, 1, 1));

    mainImage(indexedImage(1, 1, [](int, int) { return 2; }));
    w->slotFindExactRepeat();
    w->slotFindRepeat();
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(doc->count, 1);
    EXPECT_EQ(undoSize(), 0);
}

TEST_F(RepeatWindow, AFloatingLayerIsCutToItsRepeatAtItsCorner)
{
    mainImage(tiled40x30(200, 150));
    ASSERT_TRUE(doc->createLayerFromArea(10, 20, 100, 70, SelectionLayer, Layer::RectangleG, false));
    w->undoStore()->undoStack.clear();
    w->slotFindExactRepeat();
    EXPECT_EQ(beeps, 0);
    Layer* sel = doc->currentLayer();
    ASSERT_NE(sel, doc->mainLayer);
    EXPECT_EQ(sel->pos, QRect(10, 20, 40, 30));
    EXPECT_EQ(sel->imageBuf.width(), 40);
    EXPECT_EQ(sel->imageBuf.height(), 30);
    EXPECT_EQ(sel->imageBuf.pixel(5, 7), doc->mainLayer->imageBuf.pixel(15, 27));
    EXPECT_EQ(undoSize(), 1);
    w->slotEditUndo();
    EXPECT_EQ(doc->currentLayer()->pos.size(), QSize(100, 70));
}
