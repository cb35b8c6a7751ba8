/*
 * Small character pictures are repeated as tiles, filled from a layer point, and checked for which
 * image pixels got marked and under which tile transform. tiledPicture builds the layer; fill
 * leaves marks in it, which allMarks reads back in image coordinates, and spans, which spansOf
 * sorts out by transform. Expected pixel sets come from rect and unite. Other tests skip the fill
 * and step a TiledFillSpan over a tile edge by hand, with a FillTileContext taken from the layer
 * after its mirror flags are set. The last tests run random repeats and compare the row look-up
 * with the point map.
 */
#include "FillTestUtil.h"

#include "engine/DrawOpSet.h"
#include "raster/Tile.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace filltest;

namespace {

using Picture = std::vector<std::string>;

std::unique_ptr<Layer> tiledPicture(const Picture &rows, int tx, int ty, Fraction ox = {}, Fraction oy = {})
{
    auto l = layerFromPicture(rows);
    // This path ignores ox and oy; randomRepeat gives a single tile no offset, so nothing gets
    // lost.
    if (tx == 1 && ty == 1) { // a 1 x 1 repeat is kept only by hand
        l->useTiles = true;
        l->tileList.assign(1, Tile());
        l->tileList[0].posMain = QRect(0, 0, l->imageWidth(), l->imageHeight());
        l->tileList[0].posSecond = QRect(0, 0, 0, 0);
    } else {
        l->setTiles(tx, ty, ox, oy, 0, 0);
    }
    return l;
}

Tile &tileAt(Layer &l, int c, int r) { return l.tileList[size_t(r * l.tilex + c)]; }

// Image columns and rows of every span recorded under a transform.
std::set<std::pair<int, int>> spansOf(const Layer &l, const TileTransform &t)
{
    std::set<std::pair<int, int>> out;
    for (const SpanPixel &p : spanPixels(l))
        if (p.transform == t)
            out.insert({p.image.x(), p.image.y()});
    return out;
}

std::set<std::pair<int, int>> rect(int x1, int y1, int x2, int y2)
{
    std::set<std::pair<int, int>> out;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            out.insert({x, y});
    return out;
}

std::set<std::pair<int, int>> unite(std::set<std::pair<int, int>> a, const std::set<std::pair<int, int>> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

std::set<std::pair<int, int>> allMarks(const Layer &l)
{
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < l.imageHeight(); ++y)
        for (int x = 0; x < l.imageWidth(); ++x)
            if (marked(l, x, y))
                out.insert({x, y});
    return out;
}

// 10 x 10 pictures: '1' everywhere but the listed areas.
Picture picture(std::initializer_list<QRect> zeros, int w = 10, int h = 10)
{
    Picture p(size_t(h), std::string(size_t(w), '1'));
    for (const QRect &r : zeros)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                p[size_t(y)][size_t(x)] = '0';
    return p;
}

// QRect built from two points includes both, so the same four numbers name the same pixels here
// and in rect().
QRect area(int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); }

} // namespace

TEST(FillTiles, PlainRepeatWrapsAroundTheImageEdge)
{
    // Left part of the area at columns 0..2, right part at 5..9, apart in
    // the image, side by side on screen. A hidden second tile is crossed too.
    for (bool hidden : {false, true}) {
        auto l = tiledPicture(picture({area(0, 3, 2, 5), area(5, 3, 9, 5)}), 2, 1);
        tileAt(*l, 1, 0).visible = !hidden;
        const FillResult r = fill(*l, QPoint(7, 4));
        EXPECT_EQ(allMarks(*l), unite(rect(0, 3, 2, 5), rect(5, 3, 9, 5)));
        EXPECT_EQ(spansOf(*l, TileTransform(QPoint(0, 0), 0u)), rect(5, 3, 9, 5));
        EXPECT_EQ(spansOf(*l, TileTransform(QPoint(10, 0), 0u)), rect(0, 3, 2, 5));
        EXPECT_EQ(l->drawingCanvas->spansImageSet.imageCount(), 2u);
        EXPECT_EQ(r.box(), AxisParallelRect(0, 3, 9, 5));
    }
}

