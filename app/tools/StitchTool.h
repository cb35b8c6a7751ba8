// Stitch points at a fixed spacing inside an area of one colour, along its
// rows or its columns, committed at once as a direct draw.
#pragma once

#include "core/WaitCursor.h"
#include "image/KanvoxImage.h"
#include "tools/ToolBase.h"

#include <QImage>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

class DrawOpSet;
class DrawingParameters;
class KanvoxDoc;
class StitchOptions;

class StitchTool : public ToolBase {
    Q_OBJECT

public:
    using Run = std::pair<int, int>;    // first, last column (inclusive)
    using Extent = std::pair<int, int>; // first, last row
    // Columns xmin up to xend (exclusive), rows ymin to ymax (inclusive).
    struct Area {
        int xmin = 0, xend = -1, ymin = 0, ymax = -1;
        bool isEmpty() const { return xend <= xmin || ymax < ymin; }
    };
    static constexpr int maxSegments = 10000;
    // A flood that has taken this many pixels, and a whole-image press on a
    // picture of this many, are long enough to show the wait cursor until
    // the press ends.
    int64_t waitCursorPixels = int64_t(1) << 22;
    // Pixels looked up one by one through the layer's tiling (isStitchable).
    mutable int64_t pointLookups = 0;
    // Pixels of an untiled layer's rows compared one by one with the seed's
    // (not eight at once).
    int64_t pixelTests = 0;
    // Pixels whose column's range of rows a flood widened: kept only for the
    // column patterns, which read them.
    int64_t columnExtentUpdates = 0;
    // Stitches put on the calling thread so far, by presses made there.
    static int64_t stitchesPutHere();

    int button = 0;
    DrawOpSet *ops = nullptr;
    KanvoxDoc *doc = nullptr;
    QImage visited;
    std::vector<Extent> columnExtent;
    std::vector<std::vector<Run>> rowRuns;
    StitchOptions *panel = nullptr;
    bool dataAllocated = false;

    StitchTool(ToolWindow *app, DrawOpSet *ops, KanvoxDoc *doc, int kind, PropObject *props);

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    CanvasMode::AspectMode aspectMode() override { return CanvasMode::Native; }
    bool usesSpansImageSet() override { return false; }
    bool usesPixelImage() override { return true; }
    void onDeactivate() override;

    // Layer coordinates.
    bool isStitchable(int x, int y, QRgb seedColour, int seedIndex) const;
    void markVisited(int x, int y);
    void drawStitch(QPainter *painter, int x, int y);
    static void extendRange(Extent &e, int v)
    {
        e.first = std::min(e.first, v);
        e.second = std::max(e.second, v);
    }
    static bool runsContain(const std::vector<Run> &runs, int x);
    void appendRun(int row, int a, int b) { rowRuns[size_t(row)].emplace_back(a, b); }
    // Runs after the one at head that each start at or just after the end of the run before.
    int chainedRunCount(int row, size_t head = 0) const;
    void mergeRow(int row);
    Area stitchFill(int x, int y, QPainter *painter);
    // The arrays and visited marks of a press on the layer.
    void beginPress(Layer *layer);
    // The flood of stitchFill alone: marks, runs and extents, no stitches.
    Area floodArea(int x, int y);
    // The stitch positions of one run (row patterns 0 to 3) or one column
    // extent (column patterns 4 to 7), before the stagger.
    static std::vector<int> patternPositions(int pattern, int a, int b, int L);
    // Probes of a whole-image press on an image of that many pixels.
    static int probeCount(int64_t pixels);

private:
    void allocate(Layer *layer);
    void freeData();
    void seedOf(int x, int y, QRgb &colour, int &index) const;
    void stitchPattern(const Area &area, QPainter *painter);
    int patternIndex() const;
    template <int Bpp>
    struct SeedPixel;
    template <int Bpp>
    Area floodFrom(int x, int y, QRgb seedColour, int seedIndex);

    Layer *layer = nullptr;
    DrawingParameters *canvasParams = nullptr; // during a press
    // the layer image and visited marks of the press
    QPoint mapped(int x, int y) const;
    bool tiled = false;
    int imgW = 0, imgH = 0, imgDepth = 0;
    const uint8_t *imgBits = nullptr;
    int64_t imgStride = 0;
    uint8_t *visitedBits = nullptr;
    int64_t visitedStride = 0;
    int layerW = 0, layerH = 0;
    bool keepsColumnExtents = true; // for the press's pattern
    std::unique_ptr<WaitCursor> waitCursor; // from a long flood to the end of its press
};
