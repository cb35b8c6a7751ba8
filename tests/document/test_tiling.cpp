/*
 * Checks how a Layer repeats its image as a grid of tiles: where the tiles land, which tile a
 * point hits, and which pixels and mask bits the repeat shows. Images are filled so that a pixel's
 * value tells its source position, and expected results can be worked out by hand from the image
 * size, the tile counts and the offset. Tests set up a document, call setTiles or a document
 * method that leads to tiling, then read tileList, pos or a rendered repeat. Tile flags are set
 * after setTiles, because they live in the list that call builds. Spies must be connected before
 * the call whose signals they count.
 */
#include "DocTestUtil.h"

#include "document/Layer.h"
#include "image/MaskUtils.h"

#include <gtest/gtest.h>


using namespace doctest;

namespace {

// The denominator defaults to 1, so frac(5) is five whole pixels. Nothing is checked here, which
// lets cases pass a denominator of 0 or below on purpose.
Fraction frac(int64_t n, int64_t d = 1)
{
    return Fraction{n, d};
}

// A CMAP image whose pixel at (x, y) is x + 16 * y (mod 256).
KanvoxImage codedImage(int w, int h)
{
    KanvoxImage img;
    img.create(w, h, 8);
    img.setNumColors(256);
    // Up to 16 by 16 each value names one pixel: (5, 3) gives 5 + 48 = 53. Larger images, such as
    // the 40 by 40 backdrops, repeat values and serve only for their size.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint32_t((x + 16 * y) & 0xff));
    return img;
}

// Indexes the scan line directly by x, so it suits the 8-bit images used here and does no bounds
// check.
int px(const KanvoxImage &img, int x, int y)
{
    return img.scanLine(y)[x];
}

struct Tiled {
    // Declared before doc, which holds its address: members are destroyed in reverse order, so the
    // window outlives the document.
    FakeWindow win;
    KanvoxDoc doc{&win};
    // Borrowed from doc and read once in the constructor. It does not follow when the document's
    // main layer is replaced.
    Layer *main = nullptr;
    Tiled(int w = 10, int h = 10)
    {
        ensureApp();
        // EXPECT rather than ASSERT, since the fatal form returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(doc.createNewLayer(codedImage(w, h), nullptr, 0, 0));
        main = doc.mainLayer;
    }
};

// The flags of every tilesEnabledSig or layerMovedStatusChanged.
struct FlagSpy {
    std::vector<bool> flags;
    // Receiver of the connections. It is declared after flags and so destroyed first, which cuts
    // the connections before the vector the lambdas write to goes away.
    QObject context;
    int count() const { return int(flags.size()); }
    void tiles(KanvoxDoc &doc)
    {
        QObject::connect(&doc, &KanvoxDoc::tilesEnabledSig, &context, [this](Layer *, bool on) { flags.push_back(on); });
    }
    void moved(KanvoxDoc &doc)
    {
        QObject::connect(&doc, &KanvoxDoc::layerMovedStatusChanged, &context,
                         [this](Layer *, bool on) { flags.push_back(on); });
    }
};

// Both corners are inclusive, so r(0, 0, 9, 9) is 10 by 10. QRect with four ints takes a width and
// a height instead; the tests use both forms.
QRect r(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

} // namespace

TEST(Tiling, HorizontalOffsetShiftsRowsAndWrapsTheLastTile)
{
    Tiled t;
    FlagSpy enabled;
    enabled.tiles(t.doc);
    // The offset of 5 is applied once per row going down: row 0 stays put and row 1 moves right by
    // 5. The 10 by 10 image makes a repeat of 30 by 20.
    t.main->setTiles(3, 2, frac(5), frac(0), 0, 0);
    ASSERT_TRUE(t.main->useTiles);
    ASSERT_EQ(t.main->tileList.size(), 6u);
    EXPECT_EQ(t.main->pos, r(0, 0, 29, 19));
    // The list runs row by row, so entry 3 + j is column j of row 1.
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(t.main->tileList[size_t(j)].posMain, r(10 * j, 0, 10 * j + 9, 9));
        EXPECT_TRUE(t.main->tileList[size_t(j)].posSecond.isEmpty());
        EXPECT_EQ(t.main->tileList[size_t(3 + j)].posMain.left(), 5 + 10 * j);
    }
    // The last tile of row 1 would span 25 to 34. It is cut at 29, and the five columns left over
    // come back at 0 to 4 as its second part.
    EXPECT_EQ(t.main->tileList[5].posMain, r(25, 10, 29, 19));
    EXPECT_EQ(t.main->tileList[5].posSecond, r(0, 10, 4, 19));
    // The flag gives the direction of wrapping for the whole tiling, so it is set even on tiles
    // whose second part is empty.
    for (const Tile &tile : t.main->tileList)
        EXPECT_TRUE(tile.secondHor);
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_EQ(enabled.flags[0], true);
}

