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
