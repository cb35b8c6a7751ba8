// The whole-layer steps (quarter turns, mirrors, explode) with their undo and redo
// on every image type and on sizes that end inside the turn's blocks: the
// pixels follow the plain rule, undo gives the document back byte for byte
// and redo the one after; the committed image is a copy of its own, and no
// step holds a third copy of the layer's pixels. The same for the diagonal
// mirrors of a square, and the steps that enlarge the layer hold no more
// than two images of the larger size.
#include "UndoTestUtil.h"

#include "document/UndoFiles.h"
#include "heap_peak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using namespace undotest;

namespace {

uint32_t patternValue(int type, int x, int y)
{
    switch (type) {
    case BILEVEL: return uint32_t((x * 3 + y * 5 + x / 7) & 1);
    case CMAP: return uint32_t((x * 7 + y * 5 + x * y) % 16);
    case RGBA: return uint32_t(x * 37 + 11) << 24 | uint32_t(qRgb((x * 37) & 255, (y * 53) & 255, (x * y) & 255) & 0xffffff);
    default: return qRgb((x * 37) & 255, (y * 53) & 255, (x * y) & 255) & 0xffffff;
    }
}

void paint(Layer &l)
{
    for (int y = 0; y < l.imageBuf.height(); ++y)
        for (int x = 0; x < l.imageBuf.width(); ++x)
            l.imageBuf.setPixel(x, y, patternValue(l.imageBuf.type(), x, y));
    // Bits past the width are clear, as the turns leave them.
    const int w = l.imageBuf.width();
    if (l.imageBuf.type() == BILEVEL && w % 8)
        for (int y = 0; y < l.imageBuf.height(); ++y)
            l.imageBuf.scanLine(y)[w / 8] &= uint8_t((1u << (w % 8)) - 1);
    l.origBuf = l.imageBuf.clone();
}

// The value of a pixel as stored, whatever the type.
uint32_t stored(const KanvoxImage &img, int x, int y)
{
    if (img.type() == BILEVEL)
        return uint32_t(img.bitPixel(x, y));
    const int bpp = img.depth() / 8;
    uint32_t v = 0;
    std::memcpy(&v, img.scanLine(y) + int64_t(x) * bpp, size_t(bpp));
    return v;
}

struct Step {
    const char *name;
    LayerChangeType kind;
    int direction;                          // for the turns
    std::function<QPoint(int, int, int, int)> from; // source of result (X, Y) in a w x h source
};

const Step kSteps[] = {
    {"turn clockwise", ChangeLayerFlip, 1, [](int X, int Y, int, int h) { return QPoint(Y, h - 1 - X); }},
    {"turn counter-clockwise", ChangeLayerFlip, 2, [](int X, int Y, int w, int) { return QPoint(w - 1 - Y, X); }},
    {"mirror x", MirrorLayerX, 0, [](int X, int Y, int w, int) { return QPoint(w - 1 - X, Y); }},
    {"mirror y", MirrorLayerY, 0, [](int X, int Y, int, int h) { return QPoint(X, h - 1 - Y); }},
    // Undone by the opposite roll where a side is odd.
    {"explode", ExplodeLayer, 0, [](int X, int Y, int w, int h) { return QPoint((X + w / 2) % w, (Y + h / 2) % h); }},
};

void run(Fixture &f, const Step &s)
{
    if (s.kind == ChangeLayerFlip) {
        f.doc.putUndoStack(ChangeLayerFlip, std::make_shared<LayerChangeParams_ChangeLayerFlip>(s.direction));
        f.doc.rotateCurrentLayer(s.direction);
    } else if (s.kind == ExplodeLayer) {
        f.doc.putUndoStack(ExplodeLayer);
        f.doc.explodeCurrentLayer();
    } else if (s.kind == MirrorLayerX) {
        f.doc.putUndoStack(MirrorLayerX);
        f.doc.mirrorXCurrentLayer();
    } else {
        f.doc.putUndoStack(MirrorLayerY);
        f.doc.mirrorYCurrentLayer();
    }
}

void expectOwnCommittedCopy(const Layer &l, const std::string &what)
{
    EXPECT_NE(l.origBuf.data(), l.imageBuf.data()) << what;
    EXPECT_EQ(l.origBuf, l.imageBuf) << what;
}

} // namespace

