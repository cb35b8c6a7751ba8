// Sophis weave, card and image files, Schleicher .s01 and Grosse .WEA sets.
#include "fx_jacquard.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace jacquardfx;

// Declared by hand, because the Crc24 test calls this function directly. With C linkage the linker
// matches on the name alone, so a parameter list that differs from the definition would still link
// and then misbehave.
extern "C" uint32_t crc24Grosse(const unsigned char *bytes, size_t length);

namespace {

// Loader numbers, passed first to loadFixture, loadPath and loadSet. The three Sophis kinds have
// separate loaders, so a number paired with another kind's file has to be refused.
const int kSophisW = 33, kSophisC = 7, kSophisI = 8, kSchleicher = 10, kGrosse = 19;

// Reads one bit, most significant first: x = 10 is in byte 1 with a shift of 5, so mask 0x20.
// There is no range check, so x must lie inside the row.
bool pixel(const Load &l, int x, int y)
{
    return (l.row(y)[x / 8] >> (7 - x % 8)) & 1;
}

TEST(Sophis, WeaveAndCardRowsAsStored)
{
    Load w = loadFixture(kSophisW, "weave.sophis");
    ASSERT_EQ(w.status, 0);
    ASSERT_EQ(w.bandStatus, 0);
    EXPECT_EQ(w.type, KLOAD_TYPE_BILEVEL);
    EXPECT_EQ(w.width, 12);
    EXPECT_EQ(w.height, 2);
    EXPECT_EQ(w.bottomUp, 1);
    EXPECT_EQ(w.cmap[0], 0);
    EXPECT_EQ(w.description, " ");
    // Twelve pixels take two bytes a row, the low four bits of the second being padding. The two
    // rows are expected in file order, with bottomUp telling the caller which way to show them.
    EXPECT_EQ(w.pixels, (Bytes{0xAB, 0xC0, 0x12, 0x30}));
    Load c = loadFixture(kSophisC, "card.sophis");
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.pixels, (Bytes{0x81, 0x7E}));
    // Each magic belongs to its own loader.
    EXPECT_EQ(loadFixture(kSophisC, "weave.sophis").status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadFixture(kSophisI, "card.sophis").status, KLOAD_NOT_FORMAT);

    // A zero in either dimension is refused when the file is opened, while 1x1 is the smallest
    // size accepted.
    struct Case {
        unsigned w, h;
        int status;
    } sizes[] = {{0, 1, KLOAD_NOT_FORMAT}, {1, 0, KLOAD_NOT_FORMAT}, {1, 1, 0}};
    for (const Case &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        EXPECT_EQ(loadPath(kSophisW, tempFile("s.dat", sophis('W', s.w, s.h, {0x80}))).status, s.status);
    }
    // Three rows of 12 pixels need six bytes and only four are there. The header is sound, so
    // opening succeeds and the shortage is reported by the band call.
    Load cut = loadPath(kSophisW, tempFile("cut.dat", sophis('W', 12, 3, {1, 2, 3, 4})));
    ASSERT_EQ(cut.status, 0);
    EXPECT_EQ(cut.bandStatus, KLOAD_BAD_DATA);
    // Without pixel data the built file ends with its header, so dropping one byte leaves the
    // header itself incomplete. That fails at opening, unlike missing pixels.
    Bytes header = sophis('W', 12, 2, {});
    header.pop_back();
    EXPECT_EQ(loadPath(kSophisW, tempFile("h.dat", header)).status, KLOAD_NOT_FORMAT);
}

