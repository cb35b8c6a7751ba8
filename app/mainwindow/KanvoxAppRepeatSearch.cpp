// Finding the repeat of the current layer: the exact and the sampled search.
#include "mainwindow/RepeatSearch.h"

#include "image/KanvoxImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace repeatsearch {

namespace {

// Each approximate pass stops sampling once this much time has gone.
constexpr int64_t kBudgetMs = 1000;
// Further draws for a line that was sampled already.
constexpr int kRedraws = 100;
// The largest distance of two colours over three channels.
constexpr uint16_t kFarApart = 765;

// Sum of the distances of n pixel pairs, p and q advancing by step bytes.
uint64_t sumDistance(const uint8_t* p, const uint8_t* q, int64_t step, int n, int bytesPerPixel,
                     const PixelDistance& distance)
{
    uint64_t s = 0;
    if (distance.table) {
        for (int i = 0; i < n; ++i, p += step, q += step)
            s += distance.table[unsigned(*p) << 8 | *q];
        return s;
    }
    for (int i = 0; i < n; ++i, p += step, q += step)
        for (int c = 0; c < bytesPerPixel; ++c)
            s += unsigned(std::abs(int(p[c]) - int(q[c])));
    return s * uint64_t(distance.weight);
}

// One sampled pass over `lines` lines of length `side`; lineSum(line, d)
// is the distance sum of the line against itself shifted by d.
template <class LineSum>
int approximatePass(int side, int lines, const LineSum& lineSum, const SearchClock& clock,
                    const std::function<int()>& rand15)
{
    if (side <= 9 || lines < 1)
        return side;
    const int first = side / 3;
    const int64_t threshold = (int64_t(19) * side) / 20;
    std::vector<uint32_t> score;
    std::vector<char> sampled;
    try {
        score.assign(size_t(side - first), 0);
        sampled.assign(size_t(lines), 0);
    } catch (const std::bad_alloc&) {
        return side;
    }
    clock.restart();
    for (int round = 0; round < lines; ++round) {
        if (clock.elapsed() > kBudgetMs)
            break;
        int line = rand15() % lines;
        for (int k = 0; k < kRedraws && sampled[size_t(line)]; ++k)
            line = rand15() % lines;
        if (sampled[size_t(line)]) {
            line = 0;
            while (sampled[size_t(line)])
                ++line;
        }
        sampled[size_t(line)] = 1;
        for (int d = first; d < side; ++d)
            score[size_t(d - first)] += uint32_t(lineSum(line, d) / uint64_t(side - d));
    }
    int best = first;
    for (int d = first + 1; d < side; ++d)
        if (score[size_t(d - first)] < score[size_t(best - first)])
            best = d;
    return best < threshold ? best : side;
}

// The smallest offset 1 .. side - 1 that matches(d) accepts, else side.
template <class Matches>
int exactPass(int side, const Matches& matches)
{
    for (int d = 1; d < side; ++d)
        if (matches(d))
            return d;
    return side;
}

} // namespace

bool gridOf(const KanvoxImage& image, int width, int height, std::vector<uint8_t>& scratch, PixelGrid& grid)
{
    if (image.isNull() || width < 1 || height < 1 || width > image.width() || height > image.height())
        return false;
    grid = PixelGrid();
    grid.width = width;
    grid.height = height;
    switch (image.type()) {
    case CMAP:
    case GREYSCALE:
        grid.bytesPerPixel = 1;
        break;
    case TRUE_COL:
        grid.bytesPerPixel = 3;
        break;
    case RGBA:
        grid.bytesPerPixel = 4;
        break;
    case BILEVEL: {
        try {
            scratch.assign(size_t(width) * size_t(height), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int y = 0; y < height; ++y) {
            const uint8_t* bits = image.scanLine(y);
            uint8_t* out = scratch.data() + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x)
                out[x] = (bits[x / 8] >> (7 - (x & 7))) & 1 ? 255 : 0; // first pixel in the high bit
        }
        grid.pixels = scratch.data();
        grid.stride = width;
        grid.bytesPerPixel = 1;
        return true;
    }
    default:
        return false;
    }
    if (int64_t(image.bytesPerLine()) < int64_t(width) * grid.bytesPerPixel)
        return false;
    grid.pixels = image.scanLine(0);
    grid.stride = image.bytesPerLine();
    return true;
}

bool distanceOf(const KanvoxImage& image, std::vector<uint16_t>& table, PixelDistance& distance)
{
    distance = PixelDistance();
    switch (image.type()) {
    case CMAP: {
        try {
            table.assign(size_t(256) * 256, kFarApart);
        } catch (const std::bad_alloc&) {
            return false;
        }
        const int n = std::min(std::max(image.numColors(), 0), 256);
        const QRgb* colours = image.colorTable();
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 256; ++j) {
                uint16_t& e = table[size_t(i) << 8 | size_t(j)];
                if (i == j)
                    e = 0;
                else if (i < n && j < n)
                    e = uint16_t(std::abs(qRed(colours[i]) - qRed(colours[j])) +
                                 std::abs(qGreen(colours[i]) - qGreen(colours[j])) +
                                 std::abs(qBlue(colours[i]) - qBlue(colours[j])));
            }
        distance.table = table.data();
        return true;
    }
    case GREYSCALE:
    case BILEVEL:
        distance.weight = 3;
        return true;
    default:
        distance.weight = 1;
        return true;
    }
}

QSize findExactRepeat(const PixelGrid& g)
{
    const int bpp = g.bytesPerPixel;
    // The line that refuted the last offset is tried first for the next:
    // a design with a plain ground and one motif refutes each offset there
    // instead of after comparing all the plain lines.
    int witness = 0;
    auto everyLine = [&witness](int lines, const auto& same) {
        if (witness >= lines)
            witness = 0;
        if (!same(witness))
            return false;
        for (int y = 0; y < lines; ++y)
            if (y != witness && !same(y)) {
                witness = y;
                return false;
            }
        return true;
    };
    const int repX = exactPass(g.width, [&](int d) {
        const size_t n = size_t(g.width - d) * size_t(bpp);
        return everyLine(g.height, [&](int y) {
            const uint8_t* row = g.row(y);
            return std::memcmp(row, row + size_t(d) * size_t(bpp), n) == 0;
        });
    });
    // Columns 0 .. repX - 1 shifted down by d: row y against row y + d over
    // the first repX pixels.
    const size_t n = size_t(repX) * size_t(bpp);
    witness = 0;
    const int repY = exactPass(g.height, [&](int d) {
        return everyLine(g.height - d, [&](int y) { return std::memcmp(g.row(y), g.row(y + d), n) == 0; });
    });
    return QSize(repX, repY);
}

QSize findApproximateRepeat(const PixelGrid& g, const PixelDistance& distance, const SearchClock& clock,
                            const std::function<int()>& rand15)
{
    const int bpp = g.bytesPerPixel;
    const int repX = approximatePass(
        g.width, g.height,
        [&](int y, int d) {
            const uint8_t* row = g.row(y);
            return sumDistance(row, row + int64_t(d) * bpp, bpp, g.width - d, bpp, distance);
        },
        clock, rand15);
    const int repY = approximatePass(
        g.height, repX,
        [&](int x, int d) {
            const uint8_t* top = g.row(0) + int64_t(x) * bpp;
            return sumDistance(top, top + int64_t(d) * g.stride, g.stride, g.height - d, bpp, distance);
        },
        clock, rand15);
    return QSize(repX, repY);
}

} // namespace repeatsearch
