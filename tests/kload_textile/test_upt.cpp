// Muller .upt designs: rows with the leftmost pixel in the lowest bit.
#include "fx_textile.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

using namespace textilefx;

namespace {

const int kUpt = 42;

// Reverses the order of the bits: bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0x0F becomes
// 0xF0. The expected rows are built with it because the file has the leftmost pixel in the lowest
// bit and the loader returns it in the highest.
unsigned char mirrored(unsigned char b)
{
    unsigned char r = 0;
    for (int i = 0; i < 8; i++)
        if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    return r;
}

TEST(Upt, RowsAfterTheHeader)
{
    for (int bands : {1, 2}) {
        SCOPED_TRACE(bands);
        Load l = loadFixture(kUpt, "basic.upt", 1, bands); // header byte 18: rows right after 32 bytes
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
        EXPECT_EQ(l.width, 20);
        EXPECT_EQ(l.height, 3);
        EXPECT_EQ(l.bottomUp, 0);
        EXPECT_EQ(l.firstPart, 1);
        EXPECT_EQ(l.xres, 0);
        EXPECT_EQ(l.mulY, 1);
        EXPECT_EQ(l.description, " ");
        EXPECT_EQ(l.row(0)[0], 0x80); // byte 0x01: the leftmost pixel
        // The file byte is 1 << (y + x). For x = 2 and y = 2 it is 0x10, returned as 0x08. That
        // bit lies past the 20th pixel, so unused bits are passed on and not masked.
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 3; x++) EXPECT_EQ(l.row(y)[x], mirrored(uint8_t(1 << (y + x)))) << x << "," << y;
    }
}

TEST(Upt, LongerRowsInTheFile)
{
    Load l = loadFixture(kUpt, "padded.upt"); // 12 pixels in rows of 5 bytes, header of 44
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    // 12 pixels need two bytes, so the other three of the five in the file must be skipped after
    // each row. With x = 1 and y = 1 the file byte is 0x13, returned as 0xC8.
    ASSERT_EQ(l.stride, 2);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 2; x++) EXPECT_EQ(l.row(y)[x], mirrored(uint8_t(0x01 + 2 * x + 16 * y))) << x << "," << y;
}

TEST(Upt, ShortRows)
{
    Bytes rows(300, 0x0F);
    Bytes file = upt(24, 100, 3, 18, rows);
    // 200 bytes less the header of 32 leave 168, or 56 rows of 3 bytes, so row 99 has no data.
    file.resize(200);
    Load l = loadPath(kUpt, tempFile("s.upt", file));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, KLOAD_BAD_DATA);
    EXPECT_EQ(l.row(99)[0], 0); // clear, not the caller's memory

    file = upt(24, 100, 5, 18, Bytes(500, 0x0F)); // rows longer than the picture's
    // 268 bytes of rows hold 53 whole rows of 5 bytes. Rows longer than the picture's must end in
    // the same status and cleared memory.
    file.resize(300);
    l = loadPath(kUpt, tempFile("s2.upt", file));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, KLOAD_BAD_DATA);
    EXPECT_EQ(l.row(99)[0], 0);
}

TEST(Upt, Refused)
{
    // One byte a row for 8 pixels, the smallest fit: a width of 9 with the same row length is
    // refused below. The file must have at least 128 bytes, or it would be refused for its length.
    Bytes good = upt(8, 2, 1, 18, {1, 2});
    auto with = [&good](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // The probe alone is checked here. A case changes one property of the good file, so that no
    // other check can be the one that refuses it.
    struct Case {
        const char *what, *name;
        Bytes b;
    } cases[] = {
        {"suffix", "a.uptx", good},
        {"byte 0", "a.upt", with(0, 1)},
        {"byte 4", "a.upt", with(4, 0x21)},
        {"byte 7", "a.upt", with(7, 1)},
        {"under 128 bytes", "a.upt", Bytes(good.begin(), good.begin() + 127)},
        {"width 0", "a.upt", upt(0, 2, 1, 18, {})},
        {"height 0", "a.upt", upt(8, 0, 1, 18, {})},
        {"rows too short for the width", "a.upt", upt(9, 2, 1, 18, {})},
        {"header under 32 bytes", "a.upt", upt(8, 2, 1, 17, {})},
        {"header beyond the file", "a.upt", [] { Bytes b = upt(8, 2, 1, 18, {}); b[5] = 250; return b; }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadPath(kUpt, tempFile(c.name, c.b)).status, KLOAD_NOT_FORMAT);
    }
    // The same bytes load under an upper case suffix, which shows that the table's refusals do not
    // come from the contents of the good file.
    EXPECT_EQ(loadPath(kUpt, tempFile("A.UPT", good)).status, 0);
}

} // namespace
