// The rasteriser with a stand-in interpreter: the argument vector, the run
// folder, the page order and every way a run can fail.
#include "files/PsLoader.h"

#include "kplatform.h"
#include "ps_test_util.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QStringList>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Environment of the stand-in interpreter, cleared for every test.
class PsLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests set these and leave them set, and TearDown() drops only the log variable. Without
        // this loop a page count or failure mode would carry over into the next test of the same
        // process.
        for (const char *v : {"FAKE_PS_MODE", "FAKE_PS_PAGES", "FAKE_PS_FIRST"})
            unsetenv(v);
        log = dir.file("args");
        setenv("FAKE_PS_LOG", log.c_str(), 1);
        pstest::useInterpreter(FAKE_INTERPRETER);
        input = dir.file("drawing.eps");
        ASSERT_TRUE(pstest::writeText(input, "%!PS-Adobe-3.0 EPSF-3.0\n"));
    }
    void TearDown() override { unsetenv("FAKE_PS_LOG"); }

    std::vector<std::string> args() const { return pstest::readArgs(log); }
    // Run folders left in the private temporary folder, which this test
    // program has to itself.
    QStringList runFoldersLeft() const
    {
        return QDir(QString::fromLocal8Bit(kp_tmp_dir())).entryList({QStringLiteral("ps-*")}, QDir::AllEntries);
    }

    testsupport::TempDir dir;
    std::string log, input;
};

// Puts the page number into the colour, low byte in red and the next in green, so a loaded pixel
// tells its page. Page 9998 gives red 14 and green 39, as 39 * 256 + 14 = 9998.
QRgb pageColour(int n)
{
    return qRgb(n % 256, n / 256 % 256, 7);
}

// Index 0 is the program, 1 to 5 the fixed options, 6 the output pattern, 7 the resolution, then
// the pixel size if there is one, and the input comes last: nine elements, or ten with a size.
TEST_F(PsLoaderTest, ArgumentsAreTheFixedListWithResolutionSizeAndAbsolutePath)
{
    struct Case {
        double xr, yr;
        int w, h;
        const char *resolution, *size;
        int pageW, pageH;
    };
    const Case cases[] = {
        {72, 72, 0, 0, "-r72.000000x72.000000", nullptr, 8, 6},
        {300, 150, 0, 0, "-r300.000000x150.000000", nullptr, 8, 6},
        {72, 72, 1200, 800, "-r72.000000x72.000000", "-g1200x800", 1200, 800},
        {72, 72, 0, 800, "-r72.000000x72.000000", nullptr, 8, 6},
        {72, 72, 1200, 0, "-r72.000000x72.000000", nullptr, 8, 6},
        {121.00844, 0.5, 0, 0, "-r121.008440x0.500000", nullptr, 8, 6},
    };
    const std::string tmp = kp_tmp_dir();
    // The file name is a lower-case UUID followed by %04d, which stays literal here because the
    // interpreter fills in the page number. A percent sign in the folder must be doubled, or it
    // would be read as part of that pattern.
    const QRegularExpression pattern(QStringLiteral("^-sOutputFile=(.+)/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                                    "[0-9a-f]{4}-[0-9a-f]{12}\\.%04d$"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resolution + std::string(c.size ? c.size : ""));
        PsLoader loader;
        ASSERT_TRUE(loader.rasterise(q(input), c.xr, c.yr, c.w, c.h));
        ASSERT_EQ(loader.pageCount(), 1);
        EXPECT_EQ(loader.page(0)->size(), QSize(c.pageW, c.pageH));

        std::vector<std::string> want = {FAKE_INTERPRETER, "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
                                         "-sDEVICE=png16m"};
        const std::vector<std::string> got = args();
        ASSERT_EQ(got.size(), c.size ? 10u : 9u);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 6), want);
        const QRegularExpressionMatch m = pattern.match(q(got[6]));
        ASSERT_TRUE(m.hasMatch()) << got[6];
        // the run folder lies in the private temporary folder, its "%" doubled
        EXPECT_TRUE(m.captured(1).startsWith(q(tmp).replace(QStringLiteral("%"), QStringLiteral("%%"))))
            << got[6];
        EXPECT_EQ(got[7], c.resolution);
        if (c.size) {
            EXPECT_EQ(got[8], c.size);
        }
        EXPECT_EQ(got.back(), input);
        // the run leaves nothing behind
        EXPECT_EQ(runFoldersLeft(), QStringList());
    }
}

