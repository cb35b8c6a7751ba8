// The background updater of earlier pieces: its passes, follow-ups, the
// preparation on its own thread and what a dropped updater leaves undone.
// No QT flag: the leak checker sees what a dropped result keeps.
#include "EngineFakes.h"
#include "window_double.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/BackgroundUpdaterOfPreviousDirectDraws.h"
#include "engine/DrawPrecomputationsCache.h"
#include "engine/KanvoxDraw.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImageSet.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Every reading of the clock is a step past the budget: one row per step.
struct SlowClock : EngineClock {
    int64_t now = 0;
    // The time moves on by 25 ms at each reading: 25000000, 50000000 and so on.
    int64_t nowNs() override { return now += 25000000; }
    // Hands out an id but starts no timer, so work comes only through the queue.
    int startTimer(QObject *, int) override { return 1; }
    void killTimer(QObject *, int) override {}
};

// The GUI thread's queue of posted steps and results.
struct Queue {
    // Guards items, since the preparation's thread may push while the test's thread takes work
    // out.
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> items;
    void push(std::function<void()> f)
    {
        {
            std::lock_guard<std::mutex> lock(m);
            items.push_back(std::move(f));
        }
        // Notifies after the lock is released, so the woken thread doesn't at once block on it.
        cv.notify_all();
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(m);
        return items.size();
    }
    // Waits until at least n items are queued. There is no time limit: if fewer are ever posted,
    // the test hangs here.
    void waitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return items.size() >= n; });
    }
    bool runOne()
    {
        std::function<void()> f;
        {
            std::lock_guard<std::mutex> lock(m);
            if (items.empty())
                return false;
            f = std::move(items.front());
            items.pop_front();
        }
        // Runs the item after the lock is released. A step posts its successor through push, which
        // takes the same mutex, so calling it under the lock would deadlock.
        f();
        return true;
    }
};

// Logs the rows of every step it draws.
struct LoggingUpdater : BackgroundUpdaterOfPreviousDirectDraws {
    using BackgroundUpdaterOfPreviousDirectDraws::BackgroundUpdaterOfPreviousDirectDraws;
    std::vector<std::pair<int, int>> drawn;
    std::function<void(int)> atRow;
    int executeStep(UpdaterStep step) override
    {
        // The rows drawn are worked out from how far nextRow moves: from before up to nextRow - 1.
        // A step that leaves it unchanged is not logged.
        const int before = nextRow;
        const int r = BackgroundUpdaterOfPreviousDirectDraws::executeStep(step);
        if (nextRow != before) {
            // A step that starts where the last range ended extends it: after {10, 39} a step from
            // row 40 makes {10, 40}. Each pass thus shows as one pair, and a new pass from the top
            // opens another.
            if (!drawn.empty() && drawn.back().second + 1 == before && step == UpdaterStep::OneRow)
                drawn.back().second = nextRow - 1;
            else
                drawn.emplace_back(before, nextRow - 1);
            // Called after the rows are logged, with the next row still to draw. The tests use it
            // to send a new piece in the middle of a pass.
            if (atRow)
                atRow(nextRow);
        }
        return r;
    }
};

struct Fixture {
    KanvoxDoc doc;
    RecordingView view;
    testsupport::TestWindow window;
    Layer layer;
    KanvoxDraw engine{&window, &doc, &view};
    SlowClock clock;
    Queue queue;

    Fixture()
    {
        layer.imageBuf.create(16, 120, 8);
        std::fill(layer.imageBuf.bits(), layer.imageBuf.bits() + layer.imageBuf.bytesPerLine() * 120, 1);
        layer.origBuf = layer.imageBuf.clone();
        layer.pos = QRect(0, 0, 16, 120);
        layer.valid = true;
        layer.drawingCanvas->init(16, 120, 1, true, true, 1);
        // The document only borrows the layer, which is a member of this fixture. The destructor
        // therefore takes it out of the list again before the document goes.
        doc.layers[0] = &layer;
        doc.count = 1;
        engine.active = true;
        engine.setFgColorIndx(7);
        engine.setClock(&clock);
    }
    ~Fixture()
    {
        // An updater held by the engine goes first, while the queue its post function writes to
        // still exists.
        engine.backgroundUpdater.reset();
        doc.layers[0] = nullptr;
        doc.count = 0;
    }
    template <class U = BackgroundUpdaterOfPreviousDirectDraws>
    std::shared_ptr<U> updater()
    {
        auto u = std::make_shared<U>(&engine, &layer, true);
        // Posted work goes to the queue and not to an event loop, so nothing runs until the test
        // takes it out.
        u->post = [this](std::function<void()> f) { queue.push(std::move(f)); };
        return u;
    }
    // Runs posted work until none is left and no preparation runs; an
    // updater that never rests fails instead of hanging.
    void drain(const std::shared_ptr<BackgroundUpdaterOfPreviousDirectDraws> &u)
    {
        // Ends when the queue is empty and no preparation is running. With an empty queue and a
        // running thread it waits for the thread's result.
        for (int budget = 10000;;) {
            if (queue.runOne()) {
                if (--budget == 0) {
                    ADD_FAILURE() << "the updater keeps posting work";
                    u->stop();
                    // Even after stop() a running preparation is waited for, and its result taken,
                    // before the rest of the queue is emptied. The comma only gives the right side
                    // of || a bool.
                    while (u->threadRunning())
                        queue.runOne() || (queue.waitFor(1), true);
                    while (queue.runOne()) {
                    }
                    return;
                }
                continue;
            }
            if (!u->threadRunning())
                return;
            queue.waitFor(1);
        }
    }
};

} // namespace

