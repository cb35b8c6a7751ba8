// The magic wand's fills, its combining clicks and its move mode.
#include "EditRig.h"

#include "image/MaskUtils.h"
#include "engine/DrawOpSet.h"
#include "raster/Tile.h"
#include "tools/MagicWandTool.h"
#include "kplatform.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <array>
#include <vector>

using namespace edittest;

namespace {

struct WandRig {
    Rig rig;
    MagicToolProp panel{nullptr, "magicWandProp", nullptr};
    PropObject props{&panel};
    MagicWandTool tool{&rig.win, &rig.ops, &rig.doc, SelectionTool, &props};

    explicit WandRig(int w = 40, int h = 30, int depth = 24) : rig(w, h, depth) {}

    // Runs the chosen fill on the main layer from (x, y); the filled bits.
    QImage fill(int x, int y, QRect *box = nullptr)
    {
        Layer *L = rig.main();
        tool.mask = newMonoMask(L->pos.width(), L->pos.height());
        tool.mask.fill(0);
        const QRect r = tool.wholeImage ? tool.selectByColorInLayer(x, y, L, L->pos, L->imageBuf)
                                        : tool.seedFill(x, y, L, L->pos, L->imageBuf);
        if (box)
            *box = r;
        QImage m = tool.mask;
        tool.mask = QImage();
        return m;
    }
    void click(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton)
    {
        tool.mousePressed(press(x, y, b, m), nullptr);
        tool.mouseReleased(release(x, y, b, m), nullptr);
    }
};

int countBits(const QImage &m)
{
    int n = 0;
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x)
            n += isSetIn1BitImage(m, x, y);
    return n;
}

void paint(Layer *l, const QRect &r, uint32_t v)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            l->imageBuf.setPixel(x, y, v);
}

// The area a flood fill from (sx, sy) reaches, breadth first: pixels whose
// channels differ from the seed's by at most 3 x tolerance in sum.
std::vector<std::vector<bool>> floodReference(const KanvoxImage &img, int sx, int sy, int tolerance, bool eight)
{
    const int w = img.width(), h = img.height();
    std::vector<std::vector<bool>> in(size_t(h), std::vector<bool>(size_t(w), false));
    const QRgb seed = img.pixel(sx, sy);
    const auto matches = [&](int x, int y) {
        const QRgb q = img.pixel(x, y);
        return std::abs(qRed(q) - qRed(seed)) + std::abs(qGreen(q) - qGreen(seed)) +
                   std::abs(qBlue(q) - qBlue(seed)) <=
               3 * tolerance;
    };
    std::vector<QPoint> queue{QPoint(sx, sy)};
    in[size_t(sy)][size_t(sx)] = true;
    for (size_t i = 0; i < queue.size(); ++i) {
        const QPoint p = queue[i];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0))
                    continue;
                const int x = p.x() + dx, y = p.y() + dy;
                if (x < 0 || y < 0 || x >= w || y >= h || in[size_t(y)][size_t(x)] || !matches(x, y))
                    continue;
                in[size_t(y)][size_t(x)] = true;
                queue.push_back(QPoint(x, y));
            }
    }
    return in;
}

} // namespace

TEST(MagicWand, EightWayFillStaysInsideTheLastRow)
{
    // A full-width run on the last row: its eight-way spans reach column
    // W, past the row and, on the last row, past the image and the mask.
    WandRig w(32, 3, 8);
    Layer *l = w.rig.main();
    for (int y = 0; y < 3; ++y)
        std::fill_n(l->imageBuf.scanLine(y), 32, uint8_t(1));
    l->imageBuf.scanLine(0)[31] = 0;
    l->imageBuf.scanLine(2)[0] = 0;
    w.panel.eightWayBox->setChecked(true);
    QRect box;
    EXPECT_EQ(countBits(w.fill(31, 0, &box)), 1);
    EXPECT_EQ(box, QRect(31, 0, 1, 1));
    const QImage m = w.fill(0, 0, &box);
    EXPECT_EQ(countBits(m), 3 * 32 - 2);
    EXPECT_FALSE(isSetIn1BitImage(m, 0, 2));
    EXPECT_EQ(box, QRect(0, 0, 32, 3));
}

