// TIFF (LZW, contiguous and planar) and WebP loading through the loader
// protocol beside the same library calls alone, on 4096 x 4096 pictures.
#include "fx_raster.h"
#include "kload.h"
#include "kplatform.h"

#include <benchmark/benchmark.h>

#include <tiffio.h>
#include <webp/decode.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The picture side sizes everything below: at three bytes a pixel one picture is 4096 * 4096 * 3 =
// 50,331,648 bytes.
const int kSide = 4096;

struct Files {
    std::string dir, contig, planar, lossless, lossy;
    Files()
    {
        // The returned string is freed here once copied. On null the fallback path lets
        // construction go on; fopen in save then fails if no such directory exists, and the
        // benchmarks report it when they open the picture.
        char *d = kp_make_temp_dir("benchraster");
        dir = d ? d : "/nonexistent/";
        free(d);
        // save joins directory and name directly, so the separator has to be there already.
        if (dir.back() != '/') dir += '/';
        contig = save("contig.tif", rasterfx::tiffRgb(kSide, kSide, false, COMPRESSION_LZW, 8));
        planar = save("planar.tif", rasterfx::tiffRgb(kSide, kSide, true, COMPRESSION_LZW, 8));
        lossless = save("lossless.webp", rasterfx::webpRgb(kSide, kSide, true, 0));
        lossy = save("lossy.webp", rasterfx::webpRgb(kSide, kSide, false, 80));
    }
    ~Files() { kp_remove_tree(dir.c_str()); }
    // Returns the path even when the file could not be opened for writing, so a failure shows up
    // only in the benchmark that reads it.
    std::string save(const char *name, const rasterfx::Bytes &b)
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
    // Built on the first call and shared by the benchmarks, so the four pictures are encoded once;
    // the directory is removed when the program exits.
    static Files f;
    return f;
}

std::vector<unsigned char> &pixels()
{
    // Four bytes a pixel, 67,108,864 in all, leaves room for the widest layout throughProtocol
    // asks for. Each run overwrites the same buffer.
    static std::vector<unsigned char> px(size_t(kSide) * kSide * 4);
    return px;
}

void throughProtocol(benchmark::State &state, int loader, const std::string &path)
{
    for (auto _ : state) {
        returnLoaderFunctions(loader, path.c_str());
        unsigned char type = 2, bottomUp, firstPart, cmap[768];
        int w, h, xr, yr, mx, my;
        char desc[500];
        int st = getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bottomUp, &firstPart, 1);
        if (st != 0) {
            state.SkipWithError("try failed");
            return;
        }
        // Type 7 takes four bytes a pixel, a stride of 4096 * 4 = 16384; other types take three,
        // 12288.
        int stride = w * (type == 7 ? 4 : 3);
        st = getLoadBand()(pixels().data(), h, stride);
        // Ends the load before the band's status is looked at, so a failed band is closed too.
        getEndLoad()();
        if (st != 0) {
            state.SkipWithError("band failed");
            return;
        }
        benchmark::DoNotOptimize(pixels().data());
    }
}

void tiffAlone(benchmark::State &state, const std::string &path)
{
    for (auto _ : state) {
        TIFF *t = TIFFOpen(path.c_str(), "r");
        if (!t) {
            state.SkipWithError("open failed");
            return;
        }
        // For separate planes libtiff counts the strips of every plane, so this loop reads all
        // three colours. They land one plane after another, not interleaved as the contiguous
        // strips are.
        uint32_t n = TIFFNumberOfStrips(t);
        tmsize_t size = TIFFStripSize(t);
        unsigned char *p = pixels().data();
        for (uint32_t s = 0; s < n; s++) {
            tmsize_t got = TIFFReadEncodedStrip(t, s, p, size);
            if (got < 0) break;
            // Advances by the bytes really decoded, since the last strip may be shorter than
            // TIFFStripSize.
            p += got;
        }
        TIFFClose(t);
        benchmark::DoNotOptimize(pixels().data());
    }
}

void webpAlone(benchmark::State &state, const std::string &path)
{
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "rb");
        if (!f) {
            state.SkipWithError("open failed");
            return;
        }
        fseek(f, 0, SEEK_END);
        long n = ftell(f);
        fseek(f, 0, SEEK_SET);
        // A failed ftell gives -1, which becomes an empty vector instead of a huge size.
        std::vector<uint8_t> data(size_t(n > 0 ? n : 0));
        size_t got = fread(data.data(), 1, data.size(), f);
        fclose(f);
        if (!WebPDecodeRGBInto(data.data(), got, pixels().data(), pixels().size(), kSide * 3))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels().data());
    }
}

// files() is evaluated as an argument, before the timed loop starts, so encoding the pictures is
// not measured.
void BM_TiffContigProtocol(benchmark::State &s) { throughProtocol(s, 5, files().contig); }
void BM_TiffContigLibrary(benchmark::State &s) { tiffAlone(s, files().contig); }
void BM_TiffPlanarProtocol(benchmark::State &s) { throughProtocol(s, 5, files().planar); }
void BM_TiffPlanarLibrary(benchmark::State &s) { tiffAlone(s, files().planar); }
void BM_WebpLosslessProtocol(benchmark::State &s) { throughProtocol(s, 6, files().lossless); }
void BM_WebpLosslessLibrary(benchmark::State &s) { webpAlone(s, files().lossless); }
void BM_WebpLossyProtocol(benchmark::State &s) { throughProtocol(s, 6, files().lossy); }
void BM_WebpLossyLibrary(benchmark::State &s) { webpAlone(s, files().lossy); }

} // namespace

BENCHMARK(BM_TiffContigProtocol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffContigLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffPlanarProtocol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffPlanarLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpLosslessProtocol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpLosslessLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpLossyProtocol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpLossyLibrary)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
