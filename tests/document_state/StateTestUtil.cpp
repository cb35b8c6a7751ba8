/*
 * Builds a document whose layers hold deliberately varied state and checks two documents field by
 * field, so that a test can save one, load it into another and compare. compareDocuments pairs the
 * layers by index and hands each pair to compareLayers, which stops at the first mismatch and
 * returns its description; an empty string means equal. Comparison is mostly exact, down to raw
 * pixel bytes and unrounded numbers. The application object and the settings are set up
 * separately, by a test that needs them.
 */
#include "StateTestUtil.h"

#include "core/ConfigFile.h"
#include "testsupport.h"

#include <QGuiApplication>
#include <QPainter>

#include <cstring>
#include <sstream>

namespace statetest {

void ensureApp()
{
    // Qt allows one application object per process, so an existing one is kept, whoever made it.
    if (QCoreApplication::instance())
        return;
    // QGuiApplication takes argc by reference and needs argc and argv to stay valid as long as it
    // lives, so they are static rather than locals.
    static int argc = 1;
    static char arg0[] = "test_document_state";
    static char *argv[] = {arg0, nullptr};
    new QGuiApplication(argc, argv);
}

void useSettings(const std::string &lines)
{
    // One folder serves every call in the process, and each call writes its lines to the same path
    // in it.
    static testsupport::TempDir dir;
    const std::string path = dir.file("settings");
    testsupport::writeFile(path, lines);
    // Defaults go in first; the other way round they would replace what the file has just set.
    setConfigDefaults();
    readConfigFile(QString::fromStdString(path));
}

void fillRichDocument(KanvoxDoc &doc)
{
    doc.newDoc(24, 18, 8, qRgb(250, 240, 230), 5);
    Layer *main = doc.mainLayer;
    main->imageBuf.setColor(1, qRgb(10, 20, 30));
    main->imageBuf.setColor(2, qRgb(200, 0, 0));
    main->imageBuf.setColor(3, qRgb(0, 200, 0));
    main->imageBuf.setColor(4, qRgb(0, 0, 200));
    // The pattern uses all five colour indices and differs along both axes: x=2, y=1 gives 7 % 5 =
    // 2, the pixel to its right 10 % 5 = 0, the one below 8 % 5 = 3. Swapped axes or shifted rows
    // therefore show up.
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x)
            main->imageBuf.setPixel(x, y, uint32_t((x * 3 + y) % 5));
    main->origBuf = main->imageBuf;
    // Different counts per axis, and one offset negative, so that mixed-up axes or a lost sign are
    // noticed.
    main->setTiles(2, 3, Fraction{1, 2}, Fraction{-1, 3}, 0, 0);
    main->setUseTiles(true);
    // Tile entries are reached by index, so these changes stay after the tiling calls. They make
    // single tiles differ from their neighbours.
    main->tileList[1].visible = false;
    main->tileList[2].mirrorHor = true;
    main->transColors[3] = 1;
    main->protectedColors[4] = 1;
    main->fgNum = 2;
    main->bgNum = 4;
    // An alpha of 4 rather than the 255 that qRgb gives, so dropping the alpha channel would be
    // seen.
    main->fgCol = qRgba(1, 2, 3, 4);
    main->bgCol = qRgb(250, 240, 230);
    // The non-ASCII letter shows whether text keeps its encoding.
    main->name = QStringLiteral("Grund ä");
    main->filename = QStringLiteral("/designs/rose.png");
    main->imageBuf.setName(main->filename);

