// The clean-up tool and its panel on a real document.
#include "EditRig.h"
#include "failed_copy.h"
#include "memory_double.h"

#include "tools/CleanupTool.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QCheckBox>

#include <gtest/gtest.h>

using namespace edittest;

namespace {

// Colours 3 and 4 close to each other, 7 and 8 close to each other, far
// from the first pair.
void setPalette(Layer *l)
{
    QRgb colours[10] = {0xff000000, 0xff101010, 0xff202020, 0xffc00000, 0xffc81008,
                        0xff808080, 0xff909090, 0xff0000c0, 0xff0810c8, 0xffffffff};
    // The document starts with four colours, so the table is replaced with ten; the tests below
    // write indices up to 9.
    l->imageBuf.setColorTable(colours, 10);
}

void fill(Layer *l, int v)
{
    // Writes the working image alone and leaves origBuf as it was. One byte per pixel is assumed,
    // so this fits 8-bit layers.
    for (int y = 0; y < l->imageHeight(); ++y)
        for (int x = 0; x < l->imageWidth(); ++x)
            l->imageBuf.scanLine(y)[x] = uint8_t(v);
}

uint8_t &px(Layer *l, int x, int y) { return l->imageBuf.scanLine(y)[x]; }

// Member order matters: the tool is built from the addresses of the rig's parts and of props, and
// props from that of panel, so each has to be constructed before its user and destroyed after it.
struct CleanRig {
    Rig rig{80, 80};
    CleanupProp panel{nullptr, "cleanupProp"};
    PropObject props{&panel};
    CleanupTool tool{&rig.win, &rig.ops, PaintingTool, &rig.doc, &props};

    CleanRig() { setPalette(rig.main()); }
    void setRadii(int draw, int average)
    {
        // The panel keeps the average radius above the draw radius by moving the other box.
        // Raising the average to 300 first leaves the draw radius free up to 299. The average
        // passed in must be larger than draw, or the last call pulls the draw radius down to one
        // below it.
        panel.sbAverage->setValue(300);
        panel.sbDraw->setValue(draw);
        panel.sbAverage->setValue(average);
    }
    // Calls cleanAt directly, without press or stroke state. The radii come from the panel, so
    // without setRadii the panel's start values of 5 and 10 apply.
    void clean(int x, int y)
    {
        Layer *l = rig.main();
        std::shared_ptr<KanvoxQPainter> kp = rig.ctrl.layerPainter();
        tool.cleanAt(kp.get(), x, y, panel.averageRadius(), panel.drawRadius(), l->imageBuf, false,
                     l->protectedColors, l->pos);
    }
};

// Column where the averaging disc of radius A around (cx, cy) is split so
// that the left part holds 55 to 65 per cent.
int splitFor60(int cx, int A)
{
    // Moves the split one column right at a time and returns the first fit. For cx 40 and A 12 the
    // disc holds 437 pixels: s 41 leaves 230 on the left (52.6 per cent, too few), s 42 leaves 253
    // (57.9 per cent) and is returned.
    for (int s = cx - A; s <= cx + A; ++s) {
        int left = 0, all = 0;
        for (int i = -A; i < A; ++i)
            for (int g = -A; g < A; ++g)
                if (g * g + i * i < A * A) {
                    ++all;
                    left += cx + g < s;
                }
        if (left * 100 >= 55 * all && left * 100 <= 65 * all)
            return s;
    }
    // No column gave a share in the range, which can happen with a small disc where one column is
    // a large part of it. The caller has to check for this value.
    return -1;
}

} // namespace

