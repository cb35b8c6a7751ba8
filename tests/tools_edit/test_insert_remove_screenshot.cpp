// The insert and remove pixels dialog and the tool's path preview at zoom 2
// as the X server shows them.
#include "EditRig.h"

#include "core/MessageCatalog.h"
#include "widgets/KanvoxStyle.h"
#include "screenshot.h"
#include "testsupport.h"
#include "tools/InsertRemovePixelsTool.h"
#include "tools/InsertRemovePixelsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace edittest;

// Drives a dialog and then a tool's drawing through the real screen: each block shows a widget,
// grabs the whole screen, saves a crop of it and counts pixels in that same grab. The first block
// shows the dialog itself. The second feeds mouse events to the tool, paints its preview into an
// image and puts that on screen in a label. Each block's objects are destroyed at its closing
// brace, so both can use position 20, 20.
TEST(Screenshot, InsertRemovePixels)
{
    // QApplication takes ownership of the style, so it must not be deleted here.
    QApplication::setStyle(new KanvoxStyle(QStringLiteral("Fusion")));
    ASSERT_TRUE(MessageCatalog::loadFile(QString::fromStdString(testsupport::sourceDir() + "/msg/kanvox.eng.msg")));
    {
        InsertRemovePixelsDialog dialog(nullptr, "InsertRemovePixelsDialog");
        dialog.setLayerSize(500, 300);
        ASSERT_TRUE(testsupport::showOnScreen(&dialog, 20, 20));
        const QImage screen = testsupport::grabScreen();
        // Mapping the widget's own origin gives the client area, so the saved crop has no window
        // frame.
        const QRect all(dialog.mapToGlobal(QPoint(0, 0)), dialog.size());
        EXPECT_FALSE(testsupport::saveScreenshot(screen.copy(all), "insert_remove_dialog").isEmpty());
        // every group and button drew its text or icon
        for (QWidget *w : std::initializer_list<QWidget *>{dialog.ui.rbInsertHor, dialog.ui.rbRemoveVert,
                                                           dialog.ui.cbUseVectors, dialog.ui.cbFindPath,
                                                           dialog.ui.lbPos, dialog.ui.rbBefore, dialog.ui.btnOK,
                                                           dialog.ui.btnClose, dialog.ui.lbNumPix})
            EXPECT_GT(testsupport::countDark(screen, testsupport::onScreen(w, w->rect())), 5)
                << w->objectName().toStdString();
    }
    {
        Rig rig(60, 40);
        InsertRemovePixelsDialog dialog(nullptr, "d");
        InsertRemovePixelsTool tool(&rig.win, SelectionTool, &rig.ops, &rig.doc, &dialog, nullptr);
        // Events arrive in zoomed coordinates: at zoom 2 a press at (40, 60) lands on image pixel
        // (20, 30).
        tool.setZoom(2, 2);
        dialog.ui.cbUseVectors->setChecked(true);
        // a path from the bottom border through (20, 30) and (40, 10)
        tool.mousePressed(press(40, 60), nullptr);
        tool.mouseReleased(release(40, 60), nullptr);
        tool.mousePressed(press(80, 20), nullptr);
        tool.mouseReleased(release(80, 20), nullptr);
        tool.mouseMoved(move(100, 10), nullptr);
        // The 60 x 40 image at zoom 2 fills exactly 120 x 80.
        QImage canvas(120, 80, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            // The inner scope ends the painter before the canvas is read for the pixmap.
            QPainter p(&canvas);
            tool.drawViewContents(&p, 0, 0, 120, 80);
        }
        QLabel label;
        label.setPixmap(QPixmap::fromImage(canvas));
        label.setFixedSize(canvas.size());
        ASSERT_TRUE(testsupport::showOnScreen(&label, 20, 20));
        const QImage screen = testsupport::grabScreen();
        const QRect r = testsupport::onScreen(&label, label.rect());
        EXPECT_FALSE(testsupport::saveScreenshot(screen.copy(r), "insert_remove_path_preview").isEmpty());
        // XOR of the preview colour over white, along the clicked segment
        const QRgb xored = qRgb(255 ^ 128, 255 ^ 128, 255);
        // The rectangle spans the two clicked points, (40, 60) and (80, 20), so the segment
        // crosses it diagonally. The colour sought is (127, 127, 255).
        EXPECT_GT(testsupport::countNear(screen, testsupport::onScreen(&label, QRect(40, 20, 40, 40)), xored, 40), 20);
        // and nothing far from the path
        EXPECT_EQ(testsupport::countNear(screen, testsupport::onScreen(&label, QRect(0, 0, 20, 20)), xored, 40), 0);
    }
}
