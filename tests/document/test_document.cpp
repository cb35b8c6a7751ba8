/*
 * Tests the document through what it tells the outside: which signals it emits, in what order and
 * with what numbers. Most tests build a Doc, act on its document and compare the text lines
 * collected by the attached log, while a fake window answers the document's questions and counts
 * its layer operations. Layer fields are often written directly to set up a state, and the log is
 * cleared between steps so that a comparison covers the last step alone. Deferred refreshes run
 * when a test drains the event queue by hand.
 */
#include "DocTestUtil.h"
#include "brush_library_double.h"

#include "document/KanvoxDoc.h"
#include "document/LayerChange.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <sstream>

using namespace doctest;

namespace {

using Lines = std::vector<std::string>;

// A document with a main layer of w x h and n - 1 floating layers of 4 x 4.
struct Doc {
    // The document is given the window's address and the log is attached to the document, so this
    // order creates the window first and destroys it last.
    FakeWindow win;
    KanvoxDoc doc{&win};
    SignalLog log{doc};

    explicit Doc(int n = 1, int w = 40, int h = 30)
    {
        ensureApp();
        doc.createNewLayer(rgbImage(w, h, 0), nullptr, 0, 0);
        // Floating layer i covers (2i, 2i) to (2i + 3, 2i + 3), so neighbours overlap: layer 1
        // ends at (5, 5) and layer 2 starts at (4, 4). The layer made last is the current one.
        for (int i = 1; i < n; ++i)
            doc.createNewLayer(rgbImage(4, 4, 0), nullptr, 2 * i, 2 * i);
        log.clear();
    }
};

} // namespace

TEST(Document, RefreshWidensByTwo)
{
    Doc d(2);
    // The corners of a QRect are inclusive, so 10 to 29 is 20 pixels. Two more on each side give x
    // = 8 and a width of 24; the one-pixel rectangle below grows to 5 x 5 in the same way.
    d.doc.layers[1]->pos = QRect(QPoint(10, 20), QPoint(29, 39));
    d.doc.refreshLayer();
    d.doc.refreshRect(QRect(QPoint(0, 0), QPoint(0, 0)));
    d.doc.emitRefreshLayer(QRect(), QRect(), 3);
    d.doc.redrawLayers();
    EXPECT_EQ(d.log.lines,
              (Lines{"refreshSig 8,18,24,24", "refreshSig -2,-2,5,5", "refreshLayerSig 3", "refreshSig 8,18,24,24"}));

    // No current layer: none of them emits.
    d.doc.currentIndex = 5;
    d.log.clear();
    d.doc.refreshLayer();
    d.doc.refreshRect(QRect(0, 0, 3, 3));
    d.doc.emitRefreshLayer(QRect(), QRect(), 3);
    d.doc.redrawLayers();
    EXPECT_TRUE(d.log.lines.empty());
}