TEST(CleanupTool, DrawRadiusOnePaintsTwoByTwo)
{
    CleanRig c;
    fill(c.rig.main(), 1);
    // Sixteen pixels of colour 0 are far fewer than the pixels of colour 1 in an averaging disc of
    // radius 10, so 1 is the colour painted.
    for (int y = 8; y < 12; ++y)
        for (int x = 8; x < 12; ++x)
            px(c.rig.main(), x, y) = 0;
    c.setRadii(1, 10);
    c.clean(10, 10);
    int painted = 0;
    for (int y = 8; y < 12; ++y)
        for (int x = 8; x < 12; ++x) {
            // The disc runs from minus the radius up to but not including the radius: around 10
            // with radius 1 that is 9 and 10 on each axis.
            const bool inside = x >= 9 && x <= 10 && y >= 9 && y <= 10;
            EXPECT_EQ(px(c.rig.main(), x, y), inside ? 1 : 0) << x << "," << y;
            // Painted pixels hold 1 and the others 0, so the sum of the values is the count.
            painted += px(c.rig.main(), x, y);
        }
    EXPECT_EQ(painted, 4);
}

TEST(CleanupTool, TwoColourBorderSnapsToTheNearerColour)
{
    for (bool border : {true, false}) {
        CleanRig c;
        Layer *l = c.rig.main();
        const int cx = 40, cy = 40, A = 12;
        // The split is 42 here, two columns right of the centre. That makes 3 the clear majority
        // while 7 still holds about 42 per cent, enough to count as a border colour.
        const int split = splitFor60(cx, A);
        ASSERT_GT(split, 0);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x)
                px(l, x, y) = x < split ? 3 : 7;
        // strays near each colour, too few to count as border colours
        px(l, split - 2, cy) = 4;
        px(l, split + 1, cy) = 8;
        px(l, split + 1, cy + 1) = 8;
        l->protectedColors[8] = 1; // the snap ignores protection
        c.setRadii(6, A);
        c.panel.cbBorder->setChecked(border);
        c.clean(cx, cy);
        EXPECT_EQ(c.tool.borderColors[0], 3);
        EXPECT_EQ(c.tool.borderColors[1], 7);
        EXPECT_EQ(c.tool.twoColorMode, border);
        if (border) {
            EXPECT_EQ(px(l, split - 2, cy), 3);
            EXPECT_EQ(px(l, split + 1, cy), 7);
            EXPECT_EQ(px(l, split + 1, cy + 1), 7);
            EXPECT_EQ(px(l, split - 1, cy), 3);
            EXPECT_EQ(px(l, split, cy), 7);
        } else {
            // every unprotected pixel of the paint disc takes the majority
            EXPECT_EQ(px(l, split - 2, cy), 3);
            EXPECT_EQ(px(l, split, cy - 1), 3);
            EXPECT_EQ(px(l, split + 2, cy), 3);
            EXPECT_EQ(px(l, split + 1, cy), 8);
            // outside the paint disc nothing changes
            EXPECT_EQ(px(l, cx + 7, cy), 7);
        }
    }
}

TEST(CleanupTool, OfThreeBorderColoursTheTwoLowestAreUsed)
{
    CleanRig c;
    Layer *l = c.rig.main();
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            px(l, x, y) = x < 36 ? 9 : x < 44 ? 5 : 2;
    c.panel.cbBorder->setChecked(true);
    // In a disc shaped like the one in splitFor60, colour 9 has 67 pixels, 5 has 152 and 2 has 86.
    // The pair is ordered by index and not by share, so 2 comes before 5.
    ASSERT_TRUE(c.tool.averageColor(40, 40, 10).has_value());
    EXPECT_TRUE(c.tool.twoColorMode);
    EXPECT_EQ(c.tool.borderColors[0], 2);
    EXPECT_EQ(c.tool.borderColors[1], 5);
}

