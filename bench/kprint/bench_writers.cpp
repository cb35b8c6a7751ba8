// Writing a 4096 x 4096 RGB image through the writer protocol beside the
// format library's own encode loop with the same settings.
#include <benchmark/benchmark.h>

#include <png.h>
#include <stdio.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <jpeglib.h>

#include <string>
#include <vector>

#include "kplatform.h"
#include "kprint.h"

namespace {

const int kSize = 4096;

const std::vector<uint8_t> &image()
{
    static std::vector<uint8_t> px = [] {
        std::vector<uint8_t> v(size_t(kSize) * kSize * 3);
        unsigned s = 7;
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) {
                s = s * 1103515245u + 12345u;
                uint8_t *p = v.data() + (size_t(y) * kSize + x) * 3;
                // smooth gradients with a little noise, like a scanned design
                p[0] = uint8_t((x >> 4) + ((s >> 16) & 7));
                p[1] = uint8_t((y >> 4) + ((s >> 20) & 7));
                p[2] = uint8_t(((x + y) >> 5) + ((s >> 24) & 7));
            }
        return v;
    }();
    return px;
}

std::string target(const char *suffix)
{
    return std::string(kp_tmp_dir()) + "bench_kprint." + suffix;
}

void protocol(benchmark::State &state, int writer, const char *suffix)
{
    const std::vector<uint8_t> &px = image();
    std::string dest = target(suffix);
    setPNGcompression(6);
    setTiffLZW(true);
    setPrinterFunctions(writer);
    for (auto _ : state) {
        setEnqueuePrintFile(dest.c_str(), nullptr, 1);
        int st = getInitPrint()(3, kSize, kSize, 300000, 300000, 0, 0);
        const int band = 256;
        for (int r = 0; st == 0 && r < kSize; r += band)
            st = getPrintBand()(kSize, px.data() + size_t(r) * kSize * 3, kSize * 3, r, band, 3, nullptr);
        if (getEndPrint()(st) != 0)
            state.SkipWithError("writer failed");
    }
    unlink(dest.c_str());
}

// The libraries alone, with the settings the writers use.
void libPng(benchmark::State &state)
{
    const std::vector<uint8_t> &px = image();
    std::string dest = target("ref.png");
    for (auto _ : state) {
        FILE *fp = fopen(dest.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, fp);
        png_set_compression_level(png, 6);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        for (int y = 0; y < kSize; y++)
            png_write_row(png, px.data() + size_t(y) * kSize * 3);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        fclose(fp);
    }
    unlink(dest.c_str());
}

void libJpeg(benchmark::State &state)
{
    const std::vector<uint8_t> &px = image();
    std::string dest = target("ref.jpg");
    for (auto _ : state) {
        FILE *fp = fopen(dest.c_str(), "wb");
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, fp);
        c.image_width = kSize;
        c.image_height = kSize;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 80, TRUE);
        for (int i = 0; i < 3; i++)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        jpeg_start_compress(&c, TRUE);
        for (int y = 0; y < kSize; y++) {
            JSAMPROW row = const_cast<uint8_t *>(px.data()) + size_t(y) * kSize * 3;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        fclose(fp);
    }
    unlink(dest.c_str());
}

void libTiff(benchmark::State &state)
{
    const std::vector<uint8_t> &px = image();
    std::string dest = target("ref.tif");
    for (auto _ : state) {
        TIFF *t = TIFFOpen(dest.c_str(), "wb");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSize);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSize);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
        for (int y = 0; y < kSize; y++)
            TIFFWriteScanline(t, const_cast<uint8_t *>(px.data()) + size_t(y) * kSize * 3, uint32_t(y), 0);
        TIFFClose(t);
    }
    unlink(dest.c_str());
}

void libWebp(benchmark::State &state)
{
    const std::vector<uint8_t> &px = image();
    std::string dest = target("ref.webp");
    for (auto _ : state) {
        WebPConfig config;
        WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 85.0f);
        config.thread_level = 1;
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = kSize;
        pic.height = kSize;
        WebPPictureImportRGB(&pic, px.data(), kSize * 3);
        WebPMemoryWriter mem;
        WebPMemoryWriterInit(&mem);
        pic.writer = WebPMemoryWrite;
        pic.custom_ptr = &mem;
        WebPEncode(&config, &pic);
        FILE *fp = fopen(dest.c_str(), "wb");
        fwrite(mem.mem, 1, mem.size, fp);
        fclose(fp);
        WebPMemoryWriterClear(&mem);
        WebPPictureFree(&pic);
    }
    unlink(dest.c_str());
}

} // namespace

BENCHMARK_CAPTURE(protocol, png, 0, "png")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(libPng)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(protocol, jpeg, 2, "jpg")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(libJpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(protocol, tiff_lzw, 5, "tif")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(libTiff)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(protocol, webp, 3, "webp")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(libWebp)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
