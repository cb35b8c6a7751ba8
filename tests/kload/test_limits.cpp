// The thread's limits: a file whose header claims a picture beyond them is
// refused as out of memory before anything of the claim's size is
// allocated, and the same file loads at the default limits. One file per
// loader of the raster, palette and nested families.
#include "fx_raster.h"
#include "heap_peak.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>
#include <jpeglib.h>
#include <zlib.h>

namespace {

using rasterfx::Bytes;
using rasterfx::put16le;
using rasterfx::put32le;
using rasterfx::putText;

// Every picture below is this size: beyond the low limits on every count,
// and costly enough that a buffer for it shows in the heap's peak.
constexpr int kSide = 600;

void put16be(Bytes &b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

void put32be(Bytes &b, uint32_t v)
{
    put16be(b, v >> 16);
    put16be(b, v & 0xFFFF);
}

void pngChunk(Bytes &b, const char *type, const Bytes &data)
{
    put32be(b, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    b.insert(b.end(), body.begin(), body.end());
    put32be(b, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// An 8-bit grey PNG of a pattern that deflate cannot squeeze below the
// loader's plausibility bound.
Bytes greyPng()
{
    Bytes raw;
    for (int y = 0; y < kSide; y++) {
        raw.push_back(0);
        for (int x = 0; x < kSide; x++)
            raw.push_back(rasterfx::patR(x, y) ^ rasterfx::patB(x, y));
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32be(ihdr, kSide);
    put32be(ihdr, kSide);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    pngChunk(b, "IHDR", ihdr);
    pngChunk(b, "IDAT", packed);
    pngChunk(b, "IEND", {});
    return b;
}

Bytes greyJpeg()
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = kSide;
    c.image_height = kSide;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    Bytes row(kSide);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < kSide; x++)
            row[size_t(x)] = rasterfx::patG(x, int(c.next_scanline));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes b(out, out + outSize);
    free(out);
    return b;
}

// Two colours; its few code bytes decode to a picture of index 0.
Bytes gif()
{
    Bytes b;
    putText(b, "GIF89a");
    put16le(b, kSide);
    put16le(b, kSide);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','});
    put16le(b, 0);
    put16le(b, 0);
    put16le(b, kSide);
    put16le(b, kSide);
    b.insert(b.end(), {0, 2, 60});
    b.insert(b.end(), 60, 0);
    b.insert(b.end(), {0, ';'});
    return b;
}

// 8 bits in one plane, each row two runs of 63 and the rest single bytes.
Bytes pcx()
{
    Bytes b = {0x0A, 5, 1, 8};
    put16le(b, 0);
    put16le(b, 0);
    put16le(b, kSide - 1);
    put16le(b, kSide - 1);
    put16le(b, 72);
    put16le(b, 72);
    b.resize(65, 0);
    b.push_back(1); // planes
    put16le(b, kSide);
    b.resize(128, 0);
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x += 60)
            b.insert(b.end(), {0xC0 | 60, uint8_t(y)});
    b.push_back(12);
    for (int i = 0; i < 256; i++)
        b.insert(b.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    return b;
}

Bytes pgm()
{
    Bytes b;
    putText(b, "P5\n# grey\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n255\n");
    b.insert(b.end(), size_t(kSide) * kSide, 0x80);
    return b;
}

Bytes bmp8()
{
    Bytes b;
    putText(b, "BM");
    const uint32_t offset = 14 + 40 + 1024, data = uint32_t(kSide) * kSide;
    put32le(b, offset + data);
    put32le(b, 0);
    put32le(b, offset);
    put32le(b, 40);
    put32le(b, kSide);
    put32le(b, kSide);
    put16le(b, 1);
    put16le(b, 8);
    for (int i = 0; i < 6; i++)
        put32le(b, 0);
    for (int i = 0; i < 256; i++)
        b.insert(b.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    b.insert(b.end(), data, 0x40);
    return b;
}

// Version 2 swatches without names, as many as give a picture 7 swatches
// wide and more rows than the low limits.
Bytes aco()
{
    const int count = 7 * 100;
    Bytes b;
    put16be(b, 2);
    put16be(b, count);
    for (int i = 0; i < count; i++) {
        put16be(b, 0); // RGB
        put16be(b, uint32_t(i) * 90);
        put16be(b, 0x8000);
        put16be(b, 0xFFFF);
        put16be(b, 0);
        put32be(b, 0); // name length
    }
    return b;
}

// One colour a row.
Bytes gimpPalette()
{
    Bytes b;
    putText(b, "GIMP Palette\nName: tall\nColumns: 1\n");
    for (int i = 0; i < 200; i++)
        putText(b, std::to_string(i) + " 0 0\n");
    return b;
}

Bytes drape()
{
    const Bytes png = greyPng();
    Bytes b;
    putText(b, "#NEW_REGION\n#START_IMAGE=" + std::to_string(png.size()) + "\n");
    b.insert(b.end(), png.begin(), png.end());
    return b;
}

Bytes psd()
{
    Bytes b;
    putText(b, "8BPS");
    put16be(b, 1);
    b.insert(b.end(), 6, 0);
    put16be(b, 3);
    put32be(b, kSide);
    put32be(b, kSide);
    put16be(b, 8);
    put16be(b, 3); // RGB
    return b;
}

struct Case {
    const char *name;
    int loader;
    std::function<Bytes()> make;
    int mode;              // of both loads
    long long claimBytes;  // of the picture the header claims
};

// A load at the thread's limits: the try-load's status and the heap it took.
struct Refusal {
    int status = -1;
    long long peak = 0;
};

Refusal tryOnly(int loader, const std::string &path, int mode)
{
    returnLoaderFunctions(loader, path.c_str());
    unsigned char type = KLOAD_TYPE_RGB, bottomUp = 0, firstPart = 0, cmap[768] = {};
    int width = 0, height = 0, xres, yres, mulX, mulY;
    char description[KLOAD_DESCRIPTION_MAX + 1] = "";
    Refusal r;
    heappeak::start();
    r.status = getTryLoad()(path.c_str(), &type, &width, &height, &xres, &yres, &mulX, &mulY, cmap, description,
                            &bottomUp, &firstPart, mode);
    if (r.status == KLOAD_OK)
        getEndLoad()();
    r.peak = heappeak::stop();
    return r;
}

class Limits : public testing::Test {
protected:
    void SetUp() override
    {
        llibSetVectorPreviewCommand("false"); // the Photoshop loader wants one; header loads never run it
    }
    void TearDown() override
    {
        llibSetLimits(nullptr);
        llibSetVectorPreviewCommand(nullptr);
    }
};

TEST_F(Limits, OverLimitClaimsRefusedBeforeAllocating)
{
    const long long grey = (long long)kSide * kSide, rgba = 4 * grey;
    const Case cases[] = {
        {"limits.gif", 1, gif, KLOAD_MODE_FULL, grey},
        {"limits.png", 2, greyPng, KLOAD_MODE_FULL, grey},
        {"limits.pcx", 3, pcx, KLOAD_MODE_FULL, grey},
        {"limits.jpg", 4, greyJpeg, KLOAD_MODE_FULL, grey},
        {"limits.tif", 5, [] { return rasterfx::tiffRgb(kSide, kSide, false, 1, 16); }, KLOAD_MODE_FULL, 3 * grey},
        {"limits.webp", 6, [] { return rasterfx::webpRgb(kSide, kSide, false, 50); }, KLOAD_MODE_FULL, 3 * grey},
        {"limits.pgm", 12, pgm, KLOAD_MODE_FULL, grey},
        {"limits.bmp", 24, bmp8, KLOAD_MODE_FULL, grey},
        {"limits.aco", 68, aco, KLOAD_MODE_FULL, 3 * 700},
        {"limits.gpl", 64, gimpPalette, KLOAD_MODE_FULL, 200},
        {"limits.drp", 40, drape, KLOAD_MODE_FULL, rgba},
        {"limits.psd", 76, psd, KLOAD_MODE_HEADER, rgba},
    };
    const KlLimits low = {64, 64, 4096, 64 << 10};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempFile(c.name, c.make());

        llibSetLimits(&low);
        const Refusal r = tryOnly(c.loader, path, c.mode);
        EXPECT_EQ(r.status, KLOAD_NO_MEMORY);
        // Decoders keep their own tables; a buffer for the claim is more.
        if (c.claimBytes >= grey) {
            EXPECT_LT(r.peak, c.claimBytes / 2);
        }

        llibSetLimits(nullptr);
        const Load l = loadPath(c.loader, path, c.mode);
        EXPECT_EQ(l.status, KLOAD_OK);
        if (c.mode == KLOAD_MODE_FULL) {
            EXPECT_EQ(l.bandStatus, KLOAD_OK);
        }
        EXPECT_GT(l.height, 64);
    }
}

TEST_F(Limits, EachCountIsALimitOfItsOwn)
{
    // The grey PNG: 600 x 600 pixels in 360,000 bytes.
    const std::string path = tempFile("counts.png", greyPng());
    const struct {
        KlLimits limits;
        int status;
    } cases[] = {
        {{599, 600, 360000, 360000}, KLOAD_NO_MEMORY},
        {{600, 599, 360000, 360000}, KLOAD_NO_MEMORY},
        {{600, 600, 359999, 360000}, KLOAD_NO_MEMORY},
        {{600, 600, 360000, 359999}, KLOAD_NO_MEMORY},
        {{600, 600, 360000, 360000}, KLOAD_OK},
    };
    for (const auto &c : cases) {
        llibSetLimits(&c.limits);
        EXPECT_EQ(tryOnly(2, path, KLOAD_MODE_FULL).status, c.status)
            << c.limits.maxWidth << " " << c.limits.maxHeight << " " << c.limits.maxPixels << " "
            << c.limits.maxAllocBytes;
    }
}

TEST_F(Limits, SetOnOneThreadOnly)
{
    const std::string path = tempFile("thread.png", greyPng());
    const KlLimits low = {64, 64, 4096, 64 << 10};
    llibSetLimits(&low);
    int other = -1;
    std::thread t([&] { other = tryOnly(2, path, KLOAD_MODE_FULL).status; });
    t.join();
    EXPECT_EQ(other, KLOAD_OK);
    EXPECT_EQ(tryOnly(2, path, KLOAD_MODE_FULL).status, KLOAD_NO_MEMORY);
}

} // namespace
