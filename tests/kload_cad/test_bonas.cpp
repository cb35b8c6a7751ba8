// Bonas .EP designs, numbered sets and SZDD-compressed .EP_ files.
#include "fx_jacquard.h"
#include "kload.h"
#include "load_harness.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

using namespace jacquardfx;

namespace {

// Loads Bonas designs built in memory and compares the rows with the picks they were made from,
// bit-reversed because the file keeps the leftmost point in the lowest bit. Plain designs may
// continue in numbered part files, which are opened while rows are read. Compressed ones are first
// expanded by an external command into a private temporary folder, and the copy must be gone when
// the load ends. Padding, temporary folder and expand command are settings of the whole process,
// so tests reset them after use.
const int kBonas = 9, kBonasCompressed = 67;

// Bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0xF3 becomes 0xCF.
uint8_t reversed(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; i++)
        if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    return r;
}

// Rows as loaded of the set fixtures' picks from..to.
Bytes picks(int from, int to)
{
    // The range excludes its end: picks(0, 3) gives picks 0, 1 and 2, nine bytes for the 24-point
    // fixtures. Pick 0 comes first, matching the bottom-up order of delivery.
    Bytes out;
    for (int y = from; y < to; y++)
        for (uint8_t b : bonasPickRow(y)) out.push_back(reversed(b));
    return out;
}

std::vector<std::string> names(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives no fixed order, so the names are sorted to allow comparison with a literal
    // list. A folder that cannot be opened yields an empty list as well.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Bonas, RowLengthsAndPadding)
{
    // Width is the hooks plus 8 for each weft byte, where a weft byte value of 0 counts as 4: 1000
    // + 32 = 1032 points, or 129 bytes, padded to 132. Padding to a multiple of 4 does not apply
    // at 895 hooks, where 903 points stay at 113 bytes, but does at 897, where 905 points need 114
    // bytes and take 116.
    struct Case {
        unsigned weftByte, hooks;
        bool padding;
        int width, rowBytes;
    } cases[] = {
        {0, 1000, true, 1032, 132}, {0, 1000, false, 1032, 129}, {4, 800, true, 832, 104}, {4, 800, false, 832, 104},
        {4, 896, true, 928, 116},   {1, 895, true, 903, 113},     {1, 897, true, 905, 116},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.hooks) + (c.padding ? " padded" : " unpadded"));
        BonasHeader h;
        h.weftByte = c.weftByte;
        h.hooks = c.hooks;
        h.perPart = 2;
        // Each row is filled with one value, padding included. If the loader assumed 129 bytes
        // instead of 132, the second row would begin with three bytes of the first and show 0x80
        // where 0x40 is expected.
        Bytes rows(size_t(c.rowBytes), 0x01);
        rows.insert(rows.end(), size_t(c.rowBytes), 0x02);
        llibSetBonasLinePadding(c.padding);
        Load l = loadPath(kBonas, tempFile("w.ep", bonasEp(h, rows)));
        // Restored right after the load, before the assertions, because a failing ASSERT leaves
        // the test and would carry the changed setting into later ones.
        llibSetBonasLinePadding(1);
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.width, c.width);
        ASSERT_EQ(l.stride, (c.width + 7) / 8);
        // The second row starts where the first one's padding ends.
        for (int x = 0; x < l.stride; x++) ASSERT_EQ(l.row(1)[x], 0x40) << x;
        for (int x = 0; x < l.stride; x++) ASSERT_EQ(l.row(0)[x], 0x80) << x;
    }
}

