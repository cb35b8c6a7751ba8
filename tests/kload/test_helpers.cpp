/*
 * Checks the small functions that loaders share: settings kept per thread, line and text handling,
 * path names, compressed blocks, checksums, bit order and the spreading of packed rows. Most tests
 * run a table of inputs with their expected results. streamOf turns a string into a readable
 * stream, which lets the block tests check with ftell how far a call moved, and readLines collects
 * what the line reader returns until it stops. Functions that take writable text get a fresh copy
 * for each case.
 */
#include "kload.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

using testsupport::TempDir;

namespace {

// A stream over the given bytes, removed when closed.
FILE *streamOf(const std::string &bytes)
{
    FILE *f = tmpfile();
    // The length is passed explicitly because packed data may contain zero bytes.
    fwrite(bytes.data(), 1, bytes.size(), f);
    // C requires a reposition or flush between writing and reading one stream. It also puts the
    // position at 0, so ftell later counts from the first byte given. The caller closes the
    // stream.
    rewind(f);
    return f;
}

// The size counts the terminating zero, so a size of 4 gives at most three characters a call. Each
// result is copied into the list because the next call overwrites the buffer.
std::vector<std::string> readLines(const std::string &content, int size = 100)
{
    FILE *f = streamOf(content);
    std::vector<std::string> lines;
    std::vector<char> buf(size);
    while (fgetsDosMac(buf.data(), size, f))
        lines.push_back(buf.data());
    fclose(f);
    return lines;
}

} // namespace

TEST(Settings, CopiedPerThreadAndReplaced)
{
    using Setter = void (*)(const char *);
    using Getter = const char *(*)();
    // Each setter stands beside its getter, so one loop puts all of them through the same steps.
    const std::pair<Setter, Getter> settings[] = {
        {llibSetTmpDir, llibGetTmpDir},
        {llibSetGzipCommand, llibGetGzipCommand},
        {llibSetUnzipCommand, llibGetUnzipCommand},
        {llibSetMsExpandCommand, llibGetMsExpandCommand},
        {llibSetVectorPreviewCommand, llibGetVectorPreviewCommand},
    };
    int n = 0;
    for (auto [set, get] : settings) {
        char text[32];
        snprintf(text, sizeof text, "value %d", n);
        set(text);
        // Overwriting the caller's buffer exposes a setter that kept only the pointer: the getter
        // would then return this text instead of "value 0".
        std::strcpy(text, "reused by the caller");
        EXPECT_STREQ(get(), ("value " + std::to_string(n)).c_str());
        // The getter is captured by an initializer because a structured binding could not be
        // captured directly before C++20. The new thread has set nothing and must see null while
        // this thread still holds its value.
        std::thread([get = get] { EXPECT_EQ(get(), nullptr); }).join();
        set("second");
        EXPECT_STREQ(get(), "second");
        set(nullptr);
        // Null removes the setting, which also leaves this thread without settings for the tests
        // that follow.
        EXPECT_EQ(get(), nullptr);
        n++;
    }
    // A thread that exits with settings and buffers leaves nothing behind
    // (the leak checker of the test build would report it).
    std::thread([] {
        llibSetTmpDir("/tmp/x");
        llibSetGzipCommand("gzip");
        // The results of these two calls are not used. They are made so that the thread ends while
        // it owns their buffers.
        dirName("/a/b/c");
        getRelativePath("/a/b", "/a/c");
        EXPECT_STREQ(llibGetTmpDir(), "/tmp/x");
    }).join();
}

TEST(TextHelpers, FgetsDosMacReadsEveryLineEnd)
{
    const std::vector<std::string> abc = {"a", "b", "c"};
    for (const char *content : {"a\rb\rc", "a\nb\nc\n", "a\r\nb\r\nc\r\n", "a\rb\nc\r\n"})
        EXPECT_EQ(readLines(content), abc) << content;
    // An empty line ends the reading, except a single one after a Unix line end.
    EXPECT_EQ(readLines("a\n\nb\n"), std::vector<std::string>({"a", "b"}));
    // After a DOS line end a single empty line already stops the reading, so "b" is never reached,
    // unlike the Unix case above.
    EXPECT_EQ(readLines("a\r\n\r\nb\r\n"), std::vector<std::string>({"a"}));
    EXPECT_EQ(readLines("a\n\n\nb\n"), std::vector<std::string>({"a"}));
    EXPECT_EQ(readLines(""), std::vector<std::string>());
    // An empty first line stops at once, so the caller cannot tell this file from an empty one.
    EXPECT_EQ(readLines("\n"), std::vector<std::string>());
    // A line longer than the buffer continues in the next call; nothing is lost.
    EXPECT_EQ(readLines("abcdefg\nxy\n", 4), std::vector<std::string>({"abc", "def", "g", "xy"}));
    // Here the text fills the buffer exactly and the line feed is left for the next call. It must
    // not come back as an empty line, because that would end the reading and lose "xy".
    EXPECT_EQ(readLines("abc\nxy\n", 4), std::vector<std::string>({"abc", "xy"}));
}

