// The PNG loader against libpng's own decoding of the same files.
#include "heap_peak.h"
#include "load_harness.h"

#include "kload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Runs the PNG loader over fixture files and compares what it delivers with libpng's decoding or
// with fixed values. The parameterised test covers the colour types by widening each load to RGBA,
// so one reference form serves them all; the single tests then look at raw indices, bits, colour
// maps, resolution and failures. Tests that call the callbacks directly must register the loader
// first and end each successful try, since the file stays open until then. The closing tests load
// from several threads at once and measure the heap during a load.
const int kPng = 2;

// Pairs a fixture with the type the loader must choose for it, whatever the file's own colour type
// is.
struct PngCase {
    const char *file;
    unsigned char type;
};
// Named by its file: GoogleTest would otherwise print the bytes of the
// struct, padding included, which a memory checker reports as unset.
void PrintTo(const PngCase &c, std::ostream *os) { *os << c.file; }

class PngPixels : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngPixels, MatchLibpngDecode)
{
    const PngCase &c = GetParam();
    fixtures::Bytes file = fixtures::make(c.file);
    ASSERT_FALSE(file.empty());
    int rw = 0, rh = 0;
    std::vector<unsigned char> ref = pngReferenceRgba(file, rw, rh);
    ASSERT_FALSE(ref.empty());

    Load l = loadPath(kPng, tempFile(c.file, file));
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, c.type);
    // The loop below uses one index for both pictures, so the sizes have to agree before any pixel
    // is read.
    ASSERT_EQ(l.width, rw);
    ASSERT_EQ(l.height, rh);
    EXPECT_EQ(l.description, " ");
    EXPECT_EQ(l.bottomUp, 0);
    EXPECT_EQ(l.firstPart, 1);
    EXPECT_EQ(l.mulX, 1);
    EXPECT_EQ(l.mulY, 1);
    EXPECT_EQ(l.xres, 0);

    std::vector<unsigned char> got = l.allRgba();
    // RGB delivery ignores a tRNS colour key: compare colours alone.
    int channels = l.type == KLOAD_TYPE_RGB ? 3 : 4;
    int mismatches = 0;
    // Every difference is counted but only the first five are printed, so a wholly wrong picture
    // does not flood the log. Byte i belongs to pixel i / 4.
    for (size_t i = 0; i < got.size(); i += 4)
        for (int k = 0; k < channels; k++)
            if (got[i + k] != ref[i + k] && mismatches++ < 5)
                ADD_FAILURE() << c.file << " pixel " << i / 4 << " channel " << k << ": " << int(got[i + k])
                              << " vs " << int(ref[i + k]);
    EXPECT_EQ(mismatches, 0);
}

// Opaque grey of 2 to 16 bits is expected as a colour map and 1-bit grey as bilevel, while a 1-bit
// palette stays a colour map. Transparency turns grey and palette files into RGBA, but
// rgb8-trns.png remains RGB.
INSTANTIATE_TEST_SUITE_P(
    AllColourTypes, PngPixels,
    ::testing::Values(PngCase{"grey1.png", KLOAD_TYPE_BILEVEL}, PngCase{"grey2.png", KLOAD_TYPE_CMAP},
                      PngCase{"grey4.png", KLOAD_TYPE_CMAP}, PngCase{"grey8.png", KLOAD_TYPE_CMAP},
                      PngCase{"grey16.png", KLOAD_TYPE_CMAP}, PngCase{"grey1-trns.png", KLOAD_TYPE_RGBA},
                      PngCase{"grey2-trns.png", KLOAD_TYPE_RGBA}, PngCase{"grey4-trns.png", KLOAD_TYPE_RGBA},
                      PngCase{"grey8-trns.png", KLOAD_TYPE_RGBA}, PngCase{"grey16-trns.png", KLOAD_TYPE_RGBA},
                      PngCase{"pal1.png", KLOAD_TYPE_CMAP}, PngCase{"pal2.png", KLOAD_TYPE_CMAP},
                      PngCase{"pal4.png", KLOAD_TYPE_CMAP}, PngCase{"pal8.png", KLOAD_TYPE_CMAP},
                      PngCase{"pal8-trns3.png", KLOAD_TYPE_RGBA}, PngCase{"pal2-trns.png", KLOAD_TYPE_RGBA},
                      PngCase{"rgb8.png", KLOAD_TYPE_RGB},
                      PngCase{"rgb16.png", KLOAD_TYPE_RGB}, PngCase{"rgb8-trns.png", KLOAD_TYPE_RGB},
                      PngCase{"rgba8.png", KLOAD_TYPE_RGBA}, PngCase{"rgba16.png", KLOAD_TYPE_RGBA},
                      PngCase{"ga8.png", KLOAD_TYPE_RGBA}, PngCase{"ga16.png", KLOAD_TYPE_RGBA},
                      PngCase{"rgb8-interlaced.png", KLOAD_TYPE_RGB},
                      PngCase{"rgba16-interlaced.png", KLOAD_TYPE_RGBA},
                      PngCase{"pal8-trns3-interlaced.png", KLOAD_TYPE_RGBA},
                      PngCase{"grey2-trns-interlaced.png", KLOAD_TYPE_RGBA}),
    [](const ::testing::TestParamInfo<PngCase> &info) {
        // GoogleTest accepts only letters, digits and underscores here, so rgb8-trns.png becomes
        // rgb8_trns_png. Names must also be unique: two files that differ in punctuation alone
        // would clash.
        std::string n = info.param.file;
        for (char &ch : n)
            if (!isalnum((unsigned char)ch))
                ch = '_';
        return n;
    });

