// A pen footprint or shape as a list of slabs with their bounding box.
#pragma once

#include "core/Geometry.h"
#include "raster/HorizontalSlab.h"

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <ostream>
#include <vector>

class DrawingParameters;

class SetOfHorizontalSlabs {
public:
    AxisParallelRect bbox;
    std::vector<HorizontalSlab> slabs;
    bool convex = false;

    void add(const HorizontalSlab &s);
    void add(int y, int minx, int maxx) { add(HorizontalSlab(y, minx, maxx)); }
    void clear();
    bool isEmpty() const { return slabs.empty(); }
    // Runs of set bits of a MonoLSB image, moved by offset.
    void fromMonoImage(const QImage &img, QPoint offset);
    // Sorts by y, minx, maxx and joins touching slabs of a row; bbox stays.
    void normalize();
    // Slabs weighed against each other by normalize on this thread so far.
    static uint64_t normalizeComparisons();

    // Rectangle callbacks of the pen factories; p is the factory's offset,
    // factoryBottom the bottom of its bounding rectangle.
    void addRectangleRows(int x1, int y1, int x2, int y2, QPoint p);
    void addHollowRectangleRows(int x1, int y1, int x2, int y2, QPoint p, int factoryBottom);
    // The outline factory's callback: the rectangle as reported.
    static void collectRectangle(std::vector<AxisParallelRect> &list, int x1, int y1, int x2, int y2)
    {
        list.emplace_back(x1, y1, x2, y2);
    }

    // Every slab into the target, clipped when the box is not wholly inside.
    void drawInto(DrawingParameters &dp) const;
    void drawAt(DrawingParameters &dp, int dx, int dy) const;
    void drawAt(DrawingParameters &dp, QPoint d) const { drawAt(dp, d.x(), d.y()); }
};

std::ostream &operator<<(std::ostream &os, const SetOfHorizontalSlabs &s);
