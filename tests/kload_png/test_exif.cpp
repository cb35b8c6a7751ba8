// The EXIF reader on hand-made blocks, well-formed and corrupt.
#include "fx_exif_block.h"

#include "kload_exif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using exifblock::Builder;
using exifblock::Entry;

struct Parsed {
    std::unique_ptr<ExifInfo> info{new ExifInfo()};
    std::string out;
};

// Parses a heap copy of exactly the block's size, so that any read past
// its end is caught.
Parsed parse(const std::vector<uint8_t> &block, int suppress = 0)
{
    Parsed p;
    // Cleared so that a field the reader never sets reads as 0 or an empty string, which many
    // tests rely on.
    std::memset(p.info.get(), 0, sizeof(ExifInfo));
    std::unique_ptr<unsigned char[]> copy(new unsigned char[block.size()]);
    std::memcpy(copy.get(), block.data(), block.size());
    // The reader reports problems on standard output, so it is captured for the duration of the
    // call. Tests then compare the exact text, or its absence.
    testing::internal::CaptureStdout();
    process_EXIF(copy.get(), int(block.size()), p.info.get(), suppress);
    p.out = testing::internal::GetCapturedStdout();
    return p;
}

std::string msg(const std::string &text)
{
    return "\nNonfatal Error : " + text + "\n";
}

TEST(ExifReader, ResolutionInEitherByteOrder)
{
    // The same values are written in both byte orders and must read alike, without any message.
    for (bool be : {true, false}) {
        Builder b(be);
        Parsed p = parse(b.block({{b.rational(282, 300, 1), b.rational(283, 300, 1), b.shortValue(296, 2)}}));
        EXPECT_FLOAT_EQ(p.info->resolutionX, 300.0f);
        EXPECT_FLOAT_EQ(p.info->resolutionY, 300.0f);
        EXPECT_EQ(p.info->resolutionUnit, 2);
        EXPECT_EQ(p.out, "");
    }
}

TEST(ExifReader, FloatAndDoubleValuesFollowTheBlockOrder)
{
    // 240.5 and 96.25 are exact in binary, so a difference means the bytes were put together in
    // the wrong order, not that something was rounded.
    for (bool be : {true, false}) {
        Builder b(be);
        Parsed p = parse(b.block({{b.floatValue(282, 240.5f), b.doubleValue(283, 96.25)}}));
        EXPECT_FLOAT_EQ(p.info->resolutionX, 240.5f) << be;
        EXPECT_FLOAT_EQ(p.info->resolutionY, 96.25f) << be;
    }
}

TEST(ExifReader, OneResolutionServesBoth)
{
    Builder b(false);
    Parsed p = parse(b.block({{b.rational(282, 150, 1)}}));
    EXPECT_FLOAT_EQ(p.info->resolutionY, 150.0f);
    // Each direction is tried: a lone 282 fills Y, and a lone 283 fills X, here with 2835 / 100 =
    // 28.35.
    p = parse(b.block({{b.rational(283, 2835, 100)}}));
    EXPECT_FLOAT_EQ(p.info->resolutionX, 28.35f);
}

TEST(ExifReader, ResolutionOfSecondDirectoryIgnored)
{
    Builder b(true);
    // The second directory holds the only resolution, and it must leave both value and unit at 0.
    // Orientation, from the first directory, is still taken.
    Parsed p = parse(b.block({{b.shortValue(274, 1)}, {b.rational(282, 72, 1), b.shortValue(296, 2)}}));
    EXPECT_EQ(p.info->resolutionX, 0.0f);
    EXPECT_EQ(p.info->resolutionUnit, 0);
    EXPECT_EQ(p.info->orientation, 1);
}

TEST(ExifReader, FirstDirectoryOffset)
{
    Builder b(false);
    std::vector<std::vector<Entry>> dirs = {{b.rational(282, 300, 1)}};

    Parsed p = parse(b.block(dirs, 8));
    EXPECT_EQ(p.out, "");
    EXPECT_FLOAT_EQ(p.info->resolutionX, 300.0f);

    // Offset 20 leaves a gap after the eight-byte TIFF header. That draws a warning, but the
    // directory is still read, unlike with offset 4 below.
    std::vector<uint8_t> block = b.block(dirs, 20);
    block.resize(100, 0);
    p = parse(block);
    EXPECT_EQ(p.out, msg("Suspicious offset of first Exif IFD value"));
    EXPECT_FLOAT_EQ(p.info->resolutionX, 300.0f);

    // Offset 4 points into the TIFF header.
    block = b.block(dirs, 8);
    // The TIFF header starts at byte 8 and its offset field at byte 12. In this little-endian
    // block the low byte comes first, so one byte is enough to change the offset.
    block[12] = 4;
    p = parse(block);
    EXPECT_EQ(p.out, msg("invalid offset for first Exif IFD value"));
    EXPECT_EQ(p.info->resolutionX, 0.0f);
}

