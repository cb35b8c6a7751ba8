// The fabric loader built into this test, for its thread sequence
// grammar and expansion, repeat sizes, block repetition, and the yarn
// records the picture does not show.
#include "fx_weave.h"
#include "load_harness.h"

extern "C" {
#include "fabric_p.h"
}

#include <gtest/gtest.h>

#include <vector>

using namespace weavefx;

namespace {

// Starts at -1, the same value the parser gives for refused text; groups and colours stay empty
// whenever the count is zero or less, because parse() returns before filling them.
struct Parsed {
    int64_t threads = -1;
    std::vector<int> groups; // count, letter, count, letter ...
    std::vector<int> colours;
};

// Takes the text by value because blankSecondLetters() edits it in place. With weft set, 2ab
// therefore reads as 2a and gives two threads of colour 25.
Parsed parse(std::string text, bool weft = false, int mirror = -1)
{
    std::vector<unsigned char> letters(FABRIC_MAX_THREADS);
    std::vector<int32_t> counts(FABRIC_MAX_THREADS);
    // The buffer only borrows the two vectors. They are sized to the same limit that
    // parseThreadSequence() receives, so keep the three uses of FABRIC_MAX_THREADS equal.
    SequenceBuffer buf = {letters.data(), counts.data(), 0};
    if (weft) blankSecondLetters(&text[0]);
    Parsed p;
    p.threads = parseThreadSequence(text.c_str(), FABRIC_MAX_THREADS, &buf);
    if (p.threads <= 0) return p;
    // Copies at most 16 groups. The group checks below stay under that: 3(2a 1b) makes six groups,
    // hence twelve numbers.
    for (uint32_t g = 0; g < buf.groups && g < 16; g++) {
        p.groups.push_back(counts[g]);
        p.groups.push_back(letters[g]);
    }
    ThreadSequence s = {};
    s.mirror = (signed char)mirror;
    uint32_t n = expandThreadSequence(&s, &buf, weft ? FABRIC_WEFT_OFFSET : 0);
    if (n > 64)
        p.colours.push_back(-int(n)); // long ones: their length only
    else
        p.colours.assign(s.colours, s.colours + n);
    // The expanded colours belong to s, so they are copied into p before this call releases them.
    kl_fabric_free_sequence(&s);
    return p;
}

TEST(FabricParts, Sequences)
{
    using V = std::vector<int>;
    // Mirror -1 leaves the sequence alone and 0 appends the whole of it reversed. Mirror 1 or 2
    // leaves out that many groups at both ends on the way back: 1a 2b 3c with 1 adds just the two
    // b threads, and 2a 3b has no group left to add. Round brackets repeat their content, square
    // brackets fill a number of threads, so 4[2a 1b] is a a b a. Nested repeats worth 1,000,000
    // threads are cut to 262,140.
    struct Case {
        const char *text;
        bool weft;
        int mirror;
        V colours;
    } cases[] = {
        {"2a 3b", false, -1, {0, 0, 1, 1, 1}},
        {"2a 3b", false, 0, {0, 0, 1, 1, 1, 1, 1, 1, 0, 0}},
        {"2a 3b", false, 1, {0, 0, 1, 1, 1}},
        {"1a 2b 3c", false, 1, {0, 1, 1, 2, 2, 2, 1, 1}},
        {"1a 1b 1c 1d 1e", false, 2, {0, 1, 2, 3, 4, 2}},
        {"4a", true, -1, {25, 25, 25, 25}},
        {"2ab", true, -1, {25, 25}},
        {"1Y 2 c", false, -1, {24, 2, 2}},
        {"3(1a 1b)", false, -1, {0, 1, 0, 1, 0, 1}},
        {"4[2a 1b]", false, -1, {0, 0, 1, 0}},
        {"2(1a 2[1b 1c])", false, -1, {0, 1, 2, 0, 1, 2}},
        {"1000(1000(1a))", false, -1, {-262140}},
        {"99999a", false, -1, {-99999}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " mirror " + std::to_string(c.mirror));
        EXPECT_EQ(parse(c.text, c.weft, c.mirror).colours, c.colours);
    }
    EXPECT_EQ(parse("4[2a 1b]").groups, (V{2, 0, 1, 1, 1, 0}));
    EXPECT_EQ(parse("3(2a 1b)").groups, (V{2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1}));

    // A count of six digits is refused even when small enough: 123456a fails although 123,456 is
    // below 262,140, while 99999a passes above.
    for (const char *bad : {"0a", "123456a", "262141a", "3z", "3()", "3[]", "a", "2", "2a)", "2a 3", "2a,1b", "3(a"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse(bad).threads, -1);
    }
    // 200 nested doublings are refused outright, not cut to the limit as 1000(1000(1a)) is.
    std::string deep;
    for (int i = 0; i < 200; i++) deep += "2(";
    deep += "1a" + std::string(200, ')');
    EXPECT_EQ(parse(deep).threads, -1);
}

TEST(FabricParts, Brackets)
{
    EXPECT_FALSE(bracketsBalanced("3(a"));
    // One bracket of each kind is not enough; the closing one comes first here.
    EXPECT_FALSE(bracketsBalanced("2)1a("));
    EXPECT_FALSE(bracketsBalanced("2[1a]]"));
    EXPECT_TRUE(bracketsBalanced("2(1a 3[1b]) 1c"));
    EXPECT_TRUE(bracketsBalanced(""));
}

TEST(FabricParts, RepeatSizes)
{
    // 300 and 8 give their least common multiple 600, and 5 and 4 give 20. For 300 and 7 the
    // multiple would be 2,100, and the larger of the two numbers comes back instead, as in the
    // last three pairs.
    struct Case {
        int threads, weave, size;
    } cases[] = {
        {300, 8, 600}, {300, 7, 300}, {5, 4, 20}, {1000, 999, 1000}, {262140, 7, 262140}, {262139, 262140, 262140},
    };
    for (const Case &c : cases) EXPECT_EQ(repeatSize(c.threads, c.weave), c.size) << c.threads << " " << c.weave;
    // A zero operand gives 1, not 0.
    EXPECT_EQ(leastCommonMultiple(0, 5), 1);
    EXPECT_EQ(leastCommonMultiple(4, 6), 12);
    // Neighbouring numbers share no factor, so the result is their product, 68,717,117,460. That
    // overflows 32 bits, hence the cast before multiplying.
    EXPECT_EQ(leastCommonMultiple(262139, 262140), int64_t(262139) * 262140);
}

TEST(FabricParts, FillRepeat)
{
    std::vector<unsigned char> b(8, 0);
    b[0] = 1, b[1] = 2, b[2] = 3;
    // Unit and total are counted in elements, and the last argument is the element's size in
    // bytes. Three into eight leaves a last copy cut after two elements.
    fillRepeat(b.data(), 3, 8, 1);
    EXPECT_EQ(b, (std::vector<unsigned char>{1, 2, 3, 1, 2, 3, 1, 2}));

    std::vector<int32_t> w(8, 0);
    w[0] = 1, w[1] = 2, w[2] = 3;
    fillRepeat(w.data(), 3, 8, 4);
    EXPECT_EQ(w, (std::vector<int32_t>{1, 2, 3, 1, 2, 3, 1, 2}));

    // wide rows go through the large first block
    for (int unit : {1, 7, 2999}) {
        SCOPED_TRACE(unit);
        // The extra element keeps its -1 to catch a write past the end. With a unit of 2,999 three
        // whole copies make 8,997, so the last one must stop after 1,003.
        std::vector<int32_t> big(10001, -1);
        for (int i = 0; i < unit; i++) big[i] = i;
        fillRepeat(big.data(), unit, 10000, 4);
        for (int i = 0; i < 10000; i++) ASSERT_EQ(big[i], i % unit) << i;
        EXPECT_EQ(big[10000], -1);
    }
    std::vector<unsigned char> one(600, 0);
    one[0] = 9;
    fillRepeat(one.data(), 1, 599, 1);
    EXPECT_EQ(one[598], 9);
    EXPECT_EQ(one[599], 0);
}

TEST(FabricParts, YarnRecords)
{
    Fabric f;
    // Holds values the loader corrects as well as plain ones: a count of 0 becomes 0.001 and a
    // factor of 0.5 becomes 1. The code of 14 letters is cut to 10 and the name of 70 to 50. The
    // broken colour line and the quantity for colour 7 of 3 must not stop the later quantity for
    // colour 2.
    f.yarns = yarnBlock("Ac", "#Y_CODE=Y-17\n#Y_NAME=Cotton\n#COUNT_UNIT=11\n#Y_COUNT=0\n#Y_DIM_FACTOR=0.5\n"
                              "#Y_COLORS=3\n#Y_LENGTH=2\n#Y_COLOR=0 10 20 30 1 2 3 50 1 2\x01" +
                                  std::string(14, 'k') + "\x01" + std::string(70, 'n') + "\r\n#Y_COL_QUANT=0 40\n"
                                  "#Y_COLOR=1 x\n#Y_COL_QUANT=7 50\n#Y_COL_QUANT=2 60\n");
    f.yarns += yarnBlock("d", "#Y_COUNT=2.5\n");
    f.warp = "1a";
    f.weft = "1c";
    // this test's own copy of the loader, not the library's
    initLoadFabric();
    initLoadWeave();
    registerLoadFabric();
    std::string path = tempFile("y.fab", f.bytes());
    unsigned char type = KLOAD_TYPE_CMAP, cmap[768], up, first;
    int width, height, xres, yres, mulX, mulY;
    char description[260];
    ASSERT_EQ(getTryLoad()(path.c_str(), &type, &width, &height, &xres, &yres, &mulX, &mulY, cmap, description, &up,
                           &first, 1),
              0);

    const FabricTech *t = kl_fabric_tech();
    const YarnDef &a = t->yarns[0];
    EXPECT_STREQ(a.code, "Y-17");
    EXPECT_STREQ(a.name, "Cotton");
    EXPECT_EQ(a.countUnit, 11);
    EXPECT_FLOAT_EQ(a.count, 0.001f);
    EXPECT_FLOAT_EQ(a.dimFactor, 1);
    EXPECT_EQ(a.colours, 3);
    EXPECT_EQ(a.length, 2);
    EXPECT_EQ(a.quantities[0], 40);
    EXPECT_EQ(a.quantities[2], 60); // the key after the colours and their quantities
    // The lower-case letters land 25 places on: d is 25 + 3, and the c of the first block is 27.
    EXPECT_FLOAT_EQ(t->yarns[28].count, 2.5f);

    for (int i : {0, 27}) { // A and its further letter c
        SCOPED_TRACE(i);
        const YarnColor &c = t->colours[i];
        EXPECT_STREQ(c.code, std::string(10, 'k').c_str());
        EXPECT_STREQ(c.name, std::string(50, 'n').c_str());
        // Lab values are kept in hundredths, so 50 1 2 becomes 5000, 100 and 200.
        EXPECT_EQ(c.L, 5000);
        EXPECT_EQ(c.a, 100);
        EXPECT_EQ(c.b, 200);
        EXPECT_EQ(c.red, 10);
        EXPECT_EQ(c.blue2, 3);
    }
    EXPECT_EQ(t->warpThreads, 40);
    EXPECT_FLOAT_EQ(t->warpDensity, 25);
    EXPECT_EQ(getEndLoad()(), 0);
    // Ending the load clears the technical data, so what t points to must be checked before
    // getEndLoad().
    EXPECT_EQ(kl_fabric_tech()->colours[0].code, nullptr);
}

} // namespace
