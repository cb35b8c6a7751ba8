// Loom programs: Picanol .DES pattern files, Nissan .NAX, Nuovo Pignone
// FAST and SMIT Textile .ARM dobby programs.
#include "fx_loom.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace loomfx;

namespace {

// Builds small loom programs in memory, writes them to temporary files, runs a loader over them
// and compares the decoded rows with bit lists worked out by hand. The usual path is fixture
// bytes, then load, which goes through freshFile to loadPath, and the Load that comes back carries
// the status, the picture's sizes and its pixels. Tests then turn a row into set bit numbers with
// bitsOf, or compare its raw bytes. Two tests call the loader's functions themselves, because they
// need their own row buffer or must cut the file in between. There the order is fixed:
// returnLoaderFunctions, the try, the band, the end.
const int kPicanol = 72, kNissan = 52, kPignone = 38, kSmit = 46;

// The suffix stays at the very end of the name, because loaders such as Picanol judge a file by
// it. The counter gives each call another name, so a second file in one test does not replace the
// first.
std::string freshFile(const std::string &suffix, const Bytes &b)
{
    static int serial;
    return tempFile("l" + std::to_string(++serial) + suffix, b);
}

// Mode 1 is the full load and mode 0 the header-only probe. A bands value above 1 fetches the rows
// in several calls, and the picture must not depend on that split.
Load load(int loader, const std::string &suffix, const Bytes &b, int mode = 1, int bands = 1)
{
    return loadPath(loader, freshFile(suffix, b), mode, bands);
}

// Bit 0 is the leftmost pixel and the top bit of byte 0. For b = 10 the byte is 1 and the shift 7
// - 2 = 5, so mask 0x20 is tested. Neither y nor b is range-checked here.
bool bit(const Load &l, int y, int b)
{
    return (l.row(y)[b / 8] >> (7 - b % 8)) & 1;
}

// Bits are gathered from left to right, so the expected lists must be in rising order. The scan
// ends at the width, so padding bits behind the last pixel go unseen.
std::vector<int> bitsOf(const Load &l, int y)
{
    std::vector<int> v;
    for (int b = 0; b < l.width; b++)
        if (bit(l, y, b)) v.push_back(b);
    return v;
}

// Callers assert the status first, since these fields mean little after a failed load. The last
// check expects 0xAB in the colour map, the value that the plain-row tests also expect from
// loaders that do not clear the map.
void expectStandard(const Load &l, int width, int height)
{
    EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
    EXPECT_EQ(l.width, width);
    EXPECT_EQ(l.height, height);
    EXPECT_EQ(l.xres, 0);
    EXPECT_EQ(l.yres, 0);
    EXPECT_EQ(l.mulX, 1);
    EXPECT_EQ(l.mulY, 1);
    EXPECT_EQ(l.bottomUp, 1);
    EXPECT_EQ(l.firstPart, 1);
    EXPECT_EQ(l.cmap[0], 0xAB);
}

// ---- Picanol ---------------------------------------------------------------------

Load picanolLoad(const std::vector<std::string> &lines, int mode = 1, const std::string &suffix = ".des")
{
    return load(kPicanol, suffix, asBytes(picanol(lines)), mode);
}

// The order of the parts is the order of lines in the file, and that matters: the same maxNrClrs
// line acts after a pattern and has no effect before one.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The declared count and the data are independent, so a test can announce more entries than it
// supplies, or a count beyond the limit with a single value.
std::vector<std::string> dobbyTable(int lines, const std::string &data)
{
    return {"<table type=\"Dobby\">", "<nrOfLines>" + std::to_string(lines) + "</nrOfLines>", "<data>" + data + "</data>",
            "</table>"};
}

// Colour n sets bit n - 1, pick density n bit 23 + n and speed n bit 31 + n. The dobby value is a
// 1-based index into the table, whose entry is a bit mask placed from bit 40 upwards. Pick 1
// therefore gives 0, 24 and 34, and table entry 5 (binary 101) gives 40 and 42.
TEST(Picanol, PacksEachPatternIntoItsBits)
{
    // maxNrClrs counts once a pattern has made the rows.
    Load l = picanolLoad(join({picanolPattern("Color", 3, "C1,C3,C2"), {"<maxNrClrs>2</maxNrClrs>"},
                               picanolPattern("PickDensity", 3, "1,2,8"), picanolPattern("Speed", 3, "S3,S1,S8"),
                               picanolPattern("Dobby", 3, "1,2,3"), dobbyTable(3, "5,1,8388608")}));
    ASSERT_EQ(l.status, KLOAD_OK);
    expectStandard(l, 64, 3);
    EXPECT_EQ(l.description, " ");
    // Colour 3 of pick 2 is the colour beyond maxNrClrs: bit 2 goes to bit 17.
    EXPECT_EQ(bitsOf(l, 0), (std::vector<int>{0, 24, 34, 40, 42}));
    EXPECT_EQ(bitsOf(l, 1), (std::vector<int>{17, 25, 32, 40}));
    // The third table entry, 8388608, is 2 to the power 23, so it reaches 40 + 23 = 63, the last
    // bit of the row.
    EXPECT_EQ(bitsOf(l, 2), (std::vector<int>{1, 31, 39, 63}));
    Load h = picanolLoad(join({picanolPattern("Color", 3, "C1,C3,C2"), picanolPattern("Speed", 5, "1")}), 0);
    ASSERT_EQ(h.status, KLOAD_OK);
    EXPECT_EQ(h.height, 5) << "header-only: the longest pattern";
    Load f = picanolLoad(join({picanolPattern("Color", 3, "C1,C3,C2"), picanolPattern("Speed", 5, "1")}));
    EXPECT_EQ(f.height, h.height);
    EXPECT_EQ(bitsOf(f, 1), (std::vector<int>{2})) << "no maxNrClrs: colour 3 stays";
    Load early = picanolLoad(join({{"<maxNrClrs>2</maxNrClrs>"}, picanolPattern("Color", 3, "C1,C3,C2")}));
    EXPECT_EQ(bitsOf(early, 1), (std::vector<int>{2})) << "maxNrClrs before any rows";
}

// A token's number is what stands behind its last letter, so A1B7 means 7 and sets bit 6. A number
// that is missing or beyond the 64-bit row sets nothing, and the load still succeeds.
TEST(Picanol, TokensAndOutOfRangeValues)
{
    struct Case {
        const char *what;
        std::string data;
        std::vector<int> bits; // of pick 1
    } cases[] = {
        {"letter prefix", "C12", {11}},
        {"digits only keep every digit", "12", {11}},
        {"digits behind the last letter", "A1B7", {6}},
        {"blank prefix", " 5", {4}},
        {"nothing behind the last letter", "7C", {}},
        {"empty token", "", {}},
        {"colour 64: the last bit", "64", {63}},
        {"colour 65: beyond the row", "65", {}},
        {"colour of many digits", "99999999999999999999999", {}},
    };
    for (const Case &c : cases) {
        // The added second value gives pick 2 a valid colour, so the file stays a normal two-pick
        // pattern even when the token under test is empty.
        Load l = picanolLoad(picanolPattern("Color", 2, c.data + ",1"));
        ASSERT_EQ(l.status, KLOAD_OK) << c.what;
        EXPECT_EQ(bitsOf(l, 0), c.bits) << c.what;
    }
    // Dobby indices outside the table and a short data list.
    Load l = picanolLoad(join({picanolPattern("Dobby", 4, "4,0,1"), dobbyTable(3, "7,7,7")}));
    ASSERT_EQ(l.status, KLOAD_OK);
    // Pick 1 asks for entry 4 of a three-entry table and pick 2 for entry 0. Entries count from 1,
    // so both miss the table and leave their rows clear.
    EXPECT_EQ(bitsOf(l, 0), std::vector<int>{});
    EXPECT_EQ(bitsOf(l, 1), std::vector<int>{});
    EXPECT_EQ(bitsOf(l, 2), (std::vector<int>{40, 41, 42}));
    // A missing index is not the same as a written 0: pick 2 wrote 0 and stayed clear, while pick
    // 4 has no token at all and takes entry 1, value 7, which is bits 40 to 42.
    EXPECT_EQ(bitsOf(l, 3), (std::vector<int>{40, 41, 42})) << "an index without data is 0: the first entry";
}

TEST(Picanol, MotionValuesOtherThanOneSetByteTwo)
{
    // Colour 18 is bit 17, mask 0x40 of byte 2, and colour 19 is bit 18, mask 0x20. The colours
    // stand first, so there is something in the byte for the motion values to replace.
    Load l = picanolLoad(join({picanolPattern("Color", 3, "18,19,18"), picanolPattern("CrammingMotion", 3, "M2,1,0")}));
    ASSERT_EQ(l.status, KLOAD_OK);
    // Motion 2 writes 0x80 over the colour's 0x40 instead of adding to it; with an OR the byte
    // would be 0xC0.
    EXPECT_EQ(l.row(0)[2], 0x80) << "other bits of the byte cleared";
    EXPECT_EQ(l.row(1)[2], 0x20) << "motion 1 leaves the byte";
    EXPECT_EQ(l.row(2)[2], 0x80);
}

TEST(Picanol, PatternsThatDoNotCount)
{
    // Start and end on one line: ignored, values included.
    std::string oneLine = "<pattern type=\"Color\"><nrOfLines>3</nrOfLines></pattern>";
    EXPECT_EQ(picanolLoad({oneLine}).status, KLOAD_NOT_FORMAT);
    // The data line behind the ignored pattern belongs to no pattern. If it counted, bit 0 would
    // be set next to bit 32, which comes from speed 1.
    Load l = picanolLoad(join({{oneLine, "<data>1,1,1</data>"}, picanolPattern("Speed", 2, "1,1")}));
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(bitsOf(l, 0), (std::vector<int>{32}));
    // The two refusals differ: without a positive line count there is no picture and the file is
    // not of this format, while a count above 262,140 is bad data. The limit holds for tables as
    // well as patterns.
    struct Case {
        const char *what;
        std::vector<std::string> lines;
        int status;
    } cases[] = {
        {"tables only", dobbyTable(3, "1,2,3"), KLOAD_NOT_FORMAT},
        {"no line count", {"<pattern type=\"Color\">", "<data>1,2</data>", "</pattern>"}, KLOAD_NOT_FORMAT},
        {"line count 0", picanolPattern("Color", 0, "1"), KLOAD_NOT_FORMAT},
        {"line count -3", picanolPattern("Color", -3, "1"), KLOAD_NOT_FORMAT},
        {"line count 262,141", picanolPattern("Color", 262141, "1"), KLOAD_BAD_DATA},
        {"table of 262,141", join({picanolPattern("Color", 2, "1"), dobbyTable(262141, "1")}), KLOAD_BAD_DATA},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(picanolLoad(c.lines).status, c.status) << c.what;
        // The header-only probe must reach the same verdict as the full load, so a file is not
        // accepted by one and refused by the other.
        EXPECT_EQ(picanolLoad(c.lines, 0).status, c.status) << c.what << " (header only)";
    }
    // The largest count that is accepted, one below the refused 262,141.
    EXPECT_EQ(picanolLoad(picanolPattern("Color", 262140, "1"), 0).height, 262140);
}

// The suffix counts in either case but must end the name, so .des.xml is refused. The altered
// first line is refused although a good program follows it.
TEST(Picanol, NameAndHeader)
{
    std::vector<std::string> p = picanolPattern("Color", 2, "1,2");
    EXPECT_EQ(picanolLoad(p, 1, ".DES").status, KLOAD_OK);
    EXPECT_EQ(picanolLoad(p, 1, ".des.xml").status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(load(kPicanol, ".des", asBytes("<?xml versio=\"1.0\"?>\n" + picanol(p))).status, KLOAD_NOT_FORMAT);
    // This loader reports a file it cannot open as not its format; the Varitex loader gives
    // KLOAD_CANNOT_OPEN for the same situation.
    EXPECT_EQ(loadPath(kPicanol, "/nonexistent/a.des").status, KLOAD_NOT_FORMAT);
}

TEST(Picanol, RowsHandedBackAreCleared)
{
    std::string path = freshFile(".des", asBytes(picanol(picanolPattern("Color", 2, "1,2"))));
    unsigned char type = 0, cmap[768], bottomUp, firstPart;
    int w, h, xr, yr, mx, my;
    char description[300];
    // The loader is selected anew before each try, because getTryLoad and the other getters take
    // no loader number and hand back functions of the current selection.
    auto tryLoad = [&](int mode) {
        returnLoaderFunctions(kPicanol, path.c_str());
        return getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, description, &bottomUp,
                            &firstPart, mode);
    };
    // Two picks asked as four rows of ten bytes: the bytes past the row and
    // the rows past the table come back clear.
    ASSERT_EQ(tryLoad(1), KLOAD_OK);
    // The buffer starts as 0xCD, so a byte the loader leaves untouched cannot pass for a cleared
    // one.
    std::vector<unsigned char> rows(40, 0xCD), want(40, 0);
    // Colour 1 is the top bit of row 0. Row 1 begins at byte 10, the row length asked for, and its
    // colour 2 is mask 0x40. A picture row fills 8 bytes, so bytes 8 and 9 of a row must come back
    // as 0.
    want[0] = 0x80;
    want[10] = 0x40;
    EXPECT_EQ(getLoadBand()(rows.data(), 4, 10), KLOAD_OK);
    EXPECT_EQ(rows, want);
    // The first load is ended before the next try begins on the same loader.
    EXPECT_EQ(getEndLoad()(), KLOAD_OK);
    // A header-only probe builds no table: no rows to hand back.
    ASSERT_EQ(tryLoad(0), KLOAD_OK);
    // Refilled so that the zeros expected after the refused call must have been written by that
    // call.
    rows.assign(40, 0xCD);
    EXPECT_EQ(getLoadBand()(rows.data(), 4, 10), KLOAD_BAD_DATA);
    EXPECT_EQ(rows, std::vector<unsigned char>(40, 0));
    EXPECT_EQ(getEndLoad()(), KLOAD_OK);
}

// ---- Nissan ----------------------------------------------------------------------

TEST(Nissan, HexCharactersCarryFourShaftsEach)
{
    // Ten characters of four shafts make 40 bits, the low bit of a character being the first of
    // its four. In pick 4 the characters a and 8 stand at places 8 and 9: a (binary 1010) gives 32
    // + 1 and 32 + 3, and 8 gives 36 + 3.
    Load l = load(kNissan, ".nax", nax({"1000000000", "0100000000", " 1        ", "f0000000a8", "zz00000001"}));
    ASSERT_EQ(l.status, KLOAD_OK);
    expectStandard(l, 40, 5);
    EXPECT_EQ(l.description, " ");
    EXPECT_EQ(bitsOf(l, 0), (std::vector<int>{0}));
    EXPECT_EQ(bitsOf(l, 1), (std::vector<int>{4}));
    EXPECT_EQ(bitsOf(l, 2), (std::vector<int>{4})) << "a space is 0";
    EXPECT_EQ(bitsOf(l, 3), (std::vector<int>{0, 1, 2, 3, 33, 35, 39}));
    // Both z characters make one pair, which becomes bits 0 to 7. The 1 at place 9 still gives bit
    // 36, so the damage stays within its pair.
    EXPECT_EQ(bitsOf(l, 4), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 36})) << "an invalid pair lifts all eight";
    Load bands = load(kNissan, ".nax", nax({"1000000000", "0100000000", " 1        ", "f0000000a8", "zz00000001"}),
                      1, 3);
    EXPECT_EQ(bands.pixels, l.pixels);
    EXPECT_EQ(load(kNissan, ".dat", nax({"1", "2"})).status, KLOAD_OK) << "no suffix test";
}