TEST(UndoWholeLayer, StepsFollowTheRuleAndUndoAndRedoByteForByte)
{
    struct Design {
        int depth, w, h;
        bool floating;
    } designs[] = {
        {1, 67, 130, false}, {1, 129, 9, true},  {8, 67, 130, false}, {8, 1, 65, true},  {8, 130, 66, true},
        {24, 65, 3, false},  {24, 70, 129, true}, {32, 129, 66, false}, {32, 3, 70, true},
    };
    for (const Design &d : designs)
        for (const Step &s : kSteps) {
            const std::string what = std::string(s.name) + " depth " + std::to_string(d.depth) + " " +
                                     std::to_string(d.w) + "x" + std::to_string(d.h) + (d.floating ? " floating" : "");
            // The floating layer has the design's type over a main layer of
            // another size.
            Fixture f(d.floating ? 40 : d.w, d.floating ? 30 : d.h, d.depth, true);
            ASSERT_NE(f.doc.mainLayer, nullptr) << what;
            paint(*f.doc.mainLayer);
            if (d.floating) {
                KanvoxImage img;
                ASSERT_TRUE(img.create(d.w, d.h, d.depth)) << what;
                img.setColorTable(f.doc.mainLayer->imageBuf.colorTable(), f.doc.mainLayer->imageBuf.numColors());
                ASSERT_NE(f.addLayer(img, 5, 4), nullptr) << what;
                paint(*f.doc.currentLayer());
            }
            Layer *l = f.doc.currentLayer();
            ASSERT_EQ(l->imageBuf.depth(), d.depth) << what;
            const KanvoxImage source = l->imageBuf.clone();
            const std::string before = documentSnapshot(f.doc);

            run(f, s);
            l = f.doc.currentLayer();
            const bool turn = s.kind == ChangeLayerFlip;
            ASSERT_EQ(l->imageBuf.width(), turn ? d.h : d.w) << what;
            ASSERT_EQ(l->imageBuf.height(), turn ? d.w : d.h) << what;
            for (int Y = 0; Y < l->imageBuf.height(); ++Y)
                for (int X = 0; X < l->imageBuf.width(); ++X) {
                    const QPoint p = s.from(X, Y, d.w, d.h);
                    ASSERT_EQ(stored(l->imageBuf, X, Y), stored(source, p.x(), p.y())) << what << " at " << X << "," << Y;
                }
            expectOwnCommittedCopy(*l, what);
            const std::string after = documentSnapshot(f.doc);

            f.store.undoStep();
            EXPECT_EQ(documentSnapshot(f.doc), before) << what << " undone";
            expectOwnCommittedCopy(*f.doc.currentLayer(), what + " undone");
            f.store.redoStep();
            EXPECT_EQ(documentSnapshot(f.doc), after) << what << " redone";
            expectOwnCommittedCopy(*f.doc.currentLayer(), what + " redone");
        }
}

TEST(UndoWholeLayer, NoStepHoldsAThirdCopyOfThePixels)
{
    // Two copies are at rest (the working and the committed image); a step,
    // its undo and its redo reuse their buffers instead of making new ones
    // beside them. Odd sides take the general undo of explode.
    for (const QSize size : {QSize(1024, 640), QSize(1023, 641)})
        for (int depth : {8, 24, 32})
            for (const Step &s : kSteps) {
                const std::string what = std::string(s.name) + " depth " + std::to_string(depth) + " " +
                                         std::to_string(size.width()) + "x" + std::to_string(size.height());
                Fixture f(size.width(), size.height(), depth, true);
                paint(*f.doc.mainLayer);
                const long long pixels = f.doc.mainLayer->imageBuf.data()->byteCount();
                using Action = std::function<void()>;
                const std::pair<const char *, Action> actions[] = {
                    {"step", [&] { run(f, s); }},
                    {"undo", [&] { f.store.undoStep(); }},
                    {"redo", [&] { f.store.redoStep(); }},
                };
                for (const auto &[name, action] : actions) {
                    heappeak::start();
                    action();
                    const long long peak = heappeak::stop();
                    EXPECT_LT(peak, pixels / 2) << what << " " << name;
                    expectOwnCommittedCopy(*f.doc.mainLayer, what + " " + name);
                }
            }
}