TEST(TextHelpers, HeadsTailsAndCase)
{
    char line1[] = "WIDTH=12";
    EXPECT_STREQ(removeHead(line1), "12");
    char line2[] = "no equals sign";
    char *rest = removeHead(line2);
    EXPECT_STREQ(rest, "");
    // Without an equals sign the result is the terminator of the same line, not null and not a
    // separate string. The caller can read it without a check, as long as the line exists.
    EXPECT_EQ(rest, line2 + std::strlen(line2));
    char line3[] = "a=b=c";
    EXPECT_STREQ(removeHead(line3), "b=c");

    struct Case {
        const char *in, *out;
    };
    // One character goes, whatever it is, so "ab" becomes "a": a last line without a line end
    // would lose a letter. Only the pair "\r\n" is removed as two, and an empty string stays
    // empty.
    for (Case c : {Case{"line\r\n", "line"}, Case{"line\n", "line"}, Case{"\n", ""}, Case{"", ""},
                   Case{"ab", "a"}, Case{"\r\n", ""}}) {
        std::string s = c.in;
        std::vector<char> buf(s.begin(), s.end());
        buf.push_back(0);
        EXPECT_STREQ(removeLast(buf.data()), c.out) << c.in;
    }

    EXPECT_EQ(tolowerAZ('A'), 'a');
    EXPECT_EQ(tolowerAZ('Z'), 'z');
    // '@' and '[' are the ASCII neighbours of 'A' and 'Z', so a range that is off by one shows
    // here.
    EXPECT_EQ(tolowerAZ('@'), '@');
    EXPECT_EQ(tolowerAZ('['), '[');
    EXPECT_EQ(tolowerAZ(0xC4), 0xC4); // letters outside ASCII stay
    // The result is the low byte of the argument, so an EOF of -1 comes back as 255 and can no
    // longer be recognised as the end of a file.
    EXPECT_EQ(tolowerAZ(-1), 255);
    char mixed[] = "Mixed CASE \xC4-Text";
    stringToLower(mixed);
    EXPECT_STREQ(mixed, "mixed case \xC4-text");
}

TEST(TextHelpers, OneLineXmlElements)
{
    struct Case {
        const char *line;
        const char *tag;
        const char *result; // nullptr: not found
    };
    // Callers must keep null and "" apart: an empty or self-closing element is found and gives "",
    // while another tag, a missing end tag or a longer name such as "warps" gives null.
    const Case cases[] = {
        {"  <warp>40</warp>\n", "warp", "40"},
        {"<warp></warp>", "warp", ""},
        {"<warp/>", "warp", ""},
        {"  <warp />", "warp", ""},
        {"<weft>3</weft>", "warp", nullptr},
        {"<warp>40", "warp", nullptr},
        {"<warps>1</warps>", "warp", nullptr},
    };
    setVerboseXML(0);
    for (const Case &c : cases) {
        // The extra one copies the terminating zero. The copy lives until the end of the loop
        // body, so a result that points into it is still valid when compared.
        std::vector<char> line(c.line, c.line + std::strlen(c.line) + 1);
        const char *r = parseOneLineTagXML(line.data(), c.tag);
        if (c.result)
            EXPECT_STREQ(r, c.result) << c.line;
        else
            EXPECT_EQ(r, nullptr) << c.line;
    }
}

TEST(FileNames, FolderBaseAndRelative)
{
    struct Dir {
        const char *path, *dir;
    };
    // These results differ from POSIX dirname, which gives "." for "name" and "/" for "/name".
    // Here a name without a slash is returned whole and "/name" gives an empty string.
    for (Dir d : {Dir{"/dir/sub/", "/dir/sub"}, Dir{"/dir/sub/file.txt", "/dir/sub"}, Dir{"name", "name"},
                  Dir{"/name", ""}, Dir{"/", "/"}, Dir{"a//", "a"}, Dir{"", ""}})
        EXPECT_STREQ(dirName(d.path), d.dir) << d.path;
    // At 5000 letters the folder is longer than the usual Linux path limit of 4096, so a fixed
    // buffer of that size would not hold it.
    std::string longPath(5000, 'a');
    longPath += "/tail";
    EXPECT_EQ(std::string(dirName(longPath.c_str())), std::string(5000, 'a'));

    EXPECT_STREQ(baseName("/a/b/c.txt"), "c.txt");
    EXPECT_STREQ(baseName("c.txt"), "c.txt");
    EXPECT_STREQ(baseName("/a/b/"), "");

    struct Rel {
        const char *from, *to, *result;
    };
    // The two digits count the folders to climb from the folder of the first path, and the rest
    // leads down to the second. From /a/b/c.txt to /a/d/e.txt the shared folder is /a, one step
    // above /a/b, which gives 01 and /d/e.txt. A double slash counts as one, so /a/b//x is two
    // steps below /a.
    for (Rel r : {Rel{"/a/b/c.txt", "/a/d/e.txt", "01/d/e.txt"}, Rel{"/a/b/c.txt", "/a/b/e.txt", "00/e.txt"},
                  Rel{"/a/b//x/c.txt", "/a/e.txt", "02/e.txt"}, Rel{"/a/b/", "/a/c", "01/c"},
                  Rel{"/x/y/z", "/q", "02/q"}})
        EXPECT_STREQ(getRelativePath(r.from, r.to), r.result) << r.from << " -> " << r.to;
    EXPECT_STREQ(getRelativePath(nullptr, "/a"), "");
    EXPECT_STREQ(getRelativePath("/a", nullptr), "");
}

