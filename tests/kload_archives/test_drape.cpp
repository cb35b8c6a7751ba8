// Drape projects: the embedded picture through the raster loaders.
#include "archive_support.h"

#include <unistd.h>
#include <zlib.h>

#include <thread>

using namespace archivetest;
using archivefx::drape;
using archivefx::DrapeBlock;

namespace {

// Checks the Drape loader from the outside. The tests build a project in memory with drape(),
// write it to a temporary folder, load it by loader number and compare status and picture with
// fixed values or with what the embedded file's own loader gives. Mode 0 asks for the header and
// mode 1 for the rows as well. An Env has to live on the thread that loads, because it sets that
// thread's temporary folder, where the embedded picture is copied. Several tests finish by
// counting the entries of that folder, which must be back at zero.
const int kDrape = 40;

// Each entry is a keyword line and the bytes that follow it. Points and vectors take four bytes
// per count (3 gives 12, 2 gives 8, 1 gives 4); the texture takes its count plus one (10 gives
// 11). The payload has no '#', so a wrong skip lands on a line that cannot be a keyword.
const std::vector<DrapeBlock> blocks = {{"#CPOINTS=3\n", Bytes(12, 'x')},
                                        {"#HVECT=2\n", Bytes(8, 'x')},
                                        {"#VVECT=1\n", Bytes(4, 'x')},
                                        {"#TEXTURE_START=10\n", Bytes(11, 'x')}};

// A literal goes through std::string first, so it would end at an embedded zero byte.
Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The file content stays valid in the suffix cases, so the name alone decides there. The last
// three cases keep a good suffix and spoil the first line instead: the 12 bytes cut from good are
// "#NEW_REGION\n".
TEST(Drape, SuffixAndFirstLine)
{
    Env env;
    TempDir dir;
    const Bytes good = drape(fixtures::make("rgb8.png"), blocks);
    struct Case {
        const char *name;
        Bytes file;
        int status;
    } cases[] = {
        {"a.DRAPE", good, KLOAD_OK},
        {"a.Drp", good, KLOAD_OK},
        {"ab.drape", good, KLOAD_OK},
        {"a.drap", good, KLOAD_NOT_FORMAT},
        {"a.drpe", good, KLOAD_NOT_FORMAT},
        {"a.txt", good, KLOAD_NOT_FORMAT},
        // A carriage return after the first keyword is another program's file.
        {"cr.drp", concat(text("#NEW_REGION\r\n"), Bytes(good.begin() + 12, good.end())), KLOAD_NOT_FORMAT},
        {"other.drp", concat(text("#OLD_REGION\n"), Bytes(good.begin() + 12, good.end())), KLOAD_NOT_FORMAT},
        {"short.drp", text("#NEW_REG"), KLOAD_NOT_FORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int mode : {0, 1})
            EXPECT_EQ(loadPath(kDrape, put(dir, c.name, c.file), mode).status, c.status);
    }
    // Six characters or less, however well it ends.
    char *cwd = getcwd(nullptr, 0);
    // The length rule counts the whole path as given, so a short one needs a relative name. An
    // absolute path into the temporary folder would be too long to test it.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    put(dir, "ab.drp", good);
    EXPECT_EQ(loadPath(kDrape, "ab.drp").status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadPath(kDrape, "abc.drp").status, KLOAD_NOT_FORMAT); // absent, but long enough to be looked at
    put(dir, "abc.drp", good);
    // The same name failed two lines up only for want of a file; loading now shows that seven
    // characters pass the length rule.
    EXPECT_EQ(loadPath(kDrape, "abc.drp").status, KLOAD_OK);
    // Later tests share this process, so the working folder has to be put back. The string from
    // getcwd(nullptr, 0) was allocated for the caller and is freed here.
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
}

// A block skipped by the wrong length breaks the line after it. With 11 bytes behind "#CPOINTS=3"
// the skip of 12 swallows the next '#'; with 13 a stray 'x' stands before it. Both end as bad
// data, like a line that never had a '#'.
TEST(Drape, BlocksAreSkippedExactly)
{
    Env env;
    TempDir dir;
    const Bytes png = fixtures::make("rgb8.png");
    struct Case {
        const char *what;
        std::vector<DrapeBlock> before;
        int status;
    } cases[] = {
        {"all four blocks", blocks, KLOAD_OK},
        {"control points 3 = 12 bytes", {{"#CPOINTS=3\n", Bytes(12, 'x')}}, KLOAD_OK},
        {"texture 10 = 11 bytes", {{"#TEXTURE_START=10\n", Bytes(11, 'x')}}, KLOAD_OK},
        {"zero points", {{"#CPOINTS=0\n", {}}}, KLOAD_OK},
        {"unknown lines are passed over", {{"#COLOUR=12\n", {}}, {"#NAME=x\n", {}}}, KLOAD_OK},
        {"control points one byte short", {{"#CPOINTS=3\n", Bytes(11, 'x')}}, KLOAD_BAD_DATA},
        {"control points one byte long", {{"#CPOINTS=3\n", Bytes(13, 'x')}}, KLOAD_BAD_DATA},
        {"texture without its extra byte", {{"#TEXTURE_START=10\n", Bytes(10, 'x')}}, KLOAD_BAD_DATA},
        {"negative count", {{"#CPOINTS=-1\n", {}}}, KLOAD_BAD_DATA},
        {"negative texture", {{"#TEXTURE_START=-2\n", {}}}, KLOAD_BAD_DATA},
        {"block past the end", {{"#HVECT=99999999999\n", {}}}, KLOAD_BAD_DATA},
        {"a line without #", {{"CPOINTS=0\n", {}}}, KLOAD_BAD_DATA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = put(dir, "b.drp", drape(png, c.before));
        EXPECT_EQ(loadPath(kDrape, p, 0).status, c.status);
        EXPECT_EQ(loadPath(kDrape, p, 1).status, c.status);
    }
    // The embedded image: missing, empty, or longer than the rest of the file.
    Bytes noImage = text("#NEW_REGION\n#CPOINTS=0\n");
    Bytes empty = text("#NEW_REGION\n#START_IMAGE=0\n");
    // The declared length is one more than the bytes that follow, the smallest overrun there is.
    Bytes tooLong = concat(text("#NEW_REGION\n#START_IMAGE=" + std::to_string(png.size() + 1) + "\n"), png);
    Bytes negative = concat(text("#NEW_REGION\n#START_IMAGE=-5\n"), png);
    for (const Bytes &b : {noImage, empty, tooLong, negative})
        EXPECT_EQ(loadPath(kDrape, put(dir, "c.drp", b), 1).status, KLOAD_BAD_DATA);
    // Neither the good loads nor the refused ones may leave a copy of the picture behind.
    EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
}

// The drape load reports and delivers what the embedded file's own loader does.
TEST(Drape, EmbeddedFormats)
{
    Env env;
    TempDir dir;
    struct Case {
        const char *fixture;
        int loader;
        int type; // -1: whatever the loader gives
        int bottomUp;
    } cases[] = {{"rgb8.png", 2, KLOAD_TYPE_RGB, 0},
                 {"pal8.png", 2, KLOAD_TYPE_CMAP, 0},
                 {"four-colours.gif", 1, KLOAD_TYPE_CMAP, 0},
                 {"rgb.jpg", 4, -1, 0},
                 {"orient4.tif", 5, -1, 1}, // stored bottom row first
                 {"res-cm.tif", 5, -1, 0},
                 {"lossless-rgba.webp", 6, KLOAD_TYPE_RGBA, 0},
                 {"rgb24.pcx", 3, -1, 0},
                 {"pal8-end.pcx", 3, KLOAD_TYPE_CMAP, 0},
                 {"rgba16-interlaced.png", 2, KLOAD_TYPE_RGBA, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        Bytes image = fixtures::make(c.fixture);
        ASSERT_FALSE(image.empty());
        // The reference: the same picture as a plain file through its own loader. What follows
        // compares the drape load with this result, so that few expected values are written out by
        // hand.
        Load direct = loadPath(c.loader, put(dir, c.fixture, image), 1, 1, KLOAD_TYPE_RGBA);
        ASSERT_EQ(direct.status, KLOAD_OK);
        // A negative type means the case makes no claim about it; the drape load must still agree
        // with the direct one.
        if (c.type >= 0) {
            EXPECT_EQ(direct.type, c.type);
        }
        EXPECT_EQ(direct.bottomUp, c.bottomUp);
        std::string p = put(dir, "p.drape", drape(image, blocks));
        for (int mode : {0, 1}) {
            SCOPED_TRACE(mode);
            Load l = loadPath(kDrape, p, mode);
            ASSERT_EQ(l.status, KLOAD_OK);
            EXPECT_EQ(l.type, direct.type);
            EXPECT_EQ(l.width, direct.width);
            EXPECT_EQ(l.height, direct.height);
            EXPECT_EQ(l.xres, direct.xres);
            EXPECT_EQ(l.yres, direct.yres);
            EXPECT_EQ(l.mulX, 1);
            EXPECT_EQ(l.mulY, 1);
            EXPECT_EQ(l.bottomUp, direct.bottomUp);
            EXPECT_EQ(l.firstPart, 1);
            EXPECT_EQ(l.description, " ");
            // Mode 0 delivers no rows, so pixels and colours are compared for the full load only.
            if (mode == 1) {
                EXPECT_EQ(l.bandStatus, KLOAD_OK);
                EXPECT_EQ(l.pixels, direct.pixels);
                EXPECT_EQ(l.allRgba(), direct.allRgba()); // the colour map too
            }
        }
    }
    // Rows fetched in several bands follow on from each other.
    std::string p = put(dir, "bands.drp", drape(fixtures::make("rgb8.png")));
    EXPECT_EQ(loadPath(kDrape, p, 1, 3).pixels, loadPath(kDrape, p, 1, 1).pixels);
    EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
}

TEST(Drape, EmbeddedFileUnreadable)
{
    Env env;
    TempDir dir;
    // Not an image, a damaged image, or one wider than any loader takes.
    Bytes wide = fixtures::make("rgb8.png");
    // In a PNG the IHDR data starts at byte 16, after the 8-byte signature, the chunk length and
    // the chunk type. The width is big-endian: 00 03 FF FD is 262,141.
    wide[16] = 0, wide[17] = 0x03, wide[18] = 0xFF, wide[19] = 0xFD; // IHDR width 262,141
    // A chunk's CRC covers its type and data, here 4 + 13 = 17 bytes from byte 12, and is stored
    // right after them at byte 29. Without a new CRC the file could be refused as damaged and the
    // width never be tested.
    uint32_t crc = uint32_t(crc32(0, wide.data() + 12, 17));
    // The CRC is stored most significant byte first: the shifts are 24, 16, 8 and 0.
    for (int i = 0; i < 4; i++)
        wide[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    for (const Bytes &embedded : {Bytes(100, 'x'), wide}) {
        std::string p = put(dir, "bad.drp", drape(embedded));
        // The project itself is well formed here, so the answer is "not this format", unlike the
        // bad data given for broken blocks.
        EXPECT_EQ(loadPath(kDrape, p, 1).status, KLOAD_NOT_FORMAT);
        EXPECT_EQ(loadPath(kDrape, p, 0).status, KLOAD_NOT_FORMAT);
    }
    // A picture cut short: its header still reads, its rows do not.
    std::string cut = put(dir, "cut.drp", drape(fixtures::make("truncated.png")));
    EXPECT_EQ(loadPath(kDrape, cut, 0).status, KLOAD_OK);
    // The nested load fetches the rows within the first callback, so a cut picture shows in the
    // load status and not later in the band status.
    EXPECT_EQ(loadPath(kDrape, cut, 1).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadPath(kDrape, dir.file("missing.drp")).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
}

TEST(Drape, CallbacksAreTheDrapeOnesAfterTheNestedLoad)
{
    Env env;
    TempDir dir;
    std::string p = put(dir, "x.drp", drape(fixtures::make("rgb8.png")));
    // Selecting a loader sets the current callbacks; the drape ones are kept for comparison.
    returnLoaderFunctions(kDrape, p.c_str());
    LoadBandFunc band = getLoadBand();
    EndLoadFunc end = getEndLoad();
    returnLoaderFunctions(2, p.c_str());
    // Loader 2 must have another band function, or the checks below would pass even if the nested
    // load left its own callbacks in place.
    ASSERT_NE(getLoadBand(), band);
    for (int mode : {0, 1}) {
        Step s(kDrape, p, mode);
        ASSERT_EQ(s.status, KLOAD_OK);
        EXPECT_EQ(getLoadBand(), band);
        EXPECT_EQ(getEndLoad(), end);
        EXPECT_EQ(entriesBelow(env.tmp.path()), 0); // the copy is gone before the first callback returns
        // Ends this load before the next mode starts another.
        getEndLoad()();
    }
}

// The two projects hold pictures of different types, RGB and colour-mapped, so state shared
// between the threads would show as a wrong type or wrong pixels.
TEST(Drape, TwoThreadsAtOnce)
{
    TempDir dir;
    const char *images[2] = {"rgb8.png", "four-colours.gif"};
    std::string paths[2];
    Load expected[2];
    for (int i = 0; i < 2; i++) {
        paths[i] = put(dir, "t" + std::to_string(i) + ".drp", drape(fixtures::make(images[i]), blocks));
        // This Env serves the reference load on the main thread and is gone at the end of the
        // pass; the worker threads need their own.
        Env env;
        expected[i] = loadPath(kDrape, paths[i]);
        ASSERT_EQ(expected[i].status, KLOAD_OK);
    }
    // Each thread writes its own element and the main thread reads them after the joins, so no
    // lock is needed.
    bool same[2] = {false, false};
    auto run = [&](int i) {
        Env env;
        bool ok = true;
        // Repeating the load makes it likely that the two threads really overlap.
        for (int k = 0; k < 20; k++) {
            Load l = loadPath(kDrape, paths[i]);
            ok = ok && l.status == KLOAD_OK && l.pixels == expected[i].pixels && l.type == expected[i].type;
        }
        same[i] = ok && entriesBelow(env.tmp.path()) == 0;
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
}

} // namespace