    KanvoxImage sel;
    sel.create(9, 7, 8);
    sel.setNumColors(3);
    sel.setColor(0, qRgb(1, 1, 1));
    sel.setColor(1, qRgb(90, 80, 70));
    sel.setColor(2, qRgb(5, 200, 5));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            sel.setPixel(x, y, uint32_t((x + y) % 3));
    doc.createNewLayer(sel, nullptr, 5, 4);
    Layer *l1 = doc.layers[1];
    // The rectangle has the offset and size of the selection, 9 x 7 at (5, 4). Cutting out 3 x 2
    // leaves 63 - 6 = 57 pixels and gives the mask an inner edge as well as an outer one.
    QRegion region(QRect(5, 4, 9, 7));
    region -= QRegion(QRect(7, 6, 3, 2));
    l1->setMaskFromRegion(region);
    // The boundary caches are filled after the mask is set, and the second uses unequal zooms so
    // that X and Y cannot be confused.
    l1->computeConnectedBoundaryCache();
    l1->computeTransformedConnectedBoundaryCache(2.0, 3.0);
    l1->storeSaveMask();
    l1->origBuf = l1->imageBuf;
    // compareLayers reads as many segments as this count says, so it must match the length of the
    // array allocated next.
    l1->numTransBoundSeg = 2;
    l1->transPtsBoundary.reset(new BoundSeg[2]);
    l1->transPtsBoundary[1] = BoundSeg{-4, 5, 6, -7, false, true};
    l1->freehandBorder = QPolygon(QVector<QPoint>{QPoint(5, 4), QPoint(13, 4), QPoint(9, 10)});
    l1->xBorder = QPolygon(QVector<QPoint>{QPoint(1, 2), QPoint(-3, 4)});
    // 1.0 / 3 and 0.1 + 0.2 have no short exact decimal form. The latter needs 17 significant
    // digits, 0.30000000000000004, so rounding on the way to disk makes the comparison fail.
    l1->transMatrix = QTransform(1.0 / 3, 0.1 + 0.2, -2.5, 1e-7, 12.25, -7);
    l1->transformedConnectedBoundaryCache_ZoomX = 1.23456789;
    l1->shiftx = 3;
    l1->swapColor2 = 2;
    l1->moved = true;
    l1->hidden = true;

    KanvoxImage rgb;
    rgb.create(6, 5, 24);
    rgb.fill(0x336699);
    doc.createNewLayer(rgb, nullptr, 2, 1);
    Layer *l2 = doc.layers[2];
    // Cloned before the fill below, so that origBuf keeps 0x336699 while imageBuf turns to
    // 0x996633.
    l2->origBuf = l2->imageBuf.clone();
    l2->imageBuf.fill(0x996633); // a colour preview: the two images differ
    l2->previewMode = true;
    DrawingCanvas &c = *l2->drawingCanvas;
    c.init(6, 5, 1, true, true, 1);
    c.image.fill(0);
    c.image.setPixel(1, 1, 1);
    c.image.setPixel(4, 3, 1);
    // Built from the canvas image, so it comes after both pixels are set.
    c.spansImageSet = KanvoxSpansImageSet(c.image, 0);
    doc.setCurrentLayerIndex(0);
}

namespace {

// Gives position, then size: a 9 x 7 rectangle at (5, 4) becomes "5,4 9x7".
std::string rectText(const QRect &r)
{
    std::ostringstream s;
    s << r.left() << "," << r.top() << " " << r.width() << "x" << r.height();
    return s.str();
}

// What a user sees of an image: kind, size, resolution, name, the used part
// of the colour table and every pixel.
bool sameImage(const KanvoxImage &a, const KanvoxImage &b)
{
    // Two null images are equal, a null and a non-null one are not. Either way the records below
    // are not dereferenced.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    const KanvoxImageData &x = *a.data(), &y = *b.data();
    // These checks must precede the memcmp calls, which take their lengths from x alone and read y
    // just as far.
    if (x.type != y.type || x.width != y.width || x.height != y.height || x.bytesPerLine != y.bytesPerLine ||
        x.xResolution != y.xResolution || x.yResolution != y.yResolution || x.numColors != y.numColors ||
        x.name != y.name)
        return false;
    // With 5 colours this compares 5 * 4 = 20 bytes; leftover entries beyond the count may differ.
    if (x.numColors > 0 && std::memcmp(x.colorTable, y.colorTable, size_t(x.numColors) * sizeof(QRgb)) != 0)
        return false;
    return std::memcmp(x.pixels, y.pixels, size_t(x.byteCount())) == 0;
}

} // namespace

