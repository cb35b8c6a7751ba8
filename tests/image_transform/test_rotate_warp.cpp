/*
 * Exercises image rotation, matrix transforms, nearest scaling, perspective warping and diagonal
 * mirroring on small patterned images, comparing the results with pixels worked out from
 * coordinates or by a simpler path. Masks are mostly passed in by reference and come back replaced
 * by the result's mask, so the tests keep a copy of the original wherever they need it afterwards.
 * The mirror tests build their expected square pixel by pixel and compare whole rows of bytes,
 * padding included. Some of them also read running counters before and after a call to see whether
 * work went to other threads, so anything else that could move a counter has to run before the
 * first reading.
 */
#include <gtest/gtest.h>

#include <QMatrix>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "image/ImageTransform.h"
#include "image/PixelAccess.h"
#include "image/RowBands.h"

using namespace geomtest;

namespace {

// Largest difference over the three low bytes, so 0x204060 against 0x1F4060 gives 1. Bits 24 to 31
// are not looked at; a caller that cares about alpha has to check it separately.
int channelDistance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int s = 0; s < 24; s += 8)
        d = std::max(d, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
    return d;
}

// The row-band pool at four threads while it lives, at its default after.
struct FourBandThreads {
    // The count is process-wide state, so it is set back in the destructor: a failed ASSERT
    // returns from the test early, and later tests must still find the default.
    FourBandThreads() { rowbands::setThreadCount(4); }
    ~FourBandThreads() { rowbands::setThreadCount(0); }
};

// got has want's row length and, row for row, its bytes.
void expectSameRows(const KanvoxImage& got, const KanvoxImage& want, const std::string& what)
{
    // The row length is settled first because memcmp reads want's length from both images. The
    // loop runs over want's rows, so got must have at least as many. A failed ASSERT leaves this
    // helper alone, not the test that called it.
    ASSERT_EQ(got.bytesPerLine(), want.bytesPerLine()) << what;
    for (int y = 0; y < want.height(); ++y)
        ASSERT_EQ(std::memcmp(got.scanLine(y), want.scanLine(y), size_t(want.bytesPerLine())), 0)
            << what << " row " << y;
}

}  // namespace

// At angle 0 the sampler must land on each source pixel itself, with no shift in size, type or
// mask.
TEST(Rotate, ZeroAngleIsAnExactCopy)
{
    for (int depth : {8, 24, 32}) {
        const KanvoxImage src = numbered(7, 4, depth);
        QImage mask = patternMask(7, 4);
        // rotate writes its result mask into the same variable, so the original bits have to be
        // set aside first.
        const QImage before = mask.copy();
        const KanvoxImage r = KanvoxImage::rotate(src, 0, false, true, mask, 0);
        ASSERT_EQ(r.width(), 7);
        ASSERT_EQ(r.height(), 4);
        EXPECT_EQ(r.type(), src.type());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 7; ++x) {
                EXPECT_EQ(raw(r, x, y), raw(src, x, y));
                EXPECT_EQ(bit(mask, x, y), bit(before, x, y));
            }
    }
}

TEST(Rotate, WideImagesBeyondSixteenBits)
{
    // 16.16 sums in 32 bits would fail past 32767 columns.
    const int w = 40000;
    // At 40000 columns a 16.16 position reaches 40000 * 65536 = 2621440000, above the signed
    // 32-bit limit of 2147483647.
    KanvoxImage src;
    ASSERT_TRUE(src.create(w, 2, 8));
    // The pattern repeats after 251 columns and neighbours differ, so a small slip in position
    // shows. Its values stop at 250, which means the 255 used as fill further down can never pass
    // for a source pixel.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x)
            src.scanLine(y)[x] = uint8_t((x * 7 + y) % 251);
    QImage none;
    const KanvoxImage r = KanvoxImage::rotate(src, 0, false, false, none, 0);
    EXPECT_TRUE(r.width() == w && r.height() == 2);
    // One comparison spans both rows, which relies on row 1 starting exactly 40000 bytes after row
    // 0.
    EXPECT_EQ(std::memcmp(r.bits(), src.bits(), size_t(2 * w)), 0);
    // A quarter turn clockwise: column 1 holds source row 0, column 0 row 1.
    const KanvoxImage q = KanvoxImage::rotate(src, M_PI / 2, false, false, none, 255);
    ASSERT_EQ(q.width(), 2);
    ASSERT_EQ(q.height(), w);
    int wrong = 0;
    // Result row y holds source column y. Mismatches are counted and checked once, so a failure
    // gives one message instead of up to 40000.
    for (int y = 0; y < w; ++y)
        wrong += q.scanLine(y)[1] != src.scanLine(0)[y] || q.scanLine(y)[0] != src.scanLine(1)[y];
    EXPECT_EQ(wrong, 0);
}

