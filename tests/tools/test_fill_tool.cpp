// The fill tool driven through the controller: pixel tests, options,
// gradient drag, pending fills, the right button, unsupported depths.
#include "PaintToolsFixture.h"

#include "tools/FillTool.h"
#include "tools/FillToolProp.h"

#include <QtGlobal>

#include <gtest/gtest.h>

using namespace toolstest;

namespace {

// A 30 x 20 picture with the fill tool active and its real option panel attached, so tests set
// options through the panel and read the gradient points from the tool's signals.
struct FillRig : PaintRig {
    // The order of these members matters: props takes the address of panel and fill that of props,
    // and destruction in reverse order removes the tool first.
    FillToolProp panel{"fillProp"};
    PropObject props{&panel};
    std::unique_ptr<FillTool> fill;
    // Point number and position in the order of the signals; the clear signal empties it, so it
    // holds only what came since the last clear.
    std::vector<std::pair<int, QPoint>> points;

    FillRig() : PaintRig(30, 20)
    {
        fill = std::make_unique<FillTool>(&win, &ops, &doc, PaintingTool, &props);
        ctrl.setCurrentTool(fill.get(), false);
        QObject::connect(fill.get(), &FillTool::setGradientControlPointSig,
                         [this](int n, QPoint p) { points.emplace_back(n, p); });
        QObject::connect(fill.get(), &FillTool::clearAllGradientControlPointsSig, [this] { points.clear(); });
    }
    // Replaces both pictures of the layer by 24-bit ones of the same size. They have to agree, or
    // the tool would start from a working picture that differs from the committed one.
    void makeTrueColour(QRgb colour)
    {
        Layer *l = layer();
        KanvoxImage img;
        img.create(l->imageWidth(), l->imageHeight(), 24);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, colour);
        l->imageBuf = img;
        l->origBuf = img.clone();
    }
    void setRgb(int x, int y, QRgb c)
    {
        layer()->imageBuf.setPixel(x, y, c);
        layer()->origBuf.setPixel(x, y, c);
    }
    // Reads the committed picture and masks off the top byte, so results compare with plain values
    // such as 0x0000FF.
    QRgb rgb(int x, int y) { return layer()->origBuf.pixel(x, y) & 0xFFFFFF; }
    void click(int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        press(x, y, b);
        release(x, y, b);
    }
};

// A Qt message handler is a plain function and cannot capture, so the target list is passed
// through this pointer. It must be set before collect is installed.
QStringList *g_lines;
void collect(QtMsgType, const QMessageLogContext &, const QString &m)
{
    *g_lines << m;
}

} // namespace

TEST(FillTool, ToleranceOnTrueColourSumsTheChannelDifferences)
{
    const QRgb base = qRgb(100, 100, 100);
    struct Pixel {
        QPoint at;
        QRgb colour;
        bool at0, at1; // filled with tolerance 0, 1
    } const pixels[] = {
        {{5, 5}, qRgb(100, 100, 101), false, true},  // sum 1
        {{8, 5}, qRgb(101, 101, 101), false, true},  // sum 3
        {{11, 5}, qRgb(102, 101, 101), false, false}, // sum 4
        {{14, 5}, qRgb(97, 100, 100), false, true},   // sum 3 below
    };
    // A new rig for each tolerance, since the fill overwrites the pixels under test.
    for (int tolerance : {0, 1}) {
        FillRig rig;
        rig.makeTrueColour(base);
        rig.draw.setFgColor(qRgb(0, 0, 255));
        for (const Pixel &p : pixels)
            rig.setRgb(p.at.x(), p.at.y(), p.colour);
        rig.panel.setTolerance(tolerance);
        rig.click(1, 1);
        // The limit applies to the sum over three channels: tolerance 1 allows 3, so 1 + 1 + 1 is
        // filled and 2 + 1 + 1 = 4 is not.
        EXPECT_EQ(rig.fill->toleranceSum, 3 * tolerance);
        EXPECT_EQ(rig.rgb(1, 1), 0x0000FFu);
        for (const Pixel &p : pixels) {
            const bool want = tolerance ? p.at1 : p.at0;
            EXPECT_EQ(rig.rgb(p.at.x(), p.at.y()) == 0x0000FFu, want) << tolerance << " " << p.at.x();
        }
    }
}

TEST(FillTool, IndicesOfOneColourFillTogether)
{
    FillRig rig;
    const QRgb table[4] = {0xff000000, 0xffff0000, 0xff00ff00, 0xffff0000}; // 1 and 3 alike
    rig.layer()->setColorTable(table, 4);
    rig.paint(QRect(2, 2, 5, 5), 1);
    rig.paint(QRect(7, 2, 5, 5), 3);
    rig.draw.setFgColorIndx(2);
    rig.click(3, 3);
    // The two 5 x 5 blocks touch at column 7 and join into one 10 x 5 box of 50 pixels, although
    // the click hit index 1 only.
    EXPECT_EQ(rig.boxOf(2), QRect(2, 2, 10, 5));
    EXPECT_EQ(rig.countOf(2), 50);
}