TEST(MagicWand, SeedFillAgreesWithABreadthFirstFill)
{
    // Random fields of three colours, two of them within a tolerance of 4,
    // at widths around the mask's 32-bit words; the last rounds mostly of
    // the first colour, in runs that fill whole bytes of the mask.
    kp_srand(2026);
    const QRgb colours[3] = {0xff101010, 0xff141414, 0xfff0f0f0};
    for (int depth : {8, 24, 32})
        for (int width : {1, 2, 31, 32, 33, 63, 64, 65, 96})
            for (int height : {1, 2, 3, 6}) {
                WandRig w(width, height, depth);
                Layer *l = w.rig.main();
                KanvoxImage &img = l->imageBuf;
                if (depth == 8)
                    for (int i = 0; i < 3; ++i)
                        img.setColor(i, colours[i]);
                for (int round = 0; round < 6; ++round) {
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x) {
                            const int c = kp_rand() % (round < 4 ? 5 : 40) < (round < 4 ? 3 : 38) ? 0
                                                                                                  : 1 + kp_rand() % 2;
                            if (depth == 8)
                                img.scanLine(y)[x] = uint8_t(c);
                            else
                                img.setPixel(x, y, colours[c]);
                        }
                    const int sx = kp_rand() % width, sy = kp_rand() % height;
                    for (bool eight : {false, true})
                        for (int tolerance : {0, 4}) {
                            w.panel.eightWayBox->setChecked(eight);
                            w.panel.toleranceSpin->setValue(tolerance);
                            QRect box;
                            const QImage m = w.fill(sx, sy, &box);
                            const auto expected = floodReference(img, sx, sy, tolerance, eight);
                            int wrong = 0;
                            QRect bounds;
                            for (int y = 0; y < height; ++y)
                                for (int x = 0; x < width; ++x) {
                                    wrong += isSetIn1BitImage(m, x, y) != expected[size_t(y)][size_t(x)];
                                    if (expected[size_t(y)][size_t(x)])
                                        bounds |= QRect(x, y, 1, 1);
                                }
                            EXPECT_EQ(wrong, 0) << depth << "-bit " << width << "x" << height << " seed " << sx
                                                << "," << sy << (eight ? " 8-way" : " 4-way") << " tolerance "
                                                << tolerance;
                            EXPECT_EQ(box, bounds);
                        }
                }
            }
}

TEST(MagicWand, ToleranceIsTheSumOfChannelDifferences)
{
    struct Case {
        int tolerance;
        uint32_t neighbour;
        bool taken;
    } cases[] = {{0, 0xff646464, true},  {0, 0xff646465, false}, {10, 0xff6e6e6e, true},
                 {10, 0xff6f6e6e, false}, {10, 0xff5a5a5a, true}, {1, 0xff656565, true}};
    for (const Case &c : cases) {
        WandRig w;
        Layer *l = w.rig.main();
        paint(l, l->pos, 0xff000000);
        paint(l, QRect(5, 5, 10, 10), 0xff646464);
        paint(l, QRect(15, 5, 10, 10), c.neighbour);
        w.panel.toleranceSpin->setValue(c.tolerance);
        const QImage m = w.fill(7, 7);
        EXPECT_EQ(countBits(m), c.taken ? 200 : 100) << c.tolerance << " " << std::hex << c.neighbour;
        EXPECT_TRUE(isSetIn1BitImage(m, 14, 14));
        EXPECT_FALSE(isSetIn1BitImage(m, 4, 5));
    }
}

TEST(MagicWand, ToleranceZeroComparesAlphaOnRgba)
{
    WandRig w(20, 10, 32);
    Layer *l = w.rig.main();
    ASSERT_EQ(l->imageBuf.type(), RGBA);
    paint(l, l->pos, 0x80102030);
    paint(l, QRect(10, 0, 10, 10), 0x81102030);
    EXPECT_EQ(countBits(w.fill(2, 2)), 100);
}

// At tolerance 0, eight pixels taken at once are compared byte for byte: a
// pixel one off in any byte, anywhere among the eight, stops the fill.
TEST(MagicWand, ToleranceZeroStopsAtAPixelOneOffInAnyByte)
{
    for (const int depth : {24, 32})
        for (int k = 8; k < 16; ++k) {
            WandRig w(24, 1, depth);
            Layer *l = w.rig.main();
            paint(l, l->pos, 0x80102030);
            const int bpp = depth / 8;
            for (int b = 0; b < bpp; ++b) {
                uchar &byte = l->imageBuf.scanLine(0)[k * bpp + b];
                byte ^= 1;
                EXPECT_EQ(countBits(w.fill(0, 0)), k) << depth << "-bit, pixel " << k << ", byte " << b;
                byte ^= 1;
            }
        }
}

