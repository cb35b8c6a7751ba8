/*
 * Tests how a document keeps its layer list: adding, replacing and deleting layers, starting a new
 * document and freeing the lot. A test usually builds a Doc, puts layers in with fill(), calls a
 * list operation and compares both the slots (layers, count, currentIndex, mainLayer) and the
 * signal log with exact values. Slot 0 holds the main layer, and the slots in use stay packed
 * behind it, followed by nulls. Log lines are mostly compared in order, so moving an emission
 * inside the document can break a test even when the final list is the same.
 */
#include "DocTestUtil.h"

#include "document/KanvoxDoc.h"
#include "image/MaskUtils.h"

#include <gtest/gtest.h>

using namespace doctest;

namespace {

using Lines = std::vector<std::string>;

const QRgb red = 0xffff0000, green = 0xff00ff00, blue = 0xff0000ff, white = 0xffffffff;

// Members are built from top to bottom and destroyed in reverse. doc takes the address of win and
// log is built on doc, so the window has to stay first and the log last.
struct Doc {
    FakeWindow win;
    KanvoxDoc doc{&win};
    SignalLog log{doc};
    Doc() { ensureApp(); }
    // Layer i is 8 + i pixels wide, so a layer can still be told by its width. Clearing the log at
    // the end leaves a test with just its own signals. A failed ASSERT_TRUE returns from this
    // function, not from the calling test, and the log then keeps its lines.
    void fill(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(doc.createNewLayer(rgbImage(8 + i, 8, 0), nullptr, i, i));
        log.clear();
    }
};

} // namespace

TEST(LayerList, FirstLayerIsMainAndLimitIsTwenty)
{
    Doc d;
    // The position (3, 3) is passed but the main layer is pinned to the origin; the second layer
    // below does get (3, 3). newDocSig follows the first layer and not the second.
    ASSERT_TRUE(d.doc.createNewLayer(rgbImage(8, 8, 0), nullptr, 3, 3));
    EXPECT_EQ(d.log.lines, (Lines{"newLayerSig L0", "layerChanged L0", "newDocSig"}));
    Layer *main = d.doc.layers[0];
    EXPECT_EQ(d.doc.mainLayer, main);
    EXPECT_EQ(main->type, MainLayer);
    EXPECT_EQ(main->pos, QRect(0, 0, 8, 8));

    d.log.clear();
    ASSERT_TRUE(d.doc.createNewLayer(rgbImage(4, 4, 0), nullptr, 3, 3));
    EXPECT_EQ(d.log.lines, (Lines{"newLayerSig L1", "layerChanged L1"}));
    EXPECT_EQ(d.doc.layers[1]->type, SelectionLayer);
    EXPECT_EQ(d.doc.layers[1]->pos, QRect(3, 3, 4, 4));
    EXPECT_EQ(d.doc.currentIndex, 1);

    // Two layers exist already, so i = 2 to 18 adds 17 and makes 19. The creation after the loop
    // must still succeed, which puts the limit at 20 exactly.
    for (int i = 2; i < 19; ++i)
        ASSERT_TRUE(d.doc.createNewLayer(rgbImage(2, 2, 0), nullptr, 0, 0));
    ASSERT_EQ(d.doc.count, 19);
    ASSERT_TRUE(d.doc.createNewLayer(rgbImage(2, 2, 0), nullptr, 0, 0));
    EXPECT_EQ(d.doc.count, 20);
    EXPECT_EQ(d.doc.currentIndex, 19);
    Layer *top = d.doc.layers[19];

    // The 21st is refused: nothing changes and nothing is emitted.
    d.log.clear();
    EXPECT_FALSE(d.doc.createNewLayer(rgbImage(2, 2, 0), nullptr, 0, 0));
    CanvasMode m;
    EXPECT_FALSE(d.doc.createNewLayerWithMode(rgbImage(2, 2, 0), nullptr, 0, 0, m));
    EXPECT_FALSE(d.doc.createBlankLayer(2, 2, 24, 0, 0));
    EXPECT_TRUE(d.log.lines.empty());
    EXPECT_EQ(d.doc.count, 20);
    EXPECT_EQ(d.doc.currentIndex, 19);
    EXPECT_EQ(d.doc.layers[19], top);
}

