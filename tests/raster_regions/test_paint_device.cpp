/*
 * Paints through QPainter, or straight through the paint engine, into a span image and checks
 * which pixels end up set. A test wraps a KanvoxSpansImage in a device, draws, ends the painter
 * and then reads the image back as a set of coordinates with pixelsOf. Drawing on such an image is
 * one-bit: for paths, white sets pixels and black leaves them alone.
 */
#include "raster/KanvoxSpansImage.h"
#include "raster/KanvoxSpansImageQPaintDevice.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <set>

namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels pixelsOf(const KanvoxSpansImage &img)
{
    Pixels p;
    for (int y = 0; y < img.height(); ++y)
        for (const HorizontalSlab &s : img.row(y))
            for (int x = s.minx; x <= s.maxx; ++x)
                p.emplace(x, y);
    return p;
}

// All four bounds are inclusive, so box(2, 2, 5, 5) is four pixels wide.
Pixels box(int x0, int y0, int x1, int y1)
{
    Pixels p;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            p.emplace(x, y);
    return p;
}

QPainterPath squarePath(double x, double y, double side)
{
    QPainterPath path;
    path.addRect(QRectF(x, y, side, side));
    return path;
}

} // namespace

TEST(SpansPaintDevice, Metrics)
{
    KanvoxSpansImage img(100, 50);
    KanvoxSpansImageQPaintDevice dev(&img);
    EXPECT_EQ(dev.devType(), 0);
    EXPECT_EQ(dev.width(), 100);
    EXPECT_EQ(dev.height(), 50);
    // At 72 dots per inch, 100 pixels are 35.28 mm and 50 pixels are 17.64 mm. The expected 35 and
    // 18 show rounding to nearest, not truncation.
    EXPECT_EQ(dev.widthMM(), 35);
    EXPECT_EQ(dev.heightMM(), 18);
    EXPECT_EQ(dev.depth(), 1);
    EXPECT_EQ(dev.colorCount(), 2);
    EXPECT_EQ(dev.logicalDpiX(), 72);
    EXPECT_EQ(dev.physicalDpiY(), 72);
    EXPECT_EQ(dev.devicePixelRatio(), 1);
    EXPECT_DOUBLE_EQ(dev.devicePixelRatioF(), 1.0);
    // one engine, owned by the device
    EXPECT_EQ(dev.paintEngine(), dev.paintEngine());
    EXPECT_EQ(dev.paintEngine()->type(), QPaintEngine::User);
}

TEST(SpansPaintDevice, BeginNeedsOwnDeviceWithImage)
{
    // This engine is separate from any device, so begin can be called directly with devices it
    // must refuse: none, one of another kind, and one of the right kind without an image.
    KanvoxSpansImageQPaintEngine engine;
    QImage other(4, 4, QImage::Format_MonoLSB);
    EXPECT_FALSE(engine.begin(nullptr));
    EXPECT_FALSE(engine.begin(&other));
    KanvoxSpansImageQPaintDevice noImage(nullptr);
    EXPECT_FALSE(engine.begin(&noImage));
    KanvoxSpansImage img(4, 4);
    KanvoxSpansImageQPaintDevice dev(&img);
    EXPECT_TRUE(engine.begin(&dev));
    EXPECT_TRUE(engine.end());
}

TEST(SpansPaintDevice, PathsDrawOnlyInWhite)
{
    struct Case {
        const char *name;
        QPen pen;
        QBrush brush;
        Pixels expect;
    };
    // The path runs from 2 to 6. Filling takes pixels whose centres lie inside, 2.5 to 5.5, hence
    // 2..5. The pen draws along both border lines, so the outline reaches pixel 6 and is five
    // pixels wide.
    const Case cases[] = {
        {"white brush, no pen: pixel centres", QPen(Qt::NoPen), QBrush(Qt::white), box(2, 2, 5, 5)},
        {"black brush", QPen(Qt::NoPen), QBrush(Qt::black), {}},
        {"black pen, no brush", QPen(Qt::black), QBrush(Qt::NoBrush), {}},
        {"white pen only: outline", QPen(Qt::white), QBrush(Qt::NoBrush),
         [] {
             Pixels p = box(2, 2, 6, 6);
             for (const auto &q : box(3, 3, 5, 5))
                 p.erase(q);
             return p;
         }()},
    };
    for (const Case &c : cases) {
        KanvoxSpansImage img(10, 10);
        KanvoxSpansImageQPaintDevice dev(&img);
        QPainter p(&dev);
        ASSERT_TRUE(p.isActive());
        p.setPen(c.pen);
        p.setBrush(c.brush);
        p.drawPath(squarePath(2, 2, 4));
        // The painter is ended before the image is read.
        p.end();
        EXPECT_EQ(pixelsOf(img), c.expect) << c.name;
    }
}

