// Random edits undone to the start give back the first document byte for
// byte; redone to the end they give the last.
#include "UndoTestUtil.h"

#include "kplatform.h"
#include "raster/DrawingCanvas.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace undotest;

namespace {

int pick(int n)
{
    return n <= 1 ? 0 : kp_rand() % n;
}

void draw(Fixture &f, Layer *l)
{
    const int w = l->imageWidth(), h = l->imageHeight();
    auto c = std::make_shared<DrawingCanvas>();
    c->init(w, h, 1, true, false, 1);
    const int x = pick(w), y = pick(h);
    const QRect r(x, y, 1 + pick(w - x), 1 + pick(h - y));
    std::vector<QPoint> pts;
    for (int yy = r.top(); yy <= r.bottom(); ++yy)
        for (int xx = r.left(); xx <= r.right(); ++xx)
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
            l->swapColor1 = pick(16);
            l->swapColor2 = pick(16);
            f.doc.putUndoStack(SwapColors);
            l->imageBuf.swapColors(l->swapColor1, l->swapColor2);
            l->origBuf = l->imageBuf.clone();
            break;
        }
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

} // namespace

TEST(UndoProperty, RandomEditsUndoToTheFirstAndRedoToTheLastDocument)
{
    for (unsigned seed = 1; seed <= 50; ++seed) {
        kp_srand(seed);
        Fixture f(20, 14, 8);
        const std::string first = documentSnapshot(f.doc);
        for (int step = 0; step < 40; ++step) {
            Layer *cur = f.doc.currentLayer();
            const int what = pick(6);
            if (what == 0 || what == 1) {
                draw(f, cur);
            } else if (what == 2) {
                colourOperation(f, cur);
            } else if (what == 3 && f.doc.count < 5) {
                KanvoxImage img;
                img.create(2 + pick(8), 2 + pick(6), pick(2) ? 24 : 32);
                img.fill(qRgb(pick(256), pick(256), pick(256)));
                if (f.doc.createNewLayer(img, nullptr, pick(16) - 2, pick(10) - 2))
                    f.doc.putUndoStack(CreateLayer);
            } else if (what == 4 && f.doc.currentIndex > 0) {
                f.doc.putUndoStack(MoveLayer);
                f.doc.moveCurrentLayerTo(pick(20) - 4, pick(14) - 4);
            } else if (what == 5 && f.doc.currentIndex > 0) {
                f.doc.putUndoStack(DeleteLayer);
                f.doc.deleteLayer(f.doc.currentIndex);
            } else if (f.doc.count > 1) {
                emit f.doc.putLayerNum(f.doc.currentIndex);
                f.doc.selectLayer(pick(f.doc.count));
            }
        }
        const std::string last = documentSnapshot(f.doc);
        const size_t records = f.store.undoStack.size();
        ASSERT_GT(records, 10u);
        while (!f.store.undoStack.empty())
            f.store.undoStep();
        ASSERT_EQ(documentSnapshot(f.doc), first) << "seed " << seed;
        while (!f.store.redoStack.empty())
            f.store.redoStep();
        ASSERT_EQ(documentSnapshot(f.doc), last) << "seed " << seed;
        EXPECT_EQ(f.store.undoStack.size(), records);
    }
}
