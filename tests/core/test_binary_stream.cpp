/*
 * Checks the byte layout and the failure behaviour of the binary stream wrappers by writing to
 * string streams in memory. Expected bytes are spelled out by hand, so a change that breaks writer
 * and reader in the same way still shows. Reads start from a variable holding some other value
 * where the test must prove that the reader set it, on failure too.
 */
#include "core/BinaryStreamWrapper.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <vector>

namespace {

// Unsigned bytes let the tables use values such as 0xFF, which a plain char may hold as a negative
// number.
std::vector<unsigned char> bytesOf(const std::ostringstream &os)
{
    const std::string s = os.str();
    return std::vector<unsigned char>(s.begin(), s.end());
}

using Bytes = std::vector<unsigned char>;

} // namespace

TEST(BinaryStream, VarIntEncodingsRoundTrip)
{
    // The first byte holds a continue bit 0x80, a sign bit 0x40 and the low six bits of the
    // magnitude; later bytes hold seven bits each. For -100, 100 is 1 * 64 + 36, so the first byte
    // is 0x80 + 0x40 + 0x24 = 0xE4 and the second is 0x01.
    const struct {
        int64_t v;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {63, {0x3F}},
        {64, {0x80, 0x01}},
        {-64, {0xC0, 0x01}},
        {8191, {0xBF, 0x7F}},
        {8192, {0x80, 0x80, 0x01}},
        {-1, {0x41}},
        {-100, {0xE4, 0x01}},
    };
    for (const auto &c : cases) {
        std::ostringstream os;
        BinaryOStreamWrapper(os).writeVarInt(c.v);
        EXPECT_EQ(bytesOf(os), c.bytes) << c.v;
        std::istringstream is(os.str());
        int64_t back = 12345;
        EXPECT_TRUE(BinaryIStreamWrapper(is).readVarInt(back));
        EXPECT_EQ(back, c.v);
    }
    // The extremes survive a round trip; INT64_MIN's magnitude is 2^63.
    for (int64_t v : {INT64_MIN, INT64_MAX, INT64_MIN + 1}) {
        std::ostringstream os;
        BinaryOStreamWrapper(os).writeVarInt(v);
        // Six bits and nine groups of seven make 69, enough for a 64-bit magnitude in ten bytes.
        EXPECT_LE(os.str().size(), 10u);
        std::istringstream is(os.str());
        int64_t back = 0;
        EXPECT_TRUE(BinaryIStreamWrapper(is).readVarInt(back));
        EXPECT_EQ(back, v);
    }
}

TEST(BinaryStream, NegativeZeroReadsAsZero)
{
    // The sign bit alone, with magnitude 0.
    std::istringstream is(std::string("\x40", 1));
    int64_t v = 7;
    EXPECT_TRUE(BinaryIStreamWrapper(is).readVarInt(v));
    EXPECT_EQ(v, 0);
}

TEST(BinaryStream, VarUIntEncodings)
{
    // Seven bits a byte, lowest group first: 300 is 2 * 128 + 44, giving 0xAC and then 0x02.
    const struct {
        uint64_t v;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const auto &c : cases) {
        std::ostringstream os;
        BinaryOStreamWrapper(os).writeVarUInt(c.v);
        EXPECT_EQ(bytesOf(os), c.bytes) << c.v;
        std::istringstream is(os.str());
        uint64_t back = 1;
        EXPECT_TRUE(BinaryIStreamWrapper(is).readVarUInt(back));
        EXPECT_EQ(back, c.v);
    }
}

TEST(BinaryStream, VarReadsFailOnTruncationAndOverlongValues)
{
    const std::string truncated("\x80\x80", 2);
    const std::string overlong(11, '\x80'); // never ends within 10 bytes
    // This one does end, but one byte too late, so the length limit must refuse it.
    const std::string elevenBytes = std::string(10, '\x81') + std::string("\x01", 1);
    for (const std::string &data : {truncated, overlong, elevenBytes}) {
        {
            std::istringstream is(data);
            uint64_t u = 5;
            EXPECT_FALSE(BinaryIStreamWrapper(is).readVarUInt(u));
            // A failed read sets the result to zero rather than leaving the 5.
            EXPECT_EQ(u, 0u);
        }
        {
            std::istringstream is(data);
            int64_t s = 5;
            EXPECT_FALSE(BinaryIStreamWrapper(is).readVarInt(s));
            EXPECT_EQ(s, 0);
        }
    }
    std::istringstream empty("");
    int64_t s = 3;
    EXPECT_FALSE(BinaryIStreamWrapper(empty).readVarInt(s));
    EXPECT_EQ(s, 0);
}

TEST(BinaryStream, Int32BigEndianAndShortRead)
{
    std::ostringstream os;
    BinaryOStreamWrapper w(os);
    w.writeInt32(-2);
    w.writeUInt32(0x01020304u);
    EXPECT_EQ(bytesOf(os), (Bytes{0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4}));

    std::istringstream is(os.str());
    BinaryIStreamWrapper r(is);
    int32_t a = 0;
    uint32_t b = 0;
    EXPECT_TRUE(r.readInt32(a));
    EXPECT_TRUE(r.readUInt32(b));
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 0x01020304u);

    std::istringstream three(std::string("\x01\x02\x03", 3));
    int32_t v = 9;
    EXPECT_FALSE(BinaryIStreamWrapper(three).readInt32(v));
    EXPECT_EQ(v, 0);
}

TEST(BinaryStream, FixedStrings)
{
    std::ostringstream os;
    BinaryOStreamWrapper w(os);
    w.writeFixedString("ab", 4);
    w.writeFixedString("abcdef", 4);
    // The explicit length is needed because the text holds zero bytes. Short text is padded with
    // them and long text is cut, with no terminator.
    EXPECT_EQ(os.str(), std::string("ab\0\0abcd", 8));

    std::istringstream is(os.str());
    BinaryIStreamWrapper r(is);
    std::string s = "x";
    EXPECT_TRUE(r.readFixedString(s, 0));
    EXPECT_EQ(s, "");
    EXPECT_TRUE(r.readFixedString(s, 4));
    EXPECT_EQ(s, std::string("ab\0\0", 4));
    // Asking for more than is there: empty and false, without a huge buffer.
    EXPECT_FALSE(r.readFixedString(s, uint64_t(1) << 40));
    EXPECT_EQ(s, "");
}

TEST(BinaryStream, ZerosAndSkipAcrossBlocks)
{
    std::ostringstream os;
    BinaryOStreamWrapper(os).writeZeros(10000);
    const std::string z = os.str();
    ASSERT_EQ(z.size(), 10000u);
    EXPECT_EQ(z.find_first_not_of('\0'), std::string::npos);

    // The Q shows that skip stops exactly after 10000 bytes.
    std::istringstream is(z + "Q");
    BinaryIStreamWrapper r(is);
    EXPECT_TRUE(r.skip(10000));
    EXPECT_EQ(is.get(), 'Q');

    std::istringstream shortIs(z);
    EXPECT_FALSE(BinaryIStreamWrapper(shortIs).skip(10001));
}
