// A fill that reuses the visit cells of the fills before it marks what a
// fill on fresh cells marks, and clears no more than the area it reached.
#include "FillTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace filltest;

namespace {

// Pictures of colour 0 with walls of colour 1 (the border colour), on a
// layer whose rows end inside a word and whose height is no multiple of 4.
enum class Scene { Open, Box, Comb };
constexpr int kSceneW = 203, kSceneH = 131;

int sceneColour(Scene p, int x, int y)
{
    switch (p) {
    case Scene::Open: return 0;
    case Scene::Box: {
        const bool inside = x >= 70 && x <= 140 && y >= 40 && y <= 90;
        const bool edge = x == 70 || x == 140 || y == 40 || y == 90;
        return inside && edge ? 1 : 0;
    }
    case Scene::Comb:
        // walls every 9 columns, open at the foot, each with a gap on the
        // diagonal that only an 8-way fill goes through
        if (x % 9 != 4 || y >= kSceneH - 6)
            return 0;
        return y == 20 + x % 50 ? 0 : 1;
    }
    return 0;
}

std::unique_ptr<Layer> sceneLayer(Scene p, int depth, bool selection)
{
    auto l = makeLayer(kSceneW, kSceneH, depth);
    if (depth == 8) {
        setDistinctColours(*l, 4);
        l->bgNum = 1;
    }
    l->bgCol = qRgb(80, 40, 195);
    const int bytes = depth / 8;
    for (int y = 0; y < kSceneH; ++y) {
        uint8_t *row = l->imageBuf.scanLine(y);
        for (int x = 0; x < kSceneW; ++x) {
            const int c = sceneColour(p, x, y);
            uint8_t *px = row + x * bytes;
            if (depth == 8) {
                *px = uint8_t(c);
                continue;
            }
            const uint8_t rgba[4] = {uint8_t(c * 80), uint8_t(c * 40), uint8_t(255 - c * 60), 255};
            std::memcpy(px, rgba, size_t(bytes));
        }
    }
    // a selection mask: a block of pixels marked before the fill
    if (selection)
        for (int y = 10; y < 70; ++y)
            for (int x = 30; x < 180; ++x)
                premark(*l, x, y);
    return l;
}

struct FillStep {
    Scene picture;
    QPoint seed;
    bool eight = false, toBorder = false, selection = false;
    int T = 0;
};

struct FillOutcome {
    std::vector<std::string> marks;
    std::vector<SpanPixel> spans;
    QRegion region;
};

FillOutcome runFillStep(const FillStep &s, int depth, FillVisitCells *cells)
{
    auto l = sceneLayer(s.picture, depth, s.selection);
    FillOutcome o;
    bool ready = false;
    FillToolFields tool;
    tool.fill8way = s.eight;
    tool.region = &o.region;
    tool.regionReady = &ready;
    tool.visitCells = cells;
    fillNewScanline(tool, l.get(), s.seed, s.toBorder, s.T);
    o.marks = marksPicture(*l);
    o.spans = spanPixels(*l);
    return o;
}

} // namespace

TEST(FillVisitCells, KeptCellsFillAsFreshOnes)
{
    const QPoint inBox(100, 60), corner(0, 0), farCorner(kSceneW - 1, kSceneH - 1);
    struct VisitCase {
        const char *name;
        std::vector<FillStep> steps;
    } const cases[] = {
        {"whole layer, then a small area", {{Scene::Open, corner}, {Scene::Box, inBox}}},
        {"small area, then the layer's edges", {{Scene::Box, inBox}, {Scene::Box, farCorner}}},
        {"8-way through gaps, then 4-way", {{Scene::Comb, corner, true}, {Scene::Comb, corner}}},
        {"to the border", {{Scene::Box, farCorner, false, true}, {Scene::Comb, inBox, true, true}}},
        {"tolerance", {{Scene::Open, inBox, false, false, false, 30}, {Scene::Box, inBox, false, false, false, 30}}},
        {"a selection mask, then none", {{Scene::Open, farCorner, false, false, true}, {Scene::Comb, inBox}}},
        {"three fills", {{Scene::Comb, farCorner}, {Scene::Box, inBox, true}, {Scene::Open, inBox}}},
    };
    for (int depth : {8, 24, 32}) {
        for (const VisitCase &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", depth " << depth);
            FillVisitCells kept;
            for (size_t i = 0; i < c.steps.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "fill " << i);
                const FillOutcome fresh = runFillStep(c.steps[i], depth, nullptr);
                const FillOutcome reused = runFillStep(c.steps[i], depth, &kept);
                EXPECT_EQ(reused.marks, fresh.marks);
                EXPECT_EQ(reused.region, fresh.region);
                ASSERT_EQ(reused.spans.size(), fresh.spans.size());
                for (size_t k = 0; k < fresh.spans.size(); ++k) {
                    EXPECT_EQ(reused.spans[k].image, fresh.spans[k].image);
                    EXPECT_TRUE(reused.spans[k].transform == fresh.spans[k].transform);
                }
            }
        }
    }
}

// On a large layer a press into a small area clears about that area: the
// first press pays for its block once, the next ones for what they reach.
TEST(FillVisitCells, APressClearsInProportionToTheAreaItFills)
{
    const int w = 4000, h = 3000;
    auto l = makeLayer(w, h, 8);
    setDistinctColours(*l, 4);
    // a 20 x 12 hole of colour 0 in colour 1
    std::memset(l->imageBuf.bits(), 1, size_t(l->imageBuf.bytesPerLine()) * size_t(h));
    for (int y = 1500; y < 1512; ++y)
        std::memset(l->imageBuf.scanLine(y) + 2010, 0, 20);
    const int64_t block = 2 * ((w + 63) / 64) * int64_t(h);
    FillVisitCells cells;
    for (int press = 0; press < 3; ++press) {
        l->drawingCanvas->clear();
        const int64_t before = cells.wordsCleared();
        bool ready = false;
        QRegion region;
        FillToolFields tool;
        tool.region = &region;
        tool.regionReady = &ready;
        tool.visitCells = &cells;
        fillNewScanline(tool, l.get(), QPoint(2015, 1505), false, 0);
        ASSERT_EQ(markCount(*l), 20 * 12);
        const int64_t cleared = cells.wordsCleared() - before;
        if (press == 0) {
            EXPECT_GE(cleared, block);
            EXPECT_LT(cleared, block + 1000);
        } else {
            // the rows around the hole, in groups of four, over the words
            // it touches and the one beside each side
            EXPECT_LE(cleared, 8 * 3 * 5) << "press " << press;
            EXPECT_GT(cleared, 0);
        }
    }
}
