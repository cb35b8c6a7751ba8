// For every covered pixel of a spans image set, the squared Euclidean
// distance to the nearest uncovered pixel, held per layer-wide span.
#pragma once

#include "core/Geometry.h"
#include "raster/SpanRows.h"

#include <cstdint>
#include <memory>
#include <vector>

class KanvoxFastAccessRegion;
class KanvoxFastAccessRegionWithFastYLookup;

struct DistanceFieldRequest {
    // Also the distance from the pixel centre to the border of the
    // uncovered area, as doubles, and the nearest uncovered pixel of every
    // pixel corner.
    bool precise = false;
    // Only the covered pixels inside it enter the field; owned.
    KanvoxFastAccessRegion *region = nullptr;

    void init()
    {
        precise = false;
        region = nullptr;
    }
    void release();
};

class DistanceField {
public:
    DistanceField(const AxisParallelRect &rect, bool precise);
    DistanceField(const DistanceField &) = delete;
    DistanceField &operator=(const DistanceField &) = delete;
    ~DistanceField();

    const AxisParallelRect &rect() const { return m_rect; }
    int rowCount() const { return int(m_rows.size()); }
    bool isPrecise() const { return m_precise; }
    const std::vector<DistanceFieldRow> &rows() const { return m_rows; }
    // The row of layer row y, or null outside the rectangle.
    const DistanceFieldRow *row(int y) const;
    // Null where (x, y) is not a pixel of the field.
    const DistanceFieldTypes::PixelRecord *pixel(int x, int y) const;
    const DistanceFieldTypes::PrecisePixelRecord *precisePixel(int x, int y) const;

    // Cuts every span and its source pieces to the region; a span left
    // without pixels becomes empty (maxx = minx - 1). Distances stay.
    void clipToRegion(const KanvoxFastAccessRegionWithFastYLookup &region);
    // Square root of the largest squared distance; 0 without pixels.
    double maxDistance() const;

private:
    friend class KanvoxSpansImageSet;
    struct Envelope {
        std::vector<int64_t> f, zNum, zDen;
        std::vector<int> v;
        int count = 0;
        template <int Step, int Shift>
        void build(const int64_t *val, int n);
        template <int Step, int Shift, bool Wide>
        void buildWith(const int64_t *val, int n);
        // Index of the parabola lowest at x; k walks on with increasing x.
        int nearest(int &k, int64_t x) const
        {
            while (k + 1 < count && zNum[size_t(k) + 1] < x * zDen[size_t(k) + 1])
                ++k;
            return v[size_t(k)];
        }
    };
    struct RowBuffers {
        std::vector<int64_t> g, val, h4;
        std::vector<int32_t> nearRow;
        Envelope env;
    };
    void compute();
    // Returns the span's largest squared distance.
    uint64_t rowPass(const DistanceFieldTypes::Span &s, int y, RowBuffers &b) const;
    struct Nearest {
        uint64_t dist2;
        int32_t x, y;
    };
    // Distances and nearest uncovered pixels of columns first .. first + n - 1
    // of the field row at index r (an uncovered row outside the field).
    void rowNearest(long r, int y, int first, int n, std::vector<Nearest> &out) const;
    // The corner records of span s of the row at index r, once every
    // distance is final.
    void cornerPass(const DistanceFieldTypes::Span &s, size_t r, std::vector<Nearest> (&b)[3]) const;
    const DistanceFieldTypes::Span *spanAt(int x, int y) const;

    AxisParallelRect m_rect;
    bool m_precise = false;
    std::vector<DistanceFieldRow> m_rows;
    const DistanceFieldRequest *m_request = nullptr;
    uint64_t m_maxDist2 = 0;
    std::unique_ptr<DistanceFieldTypes::PixelRecord[]> m_pixels;
    std::unique_ptr<DistanceFieldTypes::PrecisePixelRecord[]> m_precisePixels;
    std::unique_ptr<DistanceFieldTypes::CornerRecord[]> m_corners;
};