TEST(Bonas, HeaderReport)
{
    Load l = loadFixture(kBonas, "basic.ep");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
    EXPECT_EQ(l.width, 24);
    EXPECT_EQ(l.height, 3);
    EXPECT_EQ(l.bottomUp, 1);
    EXPECT_EQ(l.firstPart, 1);
    EXPECT_EQ(l.xres, 0);
    EXPECT_EQ(l.mulX, 1);
    EXPECT_EQ(l.cmap[0], 0);
    EXPECT_EQ(l.pixels, picks(0, 3)); // least significant bit leftmost in the file
    EXPECT_EQ(l.description, "\nDesign name: DESIGN01\nCAD: Selvik\nweft bytes 1");

    // A weft byte of 0 is reported as 4, the same rule that sets the width. CAD numbers without a
    // known name leave the name blank and do not cause a refusal.
    struct Case {
        unsigned cad, weftByte;
        const char *description;
    } cases[] = {
        {0, 0, "\nDesign name: DESIGN01\nCAD: CAPS3\nweft bytes 4"},
        {5, 2, "\nDesign name: DESIGN01\nCAD: Grosse\nweft bytes 2"},
        {16, 1, "\nDesign name: DESIGN01\nCAD: \nweft bytes 1"},
        {255, 1, "\nDesign name: DESIGN01\nCAD: \nweft bytes 1"},
    };
    for (const Case &c : cases) {
        BonasHeader h;
        h.cad = c.cad;
        h.weftByte = c.weftByte;
        EXPECT_EQ(loadPath(kBonas, tempFile("c.ep", bonasEp(h, Bytes(20, 0))), 0).description, c.description);
    }
}

TEST(Bonas, TotalZeroIsOnePart)
{
    BonasHeader h;
    h.perPart = 500;
    h.total = 0;
    Bytes rows;
    // The pick number is stored in two bytes, since 500 picks do not fit in one. Pick 499 is
    // 0x1F3, so its row starts 0xF3, 0x01; the second byte tells it from pick 243, which shares
    // the first.
    for (int y = 0; y < 500; y++) rows.insert(rows.end(), {uint8_t(y), uint8_t(y >> 8), 0});
    Load l = loadPath(kBonas, tempFile("t.ep", bonasEp(h, rows)), 1, 3);
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.height, 500);
    EXPECT_EQ(l.row(499)[0], reversed(uint8_t(499)));
    EXPECT_EQ(l.row(499)[1], reversed(1));
}

TEST(Bonas, NumberedSets)
{
    // Twelve picks at five to a part make three files of 5, 5 and 2. The cases vary the case of
    // the part names and whether the suffix follows the number, even within one set. Loading in
    // several bands makes reading resume partway through the set.
    struct Case {
        const char *what;
        fixtures::Set set;
        const char *first;
    } cases[] = {
        {"D.001, D.002", bonasSet("D.EP", "D.", 12, 5), "D.EP"},
        {"other case", bonasSet("D.EP", "d.", 12, 5), "D.EP"},
        {"D.001.ep, then D.002", bonasSet("D.EP", "D.", 12, 5, {"D.001.ep", "D.002"}), "D.EP"},
        {"D.001, then D.002.EP", bonasSet("D.EP", "D.", 12, 5, {"D.001", "D.002.EP"}), "D.EP"},
        {"fixture set", fixtures::makeSet("bonas-parts"), "d.ep"},
    };
    for (const Case &c : cases) {
        for (int bands : {1, 4}) {
            SCOPED_TRACE(std::string(c.what) + " bands " + std::to_string(bands));
            Load l = loadSet(kBonas, c.set, c.first, 1, bands);
            ASSERT_EQ(l.status, 0);
            EXPECT_EQ(l.bandStatus, 0);
            EXPECT_EQ(l.height, 12);
            EXPECT_EQ(l.pixels, picks(0, 12));
        }
    }
    fixtures::Set missing = bonasSet("D.EP", "D.", 12, 5);
    missing.pop_back();
    Load l = loadSet(kBonas, missing, "D.EP");
    ASSERT_EQ(l.status, 0);
    // The header is accepted although the last part is gone; the loss shows up when the rows are
    // read.
    EXPECT_EQ(l.bandStatus, KLOAD_CANNOT_OPEN);
}

