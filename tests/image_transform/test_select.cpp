#include <gtest/gtest.h>

#include "fixtures.h"
#include "image/SelectByColor.h"

using namespace geomtest;

TEST(SelectByColor, BoundsAndCroppedMask)
{
    // 4 x 3, index 5 at (1, 1) and (2, 2).
    const KanvoxImage img = fromRows(4, 3, 8, {0, 0, 0, 0, 0, 5, 2, 0, 7, 0, 5, 0});
    AxisParallelRect rect;
    const QImage m = selectByColorMask(img, 5, nullptr, rect);
    EXPECT_EQ(rect, AxisParallelRect(1, 1, 2, 2));
    ASSERT_EQ(m.size(), QSize(2, 2));
    EXPECT_EQ(m.format(), QImage::Format_MonoLSB);
    EXPECT_EQ(bit(m, 0, 0), 1);
    EXPECT_EQ(bit(m, 1, 0), 0);
    EXPECT_EQ(bit(m, 0, 1), 0);
    EXPECT_EQ(bit(m, 1, 1), 1);

    // Flags select a set of colours and override the index.
    uint8_t flags[256] = {};
    flags[2] = flags[7] = 1;
    const QImage f = selectByColorMask(img, 5, flags, rect);
    EXPECT_EQ(rect, AxisParallelRect(0, 1, 2, 2));
    ASSERT_EQ(f.size(), QSize(3, 2));
    EXPECT_EQ(bit(f, 2, 0), 1);
    EXPECT_EQ(bit(f, 0, 1), 1);
    EXPECT_EQ(bit(f, 1, 0), 0);

    // Nothing selected: the empty rectangle and one clear bit.
    const QImage none = selectByColorMask(img, 9, nullptr, rect);
    EXPECT_EQ(rect, AxisParallelRect(0, 0, -1, -1));
    ASSERT_EQ(none.size(), QSize(1, 1));
    EXPECT_EQ(bit(none, 0, 0), 0);

    // Not indexed: a null mask, the rectangle untouched.
    rect.set(3, 3, 4, 4);
    EXPECT_TRUE(selectByColorMask(fromRows(2, 1, 24, {1, 2}), 1, nullptr, rect).isNull());
    EXPECT_TRUE(selectByColorMask(KanvoxImage(), 1, nullptr, rect).isNull());
    EXPECT_EQ(rect, AxisParallelRect(3, 3, 4, 4));
}

TEST(ReduceToUsedColors, BackToTheSourceNumbering)
{
    KanvoxImage src = fromRows(3, 2, 8, {3, 1, 3, 1, 1, 6});
    const QRgb table[7] = {0xFF000000u, 0xFFFF0000u, 0xFF808080u, 0xFF00FF00u, 0xFF808080u, 0xFF808080u, 0xFF0000FFu};
    src.setColorTable(table, 7);
    // A true-colour copy holding only source colours.
    KanvoxImage target = src.clone();
    target.convertToType(TRUE_COL);
    ASSERT_EQ(target.type(), TRUE_COL);
    const KanvoxImage back = reduceToUsedColors(src, target, false, QImage());
    EXPECT_EQ(back.data(), target.data());
    ASSERT_EQ(back.type(), CMAP);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(raw(back, x, y), raw(src, x, y)) << x << "," << y;

    // A resampled layer comes back to the layer's colours.
    QImage none;
    KanvoxImage big = KanvoxImage::resample(src, 6, 4, 1, false, none);
    reduceToUsedColors(src, big, false, QImage());
    ASSERT_EQ(big.type(), CMAP);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint32_t i = raw(big, x, y);
            EXPECT_TRUE(i == 1 || i == 3 || i == 6) << i;
        }
}

// A cut is the mask's bits inside the rectangle and nothing else, at every
// bit offset and width, whatever lies beside it (set bits next to the
// rectangle, the mask's row padding); the rows' own padding is clear.
TEST(CutMonoMask, TakesTheRectanglesBitsAtEveryOffset)
{
    const int W = 61, H = 5;
    QImage mask(W, H, QImage::Format_MonoLSB);
    unsigned seed = 3;
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < mask.bytesPerLine(); ++i) {
            seed = seed * 1103515245u + 12345u;
            mask.scanLine(y)[i] = uint8_t(seed >> 16); // padding bits set too
        }
    auto set = [](const QImage &m, int x, int y) { return (m.constScanLine(y)[x >> 3] >> (x & 7)) & 1; };
    for (int left = 0; left < 17; ++left)
        for (int w : {1, 7, 8, 9, 16, 23, 44})
            for (const QRect r : {QRect(left, 1, w, 3), QRect(left, 0, W, H)}) {
                const QRect c = r & mask.rect();
                SCOPED_TRACE(testing::Message() << left << " " << r.width());
                const QImage cut = cutMonoMask(mask, r);
                ASSERT_EQ(cut.size(), c.size());
                ASSERT_EQ(cut.format(), QImage::Format_MonoLSB);
                int wrong = 0;
                for (int y = 0; y < cut.height(); ++y) {
                    for (int x = 0; x < cut.bytesPerLine() * 8; ++x)
                        wrong += set(cut, x, y) != (x < c.width() && set(mask, c.left() + x, c.top() + y));
                }
                EXPECT_EQ(wrong, 0);
            }
    EXPECT_TRUE(cutMonoMask(mask, QRect(W, 0, 4, 4)).isNull());
    EXPECT_TRUE(cutMonoMask(QImage(8, 8, QImage::Format_Mono), QRect(0, 0, 4, 4)).isNull());
}
