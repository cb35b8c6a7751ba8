// WebP loader: lossy and lossless files, the container walk, EXIF resolution.
#include "fx_raster.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <cstring>

#include <webp/decode.h>

using namespace rasterfx;

namespace {

// Loader number for WebP, repeated as a literal in the refusal table of test_tiff.cpp.
const int kWebp = 6;

TEST(WebpLoader, LosslessWithAlphaIsExact)
{
    Load l = loadFixture(kWebp, "lossless-rgba.webp");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, 7);
    EXPECT_EQ(l.width, 9);
    EXPECT_EQ(l.height, 7);
    EXPECT_EQ(l.description, "WebP");
    EXPECT_EQ(l.xres, 0);
    EXPECT_EQ(l.bottomUp, 0);
    EXPECT_EQ(l.firstPart, 1);
    // Lossless coding permits an exact comparison with the pattern, alpha included. The lossy
    // files below need another reference.
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 9; x++) {
            const unsigned char *p = l.row(y) + 4 * x;
            ASSERT_EQ(p[0], patR(x, y));
            ASSERT_EQ(p[1], patG(x, y));
            ASSERT_EQ(p[2], patB(x, y));
            ASSERT_EQ(p[3], patA(x, y));
        }
}

// Lossy samples cannot equal the pattern, so the reference is what libwebp decodes from the same
// bytes, with four channels for the alpha file and three for the other.
TEST(WebpLoader, LossyMatchesLibwebpDecode)
{
    for (const char *name : {"lossy-rgb.webp", "alpha-odd.webp"}) {
        SCOPED_TRACE(name);
        fixtures::Bytes file = fixtures::make(name);
        bool alpha = std::string(name) == "alpha-odd.webp";
        int w = 0, h = 0;
        uint8_t *ref = alpha ? WebPDecodeRGBA(file.data(), file.size(), &w, &h)
                             : WebPDecodeRGB(file.data(), file.size(), &w, &h);
        ASSERT_NE(ref, nullptr);
        Load l = loadPath(kWebp, tempFile(name, file));
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, alpha ? 7 : 2);
        ASSERT_EQ(l.width, w);
        ASSERT_EQ(l.height, h);
        EXPECT_EQ(0, memcmp(l.pixels.data(), ref, l.pixels.size()));
        // The decoder allocated this buffer, so it goes back through WebPFree.
        WebPFree(ref);
    }
}

TEST(WebpLoader, OnePixelFileWithTrailingBytes)
{
    Load l = loadFixture(kWebp, "one-pixel.webp");
    ASSERT_EQ(l.bandStatus, 0);
    ASSERT_EQ(l.width, 1);
    // The bytes after the picture must neither fail the load nor disturb its only pixel.
    EXPECT_EQ(l.row(0)[0], patR(0, 0));
    EXPECT_EQ(l.row(0)[2], patB(0, 0));
}

TEST(WebpLoader, ExifResolution)
{
    // The resolution must be known from the header probe, before any pixel is decoded.
    Load l = loadFixture(kWebp, "exif-300.webp", 0);
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.xres, 300000);
    EXPECT_EQ(l.yres, 300000);
    Load p = loadFixture(kWebp, "exif-prefix.webp");
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.bandStatus, 0);
    // Here the EXIF data yields no resolution, and that is not an error: the picture loads and
    // both values stay 0.
    EXPECT_EQ(p.xres, 0);
    EXPECT_EQ(p.yres, 0);
}

TEST(WebpLoader, Refusals)
{
    struct Case {
        const char *name;
        // WebP sides end at 16383 pixels, so a width of 16384 is refused at the header. A corrupt
        // picture passes the header and fails when it is decoded.
        int status, band;
    } cases[] = {
        {"animated.webp", 6, -1}, {"wide-16384.webp", 6, -1}, {"corrupt.webp", 0, 7},
        {"huge-chunk.webp", 7, -1}, {"rgb-lzw.tif", 6, -1},
    };
    for (const Case &c : cases) {
        Load l = loadFixture(kWebp, c.name);
        EXPECT_EQ(l.status, c.status) << c.name;
        EXPECT_EQ(l.bandStatus, c.band) << c.name;
    }
    fixtures::Bytes cut = fixtures::make("lossless-rgba.webp");
    // Taking 20 bytes off the end leaves the header readable, so the first callback succeeds and
    // the missing data is reported by the band.
    cut.resize(cut.size() - 20);
    Load l = loadPath(kWebp, tempFile("cut.webp", cut));
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, 7);
}

} // namespace