TEST(Bonas, LaterPartsDoNotStartASet)
{
    fixtures::Set set = bonasSet("D.EP", "DESIGN.", 12, 5, {"DESIGN.001.ep"});
    // The same file name is refused as part of a set but loads when it holds a complete design by
    // itself, so the name alone does not decide.
    fixtures::Set one = {{"DESIGN.001.ep", bonasEp(BonasHeader{}, Bytes(3, 1))}};
    EXPECT_EQ(loadSet(kBonas, set, "DESIGN.001.ep").status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadSet(kBonas, one, "DESIGN.001.ep").status, 0);

    // A relative name of eight characters, such as D.001.ep, is not refused.
    testsupport::TempDir dir;
    for (const auto &m : bonasSet("D.001.ep", "D.001.", 12, 5))
        ASSERT_TRUE(testsupport::writeFile(dir.file(m.name), m.bytes));
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    // The name must be passed as exactly eight characters, which a full path would not be, so the
    // test works from inside the folder. It goes back before checking anything, so a failed check
    // cannot leave the process there.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Load l = loadPath(kBonas, "D.001.ep");
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.pixels, picks(0, 12));
}

TEST(Bonas, RefusedAndShortRows)
{
    BonasHeader h;
    h.perPart = 2;
    Bytes good = bonasEp(h, Bytes(6, 1));
    BonasHeader bad = h;
    bad.byte2 = 1;
    BonasHeader noPicks = h;
    noPicks.perPart = 0;
    EXPECT_EQ(loadPath(kBonas, tempFile("b.ep", bonasEp(bad, Bytes(6, 1)))).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadPath(kBonas, tempFile("z.ep", bonasEp(noPicks, Bytes(6, 1)))).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadPath(kBonas, tempFile("s.eq", good)).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadPath(kBonas, tempFile("h.ep", Bytes(good.begin(), good.begin() + 33))).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadPath(kBonas, tempFile("U.EP", good)).status, 0);

    // A file ending inside a row: what it lacks is clear.
    Load cut = loadPath(kBonas, tempFile("cut.ep", Bytes(good.begin(), good.end() - 2)));
    ASSERT_EQ(cut.status, 0);
    EXPECT_EQ(cut.bandStatus, 0);
    EXPECT_EQ(cut.pixels, (Bytes{0x80, 0x80, 0x80, 0x80, 0, 0}));
}

// ---- .EP_ --------------------------------------------------------------------------

const char *msexpand()
{
    // The first executable path wins. On null the tests that need a real expansion skip
    // themselves, while Refused falls back to a command that writes nothing.
    for (const char *p : {"/usr/bin/msexpand", "/usr/local/bin/msexpand"})
        if (access(p, X_OK) == 0) return p;
    return nullptr;
}

struct ExpandSettings {
    testsupport::TempDir tmp;
    ExpandSettings(const char *command)
    {
        llibSetTmpDir(tmp.path().c_str());
        llibSetMsExpandCommand(command);
    }
    ~ExpandSettings()
    {
        // The settings are reset before tmp is destroyed, so the library is not left pointing at a
        // deleted folder.
        llibSetTmpDir(nullptr);
        llibSetMsExpandCommand(nullptr);
    }
};

TEST(BonasCompressed, Refused)
{
    Bytes good = fixtures::make("basic.ep_");
    Bytes sixth = good;
    // The sixth byte belongs to the eight-byte SZDD signature, so changing it must be enough for a
    // refusal.
    sixth[5] = 0xF1;
    {
        ExpandSettings s(msexpand() ? msexpand() : "/bin/false");
        EXPECT_EQ(loadPath(kBonasCompressed, tempFile("a.ep_", sixth)).status, KLOAD_NOT_FORMAT);
        EXPECT_EQ(loadPath(kBonasCompressed, tempFile("a.ep", good)).status, KLOAD_NOT_FORMAT);
        EXPECT_TRUE(names(s.tmp.path()).empty());
    }
    {
        ExpandSettings s("/bin/false"); // runs, writes nothing
        EXPECT_EQ(loadPath(kBonasCompressed, tempFile("f.ep_", good)).status, KLOAD_NOT_FORMAT);
        EXPECT_TRUE(names(s.tmp.path()).empty());
    }
    {
        ExpandSettings s("");
        EXPECT_EQ(loadPath(kBonasCompressed, tempFile("n.ep_", good)).status, KLOAD_NOT_FORMAT);
    }
}