TEST(Nissan, SizeAndCountMustAgree)
{
    // Two picks are the smallest program accepted here, since the one-pick case below is refused.
    // The variants start from this good file and change one thing.
    Bytes two = nax({"1", "2"});
    Bytes longer = two;
    longer.push_back('\n');
    Bytes badCount = two;
    // The length stays right and g is the first letter past the hex digits, so the count field
    // alone is to blame. The magic case likewise swaps six bytes for six, leaving the size as it
    // was.
    badCount[18] = 'g';
    struct Case {
        const char *what;
        Bytes b;
        int status;
    } cases[] = {
        {"one pick", nax({"1"}), KLOAD_NOT_FORMAT},
        {"one byte more", longer, KLOAD_NOT_FORMAT},
        {"one byte less", Bytes(two.begin(), two.end() - 1), KLOAD_NOT_FORMAT},
        {"count not hex", badCount, KLOAD_NOT_FORMAT},
        {"no magic", asBytes("patfiL" + std::string(two.begin() + 6, two.end())), KLOAD_NOT_FORMAT},
        {"header only", Bytes(two.begin(), two.begin() + 20), KLOAD_NOT_FORMAT},
    };
    for (const Case &c : cases) EXPECT_EQ(load(kNissan, ".nax", c.b).status, c.status) << c.what;
}

