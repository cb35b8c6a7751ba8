// Selvik fabric projects: the cloth from thread sequences, yarn colours and
// the embedded weave, or the weave alone for a bilevel image.
#include "fx_weave.h"
#include "kload.h"
#include "load_harness.h"
#include "kplatform.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "sanitizers.h"
#ifdef DESSINOVA_ASAN
#include <sanitizer/lsan_interface.h>
#endif

using namespace weavefx;

namespace {

// Passed as the first argument of every load below, for fixtures and in-memory projects alike.
const int kFabric = 41;

using Rgb = std::array<int, 3>;

// Writes the bytes to a temporary file first, so a project built in memory takes the same loadPath
// route as the stored fixtures.
Load loadBytes(const Bytes &b, unsigned char typeIn = 2, int bands = 1)
{
    return loadPath(kFabric, tempFile("f.fab", b), 1, bands, typeIn);
}

// Colour i fills three consecutive cmap values, so entry 26 is read from 78, 79 and 80. Warp yarn
// a has index 0 and weft yarn a has index 25, so weft b is 26.
Rgb entry(const Load &l, int i)
{
    return {l.cmap[3 * i], l.cmap[3 * i + 1], l.cmap[3 * i + 2]};
}

// The arguments are in hundredths: a yarn line with "50 0 0" is compared with lab(5000, 0, 0). The
// expected colour comes from the same kind of integer RGB triple that entry() returns.
Rgb lab(int L, int a, int b)
{
    unsigned char r, g, bl;
    Lab2RGB100(L, a, b, &r, &g, &bl);
    return {r, g, bl};
}

// True where the warp lies on top. Adding 4 keeps the remainder non-negative while s and p are
// both 0 to 3: s=0, p=1 gives 3, so the weft shows, and s=1, p=1 gives 0, so the warp shows.
bool twillUp(int s, int p)
{
    return (s - p + 4) % 4 < 2;
}

// Pixels are packed eight to a byte with the leftmost in the highest bit: x=9 is byte 1 shifted
// right by 6.
bool bit(const Load &l, int x, int y)
{
    return (l.row(y)[x / 8] >> (7 - x % 8)) & 1;
}

TEST(Fabric, ColourPicture)
{
    // warp 3(2a 1b) 2[1a 1b]: 11 threads; weft 2ab 1b: a a b; 4 x 4 twill plan
    const int warp[11] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1};
    // Weft colours start at index 25, so weft a is 25 and weft b is 26, apart from the warp's 0
    // and 1.
    const int weft[3] = {25, 25, 26};
    // The picture must come out the same whether it is loaded with one band or two.
    for (int bands : {1, 2}) {
        SCOPED_TRACE(bands);
        Load l = loadPath(kFabric, fixturePath("twill.fabric"), 1, bands);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
        EXPECT_EQ(l.width, 44);  // repeat of 11 and 4
        EXPECT_EQ(l.height, 12); // of 3 and 4
        // The resolution is 2540 times the density: 25.00 gives 63500, and 20.00 gives 50800 for
        // the height.
        EXPECT_EQ(l.xres, 63500);
        EXPECT_EQ(l.yres, 50800);
        EXPECT_EQ(l.mulX, 1);
        EXPECT_EQ(l.mulY, 1);
        EXPECT_EQ(l.bottomUp, 0);
        EXPECT_EQ(l.firstPart, 1);
        EXPECT_EQ(l.description, "\nwarp threads: 40\nwarp density: 25.00\nweft density 20.00");
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 44; x++) {
                // the weft of pick y, where the plan bit of pick y is clear
                int want = twillUp(x % 4, y % 4) ? warp[x % 11] : weft[y % 3];
                // At x=2, y=0 the twill value is 2, so weft[0] = 25 shows; at x=5, y=1 it is 0, so
                // warp[5] = 1 shows.
                ASSERT_EQ(l.row(y)[x], want) << x << "," << y;
            }
        EXPECT_EQ(entry(l, 0), (Rgb{200, 10, 20}));
        EXPECT_EQ(entry(l, 1), (Rgb{10, 20, 250})); // "Ba": B and a alike
        EXPECT_EQ(entry(l, 25), (Rgb{10, 20, 250}));
        EXPECT_EQ(entry(l, 26), lab(6000, 0, 0));
        EXPECT_EQ(entry(l, 2), (Rgb{0xAB, 0xAB, 0xAB})); // yarns no sequence uses stay unwritten
        EXPECT_EQ(entry(l, 27), (Rgb{0xAB, 0xAB, 0xAB}));
    }
}