TEST(FillTool, ToBorderStopsAtProtectedColoursAndTakesHighIndices)
{
    for (bool protect : {true, false}) {
        FillRig rig;
        Layer *l = rig.layer();
        l->bgNum = 1;
        rig.paint(QRect(5, 0, 1, 20), 7);  // at or above the colour count
        rig.paint(QRect(10, 0, 1, 20), 3); // protected wall
        rig.paint(QRect(20, 0, 1, 20), 1); // the border
        uint8_t marks[256] = {};
        // One flag per colour index; only index 3 is protected, and only in the first run.
        marks[3] = protect;
        l->setProtectedColors(marks);
        rig.panel.toBorderBox->setChecked(true);
        rig.draw.setFgColorIndx(2);
        rig.click(1, 1);
        EXPECT_EQ(rig.at(5, 7), 2) << protect;
        EXPECT_EQ(rig.at(9, 7), 2) << protect;
        // Protected, the wall keeps its colour and column 15 behind it stays empty. Unprotected,
        // the fill replaces the wall and runs on to the border at column 20, which holds in both
        // runs.
        EXPECT_EQ(rig.at(10, 7), protect ? 3 : 2);
        EXPECT_EQ(rig.at(15, 7), protect ? 0 : 2);
        EXPECT_EQ(rig.at(20, 7), 1);
        EXPECT_EQ(rig.at(25, 7), 0);
    }
}

TEST(FillTool, WholeImageExcludesToBorderAndEightWay)
{
    FillRig rig;
    FillToolProp &p = rig.panel;
    p.wholeImageBox->setChecked(true);
    EXPECT_FALSE(p.toBorderBox->isEnabled());
    EXPECT_FALSE(p.eightWayBox->isEnabled());
    p.wholeImageBox->setChecked(false);
    EXPECT_TRUE(p.toBorderBox->isEnabled());
    EXPECT_TRUE(p.eightWayBox->isEnabled());

    p.toBorderBox->setChecked(true);
    EXPECT_FALSE(p.wholeImageBox->isEnabled());
    p.eightWayBox->setChecked(true);
    // Only one of the two excluding options is cleared, so the whole image box has to stay
    // disabled.
    p.toBorderBox->setChecked(false);
    EXPECT_FALSE(p.wholeImageBox->isEnabled()); // 8-way still on
    p.eightWayBox->setChecked(false);
    EXPECT_TRUE(p.wholeImageBox->isEnabled());
}

TEST(FillTool, WholeImageTakesUnconnectedAreas)
{
    FillRig rig;
    rig.paint(QRect(0, 10, 30, 1), 3); // splits the image
    rig.panel.wholeImageBox->setChecked(true);
    rig.draw.setFgColorIndx(2);
    rig.click(1, 1);
    // Row 15 lies behind the dividing line, where a connected fill from (1, 1) could not get. The
    // line itself keeps index 3 because its colour differs from the clicked one.
    EXPECT_EQ(rig.at(1, 15), 2);
    EXPECT_EQ(rig.at(1, 10), 3);
}

TEST(FillTool, ClickAndDragSetTheGradientPoints)
{
    {
        FillRig rig;
        rig.click(4, 4);
        EXPECT_EQ(rig.points, (std::vector<std::pair<int, QPoint>>{{0, QPoint(4, 4)}}));
        EXPECT_EQ(rig.countOf(1), 30 * 20);
        EXPECT_TRUE(rig.fill->finished);
    }
    {
        FillRig rig;
        rig.press(4, 4);
        rig.move(8, 6);
        rig.release(12, 9);
        // Stops the test here if no point came, as front() and back() on an empty vector are
        // undefined.
        ASSERT_FALSE(rig.points.empty());
        EXPECT_EQ(rig.points.front(), std::make_pair(0, QPoint(4, 4)));
        EXPECT_EQ(rig.points.back(), std::make_pair(1, QPoint(12, 9)));
        EXPECT_EQ(rig.countOf(1), 30 * 20);
        const size_t n = rig.points.size();
        rig.move(20, 15); // after the commit moves do nothing
        EXPECT_EQ(rig.points.size(), n);
    }
}

