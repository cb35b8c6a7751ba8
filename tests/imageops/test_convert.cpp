/*
 * Converts tiny images between indexed, grey, 24-bit and 32-bit pixels and checks the colours,
 * indices and table entries that come out. The helpers build an image from literal pixels, with a
 * colour table if it is indexed; a conversion runs on the handle, and the result is read back as
 * colours or as table indices. Copied handles share one record, so several tests keep a second
 * handle or a clone to tell a replaced record from a rewritten one. Grey results are indexed
 * images with the greys in the table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "helpers.h"
#include "image/KanvoxImage.h"

using namespace imgtest;

TEST(ImageConvert, SameOrUnknownTypeLeavesImageAlone)
{
    KanvoxImage img = indexed(2, 1, {0, 1}, {0xFFFF0000u, 0xFF0000FFu});
    // Comparing the record's address is stricter than comparing pixels: a conversion that rebuilt
    // an identical image would fail here.
    KanvoxImageData* before = img.data();
    for (int type : {1, 0, 4, 5, 6, 8, 9, 42}) {
        img.convertToType(type);
        EXPECT_EQ(img.data(), before) << type;
        EXPECT_EQ(img.type(), CMAP) << type;
        EXPECT_EQ(indices(img), (std::vector<int>{0, 1})) << type;
    }
    KanvoxImage null;
    null.convertToType(2);
    EXPECT_TRUE(null.isNull());
}

TEST(ImageConvert, GreyValues)
{
    // Pixels are truncated, colour tables rounded.
    KanvoxImage red = rgb(1, 1, 24, {0xFFFF0000u});
    red.convertToType(GREYSCALE);
    EXPECT_EQ(red.type(), CMAP);
    EXPECT_EQ(red.numColors(), 1);
    EXPECT_EQ(red.pixel(0, 0), qRgb(75, 75, 75));

    KanvoxImage table = indexed(1, 1, {0}, {0xFFFF0000u});
    table.convertToType(GREYSCALE);
    EXPECT_EQ(table.type(), CMAP);
    EXPECT_EQ(table.color(0), qRgb(76, 76, 76));

    // The weights add up to 1020: (10, 10, 11) gives 10, grey 201 gives 200.
    KanvoxImage greys = rgb(3, 1, 24, {0xFFC9C9C9u, 0xFF0A0A0Bu, 0xFFC9C9C9u});
    // The results fit a weighted sum divided by 1024 and truncated: 201 * 1020 / 1024 is 200.2, so
    // 200. The table comes out in ascending grey order, not in order of first use, which is why
    // the first pixel has index 1.
    greys.convertToType(GREYSCALE);
    ASSERT_EQ(greys.numColors(), 2);
    EXPECT_EQ(greys.color(0), qRgb(10, 10, 10));
    EXPECT_EQ(greys.color(1), qRgb(200, 200, 200));
    EXPECT_EQ(indices(greys), (std::vector<int>{1, 0, 1}));

    // RGBA is flattened over white first (white itself gives 254).
    KanvoxImage clear = rgb(2, 1, 32, {0x00000000u, 0xFF000000u});
    // The transparent pixel's colour bytes are black, so only flattening before the grey step can
    // make it light.
    clear.convertToType(GREYSCALE);
    EXPECT_EQ(colours(clear), (std::vector<QRgb>{qRgb(254, 254, 254), qRgb(0, 0, 0)}));
}

TEST(ImageConvert, IndexedToTrueColourAndRgba)
{
    KanvoxImage img = indexed(4, 1, {0, 1, 2, 3}, {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u});
    KanvoxImage rgbCopy = img;
    // The copies share img's record, and img is the reference for the colours below, so the
    // conversion must leave that record alone.
    rgbCopy.convertToType(TRUE_COL);
    EXPECT_EQ(rgbCopy.type(), TRUE_COL);
    EXPECT_EQ(rgbCopy.numColors(), 0);
    EXPECT_EQ(colours(rgbCopy), colours(img));

    uint8_t transparency[256] = {};
    // Flags go by table index, nonzero meaning transparent. Entry 3 gets alpha 0 but keeps its
    // colour bytes: 0xFFA0B0C0 becomes 0x00A0B0C0.
    transparency[3] = 1;
    KanvoxImage rgba = img;
    rgba.convertToType(RGBA, nullptr, 0, 0, false, transparency);
    ASSERT_EQ(rgba.type(), RGBA);
    const std::vector<QRgb> got = colours(rgba);
    EXPECT_EQ(got[0], 0xFF102030u);
    EXPECT_EQ(got[2], 0xFF708090u);
    EXPECT_EQ(got[3], 0x00A0B0C0u);

    KanvoxImage fromRgb = rgb(1, 1, 24, {0xFF010203u});
    fromRgb.convertToType(RGBA);
    EXPECT_EQ(fromRgb.pixel(0, 0), 0xFF010203u);
}

TEST(ImageConvert, OtherHandlesKeepTheSource)
{
    KanvoxImage img = indexed(3, 1, {0, 1, 0}, {0xFF000000u, 0xFFFFFFFFu});
    img.setName(QStringLiteral("design"));
    img.setResolution(300000, 200000);
    KanvoxImage other = img;
    img.convertToType(TRUE_COL);
    EXPECT_EQ(other.type(), CMAP);
    // Lines carry no padding here: 3 pixels take 3 bytes indexed and 3 * 3 = 9 in true colour.
    EXPECT_EQ(other.bytesPerLine(), 3);
    EXPECT_EQ(img.bytesPerLine(), 9);
    EXPECT_EQ(img.name(), QStringLiteral("design"));
    EXPECT_EQ(img.yResolution(), 200000);

    // Flattening alpha works in the shared record.
    KanvoxImage a = rgb(2, 1, 32, {0x00FF0000u, 0x80FF0000u});
    KanvoxImage b = a;
    // Unlike the indexed case above, b changes along with a, so code that still needs the RGBA
    // pixels has to clone them first.
    a.convertToType(TRUE_COL);
    EXPECT_EQ(b.type(), TRUE_COL);
    EXPECT_EQ(b.bytesPerLine(), 6);
    // alpha 0 gives white; alpha 128: ((127 * 256) + c * 128) >> 8.
    EXPECT_EQ(b.pixel(0, 0), 0xFFFFFFFFu);
    // Red is (32512 + 32640) >> 8 = 254; green and blue have only white's share, 32512 >> 8 = 127.
    EXPECT_EQ(b.pixel(1, 0), qRgb((127 * 256 + 255 * 128) >> 8, 127, 127));

    // Grey from RGBA leaves the shared source as it was.
    KanvoxImage c = rgb(1, 1, 32, {0x80FF0000u});
    KanvoxImage e = c;
    c.convertToType(GREYSCALE);
    EXPECT_EQ(e.type(), RGBA);
    EXPECT_EQ(e.pixel(0, 0), 0x80FF0000u);
}

TEST(ImageConvert, TrueColourToIndexed)
{
    const std::initializer_list<uint32_t> px = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFF0000u};
    uint8_t transparency[256];
    // With every flag set beforehand, the check below proves that all 256 are cleared, not just
    // the three in use.
    std::memset(transparency, 1, sizeof transparency);
    KanvoxImage plain = rgb(2, 2, 24, px);
    KanvoxImage source = plain.clone();
    plain.convertToType(CMAP, nullptr, 256, 0, false, transparency);
    ASSERT_EQ(plain.type(), CMAP);
    EXPECT_EQ(plain.numColors(), 3);
    EXPECT_EQ(colours(plain), colours(source));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(transparency[i], 0) << i;

    // With a palette the palette is the table; dithering keeps to it too.
    const QRgb palette[3] = {0xFF000000u, 0xFFFE0000u, 0xFF0000F0u};
    for (bool dither : {false, true}) {
        KanvoxImage img = rgb(2, 2, 24, px);
        img.convertToType(CMAP, palette, 3, 0, dither);
        ASSERT_EQ(img.numColors(), 3) << dither;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(img.color(i), palette[i]);
        for (int v : indices(img))
            EXPECT_LT(v, 3);
        if (!dither) {
            // Green differs from black in one channel but from the other two entries in two, so it
            // goes to entry 0. Dithering may choose other entries, so there only the range is
            // checked.
            EXPECT_EQ(indices(img), (std::vector<int>{1, 0, 2, 1}));
        }
    }

    // Noise and dithering without a palette still give valid indices.
    for (int noise : {0, 30}) {
        KanvoxImage img = rgb(2, 2, 24, px);
        // Three colours must fit in two entries; noise 0 runs with dithering, noise 30 without.
        img.convertToType(CMAP, nullptr, 2, noise, noise == 0);
        ASSERT_EQ(img.type(), CMAP);
        EXPECT_GE(img.numColors(), 1);
        EXPECT_LE(img.numColors(), 2);
        for (int v : indices(img))
            EXPECT_LT(v, img.numColors());
    }
}

TEST(ImageConvert, RgbaToIndexedMarksTheTransparentColour)
{
    // Every way of building the table keeps the mark on the transparent
    // pixels' entry, also after compaction.
    struct Case {
        int noise;
        bool dither;
    } cases[] = {{0, false}, {20, false}, {0, true}};
    for (const Case& c : cases) {
        KanvoxImage img = rgb(4, 1, 32, {0xFFFF0000u, 0x00000000u, 0xFF00FF00u, 0xFFFF0000u});
        uint8_t transparency[256] = {};
        img.convertToType(CMAP, nullptr, 256, c.noise, c.dither, transparency);
        ASSERT_EQ(img.type(), CMAP);
        // The table's order is left open, so flags and colours are looked up through the pixels'
        // own indices.
        const std::vector<int> idx = indices(img);
        for (int v : idx)
            EXPECT_LT(v, img.numColors());
        EXPECT_NE(transparency[idx[1]], 0) << c.noise << c.dither;
        EXPECT_EQ(transparency[idx[0]], 0) << c.noise << c.dither;
        EXPECT_EQ(transparency[idx[2]], 0) << c.noise << c.dither;
        if (c.noise == 0 && !c.dither) {
            EXPECT_EQ(img.color(idx[0]), 0xFFFF0000u);
            EXPECT_EQ(img.color(idx[2]), 0xFF00FF00u);
        }
    }
}

TEST(ImageConvert, UnsupportedSourceTypesReport)
{
    struct Case {
        uint8_t type;
        std::function<void(KanvoxImage&)> run;
        const char* suffix;
    } cases[] = {
        {BILEVEL, [](KanvoxImage& i) { i.toGreyscale(); }, " to GREYSCALE"},
        {BILEVEL, [](KanvoxImage& i) { i.convertToType(CMAP); }, " to CMAP"},
        {BILEVEL, [](KanvoxImage& i) { i.convertToType(TRUE_COL); }, " to TRUE_COL"},
        {BILEVEL, [](KanvoxImage& i) { i.convertToType(RGBA); }, " to RGBA"},
        {GREYSCALE, [](KanvoxImage& i) { i.toColorMapped(nullptr, 256, 0, false, nullptr); }, " to CMAP"},
    };
    for (const Case& c : cases) {
        KanvoxImage img;
        ASSERT_TRUE(img.create(8, 1, 1));
        // The type is written straight into the record while the buffer stays as created for 1
        // bit, so the refusal has to come before the pixels are read as the new type.
        img.data()->type = c.type;
        KanvoxImageData* before = img.data();
        testing::internal::CaptureStdout();
        c.run(img);
        const std::string out = testing::internal::GetCapturedStdout();
        // The whole output is compared, so a second message would fail too.
        EXPECT_EQ(out, std::string("cannot change type ") + char(c.type) + c.suffix + "\n");
        EXPECT_EQ(img.data(), before);
        EXPECT_EQ(img.type(), c.type);
    }
}

TEST(ImageConvert, ProtectedColoursSurviveConversions)
{
    KanvoxImage img = indexed(4, 1, {0, 1, 2, 1}, {0xFFFF0000u, 0xFF00FF00u, 0xFF102030u});
    uint8_t prot[256] = {};
    prot[1] = 1;
    img.convertToType(GREYSCALE, nullptr, 0, 0, false, nullptr, prot);
    // Greys replace table entries in place and skip protected entry 1, so the pixels keep their
    // indices.
    EXPECT_EQ(indices(img), (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(img.color(1), 0xFF00FF00u);
    EXPECT_EQ(img.color(0), qRgb(76, 76, 76));

    // Conversions to true colour keep every pixel's colour.
    const std::vector<QRgb> before = colours(img);
    for (int type : {TRUE_COL, RGBA}) {
        // A clone for each type makes both conversions start from the same indexed image.
        KanvoxImage copy = img.clone();
        copy.convertToType(type);
        EXPECT_EQ(colours(copy), before) << type;
    }
}
