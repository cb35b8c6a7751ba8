// An oversampled spans canvas of random runs, as the coverage reads of
// previews and draws take it. Header only: a test links the raster library
// itself.
#pragma once

#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImageSet.h"

#include <algorithm>
#include <functional>
#include <random>

namespace testsupport {

// Sets the canvas to width x pixels pixels of n x n samples and fills it.
// A pixel row, by a roll of three, is either one sub-row repeated n times
// (the roll 0) or sub-rows of up to three random runs each, which touch,
// overlap, cross pixels and fill them. On the rows of the roll 1, `first`,
// where given, adds runs of its own to each sub-row r of the pixel row y
// before the random ones.
inline void fillRandomCanvas(DrawingCanvas &canvas, std::mt19937 &rng, int n, int width, int pixels,
                             const std::function<void(KanvoxSpansImage &, int r, int y)> &first = nullptr)
{
    canvas.spansImageSetInUse = true;
    canvas.oversampling = n;
    canvas.spansImageSet.reset(width * n, pixels * n);
    KanvoxSpansImage *img = canvas.spansImageSet.imageFor(TileTransform());
    for (int y = 0; y < pixels; ++y) {
        const int kind = int(rng() % 3);
        for (int r = y * n; r < y * n + n; ++r) {
            if (kind == 0 && r > y * n) {
                for (const HorizontalSlab &h : img->row(r - 1))
                    img->row(r).insert(HorizontalSlab(r, h.minx, h.maxx));
                continue;
            }
            if (kind == 1 && first)
                first(*img, r, y);
            for (int k = int(rng() % 4); k > 0; --k) {
                const int a = int(rng() % unsigned(width * n)), len = int(rng() % unsigned(3 * n));
                img->row(r).insert(HorizontalSlab(r, a, std::min(a + len, width * n - 1)));
            }
        }
    }
}

} // namespace testsupport
