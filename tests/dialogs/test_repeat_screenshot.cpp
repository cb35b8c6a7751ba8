// The drawing-in-repeat and multiple paste dialogs as the X server shows
// them: their texts and mode icons, and the tile grid drawn as a brick
// repeat of the sample picture with one tile mirrored left to right.
#include "dialogs/DrawingInRepeatDlg.h"
#include "dialogs/MultiplePasteDlg.h"

#include "FriezeWeaveFixture.h"
#include "RepeatDialogFixture.h"
#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "screenshot.h"
#include "view/KanvoxIO.h"
#include "view/ViewHost.h"
#include "widgets/SpinBoxTrampoline.h"
#include "window_double.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>

#include <memory>

using testsupport::countDark;
using testsupport::countNear;
using testsupport::onScreen;

namespace {

// The colours looked for on the screen. They are matched with a tolerance, since scaling and
// smoothing can shift them a little.
constexpr QRgb kMotifBlue = 0xff3465a4;
constexpr QRgb kMotifRed = 0xffcc0000;

// A tile rectangle of the grid picture on the screen.
QRect tileOnScreen(KanvoxView *view, const QRect &r)
{
    // Tile rectangles are in picture pixels, so they are scaled by the zoom and moved to where the
    // inner view starts on the screen. At a zoom of 0.5 a tile starting at 100 lies 50 pixels from
    // that origin.
    const QPoint o = view->inner()->mapToGlobal(QPoint(0, 0));
    return QRect(o.x() + int(r.left() * view->scaleX), o.y() + int(r.top() * view->scaleY),
                 int(r.width() * view->scaleX), int(r.height() * view->scaleY));
}

// The red corner of the sample picture lies in the right half of a plain
// tile and in the left half of one mirrored left to right.
void expectRedOn(const QImage &screen, const QRect &tile, bool left, const char *what)
{
    // The right half takes the odd pixel: a tile 41 wide is split into 20 and 21, with no gap or
    // overlap.
    const QRect l(tile.left(), tile.top(), tile.width() / 2, tile.height());
    const QRect r(tile.left() + tile.width() / 2, tile.top(), tile.width() - tile.width() / 2, tile.height());
    const int inLeft = countNear(screen, l, kMotifRed, 40), inRight = countNear(screen, r, kMotifRed, 40);
    EXPECT_GT(left ? inLeft : inRight, 10) << what;
    // One red pixel in the wrong half fails the check, so a tile drawn both ways at once is caught
    // too. The blue count below shows that the rest of the picture was drawn.
    EXPECT_EQ(left ? inRight : inLeft, 0) << what;
    EXPECT_GT(countNear(screen, tile, kMotifBlue, 40), 20) << what;
}

void expectTexts(const QImage &screen, std::initializer_list<QWidget *> widgets)
{
    for (QWidget *w : widgets) {
        const QRect r = onScreen(w, w->rect());
        // A widget that is partly off the screen would give a misleading count. The assertion
        // leaves only this helper, and the test goes on.
        ASSERT_TRUE(screen.rect().contains(r)) << w->objectName().toStdString();
        // A few dark pixels are enough to show that a text was drawn; which text it is goes
        // unchecked here.
        EXPECT_GE(countDark(screen, r), 8) << w->objectName().toStdString();
    }
}

// Builds the press at the centre of the tile in view coordinates. The caller passes the slot in,
// because the two dialogs are different classes.
void clickTile(KanvoxView *view, const Tile &t, std::function<void(MouseEventPtr)> press)
{
    const QPoint c = t.posMain.center();
    press(MouseEventPtr(new KanvoxMouseEventWrapper(nullptr, false, int(c.x() * view->scaleX),
                                                    int(c.y() * view->scaleY))));
}

} // namespace

