// Random edits, the layer operations undo replays among them, undone to the
// start give back the first document byte for byte; redone to the end they
// give the last.
#include "UndoTestUtil.h"

#include "kplatform.h"
#include "raster/DrawingCanvas.h"

#include <gtest/gtest.h>

using namespace undotest;

namespace {

// Gives 0 to n - 1. An n of 1 or less gives 0 without drawing a random number, so the remainder is
// never taken by zero.
int pick(int n)
{
    return n <= 1 ? 0 : kp_rand() % n;
}

// Paints a random scatter of pixels: the canvas bits mark them, the record is taken while the
// image still holds the old pixels, and only then are the same points set.
void draw(Fixture &f, Layer *l)
{
    const int w = l->imageWidth(), h = l->imageHeight();
    auto c = std::make_shared<DrawingCanvas>();
    c->init(w, h, 1, true, false, 1);
    // The rectangle stays inside the image: with w 20 and x 17 the width is 1 to 3, so the last
    // column is at most 19.
    const int x = pick(w), y = pick(h);
    const QRect r(x, y, 1 + pick(w - x), 1 + pick(h - y));
    // On a tiled layer the area is in the repeat; the draw changes the
    // image pixels every tile shows there.
    const QRegion area = l->useTiles ? l->refreshRegionInLayerImageCoords(r.translated(l->pos.topLeft())) : QRegion(r);
    // The points are gathered once because the choice is random; the canvas and the painting must
    // use the same set.
    std::vector<QPoint> pts;
    for (const QRect &part : area)
        for (int yy = part.top(); yy <= part.bottom(); ++yy)
            for (int xx = part.left(); xx <= part.right(); ++xx)
                if (pick(3) != 0)
                    pts.emplace_back(xx, yy);
    for (const QPoint &p : pts)
        setCanvasBit(*c, p.x(), p.y());
    l->drawingCanvas = c;
    f.store.putImageData(r, r, nullptr, nullptr, nullptr, false, l);
    const uint32_t value = l->imageBuf.type() == CMAP ? uint32_t(pick(16)) : qRgb(pick(256), pick(256), pick(256));
    for (const QPoint &p : pts)
        l->imageBuf.setPixel(p.x(), p.y(), value);
    l->origBuf = l->imageBuf.clone();
}

void colourOperation(Fixture &f, Layer *l)
{
    switch (pick(3)) {
    case 0:
        if (l->imageBuf.type() == CMAP) {
            // The record call is given only the kind of change, so the two colours are put in the
            // layer first. They may be equal.
            l->swapColor1 = pick(16);
            l->swapColor2 = pick(16);
            f.doc.putUndoStack(SwapColors);
            l->imageBuf.swapColors(l->swapColor1, l->swapColor2);
            l->origBuf = l->imageBuf.clone();
            break;
        }
        // A layer that isn't indexed has no swap here and takes the colour operation instead.
        [[fallthrough]];
    case 1:
        f.doc.putUndoStack(ChangeLayerImage);
        l->imageBuf.colorOperation(pick(3), l->protectedColors);
        l->origBuf = l->imageBuf.clone();
        break;
    default:
        if (l->imageBuf.type() != CMAP)
            break;
        f.doc.putUndoStack(ChangeColorTable);
        l->imageBuf.setColor(pick(l->imageBuf.numColors()), qRgb(pick(256), pick(256), pick(256)));
        l->origBuf = l->imageBuf.clone();
        break;
    }
}

// One of the operations undo replays rather than restores from a copy.
void replayedOperation(Fixture &f, Layer *l)
{
    // The counts of these two tables, 12 and 8, are repeated in the picks that index them; change
    // them together.
    static const int colourCodes[] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13};
    static const int filters[] = {13, 14, 15, 16, 20, 21, 22, 23};
    // Index 0 is the main layer; the merge and the border below are only tried on a layer above
    // it.
    const bool floating = f.doc.currentIndex > 0;
    switch (pick(11)) {
    case 0:
        if (pick(2)) {
            f.doc.putUndoStack(MirrorLayerX);
            f.doc.mirrorXCurrentLayer();
        } else {
            f.doc.putUndoStack(MirrorLayerY);
            f.doc.mirrorYCurrentLayer();
        }
        break;
    case 1:
        // No record is put first, unlike the two mirrors above: this call makes its own, as the
        // merge below does.
        f.doc.mirrorDiagonalCurrentLayer(pick(4));
        break;
    case 2: {
        const int d = 1 + pick(2);
        // The record and the rotation get the same d, 1 or 2.
        f.doc.putUndoStack(ChangeLayerFlip, std::make_shared<LayerChangeParams_ChangeLayerFlip>(d));
        f.doc.rotateCurrentLayer(d);
        break;
    }
    case 3:
        f.doc.putUndoStack(ExplodeLayer);
        f.doc.explodeCurrentLayer();
        break;
    case 4:
        if (l->imageBuf.type() == CMAP)
            f.doc.colorOp(colourCodes[pick(12)]);
        break;
    case 5: {
        const int what = filters[pick(8)], a = 1 + pick(3), b = pick(3);
        f.store.putLayerFilterData(what, 1, 2, a, b, 0);
        f.doc.applyLayerFilter(uint32_t(what), 1, 2, a, b, 0, false, false, false);
        break;
    }
    case 6:
        if (floating)
            f.doc.flattenCurrentLayer();
        break;
    case 7:
        if (floating && f.doc.mainLayer->imageWidth() < 40 && f.doc.mainLayer->imageHeight() < 40)
            f.doc.addBorderFromSelection(1 + pick(15));
        break;
    case 8: {
        const bool columns = pick(2) != 0, insert = pick(2) != 0;
        const int size = columns ? l->imageWidth() : l->imageHeight();
        const int pos = pick(size), num = 1 + pick(3);
        // A removal that would reach the last row or column is skipped: with size 20 and num 3,
        // pos 16 goes ahead and pos 17 doesn't.
        if (!insert && pos + num >= size)
            break;
        f.store.putInsRemData(columns, pos, num, insert);
        if (columns)
            l->insertRemoveColumns(pos, num, insert, true, false, nullptr);
        else
            l->insertRemoveRows(pos, num, insert, true, false, nullptr);
        break;
    }
    case 9:
        f.store.putTileData();
        if (pick(3) == 0)
            f.doc.setMainLayerTilesEnabled(false);
        else
            f.doc.setMainLayerTiling(1 + pick(3), 1 + pick(2), Fraction{pick(3), 3}, Fraction{}, false);
        break;
    default:
        // Reached for 10 alone. The list is checked for being empty because pick(0) gives 0, which
        // would index past its end.
        if (f.doc.mainLayer->useTiles && !f.doc.mainLayer->tileList.empty()) {
            // A tile's look, as the tiling dialog sets it.
            f.store.putTileData();
            Tile &t = f.doc.mainLayer->tileList[size_t(pick(int(f.doc.mainLayer->tileList.size())))];
            t.mirrorHor = !t.mirrorHor;
            t.visible = pick(4) != 0;
        }
        break;
    }
}

} // namespace