TEST(MagicWand, EightWayJoinsCornerTouchingAreas)
{
    for (bool eight : {false, true}) {
        WandRig w;
        Layer *l = w.rig.main();
        paint(l, l->pos, 0xff000000);
        paint(l, QRect(2, 2, 5, 5), 0xffffffff);
        paint(l, QRect(7, 7, 5, 5), 0xffffffff);
        paint(l, QRect(12, 2, 5, 5), 0xffffffff); // touches the second at a corner
        w.panel.eightWayBox->setChecked(eight);
        QRect box;
        EXPECT_EQ(countBits(w.fill(3, 3, &box)), eight ? 75 : 25);
        EXPECT_EQ(box, eight ? QRect(2, 2, 15, 10) : QRect(2, 2, 5, 5));
    }
}

TEST(MagicWand, IndexModeSpreadsOverAllButTheBackgroundIndex)
{
    WandRig w(40, 30, 8);
    Layer *l = w.rig.main();
    l->bgNum = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            l->imageBuf.scanLine(y)[x] = uint8_t(x == 20 || y == 20 ? 0 : 1 + (x + y) % 3);
    w.panel.indexBorderBox->setChecked(true);
    for (int t : {0, 128}) {
        w.panel.toleranceSpin->setValue(t);
        EXPECT_EQ(countBits(w.fill(5, 5)), 20 * 20) << t;
    }
    // a seed on the background index selects nothing, whatever lies next
    // to it: a vertical and a horizontal line of it
    for (QPoint seed : {QPoint(20, 5), QPoint(5, 20), QPoint(30, 20), QPoint(20, 20)}) {
        QRect box;
        EXPECT_EQ(countBits(w.fill(seed.x(), seed.y(), &box)), 0) << seed.x() << "," << seed.y();
        EXPECT_TRUE(box.isEmpty());
    }
    w.click(5, 20);
    EXPECT_EQ(w.rig.doc.count, 1);
    // the mode is for 8-bit layers only
    w.panel.indexBorderBox->setChecked(false);
    w.panel.toleranceSpin->setValue(0);
    EXPECT_LT(countBits(w.fill(5, 5)), 20 * 20);
}

TEST(MagicWand, WholeLayerModeTakesEveryMatch)
{
    WandRig w;
    Layer *l = w.rig.main();
    paint(l, l->pos, 0xff000000);
    paint(l, QRect(1, 1, 3, 3), 0xffff0000);
    paint(l, QRect(30, 20, 4, 4), 0xffff0000);
    w.panel.wholeImageBox->setChecked(true);
    ASSERT_TRUE(w.tool.wholeImage);
    QRect box;
    EXPECT_EQ(countBits(w.fill(2, 2, &box)), 9 + 16);
    EXPECT_EQ(box, QRect(0, 0, 40, 30));
    // the new selection spans the whole layer
    w.click(2, 2);
    ASSERT_EQ(w.rig.doc.count, 2);
    EXPECT_EQ(w.rig.layer()->pos, QRect(0, 0, 40, 30));
    EXPECT_EQ(w.rig.records, std::vector<LayerChangeType>{CreateLayer});
}

TEST(MagicWand, SeedOutsideTheLayerSelectsNothing)
{
    WandRig w;
    for (QPoint p : {QPoint(-1, 3), QPoint(40, 3), QPoint(3, 30), QPoint(3, -1)}) {
        QRect box;
        EXPECT_EQ(countBits(w.fill(p.x(), p.y(), &box)), 0);
        EXPECT_TRUE(box.isEmpty());
    }
}

