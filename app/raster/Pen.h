// Pen footprints precompiled for stamping into 1-bit images and spans
// images, their convex bodies, and the pens of one draw.
#pragma once

#include "core/Geometry.h"
#include "raster/SetOfHorizontalSlabs.h"

#include <QPoint>
#include <QSizeF>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

class DrawingParameters;
class KanvoxSpansImage;
class PenSlabSort;
class SpanGather;

struct WordMask {
    int64_t wordIndex = 0; // 8-byte words from the word of the stamp's 64-aligned column
    uint64_t mask = 0;     // bit k = pixel k of the word
    int32_t firstColumn = 0; // x of bit 0, relative to that 64-aligned column
};

class FastDrawSparse1BitImage {
public:
    std::vector<WordMask> wordMasks[64]; // by stamp x mod 64
    AxisParallelRect bbox;
    SetOfHorizontalSlabs bitSlabs;
    SetOfHorizontalSlabs spanSlabs;
    int rowBytes = 0; // row length the word lists were built for

    FastDrawSparse1BitImage() = default;
    FastDrawSparse1BitImage(const DrawingParameters &target, const SetOfHorizontalSlabs &slabs);
    FastDrawSparse1BitImage(const DrawingParameters &target, const SetOfHorizontalSlabs &bitSet,
                            const SetOfHorizontalSlabs &spanSet);
    virtual ~FastDrawSparse1BitImage() = default;

    // Builds the 64 word lists for rows of the given length in bytes.
    void buildWordMasks(int bytesPerLine);

    // Stamps with the origin at (x, y), clipped to the target.
    void stampAt(DrawingParameters &dp, int x, int y) const;
    // No bounds tests: the pen must lie inside the target.
    void stampAtUnchecked(DrawingParameters &dp, int x, int y) const;

private:
    void orWordsClipped(DrawingParameters &dp, int x, int y) const;
};

struct BorderPixel {
    enum PixelType : int { Minx = 0, Maxx = 1 };
    int x = 0;
    int y = 0;
    PixelType pixelType = Minx;
    double minSlopeOfNormalOfTangent = -std::numeric_limits<double>::infinity();
    double maxSlopeOfNormalOfTangent = std::numeric_limits<double>::infinity();
    bool isOuterPixel = false;
};

std::ostream &operator<<(std::ostream &os, const BorderPixel &p);

class ConvexPixelBody {
public:
    // Side 1 runs down the right edge, side 0 back up the left edge.
    std::vector<BorderPixel> sides[2];
    std::vector<const BorderPixel *> hulls[2];

    explicit ConvexPixelBody(const SetOfHorizontalSlabs &slabs);
    ConvexPixelBody(const ConvexPixelBody &) = delete;
    ConvexPixelBody &operator=(const ConvexPixelBody &) = delete;

    static double slope(const BorderPixel &p, const BorderPixel &q);
};

// The unions of runs of consecutive rows of a pen's spans, for the union of
// the pen stamped at every point of a vertical run: row r of level k holds
// the joined runs of rows r to r + 2^k - 1 (fewer at the bottom).
class PenRowUnions {
public:
    struct Run {
        int minx, maxx;
    };
    explicit PenRowUnions(const SetOfHorizontalSlabs &spans);
    int firstRow() const { return m_firstRow; }
    int rowCount() const { return m_rows; }
    // The joined runs of rows first to last (relative to firstRow, inclusive).
    void unionOf(int first, int last, std::vector<Run> &out) const;
    // Row r's own runs (relative to firstRow), joined and in the order of
    // their columns.
    const Run *rowRuns(int r, size_t &count) const
    {
        const Level &l = m_levels.front();
        count = l.start[size_t(r) + 1] - l.start[size_t(r)];
        return l.runs.data() + l.start[size_t(r)];
    }

private:
    struct Level {
        std::vector<uint32_t> start; // rows + 1 offsets into runs
        std::vector<Run> runs;
    };
    int m_firstRow = 0;
    int m_rows = 0;
    std::vector<Level> m_levels;
};