TEST(Tiling, FractionalAndVerticalOffsets)
{
    struct Case {
        Fraction offX, offY;
        // Index in a 3 by 3 list: 7 is column 1 of row 2. With a vertical offset of 3 that tile
        // spans 23 to 32, so three rows wrap to 0 to 2.
        int tile;     // entry looked at
        // A null second rectangle means the tile must not wrap.
        QRect main, second;
    } cases[] = {
        // 1/3 px per row: row 1 at X = 1/3 rounds to 0, row 2 at 2/3 to 1.
        {frac(1, 3), frac(0), 3, r(0, 10, 9, 19), QRect()},
        {frac(1, 3), frac(0), 6, r(1, 20, 10, 29), QRect()},
        {frac(1, 3), frac(0), 8, r(21, 20, 29, 29), r(0, 20, 0, 29)},
        // A vertical offset shifts columns down and wraps the last row.
        {frac(0), frac(3), 1, r(10, 3, 19, 12), QRect()},
        {frac(0), frac(3), 7, r(10, 23, 19, 29), r(10, 0, 19, 2)},
        // Whole tiles of offset are no offset.
        {frac(10), frac(0), 4, r(10, 10, 19, 19), QRect()},
        // With both set only the horizontal one counts.
        {frac(5), frac(4), 1, r(10, 0, 19, 9), QRect()},
        // A zero denominator counts as no offset.
        {frac(3, 0), frac(0), 4, r(10, 10, 19, 19), QRect()},
    };
    for (const Case &c : cases) {
        Tiled t;
        t.main->setTiles(3, 3, c.offX, c.offY, 0, 0);
        const Tile &tile = t.main->tileList[size_t(c.tile)];
        EXPECT_EQ(tile.posMain, c.main) << c.offX.numerator << "/" << c.offX.denominator << " tile " << c.tile;
        // Only emptiness is compared here, because an empty QRect can hold coordinates other than
        // those of QRect().
        if (c.second.isNull())
            EXPECT_TRUE(tile.posSecond.isEmpty()) << c.tile;
        else
            EXPECT_EQ(tile.posSecond, c.second) << c.tile;
    }
}