TEST(PngLoader, OneBitGreyIsBilevelWithBlackAsSetBit)
{
    Load l = loadPath(kPng, fixturePath("grey1.png"));
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.type, KLOAD_TYPE_BILEVEL);
    // Rows are packed eight pixels to a byte and rounded up: 44 / 8 gives 5 bytes for 37 pixels.
    EXPECT_EQ(l.stride, (37 + 7) / 8);
    // Pixel (0, 0) holds sample 0 (black), pixel (1, 0) sample 1 (white).
    EXPECT_EQ(l.pixels[0] & 0xC0, 0x80);
    // The map runs from black to white although a set bit means black, so a bit cannot be used as
    // an index into it.
    EXPECT_EQ(0, std::memcmp(l.cmap, "\0\0\0\xff\xff\xff", 6));
}

TEST(PngLoader, TwoBitGreyMapsWhiteToIndexZero)
{
    Load l = loadPath(kPng, fixturePath("grey2.png"));
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.type, KLOAD_TYPE_CMAP);
    // The ramp falls: sample s gets index 3 - s, and index i has the grey 255 - 85 x i. Sample 2
    // thus becomes index 1, grey 170.
    const unsigned char ramp[12] = {255, 255, 255, 170, 170, 170, 85, 85, 85, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(l.cmap, ramp, sizeof ramp));
    EXPECT_EQ(l.pixels[0], 3); // sample 0, black
    // Sample 3 (white) somewhere in the first row has index 0.
    bool sawWhite = false;
    // A colour mapped row has one byte per pixel, so the first width bytes are the first row.
    for (int x = 0; x < l.width; x++)
        sawWhite |= l.pixels[size_t(x)] == 0;
    EXPECT_TRUE(sawWhite);
}

TEST(PngLoader, PaletteWithThreeTransparencyEntriesIsRgba)
{
    Load l = loadPath(kPng, fixturePath("pal8-trns3.png"));
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.type, KLOAD_TYPE_RGBA);
    // The colour map keeps the PLTE entries and leaves entries past them alone.
    EXPECT_EQ(l.cmap[0], 5);
    EXPECT_EQ(l.cmap[3 * 200], 0xAB);
    int seen[256] = {0};
    // Counts the pixels for each alpha value, which is the fourth byte of a pixel.
    for (size_t i = 0; i < l.pixels.size(); i += 4)
        seen[l.pixels[i + 3]]++;
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[100], 0);
    EXPECT_GT(seen[200], 0);
    EXPECT_GT(seen[255], 0);
    // Since these four counts make up the whole picture, no other alpha occurs. 255 is what
    // palette entries without a transparency value get.
    EXPECT_EQ(seen[0] + seen[100] + seen[200] + seen[255], l.width * l.height);
}

TEST(PngLoader, GreyKeyTransparencyAtEveryDepth)
{
    for (const char *f : {"grey1-trns.png", "grey2-trns.png", "grey4-trns.png", "grey8-trns.png", "grey16-trns.png"}) {
        Load l = loadPath(kPng, fixturePath(f));
        ASSERT_EQ(l.status, 0) << f;
        int clear = 0, opaque = 0;
        // Each pixel falls into one of the two counters, any alpha but 0 counting as opaque. Their
        // sum therefore checks that the pixel data covers the whole picture.
        for (size_t i = 0; i < l.pixels.size(); i += 4)
            (l.pixels[i + 3] == 0 ? clear : opaque)++;
        EXPECT_GT(clear, 0) << f;
        EXPECT_GT(opaque, 0) << f;
        EXPECT_EQ(clear + opaque, l.width * l.height) << f;
    }
}