TEST(BackgroundUpdater, PieceDuringAPassGivesOneShortFollowUpPass)
{
    Fixture f;
    f.engine.setFgPartEndOfGradientSlot(0.5); // dithered solid colour: no precomputation
    // The two-corner form of QRect includes both corners, so the pass covers rows 10 to 100.
    f.layer.pendingDrawRect = QRect(QPoint(0, 10), QPoint(15, 100));
    f.layer.pendingDrawCanvasRect = f.layer.pendingDrawRect;
    auto u = f.updater<LoggingUpdater>();
    ASSERT_FALSE(u->needsPrecomputation);
    bool sent = false;
    u->atRow = [&](int next) {
        // At 40 the rows 10 to 39 have been drawn without the new piece, so only they need the
        // follow-up; rows 40 to 100 come after it. The follow-up reaches 40 again, and without the
        // flag it would send another piece.
        if (next == 40 && !sent) {
            sent = true;
            u->addDraw(false, nullptr, KanvoxRegion(), AxisParallelRect());
        }
    };
    u->addDraw(false, nullptr, KanvoxRegion(), AxisParallelRect());
    f.drain(u);
    EXPECT_EQ(u->drawn, (std::vector<std::pair<int, int>>{{10, 100}, {10, 39}}));
    EXPECT_FALSE(u->active);
    EXPECT_FALSE(u->followUpPending);
    EXPECT_EQ(f.queue.size(), 0u);
    EXPECT_FALSE(f.view.nothing()); // the redrawn rows were refreshed
}

TEST(BackgroundUpdater, StepsGrowWhileTheyStayWithinTheirTime)
{
    Fixture f;
    f.engine.setFgPartEndOfGradientSlot(0.5);
    f.layer.pendingDrawRect = QRect(QPoint(0, 0), QPoint(15, 99));
    f.layer.pendingDrawCanvasRect = f.layer.pendingDrawRect;
    struct FastClock : EngineClock {
        // Time stands still, so no step ever uses up its budget.
        int64_t nowNs() override { return 0; }
        int startTimer(QObject *, int) override { return 1; }
        void killTimer(QObject *, int) override {}
    } fast;
    f.engine.setClock(&fast);
    auto u = f.updater<LoggingUpdater>();
    u->addDraw(false, nullptr, KanvoxRegion(), AxisParallelRect());
    size_t steps = 0;
    while (f.queue.runOne())
        ++steps;
    EXPECT_EQ(u->drawn, (std::vector<std::pair<int, int>>{{0, 99}}));
    // Doubling gives 1 + 2 + 4 + 8 + 16 + 32 = 63 rows in six steps, and a seventh of up to 64
    // covers the remaining 37. The limit leaves one step to spare.
    EXPECT_LE(steps, 8u); // 1, 2, 4, ... rows per step, not 100 steps
    // The fast clock is a local declared after the fixture and is destroyed before it, so the
    // engine must not keep its address.
    f.engine.setClock(&f.clock);
}