class Pen : public FastDrawSparse1BitImage {
public:
    Pen() = default;
    Pen(const DrawingParameters &target, const SetOfHorizontalSlabs &slabs)
        : FastDrawSparse1BitImage(target, slabs)
    {
    }
    Pen(const DrawingParameters &target, const SetOfHorizontalSlabs &bitSet, const SetOfHorizontalSlabs &spanSet)
        : FastDrawSparse1BitImage(target, bitSet, spanSet)
    {
    }
    // A copy builds its own convex body and row unions on request.
    Pen(const Pen &o) : FastDrawSparse1BitImage(o) {}
    Pen &operator=(const Pen &o)
    {
        if (this != &o) {
            FastDrawSparse1BitImage::operator=(o);
            m_convexBody.reset();
            m_rowUnions.reset();
            m_rowBounds.reset();
            m_mirror = Unknown;
        }
        return *this;
    }

    // Pens of the params' scaled size, shape, zoom and mirror flags.
    static Pen createFilled(const DrawingParameters &params);
    static Pen createHollow(const DrawingParameters &params);
    static Pen createZMoveGapPen(const DrawingParameters &params);
    static Pen createSMoveGapPen(const DrawingParameters &params);
    // An explicit size and shape at the params' zoom, not mirrored.
    static Pen createFilledForShape(const DrawingParameters &params, QSizeF size, int shape);
    static Pen createHollowForShape(const DrawingParameters &params, QSizeF size, int shape);
    static Pen createForShape(const DrawingParameters &params, QSizeF size, int shape);
    // The same outline, built once for a run of calls with the same size,
    // shape, zoom and target row length (the last one is kept per thread).
    static std::shared_ptr<const Pen> outlineForShape(const DrawingParameters &params, QSizeF size, int shape);

    const ConvexPixelBody &convexBody() const;
    // Whether the span pixels are their own mirror image across a column
    // and across a row: column u's mirror is sumX - u, row v's sumY - v.
    bool mirrorSums(int64_t &sumX, int64_t &sumY) const;
    // The same pixels as stampAt at (x, y) for every x from x0 to x1, or
    // for every y from y0 to y1: into a spans image in one pass over the
    // pen's rows, not once per point.
    void stampRow(DrawingParameters &dp, int x0, int x1, int y) const;
    void stampColumn(DrawingParameters &dp, int x, int y0, int y1) const;
    // The same pixels as stampRow from x0 to x1 at each of the rows and
    // stampColumn from y0 to y1 at each of the columns (a rectangle's
    // sides), into a spans image: each row of the image takes what every
    // side lays on it in one join, and the pen rows a column run joins on
    // a row are joined once for all the columns.
    void stampFrame(KanvoxSpansImage &img, int x0, int x1, const int *rows, size_t rowCount, int y0, int y1,
                    const int *columns, size_t columnCount) const;
    // The same slabs into a gather, which joins them into its spans image
    // row by row: for many runs of one walk.
    void stampRow(SpanGather &gather, int x0, int x1, int y) const;
    void stampColumn(SpanGather &gather, int x, int y0, int y1) const;
    // The same slabs into a sort, which joins them into its spans image
    // row by row in the order of their columns when it flushes: for stamps
    // that lie apart on their rows.
    using FastDrawSparse1BitImage::stampAt;
    void stampAt(PenSlabSort &sort, int x, int y) const;
    void stampRow(PenSlabSort &sort, int x0, int x1, int y) const;
    void stampColumn(PenSlabSort &sort, int x, int y0, int y1) const;
    // Border pixels of a side facing the slopes from low to high.
    std::vector<const BorderPixel *> borderPixelsForSlopes(int side, double low, double high) const;

