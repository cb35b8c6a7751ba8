// The redraw of earlier pieces of a stroke whose colours depend on the whole
// shape (contour gradients, error diffusion) or on the rows above: the
// shape's precomputations are made on a thread of its own, then the drawn
// area is redrawn a few rows per posted step of idle priority.
#pragma once

#include "core/Geometry.h"
#include "raster/KanvoxRegion.h"
#include "raster/KanvoxSpansImage.h"

#include <QRegion>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class DiffusedErrors;
class DrawingCanvas;
class KanvoxDraw;
class KanvoxSpansImageSet;
class Layer;
struct DrawPrecomputationsCache;

enum class UpdaterStep { OneRow = 0, RestOfRows = 1, FromTopToLimit = 2, AllRows = 3 };

// What a preparation reads of the engine, copied when it starts.
struct PrecomputationSettings {
    int brushStyle = 0;
    int gradientType = 0;
    int gradientPattern = 0;
    int gradientScale = 0;
    int diffusionMargins[4] = {10, 30, 10, 0};

    static PrecomputationSettings of(const KanvoxDraw &engine);
};

// The whole shape's precomputations (distance field or row table); null for
// other brush styles and for an empty set. Touches no engine.
DrawPrecomputationsCache *buildPrecomputationsCache(const KanvoxSpansImageSet &set, int oversampling,
                                                    const PrecomputationSettings &settings);

class BackgroundUpdaterOfPreviousDirectDraws : public std::enable_shared_from_this<BackgroundUpdaterOfPreviousDirectDraws> {
public:
    // Posts a callable to the GUI thread at idle priority; safe from any
    // thread. Tests replace it.
    using Post = std::function<void(std::function<void()>)>;

    KanvoxDraw *engine = nullptr;
    Layer *layer = nullptr;
    bool useFg = true;
    int nextRow = 0;
    int restartRow = 0;
    int passEndRow = 0;
    bool active = false;
    bool followUpPending = false;
    bool finalPieceSeen = false;
    bool needsPrecomputation = false;
    bool hasArea = false;
    AxisParallelRect area;
    std::shared_ptr<DrawingCanvas> newCanvas;
    QRegion previousRegion; // layer-image coordinates
    QRegion previousRects;  // main-layer coordinates
    std::shared_ptr<DrawingCanvas> canvas;
    KanvoxSpansImage flatSpans{0, 0};
    std::unique_ptr<std::unique_ptr<DiffusedErrors>> diffusionState;
    Post post;
    // Rows of the next one-row step; grows or shrinks so that a step takes
    // about stepBudgetNs on the engine's clock.
    int rowsPerStep = 1;
    int64_t stepBudgetNs = 10000000;

    BackgroundUpdaterOfPreviousDirectDraws();
    BackgroundUpdaterOfPreviousDirectDraws(KanvoxDraw *engine, Layer *layer, bool useFg);
    virtual ~BackgroundUpdaterOfPreviousDirectDraws();
    BackgroundUpdaterOfPreviousDirectDraws(const BackgroundUpdaterOfPreviousDirectDraws &) = delete;
    BackgroundUpdaterOfPreviousDirectDraws &operator=(const BackgroundUpdaterOfPreviousDirectDraws &) = delete;

    // Every place that drops the updater clears both flags first; queued
    // steps and results then do nothing.
    void stop()
    {
        active = false;
        followUpPending = false;
    }

    // A piece was drawn: canvas null for direct draws; the previous rubber
    // band's region (layer-image coordinates) and rectangle (main-layer,
    // ends exclusive), empty when none.
    virtual void addDraw(bool finalPiece, std::shared_ptr<DrawingCanvas> canvas, const KanvoxRegion &previousRegion,
                         const AxisParallelRect &previousRect);
    // 0 ready to step, 1 a preparation runs, 2 nothing to do.
    virtual int init(bool synchronous);
    // 2 without a layer, else 0.
    virtual int executeStep(UpdaterStep step);
    void executeStepAndScheduleNextStepIfApplicable();

    bool threadRunning() const;

private:
    mutable std::mutex m_mutex; // guards the two flags below only
    bool m_threadRunning = false;
    bool m_cancelRequested = false;

    void takeCanvas();
    void flattenCanvas();
    AxisParallelRect referenceRect() const;
    void setRows();
    void takeResult(const std::shared_ptr<std::unique_ptr<DrawPrecomputationsCache>> &result);
    void postCall(std::function<void()> fn);
};
