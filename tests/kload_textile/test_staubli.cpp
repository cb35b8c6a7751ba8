// Staubli jacquard files (JC4 family, JC3, JC5, ZC5), their head tables, and
// 1858III dobby files.
#include "fx_staubli.h"
#include "kload.h"
#include "load_harness.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <thread>

using namespace staublifx;
using testsupport::TempDir;

namespace {

// Numbers that select a loader in the harness and in returnLoaderFunctions. The test's choice of
// number, not the file name, picks the reader, so a test can hand a wrongly named file to a given
// loader and expect a refusal.
const int kJc4 = 13, kJc3 = 14, kJc5 = 15, kNetwork = 16, kEmail = 17, k1858 = 21, kZc5 = 43, kLoom = 61;

// Delivered rows hold the leftmost pixel in the highest bit of each byte: x = 9 is byte 1, shifted
// right by 6.
bool pixel(const Load &l, int x, int y)
{
    return (l.row(y)[x / 8] >> (7 - x % 8)) & 1;
}

// File bits count from the lowest bit of each byte, the opposite of pixel(): bit 12 is byte 1,
// shifted right by 4. The raw bit is returned; in the JC4 and network files a 0 means a set pixel,
// so callers negate it.
bool fileBit(const Bytes &rows, int rowBytes, int y, uint32_t bit)
{
    return (rows[size_t(y) * size_t(rowBytes) + bit / 8] >> (bit % 8)) & 1;
}

// Every pixel of the first `picks` rows against the design; columns the
// head reaches from no file bit (coverage false) must be clear.
void expectDesign(const Load &l, int picks, const Pixel &set, const std::vector<bool> *coverage = nullptr)
{
    // A failed ASSERT leaves only this helper, not the test that called it. Checking the status
    // first keeps the loop from reading rows of a load that delivered none.
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    int wrong = 0;
    for (int y = 0; y < picks; y++)
        for (int x = 0; x < l.width; x++) {
            // The design is not asked about an uncovered column, because && stops first. Callers
            // may therefore leave a dummy value for such columns in the tables their design reads.
            bool want = (!coverage || (*coverage)[size_t(x)]) && set(x, y);
            // Every mismatch is counted but just the first five are printed, so a wholly wrong
            // image does not flood the log. The increment runs only when the pixels differ.
            if (pixel(l, x, y) != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << ", " << y;
        }
    EXPECT_EQ(wrong, 0);
}

// Rows all 1 (clear) but one 0 bit in row 0.
Bytes oneBitRows(int hooks, int picks, uint32_t bit)
{
    // Rounded up to whole bytes: 1201 hooks would take 151.
    int rowBytes = (hooks + 7) / 8;
    Bytes b(size_t(rowBytes) * size_t(picks), 0xFF);
    // The index has no row part, so the bit lands in row 0 and must be below the row's bit count.
    // For bit 12 this is byte 1, which goes from 0xFF to 0xEF.
    b[bit / 8] &= uint8_t(~(1 << (bit % 8)));
    return b;
}

// Collects the columns in ascending order, so a result can be compared directly with a literal
// vector.
std::vector<int> setColumns(const Load &l, int y)
{
    std::vector<int> xs;
    for (int x = 0; x < l.width; x++)
        if (pixel(l, x, y)) xs.push_back(x);
    return xs;
}

// Writes the bytes under the given name, which matters because several loaders take the suffix or
// even the hook count from it. The directory object ends with this call, so callers judge the
// result from the returned Load alone.
Load loadBytes(int loader, const std::string &name, const Bytes &b, int mode = 1, int bands = 1)
{
    TempDir dir;
    testsupport::writeFile(dir.file(name), b);
    return loadPath(loader, dir.file(name), mode, bands);
}

// Returns -1 when the directory cannot be opened, so a test that expects 0 leftovers does not pass
// by looking at a folder that is not there.
int filesIn(const std::string &dir)
{
    int n = 0;
    DIR *d = opendir(dir.c_str());
    if (!d) return -1;
    while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") n++;
    closedir(d);
    return n;
}

// Checks what the probe reports apart from description and colour map, which differ by format.
// firstPart is expected to be 1 for single files and for the first member of a set; tests that
// open a later numbered part pass 0.
void expectProbe(const Load &l, int width, int height, unsigned char firstPart = 1)
{
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
    EXPECT_EQ(l.width, width);
    EXPECT_EQ(l.height, height);
    EXPECT_EQ(l.xres, 0);
    EXPECT_EQ(l.yres, 0);
    EXPECT_EQ(l.mulX, 1);
    EXPECT_EQ(l.mulY, 1);
    EXPECT_EQ(l.bottomUp, 1);
    EXPECT_EQ(l.firstPart, firstPart);
}

// A smooth design: column x set in the first 10 + x / slope picks.
Pixel smooth(int slope)
{
    // slope is captured by value because the returned function outlives this call. With slope 40,
    // column 0 is set in 10 picks and column 3071 in 10 + 76 = 86, so neighbouring columns differ
    // by at most one pick and only the right column order gives a gradual rise.
    return [slope](int x, int y) { return y < 10 + x / slope; };
}

// ---- head tables ------------------------------------------------------------

TEST(StaubliMapping, ModuleTables)
{
    // The listed 1344 values fit one rule: entry j is (j % 12) * 112 + (j % 96) / 12 * 14 + j /
    // 96. For j = 1343 that is 1232 + 98 + 13 = 1343. With 1536 the steps are 128 and 16. With
    // 3072 they are 256 and 32, and the groups of 96 alternate between two halves, so entry 96
    // gives 16 and entry 192 gives 1.
    struct Case {
        int size;
        std::map<int, uint32_t> entries;
    } cases[] = {
        {1344, {{0, 0}, {1, 112}, {2, 224}, {3, 336}, {4, 448}, {5, 560}, {6, 672}, {7, 784}, {8, 896},
                {9, 1008}, {10, 1120}, {11, 1232}, {12, 14}, {96, 1}, {1343, 1343}}},
        {1536, {{12, 16}, {96, 1}, {1535, 1535}}},
        {3072, {{12, 32}, {95, 3040}, {96, 16}, {192, 1}, {3071, 3071}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        // The filler is above every valid column, so an entry the function leaves unwritten fails
        // the range check below.
        std::vector<uint32_t> t(3072, 0xFFFFFFFF);
        makeStaubliMapping(t.data(), c.size);
        for (const auto &e : c.entries) EXPECT_EQ(t[size_t(e.first)], e.second) << "entry " << e.first;
        // Together the checks prove a permutation: c.size entries, all in range and none twice, so
        // each column occurs exactly once. Inversion depends on this.
        std::vector<bool> seen(size_t(c.size), false);
        for (int j = 0; j < c.size; j++) {
            // Has to stop the test on failure, since the value indexes seen on the next lines.
            ASSERT_LT(t[size_t(j)], uint32_t(c.size));
            EXPECT_FALSE(seen[t[size_t(j)]]) << "twice: " << t[size_t(j)];
            seen[t[size_t(j)]] = true;
        }
    }
    // Any other size is the 3072 module.
    std::vector<uint32_t> a(3072), b(3072);
    // Both buffers start as zeros and are compared over their full length. A call with size 2000
    // therefore fills 3072 entries, and a caller must provide room for them even when it names a
    // smaller unknown size.
    makeStaubliMapping(a.data(), 3072);
    makeStaubliMapping(b.data(), 2000);
    EXPECT_EQ(a, b);
}

TEST(StaubliMapping, ExpandedAndInverted)
{
    // The buffer has room for the whole head, but makeStaubliMapping fills just the first module.
    // invertStaubliMapping then extends the table to count modules in place and turns it from bit
    // -> column into column -> bit.
    auto inverted = [](int count, bool sequential) {
        std::vector<uint32_t> t(size_t(1344 * count));
        makeStaubliMapping(t.data(), 1344);
        EXPECT_EQ(invertStaubliMapping(t.data(), 1344, count, 1, sequential ? 1 : 0), 0);
        return t;
    };
    // Interleaved modules take turns in runs of 12 file bits. Column 1 is bit 96 of its module,
    // which is 8 runs in; with two modules that is 16 runs, so file bit 192. Column 1344 opens the
    // second module and comes from the second run, bit 12; column 1345 follows at 192 + 12 = 204.
    std::vector<uint32_t> il = inverted(2, false);
    std::map<int, uint32_t> interleaved = {{0, 0}, {1, 192}, {2, 384}, {112, 1}, {1344, 12}, {1345, 204}};
    for (const auto &e : interleaved) EXPECT_EQ(il[size_t(e.first)], e.second) << "interleaved column " << e.first;
    // Sequential modules lie one behind the other in the file, so column 1 stays at bit 96 and
    // column 1344 starts at bit 1344.
    std::vector<uint32_t> sq = inverted(2, true);
    std::map<int, uint32_t> sequential = {{0, 0}, {1, 96}, {112, 1}, {1344, 1344}};
    for (const auto &e : sequential) EXPECT_EQ(sq[size_t(e.first)], e.second) << "sequential column " << e.first;

    // Without inversion the table is file bit -> column, and inverting
    // undoes it; checked against the head's build for every layout.
    for (int size : {1344, 1536, 3072})
        for (int count : {1, 2, 3})
            for (int seq : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << size << " x " << count << (seq ? " sequential" : ""));
                size_t n = size_t(size) * size_t(count);
                std::vector<uint32_t> fwd(n), inv(n);
                makeStaubliMapping(fwd.data(), size);
                makeStaubliMapping(inv.data(), size);
                ASSERT_EQ(invertStaubliMapping(fwd.data(), size, count, 0, seq), 0);
                ASSERT_EQ(invertStaubliMapping(inv.data(), size, count, 1, seq), 0);
                int wrong = 0;
                // fwd is compared with headColumn, the fixtures' own model of the head, and inv is
                // then checked as its exact inverse. The range test comes first because fwd[p] is
                // used as an index into inv.
                for (uint32_t p = 0; p < n; p++) {
                    if (fwd[p] != headColumn(p, size, count, seq)) wrong++;
                    if (fwd[p] >= n || inv[fwd[p]] != p) wrong++;
                }
                EXPECT_EQ(wrong, 0);
            }
    // A null table and a module count of 0 are both reported by a nonzero result.
    EXPECT_NE(invertStaubliMapping(nullptr, 1344, 1, 1, 0), 0);
    std::vector<uint32_t> t(1344);
    EXPECT_NE(invertStaubliMapping(t.data(), 1344, 0, 1, 0), 0);

    // An entry beyond the module would be a place outside the table to
    // invert into: refused, the table as it was. Without inversion an entry
    // is only a value, so any entry is taken.
    for (uint32_t bad : {1344u, 5000u, 0xffffffffu}) {
        // 1344 is the smallest bad value, since a module's columns run from 0 to 1343. The refused
        // call comes first and must leave m untouched; the call without inversion then runs on the
        // same table, with the bad entry still in it.
        std::vector<uint32_t> m(1344 * 2);
        makeStaubliMapping(m.data(), 1344);
        m[7] = bad;
        const std::vector<uint32_t> before = m;
        EXPECT_NE(invertStaubliMapping(m.data(), 1344, 2, 1, 0), 0) << bad;
        EXPECT_EQ(m, before) << bad;
        EXPECT_EQ(invertStaubliMapping(m.data(), 1344, 2, 0, 0), 0) << bad;
    }
}

// The module the JC4 loaders choose, seen in the columns they deliver:
// network files name their hook count, so any count can be tried.
TEST(StaubliMapping, ModuleChoiceFromTheRows)
{
    // hooks goes into the file name, madeFor is the module the rows are built with, and readAs is
    // the module the loader is expected to settle on. A module fits when it divides the hook
    // count: 3072 is 2 x 1536 or 1 x 3072, and 10752 is 8 x 1344 or 7 x 1536. With preferred 0 the
    // rows decide between fitting modules; the other values tried force one: 2 gives 1536, 3 gives
    // 3072 and -5 gives 1344.
    struct Case {
        const char *what;
        int hooks, madeFor, readAs, preferred;
        Pixel design;
    } cases[] = {
        {"2688: only 1344 fits", 2688, 1344, 1344, 0, pattern},
        {"3072 made for 3072", 3072, 3072, 3072, 0, smooth(40)},
        {"3072 made for 1536", 3072, 1536, 1536, 0, smooth(40)},
        {"10752 made for 1344", 10752, 1344, 1344, 0, smooth(200)},
        {"10752 made for 1536", 10752, 1536, 1536, 0, smooth(200)},
        {"2000: no module fits, 1536", 2000, 1536, 1536, 0, pattern},
        {"preferred 1536", 3072, 3072, 1536, 2, smooth(40)},
        {"preferred 3072", 3072, 1536, 3072, 3, smooth(40)},
        {"preferred 1344 (any value below 2)", 10752, 1536, 1344, -5, smooth(200)},
        {"preference ignored when one fits", 2688, 1344, 1344, 3, pattern},
    };
    const int picks = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // This setting outlives the load, so it is put back to 0 right after it. The reset stands
        // before the first ASSERT, which could otherwise leave the test with the preference still
        // in force for later ones.
        setDefaultMappingJC4(c.preferred);
        Bytes rows = headRows(c.hooks, picks, c.madeFor, false, c.design);
        Load l = loadBytes(kNetwork, "design." + std::to_string(c.hooks), rows);
        setDefaultMappingJC4(0);
        ASSERT_EQ(l.status, 0);
        ASSERT_EQ(l.width, c.hooks);
        // Rounded up, so 2000 hooks read as 1536 need a head of 2 modules with 3072 columns.
        int count = (c.hooks + c.readAs - 1) / c.readAs;
        // What reading with readAs gives: column headColumn(p) from bit p.
        std::vector<bool> covered(size_t(c.hooks), false);
        std::vector<uint32_t> bitOf(size_t(c.hooks), 0);
        for (uint32_t p = 0; p < uint32_t(c.hooks); p++) {
            // When the hook count is not a multiple of the module, some file bits lead to columns
            // beyond the width and are dropped, while some columns inside the width get no bit.
            // Those keep covered false and must come out clear.
            uint32_t x = headColumn(p, c.readAs, count, false);
            if (x < uint32_t(c.hooks)) {
                covered[x] = true;
                bitOf[x] = p;
            }
        }
        int rowBytes = (c.hooks + 7) / 8;
        // The expected picture is rebuilt from the file bits, not taken from c.design: where the
        // preference makes readAs differ from madeFor, the columns are delivered rearranged and
        // the design would not match.
        expectDesign(l, picks, [&](int x, int y) { return !fileBit(rows, rowBytes, y, bitOf[size_t(x)]); },
                     &covered);
    }
}

TEST(StaubliMapping, EqualScoresGoToTheSmallerModule)
{
    // Every file bit is 1 in half the picks: all column counts are equal.
    const int hooks = 3072, picks = 10, rowBytes = hooks / 8;
    Bytes rows(size_t(rowBytes) * picks);
    // 0xAA and 0x55 are complements, so over 10 picks each bit is 1 five times and no column order
    // scores better than another. Both 1536 and 3072 divide the hook count, which makes this a
    // true tie.
    for (int y = 0; y < picks; y++)
        for (int i = 0; i < rowBytes; i++) rows[size_t(y) * rowBytes + size_t(i)] = y % 2 ? 0x55 : 0xAA;
    Load l = loadBytes(kNetwork, "even.3072", rows);
    ASSERT_EQ(l.status, 0);
    for (int y = 0; y < 2; y++)
        for (uint32_t p : {0u, 1u, 12u, 1000u, 3071u}) {
            // The expected column is computed for two modules of 1536, the smaller of the two that
            // fit.
            int x = int(headColumn(p, 1536, 2, false));
            EXPECT_EQ(pixel(l, x, y), !fileBit(rows, rowBytes, y, p)) << "bit " << p << " row " << y;
        }
}

// ---- JC4 ---------------------------------------------------------------------

TEST(StaubliJc4, SingleFile)
{
    // Sixteen characters, as many as the blank-padded names elsewhere come to, so the description
    // must return the name whole with no padding.
    const std::string name = "SATIN-SIXTEEN-AB";
    Bytes rows = headRows(2688, 7, 1344, false, pattern);
    Load l = loadBytes(kJc4, "satin.jc4", jc4(2688, 7, rows, name));
    expectProbe(l, 2688, 7);
    EXPECT_EQ(l.description, "\ndesign: " + name);
    EXPECT_EQ(l.cmap[0], 0);
    expectDesign(l, 7, pattern);
    // The same file in three bands must give the same pixels: reading has to continue where the
    // previous band stopped.
    Load bands = loadBytes(kJc4, "satin.jc4", jc4(2688, 7, rows, name), 1, 3);
    expectDesign(bands, 7, pattern);

    // Column 1344 (second module) comes from file bit 12.
    l = loadBytes(kJc4, "one.jc4", jc4(2688, 2, oneBitRows(2688, 2, 12)));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(setColumns(l, 0), std::vector<int>{1344});
    EXPECT_TRUE(setColumns(l, 1).empty());

    // A single file a few bytes short: no sibling is read for the missing pick.
    Bytes three = jc4(1344, 3, headRows(1344, 3, 1344, false, pattern));
    // The file is 64 + 3 * 168 = 568 bytes and is cut to 558. That still exceeds the 504 row
    // bytes, so the probe accepts it and the shortage shows only when the band is read.
    Bytes cut(three.begin(), three.end() - 10);
    // x.jc5 is the name that counting up the last digit of x.jc4 would give, and it holds a
    // complete design. A loader that took the file for part of a set would read it and wrongly
    // succeed.
    l = loadSet(kJc4, {{"x.jc4", cut}, {"x.jc5", three}}, "x.jc4");
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, KLOAD_CANNOT_OPEN);

    // Upper-case JC4.02 is no part name: read alone.
    l = loadBytes(kJc4, "DESIGN.JC4.02", jc4(1344, 3, headRows(1344, 3, 1344, false, pattern)));
    expectProbe(l, 1344, 3, 1);
    expectDesign(l, 3, pattern);
}

TEST(StaubliJc4, NumberedParts)
{
    // 18,000 picks of 168 bytes; part 01 holds 1,500,050 bytes of them, so
    // pick 8929 straddles the parts, and part 02 is over 1,449,999 bytes.
    const int hooks = 1344, rowBytes = 168, picks = 18000;
    const size_t split = 1500050;
    Bytes rows(size_t(rowBytes) * picks);
    // The value depends on the byte's position in the whole design and differs between
    // neighbouring rows, so a row read from a wrong offset does not look right by chance.
    for (size_t i = 0; i < rows.size(); i++) rows[i] = uint8_t(i * 7 + i / 997);
    // Part 01 alone carries the row data length of the whole design; part 02 says 0. Opening part
    // 02 must therefore fetch the size from part 01.
    Bytes one = jc4Header(hooks, uint32_t(rows.size()));
    one.insert(one.end(), rows.begin(), rows.begin() + long(split));
    Bytes two = jc4Header(hooks, 0);
    two.insert(two.end(), rows.begin() + long(split), rows.end());
    ASSERT_GT(two.size(), 1449999u);
    fixtures::Set set = {{"DESIGN.jc4.01", one}, {"DESIGN.jc4.02", two}};

    std::vector<bool> all(hooks, true);
    std::vector<uint32_t> bitOf(hooks);
    // headColumn gives the column for a bit; this stores the reverse, so the check can go through
    // the output column by column.
    for (uint32_t p = 0; p < uint32_t(hooks); p++) bitOf[headColumn(p, 1344, 1, false)] = p;
    for (const char *member : {"DESIGN.jc4.02", "DESIGN.jc4.01"})
        for (int bands : {1, 7}) {
            SCOPED_TRACE(::testing::Message() << member << ", " << bands << " bands");
            Load l = loadSet(kJc4, set, member, 1, bands);
            // Character 12 is the last digit of the part number, so firstPart is expected only for
            // 01.
            expectProbe(l, hooks, picks, member[12] == '1' ? 1 : 0);
            ASSERT_EQ(l.bandStatus, 0);
            // Counted from 0, row 8928 starts at byte 8928 * 168 = 1,499,904. Its first 146 bytes
            // end part 01 and the other 22 open part 02, so a header skipped wrongly there shifts
            // row 8929 and the rows after it.
            for (int y : {0, 8928, 8929, 8930, picks - 1}) {
                int wrong = 0;
                // Equality is the error here, because a 0 bit in the file is a set pixel.
                for (int x = 0; x < hooks; x++)
                    if (pixel(l, x, y) == fileBit(rows, rowBytes, y, bitOf[size_t(x)])) wrong++;
                EXPECT_EQ(wrong, 0) << "pick " << y;
            }
        }

    // A last part too small for the design is refused by its size.
    set.push_back({"DESIGN.jc4.03", Bytes(500000, 0)});
    EXPECT_EQ(loadSet(kJc4, set, "DESIGN.jc4.03", 0).status, KLOAD_NOT_FORMAT);
    // Rows beyond the last part: 3.
    fixtures::Set cut = {{"DESIGN.jc4.01", one}};
    // Part 01 is large enough to be accepted as a member of a set, so the probe succeeds and the
    // failure comes from the band, which needs part 02.
    Load l = loadSet(kJc4, cut, "DESIGN.jc4.01");
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, KLOAD_CANNOT_OPEN);
}

