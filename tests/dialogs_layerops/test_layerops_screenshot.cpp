// The layer list, the contour dialog and the histogram's three tabs as the
// X server shows them.
#include "LayerOpsFixture.h"

#include "dialogs/DialogContour.h"
#include "dialogs/HistogramDlg.h"
#include "dialogs/LayerSelDlg.h"
#include "document/Layer.h"
#include "panels/ColPaletteDlg.h"
#include "widgets/SharedWidgets.h"
#include "screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>

using namespace layerops;

namespace {

using testsupport::countNear;
using testsupport::countDark;

// The widget's rectangle in global coordinates, which index straight into the grabbed screen. It
// is only right once the window is shown and laid out, so it is asked for after showOnScreen().
QRect onScreen(QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

TEST(Screenshot, LayerListContourAndHistogram)
{
    // A fixed style keeps the desktop's theme from changing the layout and the colours that are
    // counted below.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // Three layers, the middle one switched off.
    {
        Doc d(240, 160);
        d.add(10, 20, 60, 40);
        d.add(100, 50, 80, 30);
        // Set before the list is built, so no signal is needed for the row to start with the
        // struck-out eye.
        d.layer(1)->hidden = true;
        LayerSelDlg list(nullptr, "layer selection dialog", &d.doc);
        list.refreshLayerTab(d.doc.currentLayer());
        list.resize(291, 260);
        ASSERT_TRUE(testsupport::showOnScreen(&list, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, QStringLiteral("layer_list"));
        ASSERT_EQ(list.table->rowCount(), 3);
        // The red of the stroke and the blue of the eye. A shown layer must have the blue and none
        // of the red, a hidden one the reverse, so a wrong icon fails on both counts.
        const QRgb slash = qRgb(0xcc, 0, 0), iris = qRgb(0x34, 0x65, 0xa4);
        for (int r = 0; r < 3; ++r) {
            auto *row = qobject_cast<LayerWidgetInList *>(list.table->cellWidget(r, 0));
            ASSERT_TRUE(row);
            const QRect eye = onScreen(row->eyeLabel);
            // An eye scrolled out or cut off by the screen's edge would be counted over the wrong
            // pixels, so the test stops here instead.
            ASSERT_TRUE(screen.rect().contains(eye)) << r;
            if (r == 1) {
                EXPECT_GT(countNear(screen, eye, slash, 30), 10) << "the hidden layer's eye is struck out";
                EXPECT_EQ(countNear(screen, eye, iris, 20), 0);
            } else {
                EXPECT_GT(countNear(screen, eye, iris, 20), 10) << r;
                EXPECT_EQ(countNear(screen, eye, slash, 30), 0) << r;
            }
            EXPECT_GT(countDark(screen, onScreen(row->infoLabel)), 10) << "size line of row " << r;
        }
        // The buttons differ in their icons, so blue and dark pixels are added up; a button that
        // came out blank has too few of either.
        for (QPushButton *b : {list.btnOpen, list.btnBrowse, list.btnNew, list.btnClose, list.btnDown, list.btnUp})
            EXPECT_GT(countNear(screen, onScreen(b), iris, 60) + countDark(screen, onScreen(b)), 10)
                << b->objectName().toStdString();
    }

    // The contour dialog with the straight directions chosen.
    {
        Doc d(20, 20);
        ColPaletteDlg panel(nullptr, "ColorPalette", &d.doc);
        panel.layerChangedSlot(d.doc.currentLayer());
        DialogContour contour(nullptr, "ContouR Dialog", &d.doc, &panel);
        // directionSelect() takes a button group id, so the id is looked up from the button. The
        // cross stands for left, right, up and down, and the four diagonals must stay unmarked.
        contour.directionSelect(contour.bgDirection->id(contour.btnCross));
        ASSERT_TRUE(testsupport::showOnScreen(&contour, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, QStringLiteral("contour_dialog"));
        const QRgb chosen = qRgb(210, 200, 10);
        for (QPushButton *b : {contour.btnLeft, contour.btnRight, contour.btnUp, contour.btnDown}) {
            const QRect r = onScreen(b);
            // A third of the button's area leaves room for the arrow and the frame but is more
            // than a thin coloured border would give.
            EXPECT_GT(countNear(screen, r, chosen, 12), r.width() * r.height() / 3) << b->objectName().toStdString();
        }
        for (QPushButton *b : {contour.btnLeftUp, contour.btnLeftDown, contour.btnRightUp, contour.btnRightDown})
            EXPECT_EQ(countNear(screen, onScreen(b), chosen, 12), 0) << b->objectName().toStdString();
        EXPECT_GT(countDark(screen, onScreen(contour.btnOK)), 10);
        EXPECT_GT(countDark(screen, onScreen(contour.lbType)), 10);
    }

    // The histogram of two colours, a third and two thirds of the image.
    {
        Doc d(60, 30);
        KanvoxImage &img = d.layer(0)->imageBuf;
        img.setColor(0, qRgb(220, 30, 30));
        img.setColor(1, qRgb(30, 30, 220));
        // Columns 40 to 59 become colour 1: 20 * 30 = 600 blue pixels against 40 * 30 = 1200 red
        // ones.
        for (int y = 0; y < 30; ++y)
            for (int x = 40; x < 60; ++x)
                img.scanLine(y)[x] = 1;
        HistogramDlg histo(nullptr, nullptr, "HistoDlg", &d.doc);
        histo.resize(390, 300);
        histo.showForCurrentLayer();
        ASSERT_TRUE(testsupport::showOnScreen(&histo, 0, 0));
        const QRgb red = qRgb(220, 30, 30), blue = qRgb(30, 30, 220);
        const char *names[] = {"histogram_bars", "histogram_columns", "histogram_rows"};
        for (int tab = 0; tab < 3; ++tab) {
            histo.tabHistogram->setCurrentIndex(tab);
            QWidget *page = histo.tabHistogram->currentWidget();
            // The page shown lays itself out and recounts first.
            QApplication::sendPostedEvents();
            QApplication::processEvents();
            // Shown again for each tab, so the grab has the page just chosen and not the one
            // before.
            ASSERT_TRUE(testsupport::showOnScreen(&histo, 0, 0)) << names[tab];
            const QImage screen = testsupport::grabScreen();
            testsupport::saveScreenshot(screen, QString::fromLatin1(names[tab]));
            // Only the page's viewport is counted, which leaves out the tabs, the scroll bars and
            // the frame.
            const QRect area = onScreen(static_cast<QScrollArea *>(page)->viewport());
            const int reds = countNear(screen, area, red, 12), blues = countNear(screen, area, blue, 12);
            EXPECT_GT(reds, 100) << names[tab];
            EXPECT_GT(blues, 50) << names[tab];
            if (tab == 0) {
                EXPECT_GT(reds, blues) << "the larger bar";
                EXPECT_GT(countDark(screen, area), 20) << "labels";
            } else {
                // Columns: 40 red and 20 blue lines. Rows: each a third blue.
                EXPECT_NEAR(double(reds) / blues, 2.0, 0.35) << names[tab];
            }
        }
    }
}
