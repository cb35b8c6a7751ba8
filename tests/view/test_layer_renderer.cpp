// Composition of a document's layers into the view, tile by tile and band
// by band.
#include "ViewTestUtil.h"

#include <QPaintEngine>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace viewtest;

namespace {

// Renders small documents through KanvoxIO and checks the pixels that come out. DocFixture holds a
// window and a document, and its render() paints into an image first filled with green, so a place
// the renderer left out stands out. Images are made from functions of x and y over the colours
// below, which lets a test work out the expected colour of a pixel from its position. DrawnImages
// stands in for a screen where not the picture matters but how the pixels were handed to the
// painter.
const std::vector<QRgb> kColours = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFFFFFFF};

struct DocFixture {
    FakeWindow win;
    KanvoxDoc doc{&win};

    // A failed ASSERT leaves only this function; the test that called it goes on.
    void addLayer(const KanvoxImage &img, int x, int y) { ASSERT_TRUE(doc.createNewLayer(img, nullptr, x, y)); }

    QImage render(int zx, int zy, int w, int h, double zoom, bool grid = false)
    {
        QImage out(w, h, QImage::Format_ARGB32);
        out.fill(0xFF00FF00u);
        QPainter p(&out);
        win.viewRenderer()->renderArea(nullptr, &doc, &p, 0, 0, zx, zy, w, h, zoom, zoom, grid, false);
        return out;
    }
};

// A paint device that draws nothing and counts the image pixels handed to
// it: those of images with an alpha channel, which a painter blends, and
// of opaque ones, which it copies.
class DrawnImages : public QPaintDevice {
public:
    int64_t blended() const { return engine.blended; }
    int64_t copied() const { return engine.copied; }
    // The painter asks for the engine through a const method but counts into it, which is why the
    // member is mutable.
    QPaintEngine *paintEngine() const override { return &engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        // Far more than the area drawn, so nothing is cut off at the edge of the device.
        case PdmHeight: return 4000;
        case PdmWidthMM:
        case PdmHeightMM: return 1000;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        // Qt expects the ratio multiplied by this scale; the bare scale means a ratio of 1.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 1;
        }
    }

private:
    struct Engine : QPaintEngine {
        int64_t blended = 0, copied = 0;
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        // Pixmaps are not counted, so pixels that came this way would be missing from the sum the
        // test checks.
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        // What counts is the image's format, not its pixels: an image with an alpha channel is
        // blended even if each pixel in it is opaque.
        void drawImage(const QRectF &, const QImage &image, const QRectF &source, Qt::ImageConversionFlags) override
        {
            (image.hasAlphaChannel() ? blended : copied) += int64_t(source.width()) * int64_t(source.height());
        }
        Type type() const override { return User; }
    };
    mutable Engine engine;
};

} // namespace