TEST(FillTiles, MirroredNeighbours)
{
    // Mirrored both ways, the right neighbour shows rows 8..6 beside rows
    // 1..3: leaving column 9 re-enters at column 9 and runs leftwards.
    {
        auto l = tiledPicture(picture({area(6, 1, 9, 3), area(5, 6, 9, 8)}), 2, 1);
        tileAt(*l, 1, 0).mirrorHor = tileAt(*l, 1, 0).mirrorVert = true;
        fill(*l, QPoint(7, 1));
        EXPECT_EQ(allMarks(*l), unite(rect(6, 1, 9, 3), rect(5, 6, 9, 8)));
        // Pixel (0, 0) of a tile mirrored both ways sits at its lower right corner, here layer
        // (19, 9). Layer column 10 then shows image column 19 - 10 = 9, and layer row 1 shows
        // image row 9 - 1 = 8.
        EXPECT_EQ(spansOf(*l, TileTransform(QPoint(19, 9), 3u)), rect(5, 6, 9, 8));
        EXPECT_EQ(spansOf(*l, TileTransform(QPoint(0, 0), 0u)), rect(6, 1, 9, 3));
    }
    // Only left to right: the neighbour's edge pixels are the same ones,
    // so nothing more is found and nothing is recorded there twice.
    {
        auto l = tiledPicture(picture({area(6, 1, 9, 3), area(5, 6, 9, 8)}), 2, 1);
        tileAt(*l, 1, 0).mirrorHor = true;
        fill(*l, QPoint(7, 1));
        EXPECT_EQ(allMarks(*l), rect(6, 1, 9, 3));
        EXPECT_TRUE(spansOf(*l, TileTransform(QPoint(19, 0), 1u)).empty());
    }
    // The tile above mirrored both ways: leaving row 0 re-enters at row 0
    // (mirrored columns) and runs downwards.
    {
        auto l = tiledPicture(picture({area(1, 0, 3, 1), area(6, 0, 8, 3)}), 1, 2);
        tileAt(*l, 0, 1).mirrorHor = tileAt(*l, 0, 1).mirrorVert = true;
        // Above layer row 0 lies, by wrapping, layer row 19, where the mirrored tile shows image
        // row 0; layer columns 1..3 show image columns 8..6 there.
        fill(*l, QPoint(2, 1));
        EXPECT_EQ(allMarks(*l), unite(rect(1, 0, 3, 1), rect(6, 0, 8, 3)));
        EXPECT_EQ(spansOf(*l, TileTransform(QPoint(9, 19), 3u)), rect(6, 0, 8, 3));
    }
}

// A step changes the span's tile and row in place and returns whether left and right swap, which
// is the case where the two tiles differ in horizontal mirroring. Where they differ in vertical
// mirroring, row y becomes 9 - y, so 3 turns into 6.
TEST(FillTiles, StepsAcrossColumnsAndRows)
{
    auto l = tiledPicture(picture({}), 3, 2);
    tileAt(*l, 1, 0).mirrorHor = true;
    tileAt(*l, 2, 0).mirrorVert = true;
    FillTileContext c;
    ASSERT_TRUE(FillTileContext::fromLayer(*l, c));
    struct {
        int col, row, y;
        // True leaves over the image's last column, false over its first, whichever side of the
        // screen that is.
        bool last;
        int col2, row2, y2;
        bool flip;
    } const cases[] = {
        {0, 0, 3, true, 1, 0, 3, true},   // into a mirrored tile
        {1, 0, 3, false, 2, 0, 6, true},  // mirrored: first column lies on the right
        {1, 0, 3, true, 0, 0, 3, true},
        {0, 0, 3, false, 2, 0, 6, false}, // wraps to the last column, rows mirrored
        {2, 0, 6, true, 0, 0, 3, false},  // wraps to column 0
        {0, 1, 4, false, 2, 1, 4, false},
    };
    for (const auto &k : cases) {
        TiledFillSpan s;
        s.tileColumn = k.col, s.tileRow = k.row, s.y = k.y;
        const bool flip = k.last ? s.stepAcrossLastColumn(c) : s.stepAcrossFirstColumn(c);
        EXPECT_EQ(flip, k.flip) << k.col << " " << k.last;
        EXPECT_EQ(s.tileColumn, k.col2);
        EXPECT_EQ(s.tileRow, k.row2);
        EXPECT_EQ(s.y, k.y2);
    }
}

