// JD&N designs: a zipped TIFF picture with its resolution file.
#include "archive_support.h"

#include <thread>

using namespace archivetest;
using archivefx::zip;
using archivefx::ZipMember;

namespace {

// Checks the loader for zipped designs, which unpacks an archive into the thread's temporary
// folder, reads the .RAP member as a TIFF and takes the resolution from the .MIC member when there
// is one. Tests pack their archives with zip() and compare with a direct load of the same TIFF. In
// a full load the unpacked files stay until the end callback, so tests that use Step call the
// callbacks in order and count the folder's entries in between. The unpacking function and the
// line splitter are also called directly.
const int kDis = 65, kTiff = 5;

Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes tiff()
{
    return fixtures::make("res-cm.tif");
}

// A usable field is multiplied by 2540 and cut to a whole number: 39.37 gives 99999.8, so 99999,
// and 40 gives 101600. A comma works as the decimal sign. Zero, the tiny 0.005 or a line with too
// few fields keeps the TIFF's value, and 1e99 is held at the largest int.
TEST(Jdn, ResolutionFromMicFile)
{
    Env env;
    TempDir dir;
    Load direct = loadPath(kTiff, put(dir, "ref.tif", tiff()), 1, 1, KLOAD_TYPE_RGBA);
    ASSERT_EQ(direct.status, KLOAD_OK);
    // Some cases expect the TIFF's own value to be kept, which could not be told from an unset
    // zero.
    ASSERT_GT(direct.xres, 0);
    struct Case {
        const char *mic;
        int xres, yres;
    } cases[] = {
        {"cm|39,37|39,37\n", 99999, 99999},
        {"cm|39.37|39.37\r\n", 99999, 99999},
        {"cm|0|40\n", direct.xres, 101600},
        {"inch|1|1\ncm|10|10\ncm|20|30\n", 50800, 76200}, // the last cm line counts
        {"cm|1|2|3\n", 2540, 5080},                       // a third "|" stays in the last field
        {"cm|40\n", direct.xres, direct.yres},
        {"cm|1e99|0.005\n", 2147483647, direct.yres},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mic);
        // The members carry the archive's base name, X, which the loader looks for.
        std::string p = put(dir, "X.dis", zip({{"X.RAP", tiff()}, {"X.MIC", text(c.mic)}}));
        for (int mode : {0, 1}) {
            Load l = loadPath(kDis, p, mode, 1, KLOAD_TYPE_RGBA);
            ASSERT_EQ(l.status, KLOAD_OK);
            EXPECT_EQ(l.xres, c.xres);
            EXPECT_EQ(l.yres, c.yres);
            EXPECT_EQ(l.width, direct.width);
            EXPECT_EQ(l.height, direct.height);
            if (mode) {
                EXPECT_EQ(l.pixels, direct.pixels);
            }
        }
    }
    EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
}

TEST(Jdn, MissingMicKeepsTiffResolution)
{
    Env env;
    TempDir dir;
    Load direct = loadPath(kTiff, put(dir, "ref.tif", tiff()));
    std::string p = put(dir, "D.DIS", zip({{"D.RAP", tiff()}, {"D.BMP", text("x")}}));
    testing::internal::CaptureStdout();
    Load l = loadPath(kDis, p, 0);
    // The capture is closed before the first ASSERT, so a failure there cannot leave stdout
    // redirected.
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.xres, direct.xres);
    EXPECT_EQ(l.yres, direct.yres);
    // Only the start and the end of the message are compared, because the name of the load's own
    // folder in between is not known here.
    const std::string head = "Cant' open dpi file " + env.tmp.path();
    EXPECT_EQ(out.compare(0, head.size(), head), 0) << out;
    EXPECT_EQ(out.substr(out.size() - 6), "D.mic\n") << out;
}

TEST(Jdn, MembersFoundIgnoringCase)
{
    Env env;
    TempDir dir;
    for (const char *member : {"x.rap", "X.Rap", "X.RAP", "x.RaP"}) {
        SCOPED_TRACE(member);
        std::string p = put(dir, "X.dis", zip({{member, tiff()}, {"x.Mic", text("cm|10|10\n")}}));
        Load l = loadPath(kDis, p, 1);
        ASSERT_EQ(l.status, KLOAD_OK);
        // 10 × 2540 = 25400, which also proves that the oddly cased "x.Mic" was found.
        EXPECT_EQ(l.xres, 25400);
    }
    // Another base name is not the picture.
    EXPECT_EQ(loadPath(kDis, put(dir, "Y.dis", zip({{"X.RAP", tiff()}}))).status, KLOAD_NOT_FORMAT);
}

