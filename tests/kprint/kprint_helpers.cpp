/*
 * Makes repeatable test images, sends them through a writer picked by number, and reads the
 * written files back into a common Decoded record. save() drives the writer in a fixed order of
 * init, bands and end, handing the status from step to step. PNG, TIFF, JPEG, WebP and GIF files
 * go through their libraries, while BMP, PNM and the PDF wrapper are parsed by hand. JPEG, PDF and
 * WebP rows come back as RGB or RGBA, the other formats as the samples or indices stored in the
 * file. The readers report success through ok, so check it before using the rows, and note that
 * PNG and BMP densities are per metre.
 */
#include "kprint_helpers.h"

#include <dirent.h>
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/mux.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <zlib.h>

#include "testsupport.h"

namespace kpt {

// Gives the packed size, without padding. A width of 9 takes 2 bytes for type 0, 9 for type 1, 36
// for type 7 and 27 for the rest. The cast comes before the multiplication, so the product is
// computed in 64 bits.
static int64_t rowBytes(int type, int w)
{
    switch (type) {
    case 0: return (w + 7) / 8;
    case 1: return w;
    case 7: return 4 * int64_t(w);
    default: return 3 * int64_t(w);
    }
}

// The same arguments give the same bytes, so a failing comparison can be repeated. The generator
// runs over the padding bytes too, which makes it visible when a writer takes them for pixels.
Image pattern(int type, int width, int height, unsigned seed)
{
    Image img;
    img.type = type;
    img.width = width;
    img.height = height;
    // A writer that steps by the packed width instead of bytesPerRow would drift by three bytes
    // with each row.
    img.bytesPerRow = int(rowBytes(type, width)) + 3; // rows are not packed
    img.pixels.resize(size_t(img.bytesPerRow) * height);
    unsigned s = seed * 2654435761u + 12345;
    for (auto &b : img.pixels) {
        s = s * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after very few
        // steps.
        b = uint8_t(s >> 16);
    }
    if (type == 7) // a smooth alpha keeps lossy formats comparable
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                img.pixels[size_t(y) * img.bytesPerRow + 4 * x + 3] = uint8_t(255 - x);
    // Green is 255 - i, so no two entries are equal and a wrong index shows as a wrong colour.
    // Entry 40, for example, is 24, 215, 13 after the products wrap at 256.
    if (type == 1 || type == 0) {
        img.map.resize(768);
        for (int i = 0; i < 256; i++) {
            img.map[3 * i] = uint8_t(i * 7);
            img.map[3 * i + 1] = uint8_t(255 - i);
            img.map[3 * i + 2] = uint8_t(i * 13 + 5);
        }
    }
    return img;
}

// Zero or negative bandRows sends the image as one band. A negative initType announces the image's
// own type; another value lets a test announce a type that differs from the one passed with the
// bands.
int save(int writer, const std::string &dest, const Image &img, int xRes, int yRes, int bandRows, int initType)
{
    setPrinterFunctions(writer);
    setEnqueuePrintFile(dest.c_str(), nullptr, 1);
    int st = getInitPrint()(initType < 0 ? img.type : initType, img.width, img.height, xRes, yRes, 0, 0);
    if (bandRows <= 0)
        bandRows = img.height;
    // Stops at the first status other than 0. The last band may be shorter: 10 rows in bands of 4
    // go out as 4, 4 and 2.
    for (int r = 0; st == 0 && r < img.height; r += bandRows) {
        int n = std::min(bandRows, img.height - r);
        st = getPrintBand()(img.width, img.pixels.data() + size_t(r) * img.bytesPerRow, img.bytesPerRow, r, n,
                            img.type, img.map.empty() ? nullptr : img.map.data());
    }
    // The end call is made even when init or a band failed, and it receives that status. Its
    // return value is the result of the whole save.
    return getEndPrint()(st);
}

// Gives the colour a correct file should show at x, y, whatever the image type, in the same RGBA
// order that readWebp returns. The coordinates are not checked, so they must lie inside the image.
void colourOf(const Image &img, int x, int y, uint8_t rgba[4])
{
    const uint8_t *row = img.pixels.data() + size_t(y) * img.bytesPerRow;
    // Set first because only type 7 carries an alpha of its own and overwrites it.
    rgba[3] = 255;
    switch (img.type) {
    case 0: {
        // A set bit is black. The highest bit is the leftmost pixel, so x = 9 is bit 6 of byte 1.
        uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
        rgba[0] = rgba[1] = rgba[2] = v;
        break;
    }
    case 1:
        memcpy(rgba, img.map.data() + 3 * row[x], 3);
        break;
    case 7:
        memcpy(rgba, row + 4 * x, 4);
        break;
    default:
        memcpy(rgba, row + 3 * x, 3);
    }
}

Decoded readPng(const std::string &path)
{
    Decoded d;
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp)
        return d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. Both the read structures and the file are
    // released, and a new Decoded is returned so that no half-filled result gets out.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        return Decoded();
    }
    png_init_io(png, fp);
    // The identity transform leaves samples as stored: 1-bit rows stay packed and palette images
    // keep their indices, so tests can check the real bit depth.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    d.width = int(png_get_image_width(png, info));
    d.height = int(png_get_image_height(png, info));
    d.bitDepth = png_get_bit_depth(png, info);
    int ct = png_get_color_type(png, info);
    d.channels = ct == PNG_COLOR_TYPE_RGB ? 3 : ct == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
    size_t rb = png_get_rowbytes(png, info);
    png_bytepp rows = png_get_rows(png, info);
    // The row pointers belong to libpng and go away with the read structure, so the bytes are
    // copied out before it is destroyed.
    for (int y = 0; y < d.height; y++)
        d.rows.emplace_back(rows[y], rows[y] + rb);
    png_colorp pal;
    int npal = 0;
    if (png_get_PLTE(png, info, &pal, &npal))
        for (int i = 0; i < npal; i++) {
            d.palette.push_back(pal[i].red);
            d.palette.push_back(pal[i].green);
            d.palette.push_back(pal[i].blue);
        }
    png_uint_32 rx, ry;
    int unit;
    if (png_get_pHYs(png, info, &rx, &ry, &unit)) {
        // A file meant for 300 dpi therefore reads as 11811. The unit is fetched but not stored.
        d.xDpi = rx; // pixels per metre here
        d.yDpi = ry;
    }
    png_textp texts;
    int nt = 0;
    png_get_text(png, info, &texts, &nt);
    // If a keyword occurs more than once, the last text is kept.
    for (int i = 0; i < nt; i++)
        d.text[texts[i].key] = texts[i].text;
    int intent;
    if (png_get_sRGB(png, info, &intent))
        d.text["<sRGB>"] = std::to_string(intent);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(fp);
    d.ok = true;
    return d;
}

