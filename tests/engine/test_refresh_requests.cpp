// The refresh each drawing operation asks for, as the engine receives it.
#include "LinesTestUtil.h"

#include "engine/KanvoxDrawRefresh.h"
#include "raster/DrawOp.h"
#include "raster/RealEllipArcOp.h"
#include "raster/SetOfPolygonsOp.h"

#include <gtest/gtest.h>

namespace {

// Takes the engine's place: each overridden call appends one Call, so a test can check the order
// and arguments of the requests and also that none was made.
struct RecordingDraw : KanvoxDrawRefresh {
    struct Call {
        char kind; // 'r' rubber band, 'd' direct draw, 'c' cancel
        QRect ref, drawArea;
        bool useFg = false, doDraw = false, finalDraw = false, globalRectUpdate = false, immediately = false,
             undo = false, refreshOld = false;
        // Stays -1 for direct draws and cancels, which carry no FinishedMode. As an int it can be
        // compared with a plain number such as 7.
        int mode = -1;
        // Only the address is kept, so a test compares pointers, and the region has to outlive the
        // recorded call.
        const QRegion *region = nullptr;
        bool hasConfig = false;
    };
    std::vector<Call> calls;

    void refreshRBand(QRect ref, QRect drawArea, bool useFg, FinishedMode m, const QRegion *region) override
    {
        Call c{'r', ref, drawArea};
        c.useFg = useFg;
        c.mode = m;
        c.region = region;
        calls.push_back(c);
    }
    void refreshDirectDraw(QRect ref, bool useFg, bool doDraw, bool finalDraw, bool globalRectUpdate,
                           bool immediately, bool undo, bool refreshOld, const QRegion *region,
                           std::shared_ptr<DirectDrawConfig> cfg) override
    {
        Call c{'d', ref, QRect()};
        c.useFg = useFg;
        c.doDraw = doDraw;
        c.finalDraw = finalDraw;
        c.globalRectUpdate = globalRectUpdate;
        c.immediately = immediately;
        c.undo = undo;
        c.refreshOld = refreshOld;
        c.region = region;
        // Folds the null check and five fields of the config into one flag, so a single
        // EXPECT_TRUE covers them. The null test comes first because the rest dereferences cfg.
        c.hasConfig = cfg && !cfg->noBackgroundUpdate && cfg->startsAtAreaTop && cfg->endsAtAreaBottom &&
                      cfg->precomputationsCacheMode == WithoutCache && !cfg->canvas;
        calls.push_back(c);
    }
    void cancelPendingRBand() override { calls.push_back(Call{'c', QRect(), QRect()}); }
};

// Keeps the order of the calls but only the last direct draw's two flags, so a test must check
// these before it sends the next request.
struct KindRecorder : KanvoxDrawRefresh {
    std::vector<char> kinds;
    bool finalDraw = false, refreshOld = false;
    void refreshRBand(QRect, QRect, bool, FinishedMode, const QRegion *) override { kinds.push_back('r'); }
    void refreshDirectDraw(QRect, bool, bool, bool fin, bool, bool, bool, bool old, const QRegion *,
                           std::shared_ptr<DirectDrawConfig> cfg) override
    {
        // A direct draw without a config is recorded as '?', so comparing the kinds also checks
        // that a config came along.
        kinds.push_back(cfg ? 'd' : '?');
        finalDraw = fin;
        refreshOld = old;
    }
    void cancelPendingRBand() override {}
};

} // namespace

