// The rows of a preview drawn from a plain spans canvas, and what moving
// from one such preview to the next gives back and changes on the screen.
// Row runs are one-row rectangles in row order, each row's runs apart and
// in order.
#pragma once

#include <QRect>
#include <QRegion>

#include <cstdint>
#include <vector>

class DrawingCanvas;

namespace preview_rows {

// The pixels of box that the canvas's spans cover, one rectangle per run
// of each row, and of those the pixels they cover whole (every sub-sample);
// false when the canvas is not a plain spans set, whose coverage would not
// bound what a draw from it writes.
bool shapeRowsOf(const DrawingCanvas &canvas, const QRect &box, std::vector<QRect> &out, std::vector<QRect> &full);

// Canvas sub-rows whose runs shapeRowsOf has read on this thread; a
// sub-row the same as the one above it is not read again.
uint64_t subRowsRead();

// What a preview moved from rows before to rows after gives back (the runs
// of before that after leaves out, in row order) and what the move changes
// on the screen: the pixels either covers, less those both cover whole
// (fullBefore and fullAfter, when both are given), as a region of a few
// rectangles: the rows in bands of 16, each band's runs joined where less
// than 32 pixels apart. The region covers every changed pixel, and little
// more.
void moveRows(const std::vector<QRect> &before, const std::vector<QRect> &after,
              const std::vector<QRect> *fullBefore, const std::vector<QRect> *fullAfter, std::vector<QRect> &back,
              QRegion &area);

} // namespace preview_rows