TEST(Nissan, ARecordCutShortIsBadData)
{
    // Beyond what the file's buffer holds once opened.
    std::string path = freshFile(".nax", nax(std::vector<std::string>(1000, "1")));
    returnLoaderFunctions(kNissan, path.c_str());
    unsigned char type = 0, cmap[768], bottomUp, firstPart;
    int w, h, xr, yr, mx, my;
    char description[300];
    ASSERT_EQ(getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, description, &bottomUp,
                           &firstPart, 1),
              KLOAD_OK);
    // Keeps the 22-byte header, 900 records of 11 bytes and 5 bytes of the next, 9,927 bytes in
    // all. The cut has to come after the try, which would refuse a file whose size and count
    // disagree.
    ASSERT_EQ(truncate(path.c_str(), 22 + 11 * 900 + 5), 0);
    std::vector<unsigned char> rows(5000, 0xCD);
    // One call asks for all 1,000 rows. The rows read before the damage are kept although the call
    // fails.
    EXPECT_EQ(getLoadBand()(rows.data(), 1000, 5), KLOAD_BAD_DATA);
    EXPECT_EQ(rows[0], 0x80);
    EXPECT_EQ(rows[5 * 899], 0x80);
    // Row 900 is the record that was cut. It must be 0 and not the 0xCD of the buffer, so no
    // half-read row reaches the picture.
    EXPECT_EQ(rows[5 * 900], 0x00);
    EXPECT_EQ(getEndLoad()(), KLOAD_OK);
}

