/*
 * Checks quarter turns, swapped halves, mirrors and the twenty symmetry doublings against rules
 * worked out here pixel by pixel. The usual pattern is to fill a numbered image, keep it as the
 * reference, run the operation on a clone and look up which source pixel each result pixel must
 * equal. Masks go through their own functions beside the images and have to move their bits the
 * same way. The large pictures must also make a counter rise, which shows that bands of rows ran
 * on other threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "image/ImageTransform.h"
#include "image/RowBands.h"

using namespace geomtest;

namespace {

using Pos = std::pair<int, int>;

// Remainder that is not negative for a positive m. Plain % keeps the sign of v, so -1 % 5 is -1,
// while this gives (-1 + 5) % 5 = 4, the row or column reached by wrapping round the edge.
int mod(int v, int m)
{
    return ((v % m) + m) % m;
}

// Rounds to the nearest whole number with halves going up. The diamond rules do meet exact halves:
// w = 3, h = 2, k = 0 gives 1.5, which must become 2.
int rounded(double v)
{
    return int(std::floor(v + 0.5));
}

// Where each source pixel lands, written forward from the rule table.
std::map<Pos, Pos> doublingReference(char c, int w, int h)
{
    // Two writes to one result position leave a single entry, so an overlap makes the map smaller
    // than the result. The size check in EveryCharacterFollowsItsRule relies on this.
    std::map<Pos, Pos> dst;  // result position -> source position
    // Half sides round down: a height of 5 gives S = 2, and a side of 1 gives 0, which leaves no
    // shift.
    const int S = h / 2, T = w / 2;
    auto put = [&](int X, int Y, int x, int y) { dst[{X, Y}] = {x, y}; };
    // In each result column l, source row k lands on row k - D, wrapped, so every row of the
    // column is filled exactly once. With w = 3, h = 2, k = 0 and l = 2, W is rounded(1.5) = 2 and
    // D is rounded(0.67) = 1, so source pixel (1, 0) goes to result (2, 1).
    if (c == '5') {
        for (int k = 0; k < h; ++k)
            for (int l = 0; l < 2 * w; ++l) {
                const int W = rounded(double(w) * (h - 1 - k) / h), D = rounded(double(l) * h / (2 * w));
                put(l, mod(k - D, h), (W + l) % w, k);
            }
        return dst;
    }
    // The same rule with the axes exchanged: the height doubles, l runs down the result rows and
    // the wrap is along x.
    if (c == '?') {
        for (int k = 0; k < w; ++k)
            for (int l = 0; l < 2 * h; ++l) {
                const int V = rounded(double(h) * (w - 1 - k) / w), D = rounded(double(l) * w / (2 * h));
                put(mod(k - D, w), l, k, (V + l) % h);
            }
        return dst;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            switch (c) {
            case ',': put(x, y, x, y); put(w + x, y, x, y); break;
            case '-': put(x, y, x, y); put(2 * w - 1 - x, y, x, y); break;
            // The mirrored part leaves out the last column so that it does not appear twice at the
            // seam: w = 3 gives source columns 0 1 2 1 0, and w = 1 adds nothing.
            case '.': put(x, y, x, y); if (x <= w - 2) put(w + (w - 2 - x), y, x, y); break;
            case '/': put(x, y, x, y); put(w + x, h - 1 - y, x, y); break;
            case '0': put(x, y, x, y); put(2 * w - 1 - x, h - 1 - y, x, y); break;
            case '1': put(x, y, x, y); put(w + x, (y + S) % h, x, y); break;
            case '2': put(x, y, x, y); put(2 * w - 1 - x, (y + S) % h, x, y); break;
            // Mirrored, then shifted by half a height. With h = 5, S is 2 and source rows 0, 1 and
            // 2 land on rows 1, 0 and, wrapped from -1, 4.
            case '3': put(x, y, x, y); put(w + x, mod(S - 1 - y, h), x, y); break;
            case '4': put(x, y, x, y); put(2 * w - 1 - x, mod(S - 1 - y, h), x, y); break;
            case '6': put(x, y, x, y); put(x, h + y, x, y); break;
            // From here to '>' the unchanged source is the lower part of the result and the
            // altered copy lies above it.
            case '7': put(x, h + y, x, y); put(w - 1 - x, y, x, y); break;
            case '8': put(x, h + y, x, y); put(x, h - 1 - y, x, y); break;
            // Source row 0 belongs to both parts, hence the test on y: h = 3 gives source rows 2 1
            // 0 1 2, and h = 1 stays a single row.
            case '9': put(x, h - 1 + y, x, y); if (y >= 1) put(x, h - 1 - y, x, y); break;
            case ':': put(x, h + y, x, y); put(w - 1 - x, h - 1 - y, x, y); break;
            // With w = 5, T is 2: source column 2 moves to column 0, and column 0 wraps from -2 to
            // 3.
            case ';': put(x, h + y, x, y); put(mod(x - T, w), y, x, y); break;
            case '<': put(x, h + y, x, y); put(mod(w - 1 - x - T, w), y, x, y); break;
            case '=': put(x, h + y, x, y); put(mod(x - T, w), h - 1 - y, x, y); break;
            case '>': put(x, h + y, x, y); put(mod(w - 1 - x - T, w), h - 1 - y, x, y); break;
            }
        }
    return dst;
}

}  // namespace

TEST(QuarterTurn, CornersAndSizes)
{
    // 3 x 2 source; the top-left pixel ends top-right (clockwise) or
    // bottom-left (counter-clockwise) of the 2 x 3 result.
    for (int depth : {1, 8, 24, 32}) {
        const KanvoxImage src = numbered(3, 2, depth);
        for (int dir : {1, 2}) {
            KanvoxImage img = src.clone();
            img.rotateQuarter(dir);
            ASSERT_EQ(img.width(), 2);
            ASSERT_EQ(img.height(), 3);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) {
                    // The 1 and 2 are the last row and last column of the source. Pixel (2, 1)
                    // goes to (0, 2) clockwise and to (1, 0) the other way.
                    const int X = dir == 1 ? 1 - y : y, Y = dir == 1 ? x : 2 - x;
                    EXPECT_EQ(raw(img, X, Y), raw(src, x, y)) << depth << " " << dir;
                }
        }
    }
}

TEST(QuarterTurn, MasksFollowTheImage)
{
    const QImage mask = patternMask(5, 3);
    for (int dir : {1, 2}) {
        KanvoxImage img = indexedOfMask(mask);
        img.rotateQuarter(dir);
        expectMaskEqualsIndices(flipQImage(mask, dir), img);
        QImage alpha(mask.size(), QImage::Format_Alpha8);
        // The same pattern again as 8-bit alpha, 255 for a set bit, to run flipQImage on a second
        // format. Only zero against non-zero is compared below.
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                alpha.scanLine(y)[x] = uint8_t(bit(mask, x, y) ? 255 : 0);
        const QImage turned = flipQImage(alpha, dir);
        ASSERT_EQ(turned.format(), QImage::Format_Alpha8);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                EXPECT_EQ(turned.pixelColor(x, y).alpha() != 0, img.scanLine(y)[x] != 0);
    }
    // Other directions leave the cleared result; other formats come back.
    const QImage none = flipQImage(mask, 3);
    // The sides are exchanged even though nothing is turned.
    EXPECT_EQ(none.size(), QSize(3, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(bit(none, x, y), 0);
    QImage argb(4, 2, QImage::Format_ARGB32);
    argb.fill(Qt::red);
    // Capturing must start before the call and ends when the text is fetched. The 5 in the message
    // is the numeric value of QImage::Format_ARGB32.
    testing::internal::CaptureStderr();
    const QImage back = flipQImage(argb, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "flipQImage: format 5 not supported.\n");
    // A turned image would be 2 x 4, so the unchanged 4 x 2 tells the two outcomes apart.
    EXPECT_EQ(back.size(), argb.size());
}

TEST(SwapHalves, RollsByHalfAndMaskAgrees)
{
    for (int depth : {1, 8, 24, 32}) {
        const KanvoxImage src = numbered(5, 3, depth);
        // A plain copy would share its pixels with src, and the roll, which is done in place,
        // would change the reference too.
        KanvoxImage img = src.clone();
        img.swapHalves();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(raw(img, x, y), raw(src, (x + 2) % 5, (y + 1) % 3)) << depth;
        if (depth == 8) {
            // Two positions worked by hand: (0, 0) takes (2, 1), and (4, 2) takes (6 % 5, 3 % 3),
            // which is (1, 0).
            EXPECT_EQ(raw(img, 0, 0), raw(src, 2, 1));
            EXPECT_EQ(raw(img, 4, 2), raw(src, 1, 0));
        }
    }
    const KanvoxImage four = numbered(4, 4, 24);
    KanvoxImage twice = four.clone();
    // This needs even sides: moving by 2 twice is a full round of 4, whereas a side of 5 would end
    // up one short.
    twice.swapHalves();
    twice.swapHalves();
    EXPECT_TRUE(twice == four);

    // Shared handles see the change: it is made in place.
    KanvoxImage shared = four.clone();
    KanvoxImage other = shared;
    shared.swapHalves();
    EXPECT_EQ(other.data(), shared.data());

    const QImage mask = patternMask(7, 5);
    KanvoxImage img = indexedOfMask(mask);
    img.swapHalves();
    expectMaskEqualsIndices(swapMaskHalves(mask), img);
}

// A large picture's halves change places by pieces of rows on several
// threads, at every depth and for odd and even sides alike.
TEST(SwapHalves, ALargePictureIsRolledByPiecesOnOtherThreads)
{
    rowbands::setThreadCount(4);
    for (int depth : {1, 8, 24, 32})
        for (const auto [w, h] : {std::pair{1001, 600}, std::pair{600, 1001}}) {
            SCOPED_TRACE(testing::Message() << depth << " " << w << "x" << h);
            const KanvoxImage src = numbered(w, h, depth);
            KanvoxImage img = src.clone();
            // Read anew for each picture, so every depth and shape has to show by itself that
            // bands ran elsewhere.
            const int64_t elsewhere = rowbands::bandsRunElsewhere();
            img.swapHalves();
            EXPECT_GT(rowbands::bandsRunElsewhere(), elsewhere);
            // Mismatches are summed and checked once, as each picture has 600600 pixels.
            int64_t wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    wrong += raw(img, x, y) != raw(src, (x + w / 2) % w, (y + h / 2) % h);
            EXPECT_EQ(wrong, 0);
        }
    // The count of 4 must not carry over into later tests.
    rowbands::setThreadCount(0);
}

// A large picture is mirrored either way by bands of rows on several
// threads, at every depth and for odd and even sides alike.
TEST(Mirrors, ALargePictureIsMirroredByBandsOnOtherThreads)
{
    rowbands::setThreadCount(4);
    for (const bool across : {true, false})
        for (int depth : {8, 24, 32})
            for (const auto [w, h] : {std::pair{1001, 600}, std::pair{600, 1001}}) {
                SCOPED_TRACE(testing::Message() << (across ? "x " : "y ") << depth << " " << w << "x" << h);
                const KanvoxImage src = numbered(w, h, depth);
                KanvoxImage img = src.clone();
                const int64_t elsewhere = rowbands::bandsRunElsewhere();
                if (across)
                    img.reverseX();
                else
                    img.reverseY();
                EXPECT_GT(rowbands::bandsRunElsewhere(), elsewhere);
                int64_t wrong = 0;
                // Column x must hold source column w - 1 - x, so in the 1001 wide picture column
                // 500 stays in place.
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        wrong += raw(img, x, y) != (across ? raw(src, w - 1 - x, y) : raw(src, x, h - 1 - y));
                EXPECT_EQ(wrong, 0);
            }
    rowbands::setThreadCount(0);
}

TEST(Doubling, EveryCharacterFollowsItsRule)
{
    const std::string chars = ",-./0123456789:;<=>?";
    ASSERT_EQ(chars.size(), 20u);
    // The wider sizes put the second half of a bilevel row off a byte and
    // make its runs longer than a machine word.
    for (auto size : {std::make_pair(5, 3), std::make_pair(4, 4), std::make_pair(1, 2), std::make_pair(3, 1),
                      std::make_pair(13, 3), std::make_pair(70, 2), std::make_pair(131, 2)}) {
        // Sides of 1 are the edge cases: their half is 0, and '.' or '9' then has no mirrored part
        // to add.
        const int w = size.first, h = size.second;
        for (char c : chars) {
            const auto ref = doublingReference(c, w, h);
            int rw, rh;
            ASSERT_TRUE(doubledSize(c, w, h, rw, rh));
            // Every result pixel comes from exactly one source pixel.
            ASSERT_EQ(int(ref.size()), rw * rh) << c << " " << w << "x" << h;
            for (int depth : {1, 8, 24, 32}) {
                const KanvoxImage src = numbered(w, h, depth);
                KanvoxImage img = src.clone();
                img.doubleWithSymmetry(c);
                ASSERT_EQ(img.width(), rw);
                ASSERT_EQ(img.height(), rh);
                for (const auto& e : ref)
                    ASSERT_EQ(raw(img, e.first.first, e.first.second), raw(src, e.second.first, e.second.second))
                        << c << " depth " << depth << " " << w << "x" << h << " at " << e.first.first << ","
                        << e.first.second;
                // A bilevel row's bits past its last pixel stay clear.
                for (int y = 0; depth == 1 && y < rh; ++y)
                    for (int x = rw; x < img.bytesPerLine() * 8; ++x)
                        ASSERT_EQ(raw(img, x, y), 0u) << c << " " << w << "x" << h << " at " << x << "," << y;
            }
            // The mask covers exactly the pixels that came from masked pixels.
            const QImage mask = patternMask(w, h);
            const QImage doubled = doubleMaskWithSymmetry(mask, c);
            ASSERT_EQ(doubled.size(), QSize(rw, rh));
            for (const auto& e : ref)
                ASSERT_EQ(bit(doubled, e.first.first, e.first.second), bit(mask, e.second.first, e.second.second))
                    << c << " " << w << "x" << h;
        }
    }
}

// Bilevel images and masks are doubled by runs of bits; only the diamonds,
// which take every pixel from a place of its own, copy bits one at a time.
TEST(Doubling, BilevelRowsAreCopiedAsRunsOfBits)
{
    const int w = 131, h = 3;
    const KanvoxImage src = numbered(w, h, 1);
    const QImage mask = patternMask(w, h);
    for (char c : std::string(",-./0123456789:;<=>?")) {
        // The counter keeps running across calls, so only the difference belongs to this
        // character.
        const int64_t before = doublingBitsCopiedOneByOne();
        KanvoxImage img = src.clone();
        img.doubleWithSymmetry(c);
        ASSERT_FALSE(doubleMaskWithSymmetry(mask, c).isNull());
        const bool diamond = c == '5' || c == '?';
        // A diamond's result has 2 * 131 * 3 = 786 pixels, copied once for the image and once for
        // the mask, 1572 in all.
        EXPECT_EQ(doublingBitsCopiedOneByOne() - before, diamond ? 2 * (2 * w * h) : 0) << c;
    }
}

TEST(Doubling, SizesAndSpecialRows)
{
    struct Case {
        char c;
        int w, h, rw, rh;
    } cases[] = {{',', 3, 2, 6, 2}, {'.', 1, 4, 1, 4}, {'.', 3, 2, 5, 2}, {'9', 4, 1, 4, 1},
                 {'9', 2, 3, 2, 5}, {'?', 3, 2, 3, 4}, {'5', 3, 2, 6, 2}};
    for (const Case& k : cases) {
        KanvoxImage img = numbered(k.w, k.h, 8);
        img.doubleWithSymmetry(k.c);
        EXPECT_EQ(img.width(), k.rw) << k.c;
        EXPECT_EQ(img.height(), k.rh) << k.c;
    }
    // '1' with height 5: source row 0 on row 2 of the right half.
    const KanvoxImage src = numbered(2, 5, 8);
    KanvoxImage drop = src.clone();
    // The right half starts at column 2 and S is 5 / 2 = 2, which puts source (0, 0) at (2, 2).
    drop.doubleWithSymmetry('1');
    EXPECT_EQ(raw(drop, 2, 2), raw(src, 0, 0));
    // ';' with width 5: source column 2 in column 0 of the top half.
    const KanvoxImage wide = numbered(5, 2, 8);
    KanvoxImage brick = wide.clone();
    brick.doubleWithSymmetry(';');
    EXPECT_EQ(raw(brick, 0, 0), raw(wide, 2, 0));
    // Attributes and colours survive; unknown characters change nothing.
    KanvoxImage img = numbered(3, 3, 8);
    img.setResolution(300000, 150000);
    img.setColor(4, 0xFF123456u);
    img.doubleWithSymmetry('-');
    EXPECT_EQ(img.xResolution(), 300000);
    EXPECT_EQ(img.color(4), 0xFF123456u);
    KanvoxImage same = numbered(3, 3, 8);
    // This handle shares the record of same, so equal data pointers after the call show that no
    // new record was made.
    KanvoxImage before = same;
    same.doubleWithSymmetry('A');
    EXPECT_EQ(same.data(), before.data());
    // Other handles keep the old record.
    EXPECT_EQ(before.width(), 3);
}