TEST(SpansPaintDevice, PolygonModes)
{
    // The square's left side is its closing edge, from (1, 5) back to (1, 1). Polyline mode leaves
    // it out, so (1, 3) stays clear; the filled modes include it, so (1, 4) is set.
    const QPoint square[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
    // a pentagram: even-odd leaves its centre open, winding fills it
    const QPoint star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
    struct Case {
        const char *name;
        const QPoint *pts;
        int n;
        QPaintEngine::PolygonDrawMode mode;
        std::vector<std::pair<int, int>> on, off;
    };
    const Case cases[] = {
        {"polyline: open outline", square, 4, QPaintEngine::PolylineMode, {{1, 1}, {5, 3}, {3, 5}, {1, 5}}, {{3, 3}, {1, 3}}},
        {"odd-even: filled and outlined", square, 4, QPaintEngine::OddEvenMode, {{3, 3}, {5, 5}, {1, 4}}, {{6, 6}}},
        {"odd-even star", star, 5, QPaintEngine::OddEvenMode, {{10, 2}}, {{10, 11}}},
        {"winding star", star, 5, QPaintEngine::WindingMode, {{10, 2}, {10, 11}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KanvoxSpansImage img(24, 24);
        KanvoxSpansImageQPaintDevice dev(&img);
        QPaintEngine *engine = dev.paintEngine();
        QPainter p(&dev);
        // Called on the engine while the painter is active, because the mode is passed directly.
        // The painter still has its default black pen and no brush, yet pixels are expected:
        // polygons don't follow the white-only rule of paths.
        engine->drawPolygon(c.pts, c.n, c.mode);
        p.end();
        for (auto &q : c.on)
            EXPECT_TRUE(img.pixel(q.first, q.second)) << q.first << "," << q.second;
        for (auto &q : c.off)
            EXPECT_FALSE(img.pixel(q.first, q.second)) << q.first << "," << q.second;
    }
}

TEST(SpansPaintDevice, PainterTransformAndPixmaps)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name};
    // QPixmap needs a running QGuiApplication. That object keeps references to argc and argv, so
    // both are locals that outlive it.
    QGuiApplication app(argc, argv);
    KanvoxSpansImage img(20, 20);
    KanvoxSpansImageQPaintDevice dev(&img);
    QPainter p(&dev);
    QPixmap pm(8, 8);
    pm.fill(Qt::white);
    // Even an all-white pixmap draws nothing on this device.
    p.drawPixmap(0, 0, pm);
    EXPECT_TRUE(pixelsOf(img).empty());

    // The painter's transform applies to paths: a 2 x 2 square at the origin lands on columns
    // 10..11 and rows 3..4.
    p.translate(10, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(squarePath(0, 0, 2));
    p.end();
    EXPECT_EQ(pixelsOf(img), box(10, 3, 11, 4));
}

TEST(SpansPaintDevice, DeviceImageMustHaveZeroTransform)
{
    // The same white path that sets pixels in an untransformed image has no effect here, and the
    // image keeps its transform and width.
    KanvoxSpansImage img(10, 10, TileTransform(QPoint(3, 3), 0u));
    KanvoxSpansImageQPaintDevice dev(&img);
    QPainter p(&dev);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(squarePath(2, 2, 4));
    p.end();
    EXPECT_TRUE(pixelsOf(img).empty());
    EXPECT_EQ(img.tileTransform(), TileTransform(QPoint(3, 3), 0u));
    EXPECT_EQ(img.width(), 10);
}
