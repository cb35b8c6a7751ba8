// The browser's floating preview: showing and its window state, keys, the
// repeat view and the title with the mouse position.
#include "browser/PreviewImageDlg.h"

#include "DialogTestUtil.h"

#include "core/MessageCatalog.h"
#include "document/Layer.h"
#include "view/KanvoxView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace browsertest;

namespace {

// Exercises the preview dialog on a 100x50 tile image written afresh for each test. Tests load it
// with showDlg(), which also shows the window, or with showImage(), which leaves showing to a
// separate call. Mouse moves, zoom changes and most keys are handed straight to the dialog's
// slots, and the effects are read from the window title, the document's layers, the window state
// and the signals. The title is built up in order from image name, size, zoom and, while the mouse
// is inside, its position.
class Preview : public ::testing::Test {
protected:
    void SetUp() override
    {
        restoreDefaults();
        ASSERT_TRUE(writeTileImage(dir.file("tile.png")));
        path = QString::fromStdString(dir.file("tile.png"));
        dlg = std::make_unique<PreviewImageDlg>(&window, nullptr, "PreviewImageDialog");
    }
    void TearDown() override
    {
        // The dialog is destroyed here and not with the fields, so that events it leaves queued
        // are run while the window and the folder still exist.
        dlg.reset();
        pumpEvents();
    }
    void moveTo(int x, int y)
    {
        dlg->mouseMoveSlot(MouseEventPtr(new KanvoxMouseEventWrapper(nullptr, false, x, y)));
    }
    // Qt creates key events already accepted, so false means that the slot ignored the key on
    // purpose and left it for others.
    bool key(int k)
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        dlg->keyPressSlot(&e);
        return e.isAccepted();
    }

    testsupport::TempDir dir;
    QString path;
    DialogWindow window;
    std::unique_ptr<PreviewImageDlg> dlg;
};

} // namespace

TEST_F(Preview, FirstShowIsMaximisedAndACloseKeepsTheStateForTheNext)
{
    EXPECT_EQ(dlg->objectName(), "PreviewImageDialog");
    dlg->showDlg(path);
    // Showing and loading finish in the event loop, so both the visible window and the shown path
    // are waited for.
    ASSERT_TRUE(pumpUntil([&] { return dlg->isVisible() && dlg->shownPath() == path; }));
    EXPECT_TRUE(dlg->windowState() & Qt::WindowMaximized);
    ASSERT_NE(dlg->document()->mainLayer, nullptr);

    // Leaves the maximised state before closing, so that the next show can prove it takes over the
    // last state and does not maximise each time.
    dlg->setWindowState(Qt::WindowNoState);
    dlg->close();
    // A closed preview holds no image.
    EXPECT_EQ(dlg->document()->mainLayer, nullptr);
    EXPECT_EQ(dlg->document()->layers[0], nullptr);

    dlg->showDlg(path);
    // The close emptied mainLayer, so this wait can only end with a newly loaded image and not
    // with the first one.
    ASSERT_TRUE(pumpUntil([&] { return dlg->isVisible() && dlg->document()->mainLayer; }));
    EXPECT_FALSE(dlg->windowState() & Qt::WindowMaximized);

    // Maximised and closed: maximised again.
    dlg->showMaximized();
    dlg->close();
    dlg->showDlg(path);
    ASSERT_TRUE(pumpUntil([&] { return dlg->isVisible() && dlg->document()->mainLayer; }));
    EXPECT_TRUE(dlg->windowState() & Qt::WindowMaximized);
}