// Compares the general rotation with the separate quarter-turn routines over widths 1 to 7 and
// heights 1 to 5, so that odd and even sides meet in both orders and a centre off by half a pixel
// would show.
TEST(Rotate, QuarterAnglesGiveTheQuarterTurnsPixels)
{
    // Every pixel and mask bit lands where the quarter turns put it; none
    // of the fill colour is left.
    struct Angle {
        double radians;
        // Direction 1 matches a positive quarter angle and direction 2 the three-quarter one; the
        // half turn is reached by applying direction 1 twice.
        std::vector<int> turns;  // rotateQuarter directions giving the same
    } angles[] = {{M_PI / 2, {1}}, {M_PI, {1, 1}}, {3 * M_PI / 2, {2}}};
    for (int depth : {1, 8, 24, 32})
        for (int w = 1; w <= 7; ++w)
            for (int h = 1; h <= 5; ++h)
                for (const Angle& a : angles) {
                    const KanvoxImage src = numbered(w, h, depth);
                    QImage mask = patternMask(w, h);
                    KanvoxImage expected = src.clone();
                    QImage expectedMask = mask.copy();
                    // Image and mask are turned by two different functions, which must be given
                    // the same directions in the same order to stay aligned.
                    for (int dir : a.turns) {
                        expected.rotateQuarter(dir);
                        expectedMask = flipQImage(expectedMask, dir);
                    }
                    const KanvoxImage r = KanvoxImage::rotate(src, a.radians, false, true, mask, 0xAAAAAAAAu);
                    const std::string what = std::to_string(depth) + "-bit " + std::to_string(w) + "x" +
                                             std::to_string(h) + " at " + std::to_string(a.radians);
                    // Sizes are asserted before any pixel is read, since the loops below index the
                    // expected image and mask with the result's coordinates.
                    ASSERT_EQ(r.width(), expected.width()) << what;
                    ASSERT_EQ(r.height(), expected.height()) << what;
                    ASSERT_EQ(mask.size(), QSize(r.width(), r.height())) << what;
                    int pixels = 0, bits = 0;
                    for (int y = 0; y < r.height(); ++y)
                        for (int x = 0; x < r.width(); ++x) {
                            pixels += raw(r, x, y) != raw(expected, x, y);
                            bits += bit(mask, x, y) != bit(expectedMask, x, y);
                        }
                    EXPECT_EQ(pixels, 0) << what;
                    EXPECT_EQ(bits, 0) << what;
                }
}

// A mirror is a scale by -1, which sends the pixels to negative coordinates. The matrices carry no
// translation, so transformed itself has to move the result back to start at 0.
TEST(Transformed, MirrorsAreExact)
{
    struct Mirror {
        const char* name;
        QMatrix m;
        bool flipX, flipY;
    } mirrors[] = {{"left-right", QMatrix(-1, 0, 0, 1, 0, 0), true, false},
                   {"top-bottom", QMatrix(1, 0, 0, -1, 0, 0), false, true},
                   {"both", QMatrix(-1, 0, 0, -1, 0, 0), true, true}};
    for (int depth : {1, 8, 24, 32})
        for (const Mirror& m : mirrors) {
            const int w = 7, h = 5;
            const KanvoxImage src = numbered(w, h, depth);
            const QImage srcMask = patternMask(w, h);
            QImage mask = srcMask.copy();
            const KanvoxImage r = KanvoxImage::transformed(src, m.m, 0, 0, true, mask);
            ASSERT_EQ(r.width(), w) << m.name;
            ASSERT_EQ(r.height(), h) << m.name;
            int pixels = 0, bits = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // With w = 7 and a left-right flip, result column 0 must read source column 6
                    // and column 6 must read column 0; being one off would either lose an edge
                    // column or bring in background.
                    const int sx = m.flipX ? w - 1 - x : x, sy = m.flipY ? h - 1 - y : y;
                    pixels += raw(r, x, y) != raw(src, sx, sy);
                    bits += bit(mask, x, y) != bit(srcMask, sx, sy);
                }
            EXPECT_EQ(pixels, 0) << depth << " " << m.name;
            EXPECT_EQ(bits, 0) << depth << " " << m.name;
        }
}