    // Whether sweepRuns can lay this pen for some pieces: every row of its
    // spans from the first to the last is one run, and each run meets the
    // next closely enough for pieces walked at least one way.
    bool sweepsCurves() const;
    // Whether the stamps of a piece whose runs move by xStep (-1, 0 or 1)
    // from row to row join into one run on every row: the pen's runs meet
    // from row to row, and overlap on the side where a step that way opens
    // a column between two stamps.
    bool sweepsPieces(int xStep) const;
    // Whether it sweepsPieces() whichever way a piece moves.
    bool sweepsEveryWay() const;
    // Whether the spans are a line one pixel thick: one pixel on every row
    // from firstRow to lastRow, its column moving by slope (-1, 0 or 1)
    // from row to row, column0 + slope * row on each.
    bool thinLine(int &slope, int64_t &column0, int &firstRow, int &lastRow) const;
    // The same pixels as stampAt at every point of a piece of a curve: the
    // points of row firstRow + k are columns runs[k].minx to runs[k].maxx,
    // each run touches the next one's at least diagonally, and xStep (-1,
    // 0 or 1) tells which way the runs move from row to row. Into a gather
    // of a spans image, for a piece the pen sweepsPieces(xStep): one slab
    // per row of the target, not one per pen row and point.
    void sweepRuns(SpanGather &gather, int firstRow, const PenRowUnions::Run *runs, size_t count,
                   int xStep) const;
    // Slabs the pens of this thread have laid into spans images.
    static uint64_t spanSlabWrites();
    // Image rows whose runs stampFrame has worked out from its sides on this
    // thread so far (rows it gave the runs of the row before are not).
    static uint64_t frameRowsWorkedOut();
    // Pen rows whose ends stampFrame has weighed for the runs its columns
    // lay, on this thread so far.
    static uint64_t frameColumnRowsWeighed();
    // Ends of pen rows that sweepRuns on this thread has weighed against
    // each other for the ends of its rows.
    static uint64_t sweepComparisons();

private:
    // For one edge e of the pen (its left ends, or its right ends negated)
    // and a step of `step` rows: which pen rows k can give the least of
    // run + e[k] on a row of the sweep, when curve rows `step` apart move
    // by A below and by B above. Pen row k loses to curve row j + step at
    // pen row k - step when e[k - step] - e[k] <= A, and to curve row
    // j - step at pen row k + step when e[k] - e[k + step] > B.
    struct EdgeSteps {
        int step = 0;
        int32_t low = 0, high = 0;  // the range of e[k - step] - e[k]
        std::vector<int32_t> below; // A - low -> the end of the rows that win
        std::vector<int32_t> above; // B - low -> the first row that wins
        EdgeSteps(const std::vector<int32_t> &e, int step);
        int64_t end(int64_t A, int64_t rows) const;
        int64_t begin(int64_t B, int64_t rows) const;
    };
    // The rows of the spans as single runs, for sweepRuns.
    struct RowBounds {
        bool single = false; // one run a row
        bool joins[3] = {};  // by xStep + 1: the piece's stamps join into one run a row
        int firstRow = 0;
        std::vector<int32_t> left, right;
        // The first and the last row where left stops falling, when it rises
        // after (-1 when not), and where right stops rising, when it falls after.
        int leftLowest[2] = {-1, -1};
        int rightHighest[2] = {-1, -1};
        std::vector<EdgeSteps> leftSteps, rightSteps; // right: of the right ends negated
        // The first rows of the runs of rows along which an edge moves by
        // the same number of columns from row to row, and the rows' end.
        std::vector<int32_t> leftLines, rightLines;
        // Each row's run touches the next one's: the rows from any row to
        // any other join into one run.
        bool chained = false;
        // The first and the last row of the first stretch of rows holding
        // the least left end, and of those holding the greatest right end:
        // rows from any row to any other that meet such a stretch reach as
        // far as the whole pen does on that side.
        int leastLeft[2] = {0, -1};
        int greatestRight[2] = {0, -1};
        // Per row, how many rows after it have the same run.
        std::vector<int32_t> sameAfter;
    };
    const RowBounds &rowBounds() const;
    // The least left and the greatest right end of any stretch of rows of a
    // pen of one run a row, in two look-ups: level j holds them for the 2^j
    // rows from each row.
    struct RowExtremes {
        std::vector<std::vector<int32_t>> least, greatest;
        RowExtremes(const std::vector<int32_t> &left, const std::vector<int32_t> &right);
        // Rows first to last, 0 <= first <= last < the pen's rows.
        void over(int64_t first, int64_t last, int64_t &lo, int64_t &hi) const;
    };
    // Each slab (row, first and last column, columns not yet clipped) of a
    // row or a column run that meets the image.
    template <class Add>
    void rowSlabs(const KanvoxSpansImage &img, int x0, int x1, int y, Add add) const;
    template <class Add>
    void columnSlabs(const KanvoxSpansImage &img, int x, int y0, int y1, Add add) const;

