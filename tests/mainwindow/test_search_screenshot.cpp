// On screen: the box of a language choice, and a design traced by potrace
// shown as the new document in its own colours.
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "mainwindow/KanvoxApp.h"
#include "screenshot.h"
#include "view/KanvoxView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// A colour's place here is its palette index in the traced picture and its band's place from the
// left; the final check looks for the same values on screen.
const QRgb kBands[] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(220, 220, 40),
                       qRgb(240, 120, 20)};

} // namespace

TEST(SearchOnScreen, LanguageBoxAndTracedDesign)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    setConfigDefaults();
    wintest::configure({"#MESSAGES_FILE=eng.txt"});

    KanvoxApp w(nullptr, 1);
    w.resize(900, 700);
    ASSERT_TRUE(testsupport::showOnScreen(&w, 0, 0));

    // The language box, as shown over the window.
    {
        bool busy = false, seen = false;
        int dark = 0;
        // The answerer must exist before the menu call, which the open box would hold up until a
        // button is clicked. Showing and grabbing the box can let the handler be entered again, so
        // busy turns such calls away until the click is done.
        wintest::ModalAnswerer answerer([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (busy || !box)
                return;
            busy = true;
            if (testsupport::showOnScreen(box, 100, 100)) {
                const QImage screen = testsupport::grabScreen();
                testsupport::saveScreenshot(screen, QStringLiteral("language_box"));
                auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                // Without the label, dark stays 0 and the count check after the menu call fails.
                if (label)
                    dark = testsupport::countDark(screen, testsupport::onScreen(label));
                seen = true;
            }
            box->buttons().first()->click();
            busy = false;
        });
        w.menuActivated(215);
        EXPECT_TRUE(seen);
        EXPECT_GT(dark, 20) << "the text of the box is drawn";
        EXPECT_EQ(answerer.texts, QStringList{"M825"});
    }

    // Five colour bands traced by potrace alone.
    const QString potrace = QStandardPaths::findExecutable(QStringLiteral("potrace"));
    // The skip leaves the test here, so the language box has been checked even where potrace is
    // absent.
    if (potrace.isEmpty())
        GTEST_SKIP() << "potrace is not installed";
    const QString tools = wintest::tempFolder() + "/screen-tools";
    // A link left by an earlier run would make QFile::link fail, as it does not overwrite.
    QDir(tools).removeRecursively();
    QDir().mkpath(tools);
    ASSERT_TRUE(QFile::link(potrace, tools + "/potrace"));
    const QByteArray oldPath = qgetenv("PATH");
    // With PATH cut down to this folder, a lookup by name finds potrace and no other tool. The old
    // value is put back before the next ASSERT, which could return early.
    qputenv("PATH", QFile::encodeName(tools));

    KanvoxDoc* doc = w.document();
    doc->newDoc(60, 40, 8, 0xffffffff, 5);
    Layer* l = doc->currentLayer();
    for (int i = 0; i < 5; ++i)
        l->imageBuf.setColor(i, kBands[i]);
    // Each band is 60 / 5 = 12 columns wide: x = 11 gives index 0, x = 12 gives 1 and x = 59 gives
    // 4.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            l->imageBuf.setPixel(x, y, uint32_t(x / 12));
    // The pixels were written through imageBuf alone, so an origBuf with its own storage needs a
    // fresh copy to match.
    if (l->origBuf.data() != l->imageBuf.data())
        l->origBuf = l->imageBuf.clone();
    w.undoStore()->undoStack.clear();
    {
        wintest::ModalAnswerer answerer([](QWidget* widget) {
            // The progress dialog is left to run; clicking is for dialogs that wait for an OK.
            if (qobject_cast<QProgressDialog*>(widget))
                return;
            if (auto* ok = widget->findChild<QAbstractButton*>(QStringLiteral("pushButtonOK")))
                ok->click();
        });
        w.slotImageToVectorSVG();
    }
    qputenv("PATH", oldPath);
    ASSERT_EQ(doc->mainLayer->pos.size(), QSize(60, 40));
    wintest::settle();
    ASSERT_TRUE(testsupport::showOnScreen(&w, 0, 0));
    const QImage screen = testsupport::grabScreen();
    testsupport::saveScreenshot(screen, QStringLiteral("traced_design"));
    const QRect canvas = testsupport::onScreen(w.canvasView());
    // A band covers 12 x 40 = 480 picture pixels, so more than 100 near its colour leaves room for
    // traced edges that blend or shift.
    for (int i = 0; i < 5; ++i)
        EXPECT_GT(testsupport::countNear(screen, canvas, kBands[i], 12), 100) << "band " << i;
}