// A refresh asked for while refreshSig is being emitted is queued, and it keeps the rectangle of
// the moment it was asked for. Both log lines are therefore equal, although the layer has moved in
// between.
TEST(Document, NestedRefreshIsPostedWithItsRectangle)
{
    Doc d(2);
    Layer *l = d.doc.layers[1];
    l->pos = QRect(QPoint(10, 20), QPoint(29, 39));
    int calls = 0;
    // The counter lets just the first emission ask again; without it each delivery would queue
    // another refresh.
    QObject::connect(&d.doc, &KanvoxDoc::refreshSig, [&](int, int, int, int) {
        if (calls++ == 0) {
            d.doc.refreshLayer();
            l->pos = QRect(QPoint(0, 0), QPoint(9, 9)); // moved after the request
        }
    });
    d.doc.refreshLayer();
    EXPECT_EQ(d.log.lines, (Lines{"refreshSig 8,18,24,24"}));
    EXPECT_EQ(d.doc.refreshDepth, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(d.log.lines, (Lines{"refreshSig 8,18,24,24", "refreshSig 8,18,24,24"}));

    // A posted refresh of a document that is gone does nothing.
    auto *gone = new KanvoxDoc;
    gone->layers[0] = new Layer;
    gone->count = 1;
    int goneCalls = 0;
    QObject::connect(gone, &KanvoxDoc::refreshSig, [&](int, int, int, int) {
        if (goneCalls++ == 0)
            gone->refreshLayer();
    });
    gone->refreshLayer();
    delete gone;
    // The refresh queued by the handler is still undelivered when the document is deleted. Had it
    // run, the counter would be 2.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(goneCalls, 1);
}

TEST(Document, MarchingAnts)
{
    Doc d(2);
    // A tick adds 1 to the phase, and 42 ticks bring it back to 0, so the next one gives 1.
    for (int i = 0; i < 42; ++i)
        d.doc.onMarchingAntsTimer();
    EXPECT_EQ(d.doc.marchingAntsPhase, 0.0);
    EXPECT_EQ(d.log.lines.size(), 42u); // a selection layer is current
    d.doc.onMarchingAntsTimer();
    EXPECT_EQ(d.doc.marchingAntsPhase, 1.0);

    d.log.clear();
    // With an image layer or the main layer current the phase still goes on, from 1 to 3, but
    // nothing is emitted.
    d.doc.layers[1]->type = ImageLayer;
    d.doc.onMarchingAntsTimer();
    d.doc.currentIndex = 0;
    d.doc.onMarchingAntsTimer();
    EXPECT_TRUE(d.log.lines.empty());
    EXPECT_EQ(d.doc.marchingAntsPhase, 3.0);

    // After the window's shut-down began the timer no longer reaches the document.
    d.doc.currentIndex = 1;
    d.doc.layers[1]->type = SelectionLayer;
    emit d.win.shutdownStartedSig();
    // Fires the timer's signal by name instead of waiting for it. The phase stays at 3 while the
    // timer is still active: the shut-down cuts the connection and does not stop the timer.
    QMetaObject::invokeMethod(d.doc.marchingAntsTimer, "timeout");
    EXPECT_EQ(d.doc.marchingAntsPhase, 3.0);
    EXPECT_TRUE(d.doc.marchingAntsTimer->isActive());
}

TEST(Document, AspectRatioReachesEveryLayer)
{
    Doc d(1, 5, 4);
    d.doc.layers[0]->setAspectMode(CanvasMode::Emulated);
    // The emulated canvas is 5 * 2 = 10 columns wide. srcZoomX holds the image column for each
    // canvas column, so image column 1 fills canvas columns 2 and 3.
    d.doc.setAspectRatio(2.0, 1.0);
    Layer *main = d.doc.layers[0];
    EXPECT_EQ(main->scaleX, 2.0);
    EXPECT_EQ(main->scaleY, 1.0);
    EXPECT_EQ(main->drawingCanvas->width, 10);
    EXPECT_EQ(main->srcZoomX, (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));

    ASSERT_TRUE(d.doc.createNewLayer(rgbImage(3, 3, 0), nullptr, 0, 0));
    EXPECT_EQ(d.doc.layers[1]->scaleX, 2.0);
    EXPECT_EQ(d.doc.layers[1]->aspectX, 2.0);
}

TEST(Document, CanvasSettingsFanOut)
{
    Doc d(2);
    d.doc.setAntialiasDraw(true);
    // Without a current tool the in-use flags stay.
    EXPECT_EQ(d.win.queries, (std::vector<std::string>{"tool"}));
    EXPECT_FALSE(d.doc.pixelImageInUse);
    EXPECT_EQ(d.log.lines, (Lines{"antialiasingChangedSig 1"}));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(d.doc.layers[i]->canvasMode.pixelValueMode, AntiAlias8Bit);

    d.win.tool = true;
    d.win.needsPixel = true;
    d.win.queries.clear();
    // Setting the same value again still asks the window. That is how its changed needs reach the
    // document and, through it, the canvases of the layers.
    d.doc.setAntialiasDraw(true);
    EXPECT_EQ(d.win.queries, (std::vector<std::string>{"tool", "pixel", "spans"}));
    EXPECT_TRUE(d.doc.pixelImageInUse);
    EXPECT_FALSE(d.doc.spansImageSetInUse);
    EXPECT_TRUE(d.doc.layers[1]->drawingCanvas->pixelImageInUse);
    EXPECT_FALSE(d.doc.layers[1]->drawingCanvas->image.isNull());

    d.win.needsPixel = false;
    d.win.needsSpans = true;
    d.doc.brushStyleChangedSlot(0);
    EXPECT_FALSE(d.doc.layers[0]->drawingCanvas->pixelImageInUse);
    EXPECT_TRUE(d.doc.layers[0]->drawingCanvas->spansImageSetInUse);

    d.doc.setUseOversamplingForAntialiasing(true);
    EXPECT_EQ(d.doc.layers[1]->canvasMode.oversampling, 16);
    EXPECT_TRUE(d.doc.layers[1]->useOversamplingForAntialiasing);
    // The aspect mode and the oversampling share one canvasMode, so changing the first must carry
    // the second over.
    d.doc.setAspectMode(CanvasMode::Emulated);
    EXPECT_EQ(d.doc.layers[0]->canvasMode.aspectMode, CanvasMode::Emulated);
    EXPECT_EQ(d.doc.layers[0]->canvasMode.oversampling, 16);
}

TEST(Document, SelectLayer)
{
    Doc d(3);
    d.doc.selectLayer(-1);
    d.doc.selectLayer(3);
    EXPECT_TRUE(d.log.lines.empty());
    EXPECT_EQ(d.doc.currentIndex, 2);

    // The current one again still emits everything; the preview of the
    // layer left is dropped without a signal for it.
    Layer *l2 = d.doc.layers[2];
    // Changes the working image alone, so black coming back from origBuf shows that the preview
    // was dropped.
    l2->imageBuf.setPixel(0, 0, 0xffffff);
    l2->previewMode = true;
    // A selection refreshes both floating layers, widened by two: layer 1 at (2, 2) gives 0,0,8,8.
    // The main layer gets no refresh of its own.
    d.doc.selectLayer(2);
    d.doc.selectLayer(1);
    EXPECT_EQ(d.log.lines, (Lines{"layerSelected 2", "layerChanged L2", "refreshSig 0,0,8,8", "refreshSig 2,2,8,8",
                                  "layerSelected 1", "layerChanged L1", "refreshSig 0,0,8,8",
                                  "refreshSig 2,2,8,8"}));
    EXPECT_FALSE(l2->previewMode);
    EXPECT_EQ(l2->imageBuf.pixel(0, 0), 0xff000000u);
    EXPECT_NE(l2->imageBuf.data(), l2->origBuf.data());

    d.log.clear();
    d.doc.setCurrentLayerIndex(0);
    EXPECT_EQ(d.log.lines, (Lines{"layerSelected 0"}));
}

TEST(Document, SelectLayerAt)
{
    Doc d(3);
    d.doc.selectLayer(0);
    d.log.clear();
    // The main layer covers this point, yet layerAt gives null for it, so the selection stays.
    d.doc.selectLayerAt(30, 25); // main layer only
    EXPECT_TRUE(d.log.lines.empty());
    EXPECT_EQ(d.doc.layerAt(30, 25), nullptr);
    // (4, 4) lies in both floating layers: the upper one is taken.
    EXPECT_EQ(d.doc.layerAt(4, 4), d.doc.layers[2]);
    d.doc.selectLayerAt(4, 4);
    ASSERT_FALSE(d.log.lines.empty());
    EXPECT_EQ(d.log.lines[0], "putLayerNum 0");
    EXPECT_EQ(d.log.lines[1], "layerSelected 2");
    EXPECT_EQ(d.doc.currentIndex, 2);
    d.log.clear();
    d.doc.selectLayerAt(4, 4); // already current
    EXPECT_TRUE(d.log.lines.empty());
}

TEST(Document, UndoAnnouncement)
{
    Doc d(2);
    // Raw pointers are enough to compare identity: the slot must receive the very object passed
    // in, or null. The shared pointer flip keeps that object alive until the comparison.
    std::vector<LayerChangeParams *> seen;
    QObject::connect(&d.doc, &KanvoxDoc::putUndoStackSig,
                     [&](Layer *, LayerChangeType, std::shared_ptr<LayerChangeParams> p) { seen.push_back(p.get()); });
    auto flip = std::make_shared<LayerChangeParams_ChangeLayerFlip>(2);
    d.doc.putUndoStack(ChangeLayerFlip, flip);
    d.doc.putUndoStack(SwapColors, nullptr);
    d.doc.putUndoStackForLayer(d.doc.layers[0], ChangeColorTable);
    EXPECT_EQ(d.log.lines, (Lines{"beforePutUndoStackSig L1 15", "putUndoStackSig L1 15",
                                  "beforePutUndoStackSig L1 34", "putUndoStackSig L1 34",
                                  "beforePutUndoStackSig L0 20", "putUndoStackSig L0 20"}));
    EXPECT_EQ(seen, (std::vector<LayerChangeParams *>{flip.get(), nullptr, nullptr}));

    d.log.clear();
    d.doc.currentIndex = 7;
    d.doc.putUndoStack(CreateLayer);
    d.doc.putUndoStackForLayer(nullptr, CreateLayer);
    EXPECT_TRUE(d.log.lines.empty());
}

TEST(Document, ChangeTypesAndParams)
{
    EXPECT_STREQ(layerChangeTypeName(34), "SwapColors");
    EXPECT_STREQ(layerChangeTypeName(29), "ColorOp9");
    EXPECT_STREQ(layerChangeTypeName(0), "CreateLayer");
    // Valid values run from 0 to 34. Outside them the name function gives null, while the stream
    // operator writes the number.
    EXPECT_EQ(layerChangeTypeName(35), nullptr);
    EXPECT_EQ(layerChangeTypeName(-1), nullptr);
    std::ostringstream os;
    os << MergeLayer << " " << LayerChangeType(40);
    EXPECT_EQ(os.str(), "MergeLayer <invalid LayerChangeType with value 40>");

    std::shared_ptr<LayerChangeParams> p = std::make_shared<LayerChangeParams_AddBorderFromSelection>(5);
    EXPECT_EQ(std::dynamic_pointer_cast<LayerChangeParams_ChangeLayerFlip>(p), nullptr);
    ASSERT_NE(std::dynamic_pointer_cast<LayerChangeParams_AddBorderFromSelection>(p), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<LayerChangeParams_AddBorderFromSelection>(p)->sides, 5);
}

TEST(Document, MovesAndPlacement)
{
    Doc d(2, 300, 200);
    Layer *l = d.doc.layers[1];
    d.doc.bringLayerIntoView(l);
    // The corner goes to two thirds of the main layer's size: 300 gives 200, and 200 gives 133
    // with the fraction dropped.
    EXPECT_EQ(l->pos.topLeft(), QPoint(200, 133));
    EXPECT_EQ(d.log.lines[0], "layerChanged L1");
    d.log.clear();
    d.doc.bringLayerIntoView(d.doc.layers[0]);
    d.doc.bringLayerIntoView(nullptr);
    EXPECT_TRUE(d.log.lines.empty());

    // The offset is subtracted: 200 - (-5) = 205 and 133 - 2 = 131. The third number is handed on
    // to refreshLayerSig.
    d.doc.moveCurrentLayerAndRefresh(-5, 2, 3);
    EXPECT_EQ(l->pos.topLeft(), QPoint(205, 131));
    EXPECT_EQ(d.log.lines, (Lines{"layerMovedSig L1", "refreshLayerSig 3"}));

    d.doc.moveCurrentLayerTo(1, 2);
    EXPECT_EQ(l->pos.topLeft(), QPoint(1, 2));
    d.doc.selectLayer(0);
    d.doc.moveCurrentLayerTo(9, 9);
    EXPECT_EQ(d.doc.layers[0]->pos.topLeft(), QPoint(0, 0));
}

TEST(Document, AdjustCurrentLayerRect)
{
    struct Case {
        int dx, dy, dw, dh;
        QRect expected;
    } cases[] = {
        {0, 0, -15, 0, QRect(QPoint(5, 0), QPoint(9, 9))},
        {2, 3, 4, 0, QRect(QPoint(12, 3), QPoint(25, 12))},
        {0, 0, 0, -12, QRect(QPoint(10, -2), QPoint(19, -1))},
    };
    for (const Case &c : cases) {
        Doc d(2);
        Layer *l = d.doc.layers[1];
        // Starts from columns 10 to 19 and rows 0 to 9. dx and dy shift the rectangle, dw and dh
        // change its size. A width of 10 - 15 = -5 is turned over to the left of the old left
        // edge, giving columns 5 to 9; a height of 10 - 12 = -2 gives rows -2 and -1.
        l->pos = QRect(QPoint(10, 0), QPoint(19, 9));
        d.doc.adjustCurrentLayerRect(c.dx, c.dy, c.dw, c.dh);
        EXPECT_EQ(l->pos, c.expected) << c.dx << " " << c.dy << " " << c.dw << " " << c.dh;
        EXPECT_EQ(d.log.lines.back(), "layerChanged L1");
    }
}

TEST(Document, CurrentLayerQueries)
{
    Doc d(2);
    d.doc.layers[1]->imageBuf.setResolution(200000, 100000);
    EXPECT_EQ(d.doc.currentImageResolutionRatio(), 2.0);
    EXPECT_EQ(d.doc.currentLayerType(), SelectionLayer);
    EXPECT_TRUE(d.doc.currentLayerIntersectsMainLayer());
    EXPECT_TRUE(d.doc.pointVisible(2, 2));
    EXPECT_EQ(d.doc.getLayer(2), nullptr);
    EXPECT_EQ(d.doc.indexOfLayer(d.doc.layers[1]), 1);
    EXPECT_FALSE(d.doc.containsLayer(nullptr));

    d.doc.setFgIndx(4);
    d.doc.setBgCol(0xff00ff00);
    EXPECT_EQ(d.doc.layers[1]->fgNum, 4);
    EXPECT_EQ(d.doc.layers[1]->bgCol, 0xff00ff00u);

    // There is no layer at index 9, so the queries fall back to neutral answers, with MainLayer as
    // the type.
    d.doc.currentIndex = 9;
    EXPECT_EQ(d.doc.currentImageResolutionRatio(), 1.0);
    EXPECT_EQ(d.doc.currentLayerType(), MainLayer);
    EXPECT_EQ(d.doc.currentColorTable(), nullptr);
    EXPECT_EQ(d.doc.currentColorCount(), 0);
    EXPECT_FALSE(d.doc.isCurrentLayerResizeable());
    d.doc.setFgIndx(1); // nothing to change
}

TEST(Document, WindowAndBrushLibraryWiring)
{
    ensureApp();
    // The library and the window are declared before the document that refers to them, so both
    // outlive it.
    testsupport::BrushLibraryDouble brushes;
    KanvoxBrushList &lib = brushes.library;
    FakeWindow win;
    KanvoxDoc doc(&win, nullptr, &lib, true);
    EXPECT_EQ(lib.registeredDocument(), &doc);
    EXPECT_EQ(doc.brushList(), &lib);
    EXPECT_TRUE(doc.marchingAntsTimer->isActive());
    EXPECT_EQ(doc.marchingAntsTimer->interval(), 500);
    doc.createNewLayer(rgbImage(4, 4, 0), nullptr, 0, 0);
    doc.createNewLayer(rgbImage(2, 2, 0), nullptr, 0, 0);
    doc.selectLayer(0);
    doc.deleteLayer(1);
    EXPECT_EQ(win.layerOps, 4); // two new layers, one selection, one removal

    FakeWindow other;
    // This document gets a window, but no brush library and false as its last argument; its new
    // layer is not counted by the window.
    KanvoxDoc quiet(&other, nullptr, nullptr, false);
    quiet.createNewLayer(rgbImage(4, 4, 0), nullptr, 0, 0);
    EXPECT_EQ(other.layerOps, 0);
}

TEST(Document, RemapPixelsAndEndTransform)
{
    Doc d(1);
    ASSERT_TRUE(d.doc.createNewLayer(indexedImage(3, 1, {0xff000000, 0xff0000ff, 0xffff0000}), nullptr, 0, 0));
    Layer *l = d.doc.layers[1];
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t(i);
    table[0] = 2;
    d.log.clear();
    // The table maps 0 to 2 and leaves the rest alone. As a preview it changes the working image
    // only; the committed pixel stays 0 until the second call, which passes false.
    d.doc.remapCurrentLayerPixels(table, true);
    EXPECT_EQ(l->imageBuf.scanLine(0)[0], 2);
    EXPECT_EQ(l->origBuf.scanLine(0)[0], 0);
    EXPECT_TRUE(l->previewMode);
    EXPECT_EQ(d.log.lines.size(), 1u); // the refresh
    l->isResizeable = true;
    d.doc.remapCurrentLayerPixels(table, false);
    EXPECT_EQ(l->origBuf.scanLine(0)[0], 2);
    EXPECT_FALSE(l->previewMode);
    EXPECT_FALSE(l->isResizeable);

    // Ending a transform commits only what the transform changed.
    d.log.clear();
    d.doc.endTransform(); // none in progress
    EXPECT_TRUE(d.log.lines.empty());
    // transforming lets endTransform act at all, and the layer's transformed flag decides about
    // the announcement. The first round just returns to the normal view; the second ends in
    // layerChanged.
    d.doc.transforming = true;
    l->vmode = Layer::TransformView;
    d.doc.endTransform();
    EXPECT_FALSE(d.doc.transforming);
    EXPECT_EQ(l->vmode, Layer::NormalView);
    EXPECT_TRUE(d.log.lines.empty());
    d.doc.transforming = true;
    l->transformed = true;
    d.doc.endTransform();
    EXPECT_EQ(d.log.lines, (Lines{"layerChanged L1"}));
}
