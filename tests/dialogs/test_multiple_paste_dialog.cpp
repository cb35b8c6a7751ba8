// The multiple paste dialog: the source follows the current layer, previews
// start from the kept source and are taken back, an accepted change records
// one undo entry, the distance and offset controls, the copy grid's clicks
// and repeat images.
#include "dialogs/MultiplePasteDlg.h"

#include "FriezeWeaveFixture.h"
#include "ImageDialogFixture.h"
#include "RepeatDialogFixture.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "widgets/SpinBoxTrampoline.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using dialogtest::imageBytes;

namespace {

struct PasteSetup {
    explicit PasteSetup(int w = 40, int h = 30, int mainW = 500, int mainH = 300)
        : layer(friezetest::addIndexedLayer(doc, mainW, mainH, w, h, 10, 20))
    {
        before = imageBytes(layer->imageBuf);
        beforeMask = layer->mask;
    }
    bool messages = repeattest::loadMessages();
    KanvoxDoc doc;
    Layer *layer;
    QByteArray before;
    QImage beforeMask;
    dialogtest::DocWatch watch{doc};
    MultiplePasteDlg dlg{nullptr, nullptr, "multiple paste dlg", 0, &doc};
};

QByteArray layoutOf(const KanvoxImage &src, const QImage &mask, const MultiplePasteSettings &st,
                    const std::vector<Tile> &tiles)
{
    KanvoxImage out;
    QImage outMask;
    if (layOutMultiplePaste(st, src, mask, tiles, nullptr, out, outMask) != MultiplePasteResult::Done)
        return QByteArray();
    return imageBytes(out);
}

void click(MultiplePasteDlg &dlg, int x, int y)
{
    dlg.mousePressedSlot(MouseEventPtr(new KanvoxMouseEventWrapper(nullptr, false, x, y)));
}

} // namespace

TEST(MultiplePasteDialog, MainLayerCurrentGivesNoSource)
{
    repeattest::loadMessages();
    KanvoxDoc doc;
    doc.newDoc(200, 100, 8, 0xffffffff, 256);
    const QByteArray before = imageBytes(doc.mainLayer->imageBuf);
    dialogtest::DocWatch watch(doc);
    MultiplePasteDlg dlg(nullptr, nullptr, "multiple paste dlg", 0, &doc);
    EXPECT_EQ(dlg.windowTitle(), "M99");
    dlg.showForCurrentLayer();
    EXPECT_FALSE(dlg.hasSource());
    EXPECT_EQ(dlg.lbSelWidthVal->text(), "0");
    EXPECT_EQ(dlg.lbSelHeightVal->text(), "0");
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    EXPECT_FALSE(dlg.btnPreview->isEnabled());
    EXPECT_FALSE(dlg.doMultiplePaste());
    dlg.close();
    EXPECT_EQ(imageBytes(doc.mainLayer->imageBuf), before);
    EXPECT_TRUE(watch.undoTypes.isEmpty());
    ASSERT_EQ(watch.protect.size(), 2);
    EXPECT_EQ(watch.protect[0], qMakePair(true, false));
    EXPECT_EQ(watch.protect[1], qMakePair(false, false));
}

TEST(MultiplePasteDialog, PreviewStartsFromTheSourceAndCloseTakesItBack)
{
    PasteSetup s;
    const KanvoxImage source = s.layer->imageBuf;
    const QImage mask = s.layer->mask;
    s.dlg.showForCurrentLayer();
    ASSERT_TRUE(s.dlg.hasSource());
    EXPECT_EQ(s.dlg.lbSelWidthVal->text(), "40");
    s.dlg.sbPasteTimesWid->setValue(2);
    s.dlg.btnPreview->click();
    EXPECT_TRUE(s.dlg.isPreviewActive());
    EXPECT_EQ(s.dlg.btnPreview->text(), "M26");
    EXPECT_EQ(s.layer->imageWidth(), 80);
    // Three copies of the source, not of the two-copy result.
    s.dlg.sbPasteTimesWid->setValue(3);
    EXPECT_EQ(s.layer->imageWidth(), 120);
    EXPECT_EQ(s.layer->pos.topLeft(), QPoint(10, 20));
    EXPECT_EQ(imageBytes(s.layer->imageBuf),
              layoutOf(source, mask, s.dlg.settings(), std::vector<Tile>(3)));
    s.dlg.close();
    EXPECT_FALSE(s.dlg.isActive());
    EXPECT_EQ(imageBytes(s.layer->imageBuf), s.before);
    EXPECT_EQ(s.layer->mask, s.beforeMask);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}

