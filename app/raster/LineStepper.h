// Bresenham walk of one straight line in target pixels, stamping pens at
// the walked pixels or sweeping a convex pen row by row into spans.
#pragma once

#include "raster/DrawingParameters.h"
#include "raster/Pen.h"

#include <QPoint>

#include <cstdint>
#include <memory>
#include <vector>

class LineOp;

class LineStepper {
public:
    LineStepper(const LineOp &op, const DrawingParameters &params);

    // False when the target cannot be drawn into.
    bool isValid() const { return valid; }
    // The whole walk with its stamps.
    void run();
    // The swept-span path for the rest of the walk.
    void sweepSpans();

    // Endpoints in target pixels, start first along the major axis.
    int64_t sx = 0, sy = 0, ex = 0, ey = 0;
    int64_t adx = 0, ady = 0;
    bool majorIsY = false;
    bool exchanged = false;
    int64_t minorStep = 1;
    int64_t sdx = 0, sdy = 0;
    int64_t majorInc = 0, minorInc = 0, decision0 = 0; // scaled by 65536
    const Pen *startPen = nullptr;
    const Pen *middlePen = nullptr;
    const Pen *endPen = nullptr;
    bool gapFlag = false;
    double extentX = 0, extentY = 0;
    int64_t major = 0, minor = 0; // current point
    int64_t decision = 0;
    int64_t lastStampedMinor = 0;
    int64_t stopMajor = 0; // the walk ends here when the rest lies outside the target

private:
    static constexpr int64_t kScale = 65536;

    QPoint point(int64_t maj, int64_t min) const
    {
        return majorIsY ? QPoint(int(min), int(maj)) : QPoint(int(maj), int(min));
    }
    int64_t endMajor() const { return majorIsY ? ey : ex; }
    int64_t endMinor() const { return majorIsY ? ex : ey; }
    void walk();
    void addToStamper(PenRunStamper &stamps, QPoint p);
    void step();
    void stamp(const Pen *pen);
    bool clipWalk(int64_t &tFirst, int64_t &tLast) const;
    // Jumps t steps ahead without stamping.
    void advance(int64_t t);

    DrawingParameters dp;
    const PenSet *pens = nullptr;
    std::shared_ptr<const PenSet> ownPens;
    PenRunStamper *lentStamper = nullptr;
    bool reversed = false;             // the walk runs from the line's end: its points wait
    std::vector<QPoint> reversedPoints; // for the lent stamper, to be given end first
    bool stampStart = true;
    bool valid = false;
};
