// The layer.xml document: the stored fields of a layer in a fixed order.
#include "document/LayerXml.h"

#include <QTextStream>

#include <algorithm>
#include <new>

namespace {

// Used both as the doctype name and as the root tag. readLayerXml refuses a document whose root
// tag differs, so changing this text makes stored files unreadable.
const QString rootName = QStringLiteral("dessinova-layer");

// Boundary segments of a layer: bounded by the edges of its rectangle so a
// file cannot ask for arrays beyond any real outline.
int64_t boundSegLimit(const QRect &pos)
{
    // QRect's right and bottom edges are inclusive, hence the + 1: left 0 and right 9 give a width
    // of 10. The subtraction runs in 64 bits because right minus left can exceed the int range. An
    // empty rectangle counts as 1 by 1, which gives a limit of 8.
    const int64_t w = std::max<int64_t>(int64_t(pos.right()) - pos.left() + 1, 1);
    const int64_t h = std::max<int64_t>(int64_t(pos.bottom()) - pos.top() + 1, 1);
    // A grid of w by h pixels has w * (h + 1) horizontal and h * (w + 1) vertical unit edges, and
    // the formula is a simple upper bound for their sum. For 10 by 5 there are 60 + 55 = 115 edges
    // and the limit is 2 * 11 * 6 = 132. Large rectangles are capped at 67108864 segments.
    return std::min<int64_t>(2 * (w + 1) * (h + 1), int64_t(1) << 26);
}

// Both tile limits are needed: 4096 tiles on each axis would pass the first one but make 16777216
// tiles, sixteen times what maxTiles allows. 4096 by 256 is just accepted.
constexpr int maxTilesPerAxis = 4096;
constexpr int64_t maxTiles = int64_t(1) << 20;

// Returns null instead of throwing when memory runs out, so the caller can refuse the file in the
// ordinary way. n must not be negative; readLayerXml checks this before it calls.
std::unique_ptr<BoundSeg[]> newBoundSegs(int64_t n)
{
    std::unique_ptr<BoundSeg[]> a(new (std::nothrow) BoundSeg[size_t(n)]);
    return a;
}

} // namespace

