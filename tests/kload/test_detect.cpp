/*
 * Writes small files and checks which loader index comes back for their first bytes and names,
 * then how the cached file header behaves. The builders header, text and at make the contents, and
 * detect puts them on disk and asks for the index. The signature tests keep one suffix and vary
 * the bytes, while the suffix tests mostly do the reverse. The header cache and the chosen loader
 * outlast a call, so several tests first set a known state and then look at what a later call left
 * of it.
 */
#include "kload.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::TempDir;
using Bytes = std::vector<unsigned char>;

namespace {

// 64 bytes of filler that no signature uses, with the given bytes on top.
Bytes header(const Bytes &start, size_t size = 64)
{
    Bytes b(size, 'x');
    // Both lengths bound the copy, so a start longer than size is cut without notice. The 66-byte
    // XML text needs size 80, because the default 64 would drop its last two characters.
    for (size_t i = 0; i < start.size() && i < size; i++)
        b[i] = start[i];
    return b;
}

Bytes text(const std::string &s)
{
    // The length comes from the string object, not from a terminating zero. The RIFF samples rely
    // on this: they are built with an explicit length so that their zero bytes reach the file.
    return Bytes(s.begin(), s.end());
}

Bytes at(Bytes b, size_t offset, unsigned char value)
{
    // The block is a copy, so calls can be nested to set several bytes. The offset is not checked
    // and must lie below the size of the block.
    b[offset] = value;
    return b;
}

int detect(const TempDir &dir, const std::string &name, const Bytes &content)
{
    // A failed write is reported but does not end the call, so a wrong index after such a message
    // says nothing about detection.
    EXPECT_TRUE(testsupport::writeFile(dir.file(name), content));
    return returnLoaderFunctions(KLOAD_DETECT, dir.file(name).c_str());
}

} // namespace