TEST(ExifReader, HeaderChecks)
{
    Builder b(false);
    std::vector<uint8_t> good = b.block({{b.rational(282, 300, 1)}});
    // The checks run in the order of the bytes: the alignment marker at 8 and 9, the start value
    // at 10, the offset from 12. Nine bytes cut the marker in half, and fourteen cut the offset
    // field.
    struct {
        std::vector<uint8_t> block;
        const char *message;
    } cases[] = {
        {{good.begin(), good.begin() + 9}, "Invalid Exif alignment marker."},
        {[&] { auto v = good; v[8] = 'X'; return v; }(), "Invalid Exif alignment marker."},
        {[&] { auto v = good; v[10] = 43; return v; }(), "Invalid Exif start (1)"},
        {{good.begin(), good.begin() + 14}, "invalid offset for first Exif IFD value"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.block);
        EXPECT_EQ(p.out, msg(c.message));
        EXPECT_EQ(p.info->resolutionX, 0.0f);
    }
}

TEST(ExifReader, DirectoryOutsideTheBlock)
{
    Builder b(false);
    // First offset 16 is accepted unchecked, but the block ends there.
    std::vector<uint8_t> block = b.block({{b.rational(282, 300, 1)}});
    block[12] = 16;
    block.resize(8 + 16);
    Parsed p = parse(block);
    EXPECT_EQ(p.out, msg("Illegally sized Exif subdirectory (0 entries)"));

    // An entry count far beyond the block.
    block = b.block({{b.rational(282, 300, 1)}});
    // The directory starts at 8 + 8 = 16 with its entry count. The bytes 0xff, 0x0f are 0x0fff =
    // 4095 in little-endian order.
    block[16] = 0xff;
    block[17] = 0x0f;
    p = parse(block);
    EXPECT_EQ(p.out, msg("Illegally sized Exif subdirectory (4095 entries)"));
    EXPECT_EQ(p.info->resolutionX, 0.0f);
}

TEST(ExifReader, SelfLinkStopsAtNestingLimit)
{
    Builder b(true);
    // The last argument makes the directory link to itself. Each further pass meets the same
    // orientation entry, hence the repeated message, until the nesting limit ends what would
    // otherwise be an endless walk.
    Parsed p = parse(b.block({{b.shortValue(274, 6)}}, 8, true));
    EXPECT_EQ(p.out, msg("More than two orientation in Exif") + msg("More than two orientation in Exif") +
                         msg("More than two orientation in Exif") +
                         msg("Maximum Exif directory nesting exceeded (corrupt Exif header)"));
    EXPECT_EQ(p.info->orientation, 6);
}

TEST(ExifReader, BadEntriesAreSkipped)
{
    Builder b(false);
    Entry badFormat = b.rational(282, 300, 1);
    // One above 12, the highest format code the size table is checked for below.
    badFormat.format = 13;
    Entry tooMany = b.shortValue(283, 1);
    tooMany.count = 70000;
    Entry badPointer = b.rational(282, 300, 1);
    Parsed p;
    std::vector<uint8_t> block = b.block({{badFormat, tooMany, badPointer, b.shortValue(296, 2)}});
    // The third entry's value pointer (at 8 + 8 + 2 + 24 + 8) moved past the end.
    block[8 + 8 + 2 + 24 + 8] = 0xF0;
    p = parse(block);
    EXPECT_EQ(p.out, msg("Illegal number format 13 for tag 011a in Exif") +
                         msg("Too many components 70000 for tag 011b in Exif") +
                         msg("Illegal value pointer for tag 011a in Exif"));
    EXPECT_EQ(p.info->resolutionX, 0.0f);
    // The unit comes from the fourth entry, which shows that the three bad ones before it are
    // skipped one by one and do not end the directory.
    EXPECT_EQ(p.info->resolutionUnit, 2);
}

TEST(ExifReader, SuppressedMessages)
{
    Builder b(false);
    Entry badFormat = b.rational(282, 300, 1);
    badFormat.format = 13;
    Parsed p = parse(b.block({{badFormat}}, 8, true), 1);
    EXPECT_EQ(p.out, "");
    // The setting outlives the call in a global, so each call has to set it anew; the parse with 0
    // below must bring the messages back.
    EXPECT_EQ(SuppressNonFatalErrors, 1);
    p = parse(b.block({{badFormat}}), 0);
    EXPECT_NE(p.out, "");
}