TEST(UndoProperty, RandomEditsUndoToTheFirstAndRedoToTheLastDocument)
{
    for (unsigned seed = 1; seed <= 50; ++seed) {
        // Seeded before anything is picked, so the seed in a failure message starts the same
        // random sequence again.
        kp_srand(seed);
        Fixture f(20, 14, 8, true);
        f.window.transparencyMode = 0;
        const std::string first = documentSnapshot(f.doc);
        for (int step = 0; step < 40; ++step) {
            Layer *cur = f.doc.currentLayer();
            // All eight values are named below, so the last branch is reached only when a guard
            // fails: 3 with five layers, or 4 or 5 on the main layer. With a single layer such a
            // step does nothing.
            const int what = pick(8);
            if (what == 0 || what == 1) {
                draw(f, cur);
            } else if (what == 2) {
                colourOperation(f, cur);
            } else if (what == 3 && f.doc.count < 5) {
                KanvoxImage img;
                img.create(2 + pick(8), 2 + pick(6), pick(2) ? 24 : 32);
                img.fill(qRgb(pick(256), pick(256), pick(256)));
                // Here the record follows the change, and only if the layer was made. The position
                // may be negative, down to -2.
                if (f.doc.createNewLayer(img, nullptr, pick(16) - 2, pick(10) - 2))
                    f.doc.putUndoStack(CreateLayer);
            } else if (what == 4 && f.doc.currentIndex > 0) {
                f.doc.putUndoStack(MoveLayer);
                f.doc.moveCurrentLayerTo(pick(20) - 4, pick(14) - 4);
            } else if (what == 5 && f.doc.currentIndex > 0) {
                // Recorded while the layer still exists.
                f.doc.putUndoStack(DeleteLayer);
                f.doc.deleteLayer(f.doc.currentIndex);
            } else if (what == 6 || what == 7) {
                replayedOperation(f, cur);
            } else if (f.doc.count > 1) {
                // Sent before the selection changes, so it carries the index of the layer being
                // left.
                emit f.doc.putLayerNum(f.doc.currentIndex);
                f.doc.selectLayer(pick(f.doc.count));
            }
        }
        const std::string last = documentSnapshot(f.doc);
        const size_t records = f.store.undoStack.size();
        // Some steps record nothing; this makes sure that enough did for the undo to mean
        // something.
        ASSERT_GT(records, 10u);
        while (!f.store.undoStack.empty())
            f.store.undoStep();
        ASSERT_EQ(documentSnapshot(f.doc), first) << "seed " << seed;
        while (!f.store.redoStack.empty())
            f.store.redoStep();
        ASSERT_EQ(documentSnapshot(f.doc), last) << "seed " << seed;
        // Redoing must put back as many records as were undone.
        EXPECT_EQ(f.store.undoStack.size(), records);
    }
}