TEST(Sophis, ImageColourBlock)
{
    Load l = loadFixture(kSophisI, "image.sophis"); // pixels at 2048: a 1024-byte block
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
    EXPECT_EQ(l.pixels, (Bytes{0, 1, 2, 3, 4, 5}));
    // The third component wraps at 256: entry 100 expects 300 - 256 = 44, and entry 255 expects
    // 765 - 512 = 253.
    for (int i : {0, 1, 100, 255}) {
        EXPECT_EQ(l.cmap[3 * i], uint8_t(i));
        EXPECT_EQ(l.cmap[3 * i + 1], uint8_t(255 - i));
        EXPECT_EQ(l.cmap[3 * i + 2], uint8_t(i * 3));
    }

    // Pixels at 1500 leave 1500 - 1024 = 476 bytes of colour block, which is 119 entries of four
    // bytes. Entry 118 is therefore the last one read, and the rest must be black rather than
    // leftovers.
    Load part = loadPath(kSophisI, tempFile("p.img", sophis('I', 3, 2, {0, 1, 2, 3, 4, 5}, 1500)));
    ASSERT_EQ(part.status, 0);
    EXPECT_EQ(part.cmap[3 * 118], 118);
    for (int i = 119; i < 256; i++)
        for (int k = 0; k < 3; k++) ASSERT_EQ(part.cmap[3 * i + k], 0) << i; // black
    EXPECT_EQ(part.pixels, (Bytes{0, 1, 2, 3, 4, 5}));

    // The limits of the pixel offset: 1024 means an empty colour block and still opens, while 1000
    // would start inside the first 1024 bytes and is refused.
    EXPECT_EQ(loadPath(kSophisI, tempFile("e.img", sophis('I', 3, 2, {}, 1024))).status, 0);
    EXPECT_EQ(loadPath(kSophisI, tempFile("o.img", sophis('I', 3, 2, Bytes(6, 0), 1000))).status, KLOAD_NOT_FORMAT);
    // The header places the pixels at 4096, but the file is cut to 3000 bytes, so the colour block
    // runs past the end and opening fails.
    Bytes longBlock = sophis('I', 3, 2, {}, 4096);
    longBlock.resize(3000);
    EXPECT_EQ(loadPath(kSophisI, tempFile("l.img", longBlock)).status, KLOAD_NOT_FORMAT);
}

// ---- Schleicher ----------------------------------------------------------------

Load loadS01(const Bytes &b, int mode = 1)
{
    // The file name matters, since the loader also checks the suffix; the same bytes under d.t01
    // are refused further down.
    return loadPath(kSchleicher, tempFile("d.s01", b), mode);
}

TEST(Schleicher, HeaderAndExtraBytes)
{
    Load l = loadFixture(kSchleicher, "basic.s01");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
    EXPECT_EQ(l.width, 448);
    EXPECT_EQ(l.height, 2);
    EXPECT_EQ(l.bottomUp, 1);
    EXPECT_EQ(l.cmap[0], 0);
    EXPECT_EQ(l.description, "\nV1.23\nNAME1234\nDate 31.12.99\nBlock 1\nType T");

    // "Y" at 28 with the extra field 00 means three extra bytes a record.
    for (char flag : {'Y', 'N'}) {
        SCOPED_TRACE(flag);
        SchleicherHeader h;
        h.hooks = "  448";
        h.yFlag = flag;
        // 448 hooks take 448 / 8 = 56 bytes, and the flag adds three. Stepping by 56 in the 'Y'
        // file would begin the second row with three leftover 0xFF bytes, leaving 24 of its pixels
        // clear.
        int record = flag == 'Y' ? 59 : 56;
        Bytes records(size_t(record), 0xFF);
        records.insert(records.end(), size_t(record), 0x00);
        Load r = loadS01(schleicher(h, record, records));
        ASSERT_EQ(r.status, 0);
        for (int x = 0; x < 448; x++) {
            ASSERT_FALSE(pixel(r, x, 0)) << x; // 1 bits are clear
            ASSERT_TRUE(pixel(r, x, 1)) << x;  // 0 bits set
        }
    }
}