TEST(Tiling, OneByOneSwitchesOffAndKeepsFlags)
{
    Tiled t;
    t.main->setTiles(2, 2, frac(0), frac(0), 0, 0);
    t.main->tileList[0].mirrorHor = true;
    t.main->tileList[1].visible = false;
    // The same counts again, so the flags just set must carry over to the rebuilt tiles.
    t.main->setTiles(2, 2, frac(0), frac(0), 0, 0);
    EXPECT_TRUE(t.main->tileList[0].mirrorHor) << "flags survive a rebuild";
    EXPECT_FALSE(t.main->tileList[1].visible);

    FlagSpy enabled;
    enabled.tiles(t.doc);
    // A copy, not a reference, since the following calls change the list.
    const QRect before = t.main->tileList[0].posMain;
    t.main->setTiles(1, 1, frac(0), frac(0), 0, 0);
    // The second call finds tiling already off and must still emit the signal, hence the count of
    // two below.
    t.main->setTiles(1, 1, frac(0), frac(0), 0, 0);
    EXPECT_FALSE(t.main->useTiles);
    ASSERT_EQ(t.main->tileList.size(), 1u);
    EXPECT_EQ(t.main->tileList[0].posMain, before);
    // Going down to one tile drops the flags, unlike a rebuild with equal counts.
    EXPECT_FALSE(t.main->tileList[0].mirrorHor);
    EXPECT_EQ(t.main->pos, r(0, 0, 9, 9));
    ASSERT_EQ(enabled.count(), 2) << "emitted also when nothing changes";
    EXPECT_FALSE(enabled.flags[1]);

    // Counts below one are one.
    t.main->setTiles(0, -3, frac(0), frac(0), 0, 0);
    // The list keeps one entry even when tiling is off, so entry 0 can still be read.
    EXPECT_EQ(t.main->tilex, 1);
    EXPECT_EQ(t.main->tileList.size(), 1u);
}

TEST(Tiling, PointLookup)
{
    struct Case {
        Fraction offY;
        QPoint p; // relative to the layer
        // The repeat is 20 wide and blocks are counted by rounding down. X = -1 is therefore block
        // -1 with 19 left over, which is column 1; plain integer division would give block 0.
        int blockColumn, column, row;
        // With an offset of 3, column 1 has its row 1 tile at 13 to 19 and wrapped to 0 to 2. Y =
        // 1 thus hits row 1 in its second part, while y = 3 is the first line of row 0.
        bool second;
    } cases[] = {
        {frac(0), {-20, 5}, -1, 0, 0, false},
        {frac(0), {-1, 5}, -1, 1, 0, false},
        {frac(0), {20, 5}, 1, 0, 0, false},
        {frac(0), {15, 15}, 0, 1, 1, false},
        {frac(3), {12, 1}, 0, 1, 1, true},
        {frac(3), {12, 3}, 0, 1, 0, false},
    };
    for (const Case &c : cases) {
        Tiled t;
        t.main->setTiles(2, 2, frac(0), c.offY, 0, 0);
        const TileInfo info = t.main->getTileInfoForPointInLayerCoords(c.p);
        EXPECT_EQ(info.blockColumn, c.blockColumn) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(info.column, c.column) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(info.row, c.row) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(info.inSecondPart, c.second) << c.p.x() << "," << c.p.y();
        // The index counts within one block, so the same tile is named whatever blockColumn says.
        EXPECT_EQ(info.index, c.column + 2 * c.row);
    }

    Tiled t;
    // Untiled, the index look-up still answers 0 inside the image, whereas tileAtPoint gives no
    // tile.
    EXPECT_EQ(t.main->tileIndexAtPoint(3, 3), 0);
    EXPECT_EQ(t.main->tileIndexAtPoint(10, 3), -1);
    EXPECT_EQ(t.main->tileAtPoint(3, 3), nullptr) << "untiled";
    t.main->setTiles(2, 2, frac(0), frac(0), 0, 0);
    EXPECT_EQ(t.main->tileIndexAtPoint(15, 3), 1);
    // Unlike getTileInfoForPointInLayerCoords, this look-up does not go on into the next block: x
    // = 25 is past the 20 columns listed.
    EXPECT_EQ(t.main->tileIndexAtPoint(25, 3), -1);
    EXPECT_EQ(t.main->tileAtPoint(5, 15), &t.main->tileList[2]);
}

