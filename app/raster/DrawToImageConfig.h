// Options of one rasterisation into a layer, and the direct-draw form.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

class KanvoxRegion;
struct CoveredRows;
class DiffusedErrors;
class DrawingCanvas;

enum DrawPrecomputationsCacheMode : int32_t {
    WithoutCache = 0,
    OnlyUseGradientLengthFromCacheAndNoCacheUpdate = 1,
    ComputeAndSaveInCache = 2,
    UseCache = 3,
    UseCacheAndClearIt = 4
};

enum FinalizeMode : int32_t { AllRest = 0, All = 1, AllInOnePiece = 2 };

// Which of a pattern's two colours a pixel takes.
enum class IsColOrAltCol : uint8_t { col = 0, altCol = 1 };

std::ostream &operator<<(std::ostream &os, DrawPrecomputationsCacheMode m);
std::ostream &operator<<(std::ostream &os, FinalizeMode m);
std::ostream &operator<<(std::ostream &os, IsColOrAltCol c);

// Owns at most one DiffusedErrors; the cell itself belongs to whoever made
// the configuration.
using DiffusedErrorsHolder = std::unique_ptr<DiffusedErrors>;

struct DrawToImageConfig {
    DrawPrecomputationsCacheMode precomputationsCacheMode = WithoutCache;
    bool pieceLeavesMask = false;
    std::shared_ptr<KanvoxRegion> clipRegionImgCoords;
    std::shared_ptr<KanvoxRegion> gradientComputeAreaInLayerImageCoords;
    // Caller-owned cell holding at most one error record; not owned here.
    DiffusedErrorsHolder *diffusedErrorsHolder = nullptr;
    bool setDrawnNontransparentPixelsInMask = false;
    bool restrictRows = false;
    // Meaningful only with restrictRows; an empty band until then.
    int32_t firstRow = 0;
    int32_t lastRow = -1;
    bool startsAtAreaTop = true;
    bool endsAtAreaBottom = true;
    std::shared_ptr<DrawingCanvas> canvas;
    // Caller-owned: told the pixels an antialiased draw covers, as it draws.
    CoveredRows *coveredRows = nullptr;
};

struct DirectDrawConfig : DrawToImageConfig {
    bool noBackgroundUpdate = false;
};

// Prints the cache mode, the regions that are set and the mask flag.
std::ostream &operator<<(std::ostream &os, const DrawToImageConfig &c);
