// A first painting session on a virtual X screen: open an 8-bit PNG, drag
// the brush across the canvas, undo, redo and save.
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/PenBrushUtil.h"
#include "screenshot.h"
#include "tools/DrawToolBar.h"
#include "tools/ToolBase.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Red is both a swatch colour in the test picture and the colour the brush will paint with, so a
// count of red pixels includes the swatch until it is subtracted.
const QRgb kWhite = qRgb(255, 255, 255), kRed = qRgb(220, 20, 30);

// Returns an empty string when the file can't be written, which the test asserts on before it
// opens a window.
QString writeIndexedPng(const QString& name)
{
    QImage image(400, 300, QImage::Format_Indexed8);
    image.setColorTable({kWhite, kRed, qRgb(20, 160, 40), qRgb(30, 40, 200)});
    // On an indexed image this fills with table entry 0, so the whole background starts white.
    image.fill(0);
    // A swatch of each colour in the top right corner, as a design has.
    for (int c = 1; c < 4; ++c)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                image.setPixel(400 - 8 * c + x, y, uint(c));
    const QString path = wintest::tempFolder() + QLatin1Char('/') + name;
    return image.save(path, "PNG") ? path : QString();
}

// Pixels of one colour inside the view as the screen shows it.
int countOnScreen(KanvoxApp& w, QRgb colour)
{
    EXPECT_TRUE(testsupport::settledOnScreen(&w));
    QWidget* inner = w.canvasView()->inner();
    // The view's rectangle is taken in global coordinates because it is cut out of a grab of the
    // screen, not of the window.
    const QRect area(inner->mapToGlobal(QPoint(0, 0)), inner->size());
    const QImage screen = testsupport::grabScreen().copy(area);
    int n = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            n += (screen.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

// The event is delivered synchronously. `button` is the one that changed and `buttons` those held
// afterwards: a move passes NoButton with the left one held, a release the left one with none
// held.
void send(QWidget* target, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(p), QPointF(target->mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// The title suffix stands for unsaved changes: the test expects it after the stroke and the redo,
// and not after loading, undoing or saving.
bool marked(const KanvoxApp& w)
{
    return w.windowTitle().endsWith(QStringLiteral(" M817"));
}

} // namespace

TEST(PaintSession, BrushStrokeUndoRedoAndSave)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    setConfigDefaults();
    wintest::loadTestMessages();

    const QString path = writeIndexedPng(QStringLiteral("first-stroke.png"));
    ASSERT_FALSE(path.isEmpty());
    {
        KanvoxApp w(nullptr, 1);
        w.resize(1100, 800);
        ASSERT_TRUE(testsupport::showOnScreen(&w, 0, 0));
        QApplication::setActiveWindow(&w);
        w.loadDocSlot(path, false);
        Layer* layer = w.document()->currentLayer();
        ASSERT_NE(layer, nullptr);
        ASSERT_EQ(layer->imageBuf.width(), 400);
        ASSERT_FALSE(marked(w));

        // The brush button; the pen holds colour-map cell 1 from the load.
        DrawToolBar* bar = w.toolBar();
        const int brushIndex = bar->tools.indexOf(w.namedTool("brushTool"));
        ASSERT_GE(brushIndex, 0);
        QTest::mouseClick(bar->buttons[brushIndex], Qt::LeftButton);
        ASSERT_EQ(w.toolController()->currentTool(), w.namedTool("brushTool"));
        // Cell 1 is kRed in the written table, so the stroke can be counted with the same colour
        // as the swatch.
        ASSERT_EQ(w.penBrushPanel()->fgIndex(), 1);
        const int swatch = countOnScreen(w, kRed);
        // One 8 x 8 swatch gives 64 pixels, which holds only if the picture is shown at one screen
        // pixel per image pixel.
        EXPECT_EQ(swatch, 64);

        // A drag across the canvas.
        QWidget* inner = w.canvasView()->inner();
        const int y = 120;
        send(inner, QEvent::MouseButtonPress, QPoint(40, y), Qt::LeftButton, Qt::LeftButton);
        for (int x = 50; x <= 300; x += 10) {
            send(inner, QEvent::MouseMove, QPoint(x, y), Qt::NoButton, Qt::LeftButton);
            QApplication::processEvents();
        }
        send(inner, QEvent::MouseButtonRelease, QPoint(300, y), Qt::LeftButton, Qt::NoButton);
        QApplication::processEvents();

        const int stroke = countOnScreen(w, kRed);
        // The drag runs from x = 40 to x = 300, 261 pixels, so even a line one pixel thick passes
        // 250.
        EXPECT_GE(stroke - swatch, 250) << "the stroke shows in the foreground colour";
        EXPECT_FALSE(testsupport::saveScreenshot(testsupport::grabScreen(), QStringLiteral("first_stroke")).isEmpty());
        EXPECT_TRUE(marked(w));

        w.canvasView()->setFocus();
        QTest::keyClick(w.canvasView(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(countOnScreen(w, kRed), swatch) << "Ctrl+Z removes it";
        EXPECT_FALSE(marked(w));
        QTest::keyClick(w.canvasView(), Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(countOnScreen(w, kRed), stroke) << "Ctrl+Y brings it back";
        EXPECT_TRUE(marked(w));

        // Any question on the way is answered with its first button.
        wintest::ModalAnswerer answerer([](QWidget* box) {
            // A message box is a QDialog too, so it is tested first; one without buttons falls
            // through and is accepted.
            if (auto* m = qobject_cast<QMessageBox*>(box); m && !m->buttons().isEmpty())
                m->buttons().first()->click();
            else if (auto* d = qobject_cast<QDialog*>(box))
                d->accept();
        });
        QTest::keyClick(w.canvasView(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(marked(w));
        // The window lives on the stack, so Qt must not delete it when it closes.
        w.setAttribute(Qt::WA_DeleteOnClose, false);
    }
    wintest::settle();

    // Read back from disk after the window is gone, so the checks see what was saved rather than
    // what was in memory.
    QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    int red = 0;
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x)
            red += (saved.pixel(x, y) & 0xffffff) == (kRed & 0xffffff);
    EXPECT_GE(red - 64, 250) << "the file holds the stroke";
    // This point lies away from the swatches and the stroke, so it shows that the background
    // stayed white.
    EXPECT_EQ(saved.pixel(10, 10) & 0xffffff, kWhite & 0xffffff);
}