TEST(Fabric, WeaveOnly)
{
    Load l = loadPath(kFabric, fixturePath("twill.fabric"), 1, 1, KLOAD_TYPE_BILEVEL);
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
    // Without the thread sequences the size is that of the plan itself, 4 x 4, not the 44 x 12
    // repeat of the colour picture.
    EXPECT_EQ(l.width, 4);
    EXPECT_EQ(l.height, 4);
    // A set bit means the warp is up and shows as white; a clear bit is black.
    EXPECT_EQ(entry(l, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(entry(l, 1), (Rgb{255, 255, 255}));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(bit(l, x, y), twillUp(x, y)) << x << "," << y;

    // a bottom-up bitmap weave comes in stored order, flagged bottom-up
    l = loadPath(kFabric, fixturePath("bitmap.fabric"), 1, 1, KLOAD_TYPE_BILEVEL);
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.width, 40);
    EXPECT_EQ(l.height, 40);
    EXPECT_EQ(l.bottomUp, 1);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++) ASSERT_EQ(bit(l, x, y), (x * 7 + y * 3) % 5 < 2) << x << "," << y;
}

TEST(Fabric, BitmapWeaveAndWarpPicks)
{
    // warp 1a 2b point-repeated: a b b b b a; weft 3a 1y: the y pick shows the warp
    const int warp[6] = {0, 1, 1, 1, 1, 0};
    Load l = loadFixture(kFabric, "bitmap.fabric");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    // The repeat of 6 warp threads and a plan 40 wide is 120; 4 picks fit into the plan height of
    // 40.
    EXPECT_EQ(l.width, 120);
    EXPECT_EQ(l.height, 40);
    EXPECT_EQ(l.bottomUp, 1);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 120; x++) {
            bool up = (x % 40 * 7 + y * 3) % 5 < 2;
            int want = y % 4 == 3 || up ? warp[x % 6] : 25;
            ASSERT_EQ(l.row(y)[x], want) << x << "," << y;
        }
    EXPECT_EQ(entry(l, 25), (Rgb{255, 0, 0})); // packed 16711680
    EXPECT_EQ(entry(l, 0), (Rgb{200, 10, 20}));
}

// Yarn a is the only warp thread and b the only weft pick, so a test can read the results at
// entries 0 and 26. In the yarn letters a capital means a warp yarn and a small letter a weft
// yarn.
Fabric oneYarn(const std::string &lines, const std::string &letters = "A")
{
    Fabric f;
    f.yarns = yarnBlock(letters, lines);
    f.warp = "1a";
    f.weft = "1b";
    return f;
}