TEST(LayerList, ImageMappedOntoMainPaletteOnACopy)
{
    Doc d;
    ASSERT_TRUE(d.doc.createNewLayer(indexedImage(4, 4, {blue, green, red}), nullptr, 0, 0));
    // These differ from the 1 and 0 that the unmapped layer at the end of the test holds, so
    // values taken over from the main layer can be told from defaults.
    d.doc.layers[0]->fgNum = 2;
    d.doc.layers[0]->bgCol = green;

    // The main palette is blue 0, green 1, red 2. Pixel 0 is red, so its index goes from 0 to 2;
    // pixel 1 is blue, so its index goes from 1 to 0.
    KanvoxImage img = indexedImage(2, 1, {red, blue}); // pixels 0 (red), 1 (blue)
    ASSERT_TRUE(d.doc.createNewLayer(img, nullptr, 1, 1));
    Layer *l = d.doc.layers[1];
    EXPECT_EQ(l->imageBuf.scanLine(0)[0], 2);
    EXPECT_EQ(l->imageBuf.scanLine(0)[1], 0);
    EXPECT_EQ(l->imageBuf.color(2), red);
    EXPECT_EQ(l->fgNum, 2);
    EXPECT_EQ(l->bgCol, green);
    // The caller's image is not touched.
    EXPECT_EQ(img.scanLine(0)[0], 0);
    EXPECT_EQ(img.color(0), red);
    EXPECT_NE(l->imageBuf.data(), img.data());

    // A colour the main palette lacks: own palette, own colours.
    KanvoxImage other = indexedImage(2, 1, {red, white});
    ASSERT_TRUE(d.doc.createNewLayer(other, nullptr, 0, 0));
    Layer *o = d.doc.layers[2];
    // Nothing had to be remapped, so the layer shares the caller's pixel buffer, whereas the
    // mapped layer above needed one of its own.
    EXPECT_EQ(o->imageBuf.data(), other.data());
    EXPECT_EQ(o->imageBuf.color(1), white);
    EXPECT_EQ(o->fgNum, 1);
    EXPECT_EQ(o->bgCol, 0u);
    EXPECT_EQ(o->type, SelectionLayer);
}

TEST(LayerList, CanvasModeOfNewLayers)
{
    Doc d;
    d.fill(1);
    d.doc.antialiasDraw = true;
    ASSERT_TRUE(d.doc.createNewLayer(rgbImage(3, 3, 0), nullptr, 0, 0));
    EXPECT_EQ(d.doc.layers[1]->canvasMode.pixelValueMode, AntiAlias8Bit);
    CanvasMode m;
    m.aspectMode = CanvasMode::Emulated;
    // antialiasDraw is still on, yet the layer ends up with exactly m: a mode that is passed in
    // wins over the document's setting.
    ASSERT_TRUE(d.doc.createNewLayerWithMode(rgbImage(3, 3, 0), nullptr, 0, 0, m));
    EXPECT_EQ(d.doc.layers[2]->canvasMode, m);

    // A mask makes a floating layer masked; the current image setter
    // returns to the plain canvas.
    QImage mask = newMonoMask(3, 3);
    mask.fill(1);
    ASSERT_TRUE(d.doc.createNewLayer(rgbImage(3, 3, 0), &mask, 0, 0));
    EXPECT_TRUE(d.doc.layers[3]->useMask);
    d.log.clear();
    d.doc.setCurrentLayerImage(rgbImage(5, 5, 0), nullptr);
    EXPECT_EQ(d.doc.layers[3]->canvasMode, CanvasMode());
    EXPECT_EQ(d.doc.layers[3]->pos.size(), QSize(5, 5));
    EXPECT_EQ(d.log.lines, (Lines{"layerChanged L3"}));

    d.doc.selectLayer(0);
    d.log.clear();
    // The main layer stays at the origin, so the offset (4, 4) has no effect and just the size
    // changes to 6 x 2.
    d.doc.setCurrentLayerImageAt(rgbImage(6, 2, 0), 4, 4, nullptr);
    EXPECT_EQ(d.doc.layers[0]->pos, QRect(0, 0, 6, 2));
    EXPECT_EQ(d.log.lines, (Lines{"layerChanged L0", "mainLayerChanged"}));
}