// The point look-up and the tile list answer alike for every point of the
// repeat, whatever offset the tiling was given: one whose denominator is 0
// or below counts as no offset and is kept as 0/1, and large numbers and
// denominators are worked out without overflow.
TEST(Tiling, PointLookupAgreesWithTheTileList)
{
    // 2 to the power 61: times 4 it already leaves the signed 64-bit range, so multiplying it by a
    // tile size of 10 overflows. The ratios stay small, just above 1 for huge + 3 over huge and
    // about -5 for the other case.
    const int64_t huge = int64_t(1) << 61;
    struct Case {
        int tx, ty;
        Fraction offX, offY;
        bool normalised; // the offsets are kept as 0/1
    } cases[] = {
        {3, 1, frac(1, 0), frac(0), true},    {3, 2, frac(7, -2), frac(0), true},
        {2, 3, frac(0), frac(-5, -3), true},  {1, 3, frac(0), frac(3, 0), true},
        {3, 2, frac(7, 2), frac(0), false},   {2, 3, frac(0), frac(-13, 3), false},
        {3, 2, frac(huge + 3, huge), frac(0), false}, {2, 3, frac(0), frac(-huge, huge / 5), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tx << "x" << c.ty << " offsets " << c.offX.numerator << "/"
                                        << c.offX.denominator << " " << c.offY.numerator << "/" << c.offY.denominator);
        Tiled t;
        t.main->setTiles(c.tx, c.ty, c.offX, c.offY, 0, 0);
        // Both offsets are checked, so the one given as 0 must read 0/1 as well.
        if (c.normalised) {
            EXPECT_EQ(t.main->tileOffx.numerator, 0);
            EXPECT_EQ(t.main->tileOffx.denominator, 1);
            EXPECT_EQ(t.main->tileOffy.numerator, 0);
            EXPECT_EQ(t.main->tileOffy.denominator, 1);
        }
        int disagree = 0;
        for (int y = 0; y < 10 * c.ty; ++y)
            for (int x = 0; x < 10 * c.tx; ++x) {
                const int listed = t.main->tileIndexAtPoint(x, y);
                // Points the list does not cover are skipped. The counter sits last in the
                // condition, so it rises only on a mismatch; the first three are described and the
                // rest just counted, which keeps a broken case from printing hundreds of lines.
                if (listed >= 0 && t.main->getTileInfoForPointInLayerCoords({x, y}).index != listed && disagree++ < 3)
                    ADD_FAILURE() << "at " << x << "," << y << " the look-up answers "
                                  << t.main->getTileInfoForPointInLayerCoords({x, y}).index << ", the list "
                                  << listed;
            }
        EXPECT_EQ(disagree, 0);
    }
}

namespace {
// Global because a Qt message handler is a plain function pointer and cannot carry state.
int warnings = 0;
void countWarnings(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    // Matches on the message text, so other warnings raised meanwhile do not spoil the count.
    if (type == QtWarningMsg && msg.contains("both tile offsets"))
        ++warnings;
}
} // namespace

TEST(Tiling, TwoOffsetsSearchTheListAndWarnOnce)
{
    Tiled t;
    t.main->setTiles(3, 2, frac(5), frac(4), 0, 0);
    // The counter outlives the test, so it is cleared for runs that repeat the test in one
    // process.
    warnings = 0;
    QtMessageHandler old = qInstallMessageHandler(countWarnings);
    const TileInfo a = t.main->getTileInfoForPointInLayerCoords({2, 12});
    const TileInfo b = t.main->getTileInfoForPointInLayerCoords({26, 12});
    // Put back before the checks, so that no later message ends up in the counting handler.
    qInstallMessageHandler(old);
    EXPECT_EQ(warnings, 1);
    // Row 1 is shifted by 5, so tile 5 covers x 25 to 29 and wraps to 0 to 4. Both points hit it:
    // x = 2 in the wrapped part, x = 26 in the main one.
    EXPECT_EQ(a.index, 5);
    EXPECT_TRUE(a.inSecondPart);
    EXPECT_EQ(b.index, 5);
    EXPECT_FALSE(b.inSecondPart);
}

