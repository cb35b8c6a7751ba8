// Line placement, justify split and glyph mask sizing.
#include "tools/TextLayout.h"

#include <gtest/gtest.h>

TEST(TextLayout, LineStartByAlignment)
{
    struct Case {
        int alignment, maxW, lineW, x;
    } cases[] = {
        {0, 100, 40, 0},    // no button pressed yet: as left
        {1, 100, 40, 0},
        {2, 100, 40, 60},
        {132, 100, 41, 29}, // odd remainder truncates
        {132, 100, 100, 0},
        {64, 100, 40, 0},   // any other value
    };
    for (const Case &c : cases)
        EXPECT_EQ(alignedLineX(c.alignment, c.maxW, c.lineW), c.x) << c.alignment;
}

TEST(TextLayout, JustifySplitAndStarts)
{
    EXPECT_EQ(justifyWords(" one  two\tthree "), (QStringList{"one", "two", "three"}));
    EXPECT_EQ(justifyWords(QString("a") + QChar(0xa0) + "b" + QChar(0x2003) + "c" + QChar(0x85) + "d"),
              (QStringList{"a", "b", "c", "d"}));
    EXPECT_TRUE(justifyWords("   ").isEmpty());
    EXPECT_TRUE(justifiedWordStarts({}, 100).isEmpty());

    EXPECT_EQ(justifiedWordStarts({30}, 100), QVector<int>{0});
    // free = 100 - 60 = 40, odd count of gaps: 40 / 2 = 20.
    const QVector<int> three = justifiedWordStarts({10, 20, 30}, 101);
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0], 0);
    EXPECT_EQ(three[1], 41 / 2 + 10);
    EXPECT_EQ(three[2] + 30, 101);
    // Words wider than the line overlap rather than wrap.
    EXPECT_EQ(justifiedWordStarts({60, 60}, 100), (QVector<int>{0, 40}));
}

TEST(TextLayout, MaskSizeAndLimit)
{
    QSize s;
    ASSERT_TRUE(textMaskSize(100, 40, 5, 1.0, s));
    EXPECT_EQ(s, QSize(100, 45));
    ASSERT_TRUE(textMaskSize(101, 40, 5, 0.5, s));
    EXPECT_EQ(s, QSize(51, 23)); // rounded up
    ASSERT_TRUE(textMaskSize(10, 10, 0, 16.0, s));
    EXPECT_EQ(s, QSize(160, 160));

    struct Bad {
        int maxW;
        int64_t sumH;
        double s;
    } bad[] = {
        {0, 10, 1.0},
        {10, 0, 1.0},
        {300000, 20000, 16.0}, // about 1.5e11 bits: past Qt's 2 GiB
        {INT32_MAX, 1, 16.0},
        {10, 10, std::numeric_limits<double>::quiet_NaN()},
    };
    for (const Bad &b : bad)
        EXPECT_FALSE(textMaskSize(b.maxW, b.sumH, 0, b.s, s)) << b.maxW << " " << b.sumH;
}