TEST(MultiplePasteDialog, OkAfterPreviewRecordsOneEntryOfTheSource)
{
    PasteSetup s;
    const KanvoxImage source = s.layer->imageBuf;
    const QImage mask = s.layer->mask;
    s.dlg.showForCurrentLayer();
    s.dlg.btnPreview->click();
    s.dlg.sbPasteTimesWid->setValue(2);
    s.dlg.sbPasteTimesHei->setValue(2);
    const QByteArray previewed = imageBytes(s.layer->imageBuf);
    s.dlg.btnOK->click();
    EXPECT_FALSE(s.dlg.isVisible());
    EXPECT_EQ(imageBytes(s.layer->imageBuf), previewed);
    EXPECT_EQ(previewed, layoutOf(source, mask, s.dlg.settings(), std::vector<Tile>(4)));
    ASSERT_EQ(s.watch.undoTypes, QList<int>{ChangeLayerImage});
    // Undoing the entry gives the image from before the preview.
    EXPECT_EQ(s.watch.committedAtUndo[0], s.before);
}

TEST(MultiplePasteDialog, OffsetFractionsAndDistances)
{
    PasteSetup s(100, 30);
    s.dlg.showForCurrentLayer();
    s.dlg.rbBrick->click();
    EXPECT_TRUE(s.dlg.bgOffHor->isEnabled());
    EXPECT_FALSE(s.dlg.bgOffVert->isEnabled());
    s.dlg.cbOffWid->setCurrentIndex(2);
    emit s.dlg.cbOffWid->activated(2);
    EXPECT_EQ(s.dlg.sbOffsetHor->value(), 33);
    EXPECT_FALSE(s.dlg.sbOffsetHor->isEnabled());
    s.dlg.cbOffWid->setCurrentIndex(0);
    emit s.dlg.cbOffWid->activated(0);
    EXPECT_TRUE(s.dlg.sbOffsetHor->isEnabled());
    EXPECT_EQ(s.dlg.sbOffsetHor->value(), 33);

    // Pitch: the distance starts at the source size, alignment only while
    // the copies do not overlap.
    EXPECT_EQ(s.dlg.sbDistanceHor->value(), 100);
    EXPECT_EQ(s.dlg.sbDistanceHor->maximum(), 500);
    EXPECT_EQ(s.dlg.sbDistanceVert->maximum(), 300);
    EXPECT_TRUE(s.dlg.gbAlignHor->isEnabled());
    s.dlg.sbDistanceHor->setValue(99);
    EXPECT_FALSE(s.dlg.gbAlignHor->isEnabled());
    s.dlg.rbModDist2->click();
    EXPECT_EQ(s.dlg.sbDistanceHor->value(), 0);
    EXPECT_EQ(s.dlg.sbDistanceVert->value(), 0);
    EXPECT_FALSE(s.dlg.gbAlignHor->isEnabled());
    EXPECT_FALSE(s.dlg.gbAlignVert->isEnabled());
}

TEST(MultiplePasteDialog, PitchDistanceFollowsASourceOf40)
{
    PasteSetup s(40, 30);
    s.dlg.showForCurrentLayer();
    EXPECT_EQ(s.dlg.sbDistanceHor->value(), 40);
    EXPECT_TRUE(s.dlg.gbAlignHor->isEnabled());
    s.dlg.sbDistanceHor->setValue(39);
    EXPECT_FALSE(s.dlg.gbAlignHor->isEnabled());
}