TEST_F(Preview, ARightClickCloses)
{
    dlg->showImage(path);
    dlg->show();
    ASSERT_TRUE(pumpUntil([&] { return dlg->isVisible(); }));
    QTest::mouseClick(dlg->imageView()->inner(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(dlg->isVisible());
    QTest::mouseClick(dlg->imageView()->inner(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(dlg->isVisible());
    dlg->show();
    // This click goes to the dialog itself and not to the image view inside it; both must close
    // the window.
    QTest::mouseClick(dlg.get(), Qt::RightButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(Preview, TitleMapsTheMouseOverRepeatsOntoTheImage)
{
    dlg->showImage(path);
    EXPECT_TRUE(key(Qt::Key_R));
    ASSERT_TRUE(dlg->isRepeatView());
    int32_t tx, ty;
    Fraction ox, oy;
    dlg->document()->mainLayer->getTileConfig(tx, ty, ox, oy);
    EXPECT_EQ(tx, 10);
    EXPECT_EQ(ty, 10);
    dlg->zoomChangedSlot(1.0, 1.0);
    EXPECT_EQ(dlg->windowTitle(), "tile (100x50) 100% ");
    // The position is added to the title only between enter and leave, so the moves below need
    // this call first.
    dlg->mouseEnterSlot(nullptr);

    // X counts from 1 at the left edge and Y from 1 at the bottom edge of a single copy. For the
    // first case, 637 % 100 = 37 gives X 38, and 150 % 50 = 0 gives Y 50 - 0 = 50. For the second,
    // 199 % 50 = 49 gives Y 50 - 49 = 1.
    struct Case {
        int x, y;
        const char *position;
    } cases[] = {
        {6 * 100 + 37, 3 * 50, "( X: 38, Y: 50 )"},       // the 7th copy, its top row
        {6 * 100 + 99, 3 * 50 + 49, "( X: 100, Y: 1 )"}, // its bottom right pixel
        {6 * 100, 0, "( X: 1, Y: 50 )"},
        {0, 49, "( X: 1, Y: 1 )"},
    };
    for (const Case &c : cases) {
        moveTo(c.x, c.y);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("tile (100x50) 100% ") + c.position);
    }
    // At zoom 2 the contents position is halved.
    dlg->zoomChangedSlot(2.0, 2.0);
    // 1274 / 2 = 637 and 300 / 2 = 150, the same image point as in the first case.
    moveTo(2 * (6 * 100 + 37), 2 * (3 * 50));
    EXPECT_EQ(dlg->windowTitle(), "tile (100x50) 200% ( X: 38, Y: 50 )");
    dlg->mouseLeaveSlot(nullptr);
    EXPECT_EQ(dlg->windowTitle(), "tile (100x50) 200% ");

    // R again: one copy.
    EXPECT_TRUE(key(Qt::Key_R));
    EXPECT_FALSE(dlg->isRepeatView());
    dlg->document()->mainLayer->getTileConfig(tx, ty, ox, oy);
    EXPECT_EQ(tx, 1);
    EXPECT_EQ(ty, 1);
}

TEST_F(Preview, ZoomIsWrittenWithTwoDecimalsOnlyAtOrBelowTwoPercent)
{
    dlg->showImage(path);
    // The limit of two percent is inclusive: 0.02 still gets its decimals, while 0.021 is 2.1
    // percent and is written as a plain 2%.
    const struct {
        double zoom;
        const char *text;
    } cases[] = {{0.015, "1.50% "}, {0.02, "2.00% "}, {0.021, "2% "}, {1.5, "150% "}, {16, "1600% "}};
    for (const auto &c : cases) {
        dlg->zoomChangedSlot(c.zoom, c.zoom);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("tile (100x50) ") + c.text) << c.zoom;
    }
}

TEST_F(Preview, AFileItCannotLoadShowsTheMessageAndItsPath)
{
    testsupport::writeFile(dir.file("junk.xyz"), "not an image at all\n");
    const QString junk = QString::fromStdString(dir.file("junk.xyz"));
    // A good image is loaded first, so the empty mainLayer checked below shows that a failed load
    // also drops the previous image.
    dlg->showImage(path);
    testing::internal::CaptureStdout();
    dlg->showImage(junk);
    const std::string out = testing::internal::GetCapturedStdout();
    const QString expected = QStringLiteral("m512 \"") + junk + QLatin1Char('"');
    EXPECT_EQ(dlg->windowTitle(), expected);
    EXPECT_EQ(dlg->document()->mainLayer, nullptr);
    EXPECT_NE(out.find("PreviewImageDlg::showMessageInsteadOfImage: " + expected.toStdString() + "\n"),
              std::string::npos);
    // The repeat key does nothing without an image.
    EXPECT_TRUE(key(Qt::Key_R));
    EXPECT_FALSE(dlg->isRepeatView());
}

TEST_F(Preview, KeysZoomStepDeleteAndLeaveOthersUnaccepted)
{
    // The window is much larger than the 100x50 tile, so fitting the image with F has to give a
    // zoom other than 100%.
    dlg->resize(800, 600);
    dlg->showImage(path);
    dlg->show();
    ASSERT_TRUE(pumpUntil([&] { return dlg->isVisible(); }));
    QSignalSpy next(dlg.get(), &PreviewImageDlg::showNextImageSig),
        previous(dlg.get(), &PreviewImageDlg::showPreviousImageSig), del(dlg.get(), &PreviewImageDlg::deleteImageSig);

    EXPECT_TRUE(key(Qt::Key_1));
    EXPECT_EQ(dlg->windowTitle(), "tile (100x50) 100% ");
    EXPECT_TRUE(key(Qt::Key_Plus));
    EXPECT_NE(dlg->windowTitle(), "tile (100x50) 100% ");
    EXPECT_TRUE(key(Qt::Key_Minus));
    // Back to exactly 100%, so that the title check after F sees a change made by F alone.
    EXPECT_TRUE(key(Qt::Key_1));
    // F fits the image to the window and leaves the key to others.
    EXPECT_FALSE(key(Qt::Key_F));
    EXPECT_NE(dlg->windowTitle(), "tile (100x50) 100% ");

    const struct {
        int key;
        QSignalSpy *spy;
    } signalKeys[] = {{Qt::Key_Right, &next},     {Qt::Key_PageDown, &next},  {Qt::Key_Left, &previous},
                      {Qt::Key_PageUp, &previous}, {Qt::Key_Delete, &del},    {Qt::Key_Backspace, &del}};
    for (const auto &k : signalKeys) {
        const int before = k.spy->count();
        EXPECT_TRUE(key(k.key)) << k.key;
        EXPECT_EQ(k.spy->count(), before + 1) << k.key;
    }
    // The loop looks only at the spy each key belongs to. A total of six for six keys rules out an
    // extra signal on one of the others.
    EXPECT_EQ(next.count() + previous.count() + del.count(), 6);
    EXPECT_FALSE(key(Qt::Key_Q));
    EXPECT_FALSE(key(Qt::Key_Space));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(dlg->isVisible());
}
