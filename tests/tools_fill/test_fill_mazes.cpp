// Fills of fine structures against a queue flood: seeded random mazes of
// 1-pixel corridors (long ones grown depth first, short branching ones
// grown from random frontier cells), some walls knocked out for loops, at
// widths around the 64-column word, in every depth, both connectivities,
// fill to border and tolerance. Marks, box, spans and padding are checked.
#include "FillTestUtil.h"

#include <gtest/gtest.h>

#include <random>

using namespace filltest;

namespace {

enum Cell : uint8_t { Corridor, NearCorridor, Wall, Stray };

// Cells on odd columns and rows; pick == 0 grows the newest cell (long
// corridors), else a random one (short branches). Every loops-th wall is
// knocked out and every strays-th pixel flipped to a stray colour.
std::vector<std::vector<Cell>> maze(std::mt19937 &rng, int w, int h, bool newest, int loops, int strays)
{
    std::vector<std::vector<Cell>> m(size_t(h), std::vector<Cell>(size_t(w), Wall));
    const int cw = std::max(1, (w - 1) / 2), ch = std::max(1, (h - 1) / 2);
    auto at = [&](int x, int y) -> Cell & { return m[size_t(std::min(y, h - 1))][size_t(std::min(x, w - 1))]; };
    std::vector<bool> seen(size_t(cw * ch), false);
    std::vector<int> open{0};
    seen[0] = true;
    at(1, 1) = Corridor;
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    while (!open.empty()) {
        const size_t i = newest ? open.size() - 1 : rng() % open.size();
        const int cx = open[i] % cw, cy = open[i] / cw;
        int choices[4], k = 0;
        for (int d = 0; d < 4; ++d) {
            const int nx = cx + dx[d], ny = cy + dy[d];
            if (nx >= 0 && nx < cw && ny >= 0 && ny < ch && !seen[size_t(ny * cw + nx)])
                choices[k++] = d;
        }
        if (k == 0) {
            open[i] = open.back();
            open.pop_back();
            continue;
        }
        const int d = choices[rng() % unsigned(k)];
        const int nx = cx + dx[d], ny = cy + dy[d];
        seen[size_t(ny * cw + nx)] = true;
        at(2 * cx + 1 + dx[d], 2 * cy + 1 + dy[d]) = Corridor;
        at(2 * nx + 1, 2 * ny + 1) = Corridor;
        open.push_back(ny * cw + nx);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Cell &c = m[size_t(y)][size_t(x)];
            if (c == Wall && loops && rng() % unsigned(loops) == 0)
                c = Corridor;
            if (c == Corridor && rng() % 3 == 0)
                c = NearCorridor;
            if (strays && rng() % unsigned(strays) == 0)
                c = Stray;
        }
    return m;
}

// Corridors in two colours close together (equal in the indexed table),
// walls far off and the background colour, strays apart from both.
std::unique_ptr<Layer> paint(const std::vector<std::vector<Cell>> &m, int depth)
{
    const int h = int(m.size()), w = int(m[0].size());
    auto l = makeLayer(w, h, depth);
    const QRgb colours[4] = {qRgb(10, 10, 10), qRgb(11, 10, 12), qRgb(90, 0, 200), qRgb(200, 200, 0)};
    if (depth == 8) {
        // index 3 repeats the corridor colour; strays lie past the table
        const QRgb table[4] = {colours[0], colours[1], colours[2], colours[0]};
        l->imageBuf.setColorTable(table, 4);
        l->bgNum = 2;
    }
    l->bgCol = colours[Wall];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Cell c = m[size_t(y)][size_t(x)];
            uint8_t *p = l->imageBuf.scanLine(y) + x * (depth / 8);
            if (depth == 8) {
                const uint8_t index[4] = {uint8_t((x + y) % 2 ? 0 : 3), 1, 2, 7};
                p[0] = index[c];
                continue;
            }
            p[0] = uint8_t(qRed(colours[c]));
            p[1] = uint8_t(qGreen(colours[c]));
            p[2] = uint8_t(qBlue(colours[c]));
            if (depth == 32)
                p[3] = c == Stray ? 0 : (x + y) % 5 ? 255 : 128;
        }
    return l;
}

struct MazeCase {
    const char *name;
    int depth;
    int w, h;
    bool newest;
    int loops, strays;
    bool eight, toBorder;
    int T;
    int premarks; // random pixels marked before the fill
};

