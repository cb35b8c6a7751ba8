// Finding the repeat of an image: the smallest tile that it repeats, exactly
// or approximately. Free of the window so that tests and benchmarks can run
// the searches on their own images.
#pragma once

#include "image/KanvoxImage.h"

#include <QSize>

#include <cstdint>
#include <functional>
#include <vector>

namespace repeatsearch {

// Pixels to compare: rows of width x bytesPerPixel bytes, stride apart.
// Equal pixels have equal bytes.
struct PixelGrid {
    const uint8_t* pixels = nullptr;
    int64_t stride = 0;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;

    const uint8_t* row(int y) const { return pixels + int64_t(y) * stride; }
};

// How the approximate search measures the distance of two pixels: through
// a 256 x 256 table of index pairs (one byte per pixel), or as the sum of
// the absolute byte differences times weight.
struct PixelDistance {
    const uint16_t* table = nullptr;
    int weight = 1;
};

// A grid over the top-left width x height pixels of an image, the way the
// searches see it. Bilevel images are spread to one byte per pixel in
// scratch (0 or 255). False for a null image, an unknown type or a size
// beyond the image.
bool gridOf(const KanvoxImage& image, int width, int height, std::vector<uint8_t>& scratch, PixelGrid& grid);

// The distance of the image's type: for indexed images the colour distance
// |dR| + |dG| + |dB| of the table entries (an index beyond the table is
// 765 from every other index and 0 from itself), written into table;
// greyscale and bilevel by value on the scale of three channels; RGB and
// RGBA over all their bytes. False when the table cannot be allocated.
bool distanceOf(const KanvoxImage& image, std::vector<uint16_t>& table, PixelDistance& distance);

// Smallest horizontal period (every row equals itself shifted by it) and
// then the smallest vertical period of the columns 0 .. horizontal - 1;
// width or height when there is none. Offsets are tried in increasing order
// and the first that matches everywhere ends the pass.
QSize findExactRepeat(const PixelGrid& grid);

// Milliseconds since the clock's pass started; restart starts it again.
struct SearchClock {
    std::function<void()> restart;
    std::function<int64_t()> elapsed;
};

// The sampled search: rows (then columns) drawn at random through rand15
// (0 .. 32767), each pass stopping to sample once its clock passes
// 1000 ms. A candidate offset must beat 19/20 of the side to be taken.
QSize findApproximateRepeat(const PixelGrid& grid, const PixelDistance& distance, const SearchClock& clock,
                            const std::function<int()>& rand15);

// One sampled line of the search: line holds side pixels of bytesPerPixel
// bytes side by side (one byte with a table). For every candidate offset
// d = side / 3 .. side - 1 adds the distance sum of the line against itself
// shifted by d, divided by side - d, to score[d - side / 3]. The candidates
// are shared out between threads, each sum worked out whole by one of them:
// the scores never depend on how many threads there were.
void addLineScores(const uint8_t* line, int side, int bytesPerPixel, const PixelDistance& distance, uint32_t* score);

} // namespace repeatsearch