Decoded readTiff(const std::string &path)
{
    Decoded d;
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return d;
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 1, comp = 0, photo = 0, unit = 0;
    float xr = 0, yr = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    // The defaulted call fills in the TIFF default of 1 when the tag is absent, which bilevel
    // files may rely on.
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &comp);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
    TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr);
    uint16_t nextra = 0, *extra = nullptr;
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &nextra, &extra) && nextra)
        d.extraSample = extra[0];
    char *sw = nullptr;
    if (TIFFGetField(t, TIFFTAG_SOFTWARE, &sw) && sw)
        d.text["Software"] = sw;
    uint16_t *r, *g, *b;
    if (photo == PHOTOMETRIC_PALETTE && TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b))
        for (int i = 0; i < 256; i++) {
            // TIFF colour map entries have 16 bits; the high byte gives the 8-bit value, so 0xFFFF
            // becomes 255.
            d.palette.push_back(uint8_t(r[i] >> 8));
            d.palette.push_back(uint8_t(g[i] >> 8));
            d.palette.push_back(uint8_t(b[i] >> 8));
        }
    d.width = int(w);
    d.height = int(h);
    d.channels = spp;
    d.bitDepth = bps;
    d.compression = comp;
    d.photometric = photo;
    // A density in another unit, or without one, is reported as 0 so that it cannot pass for dpi.
    d.xDpi = unit == RESUNIT_INCH ? xr : 0;
    d.yDpi = unit == RESUNIT_INCH ? yr : 0;
    Bytes line(size_t(TIFFScanlineSize(t)));
    d.ok = true;
    for (uint32_t y = 0; y < h; y++) {
        // A failed scanline clears ok but the loop goes on, so rows still has one entry per image
        // line.
        if (TIFFReadScanline(t, line.data(), y, 0) < 0)
            d.ok = false;
        d.rows.push_back(line);
    }
    TIFFClose(t);
    return d;
}

