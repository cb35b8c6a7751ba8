/*
 * Tests what happens when layers change places, when a floating layer becomes the main one, when
 * borders are cropped, and when new layers are cut out of existing ones. Doc remembers its layers
 * in creation order, so a test can compare that fixed list with the document's slots after a move.
 * A layer entering slot 0 has to take on the main layer's form: origin (0, 0), no mask, and
 * background colour where the mask was clear. The crop tests build their own documents, because
 * their results depend on exact pixel patterns.
 */
#include "DocTestUtil.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "image/MaskUtils.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace doctest;

namespace {

using Lines = std::vector<std::string>;

// Both corners belong to the rectangle, so r(0, 0, 5, 5) is 6 x 6, unlike the QRect form that
// takes a width and height.
QRect r(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// A main layer of 30 x 24 and floating layers of 6 x 6 at (5i, 4i).
struct Doc {
    FakeWindow win;
    KanvoxDoc doc{&win};
    SignalLog log{doc};
    // made[i] is the layer created in slot i, with the main layer at 0. It does not follow later
    // moves, which is what lets a test say which layer went where. The pointers are not owned here
    // and dangle once the document deletes a layer.
    std::vector<Layer *> made;
    explicit Doc(int floating = 0)
    {
        ensureApp();
        // EXPECT_TRUE is used since the ASSERT macros return from the function and so cannot be
        // used in a constructor.
        EXPECT_TRUE(doc.createNewLayer(rgbImage(30, 24, 0x000000), nullptr, 0, 0));
        made.push_back(doc.mainLayer);
        for (int i = 1; i <= floating; ++i) {
            EXPECT_TRUE(doc.createNewLayer(rgbImage(6, 6, 0x0000ff), nullptr, 5 * i, 4 * i));
            made.push_back(doc.currentLayer());
        }
        log.clear();
    }
};

} // namespace

TEST(LayerOrder, SwapWithMainLayer)
{
    Doc d(3);
    QImage m = newMonoMask(6, 6);
    m.fill(1);
    // One clear pixel at the corner shows the mask being flattened: in slot 0 that pixel has to
    // turn into background, while its neighbour (1, 0) keeps the layer's blue.
    m.setPixel(0, 0, 0);
    d.made[2]->setMaskImage(m);
    d.made[2]->setFreehandGeometryFromMask();
    d.doc.swapLayers(0, 2);
    EXPECT_EQ(d.doc.mainLayer, d.made[2]);
    EXPECT_EQ(d.doc.layers[0], d.made[2]);
    EXPECT_EQ(d.doc.layers[2], d.made[0]);
    EXPECT_EQ(d.made[2]->type, MainLayer);
    EXPECT_EQ(d.made[2]->pos, r(0, 0, 5, 5));
    EXPECT_FALSE(d.made[2]->useMask);
    EXPECT_EQ(d.made[2]->imageBuf.pixel(0, 0), 0xff112233u) << "outside the mask: the background";
    EXPECT_EQ(d.made[2]->origBuf.pixel(0, 0), 0xff112233u);
    EXPECT_EQ(d.made[2]->imageBuf.pixel(1, 0), 0xff0000ffu);
    // The old main layer is parked at two thirds of the new main layer.
    EXPECT_EQ(d.made[0]->type, SelectionLayer);
    // The new main layer is 6 x 6, and two thirds of 6 is 4.
    EXPECT_EQ(d.made[0]->pos.topLeft(), QPoint(4, 4));
    EXPECT_EQ(d.doc.currentIndex, 0);
    // The refreshes cover the floating layers in slot order, each with 2 pixels added on every
    // side. Layer 1 at (5, 4) gives 3,2,10,10; the old main layer, 30 x 24 at (4, 4), gives
    // 2,2,34,28; layer 3 at (15, 12) gives 13,10,10,10.
    EXPECT_EQ(d.log.lines, (Lines{"mainLayerChanged", "layerSelected 0", "layerChanged L0", "refreshSig 3,2,10,10",
                                  "refreshSig 2,2,34,28", "refreshSig 13,10,10,10"}));
}

TEST(LayerOrder, SwapFloatingLayers)
{
    Doc d(3);
    d.doc.swapLayers(1, 3);
    EXPECT_EQ(d.doc.layers[1], d.made[3]);
    EXPECT_EQ(d.doc.layers[3], d.made[1]);
    EXPECT_EQ(d.doc.currentIndex, 1) << "the current layer is followed";
    ASSERT_GE(d.log.lines.size(), 3u);
    EXPECT_EQ(Lines(d.log.lines.begin(), d.log.lines.begin() + 3),
              (Lines{"layerChanged L1", "layerChanged L3", "layerSelected 1"}));
    d.log.clear();
    // Pairs that must do nothing: an index below zero, a slot with itself, index 4 when count is
    // 4, and the main layer with itself.
    for (auto [i, j] : {std::pair{-1, 2}, {2, 2}, {1, 4}, {0, 0}})
        d.doc.swapLayers(i, j);
    EXPECT_TRUE(d.log.lines.empty());
    EXPECT_EQ(d.doc.layers[2], d.made[2]);
}

TEST(LayerOrder, MoveUpAndDown)
{
    Doc one;
    EXPECT_FALSE(one.doc.moveCurrentLayerUp());
    EXPECT_FALSE(one.doc.moveCurrentLayerDown());

    Doc d(2);
    EXPECT_FALSE(d.doc.moveCurrentLayerUp()) << "top layer";
    // With M as the main layer and 1 and 2 as the floating ones, the slots go from M 1 2 to M 2 1
    // here, to 2 M 1 on the next move down, and back to M 2 1 on the move up at the end. Layer 2
    // stays current throughout.
    EXPECT_TRUE(d.doc.moveCurrentLayerDown());
    EXPECT_EQ(d.doc.currentIndex, 1);
    EXPECT_EQ(d.doc.layers[1], d.made[2]);
    EXPECT_EQ(d.doc.layers[2], d.made[1]);
    // rfind with position 0 can match only at the start, so this is a prefix test. A move between
    // floating slots sends refreshes but, unlike swapLayers(), no layerChanged or layerSelected.
    for (const std::string &line : d.log.lines)
        EXPECT_EQ(line.rfind("refreshSig", 0), 0u) << line;
    EXPECT_TRUE(d.doc.moveCurrentLayerDown()) << "slot 1 goes below the main layer";
    EXPECT_EQ(d.doc.mainLayer, d.made[2]);
    EXPECT_EQ(d.doc.currentIndex, 0);
    EXPECT_FALSE(d.doc.moveCurrentLayerDown());
    EXPECT_TRUE(d.doc.moveCurrentLayerUp());
    EXPECT_EQ(d.doc.mainLayer, d.made[0]);
}

TEST(LayerOrder, SelectionToMainLayer)
{
    loadTestMessages();
    {
        Doc d(1);
        d.doc.selectLayer(0);
        d.log.clear();
        // Capturing has to start before the call. With the main layer selected the call must do no
        // more than print this message.
        testing::internal::CaptureStderr();
        d.doc.selectionToMainLayer();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "KanvoxDoc::selectionToMainLayer: selectedLayer = 0\n");
        EXPECT_TRUE(d.log.lines.empty());
        EXPECT_EQ(d.doc.count, 2);
    }
    Doc d(3);
    // Picks the middle floating layer, so that the list has to close a gap: slots M 1 2 3 become 2
    // 1 3, and the old main layer is deleted instead of being parked as in a swap.
    d.doc.selectLayer(2);
    Layer *sel = d.made[2];
    QImage m = newMonoMask(6, 6);
    m.fill(1);
    m.setPixel(5, 5, 0);
    sel->setMaskImage(m);
    // Sets one entry in each table; the sum checked below is 0 only if both were cleared.
    sel->transColors[3] = sel->protectedColors[4] = 1;
    d.log.clear();
    d.doc.selectionToMainLayer();
    EXPECT_EQ(d.doc.count, 3);
    EXPECT_EQ(d.doc.mainLayer, sel);
    EXPECT_EQ(d.doc.layers[1], d.made[1]);
    EXPECT_EQ(d.doc.layers[2], d.made[3]);
    EXPECT_EQ(d.doc.layers[3], nullptr);
    EXPECT_EQ(d.doc.currentIndex, 0);
    EXPECT_EQ(sel->type, MainLayer);
    EXPECT_EQ(sel->name, QString("MAIN"));
    EXPECT_EQ(sel->pos, r(0, 0, 5, 5));
    EXPECT_FALSE(sel->useMask);
    EXPECT_EQ(sel->transColors[3] + sel->protectedColors[4], 0);
    EXPECT_EQ(sel->imageBuf.pixel(5, 5), 0xff112233u);
    EXPECT_EQ(sel->imageBuf.pixel(4, 5), 0xff0000ffu);
    // The old main layer had no file name, so the new one gets a default name in the image
    // directory.
    EXPECT_EQ(sel->filename, getImagePath() + QDir::separator() + QString("NoName"));
    EXPECT_EQ(d.log.lines, (Lines{"beforeDeleteLayer L0", "layerChanged L0", "mainLayerChanged", "newLayerSig L0"}));