// Covers the result's size after a quarter turn, then what interpolation does to the type, the
// fill, the mask and the alpha.
TEST(Rotate, QuarterTurnSizeAndInterpolatedFill)
{
    QImage mask;
    const KanvoxImage src = numbered(6, 3, 8);
    const KanvoxImage q = KanvoxImage::rotate(src, M_PI / 2, false, false, mask, 0);
    EXPECT_EQ(q.width(), 3);
    EXPECT_EQ(q.height(), 6);

    // An indexed source with interpolation becomes RGB; the corners outside
    // the rotated source hold the fill colour.
    KanvoxImage pal = fromRows(8, 8, 8, std::vector<uint32_t>(64, 1));
    // All 64 pixels use entry 1, so inside the source blending can only mix this colour with
    // itself.
    pal.setColor(1, 0xFF204060u);
    QImage m = newMonoMask(8, 8);
    m.fill(1);
    // An 8 x 8 square turned by 45 degrees spans about 8 * 1.414 = 11.3 pixels each way, which
    // leaves the four corners of the result uncovered.
    const KanvoxImage r = KanvoxImage::rotate(pal, M_PI / 4, true, true, m, 0xABCDEFu);
    ASSERT_EQ(r.type(), TRUE_COL);
    EXPECT_GT(r.width(), 8);
    EXPECT_EQ(r.rgbPixel(0, 0) & 0xFFFFFFu, 0xABCDEFu);
    EXPECT_EQ(r.rgbPixel(r.width() - 1, r.height() - 1) & 0xFFFFFFu, 0xABCDEFu);
    // Weights summing to just below 1 may lose one unit to the truncation.
    EXPECT_LE(channelDistance(r.rgbPixel(r.width() / 2, r.height() / 2), 0x204060u), 1);
    EXPECT_EQ(m.size(), QSize(r.width(), r.height()));
    // The mask follows the coverage: clear in a corner that got the fill, set in the middle where
    // the source's fully set mask was sampled.
    EXPECT_EQ(bit(m, 0, 0), 0);
    EXPECT_EQ(bit(m, r.width() / 2, r.height() / 2), 1);
    // RGBA sources keep their alpha.
    const KanvoxImage rgba = fromRows(4, 4, 32, std::vector<uint32_t>(16, 0x80102030u));
    QImage none;
    const KanvoxImage ra = KanvoxImage::rotate(rgba, 0.3, true, false, none, 0);
    EXPECT_EQ(ra.type(), RGBA);
    const uint32_t centre = raw(ra, ra.width() / 2, ra.height() / 2);
    EXPECT_LE(channelDistance(centre, 0x80102030u), 1);
    // Alpha may lose one unit to truncation as the colours do, from 0x80 to 0x7F, and
    // channelDistance does not see it.
    EXPECT_GE(centre >> 24, 0x7Fu);
}

// Angle 0 puts the samples on the pixels themselves, so even with interpolation on, the result has
// to equal the source exactly, edges included.
TEST(Rotate, BilinearRepeatsTheLastColumnAndRow)
{
    // The last column and row blend with themselves instead of reading past
    // the buffer, whose end is the last pixel.
    for (int depth : {8, 24, 32}) {
        KanvoxImage src = numbered(3, 2, depth);
        // Red and green run in opposite directions, so no two indices share a colour and a wrong
        // palette lookup cannot go unnoticed.
        for (int i = 0; i < 256; ++i)
            src.setColor(i, qRgb(i, 255 - i, i / 2));
        QImage none;
        const KanvoxImage r = KanvoxImage::rotate(src, 0, true, false, none, 0x010101u);
        ASSERT_EQ(r.width(), 3);
        ASSERT_EQ(r.height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // An indexed source comes back as RGB when interpolated, so its expected value is
                // the palette colour of the raw index; the other depths are compared directly.
                const QRgb expected = depth == 8 ? src.color(int(raw(src, x, y))) : src.pixel(x, y);
                EXPECT_EQ(r.pixel(x, y), expected) << depth;
            }
    }
}

