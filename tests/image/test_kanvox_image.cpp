/*
 * Checks KanvoxImage, a handle to a reference-counted record of pixels, colour table and
 * attributes, through the values it returns and the bytes it stores. The fixture loads a one-entry
 * message catalogue before each of its tests, since a created picture takes its default name from
 * there. Tests of memory handling swap process-wide settings (the out-of-memory handler, the
 * source of free huge page figures, the band thread count), put them back at the end, and read the
 * release and band counters as differences from a value taken just before. The other tests mostly
 * use small pictures whose expected pixels can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/MessageCatalog.h"
#include "core/OutOfMemoryWarning.h"
#include "image/KanvoxImage.h"
#include "image/PixelRelease.h"
#include "image/RowBands.h"
#include "testsupport.h"

namespace {

// The catalogue is global, so it is emptied both before and after a test. Message 10 is the text
// that the default name is compared with; a test that expects another name must set it itself.
class KanvoxImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageCatalog::clear();
        testsupport::writeFile(dir.file("m.msg"), std::string("#10\nNew picture\n"));
        ASSERT_TRUE(MessageCatalog::loadFile(QString::fromStdString(dir.file("m.msg"))));
    }
    void TearDown() override { MessageCatalog::clear(); }
    testsupport::TempDir dir;
};

// Kept outside the tests because the handler is a plain function pointer and cannot carry state. A
// test that counts warnings has to set oomCalls to 0 first.
int oomCalls = 0;
KanvoxApp* oomParent = nullptr;
void countOom(KanvoxApp* parent)
{
    ++oomCalls;
    oomParent = parent;
}

// A non-null owner that is never dereferenced.
KanvoxApp* fakeOwner()
{
    // Static, so that every call returns the same address and the parent given to the handler can
    // be compared with a later fakeOwner().
    static char tag;
    return reinterpret_cast<KanvoxApp*>(&tag);
}

}  // namespace

TEST_F(KanvoxImageTest, CreateChoosesTypeAndRowSize)
{
    // Rows are packed without padding: 9 pixels take ceil(9 / 8) = 2 bytes at depth 1, 9 at depth
    // 8, 9 * 3 = 27 at depth 24 and 9 * 4 = 36 at depth 32. Depths 16 and 0 end up as TRUE_COL,
    // which then reports 24 rather than the depth asked for.
    struct Case {
        int depth;
        uint8_t type;
        int bpl;
        int reported;
    } cases[] = {{1, BILEVEL, 2, 1}, {8, CMAP, 9, 8}, {16, TRUE_COL, 27, 24},
                 {24, TRUE_COL, 27, 24}, {32, RGBA, 36, 32}, {0, TRUE_COL, 27, 24}};
    for (const Case& c : cases) {
        KanvoxImage img;
        ASSERT_TRUE(img.create(9, 4, c.depth)) << c.depth;
        EXPECT_EQ(img.type(), c.type) << c.depth;
        EXPECT_EQ(img.bytesPerLine(), c.bpl) << c.depth;
        EXPECT_EQ(img.depth(), c.reported) << c.depth;
        EXPECT_EQ(img.data()->rowsAllocated, 4);
        EXPECT_FALSE(img.isNull());
    }
}

TEST_F(KanvoxImageTest, CreatedImageDefaultsAndKeptColourTable)
{
    KanvoxImage img;
    EXPECT_TRUE(img.isNull());
    EXPECT_EQ(img.type(), EMPTY);
    // A null handle still has a record to write to. create() keeps the colour entries stored there
    // but sets the number of colours back to 0, so the table survives while no entry counts as in
    // use.
    img.data()->colorTable[5] = 0xFF112233u;
    img.data()->numColors = 7;
    ASSERT_TRUE(img.create(3, 3, 8));
    EXPECT_EQ(img.name(), QStringLiteral("New picture"));
    EXPECT_EQ(img.xResolution(), 100000);
    EXPECT_EQ(img.yResolution(), 100000);
    EXPECT_EQ(img.xMultiplier(), 1);
    EXPECT_EQ(img.yMultiplier(), 1);
    EXPECT_EQ(img.numColors(), 0);
    EXPECT_EQ(img.data()->colorTable[5], 0xFF112233u);

    KanvoxImage like;
    img.setName(QStringLiteral("src"));
    img.setResolution(300000, 150000);
    img.setMultipliers(2, 3);
    // Size and depth come from the arguments; name, resolution and multipliers come from img.
    ASSERT_TRUE(like.createLike(2, 2, 32, img));
    EXPECT_EQ(like.name(), QStringLiteral("src"));
    EXPECT_EQ(like.yResolution(), 150000);
    EXPECT_EQ(like.yMultiplier(), 3);
}

TEST_F(KanvoxImageTest, OversizedBufferIsRefusedAsOutOfMemory)
{
    OutOfMemoryHandler old = setOutOfMemoryHandler(&countOom);
    oomCalls = 0;
    // The first row alone needs 600000000 * 4 = 2,400,000,000 bytes, more than a signed 32-bit int
    // holds. 65536 * 65537 * 4 is 17,180,131,328, which cut to 32 bits would leave a harmless
    // looking 262,144, so the size has to be computed in 64 bits before it is compared. A negative
    // width is refused in the same way.
    struct Case {
        int w, h, depth;
    } cases[] = {{600000000, 1, 32},     // row exceeds 32 bits
                 {100000, 100000, 32},   // 40 GB
                 {65536, 65537, 32},     // just over the limit; wraps in 32 bits
                 {-5, 10, 8}};
    for (const Case& c : cases) {
        KanvoxImage img(fakeOwner());
        EXPECT_FALSE(img.create(c.w, c.h, c.depth)) << c.w << "x" << c.h;
        EXPECT_TRUE(img.isNull());
        EXPECT_EQ(img.bits(), nullptr);
        EXPECT_EQ(img.allocatePixels(), 2);
    }
    // Four sizes, each tried once by create() and once more by allocatePixels(), make eight
    // warnings.
    EXPECT_EQ(oomCalls, 8);
    EXPECT_EQ(oomParent, fakeOwner());

    // Without an owner there is no warning.
    oomCalls = 0;
    KanvoxImage orphan;
    EXPECT_FALSE(orphan.create(100000, 100000, 32));
    EXPECT_EQ(oomCalls, 0);
    // The handler is process-wide, so it must be put back. The checks above are all EXPECT, which
    // carry on after a failure, so this line is still reached.
    setOutOfMemoryHandler(old);
}

TEST_F(KanvoxImageTest, HandlesShareRecordAndCloneIsIndependent)
{
    KanvoxImage a;
    ASSERT_TRUE(a.create(4, 4, 24));
    a.fill(0);
    KanvoxImage b(a);
    EXPECT_EQ(a.data(), b.data());
    EXPECT_EQ(a.data()->refCount, 2);
    // Written through b and read through a, since both point to one record. TRUE_COL stores no
    // alpha, so pixel() reports 0xFF there whatever the top byte of the value written was.
    b.setPixel(1, 2, 0x00ABCDEFu);
    EXPECT_EQ(a.pixel(1, 2), 0xFFABCDEFu);

    KanvoxImage c = a.clone();
    EXPECT_NE(c.data(), a.data());
    EXPECT_EQ(c.data()->refCount, 1);
    EXPECT_TRUE(c == a);
    c.setPixel(1, 2, 0x00010203u);
    EXPECT_EQ(a.pixel(1, 2), 0xFFABCDEFu);
    EXPECT_FALSE(c == a);

    // Assigning another record to one handle leaves the other on the old one.
    KanvoxImage converted;
    ASSERT_TRUE(converted.create(2, 2, 8));
    // Assignment lets go of b's old record, whose count falls from 2 to 1, and joins the other
    // one, whose count rises to 2.
    b = converted;
    EXPECT_EQ(a.data()->refCount, 1);
    EXPECT_EQ(converted.data()->refCount, 2);
    EXPECT_EQ(a.width(), 4);
    EXPECT_EQ(b.width(), 2);
    // Self-assignment must leave the count as it was; letting go of the record without taking it
    // again would leave 1 here.
    b = b;
    EXPECT_EQ(converted.data()->refCount, 2);

    KanvoxImage empty;
    KanvoxImage emptyClone = empty.clone();
    EXPECT_TRUE(emptyClone.isNull());
    EXPECT_EQ(emptyClone.bits(), nullptr);
}

// The last handle of a photo-sized picture lets it go without freeing it
// itself: the pages go back to the system on the releasing thread. Small
// pictures are freed where they are let go, and so is a picture's buffer
// when the record is made again at another size, by the same rule.
TEST_F(KanvoxImageTest, LargePicturesLetGoAreFreedOnAThreadOfTheirOwn)
{
    // "again" makes the picture anew at half the width on the same handle, so that the old buffer
    // is what gets released; "elsewhere" tells whether that release is expected on the releasing
    // thread. The cases put the limit somewhere between 12,000,000 bytes, freed on the spot, and
    // 4096 * 2048 * 4 = 33,554,432, handed over.
    struct Case {
        const char *name;
        int w, h, depth;
        bool again, elsewhere;
    };
    const Case cases[] = {
        {"RGB photo, 36 MB", 4000, 3000, 24, false, true},
        {"RGBA, 32 MB", 4096, 2048, 32, false, true},
        {"8-bit design, 12 MB", 4000, 3000, 8, false, false},
        {"RGB photo made again smaller", 4000, 3000, 24, true, true},
        {"8-bit design made again smaller", 4000, 3000, 8, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Waits until nothing is pending, so that a release from the case before cannot be counted
        // in this one.
        pixelrelease::waitForReleases();
        const int64_t before = pixelrelease::releasedElsewhere();
        {
            KanvoxImage img;
            ASSERT_TRUE(img.create(c.w, c.h, c.depth));
            // Touches every page, so that there is real memory to give back, and leaves the value
            // 7 that is looked for below once only the second handle is left.
            std::memset(img.bits(), 7, size_t(img.data()->byteCount()));
            if (c.again) {
                ASSERT_TRUE(img.create(c.w / 2, c.h, c.depth));
                pixelrelease::waitForReleases();
                // Checked while img is still alive, so that only the replaced buffer is counted
                // and not the half-width one that goes when the block ends.
                EXPECT_EQ(pixelrelease::releasedElsewhere() - before, c.elsewhere ? 1 : 0) << "made again";
                continue;
            }
            // A second handle keeps the record alive when img is emptied, so the counter must not
            // move yet. This handle goes at the end of the block, and only then is the release
            // expected.
            const KanvoxImage other = img;
            img = KanvoxImage();
            pixelrelease::waitForReleases();
            EXPECT_EQ(pixelrelease::releasedElsewhere(), before) << "still held";
            EXPECT_EQ(other.bits()[0], 7);
        }
        pixelrelease::waitForReleases();
        EXPECT_EQ(pixelrelease::releasedElsewhere() - before, c.elsewhere ? 1 : 0);
    }
}

namespace {

// The VmFlags of the mapping that holds p ("" when /proc/self/smaps cannot
// be read or holds no such mapping).
std::string mappingFlags(const void *p)
{
    std::ifstream smaps("/proc/self/smaps");
    const uintptr_t at = uintptr_t(p);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long first = 0, end = 0;
        // A mapping starts with a line such as "7f00-7f10 rw-p 0000 08:01", where the first colon
        // comes after the first space. Attribute lines such as "Rss:   4 kB" have the colon first,
        // so they cannot be taken for a new mapping.
        if (std::sscanf(line.c_str(), "%llx-%llx ", &first, &end) == 2 && line.find(':') > line.find(' ')) {
            // The end address is exclusive, so a pointer equal to it belongs to the next mapping.
            inside = at >= first && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8);
        }
    }
    return {};
}

// Compares whole words, so that a flag is not found inside a longer word.
bool hasFlag(const std::string &flags, const char *flag)
{
    std::istringstream words(flags);
    for (std::string w; words >> w;)
        if (w == flag)
            return true;
    return false;
}

} // namespace

// 1 TiB, far above twice the size of any picture in the cases, so only the picture's own size
// decides.
int64_t plentyOfHugePages()
{
    return int64_t(1) << 40;
}

// 40 MiB is 41,943,040 bytes: enough for one photo of 36,000,000 bytes but less than the
// 72,000,000 that twice its size comes to.
int64_t hugePagesForOneRgbPhoto()
{
    return int64_t(40) << 20;
}

// A photo-sized picture, made or copied, lies in pages the kernel is asked
// to back with huge pages, so that filling it takes a page fault every
// 2 MiB rather than every 4 KiB, when the kernel has free huge pages for
// twice its size: else a fault would wait for the kernel to move pages to
// make one. A small one is left to the heap as it is.
TEST_F(KanvoxImageTest, LargePicturesAskForHugePagesTheKernelHasFree)
{
    // Tries the flag reader on a small picture first; without a readable smaps every later check
    // would compare against an empty string, so the test is skipped instead.
    KanvoxImage probe;
    ASSERT_TRUE(probe.create(16, 16, 8));
    if (mappingFlags(probe.bits()).empty())
        GTEST_SKIP() << "no /proc/self/smaps to read";
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size"))
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    struct Case {
        const char *name;
        int w, h, depth;
        int64_t (*freeBytes)();
        bool huge;
    } cases[] = {
        {"RGB photo, 36 MB", 4000, 3000, 24, plentyOfHugePages, true},
        {"RGBA, 32 MiB", 4096, 2048, 32, plentyOfHugePages, true},
        {"8-bit design, 12 MB", 4000, 3000, 8, plentyOfHugePages, false},
        {"RGB photo, free huge pages for one", 4000, 3000, 24, hugePagesForOneRgbPhoto, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the kernel's own figure, so that the result does not depend on how much memory
        // the machine happens to have free. It must be set before create(), which decides on the
        // pages.
        pixelrelease::setFreeHugePageBytesSource(c.freeBytes);
        KanvoxImage img;
        ASSERT_TRUE(img.create(c.w, c.h, c.depth));
        // Flags belong to a mapping, and a buffer may span more than one. Looking at the first and
        // the last byte catches advice that covers only part of the picture.
        const uint8_t *last = img.bits() + img.data()->byteCount() - 1;
        EXPECT_EQ(hasFlag(mappingFlags(img.bits()), "hg"), c.huge) << mappingFlags(img.bits());
        EXPECT_EQ(hasFlag(mappingFlags(last), "hg"), c.huge) << "the last byte";
        const KanvoxImage copy = img.clone();
        EXPECT_EQ(hasFlag(mappingFlags(copy.bits()), "hg"), c.huge) << "the copy";
    }
    // Removes the test's figure, which later tests in the same process would otherwise still get.
    pixelrelease::setFreeHugePageBytesSource(nullptr);
}

// A copy into a handle's own buffer must never write through a record
// another handle still holds (an undo record, say), nor keep a buffer of
// another shape; whatever it reuses, the result is an independent copy
// equal to the source, fields and pixels.
TEST_F(KanvoxImageTest, AssignCloneReusesOnlyAnUnsharedBufferOfTheSameShape)
{
    // Shape and depth describe the destination; the source is always 5 x 3 at depth 24. "reused"
    // is expected only where all of these match, no second handle exists and no pending writes are
    // allocated.
    struct Case {
        const char *name;
        int w, h, depth;
        bool shared, pending, reused;
    };
    const Case cases[] = {
        {"alone, same shape", 5, 3, 24, false, false, true},
        {"held by another handle", 5, 3, 24, true, false, false},
        {"other width", 6, 3, 24, false, false, false},
        {"other height", 5, 4, 24, false, false, false},
        {"other type", 5, 3, 32, false, false, false},
        {"with pending writes", 5, 3, 24, false, true, false},
    };
    KanvoxImage src;
    ASSERT_TRUE(src.create(5, 3, 24));
    // The largest value is 4 * 40 + 2 * 7 = 174, so only the lowest channel varies. Pixel (0, 0)
    // is 0, which the independence check at the end of the loop relies on.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            src.setPixel(x, y, uint32_t(x * 40 + y * 7));
    src.setResolution(300, 150);
    src.setName("source");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KanvoxImage dst;
        ASSERT_TRUE(dst.create(c.w, c.h, c.depth));
        dst.fill(0x123456u);
        if (c.pending)
            ASSERT_TRUE(dst.allocSavedPixels(4));
        // Raises the count to 2; unless the case wants a shared record, the next statement drops
        // it to 1 again.
        KanvoxImage other(dst);
        if (!c.shared)
            other = KanvoxImage();
        const KanvoxImageData *before = dst.data();
        dst.assignClone(src);
        EXPECT_EQ(dst.data() == before, c.reused);
        EXPECT_NE(dst.data(), src.data());
        EXPECT_EQ(dst.data()->refCount, 1);
        EXPECT_TRUE(dst == src);
        EXPECT_EQ(dst.name(), QString("source"));
        // The other handle must still show its old size and the fill colour, which proves that the
        // copy went to a new record instead of through the shared one.
        if (c.shared) {
            EXPECT_EQ(other.width(), c.w);
            EXPECT_EQ(other.pixel(0, 0) & 0xffffffu, 0x123456u);
        }
        // Changes the copy after the comparison: if both shared one buffer, the source's first
        // pixel would turn white as well.
        dst.setPixel(0, 0, 0xffffffu);
        EXPECT_EQ(src.pixel(0, 0) & 0xffffffu, 0u);
    }
    // a null handle, or a null source, as clone() would
    KanvoxImage fromNull;
    fromNull.assignClone(KanvoxImage());
    EXPECT_TRUE(fromNull.isNull());
    KanvoxImage toNull;
    toNull.assignClone(src);
    EXPECT_TRUE(toNull == src);
}

// A large picture's copy, a fresh one or into a buffer kept for it, is made
// by bands of rows elsewhere, every byte as it is, bilevel rows included.
TEST_F(KanvoxImageTest, ALargeCloneCopiesItsRowsByBandsElsewhere)
{
    // Asks for four threads explicitly, so that bands are handed out even on a machine with a
    // single core.
    rowbands::setThreadCount(4);
    for (const int depth : {1, 8, 24, 32}) {
        SCOPED_TRACE(depth);
        KanvoxImage src;
        // At depth 1 a row is ceil(1001 / 8) = 126 bytes, the last one only partly used, and the
        // comparison below includes those spare bits. 999 rows do not divide evenly by four
        // threads, so a lost remainder would show.
        ASSERT_TRUE(src.create(1001, 999, depth));
        unsigned seed = 11;
        for (int64_t i = 0; i < src.data()->byteCount(); ++i) {
            // A fixed linear congruential sequence; the unsigned product wraps by definition, so
            // the bytes are the same in each run. Bits 16 to 23 are taken because the lowest bits
            // of such a generator repeat after few steps.
            seed = seed * 1103515245u + 12345u;
            src.bits()[i] = uint8_t(seed >> 16);
        }
        const int64_t elsewhere = rowbands::bandsRunElsewhere();
        const KanvoxImage copy = src.clone();
        EXPECT_GT(rowbands::bandsRunElsewhere(), elsewhere);
        ASSERT_EQ(copy.data()->byteCount(), src.data()->byteCount());
        EXPECT_EQ(std::memcmp(copy.bits(), src.bits(), size_t(src.data()->byteCount())), 0);

        KanvoxImage kept;
        ASSERT_TRUE(kept.create(1001, 999, depth));
        const KanvoxImageData *buffer = kept.data();
        const int64_t before = rowbands::bandsRunElsewhere();
        // The same shape and a single handle, so the copy goes into the existing buffer. That is
        // the other path into the band copy, and the unchanged record pointer proves it was taken.
        kept.assignClone(src);
        EXPECT_EQ(kept.data(), buffer);
        EXPECT_GT(rowbands::bandsRunElsewhere(), before);
        EXPECT_EQ(std::memcmp(kept.bits(), src.bits(), size_t(src.data()->byteCount())), 0);
    }
    rowbands::setThreadCount(0);
}

TEST_F(KanvoxImageTest, EqualityComparesFieldsAndPixels)
{
    KanvoxImage a;
    ASSERT_TRUE(a.create(3, 2, 8));
    a.fill(4);
    KanvoxImage b = a.clone();
    EXPECT_TRUE(a == b);
    b.setResolution(a.xResolution(), a.yResolution() + 1);
    EXPECT_FALSE(a == b);

    KanvoxImage n1, n2;
    EXPECT_TRUE(n1 == n2);
    EXPECT_FALSE(n1 == a);

    KanvoxImage c = a.clone();
    // The number of colours is still 0 here, so the comparison must also look at table entries
    // that are not in use.
    c.data()->colorTable[255] = 1;
    EXPECT_FALSE(a == c);
    KanvoxImage d = a.clone();
    d.setPixel(2, 1, 5);
    EXPECT_FALSE(a == d);
}

TEST_F(KanvoxImageTest, PixelAccessByType)
{
    KanvoxImage cmap;
    ASSERT_TRUE(cmap.create(2, 2, 8));
    QRgb table[2] = {0xFF000010u, 0xFF00FF00u};
    cmap.setColorTable(table, 2);
    // Only the low byte is stored: 0x101 becomes index 1, which pixel() looks up as 0xFF00FF00.
    // rgbPixel() does not use the table and gives opaque black for an indexed picture.
    cmap.setPixel(1, 1, 0x101);
    EXPECT_EQ(cmap.scanLine(1)[1], 1);
    EXPECT_EQ(cmap.pixel(1, 1), 0xFF00FF00u);
    EXPECT_EQ(cmap.rgbPixel(1, 1), 0xFF000000u);

    KanvoxImage rgba;
    ASSERT_TRUE(rgba.create(2, 1, 32));
    rgba.setPixel(1, 0, 0x80102030u);
    // The second pixel starts at byte 4. Bytes lie in the order red, green, blue, alpha, so
    // 0x80102030 is stored as 10 20 30 80.
    const uint8_t* p = rgba.scanLine(0) + 4;
    EXPECT_EQ(p[0], 0x10);
    EXPECT_EQ(p[1], 0x20);
    EXPECT_EQ(p[2], 0x30);
    EXPECT_EQ(p[3], 0x80);
    EXPECT_EQ(rgba.pixel(1, 0), 0x80102030u);
    EXPECT_EQ(rgba.rgbPixel(1, 0), 0x80102030u);

    KanvoxImage bits;
    ASSERT_TRUE(bits.create(10, 1, 1));
    // The lowest bit is the leftmost pixel: 0x02 in byte 1 is bit 1, hence column 8 + 1 = 9.
    bits.scanLine(0)[0] = 0x01;
    bits.scanLine(0)[1] = 0x02;
    EXPECT_EQ(bits.bitPixel(0, 0), 1);
    EXPECT_EQ(bits.bitPixel(1, 0), 0);
    EXPECT_EQ(bits.bitPixel(9, 0), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(bits.pixel(0, 0), 0xFF000000u);
    std::string out = testing::internal::GetCapturedStdout();
    // The type is written as a raw character, not as a number, so the text contains a NUL byte.
    // Adding char(0) to a std::string keeps it, where a C string would end.
    EXPECT_EQ(out, std::string("unhandeled image type ") + char(0) + " in KanvoxImage::pixel\n");

    KanvoxImage null;
    EXPECT_EQ(null.pixel(0, 0), 0xFF000000u);
    null.setPixel(0, 0, 1);  // no effect, no crash
}

TEST_F(KanvoxImageTest, ColourTableBounds)
{
    KanvoxImage img;
    ASSERT_TRUE(img.create(1, 1, 8));
    QRgb table[3] = {1, 2, 3};
    img.setColorTable(table, 3);
    EXPECT_EQ(img.color(2), 3u);
    EXPECT_EQ(img.color(3), 0u);
    EXPECT_EQ(img.color(-1), 0u);
    // Index 3 equals the number of colours and is out of range, so the call changes nothing; it
    // does not extend the table.
    img.setColor(3, 99);
    EXPECT_EQ(img.data()->colorTable[3], 0u);
    img.setColor(1, 0xFF010203u);
    EXPECT_EQ(img.color(1), 0xFF010203u);
    // Returns the bytes written, three for each of the 3 colours. Entry 1 takes bytes 3 to 5, so
    // 0xFF010203 puts 1 at byte 3 and 3 at byte 5.
    EXPECT_EQ(img.updateRgbColorMap(), 9);
    EXPECT_EQ(img.data()->rgbColorMap[3], 1);
    EXPECT_EQ(img.data()->rgbColorMap[5], 3);

    KanvoxImage rgb;
    ASSERT_TRUE(rgb.create(1, 1, 24));
    // Ignored for a picture without indices, while the unchecked variant below stores the table
    // whatever the type is.
    rgb.setColorTable(table, 3);
    EXPECT_EQ(rgb.numColors(), 0);
    rgb.setColorTableUnchecked(table, 3);
    EXPECT_EQ(rgb.numColors(), 3);
}

TEST_F(KanvoxImageTest, CountColours)
{
    KanvoxImage rgb;
    ASSERT_TRUE(rgb.create(300, 1, 24));
    for (int x = 0; x < 300; ++x)
        rgb.setPixel(x, 0, uint32_t(x));
    // 300 different colours are more than a table of 256 can take, and the answer for that is 0,
    // not a number above 256.
    EXPECT_EQ(rgb.countColors(), 0);
    rgb.fillRect(0, 0, 300, 1, 0x123456);
    rgb.setPixel(7, 0, 0x10);
    EXPECT_EQ(rgb.countColors(), 2);

    KanvoxImage rgba;
    ASSERT_TRUE(rgba.create(3, 1, 32));
    rgba.setPixel(0, 0, 0xFF0000FFu);
    // Alpha 0 is left out of the count, giving 2 for three pixels. With alpha 0x80 the pixel is
    // partly transparent and the result becomes 0.
    rgba.setPixel(1, 0, 0x00FFFFFFu);
    rgba.setPixel(2, 0, 0xFF00FF00u);
    EXPECT_EQ(rgba.countColors(), 2);
    rgba.setPixel(1, 0, 0x80FFFFFFu);
    EXPECT_EQ(rgba.countColors(), 0);

    KanvoxImage cmap;
    ASSERT_TRUE(cmap.create(1, 1, 8));
    // An indexed picture reports its number of colours without looking at the pixels: 17 for a
    // single pixel.
    cmap.setNumColors(17);
    EXPECT_EQ(cmap.countColors(), 17);
}

TEST_F(KanvoxImageTest, HistogramOrdersByFallingUse)
{
    KanvoxImage img;
    ASSERT_TRUE(img.create(5, 4, 8));
    // Indices 0, 1 and 2 get 5, 5 and 10 pixels. Index 2 comes first; of the two with equal use
    // the higher index comes first, while the unused ones stay in rising order.
    img.fillRect(0, 0, 5, 1, 0);
    img.fillRect(0, 1, 5, 1, 1);
    img.fillRect(0, 2, 5, 2, 2);
    int32_t *idx = nullptr, *cnt = nullptr;
    img.colorHistogram(idx, cnt);
    ASSERT_NE(idx, nullptr);
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(cnt[0], 10);
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ(idx[2], 0);
    for (int i = 3; i < 256; ++i)
        EXPECT_EQ(idx[i], i);

    // Under a mask covering only column 0 of rows 0 and 1.
    QImage mask(5, 4, QImage::Format_MonoLSB);
    mask.fill(0);
    mask.scanLine(0)[0] = 1;
    mask.scanLine(1)[0] = 1;
    img.colorHistogram(idx, cnt, true, mask);
    // Only the sum is checked, because indices 0 and 1 have one pixel each under the mask.
    EXPECT_EQ(cnt[0] + cnt[1], 2);
    EXPECT_EQ(cnt[2], 0);

    uint8_t used[256];
    int count = -1;
    img.usedColors(used, count);
    EXPECT_EQ(count, 3);
    img.usedColors(used, count, true, mask);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(used[2], 0);
}

TEST_F(KanvoxImageTest, FillRectClipsAndUsesMask)
{
    KanvoxImage img;
    ASSERT_TRUE(img.create(20, 20, 8));
    img.fill(0);
    // A negative origin is moved to 0 without shortening the rectangle, so 10 x 10 at (-5, -5)
    // fills columns and rows 0 to 9, not 0 to 4.
    img.fillRect(-5, -5, 10, 10, 7);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(img.scanLine(y)[x], (x < 10 && y < 10) ? 7 : 0) << x << "," << y;

    img.fill(0);
    img.fillRect(15, 18, 100, 100, 3);
    EXPECT_EQ(img.scanLine(19)[19], 3);
    EXPECT_EQ(img.scanLine(17)[19], 0);
    img.fillRect(0, 25, 5, 5, 9);  // no row left
    img.fillRect(30, 0, 5, 5, 9);  // no column left

    // The mask is addressed relative to the rectangle.
    img.fill(0);
    QImage mask(8, 2, QImage::Format_MonoLSB);
    mask.fill(0);
    mask.scanLine(0)[0] = 0x01;
    mask.scanLine(1)[0] = 0x04;
    // Bit 0 of mask row 0 lands on (4 + 0, 6) and bit 2 of mask row 1 on (4 + 2, 6 + 1). The total
    // below shows that no other pixel was touched.
    img.fillRect(4, 6, 8, 2, 5, true, mask);
    EXPECT_EQ(img.scanLine(6)[4], 5);
    EXPECT_EQ(img.scanLine(6)[5], 0);
    EXPECT_EQ(img.scanLine(7)[6], 5);
    int total = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            total += img.scanLine(y)[x] != 0;
    EXPECT_EQ(total, 2);

    // A mask smaller than the rectangle covers nothing beyond its edge.
    img.fill(0);
    QImage small(1, 1, QImage::Format_MonoLSB);
    small.fill(1);
    img.fillRect(0, 0, 20, 20, 1, true, small);
    EXPECT_EQ(img.scanLine(0)[0], 1);
    EXPECT_EQ(img.scanLine(19)[19], 0);

    KanvoxImage rgb;
    ASSERT_TRUE(rgb.create(3, 2, 24));
    rgb.fill(0x00808080u);
    rgb.fillRect(1, 1, 5, 5, 0x00102030u);
    EXPECT_EQ(rgb.pixel(0, 0), 0xFF808080u);
    EXPECT_EQ(rgb.pixel(2, 1), 0xFF102030u);
    KanvoxImage rgba;
    ASSERT_TRUE(rgba.create(2, 3, 32));
    rgba.fill(0x11223344u);
    EXPECT_EQ(rgba.pixel(1, 0), 0x11223344u);
    EXPECT_EQ(rgba.pixel(0, 2), 0x11223344u);
    // One column of two rows: this checks the step from row to row at four bytes a pixel, with
    // column 0 beside it left alone.
    rgba.fillRect(1, 1, 1, 2, 0x55667788u);
    EXPECT_EQ(rgba.pixel(1, 2), 0x55667788u);
    EXPECT_EQ(rgba.pixel(0, 2), 0x11223344u);
}

TEST_F(KanvoxImageTest, MirrorsInPlace)
{
    KanvoxImage img;
    ASSERT_TRUE(img.create(3, 3, 24));
    // Pixels are numbered 0 to 8. Mirroring in x turns the top row 0 1 2 into 2 1 0, seen through
    // the other handle as well because the record is changed in place; mirroring in y then brings
    // 8 to the top left. The masks remove the alpha that pixel() adds.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            img.setPixel(x, y, uint32_t(y * 3 + x));
    KanvoxImage other(img);
    img.reverseX();
    EXPECT_EQ(other.pixel(0, 0) & 0xFFFFFF, 2u);
    EXPECT_EQ(img.pixel(1, 1) & 0xFFFFFF, 4u);
    img.reverseY();
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 8u);
    KanvoxImage null;
    null.reverseX();
    null.reverseY();
}

TEST(BitRowIsEmpty, WordsTailAndByteFallback)
{
    // The arguments are the row, the number of bits n, the row's length in bytes and a mask for
    // the bits after the last whole 64-bit word. For n = 80 there are 16 such bits, so 0xFFFF
    // reaches bit 72; for n = 72 the mask 0xFF stops just before it.
    uint8_t row[16] = {};
    EXPECT_TRUE(bitRowIsEmpty(row, 128, 16, 0));
    row[9] = 0x01;  // bit 72
    EXPECT_TRUE(bitRowIsEmpty(row, 64, 16, 0));
    EXPECT_FALSE(bitRowIsEmpty(row, 80, 16, 0xFFFF));
    EXPECT_TRUE(bitRowIsEmpty(row, 72, 16, 0xFF));
    // Fewer than 8 bytes after the whole words: bit by bit up to n.
    EXPECT_FALSE(bitRowIsEmpty(row, 73, 10, 1));
    EXPECT_TRUE(bitRowIsEmpty(row, 72, 10, 1));
    row[0] = 0x80;
    EXPECT_FALSE(bitRowIsEmpty(row, 64, 16, 0));
}

TEST_F(KanvoxImageTest, PendingWritesPartialAndFullFlush)
{
    KanvoxImage img;
    ASSERT_TRUE(img.create(8, 1, 8));
    img.fill(0);
    ASSERT_TRUE(img.allocSavedPixels(4));
    KanvoxImageData* d = img.data();
    for (int i = 0; i < 8; ++i) {
        // The caller claims the slot by raising savedCount; setSavedPixel() only fills the slot it
        // is given.
        int pos = d->savedCount++;
        img.setSavedPixel(pos, i, uint32_t(10 + i));
    }
    // Of eight queued writes the partial flush carries out the middle four, entries 2 to 5, and
    // moves 0, 1, 6 and 7 to the front in their old order.
    img.flushSavedPixels(nullptr, false);
    const uint8_t* row = img.scanLine(0);
    uint8_t expected[8] = {0, 0, 12, 13, 14, 15, 0, 0};
    EXPECT_EQ(std::memcmp(row, expected, 8), 0);
    ASSERT_EQ(d->savedCount, 4);
    int32_t offsets[4] = {0, 1, 6, 7};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d->savedOffsets[i], offsets[i]);
        EXPECT_EQ(d->savedValues[i], 10 + offsets[i]);
    }

    // Protected colours keep their pixels in a full flush.
    img.scanLine(0)[1] = 99;
    uint8_t protectedTable[256] = {};
    protectedTable[99] = 1;
    // Protection goes by the colour now in the picture, not by the queued one: pixel 1 holds 99,
    // so its queued 11 is dropped. The queue is empty afterwards all the same.
    img.flushSavedPixels(protectedTable, true);
    EXPECT_EQ(d->savedCount, 0);
    uint8_t after[8] = {10, 99, 12, 13, 14, 15, 16, 17};
    EXPECT_EQ(std::memcmp(row, after, 8), 0);
    img.freeSavedPixels();
    EXPECT_EQ(d->savedOffsets, nullptr);
}

TEST_F(KanvoxImageTest, PendingWritesRgbAndStrayOffsets)
{
    KanvoxImage img;
    ASSERT_TRUE(img.create(2, 1, 24));
    img.fill(0);
    ASSERT_TRUE(img.allocSavedPixels(2));
    EXPECT_EQ(img.data()->savedOffsets[3], 4000000);
    // For TRUE_COL the offset counts bytes, so 3 is the second pixel. The buffer has 2 * 3 = 6
    // bytes; a write at 4 would need bytes 4 to 6, one too many.
    img.setSavedPixel(0, 3, 0x00A1B2C3u);
    img.setSavedPixel(1, 4000000, 0x00FFFFFFu);  // outside the buffer: dropped
    img.setSavedPixel(2, 4, 0x00FFFFFFu);        // would cross the end: dropped
    img.data()->savedCount = 3;
    img.flushSavedPixels(nullptr, true);
    EXPECT_EQ(img.pixel(1, 0), 0xFFA1B2C3u);
    EXPECT_EQ(img.pixel(0, 0), 0xFF000000u);
    img.freeSavedPixels();
}

TEST_F(KanvoxImageTest, AttributesCopy)
{
    KanvoxImage a;
    ASSERT_TRUE(a.create(2, 2, 8));
    a.setName(QStringLiteral("a"));
    a.setNumColors(2);
    a.data()->colorTable[1] = 0xFF0000FFu;
    KanvoxImage b;
    ASSERT_TRUE(b.create(5, 5, 24));
    // Carries over the name and the colour table with its count, even to a picture that has no
    // indices, but neither type nor size.
    copyImageAttributes(a, b);
    EXPECT_EQ(b.name(), QStringLiteral("a"));
    EXPECT_EQ(b.numColors(), 2);
    EXPECT_EQ(b.data()->colorTable[1], 0xFF0000FFu);
    EXPECT_EQ(b.type(), TRUE_COL);
    EXPECT_EQ(b.width(), 5);
    KanvoxImage nullDst;
    copyImageAttributes(a, nullDst);
    EXPECT_TRUE(nullDst.name().isEmpty());
}