TEST(DataBlocks, ReadCompressedData)
{
    std::string plain = "a weave block, a weave block, a weave block";
    uLongf packedLen = compressBound(plain.size());
    std::vector<unsigned char> packed(packedLen);
    // The length goes in as the room available and comes back as the bytes used, so the block and
    // its size text can only be made after this call.
    ASSERT_EQ(compress(packed.data(), &packedLen, (const Bytef *)plain.data(), plain.size()), Z_OK);
    std::string block((const char *)packed.data(), packedLen);
    std::string size = std::to_string(packedLen);

    // The bytes behind the block show whether the stream stops exactly at its end.
    FILE *f = streamOf(block + "TAIL");
    unsigned char out[100] = {};
    EXPECT_EQ(readCompressedData(size.c_str(), out, sizeof out, f), (int)plain.size());
    EXPECT_EQ(std::string((char *)out, plain.size()), plain);
    EXPECT_EQ(ftell(f), (long)packedLen);
    fclose(f);

    // Too small a destination fails, but the block is passed all the same.
    f = streamOf(block + "TAIL");
    EXPECT_EQ(readCompressedData(size.c_str(), out, 10, f), 0);
    // The position moves on although the result is 0, so a caller can continue with the next
    // block. For the bad sizes below the result is also 0 but the stream stays put, so the result
    // alone does not tell where it stands.
    EXPECT_EQ(ftell(f), (long)packedLen);
    fclose(f);

    // Sizes out of range, or beyond the bytes present, read nothing.
    for (const char *bad : {"2", "1000000000", "", "abc", "-5", "99999"}) {
        f = streamOf(block);
        EXPECT_EQ(readCompressedData(bad, out, sizeof out, f), 0) << bad;
        EXPECT_EQ(ftell(f), 0L) << bad;
        fclose(f);
    }

    // An empty block unpacks to 0 bytes, reported as 1.
    uLongf emptyLen = compressBound(0);
    std::vector<unsigned char> empty(emptyLen);
    ASSERT_EQ(compress(empty.data(), &emptyLen, (const Bytef *)"", 0), Z_OK);
    f = streamOf(std::string((const char *)empty.data(), emptyLen));
    // The 1 keeps an empty block apart from the 0 that means failure, so a result of 1 is not a
    // reliable byte count. The text after the number is ignored.
    EXPECT_EQ(readCompressedData((std::to_string(emptyLen) + " bytes").c_str(), out, sizeof out, f), 1);
    fclose(f);

    f = streamOf("0123456789abcdef");
    // These bytes are not compressed data, yet the skip succeeds: it only moves by the size given.
    // Text without a number returns 0 and leaves the position at 10.
    EXPECT_EQ(skipCompressedData("10", f), 1);
    EXPECT_EQ(ftell(f), 10L);
    EXPECT_EQ(skipCompressedData("none", f), 0);
    EXPECT_EQ(ftell(f), 10L);
    fclose(f);
}