// Builds the tree in memory by appending one element per field to the root. The names are the
// contract with readLayerXml, which finds elements by name and not by position, so a field added,
// renamed or removed here needs the same change there.
QDomDocument buildLayerXml(const Layer &l)
{
    QDomDocument d(rootName);
    QDomElement root = d.createElement(rootName);
    d.appendChild(root);
    // The xmlWrite functions return loose elements created by d; an element becomes part of the
    // output only through this append.
    auto add = [&](const QDomElement &e) { root.appendChild(e); };
    add(xmlWriteValue(d, l.transPos, QStringLiteral("transPos")));
    add(xmlWriteValue(d, l.pos, QStringLiteral("pos")));
    add(xmlWriteValue(d, l.savePos, QStringLiteral("savePos")));
    add(xmlWriteAffine(d, l.transMatrix, QStringLiteral("transMatrix")));
    add(xmlWriteValue(d, l.validDraw, QStringLiteral("validDraw")));
    add(xmlWriteValue(d, l.valid, QStringLiteral("valid")));
    add(xmlWriteValue(d, l.dataLoaded, QStringLiteral("dataLoaded")));
    add(xmlWriteValue(d, l.useMask, QStringLiteral("useMask")));
    add(xmlWriteValue(d, l.pts, QStringLiteral("pts")));
    add(xmlWriteValue(d, l.tpts, QStringLiteral("tpts")));
    // The count follows the array, not the stored member: without an outline array 0 is written,
    // so the reader never expects segments that the file does not hold.
    const int32_t numBoundSeg = l.ptsBoundary ? l.numBoundSeg : 0;
    add(xmlWriteValue(d, numBoundSeg, QStringLiteral("numBoundSeg")));
    if (l.ptsBoundary)
        add(xmlWriteValue(d, l.ptsBoundary.get(), numBoundSeg, QStringLiteral("ptsBoundary")));
    // Both elements are left out when there is no transformed outline. The reader then falls back
    // to numBoundSeg as the length.
    if (l.transPtsBoundary) {
        // The transformed outline has a length of its own.
        add(xmlWriteValue(d, l.numTransBoundSeg, QStringLiteral("numTransBoundSeg")));
        add(xmlWriteValue(d, l.transPtsBoundary.get(), l.numTransBoundSeg, QStringLiteral("transPtsBoundary")));
    }
    add(xmlWriteValue(d, l.connectedBoundaryCache.polygon.pointRef,
                      QStringLiteral("connectedBoundaryCache.polygon.pointRef")));
    add(xmlWriteValue(d, l.transformedConnectedBoundaryCache.polygon,
                      QStringLiteral("transformedConnectedBoundaryCache.polygon")));
    add(xmlWriteValue(d, l.transformationForTransformedConnectedBoundaryCache,
                      QStringLiteral("transformationForTransformedConnectedBoundaryCache")));
    add(xmlWriteValue(d, l.transformedConnectedBoundaryCache_ZoomX,
                      QStringLiteral("transformedConnectedBoundaryCache_ZoomX")));
    add(xmlWriteValue(d, l.transformedConnectedBoundaryCache_ZoomY,
                      QStringLiteral("transformedConnectedBoundaryCache_ZoomY")));
    add(xmlWriteValue(d, l.vmode, QStringLiteral("vmode")));
    add(xmlWriteValue(d, l.type, QStringLiteral("type")));
    add(xmlWriteValue(d, l.shiftx, QStringLiteral("shiftx")));
    add(xmlWriteValue(d, l.shifty, QStringLiteral("shifty")));
    add(xmlWriteValue(d, l.swapColor1, QStringLiteral("swapColor1")));
    add(xmlWriteValue(d, l.swapColor2, QStringLiteral("swapColor2")));
    add(xmlWriteValue(d, l.geometry, QStringLiteral("geometry")));
    add(xmlWriteValue(d, l.freehandBorder, QStringLiteral("freehandBorder")));
    add(xmlWriteValue(d, l.xBorder, QStringLiteral("xBorder")));
    add(xmlWriteValue(d, l.tilex, QStringLiteral("tilex")));
    add(xmlWriteValue(d, l.tiley, QStringLiteral("tiley")));
    add(xmlWriteValue(d, l.tileOffx, QStringLiteral("tileOffx")));
    add(xmlWriteValue(d, l.tileOffy, QStringLiteral("tileOffy")));
    add(xmlWriteValue(d, l.useTiles, QStringLiteral("useTiles")));
    add(xmlWriteValue(d, l.tileList, QStringLiteral("tileList")));
    add(xmlWriteValue(d, l.drawDelimiterLines, QStringLiteral("drawDelimiterLines")));
    add(xmlWriteBools(d, l.transColors, 256, QStringLiteral("transColors")));
    add(xmlWriteBools(d, l.protectedColors, 256, QStringLiteral("protectedColors")));
    add(xmlWriteValue(d, l.hidden, QStringLiteral("hidden")));
    add(xmlWriteValue(d, l.isResizeable, QStringLiteral("isResizeable")));
    add(xmlWriteValue(d, l.previewMode, QStringLiteral("previewMode")));
    add(xmlWriteValue(d, l.doShowBorder, QStringLiteral("doShowBorder")));
    add(xmlWriteValue(d, l.name, QStringLiteral("name")));
    add(xmlWriteValue(d, l.filename, QStringLiteral("filename")));
    add(xmlWriteValue(d, l.fgNum, QStringLiteral("fgNum")));
    add(xmlWriteValue(d, l.bgNum, QStringLiteral("bgNum")));
    add(xmlWriteColour(d, l.fgCol, QStringLiteral("fgCol")));
    add(xmlWriteColour(d, l.bgCol, QStringLiteral("bgCol")));
    add(xmlWriteValue(d, l.aspectX, QStringLiteral("aspectX")));
    add(xmlWriteValue(d, l.aspectY, QStringLiteral("aspectY")));
    // Only the first entry of each zoom table is stored, in the pointer form, and an empty table
    // becomes a null pointer. The reader checks that the element is well formed but does not use
    // the number.
    add(xmlWriteIntPtr(d, l.srcZoomX.empty() ? nullptr : &l.srcZoomX[0], QStringLiteral("srcZoomX")));
    add(xmlWriteIntPtr(d, l.srcZoomY.empty() ? nullptr : &l.srcZoomY[0], QStringLiteral("srcZoomY")));
    add(xmlWriteValue(d, l.moved, QStringLiteral("moved")));
    // Colour tables are read back as stored, unused entries included.
    if (l.imageBuf.type() == CMAP)
        add(xmlWriteValue(d, int32_t(l.imageBuf.numColors()), QStringLiteral("numColors")));
    if (l.origBuf.type() == CMAP)
        add(xmlWriteValue(d, int32_t(l.origBuf.numColors()), QStringLiteral("origNumColors")));
    return d;
}

