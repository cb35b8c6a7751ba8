// JinagYin TongYuan .dy designs: three numbers a line give a row's 32 bits.
#include "fx_textile.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

using namespace textilefx;

namespace {

const int kDy = 37;

// The first number fills the top 20 bits: 74565 is 0x12345 and gives 12 34 5. The second fills the
// next 8 bits: in these cases a multiple of 16 puts its quotient in the upper four (128 gives 8),
// another value its remainder in the lower four (17 gives 1, 127 gives F). The third is the last 4
// bits. So 74565,128,3 becomes 12 34 58 03.
TEST(TongYuan, RowBits)
{
    struct Case {
        const char *line;
        unsigned char bytes[4];
    } cases[] = {
        {"1048575,0,0", {0xFF, 0xFF, 0xF0, 0x00}}, {"0,16,0", {0x00, 0x00, 0x01, 0x00}},
        {"0,17,0", {0x00, 0x00, 0x00, 0x10}},      {"0,0,8", {0x00, 0x00, 0x00, 0x08}},
        {"74565,128,3", {0x12, 0x34, 0x58, 0x03}}, {"1,127,8", {0x00, 0x00, 0x10, 0xF8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The second line of zeros is needed because a count of 1 is refused. It also shows that
        // nothing of the first row carries over.
        Load l = loadPath(kDy, tempFile("r.dy", text(std::string("2\r\n") + c.line + "\r\n0,0,0\r\n")));
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
        EXPECT_EQ(l.width, 32);
        EXPECT_EQ(l.height, 2);
        EXPECT_EQ(l.bottomUp, 0);
        EXPECT_EQ(l.firstPart, 1);
        EXPECT_EQ(l.xres, 0);
        EXPECT_EQ(l.mulX, 1);
        EXPECT_EQ(l.description, " ");
        for (int i = 0; i < 4; i++) EXPECT_EQ(l.row(0)[i], c.bytes[i]) << i;
        for (int i = 0; i < 4; i++) EXPECT_EQ(l.row(1)[i], 0) << i;
    }
}

TEST(TongYuan, BandsAcrossCalls)
{
    // Four rows do not divide evenly into three bands, so the reader must keep its place in the
    // text between calls of unequal size.
    Load l = loadFixture(kDy, "rows.dy", 1, 3);
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    ASSERT_EQ(l.height, 4);
    const unsigned char want[4][4] = {{0xFF, 0xFF, 0xF0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0x10}, {0, 0, 0, 8}};
    for (int y = 0; y < 4; y++)
        for (int i = 0; i < 4; i++) EXPECT_EQ(l.row(y)[i], want[y][i]) << y << "," << i;
}

TEST(TongYuan, RowCount)
{
    // Two rows are the least accepted. The twenty-digit count does not fit in 64 bits and must be
    // refused, not wrapped, while text after the number, as in "2 rows", does no harm.
    struct Case {
        const char *first;
        int status;
    } cases[] = {{"1", KLOAD_NOT_FORMAT}, {"0", KLOAD_NOT_FORMAT}, {"x3", KLOAD_NOT_FORMAT},
                 {"-3", KLOAD_NOT_FORMAT}, {"262141", KLOAD_NOT_FORMAT}, {"99999999999999999999", KLOAD_NOT_FORMAT},
                 {"2", 0}, {"2 rows", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(loadPath(kDy, tempFile("c.dy", text(std::string(c.first) + "\n1,1,1\n1,1,1\n"))).status, c.status);
    }
    EXPECT_EQ(loadPath(kDy, tempFile("c.dyx", text("2\n1,1,1\n1,1,1\n"))).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadPath(kDy, tempFile("C.DY", text("2\n1,1,1\n1,1,1\n"))).status, 0);
    // A path that cannot be opened is told apart from a file of another format.
    EXPECT_EQ(loadPath(kDy, "/nonexistent/x.dy").status, KLOAD_CANNOT_OPEN);
}

TEST(TongYuan, BadRowsStopTheBand)
{
    // The upper limits are passed by one: 1048576 is 2 to the power of 20 and needs a 21st bit,
    // 129 follows 128, and 9 follows 8. The last two lines lack a number or have no digits.
    for (const char *bad : {"1048576,0,0", "-1,0,0", "0,129,0", "0,-1,0", "0,0,9", "0,0,-1", "1,2", "a,b,c"}) {
        SCOPED_TRACE(bad);
        Load l = loadPath(kDy, tempFile("b.dy", text(std::string("3\n4095,0,0\n") + bad + "\n1,1,1\n")));
        // The probe succeeds although row 1 is bad, so a fault in the rows is reported through the
        // band status.
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.bandStatus, KLOAD_BAD_DATA);
        // 4095 is 0x00FFF in 20 bits, which makes the row 00 FF F0 00, so byte 1 is the one that
        // shows it was filled.
        EXPECT_EQ(l.row(0)[1], 0xFF); // the row before is filled
        for (int y = 1; y < 3; y++)
            for (int i = 0; i < 4; i++) EXPECT_EQ(l.row(y)[i], 0) << y; // the rest clear
    }
    // Text that ends before the promised third row is treated like a bad row, and the missing rows
    // are cleared.
    Load l = loadPath(kDy, tempFile("s.dy", text("3\n4095,0,0\n")));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, KLOAD_BAD_DATA);
    EXPECT_EQ(l.row(2)[0], 0);
}

} // namespace
