/*
 * Checks the colour table operations of KanvoxImage on small indexed images: compacting, resizing,
 * merging, palette mapping, thresholding and random filling. A typical test notes the colour of
 * each pixel, runs one operation, then compares both the indices and the resulting colours, since
 * a table may be reordered as long as the picture looks the same. Where an operation takes a
 * 256-byte array of marks, the tests also check that marks follow their colours to the new
 * indices. Tests of random colours seed the generator again and repeat the draws to learn the
 * expected values.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "helpers.h"
#include "image/ColorTable.h"
#include "image/KanvoxImage.h"
#include "kplatform.h"

using namespace imgtest;

namespace {

// Entry i is (10i, 100 + i, 200 - i), so all ten colours differ and a wrongly moved entry shows up
// as a changed pixel colour. The entries are written straight into the image data, so the count
// and the colour map have to be set afterwards.
KanvoxImage tenColours(std::initializer_list<int> pixels)
{
    KanvoxImage img = indexed(int(pixels.size()), 1, pixels, {});
    for (int i = 0; i < 10; ++i)
        img.data()->colorTable[i] = qRgb(10 * i, 100 + i, 200 - i);
    img.data()->numColors = 10;
    img.updateRgbColorMap();
    return img;
}

}  // namespace

TEST(ColorTable, IndexMap)
{
    ColorIndexMap map;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(map[i], i);
    // Indices outside 0 to 255 must be ignored, not wrapped: cut to a byte, 300 would land on 44
    // and -1 on 255, and the loop below would find the 7 there.
    map.set(300, 7);
    map.set(-1, 7);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(map[i], i);
    map.set(4, 9);
    EXPECT_EQ(map[4], 9);
    map.reset();
    EXPECT_EQ(map[4], 4);
}

TEST(ColorTable, CompactKeepsUsedColoursInOrder)
{
    KanvoxImage img = tenColours({9, 0, 5, 5, 0});
    const std::vector<QRgb> before = colours(img);
    uint8_t carried[256] = {};
    carried[5] = 1;
    carried[7] = 1;  // unused: dropped
    carried[200] = 1;
    // Colours 0, 5 and 9 are in use and close up to 0, 1 and 2, so a pixel of 9 becomes 2. The
    // mark of colour 5 moves with it to 1, while the marks of 7 and 200 vanish with their unused
    // entries.
    img.compactColors(carried);
    EXPECT_EQ(img.numColors(), 3);
    EXPECT_EQ(img.color(0), qRgb(0, 100, 200));
    EXPECT_EQ(img.color(1), qRgb(50, 105, 195));
    EXPECT_EQ(img.color(2), qRgb(90, 109, 191));
    EXPECT_EQ(indices(img), (std::vector<int>{2, 0, 1, 1, 0}));
    EXPECT_EQ(colours(img), before);
    uint8_t want[256] = {};
    want[1] = 1;
    EXPECT_EQ(std::memcmp(carried, want, 256), 0);

    KanvoxImage all = tenColours({3});
    // With false the table is not packed: the count goes to 256 and the pixel keeps index 3.
    all.compactColorTable(false, nullptr);
    EXPECT_EQ(all.numColors(), 256);
    EXPECT_EQ(indices(all), std::vector<int>{3});

    KanvoxImage rgbImg = rgb(1, 1, 24, {0xFF112233u});
    rgbImg.compactColorTable(true, nullptr);
    EXPECT_EQ(rgbImg.pixel(0, 0), 0xFF112233u);
}

// Used colours already leading the table keep their indices; any gap
// before a used colour moves the ones after it down.
TEST(ColorTable, CompactLeadingAndGappedColours)
{
    // In the third case colours 0, 1 and 3 are used, so 3 moves down to 2 and 1 stays with its
    // mark. In the last, colour 1 is unused and its mark must go, though colour 9 now sits at 0.
    const struct {
        std::initializer_list<int> pixels;
        int numColors;
        std::vector<int> indices;
        int markAtOne;  // the mark of colour 1, which stays at 1 while used
    } cases[] = {
        {{1, 0, 2, 1}, 3, {1, 0, 2, 1}, 1},
        {{0}, 1, {0}, 0},
        {{0, 3, 3, 1}, 3, {0, 2, 2, 1}, 1},
        {{9, 9}, 1, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        KanvoxImage img = tenColours(c.pixels);
        const std::vector<QRgb> before = colours(img);
        uint8_t carried[256] = {};
        carried[1] = 1;
        img.compactColors(carried);
        EXPECT_EQ(img.numColors(), c.numColors);
        EXPECT_EQ(indices(img), c.indices);
        EXPECT_EQ(colours(img), before);
        EXPECT_EQ(carried[1], c.markAtOne);
    }
}

TEST(ColorTable, SetNumColors)
{
    KanvoxImage img = tenColours({0, 5, 9});
    // A count above 256 leaves the table as it was.
    img.setNumColors(300);
    EXPECT_EQ(img.numColors(), 10);

    kp_srand(7);
    img.setNumColors(12);
    EXPECT_EQ(img.numColors(), 12);
    EXPECT_EQ(qAlpha(img.color(10)), 255);
    EXPECT_EQ(qAlpha(img.color(11)), 255);
    kp_srand(7);
    // The draws are separate declarators because they must run in the order blue, green, red; as
    // arguments of one call their order would be unspecified.
    const int b = kp_rand() & 255, g = kp_rand() & 255, r = kp_rand() & 255;
    EXPECT_EQ(img.color(10), qRgb(r, g, b));
    EXPECT_EQ(indices(img), (std::vector<int>{0, 5, 9}));

    // Shrinking while the used colours fit: they move to the front.
    const std::vector<QRgb> before = colours(img);
    img.setNumColors(4);
    EXPECT_EQ(img.numColors(), 4);
    EXPECT_EQ(colours(img), before);
    EXPECT_EQ(indices(img), (std::vector<int>{0, 1, 2}));
}

TEST(ColorTable, SetNumColorsShrinkKeepsColoursNear)
{
    // Used indices 3, 7, 11, 15 in two clusters of close colours.
    KanvoxImage img = indexed(8, 1, {3, 7, 11, 15, 3, 7, 11, 15}, {});
    // The unused entries are pure green, far from both clusters, so a result that let them count
    // would miss the bound below. Within a cluster the channels differ by 5, 6 and 6, whose
    // squares sum to 97, under the 108 allowed.
    for (int i = 0; i < 16; ++i)
        img.data()->colorTable[i] = qRgb(0, 255, 0);
    img.data()->colorTable[3] = qRgb(250, 0, 0);
    img.data()->colorTable[7] = qRgb(255, 6, 6);
    img.data()->colorTable[11] = qRgb(0, 0, 250);
    img.data()->colorTable[15] = qRgb(6, 6, 255);
    img.data()->numColors = 16;
    const std::vector<QRgb> before = colours(img);
    img.setNumColors(2);
    EXPECT_EQ(img.numColors(), 2);
    const std::vector<QRgb> after = colours(img);
    for (size_t k = 0; k < after.size(); ++k) {
        EXPECT_LT(indices(img)[k], 2);
        EXPECT_LE(distance2(after[k], before[k]), 3 * 36) << k;
    }
}

TEST(ColorTable, HighestUsedColour)
{
    KanvoxImage img = tenColours({1, 4, 2});
    EXPECT_EQ(img.highestUsedColor(), 4);
    // Four entries would keep only indices 0 to 3 and cut off the used colour 4, so the call
    // refuses and changes nothing. Five is the smallest count that succeeds.
    EXPECT_FALSE(img.setNumColorsIfUnused(4));
    EXPECT_EQ(img.numColors(), 10);
    EXPECT_TRUE(img.setNumColorsIfUnused(5));
    EXPECT_EQ(img.numColors(), 5);
    EXPECT_EQ(KanvoxImage().highestUsedColor(), -1);
}

TEST(ColorTable, MergeDuplicates)
{
    const QRgb red = 0xFFFF0000u, blue = 0xFF0000FFu;
    KanvoxImage img = indexed(3, 1, {0, 1, 2}, {red, blue, red});
    img.mergeDuplicateColors();
    EXPECT_EQ(img.numColors(), 2);
    EXPECT_EQ(img.color(0), red);
    EXPECT_EQ(img.color(1), blue);
    EXPECT_EQ(indices(img), (std::vector<int>{0, 1, 0}));

    KanvoxImage marked = indexed(3, 1, {0, 1, 2}, {red, blue, red});
    uint8_t carried[256] = {};
    carried[2] = 1;
    // A marked entry is not folded into its equal, so both reds stay and the pixels keep their
    // indices.
    marked.mergeDuplicateColors(carried);
    EXPECT_EQ(marked.numColors(), 3);
    EXPECT_EQ(indices(marked), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(carried[2], 1);

    // Alpha counts: equal RGB of another alpha stays apart.
    KanvoxImage alpha = indexed(2, 1, {0, 1}, {red, 0x80FF0000u});
    alpha.mergeDuplicateColors();
    EXPECT_EQ(alpha.numColors(), 2);
}

TEST(ColorTable, MergeColourTables)
{
    KanvoxImage mine = indexed(1, 1, {0}, {0xFF010101u, 0xFF020202u});
    KanvoxImage theirs = indexed(1, 1, {0}, {0x00020202u, 0xFF030303u, 0xFF010101u});
    int map[256];
    // The map gives, for each entry of the other table, its index in this one. Entries 0 and 2 are
    // found at 1 and 0, and entry 1 is new and appended at 2.
    ASSERT_TRUE(mine.mergeColorTables(theirs, map));
    EXPECT_EQ(mine.numColors(), 3);
    EXPECT_EQ(map[0], 1);  // alpha ignored
    EXPECT_EQ(map[1], 2);
    EXPECT_EQ(map[2], 0);
    EXPECT_EQ(mine.color(2), 0xFF030303u);

    KanvoxImage ten = tenColours({0});
    KanvoxImage many;
    ASSERT_TRUE(many.create(1, 1, 8));
    for (int i = 0; i < 250; ++i)
        many.data()->colorTable[i] = qRgb(i, 0, 255);
    many.data()->numColors = 250;
    const QRgb first = ten.color(0);
    // No colour is shared, as green is 0 in one table and at least 100 in the other, so 260
    // entries would be needed. The merge fails and must leave the table untouched.
    EXPECT_FALSE(ten.mergeColorTables(many, map));
    EXPECT_EQ(ten.numColors(), 10);
    EXPECT_EQ(ten.color(0), first);

    KanvoxImage empty;
    ASSERT_TRUE(empty.create(1, 1, 8));
    EXPECT_TRUE(ten.mergeColorTables(empty, map));
    EXPECT_EQ(ten.numColors(), 10);
    EXPECT_TRUE(empty.mergeColorTables(ten, map));
    EXPECT_EQ(empty.numColors(), 10);
}

TEST(ColorTable, MapToPaletteTakesTheFirstOfEquallyClose)
{
    KanvoxImage img = indexed(2, 1, {0, 1}, {qRgb(100, 100, 100), qRgb(0, 0, 0)});
    const QRgb palette[6] = {qRgb(255, 255, 255), qRgb(250, 0, 0), qRgb(110, 100, 100),
                             qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(90, 100, 100)};
    // The grey pixel is 10 away from both entry 2 and entry 5, and the lower index wins. For
    // black, entry 5 is nearest with a squared distance of 28100, against 32100 for entry 2.
    img.mapToPalette(palette, 6);
    EXPECT_EQ(img.numColors(), 6);
    EXPECT_EQ(indices(img), (std::vector<int>{2, 5}));
    EXPECT_EQ(img.color(5), qRgb(90, 100, 100));
}

TEST(ColorTable, ThresholdAndContainment)
{
    KanvoxImage img = indexed(1, 1, {0}, {qRgb(128, 128, 127), qRgb(128, 128, 128)});
    img.data()->colorTable[200] = qRgb(255, 255, 255);
    // One step of blue separates the two colours: 127 falls to black and 128 reaches white. Slots
    // past the two given colours are converted too, as 100 and 200 show.
    img.thresholdColorTable(128);
    EXPECT_EQ(img.color(0), 0xFF000000u);
    EXPECT_EQ(img.color(1), 0xFFFFFFFFu);
    EXPECT_EQ(img.data()->colorTable[200], 0xFFFFFFFFu);
    EXPECT_EQ(img.data()->colorTable[100], 0xFF000000u);

    KanvoxImage a = indexed(1, 1, {0}, {0xFF010101u, 0xFF020202u});
    KanvoxImage b = indexed(1, 1, {0}, {0xFF020202u, 0xFF030303u, 0xFF010101u});
    KanvoxImage none;
    ASSERT_TRUE(none.create(1, 1, 8));
    KanvoxImage rgbImg = rgb(1, 1, 24, {0});
    struct Case {
        const KanvoxImage* self;
        const KanvoxImage* other;
        // Order does not matter: the colours of a sit at 2 and 0 in b. An empty table is contained
        // in another, and a true colour image on either side gives false.
        bool want;
    } cases[] = {{&a, &b, true}, {&b, &a, false}, {&none, &a, true},
                 {&a, &none, false}, {&a, &rgbImg, false}, {&rgbImg, &a, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.self->colorsContainedIn(*c.other), c.want);
}

TEST(ColorTable, RandomColoursUseBlueGreenRed)
{
    KanvoxImage img = tenColours({0});
    kp_srand(99);
    // Asking for 20 fills just the ten entries in the table; slot 10 stays zero.
    img.randomColors(20);
    kp_srand(99);
    for (int i = 0; i < 10; ++i) {
        const int b = kp_rand() & 255, g = kp_rand() & 255, r = kp_rand() & 255;
        ASSERT_EQ(img.color(i), qRgb(r, g, b)) << i;
    }
    EXPECT_EQ(img.data()->colorTable[10], 0u);
}

TEST(ColorTable, RemapPixels)
{
    KanvoxImage img = tenColours({0, 1, 2});
    uint8_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = uint8_t(255 - i);
    // The map is applied as given, even where the new index lies past the ten colours of the
    // table.
    img.remapPixels(map);
    EXPECT_EQ(indices(img), (std::vector<int>{255, 254, 253}));
}
