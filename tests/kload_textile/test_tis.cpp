// TIS/Actrom sets: a header file and numbered data parts in one folder.
#include "fx_textile.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace textilefx;

namespace {

// The number that picks the loader under test. loadSet takes it together with a set of files and
// the member to open, so a test can enter the same design through different files.
const int kTis = 18;

// Checks a set whose rows are one byte long. Row y must hold 0x10 + y, so row 0 is 0x10 and row 20
// is 0x24, and a part that is skipped, repeated or out of order shows up as a wrong byte.
void expectRows(const Load &l, int height)
{
    // A failed ASSERT returns from this helper alone, and the calling test goes on. Here it keeps
    // the loop from asking for rows that were not loaded.
    ASSERT_EQ(l.height, height);
    ASSERT_EQ(l.stride, 1);
    for (int y = 0; y < height; y++) EXPECT_EQ(l.row(y)[0], 0x10 + y) << "row " << y;
}

// Works on its own copy, so the caller's set can serve further cases. A name that is not in the
// set leaves the copy as it was.
fixtures::Set without(fixtures::Set set, const std::string &name)
{
    set.erase(std::remove_if(set.begin(), set.end(), [&](const fixtures::Member &m) { return m.name == name; }),
              set.end());
    return set;
}

fixtures::Set replaced(fixtures::Set set, const std::string &name, const Bytes &b)
{
    // Members keep their place and name; just the bytes change, so a case differs from the good
    // set in one file.
    for (fixtures::Member &m : set)
        if (m.name == name) m.bytes = b;
    return set;
}

TEST(Tis, EitherFileOpensTheWholeSet)
{
    // Eight rows, one to a part, in eight parts.
    fixtures::Set set = tisSet("esign", 8, 1, 8);
    struct Case {
        const char *member;
        // 1 when the set is opened through its header and 0 when it is opened through a data part,
        // even part 01. The pixels are the same either way.
        unsigned char firstPart;
    } cases[] = {{"sesign.p", 1}, {"design.s07", 0}, {"design.s01", 0}, {"design.s08", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        Load l = loadSet(kTis, set, c.member);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
        EXPECT_EQ(l.width, 8);
        EXPECT_EQ(l.bottomUp, 1);
        EXPECT_EQ(l.firstPart, c.firstPart);
        EXPECT_EQ(l.xres, 0);
        EXPECT_EQ(l.mulX, 1);
        EXPECT_EQ(l.description, " ");
        expectRows(l, 8);
    }
    Load upper = loadSet(kTis, tisSet("ESIGN", 3, 1, 3, false), "DESIGN.S02");
    ASSERT_EQ(upper.status, 0);
    expectRows(upper, 3);
}

TEST(Tis, PartNumbersCarry)
{
    // One row a part: 09 is followed by 10 and 19 by 20.
    for (int bands : {1, 4}) {
        SCOPED_TRACE(bands);
        Load l = loadSet(kTis, tisSet("esign", 21, 1, 21), "sesign.p", 1, bands);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        expectRows(l, 21);
    }
    // Five rows at two a part give parts of 2, 2 and 1 rows, and the set is opened through the
    // last, shorter one.
    Load l = loadSet(kTis, tisSet("esign", 5, 2, 3), "design.s03");
    ASSERT_EQ(l.status, 0);
    expectRows(l, 5);
}

TEST(Tis, OnePartHoldsEverything)
{
    // With one part, part 01 is read to the end whatever its size.
    Load l = loadSet(kTis, tisSet("esign", 6, 6, 1), "sesign.p");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    expectRows(l, 6);

    // A short part leaves the rows it lacks clear.
    fixtures::Set set = tisSet("esign", 4, 4, 1);
    // The new header promises 6 rows while part 01 still has 4. Row 3 is therefore the last with
    // data, 0x10 + 3 = 0x13, and rows 4 and 5 must read as 0.
    set[0].bytes = tisHeader(8, 6, 1);
    l = loadSet(kTis, set, "sesign.p");
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.row(3)[0], 0x13);
    EXPECT_EQ(l.row(4)[0], 0);
    EXPECT_EQ(l.row(5)[0], 0);
}

TEST(Tis, CaseOfTheOtherFile)
{
    fixtures::Set set = tisSet("esign", 3, 1, 3);
    // Just the header changes case. The name derived from design.s02 is in lower case, so the
    // header must be found without regard to case.
    set[0].name = "SESIGN.P";
    Load l = loadSet(kTis, set, "design.s02");
    ASSERT_EQ(l.status, 0);
    expectRows(l, 3);
}

TEST(Tis, Refused)
{
    fixtures::Set set = tisSet("esign", 4, 2, 2);
    Bytes header = tisHeader(8, 4, 2);
    // Copies the good header and changes one byte. Position 5 holds a comma, so a blank there
    // leaves 13 of them, and position 111 is the last byte of the 112.
    auto header2 = [&](size_t at, char c) {
        Bytes b = header;
        b[at] = uint8_t(c);
        return b;
    };
    struct Case {
        const char *what;
        fixtures::Set set;
        const char *member;
        int status;
    } cases[] = {
        {"d name without .s and two digits", set, "design.x01", KLOAD_NOT_FORMAT},
        {"d name with one digit", set, "design.s1", KLOAD_NOT_FORMAT},
        {"other first letter", set, "xesign.p", KLOAD_NOT_FORMAT},
        {"short name", set, "s.p", KLOAD_NOT_FORMAT},
        {"no header", without(set, "sesign.p"), "design.s01", KLOAD_NOT_FORMAT},
        {"no part 01", without(set, "design.s01"), "sesign.p", KLOAD_NOT_FORMAT},
        {"13 commas", replaced(set, "sesign.p", header2(5, ' ')), "sesign.p", KLOAD_NOT_FORMAT},
        {"byte 111", replaced(set, "sesign.p", header2(111, '1')), "sesign.p", KLOAD_NOT_FORMAT},
        {"header of 111 bytes", replaced(set, "sesign.p", Bytes(header.begin(), header.end() - 1)), "sesign.p",
         KLOAD_NOT_FORMAT},
        {"width 0", replaced(set, "sesign.p", tisHeader(0, 4, 2)), "sesign.p", KLOAD_NOT_FORMAT},
        {"parts 0", replaced(set, "sesign.p", tisHeader(8, 4, 0)), "sesign.p", KLOAD_NOT_FORMAT},
        {"parts 256", replaced(set, "sesign.p", tisHeader(8, 4, 256)), "sesign.p", KLOAD_NOT_FORMAT},
        {"height 262,141", replaced(set, "sesign.p", tisHeader(8, 262141, 1)), "sesign.p", KLOAD_BAD_DATA},
        {"part 01 without a row", replaced(set, "design.s01", {0xEE}), "sesign.p", KLOAD_BAD_DATA},
    };
    // Most faults mean that the file is not this format. A height over the limit and a part 01
    // without a row are reported as bad data instead.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadSet(kTis, c.set, c.member).status, c.status);
    }
    // A later part that is missing stops the band.
    Load l = loadSet(kTis, without(set, "design.s02"), "sesign.p");
    // The probe succeeds because it does not need part 02; the missing file is noticed when the
    // band reaches its rows.
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, KLOAD_CANNOT_OPEN);
}

TEST(Tis, RegisteredSet)
{
    Load l = loadSet(kTis, "tis-parts", "design.s02");
    ASSERT_EQ(l.status, 0);
    expectRows(l, 5);
}

} // namespace