TEST(CleanupTool, TrueColourAverageAndADiscOutsideTheImage)
{
    Rig rig(40, 40, 24);
    CleanupProp panel(nullptr, "p");
    PropObject props(&panel);
    CleanupTool tool(&rig.win, &rig.ops, PaintingTool, &rig.doc, &props);
    Layer *l = rig.main();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            l->imageBuf.setPixel(x, y, x < 20 ? 0xff000000u : 0xff6432c8u);
    // The centre column belongs to the coloured side, so a plain mean over such a disc weighs it
    // 104 of 193. Blue then lands near 108 instead of 100, which the tolerance of 8 still admits.
    const std::optional<uint32_t> avg = tool.averageColor(20, 20, 8);
    ASSERT_TRUE(avg.has_value());
    // half of the disc each side: about half of each channel
    EXPECT_NEAR(qRed(*avg), 50, 8);
    EXPECT_NEAR(qGreen(*avg), 25, 8);
    EXPECT_NEAR(qBlue(*avg), 100, 8);
    EXPECT_EQ(qAlpha(*avg), 255);

    // a press far outside the layer: no average, the image stays
    EXPECT_FALSE(tool.averageColor(500, 500, 8).has_value());
    // cleanAt is handed imageBuf itself, so the comparison needs a deep copy taken before the
    // call.
    const KanvoxImage before = l->imageBuf.clone();
    std::shared_ptr<KanvoxQPainter> kp = rig.ctrl.layerPainter();
    tool.cleanAt(kp.get(), 500, 500, 10, 5, l->imageBuf, false, l->protectedColors, l->pos);
    for (int y = 0; y < 40; y += 7)
        for (int x = 0; x < 40; x += 7)
            EXPECT_EQ(l->imageBuf.pixel(x, y), before.pixel(x, y));
}

TEST(CleanupTool, ProtectedColourSurvivesThePaint)
{
    CleanRig c;
    Layer *l = c.rig.main();
    fill(l, 1);
    // Both pixels lie inside the paint disc and differ from the majority; only 6 is protected, so
    // its neighbour 5 shows that the disc was painted.
    px(l, 20, 20) = 6;
    px(l, 21, 20) = 5;
    l->protectedColors[6] = 1;
    c.setRadii(3, 10);
    c.clean(20, 20);
    EXPECT_EQ(px(l, 20, 20), 6);
    EXPECT_EQ(px(l, 21, 20), 1);
}

TEST(CleanupProp, RadiiKeepTheAverageLarger)
{
    struct Case {
        int draw, average; // start values
        bool setDraw;
        int value;
        int wantDraw, wantAverage;
    } cases[] = {{5, 10, true, 12, 12, 13}, {5, 10, false, 4, 3, 4}, {5, 10, true, 300, 299, 300}};
    // Each case takes a new panel, because the start values are the panel's own defaults. Draw 12
    // pushes the average to 13, average 4 pulls draw to 3, and draw 300 stops at 299 since the
    // average ends at 300.
    for (const Case &k : cases) {
        CleanupProp p(nullptr, "p");
        ASSERT_EQ(p.drawRadius(), k.draw);
        ASSERT_EQ(p.averageRadius(), k.average);
        (k.setDraw ? p.sbDraw : p.sbAverage)->setValue(k.value);
        EXPECT_EQ(p.drawRadius(), k.wantDraw) << k.value;
        EXPECT_EQ(p.averageRadius(), k.wantAverage) << k.value;
    }
}

TEST(CleanupProp, SmoothingOnlyOnIndexedLayers)
{
    Rig rgb(10, 10, 24), indexed(10, 10, 8);
    CleanupProp p(nullptr, "p");
    // Checked beforehand, so that the RGB layer has to clear the box as well as disable it.
    p.cbSmooth->setChecked(true);
    p.updateForLayer(indexed.main());
    EXPECT_TRUE(p.cbSmooth->isEnabled());
    EXPECT_TRUE(p.cbSmooth->isChecked());
    p.updateForLayer(rgb.main());
    EXPECT_FALSE(p.cbSmooth->isEnabled());
    EXPECT_FALSE(p.cbSmooth->isChecked());
    p.updateForLayer(nullptr);
    EXPECT_FALSE(p.cbSmooth->isEnabled());
}

