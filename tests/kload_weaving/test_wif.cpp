// WIF weaving files: sections, contents flags, the drawdown of threading,
// tie-up and treadling or lift plan, and files written by weaving programs.
#include "fx_loom.h"
#include "heap_peak.h"
#include "kload.h"
#include "load_harness.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace loomfx;

namespace {

// Goes to loadPath as the first argument and, in the memory test, to returnLoaderFunctions, so the
// whole file exercises one loader.
const int kWif = 22;

// The counter is raised before use, so the first call writes w1 plus the suffix and no two calls
// in one run share a name. The suffix is joined without adding a dot, which lets a test ask for a
// name such as one ending in "xwif".
std::string freshFile(const std::string &suffix, const std::string &text)
{
    static int serial;
    return tempFile("w" + std::to_string(++serial) + suffix, asBytes(text));
}

// Mode 0 serves the tests that look at status, size or description; tests that call picture() or
// compare pixels keep mode 1. The suffix is a parameter because the loader is expected to judge
// the file name as well as the text.
Load loadText(const std::string &text, int mode = 1, int bands = 1, const std::string &suffix = ".wif")
{
    return loadPath(kWif, freshFile(suffix, text), mode, bands);
}

// The leftmost pixel is the highest bit of its byte. For x = 9 this reads byte 1 and shifts by 6,
// so the bit tested is 0x40.
bool pixel(const Load &l, int x, int y)
{
    return (l.row(y)[x / 8] >> (7 - x % 8)) & 1;
}

// Rows as strings of '#' and '.', pick 1 first.
std::vector<std::string> picture(const Load &l)
{
    std::vector<std::string> rows;
    for (int y = 0; y < l.height; y++) {
        std::string r;
        for (int x = 0; x < l.width; x++) r += pixel(l, x, y) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

std::vector<std::string> clearPicture(int w, int h)
{
    return std::vector<std::string>(size_t(h), std::string(size_t(w), '.'));
}

Section weaving(int shafts, int treadles)
{
    return {"WEAVING", {"Shafts=" + std::to_string(shafts), "Treadles=" + std::to_string(treadles)}};
}
Section warp(int n) { return {"WARP", {"Threads=" + std::to_string(n)}}; }
Section weft(int n) { return {"WEFT", {"Threads=" + std::to_string(n)}}; }

// ---- the reference drawdown ------------------------------------------------------

struct WifModel {
    // Section and key names are in lower case, because parseWif lowers whole lines. A section that
    // appears twice is merged, and a repeated key keeps its last value.
    std::map<std::string, std::map<std::string, std::string>> keys; // section -> key -> value
    // Holds the lines whose key is a plain number, in file order and with repeats kept, since
    // table() decides later whether a repeat replaces or adds. A key such as "-1" contains a
    // non-digit and does not get in here.
    std::map<std::string, std::vector<std::pair<long, std::vector<long>>>> lists;
};

// An empty value gives an empty list, since the first getline already fails. An item that is not a
// number becomes 0, which table() then drops, so "2=0" and "2=x" mean the same to the reference.
std::vector<long> itemsOf(const std::string &v)
{
    std::vector<long> out;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(std::atol(item.c_str()));
    return out;
}

// Reads the text on its own, without the loader, so that an expected picture does not depend on
// the code under test. A section stays current until the next header line, and a line without an
// equals sign is passed over.
WifModel parseWif(const std::string &text)
{
    WifModel m;
    std::stringstream ss(text);
    std::string line, section;
    while (std::getline(ss, line)) {
        // Files with CR LF line ends would otherwise keep a CR at the end of each value and of the
        // last item in a list.
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        // Lowering the whole line lets flag(), number() and table() look names up in lower case
        // only. The lambda takes unsigned char because tolower is undefined for negative values
        // other than EOF.
        std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
        if (line.empty()) continue;
        if (line[0] == '[') {
            // For "[warp]" the bracket is at index 5, so four characters are taken from index 1.
            // Text after the closing bracket is ignored.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The key is not trimmed: "Shafts =4" is stored as "shafts " with its blank, so number()
        // does not find it and returns 0. The refusal test expects the loader to be just as
        // strict.
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        m.keys[section][key] = value;
        // all_of is true for an empty key, so without the first test a line "=5" would be stored
        // as line number 0.
        if (!key.empty() && std::all_of(key.begin(), key.end(), ::isdigit))
            m.lists[section].push_back({std::atol(key.c_str()), itemsOf(value)});
    }
    return m;
}

// A missing section, a missing key and a negative value all come out as false. The key has to be
// given in lower case.
bool flag(const WifModel &m, const char *key)
{
    auto s = m.keys.find("contents");
    if (s == m.keys.end()) return false;
    auto k = s->second.find(key);
    if (k == s->second.end()) return false;
    // rfind with position 0 can match only at the start, so this is a prefix test: "yes" and "yes
    // please" both count, while "no", "off", "0" and "false" match none of the four words.
    for (const char *y : {"yes", "1", "on", "true"})
        if (k->second.rfind(y, 0) == 0) return true;
    return false;
}

// Returns 0 for a missing section, a missing key or a value that does not start with a number.
// referenceDrawdown relies on that 0 to fall back from warp threads to shafts.
long number(const WifModel &m, const char *section, const char *key)
{
    auto s = m.keys.find(section);
    if (s == m.keys.end() || !s->second.count(key)) return 0;
    return std::atol(s->second.at(key).c_str());
}

// Shaft sets (1-based) by line number; later lines of a number replace
// earlier ones unless add is set; items outside 1 to 8,192 dropped.
std::map<long, std::set<long>> table(const WifModel &m, const char *section, bool add)
{
    std::map<long, std::set<long>> t;
    auto s = m.lists.find(section);
    if (s == m.lists.end()) return t;
    for (const auto &line : s->second) {
        std::set<long> v;
        for (long i : line.second)
            if (i >= 1 && i <= 8192) v.insert(i);
        // A line without a usable item leaves no entry and does not clear an earlier one. Callers
        // test with count(), so "2=0" is treated exactly as if thread 2 had no line at all.
        if (v.empty()) continue;
        if (add)
            t[line.first].insert(v.begin(), v.end());
        else
            t[line.first] = v;
    }
    return t;
}

// Works out the picture pick by pick: first the set of raised shafts, then for each end whether
// one of its shafts is in that set. Width and height are returned through the references. Slow
// sets and maps are fine here, as the aim is a plain statement of the rules to hold the loader
// against.
std::vector<std::string> referenceDrawdown(const std::string &text, int &width, int &height)
{
    WifModel m = parseWif(text);
    long threads = number(m, "warp", "threads");
    // Without warp threads the number of shafts becomes the width, the same rule that
    // WidthIsTheWarpThreadsWhereverTheyStand checks in the loader.
    width = int(threads > 0 ? threads : number(m, "weaving", "shafts"));
    height = int(number(m, "weft", "threads"));
    bool lift = flag(m, "liftplan"), threadingDeclared = flag(m, "threading");
    bool treadlingDeclared = flag(m, "treadling"), tieupDeclared = flag(m, "tieup");
    // A repeated threading or treadling line replaces the earlier one, whereas repeated tie-up and
    // lift plan lines add up. With "1=1" followed by "1=3", end 1 sits on shaft 3 alone, but
    // treadle 1 lifts shafts 1 and 3.
    auto threading = table(m, "threading", false), treadling = table(m, "treadling", false);
    auto tieup = table(m, "tieup", true), liftplan = table(m, "liftplan", true);
    std::vector<std::string> rows;
    for (long k = 1; k <= height; k++) {
        std::set<long> raised;
        // A declared lift plan sets the raised shafts by itself, and treadling and tie-up are then
        // not consulted. A pick without a line gets an empty set from operator[]. If none of the
        // four sections is declared, raised stays empty and the picture is clear.
        if (lift) {
            raised = liftplan[k];
        } else if (treadlingDeclared || tieupDeclared || threadingDeclared) {
            // Treadling lines are used when present, even if the contents section does not declare
            // them. The declaration matters only for picks without a line: undeclared, pick k
            // presses treadle k; declared, it presses nothing.
            std::set<long> treadles = treadling.count(k) ? treadling[k] : std::set<long>();
            if (!treadling.count(k) && !treadlingDeclared && k <= 8192) treadles = {k};
            for (long t : treadles) {
                // With a declared tie-up, a treadle lifts just the shafts tied to it, possibly
                // none. Without the declaration, treadle t lifts shaft t and also the shafts of a
                // tie-up line that happens to be there.
                if (tieupDeclared) {
                    raised.insert(tieup[t].begin(), tieup[t].end());
                } else {
                    raised.insert(t);
                    raised.insert(tieup[t].begin(), tieup[t].end());
                }
            }
        }
        std::string r;
        for (long x = 1; x <= width; x++) {
            std::set<long> shafts = threading.count(x) ? threading[x] : std::set<long>();
            // The same fallback as for treadling: end x goes on shaft x when threading is not
            // declared and the end has no usable line. The bound of 8,192 matches the one table()
            // applies to items.
            if (!threading.count(x) && !threadingDeclared && x <= 8192) shafts = {x};
            bool up = false;
            // An end on several shafts goes up as soon as one of them is raised.
            for (long s : shafts) up = up || raised.count(s);
            r += up ? '#' : '.';
        }
        rows.push_back(r);
    }
    return rows;
}

// ---- contents, sections and the straight draw --------------------------------------

const Section kThreading{"THREADING", {"1=2", "2=1", "3=4", "4=3"}};
const Section kTieup{"TIEUP", {"1=1", "2=2,3", "3=3", "4=4,1"}};
const Section kTreadling{"TREADLING", {"1=4", "2=3", "3=2"}};
const Section kLiftplan{"LIFTPLAN", {"1=1", "2=2", "3=1,2,3,4"}};

// The drafts differ only in their contents lines and in whether treadling lines exist. Worked
// through for the tie-up case: pick 1 is on treadle 4, which lifts shafts 4 and 1; those hold ends
// 3 and 2, giving ".##.".
TEST(Wif, ContentsDecideWhichSectionsWeave)
{
    struct Case {
        const char *what;
        std::vector<std::string> contents;
        bool treadlingLines;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing declared: clear", {"COLOR TABLE=yes"}, true, clearPicture(4, 3)},
        {"only no values: clear", {"TREADLING=no", "WARP=yes", "THREADING=off", "TIEUP=0", "LIFTPLAN=false"}, true,
         clearPicture(4, 3)},
        {"lift plan wins over tie-up and treadling", {"THREADING=yes", "TIEUP=yes", "TREADLING=yes", "LIFTPLAN=yes"},
         true, {".#..", "#...", "####"}},
        {"treadles through the tie-up", {"THREADING=yes", "TIEUP=yes", "TREADLING=1"}, true, {".##.", "...#", "#..#"}},
        {"lines count without their declaration", {"THREADING=yes", "TIEUP=yes"}, true, {".##.", "...#", "#..#"}},
        {"straight treadling: pick n on treadle n", {"THREADING=yes", "TIEUP=yes"}, false, {".#..", "#..#", "...#"}},
    };
    for (const Case &c : cases) {
        // The lift plan section is in the file in each case, so a picture taken from it where it
        // is not declared would show up as a mismatch.
        std::vector<Section> s = {{"CONTENTS", c.contents}, weaving(4, 4), warp(4), weft(3), kThreading, kTieup,
                                  kLiftplan};
        if (c.treadlingLines) s.push_back(kTreadling);
        Load l = loadText(wif(s));
        ASSERT_EQ(l.status, KLOAD_OK) << c.what;
        EXPECT_EQ(picture(l), c.expected) << c.what;
        int w, h;
        // Checks the reference against pictures worked out by hand. Later tests compare the loader
        // with the reference alone, so a mistake shared by both has to be caught here.
        EXPECT_EQ(referenceDrawdown(wif(s), w, h), c.expected) << c.what << " (the reference)";
    }
}

TEST(Wif, UndeclaredSectionsUseTheStraightDraw)
{
    // Threading declared, tie-up and treadling not: pick n raises shaft n.
    Load l = loadText(wif({{"CONTENTS", {"THREADING=yes"}}, weaving(4, 4), warp(4), weft(4), kThreading}));
    ASSERT_EQ(l.status, KLOAD_OK);
    // End 2 is on shaft 1, so pick 1 lifts end 2; pick 3 lifts shaft 3, which holds end 4.
    EXPECT_EQ(picture(l), (std::vector<std::string>{".#..", "#...", "...#", "..#."}));
    // Tie-up declared only: end n on shaft n, pick n on treadle n.
    l = loadText(wif({{"CONTENTS", {"TIEUP=yes"}}, weaving(4, 4), warp(4), weft(4), kTieup}));
    ASSERT_EQ(l.status, KLOAD_OK);
    // Pick 2 presses treadle 2, tied to shafts 2 and 3, and with straight threading these are ends
    // 2 and 3.
    EXPECT_EQ(picture(l), (std::vector<std::string>{"#...", ".##.", "..#.", "#..#"}));
}

TEST(Wif, ReportsTheStandardOutputsAndTheFirstPixel)
{
    Load l = loadText(wif({{"CONTENTS", {"LIFTPLAN=yes", "TREADLING=yes"}}, weaving(4, 2), warp(9), weft(2),
                           {"LIFTPLAN", {"1=1"}}}));
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
    EXPECT_EQ(l.width, 9);
    EXPECT_EQ(l.height, 2);
    // Nine ends need two bytes a row, the second holding a single pixel. The sole lift plan line
    // raises shaft 1 on pick 1, which is end 1 in the straight draw, hence 0x80 followed by 0x00.
    EXPECT_EQ(l.stride, 2);
    EXPECT_EQ(l.xres, 0);
    EXPECT_EQ(l.yres, 0);
    EXPECT_EQ(l.mulX, 1);
    EXPECT_EQ(l.mulY, 1);
    EXPECT_EQ(l.bottomUp, 1);
    EXPECT_EQ(l.firstPart, 1);
    EXPECT_EQ(l.cmap[0], 0xAB) << "the colour map is not written";
    EXPECT_EQ(l.row(0)[0], 0x80);
    EXPECT_EQ(l.row(0)[1], 0x00);
    // TREADLING is declared without a section of its own, so the 1 printed after "treading"
    // reflects the declaration and not the presence of lines.
    EXPECT_EQ(l.description, "\nshafts 4 treadles 2 treading 1 tieup 0");
    Load h = loadText(wif({{"CONTENTS", {"TIEUP=true"}}, weaving(12, 10), warp(9), weft(2)}), 0);
    ASSERT_EQ(h.status, KLOAD_OK);
    EXPECT_EQ(h.description, "\nshafts 12 treadles 10 treading 0 tieup 1");
    EXPECT_EQ(h.width, 9);
    EXPECT_EQ(h.height, 2);
}

TEST(Wif, LetterCaseDoesNotMatter)
{
    std::string text = wif({{"Contents", {"Threading=Yes", "TieUp=TRUE", "treadling=ON"}}, weaving(4, 4), warp(4),
                            weft(3), kThreading, kTieup, kTreadling});
    std::string upper = text, lower = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The lower-case copy is also stored under a mixed-case suffix, so one load covers both the
    // text and the file name.
    Load a = loadText(text), b = loadText(upper), c = loadText(lower, 1, 1, ".WiF");
    ASSERT_EQ(a.status, KLOAD_OK);
    EXPECT_EQ(picture(a), (std::vector<std::string>{".##.", "...#", "#..#"}));
    EXPECT_EQ(picture(b), picture(a));
    EXPECT_EQ(picture(c), picture(a));
}

TEST(Wif, RefusesWhatIsNotAWeave)
{
    // Puts a declared lift plan in front of the sections under test, so that a refusal comes from
    // those sections and not from a draft that declares nothing.
    auto body = [](std::vector<Section> extra) {
        std::vector<Section> s = {{"CONTENTS", {"LIFTPLAN=yes"}}};
        s.insert(s.end(), extra.begin(), extra.end());
        return wif(s);
    };
    struct Case {
        const char *what;
        std::string text;
        std::string suffix;
        int status;
    } cases[] = {
        {"lift plan without treadles", body({{"WEAVING", {"Shafts=4"}}, warp(4), weft(4)}), ".wif", 6},
        {"one treadle", body({weaving(4, 1), warp(4), weft(4)}), ".wif", 6},
        {"one shaft", body({weaving(1, 4), warp(4), weft(4)}), ".wif", 6},
        {"one pick", body({weaving(4, 4), warp(4), weft(1)}), ".wif", 6},
        {"no picks", body({weaving(4, 4), warp(4)}), ".wif", 6},
        {"blank before the equals sign", body({{"WEAVING", {"Shafts =4", "Treadles=4"}}, warp(4), weft(4)}), ".wif",
         6},
        {"warp too wide", body({weaving(4, 4), warp(262141), weft(4)}), ".wif", 7},
        {"weft too long", body({weaving(4, 4), warp(4), weft(262141)}), ".wif", 7},
        {"largest sizes", body({weaving(4, 4), warp(262140), weft(262140)}), ".wif", 0},
        {"suffix", body({weaving(4, 4), warp(4), weft(4)}), ".wiff", 6},
        {"suffix without dot", body({weaving(4, 4), warp(4), weft(4)}), "xwif", 6},
        {"no [WIF] line", "[CONTENTS]\nLIFTPLAN=yes\n[WEAVING]\nShafts=4\nTreadles=4\n[WARP]\nThreads=4\n", ".wif",
         6},
    };
    // Mode 0 is enough for a status. A full bitmap of the largest accepted size would take 32,768
    // bytes a row for 262,140 rows, about 8.6 GB.
    for (const Case &c : cases) EXPECT_EQ(loadText(c.text, 0, 1, c.suffix).status, c.status) << c.what;
    EXPECT_EQ(loadPath(kWif, "/nonexistent/x.wif").status, KLOAD_CANNOT_OPEN);
    // A wrong suffix is expected to be reported as a wrong format and not as a file that cannot be
    // opened, so the name has to be judged before opening.
    EXPECT_EQ(loadPath(kWif, "a.wi").status, KLOAD_NOT_FORMAT);
}

TEST(Wif, LooksForTheHeaderInTheFirstElevenLines)
{
    std::string rest = wif({weaving(4, 4), warp(4), weft(4)});
    auto lines = [](int n, const char *eol) {
        std::string s;
        for (int i = 0; i < n; i++) s += std::string("; comment") + eol;
        return s;
    };
    EXPECT_EQ(loadText(lines(10, "\n") + rest, 0).status, KLOAD_OK);
    // CR LF must count as one line end. Counted as two, ten comments would push the header past
    // the limit.
    EXPECT_EQ(loadText(lines(10, "\r\n") + rest, 0).status, KLOAD_OK);
    EXPECT_EQ(loadText(lines(11, "\n") + rest, 0).status, KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadText(lines(11, "\r") + rest, 0).status, KLOAD_NOT_FORMAT);
}

// ---- what real files need: widths, headers, several shafts, declared sections -----

TEST(Wif, WidthIsTheWarpThreadsWhereverTheyStand)
{
    Load l = loadText(wif({warp(200), weaving(8, 8), weft(3)}), 0);
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.width, 200);
    // No warp section at all, so the width has to come from the eight shafts.
    l = loadText(wif({weaving(8, 8), weft(3)}), 0);
    EXPECT_EQ(l.width, 8) << "the shafts without a warp section";
}

TEST(Wif, AHeaderRightAfterAHeaderStillStartsItsSection)
{
    // Empty sections stand directly before ones that matter, so a reader that skips the line after
    // a header would lose WEAVING, WARP and LIFTPLAN. The declaration comes in a second CONTENTS
    // section after the lift plan, so flags cannot be applied while lines are still being read.
    std::string text = "[WIF]\n[NOTES]\n[WEAVING]\nShafts=4\nTreadles=4\n[NOTES]\n[WARP]\nThreads=5\n[WEFT]\n"
                       "Threads=3\n[CONTENTS]\n[TEXT]\n[LIFTPLAN]\n1=1\n[CONTENTS]\nLIFTPLAN=yes\n";
    Load l = loadText(text);
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.width, 5);
    EXPECT_EQ(picture(l), (std::vector<std::string>{"#....", ".....", "....."}));
}

TEST(Wif, EveryShaftAndTreadleOfALineCounts)
{
    // Pick 1 on treadles 1 and 4, pick 2 on treadle 2; end 1 on shafts 1 to 3.
    Load l = loadText(wif({{"CONTENTS", {"THREADING=yes", "TIEUP=yes", "TREADLING=yes"}}, weaving(4, 4), warp(4),
                           weft(4),
                           {"THREADING", {"1=1,2,3", "2=2", "3=3", "4=4"}},
                           {"TIEUP", {"1=1", "2=2", "3=3", "4=4"}},
                           {"TREADLING", {"1=1,4", "2=2", "3=3", "4=4,3,2"}}}));
    ASSERT_EQ(l.status, KLOAD_OK);
    // Pick 1 lifts shafts 1 and 4, so end 1 goes up through one of its three shafts and end 4
    // through its own. Pick 4 lifts shafts 2, 3 and 4, and end 1 rises again through shafts 2 and
    // 3.
    EXPECT_EQ(picture(l), (std::vector<std::string>{"#..#", "##..", "#.#.", "####"}));
}

TEST(Wif, DeclaredThreadingLeavesThreadsWithoutAShaftDown)
{
    // End 1 "1=", end 2 "2=0", end 3 on shaft 3, end 4 without a line; a
    // lift plan raising every shaft on every pick.
    std::vector<Section> s = {weaving(4, 4), warp(4), weft(2),
                              {"THREADING", {"1=", "2=0", "3=3"}},
                              {"LIFTPLAN", {"1=1,2,3,4", "2=1,2,3,4", "3=1", "-1=1"}}};
    std::vector<Section> declared = s, undeclared = s;
    declared.insert(declared.begin(), Section{"CONTENTS", {"THREADING=yes", "LIFTPLAN=yes"}});
    undeclared.insert(undeclared.begin(), Section{"CONTENTS", {"LIFTPLAN=yes"}});
    Load l = loadText(wif(declared));
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(picture(l), (std::vector<std::string>{"..#.", "..#."}));
    l = loadText(wif(undeclared));
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(picture(l), (std::vector<std::string>{"####", "####"})) << "ends without a usable line go straight";
}

TEST(Wif, DeclaredTreadlingLeavesPicksWithoutATreadleDown)
{
    Load l = loadText(wif({{"CONTENTS", {"TIEUP=yes", "TREADLING=yes"}}, weaving(4, 4), warp(4), weft(4),
                           {"TIEUP", {"1=1,2,3,4", "2=1,2,3,4", "3=1,2,3,4"}},
                           {"TREADLING", {"1=0", "2=", "4=3"}}}));
    ASSERT_EQ(l.status, KLOAD_OK);
    // Treadles 1 to 3 each lift all four shafts. If picks 1 to 3 fell back to the straight
    // treadling they would therefore come out solid instead of clear.
    EXPECT_EQ(picture(l), (std::vector<std::string>{"....", "....", "....", "####"}));
}

TEST(Wif, ShaftsAndTreadlesBeyondTheLimitLiftNothing)
{
    // End 2 on shaft 8,193, end 3 on 8,192; pick 2 on treadle 8,193.
    Load l = loadText(wif({{"CONTENTS", {"THREADING=yes", "TIEUP=yes", "TREADLING=yes"}}, weaving(4, 4), warp(3),
                           weft(3),
                           {"THREADING", {"1=1", "2=8193", "3=8192"}},
                           {"TIEUP", {"1=1,8192,8193", "8192=1", "8193=1"}},
                           {"TREADLING", {"1=1", "2=8193", "3=8192"}}}));
    ASSERT_EQ(l.status, KLOAD_OK);
    // Pick 1 lifts shafts 1 and 8,192, which hold ends 1 and 3. Pick 2 stays clear although
    // treadle 8,193 has a tie-up line, and pick 3 shows that treadle 8,192 still works.
    EXPECT_EQ(picture(l), (std::vector<std::string>{"#.#", "...", "#.."}));
}

TEST(Wif, BandsOfAnySizeGiveTheSamePicture)
{
    std::string text = wif({{"CONTENTS", {"THREADING=yes", "TIEUP=yes", "TREADLING=yes"}}, weaving(4, 4), warp(37),
                            weft(23),
                            {"THREADING", {"1=1", "2=2", "3=3", "4=4", "9=1,3", "30=2"}},
                            {"TIEUP", {"1=1,2", "2=2,3", "3=3,4", "4=4,1"}},
                            {"TREADLING", {"1=1", "2=2", "3=3", "4=4", "5=1", "6=2", "7=1,2,3,4", "20=3"}}});
    // Neither size divides evenly: 23 picks leave a remainder of 2 when divided by 7, and 37 ends
    // leave five pixels in the last byte of a row. Errors at the edge of a band or a row would
    // show here.
    Load whole = loadText(text, 1, 1), bands = loadText(text, 1, 7);
    ASSERT_EQ(whole.status, KLOAD_OK);
    EXPECT_EQ(bands.pixels, whole.pixels);
    Load header = loadText(text, 0);
    EXPECT_EQ(header.width, whole.width);
    EXPECT_EQ(header.height, whole.height);
    int w, h;
    // Equal pixels in both loads could still be equally wrong, so the whole picture is also held
    // against the reference.
    EXPECT_EQ(picture(whole), referenceDrawdown(text, w, h));
}

// Calls the loader's functions directly instead of going through loadPath, so that the harness's
// own buffers stay out of the measurement. The path is built before the measurement starts for the
// same reason.
TEST(Wif, ASmallWeaveNeedsLittleMemory)
{
    std::string path = freshFile(".wif", wif({{"CONTENTS", {"THREADING=yes", "LIFTPLAN=yes"}}, weaving(4, 4),
                                              warp(4), weft(4), kThreading, kLiftplan}));
    unsigned char type = 0, bottomUp, firstPart, cmap[768];
    int width, height, xres, yres, mulX, mulY;
    char description[300];
    unsigned char rows[4];
    returnLoaderFunctions(kWif, path.c_str());
    heappeak::start();
    int status = getTryLoad()(path.c_str(), &type, &width, &height, &xres, &yres, &mulX, &mulY, cmap, description,
                              &bottomUp, &firstPart, 1);
    // The band and end calls belong to a successful open. After a failure they are left out, and
    // the status check further down reports it.
    if (status == KLOAD_OK) {
        getLoadBand()(rows, 4, 1);
        getEndLoad()();
    }
    // Measured before the assertions, so what those allocate is not counted.
    const long long peak = heappeak::stop();
    ASSERT_EQ(status, KLOAD_OK);
    // Pick 3 raises all four shafts, which sets the four high bits of the single byte in its row.
    EXPECT_EQ(rows[2], 0xF0);
    // The limit is 1 MiB, for a picture of four bytes.
    EXPECT_LT(peak, 1 << 20);
}

// ---- files written by weaving programs ---------------------------------------------

TEST(Wif, ADraftOfAFewLinesOpensAtItsDeclaredThreads)
{
    // About a kilobyte, as a weaving program writes a draft begun on a wide
    // warp: 1200 ends and 1200 picks, of which a few have their lines yet.
    std::string text = "[WIF]\r\nVersion=1.1\r\nDate=April 20, 1997\r\nDevelopers=wif@mhsoft.com\r\n"
                       "Source Program=WeaveDesign\r\nSource Version=4.2\r\n[CONTENTS]\r\n"
                       "COLOR PALETTE=yes\r\nTEXT=yes\r\nWEAVING=yes\r\nWARP=yes\r\nWEFT=yes\r\n"
                       "COLOR TABLE=yes\r\nTHREADING=yes\r\nLIFTPLAN=yes\r\n[COLOR PALETTE]\r\n"
                       "Entries=2\r\nRange=0,255\r\n[TEXT]\r\nTitle=Wide draft\r\nAuthor=Studio\r\n"
                       "[WEAVING]\r\nShafts=4\r\nTreadles=4\r\nRising Shed=yes\r\n[WARP]\r\n"
                       "Threads=1200\r\nColor=1\r\nUnits=Centimeters\r\nSpacing=0.0500\r\n"
                       "Thickness=0.0500\r\n[WEFT]\r\nThreads=1200\r\nColor=2\r\n"
                       "Units=Centimeters\r\nSpacing=0.0500\r\nThickness=0.0500\r\n[COLOR TABLE]\r\n"
                       "1=255,255,255\r\n2=0,0,128\r\n[THREADING]\r\n";
    // Ends 1 to 24 run over shafts 1, 2, 3, 4 again and again; ends 25 to 1200 get no line.
    for (int end = 1; end <= 24; end++)
        text += std::to_string(end) + "=" + std::to_string((end - 1) % 4 + 1) + "\r\n";
    text += "[LIFTPLAN]\r\n";
    // Pick p raises two neighbouring shafts, wrapping round at the end: pick 1 raises 1 and 2,
    // pick 4 raises 4 and 1.
    for (int pick = 1; pick <= 20; pick++)
        text += std::to_string(pick) + "=" + std::to_string((pick - 1) % 4 + 1) + "," +
                std::to_string(pick % 4 + 1) + "\r\n";
    // Keeps the text near a kilobyte if someone edits it, since the point is a tiny file that
    // declares a large cloth.
    ASSERT_GT(text.size(), 800u);
    ASSERT_LT(text.size(), 1200u);
    Load l = loadText(text);
    ASSERT_EQ(l.status, KLOAD_OK);
    ASSERT_EQ(l.bandStatus, KLOAD_OK);
    EXPECT_EQ(l.width, 1200);
    EXPECT_EQ(l.height, 1200);
    int w = 0, h = 0;
    // A plain comparison inside EXPECT_TRUE, because EXPECT_EQ would print both pictures of 1200
    // by 1200 characters on failure.
    EXPECT_TRUE(picture(l) == referenceDrawdown(text, w, h));
    // substr throws when its start lies past the end of the string, so the width has to be certain
    // before the next check.
    ASSERT_EQ(l.width, 1200);
    // Columns 20 to 27 are ends 21 to 28. Ends 21 and 22 are on shafts 1 and 2, which pick 1
    // raises; 23 and 24 are on shafts 3 and 4; from 25 on there is no threading.
    EXPECT_EQ(picture(l)[0].substr(20, 8), "##......") << "ends without a line stay down";
    EXPECT_EQ(loadText(text, 0).width, 1200) << "the header probe agrees";
}

// Tries two places relative to the source directory and returns the first that opens, with a
// trailing slash so file names can be appended. An empty string means neither exists, and the
// caller then skips its test.
std::string realDir()
{
    for (const char *up : {"/../shared/testdata/wif/", "/../../shared/testdata/wif/"}) {
        std::string d = testsupport::sourceDir() + up;
        if (DIR *dir = opendir(d.c_str())) {
            closedir(dir);
            return d;
        }
    }
    return "";
}

TEST(Wif, FilesOfWeavingProgramsGiveTheirDrawdown)
{
    std::string dir = realDir();
    if (dir.empty()) GTEST_SKIP() << "no shared test data beside the clone";
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            // The comparison is case-sensitive, and the size test leaves out a file named just
            // ".wif".
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".wif") == 0) names.push_back(n);
        }
        closedir(d);
    }
    // Without a minimum, an empty folder would let the loop run zero times and the test pass.
    ASSERT_GE(names.size(), 9u);
    int liftplans = 0;
    for (const std::string &n : names) {
        // Opened as binary so the reference parses the bytes as they are stored.
        std::ifstream in(dir + n, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Load l = loadPath(kWif, dir + n, 1, 3);
        ASSERT_EQ(l.status, KLOAD_OK) << n;
        int w = 0, h = 0;
        std::vector<std::string> expected = referenceDrawdown(text, w, h);
        EXPECT_EQ(l.width, w) << n;
        EXPECT_EQ(l.height, h) << n;
        EXPECT_EQ(picture(l), expected) << n;
        // A real weave is neither empty nor solid.
        std::string all;
        for (const std::string &r : expected) all += r;
        // Guards against a hollow match: if the loader and the reference both gave a blank or
        // solid picture, the comparison above would still succeed.
        EXPECT_NE(all.find('#'), std::string::npos) << n;
        EXPECT_NE(all.find('.'), std::string::npos) << n;
        liftplans += flag(parseWif(text), "liftplan");
    }
    // Makes sure that the sample files keep covering the lift plan route as well as the loader's
    // general agreement with the reference.
    EXPECT_GE(liftplans, 3);
}

} // namespace