TEST(Jdn, UnpackedFilesLiveUntilTheEnd)
{
    Env env;
    TempDir dir;
    std::string p = put(dir, "X.dis", zip({{"X.RAP", tiff()}, {"X.MIC", text("cm|1|1\n")}, {"X.NDL", text("n")}}));
    {
        // A header-only load needs nothing more from the archive, so its files are gone before the
        // first callback returns.
        Step probe(kDis, p, 0);
        ASSERT_EQ(probe.status, KLOAD_OK);
        EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
        getEndLoad()();
    }
    // In a full load the rows are still to be fetched from the unpacked TIFF, so the files must
    // outlive the first callback.
    Step full(kDis, p, 1);
    ASSERT_EQ(full.status, KLOAD_OK);
    EXPECT_GE(entriesBelow(env.tmp.path()), 4); // the folder and its three files
    int stride = rowBytes(full.type, full.width);
    std::vector<unsigned char> rows(size_t(stride) * size_t(full.height));
    // One call fetches the whole picture, as the buffer holds height rows of stride bytes.
    EXPECT_EQ(getLoadBand()(rows.data(), full.height, stride), KLOAD_OK);
    EXPECT_EQ(getEndLoad()(), KLOAD_OK);
    EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
}

TEST(Jdn, RefusedArchives)
{
    Env env;
    TempDir dir;
    const Bytes good = zip({{"X.RAP", tiff()}});
    struct Case {
        const char *what;
        const char *name;
        Bytes file;
    } cases[] = {
        {"wrong suffix", "X.zip", good},
        {"no zip signature", "X.dis", tiff()},
        {"zip signature only", "X.dis", Bytes{'P', 'K', 3, 4}},
        {"garbage after the signature", "X.dis", Bytes{'P', 'K', 3, 4, 9, 9, 9, 9, 9, 9, 9, 9}},
        {"picture not a TIFF", "X.dis", zip({{"X.RAP", text("not a tiff at all")}})},
        {"no picture", "X.dis", zip({{"X.MIC", text("cm|1|1\n")}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = put(dir, c.name, c.file);
        EXPECT_EQ(loadPath(kDis, p, 1).status, KLOAD_NOT_FORMAT);
    }
    EXPECT_EQ(loadPath(kDis, dir.file("absent.dis")).status, KLOAD_NOT_FORMAT);
    // The archive is a good one from here on, so a refusal can only come from the command or the
    // folder.
    std::string p = put(dir, "X.dis", good);
    for (const char *cmd : {static_cast<const char *>(nullptr), "", "/nonexistent/unzip"}) {
        llibSetUnzipCommand(cmd);
        EXPECT_EQ(loadPath(kDis, p).status, KLOAD_NOT_FORMAT) << (cmd ? cmd : "null");
    }
    // The working command is put back first, so that the missing temporary folder is the one thing
    // wrong.
    llibSetUnzipCommand("unzip");
    llibSetTmpDir(nullptr);
    EXPECT_EQ(loadPath(kDis, p).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
}

TEST(Jdn, ArchiveNamesStayInside)
{
    Env env;
    TempDir dir;
    // A name climbing out of the folder refuses the whole archive: nothing is unpacked.
    for (const char *bad : {"../out.RAP", "a/../../out.RAP", "..\\out.RAP", "/tmp/out.RAP"}) {
        SCOPED_TRACE(bad);
        // A proper X.RAP stands beside the bad name; the load must fail all the same and not pick
        // the good member.
        std::string p = put(dir, "X.dis", zip({{bad, tiff()}, {"X.RAP", tiff()}}, false));
        EXPECT_EQ(loadPath(kDis, p).status, KLOAD_NOT_FORMAT);
        EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
        // The load unpacks into a folder of its own below this one, so "../out.RAP" would come out
        // exactly here.
        EXPECT_FALSE(exists(env.tmp.file("out.RAP")));
        EXPECT_EQ(llibUnzipDIS(p.c_str()), 0);
        EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
    }
    // A link in the archive could send later members anywhere.
    std::string target = put(dir, "real.tif", tiff());
    // The member is a link whose content is the path of a real TIFF. Following it would load a
    // picture, so the refusal is due to the link itself.
    std::string p = put(dir, "X.dis", zip({{"X.RAP", text(target), true}}));
    EXPECT_EQ(loadPath(kDis, p).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
}

TEST(Jdn, LinkIsNotRead)
{
    TempDir dir;
    std::string target = put(dir, "real.tif", tiff());
    // An unpacker that leaves a link where the picture should be.
    std::string cmd = "sh -c 'ln -s " + target + " \"$2/X.RAP\"' sh";
    Env env(cmd.c_str());
    std::string p = put(dir, "X.dis", zip({{"X.RAP", tiff()}}));
    EXPECT_EQ(loadPath(kDis, p).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
    // Clearing the folder must remove the link and not the file it points to.
    EXPECT_TRUE(exists(target));
}

TEST(Jdn, UnzipIntoTheTemporaryFolder)
{
    Env env;
    TempDir dir;
    // The space and the quote in the name must reach the unzip command unharmed.
    std::string p = put(dir, "a b\"c.dis", zip({{"X.RAP", tiff()}, {"sub/X.MIC", text("cm|1|1\n")}}));
    EXPECT_EQ(llibUnzipDIS(p.c_str()), 1);
    // Called directly, the function unpacks straight into the temporary folder and leaves the
    // files there.
    EXPECT_EQ(testsupport::readFile(env.tmp.file("X.RAP")), tiff());
    EXPECT_TRUE(exists(env.tmp.file("sub/X.MIC")));
    EXPECT_EQ(llibUnzipDIS(dir.file("absent.dis").c_str()), 0);
    llibSetTmpDir(nullptr);
    EXPECT_EQ(llibUnzipDIS(p.c_str()), 0);
}

// The maximum limits the fields, and the last one keeps the rest of the line: "a|b|c|d" with 3
// gives "a", "b" and "c|d". Empty fields count, so "||" gives three.
TEST(Jdn, ParseLine)
{
    struct Case {
        const char *line;
        int maximum;
        std::vector<std::string> fields;
    } cases[] = {
        {"a|b|c|d", 3, {"a", "b", "c|d"}},
        {"a|b|c|d", 8, {"a", "b", "c", "d"}},
        {"a|b", 1, {"a|b"}},
        {"", 3, {""}},
        {"||", 3, {"", "", ""}},
        {"cm|39.37|", 3, {"cm", "39.37", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The line is split in place, so it needs a writable copy; each offset then marks the
        // start of a terminated string in it.
        std::string buffer = c.line;
        unsigned short offsets[8] = {};
        int n = llibParseLineJDN(&buffer[0], offsets, c.maximum);
        // A wrong count stops the test here, before the loop uses it as an index into the expected
        // fields.
        ASSERT_EQ(n, int(c.fields.size()));
        for (int i = 0; i < n; i++)
            EXPECT_STREQ(buffer.c_str() + offsets[i], c.fields[size_t(i)].c_str());
    }
}

} // namespace

namespace {

// A thread that ends between the callbacks leaves no unpacked files behind.
TEST(Jdn, ThreadEndRemovesPendingFiles)
{
    // The folder belongs to the main thread, so it can still be inspected when the loading thread
    // is gone.
    TempDir tmp, dir;
    std::string dis = put(dir, "X.dis", zip({{"X.RAP", tiff()}}));
    std::string qtz = put(dir, "c.qtz", zip({{"c.qte", archivefx::qte(16, 1, Bytes(2, 0xF0))}}));
    for (const auto &load : {std::make_pair(kDis, dis), std::make_pair(44, qtz)}) {
        int status = -1, during = -1;
        std::thread t([&] {
            llibSetTmpDir(tmp.path().c_str());
            llibSetUnzipCommand("unzip");
            // The end callback is left out on purpose: the thread's end has to do the clearing.
            status = Step(load.first, load.second, 1).status;
            // Shows that there was something to clear, without which the final zero would prove
            // nothing.
            during = entriesBelow(tmp.path());
        });
        // Cleanup tied to the thread's end is finished once join returns, so the count below is
        // reliable.
        t.join();
        EXPECT_EQ(status, KLOAD_OK);
        EXPECT_GT(during, 0);
        EXPECT_EQ(entriesBelow(tmp.path()), 0);
    }
}

} // namespace