TEST(PngLoader, SixteenBitGreyKeyComparesBothBytes)
{
    // The key is 0x0701: pixels with high byte 7 and another low byte stay opaque.
    Load l = loadPath(kPng, fixturePath("grey16-trns.png"));
    ASSERT_EQ(l.status, 0);
    int opaqueSeven = 0, clearSeven = 0;
    // Samples 0x0701 and 0x0702 are both delivered as 7, but only the first equals the key.
    // Comparing after the cut to 8 bits would make both clear.
    for (size_t i = 0; i < l.pixels.size(); i += 4)
        if (l.pixels[i] == 7)
            (l.pixels[i + 3] == 255 ? opaqueSeven : clearSeven)++;
    EXPECT_GT(opaqueSeven, 0);
    EXPECT_GT(clearSeven, 0);
}

TEST(PngLoader, ResolutionFromPhys)
{
    // Pixels per metre become thousandths of a dot per inch through the factor 25.4. The extra
    // 2.54 must be applied before rounding: 99999.8 x 2.54 + 0.5 = 253999.99 is cut to 253999,
    // whereas scaling the rounded 100000 would give 254000.
    struct {
        const char *file;
        int xres, yres;
    } cases[] = {
        {"phys3937.png", 100000, 49987},                     // 0.5 + 25.4 x 3937 = 100000.3
        {"phys3937-unit0.png", 100000, 49987},               // aspect-only unit converted alike
        {"phys3937-ten-empty-texts.png", 253999, 126967},   // ten empty words scale by 2.54
        {"phys-huge.png", 2147483647, 2147483647},           // clamped, not overflowed
        {"rgb8.png", 0, 0},
    };
    for (const auto &c : cases) {
        Load l = loadPath(kPng, fixturePath(c.file), 0);
        ASSERT_EQ(l.status, 0) << c.file;
        EXPECT_EQ(l.xres, c.xres) << c.file;
        EXPECT_EQ(l.yres, c.yres) << c.file;
    }
}

TEST(PngLoader, MultipliersFromText)
{
    // 1 is the neutral multiplier, which files without such texts report as well.
    struct {
        const char *file;
        int mulX, mulY;
    } cases[] = {
        {"mul3x2.png", 3, 2},
        {"mul-keyword-prefix.png", 4, 5},
        {"mul-no-digits.png", 1, 1}, // 0 and -2 mean nothing
    };
    for (const auto &c : cases) {
        Load l = loadPath(kPng, fixturePath(c.file), 0);
        ASSERT_EQ(l.status, 0) << c.file;
        EXPECT_EQ(l.mulX, c.mulX) << c.file;
        EXPECT_EQ(l.mulY, c.mulY) << c.file;
    }
}

TEST(PngLoader, Failures)
{
    std::string notPng = tempFile("not.png", fixtures::Bytes(64, 'x'));
    // Seven bytes are one short of the eight-byte PNG signature, so the file ends before it can be
    // recognised.
    std::string shortPng = tempFile("short.png", fixtures::Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a});
    int before = openDescriptors();
    // The codes tell three cases apart: a file that cannot be opened, one that is not a PNG, and a
    // PNG that is damaged. The JPEG loader's test expects the not-this-format code even for a
    // missing file.
    struct {
        std::string path;
        int status;
    } cases[] = {
        {"/nonexistent/folder/a.png", KLOAD_CANNOT_OPEN},
        {notPng, KLOAD_NOT_FORMAT},
        {shortPng, KLOAD_NOT_FORMAT},
        // Damaged after its signature: bad data, not a file that cannot be read.
        {fixturePath("bad-ihdr-crc.png"), KLOAD_BAD_DATA},
    };
    for (const auto &c : cases) {
        Load l = loadPath(kPng, c.path);
        EXPECT_EQ(l.status, c.status) << c.path;
        EXPECT_EQ(openDescriptors(), before) << c.path;
    }
}

TEST(PngLoader, TruncatedDataFailsInBand)
{
    int before = openDescriptors();
    Load l = loadPath(kPng, fixturePath("truncated.png"));
    // The header is intact, so the try succeeds and the damage shows only once rows are read.
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, KLOAD_BAD_DATA);
    EXPECT_EQ(openDescriptors(), before);
}

