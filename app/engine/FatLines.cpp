// Fat lines: the left pixel of every diagonal step of the coverage is
// filled, so that drawn lines are 4-connected.
#include "engine/KanvoxDraw.h"

#include "raster/KanvoxSpansImageSet.h"

#include <QPainter>

#include <algorithm>
#include <vector>

namespace {

// Bits run LSB first: x = 10 is bit 2 of byte 1. Coordinates must lie inside the image.
bool bitAt(const QImage &img, int x, int y)
{
    return img.constScanLine(y)[x >> 3] & (1u << (x & 7));
}

// scanLine detaches a shared QImage before the write, so other copies keep their pixels.
void setBit(QImage &img, int x, int y)
{
    img.scanLine(y)[x >> 3] |= uchar(1u << (x & 7));
}

} // namespace

void KanvoxDraw::fattenLines(QImage &bitmap, QPainter *painter, int xOffset, int yOffset, bool copyBack,
                             QImage *copyBackImage)
{
    if (bitmap.format() != QImage::Format_MonoLSB)
        return;
    const int w = bitmap.width(), h = bitmap.height();
    // A painter takes precedence over the image. Only the image branch needs the bounds test,
    // because it writes memory directly.
    auto added = [&](int x, int y) {
        setBit(bitmap, x, y);
        if (!copyBack)
            return;
        const int tx = xOffset + x, ty = yOffset + y;
        if (painter) {
            painter->drawPoint(tx, ty);
        } else if (copyBackImage && copyBackImage->format() == QImage::Format_MonoLSB && tx >= 0 && ty >= 0 &&
                   tx < copyBackImage->width() && ty < copyBackImage->height()) {
            setBit(*copyBackImage, tx, ty);
        }
    };
    // Fills in place, so later windows see earlier additions. With (4,2) and (5,3) set and the
    // other two clear, (4,3) is filled; with (5,2) and (4,3) set, (4,2) is.
    for (int i = 0; i + 1 < h; ++i)
        for (int j = 0; j + 1 < w; ++j) {
            const bool a = bitAt(bitmap, j, i), b = bitAt(bitmap, j + 1, i);
            const bool c = bitAt(bitmap, j, i + 1), d = bitAt(bitmap, j + 1, i + 1);
            if (a && d && !b && !c)
                added(j, i + 1);
            else if (b && c && !a && !d)
                added(j, i);
        }
}

void KanvoxDraw::fattenSpansImageSet(KanvoxSpansImageSet &set)
{
    const int W = set.width(), H = set.height();
    if (W <= 0 || H <= 0)
        return;
    // marks[k][x] == r means that some image of the set covers column x in row r. Storing row
    // numbers makes clearing unnecessary when a buffer is reused two rows later.
    std::vector<int32_t> marks[2] = {std::vector<int32_t>(size_t(W), -1), std::vector<int32_t>(size_t(W), -1)};
    std::vector<Scanline *> lines[2];
    int32_t lineRow[2] = {-1, -1};
    for (int r = 0; r < H; ++r) {
        const int k = r & 1;
        lines[k].clear();
        lineRow[k] = r;
        for (const auto &entry : set.images()) {
            KanvoxSpansImage *img = entry.second.get();
            // Rows outside the allocated ones are empty: skipped before the
            // writing row(r) would allocate them.
            if (!img || r >= img->height() || size_t(r) < img->firstRowAllocated() ||
                size_t(r) >= img->rowsAllocated())
                continue;
            Scanline &sl = img->row(r);
            if (sl.isEmpty())
                continue;
            lines[k].push_back(&sl);
            for (const HorizontalSlab &s : sl)
                for (int x = std::max(0, s.minx), e = std::min(W - 1, s.maxx); x <= e; ++x)
                    marks[k][size_t(x)] = r;
        }
        if (r == 0)
            continue;
        // The even-numbered row is tested first, then the odd-numbered one.
        for (int t = 0; t < 2; ++t) {
            const int o = 1 - t;
            const int32_t yt = lineRow[t], yo = lineRow[o];
            for (Scanline *sl : lines[t]) {
                // Additions are collected first, because an insert would change the slabs being
                // walked.
                std::vector<int> add;
                for (const HorizontalSlab &s : sl->slabs()) {
                    const int x1 = s.minx;
                    if (x1 <= 0 || x1 > W)
                        continue;
                    const int p = x1 - 1;
                    // With slab 3..4 in row 0 and 5..7 in row 1, p is 4: uncovered in row 1,
                    // covered in row 0, and column 5 is free in row 0, so row 1 gains pixel 4.
                    if (marks[t][size_t(p)] != yt && marks[o][size_t(p)] == yo &&
                        (x1 == W || marks[o][size_t(x1)] != yo)) {
                        // Marked at once, so that no other slab or image adds p again.
                        marks[t][size_t(p)] = yt;
                        add.push_back(p);
                    }
                }
                // One-pixel slabs merge with the slabs they touch.
                for (int p : add)
                    sl->insert(HorizontalSlab{yt, p, p});
            }
        }
    }
}
