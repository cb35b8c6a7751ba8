// The pen outline preview, read back from the layer's drawing canvas, and
// the XOR pixel cross-hair.
#include "ToolsFixture.h"

#include "engine/KanvoxDrawRefresh.h"
#include "raster/DrawingCanvas.h"
#include "raster/DrawingParameters.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace toolstest;

namespace {

// Records what the drawing operations ask of the engine.
struct RecordingEngine : KanvoxDrawRefresh {
    // Filled by both refresh overrides in the order of the calls, so a test can check the mode of
    // each request whichever way it came.
    std::vector<FinishedMode> modes;
    // Only the rectangle variant adds here; a refresh given by region leaves a mode but no
    // rectangle.
    std::vector<QRect> rbandRects;
    int directDraws = 0;
    void refreshRBand(QRect ref, QRect, bool, FinishedMode m, const QRegion *) override
    {
        rbandRects.push_back(ref);
        modes.push_back(m);
    }
    void refreshDirectDraw(QRect, bool, bool, bool, bool, bool, bool, bool, const QRegion *,
                           std::shared_ptr<DirectDrawConfig>) override
    {
        ++directDraws;
    }
    // Leaves no trace, so a request that is cancelled later still counts in the records above.
    void cancelPendingRBand() override {}
    void refreshRBand_GivenByRegionInLayerImage(Layer *, QRegion, bool, FinishedMode m) override
    {
        modes.push_back(m);
    }
};

using Pixels = std::set<std::pair<int, int>>;

// Draws a preview through the controller, the layer's painter and the tool, and reads the result
// back from the canvas. The engine only takes notes, so nothing it is asked for reaches the
// picture.
struct PreviewRig : Rig {
    RecordingEngine engine;
    // Holds the address of engine and is declared after it, so it is destroyed first.
    DrawOpSet rec{&doc, &engine};
    std::unique_ptr<RecordingTool> t = tool(PaintingTool, "t");

    PreviewRig() : Rig(40, 30)
    {
        // clearPenPreview() is given no drawing operations, yet its refresh has to show up in
        // engine, so the window must hand out the recording ones.
        win.ops = &rec;
        // bits() reads single pixels of the canvas, so the pixel image is switched on and the
        // spans image off before anything is drawn.
        doc.setPixelImageInUse(true);
        doc.setSpansImageSetInUse(false);
    }
    // Size and shape go to the controller before the painter is fetched, because the parameters
    // are read from that painter. The shape is a plain int so that a test can also pass a number
    // no pen has.
    void preview(QSize pen, int shape, int x, int y)
    {
        ctrl.lineSizeChgSlot(pen);
        ctrl.penShapeChangedSlot(PenShape(shape));
        std::shared_ptr<KanvoxQPainter> kp = ctrl.layerPainter();
        DrawingParameters p;
        p.initFromKanvoxQPainter(kp.get());
        t->drawPenPreview(&doc, &rec, p, x, y);
    }
    Pixels bits()
    {
        Pixels s;
        const DrawingCanvas &c = *layer()->drawingCanvas;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (c.pixel(x, y))
                    s.insert({x, y});
        return s;
    }
};

// Both corners are included. With outline set the inside is left out: box(8, 8, 12, 12, true)
// gives the 16 border pixels of a 5 x 5 square, box(9, 9, 10, 10, false) all 4 of a 2 x 2 one.
Pixels box(int x0, int y0, int x1, int y1, bool outline)
{
    Pixels s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (!outline || x == x0 || x == x1 || y == y0 || y == y1)
                s.insert({x, y});
    return s;
}

} // namespace