// The names go in relative to the current folder and must come out absolute. The leading slash
// keeps "-dNOSAFER.ps" from being read as an option and "@list" from being read as a file of
// arguments.
TEST_F(PsLoaderTest, PathsWithBlanksAndOptionLikeNamesArriveAsOneAbsoluteElement)
{
    const std::string tools = dir.file("my tools");
    ASSERT_TRUE(QDir().mkpath(q(tools)));
    const std::string program = tools + "/post script";
    ASSERT_EQ(symlink(FAKE_INTERPRETER, program.c_str()), 0);
    pstest::useInterpreter(program);

    const std::string docs = dir.file("my documents");
    ASSERT_TRUE(QDir().mkpath(q(docs)));
    const std::vector<std::string> names = {"two words.ps", "-dNOSAFER.ps", "@list"};
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(q(docs)));
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(pstest::writeText(docs + "/" + name, "%!PS\n"));
        PsLoader loader;
        EXPECT_TRUE(loader.rasterise(q(name), 72, 72, 0, 0));
        const std::vector<std::string> got = args();
        ASSERT_EQ(got.size(), 9u);
        EXPECT_EQ(got[0], program);
        EXPECT_EQ(got[1], "-dSAFER");
        EXPECT_EQ(got[8], docs + "/" + name);
    }
    QDir::setCurrent(before);
}

