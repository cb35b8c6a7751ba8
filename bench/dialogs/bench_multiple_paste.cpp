// Multiple paste of a 100 x 100 masked source, 50 x 50 copies as a brick
// repeat with mirrored copies, beside QPainter drawing the same copies and
// wrap pieces into an ARGB32 image (and a 1-bit mask) of the result's size.
#include "dialogs/MultiplePasteLayout.h"
#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <vector>

namespace {

constexpr int side = 100, copies = 50, shift = 37;

// A disc of radius 50 about (50, 50), its rim left out, joined to a strip ten columns wide at the
// left. The strip has no partner at the right, so mirroring left to right changes the mask as well
// as the colours.
bool inMotif(int x, int y)
{
    const int dx = x - side / 2, dy = y - side / 2;
    return dx * dx + dy * dy < (side / 2) * (side / 2) || x < 10;
}

QImage motifMask()
{
    QImage m = newMonoMask(side, side);
    m.fill(0);
    // Bits fill each byte from the least significant up, matching the MonoLSB mask painted by the
    // QPainter case: x = 10 sets bit 2 of byte 1.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (inMotif(x, y))
                m.scanLine(y)[x >> 3] |= uchar(1 << (x & 7));
    return m;
}

QRgb motifColour(int x, int y)
{
    return qRgba(x * 2, y * 2, (x ^ y) & 255, 255);
}

KanvoxImage motif(int depth)
{
    KanvoxImage img;
    img.create(side, side, depth);
    // An 8-bit source holds indices and needs a table for its colours. Any other depth is written
    // below as 32-bit words, so it must have four bytes a pixel.
    if (depth == 8) {
        QRgb table[256];
        for (int i = 0; i < 256; ++i)
            table[i] = qRgb(i, 255 - i, (i * 3) & 255);
        img.setColorTable(table, 256);
    }
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            if (depth == 8)
                img.scanLine(y)[x] = uint8_t((x + y) & 255);
            else
                reinterpret_cast<uint32_t *>(img.scanLine(y))[x] = motifColour(x, y);
        }
    return img;
}

std::vector<Tile> mirroredGrid()
{
    std::vector<Tile> tiles(size_t(copies) * copies);
    // The two low bits of the index choose the mirroring: plain, horizontal, vertical, both, then
    // again. Row 1 starts at index 50, and 50 % 4 is 2, so it begins with a vertical mirror.
    for (size_t i = 0; i < tiles.size(); ++i) {
        tiles[i].mirrorHor = i & 1;
        tiles[i].mirrorVert = (i >> 1) & 1;
    }
    return tiles;
}

MultiplePasteSettings brick()
{
    MultiplePasteSettings s;
    s.nx = s.ny = copies;
    s.distanceMode = 1;
    s.repMode = 1;
    s.ox = shift;
    return s;
}

// Arg 8: an indexed source, 32: RGBA.
void BM_MultiplePaste(benchmark::State &state)
{
    const KanvoxImage src = motif(int(state.range(0)));
    const QImage mask = motifMask();
    const std::vector<Tile> tiles = mirroredGrid();
    const MultiplePasteSettings s = brick();
    for (auto _ : state) {
        KanvoxImage out;
        QImage outMask;
        benchmark::DoNotOptimize(layOutMultiplePaste(s, src, mask, tiles, nullptr, out, outMask));
        benchmark::DoNotOptimize(out.bits());
    }
    state.counters["pixels"] = double(side) * copies * side * copies;
}
BENCHMARK(BM_MultiplePaste)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MultiplePasteQPainter(benchmark::State &state)
{
    QImage img(side, side, QImage::Format_ARGB32);
    // Alpha 0 outside the motif lets the painter's default source-over blending leave the cleared
    // background there.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            img.setPixel(x, y, inMotif(x, y) ? motifColour(x, y) : 0u);
    const QImage mask = motifMask();
    const std::vector<Tile> tiles = mirroredGrid();
    const int W = side * copies, H = side * copies;
    for (auto _ : state) {
        // The index is 2 * horizontal + vertical, as orient computes it, so the order here must
        // follow that formula. Making the variants counts as timed work.
        const QImage variants[4] = {img, img.mirrored(false, true), img.mirrored(true, false),
                                    img.mirrored(true, true)};
        const QImage maskVariants[4] = {mask, mask.mirrored(false, true), mask.mirrored(true, false),
                                        mask.mirrored(true, true)};
        QImage out(W, H, QImage::Format_ARGB32);
        out.fill(0);
        QImage outMask(W, H, QImage::Format_MonoLSB);
        outMask.fill(0);
        {
            // This scope ends both painters before the pixels of their images are read below.
            QPainter p(&out);
            QPainter pm(&outMask);
            int s = 0;
            for (int r = 0; r < copies; ++r) {
                const int y = r * side;
                // The offset builds up from row to row and wraps at one tile: 0, 37, 74, then 111
                // % 100 = 11.
                if (r > 0)
                    s = (s + shift) % side;
                auto orient = [&](int c) {
                    const Tile &t = tiles[size_t(r) * copies + c];
                    return 2 * t.mirrorHor + t.mirrorVert;
                };
                // The image edge cuts the last copy, and its lost columns reappear at the left.
                // With s = 37 that copy starts at 4937 and shows 63 columns; its columns 63 to 99
                // are drawn here at 0 to 36.
                if (s != 0) {
                    const int k = orient(copies - 1);
                    p.drawImage(0, y, variants[k], side - s, 0, s, side);
                    pm.drawImage(0, y, maskVariants[k], side - s, 0, s, side);
                }
                for (int c = 0; c < copies; ++c) {
                    const int k = orient(c);
                    p.drawImage(s + c * side, y, variants[k]);
                    pm.drawImage(s + c * side, y, maskVariants[k]);
                }
            }
        }
        benchmark::DoNotOptimize(out.bits());
        benchmark::DoNotOptimize(outMask.bits());
    }
    state.counters["pixels"] = double(W) * H;
}
BENCHMARK(BM_MultiplePasteQPainter)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
