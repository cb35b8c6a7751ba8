// Dobby programs: Dornier DoStyle, DoTech, Muster, DoWeave; Somet .dop,
// .cop, .arm; Vamatex .pid, .piw.
#include "fx_dobby.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <thread>

using namespace dobbyfx;

namespace {

// Loader numbers, one per program format; the suffix given to load has to suit the number, as most
// of these formats check it.
const int kDoStyle = 45, kDoTech = 57, kMuster = 58, kDoWeave = 50;
const int kDop = 31, kCop = 32, kArm = 53, kPid = 34, kPiw = 35;

// Turns bit i into bit 7 - i, so 0x01 becomes 0x80 and 0x13 becomes 0xC8. The programs keep the
// first shaft in the lowest bit, while a bilevel row has its leftmost pixel in the highest.
uint8_t mirrored(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; i++)
        if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    return r;
}

// Turns bits within each byte and keeps the byte order, since byte 0 holds the leftmost eight
// pixels on both sides.
Bytes mirroredRow(const Bytes &row)
{
    Bytes r;
    for (uint8_t b : row) r.push_back(mirrored(b));
    return r;
}

// Takes the full stride, not just the bytes the width needs, so padding is compared as well.
Bytes rowOf(const Load &l, int y)
{
    return Bytes(l.row(y), l.row(y) + l.stride);
}

Bytes asBytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// A fresh name each time: the header cache knows a file by name, size and time.
std::string freshFile(const std::string &suffix, const Bytes &b)
{
    static int serial;
    return tempFile("d" + std::to_string(++serial) + suffix, b);
}

// Writes the bytes under a new name and loads them. Mode 0 reads the header alone, mode 1 the
// whole program; bands is the number of calls the rows are split into.
Load load(int loader, const std::string &suffix, const Bytes &b, int mode = 1, int bands = 1)
{
    return loadPath(loader, freshFile(suffix, b), mode, bands);
}

Bytes pickBytes(const Pick &p)
{
    return Bytes(p.begin(), p.end());
}

std::vector<Pick> someRows(int n)
{
    std::vector<Pick> v;
    for (int i = 0; i < n; i++) {
        Pick p{};
        // The values wrap at 256: row 7 starts with 7 * 37 + 1 = 260, stored as 4. As 37 is odd,
        // 256 consecutive rows all differ, so a lost or doubled pick is noticed.
        for (int k = 0; k < 8; k++) p[size_t(k)] = uint8_t(i * 37 + k * 11 + 1);
        v.push_back(p);
    }
    return v;
}

void expectPicks(const Load &l, const std::vector<Pick> &picks)
{
    // The height is asserted first because the loop below reads one row for each expected pick.
    // Row 0 is the first pick woven; bottomUp tells the caller to draw it at the bottom.
    ASSERT_EQ(l.height, int(picks.size()));
    for (size_t y = 0; y < picks.size(); y++)
        EXPECT_EQ(rowOf(l, int(y)), mirroredRow(pickBytes(picks[y]))) << "row " << y;
}

// ---- conventions ------------------------------------------------------------

