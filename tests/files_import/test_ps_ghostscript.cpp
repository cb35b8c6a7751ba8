// The rasteriser with the real Ghostscript: page sizes follow the
// resolution, file access is refused and an endless program is stopped.
#include "files/PsLoader.h"

#include "ps_test_util.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <QStandardPaths>
#include <QString>

namespace {

class GhostscriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
            GTEST_SKIP() << "gs is not installed (scripts/deps.sh installs it)";
        pstest::useInterpreter("gs");
    }
    QString write(const std::string &name, const std::string &text)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(pstest::writeText(path, text));
        return QString::fromStdString(path);
    }
    testsupport::TempDir dir;
};

TEST_F(GhostscriptTest, PagesHaveTheirPointSizeAt72AndTwiceAt144)
{
    const QString doc = write("two.ps", "%!PS\n"
                                        "<< /PageSize [595 842] >> setpagedevice\n"
                                        "newpath 100 100 moveto 300 500 lineto 10 setlinewidth stroke showpage\n"
                                        "<< /PageSize [612 792] >> setpagedevice\n"
                                        "0 0 1 setrgbcolor 50 50 200 200 rectfill showpage\n");
    const struct {
        double dpi;
        QSize first, second;
    } cases[] = {{72, {595, 842}, {612, 792}}, {144, {1190, 1684}, {1224, 1584}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dpi);
        PsLoader loader;
        ASSERT_TRUE(loader.rasterise(doc, c.dpi, c.dpi, 0, 0));
        ASSERT_EQ(loader.pageCount(), 2);
        EXPECT_EQ(loader.page(0)->size(), c.first);
        EXPECT_EQ(loader.page(1)->size(), c.second);
    }
    // a range draws only its pages, numbered from the first
    PsLoader second;
    ASSERT_TRUE(second.rasterise(doc, 72, 72, 0, 0, 2, 2));
    ASSERT_EQ(second.pageCount(), 1);
    EXPECT_EQ(second.page(0)->size(), QSize(612, 792));
    // a fixed pixel size wins over the page size
    PsLoader fixed;
    ASSERT_TRUE(fixed.rasterise(doc, 72, 72, 300, 200));
    ASSERT_EQ(fixed.pageCount(), 2);
    EXPECT_EQ(fixed.page(1)->size(), QSize(300, 200));
}

TEST_F(GhostscriptTest, ReadingAnotherFileIsRefused)
{
    // a file outside the folders the interpreter lets any program read
    // (its temporary folder); the account list is on every system
    const QString doc = write("reader.ps", "%!PS\n(/etc/passwd) (r) file 100 string readstring pop pop\n"
                                           "100 100 moveto 200 200 lineto stroke showpage\n");
    PsLoader loader;
    const bool ok = loader.rasterise(doc, 72, 72, 0, 0);
    EXPECT_FALSE(ok && loader.pageCount() > 0);
}

TEST_F(GhostscriptTest, AnEndlessProgramIsStoppedAtTheLimit)
{
    const QString doc = write("loop.ps", "%!PS\n{ 1 pop } loop\n");
    PsLoader loader;
    loader.setTimeLimit(2000);
    EXPECT_FALSE(loader.rasterise(doc, 72, 72, 0, 0));
    EXPECT_EQ(loader.pageCount(), 0);
}

} // namespace