    // A titled document keeps its file name.
    Doc t(1);
    t.doc.mainLayer->filename = "/designs/a.png";
    t.doc.selectionToMainLayer();
    EXPECT_EQ(t.doc.mainLayer->filename, QString("/designs/a.png"));
}

TEST(LayerOrder, CropToContent)
{
    ensureApp();
    FakeWindow win;
    KanvoxDoc doc(&win);
    SignalLog log(doc);
    ASSERT_TRUE(doc.createNewLayer(rgbImage(200, 200, 0), nullptr, 0, 0));
    KanvoxImage img = rgbImage(100, 80, 0xffffff);
    img.fillRect(10, 5, 50, 40, 0xff0000);
    // Marks the last content pixel: 10 + 50 - 1 = 59 and 5 + 40 - 1 = 44. After the crop it has to
    // be at (49, 39), which shows that the right and bottom edges were cut exactly.
    img.setPixel(59, 44, 0x00ff00);
    ASSERT_TRUE(doc.createNewLayer(img, nullptr, 20, 30));
    Layer *l = doc.currentLayer();
    log.clear();
    doc.cropCurrentLayerToContent();
    EXPECT_EQ(l->imageWidth(), 50);
    EXPECT_EQ(l->imageHeight(), 40);
    // The content must not move on the canvas, so the cut-off margin is added to the position: 20
    // + 10 = 30 and 30 + 5 = 35.
    EXPECT_EQ(l->pos, QRect(30, 35, 50, 40));
    EXPECT_EQ(l->imageBuf.pixel(49, 39), 0xff00ff00u);
    EXPECT_EQ(log.lines, (Lines{"layerChanged L1", "refreshLayerSig 3"}));

    struct Case {
        const char *what;
        KanvoxImage image;
    } unchanged[] = {
        {"one colour index", indexedImage(10, 10, {0xff000000})},
        {"border not mostly one colour", [] {
             KanvoxImage img = indexedImage(10, 10, {0xff000000, 0xffffffff});
             img.fill(1);
             // The first pixel sets the border colour, and here it is the only one of the 36 edge
             // pixels that has it, so the crop has to refuse.
             img.setPixel(0, 0, 0);
             return img;
         }()},
        {"nothing but border", rgbImage(10, 10, 0x123456)},
    };
    for (Case &c : unchanged) {
        ASSERT_TRUE(doc.createNewLayer(c.image, nullptr, 0, 0));
        doc.cropCurrentLayerToContent();
        EXPECT_EQ(doc.currentLayer()->imageWidth(), 10) << c.what;
    }
    doc.selectLayer(0);
    doc.cropCurrentLayerToContent();
    EXPECT_EQ(doc.mainLayer->imageWidth(), 200);
}