TEST(Schleicher, ColumnGroups)
{
    // zeroBit is the one file bit cleared in a record of ones, pixel the one place where it must
    // appear. For block 1 that is 447 - bit, so bit 100 gives 347. For block 2, bits 28 to 55 go
    // to 2 * (55 - bit) and bits 0 to 27 to 2 * (27 - bit) + 1, so bit 54 gives 2 and bit 0 gives
    // 55.
    struct Case {
        const char *hooks, *block, *extra;
        int zeroBit, pixel;
    } cases[] = {
        // Block 1: the row reversed.
        {"  448", " 1", "00", 0, 447},
        {"  448", " 1", "00", 447, 0},
        {"  448", " 1", "00", 100, 347},
        // Block 2: two runs of 28 interleaved hooks, right to left.
        {"   56", " 2", "49", 55, 0},
        {"   56", " 2", "49", 27, 1},
        {"   56", " 2", "49", 54, 2},
        {"   56", " 2", "49", 0, 55},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.hooks) + " block" + c.block + " bit " + std::to_string(c.zeroBit));
        SchleicherHeader h;
        h.hooks = c.hooks;
        h.picks = "    1";
        h.block = c.block;
        // The record stays at 56 bytes in both groups: 448 hooks fill it alone, while 56 hooks use
        // seven bytes and the field adds the other 49.
        h.extra = c.extra;
        Bytes record(56, 0xFF);
        // Bit 55, for example, is byte 6 with mask 0x80 >> 7 = 0x01.
        record[size_t(c.zeroBit / 8)] &= uint8_t(~(0x80 >> (c.zeroBit % 8)));
        Load l = loadS01(schleicher(h, 56, record));
        ASSERT_EQ(l.status, 0);
        // Collecting every set pixel, instead of testing just the expected one, also catches stray
        // pixels elsewhere in the row.
        std::vector<int> set;
        for (int x = 0; x < l.width; x++)
            if (pixel(l, x, 0)) set.push_back(x);
        EXPECT_EQ(set, std::vector<int>{c.pixel});
    }
}

TEST(Schleicher, WideAndRefused)
{
    SchleicherHeader wide;
    // More hooks than 16 bits can count, so a width or column index kept in 16 bits would fail
    // here. The record is 70000 / 8 = 8750 bytes.
    wide.hooks = "70000";
    wide.picks = "    1";
    Bytes record(8750, 0xFF);
    record[0] = 0x7F; // file bit 0: the last pixel
    Load l = loadS01(schleicher(wide, 8750, record));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.width, 70000);
    EXPECT_TRUE(pixel(l, 69999, 0));
    EXPECT_FALSE(pixel(l, 0, 0));

    // A short last record leaves its missing pixels clear, not set.
    SchleicherHeader two;
    two.hooks = "  448";
    // Sixty bytes are one full record of 56 and four bytes of the next. The 52 missing bytes must
    // not be taken as zeros, because a 0 bit means a set pixel.
    Load cut = loadS01(schleicher(two, 56, Bytes(60, 0xFF)));
    ASSERT_EQ(cut.status, 0);
    for (int x = 0; x < 448; x++) ASSERT_FALSE(pixel(cut, x, 1)) << x;

    SchleicherHeader h;
    h.hooks = "  448";
    Bytes good = schleicher(h, 56, Bytes(112, 0));
    // Returns a changed copy, so that good stays valid for the other cases and for the final
    // check.
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    SchleicherHeader small = h, block0 = h, noPicks = h;
    // Sixteen hooks need just two bytes a record, so the four data bytes make two complete records
    // and the refusal is not for lack of data.
    small.hooks = "   16";
    block0.block = " 0";
    noPicks.picks = "    0";
    struct Case {
        const char *what, *name;
        Bytes b;
    } cases[] = {
        {"block 0", "d.s01", schleicher(block0, 56, Bytes(112, 0))},
        {"record shorter than the header", "d.s01", schleicher(small, 56, Bytes(4, 0))},
        {"no picks", "d.s01", schleicher(noPicks, 56, Bytes(112, 0))},
        {"digit 0 at 40", "d.s01", with(40, '0')},
        {"no S at 37", "d.s01", with(37, 'X')},
        {"suffix", "d.t01", good},
        {"cut header", "d.s01", Bytes(good.begin(), good.begin() + 50)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadPath(kSchleicher, tempFile(c.name, c.b)).status, KLOAD_NOT_FORMAT);
    }
    // The bytes refused as d.t01 open under this name: upper case is accepted, and so are digits
    // other than 01.
    EXPECT_EQ(loadPath(kSchleicher, tempFile("D.S99", good)).status, 0);
}