TEST(Scaled, NearestTablesAndMasks)
{
    const KanvoxImage src = fromRows(3, 1, 8, {10, 20, 30});
    const struct {
        int w;
        std::vector<uint32_t> expect;
    } cases[] = {{2, {10, 20}}, {6, {10, 10, 20, 20, 30, 30}}, {1, {10}}};
    // The expected values follow column x * 3 / w, rounded down. For w = 2, column 1 reads 3 / 2 =
    // 1 and gives 20; sampling at pixel centres would read column 2 and give 30 instead.
    for (const auto& c : cases) {
        const KanvoxImage r = KanvoxImage::scaled(src, c.w, 1);
        ASSERT_EQ(r.width(), c.w);
        for (int x = 0; x < c.w; ++x)
            EXPECT_EQ(raw(r, x, 0), c.expect[size_t(x)]);
    }
    // Width 0 gives a copy; the mask is scaled by the same tables.
    const KanvoxImage copy = KanvoxImage::scaled(src, 0, 5);
    // Equal content but a different record: the copy must not share its data with the source, even
    // though nothing was scaled. The height of 5 has no effect when the width is 0.
    EXPECT_TRUE(copy == src);
    EXPECT_NE(copy.data(), src.data());
    QImage mask = maskFrom(3, 1, {1, 0, 1});
    const KanvoxImage r = KanvoxImage::scaled(src, 6, 2, true, mask);
    ASSERT_EQ(mask.size(), QSize(6, 2));
    // Each mask column is doubled, as 3 columns become 6, and both result rows come from the
    // single source row.
    const int expected[6] = {1, 1, 0, 0, 1, 1};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(bit(mask, x, y), expected[x]);
    // Scaling changes the pixel count but leaves the stored resolution as it was.
    EXPECT_EQ(r.xResolution(), src.xResolution());
}

