// The frieze dialog as the X server shows it: its texts and the seven
// group buttons with their pictures, the grey ground and the motif's blue.
#include "dialogs/RepeatLayerOneDirectionDlg.h"

#include "FriezeWeaveFixture.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleFactory>

using testsupport::countDark;
using testsupport::countNear;
using testsupport::onScreen;

// Shows the dialog on the display, grabs the screen once and counts matching pixels inside each
// widget's rectangle, which catches text or pictures that are set but not painted. The style and
// the messages are set up before the dialog is built, and the layer is loaded before it is shown.
// The later checks all read that one grab.
TEST(Screenshot, FriezeDialogWithItsGroupButtons)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    friezetest::loadMessages();

    KanvoxDoc doc;
    friezetest::addIndexedLayer(doc, 500, 300, 40, 30, 10, 20);
    RepeatLayerOneDirectionDlg dlg(nullptr, nullptr, "repeat layer one direction dlg", 0, &doc);
    dlg.showForCurrentLayer();
    ASSERT_TRUE(testsupport::showOnScreen(&dlg, 0, 0));
    const QImage screen = testsupport::grabScreen();
    testsupport::saveScreenshot(screen, QStringLiteral("frieze_dialog"));

    for (QWidget *w : std::initializer_list<QWidget *>{dlg.rbHorizontal, dlg.rbVertical, dlg.lbSize, dlg.lbSelection,
                                                       dlg.lbSelectionSize, dlg.lbTimes, dlg.lbPixels, dlg.cbResize,
                                                       dlg.btnOK, dlg.btnPreview, dlg.btnClose}) {
        const QRect r = onScreen(w, w->rect());
        // A rectangle partly off the screen would count too few pixels, so this stops the test
        // first.
        ASSERT_TRUE(screen.rect().contains(r)) << w->objectName().toStdString();
        EXPECT_GE(countDark(screen, r), 8) << w->objectName().toStdString();
    }
    ASSERT_EQ(dlg.groupButtons().size(), 7u);
    int lastTop = -1;
    for (QRadioButton *b : dlg.groupButtons()) {
        const QRect r = onScreen(b, b->rect());
        ASSERT_TRUE(screen.rect().contains(r)) << b->objectName().toStdString();
        // The picture: grey ground between copies of the blue motif.
        const int motifs = b->iconSize().width() / 22 * (b->iconSize().height() / 22);
        // The icon size is counted in 22-pixel cells: 88 x 44 would be 8 motifs and need at least
        // 320 bluish pixels.
        EXPECT_GE(countNear(screen, r, 0xff3465a4, 30), motifs * 40) << b->objectName().toStdString();
        EXPECT_GT(countNear(screen, r, QColor(Qt::gray).rgb(), 8), 0) << b->objectName().toStdString();
        // Stacked one below the other.
        EXPECT_GT(r.top(), lastTop) << b->objectName().toStdString();
        // Starts at -1, above any button on the screen, so the first comparison passes.
        lastTop = r.top();
    }
    EXPECT_TRUE(dlg.groupButtons().front()->isChecked());
}
