// Icon of a 4000 x 3000 and of a 1600 x 1200 image (the size of a camera
// picture the browser lists, decoded) at 120 pixels, beside QImage's smooth
// scaling of the same pixels. The argument is the image width.
//
//   bench_kiconio_icons --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kiconio.h"

namespace {

const int ICON = 120;

// Multiplying before dividing keeps the 4:3 ratio exact in integers: 4000 gives 3000 and 1600
// gives 1200.
int heightOf(int w)
{
    return w * 3 / 4;
}

// Gradients with a woven-looking stripe pattern and some noise.
std::vector<unsigned char> makeRgb(int W)
{
    const int H = heightOf(W);
    std::vector<unsigned char> v((size_t)W * H * 3);
    uint32_t s = 7;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            s = s * 1664525u + 1013904223u;
            unsigned char *p = &v[((size_t)y * W + x) * 3];
            // Cells of 9 x 7 pixels alternate between 0 and 40. The ramps leave room for this and
            // the noise: red peaks at 199 + 40 = 239 and blue bottoms out at 100 - 40 = 60, so no
            // channel wraps.
            int stripe = ((x / 9 + y / 7) & 1) * 40;
            p[0] = (unsigned char)(x * 200 / W + stripe);
            p[1] = (unsigned char)(y * 200 / H + (s >> 29));
            p[2] = (unsigned char)((x + y) * 100 / (W + H) + 100 - stripe);
        }
    return v;
}

// Both pictures are built on the first call, whichever width is asked for, and live until exit, so
// callers may keep pointers into them. W must be 4000 or 1600: other widths get the 1600 picture,
// whose size would not match.
const std::vector<unsigned char> &rgbPixels(int W)
{
    static const std::vector<unsigned char> large = makeRgb(4000);
    static const std::vector<unsigned char> camera = makeRgb(1600);
    return W == 4000 ? large : camera;
}

const std::vector<unsigned char> &indexPixels()
{
    const int W = 4000, H = 3000;
    // The mask keeps every index in 0..63, so only the first 64 entries of a colour table matter.
    static std::vector<unsigned char> px = [] {
        std::vector<unsigned char> v((size_t)W * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                v[(size_t)y * W + x] = (unsigned char)((x / 13 * 7 + y / 11 * 3) & 63);
        return v;
    }();
    return px;
}

// Holds one context, directory job and load job for a benchmark's whole run. Each is initialised
// from the one before, so the order in the constructor matters. The job points into this same
// object (dir, colors), so an Icons must not be copied or moved.
struct Icons {
    Icons()
    {
        ctx = browseIO_new();
        browseIO_setImageIconSize(ctx, ICON);
        browseIOLoadDirJob_init(&dir, ctx);
        browseIOLoadJob_init(&job, &dir);
        // The casts keep the low 8 bits: entry 63 has blue 567, stored as 55. The QImage benchmark
        // masks its table to the same colours.
        for (int i = 0; i < 256; i++)
            colors[i] = BrowseColorEntry{(unsigned char)(i * 4), (unsigned char)(255 - i * 3), (unsigned char)(i * 9),
                                         0, 0, 0, {0, 0}};
        job.iconColorMap = colors;
    }
    ~Icons()
    {
        // Cleared before the cleanup, which must not reach pixels owned by the static vectors.
        job.imageData = nullptr; // borrowed
        freeImageI(&info);
        browseIOLoadJob_cleanup(&job);
        browseIO_delete(ctx);
    }
    // Stores only the pointer, so px must outlive the job's use of it. The stride is in bytes: 3 *
    // W for type 2, W for type 1.
    void use(int type, const std::vector<unsigned char> &px, int W, int H, int stride)
    {
        job.imageData = const_cast<unsigned char *>(px.data());
        job.imageType = (unsigned char)type;
        job.imageWidth = W;
        job.imageHeight = H;
        job.stride = stride;
        info.width = W;
        info.height = H;
    }
    BrowseIO *ctx;
    BrowseIOLoadDirJob dir;
    BrowseIOLoadJob job;
    BrowseColorEntry colors[256];
    imageInfo info{};
};

// FNV-1a of the icon's compressed bytes and colour map, to compare builds.
uint32_t iconDigest(const imageInfo &info)
{
    uint32_t h = 2166136261u;
    // The hash carries on from one call to the next, so the digest depends on the data followed by
    // the map, at 3 bytes a colour.
    auto add = [&](const unsigned char *p, size_t n) {
        for (size_t i = 0; i < n; i++)
            h = (h ^ p[i]) * 16777619u;
    };
    if (info.iconData)
        add(info.iconData, info.iconDataLength);
    if (info.colorMap)
        add(info.colorMap, 3 * (size_t)info.colorMapCount);
    return h;
}

void BM_MakeIconRGB(benchmark::State &state)
{
    const int W = (int)state.range(0);
    Icons icons;
    icons.use(2, rgbPixels(W), W, heightOf(W), 3 * W);
    for (auto _ : state)
        benchmark::DoNotOptimize(makeIconFromLoadedImage(&icons.job, &icons.info));
    // Runs after the timed loop, on the icon the last iteration left in info.
    state.SetLabel("icon digest " + std::to_string(iconDigest(icons.info)));
}

void BM_MakeIconIndexed(benchmark::State &state)
{
    const int W = 4000, H = 3000;
    Icons icons;
    icons.use(1, indexPixels(), W, H, W);
    for (auto _ : state)
        benchmark::DoNotOptimize(makeIconFromLoadedImage(&icons.job, &icons.info));
}

void BM_QImageScaledRGB(benchmark::State &state)
{
    const int W = (int)state.range(0);
    // Wraps the static pixels without copying them. The row length is passed because QImage
    // otherwise assumes rows padded to 4 bytes.
    QImage img(rgbPixels(W).data(), W, heightOf(W), 3 * W, QImage::Format_RGB888);
    for (auto _ : state) {
        // Keeping the aspect ratio makes the 4:3 picture 120 x 90 within the square.
        QImage small = img.scaled(ICON, ICON, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(small.constBits());
    }
}

void BM_QImageScaledIndexed(benchmark::State &state)
{
    const int W = 4000, H = 3000;
    QImage img(indexPixels().data(), W, H, W, QImage::Format_Indexed8);
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; i++)
        table[i] = qRgb(i * 4 & 255, (255 - i * 3) & 255, i * 9 & 255);
    img.setColorTable(table);
    for (auto _ : state) {
        QImage small = img.scaled(ICON, ICON, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(small.constBits());
    }
}

} // namespace

BENCHMARK(BM_MakeIconRGB)->Arg(4000)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageScaledRGB)->Arg(4000)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeIconIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageScaledIndexed)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