// Walks through how the result's size is chosen, what uncovered pixels hold and what happens when
// the matrix cannot be inverted.
TEST(Transformed, SizesBackgroundsAndInverse)
{
    const KanvoxImage rgb = numbered(5, 3, 24);
    QImage mask = patternMask(5, 3);
    const KanvoxImage twice = KanvoxImage::transformed(rgb, QMatrix(2, 0, 0, 2, 0, 0), 0, 0, true, mask);
    ASSERT_EQ(twice.width(), 10);
    ASSERT_EQ(twice.height(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(raw(twice, x, y), raw(rgb, x / 2, y / 2));
    EXPECT_EQ(mask.size(), QSize(10, 6));
    const QImage pattern = patternMask(5, 3);
    // Result position (3, 5) halves to source (1, 2), the same rule as for the pixels above.
    EXPECT_EQ(bit(mask, 3, 5), bit(pattern, 1, 2));

    // Rotations ignore the size arguments.
    QImage none;
    const double a = M_PI / 6;
    // A turn by 30 degrees, written out as a matrix so that it goes through transformed instead of
    // rotate.
    const QMatrix rot(std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0);
    const KanvoxImage r1 = KanvoxImage::transformed(rgb, rot, 0, 0, false, none);
    const KanvoxImage r2 = KanvoxImage::transformed(rgb, rot, 50, 70, false, none);
    EXPECT_EQ(r1.width(), r2.width());
    EXPECT_EQ(r1.height(), r2.height());
    EXPECT_NE(r1.width(), 50);
    // Uncovered pixels: white for RGB, index 0 for indexed images.
    EXPECT_EQ(raw(r1, 0, 0), 0xFFFFFFu);
    // Every source pixel holds 7, so a 0 in the result can only be background.
    KanvoxImage idx = fromRows(5, 3, 8, std::vector<uint32_t>(15, 7));
    const KanvoxImage ri = KanvoxImage::transformed(idx, rot, 0, 0, false, none);
    EXPECT_EQ(raw(ri, 0, 0), 0u);
    EXPECT_EQ(raw(ri, ri.width() / 2, ri.height() / 2), 7u);
    // Explicit sizes for pure scaling; a singular matrix gives a null image.
    const KanvoxImage sized = KanvoxImage::transformed(rgb, QMatrix(2, 0, 0, 2, 0, 0), 7, 4, false, none);
    // The matrix alone would give 10 x 6; for a pure scaling the size arguments win over it.
    EXPECT_EQ(sized.width(), 7);
    EXPECT_EQ(sized.height(), 4);
    QImage kept = patternMask(5, 3);
    EXPECT_TRUE(KanvoxImage::transformed(rgb, QMatrix(0, 0, 0, 0, 0, 0), 4, 4, true, kept).isNull());
    // On failure the caller's mask stays as it was passed in, although the call asked for the mask
    // to be transformed.
    EXPECT_EQ(kept.size(), QSize(5, 3));
}

// The nine numbers map result positions back to source positions, so a factor of 2 halves the
// picture instead of doubling it.
TEST(WarpPerspective, IdentityBackgroundAndMasks)
{
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int depth : {8, 24, 32}) {
        const KanvoxImage src = numbered(4, 3, depth);
        QImage out;
        const KanvoxImage r = KanvoxImage::warpPerspective(&src, 6, 5, identity, 1, QImage(), out);
        ASSERT_EQ(r.width(), 6);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                // Where the 6 x 5 result reaches past the 4 x 3 source, the background depends on
                // depth: index 0, white, or opaque white.
                const uint32_t bg = depth == 8 ? 0u : depth == 24 ? 0xFFFFFFu : 0xFFFFFFFFu;
                EXPECT_EQ(raw(r, x, y), x < 4 && y < 3 ? raw(src, x, y) : bg) << depth;
                // Mode 1 sets every mask bit, background pixels included, and does so with a null
                // source mask.
                EXPECT_EQ(bit(out, x, y), 1);
            }
    }
    // Mode 2 samples the source mask; a projective matrix halving sizes.
    const KanvoxImage src = numbered(8, 8, 8);
    const QImage srcMask = patternMask(8, 8);
    const double half[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
    QImage out;
    const KanvoxImage r = KanvoxImage::warpPerspective(&src, 4, 4, half, 2, srcMask, out);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Sampling is at pixel centres: result column 1 maps to (1 + 0.5) * 2 = 3, which is 2
            // * 1 + 1. Taking the pixel's left edge would read column 2.
            EXPECT_EQ(raw(r, x, y), raw(src, 2 * x + 1, 2 * y + 1));
            EXPECT_EQ(bit(out, x, y), bit(srcMask, 2 * x + 1, 2 * y + 1));
        }
    // W of 0 samples nothing; a missing source gives a null image.
    const double zero[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    // This starts with the source mask's size, so the last check can tell that neither mode 0 nor
    // the call without a source replaced it.
    QImage untouched = srcMask;
    EXPECT_EQ(raw(KanvoxImage::warpPerspective(&src, 2, 2, zero, 0, QImage(), untouched), 0, 0), 0u);
    EXPECT_TRUE(KanvoxImage::warpPerspective(nullptr, 2, 2, identity, 1, QImage(), untouched).isNull());
    EXPECT_EQ(untouched.size(), QSize(8, 8));
}

TEST(MirrorDiagonal, ModeTableAndMaskAgreement)
{
    // Mode 0 on 4 x 2: rows 2 and 3 hold the source on or below the
    // diagonal, columns 2 and 3 its reflection.
    const KanvoxImage src = fromRows(4, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8});
    // mirrorDiagonal works in place and changes the image's size, so each variant starts from its
    // own clone.
    KanvoxImage m0 = src.clone();
    m0.mirrorDiagonal(0, true, 99);
    ASSERT_EQ(m0.width(), 4);
    ASSERT_EQ(m0.height(), 4);
    // The source lies in rows 2 and 3. Its 4 falls at column 3 of row 2, above the diagonal, and
    // is dropped; that place takes the 7 from column 2 of row 3. The 99s are places reached by
    // neither the source nor its reflection.
    const uint32_t expect[16] = {99, 99, 1, 5, 99, 99, 2, 6, 1, 2, 3, 7, 5, 6, 7, 8};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(raw(m0, k % 4, k / 4), expect[k]) << k;

    // Without the fill the rest of the square is cleared, not left as found.
    KanvoxImage bare = src.clone();
    bare.mirrorDiagonal(0, false, 0);
    EXPECT_EQ(raw(bare, 0, 0), 0u);
    EXPECT_EQ(raw(bare, 1, 1), 0u);

    // Square sources become symmetric about the chosen diagonal.
    for (int mode = 0; mode < 4; ++mode) {
        KanvoxImage sq = numbered(5, 5, 24);
        sq.mirrorDiagonal(mode, false, 0);
        ASSERT_EQ(sq.width(), 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                // Modes 0 and 1 reflect about the diagonal from the top left, modes 2 and 3 about
                // the one from the top right. In the second case (0, 1) pairs with (3, 4).
                if (mode <= 1)
                    EXPECT_EQ(raw(sq, x, y), raw(sq, y, x));
                else
                    EXPECT_EQ(raw(sq, x, y), raw(sq, 4 - y, 4 - x));
            }
    }

    // The mask side lays out the mask like the image side and reports where
    // the square's corner lies.
    const int offsets[4][2] = {{0, 0}, {-2, 0}, {-2, 0}, {0, 0}};
    for (int mode = 0; mode < 4; ++mode) {
        const QImage mask = patternMask(3, 5);
        KanvoxImage img = indexedOfMask(mask);
        img.mirrorDiagonal(mode, true, 0);
        // Preset to a value that is no valid answer, so an offset left unwritten fails. For the 3
        // x 5 mask the square is 5 wide; modes 1 and 2 put the source 2 columns in, which is
        // reported as -2.
        int offset[2] = {7, 7};
        const QImage out = mirrorQImageDiagonal(mode, mask, offset);
        expectMaskEqualsIndices(out, img);
        EXPECT_EQ(offset[0], offsets[mode][0]) << mode;
        EXPECT_EQ(offset[1], offsets[mode][1]) << mode;
    }
    // Mode 4 lies outside the table: the result is null and the offset must keep its preset value.
    int offset[2] = {7, 7};
    EXPECT_TRUE(mirrorQImageDiagonal(4, patternMask(3, 5), offset).isNull());
    EXPECT_EQ(offset[0], 7);
}

