// The JPEG loader against libjpeg's own decoding of the same files.
#include "load_harness.h"

#include "kload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Runs the JPEG loader over fixture files and holds the result against libjpeg's decoding or fixed
// numbers. In most tests loadPath performs a load and hands back one record, whose status must be
// 0 before type, size, colour map and pixels are looked at; bandStatus reports the reading of rows
// separately. Colour map bytes that still hold 0xAB were not written by the loader. The last test
// calls the loader's callbacks itself, in the order register, try, end.
const int kJpeg = 4;

TEST(JpegLoader, ColourFilesMatchLibjpegDecode)
{
    for (const char *f : {"rgb.jpg", "progressive.jpg", "exif-72-inch.jpg"}) {
        fixtures::Bytes file = fixtures::make(f);
        int w, h, comps;
        std::vector<unsigned char> ref = jpegReference(file, w, h, comps);
        // Three components give the reference the same three-byte layout as an RGB load, so the
        // two vectors can be compared whole.
        ASSERT_EQ(comps, 3) << f;
        Load l = loadPath(kJpeg, tempFile(f, file));
        ASSERT_EQ(l.status, 0) << f;
        ASSERT_EQ(l.bandStatus, 0) << f;
        EXPECT_EQ(l.type, KLOAD_TYPE_RGB) << f;
        ASSERT_EQ(l.width, w) << f;
        ASSERT_EQ(l.height, h) << f;
        EXPECT_EQ(l.description, " ");
        EXPECT_EQ(l.mulX, 1);
        EXPECT_EQ(l.mulY, 1);
        EXPECT_EQ(l.bottomUp, 0);
        EXPECT_EQ(l.firstPart, 1);
        EXPECT_TRUE(l.pixels == ref) << f;
    }
}

TEST(JpegLoader, GreyIsColourMappedWithFullRamp)
{
    fixtures::Bytes file = fixtures::make("grey.jpg");
    int w, h, comps;
    std::vector<unsigned char> ref = jpegReference(file, w, h, comps);
    ASSERT_EQ(comps, 1);
    Load l = loadPath(kJpeg, tempFile("grey.jpg", file));
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.type, KLOAD_TYPE_CMAP);
    // With entry k equal to (k, k, k) an index is its own grey value, which is why the pixels can
    // be compared with the reference directly below.
    for (int k = 0; k < 256; k++)
        ASSERT_TRUE(l.cmap[3 * k] == k && l.cmap[3 * k + 1] == k && l.cmap[3 * k + 2] == k) << k;
    EXPECT_TRUE(l.pixels == ref);
}

TEST(JpegLoader, WhiteGreyStaysWhite)
{
    // Type 7 is passed in, yet a grey file must still come back colour mapped.
    Load l = loadPath(kJpeg, fixturePath("grey-white.jpg"), 1, 1, 7);
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.type, KLOAD_TYPE_CMAP);
    for (unsigned char v : l.pixels)
        ASSERT_EQ(l.cmap[3 * v], 255);
}

TEST(JpegLoader, GreyAsked128Levels)
{
    fixtures::Bytes file = fixtures::make("grey.jpg");
    int w, h, comps;
    std::vector<unsigned char> ref = jpegReference(file, w, h, comps);
    Load l = loadPath(kJpeg, tempFile("grey.jpg", file), 1, 1, 1);
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.type, KLOAD_TYPE_CMAP);
    EXPECT_EQ(l.cmap[3 * 127], 255);
    // Entry 127 starts at byte 381 and must be full white; byte 384, the start of entry 128, must
    // keep its fill.
    EXPECT_EQ(l.cmap[3 * 128], 0xAB); // only 128 entries written
    // 128 levels spread over 0 to 255 lie about 2 apart (255 / 127 = 2.008), so an 8-bit grey
    // cannot always be met exactly and a difference of 2 is allowed. The index is checked first,
    // as entries from 128 on hold no colour.
    for (size_t i = 0; i < ref.size(); i++) {
        ASSERT_LT(l.pixels[i], 128);
        ASSERT_LE(std::abs(int(l.cmap[3 * l.pixels[i]]) - int(ref[i])), 2) << i;
    }
}