TEST(UndoWholeLayer, DiagonalMirrorOfASquareItsUndoAndRedoHoldNoThirdCopy)
{
    // The square is mirrored in place and the committed copy follows into
    // its own buffer; the undo, which reads the image back from its record,
    // lets the committed copy go before it reads and makes the new committed
    // copy in the old working image's buffer.
    for (int depth : {8, 24, 32})
        for (int mode = 0; mode < 4; ++mode) {
            const std::string what = "mode " + std::to_string(mode) + " depth " + std::to_string(depth);
            Fixture f(1024, 1024, depth, true);
            paint(*f.doc.mainLayer);
            const KanvoxImage source = f.doc.mainLayer->imageBuf.clone();
            const long long pixels = source.data()->byteCount();
            const std::string before = documentSnapshot(f.doc);

            heappeak::start();
            f.doc.mirrorDiagonalCurrentLayer(mode);
            EXPECT_LT(heappeak::stop(), pixels / 2) << what;
            const Layer &l = *f.doc.mainLayer;
            const int n = source.width();
            for (int Y = 0; Y < n; ++Y)
                for (int X = 0; X < n; ++X) {
                    const bool kept = mode == 0 ? X <= Y : mode == 1 ? X >= Y : mode == 2 ? X + Y >= n - 1 : X + Y <= n - 1;
                    const QPoint p = kept ? QPoint(X, Y) : mode <= 1 ? QPoint(Y, X) : QPoint(n - 1 - Y, n - 1 - X);
                    ASSERT_EQ(stored(l.imageBuf, X, Y), stored(source, p.x(), p.y())) << what << " at " << X << "," << Y;
                }
            expectOwnCommittedCopy(l, what);
            const std::string after = documentSnapshot(f.doc);

            heappeak::start();
            f.store.undoStep();
            EXPECT_LT(heappeak::stop(), pixels / 2) << what << " undo";
            EXPECT_EQ(documentSnapshot(f.doc), before) << what << " undone";
            expectOwnCommittedCopy(*f.doc.mainLayer, what + " undone");
            heappeak::start();
            f.store.redoStep();
            EXPECT_LT(heappeak::stop(), pixels / 2) << what << " redo";
            EXPECT_EQ(documentSnapshot(f.doc), after) << what << " redone";
            expectOwnCommittedCopy(*f.doc.mainLayer, what + " redone");
        }
}

TEST(UndoWholeLayer, StepsThatEnlargeTheLayerHoldTwoOfTheLargerImageAtMost)
{
    // The old images go before the new committed copy is made (and for the
    // diagonal mirror the old committed copy before the new image): at rest
    // the layer holds two images of its old size; at its peak the step
    // holds no more than two of the larger size and a half of the smaller
    // (the gap a third image would fill).
    struct Case {
        const char *name;
        std::function<void(Layer &)> step;
    } cases[] = {
        {"diagonal mirror of a wide layer", [](Layer &l) { l.mirrorDiagonal(1); }},
        {"diagonal mirror of a tall layer", [](Layer &l) { l.mirrorDiagonal(2); }},
        {"scale 2x", [](Layer &l) { l.scale2x(); }},
        {"double with symmetry", [](Layer &l) { l.duplicate(','); }},
    };
    for (int depth : {8, 32})
        for (const Case &c : cases) {
            const std::string what = std::string(c.name) + " depth " + std::to_string(depth);
            const bool tall = std::string(c.name).find("tall") != std::string::npos;
            Fixture f(tall ? 400 : 640, tall ? 640 : 400, depth, true);
            Layer &l = *f.doc.mainLayer;
            paint(l);
            const long long oldBytes = l.imageBuf.data()->byteCount();
            heappeak::start();
            c.step(l);
            const long long peak = heappeak::stop();
            const long long newBytes = l.imageBuf.data()->byteCount();
            ASSERT_NE(newBytes, oldBytes) << what;
            const long long larger = std::max(oldBytes, newBytes), smaller = std::min(oldBytes, newBytes);
            EXPECT_LE(2 * oldBytes + peak, 2 * larger + smaller / 2) << what;
            expectOwnCommittedCopy(l, what);
        }
}

TEST(UndoWholeLayer, DamagedDiagonalMirrorRecordLeavesTheLayerWithItsOwnCommittedCopy)
{
    // The undo gives up the committed copy before it reads the record; a
    // record cut short or missing undoes nothing and the layer gets a
    // committed copy of its own again.
    for (bool missing : {false, true}) {
        const std::string what = missing ? "missing" : "cut short";
        Fixture f(64, 64, 8, true);
        paint(*f.doc.mainLayer);
        f.doc.mirrorDiagonalCurrentLayer(0);
        ASSERT_FALSE(f.store.undoStack.empty()) << what;
        const QString name = f.store.undoStack.back()->as<LayerUndoData>()->fileName;
        if (missing) {
            std::remove(localPath(name).c_str());
        } else {
            auto bytes = gunzipFile(name);
            bytes.resize(bytes.size() / 2);
            gzFile g = gzopen(localPath(name).c_str(), "wb");
            gzwrite(g, bytes.data(), unsigned(bytes.size()));
            gzclose(g);
        }
        const std::string now = documentSnapshot(f.doc);
        testing::internal::CaptureStderr();
        f.store.undoStep();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(documentSnapshot(f.doc), now) << what;
        expectOwnCommittedCopy(*f.doc.mainLayer, what);
    }
}