TEST(FillTiles, HalfDropCrossingLandsOnTheRowBeside)
{
    // Column 1 dropped by 5: beside image rows 2..3 of tile 0 lie rows
    // 7..8 of the column's tile above.
    auto l = tiledPicture(picture({area(6, 2, 9, 3), area(0, 7, 2, 8)}), 2, 1, Fraction(), Fraction{5, 1});
    fill(*l, QPoint(8, 2));
    EXPECT_EQ(allMarks(*l), unite(rect(6, 2, 9, 3), rect(0, 7, 2, 8)));
    // Image row 7 under this transform is layer row 12, which is row 2 again after one layer
    // height of 10.
    EXPECT_EQ(spansOf(*l, TileTransform(QPoint(10, 5), 0u)), rect(0, 7, 2, 8));

    FillTileContext c;
    ASSERT_TRUE(FillTileContext::fromLayer(*l, c));
    struct {
        // Going right, the drop of 5 is taken off modulo 10: row 4 gives -1 and so 9, in the tile
        // above, while row 5 gives 0 in the dropped tile itself.
        int y, y2;
    } const rows[] = {{2, 7}, {4, 9}, {5, 0}, {9, 4}};
    for (const auto &k : rows) {
        TiledFillSpan s;
        s.y = k.y;
        EXPECT_FALSE(s.stepAcrossLastColumn(c));
        EXPECT_EQ(s.tileColumn, 1);
        EXPECT_EQ(s.y, k.y2) << k.y;
    }
}

TEST(FillTiles, BrickRowsSplitRunsOverTheTilesAbove)
{
    // Row 1 shifted by 5. A run at image row 0, columns 2..7 of tile (0,1)
    // lies under columns 7..9 of tile (0,0) and 0..2 of tile (1,0).
    {
        auto l = tiledPicture(picture({area(2, 0, 7, 0), area(0, 9, 2, 9), area(7, 9, 9, 9)}), 2, 2,
                              Fraction{5, 1}, Fraction());
        fill(*l, QPoint(9, 10)); // layer point in tile (0,1): image (4, 0)
        EXPECT_EQ(allMarks(*l), unite(rect(2, 0, 7, 0), unite(rect(0, 9, 2, 9), rect(7, 9, 9, 9))));
        EXPECT_EQ(spansOf(*l, TileTransform(QPoint(5, 10), 0u)), rect(2, 0, 7, 0));
        EXPECT_EQ(spansOf(*l, TileTransform(QPoint(0, 0), 0u)), rect(7, 9, 9, 9));
        EXPECT_EQ(spansOf(*l, TileTransform(QPoint(10, 0), 0u)), rect(0, 9, 2, 9));
    }
    // A run wholly under one tile moves there with its width.
    {
        auto l = tiledPicture(picture({area(1, 0, 3, 0), area(6, 9, 8, 9)}), 2, 2, Fraction{5, 1}, Fraction());
        fill(*l, QPoint(7, 10));
        EXPECT_EQ(allMarks(*l), unite(rect(1, 0, 3, 0), rect(6, 9, 8, 9)));
        FillTileContext c;
        ASSERT_TRUE(FillTileContext::fromLayer(*l, c));
        TiledFillSpan s;
        s.tileColumn = 0, s.tileRow = 1, s.x1 = 1, s.x2 = 3, s.flags = ScanAbove;
        // A run is no wider than a tile, so it can lie under two tiles at most and two parts are
        // enough.
        TiledFillPart parts[2];
        ASSERT_EQ(s.stepAcrossTopEdge(c, parts), 1);
        EXPECT_EQ(parts[0].span.tileColumn, 0);
        EXPECT_EQ(parts[0].span.tileRow, 0);
        EXPECT_EQ(parts[0].span.x1, 6);
        EXPECT_EQ(parts[0].span.x2, 8);
        EXPECT_EQ(parts[0].span.y, 9);
        EXPECT_FALSE(parts[0].verticalFlip);
    }
}

