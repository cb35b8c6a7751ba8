/*
 * Checks how a draw configuration prints and shares its regions, and how DiffusedErrors keeps its
 * rows when its column range or current row changes. The print tests stream values into strings
 * and compare the text. The DiffusedErrors tests mark columns or rows with known numbers, call
 * reshape or rollOverToRow, and read the public fields to see which numbers stayed, moved or
 * became zero.
 */
#include "raster/DiffusedErrors.h"
#include "raster/DrawToImageConfig.h"

#include "raster/KanvoxRegion.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>

namespace {

template <typename T>
std::string printed(const T &v)
{
    std::ostringstream os;
    os << v;
    return os.str();
}

} // namespace

TEST(DrawToImageConfig, Printers)
{
    EXPECT_EQ(printed(DrawToImageConfig()),
              "DrawToImageConfig {\n, precomputationsCacheMode = 0\n, setDrawnNontransparentPixelsInMask = 0\n}");
    DirectDrawConfig c;
    c.precomputationsCacheMode = UseCache;
    c.setDrawnNontransparentPixelsInMask = true;
    c.clipRegionImgCoords = std::make_shared<KanvoxRegion>();
    // The cast selects the printer of the base type, so the text opens with DrawToImageConfig
    // although c is a DirectDrawConfig.
    const std::string s = printed(static_cast<const DrawToImageConfig &>(c));
    // With start position 0, rfind can match only at the front, which makes this a prefix test.
    // How the region itself prints is left open.
    EXPECT_EQ(s.rfind("DrawToImageConfig {\n, precomputationsCacheMode = 3\n, clipRegionImgCoords = ", 0), 0u) << s;
    EXPECT_EQ(s.find("gradientComputeAreaInLayerImageCoords"), std::string::npos);
    EXPECT_NE(s.find("\n, setDrawnNontransparentPixelsInMask = 1\n}"), std::string::npos) << s;

    const std::pair<std::string, std::string> values[] = {
        {printed(WithoutCache), "WithoutCache"},
        {printed(OnlyUseGradientLengthFromCacheAndNoCacheUpdate), "OnlyUseGradientLengthFromCacheAndNoCacheUpdate"},
        {printed(UseCacheAndClearIt), "UseCacheAndClearIt"},
        {printed(DrawPrecomputationsCacheMode(5)), "<invalid DrawPrecomputationsCacheMode with value 5>"},
        {printed(AllRest), "AllRest"},
        {printed(AllInOnePiece), "AllInOnePiece"},
        {printed(FinalizeMode(3)), "<llegal FinalizeMode value 3>"},
        {printed(FinalizeMode(-1)), "<llegal FinalizeMode value -1>"},
        {printed(IsColOrAltCol::col), "col"},
        {printed(IsColOrAltCol::altCol), "altCol"},
        {printed(IsColOrAltCol(200)), "<invalid-IsColOrAltCol-#200>"},
    };
    for (const auto &v : values)
        EXPECT_EQ(v.first, v.second);
}

// The weak_ptr only watches the region. After the block, kept still owns the config and through it
// the region; resetting kept must release both.
TEST(DrawToImageConfig, SharedPartsOutliveTheCreator)
{
    std::shared_ptr<DirectDrawConfig> kept;
    std::weak_ptr<KanvoxRegion> region;
    {
        auto c = std::make_shared<DirectDrawConfig>();
        c->gradientComputeAreaInLayerImageCoords = std::make_shared<KanvoxRegion>();
        region = c->gradientComputeAreaInLayerImageCoords;
        kept = c;
    }
    EXPECT_FALSE(region.expired());
    kept.reset();
    EXPECT_TRUE(region.expired());
}

TEST(DiffusedErrors, ReshapeKeepsTheCommonRange)
{
    // Old range 10 .. 19; each case a new range.
    struct Case {
        // In order, the new range encloses the old one, loses its left end, loses its right end,
        // lies inside it twice, and misses it.
        int first, width;
    } cases[] = {{5, 20}, {12, 20}, {5, 10}, {13, 4}, {15, 3}, {30, 5}};
    for (const Case &c : cases) {
        DiffusedErrors d;
        d.reshape(10, 10, 2);
        for (int i = 0; i < 10; ++i) {
            d.rows[0][size_t(i)] = 100 + i;
            d.rows[1][size_t(i)] = 200 + i;
            d.pixelAltCol[size_t(i)] = IsColOrAltCol(i % 2);
        }
        d.currentRow = 7;
        d.rowValid = true;
        d.reshape(c.first, c.width, 3);
        SCOPED_TRACE(testing::Message() << c.first << " " << c.width);
        ASSERT_EQ(d.rows.size(), 3u);
        EXPECT_EQ(d.firstX, c.first);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.currentRow, 7);
        EXPECT_TRUE(d.rowValid);
        for (int i = 0; i < c.width; ++i) {
            // Values belong to absolute columns, not to indices. For {12, 20}, i = 0 is column 12
            // and must hold 102 and 202; i = 8 is column 20, past the old range, and must be 0.
            const int x = c.first + i;
            const bool common = x >= 10 && x < 20;
            EXPECT_EQ(d.rows[0][size_t(i)], common ? 100 + x - 10 : 0) << x;
            EXPECT_EQ(d.rows[1][size_t(i)], common ? 200 + x - 10 : 0) << x;
            EXPECT_EQ(d.rows[2][size_t(i)], 0);
            EXPECT_EQ(d.pixelAltCol[size_t(i)], IsColOrAltCol(common ? (x - 10) % 2 : 0)) << x;
        }
    }
    DiffusedErrors d;
    EXPECT_THROW(d.reshape(0, -1, 1), std::bad_alloc);
    EXPECT_THROW(d.reshape(0, 1, -1), std::bad_alloc);
}

TEST(DiffusedErrors, RollOver)
{
    auto make = [](int row) {
        DiffusedErrors d;
        d.reshape(0, 2, 3);
        for (int i = 0; i < 3; ++i)
            d.rows[size_t(i)] = {i + 1, i + 1};
        d.rollOverToRow(row); // first roll-over: nothing moves
        return d;
    };
    DiffusedErrors d = make(10);
    EXPECT_EQ(d.rows[0][0], 1);
    d.rollOverToRow(10);
    EXPECT_EQ(d.rows[0][0], 1);
    // A step of 2 with three rows: the old rows[2] becomes rows[0], and the two rows behind it
    // start at zero.
    d.rollOverToRow(12);
    EXPECT_EQ(d.currentRow, 12);
    EXPECT_EQ(d.rows[0], (std::vector<int64_t>{3, 3}));
    EXPECT_EQ(d.rows[1], (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(d.rows[2], (std::vector<int64_t>{0, 0}));

    d = make(10);
    // A step of 4 exceeds the three stored rows, so no old error may survive.
    d.rollOverToRow(14);
    for (const auto &r : d.rows)
        EXPECT_EQ(r, (std::vector<int64_t>{0, 0}));

    d = make(12);
    d.rollOverToRow(10); // upwards counts the same
    EXPECT_EQ(d.rows[0], (std::vector<int64_t>{3, 3}));
    EXPECT_EQ(d.rows[1], (std::vector<int64_t>{0, 0}));
}
