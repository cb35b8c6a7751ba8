// A rendered canvas as the X server shows it: zoomed pixels, the grid, a
// transparent colour over the checkerboard and a guide.
#include "view/Ruler.h"

#include "ViewTestUtil.h"

#include "screenshot.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace viewtest;

TEST(Screenshot, ZoomedCanvasWithGridAndGuide)
{

    const std::vector<QRgb> colours = {0xFFC03020, 0xFF2060C0, 0xFFF0F0F0};
    FakeWindow win;
    KanvoxDoc doc{&win};
    // 40 x 30 pixels in 4 x 4 squares of red and blue; index 2 in one square.
    ASSERT_TRUE(doc.createNewLayer(indexedImage(40, 30, colours,
                                                [](int x, int y) {
                                                    if (x >= 8 && x < 12 && y >= 8 && y < 12)
                                                        return 2;
                                                    return ((x / 4) + (y / 4)) % 2;
                                                }),
                                   nullptr, 0, 0));
    doc.mainLayer->transColors[2] = 1;

    QWidget top;
    auto *layout = new QVBoxLayout(&top);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new KanvoxView(&win, &top, &doc);
    auto *ruler = new Ruler(view, Qt::Horizontal, &top);
    layout->addWidget(ruler);
    layout->addWidget(view);
    top.resize(420, 360);
    view->documentChangedSlot();
    view->scale(5, 5, false, 0, 0);
    view->showGrid(true);
    view->setGridColor(0);
    ruler->setRange(0, view->contentsW);
    ruler->setScale(view->scaleX, 1, 0);
    ruler->toggleGuide(QPoint(102, 0)); // image column 20
    ASSERT_TRUE(testsupport::showOnScreen(&top, 10, 10));

    const QImage screen = testsupport::grabScreen();
    EXPECT_FALSE(testsupport::saveScreenshot(screen, QStringLiteral("canvas_view")).isEmpty());
    const QPoint origin = view->inner()->mapToGlobal(QPoint(0, 0));
    auto at = [&](int x, int y) { return screen.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFFu; };

    // Inside image pixel (1, 1): red; inside (5, 1): blue (5 x 5 blocks).
    EXPECT_EQ(at(7, 7), 0xC03020u);
    EXPECT_EQ(at(27, 7), 0x2060C0u);
    // Thin grid lines at every 5th screen column, black.
    EXPECT_EQ(at(5, 7), 0u);
    EXPECT_EQ(at(10, 12), 0u);
    // The transparent square (image 8..11) shows the checkerboard greys.
    const QRgb c1 = at(42, 42), c2 = at(48, 42); // 8-pixel cells, off the grid lines
    EXPECT_TRUE((c1 == 0x999999u && c2 == 0x666666u) || (c1 == 0x666666u && c2 == 0x999999u))
        << std::hex << c1 << " " << c2;
    // The guide lies over image column 20: screen column 102..103.
    ASSERT_EQ(ruler->verticalGuides.size(), 1);
    const QRgb g = at(102, 150);
    EXPECT_TRUE(g == 0xFF0000u || g == 0x0000FFu) << std::hex << g;
}

// Opaque rows of the display buffer are copied onto the screen instead of
// blended: the X server shows the same pixels either way, the checkerboard
// under see-through pixels, the grid and a floating layer's border included.
TEST(Screenshot, CopiedRowsShowWhatBlendedRowsShow)
{
    struct Case {
        const char *name;
        int depth;
        double zoom;
        bool antialias, grid;
    };
    const Case cases[] = {{"RGBA, see-through stripes, grid", 32, 3, false, true},
                          {"indexed, a transparent colour", 8, 2, false, false},
                          {"RGB fitted, antialiased", 24, 0.45, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow win;
        win.antialias = c.antialias;
        KanvoxDoc doc{&win};
        doc.marchingAntsTimer->stop();
        auto colour = [](int x, int y) { return qRgb(x * 5 & 255, y * 7 & 255, (x ^ y) * 3 & 255); };
        const int w = c.zoom < 1 ? 700 : 120, h = c.zoom < 1 ? 560 : 90;
        if (c.depth == 8) {
            ASSERT_TRUE(doc.createNewLayer(indexedImage(w, h, {0xFFC03020, 0xFF2060C0, 0xFFF0F0F0},
                                                        [](int x, int y) { return (x / 6 + y / 4) % 3; }),
                                           nullptr, 0, 0));
            doc.mainLayer->transColors[2] = 1;
        } else {
            ASSERT_TRUE(doc.createNewLayer(trueImage(w, h, c.depth,
                                                     [&](int x, int y) {
                                                         return (colour(x, y) & 0xFFFFFFu) |
                                                                uint32_t(x / 10 % 3 * 127) << 24;
                                                     }),
                                           nullptr, 0, 0));
        }
        ASSERT_TRUE(doc.createNewLayer(trueImage(20, 14, 24, colour), nullptr, 11, 9));

        QWidget top;
        auto *layout = new QVBoxLayout(&top);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new KanvoxView(&win, &top, &doc);
        layout->addWidget(view);
        top.resize(400, 300);
        view->documentChangedSlot();
        view->scale(c.zoom, c.zoom, false, 0, 0);
        view->showGrid(c.grid);
        view->setGridColor(0);
        ASSERT_TRUE(testsupport::showOnScreen(&top, 10, 10));
        const QRect canvas = testsupport::onScreen(view->inner());
        const QImage copied = testsupport::grabScreen().copy(canvas);

        view->renderer()->opaqueDraws = false;
        view->inner()->repaint();
        ASSERT_TRUE(testsupport::settledOnScreen(&top));
        const QImage blended = testsupport::grabScreen().copy(canvas);
        view->renderer()->opaqueDraws = true;
        EXPECT_FALSE(testsupport::saveScreenshot(copied, QStringLiteral("canvas_copied_%1").arg(c.depth)).isEmpty());
        ASSERT_EQ(copied.size(), blended.size());
        int differ = 0;
        for (int y = 0; y < copied.height(); ++y)
            for (int x = 0; x < copied.width(); ++x)
                differ += (copied.pixel(x, y) & 0xFFFFFFu) != (blended.pixel(x, y) & 0xFFFFFFu);
        EXPECT_EQ(differ, 0);
        if (c.depth == 32)
            EXPECT_GT(testsupport::countNear(copied, copied.rect(), 0x999999u, 0), 0) << "no checkerboard";
    }
}