TEST(LayerList, DeleteLayer)
{
    Doc d;
    d.fill(5);
    Layer *l3 = d.doc.layers[3], *l4 = d.doc.layers[4];
    ASSERT_EQ(d.doc.currentIndex, 4);
    // Slots 3 and 4 move down to 2 and 3, slot 4 becomes null, and currentIndex goes from 4 to 3
    // so that it still names the same layer. The current layer did not change, hence no
    // layerChanged.
    d.doc.deleteLayer(2);
    EXPECT_EQ(d.log.lines, (Lines{"beforeDeleteLayer L2", "removeLayer 2"}));
    EXPECT_EQ(d.doc.count, 4);
    EXPECT_EQ(d.doc.layers[4], nullptr);
    EXPECT_EQ(d.doc.currentIndex, 3);
    EXPECT_EQ(d.doc.layers[3], l4);
    EXPECT_EQ(d.doc.layers[2], l3);

    d.log.clear();
    // Slot 3 is also the top one, so nothing moves into its place and the layer below, slot 2,
    // becomes current. That is a real change of layer and is announced.
    d.doc.deleteLayer(3); // the current one
    EXPECT_EQ(d.doc.currentIndex, 2);
    ASSERT_GE(d.log.lines.size(), 3u);
    EXPECT_EQ(d.log.lines[1], "removeLayer 3");
    EXPECT_EQ(d.log.lines[2], "layerChanged L2");

    // Above the current one: only the removal.
    d.doc.selectLayer(1);
    d.log.clear();
    d.doc.deleteLayer(2);
    EXPECT_EQ(d.log.lines, (Lines{"beforeDeleteLayer L2", "removeLayer 2"}));
    EXPECT_EQ(d.doc.currentIndex, 1);

    d.log.clear();
    // Three refusals with two layers left: 0 is the main layer, 2 equals count and so is one past
    // the end, and -1 is below the range.
    d.doc.deleteLayer(0);
    d.doc.deleteLayer(2);
    d.doc.deleteLayer(-1);
    EXPECT_TRUE(d.log.lines.empty());
    EXPECT_EQ(d.doc.count, 2);
}

TEST(LayerList, DeleteCurrentLayerIfEmpty)
{
    Doc d;
    d.fill(2);
    EXPECT_FALSE(d.doc.deleteCurrentLayerIfEmpty());
    // Zero width is enough to count as empty, although the height is 3.
    d.doc.layers[1]->pos = QRect(5, 5, 0, 3);
    EXPECT_TRUE(d.doc.deleteCurrentLayerIfEmpty());
    EXPECT_EQ(d.doc.count, 1);

    // The main layer answers true and stays.
    d.doc.layers[0]->pos = QRect();
    EXPECT_TRUE(d.doc.deleteCurrentLayerIfEmpty());
    EXPECT_EQ(d.doc.count, 1);
    EXPECT_NE(d.doc.mainLayer, nullptr);
    // One layer is left, so index 4 names no layer. The answer is then false, unlike the true
    // given for an empty main layer.
    d.doc.currentIndex = 4;
    EXPECT_FALSE(d.doc.deleteCurrentLayerIfEmpty());
}