TEST(MultiplePasteDialog, SourceFollowsTheCurrentLayer)
{
    PasteSetup s(40, 30);
    KanvoxImage other;
    other.create(25, 15, 8);
    other.fill(3);
    ASSERT_TRUE(s.doc.createNewLayer(other, nullptr, 50, 60));
    Layer *second = s.doc.currentLayer();
    s.doc.selectLayer(s.doc.indexOfLayer(s.layer));
    ASSERT_EQ(s.doc.currentLayer(), s.layer);
    s.dlg.showForCurrentLayer();
    // Another layer is named, but the current one stays the source.
    emit s.doc.layerChanged(second);
    EXPECT_EQ(s.dlg.lbSelWidthVal->text(), "40");
    s.doc.selectLayer(s.doc.indexOfLayer(second));
    emit s.doc.layerChanged(second);
    EXPECT_EQ(s.dlg.lbSelWidthVal->text(), "25");
    EXPECT_EQ(s.dlg.lbSelHeightVal->text(), "15");
}

TEST(MultiplePasteDialog, ClicksStepACellThroughItsStates)
{
    PasteSetup s;
    s.dlg.showForCurrentLayer();
    Layer *g = s.dlg.gridLayer();
    ASSERT_NE(g, nullptr);
    // One cell: clicks do nothing.
    click(s.dlg, 2, 2);
    EXPECT_TRUE(g->tileList[0].visible);
    EXPECT_FALSE(g->tileList[0].mirrorHor);

    s.dlg.sbPasteTimesWid->setValue(3);
    s.dlg.sbPasteTimesHei->setValue(2);
    ASSERT_EQ(g->tileList.size(), 6u);
    const QPoint at = g->tileList[4].posMain.center();
    struct State {
        bool v, h, m;
    };
    const State steps[] = {{true, true, false}, {true, false, true}, {true, true, true}, {false, false, false},
                           {true, false, false}};
    for (const State &st : steps) {
        click(s.dlg, at.x(), at.y());
        const Tile &t = g->tileList[4];
        EXPECT_EQ(t.visible, st.v);
        EXPECT_EQ(t.mirrorHor, st.h);
        EXPECT_EQ(t.mirrorVert, st.m);
    }
    // Outside every cell: nothing.
    click(s.dlg, 100000, 100000);
    for (const Tile &t : g->tileList)
        EXPECT_TRUE(t.visible && !t.mirrorHor && !t.mirrorVert);
}

TEST(MultiplePasteDialog, RepeatImagesSetTheGrid)
{
    PasteSetup s;
    s.dlg.showForCurrentLayer();
    Layer *g = s.dlg.gridLayer();
    ASSERT_NE(g, nullptr);

    // Indexed, 150 x 80: 100 x 80 copies from its left 100 columns; colour 0
    // (black) is darker than colour 1 (white), so 0 marks pasted copies.
    const QString big = repeattest::writeIndexedPng(
        "paste150x80.png", 150, 80, {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(1, 2, 3), qRgb(4, 5, 6)},
        [](int x, int y) { return x == 5 && y == 2 ? 3 : x == 7 && y == 0 ? 1 : x == 120 ? 2 : 0; });
    s.dlg.loadRepeatImageSlot(big);
    EXPECT_EQ(s.dlg.sbPasteTimesWid->value(), 100);
    EXPECT_EQ(s.dlg.sbPasteTimesHei->value(), 80);
    ASSERT_EQ(g->tileList.size(), 8000u);
    const Tile &mirrored = g->tileList[2 * 100 + 5];
    EXPECT_TRUE(mirrored.visible && !mirrored.mirrorHor && mirrored.mirrorVert);
    EXPECT_FALSE(g->tileList[7].visible);
    EXPECT_TRUE(g->tileList[0].visible && !g->tileList[0].mirrorHor);
    EXPECT_NE(repeattest::historyText().find(big.toStdString()), std::string::npos);

    // Colour 0 white, colour 1 black: the black pixels mark pasted copies.
    const QString two = repeattest::writeIndexedPng("paste_white_black.png", 3, 1,
                                                    {qRgb(255, 255, 255), qRgb(0, 0, 0)},
                                                    [](int x, int) { return x == 1 ? 1 : 0; });
    s.dlg.loadRepeatImageSlot(two);
    ASSERT_EQ(g->tileList.size(), 3u);
    EXPECT_FALSE(g->tileList[0].visible);
    EXPECT_TRUE(g->tileList[1].visible);
    EXPECT_FALSE(g->tileList[2].visible);
}

