// The whole pen panel as the X server shows it: a gradient on an indexed
// document, then the clone style with brush preview and parameters.
#include "panels/PenBrushUtil.h"

#include "PenFixture.h"
#include "brush_library_double.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "panels/BrushParams.h"
#include "panels/ColorChangeBtn.h"
#include "panels/PenBrushSet.h"
#include "widgets/KanvoxIconCombobox.h"
#include "widgets/SpinBoxTrampoline.h"
#include "screenshot.h"
#include "testsupport.h"
#include "view/KanvoxIO.h"
#include "view/ViewHost.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace pentest;

namespace {

// Collects the pixels into a set, so the result is the number of different values, alpha included.
// QRect::right() and bottom() are the last column and row inside the rectangle, hence the <=
// bounds. The rectangle has to lie within the image.
int distinctColours(const QImage &screen, const QRect &r)
{
    QSet<QRgb> colours;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(screen.pixel(x, y));
    return colours.size();
}

// The alpha byte is forced to 0xff before the comparison, so the wanted colour must be opaque, as
// qRgb() makes it. Only exact matches count.
int count(const QImage &screen, const QRect &r, QRgb colour)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (screen.pixel(x, y) | 0xff000000u) == colour;
    return n;
}

// The result can index a grabbed image directly as long as the grab starts at the global origin.
QRect onScreen(QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// One pass is not enough, because handling an event can post more: showing leads to layout, layout
// to painting.
void settle()
{
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

} // namespace

TEST(Screenshot, WholePanelForAGradientAndForTheCloneStyle)
{
    // A fixed family and size keep text widths, and with them the layout, independent of the
    // desktop's default font.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    MessageCatalog::loadFile(QString::fromStdString(testsupport::sourceDir() + "/msg/kanvox.eng.msg"));
    setFirstPaletteColor(1);

    testsupport::TestWindow view;
    KanvoxIO renderer(&view);
    testsupport::BrushLibraryDouble brushes;
    FakeWindow win;
    win.renderer = &renderer;
    win.brushes = &brushes.library;
    KanvoxImage brush;
    ASSERT_TRUE(brush.create(40, 20, 32));
    // A checker of 5-pixel squares: at (0,0) the sum is 0 and gives 0xffe0e020, at (5,0) it is 1
    // and gives 0xff20a020.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            reinterpret_cast<uint32_t *>(brush.scanLine(y))[x] = (x / 5 + y / 5) % 2 ? 0xff20a020 : 0xffe0e020;
    ASSERT_TRUE(brushes.addBrush(brush));
    KanvoxDoc doc(&win);
    win.doc = &doc;
    doc.newDoc(64, 48, 8, 0xff000000, 16);
    auto *common = new CommonProp(&win, nullptr, "commonProp"); // the panel takes it
    win.commonPanel = common;

    PenBrushUtil panel(&win, nullptr, "colorPos", &doc);
    panel.addPanelWidget(common);
    panel.setFixedWidth(220);
    panel.layerChangedSlot(doc.mainLayer);
    panel.initPenBrush();
    // The foreground pair comes first, whatever the name suggests: index 2 is red, and index 9,
    // the background, is blue.
    panel.setBgFgIndxCol(2, qRgb(200, 30, 30), 9, qRgb(20, 40, 200));
    panel.penBrushSet()->brushStyleBox()->setCurrentData(3002);
    panel.fgPartStartOfGradientChangedSlot(0.2);
    panel.fgPartEndOfGradientChangedSlot(0.7);
    panel.showCoords(10, 20);
    ASSERT_TRUE(testsupport::showOnScreen(&panel, 0, 0));
    settle();
    QImage screen = testsupport::grabScreen();
    EXPECT_FALSE(testsupport::saveScreenshot(screen, QStringLiteral("pen_panel_gradient")).isEmpty());
    ASSERT_TRUE(panel.rangePreview()->isVisible());
    // The box is offered because indices 2 and 9 are not neighbours on this indexed layer.
    ASSERT_TRUE(panel.penBrushSet()->coloursBox()->isVisible());
    // The range picture dithers the two swatch colours, with a grey band between.
    const QRect range = onScreen(panel.rangePreview());
    // The limits grow with the width. For a strip 200 pixels wide, more than 1000 pixels must
    // match exactly.
    EXPECT_GT(count(screen, range, qRgb(200, 30, 30)), range.width() * 5);
    EXPECT_GT(count(screen, range, qRgb(20, 40, 200)), range.width() * 5);
    EXPECT_GT(count(screen, range, qRgb(127, 127, 127)), range.width() * 3);
    EXPECT_GT(distinctColours(screen, onScreen(panel.swatches())), 4);

    // The angle is set while the gradient is still chosen, so it is only stored until the clone
    // style on the next line uses it.
    panel.brushParams()->angleSpinBox()->setValue(30);
    panel.penBrushSet()->brushStyleBox()->setCurrentData(1);
    settle();
    // Refreshing by hand keeps the grab independent of when the preview would update itself.
    panel.brushPreview()->updatePixmap();
    settle();
    screen = testsupport::grabScreen();
    EXPECT_FALSE(testsupport::saveScreenshot(screen, QStringLiteral("pen_panel_clone")).isEmpty());
    ASSERT_TRUE(panel.brushParams()->isVisible());
    ASSERT_TRUE(panel.brushPreview()->isVisible());
    // The clone style paints with the brush's own colours, so the swatches and the range strip
    // give way to the parameters and the preview.
    EXPECT_FALSE(panel.swatches()->isVisible());
    EXPECT_FALSE(panel.rangePreview()->isVisible());
    // the two brush colours in the preview
    EXPECT_GE(distinctColours(screen, onScreen(panel.brushPreview())), 3);
    EXPECT_GT(distinctColours(screen, onScreen(panel.brushParams())), 3);
}