TEST(FillTiles, SplitKeepsEachPartsShareOfTheParentRange)
{
    auto l = tiledPicture(picture({}), 2, 2, Fraction{5, 1}, Fraction());
    tileAt(*l, 1, 0).mirrorHor = true;
    FillTileContext c;
    ASSERT_TRUE(FillTileContext::fromLayer(*l, c));
    TiledFillSpan s; // tile (0,1) starts at screen column 5
    // On screen the run covers columns 7..12 and the parent range 8..9; the tile edge between 9
    // and 10 cuts the run and leaves the whole parent range to the first part.
    s.tileColumn = 0, s.tileRow = 1, s.x1 = 2, s.x2 = 7;
    s.flags = ScanBelow | ScanAboveOutsideParent, s.px1 = 3, s.px2 = 4;
    TiledFillSpan parts[2];
    ASSERT_EQ(s.splitIntoOffsetRow(c, 0, parts), 2);
    // screen 7..9 in tile (0,0): columns 7..9 with the parent range 8..9
    EXPECT_EQ(parts[0].tileColumn, 0);
    EXPECT_EQ(parts[0].x1, 7);
    EXPECT_EQ(parts[0].x2, 9);
    EXPECT_EQ(parts[0].px1, 8);
    EXPECT_EQ(parts[0].px2, 9);
    EXPECT_EQ(parts[0].flags, ScanBelow | ScanAboveOutsideParent);
    // screen 10..12 in the mirrored tile (1,0): columns 7..9, no parent left
    EXPECT_EQ(parts[1].tileColumn, 1);
    // In this mirrored tile the image column is 19 minus the screen column: 10 gives 9 and 12
    // gives 7, and the ends are swapped so that x1 stays the smaller.
    EXPECT_EQ(parts[1].x1, 7);
    EXPECT_EQ(parts[1].x2, 9);
    // With no parent above this part, the limited flag has to become plain ScanAbove; kept as it
    // was, it would go with a parent range that is not there.
    EXPECT_EQ(parts[1].flags, ScanBelow | ScanAbove);
}

// Layer column 10 shows image column 0 of tile 1, so (9, 4) and (0, 5) touch at a corner only.
// From column 8 there is a gap of one column, and the eight-connected fill must not bridge it.
TEST(FillTiles, EightConnectedCrossesDiagonallyFromTheLastColumnOnly)
{
    struct {
        QPoint a, b;
        bool eight;
        bool joined;
    } const cases[] = {
        {{9, 4}, {0, 5}, true, true},
        {{9, 4}, {0, 5}, false, false},
        {{8, 4}, {0, 5}, true, false},
        {{0, 5}, {9, 4}, true, true}, // seeded on the other side
    };
    for (const auto &k : cases) {
        auto l = tiledPicture(picture({area(k.a.x(), k.a.y(), k.a.x(), k.a.y()), area(k.b.x(), k.b.y(), k.b.x(), k.b.y())}),
                              2, 1);
        // A seed in image column 0 is moved to tile 1, to layer column 10, beside the pixel in
        // column 9.
        fill(*l, k.a + (k.a.x() == 0 ? QPoint(10, 0) : QPoint()), false, 0, k.eight);
        EXPECT_EQ(marked(*l, k.b.x(), k.b.y()), k.joined) << k.a.x() << " " << k.eight;
        EXPECT_EQ(markCount(*l), k.joined ? 2 : 1);
    }
}

TEST(FillTiles, OneTileRepeatWrapsIntoItself)
{
    auto l = tiledPicture(picture({area(7, 2, 9, 3), area(0, 2, 1, 3), area(5, 0, 5, 0), area(5, 9, 5, 9)}), 1, 1);
    fill(*l, QPoint(8, 2));
    EXPECT_EQ(allMarks(*l), unite(rect(7, 2, 9, 3), rect(0, 2, 1, 3)));
    auto v = tiledPicture(picture({area(7, 2, 9, 3), area(0, 2, 1, 3), area(5, 0, 5, 0), area(5, 9, 5, 9)}), 1, 1);
    const FillResult r = fill(*v, QPoint(5, 0));
    EXPECT_EQ(allMarks(*v), unite(rect(5, 0, 5, 0), rect(5, 9, 5, 9)));
    EXPECT_EQ(r.box(), AxisParallelRect(5, 0, 5, 9));
}

TEST(FillTiles, UnusableTileListFillsWithoutRepeat)
{
    QStringList lines;
    // A message handler is a plain function pointer, so the lambda can't capture lines and reaches
    // it through a static pointer.
    static QStringList *sink;
    sink = &lines;
    auto l = tiledPicture(picture({area(0, 3, 2, 5), area(5, 3, 9, 5)}), 2, 1);
    l->tileList.resize(1); // does not fit 2 x 1
    QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &m) { *sink << m; });
    fill(*l, QPoint(7, 4));
    // The old handler has to be back before lines goes out of scope, or a later message would be
    // written to a dead list.
    qInstallMessageHandler(old);
    EXPECT_EQ(allMarks(*l), rect(5, 3, 9, 5));
    EXPECT_EQ(lines.size(), 1);
}

