// A 4096 x 4096 LZW .apf through the loader protocol beside giflib's
// DGifSlurp of a GIF with the same pixels.
#include "fx_cad.h"
#include "kload.h"
#include "kplatform.h"

#include <benchmark/benchmark.h>

#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Times two ways of decoding one and the same indexed picture. The first benchmark to run builds
// the pixels, encodes them as both files in a temporary directory and keeps the paths in a
// function static, so this work stays outside the timed loops. Each iteration then opens, decodes
// and closes its file. A file that could not be created shows up as a failed load, which ends that
// benchmark with an error.
const int kSide = 4096;

// A textile-like design: bands of flat colour with a small repeat and noise.
cadfx::Bytes pixelsOf()
{
    cadfx::Bytes px(size_t(kSide) * kSide);
    uint32_t seed = 1;
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) {
            seed = seed * 1103515245u + 12345u;
            // The bands give values below 48: at x = 24, y = 16 the sum is 5 + 3 + 8 = 16. The
            // fixed seed makes the picture the same in every run.
            int v = ((x / 24) * 5 + (y / 16) * 3 + ((x ^ y) & 8)) % 48;
            if ((seed >> 16) % 23 == 0) v = int((seed >> 8) % 256);
            px[size_t(y) * kSide + size_t(x)] = uint8_t(v);
        }
    return px;
}

int appendBytes(GifFileType *gif, const GifByteType *data, int n)
{
    // giflib compares the returned count with n, so returning n reports a complete write.
    auto *out = static_cast<cadfx::Bytes *>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

cadfx::Bytes gifOf(const cadfx::Bytes &px)
{
    cadfx::Bytes out;
    int err = 0;
    GifFileType *gif = EGifOpen(&out, appendBytes, &err);
    GifColorType c[256];
    for (int i = 0; i < 256; i++) c[i] = {cadfx::mapR(i), cadfx::mapG(i), cadfx::mapB(i)};
    ColorMapObject *map = GifMakeMapObject(256, c);
    EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr);
    for (int y = 0; y < kSide; y++) EGifPutLine(gif, const_cast<GifPixelType *>(&px[size_t(y) * kSide]), kSide);
    // Closing writes the end of the stream, so out is complete only after this call and must
    // outlive gif, whose UserData points at it.
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

struct Files {
    std::string dir, apf, gif;
    Files()
    {
        char *d = kp_make_temp_dir("benchcad");
        dir = d ? d : "/nonexistent/";
        free(d);
        if (dir.back() != '/') dir += '/';
        cadfx::Bytes px = pixelsOf();
        apf = save("design.apf", cadfx::apf(kSide, kSide, 2, px));
        gif = save("design.gif", gifOf(px));
    }
    ~Files() { kp_remove_tree(dir.c_str()); }
    std::string save(const char *name, const cadfx::Bytes &b)
    {
        std::string p = dir + name;
        FILE *f = fopen(p.c_str(), "wb");
        if (f) {
            fwrite(b.data(), 1, b.size(), f);
            fclose(f);
        }
        return p;
    }
};

Files &files()
{
    static Files f;
    return f;
}

void BM_ApfLzwProtocol(benchmark::State &state)
{
    const std::string &path = files().apf;
    std::vector<unsigned char> rows(size_t(kSide) * kSide);
    for (auto _ : state) {
        returnLoaderFunctions(47, path.c_str());
        unsigned char type = 2, bottomUp, firstPart, cmap[768];
        int w, h, xr, yr, mx, my;
        char desc[500];
        // The load call delivers w and h, which the band call needs; w is also the stride because
        // a pixel is one byte.
        if (getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bottomUp, &firstPart, 1) != 0 ||
            getLoadBand()(rows.data(), h, w) != 0) {
            state.SkipWithError("load failed");
            return;
        }
        getEndLoad()();
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_GifSlurp(benchmark::State &state)
{
    const std::string &path = files().gif;
    for (auto _ : state) {
        int err = 0;
        GifFileType *gif = DGifOpenFileName(path.c_str(), &err);
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("slurp failed");
            if (gif) DGifCloseFile(gif, &err);
            return;
        }
        // DGifSlurp allocates its raster anew in each iteration and the close frees it, while the
        // protocol benchmark fills one buffer made before its loop.
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &err);
    }
}

} // namespace

BENCHMARK(BM_ApfLzwProtocol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifSlurp)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