// ---- Nuovo Pignone ---------------------------------------------------------------

TEST(Pignone, RecordsOfFiveBytePicks)
{
    // Records carry their own first pick and need not come in order. The first covers picks 1 and
    // 2, then the third replaces pick 2, so bit 1 from its 0x02 is gone and bit 16 stands instead.
    // Pick 3 is named by none.
    Load l = load(kPignone, ".arm",
                  fastArm(5, {{1, {{0x01, 0, 0, 0, 0x80}, {0x02}}}, {5, {{0, 0x10}}}, {2, {{0, 0, 0x01}}}, {4, {{0}}}}));
    ASSERT_EQ(l.status, KLOAD_OK);
    expectStandard(l, 40, 5);
    EXPECT_EQ(l.description, " ");
    EXPECT_EQ(bitsOf(l, 0), (std::vector<int>{0, 39})) << "0x01 the first shaft of eight, 0x80 the eighth";
    EXPECT_EQ(bitsOf(l, 1), (std::vector<int>{16})) << "the later record overwrites";
    EXPECT_EQ(bitsOf(l, 2), std::vector<int>{}) << "no record: clear";
    EXPECT_EQ(bitsOf(l, 3), std::vector<int>{});
    // Value 0x10 is the fifth shaft of byte 1, so 8 + 4 = 12. Shafts run from the low bit up here,
    // the reverse of the picture's bit order.
    EXPECT_EQ(bitsOf(l, 4), (std::vector<int>{12}));
    Load bands = load(kPignone, ".ARM",
                      fastArm(5, {{1, {{0x01, 0, 0, 0, 0x80}, {0x02}}}, {5, {{0, 0x10}}}, {2, {{0, 0, 0x01}}}, {4, {{0}}}}), 1, 2);
    EXPECT_EQ(bands.pixels, l.pixels);
}