TEST(Detection, EverySignatureInItsOrder)
{
    TempDir dir;
    const std::string xmlHarness = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HarnessInfo version=\"2.0\">";
    ASSERT_EQ(xmlHarness.size(), 66u);
    struct Case {
        const char *what;
        Bytes content;
        int index;
    };
    // A sample may match two signatures, and then the row states which one wins: GIF89a with 'S'
    // at 37 and a zero byte at 40 must give 1, not 10. The zero has to be the byte value, since
    // the character '0' at the same place gives 47.
    const Case cases[] = {
        {"GIF87a", header(text("GIF87a")), 1},
        {"GIF89a", header(text("GIF89a")), 1},
        {"PNG", header({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), 2},
        {"PCX v5", header({0x0A, 5, 1}), 3},
        {"PCX v0", header({0x0A, 0, 1}), 3},
        {"JPEG", header({0xFF, 0xD8}), 4},
        {"TIFF II", header({'I', 'I', '*', 0}), 5},
        {"WebP", header(text(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16))), 6},
        {"Sophis card", header(text("@(#)CARDIM..FILE")), 7},
        {"Sophis image", header(text("/*DESIGN..FILE*/")), 8},
        {"Schleicher", at(at(header({}), 37, 'S'), 40, 0), 10},
        {"weave", header(text("#BINDING\n")), 11},
        {"PBM P4", header(text("P4\n")), 12},
        {"PGM P5", header(text("P5\n")), 12},
        {"PPM P6", header(text("P6\n")), 12},
        {"JC5", header({0x81, 0xFE}), 15},
        {"WIF", header(text("[WiF]")), 22},
        {"BMP", header(text("BM")), 24},
        {"Sophis weave", header(text("@(#)BWEAVE..FILE")), 33},
        {"Vamatex PID", header({1, 0, 0, 0x1C, 0x0C, 5}), 34},
        {"Vamatex PIW", header({2, 0, 0, 0x1C, 0x0C, 5}), 35},
        {"Pignone", header({'X', 6, 0, 0}), 38},
        {"UWF", header(text("UWFCR2")), 39},
        {"drape", header(text("#NEW_REGION")), 40},
        {"fabric", header(text("# Fabric")), 41},
        {"UPT", header({0, 0, 'x', 'x', 0x20, 'x', 'x', 0}), 42},
        {"zip", header({'P', 'K', 3, 4}), 44},
        {"DoStyle", header({'B', '#', 0, 0}), 45},
        {"SMIT", header({'X', 0x15, 0}), 46},
        {"DoWeave", header(text("0010x12.xxx34")), 50},
        {"CGS", header(text("CGSII1")), 51},
        {"Nissan", header(text("patfil")), 52},
        {"Zhu", header(text("TxST")), 54},
        {"NIFF", header(text("NIFF")), 59},
        {"JASC", header(text("JASC-PAL")), 64},
        {"GIMP", header(text("GIMP Palette")), 64},
        {"ACB", header(text("8BCB")), 69},
        {"WJL", header(text("wjl&sb")), 71},
        {"harness XML", header(text(xmlHarness), 80), 77},
        {"other XML", header(text("<?xml version=\"1.0\"?>")), 72},
        {"CPMLD", header(text("AA Computerized Pattern Maker Data File Ver 1.0"), 80), 73},
        {"PSD", header(text("8BPS")), 76},
        // the order decides between signatures that both match
        {"GIF before Schleicher", at(at(header(text("GIF89a")), 37, 'S'), 40, 0), 1},
        {"Schleicher wants the value 0", at(at(header({}), 37, 'S'), 40, '0'), 47},
        {"PNG before UPT", at(header({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), 37, 'S'), 2},
        // near misses fall through to the suffix map (.apf gives 47)
        {"PCX version 6", header({0x0A, 6, 1}), 47},
        {"BINDING without line feed", header(text("#BINDINGx")), 47},
        {"plain PGM", header(text("P2\n")), 47},
        {"big-endian TIFF", header({'M', 'M', 0, 0x2A}), 47},
        {"Pignone byte 1 below 6", header({'X', 5, 0, 0}), 47},
        {"RIFF without WEBP", header(text(std::string("RIFF\x10\0\0\0WAVE", 12))), 47},
        {"DoWeave without digits", header(text("0010xa2.xxx34")), 47},
        {"wif without bracket", header(text("[wif)")), 47},
    };
    // One file per case: the header cache knows a path by its size and time.
    int n = 0;
    // The .apf ending is the same for all rows, so a different index can only come from the
    // content.
    for (const Case &c : cases)
        EXPECT_EQ(detect(dir, "sample" + std::to_string(n++) + ".apf", c.content), c.index) << c.what;
}

TEST(Detection, GzipNeedsDotZSuffix)
{
    // The same four bytes go under four names. Both .zc5 and .Z01 give 43, so the z counts in
    // either case, .gz is refused, and .apf falls back to its own index as if there were no
    // signature.
    TempDir dir;
    const Bytes gz = header({0x1F, 0x8B, 8, 0});
    EXPECT_EQ(detect(dir, "x.zc5", gz), 43);
    EXPECT_EQ(detect(dir, "x.Z01", gz), 43);
    EXPECT_EQ(detect(dir, "x.gz", gz), KLOAD_NOT_IMAGE);
    EXPECT_EQ(detect(dir, "x.apf", gz), 47);
}

TEST(Detection, SuffixesAndPresets)
{
    TempDir dir;
    // The content without a signature leaves the decision to the name. The PNG and GIF contents
    // show which side wins when both have a say.
    const Bytes plain = header({});
    const Bytes png = header({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    const Bytes gif = header(text("GIF89a"));
    struct Case {
        const char *name;
        const Bytes *content;
        int index;
    };
    // Three outcomes are mixed here. A refused suffix beats a valid signature (photo.txt holding a
    // GIF), a signature beats a known suffix (pattern.DRAPE holding a PNG gives 2), and an unknown
    // suffix gives 8. Letter case matters for some names: tool.desktop is refused but tool.DESKTOP
    // gets 8, while a.SO and a.Zip are refused as written.
    const Case cases[] = {
        {"photo.GIF", &gif, 1},
        {"photo.txt", &gif, KLOAD_NOT_IMAGE},
        {"pattern.drape", &plain, 40},
        {"pattern.DRAPE", &png, 2},
        {"design.cpmld", &plain, 73},
        {"design.eatpc", &gif, KLOAD_NOT_IMAGE},
        {"a.7z", &gif, KLOAD_NOT_IMAGE},
        {"a.SO", &gif, KLOAD_NOT_IMAGE},
        {"a.docx", &gif, KLOAD_NOT_IMAGE},
        {"a.Zip", &gif, KLOAD_NOT_IMAGE},
        {"tool.desktop", &gif, KLOAD_NOT_IMAGE},
        {"tool.DESKTOP", &plain, 8},
        {"photo.jpeg", &plain, 4},
        {"photo.tiff", &plain, 5},
        {"photo.webp", &plain, 6},
        {"drawing.svgz", &plain, 60},
        {"design.EP", &plain, 9},
        {"design.dy", &plain, 37},
        {"design.wb", &plain, 63},
        {"photogif", &plain, 1},      // no dot needed before a three-letter key
        {"photo.xjpeg", &plain, 8},   // no dot before the four letters: key "peg"
        {"card.D00", &plain, 56},
        {"pal.gpl", &plain, 64},
        {"x.ep_", &plain, 67},
        {"harness.xml", &plain, 77},
        {"unknown.qqq", &plain, 8},
        {"ab", &plain, 8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(detect(dir, c.name, *c.content), c.index) << c.name;
}

TEST(Detection, RefusedSuffixIsNotOpened)
{
    TempDir dir;
    testsupport::writeFile(dir.file("first.qqq"), header({}, 100));
    // This call has to read the file, because its size of 100 is the mark that the checks below
    // look for.
    ASSERT_EQ(returnLoaderFunctions(0, dir.file("first.qqq").c_str()), 8);
    EXPECT_EQ(loadImgLastFilesize(), 100);
    // The refused file has 50 bytes, a size of its own on purpose: had it been opened, the last
    // file size would now be 50 instead of 100.
    EXPECT_EQ(detect(dir, "photo.txt", header(text("GIF89a"), 50)), KLOAD_NOT_IMAGE);
    EXPECT_EQ(loadImgLastFilesize(), 100);
}

TEST(Detection, ShortMissingAndTinyPaths)
{
    TempDir dir;
    // Seven bytes are too few even with a full GIF signature and a .gif name, and eight are
    // enough.
    EXPECT_EQ(detect(dir, "seven.gif", text("GIF89a!")), KLOAD_NOT_IMAGE);
    EXPECT_EQ(detect(dir, "eight.gif", text("GIF89a!!")), 1);
    EXPECT_EQ(detect(dir, "empty.gif", Bytes()), KLOAD_NOT_IMAGE);
    EXPECT_EQ(returnLoaderFunctions(0, dir.file("missing.gif").c_str()), KLOAD_NOT_IMAGE);
    EXPECT_EQ(returnLoaderFunctions(0, dir.path().c_str()), KLOAD_NOT_IMAGE); // a folder
    // Paths of one letter, of none and a null pointer give -1. The two-letter "ab" in the suffix
    // test already gets an index.
    EXPECT_EQ(returnLoaderFunctions(0, "a"), -1);
    EXPECT_EQ(returnLoaderFunctions(0, ""), -1);
    EXPECT_EQ(returnLoaderFunctions(0, nullptr), -1);
}

TEST(Detection, RegistersTheChosenLoaderOnly)
{
    TempDir dir;
    // The function pointers serve as the identity of the registered loader. If the two were equal,
    // the checks below would prove nothing, hence the ASSERT.
    registerLoadGIF();
    TryLoadFunc gif = getTryLoad();
    registerLoadBMP();
    TryLoadFunc bmp = getTryLoad();
    ASSERT_NE(gif, bmp);

    // BMP is registered at this point, so finding the GIF pointer afterwards shows that detection
    // itself replaced it.
    EXPECT_EQ(detect(dir, "a.gif", header(text("GIF89a"))), 1);
    EXPECT_EQ(getTryLoad(), gif);
    // BMP is put back before three calls that find no loader. None of them may change the
    // registration, although the first file holds a full GIF signature.
    registerLoadBMP();
    EXPECT_EQ(detect(dir, "b.txt", header(text("GIF89a"))), KLOAD_NOT_IMAGE);
    EXPECT_EQ(detect(dir, "short.gif", text("GIF")), KLOAD_NOT_IMAGE);
    EXPECT_EQ(returnLoaderFunctions(0, "a"), -1);
    EXPECT_EQ(getTryLoad(), bmp);
}

TEST(HeaderCache, ReadsOncePerPathAndSize)
{
    TempDir dir;
    const std::string p = dir.file("cache.bin");
    testsupport::writeFile(p, text("first content"));
    unsigned char *h = loadImgCheckHeader(p.c_str());
    ASSERT_NE(h, nullptr);
    // Building the string stops at the first zero, so this comparison also depends on the zero
    // behind the 13 bytes.
    EXPECT_EQ(std::string((char *)h), "first content");
    EXPECT_EQ(h[13], 0); // zero behind a short file
    EXPECT_EQ(h[255], 0);
    EXPECT_EQ(loadImgLastFilesize(), 13);

    // Gone from disk: the cached header still answers for the same path.
    unlink(p.c_str());
    // The same pointer comes back, so the caller holds a view of the cache and must not free it. A
    // later read may change the bytes behind it.
    EXPECT_EQ(loadImgCheckHeader(p.c_str()), h);
    EXPECT_EQ(std::string((char *)h), "first content");

    // A different size is read again, and the tail of the old one is cleared.
    testsupport::writeFile(p, text("second"));
    h = loadImgCheckHeader(p.c_str());
    ASSERT_NE(h, nullptr);
    // "second" covers only the first 6 of the 13 old bytes. Without clearing, the string would
    // read "secondcontent".
    EXPECT_EQ(std::string((char *)h), "second");
    EXPECT_EQ(loadImgLastFilesize(), 6);

    // Only the first 256 bytes are kept.
    Bytes big(1000, 'b');
    // Index 255 is the last byte kept. The reported size is still that of the whole file, 1000,
    // not the 256 bytes read.
    big[255] = 'e';
    testsupport::writeFile(dir.file("big.bin"), big);
    h = loadImgCheckHeader(dir.file("big.bin").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h[255], 'e');
    EXPECT_EQ(loadImgLastFilesize(), 1000);

    // A failed read forgets the old path rather than answering with stale bytes.
    EXPECT_EQ(loadImgCheckHeader(dir.file("missing.bin").c_str()), nullptr);
    EXPECT_EQ(loadImgCheckHeader(nullptr), nullptr);
    unlink(dir.file("big.bin").c_str());
    // Unlike cache.bin above, this path was followed by failed calls before its file was removed,
    // so no cached header may answer for it.
    EXPECT_EQ(loadImgCheckHeader(dir.file("big.bin").c_str()), nullptr);
}

TEST(HeaderCache, IsPerThread)
{
    TempDir dir;
    testsupport::writeFile(dir.file("main.bin"), text("main thread file"));
    ASSERT_NE(loadImgCheckHeader(dir.file("main.bin").c_str()), nullptr);
    // The new thread has read no header, so it sees 0 although this thread has just read 16 bytes.
    // The join comes before the next check, which shows that this thread's value survived.
    std::thread([] { EXPECT_EQ(loadImgLastFilesize(), 0); }).join();
    EXPECT_EQ(loadImgLastFilesize(), 16);
}
