// The unit-grid edges between the covered and uncovered pixels of a 1-bit
// mask, in pixel-corner coordinates.
#pragma once

#include <QImage>

#include <memory>

struct BoundarySegment {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    bool open = false;
    bool visited = false;
};

// A set bit of the MonoLSB mask is a covered pixel (other formats are
// converted first). Null for a null mask, count then unset.
std::unique_ptr<BoundarySegment[]> traceMaskOutline(const QImage &mask, int offsetX, int offsetY, int &count);