TEST(MirrorDiagonal, ThinMaskSquareIsClearedByBands)
{
    // A thin mask's square is nearly all background: its rows are shared
    // out, and the result still matches the image side bit for bit.
    const FourBandThreads threads;
    for (const QSize size : {QSize(203, 3), QSize(2, 97)})
        for (int mode = 0; mode < 4; ++mode) {
            const QImage mask = patternMask(size.width(), size.height());
            KanvoxImage img = indexedOfMask(mask);
            // The image side runs before the counter is read, because its own bands would
            // otherwise satisfy the check meant for the mask side.
            img.mirrorDiagonal(mode, true, 0);
            int offset[2] = {0, 0};
            const int64_t before = rowbands::bandsRunElsewhere();
            const QImage out = mirrorQImageDiagonal(mode, mask, offset);
            EXPECT_GT(rowbands::bandsRunElsewhere(), before) << size.width() << " mode " << mode;
            expectMaskEqualsIndices(out, img);
        }
}

namespace {

// The diagonal mirror pixel by pixel: the square cleared and, with fill,
// filled; each source pixel the mode keeps written at its place and at its
// reflection.
KanvoxImage plainDiagonalMirror(const KanvoxImage& src, int mode, bool fill, uint32_t colour)
{
    // The square's side is the longer side of the source, so at most one of the two offsets below
    // is nonzero.
    const int w = src.width(), h = src.height(), n = std::max(w, h);
    KanvoxImage out;
    EXPECT_TRUE(out.create(n, n, src.type() == GREYSCALE ? 8 : src.depth()));
    out.data()->type = src.type();
    // Whole rows are cleared, padding included, since the tests compare full rows of bytes.
    for (int y = 0; y < n; ++y)
        std::memset(out.scanLine(y), 0, size_t(out.bytesPerLine()));
    // A greyscale fill is the colour's low byte, written over n pixels only, which keeps the
    // padding at zero.
    if (fill && src.type() == GREYSCALE)
        for (int y = 0; y < n; ++y)
            std::memset(out.scanLine(y), int(colour & 255), size_t(n));
    else if (fill)
        out.fillRect(0, 0, n, n, colour);
    // The source is pushed against the edge its mode keeps: right for modes 1 and 2, bottom for
    // modes 0 and 2. A 4 x 2 source in mode 0 gets oy = 4 - 2 = 2.
    const int ox = mode == 1 || mode == 2 ? n - w : 0, oy = mode == 0 || mode == 2 ? n - h : 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int X = x + ox, Y = y + oy;
            // The comparisons include equality, so pixels on the diagonal are kept; for them the
            // two writes below hit the same place with the same value.
            const bool kept = mode == 0 ? X <= Y : mode == 1 ? X >= Y : mode == 2 ? X + Y >= n - 1 : X + Y <= n - 1;
            if (!kept)
                continue;
            // Skipped pixels are never written, so the kept half and its reflection cannot
            // overwrite each other and the order of the loops does not matter.
            setRaw(out, X, Y, raw(src, x, y));
            if (mode <= 1)
                setRaw(out, Y, X, raw(src, x, y));
            else
                setRaw(out, n - 1 - Y, n - 1 - X, raw(src, x, y));
        }
    return out;
}

}  // namespace