TEST(MultiplePasteDialog, RepeatImageFailuresAreNamed)
{
    PasteSetup s;
    s.dlg.showForCurrentLayer();
    s.dlg.sbPasteTimesWid->setValue(2);
    const QString rgb = repeattest::writeRgbPng("paste_rgb.png", 4, 4);
    {
        repeattest::MessageBoxCatcher box;
        s.dlg.loadRepeatImageSlot(rgb);
        EXPECT_EQ(box.seen, "M162 (2)|M162 (2)");
    }
    EXPECT_EQ(s.dlg.sbPasteTimesWid->value(), 2);
    // It was read, so it is in the history.
    EXPECT_NE(repeattest::historyText().find(rgb.toStdString()), std::string::npos);

    const QString missing = repeattest::tempPath("no such repeat.png");
    {
        repeattest::MessageBoxCatcher box;
        s.dlg.loadRepeatImageSlot(missing);
        EXPECT_EQ(box.seen, "M512|M512 (\"" + missing + "\")");
    }
    EXPECT_EQ(repeattest::historyText().find(missing.toStdString()), std::string::npos);
}

TEST(MultiplePasteDialog, AResultTooLargeLeavesTheLayer)
{
    PasteSetup s(1000, 2, 1000, 10);
    s.dlg.showForCurrentLayer();
    s.dlg.sbPasteTimesWid->setValue(300);
    {
        repeattest::MessageBoxCatcher box;
        s.dlg.btnOK->click();
        EXPECT_EQ(box.seen, "M510|M500");
    }
    EXPECT_EQ(imageBytes(s.layer->imageBuf), s.before);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}

TEST(MultiplePasteDialog, ALayerChangeDuringThePreviewTakesItBack)
{
    // The preview was never recorded, so it must not stay behind as a
    // change without an undo entry when the source is taken again.
    PasteSetup s;
    s.dlg.showForCurrentLayer();
    s.dlg.sbPasteTimesWid->setValue(3);
    s.dlg.btnPreview->click();
    ASSERT_EQ(s.layer->imageWidth(), 120);
    emit s.doc.layerChanged(s.layer);
    EXPECT_FALSE(s.dlg.isPreviewActive());
    EXPECT_EQ(s.dlg.btnPreview->text(), "M158");
    EXPECT_EQ(imageBytes(s.layer->imageBuf), s.before);
    EXPECT_EQ(s.dlg.lbSelWidthVal->text(), "40");
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}

TEST(RepeatImageTiles, OneBitImagesFollowTheDarkerColour)
{
    // 1-bit and indexed images read alike: with colour 0 black and colour 1
    // white the set bits are the light ones and mark empty tiles.
    // Without a colour table, set bits mark drawn tiles.
    struct Case {
        int depth;
        int colours;
        QRgb c0, c1;
        bool visibleOfZero;
    };
    const Case cases[] = {{1, 2, qRgb(0, 0, 0), qRgb(255, 255, 255), true},
                          {1, 2, qRgb(255, 255, 255), qRgb(0, 0, 0), false},
                          {1, 0, 0, 0, false},
                          {8, 2, qRgb(0, 0, 0), qRgb(255, 255, 255), true},
                          {8, 2, qRgb(255, 255, 255), qRgb(0, 0, 0), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits, " << c.colours << " colours");
        KanvoxImage img;
        ASSERT_TRUE(img.create(4, 1, c.depth));
        const QRgb table[2] = {c.c0, c.c1};
        img.setColorTableUnchecked(table, c.colours);
        if (c.depth == 1) {
            img.scanLine(0)[0] = 1 << 2; // least significant bit first
        } else {
            for (int x = 0; x < 4; ++x)
                img.setPixel(x, 0, x == 2 ? 1u : 0u);
        }
        ASSERT_EQ(img.type(), c.depth == 1 ? BILEVEL : CMAP);
        std::vector<Tile> tiles(4);
        int touched = 0;
        setTilesFromRepeatPixels(img, 4, 1, tiles, [&](const Tile &) { ++touched; });
        EXPECT_EQ(touched, 4);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(tiles[size_t(x)].visible, x == 2 ? !c.visibleOfZero : c.visibleOfZero) << x;
    }
}