TEST(DataBlocks, CrcAndBits)
{
    EXPECT_EQ(crcUWF(0, (const unsigned char *)"123456789", 9), 0x2189u);
    EXPECT_EQ(crcUWF(0, nullptr, 0), 0u);
    EXPECT_EQ(crcUWF(0x12345, nullptr, 0), 0x2345u); // only the low 16 bits
    unsigned int part = crcUWF(0, (const unsigned char *)"1234", 4);
    // Passing the first result in as the start value gives the same checksum as one call over all
    // nine digits, so data can be summed in pieces.
    EXPECT_EQ(crcUWF((int)part, (const unsigned char *)"56789", 5), 0x2189u);

    unsigned char b[] = {0x01, 0x80, 0xF0, 0xA5};
    // With 0 the bits of each byte are only mirrored: 0x01 becomes 0x80, and 0xA5 reads the same
    // both ways.
    reverseNegateBytes(b, 4, 0);
    EXPECT_EQ(std::vector<unsigned char>(b, b + 4), std::vector<unsigned char>({0x80, 0x01, 0x0F, 0xA5}));
    unsigned char c[] = {0x01, 0x00};
    // With 1 each byte is mirrored and then complemented: 0x01 becomes 0x80 and then 0x7F.
    reverseNegateBytes(c, 2, 1);
    EXPECT_EQ(c[0], 0x7F);
    EXPECT_EQ(c[1], 0xFF);
    // every byte value, plain and complemented, against a bit-by-bit mirror
    unsigned char all[256], negated[256];
    for (int i = 0; i < 256; i++)
        all[i] = negated[i] = (unsigned char)i;
    reverseNegateBytes(all, 256, 0);
    reverseNegateBytes(negated, 256, 1);
    for (int i = 0; i < 256; i++) {
        unsigned mirror = 0;
        for (int bit = 0; bit < 8; bit++)
            mirror |= ((unsigned(i) >> bit) & 1u) << (7 - bit);
        ASSERT_EQ(all[i], mirror) << i;
        ASSERT_EQ(negated[i], (~mirror) & 0xFFu) << i;
    }
    // words and a tail, from an odd address; the bytes around stay
    unsigned char odd[21];
    for (int i = 0; i < 21; i++)
        odd[i] = (unsigned char)(i * 29 + 3);
    // Nineteen bytes are no multiple of 4 or 8, so a tail remains for either word size. The bytes
    // at 0 and 20 lie just outside the range and act as guards.
    reverseNegateBytes(odd + 1, 19, 1);
    EXPECT_EQ(odd[0], 3);
    EXPECT_EQ(odd[20], (unsigned char)(20 * 29 + 3));
    // By now negated holds the mirrored complement of every byte value, checked above, so it
    // serves as the lookup table. This loop must stay behind that check.
    for (int i = 1; i < 20; i++)
        ASSERT_EQ(odd[i], negated[(unsigned char)(i * 29 + 3)]) << i;

    struct F {
        uint32_t bits;
        float value;
    };
    // The smallest and largest subnormals, 1 and 8388607 times 2^-149, are included because they
    // have no implicit leading bit.
    for (F f : {F{0x3F800000, 1.0f}, F{0xBF800000, -1.0f}, F{0x00000001, std::ldexp(1.0f, -149)},
                F{0x7F800000, INFINITY}, F{0xFF800000, -INFINITY}, F{0x40490FDB, 3.14159274f}, F{0, 0.0f},
                F{0x007FFFFF, std::ldexp(8388607.0f, -149)}})
        EXPECT_EQ(binary32_to_float(f.bits), f.value) << std::hex << f.bits;
    // NaN equals nothing, itself included, and -0.0 equals 0.0, so neither can be checked by the
    // comparison in the table.
    EXPECT_TRUE(std::isnan(binary32_to_float(0x7FC00000)));
    EXPECT_TRUE(std::signbit(binary32_to_float(0x80000000)));
}

TEST(DataBlocks, CopyTableEqualY)
{
    struct Case {
        std::vector<int> table;
        std::string packed, result; // one letter per row
    };
    // A 0 takes the next packed row, and a number k repeats result row k - 1. For {0, 0, 1, 2, 0}
    // with "ABC", rows 0 and 1 take A and B, rows 2 and 3 repeat them, and row 4 takes C, giving
    // "ABABC".
    const Case cases[] = {
        {{0, 1, 0}, "AB", "AAB"},
        {{0, 0, 1, 2, 0}, "ABC", "ABABC"},
        {{0, 1, 2, 0, 4}, "AB", "AAABB"},
        {{0, 3, 0}, "AB", "AAB"},   // a reference to a later row takes row 0
        {{0, 4, 0}, "AB", "AB?"},   // beyond the row count: unchanged
        {{0, -1, 0}, "AB", "AB?"},
    };
    for (const Case &c : cases) {
        // The packed rows stand at the front of the buffer they are spread out in. The '?' filling
        // makes a row that was left unchanged visible in the result.
        std::string rows = c.packed + std::string(c.table.size() - c.packed.size(), '?');
        // two bytes per row
        std::string wide;
        for (char ch : rows)
            wide += std::string(2, ch);
        copyTableEqualY((unsigned char *)&wide[0], 2, (int)c.table.size(), c.table.data());
        std::string got;
        for (size_t i = 0; i < wide.size(); i += 2)
            got += wide[i];
        EXPECT_EQ(got, c.result);
    }
}
