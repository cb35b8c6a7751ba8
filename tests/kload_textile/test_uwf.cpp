// Sulzer .uwf designs, checked whole by their checksum.
#include "fx_textile.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace textilefx;

namespace {

const int kUwf = 39;

// Steps of 5 make neighbouring bytes differ, so a shifted row shows. The 42 bytes of the fixture
// run from 0 to 205 and do not wrap.
Bytes rowsOf(size_t n)
{
    Bytes r;
    for (size_t i = 0; i < n; i++) r.push_back(uint8_t(i * 5));
    return r;
}

// Writes the bytes under a name with the right suffix, so that a refusal comes from the contents.
Load loadBytes(const Bytes &b, int bands = 1)
{
    return loadPath(kUwf, tempFile("d.uwf", b), 1, bands);
}

TEST(Uwf, WidthTermsAndRows)
{
    for (int bands : {1, 3}) {
        SCOPED_TRACE(bands);
        Load l = loadFixture(kUwf, "basic.uwf", 1, bands); // terms 100, 0, 4, 8
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
        // The four terms are added: 100 + 0 + 4 + 8 = 112 pixels, or 14 bytes a row, and three
        // rows make the 42 bytes compared below.
        EXPECT_EQ(l.width, 112);
        EXPECT_EQ(l.height, 3);
        EXPECT_EQ(l.bottomUp, 1);
        EXPECT_EQ(l.firstPart, 1);
        EXPECT_EQ(l.xres, 0);
        EXPECT_EQ(l.mulX, 1);
        // The date record comes before another record of its section.
        EXPECT_EQ(l.description, "\n15-6-2026 9:30\n");
        ASSERT_EQ(l.stride, 14);
        // The rows come out in the order of the file. A bottom-up picture is reported by its flag,
        // not by turning the rows round.
        EXPECT_EQ(l.pixels, rowsOf(42));
    }
    // The sum of 9 is rounded up to whole bytes, so the width is reported as 16. The date bytes
    // are day, month, year since 1900, hour and minute: 1, 2, 3, 4, 5 reads 1-2-1903 4:5, without
    // leading zeros.
    const uint32_t odd[4] = {3, 3, 3, 0}; // 9 pixels: two bytes a row
    Load l = loadBytes(uwf(odd, 2, rowsOf(4), {{10, {1, 2, 3, 4, 5}}}));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.width, 16);
    EXPECT_EQ(l.description, "\n1-2-1903 4:5\n");
}