TEST(Fabric, YarnBlocks)
{
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // joined with "code", the c would become part of the number.
    const char *sep2 = "\x01" "code\x01" "name";
    // Three values without separators are RGB. With two \x01 separators, three values are Lab and
    // a single value is packed RGB, where 16711680 = 255 * 65536 is pure red. Nine values use the
    // first three as RGB unless the last three hold a Lab colour: "20 5 -5" wins over "7 8 9".
    // Only colour 0 counts, so the text after "#Y_COLOR=1" is not parsed, and of two colour 0
    // lines the later one wins.
    struct Case {
        std::string what, lines;
        int status;
        Rgb colour; // of warp yarn A
    } cases[] = {
        {"rgb", "#Y_COLOR=0 1 2 3\n", 0, {1, 2, 3}},
        {"lab grey", std::string("#Y_COLOR=0 50 0 0") + sep2 + "\n", 0, lab(5000, 0, 0)},
        {"packed red", "#Y_COLOR=0 16711680\x01\x01\n", 0, {255, 0, 0}},
        {"nine values", std::string("#Y_COLOR=0 7 8 9 1 2 3 0 0 0") + sep2 + "\n", 0, {7, 8, 9}},
        {"nine with lab", std::string("#Y_COLOR=0 7 8 9 1 2 3 20 5 -5") + sep2 + "\n", 0, lab(2000, 500, -500)},
        {"L -100", "#Y_COLOR=0 -100 0 0\x01\x01\n", 0, lab(-10000, 0, 0)},
        {"L 100.5", "#Y_COLOR=0 100.5 0 0\x01\x01\n", KLOAD_BAD_DATA, {}},
        {"b 120.5", "#Y_COLOR=0 50 0 120.5\x01\x01\n", KLOAD_BAD_DATA, {}},
        {"component 256", "#Y_COLOR=0 1 256 3\n", KLOAD_BAD_DATA, {}},
        {"two values", "#Y_COLOR=0 1 2\x01\x01\n", KLOAD_BAD_DATA, {}},
        {"one separator", "#Y_COLOR=0 1 2 3\x01name\n", KLOAD_BAD_DATA, {}},
        {"three separators", "#Y_COLOR=0 1\x01\x01\x01\n", KLOAD_BAD_DATA, {}},
        {"colour 1 skipped", "#Y_COLOR=0 4 5 6\n#Y_COL_QUANT=0 60\n#Y_COLOR=1 not a spec\n", 0, {4, 5, 6}},
        {"quantity of one number", "#Y_COLOR=0 4 5 6\n#Y_COL_QUANT=0\n", KLOAD_BAD_DATA, {}},
        {"scanned colour", "#Y_SCANNED_COLORS=2\n9 8 7\nskip\nskip\n", 0, {9, 8, 7}},
        {"scanned 0", "#Y_SCANNED_COLORS=0\n9 8 7\n", KLOAD_BAD_DATA, {}},
        {"all keys in order",
         "#Y_CODE=c\n#Y_NAME=n\n#Y_CCODE=cc\n#Y_CNAME=cn\n#COUNT_UNIT=11\n#Y_COUNT=0\n#Y_DIM_FACTOR=0.5\n"
         "#Y_VARIATION=1\n#Y_PLY=2\n#Y_COLORS=2\n#Y_LENGTH=3\n#Y_MODEL=1\n#Y_COLOR=0 3 3 3\n#Y_LUSTER=1\n"
         "#Y_FIBRE=a\n#Y_FIBRE=b\n#Y_BASE_MAX_COLORS=4\n#Y_CUSTOM_IMAGE=2 1 3\nxyz\n",
         0,
         {3, 3, 3}},
        {"keys out of order", "#Y_COLOR=0 1 1 1\n#Y_CODE=late\n#Y_COLOR=0 2 2 2\n", 0, {2, 2, 2}},
        {"unknown line", "#Y_WHATEVER=1\n#Y_COLOR=0 6 6 6\n", 0, {6, 6, 6}},
        {"line without #", "Y_COLOR=0 6 6 6\n", KLOAD_BAD_DATA, {}},
        {"COUNT_UNIT=12", "#COUNT_UNIT=12\n", KLOAD_BAD_DATA, {}},
        {"Y_COLORS=0", "#Y_COLORS=0\n", KLOAD_BAD_DATA, {}},
        {"Y_LENGTH=0", "#Y_LENGTH=0\n", KLOAD_BAD_DATA, {}},
        {"image beyond the file", "#Y_CUSTOM_IMAGE=1 1 99999999\n", KLOAD_BAD_DATA, {}},
        {"image of 3 numbers missing", "#Y_CUSTOM_IMAGE=1 1\n", KLOAD_BAD_DATA, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load l = loadBytes(oneYarn(c.lines).bytes());
        ASSERT_EQ(l.status, c.status);
        // Refused cases carry an empty colour, so the palette is compared only after a successful
        // load.
        if (c.status == 0) {
            EXPECT_EQ(l.bandStatus, 0);
            EXPECT_EQ(entry(l, 0), c.colour);
        }
    }

    // The letter z is outside the yarn range, so the block is refused although its colour line is
    // valid.
    Load l = loadBytes(oneYarn("#Y_COLOR=0 1 2 3\n", "z").bytes());
    EXPECT_EQ(l.status, KLOAD_BAD_DATA);

    // the first letter's colour goes to every further yarn letter
    Fabric f = oneYarn("#Y_COLOR=0 90 80 70\n", "Ab");
    l = loadBytes(f.bytes());
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(entry(l, 0), (Rgb{90, 80, 70}));
    EXPECT_EQ(entry(l, 26), (Rgb{90, 80, 70}));

    // a Y_DEF value longer than its room uses the first 63 letters
    f = oneYarn("#Y_COLOR=0 90 80 70\n", "A" + std::string(62, 'c') + "b" + std::string(500, 'd'));
    l = loadBytes(f.bytes());
    ASSERT_EQ(l.status, 0);
    // A is the first letter and the 62 c's fill the room, which makes b the 64th. The weft still
    // uses b, so its entry is written as black instead of keeping the 0xAB fill of unused yarns.
    EXPECT_EQ(entry(l, 26), (Rgb{0, 0, 0})); // b stood beyond 63 letters
}

TEST(Fabric, Sections)
{
    Fabric colours;
    colours.weftHeader = "# Colors\n#ignored too";
    colours.weft = "2a";
    Load l = loadBytes(colours.bytes());
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.height, 4);

    Fabric old;
    old.afterWeft = "# Barve\n";
    testing::internal::CaptureStdout();
    l = loadBytes(old.bytes());
    // The message may still sit in the stdio buffer, so it is flushed while the capture is in
    // place.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "old file\n");
    EXPECT_EQ(l.status, KLOAD_NOT_FORMAT);

    Fabric mirrored;
    mirrored.warp = "1a 2b 3c";
    // This mode mirrors by runs and repeats neither end: after a, bb, ccc only bb is added, giving
    // 6 + 2 = 8 threads.
    mirrored.warpMirror = 1; // 0 1 1 2 2 2 1 1
    mirrored.weave = Weave().line("DIM=1 1,1").line("BITMAP=").raw({1}).end().bytes; // warp always up
    l = loadBytes(mirrored.bytes());
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.width, 8);
    const uint8_t want[8] = {0, 1, 1, 2, 2, 2, 1, 1};
    for (int x = 0; x < 8; x++) EXPECT_EQ(l.row(0)[x], want[x]) << x;

    mirrored.warpMirror = 7; // not a mirror mode: none
    l = loadBytes(mirrored.bytes());
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.width, 6);
}