// libjpeg's standard handler ends the process, and a replacement must not return. The jump target
// is reached through client_data, which readJpeg sets before it creates the decoder.
static void jpegErrorExit(j_common_ptr cinfo) { longjmp(*static_cast<jmp_buf *>(cinfo->client_data), 1); }

Decoded readJpeg(const std::string &path)
{
    Decoded d;
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp)
        return d;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jmp_buf jump;
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = jpegErrorExit;
    cinfo.client_data = &jump;
    if (setjmp(jump)) {
        jpeg_destroy_decompress(&cinfo);
        fclose(fp);
        return Decoded();
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, fp);
    // Must come before the header is read, since libjpeg discards comment markers unless told to
    // save them.
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_COM)
            d.comment.assign(reinterpret_cast<char *>(m->data), m->data_length);
    d.densityUnit = cinfo.density_unit;
    d.xDpi = cinfo.X_density;
    d.yDpi = cinfo.Y_density;
    d.text["sampling"] = std::to_string(cinfo.comp_info[0].h_samp_factor) + "x" +
                         std::to_string(cinfo.comp_info[0].v_samp_factor);
    // Has to stand between reading the header, which chooses a default output colour space, and
    // starting the decoder. The rows then have three bytes a pixel.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    d.width = int(cinfo.output_width);
    d.height = int(cinfo.output_height);
    d.channels = 3;
    Bytes line(size_t(d.width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW p = line.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        d.rows.push_back(line);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(fp);
    d.ok = true;
    return d;
}

// Cuts the embedded JPEG out of the PDF and hands it to readJpeg. The searches are chained, so the
// length must follow the filter name and the stream must follow the length.
Decoded readPdfJpeg(const std::string &path)
{
    Bytes f = testsupport::readFile(path);
    std::string s(f.begin(), f.end());
    size_t filter = s.find("/DCTDecode");
    size_t length = s.find("/Length ", filter);
    size_t stream = s.find("stream\n", length);
    if (filter == std::string::npos || length == std::string::npos || stream == std::string::npos)
        return Decoded();
    // The key "/Length " has 8 characters, and stoul stops at the first character after the
    // digits. In the same way the 7 added below steps over "stream" and its line feed.
    size_t n = std::stoul(s.substr(length + 8));
    size_t start = stream + 7;
    if (start + n > f.size())
        return Decoded();
    // Declared before the call to readJpeg and in scope until that has returned, so the directory
    // object outlives the reading of the file.
    testsupport::TempDir dir;
    std::string jpg = dir.file("image.jpg");
    testsupport::writeFile(jpg, Bytes(f.begin() + long(start), f.begin() + long(start + n)));
    return readJpeg(jpg);
}

Decoded readPdf(const std::string &path)
{
    Bytes f = testsupport::readFile(path);
    std::string s(f.begin(), f.end());
    // A JPEG filter anywhere in the file sends the whole job to readPdfJpeg; what follows deals
    // with deflated pixels.
    if (s.find("/DCTDecode") != std::string::npos)
        return readPdfJpeg(path);
    Decoded d;
    size_t image = s.find("/Subtype /Image");
    size_t flate = s.find("/FlateDecode", image);
    size_t stream = s.find("stream\n", flate);
    size_t end = s.find("\nendstream", stream);
    if (image == std::string::npos || flate == std::string::npos || stream == std::string::npos ||
        end == std::string::npos)
        return d;
    // Limits the key searches to the image's own entries, so that a /Width or /Height elsewhere in
    // the file is not picked up. Keys written before /Subtype are not seen.
    std::string dict = s.substr(image, stream - image);
    // Gives -1 for a missing key, which the size test below turns into a failed read.
    auto number = [&](const char *key) {
        size_t k = dict.find(key);
        return k == std::string::npos ? -1 : std::stoi(dict.substr(k + strlen(key)));
    };
    d.width = number("/Width ");
    d.height = number("/Height ");
    int bits = number("/BitsPerComponent ");
    const bool indexed = dict.find("/Indexed /DeviceRGB 255 <") != std::string::npos;
    const bool grey = dict.find("/DeviceGray") != std::string::npos;
    if (d.width <= 0 || d.height <= 0)
        return d;
    Bytes palette;
    if (indexed) {
        // The slice starts at /Subtype, after the dictionary's own opening brackets, so the search
        // is for the one that opens the palette's hex string. Pairs such as "1F" become one byte,
        // and characters in between, such as line breaks, are stepped over until 768 bytes are
        // read.
        size_t p = dict.find('<') + 1;
        while (palette.size() < 768 && p + 1 < dict.size()) {
            if (isxdigit(uint8_t(dict[p])) && isxdigit(uint8_t(dict[p + 1]))) {
                palette.push_back(uint8_t(std::stoi(dict.substr(p, 2), nullptr, 16)));
                p += 2;
            } else {
                p++;
            }
        }
    }
    // Chooses how rows are measured: one index byte a pixel, one bit a pixel, or three bytes a
    // pixel for whatever remains.
    const int type = indexed ? 1 : grey && bits == 1 ? 0 : 3;
    const size_t rb = size_t(rowBytes(type, d.width));
    Bytes raw(rb * size_t(d.height));
    uLongf n = uLongf(raw.size());
    const size_t start = stream + 7;
    // The data must inflate to exactly the size worked out from width, height and type. Too much
    // or too little means the dictionary and the pixels disagree, and ok is not set.
    if (uncompress(raw.data(), &n, f.data() + start, uLong(end - start)) != Z_OK || n != raw.size())
        return d;
    d.channels = 3;
    for (int y = 0; y < d.height; y++) {
        const uint8_t *r = raw.data() + rb * size_t(y);
        Bytes line(size_t(d.width) * 3);
        for (int x = 0; x < d.width; x++) {
            uint8_t *o = line.data() + 3 * x;
            if (type == 1 && palette.size() == 768)
                memcpy(o, palette.data() + 3 * r[x], 3);
            else if (type == 0)
                o[0] = o[1] = o[2] = (r[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255; // Decode [1 0]: set is black
            else
                memcpy(o, r + 3 * x, 3);
        }
        d.rows.push_back(line);
    }
    d.text["colourSpace"] = indexed ? "Indexed" : grey ? "DeviceGray" : "DeviceRGB";
    d.ok = true;
    return d;
}

Decoded readWebp(const std::string &path)
{
    Decoded d;
    Bytes file = testsupport::readFile(path);
    if (file.empty())
        return d;
    int w = 0, h = 0;
    uint8_t *px = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
    if (!px)
        return d;
    d.width = w;
    d.height = h;
    d.channels = 4;
    // Copied row by row because the buffer belongs to the WebP library and is freed right after.
    for (int y = 0; y < h; y++)
        d.rows.emplace_back(px + size_t(y) * w * 4, px + size_t(y + 1) * w * 4);
    WebPFree(px);
    WebPData data = {file.data(), file.size()};
    // The 0 means the mux does not copy the data but refers to file, which therefore has to stay
    // alive and unchanged until the mux is deleted.
    WebPMux *mux = WebPMuxCreate(&data, 0);
    WebPData chunk;
    if (mux && WebPMuxGetChunk(mux, "EXIF", &chunk) == WEBP_MUX_OK)
        d.exif.assign(chunk.bytes, chunk.bytes + chunk.size);
    WebPMuxDelete(mux);
    d.ok = true;
    return d;
}

Decoded readGif(const std::string &path)
{
    Decoded d;
    int err = 0;
    GifFileType *g = DGifOpenFileName(path.c_str(), &err);
    if (!g)
        return d;
    // A file with no image, or with more than one, is not accepted. Rows hold one palette index a
    // byte, whatever the code size in the file.
    if (DGifSlurp(g) == GIF_OK && g->ImageCount == 1) {
        const SavedImage &im = g->SavedImages[0];
        d.width = im.ImageDesc.Width;
        d.height = im.ImageDesc.Height;
        d.channels = 1;
        for (int y = 0; y < d.height; y++)
            d.rows.emplace_back(im.RasterBits + size_t(y) * d.width, im.RasterBits + size_t(y + 1) * d.width);
        if (g->SColorMap)
            for (int i = 0; i < g->SColorMap->ColorCount; i++) {
                d.palette.push_back(g->SColorMap->Colors[i].Red);
                d.palette.push_back(g->SColorMap->Colors[i].Green);
                d.palette.push_back(g->SColorMap->Colors[i].Blue);
            }
        // The logical screen is stored apart from the image size, so a test can tell when the two
        // differ.
        d.text["screen"] = std::to_string(g->SWidth) + "x" + std::to_string(g->SHeight);
        d.ok = true;
    }
    // Closing frees the saved images and the colour map, which is why both have been copied by
    // now.
    DGifCloseFile(g, &err);
    return d;
}

// Reads four bytes with the lowest first: 78 56 34 12 gives 0x12345678. Past the end of the data
// it returns 0 instead of reading on.
static uint32_t le32(const Bytes &b, size_t o)
{
    return o + 4 <= b.size() ? uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 |
                                   uint32_t(b[o + 3]) << 24
                             : 0;
}

Decoded readBmp(const std::string &path)
{
    Decoded d;
    Bytes f = testsupport::readFile(path);
    // 54 bytes are the 14-byte file header plus the 40-byte info header, so the fixed offsets used
    // below lie inside the file.
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M')
        return d;
    uint32_t offset = le32(f, 10);
    int w = int(le32(f, 18)), h = int(le32(f, 22));
    int bits = f[28] | f[29] << 8;
    uint32_t colours = le32(f, 46);
    // A negative height, which in BMP means rows stored from the top, is refused too. The palette
    // size is checked here so that the loop below stays inside the file.
    if (w <= 0 || h <= 0 || colours > 256 || 54 + 4 * size_t(colours) > f.size())
        return d;
    for (uint32_t i = 0; i < colours; i++) {
        // Palette entries are stored as blue, green, red and a spare byte; they are turned round
        // to red, green, blue.
        d.palette.push_back(f[54 + 4 * i + 2]);
        d.palette.push_back(f[54 + 4 * i + 1]);
        d.palette.push_back(f[54 + 4 * i]);
    }
    // Rows are padded to a multiple of 4 bytes. Five pixels of 24 bits take 15 bytes, and the
    // formula gives 16; used below is the 15 without padding.
    size_t stride = (size_t(w) * bits + 31) / 32 * 4;
    if (offset + stride * h > f.size())
        return d;
    d.width = w;
    d.height = h;
    d.bitDepth = bits;
    d.channels = bits == 24 ? 3 : 1;
    d.xDpi = le32(f, 38); // pixels per metre here
    d.yDpi = le32(f, 42);
    d.text["fileSize"] = std::to_string(le32(f, 2));
    size_t used = (size_t(w) * bits + 7) / 8;
    for (int y = 0; y < h; y++) { // stored bottom-up
        // Row 0 of the result is the last one in the file: with three rows, y = 0 reads stored row
        // 2.
        const uint8_t *p = f.data() + offset + stride * size_t(h - 1 - y);
        Bytes row(p, p + used);
        if (bits == 24)
            for (int x = 0; x < w; x++)
                std::swap(row[3 * x], row[3 * x + 2]);
        d.rows.push_back(row);
    }
    d.ok = true;
    return d;
}

Decoded readPnm(const std::string &path)
{
    Decoded d;
    Bytes f = testsupport::readFile(path);
    // 200 bytes are plenty for the text header and keep most of the pixel data out of the scan.
    std::string head(f.begin(), f.begin() + std::min<size_t>(f.size(), 200));
    int kind = 0, w = 0, h = 0, maxv = 1, used = 0;
    char creator[64] = {0};
    // The comment line with the creator is required, directly after the magic number. The limit of
    // 63 leaves room for the terminating zero, and %n does not add to the count, so a full match
    // is 4.
    if (sscanf(head.c_str(), "P%d\n#Creator: %63[^\n]\n%d %d\n%n", &kind, creator, &w, &h, &used) < 4)
        return d;
    // P6 has a maximum value after the size, while P4 has none and keeps the initial 1.
    if (kind == 6) {
        int more = 0;
        if (sscanf(head.c_str() + used, "%d\n%n", &maxv, &more) < 1)
            return d;
        used += more;
    }
    d.text["creator"] = creator;
    d.text["magic"] = "P" + std::to_string(kind);
    size_t rb = kind == 4 ? size_t(w + 7) / 8 : size_t(w) * 3;
    // The file must end exactly after the last row, so missing or surplus bytes both fail.
    if (w <= 0 || h <= 0 || used + rb * h != f.size())
        return d;
    d.width = w;
    d.height = h;
    d.channels = kind == 4 ? 1 : 3;
    d.bitDepth = kind == 4 ? 1 : 8;
    for (int y = 0; y < h; y++)
        d.rows.emplace_back(f.begin() + used + rb * y, f.begin() + used + rb * (y + 1));
    d.ok = true;
    return d;
}

// Names come in the order the system delivers them, so sort them before comparing. A directory
// that cannot be opened looks the same as an empty one, and hidden files are included.
std::vector<std::string> listDir(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

} // namespace kpt