TEST(MagicWand, MazeOfOnePixelCorridorsIsSelectedWhole)
{
    const int n = 2000;
    WandRig w(n, n, 8);
    Layer *l = w.rig.main();
    // a serpentine: every other row open, joined alternately at either end
    int open = 0;
    for (int y = 0; y < n; ++y) {
        uint8_t *row = l->imageBuf.scanLine(y);
        for (int x = 0; x < n; ++x) {
            const bool wall = y % 2 == 1 && (y % 4 == 1 ? x != n - 1 : x != 0);
            row[x] = wall ? 1 : 0;
            open += !wall;
        }
    }
    const QImage m = w.fill(0, 0);
    EXPECT_EQ(countBits(m), open);
    EXPECT_TRUE(isSetIn1BitImage(m, 0, n - 2));
}

// The selection a click makes has its outline traced once, where it lies,
// and the segments are those a trace of its mask gives; an area whose
// outline is its box keeps the four segments of that box.
TEST(MagicWand, AClickTracesTheSelectionsOutlineOnce)
{
    struct Case {
        const char *name;
        QRect a, b; // red areas on black, joined
        int segments;
    } const cases[] = {
        {"ragged", QRect(5, 5, 20, 6), QRect(12, 8, 5, 20), 8},
        {"box", QRect(5, 5, 20, 6), QRect(5, 5, 20, 6), 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WandRig w(60, 40);
        Layer *l = w.rig.main();
        paint(l, l->pos, 0xff000000);
        paint(l, c.a, 0xff640000);
        paint(l, c.b, 0xff640000);
        w.click(6, 6);
        ASSERT_EQ(w.rig.doc.count, 2);
        Layer *made = w.rig.layer();
        ASSERT_EQ(made->geometry, Layer::FreehandSegment);
        EXPECT_EQ(made->outlineTraces, c.segments == 4 ? 2 : 1);
        ASSERT_EQ(made->numBoundSeg, c.segments);
        std::vector<std::array<int32_t, 4>> kept;
        for (int32_t i = 0; i < made->numBoundSeg; ++i) {
            const BoundSeg &g = made->ptsBoundary[size_t(i)];
            kept.push_back({g.x1, g.y1, g.x2, g.y2});
        }
        made->setGeometry(Layer::FreehandSegment);
        ASSERT_EQ(made->numBoundSeg, c.segments);
        for (int32_t i = 0; i < made->numBoundSeg; ++i) {
            const BoundSeg &g = made->ptsBoundary[size_t(i)];
            EXPECT_EQ(kept[size_t(i)], (std::array<int32_t, 4>{g.x1, g.y1, g.x2, g.y2})) << i;
        }
    }
}

TEST(MagicWand, CombiningClicksChangeAnUnmovedSelection)
{
    struct Case {
        Qt::KeyboardModifiers mods;
        bool inFirstOnly, inSecond;
    } cases[] = {{Qt::ShiftModifier, true, true}, {Qt::ControlModifier, true, false},
                 {Qt::ShiftModifier | Qt::ControlModifier, false, true}};
    for (const Case &c : cases) {
        WandRig w(60, 40);
        Layer *l = w.rig.main();
        paint(l, l->pos, 0xff000000);
        paint(l, QRect(5, 5, 20, 20), 0xff640000);
        paint(l, QRect(15, 15, 20, 20), 0xff6e0000);
        w.panel.toleranceSpin->setValue(4); // both reds
        w.click(6, 6);
        ASSERT_EQ(w.rig.doc.count, 2);
        ASSERT_EQ(w.rig.layer()->type, SelectionLayer);
        ASSERT_TRUE(w.rig.doc.pointVisible(33, 33));
        w.panel.toleranceSpin->setValue(0); // the second red only
        w.tool.mouseMoved(move(30, 30, c.mods), nullptr); // back to select mode
        w.rig.records.clear();
        w.click(30, 30, c.mods);
        EXPECT_EQ(w.rig.records, std::vector<LayerChangeType>({MoveLayer, ChangeLayerImage}));
        EXPECT_EQ(w.rig.doc.count, 2);
        EXPECT_EQ(w.rig.doc.pointVisible(6, 6), c.inFirstOnly) << int(c.mods);
        EXPECT_EQ(w.rig.doc.pointVisible(33, 33), c.inSecond) << int(c.mods);
        EXPECT_EQ(w.rig.doc.pointVisible(20, 20), c.inSecond) << int(c.mods);
        EXPECT_FALSE(w.rig.doc.pointVisible(50, 35));
    }
}

TEST(MagicWand, CombiningClickOnAMovedSelectionChangesNothing)
{
    WandRig w(60, 40);
    Layer *l = w.rig.main();
    paint(l, l->pos, 0xff000000);
    paint(l, QRect(5, 5, 10, 10), 0xffff0000);
    w.click(6, 6);
    ASSERT_EQ(w.rig.doc.count, 2);
    w.rig.layer()->setMoved();
    ASSERT_TRUE(w.rig.layer()->moved);
    w.rig.records.clear();
    const QRect before = w.rig.layer()->pos;
    w.click(30, 30, Qt::ShiftModifier); // back to select mode only
    w.click(30, 30, Qt::ShiftModifier);
    EXPECT_EQ(std::count(w.rig.records.begin(), w.rig.records.end(), ChangeLayerImage), 0);
    EXPECT_EQ(w.rig.layer()->pos, before);
}

TEST(MagicWand, ModifierClickInMoveModeOnlyReturnsToSelectMode)
{
    WandRig w(60, 40);
    Layer *l = w.rig.main();
    paint(l, l->pos, 0xff000000);
    paint(l, QRect(5, 5, 10, 10), 0xffff0000);
    paint(l, QRect(30, 5, 10, 10), 0xff00ff00);
    w.click(6, 6);
    ASSERT_EQ(w.tool.moveMode, 1);
    w.rig.records.clear();
    w.click(31, 6, Qt::ShiftModifier);
    EXPECT_EQ(w.tool.moveMode, 0);
    EXPECT_TRUE(w.rig.records.empty());
    EXPECT_FALSE(w.rig.doc.pointVisible(31, 6));
    w.click(31, 6, Qt::ShiftModifier); // now it combines
    EXPECT_TRUE(w.rig.doc.pointVisible(31, 6));
    EXPECT_TRUE(w.rig.doc.pointVisible(6, 6));
}

TEST(MagicWand, SecondPlainClickHandsOverToTheLayerMoveTool)
{
    WandRig w(60, 40);
    std::vector<std::string> log;
    toolstest::RecordingTool moveTool(&w.rig.win, SelectionTool, &log, "move");
    w.rig.win.moveTool = &moveTool;
    Layer *l = w.rig.main();
    paint(l, l->pos, 0xff000000);
    paint(l, QRect(5, 5, 10, 10), 0xffff0000);
    QSignalSpy close(&w.tool, &MagicWandTool::closeSig);
    w.click(6, 6);
    EXPECT_EQ(close.count(), 0);
    EXPECT_TRUE(w.rig.win.selectionSet.empty());
    w.rig.records.clear();
    w.click(7, 7); // inside: a move step, then the hand-over
    ASSERT_EQ(close.count(), 1);
    EXPECT_EQ(close.at(0).at(0).value<ToolBase *>(), &moveTool);
    EXPECT_EQ(w.rig.records, std::vector<LayerChangeType>{MoveLayer});
    EXPECT_TRUE(w.rig.win.selectionSet.empty());
    w.click(50, 30); // outside
    EXPECT_EQ(close.count(), 2);
}

TEST(MagicWand, RightClickOutsideDropsTheSelection)
{
    WandRig w(60, 40);
    Layer *l = w.rig.main();
    paint(l, l->pos, 0xff000000);
    paint(l, QRect(5, 5, 10, 10), 0xffff0000);
    w.click(6, 6);
    ASSERT_EQ(w.rig.doc.count, 2);
    w.click(50, 30, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(w.rig.doc.count, 1);
}

TEST(MagicWand, DragMovesTheSelection)
{
    WandRig w(60, 40);
    Layer *l = w.rig.main();
    paint(l, l->pos, 0xff000000);
    paint(l, QRect(5, 5, 10, 10), 0xffff0000);
    w.click(6, 6);
    const QRect before = w.rig.layer()->pos;
    w.tool.mousePressed(press(7, 7), nullptr);
    EXPECT_EQ(w.rig.win.selectionSet.count(w.rig.layer()), 1u);
    w.tool.mouseMoved(move(10, 9), nullptr);
    EXPECT_EQ(w.rig.layer()->pos, before.translated(3, 2));
    w.tool.mouseReleased(release(10, 9), nullptr);
    EXPECT_TRUE(w.rig.win.selectionSet.empty());
}

TEST(MagicWand, RefusedLayerBeepsAndRecordsNothing)
{
    WandRig w(60, 40);
    while (w.rig.doc.count < KanvoxDoc::maxLayers)
        ASSERT_TRUE(w.rig.doc.createBlankLayer(4, 4, 8, 0xff000000, 4));
    w.rig.doc.selectLayer(0);
    w.tool.updateLayerState();
    w.rig.records.clear();
    w.click(30, 30);
    EXPECT_EQ(w.rig.doc.count, KanvoxDoc::maxLayers);
    EXPECT_TRUE(w.rig.records.empty());
}

// A selection with a large box is made under the wait cursor (seen when its
// layer is made), and one with a long outline is painted under it (seen at
// its refresh); a small one does not flicker it. It is gone after.
TEST(MagicWand, LargeSelectionsAreMadeUnderTheWaitCursor)
{
    const auto comb = [](Layer *l) { // 8 teeth: a box of 40 x 5, a long outline
        paint(l, QRect(0, 0, 40, 1), 0xff102030u);
        for (int x = 0; x < 40; x += 5)
            paint(l, QRect(x, 1, 2, 4), 0xff102030u);
    };
    struct Case {
        const char *name;
        std::function<void(Layer *)> picture;
        bool atMaking, atRefresh;
    } const cases[] = {
        {"small", [](Layer *l) { paint(l, QRect(0, 0, 10, 10), 0xff102030u); }, false, false},
        {"large box", [](Layer *l) { paint(l, QRect(0, 0, 20, 15), 0xff102030u); }, true, true},
        {"long outline", comb, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WandRig w;
        w.tool.waitCursorPixels = 250;
        w.tool.waitCursorSegments = 30; // the comb has 34, the small square 4
        c.picture(w.rig.main());
        const auto waiting = [] {
            const QCursor *cursor = QGuiApplication::overrideCursor();
            return cursor && cursor->shape() == Qt::WaitCursor;
        };
        std::vector<bool> atMaking, atRefresh;
        QObject::connect(&w.rig.doc, &KanvoxDoc::newLayerSig, [&] { atMaking.push_back(waiting()); });
        QObject::connect(&w.rig.doc, &KanvoxDoc::refreshSig, [&] { atRefresh.push_back(waiting()); });
        w.click(2, 0);
        ASSERT_EQ(w.rig.doc.count, 2);
        EXPECT_EQ(atMaking, std::vector<bool>{c.atMaking});
        ASSERT_FALSE(atRefresh.empty());
        EXPECT_EQ(atRefresh.back(), c.atRefresh) << w.rig.doc.currentLayer()->numBoundSeg;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

// An area of one colour is taken eight pixels at a time, with and without a
// tolerance, at every depth: most of its pixels are never tested alone.
TEST(MagicWand, AreasOfOneColourAreTakenEightPixelsAtATime)
{
    const int W = 61, H = 16;
    for (const int depth : {8, 24, 32})
        for (const int tolerance : {0, 4}) {
            SCOPED_TRACE(testing::Message() << depth << "-bit tolerance " << tolerance);
            WandRig w(W, H, depth);
            w.panel.toleranceSpin->setValue(tolerance);
            w.tool.pixelTests = 0;
            QRect box;
            EXPECT_EQ(countBits(w.fill(29, 7, &box)), W * H);
            EXPECT_EQ(box, QRect(0, 0, W, H));
            EXPECT_LT(w.tool.pixelTests, W * H / 2);
        }
}

namespace {

// The area a flood fill from (sx, sy) reaches over a w x h grid, breadth
// first, through the points that pass ok.
std::vector<std::vector<bool>> floodBy(int w, int h, int sx, int sy, bool eight, const std::function<bool(int, int)> &ok)
{
    std::vector<std::vector<bool>> in(size_t(h), std::vector<bool>(size_t(w), false));
    if (!ok(sx, sy))
        return in;
    std::vector<QPoint> queue{QPoint(sx, sy)};
    in[size_t(sy)][size_t(sx)] = true;
    for (size_t i = 0; i < queue.size(); ++i)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0))
                    continue;
                const int x = queue[i].x() + dx, y = queue[i].y() + dy;
                if (x < 0 || y < 0 || x >= w || y >= h || in[size_t(y)][size_t(x)] || !ok(x, y))
                    continue;
                in[size_t(y)][size_t(x)] = true;
                queue.push_back(QPoint(x, y));
            }
    return in;
}

} // namespace

// On a tiled layer the fill takes what a fill through the point-by-point
// tile map takes, and the whole-layer mode every pixel the map shows in
// colour, over plain, mirrored and offset repeats, in every mode,
TEST(MagicWand, TiledFillTakesWhatThePointMapShows)
{
    const QRgb colours[3] = {0xff101010, 0xff141414, 0x80f0f0f0};
    struct Repeat {
        const char *name;
        int tx, ty;
        Fraction ox, oy;
        bool mirror;
        int w, h, others; // in 20 pixels, others of the other colours
        int dots = 0;     // and this many single pixels of another colour
    } const repeats[] = {
        {"3 x 2", 3, 2, {}, {}, false, 13, 7, 8},
        {"3 x 2 mirrored", 3, 2, {}, {}, true, 13, 7, 8},
        {"rows moved by 1/3", 3, 3, {1, 3}, {}, true, 13, 7, 8},
        {"columns moved by 1/2", 2, 3, {}, {1, 2}, true, 13, 7, 8},
        // long runs of one colour, taken eight pixels at a time
        {"wide, mirrored", 3, 2, {}, {}, true, 37, 5, 1},
        {"wide, rows moved by 1/3", 3, 2, {1, 3}, {}, true, 37, 5, 1},
        // runs of one colour longer than 64 pixels, a few pixels apart
        {"very wide, mirrored", 3, 2, {}, {}, true, 203, 3, 0, 7},
        {"very wide, rows moved by 1/3", 3, 2, {1, 3}, {}, true, 203, 3, 0, 7},
    };
    kp_srand(77);
    for (const Repeat &rp : repeats)
        for (int depth : {8, 24, 32}) {
            SCOPED_TRACE(testing::Message() << rp.name << " " << depth << "-bit");
            const int w = rp.w, h = rp.h;
            WandRig wr(w, h, depth);
            Layer *l = wr.rig.main();
            KanvoxImage &img = l->imageBuf;
            if (depth == 8)
                for (int i = 0; i < 3; ++i)
                    img.setColor(i, colours[i]);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int c = kp_rand() % 20 >= rp.others ? 0 : 1 + kp_rand() % 2;
                    if (depth == 8)
                        img.scanLine(y)[x] = uint8_t(c);
                    else
                        img.setPixel(x, y, colours[c]);
                }
            for (int d = 0; d < rp.dots; ++d) {
                const int x = (61 + 23 * d) % w, y = d % h;
                if (depth == 8)
                    img.scanLine(y)[x] = 2;
                else
                    img.setPixel(x, y, colours[2]);
            }
            l->setTiles(rp.tx, rp.ty, rp.ox, rp.oy, 0, 0);
            if (rp.mirror) {
                l->tileList[1].mirrorHor = true;
                l->tileList[size_t(rp.tx)].mirrorVert = true;
                l->tileList[size_t(rp.tx) + 1].mirrorHor = l->tileList[size_t(rp.tx) + 1].mirrorVert = true;
            }
            l->setUseTiles(true);
            const int W = l->pos.width(), H = l->pos.height();
            ASSERT_EQ(W, w * rp.tx);
            for (int round = 0; round < 3; ++round) {
                const int sx = kp_rand() % W, sy = kp_rand() % H;
                for (bool eight : {false, true})
                    for (int tolerance : {0, 4})
                        for (int mode = 0; mode < 3; ++mode) {
                            // the whole-layer mode does not use the index mode
                            const bool index = mode == 1, whole = mode == 2;
                            if ((index && (depth != 8 || tolerance)) || (whole && eight))
                                continue;
                            wr.panel.eightWayBox->setChecked(eight);
                            wr.panel.toleranceSpin->setValue(tolerance);
                            wr.panel.indexBorderBox->setChecked(index || (whole && depth == 8));
                            wr.tool.wholeImage = whole;
                            l->bgNum = 2;
                            const QPoint s = mapMainLayerPointToTile(l, sx + l->pos.left(), sy + l->pos.top());
                            const QRgb seed = img.pixel(s.x(), s.y());
                            const auto ok = [&](int x, int y) {
                                const QPoint p = mapMainLayerPointToTile(l, x + l->pos.left(), y + l->pos.top());
                                if (index)
                                    return img.scanLine(p.y())[p.x()] != l->bgNum;
                                const QRgb q = img.pixel(p.x(), p.y());
                                int d = std::abs(qRed(q) - qRed(seed)) + std::abs(qGreen(q) - qGreen(seed)) +
                                        std::abs(qBlue(q) - qBlue(seed));
                                if (depth == 32)
                                    d += std::abs(qAlpha(q) - qAlpha(seed));
                                return d <= 3 * tolerance;
                            };
                            std::vector<std::vector<bool>> expected;
                            if (whole) {
                                expected.assign(size_t(H), std::vector<bool>(size_t(W), false));
                                for (int y = 0; y < H; ++y)
                                    for (int x = 0; x < W; ++x)
                                        expected[size_t(y)][size_t(x)] = ok(x, y);
                            } else {
                                expected = floodBy(W, H, sx, sy, eight, ok);
                            }
                            const QImage m = wr.fill(sx, sy);
                            int wrong = 0;
                            for (int y = 0; y < H; ++y)
                                for (int x = 0; x < W; ++x) {
                                    wrong += isSetIn1BitImage(m, x, y) != expected[size_t(y)][size_t(x)];
                                }
                            EXPECT_EQ(wrong, 0) << "seed " << sx << "," << sy << (eight ? " 8-way" : " 4-way")
                                                << " tolerance " << tolerance << (index ? " index" : "")
                                                << (whole ? " whole layer" : "");
                        }
            }
            wr.tool.wholeImage = false;
        }
}

// A tiled layer of one colour is filled whole with a tile look-up per run
// of a row that shows one tile, not one per pixel, and one colour test per
// pixel of the tile's image, not one per pixel shown.
TEST(MagicWand, TiledFillLooksTilesUpPerRunOfARow)
{
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "plain");
        WandRig wr(50, 20, 24);
        Layer *l = wr.rig.main();
        l->setTiles(4, 3, {1, 3}, {}, 0, 0);
        if (mirror)
            for (Tile &t : l->tileList)
                t.mirrorHor = t.mirrorVert = true;
        l->setUseTiles(true);
        const int W = l->pos.width(), H = l->pos.height();
        wr.tool.tileLookups = 0;
        wr.tool.colourTests = 0;
        EXPECT_EQ(countBits(wr.fill(W / 2, H / 2)), W * H);
        // a row shows at most five tile parts; the fill passes a row at
        // most three times
        EXPECT_LE(wr.tool.tileLookups, int64_t(3) * 5 * H);
        EXPECT_GT(wr.tool.tileLookups, 0);
        // each pixel of the tile's image is tested once, though the
        // repeat shows it twelve times
        EXPECT_LE(wr.tool.colourTests, int64_t(50) * 20);
        EXPECT_GT(wr.tool.colourTests, 0);
    }
}

