// PNG files read band by band, as the program's image loading does:
// interlaced files must give the same picture whatever the band height.
#include "heap_peak.h"
#include "load_harness.h"

#include "kload.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>

namespace {

const int kPng = 2;

// A full load asking for bandRows rows per call.
Load loadInBands(const std::string &path, int bandRows)
{
    Load r;
    std::memset(r.cmap, 0xAB, sizeof r.cmap);
    returnLoaderFunctions(kPng, path.c_str());
    char desc[500];
    r.status = getTryLoad()(path.c_str(), &r.type, &r.width, &r.height, &r.xres, &r.yres, &r.mulX, &r.mulY, r.cmap,
                            desc, &r.bottomUp, &r.firstPart, 1);
    if (r.status != 0)
        return r;
    switch (r.type) {
    case KLOAD_TYPE_BILEVEL: r.stride = (r.width + 7) / 8; break;
    case KLOAD_TYPE_CMAP: r.stride = r.width; break;
    case KLOAD_TYPE_RGB: r.stride = 3 * r.width; break;
    default: r.stride = 4 * r.width; break;
    }
    r.pixels.assign(size_t(r.stride) * size_t(r.height), 0);
    r.bandStatus = 0;
    for (int y = 0; y < r.height && r.bandStatus == 0; y += bandRows) {
        int n = std::min(bandRows, r.height - y);
        r.bandStatus = getLoadBand()(r.pixels.data() + size_t(y) * size_t(r.stride), n, r.stride);
    }
    getEndLoad()();
    return r;
}

TEST(PngBands, InterlacedFilesLoadAlikeInAnyBands)
{
    const char *files[] = {"grey1-interlaced.png",      "grey8-interlaced.png",  "grey2-trns-interlaced.png",
                           "grey16-trns-interlaced.png", "rgb8-interlaced.png",   "pal4-interlaced.png",
                           "pal8-trns3-interlaced.png",  "ga16-interlaced.png",   "rgba8-interlaced.png",
                           "rgba16-interlaced.png",      "rgb8.png"};
    for (const char *name : files) {
        SCOPED_TRACE(name);
        fixtures::Bytes file = fixtures::make(name);
        ASSERT_FALSE(file.empty());
        std::string path = tempFile(name, file);
        int rw = 0, rh = 0;
        std::vector<unsigned char> ref = pngReferenceRgba(file, rw, rh);
        Load whole = loadPath(kPng, path);
        ASSERT_EQ(whole.bandStatus, 0);
        ASSERT_EQ(whole.width, rw);
        ASSERT_EQ(whole.height, rh);
        ASSERT_GT(rh, 16);
        std::vector<unsigned char> got = whole.allRgba();
        int channels = whole.type == KLOAD_TYPE_RGB ? 3 : 4; // an RGB load ignores a colour key
        for (size_t i = 0; i < got.size(); i += 4)
            for (int k = 0; k < channels; k++)
                ASSERT_EQ(got[i + size_t(k)], ref[i + size_t(k)]) << "pixel " << i / 4 << " channel " << k;
        for (int rows : {1, 7, 16}) {
            Load bands = loadInBands(path, rows);
            ASSERT_EQ(bands.bandStatus, 0) << rows;
            EXPECT_EQ(bands.type, whole.type);
            EXPECT_TRUE(bands.pixels == whole.pixels) << rows << "-row bands";
            EXPECT_EQ(std::memcmp(bands.cmap, whole.cmap, sizeof bands.cmap), 0) << rows;
        }
    }
}

TEST(PngBands, InterlacedBilevelRowsSetNoBitPastTheirWidth)
{
    // 37 pixels a row leave 3 bits of the last byte unused. The passes never
    // write them, so they must come from a cleared buffer, not from whatever
    // memory the decoder was given: into a cleared band they stay clear.
    std::string path = tempFile("grey1-interlaced.png", fixtures::make("grey1-interlaced.png"));
    for (int rows : {1, 7, 23}) {
        Load l = loadInBands(path, rows);
        ASSERT_EQ(l.bandStatus, 0) << rows;
        ASSERT_EQ(l.type, KLOAD_TYPE_BILEVEL);
        ASSERT_EQ(l.width % 8, 5);
        for (int y = 0; y < l.height; y++)
            EXPECT_EQ(l.pixels[size_t(y) * size_t(l.stride) + size_t(l.stride) - 1] & 0x07, 0)
                << "row " << y << " in " << rows << "-row bands";
    }
    // All rows in one call are decoded in the caller's rows themselves:
    // there too the unused bits come out clear, whatever the rows held.
    Load whole = loadPath(kPng, path);
    ASSERT_EQ(whole.bandStatus, 0);
    for (int y = 0; y < whole.height; y++)
        EXPECT_EQ(whole.pixels[size_t(y) * size_t(whole.stride) + size_t(whole.stride) - 1] & 0x07, 0)
            << "row " << y << " of a load in one call";
}

// An interlaced RGB picture of side x side pixels, gradients and stripes.
fixtures::Bytes interlacedRgb(int side)
{
    fixtures::Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto *o = static_cast<fixtures::Bytes *>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> rgb(size_t(side) * size_t(side) * 3);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            unsigned char *p = &rgb[(size_t(y) * size_t(side) + size_t(x)) * 3];
            p[0] = (unsigned char)x;
            p[1] = (unsigned char)y;
            p[2] = (unsigned char)((x / 3 + y / 5) & 1 ? 200 : 30);
        }
    std::vector<png_bytep> rows(static_cast<size_t>(side));
    for (int y = 0; y < side; y++)
        rows[size_t(y)] = &rgb[size_t(y) * size_t(side) * 3];
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(PngBands, InterlacedPictureAskedForWholeTakesNoCopyOfItsOwn)
{
    // Loaded in one call, as the program and the browser ask for a
    // picture, an interlaced file needs no second picture's worth of memory
    // beside the caller's rows; loaded in bands, it still does.
    const int side = 1024;
    const long long pictureBytes = 3LL * side * side;
    fixtures::Bytes file = interlacedRgb(side);
    std::string path = tempFile("interlaced-1024.png", file);
    int rw = 0, rh = 0;
    std::vector<unsigned char> ref = pngReferenceRgba(file, rw, rh);
    ASSERT_EQ(rw, side);

    for (int bandRows : {side, side / 4}) {
        SCOPED_TRACE(bandRows);
        returnLoaderFunctions(kPng, path.c_str());
        unsigned char type = KLOAD_TYPE_RGB, bottomUp, firstPart, cmap[768];
        int w, h, xres, yres, mulX, mulY;
        char desc[500];
        ASSERT_EQ(getTryLoad()(path.c_str(), &type, &w, &h, &xres, &yres, &mulX, &mulY, cmap, desc, &bottomUp,
                               &firstPart, KLOAD_MODE_FULL),
                  KLOAD_OK);
        ASSERT_EQ(type, KLOAD_TYPE_RGB);
        std::vector<unsigned char> rows(size_t(pictureBytes), 0xCD);
        heappeak::start();
        int st = KLOAD_OK;
        for (int y = 0; st == KLOAD_OK && y < h; y += bandRows)
            st = getLoadBand()(rows.data() + size_t(y) * size_t(w) * 3, bandRows, w * 3);
        const long long peak = heappeak::stop();
        getEndLoad()();
        ASSERT_EQ(st, KLOAD_OK);
        if (bandRows == side)
            EXPECT_LT(peak, pictureBytes / 4);
        else
            EXPECT_GE(peak, pictureBytes);
        int wrong = 0;
        for (size_t i = 0; i < size_t(w) * size_t(h); i++)
            for (size_t k = 0; k < 3; k++)
                wrong += rows[i * 3 + k] != ref[i * 4 + k];
        EXPECT_EQ(wrong, 0);
    }
}

// Puts new sizes into the IHDR chunk and mends its CRC.
fixtures::Bytes withSize(fixtures::Bytes b, uint32_t w, uint32_t h)
{
    for (int i = 0; i < 4; i++) {
        b[size_t(16 + i)] = uint8_t(w >> (24 - 8 * i));
        b[size_t(20 + i)] = uint8_t(h >> (24 - 8 * i));
    }
    uLong crc = crc32(0, b.data() + 12, 17);
    for (int i = 0; i < 4; i++)
        b[size_t(29 + i)] = uint8_t(crc >> (24 - 8 * i));
    return b;
}

TEST(PngBands, InterlacedFileClaimingMorePixelsThanItCanHoldIsRefused)
{
    // A few kilobytes cannot inflate to 1.2 GB: refused before the caller
    // allocates rows for it.
    fixtures::Bytes big = withSize(fixtures::make("rgb8-interlaced.png"), 20000, 20000);
    std::string path = tempFile("claims-big.png", big);
    returnLoaderFunctions(kPng, path.c_str());
    unsigned char type, bottomUp, firstPart, cmap[768];
    int w, h, xres, yres, mulX, mulY;
    char desc[500];
    ASSERT_EQ(getTryLoad()(path.c_str(), &type, &w, &h, &xres, &yres, &mulX, &mulY, cmap, desc, &bottomUp,
                           &firstPart, 1),
              KLOAD_BAD_DATA);
    std::vector<unsigned char> band(size_t(20000) * 3 * 4);
    EXPECT_EQ(getLoadBand()(band.data(), 4, 20000 * 3), KLOAD_CANNOT_OPEN);
}

} // namespace