// Takes the original as a and the restored layer as b; some checks look at b alone. Counts and
// presence are checked before the loops that index by them, so keep that order when adding fields.
std::string compareLayers(const Layer &a, const Layer &b)
{
// Returns from the enclosing function. The message expression is evaluated on a mismatch only, so
// building strings in it costs nothing otherwise, and the do/while makes each use a single
// statement, also as a loop body.
#define DIFF(cond, what)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            return what;                                                                                     \
    } while (0)
    DIFF(sameImage(a.imageBuf, b.imageBuf), "imageBuf");
    DIFF(sameImage(a.origBuf, b.origBuf), "origBuf");
    // Equal content is not enough: the layers must own separate records. Comparing a layer with
    // itself therefore reports a difference.
    DIFF(a.imageBuf.data() != b.imageBuf.data(), "imageBuf shares the saved record");
    // Within the restored layer the two images must be separate as well, even where their content
    // is equal; a null imageBuf passes.
    DIFF(!b.imageBuf.data() || b.imageBuf.data() != b.origBuf.data(), "restored images share one record");
    DIFF(a.useMask == b.useMask, "useMask");
    // Mask content counts only while the mask is in use; the line above has already made both
    // flags equal.
    DIFF(!a.useMask || a.mask == b.mask, "mask");
    DIFF(a.saveMask == b.saveMask, "saveMask");
    DIFF(a.pos == b.pos, "pos " + rectText(a.pos) + " / " + rectText(b.pos));
    DIFF(a.transPos == b.transPos && a.savePos == b.savePos, "transPos/savePos");
    DIFF(a.transMatrix == b.transMatrix, "transMatrix");
    DIFF(a.validDraw == b.validDraw && a.valid == b.valid && a.dataLoaded == b.dataLoaded, "flags");
    DIFF(a.pts == b.pts && a.tpts == b.tpts, "pts/tpts");
    DIFF(a.numBoundSeg == b.numBoundSeg, "numBoundSeg");
    DIFF(bool(a.ptsBoundary) == bool(b.ptsBoundary), "ptsBoundary presence");
    // The count and the presence of both arrays are already known to agree, so b can be indexed by
    // a's count. Without an array the loop is skipped, whatever the count.
    for (int i = 0; a.ptsBoundary && i < a.numBoundSeg; ++i) {
        const BoundSeg &s = a.ptsBoundary[size_t(i)], &t = b.ptsBoundary[size_t(i)];
        DIFF(s.x1 == t.x1 && s.y1 == t.y1 && s.x2 == t.x2 && s.y2 == t.y2 && s.open == t.open &&
                 s.visited == t.visited,
             "ptsBoundary " + std::to_string(i));
    }
    DIFF(a.numTransBoundSeg == b.numTransBoundSeg && bool(a.transPtsBoundary) == bool(b.transPtsBoundary),
         "transPtsBoundary presence");
    for (int i = 0; a.transPtsBoundary && i < a.numTransBoundSeg; ++i) {
        const BoundSeg &s = a.transPtsBoundary[size_t(i)], &t = b.transPtsBoundary[size_t(i)];
        DIFF(s.x1 == t.x1 && s.y1 == t.y1 && s.x2 == t.x2 && s.y2 == t.y2 && s.open == t.open &&
                 s.visited == t.visited,
             "transPtsBoundary " + std::to_string(i));
    }
    DIFF(a.connectedBoundaryCache.polygon.pointRef.size() == b.connectedBoundaryCache.polygon.pointRef.size(),
         "connectedBoundaryCache size");
    for (size_t i = 0; i < a.connectedBoundaryCache.polygon.pointRef.size(); ++i) {
        const auto &p = a.connectedBoundaryCache.polygon.pointRef[i], &q = b.connectedBoundaryCache.polygon.pointRef[i];
        // Each polygon's length is checked before its entries, since q is indexed by p's size.
        DIFF(p.size() == q.size(), "connectedBoundaryCache polygon size");
        for (size_t j = 0; j < p.size(); ++j)
            DIFF(p[j].index == q[j].index && p[j].which_point == q[j].which_point, "connectedBoundaryCache entry");
    }
    DIFF(a.transformedConnectedBoundaryCache.polygon == b.transformedConnectedBoundaryCache.polygon,
         "transformedConnectedBoundaryCache");
    DIFF(a.transformationForTransformedConnectedBoundaryCache == b.transformationForTransformedConnectedBoundaryCache,
         "cache transform");
    DIFF(a.transformedConnectedBoundaryCache_ZoomX == b.transformedConnectedBoundaryCache_ZoomX &&
             a.transformedConnectedBoundaryCache_ZoomY == b.transformedConnectedBoundaryCache_ZoomY,
         "cache zoom");
    DIFF(a.vmode == b.vmode && a.type == b.type && a.geometry == b.geometry, "vmode/type/geometry");
    DIFF(a.shiftx == b.shiftx && a.shifty == b.shifty && a.swapColor1 == b.swapColor1 &&
             a.swapColor2 == b.swapColor2,
         "shift/swap");
    DIFF(a.freehandBorder == b.freehandBorder && a.xBorder == b.xBorder, "borders");
    DIFF(a.tilex == b.tilex && a.tiley == b.tiley, "tilex/tiley");
    // Numerator and denominator are compared separately, so 1/2 and 2/4 count as different.
    DIFF(a.tileOffx.numerator == b.tileOffx.numerator && a.tileOffx.denominator == b.tileOffx.denominator &&
             a.tileOffy.numerator == b.tileOffy.numerator && a.tileOffy.denominator == b.tileOffy.denominator,
         "tile offsets");
    DIFF(a.useTiles == b.useTiles && a.drawDelimiterLines == b.drawDelimiterLines, "useTiles");
    DIFF(a.tileList.size() == b.tileList.size(), "tileList size");
    for (size_t i = 0; i < a.tileList.size(); ++i) {
        const Tile &s = a.tileList[i], &t = b.tileList[i];
        DIFF(s.posMain == t.posMain && s.posSecond == t.posSecond && s.visible == t.visible &&
                 s.mirrorHor == t.mirrorHor && s.mirrorVert == t.mirrorVert && s.secondHor == t.secondHor,
             "tile " + std::to_string(i));
    }
    DIFF(std::memcmp(a.transColors, b.transColors, 256) == 0, "transColors");
    DIFF(std::memcmp(a.protectedColors, b.protectedColors, 256) == 0, "protectedColors");
    DIFF(a.hidden == b.hidden && a.isResizeable == b.isResizeable && a.previewMode == b.previewMode &&
             a.doShowBorder == b.doShowBorder && a.moved == b.moved,
         "layer flags");
    DIFF(a.name == b.name && a.filename == b.filename, "names");
    DIFF(a.fgNum == b.fgNum && a.bgNum == b.bgNum && a.fgCol == b.fgCol && a.bgCol == b.bgCol, "colours");
    DIFF(a.aspectX == b.aspectX && a.aspectY == b.aspectY, "aspect");
    DIFF(a.srcZoomX == b.srcZoomX && a.srcZoomY == b.srcZoomY, "zoom tables");
    // Both layers must have a drawing canvas, as the pointers are dereferenced unchecked.
    const DrawingCanvas &c = *a.drawingCanvas, &d = *b.drawingCanvas;
    DIFF(c.width == d.width && c.height == d.height, "canvas size");
    DIFF(c.image == d.image, "canvas image");
    // Spans are compared by dimensions and number of images only; the pixels are covered by the
    // canvas image check above.
    DIFF(c.spansImageSet.width() == d.spansImageSet.width() && c.spansImageSet.height() == d.spansImageSet.height() &&
             c.spansImageSet.images().size() == d.spansImageSet.images().size(),
         "spans set size");
#undef DIFF
    return std::string();
}

std::string compareDocuments(const KanvoxDoc &a, const KanvoxDoc &b)
{
    // Equal counts are needed before the loop, which indexes b's layers by a's count.
    if (a.count != b.count)
        return "count " + std::to_string(a.count) + " / " + std::to_string(b.count);
    for (int i = 0; i < a.count; ++i) {
        // The result names the layer as well as the field, for example "layer 1: mask".
        const std::string d = compareLayers(*a.layers[i], *b.layers[i]);
        if (!d.empty())
            return "layer " + std::to_string(i) + ": " + d;
    }
    return std::string();
}

} // namespace statetest
