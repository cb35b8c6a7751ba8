// A shape drawn in pieces when a copy of its canvas cannot be had. This
// program replaces operator new to make one large allocation fail, so it
// runs on its own.
#include "EngineFakes.h"
#include "UndoTestUtil.h"
#include "memory_double.h"

#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "engine/KanvoxDraw.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImageSet.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Armed on one thread, the allocation of at least failFrom bytes that comes
// after skip others as large throws; then the arm is off.
thread_local bool armed = false;
thread_local int skip = 0;
thread_local size_t failFrom = 0, failTo = SIZE_MAX;
thread_local int failed = 0;

void *allocate(size_t n)
{
    if (armed && n >= failFrom && n < failTo) {
        if (skip-- == 0) {
            armed = false;
            ++failed;
            throw std::bad_alloc();
        }
    }
    void *p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

void *operator new(size_t n) { return allocate(n); }
void *operator new[](size_t n) { return allocate(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace {

const int W = 16, H = 4096; // a canvas whose row table is a large block

struct Shape {
    undotest::Fixture f{W, H, 8};
    RecordingView view;
    KanvoxDraw engine{&f.window, &f.doc, &view};
    Layer *L = f.doc.currentLayer();

    explicit Shape(bool pixelImage = true)
    {
        using Canvas = std::shared_ptr<DrawingCanvas>;
        using State = std::shared_ptr<UnredoToolState>;
        QObject::connect(&engine,
                         qOverload<QRegion, QRegion, Canvas, Canvas, State, bool>(&KanvoxDraw::unRedoData), &f.store,
                         qOverload<const QRegion &, const QRegion &, Canvas, Canvas, State, bool>(
                             &KanvoxUnRedo::putImageData));
        L->drawingCanvas->init(W, H, 1, pixelImage, true, 1);
        engine.active = true;
        engine.setFgColorIndx(7);
    }
    // Rows y0..y1 of columns x0..x1, in the image at the given placement.
    void piece(int x0, int y0, int x1, int y1, TileTransform t = TileTransform())
    {
        L->clearDrawingCanvas();
        KanvoxSpansImage *img = L->drawingCanvas->spansImageSet.imageFor(t);
        for (int y = y0; y <= y1; ++y)
            img->addSlabClipped(HorizontalSlab{y, x0, x1});
    }
    // With failAfter, the allocation of [from, to) bytes after failAfter
    // others of that size throws.
    void draw(const QRect &r, FinishedMode mode, int failAfter = -1, size_t from = size_t(H) * 8,
              size_t to = SIZE_MAX)
    {
        if (failAfter >= 0) {
            armed = true;
            skip = failAfter;
            failFrom = from;
            failTo = to;
        }
        engine.refreshRBand(r, QRect(), true, mode);
        armed = false;
    }
    int px(const KanvoxImage &img, int x, int y) const { return img.scanLine(y)[x]; }
};

} // namespace

// Three pieces, the first two finished on their own and the third ending
// the shape, with one copy of a canvas failing on the way. The program goes
// on: the memory warning is shown, the shape is committed whole or without
// the piece that could not be joined, the stroke's state is let go, and the
// shape is undone and redone piece by piece.
TEST(RubberBandMemory, AShapeOutOfMemoryIsCommittedAndUndone)
{
    struct Case {
        const char *name;
        int step;      // the draw whose allocation fails: -1 none
        int failAfter; // large allocations let through before it in that draw
        bool secondKept;
    };
    const Case cases[] = {
        {"memory enough", -1, 0, true},
        {"the first piece's canvas", 0, 0, true},
        {"the canvas as it was, kept for undo", 1, 0, true},
        {"joining a piece in a new placement", 1, 1, false},
        {"the preview's canvas", 2, 0, true},
        {"the last piece's join, the canvas as it was", 3, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestMemory memory(int64_t(1) << 40);
        Shape s;
        Layer *L = s.L;
        ASSERT_TRUE(L && L->drawingCanvas && L->drawingCanvas->spansImageSetInUse);
        const KanvoxImage before = L->origBuf.clone();
        failed = 0;
        struct Step {
            QRect r;
            FinishedMode mode;
            TileTransform t;
        };
        // The second piece lies in a placement of its own, so its join
        // copies an image (the second large allocation of that draw).
        const Step steps[] = {
            {QRect(0, 0, 4, 2), partIsFinished, TileTransform()},
            {QRect(0, 100, 4, 2), partIsFinished, TileTransform(QPoint(3, 0), true, false)},
            {QRect(8, 50, 4, 4), partPreview, TileTransform()},
            {QRect(8, 50, 4, 2), allPartsAreFinished, TileTransform()},
        };
        int at = 0;
        for (const Step &st : steps) {
            s.piece(st.r.left(), st.r.top(), st.r.right(), st.r.bottom(), st.t);
            EXPECT_NO_THROW(s.draw(st.r, st.mode, at == c.step ? c.failAfter : -1)) << at;
            ++at;
        }
        EXPECT_EQ(failed, c.step >= 0 ? 1 : 0);
        // The preview's shows nothing: only a finished piece's does.
        EXPECT_EQ(memory.warnings(), c.step >= 0 && c.step != 2 ? 1 : 0);
        EXPECT_FALSE(L->pendingDrawCanvas);
        EXPECT_TRUE(L->pendingDrawRegion.isEmpty());
        EXPECT_TRUE(L->intermediateBuf.isNull());

        auto expected = [&](int x, int y) {
            const bool first = x < 4 && y < 2;
            const bool second = c.secondKept && x < 4 && y >= 100 && y < 102;
            const bool last = x >= 8 && x < 12 && y >= 50 && y < 52;
            return first || second || last ? 7 : s.px(before, x, y);
        };
        for (const KanvoxImage *img : {&L->imageBuf, &L->origBuf}) {
            int wrong = 0;
            for (int y = 0; y < 110; ++y)
                for (int x = 0; x < W; ++x)
                    wrong += s.px(*img, x, y) != expected(x, y);
            EXPECT_EQ(wrong, 0) << (img == &L->imageBuf ? "imageBuf" : "origBuf");
        }

        const std::vector<uint8_t> drawn = undotest::imageBytes(L->origBuf);
        EXPECT_EQ(s.f.store.undoStack.size(), 3u);
        for (int i = 0; i < 3; ++i)
            s.f.store.undoStep();
        EXPECT_EQ(undotest::imageBytes(L->origBuf), undotest::imageBytes(before));
        EXPECT_EQ(undotest::imageBytes(L->imageBuf), undotest::imageBytes(before));
        for (int i = 0; i < 3; ++i)
            s.f.store.redoStep();
        EXPECT_EQ(undotest::imageBytes(L->origBuf), drawn);
        EXPECT_EQ(undotest::imageBytes(L->imageBuf), drawn);
    }
}

// A shape's preview keeps a copy of its canvas to draw the next move only
// where the canvas changed. When that copy cannot be had the next move
// draws its preview whole: the same pixels, the same commit and undo.
TEST(RubberBandMemory, APreviewWithoutItsCopyIsDrawnWhole)
{
    const QRect moves[] = {QRect(2, 10, 5, 3), QRect(3, 11, 5, 3), QRect(4, 12, 6, 3)};
    testsupport::TestMemory memory(int64_t(1) << 40);
    Shape s(false), plain(false);
    for (Shape *g : {&s, &plain})
        g->engine.previewChangesLittle = true;
    const KanvoxImage before = s.L->origBuf.clone();
    failed = 0;
    for (int i = 0; i < 3; ++i) {
        for (Shape *g : {&s, &plain}) {
            const QRect &r = moves[i];
            g->piece(r.left(), r.top(), r.right(), r.bottom());
            // The first move's copy fails: the second has none to compare with.
            EXPECT_NO_THROW(g->draw(r, i < 2 ? allPreview : allIsFinished, g == &s && i == 0 ? 0 : -1));
        }
        if (i == 0)
            EXPECT_TRUE(!s.engine.rbandCoverage && plain.engine.rbandCoverage);
        EXPECT_EQ(undotest::imageBytes(s.L->imageBuf), undotest::imageBytes(plain.L->imageBuf)) << i;
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(memory.warnings(), 0);
    EXPECT_EQ(undotest::imageBytes(s.L->origBuf), undotest::imageBytes(plain.L->origBuf));
    EXPECT_NE(undotest::imageBytes(s.L->origBuf), undotest::imageBytes(before));
    ASSERT_EQ(s.f.store.undoStack.size(), 1u);
    s.f.store.undoStep();
    EXPECT_EQ(undotest::imageBytes(s.L->origBuf), undotest::imageBytes(before));
}

// Pieces in two placements: the give-back outside the shape and the undo
// record of a piece join the canvas rows of both images. When the memory
// for all the rows at once is not there the give-back joins them a band
// at a time, with the same pixels; the record of the piece is not made, and
// nothing of it is left in the undo folder.
TEST(RubberBandMemory, RowsOfSeveralPlacementsWithoutMemoryToJoinThem)
{
    struct Case {
        const char *name;
        int step;      // the draw whose join fails: -1 none
        int failAfter; // joins let through before it in that draw
        size_t records;
    };
    const Case cases[] = {
        {"memory enough", -1, 0, 3},
        {"the give-back before the last piece", 3, 0, 3},
        {"the record of the second piece", 1, 0, 2},
        {"the record of the last piece", 3, 1, 2},
    };
    struct Step {
        QRect r;
        FinishedMode mode;
        TileTransform t;
    };
    const Step steps[] = {
        {QRect(0, 0, 4, 2000), partIsFinished, TileTransform()},
        {QRect(8, 0, 4, 2000), partIsFinished, TileTransform(QPoint(3, 0), true, false)},
        {QRect(13, 0, 2, 2000), partPreview, TileTransform()},
        {QRect(13, 0, 1, 2000), allPartsAreFinished, TileTransform()},
    };
    const auto folderFiles = [](const Shape &g) {
        return QDir(g.f.store.tmpPath).entryList(QDir::Files).size();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestMemory memory(int64_t(1) << 40);
        Shape s, plain;
        const KanvoxImage before = s.L->origBuf.clone();
        failed = 0;
        int at = 0;
        for (const Step &st : steps) {
            for (Shape *g : {&s, &plain})
                g->piece(st.r.left(), st.r.top(), st.r.right(), st.r.bottom(), st.t);
            // Only a row table of 1000 to 3000 rows fails: the join of the
            // shape's 2000 rows, not a canvas's 4096 nor a band's.
            EXPECT_NO_THROW(s.draw(st.r, st.mode, at == c.step ? c.failAfter : -1, 1000 * sizeof(Scanline),
                                   3000 * sizeof(Scanline)))
                << at;
            plain.draw(st.r, st.mode);
            EXPECT_EQ(undotest::imageBytes(s.L->imageBuf), undotest::imageBytes(plain.L->imageBuf)) << at;
            ++at;
        }
        EXPECT_EQ(failed, c.step >= 0 ? 1 : 0);
        EXPECT_EQ(memory.warnings(), 0);
        const std::vector<uint8_t> drawn = undotest::imageBytes(s.L->origBuf);
        EXPECT_EQ(drawn, undotest::imageBytes(plain.L->origBuf));
        EXPECT_NE(drawn, undotest::imageBytes(before));
        ASSERT_EQ(plain.f.store.undoStack.size(), 3u);
        EXPECT_EQ(s.f.store.undoStack.size(), c.records);
        EXPECT_EQ(folderFiles(s) + int(3 - c.records), folderFiles(plain));
        for (size_t i = 0; i < c.records; ++i)
            s.f.store.undoStep();
        for (size_t i = 0; i < c.records; ++i)
            s.f.store.redoStep();
        EXPECT_EQ(undotest::imageBytes(s.L->origBuf), drawn);
        EXPECT_EQ(undotest::imageBytes(s.L->imageBuf), drawn);
    }
}