// A tall design read in one or two bands, its file cut short after the
// header was read and before the rows are: rows up to the cut come as
// written (the row it falls in as far as it was read), the rest clear, and
// the band still succeeds. The cuts fall in a later piece of the first
// thread's rows, at the first byte of a worker's and inside the last one's.
TEST(StaubliJc4, TallFileCutWhileRead)
{
    const int hooks = 1344, rowBytes = 168, picks = 10001;
    Bytes rows(size_t(rowBytes) * picks);
    for (size_t i = 0; i < rows.size(); i++) rows[i] = uint8_t(i * 13 + i / 1013);
    std::vector<uint32_t> bitOf(hooks);
    for (uint32_t p = 0; p < uint32_t(hooks); p++) bitOf[headColumn(p, 1344, 1, false)] = p;
    struct Form {
        int loader;
        const char *name;
        Bytes file;
        // Number of bytes before the rows, added to the cut position because the network form has
        // no header at all.
        size_t header;
    } forms[] = {
        {kJc4, "tall.jc4", jc4(hooks, picks, rows), 64},
        {kNetwork, "TALL.1344", rows, 0},
    };
    const int64_t all = int64_t(rows.size());
    struct Cut {
        // Row bytes left in the file after the cut. The entries with all of them truncate to the
        // same length and serve as the uncut control.
        int64_t valid;
        int bands;
    } cuts[] = {{all, 1}, {all, 2}, {2000 * rowBytes + 77, 1}, {3332 * rowBytes, 1}, {9000 * rowBytes + 5, 1},
                {9000 * rowBytes + 5, 2}};
    for (const Form &f : forms)
        for (const Cut &c : cuts) {
            SCOPED_TRACE(::testing::Message() << f.name << ", " << c.valid << " bytes, " << c.bands << " bands");
            TempDir dir;
            std::string path = dir.file(f.name);
            ASSERT_TRUE(testsupport::writeFile(path, f.file));
            // The loader functions are called directly instead of through loadPath, because the
            // file has to be shortened between the probe and the first band.
            returnLoaderFunctions(f.loader, path.c_str());
            unsigned char type = 2, bottomUp = 0, firstPart = 0, cmap[768];
            int w = 0, h = 0, xr, yr, mx, my;
            char desc[500];
            ASSERT_EQ(getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bottomUp,
                                   &firstPart, 1),
                      0);
            ASSERT_EQ(h, picks);
            // Must come after the probe and before any band: cut earlier, the network file would
            // yield another pick count and the JC4 file could fail its size test.
            ASSERT_EQ(truncate(path.c_str(), off_t(f.header) + c.valid), 0);
            // A filler that is neither all set nor all clear, so rows the loader forgets to clear
            // behind the cut are noticed.
            Bytes pixels(rows.size(), 0xCD);
            // With two bands the 10001 picks split into 5000 and 5001, so the odd pick goes to the
            // second band and no row is left out.
            int first = picks / c.bands;
            EXPECT_EQ(getLoadBand()(pixels.data(), first, rowBytes), 0);
            if (c.bands == 2) {
                EXPECT_EQ(getLoadBand()(pixels.data() + size_t(first) * rowBytes, picks - first, rowBytes), 0);
            }
            getEndLoad()();
            int wrong = 0;
            for (int y = 0; y < picks; y++)
                for (int x = 0; x < hooks; x++) {
                    uint32_t bit = bitOf[size_t(x)];
                    // Decided byte by byte, not by row. With 2000 rows and 77 bytes left, row 2000
                    // still delivers the columns fed by its file bits 0 to 615, and the rest of
                    // that row is expected clear.
                    bool read = int64_t(y) * rowBytes + bit / 8 < c.valid;
                    bool want = read && !fileBit(rows, rowBytes, y, bit);
                    bool got = (pixels[size_t(y) * rowBytes + size_t(x / 8)] >> (7 - x % 8)) & 1;
                    if (got != want && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << x << ", " << y;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST(StaubliJc4, PartNumbersCarry)
{
    // 12 parts of one pick each: part 09 is followed by 10. The last part,
    // named, is long enough for the whole design.
    const int picks = 12;
    Bytes rows = headRows(1344, picks, 1344, false, pattern);
    fixtures::Set set;
    for (int i = 0; i < picks; i++) {
        // As in a real set of this kind here, the first header holds the length of all 12 picks
        // and the others hold 0.
        Bytes b = jc4Header(1344, i == 0 ? uint32_t(rows.size()) : 0);
        b.insert(b.end(), rows.begin() + long(i) * 168, rows.begin() + long(i + 1) * 168);
        char name[16];
        snprintf(name, sizeof name, "w.jc4.%02d", i + 1);
        // The named part has to pass the size test for the whole design, so it grows to 64 + 2016
        // = 2080 bytes. Just its first 168 row bytes belong to the design; the zeros behind them
        // would show as set pixels if they were read in place of other parts.
        if (i == picks - 1) b.resize(64 + 168 * picks, 0);
        set.push_back({name, b});
    }
    Load l = loadSet(kJc4, set, "w.jc4.12", 1, 5);
    expectProbe(l, 1344, picks, 0);
    expectDesign(l, picks, pattern);
}

TEST(StaubliJc4, Refused)
{
    Bytes rows = headRows(1344, 4, 1344, false, pattern);
    // Each case changes one byte of an otherwise valid file, so the refusal can come from nothing
    // else.
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = jc4(1344, 4, rows);
        b[at] = v;
        return b;
    };
    // Promises 1,680,000 row bytes, more than either file built from it holds. At 1,000,000 bytes
    // that is refused as a short single file, while at 1,450,000 the shortage is accepted because
    // the rest may be in further parts.
    Bytes bigHeader = jc4Header(1344, 168 * 10000);
    Bytes million = bigHeader, overLimit = bigHeader, shortFile = jc4(1344, 4, rows);
    // 736 bytes become 671, one less than the 672 row bytes the header names. Removing just the 64
    // bytes of a header's length would not fall below that limit.
    shortFile.resize(shortFile.size() - 65); // the size test counts the header
    million.resize(1000000, 0);
    overLimit.resize(1450000, 0);
    struct Case {
        const char *what;
        Bytes file;
        int status;
    } cases[] = {
        {"byte 34 = 81", with(34, 81), KLOAD_NOT_FORMAT},
        {"byte 35 = 3", with(35, 3), KLOAD_NOT_FORMAT},
        {"byte 36 = 19", with(36, 19), KLOAD_NOT_FORMAT},
        {"name byte above 127", with(9, 0x80), KLOAD_NOT_FORMAT},
        {"hooks of no module", jc4(1000, 4, Bytes(500, 0)), KLOAD_NOT_FORMAT},
        {"hooks 0", jc4(0, 4, Bytes(500, 0)), KLOAD_NOT_FORMAT},
        {"hooks 65,535", fixtures::make("staubli-hooks65535.jc4"), KLOAD_NOT_FORMAT},
        {"row data 2^32 - 1", fixtures::make("staubli-rowdata-max.jc4"), KLOAD_NOT_FORMAT},
        {"no picks", jc4(1344, 0, Bytes()), KLOAD_NOT_FORMAT},
        {"short single file", shortFile, KLOAD_NOT_FORMAT},
        {"1,000,000 bytes promising more", million, KLOAD_NOT_FORMAT},
        {"header cut", Bytes(rows.begin(), rows.begin() + 63), KLOAD_CANNOT_OPEN},
        {"1,450,000 bytes: a part of a set", overLimit, KLOAD_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Mode 0 is enough, as only the status of the probe is compared.
        EXPECT_EQ(loadBytes(kJc4, "x.jc4", c.file, 0).status, c.status);
    }
    // A path that cannot be opened reports KLOAD_CANNOT_OPEN, which callers can tell apart from a
    // file of another format.
    EXPECT_EQ(loadPath(kJc4, "/nonexistent/x.jc4").status, KLOAD_CANNOT_OPEN);
}

// ---- JC4 email -----------------------------------------------------------------

TEST(StaubliJc4Email, PartsUnderInsertedCharacters)
{
    const int picks = 9;
    Bytes rows = headRows(1344, picks, 1344, false, pattern);
    Bytes header = jc4Header(1344, uint32_t(rows.size()), "EMAIL");
    // Half-open range of row bytes, so the end of one slice is the start of the next and nothing
    // is lost or doubled.
    auto slice = [&](size_t a, size_t b) { return Bytes(rows.begin() + long(a), rows.begin() + long(b)); };
    // 500 and 400 bytes: picks straddle the parts.
    struct Case {
        const char *what;
        fixtures::Set set;
        const char *member;
    } cases[] = {
        {"SET, SETB, SETC",
         {{"SET.jc4", jc4Email(1, 3, header, slice(0, 500))},
          {"SETB.jc4", jc4Email(2, 3, header, slice(500, 900))},
          {"SETC.jc4", jc4Email(3, 3, header, slice(900, rows.size()))}},
         "SET.jc4"},
        {"SET2, SET3 after a digit",
         {{"SET.dat", jc4Email(1, 3, header, slice(0, 500))},
          {"SET2.dat", jc4Email(2, 3, header, slice(500, 900))},
          {"SET3.dat", jc4Email(3, 3, header, slice(900, rows.size()))}},
         "SET.dat"},
        {"SET1 -> SET2 without an inserted character",
         {{"SET1.JC4", jc4Email(1, 2, header, slice(0, 500))}, {"SET2.JC4", jc4Email(2, 2, header, slice(500, rows.size()))}},
         "SET1.JC4"},
        {"second part found ignoring case, the third in its spelling",
         {{"set.Dat", jc4Email(1, 3, header, slice(0, 500))},
          {"SET2.DAT", jc4Email(2, 3, header, slice(500, 900))},
          {"SET3.DAT", jc4Email(3, 3, header, slice(900, rows.size()))}},
         "set.Dat"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load l = loadSet(kEmail, c.set, c.member, 1, 2);
        expectProbe(l, 1344, picks);
        // The name is kept padded with blanks to 16 characters.
        EXPECT_EQ(l.description, "\ndesign: EMAIL           ");
        expectDesign(l, picks, pattern);
    }
    // The third part missing: 3.
    fixtures::Set two = {cases[0].set[0], cases[0].set[1]};
    // The first envelope still announces three parts, so the band must fail and not deliver a
    // design with its end left out.
    EXPECT_EQ(loadSet(kEmail, two, "SET.jc4").bandStatus, KLOAD_CANNOT_OPEN);
}

TEST(StaubliJc4Email, Refused)
{
    Bytes rows = headRows(1344, 2, 1344, false, pattern);
    Bytes header = jc4Header(1344, uint32_t(rows.size()));
    // Offsets count from the start of the envelope: byte 33 is the part's number, byte 34 the
    // number of parts, and the JC4 header begins at 512.
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = jc4Email(1, 1, header, rows);
        b[at] = v;
        return b;
    };
    Bytes cut = jc4Email(1, 1, header, rows);
    // Envelope and header need 512 + 64 = 576 bytes. At 570 the envelope is whole but the header
    // is not, which is a read failure and not a format mismatch.
    cut.resize(570);
    struct Case {
        const char *what;
        const char *name;
        Bytes file;
        int status;
    } cases[] = {
        {"valid", "a.jc4", jc4Email(1, 1, header, rows), KLOAD_OK},
        {"later part (byte 33 = 2)", "a.jc4", with(33, 2), KLOAD_NOT_FORMAT},
        {"no C", "a.jc4", with(0, 'D'), KLOAD_NOT_FORMAT},
        {"0 parts", "a.jc4", with(34, 0), KLOAD_NOT_FORMAT},
        {"26 parts", "a.jc4", with(34, 26), KLOAD_NOT_FORMAT},
        {"JC4 byte 34 = 81", "a.jc4", with(512 + 34, 81), KLOAD_NOT_FORMAT},
        {"other suffix", "a.jc5", jc4Email(1, 1, header, rows), KLOAD_NOT_FORMAT},
        {"suffix digit", "a.JC4", jc4Email(1, 1, header, rows), KLOAD_OK},
        {"envelope cut", "a.jc4", Bytes(511, 'C'), KLOAD_CANNOT_OPEN},
        {"header cut", "a.jc4", cut, KLOAD_CANNOT_OPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadBytes(kEmail, c.name, c.file, 0).status, c.status);
    }
}

// ---- JC4 network and loom ----------------------------------------------------

TEST(StaubliJc4Network, HookCountFromTheName)
{
    // 150 bytes a row: not above 167, so the columns are in file order.
    Bytes rows = headRows(1200, 100, 0, false, pattern);
    // There is no header, so the picks follow from the size: 15000 bytes at 150 a row are 100.
    ASSERT_EQ(rows.size(), 15000u);
    Load l = loadBytes(kNetwork, "PATTERN.1200", rows);
    expectProbe(l, 1200, 100);
    EXPECT_EQ(l.description, " ");
    EXPECT_EQ(l.cmap[0], 0);
    expectDesign(l, 100, pattern);

    // 2688 hooks are 336 bytes a row, above the 167 limit, so the rows are built and read in
    // module order. The name also shows that a plus sign may stand before the hook count.
    Bytes wide = headRows(2688, 3, 1344, false, pattern);
    expectDesign(loadBytes(kNetwork, "PATTERN+2688", wide, 1, 2), 3, pattern);
    // 1201 hooks: 151 bytes a row for the size, the picks and the reading.
    Bytes odd = headRows(1201, 4, 0, false, pattern);
    l = loadBytes(kNetwork, "odd.1201", odd);
    expectProbe(l, 1201, 4);
    expectDesign(l, 4, pattern);

    // 15001 bytes are not a whole number of 150-byte rows.
    Bytes plus1 = rows;
    plus1.push_back(0);
    // Several entries have sizes that divide evenly, so the hook count itself is refused: 39 hooks
    // give 5 bytes a row and 78 rows, and 262141 give 32768 bytes and 2 rows. 150 bytes for 1200
    // hooks would be a single pick. The 20-digit number does not fit 64 bits and must not wrap
    // round to an acceptable count.
    struct Case {
        const char *name;
        Bytes file;
    } refused[] = {
        {"PATTERN.1200", plus1}, {"PATTERN.39", Bytes(39 * 10, 0)}, {"PATTERN.1200", Bytes(150, 0)},
        {"PATTERN.2", Bytes(100, 0)}, {"PATTERN.12a0", rows}, {"PATTERN", rows}, {"1200", rows},
        {"P.262141", Bytes(32768 * 2, 0)}, {"P.99999999999999999999", rows},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadBytes(kNetwork, c.name, c.file, 0).status, KLOAD_NOT_FORMAT);
    }
}

TEST(StaubliJc4Loom, ColumnOrder)
{
    // Built with module 0, which leaves the columns in file order. 96 hooks are no multiple of any
    // module, yet this loader takes them.
    Bytes rows = headRows(96, 5, 0, false, pattern);
    Bytes file = jc4Header(96, uint32_t(rows.size()));
    file.insert(file.end(), rows.begin(), rows.end());
    Load l = loadBytes(kLoom, "design.oom", file);
    expectProbe(l, 96, 5);
    EXPECT_EQ(l.description, " ");
    expectDesign(l, 5, pattern);

    // The size must match header and rows exactly; one byte more or less is refused, whereas the
    // JC4 loader accepts a file that is a few bytes short.
    Bytes plus = file, minus = file;
    plus.push_back(0);
    minus.pop_back();
    Bytes odd = file;
    odd[1] = 100; // hooks 100: not whole bytes
    Bytes none = jc4Header(96, 0);
    for (const Bytes &b : {plus, minus, odd, none}) EXPECT_EQ(loadBytes(kLoom, "d.oom", b, 0).status, KLOAD_NOT_FORMAT);
}

// ---- JC3 ---------------------------------------------------------------------

TEST(StaubliJc3, SingleFiles)
{
    for (int hooks : {1344, 2688, 4032}) {
        SCOPED_TRACE(hooks);
        // The true argument builds the modules one after another, unlike the interleaved JC4 rows.
        // One, two and three modules are tried.
        Bytes rows = headRows(hooks, 6, 1344, true, pattern);
        Load l = loadBytes(kJc3, "card.jc3", jc3(std::to_string(hooks), "6", "0", rows), 1, 2);
        expectProbe(l, hooks, 6);
        EXPECT_EQ(l.description, "\ndesign: CARD            \n head type: 1344");
        EXPECT_EQ(l.cmap[0], 0);
        expectDesign(l, 6, pattern);
    }
    // Modules one after another: column 1344 from bit 1344, column 1 from bit 96.
    for (auto c : {std::make_pair(1344u, 1344), std::make_pair(96u, 1)}) {
        Load l = loadBytes(kJc3, "card.jc3", jc3("2688", "2", "0", oneBitRows(2688, 2, c.first)));
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(setColumns(l, 0), std::vector<int>{c.second});
    }
    // Rows the file lacks stay clear.
    Bytes rows = headRows(1344, 6, 1344, true, pattern);
    // The header promises 8 picks and the file holds 6. Unlike a short JC4 file the band succeeds,
    // which expectDesign checks through bandStatus.
    Load l = loadBytes(kJc3, "card.jc3", jc3("1344", "8", "0", rows));
    expectDesign(l, 6, pattern);
    EXPECT_TRUE(setColumns(l, 6).empty());
    EXPECT_TRUE(setColumns(l, 7).empty());
}

TEST(StaubliJc3, NumberedParts)
{
    Bytes rows = headRows(1344, 7, 1344, true, pattern);
    // Every part repeats the pick count of the whole design and the 3 picks per part. With those
    // two numbers a reader can tell which part holds a pick: pick 6 is 6 / 3 = 2 parts after the
    // first.
    auto part = [&](int from, int to) {
        return jc3("1344", "7", "3", Bytes(rows.begin() + from * 168, rows.begin() + to * 168));
    };
    fixtures::Set set = {{"CARD.jc3.01", part(0, 3)}, {"CARD.jc3.02", part(3, 6)}, {"CARD.jc3.03", part(6, 7)}};
    for (const char *member : {"CARD.jc3.02", "CARD.jc3.01"}) {
        SCOPED_TRACE(member);
        Load l = loadSet(kJc3, set, member, 1, 3);
        // Character 10 is the last digit of the part number.
        expectProbe(l, 1344, 7, member[10] == '1');
        expectDesign(l, 7, pattern);
    }
    // Without part 03 the seventh pick has no source, so the set fails although a short single
    // file would not.
    set.pop_back();
    EXPECT_EQ(loadSet(kJc3, set, "CARD.jc3.01").bandStatus, KLOAD_CANNOT_OPEN);
    // Picks per part must be at least 1 in a set.
    fixtures::Set zero = {{"CARD.jc3.01", jc3("1344", "7", "0", rows)}};
    EXPECT_EQ(loadSet(kJc3, zero, "CARD.jc3.01", 0).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadSet(kJc3, {{"CARD.jc3.01", jc3("1344", "7", "-2", rows)}}, "CARD.jc3.01", 0).status,
              KLOAD_NOT_FORMAT);
}

TEST(StaubliJc3, Refused)
{
    Bytes rows = headRows(1344, 2, 1344, true, pattern);
    Bytes notB = jc3("1344", "2", "0", rows);
    notB[0] = 'A';
    // The cut header also has the wrong first letter, yet it must report KLOAD_CANNOT_OPEN: a
    // header that cannot be read in full is reported before its contents are judged.
    struct Case {
        const char *what;
        Bytes file;
        int status;
    } cases[] = {
        {"hooks 1536", jc3("1536", "2", "0", Bytes(384, 0)), KLOAD_NOT_FORMAT},
        {"hooks 0", jc3("0", "2", "0", rows), KLOAD_NOT_FORMAT},
        {"hooks -1344", jc3("-134", "2", "0", rows), KLOAD_NOT_FORMAT},
        {"picks 1", jc3("1344", "1", "0", rows), KLOAD_NOT_FORMAT},
        {"picks 262141", jc3("1344", "262141", "0", rows), KLOAD_NOT_FORMAT},
        {"no B", notB, KLOAD_NOT_FORMAT},
        {"header cut", Bytes(notB.begin(), notB.begin() + 511), KLOAD_CANNOT_OPEN},
        {"blanks and a sign before a number", jc3("1344", "   +2", "0", rows), KLOAD_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadBytes(kJc3, "c.jc3", c.file, 0).status, c.status);
    }
}

// ---- JC5 ---------------------------------------------------------------------

TEST(StaubliJc5, Sections)
{
    std::vector<Section> two = {{1000, "a"}, {300, "b"}};
    Bytes rows = jc5Rows(two, 5, pattern);
    // Each section is padded to whole bytes: 1000 hooks take 125 and 300 take 38, together 163 a
    // row. The delivered picture has no such padding, so its width is 1300.
    ASSERT_EQ(rows.size(), 5u * 163);
    Load l = loadBytes(kJc5, "card.jc5", jc5(jc5Header(5), two, rows), 1, 2);
    expectProbe(l, 1300, 5);
    EXPECT_EQ(l.description, "\nStaubli JC5 v1.2\nCARD\n1000(a) 300(b) ");
    EXPECT_EQ(l.cmap[0], 0);
    expectDesign(l, 5, pattern);
    // The second section starts at file bit 1000 + 0 padding... of its own byte.
    Bytes one(5 * 163, 0);
    // In JC5 rows a 1 sets the pixel, the reverse of JC4, hence the rows of zeros around it. Byte
    // 125, lowest bit, is the first hook of section b.
    one[1000 / 8] = 1; // section b, hook 0: column 1000
    l = loadBytes(kJc5, "card.jc5", jc5(jc5Header(5), two, one));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(setColumns(l, 0), std::vector<int>{1000});

    // One section of whole bytes is copied straight.
    std::vector<Section> plain = {{48, "main"}};
    l = loadBytes(kJc5, "plain.jc5", jc5(jc5Header(4), plain, jc5Rows(plain, 4, pattern)));
    expectProbe(l, 48, 4);
    // With a single section the description carries no list of sections.
    EXPECT_EQ(l.description, "\nStaubli JC5 v1.2\nCARD");
    expectDesign(l, 4, pattern);

    // 25 sections: the table grows; the description keeps 259 characters.
    std::vector<Section> many;
    // The widths run from 5 to 29 and add up to 425. Most of them are not whole bytes, so the
    // joints fall inside output bytes and test the shifting of bits.
    for (int i = 0; i < 25; i++) many.push_back({uint32_t(5 + i), "section-" + std::to_string(i)});
    l = loadBytes(kJc5, "many.jc5", jc5(jc5Header(3), many, jc5Rows(many, 3, pattern)));
    expectProbe(l, 25 * 5 + 300, 3);
    EXPECT_EQ(l.description.size(), 259u);
    EXPECT_EQ(l.description.substr(0, 36), "\nStaubli JC5 v1.2\nCARD\n5(section-0) ");
    expectDesign(l, 3, pattern);
}

TEST(StaubliJc5, Descriptors)
{
    std::vector<Section> s = {{16, "a"}};
    Bytes rows = jc5Rows(s, 3, pattern);
    // The extra descriptors stand behind the valid ones, so the loader has to step over each by
    // its stated length to find the sections at all.
    std::vector<Descriptor> h = jc5Header(3);
    h.push_back({7, be32(1)});
    h.push_back({1, Bytes(200, 'n')}); // too long a name: the first stays
    h.push_back({9, Bytes(12000, 0)});  // long data is passed over
    // The loader reports unknown descriptors on standard output, which has to be captured before
    // the load.
    testing::internal::CaptureStdout();
    std::vector<Section> withOther = s;
    Bytes file = jc5(h, s, rows);
    Load l = loadBytes(kJc5, "d.jc5", file);
    std::string out = testing::internal::GetCapturedStdout();
    expectProbe(l, 16, 3);
    EXPECT_EQ(l.description, "\nStaubli JC5 v1.2\nCARD");
    expectDesign(l, 3, pattern);
    // The message is checked in two pieces because the path between them is a temporary directory
    // that changes from run to run.
    EXPECT_NE(out.find("JC5: Unknown descriptor 7 in file "), std::string::npos) << out;
    EXPECT_NE(out.find("d.jc5!\n"), std::string::npos) << out;

    // An unknown section descriptor is reported without a line end.
    Bytes other = jc5(jc5Header(3), {}, Bytes());
    // Drops the last word, so that the tail below can bring its own section descriptor count.
    other.resize(other.size() - 4);
    // Big-endian words: 2 descriptors; type 5 with no data; then type 100 with 9 bytes of data,
    // made up of a zero word, the hook count 16 and the name a.
    const uint8_t sectionsTail[] = {0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 9,
                                    0, 0, 0, 0, 0, 0, 0, 16, 'a'};
    other.insert(other.end(), std::begin(sectionsTail), std::end(sectionsTail));
    other.insert(other.end(), rows.begin(), rows.end());
    testing::internal::CaptureStdout();
    l = loadBytes(kJc5, "o.jc5", other);
    out = testing::internal::GetCapturedStdout();
    // Compared in full, so an added line end or a second message would fail.
    EXPECT_EQ(out, "JC5: Unknown descriptor 5!");
    expectDesign(l, 3, pattern);
}

TEST(StaubliJc5, NumberedParts)
{
    std::vector<Section> s = {{1000, "a"}, {300, "b"}};
    Bytes rows = jc5Rows(s, 7, pattern);
    // Each part is a complete JC5 file with its own header and section table, and its header names
    // all 7 picks. The loader has to skip those tables anew in every part before it reaches the
    // rows.
    auto part = [&](uint32_t format, int from, int to) {
        return jc5(jc5Header(7, format), s, Bytes(rows.begin() + from * 163, rows.begin() + to * 163));
    };
    // The upper 16 bits are 1 here; the 257 used further down is 0x0101, whose upper half is 0.
    const uint32_t setFormat = 0x10101;
    // The third part is named in lower case on purpose: it must be found although the member
    // opened is spelled with a capital J.
    fixtures::Set set = {{"CARD.J01", part(setFormat, 0, 3)}, {"CARD.J02", part(setFormat, 3, 5)},
                         {"CARD.j03", part(setFormat, 5, 7)}};
    for (const char *member : {"CARD.J02", "CARD.J01"}) {
        SCOPED_TRACE(member);
        Load l = loadSet(kJc5, set, member, 1, 4);
        // Character 7 is the last digit of the part number.
        expectProbe(l, 1300, 7, member[7] == '1');
        expectDesign(l, 7, pattern);
    }
    // Only a format word with 1 in its upper 16 bits makes a set.
    fixtures::Set plain = {{"CARD.J01", part(257, 0, 3)}, {"CARD.J02", part(257, 3, 7)}};
    EXPECT_EQ(loadSet(kJc5, plain, "CARD.J02", 0).status, KLOAD_NOT_FORMAT);
    // A later part without the signature: 3.
    fixtures::Set bad = set;
    // Spoils the signature of the second part. The probe of the first part does not see it, so the
    // error appears while the rows are read.
    bad[1].bytes[0] = 0;
    EXPECT_EQ(loadSet(kJc5, bad, "CARD.J01").bandStatus, KLOAD_CANNOT_OPEN);
}

TEST(StaubliJc5, Refused)
{
    std::vector<Section> s = {{16, "a"}};
    Bytes rows = jc5Rows(s, 3, pattern);
    // One more than the 256 accepted in the last case of the table, which marks the limit from
    // both sides.
    std::vector<Descriptor> many(257, Descriptor{4, be32(0)});
    Bytes badSig = jc5(jc5Header(3), s, rows);
    badSig[1] = 0xFF;
    Bytes longSection = jc5(jc5Header(3), {{16, std::string(10000, 'x')}}, rows);
    struct Case {
        const char *what;
        Bytes file;
        int status;
    } cases[] = {
        {"257 header descriptors", jc5(many, s, rows), KLOAD_NOT_FORMAT},
        {"a section of 0 hooks", jc5(jc5Header(3), {{16, "a"}, {0, "b"}}, rows), KLOAD_NOT_FORMAT},
        {"sections past the limit", fixtures::make("staubli-sum.jc5"), KLOAD_NOT_FORMAT},
        {"one hook", jc5(jc5Header(3), {{1, "a"}}, Bytes(3, 0)), KLOAD_NOT_FORMAT},
        {"no sections", jc5(jc5Header(3), {}, rows), KLOAD_NOT_FORMAT},
        {"1 pick", jc5(jc5Header(1), s, rows), KLOAD_NOT_FORMAT},
        {"262,141 picks", jc5(jc5Header(262141), s, rows), KLOAD_NOT_FORMAT},
        {"section descriptor of 10,000 bytes", longSection, KLOAD_NOT_FORMAT},
        {"signature", badSig, KLOAD_NOT_FORMAT},
        {"cut in a descriptor", fixtures::make("staubli-cut.jc5"), KLOAD_CANNOT_OPEN},
        {"256 header descriptors", jc5(std::vector<Descriptor>(256, Descriptor{2, be32(3)}), s, rows), KLOAD_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadBytes(kJc5, "r.jc5", c.file, 0).status, c.status);
    }
}

// ---- ZC5 ---------------------------------------------------------------------

struct Zc5Env {
    // Points the ZC5 loader at a private temporary folder and a gzip command for the life of the
    // object. The folder is a member, so it exists before the constructor names it, and the
    // destructor withdraws both settings before the folder object itself goes.
    TempDir tmp;
    Zc5Env(const char *gzip = "gzip")
    {
        llibSetTmpDir(tmp.path().c_str());
        llibSetGzipCommand(gzip);
    }
    ~Zc5Env()
    {
        llibSetTmpDir(nullptr);
        llibSetGzipCommand(nullptr);
    }
};

// Splits the log into arguments, each ended by a zero byte. The list starts with one open string
// and every zero opens another, so the last one is empty and is dropped; an empty log gives no
// arguments.
std::vector<std::string> loggedArgs(const std::string &log)
{
    std::vector<unsigned char> b = testsupport::readFile(log);
    std::vector<std::string> out(1);
    for (unsigned char c : b)
        if (c == 0)
            out.emplace_back();
        else
            out.back() += char(c);
    out.pop_back();
    return out;
}

TEST(StaubliZc5, UnpackedByGzip)
{
    Zc5Env env;
    std::vector<Section> two = {{1000, "a"}, {300, "b"}};
    Bytes packed = gzip(jc5(jc5Header(4), two, jc5Rows(two, 4, pattern)));
    TempDir dir;
    // A shell would change or split this name at the quote, the dollar sign, the backticks and the
    // semicolon. It has to reach gzip unchanged as one argument.
    const std::string path = dir.file("a\"b $HOME `id`; x.zc5");
    ASSERT_TRUE(testsupport::writeFile(path, packed));
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Load l = loadPath(kZc5, path, mode, 2);
        expectProbe(l, 1300, 4);
        EXPECT_EQ(l.description, "\nStaubli JC5 v1.2\nCARD\n1000(a) 300(b) ");
        if (mode) expectDesign(l, 4, pattern);
        // The unpacked copy must be gone after a mere probe as well as after a full load.
        EXPECT_EQ(filesIn(env.tmp.path()), 0);
    }
    // Packed garbage: the probe of the unpacked file fails, nothing is left.
    ASSERT_TRUE(testsupport::writeFile(dir.file("g.ZC5"), gzip(Bytes(100, 7))));
    EXPECT_EQ(loadPath(kZc5, dir.file("g.ZC5")).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(filesIn(env.tmp.path()), 0);
}

TEST(StaubliZc5, CommandLine)
{
    Zc5Env env(FAKE_TOOL);
    TempDir dir;
    const std::string log = dir.file("args.log");
    setenv("FAKE_TOOL_LOG", log.c_str(), 1);
    const std::string path = dir.file("a\"b $HOME `id`; x.zc5");
    ASSERT_TRUE(testsupport::writeFile(path, gzip(Bytes(10, 1))));
    EXPECT_EQ(loadPath(kZc5, path).status, KLOAD_NOT_FORMAT); // fake_tool writes nothing
    std::vector<std::string> args = loggedArgs(log);
    // The first entry is the program; the path must arrive as a single argument with its special
    // characters intact.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[1], "-dc");
    EXPECT_EQ(args[2], path);

    // Not gzip, or not named .zc5: no call.
    remove(log.c_str());
    // gzip data begins with 0x1F 0x8B, so the second byte is wrong here.
    Bytes plain = {0x1F, 0x8C, 0, 0, 0, 0};
    ASSERT_TRUE(testsupport::writeFile(dir.file("p.zc5"), plain));
    EXPECT_EQ(loadPath(kZc5, dir.file("p.zc5")).status, KLOAD_NOT_FORMAT);
    ASSERT_TRUE(testsupport::writeFile(dir.file("p.zc6"), gzip(Bytes(10, 1))));
    EXPECT_EQ(loadPath(kZc5, dir.file("p.zc6")).status, KLOAD_NOT_FORMAT);
    // The opening bytes are right this time, but four bytes are too few to be accepted for
    // unpacking.
    ASSERT_TRUE(testsupport::writeFile(dir.file("s.zc5"), Bytes{0x1F, 0x8B, 8, 0}));
    EXPECT_EQ(loadPath(kZc5, dir.file("s.zc5")).status, KLOAD_NOT_FORMAT);
    EXPECT_TRUE(testsupport::readFile(log).empty());
    unsetenv("FAKE_TOOL_LOG");

    // No gzip command, or no temporary folder.
    llibSetGzipCommand(nullptr);
    EXPECT_EQ(loadPath(kZc5, path).status, KLOAD_NOT_FORMAT);
    llibSetGzipCommand("gzip");
    llibSetTmpDir(nullptr);
    EXPECT_EQ(loadPath(kZc5, path).status, KLOAD_NOT_FORMAT);
    // A command that cannot start.
    llibSetTmpDir(env.tmp.path().c_str());
    llibSetGzipCommand("/nonexistent/gzip");
    EXPECT_EQ(loadPath(kZc5, path).status, KLOAD_NOT_FORMAT);
    // A failed start must not leave its output file behind either.
    EXPECT_EQ(filesIn(env.tmp.path()), 0);
}

TEST(StaubliZc5, TwoThreadsAtOnce)
{
    TempDir dir;
    std::vector<Section> s = {{16, "a"}};
    // The designs have 3 and 4 picks, so a thread that received the other one's unpacked file
    // would show the wrong height.
    for (int i = 0; i < 2; i++)
        ASSERT_TRUE(testsupport::writeFile(dir.file("t" + std::to_string(i) + ".zc5"),
                                           gzip(jc5(jc5Header(3 + i), s, jc5Rows(s, 3 + i, pattern)))));
    Load got[2];
    auto run = [&](int i) {
        // Each thread has its own folder and its own settings. Either thread may withdraw its
        // settings while the other is still loading, so the test relies on them being kept per
        // thread.
        Zc5Env env;
        for (int k = 0; k < 4; k++) got[i] = loadPath(kZc5, dir.file("t" + std::to_string(i) + ".zc5"));
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    // Results are examined only after both joins; until then each thread writes its own element of
    // got and nothing reads them.
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        expectProbe(got[i], 16, 3 + i);
        expectDesign(got[i], 3 + i, pattern);
    }
}

// ---- 1858III -------------------------------------------------------------------

TEST(Staubli1858, Variants)
{
    struct Case {
        bool little;
        const char *description;
    } cases[] = {{false, "Staubli 1858III dobby"}, {true, "Changsu 1858III dobby"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        Bytes file = dobby1858(100, c.little, pattern);
        // 100 picks of 40 hooks are 500 bytes, followed by a trailer of 10.
        ASSERT_EQ(file.size(), 510u);
        // The pick count ends the trailer in two bytes, and their order tells the two variants
        // apart: 100 is 0x64 0x00 in the little-endian form and 0x00 0x64 in the other.
        EXPECT_EQ(file[508], c.little ? 0x64 : 0x00);
        Load l = loadBytes(k1858, "dobby.DB1", file, 1, 3);
        expectProbe(l, 40, 100);
        EXPECT_EQ(l.description, c.description);
        // The colour map still holds the value it had before the load, so this loader, unlike the
        // others tested for it, does not write one.
        EXPECT_EQ(l.cmap[0], 0xAB); // left alone
        expectDesign(l, 100, pattern);
    }
    Bytes trailer = dobby1858(100, false, pattern);
    Bytes size = trailer;
    size.push_back(0);
    Bytes small = dobby1858(2, false, pattern);
    // The loop changes one byte at a time, to show that each of the three is checked for itself.
    for (size_t at : {505u, 506u, 507u}) {
        Bytes b = trailer;
        b[at] = 1;
        EXPECT_EQ(loadBytes(k1858, "d.db1", b, 0).status, KLOAD_NOT_FORMAT) << "trailer byte " << at - 500;
    }
    EXPECT_EQ(loadBytes(k1858, "d.db1", size, 0).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadBytes(k1858, "d.db1", small, 0).status, KLOAD_NOT_FORMAT);
    // The content is the valid file from above, so the suffix alone causes the refusal.
    EXPECT_EQ(loadBytes(k1858, "d.db2", trailer, 0).status, KLOAD_NOT_FORMAT);
}

// ---- all ---------------------------------------------------------------------

TEST(Staubli, FixturesAndEnd)
{
    // Every fixture loads or is refused cleanly, whole or in bands, and no
    // load leaves a descriptor open.
    int before = openDescriptors();
    for (const fixtures::Fixture &f : fixtures::all()) {
        // rfind with position 0 tests for a prefix and does not search the rest of the name.
        if (f.name.rfind("staubli", 0) != 0) continue;
        SCOPED_TRACE(f.name);
        // The result is dropped on purpose: damaged fixtures may be refused, and what counts is
        // that the call returns and closes its files.
        for (int bands : {1, 2}) loadFixture(f.loader, f.name, 1, bands);
    }
    for (const fixtures::FixtureSet &s : fixtures::allSets()) {
        if (s.name.rfind("staubli", 0) != 0) continue;
        SCOPED_TRACE(s.name);
        // Some member of each set opens the whole of it.
        fixtures::Set set = fixtures::makeSet(s.name);
        // Not every member has to open the set; an email set, for instance, refuses its later
        // parts. At least one must load with its rows complete.
        int loaded = 0;
        for (const fixtures::Member &m : set) {
            Load l = loadSet(s.loader, set, m.name);
            loaded += l.status == 0 && l.bandStatus == 0;
        }
        EXPECT_GT(loaded, 0);
    }
    EXPECT_EQ(openDescriptors(), before);
    Load l = loadFixture(kJc4, "staubli-2688.jc4");
    expectDesign(l, 6, pattern);
    l = loadFixture(kNetwork, "staubli.1200");
    expectProbe(l, 1200, 4);
}

} // namespace
