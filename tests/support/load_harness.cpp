/*
 * Runs an image loader on a file and gathers what it reports and decodes into a Load, which can be
 * turned into RGBA for comparison. Input comes from named fixtures or sets written to temporary
 * folders, and loadPath() does the loading for all of them. Two reference decoders call libpng and
 * libjpeg directly, giving pixels that do not depend on the loaders.
 */
#include "load_harness.h"

#include "kload.h"
#include "testsupport.h"

#include <dirent.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

// Alpha is set to 255 first, and just the four-byte default case overwrites it.
void Load::rgba(int x, int y, unsigned char out[4]) const
{
    const unsigned char *r = row(y);
    out[3] = 255;
    switch (type) {
    case KLOAD_TYPE_BILEVEL:
        // The leftmost pixel is the highest bit and a set bit is black: x = 10 reads byte 1,
        // shifted right by 5.
        out[0] = out[1] = out[2] = ((r[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
        break;
    case KLOAD_TYPE_CMAP:
        std::memcpy(out, cmap + 3 * r[x], 3);
        break;
    case KLOAD_TYPE_RGB:
        std::memcpy(out, r + 3 * x, 3);
        break;
    default:
        std::memcpy(out, r + 4 * x, 4);
        break;
    }
}

std::vector<unsigned char> Load::allRgba() const
{
    std::vector<unsigned char> out(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            rgba(x, y, &out[(size_t(y) * size_t(width) + size_t(x)) * 4]);
    return out;
}

// One folder serves every tempFile() call of the process, created on first use, so files written
// under different names lie side by side.
static testsupport::TempDir &dir()
{
    static testsupport::TempDir d;
    return d;
}

std::string tempFile(const std::string &name, const fixtures::Bytes &bytes)
{
    std::string p = dir().file(name);
    if (!testsupport::writeFile(p, bytes))
        throw std::runtime_error("cannot write " + p);
    return p;
}

std::string fixturePath(const std::string &name)
{
    fixtures::Bytes b = fixtures::make(name);
    if (b.empty())
        throw std::runtime_error("no fixture " + name);
    return tempFile(name, b);
}

// Rows are packed without padding; bilevel rounds up to whole bytes, so 9 pixels take 2.
static int rowBytes(unsigned char type, int w)
{
    return type == KLOAD_TYPE_BILEVEL ? (w + 7) / 8 : type == KLOAD_TYPE_CMAP ? w : type == KLOAD_TYPE_RGB ? 3 * w : 4 * w;
}

// Mode 0 stops after the description and size and reads no pixels. A nonzero status from the try
// step returns at once, before the band and end functions are called; a failing band ends the loop
// but still reaches the end function.
Load loadPath(int loader, const std::string &path, int mode, int bands, unsigned char typeIn, unsigned char cmapFill)
{
    Load l;
    std::memset(l.cmap, cmapFill, sizeof l.cmap);
    returnLoaderFunctions(loader, path.c_str());
    // Filled, so that a description left unterminated shows.
    char desc[500];
    std::memset(desc, 'x', sizeof desc);
    l.type = typeIn;
    l.status = getTryLoad()(path.c_str(), &l.type, &l.width, &l.height, &l.xres, &l.yres, &l.mulX, &l.mulY, l.cmap,
                            desc, &l.bottomUp, &l.firstPart, mode);
    l.description.assign(desc, strnlen(desc, sizeof desc));
    if (l.status != 0)
        return l;
    if (mode != 0) {
        l.stride = rowBytes(l.type, l.width);
        // Bytes that no band writes keep 0xCD, which makes a gap in the decoded rows visible.
        l.pixels.assign(size_t(l.stride) * size_t(l.height), 0xCD);
        LoadBandFunc band = getLoadBand();
        int done = 0;
        l.bandStatus = 0;
        for (int b = 0; b < bands && l.bandStatus == 0; b++) {
            // The last band takes the remainder: 10 rows in 3 bands go as 3, 3 and 4.
            int n = b + 1 == bands ? l.height - done : l.height / bands;
            l.bandStatus = band(l.pixels.data() + size_t(done) * size_t(l.stride), n, l.stride);
            done += n;
        }
    }
    getEndLoad()();
    return l;
}

Load loadFixture(int loader, const std::string &name, int mode, int bands)
{
    return loadPath(loader, fixturePath(name), mode, bands);
}

// Writes every member before loading one, so the loader finds the others beside it. The folder
// object lives until loadPath() has returned.
Load loadSet(int loader, const fixtures::Set &set, const std::string &member, int mode, int bands)
{
    testsupport::TempDir folder;
    for (const fixtures::Member &m : set)
        if (!testsupport::writeFile(folder.file(m.name), m.bytes))
            throw std::runtime_error("cannot write " + folder.file(m.name));
    return loadPath(loader, folder.file(member), mode, bands);
}

Load loadSet(int loader, const std::string &setName, const std::string &member, int mode, int bands)
{
    fixtures::Set set = fixtures::makeSet(setName);
    if (set.empty())
        throw std::runtime_error("no fixture set " + setName);
    return loadSet(loader, set, member, mode, bands);
}

// The descriptor that opendir() itself holds is counted too, so compare two results rather than
// reading one as exact. Gives -1 if the directory cannot be opened.
int openDescriptors()
{
    int n = 0;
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
    // png_error() does not return; it jumps to the setjmp point in pngReferenceRgba().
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
    // Any libpng error lands here, a short file included, and the caller gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &m, readMem);
    png_read_info(png, info);
    // These requests must precede png_read_update_info(), which settles the row layout. Together
    // they bring palette, grey and 16-bit files to four bytes a pixel; the filler adds 0xff where
    // the file has no alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    out.resize(size_t(width) * size_t(height) * 4);
    // Row pointers are taken after the resize, as a later one could move the buffer.
    for (int y = 0; y < height; y++)
        rows.push_back(&out[size_t(y) * size_t(width) * 4]);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

// The file must be one libjpeg can decode, since the standard error handler exits the process on a
// fatal error. Pixels keep the decoder's own component count, returned in comps, and are not
// widened to RGBA.
std::vector<unsigned char> jpegReference(const fixtures::Bytes &file, int &width, int &height, int &comps)
{
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, file.data(), (unsigned long)file.size());
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    width = int(c.output_width);
    height = int(c.output_height);
    comps = c.output_components;
    std::vector<unsigned char> out(size_t(width) * size_t(height) * size_t(comps));
    while (c.output_scanline < c.output_height) {
        // Recomputed on each pass because jpeg_read_scanlines() advances output_scanline.
        JSAMPROW row = &out[size_t(c.output_scanline) * size_t(width) * size_t(comps)];
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return out;
}