TEST(Tiling, RefreshRegionInLayerImage)
{
    {
        Tiled t;
        // Without tiles the rectangle comes back unchanged.
        EXPECT_EQ(t.main->refreshRegionInLayerImageCoords(r(2, 3, 4, 5)), QRegion(r(2, 3, 4, 5)));
    }
    Tiled t;
    t.main->setTiles(2, 2, frac(0), frac(0), 0, 0);
    // A rectangle over the corner of four tiles covers the four image corners.
    EXPECT_EQ(t.main->refreshRegionInLayerImageCoords(r(9, 9, 10, 10)), QRegion(r(0, 0, 0, 0)) + r(9, 9, 9, 9) +
                                                                              r(0, 9, 0, 9) + r(9, 0, 9, 0));
    // The repeat of the block to the right maps too.
    EXPECT_EQ(t.main->refreshRegionInLayerImageCoords(r(21, 1, 22, 2)), QRegion(r(1, 1, 2, 2)));
    // A mirrored tile maps its left screen column to the right image column.
    t.main->tileList[1].mirrorHor = true;
    EXPECT_EQ(t.main->refreshRegionInLayerImageCoords(r(10, 0, 10, 0)), QRegion(r(9, 0, 9, 0)));
    // Beyond maxRefreshRepeats blocks nothing is shown.
    const int far = 20 * (t.main->maxRefreshRepeats + 1);
    EXPECT_TRUE(t.main->refreshRegionInLayerImageCoords(r(far, 0, far + 3, 3)).isEmpty());

    // The wrapped part of a shifted row shows the tile's right image columns.
    Tiled s;
    s.main->setTiles(3, 2, frac(5), frac(0), 0, 0);
    EXPECT_EQ(s.main->refreshRegionInLayerImageCoords(r(0, 12, 1, 12)), QRegion(r(5, 2, 6, 2)));
    EXPECT_EQ(s.main->refreshRectsInLayerImageCoords(r(0, 12, 1, 12)), std::vector<QRect>{r(5, 2, 6, 2)});
}

TEST(Tiling, RectWithRepeat)
{
    ensureApp();
    KanvoxDoc doc;
    ASSERT_TRUE(doc.createNewLayer(codedImage(40, 40), nullptr, 0, 0));
    ASSERT_TRUE(doc.createNewLayer(codedImage(10, 10), nullptr, 3, 4));
    Layer *l = doc.currentLayer();
    FlagSpy movedStatus;
    movedStatus.moved(doc);
    SignalLog changed(doc);
    // 25 pixels need three tiles of 10 each way, five more than fit. Columns start at the left
    // edge and lose the surplus on the right; rows end at the bottom edge, so the origin is 25 -
    // 30 = -5.
    doc.setCurrentLayerRect(QRect(3, 4, 25, 25));
    EXPECT_EQ(l->tilex, 3);
    EXPECT_EQ(l->tiley, 3);
    EXPECT_EQ(l->tileOriginX, 0);
    EXPECT_EQ(l->tileOriginY, -5);
    EXPECT_EQ(l->pos, QRect(3, 4, 25, 25));
    EXPECT_EQ(l->tileList[0].posMain, r(0, -5, 9, 4)) << "the bottom row ends on the bottom edge";
    EXPECT_EQ(changed.lines, std::vector<std::string>{"layerChanged L1"});
    // Same counts, other height: the tiles move, the list stays.
    l->setRectWithRepeat(QRect(3, 4, 25, 28));
    // The height of 28 still takes three rows, and 28 - 30 puts the origin at -2. Tile positions
    // are relative to the layer's corner, not to the main layer.
    EXPECT_EQ(l->tileOriginY, -2);
    EXPECT_EQ(l->tileList[0].posMain, r(0, -2, 9, 7));
    // Taken as a base, since the calls above may have reported moves of their own.
    const int before = movedStatus.count();
    l->setRectWithRepeat(QRect(6, 4, 25, 28));
    EXPECT_EQ(movedStatus.count(), before + 2) << "a new corner counts as a move";
    EXPECT_TRUE(l->moved);
    // The main layer is not resized this way.
    doc.selectLayer(0);
    doc.setCurrentLayerRect(QRect(0, 0, 5, 5));
    EXPECT_EQ(doc.mainLayer->pos, r(0, 0, 39, 39));
}

