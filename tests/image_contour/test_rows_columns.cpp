/*
 * Checks inserting and removing bands of rows or columns, and copying such bands out of an image.
 * The first tests compare small drawings and fill bytes after a single edit. The round trip then
 * extracts a band, removes it and inserts the saved bytes at the same position, which must give
 * back the original image at each depth. The last test covers null images, bad ranges, absent band
 * data and images that share pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "grid.h"
#include "image/RowsColumns.h"

namespace {

using Rows = std::vector<std::string>;

// Position may equal the height or width when inserting, which appends; one further changes
// nothing. A removal is cut at the image edge and leaves at least one row or column: 10 columns at
// 0 of 4 remove three and keep the last.
struct Case {
    const char* name;
    bool columns, insert;
    int count, position;
    Rows after;
};

TEST(RowsColumns, InsertAndRemoveIndexed)
{
    const Rows start = {"0123", "4567", "89ab"};
    const Case cases[] = {
        {"remove 5 rows at 0 keeps the last row", false, false, 5, 0, {"89ab"}},
        {"remove rows to the end", false, false, 9, 1, {"0123"}},
        {"remove one row in the middle", false, false, 1, 1, {"0123", "89ab"}},
        {"insert 2 rows at the height appends", false, true, 2, 3, {"0123", "4567", "89ab", "ffff", "ffff"}},
        {"insert a row at 0", false, true, 1, 0, {"ffff", "0123", "4567", "89ab"}},
        {"position past the height changes nothing", false, true, 1, 4, start},
        {"remove 10 columns at 2 of 4", true, false, 10, 2, {"01", "45", "89"}},
        {"remove columns at 0 keeps the last", true, false, 10, 0, {"3", "7", "b"}},
        {"insert 2 columns in the middle", true, true, 2, 1, {"0ff123", "4ff567", "8ff9ab"}},
        {"insert columns at the width appends", true, true, 1, 4, {"0123f", "4567f", "89abf"}},
        {"negative position changes nothing", true, false, 1, -1, start},
    };
    for (const Case& c : cases) {
        KanvoxImage img = grid::indexed(start);
        // A changed table entry shows whether the resized image keeps its own colours. Fill index
        // 15 below is the f in the expected drawings.
        img.setColor(3, 0xFF112233);
        if (c.columns)
            KanvoxImage::insertRemoveColumns(img, c.count, c.position, 15, 0, c.insert, false, nullptr);
        else
            KanvoxImage::insertRemoveRows(img, c.count, c.position, 15, 0, c.insert, false, nullptr);
        EXPECT_EQ(grid::rows(img), c.after) << c.name;
        EXPECT_EQ(img.color(3), 0xFF112233u) << c.name;
        EXPECT_EQ(img.numColors(), 36) << c.name;
    }
}

TEST(RowsColumns, FillColoursByType)
{
    KanvoxImage rgba;
    rgba.create(2, 2, 32);
    rgba.fill(0);
    KanvoxImage::insertRemoveColumns(rgba, 1, 1, 0, 0x80FF0000u, true, false, nullptr);
    ASSERT_EQ(rgba.width(), 3);
    // Skips one 4-byte pixel to reach the inserted column 1. The fill is given as alpha, red,
    // green, blue, but stored as red, green, blue, alpha, so 0x80FF0000 becomes 255, 0, 0, 128.
    const uint8_t* p = rgba.scanLine(1) + 4;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{255, 0, 0, 128}));

    KanvoxImage rgb;
    rgb.create(2, 1, 24);
    rgb.fill(0);
    KanvoxImage::insertRemoveRows(rgb, 1, 0, 0, 0x00102030u, true, false, nullptr);
    ASSERT_EQ(rgb.height(), 2);
    EXPECT_EQ((std::vector<int>{rgb.scanLine(0)[3], rgb.scanLine(0)[4], rgb.scanLine(0)[5]}),
              (std::vector<int>{0x10, 0x20, 0x30}));
}

TEST(RowsColumns, ExtractedBandsPutBackRestoreTheImage)
{
    std::mt19937 rng(2);
    for (int depth : {8, 24, 32}) {
        KanvoxImage img;
        img.create(7, 5, depth);
        for (int64_t i = 0; i < img.data()->byteCount(); ++i)
            img.bits()[i] = uint8_t(rng());
        const auto before = grid::bytes(img);

        int64_t size = -1;
        // The caller owns the returned array and must free it with delete[], hence the array form
        // of unique_ptr.
        std::unique_ptr<uint8_t[]> cols(extractColumns(&img, 2, 3, &size));
        ASSERT_TRUE(cols);
        // A column band is packed row after row without padding: at depth 24 it takes 5 rows * 3
        // columns * 3 bytes = 45 bytes. A row band, further down, takes whole lines of
        // bytesPerLine.
        EXPECT_EQ(size, 5 * 3 * depth / 8);
        EXPECT_EQ(0, std::memcmp(cols.get(), img.scanLine(0) + 2 * depth / 8, size_t(3 * depth / 8)));
        KanvoxImage::insertRemoveColumns(img, 3, 2, 0, 0, false, false, nullptr);
        EXPECT_EQ(img.width(), 4);
        // With the data flag set, the pixels come from the band and not from the fill arguments.
        // Position and count must match the extraction, or the bytes land in other columns.
        KanvoxImage::insertRemoveColumns(img, 3, 2, 0, 0, true, true, cols.get());
        EXPECT_EQ(grid::bytes(img), before) << depth;

        std::unique_ptr<uint8_t[]> rows(extractRows(&img, 1, 2, &size));
        ASSERT_TRUE(rows);
        EXPECT_EQ(size, 2 * img.bytesPerLine());
        KanvoxImage::insertRemoveRows(img, 2, 1, 0, 0, false, false, nullptr);
        EXPECT_EQ(img.height(), 3);
        KanvoxImage::insertRemoveRows(img, 2, 1, 0, 0, true, true, rows.get());
        EXPECT_EQ(grid::bytes(img), before) << depth;
    }
}

TEST(RowsColumns, MissingImageDataOrBand)
{
    int64_t size = 42;
    EXPECT_EQ(extractRows(nullptr, 0, 1, &size), nullptr);
    EXPECT_EQ(extractColumns(nullptr, 0, 1, &size), nullptr);
    EXPECT_EQ(size, 42);

    KanvoxImage img = grid::indexed({"01", "23"});
    // Start 1 plus count 2 reaches 3 in an image of two rows, so the request is refused and not
    // shortened.
    EXPECT_EQ(extractRows(&img, 1, 2, &size), nullptr) << "band past the last row";
    EXPECT_EQ(extractColumns(&img, -1, 1, &size), nullptr);
    KanvoxImage::insertRemoveRows(img, 1, 0, 0, 0, true, true, nullptr);
    KanvoxImage::insertRemoveColumns(img, 1, 0, 0, 0, true, true, nullptr);
    EXPECT_EQ(grid::rows(img), (Rows{"01", "23"}));

    // Other handles keep the old record.
    KanvoxImage shared = img;
    KanvoxImage::insertRemoveRows(img, 1, 1, 9, 0, true, false, nullptr);
    EXPECT_EQ(grid::rows(img), (Rows{"01", "99", "23"}));
    EXPECT_EQ(grid::rows(shared), (Rows{"01", "23"}));
}

}  // namespace