    mutable std::unique_ptr<ConvexPixelBody> m_convexBody;
    mutable std::unique_ptr<PenRowUnions> m_rowUnions;
    mutable std::unique_ptr<RowBounds> m_rowBounds;
    mutable std::unique_ptr<RowExtremes> m_rowExtremes;
    enum Mirror { Unknown, Mirrored, NotMirrored };
    mutable Mirror m_mirror = Unknown;
    mutable int64_t m_mirrorX = 0, m_mirrorY = 0;
};

// Slabs bound for one spans image, each joined on arrival to the slab its
// row holds back while they touch or overlap, as a SpanGather does; a held
// slab that a slab apart from it displaces is kept, not joined into its
// row at once. At a flush the kept slabs are sorted by row and column and
// each row takes its own in one sorted join: stamps that leave gaps on
// their rows (a slanted pen walked across its slant) give the rows many
// slabs, each of which would otherwise be a join into a different row,
// often in front of the slabs the row has. The same pixels in any order.
// Rows outside the image are dropped, columns clipped to it.
class PenSlabSort {
public:
    explicit PenSlabSort(KanvoxSpansImage &image);
    // Flushes, and keeps its room for the next sort on this thread.
    ~PenSlabSort();
    PenSlabSort(const PenSlabSort &) = delete;
    PenSlabSort &operator=(const PenSlabSort &) = delete;

    void add(int64_t y, int64_t minx, int64_t maxx)
    {
        if (y < 0 || y >= m_height || maxx < 0 || minx > m_maxX || maxx < minx)
            return;
        const int32_t a = int32_t(minx < 0 ? 0 : minx), b = int32_t(maxx > m_maxX ? m_maxX : maxx);
        if (!m_held)
            takeRoom();
        Run &h = m_held[y];
        if (h.minx > h.maxx) {
            h = Run{a, b};
            m_firstHeld = m_firstHeld < int(y) ? m_firstHeld : int(y);
            m_lastHeld = m_lastHeld > int(y) ? m_lastHeld : int(y);
        } else if (int64_t(a) <= int64_t(h.maxx) + 1 && int64_t(b) + 1 >= int64_t(h.minx)) {
            h.minx = h.minx < a ? h.minx : a;
            h.maxx = h.maxx > b ? h.maxx : b;
        } else {
            keep(int32_t(y), h);
            h = Run{a, b};
        }
    }
    void flush();
    KanvoxSpansImage &image() const { return m_img; }

    struct Run {
        int32_t minx, maxx; // minx > maxx: none
    };
    struct Slab {
        int32_t y, minx, maxx;
    };
    struct Room; // the buffers, kept per thread between sorts

private:
    void takeRoom();
    void keep(int32_t y, Run held);
    void joinKept();