TEST(JpegLoader, HeaderProbeOfGreyLeavesColourMap)
{
    Load l = loadPath(kJpeg, fixturePath("grey.jpg"), 0);
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
    // Bytes 0 and 767 are the two ends of the map: a probe reports the type but must not fill in
    // colours.
    EXPECT_EQ(l.cmap[0], 0xAB);
    EXPECT_EQ(l.cmap[767], 0xAB);
}

TEST(JpegLoader, ColourQuantisedOnRequest)
{
    fixtures::Bytes file = fixtures::make("rgb.jpg");
    int w, h, comps;
    std::vector<unsigned char> ref = jpegReference(file, w, h, comps);
    std::string path = tempFile("rgb.jpg", file);

    // The same request gets different answers by mode: the probe reports RGB, the full load below
    // a colour map.
    Load probe = loadPath(kJpeg, path, 0, 1, 1);
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.type, KLOAD_TYPE_RGB);

    Load l = loadPath(kJpeg, path, 1, 1, 1);
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.type, KLOAD_TYPE_CMAP);
    std::set<int> used;
    long error = 0;
    // Sums the distance of each channel between the mapped colour and the reference. The reference
    // has three bytes a pixel, so dividing by its size gives the mean error per channel.
    for (size_t i = 0; i < l.pixels.size(); i++) {
        used.insert(l.pixels[i]);
        for (int k = 0; k < 3; k++)
            error += std::abs(int(l.cmap[3 * l.pixels[i] + k]) - int(ref[3 * i + k]));
    }
    // The set is ordered, so its last element is the highest index in use; 127 means at most 128
    // colours.
    EXPECT_LE(*used.rbegin(), 127);
    EXPECT_LT(double(error) / double(ref.size()), 6.0);
}

TEST(JpegLoader, AdobeCmykBecomesRgb)
{
    struct {
        const char *file;
        // Each colour is multiplied by the fourth component and shifted down by 8: 255 x 255 =
        // 65025, and 65025 >> 8 = 254, so full white ends at 254 and not 255.
        unsigned char pixel;
    } cases[] = {{"cmyk-all255.jpg", 254}, {"cmyk-all0.jpg", 0}};
    for (const auto &c : cases)
        for (unsigned char typeIn : {1, 2}) {
            // Type 1 turns an RGB file into a colour map, but a CMYK file must stay RGB for either
            // request.
            Load l = loadPath(kJpeg, fixturePath(c.file), 1, 1, typeIn);
            ASSERT_EQ(l.status, 0) << c.file;
            ASSERT_EQ(l.bandStatus, 0) << c.file;
            ASSERT_EQ(l.type, KLOAD_TYPE_RGB) << c.file;
            for (unsigned char v : l.pixels)
                ASSERT_EQ(v, c.pixel) << c.file;
        }
}

TEST(JpegLoader, CmykPixelsFollowTheDecodedInks)
{
    fixtures::Bytes file = fixtures::make("cmyk.jpg");
    int w, h, comps;
    std::vector<unsigned char> ref = jpegReference(file, w, h, comps);
    ASSERT_EQ(comps, 4);
    Load l = loadPath(kJpeg, tempFile("cmyk.jpg", file));
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.width, w);
    // The reference has four bytes a pixel, the load three. Decoded values 200 and 128 give 25600
    // >> 8 = 100.
    for (size_t p = 0; p < size_t(w) * size_t(h); p++)
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(l.pixels[3 * p + k], (ref[4 * p + k] * ref[4 * p + 3]) >> 8) << p;
}

