// The selector row with a gradient and the numbered swatches, one of them
// transparent, as the X server shows them.
#include "panels/ColorChangeBtn.h"
#include "panels/PenBrushSet.h"

#include "PenFixture.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "widgets/KanvoxIconCombobox.h"
#include "screenshot.h"
#include "testsupport.h"

#include <QApplication>
#include <QBoxLayout>

#include <gtest/gtest.h>

using namespace pentest;

// Lays the selector set and the swatches side by side in one row, shows the row on the real X
// display and judges a grab of the whole screen by counting pixel colours. Widget positions are
// mapped to global coordinates, which serve directly as pixel positions in the grab, so the row
// has to be on screen and painted first.
TEST(Screenshot, SelectorRowWithGradientAndNumberedSwatches)
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    MessageCatalog::loadFile(QString::fromStdString(testsupport::sourceDir() + "/msg/kanvox.eng.msg"));
    setFirstPaletteColor(1);

    FakeWindow win;
    QWidget row;
    auto *box = new QHBoxLayout(&row);
    auto *set = new PenBrushSet(&win, &row, "penBrushSet");
    auto *swatches = new ColorChangeBtn(&row, "ColorChangeBtn", set);
    box->addWidget(set);
    box->addWidget(swatches, 1);
    row.resize(260, 70);

    set->setLayerIndexed(true);
    set->fgChangedIndxSlot(2);
    set->bgChangedIndxSlot(6);
    set->brushStyleBox()->setCurrentData(3002);
    // Index 2 goes to the foreground and 6 to the background. The foreground's exact colour is
    // searched for in the grab below.
    swatches->setBgFgIndxCol(2, qRgb(200, 30, 30), 6, qRgb(20, 40, 200));
    swatches->setBgTransparent(true);

    ASSERT_TRUE(testsupport::showOnScreen(&row, 0, 0));
    // Pending show and paint events have to run before the grab, or the screen may not hold the
    // finished row yet.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    const QImage screen = testsupport::grabScreen();
    EXPECT_FALSE(testsupport::saveScreenshot(screen, QStringLiteral("pen_selector_row")).isEmpty());

    ASSERT_TRUE(set->patternBox()->isVisible());
    ASSERT_TRUE(set->coloursBox()->isVisible());
    // each selector shows a drawn icon, not a plain face
    for (QWidget *w : {static_cast<QWidget *>(set->brushStyleBox()), static_cast<QWidget *>(set->patternBox()),
                       static_cast<QWidget *>(set->coloursBox())}) {
        // QRect's right() and bottom() are the last pixels inside, hence the <= in both loops.
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        QSet<QRgb> colours;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                colours.insert(screen.pixel(x, y));
        EXPECT_GT(colours.size(), 3) << w->objectName().toStdString();
    }

    const swatches::Layout l = swatches->currentLayout();
    const QPoint origin = swatches->mapToGlobal(QPoint(0, 0));
    // the foreground is red with its number; the background's visible
    // corner shows the transparency texture
    int red = 0, light = 0;
    // Staying 3 pixels inside each edge keeps the frame out of the counts.
    for (int y = l.fg.top() + 3; y < l.fg.bottom() - 2; ++y)
        for (int x = l.fg.left() + 3; x < l.fg.right() - 2; ++x) {
            const QRgb p = screen.pixel(origin + QPoint(x, y));
            red += p == qRgb(200, 30, 30);
            // The fill has red 200 and green 30, so only the near-white pixels of the number pass
            // this test.
            light += qRed(p) > 230 && qGreen(p) > 230;
        }
    EXPECT_GT(red, 50);
    EXPECT_GT(light, 3); // the number in white
    int grey = 0, white = 0;
    // The foreground overlaps the background's upper left, so only the part below and to the right
    // of the foreground is sampled.
    for (int y = l.fg.bottom() + 3; y < l.bg.bottom() - 2; ++y)
        for (int x = l.fg.right() + 3; x < l.bg.right() - 2; ++x) {
            const QRgb p = screen.pixel(origin + QPoint(x, y));
            // The texture is made of this grey and pure white; the background's own colour (20,
            // 40, 200) matches neither.
            grey += p == qRgb(0xc0, 0xc0, 0xc0);
            white += p == qRgb(255, 255, 255);
        }
    EXPECT_GT(grey, 3);
    EXPECT_GT(white, 3);
}