TEST(LayerOrder, ReduceSelBorderTrimsWhereTheEdgeIsMostlyContent)
{
    ensureApp();
    KanvoxDoc doc;
    ASSERT_TRUE(doc.createNewLayer(rgbImage(50, 50, 0), nullptr, 0, 0));
    // Border colour 0 (the first pixel) holds less than half of the edge:
    // the crop refuses, the border reduction takes the bottom row off.
    KanvoxImage img = indexedImage(10, 4, {0xff000000, 0xffffffff});
    img.fill(1);
    img.setPixel(0, 0, 0);
    // Colour 0 now covers the bottom row and the first pixel, 11 of the 24 edge pixels. The top
    // row has a single such pixel and stays, so only the height changes, from 4 to 3.
    img.fillRect(0, 3, 10, 1, 0);
    ASSERT_TRUE(doc.createNewLayer(img, nullptr, 5, 6));
    Layer *l = doc.currentLayer();
    doc.cropCurrentLayerToContent();
    EXPECT_EQ(l->pos, QRect(5, 6, 10, 4));
    doc.reduceSelBorder();
    EXPECT_EQ(l->pos, QRect(5, 6, 10, 3));
    doc.selectLayer(0);
    doc.reduceSelBorder();
    EXPECT_EQ(doc.mainLayer->imageWidth(), 50);
}