TEST(Pignone, DamagedRecordsFailOnlyTheFullLoad)
{
    // The first record begins at byte 12 with its X, then the length at 13 and the first pick at
    // 14. The length is 2 + 5 per pick, so two picks give 12 and the 11 set below fits no whole
    // number of picks.
    Bytes twoPicks = fastArm(2, {{1, {{1}, {2}}}});
    Bytes eleven = twoPicks;
    eleven[13] = 11; // L of the first record
    Bytes notX = twoPicks;
    notX[12] = 'Y';
    Bytes firstZero = twoPicks;
    firstZero[14] = 0;
    Bytes firstBeyond = twoPicks;
    firstBeyond[14] = 3;
    // The header announces 40 picks for this case, so picks 1 to 33 lie within the program and the
    // number of picks in one record is what gets refused.
    std::vector<Bytes> many(33, Bytes{1});
    struct Case {
        const char *what;
        Bytes b;
    } cases[] = {
        {"L = 11", eleven},
        {"no X", notX},
        {"first pick 0", firstZero},
        {"first pick beyond", firstBeyond},
        {"33 picks in a record", fastArm(40, {{1, many}})},
        {"cut short", Bytes(twoPicks.begin(), twoPicks.end() - 1)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(load(kPignone, ".arm", c.b).status, KLOAD_NOT_FORMAT) << c.what;
        // The probe does not look into the records, so damage there shows up in the full load. The
        // SMIT loader differs and refuses damaged records in both modes.
        EXPECT_EQ(load(kPignone, ".arm", c.b, 0).status, KLOAD_OK) << c.what << " (header only)";
    }
    Load l = load(kPignone, ".arm", fastArm(2, {{1, {{1}, {2}}}}));
    EXPECT_EQ(l.status, KLOAD_OK) << "L = 12 carries two picks";
}

TEST(Pignone, HeaderAndName)
{
    Bytes ok = fastArm(2, {{1, {{1}, {2}}}});
    Bytes short5 = ok;
    short5[1] = 5;
    Bytes onePick = fastArm(1, {{1, {{1}, {2}}}});
    struct Case {
        const char *what;
        Bytes b;
        std::string suffix;
    } cases[] = {
        {"header L 5", short5, ".arm"}, {"one pick", onePick, ".arm"}, {"suffix", ok, ".arn"},
        {"20 bytes", Bytes(ok.begin(), ok.begin() + 20), ".arm"},
    };
    // Run as header-only probes: since damaged records pass in that mode, a refusal here must come
    // from the name, the length or the header fields.
    for (const Case &c : cases) EXPECT_EQ(load(kPignone, c.suffix, c.b, 0).status, KLOAD_NOT_FORMAT) << c.what;
}

// ---- SMIT ------------------------------------------------------------------------

TEST(Smit, FortyEightShaftsInRecordsOfThirtyTwo)
{
    std::vector<Bytes> rows;
    // Byte 0 holds the row's number and byte 5 a moving bit, so swapped rows or shifted bytes show
    // up. Row 10, for example, is 0x0A and 0x80 >> 2 = 0x20.
    for (int i = 0; i < 40; i++) rows.push_back({uint8_t(i), 0, 0, 0, 0, uint8_t(0x80 >> (i % 8))});
    Bytes b = smitArm(0xA5, rows);
    // The header takes 23 bytes, the two records (32 and 8 picks) 4 bytes each before their data,
    // and the 40 picks 6 bytes each: 23 + 8 + 240 = 271.
    ASSERT_EQ(b.size(), 271u);
    Load l = load(kSmit, ".arm", b, 1, 3);
    ASSERT_EQ(l.status, KLOAD_OK);
    expectStandard(l, 48, 40);
    EXPECT_EQ(l.description, " ");
    // SMIT bytes go into the picture unchanged, without the mirroring that Pignone bytes need.
    for (int y = 0; y < 40; y++) EXPECT_EQ(Bytes(l.row(y), l.row(y) + 6), rows[size_t(y)]) << "row " << y;
    Bytes longer = b;
    longer.push_back(0);
    EXPECT_EQ(load(kSmit, ".arm", longer).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(load(kSmit, ".ARM", b, 0).status, KLOAD_OK);
    EXPECT_EQ(load(kSmit, ".arx", b, 0).status, KLOAD_NOT_FORMAT);
}

TEST(Smit, NinetySixShaftsAreTerry)
{
    // Code 0xA6 means 12 bytes per pick, where 0xA5 means 6. The 0x01 in byte 11 is therefore the
    // last shaft, 88 + 7 = 95. The next code, 0xA7, is refused.
    Load l = load(kSmit, ".arm", smitArm(0xA6, {{0x80}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, {0xAA}}));
    ASSERT_EQ(l.status, KLOAD_OK);
    expectStandard(l, 96, 3);
    EXPECT_EQ(l.description, "\nterry");
    EXPECT_EQ(bitsOf(l, 0), (std::vector<int>{0}));
    EXPECT_EQ(bitsOf(l, 1), (std::vector<int>{95}));
    EXPECT_EQ(load(kSmit, ".arm", smitArm(0xA7, {{1}, {2}, {3}})).status, KLOAD_NOT_FORMAT);
}

TEST(Smit, RecordsPlacePicksByNumber)
{
    // 287 picks in nine records: the last names pick 256 (bytes 00 01).
    std::vector<SmitRecord> records;
    // Seven records of 32 picks, starting at 1, 33 and so on up to 193, cover picks 1 to 224.
    for (unsigned first = 1; first <= 193; first += 32) records.push_back({first, std::vector<Bytes>(32, {0x01})});
    // One pick short on purpose: it covers 225 to 255, so the next record starts exactly at 256,
    // whose low byte is 0. A reader that took one byte of the number would see pick 0.
    records.push_back({225, std::vector<Bytes>(31, {0x02})});
    std::vector<Bytes> last(32, {0x04});
    last[0] = {0xF0, 0, 0, 0, 0, 0x0F};
    records.push_back({256, last});
    Bytes b = smitArm(0xA5, 287, records);
    // Behind these two bytes lie the last record's 32 picks of 6 bytes. The number is stored low
    // byte first, so 256 reads 00 01.
    EXPECT_EQ(b[b.size() - 32 * 6 - 2], 0x00);
    EXPECT_EQ(b[b.size() - 32 * 6 - 1], 0x01);
    Load l = load(kSmit, ".arm", b);
    ASSERT_EQ(l.status, KLOAD_OK);
    // Rows count from 0 and picks from 1, so pick 256 is row 255. The rows checked next are the
    // last pick of the record before it and the last pick of the program.
    EXPECT_EQ(Bytes(l.row(255), l.row(255) + 6), last[0]);
    EXPECT_EQ(l.row(254)[0], 0x02);
    EXPECT_EQ(l.row(286)[0], 0x04);
}

TEST(Smit, DamagedRecordsFailEveryMode)
{
    std::vector<Bytes> rows(3, Bytes{1});
    Bytes ok = smitArm(0xA5, rows);
    // Each copy gets one changed byte in its first record, which starts at byte 23: the X, the
    // length at 24 or the low byte of the pick number at 25.
    Bytes notX = ok, zeroPick = ok, overrun = ok, badLength = ok;
    notX[23] = 'Y';
    zeroPick[25] = 0;
    overrun[25] = 2; // picks 2 to 4 of 3
    badLength[24] = 19;
    struct Case {
        const char *what;
        Bytes b;
    } cases[] = {{"no X", notX}, {"pick 0", zeroPick}, {"beyond the picks", overrun}, {"length", badLength}};
    for (const Case &c : cases) {
        EXPECT_EQ(load(kSmit, ".arm", c.b).status, KLOAD_NOT_FORMAT) << c.what;
        EXPECT_EQ(load(kSmit, ".arm", c.b, 0).status, KLOAD_NOT_FORMAT) << c.what << " (header only)";
    }
    // The untouched bytes pass the same probe, so the refusals above come from the changed byte.
    EXPECT_EQ(load(kSmit, ".arm", ok, 0).status, KLOAD_OK);
}

} // namespace