TEST(Screenshot, RepeatDialogsWithBrickRepeatAndMirroredTile)
{
    // A fixed style keeps the screenshots independent of the desktop the test runs on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    repeattest::loadMessages();
    // The window renders the tile grid's document.
    testsupport::TestWindow win;
    // win is declared outside both blocks, so it outlives the dialogs that hold its address.
    win.makeRenderer = [](testsupport::TestWindow &w) { return std::make_shared<KanvoxIO>(&w); };

    {
        // Each dialog has its own block, so the first one and its document are gone before the
        // second is built.
        KanvoxDoc doc;
        doc.newDoc(400, 300, 8, 0xffffffff, 256);
        DrawingInRepeatDlg dlg(nullptr, &win, "DrawingInRepeatDlg", &doc);
        dlg.showDialog();
        dlg.resize(560, 520);
        dlg.sbRepTimesWid->setValue(3);
        dlg.sbRepTimesHei->setValue(2);
        dlg.rbHorMove->click();
        dlg.cbOff->setCurrentIndex(1);
        // setCurrentIndex() does not emit activated, which Qt keeps for choices made by the user,
        // so it is sent by hand.
        emit dlg.cbOff->activated(1);
        // Half of the document's 400 pixels.
        ASSERT_EQ(dlg.sbOffset->value(), 200);
        ASSERT_TRUE(testsupport::showOnScreen(&dlg, 0, 0));
        KanvoxView *view = dlg.gbPreview->findChild<KanvoxView *>();
        ASSERT_NE(view, nullptr);
        // Passes on the zoom of the shown view. clickTile() scales by the same values, so the
        // dialog can map the press back to the right tile.
        dlg.zoomChangedSlot(view->scaleX, view->scaleY);
        Layer *p = dlg.previewTiles();
        ASSERT_NE(p, nullptr);
        clickTile(view, p->tileList[1], [&](MouseEventPtr e) { dlg.mousePressedSlot(e); });
        ASSERT_TRUE(p->tileList[1].mirrorHor);
        // Shown again after the click so that the picture grabbed next includes the mirrored tile.
        ASSERT_TRUE(testsupport::showOnScreen(&dlg, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, QStringLiteral("drawing_in_repeat_dialog"));

        expectTexts(screen, {dlg.lbOff, dlg.lbSelWidth, dlg.lbSelHeight, dlg.lbPasteTimes, dlg.cbNewImage,
                             dlg.btnRandom, dlg.btnReset, dlg.cbPreview, dlg.btnBrowse, dlg.btnOK, dlg.btnCancel});
        // The mode icons contain the motif blue, so enough of it inside a button shows that its
        // icon was drawn.
        for (QRadioButton *b : {dlg.rbNormal, dlg.rbHorMove, dlg.rbVertMove})
            EXPECT_GE(countNear(screen, onScreen(b, b->rect()), kMotifBlue, 30), 30) << b->objectName().toStdString();
        // Row 1 starts half a tile to the right; tile 1 of row 0 is mirrored.
        EXPECT_EQ(p->tileList[3].posMain.left(), p->imageWidth() / 2);
        expectRedOn(screen, tileOnScreen(view, p->tileList[0].posMain), false, "tile 0");
        expectRedOn(screen, tileOnScreen(view, p->tileList[1].posMain), true, "tile 1");
        expectRedOn(screen, tileOnScreen(view, p->tileList[3].posMain), false, "tile 3");
        dlg.close();
    }
    {
        KanvoxDoc doc;
        friezetest::addIndexedLayer(doc, 500, 300, 40, 30, 10, 20);
        MultiplePasteDlg dlg(nullptr, &win, "multiple paste dlg", 0, &doc);
        dlg.showForCurrentLayer();
        dlg.resize(640, 520);
        dlg.sbPasteTimesWid->setValue(3);
        dlg.sbPasteTimesHei->setValue(2);
        dlg.rbBrick->click();
        dlg.cbOffWid->setCurrentIndex(1);
        emit dlg.cbOffWid->activated(1);
        // Half of the 40 passed to addIndexedLayer() above.
        ASSERT_EQ(dlg.sbOffsetHor->value(), 20);
        ASSERT_TRUE(testsupport::showOnScreen(&dlg, 0, 0));
        KanvoxView *view = dlg.gridView();
        dlg.zoomChangedSlot(view->scaleX, view->scaleY);
        Layer *g = dlg.gridLayer();
        ASSERT_NE(g, nullptr);
        // The press goes to the second cell of row 0, which is the one expected to be mirrored
        // below.
        clickTile(view, g->tileList[1], [&](MouseEventPtr e) { dlg.mousePressedSlot(e); });
        ASSERT_TRUE(g->tileList[1].mirrorHor);
        ASSERT_TRUE(testsupport::showOnScreen(&dlg, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, QStringLiteral("multiple_paste_dialog"));

        expectTexts(screen, {dlg.lbSelWidth, dlg.lbSelWidthVal, dlg.lbPasteTimes, dlg.lbDistanceHor,
                             dlg.lbSelHeight, dlg.lbPasteTimes_2, dlg.lbDistanceVert, dlg.btnBrowseRepeatImage,
                             dlg.btnOK, dlg.btnPreview, dlg.btnClose});
        for (QRadioButton *b : {dlg.rbNormal, dlg.rbBrick, dlg.rbDrop, dlg.rbModDist1, dlg.rbModDist2, dlg.rbMLH,
                                dlg.rbMCH, dlg.rbMRH, dlg.rbMTV, dlg.rbMCV, dlg.rbMBV})
            EXPECT_GE(countNear(screen, onScreen(b, b->rect()), kMotifBlue, 30), 20) << b->objectName().toStdString();
        // Again three cells in a row, so cell 3 starts row 1 and is shifted by half a cell.
        EXPECT_EQ(g->tileList[3].posMain.left(), g->imageWidth() / 2);
        expectRedOn(screen, tileOnScreen(view, g->tileList[0].posMain), false, "cell 0");
        // Only the clicked cell may change; cell 0, checked before it, still has its red corner on
        // the right.
        expectRedOn(screen, tileOnScreen(view, g->tileList[1].posMain), true, "cell 1");
        dlg.close();
    }
}
