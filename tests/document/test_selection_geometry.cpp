/*
 * Tests how a layer keeps its selection: the pixel mask, the outline segments traced from it, the
 * polygons chained from those segments, and the zoomed copy that the border drawing uses. Masks
 * are written as rows of text, loaded into a small layer, put through one operation, and read back
 * as text or compared as painted images. The order matters in the outline tests: the geometry is
 * set first, which fills ptsBoundary, and the polygon cache is then built from those segments.
 * Several tests write straight into the layer's fields or caches to set up a state or to prove
 * that a cache was reused, moved or rebuilt. Painted results are compared with plain QPainter
 * drawings or with a blank canvas.
 */
#include "DocTestUtil.h"

#include "document/Layer.h"
#include "image/MaskUtils.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>

using namespace doctest;

namespace {

// A mask from rows of '#' (set) and '.' (clear).
QImage maskOf(const std::vector<std::string> &rows)
{
    // The first row gives the width, so rows must not be empty and no row may be longer than the
    // first. The mask is cleared before the '#' pixels are set, so a shorter row simply leaves
    // clear pixels at its end.
    QImage m = newMonoMask(int(rows[0].size()), int(rows.size()));
    m.fill(0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#')
                m.setPixel(int(x), int(y), 1);
    return m;
}

// The reverse of maskOf, so a failed comparison prints the two patterns as readable rows instead
// of raw image bytes.
std::vector<std::string> rowsOf(const QImage &m)
{
    std::vector<std::string> out;
    for (int y = 0; y < m.height(); ++y) {
        std::string row;
        for (int x = 0; x < m.width(); ++x)
            row += isSetIn1BitImage(m, x, y) ? '#' : '.';
        out.push_back(row);
    }
    return out;
}

// A floating layer of the mask's size at (x, y) whose mask is the pattern.
struct Sel {
    // Must stay above layer: members are built in the order of declaration and destroyed in
    // reverse, so the document exists for as long as the layer holds its address.
    KanvoxDoc doc;
    Layer layer{nullptr, &doc, SelectionLayer, Layer::RectangleG, 1.0, 1.0};
    Sel(const std::vector<std::string> &rows, int x = 0, int y = 0)
    {
        const QImage m = maskOf(rows);
        layer.setImage(rgbImage(m.width(), m.height(), 0), x, y, &m, CanvasMode());
    }
};

using Lines = std::vector<std::string>;

// Both corners are included, as QRect does for two points: r(0, 0, 2, 1) is 3 wide and 2 high, and
// r(4, 0, 4, 0) is one pixel.
QRect r(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// The chaining done the plain way: ends sorted by point with a stable sort,
// each next end found by a binary search. The cache must give the same
// polygons, in the same order, from the same ends.
std::vector<std::vector<BSPR>> plainChains(const Layer &l)
{
    struct End {
        // One end of a segment. The key holds the point, index the segment, and which tells the
        // first point (0) from the second (1).
        uint64_t key;
        uint64_t index;
        int32_t which;
        bool visited;
    };
    // A negative segment count is taken as no segments, so the conversion to size_t cannot turn it
    // into a huge number.
    const size_t n = size_t(std::max(l.numBoundSeg, 0));
    std::vector<End> e;
    for (size_t i = 0; i < n; ++i) {
        const BoundSeg &s = l.ptsBoundary[i];
        // y fills the high half and x the low half, so sorting goes row by row. The unsigned casts
        // put negative coordinates after the positive ones: an end at (5, 0) comes before one at
        // (-2, -1), whose y becomes 0xffffffff.
        auto key = [](int32_t x, int32_t y) { return (uint64_t(uint32_t(y)) << 32) | uint64_t(uint32_t(x)); };
        // Ends are added in segment order, first point before second. The stable sort keeps that
        // order among ends at the same point, and it decides which segment the walk takes next at
        // a shared corner.
        e.push_back(End{key(s.x1, s.y1), i, 0, false});
        e.push_back(End{key(s.x2, s.y2), i, 1, false});
    }
    std::stable_sort(e.begin(), e.end(), [](const End &a, const End &b) { return a.key < b.key; });
    // The sort scatters the two ends of a segment, so this table maps an end, numbered 2 * index +
    // which, to its sorted place. It lets other() jump to the far end without a search.
    std::vector<size_t> where(2 * n);
    for (size_t k = 0; k < e.size(); ++k)
        where[2 * e[k].index + size_t(e[k].which)] = k;
    auto other = [&](const End &r) -> End & { return e[where[2 * r.index + size_t(1 - r.which)]]; };
    std::vector<std::vector<BSPR>> out;
    for (size_t cursor = 0;; ++cursor) {
        while (cursor < e.size() && e[cursor].visited)
            ++cursor;
        if (cursor == e.size())
            break;
        // The first unvisited end in sorted order starts a polygon. Both ends of its segment go
        // into the polygon; later segments add just their far end, because their near end lies on
        // the point already reached.
        End &s = e[cursor];
        s.visited = true;
        std::vector<BSPR> poly{BSPR{s.index, s.which}};
        End *last = &other(s);
        last->visited = true;
        poly.push_back(BSPR{last->index, last->which});
        // Looks for the first unvisited end at the point just reached, then crosses that segment.
        // Every round marks two more ends as visited, so the walk must stop.
        for (;;) {
            auto it = std::lower_bound(e.begin(), e.end(), last->key,
                                       [](const End &a, uint64_t k) { return a.key < k; });
            const uint64_t key = last->key;
            while (it != e.end() && it->key == key && it->visited)
                ++it;
            // No free end is left at this point, so the polygon is finished. That happens on
            // coming back to the start of a closed outline, but also at the loose end of an open
            // chain.
            if (it == e.end() || it->key != key)
                break;
            it->visited = true;
            last = &other(*it);
            last->visited = true;
            poly.push_back(BSPR{last->index, last->which});
        }
        out.push_back(std::move(poly));
    }
    return out;
}

// Turns the polygons into one list of plain pairs. The marker before each polygon keeps the splits
// in the comparison: one polygon of eight segments does not equal two of four.
std::vector<std::pair<uint64_t, int32_t>> flat(const std::vector<std::vector<BSPR>> &polys)
{
    std::vector<std::pair<uint64_t, int32_t>> out;
    for (const auto &p : polys) {
        out.emplace_back(~uint64_t(0), -1); // polygon start
        for (const BSPR &r : p)
            out.emplace_back(r.index, r.which_point);
    }
    return out;
}

} // namespace

TEST(Outline, SinglePixelChainsIntoOnePolygon)
{
    std::vector<std::string> rows(10, std::string(10, '.'));
    // Row 7, column 5: the outline is expected to start at point (5, 7), the top left corner of
    // this pixel.
    rows[7][5] = '#';
    Sel s(rows);
    s.layer.setGeometry(Layer::FreehandSegment);
    ASSERT_EQ(s.layer.numBoundSeg, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(s.layer.ptsBoundary[size_t(i)].open);
        EXPECT_TRUE(s.layer.ptsBoundary[size_t(i)].visited);
    }
    s.layer.computeConnectedBoundaryCache();
    const auto &polys = s.layer.connectedBoundaryCache.polygon.pointRef;
    ASSERT_EQ(polys.size(), 1u);
    // Four segments give five entries, as the starting point is entered again when the outline
    // closes.
    ASSERT_EQ(polys[0].size(), 5u);
    EXPECT_EQ(s.layer.boundaryPoint(polys[0].front()), QPoint(5, 7));
    EXPECT_EQ(s.layer.boundaryPoint(polys[0].back()), QPoint(5, 7));
    // Valid indexes are 0 to 3 here, so 4 is the first one past the end and must give the default
    // point.
    EXPECT_EQ(s.layer.boundaryPoint(BSPR{4, Layer::POINT1}), QPoint(0, 0)) << "beyond the segments";
}

TEST(Outline, TracedMasksDrawBackToTheSamePixels)
{
    const std::vector<std::vector<std::string>> masks = {
        {"#.", ".#"},                     // touching at a corner only
        {".#", "#."},
        {"#####", "#...#", "#.#.#", "#...#", "#####"}, // ring with an island
        {"##..##", "#.##.#", "..##..", "#....#"},
        {"#.#.#", ".#.#.", "#.#.#"},       // checker
    };
    for (const auto &rows : masks) {
        // Placed away from the origin because outline points include the layer's position while
        // mask pixels do not; at (0, 0) a mix-up of the two would go unnoticed.
        Sel s(rows, 3, 2);
        s.layer.setGeometry(Layer::FreehandSegment);
        s.layer.computeConnectedBoundaryCache();
        // Every segment is walked exactly once, and each polygon closes.
        std::set<uint64_t> walked;
        // Counts every step, while the set holds distinct segments. Both must equal numBoundSeg: a
        // repeated segment would raise the steps, and a missed one would leave the set too small.
        size_t steps = 0;
        for (const auto &poly : s.layer.connectedBoundaryCache.polygon.pointRef) {
            ASSERT_GE(poly.size(), 5u);
            EXPECT_EQ(s.layer.boundaryPoint(poly.front()), s.layer.boundaryPoint(poly.back()));
            // Starts at 1 because entries 0 and 1 are the two ends of the same segment.
            for (size_t k = 1; k < poly.size(); ++k)
                walked.insert(poly[k].index);
            steps += poly.size() - 1;
        }
        EXPECT_EQ(walked.size(), size_t(s.layer.numBoundSeg));
        EXPECT_EQ(steps, size_t(s.layer.numBoundSeg));
        // The old mask is dropped first, so the rows compared below can come only from the
        // outline.
        s.layer.mask = QImage();
        s.layer.setMask(false);
        EXPECT_EQ(rowsOf(s.layer.mask), rows);
    }
    Sel corner({"#.", ".#"});
    corner.layer.setGeometry(Layer::FreehandSegment);
    // Pixels that touch at a corner share no edge, so each keeps its own four sides: 4 + 4 = 8.
    EXPECT_EQ(corner.layer.numBoundSeg, 8);
}

TEST(Outline, FreehandGeometryFromMask)
{
    // A full mask becomes a plain rectangle, and so does a missing one. A mask that is present but
    // empty stays an outline, with no segments. The pattern with one corner missing has six sides.
    struct Case {
        std::vector<std::string> rows;
        bool nullMask;
        Layer::GeometryType geometry;
        int segments;
    } cases[] = {
        {{"###", "###"}, false, Layer::RectangleG, 4},
        {{"###", "##."}, false, Layer::FreehandSegment, 6},
        {{"...", "..."}, false, Layer::FreehandSegment, 0},
        {{"###"}, true, Layer::RectangleG, 0},
    };
    for (const Case &c : cases) {
        Sel s(c.rows);
        if (c.nullMask)
            s.layer.mask = QImage();
        s.layer.setFreehandGeometryFromMask();
        EXPECT_EQ(s.layer.geometry, c.geometry) << c.rows[0];
        // The segment count has a meaning only for a traced outline, so rectangles are not
        // compared on it.
        if (c.geometry == Layer::FreehandSegment) {
            EXPECT_EQ(s.layer.numBoundSeg, c.segments) << c.rows[0];
        }
        EXPECT_TRUE(s.layer.useMask);
    }
}

TEST(Outline, MirrorAndTurn)
{
    // A segment across the whole width maps onto itself reversed.
    Sel s({"####", "#..."}, 10, 20);
    s.layer.setGeometry(Layer::FreehandSegment);
    // Leaves a single segment in use, so the hand-written one below is all that gets mirrored. The
    // array is large enough, as tracing this mask filled it with more.
    s.layer.numBoundSeg = 1;
    s.layer.ptsBoundary[0] = BoundSeg{10, 20, 14, 20, true, true};
    s.layer.mirrorOutline(false);
    EXPECT_EQ(s.layer.ptsBoundary[0].x1, 14);
    EXPECT_EQ(s.layer.ptsBoundary[0].x2, 10);

    Layer f(nullptr, nullptr, QPolygon(QVector<QPoint>{QPoint(10, 20), QPoint(13, 21)}), SelectionLayer, Layer::Freehand, 1.0, 1.0);
    // Freehand points name pixels, not the lines between them, so they mirror within 10 to 13: x
    // becomes 23 - x and 10 turns into 13. Segment points above run from 10 to 14, so there x
    // becomes 24 - x.
    f.pos = r(10, 20, 13, 21);
    // Puts an entry into the zoomed cache so the check below can see that mirroring empties it.
    f.transformedConnectedBoundaryCache.polygon.push_back(QPolygon());
    f.mirrorOutline(false);
    EXPECT_EQ(f.freehandBorder[0], QPoint(13, 20));
    EXPECT_EQ(f.freehandBorder[1], QPoint(10, 21));
    EXPECT_TRUE(f.transformedConnectedBoundaryCache.polygon.empty());
    f.mirrorOutline(true);
    EXPECT_EQ(f.freehandBorder[0], QPoint(13, 21));

    // A quarter turn of the outline redraws the turned mask once pos is turned.
    struct Case {
        int direction;
        std::vector<std::string> expected;
    } cases[] = {
        {1, {"##", ".#", ".#", ".#"}},
        {2, {"#.", "#.", "#.", "##"}},
    };
    for (const Case &c : cases) {
        Sel t({"####", "#..."}, 10, 20);
        t.layer.setGeometry(Layer::FreehandSegment);
        // The 4 x 2 layer becomes 2 x 4 with the same top left corner. The position is turned by
        // the caller before the outline, so the redrawn mask gets the new size. Direction 1 turns
        // clockwise, moving the top row to the right column; direction 2 turns the other way.
        t.layer.pos = r(10, 20, 11, 23);
        t.layer.rotateOutline(c.direction);
        t.layer.setMask(false);
        EXPECT_EQ(rowsOf(t.layer.mask), c.expected) << c.direction;
    }
    Sel u({"##"});
    u.layer.setGeometry(Layer::FreehandSegment);
    const BoundSeg before = u.layer.ptsBoundary[0];
    // A direction other than 1 or 2 must leave the outline as it was.
    u.layer.rotateOutline(3);
    EXPECT_EQ(u.layer.ptsBoundary[0].x1, before.x1);
}

TEST(Selection, CopyAreaFromLayer)
{
    ensureApp();
    FakeWindow win;
    KanvoxDoc doc(&win);
    KanvoxImage src = indexedImage(4, 4, {0xff000000, 0xffffffff, 0xffff0000, 0xff00ff00});
    ASSERT_TRUE(doc.createNewLayer(src, nullptr, 0, 0));
    // Marked on the source so the check further down can tell that the copy takes over the
    // transparent colours.
    doc.mainLayer->transColors[2] = 1;
    Layer l(nullptr, &doc, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
    l.imageBuf = indexedImage(1, 1, {0xff000000});
    l.bgNum = 3;
    l.copyAreaFromLayer(doc.mainLayer, r(-2, -2, 5, 5), true, false);
    ASSERT_EQ(l.imageWidth(), 8);
    ASSERT_EQ(l.imageHeight(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The area starts two pixels before the source, so source column 0 lands in column 2
            // and the 4 x 4 image covers 2 to 5. Everything around it must get the background
            // index, 3.
            const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 5;
            EXPECT_EQ(int(l.imageBuf.scanLine(y)[x]), inside ? (x - 2) % 4 : 3) << x << "," << y;
        }
    EXPECT_EQ(l.pos, r(-2, -2, 5, 5));
    EXPECT_EQ(l.transColors[2], 1);
    EXPECT_TRUE(l.valid);
    // This corner lies outside the source, where imageBuf has just been given index 3, so a 0 here
    // shows that the two buffers were treated differently.
    EXPECT_EQ(l.origBuf.scanLine(0)[0], 0) << "the committed image is not filled";

    // An RGB layer takes the window's background; a tiled source its repeat.
    KanvoxDoc rgbDoc(&win);
    KanvoxImage img = rgbImage(4, 2, 0xff0000ff);
    img.setPixel(3, 1, 0x00ff00);
    ASSERT_TRUE(rgbDoc.createNewLayer(img, nullptr, 0, 0));
    // Two tiles of width 4 make the layer 8 wide, so the green pixel at (3, 1) shows again at (7,
    // 1).
    rgbDoc.mainLayer->setTiles(2, 1, Fraction(), Fraction(), 0, 0);
    Layer c(nullptr, &rgbDoc, SelectionLayer, Layer::CircleG, 1.0, 1.0);
    c.copyAreaFromLayer(rgbDoc.mainLayer, r(6, 0, 8, 1), true, false);
    // The copied area starts at x = 6, so its column 1 is x = 7, the repeated green pixel. Column
    // 2 is x = 8, just past the last tile, and takes the background.
    EXPECT_EQ(c.imageBuf.pixel(1, 1), 0xff00ff00u);
    EXPECT_EQ(c.imageBuf.pixel(2, 1), 0xff112233u);
    EXPECT_EQ(c.mask.size(), QSize(3, 2)) << "mask rebuilt from the geometry";

    // The main layer is never filled this way.
    const QRect mainPos = doc.mainLayer->pos;
    doc.mainLayer->copyAreaFromLayer(rgbDoc.mainLayer, r(0, 0, 1, 1), false, false);
    EXPECT_EQ(doc.mainLayer->pos, mainPos);
}

TEST(Selection, CombineSelection)
{
    struct Case {
        // 0 replaces the selection, 1 adds the region, 2 takes it away and 3 keeps the overlap.
        // The position follows the result: adding pixel (4, 0) widens it to five columns, and the
        // overlap with a region starting at x = 1 drops column 0.
        int op;
        QRegion region;
        QRect pos;
        std::vector<std::string> rows;
    } cases[] = {
        {0, QRegion(r(1, 1, 2, 1)), r(1, 1, 2, 1), {"##"}},
        {1, QRegion(r(4, 0, 4, 0)), r(0, 0, 4, 1), {"###.#", "##..."}},
        {2, QRegion(r(1, 0, 1, 1)), r(0, 0, 2, 1), {"#.#", "#.."}},
        {3, QRegion(r(1, 0, 5, 5)), r(1, 0, 2, 1), {"##", "#."}},
    };
    for (const Case &c : cases) {
        Sel s({"###", "##."});
        s.layer.setFreehandGeometryFromMask();
        s.layer.combineSelection(c.op, c.region, nullptr, false);
        EXPECT_EQ(s.layer.pos, c.pos) << c.op;
        EXPECT_EQ(rowsOf(s.layer.mask), c.rows) << c.op;
        EXPECT_EQ(s.layer.geometry, Layer::FreehandSegment);
        EXPECT_TRUE(s.layer.useMask);
    }
    Sel gone({"###", "##."});
    // Taking away more than the whole selection leaves nothing, and the layer then stops using its
    // mask rather than keeping an empty one.
    gone.layer.combineSelection(2, QRegion(r(-1, -1, 5, 5)), nullptr, false);
    EXPECT_FALSE(gone.layer.useMask);
    Sel same({"###", "##."});
    // An operation number outside 0 to 3 changes neither the position nor the mask.
    same.layer.combineSelection(4, QRegion(r(0, 0, 0, 0)), nullptr, false);
    EXPECT_EQ(same.layer.pos, r(0, 0, 2, 1));
    EXPECT_EQ(rowsOf(same.layer.mask), (std::vector<std::string>{"###", "##."}));
}

TEST(Selection, SelectionFromRegionRefillsFromMainLayer)
{
    ensureApp();
    FakeWindow win;
    KanvoxDoc doc(&win);
    KanvoxImage img = rgbImage(10, 10, 0x000000);
    img.setPixel(6, 6, 0xff0000);
    ASSERT_TRUE(doc.createNewLayer(img, nullptr, 0, 0));
    // The end coordinates are excluded here, so this selects pixels 0 to 2 in both directions.
    // Adding 5 to 6 stretches the layer to 0 to 6, which is 7 pixels wide.
    ASSERT_TRUE(doc.createLayerFromArea(0, 0, 3, 3, SelectionLayer, Layer::RectangleG, false));
    doc.setSelectionFromRegion(1, QRegion(r(5, 5, 6, 6)));
    Layer *l = doc.currentLayer();
    EXPECT_EQ(l->pos, r(0, 0, 6, 6));
    EXPECT_EQ(l->imageWidth(), 7);
    // The point lies outside the former 3 x 3 image, so its red can come only from the main layer.
    EXPECT_EQ(l->imageBuf.pixel(6, 6), 0xffff0000u) << "filled from the main layer";
    EXPECT_TRUE(isSetIn1BitImage(l->mask, 6, 6));
    // Inside the enlarged rectangle but in neither of the two parts, so it stays unselected.
    EXPECT_FALSE(isSetIn1BitImage(l->mask, 4, 4));
    // Only selections take it.
    doc.selectLayer(0);
    doc.setSelectionFromRegion(0, QRegion(r(1, 1, 2, 2)));
    EXPECT_EQ(doc.mainLayer->pos, r(0, 0, 9, 9));
}

TEST(Selection, RegionInCanvasCoords)
{
    Layer l(nullptr, nullptr, SelectionLayer, Layer::RectangleG, 2.0, 1.0);
    CanvasMode m;
    m.aspectMode = CanvasMode::Emulated;
    l.setImage(rgbImage(4, 2, 0), 10, 5, nullptr, m);
    std::vector<std::pair<QRect, QRect>> rects;
    QRegion canvas;
    l.regionInCanvasCoords(QRegion(r(1, 0, 2, 0)), rects, canvas);
    ASSERT_EQ(rects.size(), 1u);
    // The region is relative to the layer, so columns 1 to 2 become 11 to 12 after adding the
    // position. With a horizontal factor of 2 they cover 11 * 2 = 22 up to 13 * 2 - 1 = 25. The
    // second rectangle of the pair keeps the unscaled values.
    EXPECT_EQ(rects[0].first, r(22, 5, 25, 5));
    EXPECT_EQ(rects[0].second, r(11, 5, 12, 5));
    EXPECT_EQ(canvas, QRegion(r(22, 5, 25, 5)));
    // Native without oversampling keeps the rectangle.
    l.setAspectMode(CanvasMode::Native);
    l.regionInCanvasCoords(QRegion(r(1, 0, 2, 0)), rects, canvas);
    // Still one entry after a second call with the same vector: the list is replaced, not added
    // to.
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].first, r(11, 5, 12, 5));
}

TEST(Selection, MaskFromRegionAndExcludedColour)
{
    Sel s({"#"});
    QRegion region = QRegion(r(2, 2, 3, 2)) + r(3, 3, 3, 3);
    s.layer.setMaskFromRegion(region);
    // The layer takes the region's bounding rectangle, and the part the region leaves out, (2, 3),
    // becomes a clear mask pixel.
    EXPECT_EQ(s.layer.pos, r(2, 2, 3, 3));
    EXPECT_EQ(rowsOf(s.layer.mask), (std::vector<std::string>{"##", ".#"}));
    EXPECT_EQ(s.layer.geometry, Layer::FreehandSegment);
    EXPECT_EQ(s.layer.numBoundSeg, 6);
    s.layer.setMaskFromRegion(QRegion());
    EXPECT_FALSE(s.layer.useMask);

    // Pixels of the given colour are left out of the mask. Alpha takes part in the comparison: the
    // opaque green pixels match 0xff00ff00 but not 0x0000ff00, so the last case selects both.
    struct Case {
        KanvoxImage image;
        QRgb colour;
        std::vector<std::string> rows;
    } cases[] = {
        {indexedImage(3, 1, {0xffff0000, 0xff00ff00}), 0xffff0000, {".#."}},
        {rgbImage(2, 1, 0x00ff00), 0xff00ff00, {".."}},
        {rgbImage(2, 1, 0x00ff00), 0x0000ff00, {"##"}},
    };
    for (const Case &c : cases) {
        Layer l(nullptr, nullptr, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
        l.imageBuf = c.image;
        l.setMaskExcludingColor(c.colour);
        EXPECT_TRUE(l.useMask);
        EXPECT_EQ(rowsOf(l.mask), c.rows);
    }
}

TEST(Selection, BorderMostlyColour)
{
    const QRgb bg = 0xff000000, fg = 0xffffffff;
    // A 4 x 4 border has 12 pixels (rows 0 and 3 whole, two per middle row).
    auto image = [&](int matching) {
        // Index 0 is the colour asked for and index 1 the other one. The image starts with no
        // match, and the first pixels of the border list are then switched over.
        KanvoxImage img = indexedImage(4, 4, {bg, fg});
        img.fill(1);
        const QPoint border[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {3, 1},
                                 {0, 2}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}};
        for (int i = 0; i < matching; ++i)
            img.setPixel(border[i].x(), border[i].y(), 0);
        return img;
    };
    // Half is enough: 6 of 12 matches, 5 of 12 does not.
    struct Case {
        int matching;
        bool expected;
    } cases[] = {{6, true}, {5, false}, {12, true}, {0, false}};
    for (const Case &c : cases) {
        Layer l(nullptr, nullptr, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
        l.imageBuf = image(c.matching);
        EXPECT_EQ(l.isBorderMostlyColor(bg), c.expected) << c.matching;
    }
    // A 1 x 1 image counts its pixel once.
    Layer one(nullptr, nullptr, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
    one.imageBuf = rgbImage(1, 1, 0x123456);
    EXPECT_TRUE(one.isBorderMostlyColor(0xff123456));
    // The same colour with another alpha value does not match.
    EXPECT_FALSE(one.isBorderMostlyColor(0x00123456));
    // With a mask the outline of the masked pixels counts: the middle pixel
    // of a full 3 x 3 mask has no clear neighbour.
    Sel masked({"###", "###", "###"});
    masked.layer.imageBuf = indexedImage(3, 3, {fg, bg});
    masked.layer.imageBuf.fill(0);
    // The middle pixel decides the result. Were it counted as border, bg would have 4 of 8 pixels,
    // which is half and would pass; without it bg has 3 of 7 and fg has 4.
    masked.layer.imageBuf.setPixel(1, 1, 1);
    for (int x = 0; x < 3; ++x)
        masked.layer.imageBuf.setPixel(x, 2, 1);
    // Border pixels: rows 0 and 2 (6) and, in row 1, column 0 (left of it is
    // clear) but not column 2 (right of the edge counts as set): 3 of 7 are bg.
    EXPECT_FALSE(masked.layer.isBorderMostlyColor(bg));
    EXPECT_TRUE(masked.layer.isBorderMostlyColor(fg));
    // Images of other types count nothing.
    Layer empty(nullptr, nullptr, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
    EXPECT_FALSE(empty.isBorderMostlyColor(0));
}

TEST(Selection, BorderColourBecomesTransparent)
{
    Layer l(nullptr, nullptr, SelectionLayer, Layer::CircleG, 1.0, 1.0);
    KanvoxImage img = indexedImage(4, 4, {0xff000000, 0xffffffff});
    img.fill(1);
    l.setImage(img, 0, 0, nullptr, CanvasMode());
    // The whole border has index 1, so that is the entry that must become transparent.
    l.makeBorderColorTransparent();
    EXPECT_EQ(l.transColors[1], 1);
    EXPECT_EQ(l.mask.size(), QSize(4, 4));

    Layer rgb(nullptr, nullptr, SelectionLayer, Layer::CircleG, 1.0, 1.0);
    rgb.setImage(rgbImage(4, 4, 0x102030), 0, 0, nullptr, CanvasMode());
    // A QImage gets a new cache key when its pixels are changed, so an equal key afterwards shows
    // the mask was neither edited nor replaced.
    const qint64 before = rgb.mask.cacheKey();
    rgb.makeBorderColorTransparent();
    EXPECT_FALSE(rgb.hasTransparentColor());
    EXPECT_EQ(rgb.mask.cacheKey(), before) << "mask left as it was";
}

TEST(Selection, ToolMasks)
{
    Sel s({"##", "##"});
    s.layer.clearMaskForWriting();
    EXPECT_EQ(rowsOf(s.layer.mask), (std::vector<std::string>{"..", ".."}));
    s.layer.setMaskImage(maskOf({"#.", ".."}));
    EXPECT_EQ(rowsOf(s.layer.mask), (std::vector<std::string>{"#.", ".."}));

    Layer main(nullptr, nullptr, MainLayer, Layer::RectangleG, 1.0, 1.0);
    main.setImage(rgbImage(2, 2, 0), 0, 0, nullptr, CanvasMode());
    // The main layer takes no mask from a tool, so the call must leave it null.
    main.setMaskImage(maskOf({"#.", ".."}));
    EXPECT_TRUE(main.mask.isNull());

    // The mask of non-transparent pixels, within the old mask.
    Layer a(nullptr, nullptr, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
    KanvoxImage rgba;
    rgba.create(3, 1, 32);
    rgba.fill(0xff000000);
    rgba.setPixel(2, 0, 0x00000000);
    a.setImage(rgba, 0, 0, nullptr, CanvasMode());
    // Pixel 0 is opaque but outside this mask, pixel 1 is opaque and inside, and pixel 2 is inside
    // but transparent. Only pixel 1 meets both conditions.
    a.setMaskImage(maskOf({".##"}));
    a.maskFromAlpha();
    EXPECT_EQ(rowsOf(a.mask), (std::vector<std::string>{".#."}));
    EXPECT_EQ(a.geometry, Layer::FreehandSegment);

    ensureApp();
    KanvoxDoc doc;
    ASSERT_TRUE(doc.createNewLayer(rgbImage(4, 4, 0), nullptr, 0, 0));
    ASSERT_TRUE(doc.createLayerFromArea(0, 0, 2, 2, SelectionLayer, Layer::RectangleG, false));
    doc.prepareFreeTransform();
    EXPECT_EQ(doc.freeTransformState, 1);
    EXPECT_TRUE(doc.currentLayer()->useMask);
    EXPECT_EQ(rowsOf(doc.currentLayer()->saveMask), (std::vector<std::string>{"##", "##"}));
    // The saved mask must have its own pixels, not share those of the working mask. constBits is
    // needed for the check, since bits() would detach a shared image and make the addresses differ
    // by itself.
    EXPECT_NE(doc.currentLayer()->saveMask.constBits(), doc.currentLayer()->mask.constBits());
}

// ---- borders ---------------------------------------------------------------

namespace {

QImage canvas()
{
    QImage img(60, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

template <typename F>
QImage painted(F draw)
{
    QImage img = canvas();
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 1));
    draw(p);
    // The painter is ended by hand because it would otherwise still be active on the image while
    // the image is being returned.
    p.end();
    return img;
}

} // namespace

TEST(Border, ZoomedCacheRebuildsOnlyForAnotherZoom)
{
    Sel s({"#."});
    s.layer.setGeometry(Layer::FreehandSegment);
    const std::vector<QPolygon> &first = s.layer.transformedConnectedBoundary(2.0, 1.0);
    ASSERT_EQ(first.size(), 1u);
    // The pixel at (0, 0) becomes a box from (0, 0) to (2, 1) at a zoom of 2 by 1.
    EXPECT_EQ(first[0][0], QPoint(0, 0));
    EXPECT_TRUE(first[0].contains(QPoint(2, 1)));
    // An extra point planted in the cache: it survives a second call at the same zoom and
    // disappears when another zoom forces a rebuild.
    s.layer.transformedConnectedBoundaryCache.polygon[0] << QPoint(99, 99);
    EXPECT_EQ(s.layer.transformedConnectedBoundary(2.0, 1.0)[0].back(), QPoint(99, 99)) << "not rebuilt";
    EXPECT_NE(s.layer.transformedConnectedBoundary(3.0, 1.0)[0].back(), QPoint(99, 99));
    EXPECT_EQ(s.layer.transformedConnectedBoundaryCache_ZoomX, 3.0);

    Sel none({"."});
    none.layer.setGeometry(Layer::FreehandSegment);
    EXPECT_TRUE(none.layer.transformedConnectedBoundary(1.0, 1.0).empty());
    none.layer.computeConnectedBoundaryCache();
    EXPECT_TRUE(none.layer.connectedBoundaryCache.polygon.pointRef.empty());
}

TEST(Outline, ChainsAsThePlainSortAndSearchDo)
{
    // Traced masks: random speckle, long runs in wide masks (whole words
    // of one value), and structured ones with corner touches and islands.
    std::mt19937 rng(5);
    std::vector<std::vector<std::string>> masks;
    // The generator has a fixed seed and is used directly with the remainder, so the masks are the
    // same in every run. The first 12 are up to 30 wide, the other 12 between 130 and 429.
    for (int round = 0; round < 24; ++round) {
        const bool wide = round >= 12;
        const int w = wide ? 130 + int(rng() % 300) : 1 + int(rng() % 30), h = 1 + int(rng() % 14);
        std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
        bool set = false;
        for (auto &row : rows)
            for (char &c : row) {
                // In wide masks the value flips about once in 60 pixels and carries on across row
                // ends, which gives the long runs. Narrow masks draw every pixel afresh.
                if (wide ? rng() % 60 == 0 : rng() % 2 == 0)
                    set = !set;
                c = (wide ? set : rng() % 2) ? '#' : '.';
            }
        masks.push_back(rows);
    }
    masks.push_back({"#.#.#.#.", ".#.#.#.#", "#.#.#.#.", ".#.#.#.#"});
    masks.push_back({"#######", "#.....#", "#.###.#", "#.#.#.#", "#.###.#", "#.....#", "#######"});
    // The clear run is exactly 64 pixels and so ends on a multiple of 64, while the width of 200
    // does not.
    masks.push_back({std::string(200, '#'), std::string(64, '.') + std::string(136, '#'), std::string(200, '#')});
    int64_t segments = 0, probed = 0;
    for (const auto &rows : masks) {
        Sel s(rows, 7, 3);
        s.layer.setGeometry(Layer::FreehandSegment);
        // Reset here so that the count covers the chaining alone.
        s.layer.outlineEndsProbed = 0;
        s.layer.computeConnectedBoundaryCache();
        // Both sides read the same ptsBoundary, so this compares the chaining and not the tracing.
        // Equality includes the order of the polygons and the end each one starts from.
        ASSERT_EQ(flat(s.layer.connectedBoundaryCache.polygon.pointRef), flat(plainChains(s.layer)))
            << rows.size() << " x " << rows[0].size();
        segments += s.layer.numBoundSeg;
        probed += s.layer.outlineEndsProbed;
        // The zoomed outline is each point of the polygons, truncated.
        std::vector<QPolygon> want;
        for (const QPolygon &p : s.layer.connectedBoundaryPolygons()) {
            QPolygon q;
            // For example, the point (7, 3) gives 2.59 and 7.5, which become (2, 7).
            for (const QPoint &pt : p)
                q << QPoint(int(std::trunc(pt.x() * 0.37)), int(std::trunc(pt.y() * 2.5)));
            want.push_back(q);
        }
        EXPECT_EQ(s.layer.transformedConnectedBoundary(0.37, 2.5), want);
    }
    // The next segment at a point is found among the ends at that point,
    // not by a search over all the ends (over four looks per segment here).
    EXPECT_LE(probed, 2 * segments);

    // Segments given as they are: ends shared by several segments, some in
    // reverse, open chains, negative and far-apart coordinates (beyond the
    // range the counting passes take).
    const std::vector<std::vector<BoundSeg>> lists = {
        {{0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0, 0}, {1, 1, 2, 1}, {2, 1, 2, 2}, {2, 2, 1, 2},
         {1, 2, 1, 1}},
        {{3, 3, 4, 3}, {5, 3, 4, 3}, {4, 3, 4, 4}, {4, 4, 3, 3}, {9, 9, 9, 10}},
        {{-2, -1, 0, -1}, {0, -1, 0, 2}, {0, 2, -2, 2}, {-2, 2, -2, -1}, {5, 0, 6, 0}},
        {{0, 0, 3000000, 0}, {3000000, 0, 3000000, 5}, {3000000, 5, 0, 5}, {0, 5, 0, 0}},
        {{1, 1, 1, 1}, {1, 1, 2, 1}, {2, 1, 1, 1}},
    };
    // In the first list two squares meet at (1, 1), and the tie order splits them into two closed
    // polygons. In the second, the walk from (3, 3) reaches (4, 3), takes the reversed segment
    // there and stops at (5, 3), leaving the other two connected segments to a polygon of their
    // own.
    for (size_t i = 0; i < lists.size(); ++i) {
        Sel s({"#"});
        // Set directly, because setGeometry would trace the mask and replace the segments under
        // test. The count and the array must then be kept in step by hand.
        s.layer.geometry = Layer::FreehandSegment;
        s.layer.numBoundSeg = int(lists[i].size());
        s.layer.ptsBoundary = std::make_unique<BoundSeg[]>(lists[i].size());
        std::copy(lists[i].begin(), lists[i].end(), s.layer.ptsBoundary.get());
        s.layer.computeConnectedBoundaryCache();
        EXPECT_EQ(flat(s.layer.connectedBoundaryCache.polygon.pointRef), flat(plainChains(s.layer))) << "list " << i;
    }
}

TEST(Border, RectangleAtZoom)
{
    Layer l(nullptr, nullptr, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
    l.pos = r(10, 10, 19, 19);
    const QImage got = painted([&](QPainter &p) { l.drawBorder(&p, 5, 5, 2.0, 2.0); });
    // The offset is subtracted after zooming: 10 * 2 - 5 = 15 on the left, and (19 + 1) * 2 - 5 -
    // 1 = 34 on the right. drawRect puts its right and bottom lines one pixel further, at 35.
    const QImage want = painted([&](QPainter &p) { p.drawRect(r(15, 15, 34, 34)); });
    EXPECT_EQ(got, want);
}

TEST(Border, MainBorderPhaseAndSwitches)
{
    Sel s({"##", "#."}, 10, 10);
    s.layer.setFreehandGeometryFromMask();
    // A layer still marked as moved gets a different border, so the mark is cleared first.
    s.layer.setMovedStatus(false);
    const QImage blank = canvas();
    const QImage phase0 = painted([&](QPainter &p) { s.layer.drawBorderMain(&p, 0, 0, 4.0, 4.0, true, 0); });
    EXPECT_NE(phase0, blank);
    // With the flag off, the phase of 7 has no effect and the picture equals that of phase 0.
    EXPECT_EQ(painted([&](QPainter &p) { s.layer.drawBorderMain(&p, 0, 0, 4.0, 4.0, false, 7); }), phase0);
    // Each switch is turned off alone and then restored, so a blank result can be put down to that
    // one switch.
    s.layer.validDraw = false;
    EXPECT_EQ(painted([&](QPainter &p) { s.layer.drawBorderMain(&p, 0, 0, 4.0, 4.0, true, 7); }), blank);
    s.layer.validDraw = true;
    s.layer.doShowBorder = false;
    EXPECT_EQ(painted([&](QPainter &p) { s.layer.drawBorderMain(&p, 0, 0, 4.0, 4.0, true, 7); }), blank);
    s.layer.doShowBorder = true;
    // A zoom of 0 draws no outline.
    EXPECT_EQ(painted([&](QPainter &p) { s.layer.drawBorder(&p, 0, 0, 0.0, 4.0); }), blank);
}

TEST(Border, ImageExtentMarks)
{
    Layer l(nullptr, nullptr, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
    l.setImage(rgbImage(10, 10, 0), 0, 0, nullptr, CanvasMode());
    // The layer is now 20 wide while its image is still 10 wide. The heights agree, so no
    // horizontal mark is expected.
    l.pos = r(0, 0, 19, 9);
    const QImage got = painted([&](QPainter &p) { l.drawImageExtentMarks(&p, 0, 0, 1.0, 1.0); });
    // One vertical line where the image ends, x = 10.
    int marked = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != QColor(Qt::white).rgb()) {
                ++marked;
                EXPECT_EQ(x, 10) << y;
                EXPECT_LE(y, 10);
            }
    EXPECT_GE(marked, 9);
    // Moved but not accepted: dotted outline plus the dashed mark.
    l.setMoved();
    const QImage moved = painted([&](QPainter &p) { l.drawBorderMain(&p, 0, 0, 1.0, 1.0, false, 0); });
    // The border of this layer runs along its edges, at x = 0 and 20, so a coloured pixel in the
    // middle can come only from the mark at the end of the image.
    EXPECT_NE(moved.pixel(10, 5), QColor(Qt::white).rgb());
}

TEST(Border, TileDelimiterLines)
{
    Layer l(nullptr, nullptr, MainLayer, Layer::RectangleG, 1.0, 1.0);
    l.setImage(rgbImage(10, 10, 0), 0, 0, nullptr, CanvasMode());
    l.setTiles(3, 1, Fraction(), Fraction(), 0, 0);
    const QImage blank = canvas();
    EXPECT_EQ(painted([&](QPainter &p) { l.drawTileDelimiterLines(&p, QRect(0, 0, 60, 60), 0, 0, 1.0, 1.0); }),
              blank)
        << "lines switched off";
    l.drawDelimiterLines = true;
    const QImage lines =
        painted([&](QPainter &p) { l.drawTileDelimiterLines(&p, QRect(0, 0, 60, 60), 0, 0, 1.0, 1.0); });
    // Tiles are 10 wide, so the first delimiter is at x = 10, and x = 5 lies inside a tile.
    EXPECT_NE(lines.pixel(10, 1), QColor(Qt::white).rgb());
    EXPECT_EQ(lines.pixel(5, 1), QColor(Qt::white).rgb());
    // A tile below one screen pixel draws nothing instead of dividing by 0.
    l.tileOffy = Fraction{3, 1};
    l.tileOffx = Fraction{0, 1};
    // At this zoom a tile measures 10 * 0.05 = 0.5 screen pixels.
    EXPECT_EQ(painted([&](QPainter &p) { l.drawTileDelimiterLines(&p, QRect(0, 0, 60, 60), 0, 0, 0.05, 0.05); }),
              blank);
}

TEST(Border, TransformFrameHandles)
{
    Layer l(nullptr, nullptr, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
    const QPolygon frame(QVector<QPoint>{QPoint(10, 10), QPoint(29, 10), QPoint(29, 29), QPoint(10, 29)});
    const QImage got = painted([&](QPainter &p) { l.drawTransformFrame(&p, 0, 0, frame, 1.0, 1.0); });
    const QRgb grey = qRgb(128, 128, 128);
    // The handles lie outside the frame: this one is up and to the left of the corner at (10, 10).
    EXPECT_EQ(got.pixel(6, 6), grey) << "corner handle";
    EXPECT_EQ(got.pixel(20, 6), grey) << "middle handle of the top edge";
    EXPECT_EQ(got.pixel(20, 10), grey) << "frame edge";
    // A frame that does not have four points draws nothing.
    EXPECT_EQ(painted([&](QPainter &p) { l.drawTransformFrame(&p, 0, 0, QPolygon(3), 1.0, 1.0); }), canvas());
}

TEST(Selection, ResampleThroughATransform)
{
    ensureApp();
    FakeWindow win;
    KanvoxDoc doc(&win);
    KanvoxImage img = indexedImage(10, 10, {0xff000000, 0xffffffff, 0xffff0000, 0xff00ff00});
    ASSERT_TRUE(doc.createNewLayer(img, nullptr, 0, 0));
    ASSERT_TRUE(doc.createLayerFromArea(0, 0, 4, 2, SelectionLayer, Layer::RectangleG, false));
    Layer *l = doc.currentLayer();
    doc.prepareFreeTransform();
    // Created after the setup, so the log holds just the signals of the resampling.
    SignalLog log(doc);
    // Pixels sample at their centres: centre j + 0.5 maps to 3.5 - j, so
    // destination column j takes source column 3 - j, a mirror.
    const QTransform mirror(-1, 0, 0, 1, 4, 0);
    doc.resampleCurrentLayer(0, 0, 4, 2, mirror, false, true);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(int(l->imageBuf.scanLine(0)[x]), 3 - x) << x;
    EXPECT_EQ(l->origBuf.scanLine(1)[0], 3) << "committed";
    EXPECT_EQ(l->pos, r(0, 0, 3, 1));
    EXPECT_EQ(l->geometry, Layer::RectangleG);
    EXPECT_FALSE(l->useMask) << "the refill from the main layer left a rectangle";
    EXPECT_EQ(doc.freeTransformState, 0);
    // The refreshed area is the 4 x 2 rectangle grown by 2 pixels on every side, given as x, y,
    // width and height.
    EXPECT_EQ(log.lines, (Lines{"refreshSig -2,-2,8,6", "layerChanged L1"}));

    // A moved layer is resampled from itself, its mask from saveMask, and
    // pixels without a source are 0.
    l->moveTo(5, 5);
    doc.prepareFreeTransform();
    // Replaced after prepareFreeTransform, which fills saveMask itself and would overwrite the
    // pattern.
    l->saveMask = maskOf({"#...", "...."});
    const QTransform half = QTransform::fromScale(0.5, 0.5);
    l->resampleFromSource(nullptr, 1, 1, 10, 4, half, false, false);
    EXPECT_EQ(l->pos, r(1, 1, 10, 4));
    // The transform leads from destination to source, so a factor of 0.5 enlarges. The centre of
    // column 1, 1.5, maps to 0.75, which is source column 0, and the mirroring above left a 3
    // there.
    EXPECT_EQ(l->imageBuf.scanLine(0)[1], 3);
    // Column 9 maps to 9.5 * 0.5 = 4.75, beyond the four source columns.
    EXPECT_EQ(l->imageBuf.scanLine(3)[9], 0);
    EXPECT_EQ(l->origBuf.width(), 4) << "not committed";
    // The single set pixel doubles to columns 0 and 1 in rows 0 and 1; row 2 maps to 1.25, the
    // clear second row.
    EXPECT_EQ(rowsOf(l->mask)[0], "##........");
    EXPECT_EQ(rowsOf(l->mask)[2], "..........");
    EXPECT_EQ(l->geometry, Layer::FreehandSegment);
    // A segment covers a whole straight side: the 2 x 2 block has 4, not 8 single pixel edges.
    EXPECT_EQ(l->numBoundSeg, 4);
}

TEST(Border, MovedOutlineDrawsWhereTheLayerIs)
{
    const std::vector<std::string> rows{"###", "#..", "##."};
    Sel moved(rows, 2, 3);
    moved.layer.setFreehandGeometryFromMask();
    ASSERT_EQ(moved.layer.geometry, Layer::FreehandSegment);
    auto draw = [](Layer &l) { return painted([&](QPainter &p) { l.drawBorder(&p, 1, 2, 3.0, 2.0); }); };
    draw(moved.layer); // builds the zoomed cache at (2, 3)
    // The amounts are subtracted, so the layer goes from (2, 3) to (7, 7), where the second layer
    // is created for comparison.
    moved.layer.moveBack(-5, -4);
    Sel there(rows, 7, 7);
    there.layer.setFreehandGeometryFromMask();
    const QImage want = draw(there.layer);
    EXPECT_NE(want, canvas());
    EXPECT_EQ(draw(moved.layer), want);
    // The zoom recorded by the first draw is still there, so the cached polygons were shifted with
    // the layer and not discarded.
    EXPECT_EQ(moved.layer.transformedConnectedBoundaryCache_ZoomX, 3.0) << "moved without a rebuild";
}

// Outline polygons whose stroke cannot reach what is painted (beyond the
// device, or outside the painter's clip) are not stroked at all; what is
// painted stays the same.
TEST(Border, OutlinesBeyondThePaintedAreaAreNotStroked)
{
    // three squares far apart, each an outline polygon of its own
    Sel s({"##..........##..........##", "##..........##..........##"});
    s.layer.setFreehandGeometryFromMask();
    s.layer.setMovedStatus(false);
    // At zoom 4 the squares cover x = 0 to 8, 48 to 56 and 96 to 104, which the sizes and clips
    // below are chosen around.
    ASSERT_EQ(s.layer.transformedConnectedBoundary(4.0, 4.0).size(), 3u);
    const auto paint = [&](QImage &img, const QRect &clip) {
        img.fill(Qt::white);
        QPainter p(&img);
        // A null rectangle stands for painting without a clip.
        if (!clip.isNull())
            p.setClipRect(clip);
        // Reset before each drawing, so the returned number belongs to this one call.
        s.layer.outlinePolygonsStroked = 0;
        s.layer.drawBorderMain(&p, 0, 0, 4.0, 4.0, true, 3);
        return s.layer.outlinePolygonsStroked;
    };
    QImage whole(120, 20, QImage::Format_RGB32);
    EXPECT_EQ(paint(whole, QRect()), 3 * 6); // six dashed passes
    struct Case {
        QSize size;
        QRect clip;
        int squares;
    } const cases[] = {
        {QSize(20, 20), QRect(), 1},            // only the first on the device
        {QSize(120, 20), QRect(40, 0, 30, 20), 1}, // only the second in the clip
        {QSize(120, 20), QRect(0, 0, 60, 20), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size.width());
        QImage img(c.size, QImage::Format_RGB32);
        EXPECT_EQ(paint(img, c.clip), c.squares * 6);
        // The visible part is the clip, or the whole image when there is none. The expected
        // picture is that part cut out of the full drawing on a white ground, so skipping polygons
        // must not change a single pixel.
        const QRect shown = c.clip.isNull() ? img.rect() : c.clip;
        QImage want(c.size, QImage::Format_RGB32);
        want.fill(Qt::white);
        QPainter(&want).drawImage(shown.topLeft(), whole.copy(shown));
        EXPECT_EQ(img, want);
    }
}
