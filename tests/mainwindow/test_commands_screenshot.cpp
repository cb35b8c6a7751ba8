// The clipboard as other programs on the display see it, the image
// properties box and the resize dialog made on first use, on screen.
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "document/KanvoxClipboard.h"
#include "document/KanvoxDoc.h"
#include "kplatform.h"
#include "mainwindow/KanvoxApp.h"
#include "screenshot.h"
#include "tools/DialogResize.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Drives one real window on the display through copying, the properties box and resizing, and
// judges the results mainly from outside the window: a file written by a separate reader program,
// and pixels grabbed from the screen. The picture is a plain ground of kDesign with a small yellow
// corner, so two sample pixels show whether the copy kept its layout. Clipboard setup comes before
// the window and cleanup after its destruction, which is why the window lives in an inner block.
const QRgb kDesign = qRgb(30, 140, 200);

// Runs the reader in another thread while this one serves the clipboard.
int readClipboardElsewhere(const QString& type, const QString& out)
{
    const QByteArray program = QByteArray(DESSINOVA_CLIPBOARD_READER);
    // These arrays own the text that argv points into, so they have to stay alive until the reader
    // thread is joined.
    const QByteArray t = type.toLocal8Bit(), o = out.toLocal8Bit();
    const char* argv[] = {program.constData(), t.constData(), o.constData(), nullptr};
    std::atomic<bool> done{false};
    int status = -1, run = KP_RUN_NOSTART;
    std::thread reader([&] {
        kp_run_options opt{};
        opt.timeout_ms = 120000; // a reader that hangs must not hang the test
        run = kp_run(argv[0], argv, &opt, &status);
        done = true;
    });
    // The program that owns the clipboard answers requests through its event loop, so joining at
    // once would leave the reader waiting for its data until the timeout. Pending events are
    // served in slices of about 20 ms until done is set.
    while (!done)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    reader.join();
    return run == KP_RUN_OK ? status : run;
}

} // namespace

TEST(CommandsOnScreen, ClipboardAndPropertiesBox)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    setConfigDefaults();
    wintest::loadTestMessages();
    KanvoxClipboard::init();
    {
        KanvoxApp w(nullptr, 1);
        w.resize(900, 700);
        ASSERT_TRUE(testsupport::showOnScreen(&w, 0, 0));
        QApplication::setActiveWindow(&w);
        w.document()->newDoc(24, 16, 24, kDesign, 1);
        w.document()->mainLayer->fillRect(QRect(0, 0, 8, 4), qRgb(250, 250, 10));
        wintest::settle();

        QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier);
        ASSERT_EQ(w.document()->count, 2) << "Ctrl+A selects all";
        QTest::keyClick(&w, Qt::Key_C, Qt::ControlModifier);

        const QString out = wintest::tempFolder() + "/fromclipboard.png";
        ASSERT_EQ(readClipboardElsewhere("image/png", out), 0);
        const QImage read(out, "PNG");
        ASSERT_EQ(read.size(), QSize(24, 16));
        // The masks drop the alpha byte, so only the colour is compared. Pixel (2, 2) lies inside
        // the 8 x 4 patch and (20, 10) outside it.
        EXPECT_EQ(read.pixel(2, 2) & 0xffffff, qRgb(250, 250, 10) & 0xffffff);
        EXPECT_EQ(read.pixel(20, 10) & 0xffffff, kDesign & 0xffffff);

        // The properties box as the user sees it.
        w.document()->selectLayer(0);
        w.document()->mainLayer->imageBuf.setResolution(300000, 300000);
        int dark = 0;
        QString saved;
        // The answer has to be in place before slotImgProperties opens its modal box. It grabs the
        // screen while the box is up and then closes it, even if the box was never exposed, so
        // that the command can return.
        wintest::ModalAnswerer answer([&](QWidget* modal) {
            if (QTest::qWaitForWindowExposed(modal, 120000)) {
                const QImage screen = testsupport::grabScreenUntil([&](const QImage& shown) {
                    dark = testsupport::countDark(shown, modal->frameGeometry());
                    return dark > 200;
                });
                if (dark > 0)
                    saved = testsupport::saveScreenshot(screen.copy(modal->frameGeometry()), "image-properties");
            }
            modal->close();
        });
        w.slotImgProperties();
        EXPECT_EQ(answer.titles, QStringList{"M208"});
        EXPECT_GT(dark, 200) << "the table's text";
        EXPECT_FALSE(saved.isEmpty());

        // The resize dialog makes its controls when first opened; they are
        // all there, with the layer's size, on screen.
        ASSERT_EQ(w.findChild<QSpinBox*>(QStringLiteral("sbWid")), nullptr);
        w.imageResize();
        DialogResize* resize = w.resizeDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(resize, 120000));
        EXPECT_EQ(resize->sbWid->value(), 24);
        EXPECT_EQ(resize->sbHei->value(), 16);
        const QRect area = resize->frameGeometry();
        int text = 0;
        testsupport::grabScreenUntil([&](const QImage& shown) {
            text = testsupport::countDark(shown, area);
            return text > 400;
        });
        EXPECT_GT(text, 400) << "labels, boxes and buttons";
        EXPECT_FALSE(testsupport::saveScreenshot(testsupport::grabScreen().copy(area), "resize-first-use").isEmpty());
        resize->close();
    }
    KanvoxClipboard::cleanup();
    wintest::settle();
}
