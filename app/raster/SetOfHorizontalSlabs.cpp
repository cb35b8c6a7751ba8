#include "raster/SetOfHorizontalSlabs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void SetOfHorizontalSlabs::add(const HorizontalSlab &s)
{
    if (slabs.empty()) {
        bbox.set(s.minx, s.y, s.maxx, s.y);
    } else {
        bbox.xmin = std::min(bbox.xmin, s.minx);
        bbox.xmax = std::max(bbox.xmax, s.maxx);
        bbox.ymin = std::min(bbox.ymin, s.y);
        bbox.ymax = std::max(bbox.ymax, s.y);
    }
    slabs.push_back(s);
}

void SetOfHorizontalSlabs::clear()
{
    slabs.clear();
    bbox = AxisParallelRect();
}

// Row by row, 64 pixels at a time: clear words are skipped, runs are found
// from their first and last bits.
void SetOfHorizontalSlabs::fromMonoImage(const QImage &img, QPoint offset)
{
    clear();
    convex = false;
    if (img.format() != QImage::Format_MonoLSB)
        return;
    const int w = img.width(), h = img.height();
    const int rowBytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y) {
        const uchar *line = img.constScanLine(y);
        int start = -1;
        for (int base = 0; base < w; base += 64) {
            const int bytes = std::min(8, rowBytes - base / 8);
            uint64_t word = 0;
            std::memcpy(&word, line + base / 8, size_t(bytes));
            const int bits = std::min(64, w - base);
            if (bits < 64)
                word &= (uint64_t(1) << bits) - 1;
            int bit = 0;
            while (bit < bits) {
                if (start < 0) {
                    const uint64_t rest = word >> bit;
                    if (!rest)
                        break;
                    bit += __builtin_ctzll(rest);
                    start = base + bit;
                } else {
                    const uint64_t rest = ~word >> bit;
                    if (!rest || bit + __builtin_ctzll(rest) >= bits)
                        break;
                    bit += __builtin_ctzll(rest);
                    add(y + offset.y(), start + offset.x(), base + bit - 1 + offset.x());
                    start = -1;
                }
            }
        }
        if (start >= 0)
            add(y + offset.y(), start + offset.x(), w - 1 + offset.x());
    }
}

void SetOfHorizontalSlabs::normalize()
{
    if (slabs.empty())
        return;
    std::sort(slabs.begin(), slabs.end(), [](const HorizontalSlab &a, const HorizontalSlab &b) {
        if (a.y != b.y)
            return a.y < b.y;
        if (a.minx != b.minx)
            return a.minx < b.minx;
        return a.maxx < b.maxx;
    });
    size_t out = 0;
    for (size_t i = 1; i < slabs.size(); ++i) {
        HorizontalSlab &cur = slabs[out];
        const HorizontalSlab &s = slabs[i];
        if (s.y == cur.y && int64_t(s.minx) <= int64_t(cur.maxx) + 1) {
            cur.maxx = std::max(cur.maxx, s.maxx);
        } else {
            slabs[++out] = s;
        }
    }
    slabs.resize(out + 1);
}

void SetOfHorizontalSlabs::addRectangleRows(int x1, int y1, int x2, int y2, QPoint p)
{
    add(y2 + p.y(), x1 + p.x(), x2 + p.x());
    add(y1 + p.y(), x1 + p.x(), x2 + p.x());
}

void SetOfHorizontalSlabs::addHollowRectangleRows(int x1, int y1, int x2, int y2, QPoint p, int factoryBottom)
{
    if (x2 - x1 > 8 && y2 + 3 < factoryBottom) {
        add(y2 + p.y(), x1 + p.x(), x1 + p.x() + 4);
        add(y1 + p.y(), x1 + p.x(), x1 + p.x() + 4);
        add(y2 + p.y(), x2 + p.x() - 4, x2 + p.x());
        add(y1 + p.y(), x2 + p.x() - 4, x2 + p.x());
    } else {
        addRectangleRows(x1, y1, x2, y2, p);
    }
}

std::ostream &operator<<(std::ostream &os, const SetOfHorizontalSlabs &s)
{
    os << "SetOfHorizontalSlabs{\n";
    for (const HorizontalSlab &h : s.slabs)
        os << " " << h << "\n";
    return os << "}";
}