TEST(PenPreview, OutlineOfEachPenShape)
{
    struct Case {
        const char *what;
        QSize pen;
        int shape;
        Pixels want;
    };
    // An even pen has no middle pixel: the horizontal 4 covers x 8 to 11, two to the left of the
    // pointer and one to the right. A slanted 4 x 4 line in that box would have x + y = 19 and
    // miss (10, 10), so it is expected one pixel further right, where x + y = 20. The back-slanted
    // one has x = y, meets (10, 10) and stays.
    const Case cases[] = {
        {"1x1", {1, 1}, PenShapeCircle, {{10, 10}}},
        // the rectangle with both corners (x - 1, y - 1): the rectangle
        // operation's 1-pixel outline covers the 2 x 2 pen
        {"2x2 circle", {2, 2}, PenShapeCircle, box(9, 9, 10, 10, false)},
        {"2x2 square", {2, 2}, PenShapeSquare, box(9, 9, 10, 10, false)},
        {"2x2 diamond", {2, 2}, PenShapeDiamond, box(9, 9, 10, 10, false)},
        // general rule, shifted: the line (10,9)-(9,10) misses the test pixel
        {"2x2 slanted", {2, 2}, PenShapeSlantedLine, {{11, 9}, {10, 10}}},
        // corners (8, 8) and (11, 11): the outline of the 5 x 5 pen
        {"5x5 square", {5, 5}, PenShapeSquare, box(8, 8, 12, 12, true)},
        {"horizontal 4", {4, 4}, PenShapeHorizontalLine, box(8, 10, 11, 10, false)},
        {"vertical 4", {4, 4}, PenShapeVerticalLine, box(10, 8, 10, 11, false)},
        {"3x3 slanted, test pixel set", {3, 3}, PenShapeSlantedLine, {{11, 9}, {10, 10}, {9, 11}}},
        {"4x4 slanted, shifted", {4, 4}, PenShapeSlantedLine, {{12, 8}, {11, 9}, {10, 10}, {9, 11}}},
        {"4x4 back-slanted", {4, 4}, PenShapeBackSlantedLine, {{8, 8}, {9, 9}, {10, 10}, {11, 11}}},
    };
    for (const Case &c : cases) {
        // A new rig for each case, so that no outline of an earlier pen is left on the canvas.
        PreviewRig rig;
        rig.preview(c.pen, c.shape, 10, 10);
        EXPECT_EQ(rig.bits(), c.want) << c.what;
        EXPECT_TRUE(rig.t->outlineShown) << c.what;
    }
}

// The exact pixels are left open; what is fixed is the box of the 5 x 5 pen, 10 - 2 to 10 + 2 both
// ways, and an empty middle.
TEST(PenPreview, RoundShapesStayInsideThePenBox)
{
    for (int shape : {PenShapeCircle, PenShapeDiamond}) {
        PreviewRig rig;
        rig.preview({5, 5}, shape, 10, 10);
        const Pixels got = rig.bits();
        // Without this an empty canvas would pass, as the loop below would have nothing to check.
        ASSERT_FALSE(got.empty()) << shape;
        for (const auto &p : got) {
            EXPECT_GE(p.first, 8) << shape;
            EXPECT_LE(p.first, 12) << shape;
            EXPECT_GE(p.second, 8) << shape;
            EXPECT_LE(p.second, 12) << shape;
        }
        EXPECT_EQ(got.count({10, 10}), 0u) << "an outline, not a disc: " << shape;
    }
}

TEST(PenPreview, SubPixelScaledPenPreviewsOnePixel)
{
    PreviewRig rig;
    // A 1 x 1 pen scaled by 1.4 is still nearer to one pixel than to two, and one pixel is
    // expected.
    rig.doc.aspectX = rig.doc.aspectY = 1.4;
    rig.preview({1, 1}, PenShapeSquare, 10, 10);
    EXPECT_EQ(rig.bits(), (Pixels{{10, 10}}));
}

TEST(PenPreview, OnlyTemporaryDrawingReachesTheEngine)
{
    PreviewRig rig;
    const KanvoxImage before = rig.layer()->imageBuf.clone();
    for (int shape = 0; shape <= 6; ++shape)
        rig.preview({5, 3}, shape, 10, 10);
    // Keeps the loop over the modes from passing on an empty list.
    ASSERT_FALSE(rig.engine.modes.empty());
    for (FinishedMode m : rig.engine.modes)
        EXPECT_EQ(m, temporaryDrawing);
    EXPECT_EQ(rig.engine.directDraws, 0);
    // The recording engine copies nothing into the layer, so a changed byte here would mean that
    // the preview itself wrote to the picture instead of the canvas.
    EXPECT_EQ(std::memcmp(before.bits(), rig.layer()->imageBuf.bits(), size_t(before.bytesPerLine()) * size_t(before.height())), 0);
}