TEST(PngLoader, HeaderProbeKeepsFileUntilEnd)
{
    std::string path = fixturePath("rgb8.png");
    int before = openDescriptors();
    registerLoadPNG();
    unsigned char type = 4, cmap[768], bottomUp, firstPart;
    int w, h, xr, yr, mx, my;
    char desc[260];
    ASSERT_EQ(getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bottomUp, &firstPart, 0), 0);
    // Even a probe leaves the file open after success, so a caller must call the end function
    // although it never reads a row.
    EXPECT_EQ(openDescriptors(), before + 1);
    EXPECT_EQ(getEndLoad()(), 0);
    EXPECT_EQ(openDescriptors(), before);
    // No load prepared any more.
    unsigned char row[200];
    // The PNG loader answers with the cannot-open code here, where the JPEG loader has a separate
    // one for a missing load.
    EXPECT_EQ(getLoadBand()(row, 1, sizeof row), KLOAD_CANNOT_OPEN);
}

TEST(PngLoader, NarrowStrideIsRefused)
{
    std::string path = fixturePath("rgba8.png");
    registerLoadPNG();
    unsigned char type = 2, cmap[768], bottomUp, firstPart;
    int w, h, xr, yr, mx, my;
    char desc[260];
    ASSERT_EQ(getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bottomUp, &firstPart, 1), 0);
    // The file is delivered as RGBA although type 2 is passed in, so a row needs 4 x w bytes. With
    // w = 10 that is 40 bytes against a stride of 30, and writing full rows would run past the
    // buffer.
    std::vector<unsigned char> buf(size_t(w) * 3 * size_t(h));
    EXPECT_NE(getLoadBand()(buf.data(), h, 3 * w), 0);
    // A refused band does not end the load; the file still has to be released.
    getEndLoad()();
}

} // namespace

namespace {

TEST(PngLoader, ThreadsLoadAtTheSameTime)
{
    struct Job {
        int loader;
        std::string path;
        std::vector<unsigned char> expected;
        int xres;
    };
    std::vector<Job> jobs;
    for (const char *f : {"rgba16-interlaced.png", "pal8-trns3.png", "grey2-trns.png"})
        jobs.push_back({2, fixturePath(f), {}, 0});
    for (const char *f : {"exif-2835-cm.jpg", "progressive.jpg"})
        jobs.push_back({4, fixturePath(f), {}, 0});
    // One pass on a single thread records the expected results. It must finish before the threads
    // start, because from then on they read the jobs without a lock.
    for (Job &j : jobs) {
        Load l = loadPath(j.loader, j.path);
        j.expected = l.allRgba();
        j.xres = l.xres;
    }
    // Index 3 is the first JPEG, after three PNG files. A value other than 0 makes the threads'
    // resolution check meaningful.
    EXPECT_EQ(jobs[3].xres, 72009);

    // Ten slots for five jobs put two threads on each file: threads 3 and 8 both load job 3. Each
    // thread writes only its own slot, so the counters need no lock.
    std::vector<int> failures(jobs.size() * 2, 0);
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes t while earlier threads
    // still run.
    for (size_t t = 0; t < failures.size(); t++)
        threads.emplace_back([&, t] {
            const Job &j = jobs[t % jobs.size()];
            for (int i = 0; i < 10; i++) {
                Load l = loadPath(j.loader, j.path);
                if (l.status != 0 || l.bandStatus != 0 || l.allRgba() != j.expected)
                    failures[t]++;
                if (l.xres != j.xres)
                    failures[t]++;
            }
        });
    // The counters may be read only after every thread has finished, and destroying a thread that
    // was not joined would terminate the program.
    for (auto &th : threads)
        th.join();
    for (size_t t = 0; t < failures.size(); t++)
        EXPECT_EQ(failures[t], 0) << jobs[t % jobs.size()].path;
}

} // namespace

// A text chunk whose length field claims nearly 2 GiB must be refused at once,
// not allocated and cleared (it took seconds per file): the load's heap stays
// far below what the chunk claims.
TEST(PngLoader, HugeChunkLengthIsRefusedQuickly)
{
    fixtures::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                           0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 4, 0, 0, 0, 3, 8, 2, 0, 0, 0, 0x3b, 0x96, 0x39, 0x91,
                           0x74, 0x45, 0x58, 0x74, 't', 'E', 'X', 't', 'M', 'u', 'l', 'X', 0, '2'};
    const std::string path = tempFile("huge-chunk.png", png);
    // Measuring brackets the load alone, so building and writing the file do not count.
    heappeak::start();
    Load l = loadPath(2, path);
    const long long peak = heappeak::stop();
    EXPECT_NE(l.status, 0);
    // The limit is 64 x 1048576 = 67108864 bytes, or 64 MiB.
    EXPECT_LT(peak, 64LL << 20);
}