// A repaint whose buffer is opaque hands the painter opaque pixels to copy,
// not pixels to blend, and shows the same as blending them on every kind of
// target; a buffer with see-through pixels is still blended.
TEST(LayerRenderer, OpaqueBuffersAreCopiedWithTheSameScreen)
{
    struct Case {
        const char *name;
        double zoom;
        bool antialias, grid;
        std::function<void(DocFixture &)> make;
        bool seeThrough; // what the buffer shows is not all opaque
    };
    // Fills all four bytes with scattered but repeatable values, so 32-bit images get every sort
    // of alpha.
    auto hash = [](int x, int y) { return uint32_t(x * 2654435761u ^ y * 40503u ^ (x * y) * 97u); };
    const Case cases[] = {
        {"RGB", 1, false, false, [&](DocFixture &f) { f.addLayer(trueImage(160, 120, 24, hash), 0, 0); }, false},
        {"RGBA over the checkerboard, grid", 3, false, true,
         [&](DocFixture &f) { f.addLayer(trueImage(90, 60, 32, [&](int x, int y) { return hash(x, y) & (x % 3 ? ~0u : 0x7FFFFFFFu); }), 0, 0); },
         false},
        {"indexed, a transparent colour, a floating layer", 2, false, false,
         [&](DocFixture &f) {
             f.addLayer(indexedImage(90, 60, kColours, [](int x, int y) { return (x / 5 + y / 3) % 5; }), 0, 0);
             // Index 4 is one of the five in the pattern, so the main layer has holes that the
             // background must fill.
             f.doc.mainLayer->transColors[4] = 1;
             f.addLayer(trueImage(20, 10, 32, hash), 7, 5);
         },
         false},
        {"layer added with alpha", 1, false, false,
         [&](DocFixture &f) {
             f.addLayer(trueImage(160, 120, 32, hash), 0, 0);
             f.addLayer(trueImage(30, 20, 32, hash), 10, 10);
             f.win.modes[f.doc.layers[1]] = 2;
         },
         false},
        {"fitted, antialiased", 0.37, true, false, [&](DocFixture &f) { f.addLayer(trueImage(420, 330, 24, hash), 0, 0); },
         false},
        {"see-through colours", 2, false, false,
         [&](DocFixture &f) {
             // One opaque colour, one invisible and one half see-through. The buffer goes out as
             // one kind, so the opaque third is blended too.
             f.addLayer(indexedImage(90, 60, {0xFF102030u, 0x00405060u, 0x80708090u}, [](int x, int) { return x % 3; }),
                        0, 0);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DocFixture f;
        c.make(f);
        f.win.antialias = c.antialias;
        KanvoxIO *r = f.win.viewRenderer();
        r->gridColor = 40;
        // Source and target start at different offsets, so mixing them up would show. Every image
        // covers the area at its zoom: 420 x 330 at 0.37 is about 155 x 122, and 143 x 112 is
        // needed.
        const QRect z(3, 2, 140, 110);
        auto render = [&](QPaintDevice *target) {
            QPainter p(target);
            r->renderArea(nullptr, &f.doc, &p, 5, 4, z.x(), z.y(), z.width(), z.height(), c.zoom, c.zoom, c.grid,
                          false);
        };
        DrawnImages drawn;
        render(&drawn);
        const int64_t area = int64_t(z.width()) * z.height();
        // 140 x 110 = 15400 pixels: tiles that overlapped would give more, gaps less.
        EXPECT_EQ(drawn.blended() + drawn.copied(), area);
        EXPECT_EQ(drawn.blended(), c.seeThrough ? area : 0);
        for (QImage::Format format :
             {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32}) {
            QImage shown(150, 120, format), blended(150, 120, format);
            // Both targets start with the same bytes, so the margin around the drawn area compares
            // equal as well, unless one way of drawing leaves the area.
            shown.fill(0x80C040A0u);
            blended.fill(0x80C040A0u);
            render(&shown);
            r->opaqueDraws = false;
            render(&blended);
            // The renderer is used again for the next format, which has to start with copying on.
            r->opaqueDraws = true;
            EXPECT_TRUE(shown == blended) << "format " << int(format);
        }
    }
}

TEST(LayerRenderer, LargeTargetInTilesMatchesReference)
{
    DocFixture f;
    // 700 x 520 pixels at zoom 3 gives 2100 x 1560; shown from (50, 30).
    f.addLayer(indexedImage(700, 520, kColours, [](int x, int y) { return (x * 7 + y * 3) % 4; }), 0, 0);
    KanvoxIO *r = f.win.viewRenderer();
    // The target must be larger than the display buffer both ways, or the picture would be drawn
    // in one piece and no tile edge would be tested.
    ASSERT_LT(r->privateData()->bufferWidth, 2000);
    ASSERT_LT(r->privateData()->bufferHeight, 1500);
    const QImage out = f.render(50, 30, 2000, 1500, 3.0);
    for (int y = 0; y < 1500; y += 7)
        for (int x = 0; x < 2000; x += 5) {
            // Target (0, 0) is zoomed pixel (50, 30), which is image pixel (16, 10): 16 * 7 + 10 *
            // 3 = 142, and 142 % 4 picks colour 2.
            const int ix = (50 + x) / 3, iy = (30 + y) / 3;
            ASSERT_EQ(out.pixel(x, y), kColours[size_t((ix * 7 + iy * 3) % 4)]) << x << "," << y;
        }
}

TEST(LayerRenderer, ProtectedMainColourKeepsIndexedFloatingLayerOff)
{
    DocFixture f;
    f.addLayer(indexedImage(4, 1, kColours, [](int x, int) { return x < 2 ? 0 : 1; }), 0, 0);
    // Colour 1 fills the right half, columns 2 and 3, so the floating layer may show only in the
    // left half.
    f.doc.mainLayer->protectedColors[1] = 1;
    f.addLayer(indexedImage(4, 1, kColours, [](int, int) { return 3; }), 0, 0);
    QImage out = f.render(0, 0, 4, 1, 1);
    EXPECT_EQ(out.pixel(0, 0), kColours[3]);
    EXPECT_EQ(out.pixel(3, 0), kColours[1]);
    // Only the image is exchanged; the layer and the protected colour stay. A true colour layer is
    // drawn over the protected half.
    f.doc.layers[1]->imageBuf = trueImage(4, 1, 24, [](int, int) { return qRgb(9, 9, 9); });
    out = f.render(0, 0, 4, 1, 1);
    EXPECT_EQ(out.pixel(3, 0), qRgb(9, 9, 9));
}

TEST(LayerRenderer, HiddenRepeatTileShowsBackground)
{
    DocFixture f;
    KanvoxImage img = indexedImage(4, 4, kColours, [](int, int) { return 2; });
    f.addLayer(img, 0, 0);
    Layer *l = f.doc.mainLayer;
    l->bgNum = 4;
    l->useTiles = true;
    // The layer's area has to span both tiles, twice the width of the image.
    l->pos = QRect(0, 0, 8, 4);
    l->tileList.assign(2, Tile());
    l->tileList[0].posMain = QRect(0, 0, 4, 4);
    // The right and bottom edges lie before the left and top ones, so this rectangle is empty and
    // the tile has no second part.
    l->tileList[0].posSecond = QRect(QPoint(1, 1), QPoint(0, 0));
    l->tileList[1].posMain = QRect(4, 0, 4, 4);
    l->tileList[1].posSecond = QRect(QPoint(1, 1), QPoint(0, 0));
    l->tileList[1].visible = false;
    const QImage out = f.render(0, 0, 8, 4, 1);
    EXPECT_EQ(out.pixel(1, 1), kColours[2]);
    // The hidden tile shows the layer's background colour, index 4, and not the green of the
    // target.
    EXPECT_EQ(out.pixel(5, 1), kColours[4]);
}

TEST(LayerRenderer, AddModeLayerShowsCheckerboardUnderTranslucentPixels)
{
    DocFixture f;
    f.addLayer(trueImage(16, 8, 32, [](int, int) { return qRgba(0, 0, 0, 0); }), 0, 0);
    f.addLayer(trueImage(2, 2, 24, [](int, int) { return qRgb(10, 10, 10); }), 0, 0);
    f.win.modes[f.doc.layers[1]] = 2;
    const QImage out = f.render(0, 0, 16, 8, 1);
    // The main layer is wholly transparent here. The two greys, read 8 pixels apart, belong to
    // neighbouring fields of the checkerboard.
    EXPECT_EQ(out.pixel(4, 4), qRgb(0x99, 0x99, 0x99));
    EXPECT_EQ(out.pixel(12, 4), qRgb(0x66, 0x66, 0x66));
    // The floating layer's 10 is added to the main layer's 0; the 0x99 of the checkerboard does
    // not enter the sum.
    EXPECT_EQ(out.pixel(0, 0), qRgb(10, 10, 10));
}

TEST(LayerRenderer, GridOnlyFromZoomThree)
{
    DocFixture f;
    f.addLayer(indexedImage(8, 8, kColours, [](int, int) { return 4; }), 0, 0);
    // On a white image with a black grid, each black pixel counted below must come from the grid.
    f.win.viewRenderer()->gridColor = 0;
    auto black = [](const QImage &img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == 0xFF000000u;
        return n;
    };
    EXPECT_EQ(black(f.render(0, 0, 16, 16, 2, true)), 0);
    EXPECT_GT(black(f.render(0, 0, 32, 32, 4, true)), 0);
}

TEST(FixedImage, DrawsTheScrolledPart)
{
    FakeWindow w;
    KanvoxIO *r = w.viewRenderer();
    const KanvoxImage img = indexedImage(10, 10, kColours, [](int x, int) { return x % 4; });
    QImage out(12, 4, QImage::Format_ARGB32);
    out.fill(0xFF00FF00u);
    QPainter p(&out);
    // Starts at image column 3 and draws each pixel 2 x 2, so 12 target pixels take columns 3 to
    // 8.
    r->renderFixedImage(img, 3, 0, &p, 0, 0, 12, 4, 2, 2);
    p.end();
    // Image column 3 at target 0; the image ends after 7 columns (14 pixels).
    EXPECT_EQ(out.pixel(0, 0), kColours[3]);
    EXPECT_EQ(out.pixel(2, 0), kColours[0]);
    // Target column 11 is 11 / 2 = 5 columns on from 3, so column 8, colour 8 % 4 = 0.
    EXPECT_EQ(out.pixel(11, 3), kColours[(3 + 5) % 4]);
    r->renderFixedImage(KanvoxImage(), 0, 0, &p, 0, 0, 12, 4, 1, 1); // null image: nothing
}