TEST(PenPreview, UnknownShapeSaysSoAndDrawsNothing)
{
    PreviewRig rig;
    // Capturing starts after the rig is built, so its output is not mixed in; the message is
    // searched for, not compared with the whole text.
    testing::internal::CaptureStdout();
    rig.preview({5, 5}, 9, 10, 10);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("drawPenPreview: unsupported pen shape 9\n"), std::string::npos) << out;
    EXPECT_TRUE(rig.bits().empty());
    EXPECT_FALSE(rig.t->outlineShown);
}

TEST(PenPreview, ActionUncheckedDrawsNothingAndClearOnlyDropsTheFlag)
{
    PreviewRig rig;
    rig.preview({1, 1}, PenShapeCircle, 5, 5);
    ASSERT_EQ(rig.bits(), (Pixels{{5, 5}}));
    rig.win.preview = false;
    // Forgets the first preview's requests, so that the check for an empty list covers only what
    // happens while the preview is off.
    rig.engine.modes.clear();
    rig.preview({1, 1}, PenShapeCircle, 20, 20);
    EXPECT_EQ(rig.bits(), (Pixels{{5, 5}}));
    // With the preview off only the flag falls: the pixel at (5, 5) stays and the engine is asked
    // for nothing.
    rig.t->clearPenPreview();
    EXPECT_FALSE(rig.t->outlineShown);
    EXPECT_EQ(rig.bits(), (Pixels{{5, 5}}));
    EXPECT_TRUE(rig.engine.modes.empty());

    rig.win.preview = true;
    rig.engine.rbandRects.clear();
    // The flag is already down while the pixel is still on the canvas; raising it by hand restores
    // the state of a shown outline, which the next clear, with the preview on, has to remove.
    rig.t->outlineShown = true;
    rig.t->clearPenPreview();
    EXPECT_TRUE(rig.bits().empty());
    EXPECT_FALSE(rig.t->outlineShown);
    ASSERT_EQ(rig.engine.rbandRects.size(), 1u);
    // Not the same as a default QRect(), whose width and height are 0, so the -1 values count in
    // the comparison.
    EXPECT_EQ(rig.engine.rbandRects[0], QRect(0, 0, -1, -1));
}

TEST(PenPreview, SubPixelVariantRoundsHalfAwayFromZero)
{
    PreviewRig rig;
    rig.ctrl.lineSizeChgSlot({1, 1});
    std::shared_ptr<KanvoxQPainter> kp = rig.ctrl.layerPainter();
    DrawingParameters p;
    p.initFromKanvoxQPainter(kp.get());
    // 10.5 tells the rounding apart from both truncation and half-to-even, which would give 10;
    // 9.49 must go down to 9.
    rig.t->drawPenPreviewAt(&rig.doc, &rig.rec, p, 10.5, 9.49);
    EXPECT_EQ(rig.bits(), (Pixels{{11, 9}}));
}

namespace {

// The image comes by value and QImage detaches when painted on, so the caller's picture stays as
// it was for comparing.
QImage crosshairOn(double zoom, int mx, int my, QImage img)
{
    FakeWindow w;
    w.crosshair = true;
    ToolBase t(&w, PaintingTool, nullptr);
    t.setZoom(zoom, zoom);
    QPainter p(&img);
    t.drawCursor(&p, QPoint(0, 0), mx, my);
    // The painter has to let go of the image before it is returned.
    p.end();
    return img;
}

// Compares the colour only; the top byte of an RGB32 pixel carries none.
bool changed(const QImage &a, const QImage &b, int x, int y)
{
    return (a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff);
}

} // namespace