    KanvoxSpansImage &m_img;
    int64_t m_height = 0, m_maxX = -1;
    std::unique_ptr<Room> m_room;
    Run *m_held = nullptr; // per row, in the room
    int m_firstHeld = INT32_MAX, m_lastHeld = -1;
};

// Stamps one pen at the points of a walk. Into spans, points that follow
// each other along a row or a column are gathered and stamped in one pass
// (the same pixels); with a pen that sweepsCurves(), so are the points of
// each piece of the walk that goes on from neighbour to neighbour without
// turning back in x or in y, where the pen sweepsPieces() its way (other
// pieces go by their rows and columns). The slabs of a spans image are
// joined row by row in a gather, those of the pieces not swept in a
// PenSlabSort. Any other target takes every stamp at once.
class PenRunStamper {
public:
    PenRunStamper(const Pen &pen, DrawingParameters &dp);
    ~PenRunStamper();
    PenRunStamper(const PenRunStamper &) = delete;
    PenRunStamper &operator=(const PenRunStamper &) = delete;

    void add(int x, int y);
    void flush();
    const Pen &pen() const { return m_pen; }
    // Points a thin line pen's stampers have swept row by row on this thread.
    static uint64_t sweptLinePoints();

private:
    enum Direction { None, Row, Column };
    void addOne(int x, int y);
    void sweepLine();
    void addToPiece(int x, int y);
    void flushPiece();
    void addToRun(int x, int y);
    void flushRun();

    const Pen &m_pen;
    DrawingParameters &m_dp;
    std::unique_ptr<SpanGather> m_gather;
    std::unique_ptr<PenSlabSort> m_sort; // with the gather
    bool m_sweep = false; // pieces of curves, not rows and columns
    bool m_open = false;  // a piece
    bool m_runOpen = false;
    Direction m_direction = None;
    int m_runX = 0, m_runY = 0; // the run's fixed point
    int m_low = 0, m_high = 0;  // its span along the direction
    // A piece: its last point, its runs from the row of its first point
    // on, in the order walked, and the ways it moves (0 while it has not
    // moved that way).
    int m_x = 0, m_y = 0;
    std::vector<PenRowUnions::Run> m_runs;
    int m_firstY = 0;
    int m_stepX = 0, m_stepY = 0;
    // A thin line pen into spans: the walk's points, kept until the flush
    // lays each target row once from the points whose stamp reaches it.
    bool m_line = false;
    int m_slope = 0, m_lineFirst = 0, m_lineLast = 0;
    int64_t m_column0 = 0;
    std::vector<QPoint> m_points;
};

class PenSet {
public:
    Pen filledPen;
    Pen hollowPen;
    std::unique_ptr<Pen> extraPen; // the oversampled thin pen, when there is one
    Pen zMovePen;
    Pen sMovePen;

    PenSet() = default;
    explicit PenSet(const DrawingParameters &params);
    // The pens of the params, built on the first draw with their pen size,
    // shape, zoom, mirror flags, thick-line flag and target row length, and
    // kept for later draws with the same (a few pens per thread).
    static std::shared_ptr<const PenSet> forParams(const DrawingParameters &params);
    // Pen sets built so far on this thread.
    static uint64_t buildCount();
    PenSet(const PenSet &) = delete;
    PenSet &operator=(const PenSet &) = delete;
    PenSet &operator=(PenSet &&o) noexcept;

    // Closes the gap of a one-column, one-row diagonal step.
    void fillDiagonalGap(DrawingParameters &dp, QPoint prev, QPoint next) const;
    void fillDiagonalGap(DrawingParameters &dp, QPoint prev, int64_t nextX, int64_t nextY) const;
    // How far from a walked point any pen of the set may stamp, with two
    // pixels to spare (at least 2): a point farther than this from the
    // target stamps nothing in it.
    int64_t stampReach() const;

private:
    PenSet(const DrawingParameters &params, const SetOfHorizontalSlabs &filled);
};
