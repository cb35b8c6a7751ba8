// The drawing-in-repeat dialog: the shift written for brick and drop, the
// controls read back from the main layer, tile clicks, random and reset,
// repeat images, and OK with and without the expansion into pixels.
#include "dialogs/DrawingInRepeatDlg.h"

#include "ImageDialogFixture.h"
#include "RepeatDialogFixture.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "widgets/SpinBoxTrampoline.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

namespace {

// The dialog is built while the document is still without its layer; newDoc in the constructor
// body comes later. Tests that need other sizes pass them in, the default being 1000 x 50.
struct RepeatSetup {
    explicit RepeatSetup(int w = 1000, int h = 50)
    {
        doc.newDoc(w, h, 8, 0xffffffff, 256);
        // Distinct columns and rows, so that mirrored tiles can be told.
        KanvoxImage &img = doc.mainLayer->imageBuf;
        for (int y = 0; y < std::min(h, 64); ++y)
            for (int x = 0; x < std::min(w, 64); ++x)
                img.scanLine(y)[x] = uint8_t(1 + (x + 3 * y) % 250);
        // The committed image gets its own copy of the pattern, so that both images start out
        // equal.
        doc.mainLayer->origBuf = img.clone();
    }
    bool messages = repeattest::loadMessages();
    KanvoxDoc doc;
    dialogtest::DocWatch watch{doc};
    DrawingInRepeatDlg dlg{nullptr, nullptr, "DrawingInRepeatDlg", &doc};
    // Looks the layer up on each call, so a test does not hold on to a pointer across steps that
    // may change the document.
    Layer *main() { return doc.mainLayer; }
};

// Changing the index from code does not make a QComboBox send activated, which is kept for choices
// by the user. It is therefore sent by hand, as a real choice would.
void chooseFraction(DrawingInRepeatDlg &dlg, int entry)
{
    dlg.cbOff->setCurrentIndex(entry);
    emit dlg.cbOff->activated(entry);
}

// Hands the press straight to the slot, in the coordinates of the preview document. No widget or
// event loop takes part.
void click(DrawingInRepeatDlg &dlg, QPoint p)
{
    dlg.mousePressedSlot(MouseEventPtr(new KanvoxMouseEventWrapper(nullptr, false, p.x(), p.y())));
}

::testing::AssertionResult fractionIs(const Fraction &f, int64_t n, int64_t d)
{
    // The parts are compared as stored, without reducing, so 2/4 would not pass for 1/2. The
    // failure text shows the fraction found.
    if (f.numerator == n && f.denominator == d)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << f.numerator << ", " << f.denominator << ")";
}

} // namespace

TEST(DrawingInRepeatDialog, BrickAndDropShifts)
{
    RepeatSetup s;
    EXPECT_EQ(s.dlg.windowTitle(), "M43");
    s.dlg.showDialog();
    ASSERT_NE(s.dlg.previewTiles(), nullptr);
    // The preview repeats a sample of the main layer that can have another width, so shifts shown
    // there must be scaled by sampleW / 1000.
    const int sampleW = s.dlg.previewTiles()->imageWidth();
    EXPECT_FALSE(s.dlg.bgOff->isEnabled());
    s.dlg.sbRepTimesWid->setValue(2);
    s.dlg.sbRepTimesHei->setValue(3);
    // The labels show the size of the whole repeat: 2 x 1000 = 2000 wide and 3 x 50 = 150 high.
    EXPECT_EQ(s.dlg.lbWid->text(), "2000");
    EXPECT_EQ(s.dlg.lbHei->text(), "150");
    s.dlg.rbHorMove->click();
    EXPECT_TRUE(s.dlg.bgOff->isEnabled());
    chooseFraction(s.dlg, 2);
    // Entry 2 stands for a third of the width of 1000, rounded down to 333.
    EXPECT_EQ(s.dlg.sbOffset->value(), 333);
    EXPECT_TRUE(fractionIs(s.dlg.previewShift(), int64_t(333) * sampleW, 1000));
    EXPECT_TRUE(fractionIs(s.dlg.previewDocument()->mainLayer->tileOffx, int64_t(333) * sampleW, 1000));

    // Without the new image option OK writes the tiling and leaves the dialog open. The layer gets
    // the full 333, not the scaled shift of the preview, and keeps its 1000 pixels of width.
    s.dlg.okBtnClicked();
    EXPECT_TRUE(s.dlg.isVisible());
    EXPECT_EQ(s.main()->tilex, 2);
    EXPECT_EQ(s.main()->tiley, 3);
    EXPECT_TRUE(fractionIs(s.main()->tileOffx, 333, 1));
    EXPECT_TRUE(fractionIs(s.main()->tileOffy, 0, 1));
    EXPECT_EQ(s.main()->imageWidth(), 1000);

    // The same offset goes on Y at the next write.
    s.dlg.rbVertMove->click();
    s.dlg.okBtnClicked();
    EXPECT_TRUE(fractionIs(s.main()->tileOffx, 0, 1));
    EXPECT_TRUE(fractionIs(s.main()->tileOffy, 333, 1));
    // Tiling changes record nothing.
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}

