/*
 * Checks the library's small helpers one by one against worked-out results: digests, number-aware
 * comparison, mirroring of pixel rows, folder counting and clearing, wildcard detection, table
 * extension and cache names. Most tests walk a table of cases or compare a whole buffer with one
 * built by a plain loop. The folder tests work on real files in a temporary folder, and the last
 * test shows that default settings belong to a thread.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kiconio.h"
#include "kiconio_env.h"
#include "testsupport.h"

TEST(Md5String, Rfc1321Vectors)
{
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The 62-character text leaves no room for MD5's padding and length in its 64-byte block, and
    // the 80-character text fills more than one, so both need a second block.
    for (const Case& c : cases)
        EXPECT_STREQ(md5string(c.text, strlen(c.text)), c.digest) << c.text;
    // Only the given length counts.
    EXPECT_STREQ(md5string("abcdef", 3), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5String, PerThreadBuffer)
{
    // Kept as a bare pointer on purpose: if the threads shared a buffer, the other thread's digest
    // would show through it. The other digest is copied to a string before its thread ends.
    const char* mine = md5string("a", 1);
    std::string other;
    std::thread t([&] { other = md5string("abc", 3); });
    t.join();
    EXPECT_STREQ(mine, "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(other, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(StrCmpByNum, NumericOrder)
{
    // Runs of digits compare by value, so 10 comes after 9 and 007 equals 7. Letters are not
    // folded: "B" (66) comes before "a" (97). The byte C3 is expected before "a", as it is when
    // read as a signed char, -61.
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {{"img10", "img9", 1}, {"img9", "img10", -1}, {"a", "ab", -1},      {"ab", "a", 1},
                 {"x007", "x7", 0},    {"file2b", "file10a", -1}, {"", "", 0},     {"B", "a", -1},
                 {"\xC3", "a", -1},    {"a1b2", "a1b10", -1}};
    for (const Case& c : cases) {
        int r = strcmpbynum(c.a, c.b);
        // Reduces the answer to -1, 0 or 1, since only its sign matters.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// Every pixel size, odd and even widths, rows with padding after them: each
// row's pixels in the opposite order, the padding as it was.
TEST(ReverseImage, RowsOfEveryPixelSizeAndWidth)
{
    struct Kind {
        int type, bpp;
    } const kinds[] = {{1, 1}, {2, 3}, {7, 4}};
    for (const Kind &k : kinds)
        for (const int width : {1, 2, 7, 8, 33}) {
            // Five padding bytes follow each row: width 7 at 3 bytes a pixel gives a stride of 26.
            const int height = 3, stride = width * k.bpp + 5;
            std::vector<unsigned char> image(size_t(stride * height)), want;
            for (size_t i = 0; i < image.size(); ++i)
                image[i] = (unsigned char)(i * 37 + 11);
            // Starting from a copy keeps the padding bytes in the expected image; the loops
            // overwrite pixels only.
            want = image;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < k.bpp; ++c)
                        want[size_t(y * stride + x * k.bpp + c)] = image[size_t(y * stride + (width - 1 - x) * k.bpp + c)];
            reverseImageX(image.data(), k.type, width, height, stride);
            EXPECT_EQ(image, want) << "type " << k.type << " width " << width;
        }
}

TEST(ReverseImage, MirrorsByType)
{
    // Bilevel, width 10: pixel 0 goes to pixel 9, padding bits end up clear.
    unsigned char bits[2] = {0x01, 0xFC};
    // The lowest bit is the leftmost pixel. Pixel 0 is bit 0 of the first byte and lands on pixel
    // 9, bit 1 of the second, which gives 0x02. The six bits of 0xFC lie past the width.
    reverseImageX(bits, 0, 10, 1, 2);
    EXPECT_EQ(bits[0], 0x00);
    EXPECT_EQ(bits[1], 0x02);

    unsigned char rgb[2][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0}};
    reverseImageX(&rgb[0][0], 2, 3, 1, 9);
    const unsigned char rgbExpected[9] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
    EXPECT_EQ(memcmp(rgb[0], rgbExpected, 9), 0);

    unsigned char rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    reverseImageX(rgba, 7, 2, 1, 8);
    const unsigned char rgbaExpected[8] = {5, 6, 7, 8, 1, 2, 3, 4};
    EXPECT_EQ(memcmp(rgba, rgbaExpected, 8), 0);

    // Stride wider than the row: padding untouched.
    unsigned char cmap[2][4] = {{1, 2, 3, 99}, {4, 5, 6, 98}};
    reverseImageX(&cmap[0][0], 1, 3, 2, 4);
    const unsigned char cmapExpected[8] = {3, 2, 1, 99, 6, 5, 4, 98};
    EXPECT_EQ(memcmp(cmap, cmapExpected, 8), 0);

    unsigned char other[3] = {1, 2, 3};
    // Type 3 leaves the pixels alone, and the null image after it must be accepted without being
    // touched.
    reverseImageX(other, 3, 3, 1, 3);
    EXPECT_EQ(other[0], 1);
    reverseImageX(nullptr, 1, 3, 1, 3);

    // An odd number of rows: 0 and 4 change places, 1 and 3 too, and row 2 stays in the middle.
    unsigned char rows[5][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    reverseImageY(&rows[0][0], 5, 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rows[i][0], 4 - i);
    reverseImageY(nullptr, 5, 2);
}

// Rows at a stride smaller than a row, in a buffer of exactly height x stride
// bytes: left as they are, and nothing past them is read or written.
TEST(ReverseImage, AStrideSmallerThanARowIsRefused)
{
    const int w = 20, h = 3;
    for (int type : {0, 1, 2, 7}) {
        // Bytes a row needs at width 20: 3, 20, 60 and 80 for the types 0, 1, 2 and 7. The strides
        // tried for type 0 are therefore 2 and 1.
        const int bytes = type == 0 ? (w + 7) / 8 : type == 1 ? w : type == 2 ? 3 * w : 4 * w;
        for (int stride : {bytes - 1, bytes / 2}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", stride " << stride);
            std::vector<unsigned char> rows(size_t(stride) * h);
            for (size_t i = 0; i < rows.size(); i++)
                rows[i] = (unsigned char)(i * 37 + 1);
            const std::vector<unsigned char> before = rows;
            reverseImageX(rows.data(), type, w, h, stride);
            EXPECT_EQ(rows, before);
        }
    }
}

TEST(FolderHelpers, CountMediaAndDelete)
{
    testsupport::TempDir dir;
    // Ends in '/', so names are appended directly.
    const std::string base = dir.path();
    ASSERT_EQ(mkdir((base + ".hidden").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((base + "sub").c_str(), 0700), 0);
    testsupport::writeFile(base + "a.png", std::string("x"));
    testsupport::writeFile(base + "b.png", std::string("y"));
    testsupport::writeFile(base + "sub/inner.png", std::string("z"));
    // The target is relative to the link's own folder, not to the working directory of the test.
    ASSERT_EQ(symlink("sub/inner.png", (base + "link.png").c_str()), 0);
    ASSERT_EQ(symlink("missing.png", (base + "dangling.png").c_str()), 0);
    ASSERT_EQ(mkfifo((base + "pipe.png").c_str(), 0600), 0);

    int folders = -1, files = -1;
    EXPECT_EQ(countDirFiles(base.c_str(), &folders, &files), 0);
    // Two folders were made, but .hidden is not counted.
    EXPECT_EQ(folders, 1);
    // a.png, b.png, and link.png through its target; not the link to
    // nothing nor the pipe.
    EXPECT_EQ(files, 3);

    // The folder text without trailing slash gives the same.
    std::string noSlash = base.substr(0, base.size() - 1);
    countDirFiles(noSlash.c_str(), &folders, &files);
    EXPECT_EQ(folders, 1);

    // Both counts are set to 0 for a missing folder, not left at the values of the call before.
    countDirFiles((base + "missing").c_str(), &folders, &files);
    EXPECT_EQ(folders, 0);
    EXPECT_EQ(files, 0);

    EXPECT_EQ(mediaDir(base.c_str()), 1);
    // An empty file is enough: its presence alone turns the answer from 1 to 0.
    testsupport::writeFile(base + ".nomedia", std::string());
    EXPECT_EQ(mediaDir(base.c_str()), 0);
    EXPECT_EQ(mediaDir(noSlash.c_str()), 0);

    // Comes after the counts because it empties the folder they rely on.
    EXPECT_EQ(deleteAllFilesInDir(base.c_str()), 0);
    EXPECT_NE(access((base + "a.png").c_str(), F_OK), 0);
    EXPECT_NE(access((base + ".nomedia").c_str(), F_OK), 0);
    EXPECT_EQ(access((base + "sub/inner.png").c_str(), F_OK), 0);  // sub-folders stay
    EXPECT_EQ(access((base + "sub").c_str(), F_OK), 0);
    EXPECT_EQ(access((base + "link.png").c_str(), F_OK), 0);  // links are not files
    EXPECT_EQ(access((base + "pipe.png").c_str(), F_OK), 0);  // not a regular file
    EXPECT_EQ(deleteAllFilesInDir((base + "missing").c_str()), 0);
}

TEST(FolderHelpers, OverlongPathsAreSkipped)
{
    testsupport::TempDir dir;
    // Sized so that the folder text and the name together have 270 characters, however long the
    // temporary folder's own path is.
    std::string name(250 - dir.path().size() + 20, 'n');
    testsupport::writeFile(dir.file(name), std::string("x"));
    int folders = -1, files = -1;
    countDirFiles(dir.path().c_str(), &folders, &files);
    EXPECT_EQ(files, 0);
}

TEST(Wildcards, AsteriskOrQuestionMark)
{
    EXPECT_EQ(stringHasAsteriskOrQuestionMark("*.png"), 1);
    EXPECT_EQ(stringHasAsteriskOrQuestionMark("a?c"), 1);
    EXPECT_EQ(stringHasAsteriskOrQuestionMark("abc"), 0);
    EXPECT_EQ(stringHasAsteriskOrQuestionMark(nullptr), 0);
}

TEST(ExtendTable, RepeatsThePattern)
{
    unsigned char small[8] = {1, 2, 3};
    // 8 is no multiple of 3, so the last repeat is cut off after two elements.
    extendTableAvoidModulo(small, 3, 8, 1);
    const unsigned char expected[8] = {1, 2, 3, 1, 2, 3, 1, 2};
    EXPECT_EQ(memcmp(small, expected, 8), 0);

    unsigned char one[5] = {7};
    extendTableAvoidModulo(one, 1, 5, 1);
    for (unsigned char v : one)
        EXPECT_EQ(v, 7);

    // Larger tables and multi-byte elements go through the block path.
    struct Case {
        int n, total;
    } cases[] = {{7, 1000}, {3, 333}, {200, 2001}, {1, 4096}, {50, 50}};
    for (const Case& c : cases) {
        // The filler -1 cannot be a pattern value, so an element left unwritten is noticed. For 3
        // of 333, element 332 must repeat element 2, which is 27. With 50 of 50 there is nothing
        // to add.
        std::vector<int> table(size_t(c.total), -1);
        for (int i = 0; i < c.n; ++i)
            table[size_t(i)] = i * 11 + 5;
        extendTableAvoidModulo(table.data(), c.n, c.total, int(sizeof(int)));
        for (int i = 0; i < c.total; ++i)
            ASSERT_EQ(table[size_t(i)], (i % c.n) * 11 + 5) << c.n << "/" << c.total << " at " << i;
    }
}

TEST(InsertHexDir, CacheNameForm)
{
    char out[34];
    EXPECT_STREQ(insertHexDir("0123456789abcdef0123456789abcdef", out), "01/33456789abcdef0123456789abcdef");
    EXPECT_EQ(strlen(out), 33u);
    // A text too short to be a digest is refused with nullptr.
    EXPECT_EQ(insertHexDir("0123", out), nullptr);
}

TEST(BrowseSettings, PerThreadDefaultContext)
{
    FreshDataHome home;
    // These settings stay on this thread's default context after the test ends, so later tests on
    // the same thread can still see them.
    setImageIconSize(64);
    setImageBrowseDebug(1);
    setImageBrowseDebugOtherFiles(1);
    EXPECT_EQ(getImageIconSize(), 64);
    // The new thread must answer 0, the size of an untouched context; -1 would mean that it never
    // ran.
    int otherSize = -1;
    std::thread t([&] { otherSize = getImageIconSize(); });
    t.join();
    EXPECT_EQ(otherSize, 0);
}