TEST(BonasCompressed, ExpandsAPrivateCopy)
{
    if (!msexpand()) GTEST_SKIP() << "msexpand is not installed";
    ExpandSettings s(msexpand());
    testsupport::TempDir folder;
    Bytes kept = {'k', 'e', 'e', 'p'};
    ASSERT_TRUE(testsupport::writeFile(folder.file("DESIGN.EP_"), fixtures::make("basic.ep_")));
    ASSERT_TRUE(testsupport::writeFile(folder.file("DESIGN.EP"), kept));
    // The callbacks are called one by one, because the temporary folder has to be inspected
    // between opening and ending the load. DESIGN.EP already exists with other content, so an
    // expansion beside the source would overwrite it and fail the check at the end.
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        std::string path = folder.file("DESIGN.EP_");
        returnLoaderFunctions(kBonasCompressed, path.c_str());
        Load l;
        char desc[300];
        l.status = getTryLoad()(path.c_str(), &l.type, &l.width, &l.height, &l.xres, &l.yres, &l.mulX, &l.mulY,
                                l.cmap, desc, &l.bottomUp, &l.firstPart, mode);
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.width, 24);
        EXPECT_EQ(l.height, 3);
        // A probe removes its copy at once; a load keeps it until the end.
        EXPECT_EQ(names(s.tmp.path()).empty(), mode == 0);
        if (mode == 1) {
            // Three rows of three bytes, prefilled with 0xCD so that a byte the loader leaves
            // unwritten shows up in the comparison.
            Bytes rows(9, 0xCD);
            EXPECT_EQ(getLoadBand()(rows.data(), 3, 3), 0);
            EXPECT_EQ(rows, picks(0, 3));
        }
        getEndLoad()();
        EXPECT_TRUE(names(s.tmp.path()).empty());
        EXPECT_EQ(testsupport::readFile(folder.file("DESIGN.EP")), kept);
        EXPECT_EQ(names(folder.path()), (std::vector<std::string>{"DESIGN.EP", "DESIGN.EP_"}));
    }
}

TEST(BonasCompressed, PartsBesideTheOriginal)
{
    if (!msexpand()) GTEST_SKIP() << "msexpand is not installed";
    ExpandSettings s(msexpand());
    fixtures::Set set = bonasSet("D.EP_", "D.", 12, 5);
    // Just the first file is compressed. Its expanded copy lies in the temporary folder, but the
    // plain parts must still be looked for beside the original D.EP_.
    set[0].bytes = szdd(set[0].bytes);
    Load l = loadSet(kBonasCompressed, set, "D.EP_");
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.pixels, picks(0, 12));
}

// Nothing can be written where an expansion beside the file would go: a
// folder holds the expanded name. The load still works and leaves it alone.
TEST(BonasCompressed, NothingIsWrittenBesideTheFile)
{
    if (!msexpand()) GTEST_SKIP() << "msexpand is not installed";
    ExpandSettings s(msexpand());
    testsupport::TempDir folder;
    ASSERT_TRUE(testsupport::writeFile(folder.file("DESIGN.EP_"), fixtures::make("basic.ep_")));
    ASSERT_EQ(mkdir(folder.file("DESIGN.EP").c_str(), 0755), 0);
    Load l = loadPath(kBonasCompressed, folder.file("DESIGN.EP_"));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.pixels, picks(0, 3));
    EXPECT_EQ(names(folder.path()), (std::vector<std::string>{"DESIGN.EP", "DESIGN.EP_"}));
    // An empty list alone would also result if the folder had vanished; the listing above shows
    // that it is still there.
    EXPECT_TRUE(names(folder.file("DESIGN.EP")).empty());
    EXPECT_TRUE(names(s.tmp.path()).empty());
}

} // namespace
