/*
 * Runs contourGrow and contourAround on pictures, mostly written as rows of digits with one
 * palette index per pixel, and compares the result with expected rows or with growModel, a plain
 * version of the queued drawing. Writes wait in a queue while the scan goes on, so the moment they
 * are applied can change the picture, and several fixtures are built around that moment. The
 * out-of-memory test works through a process-wide queue bound, a process-wide handler and the
 * counter oomCalls; QueueLimit sets them for one scope and then puts the bound and the handler
 * back, so later tests are not affected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "grid.h"
#include "core/OutOfMemoryWarning.h"
#include "image/ContourFilters.h"
#include "image/PendingWrites.h"
#include "kplatform.h"

namespace {

// Sets every bit of the byte, so it covers the eight directions whatever bit each one has.
constexpr uint8_t kAll = 0xFF;

struct GrowCase {
    const char* name;
    std::vector<std::string> before;
    // A direction names the side on which a pixel looks for the growing colour; the band then runs
    // the opposite way. With DIR_E the pixel left of an area sees the colour to its E, and the
    // band goes on to the left.
    uint8_t dirs;
    // The thickness counts the pixel touching the area, so thickX 3 draws that pixel and two more.
    // The angle is 0 in the cases without a gradient.
    int thickX, thickY, angle;
    bool wrap, gradient;
    std::vector<std::string> after;
};

TEST(ContourGrow, Bands)
{
    const std::vector<std::string> dot = {"00000", "00000", "00100", "00000", "00000"};
    const std::vector<std::string> column = {"1000000000", "1000000000", "1000000000", "1000000000",
                                             "1000000000", "1000000000", "1000000000", "1000000000"};
    // The gradient cases differ only in where the ramp starts. Down the eight rows, angle 0 gives
    // bands of 1, 1, 2, 3, 4, 5, 6 and 7 pixels, while angle 45 gives 1 to 7 and falls back to 1
    // in the last row.
    const GrowCase cases[] = {
        {"eight directions, one-pixel outline", dot, kAll, 1, 1, 0, false, false,
         {"00000", "01110", "01110", "01110", "00000"}},
        {"E only grows areas to the left", {"00000", "00110", "00000"}, DIR_E, 1, 1, 0, false, false,
         {"00000", "01110", "00000"}},
        {"3 x 1 to the right of right-facing edges", {"1100000", "0110000"}, DIR_W, 3, 1, 0, false, false,
         {"1111100", "0111110"}},
        {"2 x 1 diagonals: no diagonal band", dot, DIR_SE | DIR_NE | DIR_SW | DIR_NW, 2, 1, 0, false, false,
         {"00000", "01010", "00100", "01010", "00000"}},
        {"2 x 2 diagonals: band of 1", dot, DIR_SE | DIR_NE | DIR_SW | DIR_NW, 2, 2, 0, false, false,
         {"10001", "01010", "00100", "01010", "10001"}},
        {"3 x 3 diagonals: band of 2", {"0000000", "0000000", "0000000", "0001000", "0000000", "0000000", "0000000"},
         DIR_SE, 3, 3, 0, false, false,
         {"1000000", "0100000", "0010000", "0001000", "0000000", "0000000", "0000000"}},
        {"untiled band stops at the edge", {"0001100"}, DIR_W, 3, 1, 0, false, false, {"0001111"}},
        {"tiled band continues at the opposite edge", {"0001100"}, DIR_W, 3, 1, 0, true, false, {"1001111"}},
        {"gradient angle 0 grows downwards", column, DIR_W, 8, 1, 0, false, true,
         {"1100000000", "1100000000", "1110000000", "1111000000", "1111100000", "1111110000", "1111111000",
          "1111111100"}},
        {"gradient angle 45 grows along the columns", column, DIR_W, 8, 1, 45, false, true,
         {"1100000000", "1110000000", "1111000000", "1111100000", "1111110000", "1111111000", "1111111100",
          "1100000000"}},
    };
    for (const GrowCase& c : cases) {
        KanvoxImage img = grid::indexed(c.before);
        contourGrow(img, 1, c.dirs, nullptr, c.thickX, c.thickY, c.angle, c.wrap, false, false, c.gradient, false,
                    false);
        EXPECT_EQ(grid::rows(img), c.after) << c.name;
    }
}

TEST(ContourGrow, RepeatGrowsOnePixelPerRunAndProtectedStay)
{
    std::vector<std::string> rows(11, std::string(11, '0'));
    rows[5][5] = '1';
    KanvoxImage img = grid::indexed(rows);
    // Thickness 4 x 2 would give a wide, flat band in one run. With the last argument set each run
    // adds a single pixel on every side, so four runs turn the dot at (5, 5) into the square from
    // 1 to 9.
    for (int run = 0; run < 4; ++run)
        contourGrow(img, 1, kAll, nullptr, 4, 2, 0, false, false, false, false, false, true);
    std::vector<std::string> expected(11, std::string(11, '0'));
    for (int y = 1; y <= 9; ++y)
        for (int x = 1; x <= 9; ++x)
            expected[size_t(y)][size_t(x)] = '1';
    EXPECT_EQ(grid::rows(img), expected);

    uint8_t prot[256] = {};
    prot[2] = 1;
    KanvoxImage mixed = grid::indexed({"20202", "02120", "20202"});
    // A protected pixel is not written, but it does not stop the band either. In the middle row
    // 02120 the 2s stay and the 0s behind them turn to 1, giving 12121.
    contourGrow(mixed, 1, kAll, prot, 3, 3, 0, false, false, false, false, false, false);
    EXPECT_EQ(grid::rows(mixed), (std::vector<std::string>{"21212", "12121", "21212"}));
}

TEST(ContourGrow, ShadeAndLinesStayInsideThePlainBand)
{
    std::mt19937 rng(5);
    std::vector<std::string> rows(40, std::string(40, '0'));
    for (auto& r : rows)
        for (char& ch : r)
            ch = rng() % 23 == 0 ? '1' : '0';
    // The field holds only 0 and 1, so comparing two results pixel by pixel with <= tells whether
    // one grown area lies inside the other.
    const KanvoxImage start = grid::indexed(rows);
    KanvoxImage plain = start.clone();
    contourGrow(plain, 1, kAll, nullptr, 5, 5, 0, false, false, false, false, false, false);
    KanvoxImage outline = start.clone();
    contourGrow(outline, 1, kAll, nullptr, 1, 1, 0, false, false, false, false, false, false);
    // Mode 0 sets only the first of the two options, mode 1 only the second, and mode 2 both.
    for (int mode = 0; mode < 3; ++mode) {
        kp_srand(11);
        KanvoxImage img = start.clone();
        contourGrow(img, 1, kAll, nullptr, 5, 5, 0, false, mode != 1, mode != 0, false, false, false);
        // The first run has used up part of the random sequence, so the generator must be seeded
        // again for the second run to match it byte for byte.
        kp_srand(11);
        KanvoxImage again = start.clone();
        contourGrow(again, 1, kAll, nullptr, 5, 5, 0, false, mode != 1, mode != 0, false, false, false);
        EXPECT_EQ(grid::bytes(img), grid::bytes(again)) << mode;
        int frayed = 0;
        // 1600 is 40 x 40; the flat index relies on rows of 40 bytes lying one after another
        // without padding.
        for (int64_t i = 0; i < 1600; ++i) {
            const uint8_t v = img.bits()[i];
            EXPECT_LE(outline.bits()[i], v) << "the first pixel is always set";
            EXPECT_LE(v, plain.bits()[i]) << "never beyond the plain band";
            frayed += v != plain.bits()[i];
        }
        EXPECT_GT(frayed, 0) << mode;
    }
}

// The queue rule written out: at a row start with more than n writes
// waiting, the middle half is applied and removed; the rest at the end.
std::vector<uint8_t> growModel(const KanvoxImage& src, uint8_t dirs, int tx, int ty, bool partialFlush)
{
    std::vector<uint8_t> px = grid::bytes(src);
    const int W = src.width(), H = src.height();
    // Each coordinate is clamped on its own, so a diagonal ray that leaves through the top keeps
    // moving sideways along row 0. A neighbour beyond the edge is looked up at the clamped
    // position too.
    auto offset = [&](int x, int y) { return size_t(std::clamp(y, 0, H - 1) * W + std::clamp(x, 0, W - 1)); };
    std::vector<size_t> queue;  // all writes are of colour 1
    // For thickness 1 x 120 on a picture 2 wide this is 80 * 120 * 2 = 19,200. The queue must hold
    // more than that, not just as many, before a part of it is applied.
    const size_t n = size_t(80) * std::max(tx, ty) * W;
    // S, N, E, W, SE, NE, SW, NW
    const uint8_t bit[8] = {DIR_S, DIR_N, DIR_E, DIR_W, DIR_SE, DIR_NE, DIR_SW, DIR_NW};
    const int dx[8] = {0, 0, 1, -1, 1, 1, -1, -1}, dy[8] = {1, -1, 0, 0, 1, -1, 1, -1};
    // Length of a diagonal ray past its first pixel: 2 x 1 gives 0, 2 x 2 gives 1 and 3 x 3 gives
    // 2. The straight rays below use thickness minus one for the same reason.
    const int diag = tx + ty >= 4 ? (tx + ty) / 2 - 1 : 0;
    const int len[8] = {ty - 1, ty - 1, tx - 1, tx - 1, diag, diag, diag, diag};
    for (int y = 0; y < H; ++y) {
        if (y > 0 && partialFlush && queue.size() > n) {
            const size_t s = queue.size(), start = s / 4, count = s / 2;
            for (size_t e = start; e < start + count; ++e)
                px[queue[e]] = 1;
            // The first and last quarters stay queued in their old order. With 19,320 entries,
            // 4,830 to 14,489 go and the other 9,660 remain.
            queue.erase(queue.begin() + long(start), queue.begin() + long(start + count));
        }
        for (int x = 0; x < W; ++x) {
            // Only applied writes are seen here. A pixel that is merely queued still counts as
            // unset, which keeps a band from growing out of itself in the same scan.
            if (px[offset(x, y)] == 1)
                continue;
            uint8_t found = 0;
            for (int i = 0; i < 8; ++i)
                if ((dirs & bit[i]) && px[offset(x + dx[i], y + dy[i])] == 1)
                    found |= bit[i];
            if (!found)
                continue;
            // The order of entries is part of the rule, because a partial flush picks them by
            // position: first the pixel itself, then its rays in the order of the bit table.
            queue.push_back(offset(x, y));
            for (int i = 0; i < 8; ++i)
                if (found & bit[i])
                    for (int k = 1; k <= len[i]; ++k)
                        queue.push_back(offset(x - dx[i] * k, y - dy[i] * k));
        }
    }
    for (size_t off : queue)
        px[off] = 1;
    return px;
}

TEST(ContourGrow, PendingWritesFlushTheirMiddleHalfAtRowStarts)
{
    // Column 0 keeps the queue full; in column 1 the band of one dot is
    // applied early by a partial flush and grows on from its end.
    std::vector<std::string> rows(600, "00");
    for (size_t y = 0; y < rows.size(); y += 2)
        rows[y][0] = '1';
    // Each odd row of column 0 queues 120 writes, and this dot's band takes entries 13,320 to
    // 13,439, for rows 221 to 340. After row 319 the queue holds 161 * 120 = 19,320 writes, so row
    // 320 starts with a flush that includes the band. Row 341 then finds a 1 above it and starts a
    // second band.
    rows[220][1] = '1';
    KanvoxImage img = grid::indexed(rows);
    const auto flushed = growModel(img, DIR_N, 1, 120, true);
    ASSERT_NE(flushed, growModel(img, DIR_N, 1, 120, false)) << "the fixture must make the flush visible";
    contourGrow(img, 1, DIR_N, nullptr, 1, 120, 0, false, false, false, false, false, false);
    EXPECT_EQ(grid::bytes(img), flushed);

    // The same rule on a random field in all directions.
    std::mt19937 rng(3);
    std::vector<std::string> field(200, std::string(9, '0'));
    for (auto& r : field)
        for (char& ch : r)
            ch = rng() % 15 == 0 ? '1' : '0';
    KanvoxImage random = grid::indexed(field);
    // Thickness 7 x 4 adds 6 pixels sideways, 3 up or down and 4 diagonally, so mixing up the axes
    // or the diagonal length would show.
    const auto expected = growModel(random, kAll, 7, 4, true);
    contourGrow(random, 1, kAll, nullptr, 7, 4, 0, false, false, false, false, false, false);
    EXPECT_EQ(grid::bytes(random), expected);
}

TEST(ContourGrow, WideThickBandTakesMemoryForTheWritesItQueues)
{
    // One pixel on a wide strip at the dialog's greatest thickness: the
    // rays reach the strip's ends and the queue holds only their writes.
    const int W = 14000, H = 8;
    KanvoxImage img;
    ASSERT_TRUE(img.create(W, H, 8));
    std::memset(img.bits(), 0, size_t(img.data()->byteCount()));
    img.scanLine(3)[7000] = 1;
    // The flush threshold is 80 * 999 * 14,000, over a billion entries, while one dot queues eight
    // rays of 999 writes. No partial flush happens, and a queue reserved for the threshold would
    // far exceed the bound checked below.
    const auto expected = growModel(img, kAll, 999, 999, true);
    // Cleared just before the call so that the peak read afterwards belongs to this call alone.
    contourdetail::pendingWritesPeak = 0;
    contourGrow(img, 1, kAll, nullptr, 999, 999, 0, false, false, false, false, false, false);
    EXPECT_EQ(grid::bytes(img), expected);
    const uint8_t* row = img.scanLine(3);
    EXPECT_TRUE(row[6001] == 1 && row[7999] == 1 && row[6000] == 0 && row[8000] == 0) << "999 pixels either side";
    const int64_t peakBytes = contourdetail::pendingWritesPeak.load() * int64_t(sizeof(int32_t) + 1);
    EXPECT_GT(peakBytes, 0);
    EXPECT_LT(peakBytes, int64_t(200) << 20);
}

namespace {

int oomCalls = 0;
void countOom(KanvoxApp*) { ++oomCalls; }

// Gives a non-null owner that serves only as an address. There is no KanvoxApp behind it, so
// nothing may read through it; countOom ignores its argument.
KanvoxApp* fakeOwner()
{
    static char tag;
    return reinterpret_cast<KanvoxApp*>(&tag);
}

// Bounds the pending-write lists for one scope, as memory running out would.
struct QueueLimit {
    // The initializer runs before the constructor body, so the counting handler is in place, and
    // the former one saved, before the bound is lowered.
    OutOfMemoryHandler old = setOutOfMemoryHandler(&countOom);
    explicit QueueLimit(int64_t entries)
    {
        contourdetail::pendingWritesLimit = entries;
        oomCalls = 0;
    }
    ~QueueLimit()
    {
        // The bound goes back to the int32_t maximum, not to an earlier value, so these scopes
        // should not be nested.
        contourdetail::pendingWritesLimit = std::numeric_limits<int32_t>::max();
        setOutOfMemoryHandler(old);
    }
};

}  // namespace

TEST(ContourGrow, QueueThatCannotGrowChangesNothingAndSaysSo)
{
    // The flush fixture above queues 19,200 writes before its first partial
    // flush, which needs the whole queue of 38,400: a bound of 35,000
    // fails there, one of 10,000 while the queue grows.
    std::vector<std::string> rows(600, "00");
    for (size_t y = 0; y < rows.size(); y += 2)
        rows[y][0] = '1';
    rows[220][1] = '1';
    struct Case {
        const char* name;
        int64_t limit;
    } cases[] = {{"growing", 10000}, {"before the first partial flush", 35000}};
    for (const Case& c : cases) {
        KanvoxImage img = grid::indexed(rows);
        img.data()->owner = fakeOwner();
        const auto before = grid::bytes(img);
        // Made anew for each case, which also sets oomCalls to zero; the count of 1 below is
        // therefore one report per call.
        QueueLimit limit(c.limit);
        contourGrow(img, 1, DIR_N, nullptr, 1, 120, 0, false, false, false, false, false, false);
        EXPECT_EQ(grid::bytes(img), before) << c.name;
        EXPECT_EQ(oomCalls, 1) << c.name;
    }
    // The bound met, the same call draws.
    KanvoxImage img = grid::indexed(rows);
    img.data()->owner = fakeOwner();
    // 38,400 is twice the threshold of 19,200 and just enough for this fixture, so the call draws
    // and reports nothing.
    QueueLimit limit(38400);
    contourGrow(img, 1, DIR_N, nullptr, 1, 120, 0, false, false, false, false, false, false);
    EXPECT_EQ(grid::bytes(img), growModel(grid::indexed(rows), DIR_N, 1, 120, true));
    EXPECT_EQ(oomCalls, 0);
}

struct AroundCase {
    const char* name;
    std::vector<std::string> before;
    uint8_t dirs;
    bool into, withOnly;
    int thickX, thickY;
    std::vector<std::string> after;
};

// The scan looks from outside the area here as well, and into bands start at the neighbour instead
// of the pixel itself. In the wrapping case x = 8 sees a 1 to its E at x = 9; the band of 2 takes
// x = 9 and then x = 10, which is x = 0. In the vertical case row 5 has the area to its N, so rows
// 4 and 3 are eaten.
TEST(ContourAround, OutwardAndIntoBands)
{
    // Contour colour 3 around colour 1, with colour 0.
    const AroundCase cases[] = {
        {"outward over other colours", {"2201100000"}, DIR_E | DIR_W, false, false, 3, 1, {"3331133300"}},
        {"outward only from the with colour", {"0021100000"}, DIR_E | DIR_W, false, true, 3, 1, {"0021133300"}},
        {"outward never over the around colour", {"1011000"}, DIR_E | DIR_W, false, false, 3, 1, {"1311333"}},
        {"into eats thickX pixels", {"0011111110"}, DIR_E | DIR_W, true, false, 3, 1, {"0033313330"}},
        {"into eats a thin area through", {"00111100"}, DIR_E | DIR_W, true, false, 3, 1, {"00333300"}},
        {"into bands wrap even untiled", {"1000000001"}, DIR_E, true, false, 2, 1, {"3000000003"}},
        {"into vertical", {"0", "1", "1", "1", "1", "0"}, DIR_N, true, false, 1, 2, {"0", "1", "1", "3", "3", "0"}},
        {"contour pixels skipped at 1 x 1", {"0031"}, DIR_E, false, false, 1, 1, {"0031"}},
        {"contour pixels draw bands when thick", {"0031"}, DIR_E, false, false, 3, 1, {"3331"}},
    };
    for (const AroundCase& c : cases) {
        KanvoxImage img = grid::indexed(c.before);
        contourAround(img, 3, 1, 0, c.withOnly, c.dirs, c.into, nullptr, false, false, c.thickX, c.thickY);
        EXPECT_EQ(grid::rows(img), c.after) << c.name;
    }
}

TEST(ContourAround, NegativePositionsAndOtherTypes)
{
    // Bands reaching past the top-left corner stay inside the buffer.
    KanvoxImage img = grid::indexed({"1100", "1100", "0000"});
    // The bands are longer than the picture is wide or high, so a position can lie more than one
    // whole width outside. This call and the two contourGrow calls after it have no expected
    // picture; they only have to finish within the buffer.
    contourAround(img, 3, 1, 0, false, kAll, true, nullptr, false, true, 9, 9);
    contourGrow(img, 3, kAll, nullptr, 9, 9, -45, true, true, true, true, true, false);
    // One row: the bidirectional draw has no half to take a remainder of.
    KanvoxImage row = grid::indexed({"0100100"});
    contourGrow(row, 1, kAll, nullptr, 3, 3, 0, false, true, false, true, true, true);
    // Zero thickness still queues every contour pixel.
    KanvoxImage stripes = grid::indexed({std::string(64, '0'), std::string(64, '1'), std::string(64, '0')});
    contourAround(stripes, 3, 1, 0, false, kAll, false, nullptr, false, false, 0, 0);
    EXPECT_EQ(grid::rows(stripes)[0], std::string(64, '3'));
    EXPECT_EQ(grid::rows(stripes)[2], std::string(64, '3'));

    KanvoxImage rgb;
    rgb.create(2, 2, 24);
    // Three equal bytes make the check of the first byte independent of the channel order. The
    // 24-bit picture must come back as it was.
    rgb.fill(0x010101);
    contourGrow(rgb, 0, kAll, nullptr, 2, 2, 0, false, false, false, false, false, false);
    EXPECT_EQ(rgb.scanLine(0)[0], 1);
}

}  // namespace
