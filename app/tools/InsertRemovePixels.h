// Inserting and removing whole pixel columns and rows of the main layer: the
// pixel operations behind the insert and remove pixels tool.
#pragma once

#include "image/KanvoxImage.h"

#include <QImage>
#include <QPoint>
#include <QVector>

#include <cstdint>
#include <vector>

// What fills inserted pixels (0 area, 1 line, 2 colour) and whether they copy
// their neighbours (area or line); kept while the program runs.
extern int insertFillKind;
extern bool insertDuplicates;

// Largest count and largest resulting width or height of a cut.
constexpr int kInsRemMaxPixels = 262140;

namespace insrem {

// Operation codes as InsertRemovePixelsDialog::operation answers them.
enum Operation { InsertColumns = 0, InsertRows = 1, RemoveColumns = 2, RemoveRows = 3 };
inline bool isColumnOp(int op) { return op == InsertColumns || op == RemoveColumns; }
inline bool isInsertOp(int op) { return op == InsertColumns || op == InsertRows; }

// One change of a straight cut: what putUndo gets and the layer then does.
struct Step {
    bool horizontal; // columns
    int pos;
    int count;
    bool insert;
    bool operator==(const Step &o) const
    {
        return horizontal == o.horizontal && pos == o.pos && count == o.count && insert == o.insert;
    }
};

// The changes of a straight cut at dialog position p (columns from the left,
// rows from the bottom, both from 1) of n pixels on a W x H image whose
// layer starts at (xmin, ymin), with Hm the main layer's height. A removal
// wraps around the right (bottom) edge. Empty when the cut is refused: a
// removal of W (H) or more pixels, an insertion past kInsRemMaxPixels.
std::vector<Step> planStraightCut(int op, int p, int n, bool after, int W, int H, int xmin, int ymin, int Hm);

// Bytes per pixel of the row and column data of an image type.
int bytesPerPixel(const KanvoxImage &image);

// The pixels inserted by a duplicate fill, laid out as extractColumns
// (columns) or extractRows (rows) give them: the k columns from
// min(x, W - k) (the k rows above y, from max(0, y - k)); with line, every
// column repeats the first (every row the last).
std::vector<uint8_t> duplicateBand(const KanvoxImage &image, bool columns, int at, int k, bool line);

// The brush the band is tiled from.
struct BrushSource {
    KanvoxImage image;           // empty without a brush
    QImage mask;                 // 1-bit, LSB first; null without one
    QPoint offset;
    bool anchored = false;       // the offset counts from the image origin
    const uint8_t *indexMap = nullptr; // brush index -> layer index (indexed layers)
};

// A width x height band in the pixel format of layerImage (rows packed)
// tiled from the brush at phase (phaseX, phaseY); pixels outside the brush
// mask take the foreground colour (fgIndex for indexed images). Without a
// brush, its mask or with an empty brush the whole band is the foreground.
std::vector<uint8_t> brushBand(const KanvoxImage &layerImage, int fgIndex, QRgb fgColour, const BrushSource &brush,
                               int width, int height, int phaseX, int phaseY);

// Packed rows (width * bpp) re-laid with the image's line length, the
// layout insertRemoveRows takes.
std::vector<uint8_t> padRows(const KanvoxImage &image, const std::vector<uint8_t> &packed, int width, int rows);

// For every line across the cut (rows for column operations, columns for
// row operations) the last pixel of the path on it, from the polyline
// through the points; lines the path misses take the previous line's value.
std::vector<int> pathCutLine(const QVector<QPoint> &path, bool columns, int lines);

// The two sides of a border-to-border path, line by line (lines across the
// cut, pixels along it): the near side is the polygon of the path closed
// through the near border's corners, the far side that of the path moved one
// pixel on, closed through the far corners, each with its outline. A line
// the path crosses once has a near side from pixel 0 to the path pixel; a
// path that turns back crosses some lines more than once.
struct PathSides {
    int lines = 0, length = 0;
    std::vector<uint8_t> nearSide, farSide; // lines x length, 1 inside; empty when no line is crossed twice
    std::vector<uint8_t> crossings;         // per line, how often the path crosses it (at most 255)
    int farStart = 0;                       // the far side's first pixel along the lines
    bool crossedMoreThanOnce(int line) const
    {
        return line >= 0 && line < int(crossings.size()) && crossings[size_t(line)] > 1;
    }
};
PathSides pathSides(const QVector<QPoint> &path, bool columns, int width, int height);

// The image of a path cut: n pixels are opened after the path pixel of
// every line, or the path pixel and the n - 1 before it are taken; the far
// part's shift stops at the border. The opened pixels: fill 0 copies the
// pixels that were there (zero past the old edge), 1 repeats the path pixel,
// 2 the foreground, 3 the band (packed rows as large as the new image).
// With the path's sides, a line the path crosses more than once keeps its
// near-side pixels in place and moves every other pixel (insertion) or its
// far-side pixels (removal) by the shift, the moved ones drawn last.
// Null when the new image cannot be made.
KanvoxImage cutAlongPath(const KanvoxImage &image, bool columns, bool insert, int n, const std::vector<int> &cut,
                         int fill, const std::vector<uint8_t> &band, int fgIndex, QRgb fgColour,
                         const PathSides *sides = nullptr);

// The search's cut: row r gets its column from the path point of row r - 1,
// inserted (fill index) or removed at max(0, min(x, W - n)). 8-bit only.
KanvoxImage cutAtColumns(const KanvoxImage &image, bool insert, int n, const std::vector<int> &columns,
                         uint8_t fillIndex);

// The colour path search from (x0, y0) of an 8-bit image: a column per row,
// walking down through runs of the start colour and closing across the
// vertical repeat. Gives up (false, gaveUp set) after too many failures.
struct SearchResult {
    bool found = false;
    bool gaveUp = false;
    int backtracks = 0;
    std::vector<int> columns; // indexed by row
};
SearchResult searchColourPath(const KanvoxImage &image, int x0, int y0, int n, bool removeFlag);

} // namespace insrem
