// Writing a 4096 x 4096 RGB image through the writer protocol beside the
// format library's own encode loop with the same settings. Both sides finish
// a file the same way: written to a temporary file in the destination's
// folder, given the umask's mode, flushed to the disk and renamed over the
// destination.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <jpeglib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kplatform.h"
#include "kprint.h"

namespace {

// Compares the project's image writers with direct use of libpng, libjpeg, libtiff and libwebp on
// one generated picture. The protocol side selects a writer once, then enqueues the destination
// and runs init, bands and end for each file. The library side encodes into a SafeOutput, whose
// commit() must come last to put the finished file in place. Both PNG routes read their file back
// and compare it with the picture before timing starts, so a fast but wrong PNG is not measured.
const int kSize = 4096;

const std::vector<uint8_t> &image()
{
    static std::vector<uint8_t> px = [] {
        std::vector<uint8_t> v(size_t(kSize) * kSize * 3);
        // A fixed seed gives the same noise, and so the same compression work, on each run.
        unsigned s = 7;
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) {
                s = s * 1103515245u + 12345u;
                // The gradients reach 255 and the noise adds up to 7, so bright values can wrap:
                // 255 + 7 = 262 is stored as 6.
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

// Whether a PNG file holds exactly the pixels of image().
bool pngHoldsImage(const std::string &path)
{
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Volatile because it changes after setjmp() and is read after a possible longjmp(), when a
    // plain local could hold a stale value.
    volatile bool same = false;
    // Declared outside the setjmp() block, so that a jump back does not skip its destructor.
    std::vector<uint8_t> row;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, fp);
        png_read_info(png, info);
        // Palette and low-depth files are widened to 8-bit channels, so they pass if the colours
        // agree; an alpha channel makes four channels and fails the check below.
        png_set_strip_16(png);
        png_set_expand(png);
        // Must follow the transformations, so that the channel count and row size describe the
        // converted rows.
        png_read_update_info(png, info);
        const std::vector<uint8_t> &px = image();
        // Checked before any row is read, because row holds just 4096 * 3 = 12288 bytes.
        same = png_get_image_width(png, info) == kSize && png_get_image_height(png, info) == kSize &&
               png_get_channels(png, info) == 3 && png_get_rowbytes(png, info) == size_t(kSize) * 3;
        row.resize(size_t(kSize) * 3);
        for (int y = 0; same && y < kSize; y++) {
            png_read_row(png, row.data(), nullptr);
            same = std::equal(row.begin(), row.end(), px.begin() + std::ptrdiff_t(y) * kSize * 3);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(fp);
    return same;
}

// A reference's output, finished like the writers' own: a temporary file
// beside the destination, then the mode, the flush to the disk and the
// rename in commit().
class SafeOutput {
public:
    explicit SafeOutput(const std::string &dest) : dest_(dest)
    {
        // The temporary file is made in the folder target() also uses, so the rename stays within
        // one file system.
        fd_ = kp_make_temp_file(kp_tmp_dir(), "ref", nullptr, &tmp_);
    }
    ~SafeOutput()
    {
        // The stream owns the descriptor once it exists, so only one of the two is closed.
        if (fp_)
            fclose(fp_);
        else if (fd_ >= 0)
            close(fd_);
        // Still set unless commit() succeeded, so an abandoned or failed write leaves no temporary
        // file behind.
        if (tmp_)
            unlink(tmp_);
        free(tmp_);
    }
    // A copy would close the same descriptor and free the same name twice.
    SafeOutput(const SafeOutput &) = delete;
    SafeOutput &operator=(const SafeOutput &) = delete;

    const char *path() const { return tmp_; }
    // The file as a stream (owned here), or NULL.
    FILE *stream()
    {
        if (!fp_ && fd_ >= 0)
            fp_ = fdopen(fd_, "wb");
        return fp_;
    }
    // For a library that opens the file by its name itself: the descriptor
    // is given up, and commit() reopens the file to settle it.
    void releaseDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    // Settles the file from any of three states: an open stream, a bare descriptor, or a
    // descriptor given up earlier. A failed step skips the remaining ones except the close, and
    // the destination is left as it was.
    bool commit()
    {
        bool ok = true;
        if (fp_) {
            // fsync() sees only what the kernel has, so the stream's own buffer has to go out
            // first.
            ok = fflush(fp_) == 0;
            fd_ = fileno(fp_);
        } else if (fd_ < 0 && tmp_) {
            // Read-only is enough here, as fchmod() and fsync() need no write access.
            fd_ = open(tmp_, O_RDONLY | O_CLOEXEC);
        }
        // With a umask of 022 the mode becomes 0644.
        ok = ok && fd_ >= 0 && fchmod(fd_, 0666 & ~umaskNow()) == 0 && fsync(fd_) == 0;
        // The close stands before the && so that it runs even when an earlier step failed.
        if (fp_)
            ok = fclose(fp_) == 0 && ok;
        else if (fd_ >= 0)
            ok = close(fd_) == 0 && ok;
        fp_ = nullptr;
        fd_ = -1;
        ok = ok && tmp_ && rename(tmp_, dest_.c_str()) == 0;
        // The name now belongs to the destination, so it is forgotten and the destructor has
        // nothing to unlink.
        if (ok) {
            free(tmp_);
            tmp_ = nullptr;
        }
        return ok;
    }

private:
    static mode_t umaskNow()
    {
        // The umask can be read only by setting another, so 022 stands in for a moment and the old
        // mask is put back at once. The result is kept for the life of the process.
        static const mode_t mask = [] {
            mode_t m = umask(022);
            umask(m);
            return m;
        }();
        return mask;
    }
    std::string dest_;
    int fd_ = -1;
    FILE *fp_ = nullptr;
    char *tmp_ = nullptr;
};

// One write through the protocol; false when the writer failed.
bool protocolWrite(const std::string &dest)
{
    const std::vector<uint8_t> &px = image();
    setEnqueuePrintFile(dest.c_str(), nullptr, 1);
    int st = getInitPrint()(3, kSize, kSize, 300000, 300000, 0, 0);
    // 4096 / 256 = 16 bands exactly, so no shorter last band needs handling.
    const int band = 256;
    for (int r = 0; st == 0 && r < kSize; r += band)
        st = getPrintBand()(kSize, px.data() + size_t(r) * kSize * 3, kSize * 3, r, band, 3, nullptr);
    // Called after a failure too, with the failing status.
    return getEndPrint()(st) == 0;
}

void protocol(benchmark::State &state, int writer, const char *suffix)
{
    std::string dest = target(suffix);
    // The same level and LZW choice as libPngWrite and libTiff use; changing one side alone would
    // spoil the comparison.
    setPNGcompression(6);
    setTiffLZW(true);
    setPrinterFunctions(writer);
    // The PNG writer's pixels are compared with the reference's before timing.
    if (writer == 0 && !(protocolWrite(dest) && pngHoldsImage(dest))) {
        state.SkipWithError("the written PNG does not hold the image");
        return;
    }
    for (auto _ : state)
        if (!protocolWrite(dest))
            state.SkipWithError("writer failed");
    unlink(dest.c_str());
}

// The libraries alone, with the settings the writers use.
bool libPngWrite(const std::string &dest)
{
    const std::vector<uint8_t> &px = image();
    SafeOutput out(dest);
    FILE *fp = out.stream();
    if (!fp)
        return false;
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
    // The PNG structures still refer to the stream, so they go before commit() closes it.
    png_destroy_write_struct(&png, &info);
    return out.commit();
}

void libPng(benchmark::State &state)
{
    std::string dest = target("ref.png");
    if (!(libPngWrite(dest) && pngHoldsImage(dest))) {
        state.SkipWithError("the reference PNG does not hold the image");
        return;
    }
    for (auto _ : state)
        if (!libPngWrite(dest))
            state.SkipWithError("write failed");
    unlink(dest.c_str());
}

void libJpeg(benchmark::State &state)
{
    const std::vector<uint8_t> &px = image();
    std::string dest = target("ref.jpg");
    for (auto _ : state) {
        SafeOutput out(dest);
        FILE *fp = out.stream();
        if (!fp) {
            state.SkipWithError("cannot make the file");
            break;
        }
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, fp);
        c.image_width = kSize;
        c.image_height = kSize;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // Works from in_color_space, so that is set first, and fills in the component table, so
        // the quality and sampling changes come after it.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 80, TRUE);
        // Factors of 1 throughout keep the colour channels at full resolution instead of the
        // default halving.
        for (int i = 0; i < 3; i++)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        jpeg_start_compress(&c, TRUE);
        for (int y = 0; y < kSize; y++) {
            JSAMPROW row = const_cast<uint8_t *>(px.data()) + size_t(y) * kSize * 3;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        if (!out.commit())
            state.SkipWithError("write failed");
    }
    unlink(dest.c_str());
}

void libTiff(benchmark::State &state)
{
    const std::vector<uint8_t> &px = image();
    std::string dest = target("ref.tif");
    for (auto _ : state) {
        SafeOutput out(dest);
        // TIFFOpen() opens the file by name, so our descriptor is closed first and commit() later
        // opens its own.
        out.releaseDescriptor();
        TIFF *t = TIFFOpen(out.path(), "wb");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSize);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSize);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // LZW starts afresh in each strip, so one row per strip affects both the time and the file
        // size.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
        for (int y = 0; y < kSize; y++)
            TIFFWriteScanline(t, const_cast<uint8_t *>(px.data()) + size_t(y) * kSize * 3, uint32_t(y), 0);
        // Writes the directory and closes the file, so it has to come before commit() syncs it.
        TIFFClose(t);
        if (!out.commit())
            state.SkipWithError("write failed");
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
        // Set before the import, which then keeps the pixels as ARGB rather than converting them
        // to YUV.
        pic.use_argb = 1;
        pic.width = kSize;
        pic.height = kSize;
        WebPPictureImportRGB(&pic, px.data(), kSize * 3);
        WebPMemoryWriter mem;
        WebPMemoryWriterInit(&mem);
        pic.writer = WebPMemoryWrite;
        pic.custom_ptr = &mem;
        WebPEncode(&config, &pic);
        // The encoder writes to memory, so the temporary file is made only once the encoded bytes
        // are ready.
        SafeOutput out(dest);
        FILE *fp = out.stream();
        if (!fp || fwrite(mem.mem, 1, mem.size, fp) != mem.size || !out.commit())
            state.SkipWithError("write failed");
        WebPMemoryWriterClear(&mem);
        WebPPictureFree(&pic);
    }
    unlink(dest.c_str());
}

} // namespace

// Each pair alternates with --benchmark_enable_random_interleaving=true.
BENCHMARK_CAPTURE(protocol, png, 0, "png")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(libPng)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
// The number selects the writer and the suffix names its file; iterations and repetitions match
// those of the library benchmark below.
BENCHMARK_CAPTURE(protocol, jpeg, 2, "jpg")->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(libJpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK_CAPTURE(protocol, tiff_lzw, 5, "tif")->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
BENCHMARK(libTiff)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
BENCHMARK_CAPTURE(protocol, webp, 3, "webp")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(libWebp)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

BENCHMARK_MAIN();
