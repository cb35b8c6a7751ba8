// Records replayed through the document's own layer operations: each kind
// undone gives back the document before it byte for byte, redone the one
// after it.
#include "UndoTestUtil.h"

#include "document/KanvoxClipboard.h"
#include "raster/DrawingCanvas.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>

using namespace undotest;

namespace {

void fillPattern(KanvoxImage &img, int salt)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y,
                         img.type() == CMAP ? uint32_t((x * 3 + y * 5 + salt) % 12)
                                            : qRgb((x * 37 + salt) & 255, (y * 53) & 255, (x * y + salt) & 255));
}

KanvoxImage patternImage(int w, int h, int depth, int salt)
{
    KanvoxImage img;
    img.create(w, h, depth);
    if (depth == 8)
        img.setNumColors(16);
    if (depth == 8)
        for (int i = 0; i < 16; ++i)
            img.setColor(i, qRgb(i * 15, 255 - i * 11, (i * 71) & 255));
    fillPattern(img, salt);
    return img;
}

// A main image of its own pattern and one floating layer with a mask that
// is not a rectangle, current.
void setUp(Fixture &f, int floatDepth)
{
    f.window.transparencyMode = 0;
    Layer *main = f.doc.mainLayer;
    fillPattern(main->imageBuf, 1);
    main->origBuf = main->imageBuf.clone();
    KanvoxImage img = patternImage(7, 5, floatDepth, 4);
    QImage mask(7, 5, QImage::Format_MonoLSB);
    mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mask.fill(1);
    mask.setPixel(0, 0, 0);
    mask.setPixel(6, 4, 0);
    ASSERT_TRUE(f.doc.createNewLayer(img, &mask, 3, 2));
    f.store.clearStack(Undo);
}

void tileMain(Fixture &f, bool mirrored)
{
    f.doc.setMainLayerTiling(3, 2, Fraction{1, 2}, Fraction{}, false);
    if (mirrored) {
        f.doc.mainLayer->tileList[1].mirrorHor = true;
        f.doc.mainLayer->tileList[4].mirrorVert = true;
        f.doc.mainLayer->tileList[2].visible = false;
    }
}

void selectMain(Fixture &f)
{
    f.doc.currentIndex = 0;
}

struct Case {
    const char *name;
    int mainDepth, floatDepth;
    std::function<void(Fixture &)> prepare; // after the set-up, not recorded
    std::function<void(Fixture &)> edit;    // records itself
};

void flip(Fixture &f, int d)
{
    f.doc.putUndoStack(ChangeLayerFlip, std::make_shared<LayerChangeParams_ChangeLayerFlip>(d));
    f.doc.rotateCurrentLayer(d);
}

void filter(Fixture &f, int what, int a, int b)
{
    f.store.putLayerFilterData(what, 1, 2, a, b, 0);
    f.doc.applyLayerFilter(uint32_t(what), 1, 2, a, b, 0, false, false, false);
}

void insRem(Fixture &f, bool columns, int pos, int num, bool insert)
{
    f.store.putInsRemData(columns, pos, num, insert);
    Layer *l = f.doc.currentLayer();
    if (columns)
        l->insertRemoveColumns(pos, num, insert, true, false, nullptr);
    else
        l->insertRemoveRows(pos, num, insert, true, false, nullptr);
}

void colourOp(Fixture &f, int code)
{
    f.doc.colorOp(code);
}

const auto none = [](Fixture &) {};

void protectColour(Fixture &f)
{
    f.doc.currentLayer()->protectedColors[3] = 1;
}

// A mask with holes that the layer's outline does not give: a rectangle,
// or a lasso outline round the whole layer.
void drawnMask(Fixture &f, Layer::GeometryType geometry)
{
    Layer *l = f.doc.currentLayer();
    l->mask.fill(1);
    l->mask.setPixel(3, 2, 0);
    l->mask.setPixel(5, 1, 0);
    l->geometry = geometry;
    if (geometry == Layer::Freehand)
        l->freehandBorder = QPolygon(l->pos.adjusted(0, 0, -1, -1));
}