namespace {

// Random three-colour patches of a few pixels, so that areas end at and
// cross the image edges in many ways.
Picture randomPicture(std::mt19937 &rng, int w, int h)
{
    Picture p(size_t(h), std::string(size_t(w), '0'));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Of eight values three copy the left pixel, three the one above, and two keep the new
            // colour. In column 0 the first three fall through to the pixel above as well, and in
            // row 0 the values meant for the pixel above keep the new colour.
            const unsigned k = rng() % 8;
            char c = char('0' + rng() % 3);
            if (k < 3 && x > 0)
                c = p[size_t(y)][size_t(x - 1)];
            else if (k < 6 && y > 0)
                c = p[size_t(y - 1)][size_t(x)];
            p[size_t(y)][size_t(x)] = c;
        }
    return p;
}

// Picture size in pixels, tile counts, and the offsets, of which randomRepeat sets one at most.
struct Repeat {
    int w, h, tx, ty;
    Fraction ox, oy;
};

Repeat randomRepeat(std::mt19937 &rng, bool plain)
{
    Repeat r;
    r.w = 1 + int(rng() % 9);
    r.h = 1 + int(rng() % 9);
    r.tx = 1 + int(rng() % 4);
    r.ty = 1 + int(rng() % 4);
    if (!plain && r.tx * r.ty > 1) {
        const int which = int(rng() % 3);
        // From 1/2 up to 20 pixels, in halves or wholes, so an offset can be larger than the
        // picture, whose sides are 9 at most.
        const Fraction f{1 + int64_t(rng() % 20), 1 + int64_t(rng() % 2)};
        if (which == 1)
            r.ox = f;
        else if (which == 2)
            r.oy = f;
    }
    return r;
}

} // namespace

// Over random repeats: marks pass (or are the seed), the spans images say
// in which tile copy each mark was found, once, and from every mark the
// screen neighbours in that copy that pass are marked too.
TEST(FillTiles, RandomRepeatsAreClosedOnScreen)
{
    std::mt19937 rng(4242);
    for (int round = 0; round < 1500; ++round) {
        // Every fourth round has neither offsets nor mirrors, so that the screen simply repeats
        // after W columns and H rows and a full flood can serve as the answer.
        const bool plain = round % 4 == 0;
        const Repeat rep = randomRepeat(rng, plain);
        auto l = tiledPicture(randomPicture(rng, rep.w, rep.h), rep.tx, rep.ty, rep.ox, rep.oy);
        if (!plain)
            for (Tile &t : l->tileList) {
                t.mirrorHor = rng() % 2;
                t.mirrorVert = rng() % 2;
            }
        const bool eight = rng() % 2;
        const int W = rep.w * rep.tx, H = rep.h * rep.ty;
        const QPoint seed(int(rng() % unsigned(W)), int(rng() % unsigned(H)));
        const QPoint seedImage = DrawOpSet::layerPointToLayerImageQPoint(l.get(), seed);
        SCOPED_TRACE(testing::Message() << "round " << round << " " << rep.w << "x" << rep.h << " tiles " << rep.tx << "x"
                                        << rep.ty << " off " << rep.ox.numerator << "/" << rep.ox.denominator << " "
                                        << rep.oy.numerator << "/" << rep.oy.denominator << " eight " << eight
                                        << " seed " << seed.x() << "," << seed.y());
        ASSERT_TRUE(QRect(0, 0, rep.w, rep.h).contains(seedImage));
        const char seedColour = l->imageBuf.scanLine(seedImage.y())[seedImage.x()];
        auto passes = [&](QPoint p) { return l->imageBuf.scanLine(p.y())[p.x()] == seedColour; };
        const FillResult r = fill(*l, seed, false, 0, eight);

        const AxisParallelRect box = r.box();
        EXPECT_TRUE(box.xmin >= 0 && box.ymin >= 0 && box.xmax < rep.w && box.ymax < rep.h);
        EXPECT_TRUE(marked(*l, seedImage.x(), seedImage.y()));
        std::set<std::pair<int, int>> covered;
        int failures = 0;
        for (const SpanPixel &s : spanPixels(*l)) {
            const QPoint p = s.image;
            // insert tells whether the pixel is new, so one found in two tile copies counts as a
            // failure.
            failures += !covered.insert({p.x(), p.y()}).second; // twice
            failures += !(passes(p) || p == seedImage);
            const QPoint screen = s.transform.toLayer(p.x(), p.y());
            // The span's transform and the point map must agree: a pixel sent to the screen and
            // back has to come home to the same image pixel, or the span was recorded under a
            // wrong tile copy.
            failures += mapMainLayerPointToTile(l.get(), screen.x(), screen.y()) != p;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0))
                        continue;
                    const QPoint n = mapMainLayerPointToTile(l.get(), screen.x() + dx, screen.y() + dy);
                    // Only the copy in which a pixel was found is looked at. Under offsets or
                    // mirrors another copy may have other neighbours, and this check says nothing
                    // about those.
                    if (passes(n) && !marked(*l, n.x(), n.y()))
                        ++failures;
                }
        }
        // Equal sets mean that no mark lacks a span and no span lacks a mark.
        EXPECT_EQ(covered, allMarks(*l));
        EXPECT_EQ(failures, 0);

        if (plain) {
            // The whole repeat picture flooded pixel by pixel.
            auto pictureAt = [&](int x, int y) {
                return mapMainLayerPointToTile(l.get(), ((x % W) + W) % W, ((y % H) + H) % H);
            };
            // seen holds screen points and expect image pixels: several screen points show the
            // same pixel, and the flood walks through all copies it can reach.
            std::set<std::pair<int, int>> seen{{seed.x(), seed.y()}}, expect{{seedImage.x(), seedImage.y()}};
            std::vector<QPoint> todo{seed};
            while (!todo.empty()) {
                const QPoint q = todo.back();
                todo.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0))
                            continue;
                        // In C++ the remainder keeps the sign: for W = 20, -1 % W is -1, so W is
                        // added and the remainder taken again, which gives 19.
                        const int x = ((q.x() + dx) % W + W) % W, y = ((q.y() + dy) % H + H) % H;
                        if (!passes(pictureAt(x, y)) || !seen.insert({x, y}).second)
                            continue;
                        expect.insert({pictureAt(x, y).x(), pictureAt(x, y).y()});
                        todo.push_back(QPoint(x, y));
                    }
            }
            EXPECT_EQ(allMarks(*l), expect);
        }
        if (HasFailure())
            break;
    }
}