TEST(FillTool, CtrlPressKeepsTheFillOpenUntilTheNextPress)
{
    FillRig rig;
    // Limits the first fill to columns 0 to 14, so the second press at column 20 starts on an area
    // of its own.
    rig.paint(QRect(15, 0, 15, 20), 3);
    rig.press(2, 2, Qt::LeftButton, Qt::ControlModifier);
    rig.release(2, 2);
    EXPECT_TRUE(rig.fill->isFinalizeable());
    EXPECT_EQ(rig.at(2, 2), 0); // not committed
    // No button is down, yet the open fill still takes the move as its gradient end, point 1.
    rig.move(9, 9);
    EXPECT_EQ(rig.points.back(), std::make_pair(1, QPoint(9, 9)));

    rig.press(20, 5); // commits the open fill, then starts its own
    EXPECT_FALSE(rig.fill->isFinalizeable());
    EXPECT_EQ(rig.at(2, 2), 1);
    EXPECT_EQ(rig.at(14, 19), 1);
    // The press has committed the earlier fill only; its own waits for the release.
    EXPECT_EQ(rig.at(20, 5), 3);
    rig.release(20, 5);
    EXPECT_EQ(rig.at(20, 5), 1);
}

TEST(FillTool, FinalizeCommitsAnOpenFill)
{
    FillRig rig;
    rig.press(2, 2, Qt::LeftButton, Qt::ControlModifier);
    rig.release(2, 2);
    rig.ctrl.finalizeCurrentTool();
    EXPECT_EQ(rig.countOf(1), 30 * 20);
    EXPECT_FALSE(rig.fill->isFinalizeable());
}

TEST(FillTool, RightButtonFillsWithTheBackgroundColour)
{
    FillRig rig;
    rig.press(3, 3, Qt::RightButton);
    rig.move(10, 10);
    rig.release(10, 10, Qt::RightButton);
    EXPECT_FALSE(rig.fill->useFg);
    EXPECT_EQ(rig.countOf(2), 30 * 20);
}

TEST(FillTool, MiddleButtonFillsNothing)
{
    FillRig rig;
    rig.click(3, 3, Qt::MiddleButton);
    EXPECT_EQ(rig.countOf(0), 30 * 20);
    EXPECT_FALSE(rig.fill->regionReady);
}

TEST(FillTool, UnsupportedDepthWarnsAndCommitsNothingAgain)
{
    FillRig rig;
    rig.paint(QRect(0, 0, 30, 10), 3);
    rig.click(1, 15); // an earlier fill, committed
    // The earlier fill has to have worked, since the test is about the region it could leave
    // behind in the tool.
    ASSERT_EQ(rig.at(1, 15), 1);
    // one byte per pixel, grey type
    rig.layer()->imageBuf.data()->type = GREYSCALE;
    rig.layer()->origBuf = rig.layer()->imageBuf.clone();
    ASSERT_EQ(rig.layer()->imageBuf.depth(), 0);
    const KanvoxImage before = rig.layer()->origBuf.clone();

    QStringList lines;
    g_lines = &lines;
    // Installed around the press alone, so lines gets just its messages, and put back before lines
    // goes out of scope.
    QtMessageHandler old = qInstallMessageHandler(collect);
    rig.press(1, 15);
    qInstallMessageHandler(old);
    EXPECT_TRUE(lines.contains(QStringLiteral("FillTool::fillNew: imgDepth 0 not supported"))) << lines.join('|').toStdString();
    EXPECT_FALSE(rig.fill->regionReady);
    EXPECT_TRUE(rig.fill->region.isEmpty());
    // With a stale region the release would commit the earlier fill again, so the whole drag is
    // played and the picture compared.
    rig.move(5, 15);
    rig.release(5, 15);
    EXPECT_TRUE(rig.layer()->origBuf == before);
}

// Bits 0x04 and 0x08 change places, as do 0x10 and 0x20, while 0x01 and 0x02 stay. So 0x15 = 0x01
// + 0x04 + 0x10 becomes 0x01 + 0x08 + 0x20 = 0x29.
TEST(FillTool, MirroredSpanFlagsSwapTheVerticalBits)
{
    struct {
        unsigned in, out;
    } const cases[] = {
        {0x00, 0x00}, {0x01, 0x01}, {0x02, 0x02}, {0x03, 0x03}, {0x04, 0x08}, {0x08, 0x04},
        {0x10, 0x20}, {0x20, 0x10}, {0x3F, 0x3F}, {0x15, 0x29}, {0x26, 0x1A},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FillTool::mirrorSpanDirectionFlags(c.in), c.out) << c.in;
}

TEST(FillTool, ActivationSwitchesAspectDrawOffAndBack)
{
    FillRig rig;
    // The rig has already activated the tool, so it is left first; the flag is then set with no
    // tool active and the next activation has a true value to save.
    rig.ctrl.deactivateCurrentTool();
    rig.win.common.aspectDraw = true;
    rig.ctrl.setCurrentTool(rig.fill.get(), false);
    EXPECT_FALSE(rig.win.common.aspectDraw);
    rig.ctrl.deactivateCurrentTool();
    EXPECT_TRUE(rig.win.common.aspectDraw);
}
