// The rulers against the grid on a virtual X screen: at every zoom each
// ruler tick sits on the grid line of a pixel edge, and both rulers count
// from the first column's and the first row's leading edge.
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "mainwindow/KanvoxApp.h"
#include "screenshot.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool black(const QImage& image, int x, int y)
{
    return (image.pixel(x, y) & 0xffffff) == 0;
}

bool dark(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 110;
}

// Screen positions along one axis: the grid lines of the picture (a line
// black across the picture's span over the other axis) and the ticks of the
// ruler (its innermost line of pixels, where every tick ends, dark).
struct Axis {
    std::vector<int> grid, ticks;
};

// A grid line drawn two pixels wide (a thick line) marks the edge with its
// second pixel.
std::vector<int> edges(const std::vector<int>& lines)
{
    std::vector<int> out;
    for (size_t i = 0; i < lines.size(); ++i)
        if (i + 1 == lines.size() || lines[i + 1] != lines[i] + 1)
            out.push_back(lines[i]);
    return out;
}

Axis horizontalAxis(const QImage& screen, const QRect& view, const QRect& ruler, int pictureHeight)
{
    Axis a;
    const int span = std::min(pictureHeight, view.height());
    for (int x = view.left(); x <= view.right(); ++x) {
        int n = 0;
        for (int y = view.top(); y < view.top() + span; ++y)
            n += black(screen, x, y);
        if (n == span)
            a.grid.push_back(x);
        if (dark(screen, x, ruler.bottom()))
            a.ticks.push_back(x);
    }
    a.grid = edges(a.grid);
    return a;
}

Axis verticalAxis(const QImage& screen, const QRect& view, const QRect& ruler, int pictureWidth)
{
    Axis a;
    const int span = std::min(pictureWidth, view.width());
    for (int y = view.top(); y <= view.bottom(); ++y) {
        int n = 0;
        for (int x = view.left(); x < view.left() + span; ++x)
            n += black(screen, x, y);
        if (n == span)
            a.grid.push_back(y);
        if (dark(screen, ruler.right(), y))
            a.ticks.push_back(y);
    }
    a.grid = edges(a.grid);
    return a;
}

// Every tick over the picture lies on a grid line, the first grid line (the
// picture's leading edge) has one, and at zooms of a tick per pixel every
// grid line has one.
std::string list(const std::vector<int>& v)
{
    std::string s;
    for (int x : v)
        s += std::to_string(x) + ' ';
    return s;
}

// The grid's far edge of the picture (length screen pixels from its first
// edge) is no pixel's leading edge.
void expectTicksOnGrid(Axis a, int length, bool tickPerPixel, bool scrolled, const char* axis)
{
    SCOPED_TRACE(testing::Message() << axis << ": grid " << list(a.grid) << "\nticks " << list(a.ticks));
    ASSERT_GE(a.grid.size(), 2u);
    const int first = a.grid.front();
    while (!scrolled && a.grid.back() >= first + length - 1)
        a.grid.pop_back();
    const int last = a.grid.back();
    std::vector<int> over, off;
    for (int t : a.ticks)
        if (t >= first && t <= last)
            over.push_back(t);
    ASSERT_FALSE(over.empty());
    if (!scrolled)
        EXPECT_EQ(over.front(), first) << "the ruler's 0 is off the picture's edge";
    for (int t : over)
        if (!std::binary_search(a.grid.begin(), a.grid.end(), t))
            off.push_back(t);
    EXPECT_TRUE(off.empty()) << "ticks off the grid: " << list(off);
    if (tickPerPixel)
        EXPECT_EQ(over, a.grid);
}

} // namespace

TEST(RulerScreenshot, TicksSitOnTheGridLinesAtEveryZoom)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    setConfigDefaults();
    wintest::loadTestMessages();

    const QSize picture(40, 30);
    const QString path = wintest::writePng("ruler.png", picture.width(), picture.height(), 0xffffff);
    KanvoxApp w(nullptr, 1);
    w.resize(1100, 800);
    ASSERT_TRUE(testsupport::showOnScreen(&w, 0, 0));
    w.loadDocSlot(path, false);
    ASSERT_NE(w.document()->currentLayer(), nullptr);
    w.showRuler(true);
    KanvoxView* view = w.canvasView();
    view->showGrid(true);
    Ruler* horizontal = w.horizontalRulerWidget();
    Ruler* vertical = w.verticalRulerWidget();
    ASSERT_TRUE(horizontal && vertical);

    // The last, scrolled by parts of a pixel: the ticks move with the grid.
    const struct {
        int zoom;
        QPoint scroll;
    } cases[] = {{4, {}}, {7, {}}, {13, {}}, {20, {}}, {69, {}}, {69, {131, 97}}};
    for (const auto& c : cases) {
        const int zoom = c.zoom;
        const bool scrolled = !c.scroll.isNull();
        SCOPED_TRACE(testing::Message() << zoom << (scrolled ? " scrolled" : ""));
        view->applyZoom(zoom, zoom, false, 0, 0);
        if (scrolled) {
            view->scrollBy(c.scroll.x(), c.scroll.y());
            ASSERT_EQ(QPoint(view->contentsX(), view->contentsY()), c.scroll);
        }
        ASSERT_TRUE(testsupport::settledOnScreen(&w));
        const QImage screen = testsupport::grabScreen().convertToFormat(QImage::Format_RGB32);
        testsupport::saveScreenshot(screen, QStringLiteral("ruler-%1%2").arg(zoom).arg(scrolled ? "-scrolled" : ""));
        const QRect area = testsupport::onScreen(view->inner());
        const Axis across =
            horizontalAxis(screen, area, testsupport::onScreen(horizontal), picture.height() * zoom);
        const Axis down = verticalAxis(screen, area, testsupport::onScreen(vertical), picture.width() * zoom);
        // From 5 on the pixel rulers give every pixel a tick.
        expectTicksOnGrid(across, picture.width() * zoom, zoom > 5, scrolled, "horizontal");
        expectTicksOnGrid(down, picture.height() * zoom, zoom > 5, scrolled, "vertical");
    }
}