TEST(MirrorDiagonal, EveryTypeAndSizeFollowsThePlainRule)
{
    // The sizes include squares just below and above 64 and 128, single rows or columns of a block
    // left over, and sources thin in either direction, so that code working in blocks meets its
    // remainders.
    struct Shape {
        int depth;
        bool grey;
        int w, h;
    } shapes[] = {
        {1, false, 1, 1},   {1, false, 13, 13},  {1, false, 70, 70},  {1, false, 9, 20},   {1, false, 67, 130},
        {8, false, 1, 1},   {8, false, 8, 8},    {8, false, 9, 9},    {8, false, 63, 63},  {8, false, 130, 130},
        {8, false, 67, 130}, {8, false, 130, 67}, {8, false, 1, 70},  {8, true, 65, 65},   {8, true, 70, 17},
        {24, false, 66, 66}, {24, false, 3, 131}, {32, false, 129, 129}, {32, false, 70, 64},
        {8, false, 300, 300}, {1, false, 270, 270},
    };
    for (const Shape& sh : shapes)
        for (int mode = 0; mode < 4; ++mode)
            for (bool fill : {false, true}) {
                const std::string what = std::to_string(sh.depth) + (sh.grey ? " grey " : " ") + std::to_string(sh.w) +
                                         "x" + std::to_string(sh.h) + " mode " + std::to_string(mode) +
                                         (fill ? " filled" : "");
                KanvoxImage src = numbered(sh.w, sh.h, sh.depth);
                if (sh.grey)
                    src.data()->type = GREYSCALE;
                // Bits past the width set, as a row may hold them.
                if (sh.depth == 1 && sh.w % 8)
                    for (int y = 0; y < sh.h; ++y)
                        src.scanLine(y)[sh.w / 8] |= uint8_t(~((1u << (sh.w % 8)) - 1));
                // An index or grey level for 8 bits; otherwise four different bytes, so that a
                // fill with swapped channels would differ.
                const uint32_t colour = sh.depth == 8 ? 201 : 0x80a0b0c0u;
                // The plain form visits columns below the width only, so the spare bits just set
                // do not reach it. For width 13 they are bits 5 to 7 of the second byte, and
                // carrying them into the square would show in the byte comparison.
                const KanvoxImage want = plainDiagonalMirror(src, mode, fill, colour);
                // A deep copy, since shared uses src's own record and a mirror written straight
                // into that record would change src as well.
                const KanvoxImage before = src.clone();
                // An image of its own is mirrored where it is; one that shares
                // its record leaves the other holder as it was.
                KanvoxImage own = src.clone(), shared = src;
                own.mirrorDiagonal(mode, fill, colour);
                shared.mirrorDiagonal(mode, fill, colour);
                for (const KanvoxImage* got : {&own, &shared}) {
                    const std::string which = what + (got == &own ? " own" : " shared");
                    ASSERT_EQ(got->width(), want.width()) << which;
                    ASSERT_EQ(got->height(), want.height()) << which;
                    ASSERT_EQ(got->type(), want.type()) << which;
                    ASSERT_EQ(got->bytesPerLine(), want.bytesPerLine()) << which;
                    for (int y = 0; y < want.height(); ++y)
                        ASSERT_EQ(std::memcmp(got->scanLine(y), want.scanLine(y), size_t(want.bytesPerLine())), 0)
                            << which << " row " << y;
                }
                // Whole rows are compared, so a write into src's spare bits or padding counts as a
                // change too.
                for (int y = 0; y < sh.h; ++y)
                    ASSERT_EQ(std::memcmp(src.scanLine(y), before.scanLine(y), size_t(src.bytesPerLine())), 0)
                        << what << " source row " << y;
            }
}

