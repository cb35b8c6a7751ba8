// Icon of a 4000 x 3000 image at 120 pixels, beside QImage's smooth scaling
// of the same pixels.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kiconio.h"

namespace {

const int W = 4000, H = 3000, ICON = 120;

// Gradients with a woven-looking stripe pattern and some noise.
const std::vector<unsigned char> &rgbPixels()
{
    static std::vector<unsigned char> px = [] {
        std::vector<unsigned char> v((size_t)W * H * 3);
        uint32_t s = 7;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                s = s * 1664525u + 1013904223u;
                unsigned char *p = &v[((size_t)y * W + x) * 3];
                int stripe = ((x / 9 + y / 7) & 1) * 40;
                p[0] = (unsigned char)(x * 200 / W + stripe);
                p[1] = (unsigned char)(y * 200 / H + (s >> 29));
                p[2] = (unsigned char)((x + y) * 100 / (W + H) + 100 - stripe);
            }
        return v;
    }();
    return px;
}

const std::vector<unsigned char> &indexPixels()
{
    static std::vector<unsigned char> px = [] {
        std::vector<unsigned char> v((size_t)W * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                v[(size_t)y * W + x] = (unsigned char)((x / 13 * 7 + y / 11 * 3) & 63);
        return v;
    }();
    return px;
}

struct Icons {
    Icons()
    {
        ctx = browseIO_new();
        browseIO_setImageIconSize(ctx, ICON);
        browseIOLoadDirJob_init(&dir, ctx);
        browseIOLoadJob_init(&job, &dir);
        for (int i = 0; i < 256; i++)
            colors[i] = BrowseColorEntry{(unsigned char)(i * 4), (unsigned char)(255 - i * 3), (unsigned char)(i * 9),
                                         0, 0, 0, {0, 0}};
        job.iconColorMap = colors;
    }
    ~Icons()
    {
        job.imageData = nullptr; // borrowed
        freeImageI(&info);
        browseIOLoadJob_cleanup(&job);
        browseIO_delete(ctx);
    }
    void use(int type, const std::vector<unsigned char> &px, int stride)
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

void BM_MakeIconRGB(benchmark::State &state)
{
    Icons icons;
    icons.use(2, rgbPixels(), 3 * W);
    for (auto _ : state)
        benchmark::DoNotOptimize(makeIconFromLoadedImage(&icons.job, &icons.info));
}

void BM_MakeIconIndexed(benchmark::State &state)
{
    Icons icons;
    icons.use(1, indexPixels(), W);
    for (auto _ : state)
        benchmark::DoNotOptimize(makeIconFromLoadedImage(&icons.job, &icons.info));
}

void BM_QImageScaledRGB(benchmark::State &state)
{
    QImage img(rgbPixels().data(), W, H, 3 * W, QImage::Format_RGB888);
    for (auto _ : state) {
        QImage small = img.scaled(ICON, ICON, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(small.constBits());
    }
}

void BM_QImageScaledIndexed(benchmark::State &state)
{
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

BENCHMARK(BM_MakeIconRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageScaledRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeIconIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageScaledIndexed)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