// The run a row look-up answers is the point map over all its columns, on
// plain, mirrored, offset and moved repeats, inside and around the layer.
TEST(FillTiles, RowRunOfTheTileMapIsThePointMap)
{
    const Picture pic = {"abcde", "fghij", "klmno"};
    struct Case {
        const char *name;
        int tx, ty;
        Fraction ox, oy;
        bool mirror;
        QPoint origin;
    } const cases[] = {
        {"plain", 3, 2, {}, {}, false, {}},
        {"mirrored", 3, 2, {}, {}, true, {}},
        {"rows moved", 3, 3, {2, 5}, {}, true, {}},
        {"columns moved", 3, 3, {}, {1, 3}, true, {}},
        {"both offsets", 2, 2, {1, 2}, {1, 3}, false, {}},
        {"moved repeat", 3, 2, {1, 4}, {}, true, {-7, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto l = tiledPicture(pic, c.tx, c.ty, c.ox, c.oy);
        if (c.mirror) {
            tileAt(*l, 1, 0).mirrorHor = true;
            tileAt(*l, 0, 1).mirrorVert = true;
            tileAt(*l, 1, 1).mirrorHor = tileAt(*l, 1, 1).mirrorVert = true;
        }
        l->pos.translate(c.origin);
        const QRect around = l->pos.adjusted(-12, -4, 12, 4);
        int wrong = 0, lookups = 0;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right();) {
                // xi is the image column at x, and step the change per layer column: with xi = 4
                // and step = -1, the column two to the right has to be image column 2.
                const TileRowRun run = mapMainLayerRowRunToTile(l.get(), x, y);
                ++lookups;
                ASSERT_LE(run.lo, x);
                ASSERT_GE(run.hi, x);
                const int last = std::min(run.hi, around.right());
                for (int u = std::max(run.lo, around.left()); u <= last; ++u)
                    wrong += mapMainLayerPointToTile(l.get(), u, y) != QPoint(run.xi + run.step * (u - x), run.yi);
                // hi is at least x by the assertion above, which leaves the test otherwise, so x
                // always moves on and the loop ends.
                x = last + 1;
            }
        EXPECT_EQ(wrong, 0);
        // Runs of a single column would pass the check for wrong, so the number of look-ups is
        // bounded too; with both offsets set no bound is asked.
        if (c.ox.numerator == 0 || c.oy.numerator == 0)
            EXPECT_LT(lookups, around.width() * around.height() / 2);
    }
}