TEST(LayerList, FreeLayersAnnouncesAllBeforeDeleting)
{
    Doc d;
    d.fill(3);
    std::vector<int> countsSeen;
    // Runs during freeLayers(), once per layer. The widths 8, 9 and 10 match slots 0, 1 and 2 only
    // while the layers are intact and still in their slots, and count has to read 3 each time.
    auto check = QObject::connect(&d.doc, &KanvoxDoc::beforeDeleteLayer, [&](Layer *l) {
        countsSeen.push_back(d.doc.count);
        EXPECT_EQ(l->imageBuf.width(), 8 + d.doc.indexOfLayer(l)); // still alive
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(d.doc.layers[i], nullptr);
    });
    d.doc.freeLayers();
    // The lambda refers to countsSeen, which is destroyed before d. A layer is created further
    // down, and the document's destructor announces it, so a connection left in place would write
    // to a dead vector.
    QObject::disconnect(check);
    EXPECT_EQ(d.log.lines, (Lines{"beforeFreeLayers", "beforeDeleteLayer L0", "beforeDeleteLayer L1",
                                  "beforeDeleteLayer L2"}));
    EXPECT_EQ(countsSeen, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(d.doc.count, 0);
    EXPECT_EQ(d.doc.mainLayer, nullptr);
    EXPECT_EQ(d.doc.currentIndex, 0);
    for (Layer *l : d.doc.layers)
        EXPECT_EQ(l, nullptr);

    // The next layer is the main layer of a new document.
    d.log.clear();
    ASSERT_TRUE(d.doc.createNewLayer(rgbImage(2, 2, 0), nullptr, 0, 0));
    EXPECT_EQ(d.log.lines.back(), "newDocSig");
}

TEST(LayerList, DestructorFreesWithSignals)
{
    ensureApp();
    // Made on the heap so that the destructor runs inside the test, while the two counters that
    // the lambdas refer to are still alive.
    auto *doc = new KanvoxDoc;
    doc->createNewLayer(rgbImage(2, 2, 0), nullptr, 0, 0);
    doc->createNewLayer(rgbImage(2, 2, 0), nullptr, 0, 0);
    int deletes = 0, frees = 0;
    QObject::connect(doc, &KanvoxDoc::beforeFreeLayers, [&] { ++frees; });
    QObject::connect(doc, &KanvoxDoc::beforeDeleteLayer, [&](Layer *) { ++deletes; });
    delete doc;
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(deletes, 2);
}

TEST(LayerList, ReplaceLayer)
{
    Doc d;
    d.fill(2);
    Layer *main = d.doc.layers[0];
    main->useTiles = true;
    main->tilex = 2;
    main->tiley = 3;
    // The list has one entry per tile, 2 x 3 = 6. Marking entry 4 shows that the entries
    // themselves are carried over and not just their number.
    main->tileList.assign(6, Tile());
    main->tileList[4].mirrorHor = true;
    main->drawDelimiterLines = true;
    main->fgNum = 7;
    main->bgCol = red;

    auto *repl = new Layer(nullptr, &d.doc, MainLayer, Layer::RectangleG, 1.0, 1.0);
    d.doc.replaceLayer(0, repl);
    EXPECT_EQ(d.log.lines, (Lines{"beforeDeleteLayer L0"}));
    EXPECT_EQ(d.doc.layers[0], repl);
    EXPECT_EQ(d.doc.mainLayer, repl);
    EXPECT_TRUE(repl->useTiles);
    EXPECT_EQ(repl->tilex, 2);
    EXPECT_EQ(repl->tiley, 3);
    ASSERT_EQ(repl->tileList.size(), 6u);
    EXPECT_TRUE(repl->tileList[4].mirrorHor);
    EXPECT_TRUE(repl->drawDelimiterLines);
    EXPECT_EQ(repl->fgNum, 7);
    EXPECT_EQ(repl->bgCol, red);

    // A floating replacement takes nothing from the old layer.
    d.doc.layers[1]->useTiles = true;
    auto *floating = new Layer(nullptr, &d.doc, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
    d.doc.replaceLayer(1, floating);
    EXPECT_FALSE(floating->useTiles);
    EXPECT_EQ(d.doc.count, 2);

    // Out of range, null, or the layer itself: nothing happens.
    d.log.clear();
    // A replacement that is accepted passes to the document, so repl and floating are not deleted
    // here. A refused one stays with the caller, which is why spare is deleted below.
    auto *spare = new Layer;
    d.doc.replaceLayer(2, spare);
    d.doc.replaceLayer(-1, spare);
    d.doc.replaceLayer(1, nullptr);
    d.doc.replaceLayer(1, floating);
    d.doc.replaceLayer(0, floating); // already in slot 1
    delete spare;
    EXPECT_TRUE(d.log.lines.empty());
    EXPECT_EQ(d.doc.layers[1], floating);
}

TEST(LayerList, NewDocument)
{
    Doc d;
    d.fill(2);
    // Set on the document beforehand, to show that newDoc() hands it to the new main layer as
    // scaleX.
    d.doc.aspectX = 2.0;
    d.doc.newDoc(6, 4, 8, red, 15);
    EXPECT_EQ(d.log.lines, (Lines{"endDocSig", "beforeFreeLayers", "beforeDeleteLayer L0", "beforeDeleteLayer L1",
                                  "newLayerSig L0", "layerChanged L0", "newDocSig"}));
    ASSERT_EQ(d.doc.count, 1);
    Layer *main = d.doc.layers[0];
    EXPECT_EQ(d.doc.mainLayer, main);
    EXPECT_EQ(main->type, MainLayer);
    EXPECT_EQ(main->imageBuf.numColors(), 15);
    EXPECT_EQ(main->imageBuf.color(0), red);
    EXPECT_EQ(main->scaleX, 2.0);
    EXPECT_TRUE(main->filename.isEmpty());

    // An image that cannot be made leaves the old document as it was.
    d.log.clear();
    // At 4 bytes a pixel this would take 2^42 bytes. The image must be made before endDocSig is
    // sent or a layer is freed, or a failure would leave no document to go back to.
    d.doc.newDoc(1 << 20, 1 << 20, 32, 0, 0);
    EXPECT_TRUE(d.log.lines.empty());
    EXPECT_EQ(d.doc.count, 1);
    EXPECT_EQ(d.doc.layers[0], main);
}

TEST(LayerList, BlankLayer)
{
    Doc d;
    EXPECT_FALSE(d.doc.createBlankLayer(4, 4, 24, 0, 0)); // empty document
    d.fill(1);
    ASSERT_TRUE(d.doc.createBlankLayer(4, 3, 32, 0x80102030, 0));
    EXPECT_EQ(d.doc.count, 2);
    Layer *l = d.doc.layers[1];
    EXPECT_EQ(l->type, ImageLayer);
    EXPECT_EQ(l->imageBuf.pixel(0, 0), 0x80102030u);
    // The refreshed area is the layer's rectangle with 2 pixels added on each side: 4 x 3 at (0,
    // 0) becomes 8 x 7 at (-2, -2).
    EXPECT_EQ(d.log.lines, (Lines{"newLayerSig L1", "layerChanged L1", "refreshSig -2,-2,8,7"}));

    // Too large: announced, deleted, the old current index back.
    d.doc.selectLayer(0);
    d.log.clear();
    EXPECT_FALSE(d.doc.createBlankLayer(1 << 20, 1 << 20, 32, 0, 0));
    EXPECT_EQ(d.log.lines, (Lines{"beforeDeleteLayer L?"}));
    // Layer 0 was selected before the attempt so that going back to the old index (0) can be told
    // from falling to the top layer (1).
    EXPECT_EQ(d.doc.currentIndex, 0);
    EXPECT_EQ(d.doc.count, 2);
    EXPECT_EQ(d.doc.layers[2], nullptr);
}