// The whole-layer mode on a tiled layer looks the tile up once per run of
// a row that shows one tile, not once per pixel, and tests each pixel of
// the tile's image once.
TEST(MagicWand, TiledWholeLayerModeLooksTilesUpPerRunOfARow)
{
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "plain");
        WandRig wr(50, 20, 24);
        Layer *l = wr.rig.main();
        paint(l, QRect(0, 0, 25, 20), 0xff204060);
        l->setTiles(4, 3, {1, 3}, {}, 0, 0);
        if (mirror)
            for (Tile &t : l->tileList)
                t.mirrorHor = t.mirrorVert = true;
        l->setUseTiles(true);
        wr.tool.wholeImage = true;
        const int W = l->pos.width(), H = l->pos.height();
        wr.tool.tileLookups = 0;
        wr.tool.colourTests = 0;
        EXPECT_EQ(countBits(wr.fill(0, 0)), W * H / 2);
        // a row shows at most five tile parts
        EXPECT_LE(wr.tool.tileLookups, int64_t(5) * H);
        EXPECT_GT(wr.tool.tileLookups, 0);
        // each pixel of the tile's image is tested once
        EXPECT_LE(wr.tool.colourTests, int64_t(50) * 20);
        EXPECT_GT(wr.tool.colourTests, 0);
    }
}