TEST(Fabric, RepeatSizes)
{
    // 300 threads and a plan 8 wide repeat after 600. With a plan 7 wide the common repeat would
    // be 2100, and the expected width is the 300 threads of the warp alone.
    struct Case {
        int weaveWidth, width;
    } cases[] = {{8, 600}, {7, 300}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.weaveWidth);
        Fabric f;
        f.warp = "300a";
        f.weave = Weave()
                      .line("DIM=" + std::to_string(c.weaveWidth) + " 2")
                      .line("BATMAP=")
                      .raw(Bytes(2, 0x55))
                      .end()
                      .bytes;
        Load l = loadBytes(f.bytes());
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, 4);
    }
}

TEST(Fabric, Refused)
{
    // Takes a plain function pointer, so the edits passed in must be lambdas without captures.
    auto with = [](void (*edit)(Fabric &)) {
        Fabric f;
        edit(f);
        return f.bytes();
    };
    Bytes noTech = Fabric().bytes();
    noTech[9] = 'X';
    Bytes cr = Fabric().bytes();
    cr.insert(cr.begin() + 8, '\r');
    Bytes noHash3 = Fabric().bytes();
    noHash3[14] = 'x';
    std::string deep;
    for (int i = 0; i < 200; i++) deep += "2(";
    deep += "1a";
    for (int i = 0; i < 200; i++) deep += ")";
    // Static so that the capture-free lambdas below can read it; a local string would have to be
    // captured. The separate assignment fills it on each run of the test.
    static std::string deepText;
    deepText = deep;

    // A wrong header or an absent weave means the file is not this format; once it is recognised,
    // broken content counts as bad data. The 101-bracket case skips 198 characters, or 99 of the
    // "2(" pairs, and keeps 101 pairs, "1a" and 101 closing brackets, so it is balanced and fails
    // by depth alone.
    struct Case {
        const char *what;
        Bytes bytes;
        int status;
    } cases[] = {
        {"line 2 not TECH", noTech, KLOAD_NOT_FORMAT},
        {"carriage return after # Fabric", cr, KLOAD_NOT_FORMAT},
        {"line 3 without #", noHash3, KLOAD_NOT_FORMAT},
        {"no weave", with([](Fabric &f) { f.weave.clear(); }), KLOAD_NOT_FORMAT},
        {"bad weave", with([](Fabric &f) { f.weave.resize(f.weave.size() - 5); }), KLOAD_BAD_DATA},
        {"unbalanced", with([](Fabric &f) { f.warp = "3(a"; }), KLOAD_BAD_DATA},
        {"invalid letter", with([](Fabric &f) { f.weft = "3z"; }), KLOAD_BAD_DATA},
        {"empty warp", with([](Fabric &f) { f.warp = ""; }), KLOAD_BAD_DATA},
        {"200 nested brackets", with([](Fabric &f) { f.warp = deepText; }), KLOAD_BAD_DATA},
        {"failed yarn block", with([](Fabric &f) { f.yarns = yarnBlock("A", "#COUNT_UNIT=99\n"); }),
         KLOAD_BAD_DATA},
        {"truncated", fixtures::make("truncated.fabric"), KLOAD_BAD_DATA},
        {"101 nested brackets", with([](Fabric &f) { f.warp = deepText.substr(198, 101 * 2 + 2 + 101); }),
         KLOAD_BAD_DATA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadBytes(c.bytes).status, c.status);
    }
    Load nested = loadFixture(kFabric, "nested.fabric"); // 100 deep is read
    ASSERT_EQ(nested.status, 0);
    EXPECT_EQ(nested.width, 12);
}

