/*
 * Checks small helpers, mostly with tables of inputs and expected results: byte sizes as text,
 * path splitting, printing of 128-bit integers, a text dump of a two-colour image, short paths and
 * byte copying.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <sstream>
#include <string>

#include "core/Utilities.h"
#include "testsupport.h"

TEST(Utilities, FormatByteSize)
{
    // Scaled sizes are rounded to three decimals: 1234567 gives 1.235M and 1999999 gives 2.000M.
    // The negative sizes stay in plain bytes. The last value is written as a difference because
    // 2147483648 does not fit an int.
    struct Case {
        int bytes;
        const char* text;
    } cases[] = {{0, "0B"},           {999, "999B"},          {1000, "1.000k"},     {1234, "1.234k"},
                 {999999, "999.999k"}, {1000000, "1.000M"},   {1234567, "1.235M"},  {1999999, "2.000M"},
                 {2147483647, "2.147G"}, {-5, "-5B"},         {-2147483647 - 1, "-2147483648B"}};
    for (const Case& c : cases)
        EXPECT_EQ(formatByteSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(Utilities, PathComponents)
{
    // The split is at the last slash, which belongs to neither part, so "a//b" keeps one slash in
    // its parent.
    struct Case {
        const char* path;
        const char* last;
        const char* parent;
    } cases[] = {{"C:/dir/file.png", "file.png", "C:/dir"},
                 {"/a/b/", "", "/a/b"},
                 {"b.png", "b.png", ""},
                 {"", "", ""},
                 {"/x", "x", ""},
                 {"a//b", "b", "a/"}};
    for (const Case& c : cases) {
        EXPECT_EQ(lastPathComponent(QString::fromLatin1(c.path)), QString::fromLatin1(c.last)) << c.path;
        EXPECT_EQ(parentPath(QString::fromLatin1(c.path)), QString::fromLatin1(c.parent)) << c.path;
    }
}

TEST(Utilities, Int128Printer)
{
    struct Case {
        __int128 v;
        const char* text;
    } cases[] = {{0, "0"}, {-1, "-1"}, {1234567890123, "1234567890123"}};
    for (const Case& c : cases) {
        std::ostringstream s;
        s << c.v;
        EXPECT_EQ(s.str(), c.text);
    }
    __int128 big = (__int128)1 << 100;
    // Shifted as unsigned because the bit lands on the sign. This is the smallest value, and its
    // magnitude does not fit the signed type, so a printer cannot simply negate it.
    __int128 minimum = (__int128)((unsigned __int128)1 << 127);
    std::ostringstream s;
    s << big << ' ' << minimum;
    EXPECT_EQ(s.str(), "1267650600228229401496703205376 -170141183460469231731687303715884105728");
}

TEST(Utilities, DebugPrintPixmap)
{
    QImage img(3, 2, QImage::Format_Indexed8);
    img.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    img.fill(0);
    // In an indexed image a pixel holds an index into the colour table; index 1 is printed as X,
    // index 0 as a dot.
    img.setPixel(1, 0, 1);
    img.setPixel(2, 1, 1);
    testing::internal::CaptureStdout();
    debugPrintPixmap(img, "lbl");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "debugPrintPixmap: lbl: width = 3, height = 2, colorCount = 2, color0 = 4278190080, "
              "color1 = 4294967295:\n.X.\n..X\n");
}

TEST(Utilities, ShortPathAndCopy)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("f"), std::string("x"));
    QString existing = QString::fromStdString(dir.file("f"));
    EXPECT_EQ(shortPathName(existing), existing);
    // A missing path gives a null string, which is stricter than an empty one.
    EXPECT_TRUE(shortPathName(QString::fromStdString(dir.file("missing"))).isNull());

    char src[4] = {1, 2, 3, 4}, dst[4] = {};
    copyBytes(dst, src, 4);
    EXPECT_EQ(dst[3], 4);
    // With length 0, null pointers must be accepted.
    copyBytes(nullptr, nullptr, 0);
}
