// PNG files read band by band, as the program's image loading does:
// interlaced files must give the same picture whatever the band height.
#include "load_harness.h"

#include "kload.h"

#include <gtest/gtest.h>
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