TEST(Tiling, RepeatImageAppliesVisibilityMirrorsAndWraps)
{
    Tiled t(4, 2);
    // A value the 4 by 2 image does not hold (it has 0 to 3 and 16 to 19), so background cannot be
    // mistaken for a pixel.
    t.main->bgNum = 200;
    t.main->setTiles(2, 2, frac(1), frac(0), 0, 0);
    t.main->tileList[0].visible = false;
    t.main->tileList[1].mirrorHor = true;
    const KanvoxImage img = t.main->repeatImage(t.main->pos, true, nullptr);
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.width(), 8);
    ASSERT_EQ(img.height(), 4);
    EXPECT_EQ(px(img, 0, 0), 200) << "invisible tile";
    EXPECT_EQ(px(img, 4, 0), 3) << "mirrored tile starts with the last column";
    EXPECT_EQ(px(img, 7, 1), 16);
    // Row 1 is shifted by one: column 0 is the wrapped last image column.
    EXPECT_EQ(px(img, 0, 2), 3);
    EXPECT_EQ(px(img, 1, 2), 0);
    // Tile 3 starts at x = 5 and y = 2 after the shift, so this is image pixel (0, 1).
    EXPECT_EQ(px(img, 5, 3), 16);
    // Without apply the pixels come as stored.
    const KanvoxImage raw = t.main->repeatImage(t.main->pos, false, nullptr);
    EXPECT_EQ(px(raw, 0, 0), 0);
}

TEST(Tiling, RepeatImageMask)
{
    ensureApp();
    KanvoxDoc doc;
    ASSERT_TRUE(doc.createNewLayer(codedImage(40, 40), nullptr, 0, 0));
    QImage m = newMonoMask(4, 2);
    m.fill(0);
    // A single set bit makes mirroring visible: it stays at x = 0 in the first tile and lands on x
    // = 7, the far end of the mirrored second one.
    m.setPixel(0, 0, 1);
    ASSERT_TRUE(doc.createNewLayer(codedImage(4, 2), &m, 0, 0));
    Layer *l = doc.currentLayer();
    l->setTiles(2, 1, frac(0), frac(0), 0, 0);
    l->tileList[1].mirrorHor = true;
    QImage out;
    const KanvoxImage img = l->repeatImage(l->pos, true, &out);
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(out.size(), QSize(8, 2));
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(isSetIn1BitImage(out, x, 0), x == 0 || x == 7) << x;
}

TEST(Tiling, MaterializeMainLayerTiles)
{
    Tiled t;
    SignalLog log(t.doc);
    // With nothing to do the call succeeds and emits no signal.
    EXPECT_TRUE(t.doc.materializeMainLayerTiles()) << "untiled";
    EXPECT_TRUE(log.lines.empty());
    t.doc.setMainLayerTiling(3, 2, frac(0), frac(0), false);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"layerChanged L0", "mainLayerChanged"}));
    log.clear();
    ASSERT_TRUE(t.doc.materializeMainLayerTiles());
    EXPECT_EQ(t.main->imageWidth(), 30);
    EXPECT_EQ(t.main->imageHeight(), 20);
    EXPECT_EQ(t.main->origBuf.width(), 30);
    // Both buffers get the enlarged image but must not share storage, or edits to one would show
    // in the other.
    EXPECT_NE(t.main->origBuf.data(), t.main->imageBuf.data());
    EXPECT_FALSE(t.main->useTiles);
    EXPECT_EQ(t.main->pos, r(0, 0, 29, 19));
    // (25, 13) falls on image pixel (5, 3) of the third tile in row 1.
    EXPECT_EQ(px(t.main->imageBuf, 25, 13), 5 + 16 * 3);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"layerChanged L0", "mainLayerChanged"}));
}