// ---- Grosse --------------------------------------------------------------------------

TEST(Grosse, Crc24)
{
    // Zero bytes alone give a nonzero value, so this input shows up a wrong starting value, which
    // an all-zero start would hide. Both functions are held to the same constants, not merely to
    // each other.
    Bytes zeros(509, 0);
    EXPECT_EQ(crc24Grosse(zeros.data(), zeros.size()), 0x98BCB4u);
    EXPECT_EQ(crc24(zeros), 0x98BCB4u);
    const unsigned char check[] = "123456789";
    // The length is 9 because the array also holds the terminating zero, which must stay out of
    // the sum.
    EXPECT_EQ(crc24Grosse(check, 9), 0x200FA5u);
    EXPECT_EQ(crc24(Bytes(check, check + 9)), 0x200FA5u);
}

TEST(Grosse, OneFile)
{
    Load l = loadFixture(kGrosse, "basic.wea");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
    EXPECT_EQ(l.width, 16);
    EXPECT_EQ(l.height, 2);
    EXPECT_EQ(l.bottomUp, 1);
    EXPECT_EQ(l.description, "\nVersion 2.50");
    EXPECT_EQ(l.pixels, (Bytes{0x12, 0x34, 0x56, 0x78}));

    // Extra bytes are further pixels on the right; rows start at the data offset.
    GrosseHeader e;
    // One extra byte widens the 16-pixel row to 2 + 1 = 3 bytes, or 24 pixels, so six data bytes
    // are two rows. The version is kept in hundredths: 7 prints as 0.07.
    e.extra = 1;
    e.dataAt = 600;
    e.version = 7;
    Load x = loadPath(kGrosse, tempFile("e.wea", grosse(e, {1, 2, 3, 4, 5, 6})));
    ASSERT_EQ(x.status, 0);
    EXPECT_EQ(x.width, 24);
    EXPECT_EQ(x.description, "\nVersion 0.07");
    EXPECT_EQ(x.pixels, (Bytes{1, 2, 3, 4, 5, 6}));

    // Rows of the length the data check uses, when the hook count is smaller.
    GrosseHeader narrow;
    // The file's rows are 24 / 8 = 3 bytes long, but ten hooks need only two. Bytes 3 and 6 are
    // skipped, and the bits after pixel 9 are handed over as stored, not cleared.
    narrow.bits = 24;
    narrow.hooks = 10;
    Load n = loadPath(kGrosse, tempFile("n.wea", grosse(narrow, {1, 2, 3, 4, 5, 6})));
    ASSERT_EQ(n.status, 0);
    EXPECT_EQ(n.width, 10);
    EXPECT_EQ(n.pixels, (Bytes{1, 2, 4, 5}));

    // The default header describes two rows of two bytes; with three bytes present the second row
    // is short, which shows only in the band call.
    Load cut = loadPath(kGrosse, tempFile("c.wea", grosse(GrosseHeader{}, {1, 2, 3})));
    ASSERT_EQ(cut.status, 0);
    EXPECT_EQ(cut.bandStatus, KLOAD_BAD_DATA);
}