TEST(DobbyConventions, ShaftOneIsTheFirstPixel)
{
    // One pick at either end of the 64 shafts. Between them they fix both the bit order within a
    // byte and the byte order within a row.
    std::vector<Pick> picks = {shafts({1}), shafts({64})};
    struct Case {
        const char *what;
        int loader;
        const char *suffix;
        Bytes file;
    } cases[] = {
        {"DoStyle", kDoStyle, ".dat", doStyle(picks)},
        {"DoTech", kDoTech, ".pat", asBytes(doTech(picks))},
        {"Muster", kMuster, ".mus", asBytes(muster(picks))},
        {"DoWeave", kDoWeave, ".des", asBytes(doWeave(2, 2, {doWeavePick(picks[0]), doWeavePick(picks[1])}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load l = load(c.loader, c.suffix, c.file);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
        EXPECT_EQ(l.width, 64);
        EXPECT_EQ(l.height, 2);
        EXPECT_EQ(l.bottomUp, 1);
        EXPECT_EQ(l.firstPart, 1);
        EXPECT_EQ(l.xres, 0);
        EXPECT_EQ(l.yres, 0);
        EXPECT_EQ(l.mulX, 1);
        EXPECT_EQ(l.mulY, 1);
        EXPECT_EQ(l.description, " ");
        // Shaft 1 is bit 0 of byte 0 in the pick and must be the leftmost pixel, the top bit of
        // the first byte. Shaft 64 ends up as the lowest bit of the last byte.
        EXPECT_EQ(rowOf(l, 0), Bytes({0x80, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(rowOf(l, 1), Bytes({0, 0, 0, 0, 0, 0, 0, 0x01}));
    }
}

TEST(DobbyConventions, BandsInSeveralCallsEqualOne)
{
    // Ten picks do not divide evenly into three bands, so the calls have different row counts.
    std::vector<Pick> picks = someRows(10);
    struct Case {
        const char *what;
        int loader;
        const char *suffix;
        Bytes file;
    } cases[] = {
        {"DoStyle", kDoStyle, ".dat", doStyle(picks)},
        {"DoTech", kDoTech, ".pat", asBytes(doTech(picks))},
        {"Muster", kMuster, ".mus", asBytes(muster(picks))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load one = load(c.loader, c.suffix, c.file, 1, 1);
        Load three = load(c.loader, c.suffix, c.file, 1, 3);
        ASSERT_EQ(one.bandStatus, 0);
        ASSERT_EQ(three.bandStatus, 0);
        EXPECT_EQ(one.pixels, three.pixels);
        // Two equal but wrong results would pass the comparison above, so the single band is also
        // held against the picks.
        expectPicks(one, picks);
    }
}

// ---- DoStyle ----------------------------------------------------------------

TEST(DoStyle, Records)
{
    std::vector<Pick> picks = someRows(8);
    // Eight picks are split over two records of 48 and 16 bytes. The length field counts two bytes
    // more than the data, hence 50 and 18.
    Bytes six, two;
    for (int i = 0; i < 6; i++) six.insert(six.end(), picks[size_t(i)].begin(), picks[size_t(i)].end());
    for (int i = 6; i < 8; i++) two.insert(two.end(), picks[size_t(i)].begin(), picks[size_t(i)].end());

    Bytes b = doStyleHeader(8);
    doStyleRecord(b, 50, 0, six); // length 50: six picks
    // The third argument is the number of the first pick in the record; it has to equal the picks
    // stored so far, here 6.
    doStyleRecord(b, 18, 6, two);
    Load l = load(kDoStyle, ".dat", b);
    ASSERT_EQ(l.status, 0);
    expectPicks(l, picks);

    b = doStyleHeader(8);
    doStyleRecord(b, 50, 0, six);
    doStyleRecord(b, 18, 5, two); // not the picks stored so far
    EXPECT_EQ(load(kDoStyle, ".dat", b).status, KLOAD_NOT_FORMAT);

    // a remainder lands in the next pick, which the next record overwrites
    b = doStyleHeader(3);
    Bytes first = pickBytes(picks[0]);
    // Eleven data bytes make one whole pick and three left over, and the length field is 13. The
    // filler must not show in the result.
    first.insert(first.end(), {0xEE, 0xEE, 0xEE});
    doStyleRecord(b, 13, 0, first);
    Bytes rest = pickBytes(picks[1]);
    rest.insert(rest.end(), picks[2].begin(), picks[2].end());
    // Starts at pick 1 because the leftover bytes of the first record do not count as a pick.
    doStyleRecord(b, 18, 1, rest);
    l = load(kDoStyle, ".dat", b);
    ASSERT_EQ(l.status, 0);
    expectPicks(l, {picks[0], picks[1], picks[2]});
}

TEST(DoStyle, RecordsNeverPassThePickTable)
{
    std::vector<Pick> picks = someRows(6);
    Bytes six;
    for (const Pick &p : picks) six.insert(six.end(), p.begin(), p.end());
    Bytes b = doStyleHeader(3);
    doStyleRecord(b, 50, 0, six); // six picks for a table of three
    Load l = load(kDoStyle, ".dat", b);
    ASSERT_EQ(l.status, 0);
    // The surplus picks are dropped without an error, and the ones that fit are kept.
    expectPicks(l, {picks[0], picks[1], picks[2]});

    b = doStyleHeader(2); // the last remainder would fall beyond the table
    Bytes first = pickBytes(picks[0]), last = pickBytes(picks[1]);
    // Seven filler bytes make 15 data bytes, one short of two picks. For the last record they
    // would belong to pick 2 of a table that ends at pick 1.
    first.insert(first.end(), 7, 0xEE);
    last.insert(last.end(), 7, 0xEE);
    doStyleRecord(b, 17, 0, first);
    doStyleRecord(b, 17, 1, last);
    l = load(kDoStyle, ".dat", b);
    ASSERT_EQ(l.status, 0);
    expectPicks(l, {picks[0], picks[1]});
}

// A long program: its records run over many blocks of the reader, and its
// rows come in bands, into rows wider than a pick and past the last pick.
TEST(DoStyle, LongProgramInBandsAndWideRows)
{
    const int n = 20000; // 3,334 records of up to six picks, about 172 KB: records cross read blocks
    std::vector<Pick> picks = someRows(n);
    Bytes file = doStyle(picks);
    // The picks alone are 20000 * 8 = 160000 bytes, so a larger file proves that the record
    // headers are in it.
    ASSERT_GT(file.size(), 160000u);
    for (int bands : {1, 7}) {
        SCOPED_TRACE(bands);
        Load l = load(kDoStyle, ".dat", file, 1, bands);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.bandStatus, 0);
        expectPicks(l, picks);
    }

    std::string path = freshFile(".dat", file);
    // Stride 8 is exactly one pick; stride 12 leaves four bytes after it, which the loader has to
    // clear.
    for (int stride : {8, 12}) {
        SCOPED_TRACE(stride);
        // Selects the set of callbacks that getTryLoad, getLoadBand and getEndLoad hand out
        // afterwards, so it comes before them.
        returnLoaderFunctions(kDoStyle, path.c_str());
        // The starting values differ from what a dobby load reports, so a field the loader failed
        // to set would not look right by chance.
        unsigned char type = 2, bottomUp = 0, firstPart = 0, cmap[768];
        int w, h, xr, yr, mx, my;
        char desc[500];
        ASSERT_EQ(getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bottomUp, &firstPart, 1),
                  0);
        const int first = n - 10, extra = 3; // ten picks, then three rows past the end
        Bytes rows(size_t(stride) * 1000, 0xCD);
        // Reads up to pick 19990 in 20 calls, nineteen of 1000 rows and one of 990. The position
        // is kept inside the loader, so the calls have to be consecutive.
        for (int y = 0; y < first; y += 1000)
            ASSERT_EQ(getLoadBand()(rows.data(), std::min(1000, first - y), stride), 0);
        // Refilled so that rows left by the earlier calls cannot pass for freshly written or
        // cleared ones.
        std::fill(rows.begin(), rows.end(), 0xCD);
        // Asks for 13 rows when ten are left. That is not an error: the surplus rows come back
        // clear.
        ASSERT_EQ(getLoadBand()(rows.data(), 10 + extra, stride), 0);
        getEndLoad()();
        for (int y = 0; y < 10 + extra; y++) {
            Bytes row(rows.begin() + y * stride, rows.begin() + (y + 1) * stride);
            Bytes want = y < 10 ? mirroredRow(pickBytes(picks[size_t(first + y)])) : Bytes(8, 0);
            // Pads the expected row with zeros to the stride, so the comparison includes the four
            // extra bytes of the wide case.
            want.resize(size_t(stride), 0);
            EXPECT_EQ(row, want) << "row " << y;
        }
    }
}

TEST(DoStyle, Refused)
{
    Bytes good = doStyle(someRows(3));
    // Each case starts from a fresh copy of the valid file and changes one byte, so a refusal has
    // a single cause.
    auto with = [&good](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char *what;
        Bytes b;
        // Bytes up to 36 belong to the header and fail in either mode. Records begin at byte 37
        // and are read in mode 1 alone: a length of 9 leaves 7 data bytes, less than a pick, and
        // 51 leaves 49, more than six picks.
        int headerStatus, fullStatus;
    } cases[] = {
        {"magic", with(2, 1), 6, 6},
        {"one pick", doStyle(someRows(1)), 6, 6},
        {"size field", with(28, 25), 6, 6},
        {"field 32 low", with(32, 1), 6, 6},
        {"field 32 high", with(32, 29), 6, 6},
        {"field 33", with(33, 17), 6, 6},
        {"field 34", with(34, 0), 6, 6},
        {"field 35", with(35, 9), 6, 6},
        {"field 36", with(36, 9), 6, 6},
        {"short header", Bytes(good.begin(), good.begin() + 30), 6, 6},
        {"record type", with(37, 0x44), 0, 6},
        {"record too short", with(38, 9), 0, 6},
        {"record too long", with(38, 51), 0, 6},
        {"missing picks", Bytes(good.begin(), good.end() - 1), 0, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(kDoStyle, ".dat", c.b, 0).status, c.headerStatus);
        EXPECT_EQ(load(kDoStyle, ".dat", c.b, 1).status, c.fullStatus);
    }
}

// ---- DoTech and Muster --------------------------------------------------------

// A DoTech file of exactly size bytes declaring picks, with as many pick
// lines as fit; the second line takes up the rest.
Bytes doTechSized(int picks, size_t size)
{
    std::string head = "D 0 " + std::to_string(picks) + "\r\n";
    std::string third = "\x05\r\n";
    // Room left after the first and third lines and the second line's own line end, in pick lines
    // of 25 bytes. The size must be at least the 12 bytes of the fixed parts for three picks, or
    // the unsigned subtraction wraps round.
    size_t lines = (size - head.size() - third.size() - 2) / 25;
    if (lines > size_t(picks)) lines = size_t(picks);
    // The second line is stretched with x to reach the exact size. For 3 picks and 175 bytes there
    // is room for 6 lines, cut to 3, and the filler is 175 - 7 - 3 - 2 - 75 = 88.
    std::string s = head + std::string(size - head.size() - third.size() - 2 - 25 * lines, 'x') + "\r\n" + third;
    for (size_t i = 0; i < lines; i++) s += hexLine(shafts({int(i) + 1}));
    return asBytes(s);
}

TEST(DoTech, ThirdLineAndPickLines)
{
    std::vector<Pick> picks = someRows(3);
    // Changes the character on the third line. The header probe accepts the file, but the full
    // load refuses it with a status of its own.
    Bytes other = asBytes(doTech(picks, 16, 'X'));
    EXPECT_EQ(load(kDoTech, ".pat", other, 0).status, 0);
    EXPECT_EQ(load(kDoTech, ".pat", other, 1).status, KLOAD_CANNOT_OPEN);

    std::string good = doTech(picks);
    // A pick line has eight hex pairs, seven separators and a line end, 16 + 7 + 2 = 25 bytes, so
    // the first of three starts 75 bytes before the end.
    size_t firstPick = good.size() - 3 * 25;
    struct Case {
        const char *what;
        // Position 4 of a line is the second digit of its second byte, and position 2 is the first
        // separator. One error is in the second line, the other in the first.
        size_t at;
        char c;
    } bad[] = {{"non-hex digit", firstPick + 25 + 4, 'g'}, {"separator", firstPick + 2, ','}};
    for (const Case &c : bad) {
        SCOPED_TRACE(c.what);
        std::string s = good;
        s[c.at] = c.c;
        EXPECT_EQ(load(kDoTech, ".pat", asBytes(s)).status, KLOAD_NOT_FORMAT);
    }
    std::string lower = good;
    // Hex digits are accepted in either case, and so is the suffix, given in capitals in the load
    // below.
    for (size_t i = firstPick; i < lower.size(); i++) lower[i] = char(std::tolower(lower[i]));
    Load l = load(kDoTech, ".PAT", asBytes(lower));
    ASSERT_EQ(l.status, 0);
    expectPicks(l, picks);
    EXPECT_EQ(load(kDoTech, ".pat", asBytes(good + "garbage")).status, 0); // lines beyond P unread
    // a missing pick line
    EXPECT_EQ(load(kDoTech, ".pat", asBytes("D 0 3\r\n" + std::string(40, 'x') + "\r\n\x05\r\n" + hexLine(picks[0]) +
                                           hexLine(picks[1])))
                  .status,
              KLOAD_BAD_DATA);
}

TEST(DoTech, Header)
{
    struct Case {
        const char *what;
        int picks;
        size_t size;
        // The file size has to lie between 25 P + 5 and 25 P + 100. For three picks that is 80 to
        // 175, and both ends are tested together with the sizes just outside.
        int status;
    } sizes[] = {
        {"25 P + 4", 3, 79, 6},
        {"25 P + 5", 3, 80, 0},
        {"25 P + 100", 3, 175, 0},
        {"25 P + 101", 3, 176, 6},
    };
    for (const Case &c : sizes) {
        SCOPED_TRACE(c.what);
        Bytes b = doTechSized(c.picks, c.size);
        ASSERT_EQ(b.size(), c.size);
        // Mode 0 because the smaller files have room for two pick lines instead of three; what
        // counts here is the size check.
        EXPECT_EQ(load(kDoTech, ".pat", b, 0).status, c.status);
    }
    Load full = load(kDoTech, ".pat", doTechSized(3, 175));
    ASSERT_EQ(full.status, 0);
    EXPECT_EQ(full.row(2)[0], 0x20); // shaft 3

    std::string pickLines = muster(someRows(3));
    struct Refusal {
        const char *what, *suffix;
        // The first line of the file; the rest stays valid, so the refusal comes from the suffix
        // or from this line.
        std::string first;
    } refused[] = {
        {"suffix", ".pas", "D 0 3"},
        {"shafts 33", ".pat", "D 33 3"},
        {"shafts -1", ".pat", "D -1 3"},
        {"no picks", ".pat", "D 0 0"},
        {"two fields", ".pat", "D 0"},
    };
    for (const Refusal &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(kDoTech, c.suffix, asBytes(c.first + "\r\n2\r\n\x05\r\n" + pickLines), 0).status,
                  KLOAD_NOT_FORMAT);
    }
    EXPECT_EQ(load(kDoTech, ".pat", asBytes("D 0 1\r\n\r\n\x05\r\n01 00 00\r\n"), 0).status,
              KLOAD_NOT_FORMAT); // under 30 bytes
}

TEST(Muster, SizeGivesThePicks)
{
    std::vector<Pick> picks = someRows(100);
    Bytes b = asBytes(muster(picks));
    // There is no pick count in the file: 2500 bytes divided by 25 per line makes 100 picks, so a
    // single extra byte spoils the division.
    ASSERT_EQ(b.size(), 2500u);
    Load l = load(kMuster, ".mus", b);
    ASSERT_EQ(l.status, 0);
    expectPicks(l, picks);
    b.push_back('\n');
    EXPECT_EQ(load(kMuster, ".mus", b).status, KLOAD_NOT_FORMAT);

    std::string s = muster(someRows(4));
    // Position 7 of the third line is the second digit of its third byte, beyond what the header
    // probe reads.
    s[25 * 2 + 7] = 'z';
    EXPECT_EQ(load(kMuster, ".mus", asBytes(s), 0).status, 0); // only line 1 in header mode
    EXPECT_EQ(load(kMuster, ".mus", asBytes(s), 1).status, KLOAD_NOT_FORMAT);
    s = muster(someRows(4));
    // The same damage in the first line is found even by the probe.
    s[1] = 'z';
    EXPECT_EQ(load(kMuster, ".mus", asBytes(s), 0).status, KLOAD_NOT_FORMAT);
}

// ---- DoWeave --------------------------------------------------------------------

TEST(DoWeave, Repeats)
{
    Pick a = shafts({1, 9}), b = shafts({17, 64});
    // The first argument is the number of picks and the second the number of records. Start and
    // end of a repeat count as records, so two picks repeated three times are 6 picks in 4
    // records.
    Load l = load(kDoWeave, ".des",
                  asBytes(doWeave(6, 4, {doWeaveRepeatStart(3), doWeavePick(a), doWeavePick(b), doWeaveRepeatEnd()})));
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    expectPicks(l, {a, b, a, b, a, b});

    // the records passed over change nothing and do not count
    std::vector<std::string> lines = {doWeaveRecord(0x1A, {1}), doWeaveRepeatStart(3), doWeaveRecord(0x4B, {}),
                                      doWeavePick(a),           doWeaveRecord(0x51, {9, 9}), doWeavePick(b),
                                      doWeaveRecord(0x52, {}),  doWeaveRepeatEnd()};
    // Eight lines are written but the count stays at 4, so the load succeeds only if the four
    // records passed over are left out of it.
    Load passed = load(kDoWeave, ".des", asBytes(doWeave(6, 4, lines)));
    ASSERT_EQ(passed.status, 0);
    EXPECT_EQ(passed.pixels, l.pixels);

    // four open repeats are allowed, a fifth is not
    lines.clear();
    // Repeats of one copy keep the picture at two picks and test the nesting alone; four starts,
    // two picks and four ends make the 10 records declared.
    for (int i = 0; i < 4; i++) lines.push_back(doWeaveRepeatStart(1));
    lines.push_back(doWeavePick(a));
    lines.push_back(doWeavePick(b));
    for (int i = 0; i < 4; i++) lines.push_back(doWeaveRepeatEnd());
    EXPECT_EQ(load(kDoWeave, ".des", asBytes(doWeave(2, 10, lines))).status, 0);
    // A fifth pair wrapped round the others raises the count to 12, so the depth remains the sole
    // reason for the refusal.
    lines.insert(lines.begin(), doWeaveRepeatStart(1));
    lines.push_back(doWeaveRepeatEnd());
    EXPECT_EQ(load(kDoWeave, ".des", asBytes(doWeave(2, 12, lines))).status, KLOAD_NOT_FORMAT);

    // An end record without an open repeat is refused, although the picks and the count agree.
    EXPECT_EQ(load(kDoWeave, ".des", asBytes(doWeave(2, 3, {doWeavePick(a), doWeaveRepeatEnd(), doWeavePick(b)})))
                  .status,
              KLOAD_NOT_FORMAT);
    EXPECT_EQ(load(kDoWeave, ".des", asBytes(doWeave(100, 9, {}))).status, 0); // the file ends before R records
    EXPECT_EQ(load(kDoWeave, ".des", fixtures::make("nested.des")).status, KLOAD_NOT_FORMAT);
}

TEST(DoWeave, PicksStayInsideTheTable)
{
    Pick a = shafts({1}), b = shafts({2}), c = shafts({3});
    // copies beyond P are clipped
    Load l = load(kDoWeave, ".des",
                  asBytes(doWeave(5, 4, {doWeaveRepeatStart(3), doWeavePick(a), doWeavePick(b), doWeaveRepeatEnd()})));
    ASSERT_EQ(l.status, 0);
    // Three copies would be six picks; the fifth position takes the third copy of a, and the last
    // b is cut off.
    expectPicks(l, {a, b, a, b, a});
    // a pick beyond P is bad data
    EXPECT_EQ(load(kDoWeave, ".des",
                   asBytes(doWeave(5, 5, {doWeaveRepeatStart(3), doWeavePick(a), doWeavePick(b), doWeaveRepeatEnd(),
                                          doWeavePick(c)})))
                  .status,
              KLOAD_NOT_FORMAT);
    // repeat count 0 drops its block
    l = load(kDoWeave, ".des",
             asBytes(doWeave(2, 5, {doWeavePick(a), doWeaveRepeatStart(0), doWeavePick(b), doWeaveRepeatEnd(),
                                    doWeavePick(c)})));
    ASSERT_EQ(l.status, 0);
    // The block leaves no gap: c moves into the place where b had been.
    expectPicks(l, {a, c});
    // records after the R-th are not read
    EXPECT_EQ(load(kDoWeave, ".des",
                   asBytes(doWeave(2, 2, {doWeavePick(a), doWeavePick(b), doWeaveRecord(0x99, {}), "junk"})))
                  .status,
              0);
}

TEST(DoWeave, UnknownRecord)
{
    std::string line = doWeaveRecord(0x99, {1, 2});
    // The message contains the file name, so this test uses a fixed name and not a numbered one
    // from freshFile.
    std::string path = tempFile("unknown-record.des", asBytes(doWeave(2, 2, {doWeavePick(shafts({1})), line})));
    testing::internal::CaptureStdout();
    Load l = loadPath(kDoWeave, path);
    // Pushes what is still in the stdio buffer into the captured stream before it is read.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(l.status, KLOAD_NOT_FORMAT);
    // The type is printed in decimal, 0x99 being 153, followed by the whole line as it stands in
    // the file.
    EXPECT_EQ(out, "DoWeave unknown-record.des contains unknown record(153): " + line + "\n");
}

TEST(DoWeave, Header)
{
    Pick a = shafts({5});
    // the other description record: P at bytes 22-23, eight times R at 24-27
    Bytes d(32, 0);
    d[22] = 2;
    // Eight times the two records that follow. P is the 2 at byte 22, low byte first.
    d[24] = 16;
    std::string s = "0010 12.34 56\r\n" + doWeaveRecord(0x42, d) + "\r\n" + doWeavePick(a) + "\r\n" +
                    doWeavePick(a) + "\r\n";
    Load l = load(kDoWeave, ".des", asBytes(s));
    ASSERT_EQ(l.status, 0);
    expectPicks(l, {a, a});

    std::string good = doWeave(2, 2, {doWeavePick(a), doWeavePick(a)});
    // Alters one character of a valid program. Positions 3 to 12 lie in the first line, and the
    // offsets from second on address the record after it.
    auto with = [&good](size_t at, char c) {
        std::string t = good;
        t[at] = c;
        return asBytes(t);
    };
    size_t second = good.find("\r\n") + 2;
    struct Case {
        const char *what, *suffix;
        Bytes b;
    } cases[] = {
        {"suffix", ".dex", asBytes(good)},
        {"line 1 start", ".des", with(3, '1')},
        {"line 1 digit", ".des", with(5, 'a')},
        {"line 1 dot", ".des", with(7, ',')},
        {"line 1 last digit", ".des", with(12, ' ')},
        {"record type", ".des", with(second + 3, '5')},
        {"second field", ".des", with(second + 7, '1')},
        {"one pick", ".des", asBytes(doWeave(1, 2, {doWeavePick(a)}))},
        {"no records", ".des", asBytes(doWeave(2, 0, {doWeavePick(a)}))},
        {"short description", ".des", asBytes("0010 12.34 56\r\n00440000001A0200\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Mode 0: these faults must be found by the header probe, without reading the picks.
        EXPECT_EQ(load(kDoWeave, c.suffix, c.b, 0).status, KLOAD_NOT_FORMAT);
    }
    EXPECT_EQ(load(kDoWeave, ".des", asBytes(doWeave(2, 2, {doWeavePick(a), doWeaveRecord(0x43, {1, 2, 3})})))
                  .status,
              KLOAD_NOT_FORMAT); // a 0x43 record of 3 bytes
}

// ---- Somet ------------------------------------------------------------------------

Bytes concat(std::initializer_list<Bytes> parts)
{
    // Builds a new buffer, so a caller may pass the very variable it assigns the result to, as the
    // nesting loops below do.
    Bytes b;
    for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

TEST(Somet, Checksum)
{
    Bytes good = fixtures::make("repeat.dop");
    ASSERT_EQ(load(kDop, ".dop", good).status, 0);
    Bytes changed = good;
    changed[10] ^= 0x01; // a pick stays a pick
    EXPECT_EQ(load(kDop, ".dop", changed).status, KLOAD_NOT_FORMAT);
    // The checksum is a 16-bit sum stored high byte first, so one changed bit moves it by one: up
    // if the bit is now set, otherwise down by adding 0xFFFF. The carry falls away when the two
    // bytes are stored.
    unsigned sum = (unsigned(changed[0]) << 8 | changed[1]) + (changed[10] & 1 ? 1u : 0xFFFFu);
    changed[0] = uint8_t(sum >> 8);
    changed[1] = uint8_t(sum);
    EXPECT_EQ(load(kDop, ".dop", changed).status, 0);

    // The short header is five bytes long. The same instructions are wrapped again with the longer
    // one, and both must give eight picks.
    Bytes wide = somet(Bytes(good.begin() + 5, good.end()), true); // six-byte header
    EXPECT_EQ(load(kDop, ".dop", wide).height, 8);
}

TEST(Somet, DopRepeatWithState)
{
    // repeat 4 { pick, state A, pick }
    Load l = loadFixture(kDop, "repeat.dop");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    // A row is 14 bytes, five from the pick and nine from the state in force, so 112 pixels.
    EXPECT_EQ(l.width, 112);
    EXPECT_EQ(l.height, 8);
    EXPECT_EQ(l.bottomUp, 1);
    // Start, pick, state, pick and end are counted as they stand in the file, not as often as they
    // run.
    EXPECT_EQ(l.description, "\nInstructions: 5");
    Bytes first = {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes second = {0x10, 0x20, 0x30, 0x40, 0x50, 0xAA, 0xBB, 1, 0, 0, 0, 0, 0, 0};
    // The first pick shows a clear state in every copy, although the state was set before the
    // later copies. A repeat duplicates finished rows; it does not run its instructions again.
    for (int y = 0; y < 8; y++) EXPECT_EQ(rowOf(l, y), mirroredRow(y % 2 ? second : first)) << y;

    // the other state instructions fill their own bytes
    Bytes states = somet({1, 2, 0, 0x50, 0, 3, 4, 1, 0x50, 0, 5, 6, 4, 0x50, 0, 7, 8, 5, 0x50, 0, 9, 9, 9, 9, 9,
                          9, 9, 9, 9, 9});
    l = load(kDop, ".dop", states);
    ASSERT_EQ(l.status, 0);
    // The third byte of a state instruction picks its place after the five pick bytes: 0 fills
    // bytes 5 to 7, 1 fills 8 and 9, 4 fills 10 and 11, and 5 fills 12 and 13.
    EXPECT_EQ(rowOf(l, 0), mirroredRow({9, 9, 9, 9, 9, 1, 2, 0, 3, 4, 5, 6, 7, 8}));
}

TEST(Somet, DopInstructionsNotPicks)
{
    // The fourth byte tells instructions from picks: 0x70 opens a repeat and 0x30 closes it. The
    // count 3 is in the first two bytes, low byte first.
    Bytes in = {3, 0, 0, 0x70, 0};
    for (int i = 0; i < 5; i++) in.insert(in.end(), {uint8_t(i + 1), 0, 0, 0, 0});
    in.insert(in.end(), {0, 0, 0, 0x30, 0});
    ASSERT_EQ(in.size(), 35u);
    Load l = load(kDop, ".dop", somet(in));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.description, "\nInstructions: 7");
    // Five picks three times over make 15 rows, from seven instructions of five bytes each.
    EXPECT_EQ(l.height, 15);
    for (int y = 0; y < 15; y++) EXPECT_EQ(l.row(y)[0], mirrored(uint8_t(y % 5 + 1))) << y;
}

TEST(Somet, CopPicks)
{
    // repeat 2 { D, R 00 40, V, R 00 47, R 05 06 }
    Load l = loadFixture(kCop, "basic.cop");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.width, 48);
    EXPECT_EQ(l.height, 6);
    EXPECT_EQ(l.description, "\nInstructions: 7");
    // D supplies bytes 2 and 3, V bytes 4 and 5, each from the next R on. The pairs 00 40 and 00
    // 47 appear as 00 00 and 00 0F, while 05 06 is taken as it stands.
    Bytes rows[3] = {{0x00, 0x00, 0x11, 0x22, 0, 0}, {0x00, 0x0F, 0x11, 0x22, 0x33, 0x44}, {5, 6, 0x11, 0x22, 0x33, 0x44}};
    for (int y = 0; y < 6; y++) EXPECT_EQ(rowOf(l, y), mirroredRow(rows[y % 3])) << y;

    l = load(kCop, ".cop", somet({'R', 0, 0x41, 'R', 1, 0x40}));
    ASSERT_EQ(l.status, 0);
    // Neighbours of the special pair stay unchanged: neither 00 41 nor 01 40 is rewritten, so both
    // bytes have to be looked at.
    EXPECT_EQ(rowOf(l, 0), mirroredRow({0, 0x41, 0, 0, 0, 0}));
    EXPECT_EQ(rowOf(l, 1), mirroredRow({1, 0x40, 0, 0, 0, 0}));
}

TEST(Somet, Refused)
{
    Bytes pick = {1, 2, 3, 4, 5};
    Bytes twoPicks = concat({pick, pick});
    Bytes good = somet(twoPicks);
    auto with = [&good](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    Bytes start = {1, 0, 0, 0x70, 0}, end = {0, 0, 0, 0x30, 0};
    Bytes nine, ten;
    // Nine open repeats are allowed and ten are not. All counts are 1, so the two programs differ
    // in depth and not in height.
    for (int i = 0; i < 9; i++) nine = concat({nine, start});
    // Taken while nine still holds starts alone; the ends are added to each program afterwards in
    // matching number.
    ten = concat({nine, start});
    for (int i = 0; i < 9; i++) nine = concat({nine, end});
    for (int i = 0; i < 10; i++) ten = concat({ten, end});
    struct Case {
        const char *what, *suffix;
        Bytes b;
        // Expected from the header probe, which therefore has to walk the instructions. The nine
        // repeats of 65535 would multiply to far more rows than 64 bits can count, so the height
        // needs a limit before it is multiplied.
        int status;
    } cases[] = {
        {"good", ".dop", good, 0},
        {"suffix", ".dap", good, 6},
        {"kind", ".dop", with(2, 0x13), 6},
        {"length not of instructions", ".dop", somet(Bytes(twoPicks.begin(), twoPicks.end() - 1)), 6},
        {"size and length differ", ".dop", concat({good, {0}}), 6},
        {"under 15 bytes", ".dop", somet({1, 2, 3, 4, 5, 1, 2, 3, 4}), 6},
        {"one pick", ".dop", somet(concat({pick, {7, 7, 0, 0x50, 0}})), 6},
        {"nine open", ".dop", somet(concat({twoPicks, nine})), 0},
        {"ten open", ".dop", somet(concat({twoPicks, ten})), 6},
        {"end with none open", ".dop", somet(concat({twoPicks, end})), 6},
        {"nine of 65535", ".dop", fixtures::make("huge-nesting.dop"), 6},
        {"cop under 8 bytes", ".cop", somet({'R', 1}), 6},
        {"cop end with none open", ".cop", somet({'R', 1, 2, 'R', 1, 2, 'N', 0, 0}), 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.suffix == std::string(".cop") ? kCop : kDop, c.suffix, c.b, 0).status, c.status);
    }
    // 0x4E with other bytes is a pick
    EXPECT_EQ(load(kCop, ".cop", somet({'N', 0, 1, 'N', 1, 0})).height, 2);
}

// Drives a loader's callbacks directly.
struct Direct {
    // Result of the first callback. Tests check it before they ask for rows.
    int status;
    unsigned char type = 2, bottomUp = 0, firstPart = 0;
    int width = 0, height = 0, xres = 0, yres = 0, mulX = 0, mulY = 0;
    // Filled with 0xAB in the constructor, so an untouched map can be told from a black one.
    unsigned char cmap[768];
    char description[KLOAD_DESCRIPTION_MAX + 1] = "";

    // Selects the loader and runs its first callback in full mode. The object leaves the loader
    // open, which lets a test choose the size and order of its band calls.
    Direct(int loader, const std::string &path)
    {
        std::fill(cmap, cmap + 768, 0xAB);
        returnLoaderFunctions(loader, path.c_str());
        status = getTryLoad()(path.c_str(), &type, &width, &height, &xres, &yres, &mulX, &mulY, cmap, description,
                              &bottomUp, &firstPart, 1);
    }
    // Uses whichever loader was selected last, which may not be the one given to the constructor.
    // ProgramIsPerThreadAndPerFormat depends on that.
    int band(Bytes &rows, int count, int stride) { return getLoadBand()(rows.data(), count, stride); }
    // Ends the load when the object leaves its scope, also when an ASSERT returns early from the
    // test.
    ~Direct() { getEndLoad()(); }
};

TEST(Somet, ArmPicks)
{
    // One pick takes ten bytes. A single pick is too few and 21 bytes are no whole number of
    // picks, while the 20 bytes used further down are accepted.
    EXPECT_EQ(load(kArm, ".arm", Bytes(10, 1)).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(load(kArm, ".arm", Bytes(21, 1)).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(load(kArm, ".arx", Bytes(20, 1)).status, KLOAD_NOT_FORMAT);
    Load l = loadFixture(kArm, "basic.arm"); // bytes 0, 1, 2, ... 15, 0, 1, ...
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.width, 40);
    EXPECT_EQ(l.height, 3);
    EXPECT_EQ(l.cmap[0], 0);
    EXPECT_EQ(l.description, " ");
    // Ten file bytes give one value of four bits each, the first of a pair in the low half: 0 and
    // 1 become 0x10. Five row bytes make the width of 40.
    EXPECT_EQ(rowOf(l, 0), mirroredRow({0x10, 0x32, 0x54, 0x76, 0x98}));
    // The second pick goes on at file byte 10: values 10 and 11 make 0xBA.
    EXPECT_EQ(rowOf(l, 1), mirroredRow({0xBA, 0xDC, 0xFE, 0x10, 0x32}));

    // consecutive calls continue; a band past the last pick gets the picks left, the rest clear
    Direct d(kArm, freshFile(".arm", Bytes(20, 3)));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.width, 40);
    EXPECT_EQ(d.height, 2);
    Bytes rows(15, 0xCD);
    EXPECT_EQ(d.band(rows, 1, 5), 0);
    EXPECT_EQ(rows[0], mirrored(0x33));
    // Asks for two rows when one pick is left, and succeeds.
    EXPECT_EQ(d.band(rows, 2, 5), KLOAD_OK);
    EXPECT_EQ(rows[0], mirrored(0x33));
    EXPECT_EQ(rows[5], 0); // clear, not the caller's memory
}

TEST(Somet, SmallerCountWritesOnlyThoseRows)
{
    const Load whole = loadFixture(kDop, "repeat.dop");
    ASSERT_EQ(whole.bandStatus, 0);
    {
        // The braces around this part end the first load before the second one starts below.
        Direct d(kDop, fixturePath("repeat.dop"));
        ASSERT_EQ(d.status, 0);
        ASSERT_EQ(d.height, 8);
        Bytes rows(3 * 14, 0xCD); // exactly three rows: ASan checks the rest
        EXPECT_EQ(d.band(rows, 3, 14), 0);
        EXPECT_EQ(rows[0], mirrored(1));
        EXPECT_EQ(rows[14], mirrored(0x10));
        EXPECT_EQ(rows[28], mirrored(1));
        // The next call goes on at the fourth pick; rows past the picture stay clear.
        Bytes rest(6 * 14, 0xCD);
        // Five picks remain after the first three, so the sixth row of this call lies past the
        // picture.
        EXPECT_EQ(d.band(rest, 6, 14), 0);
        for (int y = 0; y < 5; y++)
            EXPECT_EQ(Bytes(rest.begin() + 14 * y, rest.begin() + 14 * y + whole.stride),
                      Bytes(whole.row(y + 3), whole.row(y + 3) + whole.stride))
                << "pick " << y + 4;
        EXPECT_EQ(Bytes(rest.begin() + 5 * 14, rest.end()), Bytes(14, 0));
    }
    Direct d(kDop, fixturePath("repeat.dop"));
    Bytes narrow(8 * 4, 0xCD); // a stride shorter than the row is refused untouched
    // A row needs 14 bytes and the stride offers 4. The call has to refuse before it writes, as
    // the filler checked next shows.
    EXPECT_EQ(d.band(narrow, 8, 4), KLOAD_BAND_REFUSED);
    EXPECT_EQ(narrow, Bytes(narrow.size(), 0xCD));
}

// The program loaders keep one program per thread: a program read as one
// format is no other format's, and another thread's load leaves it alone.
TEST(Somet, ProgramIsPerThreadAndPerFormat)
{
    // A new thread starts without a program, so nothing left by earlier tests can influence the
    // result.
    std::thread([] {
        Direct d(kDop, fixturePath("repeat.dop"));
        ASSERT_EQ(d.status, 0);
        // Switches the callbacks to the other format without loading a file, while the Somet
        // program of this thread is still held.
        returnLoaderFunctions(kPid, "");
        Bytes rows(8 * 8, 0xCD);
        // The band must notice that no program of its own format is loaded, and leave the buffer
        // alone.
        EXPECT_EQ(getLoadBand()(rows.data(), 8, 8), KLOAD_BAND_NO_LOAD) << "a Somet program is no Vamatex one";
        EXPECT_EQ(rows, Bytes(rows.size(), 0xCD));
        // Joined at once, so the load in the inner thread is finished before the outer one goes
        // on. Had the two shared a program, it would be gone by then.
        std::thread([] {
            Load l = loadFixture(kPid, "basic.pid");
            EXPECT_EQ(l.status, 0);
            EXPECT_EQ(l.bandStatus, 0);
        }).join();
        // Back to the first format, again without a load: the program read at the start must still
        // deliver its picks.
        returnLoaderFunctions(kDop, "");
        Bytes picks(8 * 14, 0xCD);
        EXPECT_EQ(d.band(picks, 8, 14), 0);
        EXPECT_EQ(picks[0], mirrored(1));
        EXPECT_EQ(picks[14], mirrored(0x10));
    }).join();
}

// ---- Vamatex ----------------------------------------------------------------------

Bytes vi(std::initializer_list<uint8_t> b)
{
    Bytes v(b);
    // Instructions are eight bytes long; the tests write the leading bytes and the rest is zero.
    v.resize(8, 0);
    return v;
}

TEST(Vamatex, PidRowsAndState)
{
    // repeat 3 { pick, state 0x77, pick }
    Load l = loadFixture(kPid, "basic.pid");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.width, 64);
    EXPECT_EQ(l.height, 6);
    EXPECT_EQ(l.bottomUp, 1);
    EXPECT_EQ(l.description, "\nInstructions: 5\n");
    // A row is bytes 1 to 7 of the instruction followed by the state byte. The leading instruction
    // byte is not part of the picture, and the state 0x77 shows only in the pick after it.
    Bytes a = {0x01, 0, 0, 0, 0, 0, 0x80, 0x00}, b = {0, 0x10, 0, 0, 0, 0, 0, 0x77};
    for (int y = 0; y < 6; y++) EXPECT_EQ(rowOf(l, y), mirroredRow(y % 2 ? b : a)) << y; // copies keep their state

    EXPECT_EQ(load(kPid, ".pid", vamatex(1, concat({vi({4, 9}), vi({1, 1})}))).status, KLOAD_NOT_FORMAT); // 22 bytes
}

TEST(Vamatex, PiwRuns)
{
    // pick run 5, state 0x0F, pick run 0
    Load l = loadFixture(kPiw, "basic.piw");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.height, 6);
    EXPECT_EQ(l.description, "\ninstructions: 3");
    // Instruction bytes 4 and 5 hold the run length here, so the two row bytes they would fill, 3
    // and 4, must be clear.
    Bytes a = {0x01, 0, 0, 0, 0, 0, 0x80, 0}, b = {0, 0x02, 0, 0, 0, 0x40, 0, 0x0F};
    for (int y = 0; y < 5; y++) EXPECT_EQ(rowOf(l, y), mirroredRow(a)) << y;
    // A run of 0 still gives one row, so the height is 5 + 1 = 6.
    EXPECT_EQ(rowOf(l, 5), mirroredRow(b));
}

TEST(Vamatex, PiwOfTheLargestHeightKeepsItsLastRun)
{
    Bytes in;
    // Each pick has the longest run, 0xFFFF, so the four make 4 * 65535 = 262140 rows.
    for (uint8_t i = 1; i <= 4; i++) in = concat({in, vi({1, i, 0, 0, 0xFF, 0xFF})});
    Load l = load(kPiw, ".piw", vamatex(2, in));
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    ASSERT_EQ(l.height, 262140);
    EXPECT_EQ(l.row(262139)[0], mirrored(4));
    // The last run starts at 3 * 65535 = 196605, and the row before it still belongs to the third
    // pick. Both sides of the border are checked.
    EXPECT_EQ(l.row(196605)[0], mirrored(4));
    EXPECT_EQ(l.row(196604)[0], mirrored(3));
    // One further row takes the program over the height limit and the file is refused, not cut.
    EXPECT_EQ(load(kPiw, ".piw", vamatex(2, concat({in, vi({1, 5})}))).status, KLOAD_NOT_FORMAT);
}

TEST(Vamatex, Refused)
{
    Bytes twoPicks = concat({vi({1, 1}), vi({1, 2})});
    Bytes nine, ten;
    // First byte 2 opens a repeat with the count behind it, and 3 closes one. The two programs are
    // built as in the Somet test, with ten copied before the ends are added.
    for (int i = 0; i < 9; i++) nine = concat({nine, vi({2, 1})});
    ten = concat({nine, vi({2, 1})});
    for (int i = 0; i < 9; i++) nine = concat({nine, vi({3})});
    for (int i = 0; i < 10; i++) ten = concat({ten, vi({3})});
    struct Case {
        const char *what, *suffix;
        int loader;
        Bytes b;
        // Probe status. The size case adds one byte, which leaves the length no longer made of
        // whole instructions.
        int status;
    } cases[] = {
        {"good", ".pid", kPid, vamatex(1, twoPicks), 0},
        {"suffix", ".pix", kPid, vamatex(1, twoPicks), 6},
        {"magic of the other", ".pid", kPid, vamatex(2, twoPicks), 6},
        {"magic", ".piw", kPiw, [&] { Bytes b = vamatex(2, twoPicks); b[4] = 0; return b; }(), 6},
        {"size rule", ".pid", kPid, concat({vamatex(1, twoPicks), {0}}), 6},
        {"nine open", ".piw", kPiw, vamatex(2, concat({twoPicks, nine})), 0},
        {"ten open", ".piw", kPiw, vamatex(2, concat({twoPicks, ten})), 6},
        {"end with none open", ".pid", kPid, vamatex(1, concat({twoPicks, vi({3})})), 6},
        {"nine of 65535", ".piw", kPiw, fixtures::make("huge-nesting.piw"), 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.loader, c.suffix, c.b, 0).status, c.status);
    }
}

// ---- programs against a reference walk ------------------------------------------------

struct Op {
    // The kinds are independent of a file format; the encode functions below turn them into bytes.
    enum Kind { Pick, State, Start, End } kind;
    Bytes bytes;   // pick or state
    // Used by Start alone. The matching End carries no number, so a walk has to remember the
    // count.
    unsigned n = 0; // repeat count
};

// Programs of random nesting (now and then ten deep), counts 0 to 5, state
// instructions between the picks.
void generate(std::mt19937 &rng, std::vector<Op> &ops, int depth, int deepest)
{
    // One to four items per level, so no block is empty in the source, though a zero count may
    // drop it later.
    int items = 1 + int(rng() % 4);
    for (int i = 0; i < items; i++) {
        // For a depth of ten the first item of each level is forced to be a repeat, so ten are
        // really open at once. Left to chance, that would hardly occur.
        unsigned what = deepest == 10 && i == 0 ? 5 : rng() % 6;
        // At the deepest level a repeat is no longer possible and becomes a pick, which ends the
        // recursion.
        if (what < 3 || depth >= deepest) {
            Bytes b(8);
            for (uint8_t &v : b) v = uint8_t(rng());
            ops.push_back({what == 2 ? Op::State : Op::Pick, b});
        } else {
            // Counts of 0 to 5 include the dropped block and the single copy, and keep the
            // pictures small.
            ops.push_back({Op::Start, {}, unsigned(rng() % 6)});
            generate(rng, ops, depth + 1, deepest);
            ops.push_back({Op::End, {}});
        }
    }
}

// One row of function pointers per file format, so that the same random program can be written,
// walked and loaded in all three.
struct Format {
    const char *name, *suffix;
    int loader, rowBytes;
    Bytes (*encode)(const Op &);
    // row of a pick under the state, its run; state instructions update state
    void (*apply)(const Op &, Bytes &state, Bytes &row, unsigned &run);
    Bytes (*file)(const Bytes &instructions);
    // Files below this size are refused whatever they contain; the test corrects the expected
    // status accordingly.
    size_t minFile;
};

Bytes dopEncode(const Op &op)
{
    const Bytes &b = op.bytes;
    switch (op.kind) {
    // The count is stored low byte first, and the fourth byte 0x70 marks the instruction.
    case Op::Start: return {uint8_t(op.n), uint8_t(op.n >> 8), 0, 0x70, 0};
    case Op::End: return {0, 0, 0, 0x30, 0};
    case Op::State: {
        // The four valid places for a state, as in DopRepeatWithState. The fifth byte is used by
        // place 0 alone, cut to its lowest bit, and is zero for the others.
        static const uint8_t b2[4] = {0, 1, 4, 5};
        uint8_t which = b2[b[7] % 4];
        return {b[0], b[1], which, 0x50, uint8_t(which == 0 ? b[6] & 1 : 0)};
    }
    // A random fourth byte of 0x30, 0x50 or 0x70 would turn the pick into an instruction, so its
    // lowest bit is flipped: 0x70 becomes 0x71.
    default: return {b[0], b[1], b[2], uint8_t(b[3] == 0x30 || b[3] == 0x50 || b[3] == 0x70 ? b[3] ^ 1 : b[3]), b[4]};
    }
}

void dopApply(const Op &op, Bytes &s, Bytes &row, unsigned &run)
{
    // Encodes the operation again and works on those bytes, so the expected row reflects what the
    // file holds and not the raw random values.
    Bytes e = dopEncode(op);
    if (op.kind == Op::State) {
        // Offsets within the nine state bytes: place 0 takes three of them and the others two
        // each, so they start at 0, 3, 5 and 7.
        int at = e[2] == 0 ? 0 : e[2] == 1 ? 3 : e[2] == 4 ? 5 : 7;
        s[size_t(at)] = e[0];
        s[size_t(at + 1)] = e[1];
        if (e[2] == 0) s[2] = e[4];
        return;
    }
    // The row copies the state as it is now; a later state instruction must not change rows
    // already made.
    row = Bytes(e.begin(), e.end());
    row.insert(row.end(), s.begin(), s.end());
    run = 1;
}

Bytes vamatexEncode(const Op &op, bool runs)
{
    const Bytes &b = op.bytes;
    switch (op.kind) {
    case Op::Start: return {2, uint8_t(op.n), uint8_t(op.n >> 8), 0, 0, 0, 0, 0};
    case Op::End: return {3, 0, 0, 0, 0, 0, 0, 0};
    case Op::State: return {4, b[1], 0, 0, 0, 0, 0, 0};
    default: {
        Bytes e = b;
        // The values 2, 3 and 4 in the first byte are instructions, so a random pick that starts
        // with one of them gets 0 there.
        if (e[0] >= 2 && e[0] <= 4) e[0] = 0;
        if (runs) {
            // Keeps runs between 0 and 3 by limiting the low byte and clearing the high one. Full
            // 16-bit runs inside nested repeats would make the pictures enormous.
            e[4] = uint8_t(b[4] % 4);
            e[5] = 0;
        }
        return e;
    }
    }
}

Bytes pidEncode(const Op &op) { return vamatexEncode(op, false); }
Bytes piwEncode(const Op &op) { return vamatexEncode(op, true); }

void vamatexApply(const Op &op, Bytes &s, Bytes &row, unsigned &run, bool runs)
{
    Bytes e = vamatexEncode(op, runs);
    if (op.kind == Op::State) {
        // The state is a single byte here, so just the first of the nine state bytes is used.
        s[0] = e[1];
        return;
    }
    // Drops the instruction byte and appends the state, which makes eight row bytes again.
    row = Bytes(e.begin() + 1, e.end());
    row.push_back(s[0]);
    run = 1;
    if (runs) {
        // Run 0 counts as one row, the rule PiwRuns checks with a fixed file.
        run = e[4] ? e[4] : 1;
        // The run length is no part of the picture; instruction bytes 4 and 5 have become row
        // bytes 3 and 4.
        row[3] = row[4] = 0;
    }
}

void pidApply(const Op &op, Bytes &s, Bytes &row, unsigned &run) { vamatexApply(op, s, row, run, false); }
void piwApply(const Op &op, Bytes &s, Bytes &row, unsigned &run) { vamatexApply(op, s, row, run, true); }
// Uses the longer Somet header, whose handling is compared with the short one in the Checksum
// test.
Bytes dopFile(const Bytes &in) { return somet(in, true); }
Bytes pidFile(const Bytes &in) { return vamatex(1, in); }
Bytes piwFile(const Bytes &in) { return vamatex(2, in); }

// The walk on a growing list of rows: a repeat end appends n - 1 copies of
// its block, or drops it for n = 0.
int referenceWalk(const Format &f, const std::vector<Op> &ops, std::vector<Bytes> &rows)
{
    // Nine bytes suit the Somet state. The state is never put back at a repeat end, so a change
    // made inside a dropped block still holds for later picks.
    Bytes state(9, 0);
    std::vector<std::pair<unsigned, size_t>> open;
    for (const Op &op : ops) {
        if (op.kind == Op::Start) {
            if (open.size() == 9) return KLOAD_NOT_FORMAT;
            // Remembers the count and the row at which the block begins; the end needs both.
            open.push_back({op.n, rows.size()});
        } else if (op.kind == Op::End) {
            if (open.empty()) return KLOAD_NOT_FORMAT;
            // Taken as a copy, because the entry is removed on the next line.
            auto [n, start] = open.back();
            open.pop_back();
            // The block is copied out first, since growing a vector from its own elements is not
            // allowed. It is then removed and put back n times, so 0 drops it and 1 leaves it
            // unchanged.
            std::vector<Bytes> block(rows.begin() + long(start), rows.end());
            rows.resize(start);
            for (unsigned k = 0; k < n; k++) rows.insert(rows.end(), block.begin(), block.end());
        } else {
            Bytes row;
            unsigned run = 0;
            f.apply(op, state, row, run);
            for (unsigned k = 0; k < run; k++) rows.push_back(row);
        }
    }
    // Repeats still open at the end are no fault in this walk; fewer than two rows are.
    return rows.size() < 2 ? KLOAD_NOT_FORMAT : 0;
}

TEST(DobbyWalk, ProgramsMatchTheReferenceWalk)
{
    const Format formats[] = {
        {"dop", ".dop", kDop, 14, dopEncode, dopApply, dopFile, 15},
        {"pid", ".pid", kPid, 8, pidEncode, pidApply, pidFile, 22},
        {"piw", ".piw", kPiw, 8, piwEncode, piwApply, piwFile, 22},
    };
    // A fixed seed gives the same programs on every run, so a trial number from a failure message
    // can be reproduced.
    std::mt19937 rng(6301);
    for (int trial = 0; trial < 150; trial++) {
        std::vector<Op> ops;
        // Every tenth trial nests ten deep and must be refused; the others stay within four
        // levels.
        generate(rng, ops, 0, trial % 10 == 9 ? 10 : 4);
        for (const Format &f : formats) {
            SCOPED_TRACE(std::string(f.name) + " trial " + std::to_string(trial));
            Bytes in;
            for (const Op &op : ops) in = concat({in, f.encode(op)});
            std::vector<Bytes> want;
            int status = referenceWalk(f, ops, want);
            Bytes file = f.file(in);
            // The walk knows nothing of file sizes. A lone .piw pick with a run of 3 makes three
            // rows, yet its file is 6 + 8 = 14 bytes and is refused.
            if (file.size() < f.minFile) status = KLOAD_NOT_FORMAT;
            Load l = load(f.loader, f.suffix, file);
            ASSERT_EQ(l.status, status);
            // A refusal expected and met leaves no rows to compare, so the next format is tried.
            if (status != 0) continue;
            ASSERT_EQ(l.bandStatus, 0);
            // Asserted before the loop, which reads as many rows as the reference produced.
            ASSERT_EQ(l.height, int(want.size()));
            for (size_t y = 0; y < want.size(); y++) ASSERT_EQ(rowOf(l, int(y)), mirroredRow(want[y])) << y;
        }
    }
}

} // namespace
