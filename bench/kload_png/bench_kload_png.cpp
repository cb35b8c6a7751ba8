// PNG and JPEG loading through the loader protocol beside the same library
// calls alone, on 4096 x 4096 pictures made at start-up.
#include "kload.h"
#include "kplatform.h"

#include <benchmark/benchmark.h>

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

const int kSide = 4096;

struct Files {
    std::string dir, rgbPng, rgbaPng, jpeg;
    Files();
    ~Files() { kp_remove_tree(dir.c_str()); }
};

// Gradients with some noise, like a scanned design.
std::vector<unsigned char> picture(int channels)
{
    std::vector<unsigned char> px(size_t(kSide) * kSide * size_t(channels));
    uint32_t seed = 12345;
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) {
            seed = seed * 1103515245u + 12345u;
            int noise = int((seed >> 16) & 15) - 8;
            unsigned char *p = &px[(size_t(y) * kSide + size_t(x)) * size_t(channels)];
            p[0] = (unsigned char)std::min(255, std::max(0, (x >> 4) + noise));
            p[1] = (unsigned char)std::min(255, std::max(0, (y >> 4) + noise));
            p[2] = (unsigned char)(((x + y) >> 5) & 255);
            if (channels == 4)
                p[3] = (unsigned char)((x ^ y) >> 4);
        }
    return px;
}

void writePng(const std::string &path, int channels)
{
    std::vector<unsigned char> px = picture(channels);
    FILE *f = fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, kSide, kSide, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kSide; y++)
        png_write_row(png, &px[size_t(y) * kSide * size_t(channels)]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

void writeJpeg(const std::string &path)
{
    std::vector<unsigned char> px = picture(3);
    FILE *f = fopen(path.c_str(), "wb");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = kSide;
    c.image_height = kSide;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &px[size_t(c.next_scanline) * kSide * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(f);
}

Files::Files()
{
    char *d = kp_make_temp_dir("bench-png-");
    dir = d ? d : "./";
    free(d);
    rgbPng = dir + "rgb.png";
    rgbaPng = dir + "rgba.png";
    jpeg = dir + "photo.jpg";
    writePng(rgbPng, 3);
    writePng(rgbaPng, 4);
    writeJpeg(jpeg);
}

Files &files()
{
    static Files f;
    return f;
}

void protocolLoad(benchmark::State &state, int loader, const std::string &path)
{
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        returnLoaderFunctions(loader, path.c_str());
        unsigned char type = 2, cmap[768], bottomUp, firstPart;
        int w, h, xr, yr, mx, my;
        char desc[500];
        if (getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bottomUp, &firstPart, 1)) {
            state.SkipWithError("load failed");
            break;
        }
        int stride = type == KLOAD_TYPE_RGBA ? 4 * w : 3 * w;
        buffer.resize(size_t(stride) * size_t(h));
        if (getLoadBand()(buffer.data(), h, stride))
            state.SkipWithError("band failed");
        getEndLoad()();
        benchmark::DoNotOptimize(buffer.data());
    }
}

// The calls the PNG loader makes, without the protocol.
void libpngAlone(benchmark::State &state, const std::string &path)
{
    std::vector<unsigned char> buffer;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "rb");
        unsigned char sig[8];
        if (fread(sig, 1, 8, f) != 8 || png_sig_cmp(sig, 0, 8)) {
            state.SkipWithError("not a PNG");
            fclose(f);
            break;
        }
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_sig_bytes(png, 8);
        png_read_info(png, info);
        png_set_invert_mono(png);
        int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        size_t rowBytes = png_get_rowbytes(png, info);
        int h = int(png_get_image_height(png, info));
        buffer.resize(rowBytes * size_t(h));
        rows.resize(size_t(h));
        for (int y = 0; y < h; y++)
            rows[size_t(y)] = &buffer[size_t(y) * rowBytes];
        for (int p = 0; p < passes; p++)
            png_read_rows(png, rows.data(), nullptr, png_uint_32(h));
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        benchmark::DoNotOptimize(buffer.data());
    }
}

// The calls the JPEG loader makes, without the protocol.
void libjpegAlone(benchmark::State &state, const std::string &path)
{
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "rb");
        jpeg_decompress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_decompress(&c);
        jpeg_save_markers(&c, JPEG_APP0 + 1, 0xFFFF);
        jpeg_stdio_src(&c, f);
        jpeg_read_header(&c, TRUE);
        c.out_color_space = JCS_RGB;
        c.dither_mode = JDITHER_NONE;
        jpeg_start_decompress(&c);
        size_t stride = size_t(c.output_width) * 3;
        buffer.resize(stride * c.output_height);
        while (c.output_scanline < c.output_height) {
            JSAMPROW row = &buffer[c.output_scanline * stride];
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
        jpeg_destroy_decompress(&c);
        fclose(f);
        benchmark::DoNotOptimize(buffer.data());
    }
}

// The machine is shared: the fastest run is the steadiest figure.
double minOf(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

void BM_PngRgb_Protocol(benchmark::State &s) { protocolLoad(s, 2, files().rgbPng); }
void BM_PngRgb_Library(benchmark::State &s) { libpngAlone(s, files().rgbPng); }
void BM_PngRgba_Protocol(benchmark::State &s) { protocolLoad(s, 2, files().rgbaPng); }
void BM_PngRgba_Library(benchmark::State &s) { libpngAlone(s, files().rgbaPng); }
void BM_JpegQ90_Protocol(benchmark::State &s) { protocolLoad(s, 4, files().jpeg); }
void BM_JpegQ90_Library(benchmark::State &s) { libjpegAlone(s, files().jpeg); }

BENCHMARK(BM_PngRgb_Protocol)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minOf);
BENCHMARK(BM_PngRgb_Library)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minOf);
BENCHMARK(BM_PngRgba_Protocol)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minOf);
BENCHMARK(BM_PngRgba_Library)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minOf);
BENCHMARK(BM_JpegQ90_Protocol)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minOf);
BENCHMARK(BM_JpegQ90_Library)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minOf);

} // namespace

BENCHMARK_MAIN();
