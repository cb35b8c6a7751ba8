/*
 * Runs a loader from choosing it by number to its end callback and gathers all it delivered in a
 * Loaded, whose pixels can then be read as RGBA. Fixtures reach the loaders as real files in one
 * shared temporary directory. Separate decoders call libpng and libjpeg directly, giving pixels to
 * compare with that do not pass through the loaders.
 */
#include "load_helpers.h"

#include "kload.h"
#include "testsupport.h"

#include <dirent.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <jpeglib.h>

void Loaded::rgba(int x, int y, unsigned char out[4]) const
{
    const unsigned char *row = pixels.data() + size_t(y) * size_t(stride);
    out[3] = 255;
    switch (type) {
    case KLOAD_TYPE_BILEVEL: {
        // A set bit is black here, whatever the colour map says; the map is consulted just for the
        // CMAP type.
        bool black = (row[x / 8] >> (7 - x % 8)) & 1;
        out[0] = out[1] = out[2] = black ? 0 : 255;
        break;
    }
    case KLOAD_TYPE_CMAP:
        std::memcpy(out, cmap + 3 * row[x], 3);
        break;
    case KLOAD_TYPE_RGB:
        std::memcpy(out, row + 3 * x, 3);
        break;
    default:
        std::memcpy(out, row + 4 * x, 4);
        break;
    }
}

std::vector<unsigned char> Loaded::allRgba() const
{
    std::vector<unsigned char> out(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            rgba(x, y, &out[(size_t(y) * size_t(width) + size_t(x)) * 4]);
    return out;
}

static testsupport::TempDir &tempDir()
{
    // Built on first use and kept until the process exits, so returned paths stay usable between
    // calls. Writing the same name twice reuses the path.
    static testsupport::TempDir dir;
    return dir;
}

std::string writeTemp(const std::string &name, const fixtures::Bytes &bytes)
{
    std::string path = tempDir().file(name);
    if (!testsupport::writeFile(path, bytes))
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string fixturePath(const std::string &name)
{
    fixtures::Bytes b = fixtures::make(name);
    // An empty result is taken as an unknown name, so an empty file has to be made with writeTemp.
    if (b.empty())
        throw std::runtime_error("no fixture " + name);
    return writeTemp(name, b);
}

static int bytesPerRow(unsigned char type, int width)
{
    switch (type) {
    case KLOAD_TYPE_BILEVEL:
        // Rounds up to whole bytes: 12 pixels take (12 + 7) / 8 = 2.
        return (width + 7) / 8;
    case KLOAD_TYPE_CMAP:
        return width;
    case KLOAD_TYPE_RGB:
        return 3 * width;
    default:
        return 4 * width;
    }
}

Loaded loadFile(int loader, const std::string &path, unsigned char typeIn, int mode)
{
    Loaded r;
    // Filled with a pattern so that a test can tell entries the loader wrote from those it left
    // alone.
    std::memset(r.cmap, 0xAB, sizeof r.cmap);
    // Must come first: it selects the loader whose callbacks the three getters then return.
    returnLoaderFunctions(loader, path.c_str());
    char desc[500];
    std::memset(desc, 'x', sizeof desc);
    r.type = typeIn;
    r.status = getTryLoad()(path.c_str(), &r.type, &r.width, &r.height, &r.xres, &r.yres, &r.mulX, &r.mulY, r.cmap,
                            desc, &r.bottomUp, &r.firstPart, mode);
    // After a failed first callback neither the band nor the end callback runs, so the loader must
    // have released its resources by itself.
    if (r.status != 0)
        return r;
    // The buffer was filled with 'x' and no terminator, so the length is bounded in case the
    // loader writes none.
    r.description.assign(desc, strnlen(desc, sizeof desc));
    if (mode != 0) {
        r.stride = bytesPerRow(r.type, r.width);
        r.pixels.assign(size_t(r.stride) * size_t(r.height), 0);
        r.bandStatus = getLoadBand()(r.pixels.data(), r.height, r.stride);
    }
    // Also called for a header-only load, since the first callback succeeded and its state needs
    // closing.
    getEndLoad()();
    return r;
}

int openDescriptors()
{
    int n = 0;
    // The count includes the descriptor opendir itself holds, so only the difference between two
    // calls is meaningful.
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n;
}

namespace {
struct MemReader {
    const fixtures::Bytes *data;
    size_t pos;
};

void readMem(png_structp png, png_bytep out, png_size_t n)
{
    MemReader *m = static_cast<MemReader *>(png_get_io_ptr(png));
    if (m->pos + n > m->data->size())
        png_error(png, "short");
    std::memcpy(out, m->data->data() + m->pos, n);
    m->pos += n;
}
} // namespace

std::vector<unsigned char> pngReferenceRgba(const fixtures::Bytes &file, int &width, int &height)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemReader m{&file, 0};
    std::vector<unsigned char> out;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &m, readMem);
    png_read_info(png, info);
    // These requests bring every PNG to 8-bit RGBA. They must precede png_read_update_info, which
    // applies them to the row layout. The filler adds 255 only where the image has no alpha of its
    // own.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    out.resize(size_t(width) * size_t(height) * 4);
    // The row pointers point into out, so it must have its final size before they are taken.
    for (int y = 0; y < height; y++)
        rows.push_back(&out[size_t(y) * size_t(width) * 4]);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

std::vector<unsigned char> jpegReference(const fixtures::Bytes &file, int &width, int &height, int &comps)
{
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal error, so this is for well-formed files
    // only.
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, file.data(), (unsigned long)file.size());
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    width = int(c.output_width);
    height = int(c.output_height);
    comps = c.output_components;
    std::vector<unsigned char> out(size_t(width) * size_t(height) * size_t(comps));
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the next
    // row's place in out.
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = &out[size_t(c.output_scanline) * size_t(width) * size_t(comps)];
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return out;
}
