/*
 * Checks the whole-number resizes of images and of their one-bit masks: enlarging by rule,
 * reducing by vote or mean, and repeating, halving or thinning rows and columns. A small image is
 * built from listed or numbered pixels, the operation changes it in place, and single pixels are
 * read back with raw, or bit for a mask. Where the old pixels are needed for the comparison, a
 * clone is taken first, since a plain copy shares the record. The later tests cover null images,
 * results too large to make, greyscale, and how many bytes of a new buffer are cleared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "image/ImageTransform.h"
#include "image/PixelAccess.h"

using namespace geomtest;

TEST(Enlarge, SquareKeepsItsCorners)
{
    // 4 x 4 white with a 2 x 2 black square in the middle: the further
    // rules keep the corners the plain Scale2x rule would cut.
    std::vector<uint32_t> px(16, 0xFFFFFFu);
    // Row-major indices in a row of four: 5 is (1, 1), 6 is (2, 1), 9 is (1, 2) and 10 is (2, 2),
    // the middle square.
    for (int k : {5, 6, 9, 10})
        px[size_t(k)] = 0;
    for (int depth : {8, 24, 32}) {
        // At depth 8 the values are palette indices, so white becomes index 1 and black stays 0.
        // The check below can then ask for raw == 0 at every depth.
        std::vector<uint32_t> v = px;
        if (depth == 8)
            for (auto& e : v)
                e = e ? 1 : 0;
        KanvoxImage img = fromRows(4, 4, depth, v);
        img.enlarge2x();
        ASSERT_EQ(img.width(), 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Source columns and rows 1 and 2 double to 2 up to 5, so the square must be
                // exactly 4 x 4 with no corner pixel lost or gained.
                const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
                EXPECT_EQ(raw(img, x, y) == 0, inside) << depth << " at " << x << "," << y;
            }
    }
    // The mask is enlarged the same way.
    std::vector<int> bits(16, 0);
    // Here the square is the set part and the surround is clear, the reverse of the image above,
    // so both polarities of the shape are covered.
    for (int k : {5, 6, 9, 10})
        bits[size_t(k)] = 1;
    const QImage big = enlargeMask2x(maskFrom(4, 4, bits));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(bit(big, x, y), x >= 2 && x < 6 && y >= 2 && y < 6);
}

TEST(Enlarge, FurtherRulesRestoreCutCorners)
{
    // 3 x 3 neighbourhoods (wrapping) where plain Scale2x cuts one corner of
    // the centre and one of the first two further rules puts it back.
    const struct {
        const char* name;
        std::vector<uint32_t> px;
    } cases[] = {
        {"E2: A B F I equal", {1, 1, 0, 0, 1, 1, 0, 0, 1}},
        {"E3: B C D G equal", {0, 1, 1, 1, 1, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        KanvoxImage img = fromRows(3, 3, 8, c.px);
        img.enlarge2x();
        // The centre pixel (1, 1) covers columns and rows 2 and 3 of the result. All four must
        // still be 1, whichever corner was at risk.
        for (int y = 2; y < 4; ++y)
            for (int x = 2; x < 4; ++x)
                EXPECT_EQ(raw(img, x, y), 1u) << c.name << " at " << x << "," << y;
    }
}

TEST(Enlarge, FlatImagesStayFlat)
{
    // The 1 x 1 image is the edge case: a pixel with no neighbour but itself. The 3 x 2 one has
    // two sides of different length, so a mix-up of width and height would show in the sizes
    // asserted below.
    for (int n : {2, 3})
        for (auto size : {std::make_pair(1, 1), std::make_pair(3, 2)}) {
            KanvoxImage img = fromRows(size.first, size.second, 24,
                                       std::vector<uint32_t>(size_t(size.first * size.second), 0x123456u));
            if (n == 2)
                img.enlarge2x();
            else
                img.enlarge3x();
            ASSERT_EQ(img.width(), n * size.first);
            ASSERT_EQ(img.height(), n * size.second);
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    EXPECT_EQ(raw(img, x, y), 0x123456u);
        }
}

TEST(Enlarge, Scale3xDiagonal)
{
    // A diagonal of 1 on 0: the Scale3x rule fills the steps between
    // diagonal neighbours.
    KanvoxImage img = fromRows(3, 3, 8, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // Source pixel (x, y) becomes the 3 x 3 block starting at (3x, 3y), its nine cells numbered E0
    // to E8 row by row. So (3, 2) is the lower left cell E6 of source pixel (1, 0).
    img.enlarge3x();
    // Centre pixel (1, 1): B = 0, D = 0, F = 0, H = 0, so nothing changes;
    // pixel (1, 0) = 0 has D = 1 = H: E6 takes 1.
    EXPECT_EQ(raw(img, 3, 2), 1u);
    // The middle cell E4 of a block is the source pixel itself, here the 1 at (1, 1).
    EXPECT_EQ(raw(img, 4, 4), 1u);
    // The upper right cell of source pixel (1, 0). Its right neighbour is 0 like the pixel itself,
    // so no step is filled on that side.
    EXPECT_EQ(raw(img, 5, 0), 0u);
}

TEST(IntegerScaling, MaskCounterpartsMatchTheIndexedKernels)
{
    // The mask of a layer resized like its image: bits against 0/1 indices.
    const QImage mask = patternMask(7, 5);
    // One operation in its two forms: image changes its argument in place, maskOp returns a new
    // mask and leaves its argument alone. That is why the same mask can serve the whole list.
    struct Op {
        std::string name;
        std::function<void(KanvoxImage&)> image;
        std::function<QImage(const QImage&)> maskOp;
    } ops[] = {
        {"2x", [](KanvoxImage& i) { i.enlarge2x(); }, enlargeMask2x},
        {"3x", [](KanvoxImage& i) { i.enlarge3x(); }, enlargeMask3x},
        {"p", [](KanvoxImage& i) { i.keepHalf('p'); }, [](const QImage& m) { return keepMaskHalf(m, 'p'); }},
        {"q", [](KanvoxImage& i) { i.keepHalf('q'); }, [](const QImage& m) { return keepMaskHalf(m, 'q'); }},
        {"t", [](KanvoxImage& i) { i.dropAlternateLines('t'); },
         [](const QImage& m) { return dropAlternateMaskLines(m, 't'); }},
        {"u", [](KanvoxImage& i) { i.dropAlternateLines('u'); },
         [](const QImage& m) { return dropAlternateMaskLines(m, 'u'); }},
        {"cols3", [](KanvoxImage& i) { i.repeatColumns(3); }, [](const QImage& m) { return repeatMaskColumns(m, 3); }},
        {"rows2", [](KanvoxImage& i) { i.repeatRows(2); }, [](const QImage& m) { return repeatMaskRows(m, 2); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        // The image is made afresh for each operation, as the one before has changed its size.
        KanvoxImage img = indexedOfMask(mask);
        op.image(img);
        expectMaskEqualsIndices(op.maskOp(mask), img);
        // Bit images (type 0) are handled like masks.
        KanvoxImage bits;
        ASSERT_TRUE(bits.create(7, 5, 1));
        // Lines are copied one by one because the two strides may differ. The copy takes the
        // image's stride in bytes, so the mask's lines must be at least that long and both must
        // pack their bits in the same order.
        for (int y = 0; y < 5; ++y)
            std::memcpy(bits.scanLine(y), mask.constScanLine(y), size_t(bits.bytesPerLine()));
        op.image(bits);
        const QImage m = op.maskOp(mask);
        ASSERT_EQ(bits.width(), m.width());
        for (int y = 0; y < m.height(); ++y)
            for (int x = 0; x < m.width(); ++x)
                ASSERT_EQ(int(raw(bits, x, y)), bit(m, x, y));
    }
}

// Palette indices cannot be averaged, so a block takes the index with the most votes. The cases
// pin down the ties: with 1, 2, 3, 4 each index has one vote and the top-left 1 wins.
TEST(Reduce, IndexedVotes)
{
    // A block of factor x factor indices in row order, and the one index it must reduce to.
    struct Case {
        int factor;
        std::vector<uint32_t> block;
        uint32_t expected;
    } cases[] = {
        {2, {1, 2, 3, 2}, 2},
        {2, {1, 2, 3, 4}, 1},
        {2, {1, 2, 4, 4}, 4},
        {3, {7, 7, 8, 8, 9, 9, 5, 6, 4}, 7},
        {3, {1, 2, 2, 3, 3, 2, 1, 1, 3}, 1},
        {3, {4, 4, 5, 4, 5, 4, 5, 5, 4}, 4},
        // 3 and 5 have six votes, the top-left 9 four: the lowest wins.
        {4, {9, 3, 3, 3, 9, 3, 3, 3, 9, 5, 5, 5, 9, 5, 5, 5}, 3},
        // The top-left colour with eight votes is taken at once.
        {4, {9, 9, 9, 9, 9, 9, 9, 9, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
        // Ties with the top-left colour keep it.
        {4, {9, 9, 9, 9, 9, 9, 9, 2, 2, 2, 2, 2, 2, 2, 1, 1}, 9},
    };
    for (const Case& k : cases) {
        // The image is exactly one block, so the result is a single pixel and nothing from a
        // neighbouring block can affect the vote.
        KanvoxImage img = fromRows(k.factor, k.factor, 8, k.block);
        if (k.factor == 2)
            img.reduce2x();
        else if (k.factor == 3)
            img.reduce3x();
        else
            img.reduce4x();
        ASSERT_EQ(img.width(), 1);
        EXPECT_EQ(raw(img, 0, 0), k.expected) << k.factor;
    }
}

TEST(Reduce, MeansSizesAndMasks)
{
    // 4 x 4 RGB block whose fourth row alone is white: (255 x 4) >> 4.
    std::vector<uint32_t> v(16, 0);
    // Index 12 is the start of the fourth row. The sum per channel is 1020, and 1020 >> 4 = 63 =
    // 0x3F, the fraction dropped.
    for (int x = 0; x < 4; ++x)
        v[size_t(12 + x)] = 0xFFFFFFu;
    KanvoxImage img = fromRows(4, 4, 24, v);
    img.reduce4x();
    EXPECT_EQ(raw(img, 0, 0), 0x3F3F3Fu);
    // RGBA means include alpha; 3 x 3 divides by nine.
    KanvoxImage rgba = fromRows(3, 3, 32, std::vector<uint32_t>(9, 0x0A141E28u));
    // One pixel gets alpha 255 and the other eight keep 10, so the mean is 335 / 9 = 37 with the
    // rest dropped.
    rgba.setPixel(0, 0, 0xFF141E28u);
    rgba.reduce3x();
    EXPECT_EQ(raw(rgba, 0, 0) >> 24, uint32_t((255 + 8 * 0x0A) / 9));
    // The last row and column of a 5 x 5 image do not contribute.
    KanvoxImage odd = numbered(5, 5, 24);
    // A clone, since reduce2x changes odd and the sums below need the old pixels.
    const KanvoxImage check = odd.clone();
    odd.reduce2x();
    EXPECT_EQ(odd.width(), 2);
    EXPECT_EQ(odd.height(), 2);
    // Result pixel (1, 1) comes from source columns and rows 2 and 3. Each channel is summed on
    // its own and shifted down by two, so a carry from one channel into the next would show.
    for (int c = 0; c < 3; ++c) {
        const int sum = int((raw(check, 2, 2) >> (8 * c)) & 255) + int((raw(check, 3, 2) >> (8 * c)) & 255) +
                        int((raw(check, 2, 3) >> (8 * c)) & 255) + int((raw(check, 3, 3) >> (8 * c)) & 255);
        EXPECT_EQ((raw(odd, 1, 1) >> (8 * c)) & 255, uint32_t(sum >> 2));
    }
    // Mask thresholds: 2 of 4, 5 of 9, 8 of 16.
    struct M {
        int f, set;
        int expected;
    } masks[] = {{2, 1, 0}, {2, 2, 1}, {3, 4, 0}, {3, 5, 1}, {4, 7, 0}, {4, 8, 1}};
    for (const M& m : masks) {
        // The bits are set from the end of the block backwards, so the top-left one stays clear in
        // all six cases. Two of four still give 1: a tie sets the bit, unlike the index vote,
        // where a tie keeps the top-left value.
        std::vector<int> bits(size_t(m.f * m.f), 0);
        for (int k = 0; k < m.set; ++k)
            bits[size_t(m.f * m.f - 1 - k)] = 1;
        const QImage mask = maskFrom(m.f, m.f, bits);
        const QImage r = m.f == 2 ? reduceMask2x(mask) : m.f == 3 ? reduceMask3x(mask) : reduceMask4x(mask);
        ASSERT_EQ(r.size(), QSize(1, 1));
        EXPECT_EQ(bit(r, 0, 0), m.expected) << m.f << " " << m.set;
    }
    // A source smaller than the factor is left as it is.
    KanvoxImage tiny = numbered(2, 5, 8);
    // A plain copy shares the record, so equal data pointers afterwards show that reduce3x did not
    // put a new one in its place. Width 2 is below the factor although height 5 is not: one short
    // side is enough.
    KanvoxImage before = tiny;
    tiny.reduce3x();
    EXPECT_EQ(tiny.data(), before.data());
}

// Every column of the source n times over, at the depths and factors whose
// copies of a pixel are written as whole words, and past them.
TEST(Repeat, ColumnsRepeatedAtEveryFactor)
{
    for (const int depth : {8, 24, 32})
        for (const int w : {1, 2, 7})
            for (const int n : {2, 3, 4, 5, 9, 16, 17}) {
                const KanvoxImage src = numbered(w, 3, depth);
                KanvoxImage img = src.clone();
                img.repeatColumns(n);
                ASSERT_EQ(img.width(), w * n);
                ASSERT_EQ(img.height(), 3);
                // Column x of the result comes from source column x / n. With w = 2 and n = 3 the
                // columns read 0 0 0 1 1 1.
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < w * n; ++x)
                        ASSERT_EQ(raw(img, x, y), raw(src, x / n, y))
                            << "depth " << depth << " width " << w << " n " << n << " at " << x << "," << y;
            }
}

TEST(Repeat, CopiesAndIdentity)
{
    const KanvoxImage src = numbered(3, 2, 24);
    KanvoxImage one = src.clone();
    one.repeatColumns(1);
    EXPECT_TRUE(one == src);
    KanvoxImage cols = src.clone();
    cols.repeatColumns(2);
    KanvoxImage rows = src.clone();
    rows.repeatRows(3);
    ASSERT_EQ(cols.width(), 6);
    ASSERT_EQ(rows.height(), 6);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Doubled columns put the copies of source column x at 2x and 2x + 1; tripled rows put
            // those of row y at 3y up to 3y + 2.
            EXPECT_EQ(raw(cols, 2 * x, y), raw(src, x, y));
            EXPECT_EQ(raw(cols, 2 * x + 1, y), raw(src, x, y));
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(raw(rows, x, 3 * y + i), raw(src, x, y));
        }
    // Halves keep the left columns or the top rows.
    KanvoxImage left = numbered(5, 4, 8);
    const KanvoxImage orig = left.clone();
    // Half of an odd width rounds down: 5 columns leave 2.
    left.keepHalf('p');
    ASSERT_EQ(left.width(), 2);
    EXPECT_EQ(raw(left, 1, 3), raw(orig, 1, 3));
    KanvoxImage alt = orig.clone();
    // Columns 0 and 2 are kept, so result column 1 is source column 2. The fifth column has no
    // pair and is dropped, giving width 2 and not 3.
    alt.dropAlternateLines('t');
    ASSERT_EQ(alt.width(), 2);
    EXPECT_EQ(raw(alt, 1, 2), raw(orig, 2, 2));
    KanvoxImage altRows = orig.clone();
    // The same for rows: of four, 0 and 2 stay, so result row 1 is source row 2, at full width.
    altRows.dropAlternateLines('u');
    ASSERT_EQ(altRows.height(), 2);
    EXPECT_EQ(raw(altRows, 4, 1), raw(orig, 4, 2));
}

TEST(IntegerScaling, NullHandlesAndRefusedSizes)
{
    // Each operation must accept an image that was never created and leave it null.
    const std::function<void(KanvoxImage&)> ops[] = {
        [](KanvoxImage& i) { i.enlarge2x(); },          [](KanvoxImage& i) { i.enlarge3x(); },
        [](KanvoxImage& i) { i.reduce2x(); },           [](KanvoxImage& i) { i.reduce4x(); },
        [](KanvoxImage& i) { i.keepHalf('q'); },        [](KanvoxImage& i) { i.dropAlternateLines('t'); },
        [](KanvoxImage& i) { i.repeatColumns(2); },     [](KanvoxImage& i) { i.repeatRows(2); },
        [](KanvoxImage& i) { i.rotateQuarter(1); },     [](KanvoxImage& i) { i.swapHalves(); },
        [](KanvoxImage& i) { i.doubleWithSymmetry(','); }, [](KanvoxImage& i) { i.mirrorDiagonal(0, true, 1); },
    };
    for (const auto& op : ops) {
        KanvoxImage empty;
        op(empty);
        EXPECT_TRUE(empty.isNull());
    }
    // A result beyond the largest buffer leaves a null record, not a short one.
    KanvoxImage big = numbered(5000, 1, 32);
    // The new height, 1000000, fits an int. It is the byte count that is too large: 20000 bytes of
    // pixels a row make 20000000000.
    big.repeatRows(1000000);
    EXPECT_TRUE(big.isNull());
    // A width beyond 32 bits is refused outright.
    KanvoxImage wide = numbered(70000, 1, 8);
    KanvoxImage before = wide;
    // 70000 x 40000 = 2800000000 exceeds 2147483647, the largest signed 32-bit int. Here the
    // source record is kept, whereas the failed repeatRows above leaves a null image, so a caller
    // has to tell the two outcomes apart.
    wide.repeatColumns(40000);
    EXPECT_EQ(wide.data(), before.data());
}

TEST(IntegerScaling, GreyscaleMovesLikeIndicesAndAveragesLikeColour)
{
    // An 8-bit image from fromRows counts as indexed, so the type is switched by hand. The pixels
    // stay the same bytes; only how the operations treat them changes.
    auto grey = [](std::vector<uint32_t> v, int w, int h) {
        KanvoxImage img = fromRows(w, h, 8, v);
        img.data()->type = GREYSCALE;
        return img;
    };
    KanvoxImage turned = grey({10, 20, 30, 40, 50, 60}, 3, 2);
    // The rows 10 20 30 and 40 50 60 turn clockwise into 40 10, 50 20 and 60 30, so 10 ends at the
    // top right and 60 at the bottom left.
    turned.rotateQuarter(1);
    EXPECT_EQ(turned.type(), GREYSCALE);
    EXPECT_EQ(raw(turned, 1, 0), 10u);
    EXPECT_EQ(raw(turned, 0, 2), 60u);
    // Reductions take the mean, not a vote.
    KanvoxImage half = grey({10, 20, 30, 41}, 2, 2);
    // The sum is 101 and 101 >> 2 = 25. A vote among four different values would have kept the
    // top-left 10.
    half.reduce2x();
    EXPECT_EQ(raw(half, 0, 0), uint32_t((10 + 20 + 30 + 41) >> 2));
    // Fills reach the uncovered part.
    KanvoxImage diag = grey({1, 2, 3, 4, 5, 6, 7, 8}, 4, 2);
    // The source's first pixel moves to column 2 of the top row, and the corner it leaves takes
    // the fill value 99.
    diag.mirrorDiagonal(0, true, 99);
    EXPECT_EQ(diag.type(), GREYSCALE);
    EXPECT_EQ(raw(diag, 0, 0), 99u);
    EXPECT_EQ(raw(diag, 2, 0), 1u);
    QImage none;
    // The angle is in radians, about 29 degrees, enough for the result's corner to fall outside
    // the turned 2 x 2 source and take the fill value 200.
    const KanvoxImage rot = KanvoxImage::rotate(grey({5, 6, 7, 8}, 2, 2), 0.5, false, false, none, 200);
    EXPECT_EQ(rot.type(), GREYSCALE);
    EXPECT_EQ(raw(rot, 0, 0), 200u);
}

// The growths write every pixel of their result, so it is not cleared
// first (a 1-bit image is, whose pixels share bytes): byte for byte the
// result made in a cleared buffer.
TEST(IntegerScaling, GrowthsClearOnlyTheBytesTheirPixelsDoNotCover)
{
    // An operation in two forms: op changes an image in place and chooses its own buffer, into
    // writes the same pixels to a buffer the caller has made.
    struct Growth {
        const char* name;
        int wide, high; // the result's size from the source's (w, h): w * wide - (wide < 0), ...
        std::function<void(KanvoxImage&)> op;
        std::function<void(const KanvoxImage&, KanvoxImage&)> into;
    };
    const Growth growths[] = {
        {"cols3", 3, 1, [](KanvoxImage& i) { i.repeatColumns(3); },
         [](const KanvoxImage& s, KanvoxImage& d) {
             repeatColumnsPixels(3, s.bits(), d.bits(), s.type(), s.width(), s.height(), s.bytesPerLine(),
                                 d.bytesPerLine());
         }},
        {"rows2", 1, 2, [](KanvoxImage& i) { i.repeatRows(2); },
         [](const KanvoxImage& s, KanvoxImage& d) {
             repeatRowsPixels(2, s.bits(), d.bits(), s.height(), s.bytesPerLine(), d.bytesPerLine());
         }},
    };
    const char doublings[] = {',', '.', '4', '5', '6', '9', '<', '?'};
    for (const int depth : {1, 8, 24, 32}) {
        // No width is a multiple of eight, so at depth 1 the last byte of each source line is only
        // partly used.
        for (const int w : {5, 7, 13}) {
            KanvoxImage src = numbered(w, 9, depth == 1 ? 8 : depth);
            if (depth == 1) {
                KanvoxImage bits;
                ASSERT_TRUE(bits.create(w, 9, 1));
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < w; ++x)
                        if ((x * 7 + y * 3) % 5 < 2)
                            bits.scanLine(y)[x / 8] |= uint8_t(1u << (x % 8));
                src = bits;
            }
            // ops and refs run in parallel: entry k of refs builds the expected result of entry k
            // of ops, so the two must be filled together and in the same order.
            std::vector<std::pair<std::string, std::function<void(KanvoxImage&)>>> ops;
            std::vector<std::function<KanvoxImage(const KanvoxImage&)>> refs;
            for (const Growth& g : growths) {
                ops.emplace_back(g.name, g.op);
                refs.push_back([g](const KanvoxImage& s) {
                    KanvoxImage d = pixelaccess::newResultLike(s, s.width() * g.wide, s.height() * g.high);
                    g.into(s, d);
                    return d;
                });
            }
            for (const char c : doublings) {
                ops.emplace_back(std::string("double ") + c, [c](KanvoxImage& i) { i.doubleWithSymmetry(c); });
                refs.push_back([c](const KanvoxImage& s) {
                    int rw = 0, rh = 0;
                    // The size depends on the symmetry asked for, so it is worked out before the
                    // buffer is made; rw and rh are filled in by the call.
                    doubledSize(c, s.width(), s.height(), rw, rh);
                    KanvoxImage d = pixelaccess::newResultLike(s, rw, rh);
                    doublePixelsWithSymmetry(c, s.bits(), d.bits(), s.type(), s.width(), s.height(), s.bytesPerLine());
                    return d;
                });
            }
            for (size_t k = 0; k < ops.size(); ++k) {
                const KanvoxImage want = refs[k](src);
                const size_t n = size_t(want.bytesPerLine()) * size_t(want.height());
                const size_t used = depth == 1 ? 0 : size_t(want.width()) * size_t(depth / 8);
                KanvoxImage img = src.clone();
                // Read only after the reference and the clone are made, since building the
                // reference may itself clear bytes. The difference below then belongs to the
                // operation alone.
                const int64_t cleared = pixelaccess::resultBytesClearedHere();
                ops[k].second(img);
                // Only the padding after the pixels of each line should be cleared. For instance,
                // 15 pixels at depth 24 take 45 bytes, so a line of 48 would leave 3, or 27 over
                // nine lines. At depth 1 the whole buffer counts.
                const int64_t tails = depth == 1 ? int64_t(n) : int64_t(want.bytesPerLine() - used) * want.height();
                EXPECT_EQ(pixelaccess::resultBytesClearedHere() - cleared, tails)
                    << ops[k].first << " depth " << depth << " width " << w;
                ASSERT_EQ(img.width(), want.width());
                ASSERT_EQ(img.height(), want.height());
                // All n bytes are compared, line padding included, so padding left with old
                // contents would fail here even where each pixel is right.
                EXPECT_EQ(std::memcmp(img.bits(), want.bits(), n), 0)
                    << ops[k].first << " depth " << depth << " width " << w;
            }
        }
    }
}