// A decimal-comma locale on the calling thread: made with localedef into a
// folder of this test, so the case runs on every machine.
locale_t commaLocale(const testsupport::TempDir &dir)
{
    // The output carries the locale's own name because the lookup through LOCPATH searches the
    // folder for that name.
    std::string out = dir.file("de_DE.UTF-8");
    const char *argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), nullptr};
    kp_run_options opt = {};
    opt.discard_stderr = 1;
    int status = 0;
    // The exit status is not examined here; if no usable locale was made, newlocale returns null
    // and the calling test stops on it.
    kp_run("localedef", argv, &opt, &status);
    // LOCPATH must be set before newlocale looks the name up, and it is removed right after so
    // that later lookups do not see this folder.
    setenv("LOCPATH", dir.path().c_str(), 1);
#ifdef DESSINOVA_ASAN
    __lsan_disable(); // the C library keeps the search path it builds from LOCPATH
#endif
    locale_t l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
#ifdef DESSINOVA_ASAN
    __lsan_enable();
#endif
    unsetenv("LOCPATH");
    return l;
}

TEST(Fabric, NumbersReadWithAPointWhateverTheLocale)
{
    testsupport::TempDir dir;
    locale_t de = commaLocale(dir);
    ASSERT_NE(de, (locale_t)0) << "localedef could not make de_DE.UTF-8";
    // Switches this thread only; the process-wide locale stays as it was.
    locale_t before = uselocale(de);
    char probe[16];
    // Proves the comma is really in force; without it the test would pass even for a reader that
    // follows the locale.
    snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5");
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    std::string process = setlocale(LC_ALL, nullptr);

    Fabric f;
    f.densities = "25.5 25.5";
    f.yarns = yarnBlock("A", "#Y_COLOR=0 50.5 0 0\x01\x01\n");
    f.warp = "1a";
    Load l = loadBytes(f.bytes());

    // A null argument only queries, so this checks that the load left the thread's locale as it
    // found it.
    EXPECT_EQ(uselocale((locale_t)0), de);
    EXPECT_EQ(process, setlocale(LC_ALL, nullptr));
    // The old locale goes back before the new one is freed, since a locale in use must not be
    // freed. The checks that follow then run with the normal number format.
    uselocale(before);
    freelocale(de);
    ASSERT_EQ(l.status, 0);
    // Uses float steps and truncation: 25.5 / 10 is 2.55, times 2540 is about 6477. A reader
    // expecting a comma would stop at the point and take 25.
    EXPECT_EQ(l.xres, int(2540.0f * (25.5f / 10)));
    EXPECT_EQ(l.description, "\nwarp threads: 40\nwarp density: 2.55\nweft density 2.55");
    // 50.5 becomes 5050 hundredths; cut off at the point it would give the colour of 5000.
    EXPECT_EQ(entry(l, 0), lab(5050, 0, 0));
}

} // namespace