TEST(JpegLoader, Resolution)
{
    // Resolutions are in thousandths of a dot per inch, so 300 dpi is 300000; 0 means that none is
    // known.
    struct {
        const char *file;
        int xres, yres;
    } cases[] = {
        {"jfif-300dpi.jpg", 300000, 300000},
        {"jfif-300dpcm.jpg", 762000, 508000}, // dots per centimetre x 2.54
        {"jfif-aspect.jpg", 0, 0},
        {"exif-72-inch.jpg", 72000, 72000},
        {"exif-2835-cm.jpg", 72009, 72009}, // 0.5 + 28350 x 2.54
        {"exif-be-300.jpg", 300000, 300000},
        {"exif-under-dpi.jpg", 300000, 300000}, // the JFIF density wins
        {"cmyk.jpg", 0, 0},
    };
    for (const auto &c : cases) {
        // The loader must print nothing. Capturing ends before the first assertion, so a failed
        // one cannot return with stdout still redirected.
        testing::internal::CaptureStdout();
        Load l = loadPath(kJpeg, fixturePath(c.file), 0);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(l.status, 0) << c.file;
        EXPECT_EQ(l.xres, c.xres) << c.file;
        EXPECT_EQ(l.yres, c.yres) << c.file;
        EXPECT_EQ(out, "") << c.file;
    }
}

TEST(JpegLoader, FailuresLeaveNoDescriptorOpen)
{
    std::string notJpeg = tempFile("not.jpg", fixtures::Bytes{0xFF, 0xD9, 1, 2, 3, 4, 5, 6, 7, 8});
    std::string sigOnly = tempFile("sig.jpg", fixtures::Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F'});
    // Counted after the temporary files are written, so that only the loads can change the number.
    int before = openDescriptors();
    struct {
        std::string path;
        int status;
    } cases[] = {
        {"/nonexistent/folder/a.jpg", KLOAD_NOT_FORMAT},
        {notJpeg, KLOAD_NOT_FORMAT},
        {sigOnly, KLOAD_NOT_FORMAT},
        {fixturePath("damaged-header.jpg"), KLOAD_NOT_FORMAT},
    };
    for (const auto &c : cases)
        for (int mode : {0, 1}) {
            Load l = loadPath(kJpeg, c.path, mode);
            EXPECT_EQ(l.status, c.status) << c.path;
            EXPECT_EQ(openDescriptors(), before) << c.path;
        }
}

TEST(JpegLoader, TinyFileClaimingHugeProgressivePicture)
{
    std::string path = fixturePath("huge-progressive.jpg");
    Load probe = loadPath(kJpeg, path, 0);
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.width, 65000);
    int before = openDescriptors();
    // The refusal must come in status, before a caller would allocate rows for the claimed size.
    Load l = loadPath(kJpeg, path);
    EXPECT_EQ(l.status, KLOAD_BAD_DATA);
    EXPECT_EQ(openDescriptors(), before);
}

TEST(JpegLoader, ErrorWhileFinishingStillCloses)
{
    int before = openDescriptors();
    // Only finishing fails on the second frame; the rows of a cut file that
    // libjpeg makes up past the cut are no picture.
    for (auto [f, band] : {std::pair{"frame-after-scan.jpg", KLOAD_OK}, std::pair{"truncated.jpg", KLOAD_BAD_DATA}}) {
        Load l = loadPath(kJpeg, fixturePath(f));
        // Both files open without error; what goes wrong later may show only in bandStatus.
        EXPECT_EQ(l.status, 0) << f;
        EXPECT_EQ(l.bandStatus, band) << f;
        EXPECT_EQ(openDescriptors(), before) << f;
    }
}

TEST(JpegLoader, EndWithoutReadingRows)
{
    // The caller's allocation failed: the end callback comes straight after.
    std::string path = fixturePath("rgb.jpg");
    int before = openDescriptors();
    // Registering comes first, because the getters below hand out the registered loader's
    // functions.
    registerLoadJPEG();
    unsigned char type = 2, cmap[768], bottomUp, firstPart;
    int w, h, xr, yr, mx, my;
    char desc[260];
    ASSERT_EQ(getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bottomUp, &firstPart, 1), 0);
    // A successful try holds one descriptor until the end callback releases it.
    EXPECT_EQ(openDescriptors(), before + 1);
    EXPECT_EQ(getEndLoad()(), 0);
    EXPECT_EQ(openDescriptors(), before);
    unsigned char row[300];
    // Once ended, a request for rows must be turned down with its own code.
    EXPECT_EQ(getLoadBand()(row, 1, sizeof row), KLOAD_BAND_NO_LOAD);
}

} // namespace