TEST(Tiling, NewImageRetilesAndTileSettingsCopy)
{
    Tiled t;
    t.main->setTiles(3, 2, frac(0), frac(2), 0, 0);
    t.main->tileList[4].mirrorVert = true;
    t.main->drawDelimiterLines = true;
    t.doc.setCurrentLayerImage(codedImage(5, 4), nullptr);
    EXPECT_TRUE(t.main->useTiles);
    EXPECT_EQ(t.main->pos, r(0, 0, 14, 7));
    // Counts and offset are kept in their own units: the new 5 by 4 tiles make 15 by 8, and column
    // 1 still moves down by 2 pixels.
    EXPECT_EQ(t.main->tileList[1].posMain, r(5, 2, 9, 5));

    auto *fresh = new Layer(nullptr, &t.doc, codedImage(7, 7), 0, 0, nullptr, MainLayer, 1.0, 1.0, CanvasMode());
    // From here on t.main no longer stands for the main layer, so the checks go through fresh,
    // which the test itself does not delete.
    t.doc.replaceLayer(0, fresh);
    EXPECT_EQ(t.doc.mainLayer, fresh);
    EXPECT_TRUE(fresh->useTiles);
    // Three by two tiles of 7 by 7 give 21 by 14.
    EXPECT_EQ(fresh->pos, r(0, 0, 20, 13));
    EXPECT_TRUE(fresh->drawDelimiterLines);
    EXPECT_TRUE(fresh->tileList[4].mirrorVert);
    EXPECT_EQ(fresh->tileList[1].posMain.top(), 2);

    // Only a main layer takes tile settings.
    Layer floating(nullptr, nullptr, codedImage(7, 7), 0, 0, nullptr, SelectionLayer, 1.0, 1.0, CanvasMode());
    fresh->copyTileSettingsTo(floating);
    EXPECT_FALSE(floating.useTiles);
}

TEST(Tiling, BoxAndDisplayPosition)
{
    ensureApp();
    KanvoxDoc doc;
    doc.setAspectRatio(3.0, 1.5);
    ASSERT_TRUE(doc.createNewLayer(codedImage(40, 30), nullptr, 0, 0));
    ASSERT_TRUE(doc.createNewLayer(codedImage(10, 10), nullptr, 3, 20));
    Layer *l = doc.currentLayer();
    l->setAspectMode(CanvasMode::Emulated);
    // The canvas is scaled by (2, 1), and so is its box.
    EXPECT_EQ(l->bboxInMainLayerCoords(), QRect(6, 20, 20, 10));
    // The position counts from 1, and upwards from the main layer's bottom: x is 3 + 1, and the
    // layer ends at 20 + 10 = 30, the main layer's height, which gives 1.
    EXPECT_EQ(l->displayPosition(), QPoint(4, 1)) << "bottom edge on the main layer's bottom";
    doc.mainLayer->setTiles(2, 2, frac(0), frac(0), 0, 0);
    EXPECT_EQ(doc.mainLayer->bboxInMainLayerCoords(), QRect(0, 0, 80, 60));
    Layer alone;
    alone.pos = r(0, 0, 4, 4);
    // With no document there is no main layer height to add, so five rows from y = 0 give 0 - 5 +
    // 1 = -4.
    EXPECT_EQ(alone.displayPosition(), QPoint(1, -4));
}