TEST(Grosse, Refused)
{
    Bytes good = grosse(GrosseHeader{}, {1, 2, 3, 4});
    Bytes byte508 = good;
    byte508[508] = 1;
    // Changes header fields before the file is built, so each case differs from an accepted header
    // in what its lambda sets. Byte 508 is instead altered in the finished bytes.
    auto header = [](auto change) {
        GrosseHeader h;
        change(h);
        return grosse(h, Bytes(8, 0));
    };
    // Some values sit just past a limit: 17 hooks on 16 bits, or picks that are negative as a
    // signed 32-bit number. The widest case asks for 65535 + 8 * 30000 = 305,535 pixels. A header
    // that cannot be read whole returns a different status from one with bad contents.
    struct Case {
        const char *what, *name;
        Bytes b;
        int status;
    } cases[] = {
        {"byte 508", "d.wea", byte508, KLOAD_NOT_FORMAT},
        {"check value", "d.wea", header([](GrosseHeader &h) { h.fixCheck = false; }), KLOAD_NOT_FORMAT},
        {"row-data size", "d.wea", header([](GrosseHeader &h) { h.dataBytes = 5; }), KLOAD_NOT_FORMAT},
        {"hooks above the bits", "d.wea", header([](GrosseHeader &h) { h.hooks = 17; }), KLOAD_NOT_FORMAT},
        {"one hook", "d.wea", header([](GrosseHeader &h) { h.hooks = 1; }), KLOAD_NOT_FORMAT},
        {"one pick in all", "d.wea", header([](GrosseHeader &h) { h.total = 1; }), KLOAD_NOT_FORMAT},
        {"no bits", "d.wea", header([](GrosseHeader &h) { h.bits = 0; h.hooks = 0; }), KLOAD_NOT_FORMAT},
        {"negative picks", "d.wea", header([](GrosseHeader &h) { h.picks = 0x80000001u; }), KLOAD_NOT_FORMAT},
        {"wider than 262,140", "d.wea",
         header([](GrosseHeader &h) { h.bits = 65535; h.hooks = 65535; h.extra = 30000; }), KLOAD_NOT_FORMAT},
        {"suffix", "d.wex", good, KLOAD_NOT_FORMAT},
        {"header of 511 bytes", "d.wea", Bytes(good.begin(), good.begin() + 511), KLOAD_CANNOT_OPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadPath(kGrosse, tempFile(c.name, c.b)).status, c.status);
    }
    EXPECT_EQ(loadPath(kGrosse, tempFile("D.WEA", good)).status, 0);
}

TEST(Grosse, NumberedSets)
{
    // Row y holds the byte y, so a part that is skipped, repeated or read out of order changes the
    // result. Nine picks over three files are three in each.
    Bytes want;
    for (int y = 0; y < 9; y++) want.push_back(uint8_t(y));
    struct Case {
        const char *what;
        std::vector<std::string> names;
    } cases[] = {
        {"D.W02, D.W03", {"D.WEA", "D.W02", "D.W03"}},
        {"D.02, D.03", {"D.WEA", "D.02", "D.03"}},
        {"other case", {"D.WEA", "d.w02", "d.w03"}},
    };
    for (const Case &c : cases) {
        // Both band settings must give identical pixels, although nine rows do not divide evenly
        // by two.
        for (int bands : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + " bands " + std::to_string(bands));
            Load l = loadSet(kGrosse, grosseSet(c.names, 9, 3), "D.WEA", 1, bands);
            ASSERT_EQ(l.status, 0);
            EXPECT_EQ(l.bandStatus, 0);
            EXPECT_EQ(l.height, 9);
            EXPECT_EQ(l.pixels, want);
        }
    }
    Load fixture = loadSet(kGrosse, "grosse-parts", "d.wea");
    ASSERT_EQ(fixture.status, 0);
    EXPECT_EQ(fixture.pixels, want);
    // The third part is absent. Opening still succeeds, so a caller learns of a missing part only
    // from the band status.
    Load missing = loadSet(kGrosse, grosseSet({"D.WEA", "D.W02"}, 9, 3), "D.WEA");
    ASSERT_EQ(missing.status, 0);
    EXPECT_EQ(missing.bandStatus, KLOAD_CANNOT_OPEN);
}

} // namespace