TEST(LayerOrder, CropToContentWithinMask)
{
    ensureApp();
    KanvoxDoc doc;
    ASSERT_TRUE(doc.createNewLayer(rgbImage(50, 50, 0), nullptr, 0, 0));
    KanvoxImage img = rgbImage(8, 6, 0xffffff);
    img.fillRect(2, 1, 3, 3, 0xff0000);
    // If this pixel counted, the crop would reach to (7, 5) instead of stopping at (4, 3).
    img.setPixel(7, 5, 0xff0000); // outside the mask: not content
    QImage m = newMonoMask(8, 6);
    m.fill(1);
    m.setPixel(7, 5, 0);
    ASSERT_TRUE(doc.createNewLayer(img, &m, 0, 0));
    Layer *l = doc.currentLayer();
    doc.cropCurrentLayerToContent();
    EXPECT_EQ(l->pos, r(2, 1, 4, 3));
    EXPECT_EQ(l->mask.size(), QSize(3, 3));
    EXPECT_EQ(l->geometry, Layer::FreehandSegment);
    EXPECT_EQ(l->ptsBoundary[0].x1 >= 2, true) << "the outline follows the move";
}

TEST(LayerOrder, LayersCutFromTheMainLayer)
{
    Doc d;
    d.doc.mainLayer->fgNum = 7;
    d.doc.antialiasDraw = true;
    // The area sticks out of the 30 x 24 main layer on the left and at the bottom. Layer pixel x
    // stands for canvas x - 2, so pixel 0 has no source and becomes background, while pixel 2
    // reads the main layer's black at canvas (0, 20).
    ASSERT_TRUE(d.doc.createLayerFromArea(-2, 20, 6, 6, SelectionLayer, Layer::CircleG, true));
    Layer *a = d.doc.currentLayer();
    EXPECT_EQ(d.doc.currentIndex, 1);
    EXPECT_EQ(a->pos, r(-2, 20, 3, 25));
    EXPECT_EQ(a->fgNum, 7);
    EXPECT_TRUE(a->isResizeable);
    EXPECT_TRUE(a->antialiasDraw);
    EXPECT_TRUE(a->useMask) << "circle mask";
    EXPECT_EQ(a->imageBuf.pixel(0, 0), 0xff112233u) << "outside the main layer";
    EXPECT_EQ(a->imageBuf.pixel(2, 0), 0xff000000u);
    EXPECT_EQ(d.log.lines, (Lines{"newLayerSig L1", "layerChanged L1"}));

    const QPolygon triangle(QVector<QPoint>{QPoint(10, 2), QPoint(14, 2), QPoint(10, 6)});
    ASSERT_TRUE(d.doc.createLayerFromPolygon(triangle, SelectionLayer, Layer::Freehand));
    Layer *p = d.doc.currentLayer();
    EXPECT_EQ(p->pos, r(10, 2, 14, 6));
    EXPECT_TRUE(isSetIn1BitImage(p->mask, 0, 0));
    // The layer covers the triangle's bounding rectangle, and (4, 4) is the corner beyond its
    // slanted side, so the mask has to leave it out.
    EXPECT_FALSE(isSetIn1BitImage(p->mask, 4, 4));

    QImage m = newMonoMask(4, 4);
    m.fill(0);
    m.setPixel(1, 1, 1);
    ASSERT_TRUE(d.doc.createLayerFromMainLayerArea(&m, r(3, 3, 6, 6)));
    Layer *s = d.doc.currentLayer();
    EXPECT_EQ(s->pos, r(3, 3, 6, 6));
    EXPECT_EQ(s->geometry, Layer::FreehandSegment);
    // The mask holds a single pixel, whose outline has four sides.
    EXPECT_EQ(s->numBoundSeg, 4);
    // The area is given in the pixels of s, which lies at (3, 3), so keeping the position gives
    // (3, 3) to (4, 4). Without a mask there is nothing to trace, and the layer becomes a
    // rectangle although FreehandSegment was asked for.
    ASSERT_TRUE(d.doc.createLayerFromLayerArea(s, nullptr, r(0, 0, 1, 1), true, Layer::FreehandSegment));
    EXPECT_EQ(d.doc.currentLayer()->pos, r(3, 3, 4, 4)) << "kept the source position";
    EXPECT_EQ(d.doc.currentLayer()->geometry, Layer::RectangleG);
    EXPECT_FALSE(d.doc.createLayerFromLayerArea(nullptr, nullptr, r(0, 0, 1, 1), false, Layer::RectangleG));

    KanvoxDoc empty;
    EXPECT_FALSE(empty.createLayerFromMainLayerArea(nullptr, r(0, 0, 1, 1)));
    // Fills the list to its limit, so that the three ways of cutting a layer can each be seen to
    // refuse without a signal.
    while (d.doc.count < KanvoxDoc::maxLayers)
        ASSERT_TRUE(d.doc.createLayerFromArea(0, 0, 2, 2, SelectionLayer, Layer::RectangleG, false));
    d.log.clear();
    EXPECT_FALSE(d.doc.createLayerFromArea(0, 0, 2, 2, SelectionLayer, Layer::RectangleG, false));
    EXPECT_FALSE(d.doc.createLayerFromPolygon(triangle, SelectionLayer, Layer::Freehand));
    EXPECT_FALSE(d.doc.createLayerFromMainLayerArea(&m, r(3, 3, 6, 6)));
    EXPECT_TRUE(d.log.lines.empty());
}

TEST(LayerOrder, RefillFromMainLayerOnlyWhileResizeable)
{
    Doc d;
    d.doc.mainLayer->imageBuf.setPixel(9, 9, 0xff0000);
    ASSERT_TRUE(d.doc.createLayerFromArea(0, 0, 4, 4, SelectionLayer, Layer::RectangleG, false));
    Layer *l = d.doc.currentLayer();
    // The area starts at (8, 8), so the red pixel at (9, 9) lands on (1, 1). This refill also
    // clears isResizeable, and the second call below therefore changes nothing.
    d.doc.refillCurrentLayerFromMainLayer(8, 8, 3, 3, true);
    EXPECT_EQ(l->pos, r(8, 8, 10, 10));
    EXPECT_EQ(l->imageBuf.pixel(1, 1), 0xffff0000u);
    EXPECT_FALSE(l->isResizeable);
    d.doc.refillCurrentLayerFromMainLayer(0, 0, 2, 2, true);
    EXPECT_EQ(l->pos, r(8, 8, 10, 10));
}