const MazeCase kMazeCases[] = {
    {"long corridors, indexed", 8, 65, 41, true, 0, 0, false, false, 0, 0},
    {"long corridors, indexed, 8-connected", 8, 130, 33, true, 0, 0, true, false, 0, 0},
    {"branches, indexed, loops", 8, 63, 64, false, 9, 0, false, false, 0, 0},
    {"branches, indexed to border, strays", 8, 129, 30, false, 0, 40, false, true, 0, 0},
    {"branches, indexed to border, 8-connected", 8, 64, 64, false, 7, 30, true, true, 0, 5},
    {"long corridors, exact RGB", 24, 200, 21, true, 12, 0, false, false, 0, 0},
    {"branches, RGB within tolerance", 24, 127, 45, false, 6, 25, false, false, 6, 0},
    {"branches, RGB within tolerance, 8-connected", 24, 70, 70, false, 0, 25, true, false, 6, 8},
    {"long corridors, RGB to border", 24, 257, 17, true, 0, 30, false, true, 0, 0},
    // whole words to the last row's end, which has no bytes to spare past it
    {"branches, exact RGB, rows of whole words", 24, 128, 23, false, 6, 20, false, false, 0, 0},
    {"branches, RGB to border within tolerance", 24, 66, 50, false, 8, 20, true, true, 30, 0},
    {"branches, RGBA exact", 32, 96, 40, false, 10, 20, false, false, 0, 6},
    {"long corridors, RGBA within tolerance, 8-connected", 32, 191, 25, true, 0, 15, true, false, 4, 0},
    {"branches, RGBA to border", 32, 128, 31, false, 5, 15, false, true, 0, 0},
    {"branches, RGBA to border within tolerance", 32, 61, 61, false, 0, 15, true, true, 30, 4},
    {"one column", 8, 1, 40, false, 3, 9, false, false, 0, 0},
    {"one row", 24, 150, 1, true, 2, 9, true, false, 6, 0},
};

} // namespace

TEST(FillMazes, EqualQueueFloodWithItsBoxAndSpans)
{
    std::mt19937 rng(20261217);
    for (const MazeCase &c : kMazeCases) {
        for (int round = 0; round < 6; ++round) {
            const auto m = maze(rng, c.w, c.h, c.newest, c.loops, c.strays);
            auto l = paint(m, c.depth);
            std::vector<std::vector<bool>> pre(size_t(c.h), std::vector<bool>(size_t(c.w), false));
            for (int i = 0; i < c.premarks; ++i) {
                const int x = int(rng() % unsigned(c.w)), y = int(rng() % unsigned(c.h));
                pre[size_t(y)][size_t(x)] = true;
                premark(*l, x, y);
            }
            // Mostly a corridor, sometimes a wall or a marked pixel.
            QPoint seed(1 % c.w, 1 % c.h);
            if (round > 0)
                seed = QPoint(int(rng() % unsigned(c.w)), int(rng() % unsigned(c.h)));
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round << ", seed " << seed.x() << ","
                                            << seed.y());
            const QRgb seedColour = referenceSeedColour(*l, seed.x(), seed.y());
            const auto expect = referenceFlood(
                c.w, c.h, seed, c.eight,
                [&](int x, int y) { return referencePasses(*l, c.toBorder, c.T, seedColour, x, y); },
                [&](int x, int y) { return bool(pre[size_t(y)][size_t(x)]); });
            const FillResult r = fill(*l, seed, c.toBorder, c.T, c.eight);

            AxisParallelRect box;
            bool any = false;
            int wrongMarks = 0;
            std::vector<std::vector<bool>> spans(size_t(c.h), std::vector<bool>(size_t(c.w), false));
            for (const SpanPixel &p : spanPixels(*l))
                spans[size_t(p.image.y())][size_t(p.image.x())] = true;
            int wrongSpans = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const bool e = expect[size_t(y)][size_t(x)];
                    if (e) {
                        box = any ? AxisParallelRect(std::min(box.xmin, x), std::min(box.ymin, y),
                                                     std::max(box.xmax, x), std::max(box.ymax, y))
                                  : AxisParallelRect(x, y, x, y);
                        any = true;
                    }
                    wrongMarks += (e || pre[size_t(y)][size_t(x)]) != marked(*l, x, y);
                    // the spans hold what this fill took, the seed always
                    const bool isSeed = x == seed.x() && y == seed.y();
                    wrongSpans += (isSeed || (e && !pre[size_t(y)][size_t(x)])) != spans[size_t(y)][size_t(x)];
                }
            ASSERT_EQ(wrongMarks, 0);
            ASSERT_EQ(wrongSpans, 0);
            EXPECT_EQ(r.box(), box);
            EXPECT_TRUE(r.regionReady);
            EXPECT_TRUE(paddingClear(*l));
            for (const auto &entry : l->drawingCanvas->spansImageSet.images())
                for (int y = 0; y < int(entry.second->rowsAllocated()); ++y)
                    ASSERT_TRUE(entry.second->row(y).isValid(y)) << y;
        }
    }
}
