// Options of one rasterisation into a layer, and the direct-draw form.
#pragma once

#include <cstdint>
#include <memory>

class KanvoxRegion;
class DiffusedErrors;
class DrawingCanvas;

enum DrawPrecomputationsCacheMode : int32_t {
    WithoutCache = 0,
    OnlyUseGradientLengthFromCacheAndNoCacheUpdate = 1,
    ComputeAndSaveInCache = 2,
    UseCache = 3,
    UseCacheAndClearIt = 4
};

struct DrawToImageConfig {
    DrawPrecomputationsCacheMode precomputationsCacheMode = WithoutCache;
    bool pieceLeavesMask = false;
    std::shared_ptr<KanvoxRegion> clipRegionImgCoords;
    std::shared_ptr<KanvoxRegion> gradientComputeAreaInLayerImageCoords;
    // Caller-owned cell holding at most one error record; not owned here.
    std::unique_ptr<DiffusedErrors> *diffusedErrorsHolder = nullptr;
    bool setDrawnNontransparentPixelsInMask = false;
    bool restrictRows = false;
    int32_t firstRow = 0;
    int32_t lastRow = 0;
    bool startsAtAreaTop = true;
    bool endsAtAreaBottom = true;
    std::shared_ptr<DrawingCanvas> canvas;
};

struct DirectDrawConfig : DrawToImageConfig {
    bool noBackgroundUpdate = false;
};