// The image repeats over a rectangle that is not a whole number of copies.
void repeatOver(Fixture &f, int w, int h)
{
    Layer *l = f.doc.currentLayer();
    l->setMovedStatus(true);
    f.doc.setCurrentLayerRect(QRect(l->pos.left(), l->pos.top(), w, h));
}

// An edge dragged onto the opposite one: the rectangle is 0 pixels wide or
// high over the whole image.
void edgeOntoEdge(Fixture &f, bool columns)
{
    Layer *l = f.doc.currentLayer();
    l->setMovedStatus(true);
    if (columns)
        f.doc.adjustCurrentLayerRect(0, 0, -l->pos.width(), 0);
    else
        f.doc.adjustCurrentLayerRect(0, l->pos.height(), 0, -l->pos.height());
}

void wholeImage(Fixture &f, const std::function<void(KanvoxDoc &)> &edit)
{
    f.doc.putUndoStack(ChangeLayerImage);
    edit(f.doc);
}

} // namespace

TEST(UndoReplay, EveryReplayedKindUndoesAndRedoesByteForByte)
{
    const std::vector<Case> cases = {
        {"mirror x", 8, 8, none, [](Fixture &f) { f.doc.putUndoStack(MirrorLayerX); f.doc.mirrorXCurrentLayer(); }},
        {"mirror y of the main layer", 8, 8, selectMain,
         [](Fixture &f) { f.doc.putUndoStack(MirrorLayerY); f.doc.mirrorYCurrentLayer(); }},
        {"diagonal 0", 8, 8, none, [](Fixture &f) { f.doc.mirrorDiagonalCurrentLayer(0); }},
        {"diagonal 1", 8, 24, none, [](Fixture &f) { f.doc.mirrorDiagonalCurrentLayer(1); }},
        {"diagonal 2", 8, 8, none, [](Fixture &f) { f.doc.mirrorDiagonalCurrentLayer(2); }},
        {"diagonal 3 of the main layer", 24, 8, selectMain, [](Fixture &f) { f.doc.mirrorDiagonalCurrentLayer(3); }},
        {"quarter turn clockwise", 8, 8, none, [](Fixture &f) { flip(f, 1); }},
        {"quarter turn counter-clockwise", 8, 32, none, [](Fixture &f) { flip(f, 2); }},
        {"quarter turn of the main layer", 8, 8, selectMain, [](Fixture &f) { flip(f, 1); }},
        {"explode", 8, 8, none, [](Fixture &f) { f.doc.putUndoStack(ExplodeLayer); f.doc.explodeCurrentLayer(); }},
        {"border left and top", 8, 8, none, [](Fixture &f) { f.doc.addBorderFromSelection(1 | 4); }},
        {"border left and top moves every layer back", 8, 8,
         [](Fixture &f) {
             f.doc.createNewLayer(patternImage(4, 3, 24, 9), nullptr, 12, 9);
             f.doc.currentIndex = 1;
         },
         [](Fixture &f) { f.doc.addBorderFromSelection(1 | 4); }},
        {"border on every side, RGB", 24, 24, none, [](Fixture &f) { f.doc.addBorderFromSelection(15); }},
        {"border on every side of a tiled design", 8, 8, [](Fixture &f) { tileMain(f, true); },
         [](Fixture &f) { f.doc.addBorderFromSelection(15); }},
        {"colour op 0", 8, 8, none, [](Fixture &f) { colourOp(f, 0); }},
        {"colour op 1", 8, 8, none, [](Fixture &f) { colourOp(f, 1); }},
        {"colour op 2", 8, 24, none, [](Fixture &f) { colourOp(f, 2); }},
        {"colour op 3", 8, 8, none, [](Fixture &f) { colourOp(f, 3); }},
        {"colour op 4", 8, 8, none, [](Fixture &f) { colourOp(f, 4); }},
        {"colour op 5", 8, 8, none, [](Fixture &f) { colourOp(f, 5); }},
        {"colour op 6", 8, 8, none, [](Fixture &f) { colourOp(f, 6); }},
        {"colour op 9", 8, 8, none, [](Fixture &f) { colourOp(f, 9); }},
        {"colour op 10", 8, 8, none, [](Fixture &f) { colourOp(f, 10); }},
        {"colour op 11", 8, 8, none, [](Fixture &f) { colourOp(f, 11); }},
        {"colour op 12", 8, 8, none, [](Fixture &f) { colourOp(f, 12); }},
        {"colour op 13", 8, 8, none, [](Fixture &f) { colourOp(f, 13); }},
        {"colour op 9 on the main layer", 8, 8, selectMain, [](Fixture &f) { colourOp(f, 9); }},
        {"swap colours", 8, 8, none, [](Fixture &f) { f.doc.swapColors(2, 5); }},
        {"image snapshot of a traced layer whose outline is its rectangle", 8, 8,
         [](Fixture &f) {
             Layer *l = f.doc.currentLayer();
             l->mask.fill(1);
             l->setGeometry(Layer::FreehandSegment);
         },
         [](Fixture &f) {
             Layer *l = f.doc.currentLayer();
             f.doc.putUndoStack(ChangeLayerImage);
             l->imageBuf.colorOperation(1, l->protectedColors);
             l->origBuf = l->imageBuf.clone();
         }},
        {"filter 13", 8, 8, none, [](Fixture &f) { filter(f, 13, 2, 1); }},
        {"filter 14", 8, 24, none, [](Fixture &f) { filter(f, 14, 2, 1); }},
        {"filter 15", 8, 8, none, [](Fixture &f) { filter(f, 15, 1, 2); }},
        {"filter 16", 8, 8, none, [](Fixture &f) { filter(f, 16, 1, 2); }},
        {"filter 13 with a protected colour", 8, 8, protectColour, [](Fixture &f) { filter(f, 13, 2, 1); }},
        {"filter 16 with a protected colour", 8, 8, protectColour, [](Fixture &f) { filter(f, 16, 1, 2); }},
        {"filter 20", 8, 8, none, [](Fixture &f) { filter(f, 20, 2, 0); }},
        {"filter 21", 8, 8, none, [](Fixture &f) { filter(f, 21, 2, 0); }},
        {"filter 22", 8, 32, none, [](Fixture &f) { filter(f, 22, 0, 2); }},
        {"filter 23", 8, 8, none, [](Fixture &f) { filter(f, 23, 0, 2); }},
        {"merge into an indexed main layer", 8, 8, none, [](Fixture &f) { f.doc.flattenCurrentLayer(); }},
        // The window's mode: the colours blended, the table compacted.
        {"merge into an indexed main layer by adding", 8, 8, [](Fixture &f) { f.window.transparencyMode = 2; },
         [](Fixture &f) { f.doc.flattenCurrentLayer(); }},
        {"merge into an RGB main layer", 24, 24, none, [](Fixture &f) { f.doc.flattenCurrentLayer(); }},
        {"merge into a tiled main layer", 24, 24, [](Fixture &f) { tileMain(f, false); },
         [](Fixture &f) { f.doc.flattenCurrentLayer(); }},
        {"merge across mirrored tiles", 24, 24, [](Fixture &f) { tileMain(f, true); f.doc.moveCurrentLayerTo(33, 14); },
         [](Fixture &f) { f.doc.flattenCurrentLayer(); }},
        {"merge across a hidden tile", 24, 24, [](Fixture &f) { tileMain(f, true); f.doc.moveCurrentLayerTo(45, 10); },
         [](Fixture &f) { f.doc.flattenCurrentLayer(); }},
        {"delete over a tiled main layer", 8, 8, [](Fixture &f) { tileMain(f, true); f.doc.moveCurrentLayerTo(33, 14); },
         [](Fixture &f) { f.doc.putUndoStack(DeleteLayer); f.doc.deleteLayer(f.doc.currentIndex); }},
        {"tiling on", 8, 8, none,
         [](Fixture &f) { f.store.putTileData(); f.doc.setMainLayerTiling(3, 2, Fraction{1, 3}, Fraction{}, false); }},
        {"tiling changed", 8, 8, [](Fixture &f) { tileMain(f, true); },
         [](Fixture &f) { f.store.putTileData(); f.doc.setMainLayerTiling(2, 4, Fraction{}, Fraction{1, 2}, false); }},
        {"tiling off", 8, 8, [](Fixture &f) { tileMain(f, true); },
         [](Fixture &f) { f.store.putTileData(); f.doc.setMainLayerTilesEnabled(false); }},
        {"columns removed", 8, 8, none, [](Fixture &f) { insRem(f, true, 2, 3, false); }},
        {"columns inserted, RGB", 8, 24, none, [](Fixture &f) { insRem(f, true, 1, 4, true); }},
        {"rows removed from the main layer", 24, 8, selectMain, [](Fixture &f) { insRem(f, false, 3, 5, false); }},
        {"rows inserted", 8, 32, none, [](Fixture &f) { insRem(f, false, 0, 2, true); }},
        {"columns removed under a drawn mask", 8, 8, [](Fixture &f) { drawnMask(f, Layer::RectangleG); },
         [](Fixture &f) { insRem(f, true, 1, 2, false); }},
        {"rows removed under a drawn mask", 8, 24, [](Fixture &f) { drawnMask(f, Layer::RectangleG); },
         [](Fixture &f) { insRem(f, false, 2, 2, false); }},
        {"columns removed under a lasso outline", 8, 8, [](Fixture &f) { drawnMask(f, Layer::Freehand); },
         [](Fixture &f) { insRem(f, true, 3, 1, false); }},
        {"rows inserted under a lasso outline", 8, 32, [](Fixture &f) { drawnMask(f, Layer::Freehand); },
         [](Fixture &f) { insRem(f, false, 1, 2, true); }},
        {"columns removed from a cropped layer", 8, 8, [](Fixture &f) { repeatOver(f, 5, 4); },
         [](Fixture &f) { insRem(f, true, 1, 2, false); }},
        {"rows inserted in a cropped layer", 8, 24, [](Fixture &f) { repeatOver(f, 6, 3); },
         [](Fixture &f) { insRem(f, false, 1, 2, true); }},
        {"columns removed under a drawn mask of a cropped layer", 8, 24,
         [](Fixture &f) {
             drawnMask(f, Layer::RectangleG);
             repeatOver(f, 5, 4);
         },
         [](Fixture &f) { insRem(f, true, 4, 2, false); }},
        {"compact on a repeated layer", 8, 8, [](Fixture &f) { repeatOver(f, 17, 12); },
         [](Fixture &f) { wholeImage(f, [](KanvoxDoc &d) { d.compactColors(); }); }},
        {"merge equal colours on a cropped layer", 8, 8,
         [](Fixture &f) {
             repeatOver(f, 4, 3);
             Layer *l = f.doc.currentLayer();
             l->imageBuf.setColor(5, l->imageBuf.color(4));
             l->origBuf = l->imageBuf.clone();
         },
         [](Fixture &f) { wholeImage(f, [](KanvoxDoc &d) { d.mergeEqualColors(); }); }},
        // Operations undone by their inverse, on a layer whose rectangle
        // repeats its image over another size.
        {"quarter turn of a cropped layer", 8, 8, [](Fixture &f) { repeatOver(f, 4, 5); },
         [](Fixture &f) { flip(f, 1); }},
        {"quarter turn of a repeated layer", 8, 24, [](Fixture &f) { repeatOver(f, 9, 13); },
         [](Fixture &f) { flip(f, 2); }},
        {"mirror x of a cropped layer", 8, 8, [](Fixture &f) { repeatOver(f, 5, 4); },
         [](Fixture &f) { f.doc.putUndoStack(MirrorLayerX); f.doc.mirrorXCurrentLayer(); }},
        {"explode of a repeated layer", 8, 8, [](Fixture &f) { repeatOver(f, 11, 7); },
         [](Fixture &f) { f.doc.putUndoStack(ExplodeLayer); f.doc.explodeCurrentLayer(); }},
        {"colour op 9 of a cropped layer", 8, 8, [](Fixture &f) { repeatOver(f, 3, 4); },
         [](Fixture &f) { colourOp(f, 9); }},
        // Deleted or merged, then given back as a new layer: the repeat
        // keeps its origin (a quarter turn moved it off the rectangle's
        // bottom edge).
        {"merge of a turned repeated layer", 24, 24,
         [](Fixture &f) {
             repeatOver(f, 13, 9);
             f.doc.rotateCurrentLayer(1);
         },
         [](Fixture &f) { f.doc.flattenCurrentLayer(); }},
        {"delete of a turned cropped layer", 8, 8,
         [](Fixture &f) {
             repeatOver(f, 7, 5);
             f.doc.rotateCurrentLayer(2);
         },
         [](Fixture &f) { f.doc.putUndoStack(DeleteLayer); f.doc.deleteLayer(f.doc.currentIndex); }},
        // Commands that first make a repeated layer one image: the resize
        // is part of their step.
        {"halve of a cropped layer", 8, 8, [](Fixture &f) { repeatOver(f, 6, 4); },
         [](Fixture &f) { f.doc.halveCurrentLayer(112); }},
        {"halve of a repeated layer", 8, 24, [](Fixture &f) { repeatOver(f, 11, 8); },
         [](Fixture &f) { f.doc.halveCurrentLayer(113); }},
        {"diagonal mirror of a cropped layer", 8, 8, [](Fixture &f) { repeatOver(f, 5, 4); },
         [](Fixture &f) { f.doc.mirrorDiagonalCurrentLayer(1); }},
        {"diagonal mirror of a repeated layer", 8, 32, [](Fixture &f) { repeatOver(f, 12, 9); },
         [](Fixture &f) { f.doc.mirrorDiagonalCurrentLayer(2); }},
        {"diagonal mirror of a layer 0 pixels high", 8, 8, [](Fixture &f) { edgeOntoEdge(f, false); },
         [](Fixture &f) { f.doc.mirrorDiagonalCurrentLayer(2); }},
        {"quarter turn of a layer 0 pixels wide", 8, 24, [](Fixture &f) { edgeOntoEdge(f, true); },
         [](Fixture &f) { flip(f, 1); }},
        {"split rows of a repeated layer", 8, 24, [](Fixture &f) { repeatOver(f, 9, 13); },
         [](Fixture &f) {
             wholeImage(f, [](KanvoxDoc &d) { d.applyLayerFilter(24, 1, 2, 0, 2, 0, false, false, false); });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(24, 16, c.mainDepth, true);
        setUp(f, c.floatDepth);
        c.prepare(f);
        const int selected = f.doc.currentIndex;
        const std::string before = documentSnapshot(f.doc);
        c.edit(f);
        const std::string after = documentSnapshot(f.doc);
        ASSERT_EQ(f.store.undoStack.size(), 1u);
        ASSERT_NE(before, after);
        if (selected < f.doc.count)
            f.doc.currentIndex = selected;
        f.store.undoStep();
        EXPECT_EQ(documentSnapshot(f.doc), before);
        ASSERT_EQ(f.store.redoStack.size(), 1u);
        f.store.redoStep();
        EXPECT_EQ(documentSnapshot(f.doc), after);
        f.store.undoStep();
        EXPECT_EQ(documentSnapshot(f.doc), before);
        EXPECT_TRUE(f.store.undoStack.empty());
    }
}

// The crop deletes the old main layer; its undo builds it again from the
// record and puts the cut-out layer back above it.
TEST(UndoReplay, CropToSelectionComesBackAsTheOldMainLayer)
{
    Fixture f(24, 16, 8, true);
    setUp(f, 8);
    Layer *oldMain = f.doc.mainLayer;
    const uint64_t mainId = oldMain->id, cutId = f.doc.currentLayer()->id;
    const std::vector<uint8_t> mainPixels = imageBytes(oldMain->origBuf);
    f.doc.putUndoStackForLayer(oldMain, CropToSelection);
    f.doc.selectionToMainLayer();
    const std::string cropped = documentSnapshot(f.doc);
    ASSERT_EQ(f.doc.count, 1);

    f.store.undoStep();
    ASSERT_EQ(f.doc.count, 2);
    EXPECT_EQ(f.doc.mainLayer->id, mainId);
    EXPECT_EQ(imageBytes(f.doc.mainLayer->origBuf), mainPixels);
    EXPECT_EQ(f.doc.layers[1]->id, cutId);
    EXPECT_EQ(f.doc.layers[1]->type, SelectionLayer);
    EXPECT_EQ(f.doc.currentIndex, 1);

    f.store.redoStep();
    EXPECT_EQ(documentSnapshot(f.doc), cropped);
    f.store.undoStep();
    EXPECT_EQ(f.doc.mainLayer->id, mainId);
    EXPECT_EQ(imageBytes(f.doc.mainLayer->origBuf), mainPixels);
}

// A crop as the window records it (the floating layer's place, then the
// main layer) to a masked, marked floating layer in the middle of the list,
// over a repeated main layer with mirrored and hidden tiles. Undone, every
// layer comes back byte for byte: order, masks and their use, marks,
// tiling, tile counts and offsets; redone, the cropped document.
TEST(UndoReplay, CropToSelectionUndoneGivesBackEveryLayer)
{
    for (const int floatDepth : {8, 24}) {
        SCOPED_TRACE("floating depth " + std::to_string(floatDepth));
        Fixture f(24, 16, 8, true);
        setUp(f, floatDepth);
        tileMain(f, true);
        Layer *cut = f.doc.currentLayer();
        // Another floating layer below it.
        ASSERT_TRUE(f.doc.createNewLayer(patternImage(4, 3, 24, 9), nullptr, 5, 5));
        std::swap(f.doc.layers[1], f.doc.layers[2]);
        f.doc.currentIndex = 2;
        ASSERT_EQ(f.doc.currentLayer(), cut);
        Layer *main = f.doc.mainLayer;
        main->transColors[3] = main->protectedColors[5] = 1;
        cut->transColors[2] = cut->protectedColors[1] = 1;
        f.store.clearStack(Undo);
        auto state = [&f] {
            std::ostringstream os;
            os << documentSnapshot(f.doc) << "current " << f.doc.currentIndex << '\n';
            for (int i = 0; i < f.doc.count; ++i) {
                const Layer *l = f.doc.layers[i];
                os << "layer " << i << " offsets " << l->tileOffx.numerator << '/' << l->tileOffx.denominator << ' '
                   << l->tileOffy.numerator << '/' << l->tileOffy.denominator << '\n';
            }
            return os.str();
        };
        const std::string before = state();

        f.doc.putUndoStack(MoveLayer);
        f.doc.putUndoStackForLayer(main, CropToSelection);
        f.doc.selectionToMainLayer();
        const std::string after = state();
        ASSERT_EQ(f.doc.count, 2);
        ASSERT_EQ(f.store.undoStack.size(), 2u);
        for (int round = 0; round < 2; ++round) {
            f.store.undoStep();
            f.store.undoStep();
            EXPECT_EQ(state(), before) << "undone, round " << round;
            f.store.redoStep();
            f.store.redoStep();
            EXPECT_EQ(state(), after) << "redone, round " << round;
        }
    }
}

// A floating layer whose rectangle was narrowed, or widened into a repeat,
// is cropped to: the main layer it makes keeps that rectangle over its
// image. Cropped again to another layer and undone, the main layer comes
// back with that rectangle, not its image's size; redone, the new crop.
TEST(UndoReplay, CropUndoneGivesBackAMainRectangleUnlikeItsImage)
{
    const struct {
        const char *name;
        QRect rect; // the floating 7x5 layer's, at (3, 2)
    } cases[] = {
        {"narrowed", QRect(3, 2, 4, 5)},
        {"shortened", QRect(3, 2, 7, 3)},
        {"widened into a repeat", QRect(3, 2, 17, 5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(24, 16, 8, true);
        setUp(f, 8);
        f.doc.setCurrentLayerRect(c.rect);
        f.doc.putUndoStackForLayer(f.doc.mainLayer, CropToSelection);
        f.doc.selectionToMainLayer();
        ASSERT_EQ(f.doc.mainLayer->pos.size(), c.rect.size());
        ASSERT_NE(f.doc.mainLayer->pos.size(), QSize(7, 5));
        ASSERT_TRUE(f.doc.createNewLayer(patternImage(3, 2, 24, 2), nullptr, 1, 1));
        f.store.clearStack(Undo);
        const std::string before = documentSnapshot(f.doc);

        f.doc.putUndoStackForLayer(f.doc.mainLayer, CropToSelection);
        f.doc.selectionToMainLayer();
        const std::string after = documentSnapshot(f.doc);
        f.store.undoStep();
        EXPECT_EQ(documentSnapshot(f.doc), before);
        f.store.redoStep();
        EXPECT_EQ(documentSnapshot(f.doc), after);
    }
}

// A draw on a tiled layer changes the image under every tile the area
// covers; its record holds all of those pixels.
TEST(UndoReplay, DrawOnATiledLayerRecordsThePixelsUnderEveryTile)
{
    Fixture f(24, 16, 8, true);
    setUp(f, 8);
    tileMain(f, false);
    Layer *main = f.doc.mainLayer;
    f.doc.currentIndex = 0;
    const std::vector<uint8_t> first = imageBytes(main->origBuf);
    // Across the tile edge at x = 24 and the row edge at y = 16, where the
    // second row is offset by half a tile.
    const QRect area(20, 12, 8, 6);
    const QRegion touched = main->refreshRegionInLayerImageCoords(area);
    ASSERT_GT(touched.rectCount(), 1);
    f.store.putImageData(area, area, nullptr, nullptr, nullptr, false, main, true);
    for (const QRect &r : touched)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                main->imageBuf.setPixel(x, y, 15);
    main->origBuf = main->imageBuf.clone();
    const std::vector<uint8_t> drawn = imageBytes(main->origBuf);

    f.store.undoStep();
    EXPECT_EQ(imageBytes(main->origBuf), first);
    f.store.redoStep();
    EXPECT_EQ(imageBytes(main->origBuf), drawn);
}

// A diagonal mirror of a layer that is not square fills part of the new
// square with the background; redone after the background changed, it
// fills with the one it was done with. On a cropped layer the mirror first
// makes the layer one image, and the window answers that layer change by
// giving the layer the panel's colours (here a slot of the same kind).
TEST(UndoReplay, DiagonalMirrorRedoneFillsWithItsOwnBackground)
{
    for (const bool cropped : {false, true}) {
        for (const int depth : {8, 24}) {
            for (int variant = 0; variant < 4; ++variant) {
                SCOPED_TRACE(testing::Message() << (cropped ? "cropped, " : "") << "depth " << depth << " variant "
                                                << variant);
                Fixture f(24, 16, 8, true);
                setUp(f, depth);
                if (cropped)
                    repeatOver(f, 5, 4);
                int panelNum = 3;
                QRgb panelCol = qRgb(1, 2, 3);
                QObject::connect(&f.doc, &KanvoxDoc::layerChanged, [&](Layer *changed) {
                    changed->bgNum = panelNum;
                    changed->bgCol = panelCol;
                });
                Layer *l = f.doc.currentLayer();
                l->bgNum = panelNum;
                l->bgCol = panelCol;
                f.doc.mirrorDiagonalCurrentLayer(variant);
                const std::string after = documentSnapshot(f.doc);
                f.store.undoStep();
                panelNum = 9;
                panelCol = qRgb(200, 100, 50);
                l = f.doc.currentLayer();
                l->bgNum = panelNum;
                l->bgCol = panelCol;
                f.store.redoStep();
                EXPECT_EQ(documentSnapshot(f.doc), after);
                f.store.undoStep();
                f.store.redoStep();
                EXPECT_EQ(documentSnapshot(f.doc), after);
                EXPECT_EQ(f.doc.currentLayer()->bgNum, 9);
            }
        }
    }
}

// A merge redone while another layer is current, the main layer included,
// merges the layer its record names.
TEST(UndoReplay, MergeRedoneMergesItsOwnLayerWhicheverIsCurrent)
{
    for (const int current : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "current layer " << current);
        Fixture f(24, 16, 8, true);
        setUp(f, 24);
        ASSERT_TRUE(f.doc.createNewLayer(patternImage(4, 3, 8, 2), nullptr, 14, 9));
        f.store.clearStack(Undo);
        f.doc.currentIndex = 2;
        f.doc.flattenCurrentLayer();
        const std::string after = documentSnapshot(f.doc);
        ASSERT_EQ(f.doc.count, 2);
        f.store.undoStep();
        ASSERT_EQ(f.doc.count, 3);
        f.doc.currentIndex = current;
        f.store.redoStep();
        EXPECT_EQ(f.doc.count, 2);
        EXPECT_EQ(documentSnapshot(f.doc), after);
    }
}

// A paste while a floating layer is current first merges that layer into
// the main image (recorded as its delete); redone, the paste gives the
// merged main image back, not the one from before the merge, also where
// the pasted image does not cover what was merged (the clipboard takes the
// image of a layer that repeats it over a larger rectangle).
TEST(UndoReplay, PasteOverAFloatingLayerRedoneKeepsTheMerge)
{
    KanvoxClipboard::init();
    ASSERT_TRUE(KanvoxClipboard::folderOk());
    const Case cases[] = {
        {"indexed main", 8, 8, none, {}},
        {"RGB main, RGB layer", 24, 24, none, {}},
        {"RGBA main", 32, 8, none, {}},
        {"layer past the main image's corner", 32, 8, [](Fixture &f) { f.doc.moveCurrentLayerTo(20, 13); }, {}},
        {"tiled main", 24, 24, [](Fixture &f) { tileMain(f, true); f.doc.moveCurrentLayerTo(33, 14); }, {}},
        {"layer repeated over a wider rectangle", 32, 8, [](Fixture &f) { repeatOver(f, 15, 5); }, {}},
        {"indexed layer repeated on an indexed main", 8, 8, [](Fixture &f) { repeatOver(f, 12, 9); }, {}},
        {"repeated layer over a tiled main", 24, 24,
         [](Fixture &f) {
             tileMain(f, false);
             f.doc.currentIndex = 1;
             repeatOver(f, 30, 7);
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(24, 16, c.mainDepth, true);
        setUp(f, c.floatDepth);
        c.prepare(f);
        f.doc.currentIndex = 1;
        const std::string before = documentSnapshot(f.doc);
        KanvoxClipboard::putToClipboard(f.doc.currentLayer());
        ASSERT_TRUE(KanvoxClipboard::getFromClipboard(&f.doc, 1, 1));
        const std::string after = documentSnapshot(f.doc);
        ASSERT_NE(before, after);
        f.store.undoStep();
        EXPECT_EQ(documentSnapshot(f.doc), before);
        EXPECT_TRUE(f.store.undoStack.empty()) << "one undo step";
        f.store.redoStep();
        EXPECT_EQ(documentSnapshot(f.doc), after);
        f.store.undoStep();
        EXPECT_EQ(documentSnapshot(f.doc), before);
    }
}