TEST(Uwf, DescriptionWithoutDate)
{
    const uint32_t terms[4] = {8, 0, 0, 0};
    // Without a usable date the design still loads, and the description falls back to a single
    // blank. A zero in the first date byte or fewer than five bytes count as no date.
    struct Case {
        const char *what;
        std::vector<UwfRecord> first;
    } cases[] = {
        {"no date record", {{12, Bytes(40, 1)}}},
        {"d0 is 0", {{10, {0, 2, 3, 4, 5}}, {12, Bytes(40, 1)}}},
        {"date of 4 bytes", {{10, {1, 2, 3, 4}}, {12, Bytes(40, 1)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load l = loadBytes(uwf(terms, 2, rowsOf(2), c.first));
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.description, " ");
    }
}

TEST(Uwf, EveryPixelByteCounts)
{
    Bytes good = fixtures::make("basic.uwf");
    // Six bytes follow the 42 bytes of rows, so the rows start 48 bytes before the end.
    size_t rowsAt = good.size() - 6 - 42;
    // The first, a middle and the last byte of the rows, one byte near the start and the first
    // byte after the rows. Flipping one bit in any of them must be enough for a refusal.
    for (size_t at : {rowsAt, rowsAt + 20, rowsAt + 41, size_t(9), good.size() - 6}) {
        SCOPED_TRACE(at);
        Bytes b = good;
        b[at] ^= 0x01;
        EXPECT_EQ(loadBytes(b).status, KLOAD_NOT_FORMAT);
    }
}

TEST(Uwf, Refused)
{
    const uint32_t terms[4] = {8, 0, 0, 0};
    // 262136 + 8 = 262,144, a whole number of bytes, so the size is what gets it refused.
    const uint32_t wide[4] = {262136, 8, 0, 0};
    // The sum needs 34 bits; cut to 32 it would be 0xFFFFFFFC. The case guards against an addition
    // that wraps.
    const uint32_t huge[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const uint32_t none[4] = {0, 0, 0, 0};
    // The record of 80 bytes makes the file long enough to cut a piece of 100 bytes from it below.
    Bytes good = uwf(terms, 2, rowsOf(2), {{12, Bytes(80, 0)}});
    auto patched = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    std::vector<UwfRecord> fiftyOne(51, UwfRecord{12, {1}});
    struct Case {
        const char *what, *name;
        Bytes b;
        int status;
    } cases[] = {
        {"suffix", "d.uw", good, KLOAD_NOT_FORMAT},
        {"magic", "d.uwf", patched(good, 5, '3'), KLOAD_NOT_FORMAT},
        {"100 bytes", "d.uwf", Bytes(good.begin(), good.begin() + 100), KLOAD_NOT_FORMAT},
        {"first count 0", "d.uwf", uwf(terms, 2, Bytes(64, 0), {}), KLOAD_NOT_FORMAT},
        {"first count 51", "d.uwf", uwf(terms, 2, rowsOf(2), fiftyOne), KLOAD_NOT_FORMAT},
        {"record of 1024 bytes", "d.uwf", uwf(terms, 2, rowsOf(2), {{12, Bytes(1024, 0)}}), KLOAD_NOT_FORMAT},
        {"negative record length", "d.uwf", patched(good, 16, 0x80), KLOAD_NOT_FORMAT},
        {"width 262,144", "d.uwf", uwf(wide, 2, Bytes(80, 0), {{12, {1}}}), KLOAD_NOT_FORMAT},
        {"width terms beyond 32 bits", "d.uwf", uwf(huge, 2, Bytes(80, 0), {{12, {1}}}), KLOAD_NOT_FORMAT},
        {"no width", "d.uwf", uwf(none, 2, Bytes(80, 0), {{12, {1}}}), KLOAD_NOT_FORMAT},
        {"one row", "d.uwf", uwf(terms, 1, Bytes(80, 0), {{12, {1}}}), KLOAD_NOT_FORMAT},
        {"rows beyond the file", "d.uwf", uwf(terms, 1000, Bytes(80, 0), {{12, {1}}}), KLOAD_NOT_FORMAT},
        {"trailer", "d.uwf", patched(good, good.size() - 1, 0x0E), KLOAD_NOT_FORMAT},
        {"no trailer", "d.uwf", Bytes(good.begin(), good.end() - 4), KLOAD_NOT_FORMAT},
        {"huge rows fixture", "d.uwf", fixtures::make("huge-rows.uwf"), KLOAD_NOT_FORMAT},
    };
    // Cases that build a file with uwf get it written around their odd values, while patched ones
    // change a byte of a finished file, which also upsets its checksum.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadPath(kUwf, tempFile(c.name, c.b)).status, c.status);
    }
    EXPECT_EQ(loadPath(kUwf, tempFile("D.UWF", good)).status, 0);
}

TEST(Uwf, BandsPastTheEndAreClear)
{
    Load l = loadFixture(kUwf, "basic.uwf");
    ASSERT_EQ(l.status, 0);
    // A second probe starts from the first row again.
    Load again = loadFixture(kUwf, "basic.uwf", 1, 2);
    EXPECT_EQ(again.pixels, l.pixels);
    // Fetches the loader functions anew without a probe, so the band call below has no design to
    // read from.
    returnLoaderFunctions(kUwf, "x.uwf");
    unsigned char row[14];
    // A fill value that differs from cleared memory, so a write of zeros into the caller's row
    // would be noticed too.
    std::memset(row, 0xCD, sizeof row);
    EXPECT_EQ(getLoadBand()(row, 1, 14), KLOAD_BAND_NO_LOAD); // nothing loaded: nothing handed out
    for (unsigned char c : row)
        EXPECT_EQ(c, 0xCD);
}

} // namespace
