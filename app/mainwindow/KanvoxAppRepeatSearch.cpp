// Finding the repeat of the current layer: the exact and the sampled search.
#include "mainwindow/RepeatSearch.h"

#include "image/KanvoxImage.h"
#include "image/RowBands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace repeatsearch {

namespace {

// Each approximate pass stops sampling once this much time has gone.
constexpr int64_t kBudgetMs = 1000;
// Further draws for a line that was sampled already.
constexpr int kRedraws = 100;
// The largest distance of two colours over three channels.
constexpr uint16_t kFarApart = 765;

// Sum of |a[i] - b[i]| over n bytes.
uint64_t byteDistance(const uint8_t* a, const uint8_t* b, int64_t n)
{
    uint64_t s = 0;
    int64_t i = 0;
#if defined(__SSE2__)
    // Each psadbw adds up eight byte differences into a 64-bit lane.
    __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
    for (; i + 32 <= n; i += 32) {
        s0 = _mm_add_epi64(s0, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16))));
    }
    if (i + 16 <= n) {
        s0 = _mm_add_epi64(s0, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
        i += 16;
    }
    s0 = _mm_add_epi64(s0, s1);
    s = uint64_t(_mm_cvtsi128_si64(s0)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s0, s0)));
#endif
    for (; i < n; ++i)
        s += unsigned(std::abs(int(a[i]) - int(b[i])));
    return s;
}

// Sum of table[p[i] << 8 | q[i]] over n index pairs.
uint64_t tableDistance(const uint8_t* p, const uint8_t* q, int n, const uint16_t* table)
{
    uint64_t s0 = 0, s1 = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += unsigned(table[unsigned(p[i]) << 8 | q[i]]) + table[unsigned(p[i + 1]) << 8 | q[i + 1]];
        s1 += unsigned(table[unsigned(p[i + 2]) << 8 | q[i + 2]]) + table[unsigned(p[i + 3]) << 8 | q[i + 3]];
    }
    for (; i < n; ++i)
        s0 += table[unsigned(p[i]) << 8 | q[i]];
    return s0 + s1;
}

// The n pixels of Bpp bytes from p down, stride apart, side by side into out.
template <int Bpp>
void copyColumn(const uint8_t* p, int64_t stride, int n, uint8_t* out)
{
    for (int y = 0; y < n; ++y, p += stride, out += Bpp)
        std::memcpy(out, p, Bpp);
}

// One sampled pass over `lines` lines of length `side`; lineOf(line) gives
// the line's pixels side by side.
template <class LineOf>
int approximatePass(int side, int lines, int bytesPerPixel, const PixelDistance& distance, const LineOf& lineOf,
                    const SearchClock& clock, const std::function<int()>& rand15)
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
        addLineScores(lineOf(line), side, bytesPerPixel, distance, score.data());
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

void addLineScores(const uint8_t* line, int side, int bytesPerPixel, const PixelDistance& distance, uint32_t* score)
{
    if (side < 1)
        return;
    const int first = side / 3;
    const int count = side - first;
    // The k-th candidate is taken from alternate ends, the long sums of the
    // small offsets beside the short ones of the large: equal runs of k are
    // then about equal work, whichever thread takes them.
    auto offsetOf = [first, count](int k) { return first + (k & 1 ? count - 1 - k / 2 : k / 2); };
    const int64_t pairs = int64_t(count) * (count + 1) / 2;
    const int64_t work = distance.table ? pairs : pairs * bytesPerPixel / 16;
    rowbands::forEachBand(count, work, [&](int from, int end) {
        for (int k = from; k < end; ++k) {
            const int d = offsetOf(k);
            const int n = side - d;
            const uint8_t* shifted = line + int64_t(d) * bytesPerPixel;
            const uint64_t sum = distance.table
                                     ? tableDistance(line, shifted, n, distance.table)
                                     : byteDistance(line, shifted, int64_t(n) * bytesPerPixel) * uint64_t(distance.weight);
            score[d - first] += uint32_t(sum / uint64_t(n));
        }
    });
}

QSize findApproximateRepeat(const PixelGrid& g, const PixelDistance& distance, const SearchClock& clock,
                            const std::function<int()>& rand15)
{
    const int bpp = g.bytesPerPixel;
    const int repX = approximatePass(
        g.width, g.height, bpp, distance, [&](int y) { return g.row(y); }, clock, rand15);
    // A column is copied out first: its sums then read it side by side.
    std::vector<uint8_t> column;
    try {
        column.resize(size_t(g.height) * size_t(bpp));
    } catch (const std::bad_alloc&) {
        return QSize(repX, g.height);
    }
    const int repY = approximatePass(
        g.height, repX, bpp, distance,
        [&](int x) {
            const uint8_t* p = g.row(0) + int64_t(x) * bpp;
            switch (bpp) {
            case 1:
                copyColumn<1>(p, g.stride, g.height, column.data());
                break;
            case 3:
                copyColumn<3>(p, g.stride, g.height, column.data());
                break;
            case 4:
                copyColumn<4>(p, g.stride, g.height, column.data());
                break;
            default:
                for (int y = 0; y < g.height; ++y)
                    std::memcpy(column.data() + size_t(y) * size_t(bpp), p + y * g.stride, size_t(bpp));
                break;
            }
            return static_cast<const uint8_t*>(column.data());
        },
        clock, rand15);
    return QSize(repX, repY);
}

} // namespace repeatsearch
