#include "EngineFakes.h"
#include "window_double.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/KanvoxDraw.h"

#include <gtest/gtest.h>

namespace {

QRect corners(int x0, int y0, int x1, int y1)
{
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// A 100 x 50 image at (pos) with the given tiles (first rectangles relative
// to the layer position).
struct RefreshFixture {
    KanvoxDoc doc;
    RecordingView view;
    testsupport::TestWindow window;
    Layer layer;
    KanvoxDraw engine{&window, &doc, &view};

    explicit RefreshFixture(QPoint pos = QPoint(0, 0))
    {
        layer.imageBuf.create(100, 50, 8);
        layer.pos = QRect(pos, QSize(100, 50));
        layer.valid = true;
        doc.layers[0] = &layer;
        doc.count = 1;
        engine.layerChangedSlot(&layer);
    }
    ~RefreshFixture()
    {
        doc.layers[0] = nullptr;
        doc.count = 0;
    }
    Tile &addTile(QRect first, QRect second = QRect())
    {
        if (!layer.useTiles)
            layer.tileList.clear();
        layer.useTiles = true;
        Tile t;
        t.posMain = first;
        t.posSecond = second;
        layer.tileList.push_back(t);
        return layer.tileList.back();
    }
};

} // namespace

TEST(ScreenRefresh, MainLayerRectToViewContents)
{
    RefreshFixture f;
    struct Case {
        double zx, zy;
        QRect in;
        QRect out;
    };
    const Case cases[] = {
        {1.0, 1.0, QRect(3, 4, 5, 6), corners(3, 4, 7, 9)},
        {2.0, 2.0, QRect(3, 4, 5, 6), corners(6, 8, 15, 19)},
        // Below zoom 1 the far edges reach two pixels further.
        {0.5, 0.5, QRect(3, 4, 5, 6), corners(1, 2, 5, 6)},
        {2.0, 0.5, QRect(3, 4, 5, 6), corners(6, 2, 15, 6)},
    };
    for (const Case &c : cases) {
        f.engine.zoomChangedSlot(c.zx, c.zy);
        EXPECT_EQ(f.engine.imageRectToScreen(c.in), c.out) << c.zx << " " << c.zy;
    }
}

TEST(ScreenRefresh, BorderCrosshairAndInactive)
{
    RefreshFixture f;
    f.engine.screenRefresh(10, 10, 1, 1, 2);
    EXPECT_EQ(f.view.all(), QRegion(corners(8, 8, 12, 12)));

    f.view.clear();
    f.window.crosshair = true;
    f.engine.zoomChangedSlot(2.0, 2.0);
    f.engine.screenRefresh(QRect(10, 10, 1, 1), 2);
    EXPECT_EQ(f.view.all(), QRegion(corners(0, 0, 199, 159)));
    f.window.crosshair = false;

    f.view.clear();
    f.engine.refreshEverything();
    EXPECT_EQ(f.view.all(), QRegion(corners(0, 0, 199, 159)));

    f.view.clear();
    f.engine.layerChangedSlot(nullptr);
    f.engine.screenRefresh(1, 1, 4, 4);
    f.engine.screenRefresh(QRect(0, 0, 5, 5), QRect(1, 1, 5, 5), 0);
    EXPECT_TRUE(f.view.nothing());
    // The repeat forms do not ask whether the engine is active.
    f.addTile(QRect(0, 0, 100, 50));
    f.engine.screenRefreshRepeat(&f.layer, 1, 1, 2, 2);
    EXPECT_FALSE(f.view.nothing());
}

TEST(ScreenRefresh, OldAndNewRectangle)
{
    RefreshFixture f;
    f.engine.screenRefresh(QRect(0, 0, 10, 10), QRect(2, 3, 4, 4), 0);
    // The new rectangle and the strips of the old one it leaves.
    const QRegion expected = QRegion(2, 3, 4, 4) + QRegion(0, 0, 2, 10) + QRegion(0, 0, 10, 3) +
                             QRegion(6, 0, 4, 10) + QRegion(0, 7, 10, 3);
    EXPECT_EQ(f.view.all(), expected);
    EXPECT_EQ(f.view.rects.size(), 5u);

    f.view.clear();
    f.engine.screenRefresh(QRect(3, 3, 2, 2), QRect(0, 0, 10, 10), 0);
    ASSERT_EQ(f.view.rects.size(), 1u);
    EXPECT_EQ(f.view.rects[0], QRect(0, 0, 10, 10));
}

TEST(ScreenRefresh, RepeatRegionOverTiles)
{
    {
        RefreshFixture f;
        // Untiled: the repeat forms refresh nothing.
        f.engine.screenRefreshRepeat(1, 1, 5, 5);
        f.engine.screenRefreshRepeat(QRegion(0, 0, 3, 3));
        EXPECT_TRUE(f.view.nothing());
        EXPECT_TRUE(f.engine.computeScreenRefreshRepeatRegion(nullptr, 0, 0, 1, 1).isEmpty());
    }
    {
        RefreshFixture f(QPoint(7, 3));
        for (int i = 0; i < 4; ++i)
            f.addTile(QRect((i % 2) * 100, (i / 2) * 50, 100, 50));
        const QRegion r = f.engine.computeScreenRefreshRepeatRegion(&f.layer, 1, 2, 3, 4);
        EXPECT_EQ(r, QRegion(8, 5, 3, 4) + QRegion(108, 5, 3, 4) + QRegion(8, 55, 3, 4) + QRegion(108, 55, 3, 4));
        EXPECT_EQ(r.rectCount(), 4);
    }
    {
        RefreshFixture f;
        f.addTile(QRect(200, 0, 100, 50)).mirrorHor = true;
        f.addTile(QRect(0, 100, 100, 50)).mirrorVert = true;
        const QRegion r = f.engine.computeScreenRefreshRepeatRegion(&f.layer, QRect(0, 0, 5, 2));
        EXPECT_EQ(r, QRegion(295, 0, 5, 2) + QRegion(0, 148, 5, 2));
    }
}

TEST(ScreenRefresh, RepeatRegionOfWrappingTiles)
{
    RefreshFixture f;
    // The tile starts at x 250 of a 300-wide document and wraps to x 0.
    const QRect second(0, 0, 50, 50);
    f.addTile(QRect(250, 0, 100, 50), second);
    // 3 pixels beyond the right edge: a piece at x 0, same rows.
    QRegion r = f.engine.computeScreenRefreshRepeatRegion(&f.layer, 97, 10, 6, 4);
    EXPECT_EQ(r, QRegion(347, 10, 6, 4) + QRegion(0, 10, 3, 4));

    // Beyond the bottom edge only.
    r = f.engine.computeScreenRefreshRepeatRegion(&f.layer, 10, 48, 4, 5);
    EXPECT_EQ(r, QRegion(260, 48, 4, 5) + QRegion(260, 0, 4, 3));

    // Beyond both: right, bottom and the corner piece.
    r = f.engine.computeScreenRefreshRepeatRegion(&f.layer, 98, 49, 4, 3);
    EXPECT_EQ(r, QRegion(348, 49, 4, 3) + QRegion(0, 49, 2, 3) + QRegion(348, 0, 4, 2) + QRegion(0, 0, 2, 2));

    // Without a second rectangle the tile does not wrap.
    f.layer.tileList[0].posSecond = QRect();
    r = f.engine.computeScreenRefreshRepeatRegion(&f.layer, 97, 10, 6, 4);
    EXPECT_EQ(r, QRegion(347, 10, 6, 4));
}

TEST(ScreenRefresh, LayerRegionPlusExtraAndMainLayerRects)
{
    RefreshFixture f(QPoint(10, 20));
    f.engine.refreshLayerRegionAndExtra(QRegion(1, 1, 2, 2), QRegion(0, 0, 3, 3));
    EXPECT_EQ(f.view.all(), QRegion(11, 21, 2, 2) + QRegion(0, 0, 3, 3));

    f.view.clear();
    f.engine.refreshMainLayerRectRepeat(5, 6, 7, 8);
    EXPECT_EQ(f.view.all(), QRegion(5, 6, 7, 8));

    // Tiled twice side by side, the second copy mirrored: a main-layer
    // rectangle in the first copy is repainted in both.
    f.view.clear();
    f.addTile(QRect(0, 0, 100, 50));
    f.addTile(QRect(100, 0, 100, 50)).mirrorHor = true;
    f.engine.refreshMainLayerRectRepeat(12, 22, 3, 2);
    EXPECT_EQ(f.view.all(), QRegion(12, 22, 3, 2) + QRegion(205, 22, 3, 2));
}