TEST(DrawOp, BrushRefreshIsADirectDraw)
{
    RecordingDraw eng;
    BrushOp op;
    QRegion region(0, 0, 3, 3);
    const QRect ref(1, 2, 3, 4), area(9, 9, 9, 9);
    const FinishedMode modes[] = {temporaryDrawing, allPreview,     allIsFinished,
                                  partPreview,      partIsFinished, allPartsAreFinished};
    for (FinishedMode m : modes)
        eng.refreshAsRequested(op.refresh(ref, area, true, m, &region));
    // Each mode must give exactly one call. This makes calls[i] belong to modes[i], and stopping
    // here keeps the loop from indexing past the end.
    ASSERT_EQ(eng.calls.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const RecordingDraw::Call &c = eng.calls[i];
        EXPECT_EQ(c.kind, 'd');
        EXPECT_EQ(c.ref, ref);
        EXPECT_TRUE(c.useFg);
        EXPECT_TRUE(c.doDraw);
        // True at i = 2 and i = 5 only; a finished part, at i = 4, is not yet a final draw.
        EXPECT_EQ(c.finalDraw, modes[i] == allIsFinished || modes[i] == allPartsAreFinished) << i;
        EXPECT_TRUE(c.globalRectUpdate);
        EXPECT_FALSE(c.immediately);
        EXPECT_TRUE(c.undo);
        EXPECT_FALSE(c.refreshOld);
        EXPECT_EQ(c.region, &region);
        EXPECT_TRUE(c.hasConfig);
    }
}

TEST(DrawOp, ShapeRefreshIsARubberBand)
{
    RecordingDraw eng;
    LineOp line;
    EllipseOp ellipse;
    RectOp rect;
    BezierOp bezier;
    DrawOp *ops[] = {&line, &ellipse, &rect, &bezier};
    for (DrawOp *op : ops)
        eng.refreshAsRequested(op->refresh(QRect(1, 1, 2, 2), QRect(2, 2, 4, 4), false, FinishedMode(7), nullptr));
    ASSERT_EQ(eng.calls.size(), 4u);
    for (const auto &c : eng.calls) {
        EXPECT_EQ(c.kind, 'r');
        EXPECT_EQ(c.drawArea, QRect(2, 2, 4, 4));
        EXPECT_EQ(c.mode, 7); // passed through unchanged
        EXPECT_FALSE(c.useFg);
    }
    // A fill asks for nothing, and neither do the two cancels: a request that reached
    // cancelPendingRBand would add a 'c' and make the count 5.
    FillOp fill;
    eng.refreshAsRequested(fill.refresh(QRect(), QRect(), true, allIsFinished, nullptr));
    eng.refreshAsRequested(fill.cancel());
    eng.refreshAsRequested(line.cancel());
    EXPECT_EQ(eng.calls.size(), 4u);
    // The returned request is dropped without reaching an engine, so this only checks that refresh
    // can be called by itself.
    LineOp orphan;
    orphan.refresh(QRect(), QRect(), true, allIsFinished, nullptr);
}

TEST(Polygons, RefreshByRenderMode)
{
    KindRecorder engine;
    // A new op, before setRenderMode is called, asks for a rubber band; mode 1 turns the same
    // refresh into a direct draw.
    SetOfPolygonsOp<QPolygon> op;
    engine.refreshAsRequested(op.refresh(QRect(0, 0, 4, 4), QRect(0, 0, 4, 4), true, allPreview, nullptr));
    op.setRenderMode(1);
    engine.refreshAsRequested(op.refresh(QRect(0, 0, 4, 4), QRect(), true, allPartsAreFinished, nullptr));
    EXPECT_TRUE(engine.finalDraw);
    EXPECT_TRUE(engine.refreshOld);
    engine.refreshAsRequested(op.refresh(QRect(0, 0, 4, 4), QRect(), true, partPreview, nullptr));
    EXPECT_FALSE(engine.finalDraw);
    EXPECT_EQ(engine.kinds, (std::vector<char>{'r', 'd', 'd'}));

    // Created after the supported modes have run, so the single line expected below belongs to
    // mode 2.
    MessageCapture cap;
    op.setRenderMode(2);
    engine.refreshAsRequested(op.refresh(QRect(0, 0, 4, 4), QRect(), true, allIsFinished, nullptr));
    // Still the three calls from before: an unsupported mode reports a message and leaves the
    // engine alone.
    EXPECT_EQ(engine.kinds.size(), 3u);
    ASSERT_EQ(cap.lines.size(), 1u);
    EXPECT_EQ(cap.lines[0], "SetOfPolygonsOp::refresh: renderMode 2 not supported");
}