TEST(BackgroundUpdater, ContourPassesAfterAFollowUpEndWhenNothingNewArrives)
{
    Fixture f;
    // Brush and gradient are chosen before the updater is made, as the need for a precomputation
    // is checked right after that.
    f.engine.brushStyleChangedSlot(GradientBrush);
    f.engine.gradientTypeChangedSlot(ContourGradient);
    KanvoxSpansImage *img = f.layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
    for (int y = 20; y <= 60; ++y)
        img->addSlabClipped(HorizontalSlab{y, 2, 12});
    f.layer.pendingDrawRect = QRect(QPoint(2, 20), QPoint(12, 60));
    f.layer.pendingDrawCanvasRect = f.layer.pendingDrawRect;
    auto u = f.updater<LoggingUpdater>();
    ASSERT_TRUE(u->needsPrecomputation);
    bool sent = false;
    u->atRow = [&](int next) {
        // Row 30 is passed in both passes, so the flag keeps the second one from sending a further
        // piece. Unlike the dithered case, the follow-up is not cut off at this row.
        if (next == 30 && !sent) {
            sent = true;
            u->addDraw(false, nullptr, KanvoxRegion(), AxisParallelRect());
        }
    };
    u->addDraw(false, nullptr, KanvoxRegion(), AxisParallelRect());
    f.drain(u);
    // The pass runs on to the bottom; the follow-up prepares again and
    // makes one full pass; then the updater rests.
    EXPECT_EQ(u->drawn, (std::vector<std::pair<int, int>>{{20, 60}, {20, 60}}));
    EXPECT_FALSE(u->active);
    EXPECT_FALSE(u->followUpPending);
    ASSERT_NE(f.engine.precomputationsCache, nullptr);
    EXPECT_TRUE(f.engine.precomputationsCache->distanceField);
    // The cached area has the same corners as the pending rectangle, (2, 20) and (12, 60).
    EXPECT_EQ(f.engine.precomputationsCache->area, AxisParallelRect(2, 20, 12, 60));
}

TEST(BackgroundUpdater, DroppedUpdaterDrawsNeitherItsQueuedStepNorItsResult)
{
    Fixture f;
    f.engine.brushStyleChangedSlot(GradientBrush);
    f.engine.gradientTypeChangedSlot(ContourGradient);
    KanvoxSpansImage *img = f.layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
    for (int y = 20; y <= 60; ++y)
        img->addSlabClipped(HorizontalSlab{y, 2, 12});
    f.layer.pendingDrawRect = QRect(QPoint(2, 20), QPoint(12, 60));
    f.layer.pendingDrawCanvasRect = f.layer.pendingDrawRect;
    std::shared_ptr<BackgroundUpdaterOfPreviousDirectDraws> u = f.updater();
    u->addDraw(false, nullptr, KanvoxRegion(), AxisParallelRect());
    // The first item can only come from the preparation's thread, so the test waits for it.
    f.queue.waitFor(1);
    ASSERT_TRUE(f.queue.runOne()); // the result: installed, one step drawn, the next posted
    ASSERT_EQ(f.queue.size(), 1u);
    DrawPrecomputationsCache *installed = f.engine.precomputationsCache;
    ASSERT_NE(installed, nullptr);
    ASSERT_EQ(u->init(false), 1); // a new preparation behind the queued step
    // Two items: the step that was already queued and the result of the new preparation. Both are
    // still unrun when the updater is dropped.
    f.queue.waitFor(2);

    // The engine drops it.
    u->stop();
    const KanvoxImage before = f.layer.imageBuf.clone();
    f.view.clear();
    // Gives up the test's own reference before the queue is run, so the queued work has to cope
    // with an updater that is no longer wanted.
    u.reset();
    while (f.queue.runOne()) {
    }
    EXPECT_TRUE(f.layer.imageBuf == before);
    EXPECT_TRUE(f.view.nothing());
    EXPECT_EQ(f.engine.precomputationsCache, nullptr); // released by the new preparation, none installed
}

TEST(BackgroundUpdater, FinalPieceSchedulesNothing)
{
    Fixture f;
    f.engine.setFgPartEndOfGradientSlot(0.5);
    f.layer.pendingDrawRect = QRect(QPoint(0, 10), QPoint(15, 20));
    auto u = f.updater();
    // A row in the middle of the range, so that a final piece restarting the pass would show as a
    // changed nextRow.
    u->nextRow = 17;
    u->addDraw(true, nullptr, KanvoxRegion(), AxisParallelRect(1, 2, 4, 6));
    EXPECT_TRUE(u->finalPieceSeen);
    EXPECT_FALSE(u->active);
    EXPECT_EQ(u->nextRow, 17);
    EXPECT_EQ(f.queue.size(), 0u);
    // Right and bottom are taken as exclusive here: (1, 2, 4, 6) becomes the pixels 1 to 3 across
    // and 2 to 5 down.
    EXPECT_EQ(u->previousRects, QRegion(QRect(QPoint(1, 2), QPoint(3, 5))));
    u->layer = nullptr; // detached from a deleted layer
    // Without a layer both calls return 2, even with a start or all rows asked for.
    EXPECT_EQ(u->init(true), 2);
    EXPECT_EQ(u->executeStep(UpdaterStep::AllRows), 2);
}