// The repeat's mask, in either bit order, whole or in part, with a row or a
// column offset that starts tiles off a byte, mirrored and hidden tiles:
// every pixel is the mask's pixel under the layer pixel the repeat shows
// there (hidden tiles and what no tile covers: unset), and the rows go by
// runs, not pixel by pixel.
TEST(Tiling, RepeatMaskCopiesRowsAsTheTilesShowThem)
{
    ensureApp();
    // The width is no multiple of 8, so the second and third tiles start at x 21 and 42, inside a
    // byte.
    constexpr int W = 21, H = 12; // W * H < 256: each pixel's value names it
    KanvoxImage coded;
    ASSERT_TRUE(coded.create(W, H, 8));
    coded.setNumColors(256);
    // Values run from 1 to 252, leaving 0 free to mean that no layer pixel is shown.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            coded.setPixel(x, y, uint32_t(1 + x + W * y));
    auto maskBit = [](int x, int y) { return (x * 7 + y * 13) % 5 < 2; };
    struct Case {
        const char *what;
        QImage::Format format;
        // False selects a column offset instead, because only one of the two takes effect at a
        // time.
        bool rowOffset;
        // False asks for the tiles without their mirror and visibility flags.
        bool apply;
        QRect area; // in the repeat, from its corner
    };
    const Case cases[] = {
        {"whole, row offset", QImage::Format_MonoLSB, true, true, QRect(0, 0, 3 * W, 2 * H)},
        {"whole, most significant bit first", QImage::Format_Mono, true, true, QRect(0, 0, 3 * W, 2 * H)},
        {"a part off a byte", QImage::Format_MonoLSB, true, true, QRect(5, 3, 37, 15)},
        {"a part, most significant bit first", QImage::Format_Mono, false, true, QRect(11, 1, 29, 20)},
        {"column offset", QImage::Format_MonoLSB, false, true, QRect(0, 0, 3 * W, 2 * H)},
        {"as stored", QImage::Format_MonoLSB, true, false, QRect(3, 0, 50, 24)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeWindow win;
        KanvoxDoc doc{&win};
        ASSERT_TRUE(doc.createNewLayer(codedImage(80, 60), nullptr, 0, 0));
        QImage m = newMonoMask(W, H);
        m.fill(0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                m.setPixel(x, y, maskBit(x, y) ? 1 : 0);
        ASSERT_TRUE(doc.createNewLayer(coded, &m, 0, 0));
        Layer *l = doc.currentLayer();
        // Converted after the layer exists, so that the case's bit order is what repeatImage
        // really reads.
        l->mask = l->mask.convertToFormat(c.format);
        ASSERT_EQ(l->mask.format(), c.format);
        // Hidden tiles must come out as 0, the value the coded image leaves unused.
        l->bgNum = 0;
        if (c.rowOffset)
            l->setTiles(3, 2, frac(1, 3), frac(0), 0, 0);
        else
            l->setTiles(3, 2, frac(0), frac(1, 2), 0, 0);
        ASSERT_GE(l->tileList.size(), 4u);
        l->tileList[1].mirrorHor = true;
        l->tileList[2].visible = false;
        l->tileList[3].mirrorVert = true;
        l->tileList[3].mirrorHor = true;
        const QRect area = c.area.translated(l->pos.topLeft());
        // The counter is shared by all layers and runs on between cases, so only its change across
        // the call is compared.
        const uint64_t oneByOne = Layer::maskPixelsCopiedOneByOne();
        QImage out;
        const KanvoxImage img = l->repeatImage(area, c.apply, &out);
        EXPECT_EQ(Layer::maskPixelsCopiedOneByOne(), oneByOne);
        ASSERT_FALSE(img.isNull());
        ASSERT_EQ(out.size(), area.size());
        ASSERT_EQ(out.format(), c.format);
        int set = 0;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) {
                // The rendered image serves as the reference for the mask. A value of 23 decodes
                // to 22 % 21 = 1 and 22 / 21 = 1, so the output bit must equal the mask's bit at
                // (1, 1).
                const int v = px(img, x, y);
                const bool want = v > 0 && maskBit((v - 1) % W, (v - 1) / W);
                ASSERT_EQ(isSetIn1BitImage(out, x, y), want) << x << "," << y << " shows " << v;
                set += want;
            }
        // Keeps a case from passing merely because every expected bit was unset.
        EXPECT_GT(set, 0);
    }
}