QString layerXmlText(const Layer &layer)
{
    // The argument is the indentation width: each nesting level is indented by one space.
    return buildLayerXml(layer).toString(1);
}

// Reads in two stages. First each field is read by name and failures are collected; then, only if
// all reads succeeded, the values are checked against each other and against the images. Fields
// are written straight into the layer, so after false it may be partly filled and should not be
// used.
bool readLayerXml(const QDomDocument &d, Layer &l)
{
    const QDomElement root = d.documentElement();
    if (root.isNull() || root.tagName() != rootName)
        return false;
    bool ok = true;
    // The read is evaluated as the argument, before this body runs, so later fields are still read
    // after a failure, and one failure keeps ok false to the end.
    auto need = [&](bool r) { ok = r && ok; };
    need(xmlReadValue(l.transPos, root, QStringLiteral("transPos")));
    need(xmlReadValue(l.pos, root, QStringLiteral("pos")));
    need(xmlReadValue(l.savePos, root, QStringLiteral("savePos")));
    need(xmlReadAffine(l.transMatrix, root, QStringLiteral("transMatrix")));
    need(xmlReadValue(l.validDraw, root, QStringLiteral("validDraw")));
    need(xmlReadValue(l.valid, root, QStringLiteral("valid")));
    need(xmlReadValue(l.dataLoaded, root, QStringLiteral("dataLoaded")));
    need(xmlReadValue(l.useMask, root, QStringLiteral("useMask")));
    need(xmlReadValue(l.pts, root, QStringLiteral("pts")));
    need(xmlReadValue(l.tpts, root, QStringLiteral("tpts")));

    int32_t numBoundSeg = 0;
    need(xmlReadValue(numBoundSeg, root, QStringLiteral("numBoundSeg")));
    // numTransBoundSeg is optional. When it is absent, the transformed outline is taken to be as
    // long as the plain one; when it is present, it must parse.
    int32_t numTrans = numBoundSeg;
    if (!root.firstChildElement(QStringLiteral("numTransBoundSeg")).isNull())
        need(xmlReadValue(numTrans, root, QStringLiteral("numTransBoundSeg")));
    // Outlines the layer already holds are dropped first, so a refused count leaves no old array
    // behind next to a count of 0.
    l.ptsBoundary.reset();
    l.transPtsBoundary.reset();
    l.numBoundSeg = 0;
    // Depends on pos having been read above; moving this block ahead of that read would measure
    // the limit from the old rectangle.
    const int64_t limit = boundSegLimit(l.pos);
    // Counts are checked before anything is allocated. Either count being out of range refuses the
    // file, even if the other is fine.
    if (numBoundSeg < 0 || numBoundSeg > limit || numTrans < 0 || numTrans > limit) {
        ok = false;
    } else if (numBoundSeg > 0) {
        l.ptsBoundary = newBoundSegs(numBoundSeg);
        // The transformed outline may have length 0 while the plain one has segments; at least one
        // slot is allocated so that the pointer is set in that case too.
        l.transPtsBoundary = newBoundSegs(std::max(numTrans, 1));
        if (!l.ptsBoundary || !l.transPtsBoundary) {
            // The two arrays are kept or dropped together: if either allocation fails, the other
            // is released and numBoundSeg stays 0.
            l.ptsBoundary.reset();
            l.transPtsBoundary.reset();
            ok = false;
        } else {
            // The counts are set only once both arrays exist, and they match the allocated lengths
            // handed to the list reader, which ignores surplus items.
            l.numBoundSeg = numBoundSeg;
            l.numTransBoundSeg = numTrans;
            need(xmlReadValue(l.ptsBoundary.get(), numBoundSeg, root, QStringLiteral("ptsBoundary")));
            need(xmlReadValue(l.transPtsBoundary.get(), numTrans, root, QStringLiteral("transPtsBoundary")));
        }
    }

    need(xmlReadValue(l.connectedBoundaryCache.polygon.pointRef, root,
                      QStringLiteral("connectedBoundaryCache.polygon.pointRef")));
    need(xmlReadValue(l.transformedConnectedBoundaryCache.polygon, root,
                      QStringLiteral("transformedConnectedBoundaryCache.polygon")));
    need(xmlReadValue(l.transformationForTransformedConnectedBoundaryCache, root,
                      QStringLiteral("transformationForTransformedConnectedBoundaryCache")));
    need(xmlReadValue(l.transformedConnectedBoundaryCache_ZoomX, root,
                      QStringLiteral("transformedConnectedBoundaryCache_ZoomX")));
    need(xmlReadValue(l.transformedConnectedBoundaryCache_ZoomY, root,
                      QStringLiteral("transformedConnectedBoundaryCache_ZoomY")));
    need(xmlReadValue(l.vmode, root, QStringLiteral("vmode")));
    need(xmlReadValue(l.type, root, QStringLiteral("type")));
    need(xmlReadValue(l.shiftx, root, QStringLiteral("shiftx")));
    need(xmlReadValue(l.shifty, root, QStringLiteral("shifty")));
    need(xmlReadValue(l.swapColor1, root, QStringLiteral("swapColor1")));
    need(xmlReadValue(l.swapColor2, root, QStringLiteral("swapColor2")));
    need(xmlReadValue(l.geometry, root, QStringLiteral("geometry")));
    need(xmlReadValue(l.freehandBorder, root, QStringLiteral("freehandBorder")));
    need(xmlReadValue(l.xBorder, root, QStringLiteral("xBorder")));
    need(xmlReadValue(l.tilex, root, QStringLiteral("tilex")));
    need(xmlReadValue(l.tiley, root, QStringLiteral("tiley")));
    need(xmlReadValue(l.tileOffx, root, QStringLiteral("tileOffx")));
    need(xmlReadValue(l.tileOffy, root, QStringLiteral("tileOffy")));
    need(xmlReadValue(l.useTiles, root, QStringLiteral("useTiles")));
    need(xmlReadValue(l.tileList, root, QStringLiteral("tileList")));
    need(xmlReadValue(l.drawDelimiterLines, root, QStringLiteral("drawDelimiterLines")));
    need(xmlReadBools(l.transColors, 256, root, QStringLiteral("transColors")));
    need(xmlReadBools(l.protectedColors, 256, root, QStringLiteral("protectedColors")));
    need(xmlReadValue(l.hidden, root, QStringLiteral("hidden")));
    need(xmlReadValue(l.isResizeable, root, QStringLiteral("isResizeable")));
    need(xmlReadValue(l.previewMode, root, QStringLiteral("previewMode")));
    need(xmlReadValue(l.doShowBorder, root, QStringLiteral("doShowBorder")));
    need(xmlReadValue(l.name, root, QStringLiteral("name")));
    need(xmlReadValue(l.filename, root, QStringLiteral("filename")));
    need(xmlReadValue(l.fgNum, root, QStringLiteral("fgNum")));
    need(xmlReadValue(l.bgNum, root, QStringLiteral("bgNum")));
    need(xmlReadColour(l.fgCol, root, QStringLiteral("fgCol")));
    need(xmlReadColour(l.bgCol, root, QStringLiteral("bgCol")));
    double ax = 1.0, ay = 1.0;
    need(xmlReadValue(ax, root, QStringLiteral("aspectX")));
    need(xmlReadValue(ay, root, QStringLiteral("aspectY")));
    // The column and row tables follow the canvas; they are rebuilt below.
    bool zoomPresent = false;
    int32_t zoomValue = 0;
    need(xmlReadIntPtr(zoomPresent, zoomValue, root, QStringLiteral("srcZoomX")));
    need(xmlReadIntPtr(zoomPresent, zoomValue, root, QStringLiteral("srcZoomY")));
    need(xmlReadValue(l.moved, root, QStringLiteral("moved")));
    // The checks below rely on values that were really read, so any failed read ends here.
    if (!ok)
        return false;

    // Values that index tables or divide.
    if (l.tilex < 1 || l.tiley < 1 || l.tilex > maxTilesPerAxis || l.tiley > maxTilesPerAxis ||
        int64_t(l.tilex) * l.tiley > maxTiles)
        return false;
    // A missing tileList element reads as an empty list without an error, so the list is created
    // here from the tile counts. A list that has entries must match exactly: tilex 3 and tiley 2
    // need 6 tiles.
    if (l.tileList.empty())
        l.resizeTileList(l.tilex, l.tiley);
    if (int64_t(l.tileList.size()) != int64_t(l.tilex) * l.tiley)
        return false;
    // -1: no colour-map entry (true-colour layers).
    if (l.fgNum < -1 || l.fgNum > 255 || l.bgNum < -1 || l.bgNum > 255)
        return false;
    // Written as a negated comparison so that a NaN, for which every comparison is false, would be
    // refused too.
    if (!(ax > 0) || !(ay > 0))
        return false;
    const QSize imageSize(l.imageBuf.width(), l.imageBuf.height());
    // A mask in use must exist and have the image's size. A saved mask of another size is only
    // discarded below and does not make the read fail.
    if (l.useMask && (l.mask.isNull() || l.mask.size() != imageSize))
        return false;
    if (!l.saveMask.isNull() && l.saveMask.size() != imageSize)
        l.saveMask = QImage();
    // Comes after the check that both ratios are positive.
    l.setAspect(ax, ay, false);
    // Applies a stored colour count to one image. An image that is not colour-mapped, or a file
    // without the element, passes unchanged; a count outside 1 to 256 refuses the file.
    auto colourCount = [&](KanvoxImage &img, const QString &name) {
        int32_t n = 0;
        if (img.type() != CMAP || root.firstChildElement(name).isNull())
            return true;
        if (!xmlReadValue(n, root, name) || n < 1 || n > 256)
            return false;
        // Only trailing entries that no pixel uses are dropped; a shorter
        // table stays as the image file gave it.
        return n >= img.numColors() || img.setNumColorsIfUnused(n);
    };
    if (!colourCount(l.imageBuf, QStringLiteral("numColors")))
        return false;
    // The second count is applied only when origBuf has pixel data of its own; if both buffers
    // report the same data, the first call has already dealt with it.
    if (l.origBuf.data() != l.imageBuf.data() && !colourCount(l.origBuf, QStringLiteral("origNumColors")))
        return false;
    return true;
}
