// Drawing operation for a set of polygons: even-odd or non-zero fill, then
// outlines stamped with the pens, longer segments through a line operation.
#pragma once

#include "raster/DrawOp.h"
#include "raster/Pen.h"

#include <QPolygon>
#include <QPolygonF>

#include <memory>
#include <vector>

template <typename T>
class SetOfPolygonsOp : public DrawOp {
public:
    std::vector<T> polygons;   // canvas coordinates
    bool closed = false;       // outlines join the last point to the first
    int fillRule = 0;          // 0 even-odd, 1 non-zero, other: no fill
    bool pixelCentres = false; // rows sampled at y + 0.5
    std::shared_ptr<const PenSet> pens; // of the last draw
    LineOp segmentOp;
    int renderMode = 0;        // 0 rubber band, 1 direct draw

    void setPolygons(std::vector<T> &&p) { polygons = std::move(p); }
    void setClosed(bool on) { closed = on; }
    void setFillRule(int rule) { fillRule = rule; }
    void setPixelCentres(bool on) { pixelCentres = on; }
    void setRenderMode(int mode) { renderMode = mode; }

    // Render mode 0 a rubber band, 1 a direct draw; others warn and ask for nothing.
    RefreshRequest refresh(QRect ref, QRect drawArea, bool useFg, FinishedMode finishedMode,
                           const QRegion *layerImageRefreshArea) const override;
    void softwareDraw(const DrawingParameters &dp) override;
    // Segments of outlines walked on this thread so far (of both kinds of
    // polygon); a segment that cannot reach the target is not walked.
    static uint64_t segmentsWalked();

private:
    void fillPolygons(DrawingParameters &dp) const;
    void outline(DrawingParameters &dp, const T &polygon);
};

extern template class SetOfPolygonsOp<QPolygon>;
extern template class SetOfPolygonsOp<QPolygonF>;