// Every case first loads one page from a good run, then fails with the same loader. The count must
// still be 1, so a failed run neither adds pages nor drops earlier ones.
TEST_F(PsLoaderTest, FailedRunsGiveFalseKeepThePagesAndRemoveTheRunFolder)
{
    struct Case {
        const char *mode;
        const char *program; // nullptr: the stand-in
    };
    const Case cases[] = {{"sleep", nullptr},
                          {"fail", nullptr},
                          {"crash", nullptr},
                          {"large", nullptr}, // passes the file size limit
                          {"", "/no/such/interpreter"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        pstest::useInterpreter(FAKE_INTERPRETER);
        unsetenv("FAKE_PS_MODE");
        PsLoader loader;
        ASSERT_TRUE(loader.rasterise(q(input), 72, 72, 0, 0));
        ASSERT_EQ(loader.pageCount(), 1);

        setenv("FAKE_PS_MODE", c.mode, 1);
        // The good run has written the log. Removing it makes its absence after the second call
        // proof that no interpreter was started.
        unlink(log.c_str());
        if (c.program)
            pstest::useInterpreter(c.program);
        // the sleeper is stopped early, the others have the full time
        if (std::string(c.mode) == "sleep")
            loader.setTimeLimit(300);
        loader.setFileSizeLimit(64 * 1024);
        EXPECT_FALSE(loader.rasterise(q(input), 72, 72, 0, 0));
        EXPECT_EQ(loader.pageCount(), 1);
        EXPECT_EQ(runFoldersLeft(), QStringList());
        if (c.program) {
            EXPECT_FALSE(pstest::exists(log)); // nothing ran
        }
    }
}

// The fixture is built anew for each test, so no log exists before the first call; one found after
// a refused call would mean that the interpreter was started in spite of the bad value.
TEST_F(PsLoaderTest, RefusedValuesRunNothing)
{
    struct Case {
        double xr, yr;
        int w, h;
        int first = 0, last = 0;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // Resolutions must be finite and above zero, sides between 0 and 262140. A range needs both
    // ends at 1 or more and in order, so 3-2, 0-2, 2-0 and -1-2 are refused, while 0-0 means no
    // range.
    const Case cases[] = {{nan, 72, 0, 0},         {72, nan, 0, 0},       {inf, 72, 0, 0},
                          {72, -inf, 0, 0},        {0, 72, 0, 0},         {72, -1, 0, 0},
                          {72, 72, 262141, 10},    {72, 72, 10, 262141},  {72, 72, -5, 10},
                          {72, 72, 0, 0, 3, 2},    {72, 72, 0, 0, 0, 2},  {72, 72, 0, 0, 2, 0},
                          {72, 72, 0, 0, -1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.xr << " " << c.yr << " " << c.w << " " << c.h << " pages " << c.first
                                          << "-" << c.last);
        PsLoader loader;
        EXPECT_FALSE(loader.rasterise(q(input), c.xr, c.yr, c.w, c.h, c.first, c.last));
        EXPECT_FALSE(pstest::exists(log));
        EXPECT_EQ(loader.pageCount(), 0);
    }
    PsLoader largest;
    EXPECT_TRUE(largest.rasterise(q(input), 72, 72, 262140, 1));
}

// The numbers cross from four to five digits: sorted as text, 10000 and 10001 would come before
// 9998 and 9999, so the loader has to order the files by number.
TEST_F(PsLoaderTest, PagesLoadInNumberOrderAndAnUndecodablePageIsSkipped)
{
    setenv("FAKE_PS_FIRST", "9998", 1);
    setenv("FAKE_PS_PAGES", "4", 1);
    PsLoader loader;
    ASSERT_TRUE(loader.rasterise(q(input), 72, 72, 0, 0));
    ASSERT_EQ(loader.pageCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(loader.page(i)->toImage().pixel(0, 0), pageColour(9998 + i)) << i;
    EXPECT_EQ(&loader.pages(), &loader.pages());
    EXPECT_EQ(loader.pages().size(), 4);

    // a second run appends; its first page does not decode
    setenv("FAKE_PS_FIRST", "1", 1);
    // Three files are written but page 1 is garbage, so the loader ends with 4 + 2 = 6 pages, page
    // 2 at index 4 and page 3 at index 5.
    setenv("FAKE_PS_PAGES", "3", 1);
    setenv("FAKE_PS_MODE", "garbage", 1);
    ASSERT_TRUE(loader.rasterise(q(input), 72, 72, 0, 0));
    ASSERT_EQ(loader.pageCount(), 6);
    EXPECT_EQ(loader.page(4)->toImage().pixel(0, 0), pageColour(2));
    EXPECT_EQ(loader.page(5)->toImage().pixel(0, 0), pageColour(3));
    EXPECT_EQ(runFoldersLeft(), QStringList());

    // nothing but an undecodable page: the run still found its file
    setenv("FAKE_PS_PAGES", "1", 1);
    // The result tells whether page files were found, not whether one could be decoded, so a
    // caller must look at pageCount() as well before using a page.
    PsLoader one;
    EXPECT_TRUE(one.rasterise(q(input), 72, 72, 0, 0));
    EXPECT_EQ(one.pageCount(), 0);
}

// The range adds two elements between the resolution and the input, eleven in all. Loaded pages
// are indexed from 0 whatever the first page is, so page 3 of the document is page(0).
TEST_F(PsLoaderTest, APageRangeIsPassedOnAndItsPagesLoadInOrder)
{
    setenv("FAKE_PS_PAGES", "6", 1);
    PsLoader loader;
    ASSERT_TRUE(loader.rasterise(q(input), 150, 150, 0, 0, 3, 4));
    const std::vector<std::string> got = args();
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(got[8], "-dFirstPage=3");
    EXPECT_EQ(got[9], "-dLastPage=4");
    EXPECT_EQ(got.back(), input);
    ASSERT_EQ(loader.pageCount(), 2);
    EXPECT_EQ(loader.page(0)->toImage().pixel(0, 0), pageColour(3));
    EXPECT_EQ(loader.page(1)->toImage().pixel(0, 0), pageColour(4));
    // a range past the last page draws nothing
    PsLoader beyond;
    EXPECT_FALSE(beyond.rasterise(q(input), 72, 72, 0, 0, 7, 9));
    EXPECT_EQ(beyond.pageCount(), 0);
}

TEST_F(PsLoaderTest, ARunWithoutPageFilesIsFalse)
{
    setenv("FAKE_PS_PAGES", "0", 1);
    PsLoader loader;
    EXPECT_FALSE(loader.rasterise(q(input), 72, 72, 0, 0));
    EXPECT_EQ(loader.pageCount(), 0);
}

// A PNG file of only a signature and a header chunk for w x h pixels.
QByteArray pngHeader(quint32 w, quint32 h)
{
    // A PNG chunk is a length, a type, the data and a checksum. Type and data are gathered apart
    // because the checksum covers just these two, not the length.
    QByteArray chunk("IHDR");
    for (quint32 v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            chunk += char((v >> s) & 0xff);
    chunk += QByteArray("\x08\x02\x00\x00\x00", 5);
    const quint32 crc = crc32(0, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()));
    // Eight bytes of signature and four of chunk length; the count is passed because the literal
    // contains zero bytes. The length 13 covers the data alone: 4 for the width, 4 for the height
    // and the 5 bytes above.
    QByteArray out("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12);
    out += chunk;
    for (int s = 24; s >= 0; s -= 8)
        out += char((crc >> s) & 0xff);
    return out;
}

// The return value counts the files with the prefix, four here, including the three that are
// skipped. All four are removed from the folder, while files with another prefix stay.
TEST_F(PsLoaderTest, CollectionTakesOnlyItsPrefixAndSkipsPagesTooLarge)
{
    const std::string folder = dir.file("run");
    ASSERT_TRUE(QDir().mkpath(q(folder)));
    const QString f = q(folder) + QLatin1Char('/');
    QImage small(3, 2, QImage::Format_RGB888);
    small.fill(pageColour(5));
    ASSERT_TRUE(small.save(f + "p.0001", "PNG"));
    ASSERT_TRUE(small.save(f + "other.0001", "PNG"));
    ASSERT_TRUE(small.save(f + "P.0002", "PNG")); // another prefix: case counts
    // A header is enough to state a size without the pixels. Two rows pass 262140 on one side; the
    // last keeps both sides within it but comes to 20000 * 20000 = 400 million pixels.
    const struct {
        const char *name;
        quint32 w, h;
    } large[] = {{"p.0002", 262141, 1}, {"p.0003", 1, 262141}, {"p.0004", 20000, 20000}};
    for (const auto &l : large) {
        QFile out(f + l.name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pngHeader(l.w, l.h));
    }
    PsLoader loader;
    EXPECT_EQ(loader.loadPageFiles(q(folder), QStringLiteral("p")), 4);
    ASSERT_EQ(loader.pageCount(), 1);
    EXPECT_EQ(loader.page(0)->size(), QSize(3, 2));
    EXPECT_EQ(QDir(q(folder)).entryList(QDir::Files, QDir::Name), QStringList({"P.0002", "other.0001"}));
}

} // namespace