TEST(Crosshair, FourXorBarsAroundThePixelAtZoomOne)
{
    QImage base(300, 200, QImage::Format_RGB32);
    base.fill(QColor(0x20, 0x40, 0x60));
    const QImage once = crosshairOn(1.0, 100, 50, base);
    auto bar = [&](int x, int y) { return changed(base, once, x, y); };
    EXPECT_EQ(once.pixel(0, 50) & 0xffffff, (0x204060u ^ 0x808000u));
    // The bars are two pixels thick, rows 50 and 51 and columns 100 and 101, and leave out the 2 x
    // 2 block where they would cross.
    for (int y : {50, 51}) {
        EXPECT_TRUE(bar(0, y) && bar(99, y));
        EXPECT_FALSE(bar(100, y) || bar(101, y));
        EXPECT_TRUE(bar(102, y) && bar(299, y));
    }
    EXPECT_FALSE(bar(50, 49) || bar(50, 52));
    for (int x : {100, 101}) {
        EXPECT_TRUE(bar(x, 0) && bar(x, 49));
        EXPECT_TRUE(bar(x, 52) && bar(x, 199));
    }
    EXPECT_FALSE(bar(99, 10) || bar(102, 10) || bar(99, 60) || bar(102, 60));

    // drawn again, every pixel is back
    QImage twice = once;
    {
        FakeWindow w;
        w.crosshair = true;
        // No zoom is set here, so the tool must start at zoom 1 for the bars to hit the same
        // pixels. XOR with the same value twice gives the old colour back.
        ToolBase t(&w, PaintingTool, nullptr);
        QPainter p(&twice);
        t.drawCursor(&p, QPoint(0, 0), 100, 50);
    }
    EXPECT_EQ(twice, base);
}

TEST(Crosshair, BarsFrameTheZoomedPixelsBlock)
{
    QImage base(300, 200, QImage::Format_RGB32);
    base.fill(QColor(0x20, 0x40, 0x60));
    // zoom 3: the pointer's pixel (33, 16) is the block x 99..101, y 48..50
    const QImage z3 = crosshairOn(3.0, 100, 50, base);
    // The framed block itself must stay readable, so none of its nine pixels may change.
    for (int y = 48; y <= 50; ++y)
        for (int x = 99; x <= 101; ++x)
            EXPECT_FALSE(changed(base, z3, x, y)) << x << "," << y;
    EXPECT_TRUE(changed(base, z3, 0, 48) && changed(base, z3, 299, 48));
    EXPECT_TRUE(changed(base, z3, 99, 0) && changed(base, z3, 99, 199));
    EXPECT_EQ(crosshairOn(3.0, 100, 50, z3), base);

    // zoom 0.5: the bars meet at the pointer's screen pixel
    const QImage half = crosshairOn(0.5, 100, 50, base);
    EXPECT_TRUE(changed(base, half, 0, 50) && changed(base, half, 299, 50));
    EXPECT_TRUE(changed(base, half, 100, 0) && changed(base, half, 100, 199));
    EXPECT_FALSE(changed(base, half, 0, 49) || changed(base, half, 50, 0));
    EXPECT_EQ(crosshairOn(0.5, 100, 50, half), base);
}

TEST(Crosshair, ViewCursorBlankWhileOnAndTheToolsOtherwise)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t");
    t->toolCursor = QCursor(Qt::CrossCursor);
    QImage img(50, 50, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // drawCursor() also sets the cursor of the view's inner widget: the tool's own while the
    // cross-hair is off, a blank one while it is on. The same tool is used for both, so the switch
    // must be looked up at each call.
    t->drawCursor(&p, QPoint(0, 0), 10, 10);
    EXPECT_EQ(rig.view.inner()->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(img.pixel(0, 10), QColor(Qt::white).rgb()) << "nothing drawn while off";
    rig.win.crosshair = true;
    t->drawCursor(&p, QPoint(0, 0), 10, 10);
    EXPECT_EQ(rig.view.inner()->cursor().shape(), Qt::BlankCursor);
}