TEST(DrawingInRepeatDialog, ShowsTheMainLayersRepeat)
{
    struct Case {
        Fraction x, y;
        // A pointer to member lets the table name a button before any dialog exists; each case
        // then applies it to its own dialog.
        QRadioButton *DrawingInRepeatDlg::*button;
        int mode, offset;
    };
    const Case cases[] = {
        {{7, 2}, {0, 1}, &DrawingInRepeatDlg::rbHorMove, 1, 4},
        {{-7, 2}, {0, 1}, &DrawingInRepeatDlg::rbHorMove, 1, 0},
        {{0, 1}, {9, 2}, &DrawingInRepeatDlg::rbVertMove, 2, 5},
        {{0, 1}, {0, 1}, &DrawingInRepeatDlg::rbNormal, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        RepeatSetup s(200, 100);
        s.doc.setMainLayerTiling(3, 2, c.x, c.y, false);
        s.dlg.showDialog();
        EXPECT_TRUE((s.dlg.*c.button)->isChecked());
        EXPECT_EQ(s.dlg.getRepeatMode(), c.mode);
        EXPECT_EQ(s.dlg.sbOffset->value(), c.offset);
        EXPECT_EQ(s.dlg.sbRepTimesWid->value(), 3);
        EXPECT_EQ(s.dlg.sbRepTimesHei->value(), 2);
        EXPECT_EQ(s.dlg.lbWid->text(), "600");
        EXPECT_EQ(s.dlg.cbOff->currentIndex(), 0);
    }
}

TEST(DrawingInRepeatDialog, ClicksStepTilesAndThePreviewWritesThem)
{
    RepeatSetup s(200, 100);
    s.dlg.showDialog();
    Layer *p = s.dlg.previewTiles();
    ASSERT_NE(p, nullptr);
    // 1 x 1: tiling is off and clicks change nothing.
    click(s.dlg, QPoint(3, 3));
    EXPECT_FALSE(p->useTiles);
    EXPECT_TRUE(p->tileList[0].visible && !p->tileList[0].mirrorHor && !p->tileList[0].mirrorVert);

    // With the preview box ticked, each change goes to the main layer at once; the tilex of 3
    // below is there without OK being pressed.
    s.dlg.cbPreview->click();
    s.dlg.sbRepTimesWid->setValue(3);
    s.dlg.sbRepTimesHei->setValue(2);
    ASSERT_EQ(p->tileList.size(), 6u);
    EXPECT_EQ(s.main()->tilex, 3);
    // Tiles are listed row by row, so in a 3 x 2 repeat tile 4 = 1 x 3 + 1 is the middle one of
    // the second row.
    const QPoint at = p->tileList[4].posMain.center();
    struct State {
        bool v, h, m;
    };
    // Five clicks make a full round: mirrored left to right, mirrored top to bottom, both, hidden,
    // and plain again. Hiding also clears both mirror marks.
    const State steps[] = {{true, true, false}, {true, false, true}, {true, true, true}, {false, false, false},
                           {true, false, false}};
    for (const State &st : steps) {
        click(s.dlg, at);
        for (const Tile *t : {&p->tileList[4], &s.main()->tileList[4]}) {
            EXPECT_EQ(t->visible, st.v);
            EXPECT_EQ(t->mirrorHor, st.h);
            EXPECT_EQ(t->mirrorVert, st.m);
        }
    }
}

TEST(DrawingInRepeatDialog, RandomAndReset)
{
    RepeatSetup s(200, 100);
    s.dlg.showDialog();
    Layer *p = s.dlg.previewTiles();
    ASSERT_NE(p, nullptr);
    s.dlg.sbRepTimesWid->setValue(4);
    s.dlg.sbRepTimesHei->setValue(4);
    // One tile is hidden beforehand to show that the random choice makes it visible again and
    // varies the mirroring only. Tile 0 stays unmirrored.
    p->tileList[3].visible = false;
    s.dlg.btnRandom->click();
    EXPECT_FALSE(p->tileList[0].mirrorHor || p->tileList[0].mirrorVert);
    int mirrored = 0;
    for (const Tile &t : p->tileList) {
        EXPECT_TRUE(t.visible);
        mirrored += t.mirrorHor || t.mirrorVert;
    }
    EXPECT_GT(mirrored, 0);
    s.dlg.btnReset->click();
    for (const Tile &t : p->tileList)
        EXPECT_TRUE(t.visible && !t.mirrorHor && !t.mirrorVert);
}

TEST(DrawingInRepeatDialog, RepeatImageGivesCountsAndTiles)
{
    RepeatSetup s(200, 100);
    s.dlg.showDialog();
    Layer *p = s.dlg.previewTiles();
    ASSERT_NE(p, nullptr);
    // Colour 0 white, colour 1 black: the black pixels mark drawn tiles.
    const QString path = repeattest::writeIndexedPng(
        "draw150x40.png", 150, 40, {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(9, 9, 9), qRgb(8, 8, 8)},
        [](int x, int y) { return x == 3 && y == 1 ? 3 : x % 2 == 1 || x >= 100 ? 1 : 0; });
    s.dlg.loadRepeatImageSlot(path);
    // The image is 150 pixels wide but the count across stops at 100, while the height of 40 is
    // taken whole. That makes 100 x 40 = 4000 tiles.
    EXPECT_EQ(s.dlg.sbRepTimesWid->value(), 100);
    EXPECT_EQ(s.dlg.sbRepTimesHei->value(), 40);
    ASSERT_EQ(p->tileList.size(), 4000u);
    EXPECT_FALSE(p->tileList[0].visible);
    EXPECT_TRUE(p->tileList[1].visible && !p->tileList[1].mirrorHor);
    // Column 99 of row 0 is odd: drawn; nothing beyond column 99 is read.
    EXPECT_TRUE(p->tileList[99].visible);
    // Tile 100 is column 0 of row 1, which is white. Had the reading run on along row 0, it would
    // have got the black pixel of column 100 and be visible.
    EXPECT_FALSE(p->tileList[100].visible);
    // Tile 103 is column 3 of row 1, the one pixel with colour 3: drawn and mirrored top to
    // bottom, but not left to right.
    const Tile &m = p->tileList[100 + 3];
    EXPECT_TRUE(m.visible && !m.mirrorHor && m.mirrorVert);
    EXPECT_NE(repeattest::historyText().find(path.toStdString()), std::string::npos);
}

TEST(DrawingInRepeatDialog, OkWithNewImageExpandsTheRepeat)
{
    RepeatSetup s(30, 20);
    const KanvoxImage before = s.main()->imageBuf.clone();
    s.dlg.showDialog();
    s.dlg.sbRepTimesWid->setValue(3);
    s.dlg.sbRepTimesHei->setValue(2);
    // Tile 1 mirrored left to right.
    click(s.dlg, s.dlg.previewTiles()->tileList[1].posMain.center());
    // Asking for a new image switches the live preview off, so the tiling reaches the main layer
    // only with OK.
    s.dlg.cbNewImage->click();
    EXPECT_FALSE(s.dlg.cbPreview->isEnabled());
    s.dlg.okBtnClicked();

    EXPECT_FALSE(s.dlg.isVisible());
    EXPECT_EQ(s.main()->imageWidth(), 90);
    EXPECT_EQ(s.main()->imageHeight(), 40);
    // The repeat is now in the pixels, 3 x 30 = 90 by 2 x 20 = 40, so the tiling has to fall back
    // to 1 x 1; otherwise the larger image would be repeated again.
    EXPECT_EQ(s.main()->tilex, 1);
    EXPECT_EQ(s.main()->tiley, 1);
    EXPECT_FALSE(s.main()->useTiles);
    EXPECT_EQ(s.dlg.previewDocument()->mainLayer->tilex, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            ASSERT_EQ(s.main()->imageBuf.scanLine(y)[x], before.scanLine(y)[x]);
            // In the mirrored tile, column 30 holds the old column 29 and column 59 the old column
            // 0.
            ASSERT_EQ(s.main()->imageBuf.scanLine(y)[30 + x], before.scanLine(y)[29 - x]);
        }
    ASSERT_EQ(s.watch.undoTypes, QList<int>{ChangeLayerImage});
    EXPECT_EQ(s.watch.committedAtUndo[0], dialogtest::imageBytes(before));
}

TEST(DrawingInRepeatDialog, AFailedExpansionTakesItsEntryBack)
{
    // Repeated 30 x 30 times, the image would be 150000 x 150000, or 22.5 billion pixels of one
    // byte each, which is meant to be more than the expansion can get.
    RepeatSetup s(5000, 5000);
    QSignalSpy takeBack(&s.dlg, &DrawingInRepeatDlg::takeBackUndoEntry);
    s.dlg.showDialog();
    s.dlg.sbRepTimesWid->setValue(30);
    s.dlg.sbRepTimesHei->setValue(30);
    s.dlg.cbNewImage->click();
    s.dlg.okBtnClicked();
    // The entry is recorded before the expansion is tried, so a failure must withdraw it. The
    // difference of 0 and the single signal together mean one entry made and one taken back.
    EXPECT_EQ(s.watch.undoTypes.size() - takeBack.count(), 0);
    EXPECT_EQ(takeBack.count(), 1);
    EXPECT_TRUE(s.dlg.isVisible());
    // The tiling itself was written before the failure and stays in use; only the pixels keep
    // their old size.
    EXPECT_EQ(s.main()->tilex, 30);
    EXPECT_TRUE(s.main()->useTiles);
    EXPECT_EQ(s.main()->imageWidth(), 5000);
}

TEST(DrawingInRepeatDialog, TilingOnlyNeverExpands)
{
    RepeatSetup s(30, 20);
    s.dlg.showDialog();
    s.dlg.sbRepTimesWid->setValue(3);
    s.dlg.sbRepTimesHei->setValue(2);
    // The option is ticked on purpose: applyTilingOnly has to ignore it, leaving the image 30 wide
    // and recording nothing.
    s.dlg.cbNewImage->click();
    // What the window's repeat switch calls.
    s.dlg.applyTilingOnly();
    EXPECT_EQ(s.main()->tilex, 3);
    EXPECT_TRUE(s.main()->useTiles);
    EXPECT_EQ(s.main()->imageWidth(), 30);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}

TEST(DrawingInRepeatDialog, TilingRestoredElsewhereIsTakenOver)
{
    RepeatSetup s(200, 100);
    // Hidden, with other counts than the restored tiling.
    s.dlg.sbRepTimesWid->setValue(5);
    s.doc.setMainLayerTiling(2, 2, Fraction(), Fraction{30, 1}, false);
    s.main()->tileList[1].mirrorHor = true;
    // The dialog was never shown and holds a count of 5. On this signal it must read the layer's 2
    // x 2 repeat, and not write its own numbers over it.
    emit s.doc.tileConfigOfLayerChangedOutsideDialog(s.main());
    EXPECT_EQ(s.main()->tilex, 2);
    EXPECT_EQ(s.main()->tiley, 2);
    EXPECT_TRUE(fractionIs(s.main()->tileOffy, 30, 1));
    EXPECT_TRUE(s.main()->tileList[1].mirrorHor);
    EXPECT_EQ(s.dlg.sbRepTimesWid->value(), 2);
    // The restored shift is on Y, so the mode becomes 2, the vertical one.
    EXPECT_EQ(s.dlg.getRepeatMode(), 2);
    ASSERT_NE(s.dlg.previewTiles(), nullptr);
    ASSERT_EQ(s.dlg.previewTiles()->tileList.size(), 4u);
    // The marks of single tiles are carried over as well as the counts; a preview rebuilt from the
    // counts alone would lose the mirrored tile.
    EXPECT_TRUE(s.dlg.previewTiles()->tileList[1].mirrorHor);
}