TEST(ExifReader, UserComment)
{
    Builder b(false);
    // The first eight bytes name the character set and are dropped, and the trailing spaces are
    // trimmed.
    std::vector<uint8_t> value = {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'H', 'e', 'l', 'l', 'o', ' ', ' ', ' '};
    Parsed p = parse(b.block({{b.undefinedBytes(37510, value)}}));
    EXPECT_STREQ(p.info->commentText, "Hello");

    // Without that prefix the whole value is the comment, so nothing may be cut from its front.
    value = {'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't', ' ', ' '};
    p = parse(b.block({{b.undefinedBytes(37510, value)}}));
    EXPECT_STREQ(p.info->commentText, "plain text");

    // After the prefix just zeros and spaces remain, so the result is an empty string and not the
    // prefix itself.
    value = {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 0, 0, ' ', ' '};
    p = parse(b.block({{b.undefinedBytes(37510, value)}}));
    EXPECT_STREQ(p.info->commentText, "");
}

TEST(ExifReader, TextsRespectByteCountsAndSizes)
{
    Builder b(true);
    Entry shortDate = b.ascii(306, "2024:05:06 07:08:09");
    shortDate.count = 7; // only "2024:05" belongs to the value
    Parsed p = parse(b.block({{b.ascii(271, std::string(60, 'M')), shortDate, b.ascii(272, "Model")}}));
    // Sixty characters are cut to 31, and the text must still end in a terminator.
    EXPECT_EQ(std::string(p.info->makerText), std::string(31, 'M'));
    EXPECT_STREQ(p.info->dateTimeText, "2024:05");
    EXPECT_STREQ(p.info->modelText, "Model");
    EXPECT_EQ(p.info->dateValueCount, 1);

    // Tag 36867 wins although 306 comes after it, and its text is cut to the 19 characters of a
    // date and time. Both entries are counted, hence 2.
    p = parse(b.block({{b.ascii(36867, "2001:02:03 04:05:06 and more"), b.ascii(306, "1999:01:01 00:00:00")}}));
    EXPECT_STREQ(p.info->dateTimeText, "2001:02:03 04:05:06");
    EXPECT_EQ(p.info->dateValueCount, 2);
}

TEST(ExifReader, CameraFieldsAndThumbnail)
{
    Builder b(false);
    // Expected values follow from the fractions: 1/250 = 0.004 and 28/10 = 2.8. The sensor width
    // is 4000 pixels divided by 4000/36 pixels per unit, giving 36. A sensor that wide matches a
    // 35 mm frame, so a focal length of 50 stays 50.
    Parsed p = parse(b.block({{b.rational(33434, 1, 250), b.rational(33437, 28, 10), b.rational(37386, 50, 1),
                               b.shortValue(34855, 400), b.longValue(40962, 4000), b.longValue(40963, 3000),
                               b.rational(41486, 4000, 36), b.shortValue(41488, 4)},
                              {b.longValue(513, 100), b.longValue(514, 5000)}}));
    EXPECT_FLOAT_EQ(p.info->exposureSeconds, 0.004f);
    EXPECT_FLOAT_EQ(p.info->apertureF, 2.8f);
    EXPECT_EQ(p.info->isoSpeed, 400);
    EXPECT_NEAR(p.info->sensorWidthMm, 36.0f, 1e-3);
    EXPECT_EQ(p.info->focal35mm, 50);
    EXPECT_EQ(p.info->thumbOffset, 100u);
    // The length is cut to what the block holds after the offset.
    EXPECT_LT(p.info->thumbSize, 5000u);
    EXPECT_EQ(p.out, "");
}

TEST(ExifReader, ConvertAnyFormatEdges)
{
    // ConvertAnyFormat depends on the byte order left by the last parse, so it is reset first;
    // otherwise the result would vary with the tests that ran before.
    Clear_EXIF(); // Intel order
    Builder b(false);
    std::vector<uint8_t> zeroDen = b.rational(282, 5, 0).value;
    // A zero denominator gives 0 instead of a division, for the unsigned rational (5) and the
    // signed one (10).
    EXPECT_EQ(ConvertAnyFormat(zeroDen.data(), 5), 0.0);
    EXPECT_EQ(ConvertAnyFormat(zeroDen.data(), 10), 0.0);
    // Little-endian 0xFFFE, which as a signed 16-bit value is -2; read as unsigned it would be
    // 65534.
    unsigned char neg[2] = {0xFE, 0xFF};
    EXPECT_EQ(ConvertAnyFormat(neg, 8), -2.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ConvertAnyFormat(neg, 0), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), msg("Illegal format code 0 in Exif header"));
    // The table is indexed by the format code itself: a rational is two 4-byte numbers, a double
    // is one 8-byte value.
    EXPECT_EQ(BytesPerFormat[5], 8);
    EXPECT_EQ(BytesPerFormat[12], 8);
}

TEST(ExifReader, NullRecordReturns)
{
    unsigned char block[4] = {0, 0, 0, 0};
    testing::internal::CaptureStdout();
    // The block is malformed too and messages are not suppressed, so the empty output shows that a
    // null record returns before the header is examined.
    process_EXIF(block, 4, nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