TEST(CleanupTool, CursorBoundsAreSymmetric)
{
    CleanRig c;
    c.setRadii(4, 9);
    // QRect built from two points includes both corners: 21 to 39 is 30 plus and minus the average
    // radius 9. With smoothing on, the draw radius 4 sets the bounds, and an aspect of 2 to 1
    // halves the horizontal reach to 2.
    EXPECT_EQ(c.tool.brushBounds(30, 30), QRect(QPoint(21, 21), QPoint(39, 39)));
    c.panel.cbSmooth->setChecked(true);
    EXPECT_EQ(c.tool.brushBounds(30, 30), QRect(QPoint(26, 26), QPoint(34, 34)));
    c.rig.doc.setAspectRatio(2.0, 1.0);
    EXPECT_EQ(c.tool.brushBounds(30, 30), QRect(QPoint(28, 26), QPoint(32, 34)));
}

TEST(CleanupTool, AspectDrawIsOffWhileCurrentAndRestoredAfter)
{
    CleanRig c;
    c.rig.win.common.aspectDraw = true;
    c.tool.activate();
    EXPECT_FALSE(c.rig.win.common.aspectDraw);
    c.tool.deactivate();
    EXPECT_TRUE(c.rig.win.common.aspectDraw);

    // switched on by the user meanwhile: left as it is
    c.tool.activate();
    c.rig.win.common.aspectDraw = true;
    c.tool.deactivate();
    EXPECT_TRUE(c.rig.win.common.aspectDraw);

    // off at the start: stays off
    c.rig.win.common.aspectDraw = false;
    // The earlier rounds ended with the setting on; a value remembered from them would wrongly
    // switch it on here.
    c.tool.activate();
    c.tool.deactivate();
    EXPECT_FALSE(c.rig.win.common.aspectDraw);
}

TEST(CleanupTool, StrokePaintsOnlyWhileTheLeftButtonIsDown)
{
    CleanRig c;
    Layer *l = c.rig.main();
    fill(l, 1);
    c.setRadii(2, 6);
    px(l, 50, 50) = 2;
    px(l, 60, 60) = 2;
    std::shared_ptr<KanvoxQPainter> kp = c.rig.ctrl.layerPainter();
    c.tool.mouseMoved(move(50, 50), kp.get()); // no stroke yet
    EXPECT_EQ(px(l, 50, 50), 2);
    // The move events carry no button, so the tool has to remember from this press that a stroke
    // is running.
    c.tool.mousePressed(press(20, 20), kp.get());
    EXPECT_TRUE(c.tool.drawing);
    c.tool.mouseMoved(move(50, 50), kp.get());
    EXPECT_EQ(px(l, 50, 50), 1);
    // The release lies outside the 80 by 80 image and must end the stroke all the same.
    c.tool.mouseReleased(release(200, 200), kp.get());
    EXPECT_FALSE(c.tool.drawing);
    c.tool.mouseMoved(move(60, 60), kp.get());
    EXPECT_EQ(px(l, 60, 60), 2);
}

// A layer whose working image a failed copy left without pixels: a stroke
// is refused with one out-of-memory warning at the press and neither reads
// nor writes the image, nor commits anything.
TEST(CleanupTool, AStrokeOnALayerWithoutPixelsIsRefusedWithTheWarning)
{
    testsupport::TestMemory memory(int64_t(1) << 40);
    CleanRig c;
    Layer *l = c.rig.main();
    fill(l, 1);
    c.setRadii(2, 6);
    const KanvoxImage committed = l->origBuf.clone();
    l->imageBuf = testsupport::failedCopyOf(l->imageBuf);
    // The failed copy still reports its width, so a size test does not reveal the lack of pixels;
    // isNull does.
    ASSERT_EQ(l->imageBuf.width(), 80);
    std::shared_ptr<KanvoxQPainter> kp = c.rig.ctrl.layerPainter();
    c.tool.mousePressed(press(20, 20), kp.get());
    c.tool.mouseMoved(move(50, 50), kp.get());
    c.tool.mouseReleased(release(50, 50), kp.get());
    // Press, move and release together give one warning: the refused press starts no stroke, so
    // the later events stay silent.
    EXPECT_EQ(memory.warnings(), 1);
    EXPECT_EQ(l->origBuf, committed);
    EXPECT_TRUE(l->imageBuf.isNull());
}