TEST(MirrorDiagonal, ThinImageSquareIsClearedAndFilledByBands)
{
    // The square of a thin image is mostly background: its rows are shared
    // out and the calling thread clears none of it itself, while every byte
    // stays as the plain rule gives it.
    const FourBandThreads threads;
    struct Shape {
        int depth;
        bool grey;
        int w, h;
    } shapes[] = {{1, false, 203, 3}, {8, false, 2, 97}, {8, true, 101, 5}, {24, false, 3, 131}, {32, false, 129, 7}};
    for (const Shape& sh : shapes)
        for (int mode = 0; mode < 4; ++mode)
            for (bool fill : {false, true}) {
                const std::string what = std::to_string(sh.depth) + (sh.grey ? " grey " : " ") + std::to_string(sh.w) +
                                         "x" + std::to_string(sh.h) + " mode " + std::to_string(mode) +
                                         (fill ? " filled" : "");
                KanvoxImage src = numbered(sh.w, sh.h, sh.depth);
                if (sh.grey)
                    src.data()->type = GREYSCALE;
                const uint32_t colour = sh.depth == 8 ? 201 : 0x80a0b0c0u;
                // Built before the counters are read, because making the plain square clears and
                // fills memory of its own.
                const KanvoxImage want = plainDiagonalMirror(src, mode, fill, colour);
                const int64_t bands = rowbands::bandsRunElsewhere(), cleared = pixelaccess::resultBytesClearedHere();
                src.mirrorDiagonal(mode, fill, colour);
                EXPECT_GT(rowbands::bandsRunElsewhere(), bands) << what;
                // An unchanged count means that the calling thread cleared none of the square, a
                // stronger demand than some bands having run elsewhere.
                EXPECT_EQ(pixelaccess::resultBytesClearedHere(), cleared) << what;
                ASSERT_EQ(src.width(), want.width()) << what;
                ASSERT_EQ(src.height(), want.height()) << what;
                // An ASSERT inside the helper returns from the helper only; this wrapper makes the
                // test stop as well.
                ASSERT_NO_FATAL_FAILURE(expectSameRows(src, want, what));
            }
}

TEST(MirrorDiagonal, SquareOfWholePixelsIsReflectedByBands)
{
    // Whole pixels are reflected by bands of rows, in a square of its own
    // and in a thin image's new square; bits stay on the calling thread.
    const FourBandThreads threads;
    struct Shape {
        int depth;
        int w, h;
        // Whether the reflection itself is expected to run on other threads; false for the one-bit
        // shape.
        bool bands;
    } shapes[] = {{8, 300, 300, true}, {24, 131, 131, true}, {32, 129, 129, true}, {32, 3, 130, true},
                  {1, 270, 270, false}};
    for (const Shape& sh : shapes)
        for (int mode = 0; mode < 4; ++mode) {
            const std::string what =
                std::to_string(sh.depth) + " " + std::to_string(sh.w) + "x" + std::to_string(sh.h) + " mode " +
                std::to_string(mode);
            KanvoxImage src = numbered(sh.w, sh.h, sh.depth);
            const KanvoxImage want = plainDiagonalMirror(src, mode, false, 0);
            const int64_t bands = rowbands::bandsRunElsewhere();
            src.mirrorDiagonal(mode, false, 0);
            // The thin image's square is cleared by bands either way; count
            // those of the reflection alone on a square.
            if (sh.w == sh.h) {
                // Comparing with the flag checks both directions: whole pixels must move the
                // counter, and bits must leave it where it was. No fill is asked for, so filling
                // cannot add bands.
                EXPECT_EQ(rowbands::bandsRunElsewhere() > bands, sh.bands) << what;
            }
            ASSERT_NO_FATAL_FAILURE(expectSameRows(src, want, what));
        }
}

TEST(Sampling, MasksTravelWithTheirPixels)
{
    // An indexed image holding its own mask's bits as 0/1, fill 0: wherever
    // the result is sampled, the result mask bit equals the pixel.
    const QImage mask = patternMask(23, 17);
    // Indices equal to the mask bits turn two separate samplers into a check on each other: if
    // they round a position differently, a pixel and its bit disagree.
    const KanvoxImage src = indexedOfMask(mask);
    const struct {
        const char* name;
        // Each operation takes the mask by reference and replaces it, returning the image made in
        // the same call.
        std::function<KanvoxImage(QImage&)> op;
    } cases[] = {
        {"rotate 17", [&](QImage& m) { return KanvoxImage::rotate(src, 17 * M_PI / 180, false, true, m, 0); }},
        {"rotate -100", [&](QImage& m) { return KanvoxImage::rotate(src, -100 * M_PI / 180, false, true, m, 0); }},
        {"scaled", [&](QImage& m) { return KanvoxImage::scaled(src, 40, 9, true, m); }},
        {"shear", [&](QImage& m) { return KanvoxImage::transformed(src, QMatrix(1, 0.3, 0.6, 1.2, 0, 0), 0, 0, true, m); }},
        {"scale", [&](QImage& m) { return KanvoxImage::transformed(src, QMatrix(1.7, 0, 0, 0.6, 0, 0), 0, 0, true, m); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, as the one before has left its mask with another size and
        // content.
        QImage m = mask.copy();
        const KanvoxImage r = c.op(m);
        // The comparison happens in a shared helper, so the trace is what tells which case failed.
        SCOPED_TRACE(c.name);
        expectMaskEqualsIndices(m, r);
    }
}
