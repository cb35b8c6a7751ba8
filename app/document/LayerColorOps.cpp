// Colour tables, colour operations, colour marks, filters and contour
// kernels of the current layer.
#include "document/KanvoxDoc.h"

#include "core/MessageCatalog.h"
#include "core/WaitCursor.h"
#include "document/DocumentHost.h"
#include "image/ContourFilters.h"
#include "image/LayerFilter.h"

#include <algorithm>
#include <cstring>

namespace {

// Sort state shared by every layer of the process (GUI thread only).
int g_lastSortMode = -1;
// Direction of the next sort. It flips after each sort, and a change of mode sets it back to true.
bool g_sortOrder = true;

// Runs op on imageBuf, then on origBuf unless both share one record.
template <class F>
void onBothImages(Layer &l, F op)
{
    // The records are compared after the first run, so if op gave imageBuf a record of its own,
    // origBuf still gets its turn. Running op twice on a shared record would undo a swap. As op
    // may run twice, it must do the same both times, which rules out random choices.
    op(l.imageBuf);
    if (l.origBuf.data() != l.imageBuf.data())
        op(l.origBuf);
}

void commit(Layer &l)
{
    // Makes the working image the committed one. The clone gives origBuf its own record, so that
    // later previews in imageBuf leave the committed pixels alone.
    l.isResizeable = false;
    l.origBuf = l.imageBuf.clone();
}

bool isTrueColour(const KanvoxImage &image)
{
    return image.type() == TRUE_COL || image.type() == RGBA;
}

struct ColorOpEntry {
    int code;
    LayerChangeType undo;
    int inverse; // -1: the snapshot undoes it
};

// Most operations are their own inverse; 9 and 10 undo each other. Those that cannot be reversed
// by another operation have -1 and use ChangeLayerImage as their undo type.
constexpr ColorOpEntry colorOpTable[] = {
    {0, ColorOp0, 0},           {1, ColorOp1, 1},           {2, ColorOp2, 2},          {3, ColorOp3, 3},
    {4, ColorOp4, 4},           {5, ColorOp5, 5},           {6, ColorOp6, 6},          {7, ChangeLayerImage, -1},
    {8, ChangeLayerImage, -1},  {9, ColorOp9, 10},          {10, ColorOp10, 9},        {11, ColorOp11, 11},
    {12, ColorOp12, 12},        {13, ColorOp13, 13},        {14, ChangeLayerImage, -1}, {15, ChangeLayerImage, -1},
};

const ColorOpEntry *colorOpEntry(int code)
{
    // Searches by code and not by position, so the order of the table is free; an unknown code
    // gives null, which the callers have to handle.
    for (const ColorOpEntry &e : colorOpTable)
        if (e.code == code)
            return &e;
    return nullptr;
}

LayerFilterHost *filterHost(const Layer &l)
{
    // The cast is not checked at run time: imageOps must be null or really point to a
    // LayerFilterHost.
    return static_cast<LayerFilterHost *>(l.imageOps);
}

// The working image's table as it is.
struct TableCopy {
    QRgb colours[256] = {};
    int n = 0;
    explicit TableCopy(const KanvoxImage &img) : n(std::clamp(img.numColors(), 0, 256))
    {
        // Has to be taken before the table changes, since marksFollowColours compares the old
        // colours with the new ones.
        for (int i = 0; i < n; ++i)
            colours[i] = img.color(i);
    }
};

// After the table was reordered or merged, the transparent and protected
// marks follow their colours; an entry keeps any mark of an old entry of
// its colour.
void marksFollowColours(Layer &l, const TableCopy &old)
{
    if (l.imageBuf.type() != CMAP)
        return;
    // The new marks are built aside because the old ones are still being read; entries past the
    // new count end up as 0.
    uint8_t t[256] = {}, p[256] = {};
    const int m = std::clamp(l.imageBuf.numColors(), 0, 256);
    for (int j = 0; j < m; ++j) {
        // The top byte is ignored, so colours that differ in alpha alone count as equal. If the
        // old table is red, blue, red with marks 0, 0, 1 and merging leaves red, blue, then red
        // gets the larger of 0 and 1 and stays marked.
        const QRgb c = l.imageBuf.color(j) & 0xffffff;
        for (int i = 0; i < old.n; ++i) {
            if ((old.colours[i] & 0xffffff) != c)
                continue;
            t[j] = std::max(t[j], l.transColors[i]);
            p[j] = std::max(p[j], l.protectedColors[i]);
        }
    }
    std::memcpy(l.transColors, t, sizeof t);
    std::memcpy(l.protectedColors, p, sizeof p);
}

} // namespace

// ---- layer operations ----------------------------------------------------

void Layer::setColorCount(int n, bool preview)
{
    if (!valid)
        return;
    // The old count comes from the committed image, as an earlier preview may already have lowered
    // the one in imageBuf.
    const int c = origBuf.numColors();
    imageBuf.setNumColors(n);
    if (!preview) {
        isResizeable = false;
        // The marks of dropped entries are cleared, so they do not come back if the table grows
        // again: going from 16 to 10 clears 10 to 15. A preview leaves them alone, because it may
        // still be cancelled.
        for (int i = std::max(n, 0); i < std::min(c, 256); ++i)
            transColors[i] = protectedColors[i] = 0;
        origBuf = imageBuf.clone();
    }
    previewMode = preview;
}

void Layer::convertType(int type_, int n, int option, bool flag, bool preview)
{
    if (!valid)
        return;
    // Starts from the committed image each time, so a series of previews does not convert an
    // already converted result. If the copy cannot be made, the layer and its preview state stay
    // as they were.
    KanvoxImage copy;
    if (!copyCommitted(copy))
        return;
    imageBuf = copy;
    imageBuf.convertToType(type_, nullptr, n, option, flag, transColors);
    if (!preview)
        commit(*this);
    previewMode = preview;
}

void Layer::mapToColorTable(const QRgb *colours, int n, bool flag, bool preview)
{
    // An indexed image is mapped to the given colours directly; other types are first converted to
    // an indexed one, with the transparent marks taken into account by the conversion.
    if (imageBuf.type() == CMAP)
        imageBuf.mapToPalette(colours, n);
    else
        imageBuf.convertToType(CMAP, colours, n, 0, flag, transColors);
    if (!preview)
        commit(*this);
    previewMode = preview;
}

void Layer::remapPixels(const uint8_t *table, bool preview)
{
    if (!table)
        return;
    imageBuf.remapPixels(table);
    if (!preview) {
        isResizeable = false;
        // A shared record must not be remapped twice: with a table sending 1 to 2 and 2 to 3,
        // index 1 would end up as 3. origBuf is remapped itself instead of being replaced by a
        // clone.
        if (origBuf.data() != imageBuf.data())
            origBuf.remapPixels(table);
    }
    previewMode = preview;
}

void Layer::threshold(int t, bool preview)
{
    // The committed attributes are restored first, so each preview applies its threshold to the
    // original colours and not to those left by the previous one.
    copyImageAttributes(origBuf, imageBuf);
    imageBuf.thresholdColorTable(t);
    if (!preview) {
        isResizeable = false;
        // Equal colours are merged on commit alone. A preview changes just the table, which is why
        // finishColorPreview can take it back with tableOnly.
        copyImageAttributes(imageBuf, origBuf);
        onBothImages(*this, [](KanvoxImage &img) { img.mergeDuplicateColors(); });
    }
    previewMode = preview;
}

void Layer::setColorMapEntry(int index, QRgb colour)
{
    onBothImages(*this, [&](KanvoxImage &img) { img.setColor(index, colour); });
}

void Layer::usedColors(uint8_t *marks, int &count) const
{
    imageBuf.usedColors(marks, count);
}

void Layer::sortColors(int mode)
{
    isResizeable = false;
    // Sorting by the same mode again reverses the order: modes 2, 2, 3 run with true, false, true.
    // The state belongs to no layer, so sorting a second layer by the same mode is reversed too.
    if (mode != g_lastSortMode)
        g_sortOrder = true;
    g_lastSortMode = mode;
    // The reference and the direction are the same for both images, and the direction flips only
    // after both are sorted; otherwise their tables would no longer match.
    const int reference = fgNum;
    const TableCopy old(imageBuf);
    onBothImages(*this, [&](KanvoxImage &img) { img.sortColors(mode, reference, g_sortOrder); });
    marksFollowColours(*this, old);
    g_sortOrder = !g_sortOrder;
}

void Layer::sortColorsIfValid(int mode)
{
    if (valid)
        sortColors(mode);
}

void Layer::colorOp(int code, const uint8_t *marks)
{
    if (!valid)
        return;
    isResizeable = false;
    if (code == 15) {
        // Random exchanges: drawn once, so that both images get the same table.
        imageBuf.colorOperation(code, marks);
        // The table is handed over if the committed image is indexed and has as many entries;
        // otherwise origBuf keeps its own.
        if (origBuf.data() != imageBuf.data() && origBuf.type() == CMAP &&
            origBuf.numColors() == imageBuf.numColors())
            origBuf.setColorTable(imageBuf.colorTable(), imageBuf.numColors());
        return;
    }
    KanvoxImage::colorOperationOnBoth(imageBuf, origBuf, code, marks);
}

void Layer::swapColors(int i, int j)
{
    if (!valid)
        return;
    isResizeable = false;
    // Marks belong to colours here, not to positions, so they move along with the swap. Two
    // entries of equal colour both end up with the larger mark.
    const TableCopy old(imageBuf);
    onBothImages(*this, [&](KanvoxImage &img) { img.swapColors(i, j); });
    marksFollowColours(*this, old);
}

void Layer::stretchContrast()
{
    if (!valid)
        return;
    isResizeable = false;
    onBothImages(*this, [](KanvoxImage &img) { img.stretchContrast(); });
}

void Layer::gradeColors(int from, int to)
{
    if (!valid)
        return;
    isResizeable = false;
    onBothImages(*this, [&](KanvoxImage &img) { img.gradeColors(from, to); });
}

void Layer::makeColorsDistinct()
{
    if (!valid)
        return;
    isResizeable = false;
    onBothImages(*this, [](KanvoxImage &img) { img.makeColorsDistinct(); });
}

void Layer::applyFilter(int x, int y, int w, int h, uint32_t op, int32_t fg, int32_t bg, int32_t penX, int32_t penY,
                        int32_t value, bool flag1, bool flag2, bool flag3)
{
    isResizeable = false;
    // The filter works on imageBuf in place and is told the protected colours and whether the
    // layer is tiled. There is no preview: the result is committed by the clone that follows.
    layerFilter(filterHost(*this), imageBuf, x, y, w, h, protectedColors, useTiles, op, fg, bg, penX, penY, value,
                flag1, flag2, flag3);
    origBuf = imageBuf.clone();
}

void Layer::applyFilterToImage(uint32_t op, int32_t fg, int32_t bg, int32_t penX, int32_t penY, int32_t value,
                               bool flag1, bool flag2, bool flag3)
{
    applyFilter(0, 0, imageBuf.width(), imageBuf.height(), op, fg, bg, penX, penY, value, flag1, flag2, flag3);
}

void Layer::contourAverage(int x, int y, int w, int h, int ellipse, double a, double b, int count1, int count2)
{
    isResizeable = false;
    // The image type picks the kernel. The rectangle, ellipse, a and b matter just for an indexed
    // image with both counts at 1 or below; the other kernels are not given them.
    switch (imageBuf.type()) {
    case TRUE_COL:
        contourAverageTrueColor(imageBuf, useTiles, count1, count2);
        break;
    case RGBA:
        contourAverageRgba(imageBuf, useTiles, count1, count2);
        break;
    case CMAP:
        if (count1 > 1 || count2 > 1)
            contourMajorityIndexed(imageBuf, protectedColors, useTiles, count1, count2);
        else
            contourFilterIndexed(imageBuf, x, y, w, h, protectedColors, useTiles, ellipse, a, b);
        break;
    default:
        break;
    }
    origBuf = imageBuf.clone();
}

void Layer::contourAverageImage(int count1, int count2)
{
    // Covers the whole image and passes zero for ellipse, a and b, so an indexed image with counts
    // up to 1 gets contourFilterIndexed with those zeros.
    contourAverage(0, 0, imageBuf.width(), imageBuf.height(), 0, 0, 0, count1, count2);
}

void Layer::despeckle(int a, int b)
{
    despeckleRect(0, 0, imageBuf.width(), imageBuf.height(), a, b);
}

void Layer::despeckleRect(int x, int y, int w, int h, int a, int b)
{
    // The kernel handles indexed images; for other types the function leaves before the layer is
    // touched.
    if (imageBuf.type() != CMAP)
        return;
    isResizeable = false;
    despeckleIndexed(imageBuf, x, y, w, h, protectedColors, useTiles, a, b);
    origBuf = imageBuf.clone();
}

void Layer::contourOp(int colour, int direction, int s1, int s2, int s3, bool flag1, bool flag2, bool flag3,
                      bool flag4, bool flag5)
{
    // With both sizes zero there is nothing to do, and returning here saves the clone and keeps
    // the layer resizeable.
    if (s1 == 0 && s2 == 0)
        return;
    isResizeable = false;
    // With flag5 the kernel is repeated as often as the larger size says, each run working on the
    // result of the last and getting the full sizes: s1 2 and s2 3 give three runs. Without it,
    // one call does all.
    const int runs = flag5 ? std::max(s1, s2) : 1;
    for (int i = 0; i < runs; ++i)
        contourGrow(imageBuf, colour, uint8_t(direction), protectedColors, s1, s2, s3, useTiles, flag1, flag2, flag3,
                    flag4, flag5);
    origBuf = imageBuf.clone();
}

void Layer::contourOp2(int a, int b, int c, bool d, int e, bool f, bool g, int count1, int count2)
{
    // The counts play the part of the sizes in contourOp: both zero means no change and no new
    // committed image.
    if (count1 == 0 && count2 == 0)
        return;
    isResizeable = false;
    contourAround(imageBuf, a, b, c, d, uint8_t(e), f, protectedColors, useTiles, g, count1, count2);
    origBuf = imageBuf.clone();
}

void Layer::contourFilterA(int index)
{
    isResizeable = false;
    contourRemove(imageBuf, index, protectedColors, useTiles);
    origBuf = imageBuf.clone();
}

void Layer::contourFilterB(int index)
{
    isResizeable = false;
    contourPrune(imageBuf, index, protectedColors, useTiles);
    origBuf = imageBuf.clone();
}

void Layer::contourFilterC(int index)
{
    isResizeable = false;
    // Unlike the two filters above, this kernel is given neither the protected marks nor the
    // tiling, so it cannot take account of them.
    contourThin(imageBuf, index);
    origBuf = imageBuf.clone();
}

// ---- document commands ---------------------------------------------------
// Those that may take seconds on a large design show the wait cursor.

void KanvoxDoc::refreshUnlessMain()
{
    if (currentLayer() != mainLayer)
        refreshLayer();
}

void KanvoxDoc::setColorCountOfCurrentLayer(int n, int option, bool flag, bool preview)
{
    WaitCursor wait;
    Layer *l = currentLayer();
    if (!l)
        return;
    // An indexed image needs just a new count, and option and flag are then unused; other types
    // are converted to an indexed one with n colours.
    if (l->imageBuf.type() == CMAP)
        l->setColorCount(n, preview);
    else
        l->convertType(CMAP, n, option, flag, preview);
    emit layerChanged(l);
    refreshUnlessMain();
}

void KanvoxDoc::convertCurrentLayer(int type, bool flag)
{
    WaitCursor wait;
    Layer *l = currentLayer();
    if (!l)
        return;
    l->convertType(type, 256, 0, flag, false);
    emit layerChanged(l);
    refreshUnlessMain();
}

void KanvoxDoc::mapCurrentLayerToColorTable(const QRgb *colours, int n, bool flag, bool preview)
{
    WaitCursor wait;
    Layer *l = currentLayer();
    // An empty table is refused before anything changes, as no pixel could be mapped to it.
    if (!l || !colours || n == 0)
        return;
    l->mapToColorTable(colours, n, flag, preview);
    emit layerChanged(l);
    refreshUnlessMain();
}

void KanvoxDoc::setNumColorsIfUnused(int n)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    l->setNumColorsIfUnused(n);
    emit layerChanged(l);
    refreshUnlessMain();
}

void KanvoxDoc::commitCurrentLayer()
{
    Layer *l = currentLayer();
    if (!l)
        return;
    // Makes whatever imageBuf shows now permanent, including a running preview, and ends the
    // preview state.
    commit(*l);
    l->previewMode = false;
    emit layerChanged(l);
    refreshUnlessMain();
}

bool KanvoxDoc::finishColorPreview(bool tableOnly, bool notify)
{
    Layer *l = currentLayer();
    if (!l)
        return true;
    // Two ways back from a preview: if it changed just the table, copying the committed attributes
    // is enough and the pixels stay; otherwise cancelPreview has to restore the image. False means
    // that this failed, and then nothing is announced. Having no layer counts as success.
    if (tableOnly)
        copyImageAttributes(l->origBuf, l->imageBuf);
    else if (!l->cancelPreview())
        return false;
    if (notify) {
        emit layerChanged(l);
        refreshUnlessMain();
    }
    return true;
}

void KanvoxDoc::thresholdCurrentLayer(int t, bool preview)
{
    WaitCursor wait;
    Layer *l = currentLayer();
    if (!l)
        return;
    l->threshold(t, preview);
    emit layerChanged(l);
    refreshUnlessMain();
}

void KanvoxDoc::compactColors()
{
    Layer *l = currentLayer();
    if (!l || !l->valid)
        return;
    // The marks follow their entries: from[new] is the old index.
    uint8_t from[256];
    // Starts as the identity, so entries that compactColors does not write keep their own index.
    for (int i = 0; i < 256; ++i)
        from[i] = uint8_t(i);
    // Read before compacting, because the marks are to be moved only for an image that was
    // indexed.
    const bool indexed = l->imageBuf.type() == CMAP;
    l->imageBuf.compactColors(from);
    if (l->origBuf.data() != l->imageBuf.data())
        l->origBuf.compactColors();
    if (indexed) {
        uint8_t t[256] = {}, p[256] = {};
        for (int j = 0; j < std::clamp(l->imageBuf.numColors(), 0, 256); ++j) {
            // If entry 1 of four is dropped, from begins 0, 2, 3, so the marks of old entry 2 move
            // to 1 and those of 3 to 2. Separate arrays are needed because the old marks are still
            // being read; the rest become 0.
            t[j] = l->transColors[from[j]];
            p[j] = l->protectedColors[from[j]];
        }
        std::memcpy(l->transColors, t, sizeof t);
        std::memcpy(l->protectedColors, p, sizeof p);
    }
    emit layerChanged(l);
}

void KanvoxDoc::mergeEqualColors()
{
    Layer *l = currentLayer();
    if (!l || !l->valid)
        return;
    // The old table must be copied before the merge, as the dropped entries may carry marks that
    // the remaining ones have to take over.
    const TableCopy old(l->imageBuf);
    onBothImages(*l, [](KanvoxImage &img) { img.mergeDuplicateColors(); });
    marksFollowColours(*l, old);
    emit layerChanged(l);
}

void KanvoxDoc::sortColors(int mode)
{
    Layer *l = currentLayer();
    if (!l || l->imageBuf.type() != CMAP)
        return;
    // The undo step comes before the change, so that it can capture the old state; the other
    // commands with an undo step keep to the same order.
    putUndoStack(ChangeLayerImage);
    l->sortColorsIfValid(mode);
    // The reference colour ranks first in the normal order.
    if (mode == 4)
        l->fgNum = 0;
    emit layerChanged(l);
    refreshUnlessMain();
}

LayerChangeType KanvoxDoc::colorOpUndoType(int code)
{
    const ColorOpEntry *e = colorOpEntry(code);
    // Unknown codes fall back to the type for a change of the whole image.
    return e ? e->undo : ChangeLayerImage;
}

int KanvoxDoc::colorOpInverse(int code)
{
    const ColorOpEntry *e = colorOpEntry(code);
    // -1 also covers unknown codes, so a caller can treat it as "no inverse operation" in either
    // case.
    return e ? e->inverse : -1;
}

void KanvoxDoc::colorOp(int code)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    // Code 15 exchanges table entries, which a true-colour image does not use; it is refused
    // before an undo step is put. The other codes are allowed for such images.
    if (code == 15 && isTrueColour(l->imageBuf)) {
        if (app)
            app->beep();
        return;
    }
    // The snapshot and the change go over every pixel of the layer.
    WaitCursor wait;
    putUndoStack(colorOpUndoType(code));
    if (!colorOpEntry(code))
        return;
    // The protected marks are passed along so that the operation can take them into account.
    l->colorOp(code, l->protectedColors);
    emit layerChanged(l);
    refreshUnlessMain();
}

void KanvoxDoc::swapColors(int i, int j)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    if (isTrueColour(l->imageBuf)) {
        if (app)
            app->beep();
        return;
    }
    // Both indices are stored before the undo step is announced, so that they can be read from the
    // layer when it is recorded.
    l->swapColor1 = i;
    l->swapColor2 = j;
    putUndoStack(SwapColors);
    l->swapColors(i, j);
    emit layerChanged(l);
    refreshUnlessMain();
}

void KanvoxDoc::stretchContrast()
{
    WaitCursor wait;
    Layer *l = currentLayer();
    if (!l)
        return;
    putUndoStack(ChangeLayerImage);
    l->stretchContrast();
    emit layerChanged(l);
    refreshUnlessMain();
}

void KanvoxDoc::gradeColors(int from, int to)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    putUndoStack(ChangeLayerImage);
    l->gradeColors(from, to);
    emit layerChanged(l);
    refreshUnlessMain();
}

void KanvoxDoc::makeColorsDistinct()
{
    Layer *l = currentLayer();
    if (!l)
        return;
    putUndoStack(ChangeColorTable);
    l->makeColorsDistinct();
    emit layerChanged(l);
    refreshUnlessMain();
}

// ---- colour marks --------------------------------------------------------

void KanvoxDoc::setColorTransparent(int index, int value)
{
    Layer *l = currentLayer();
    // The mark arrays have 256 entries, so the index is checked against that and not against the
    // number of colours in use.
    if (!l || index < 0 || index > 255)
        return;
    l->transColors[index] = uint8_t(value);
    emit transProtColorsChanged();
    emit transProtColorChanged(index);
    refreshLayer();
}

void KanvoxDoc::setColorProtected(int index, int value)
{
    Layer *l = currentLayer();
    if (!l || index < 0 || index > 255)
        return;
    l->protectedColors[index] = uint8_t(value);
    emit transProtColorsChanged();
    emit transProtColorChanged(index);
    refreshLayer();
}

void KanvoxDoc::setTransparentColors(const uint8_t *marks)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    l->setTransColors(marks);
    emit transProtColorsChanged();
    refreshLayer();
}

void KanvoxDoc::setProtectedColors(const uint8_t *marks)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    l->setProtectedColors(marks);
    refreshLayer();
}

namespace {

// Each mark announced with its old value, then changed; one undo step.
template <class Announce>
int changeMarks(Layer &l, uint8_t *marks, bool invert, Announce announce)
{
    // Each table entry is announced, changed or not, so the count returned matches the
    // announcements made. The callers pass it to putMultistepUndo afterwards: 16 colours give 16
    // single steps, then a group of 16.
    const int n = std::clamp(l.imageBuf.numColors(), 0, 256);
    for (int i = 0; i < n; ++i) {
        // The announcement has to come before the assignment, or the old mark would be lost for
        // undo.
        announce(marks[i] != 0, i);
        // Any non-zero byte is a set mark.
        marks[i] = invert ? uint8_t(marks[i] == 0) : 0;
    }
    return n;
}

} // namespace

void KanvoxDoc::invertTransparentColors()
{
    Layer *l = currentLayer();
    if (!l || l->imageBuf.type() != CMAP)
        return;
    // The group is closed after the single steps and before layerChanged, so the undo record is
    // complete when receivers react.
    const int n = changeMarks(*l, l->transColors, true, [this](bool on, int i) { emit putColorTransparentUndo(on, i); });
    emit putMultistepUndo(n);
    emit layerChanged(l);
    refreshLayer();
}

void KanvoxDoc::clearTransparentColors()
{
    Layer *l = currentLayer();
    if (!l || l->imageBuf.type() != CMAP)
        return;
    const int n = changeMarks(*l, l->transColors, false, [this](bool on, int i) { emit putColorTransparentUndo(on, i); });
    emit putMultistepUndo(n);
    emit layerChanged(l);
    refreshLayer();
}

void KanvoxDoc::invertProtectedColors()
{
    Layer *l = currentLayer();
    if (!l || l->imageBuf.type() != CMAP)
        return;
    const int n =
        changeMarks(*l, l->protectedColors, true, [this](bool on, int i) { emit putColorProtectedUndo(on, i); });
    emit putMultistepUndo(n);
    emit layerChanged(l);
    refreshUnlessMain();
}

void KanvoxDoc::clearProtectedColors()
{
    Layer *l = currentLayer();
    if (!l || l->imageBuf.type() != CMAP)
        return;
    const int n =
        changeMarks(*l, l->protectedColors, false, [this](bool on, int i) { emit putColorProtectedUndo(on, i); });
    emit putMultistepUndo(n);
    emit layerChanged(l);
    refreshUnlessMain();
}

// ---- filters and contours ------------------------------------------------

void KanvoxDoc::applyLayerFilter(uint32_t op, int32_t fg, int32_t bg, int32_t penX, int32_t penY, int32_t value,
                                 bool flag1, bool flag2, bool flag3)
{
    WaitCursor wait;
    Layer *l = currentLayer();
    if (!l)
        return;
    // Goes over the whole image. Neither this command nor the contour commands below put an undo
    // step themselves.
    l->applyFilterToImage(op, fg, bg, penX, penY, value, flag1, flag2, flag3);
    refreshLayer();
}

void KanvoxDoc::contourAverage(int count1, int count2)
{
    WaitCursor wait;
    if (Layer *l = currentLayer()) {
        l->contourAverageImage(count1, count2);
        refreshLayer();
    }
}

void KanvoxDoc::contourDespeckle(int a, int b)
{
    WaitCursor wait;
    if (Layer *l = currentLayer()) {
        l->despeckle(a, b);
        refreshLayer();
    }
}

void KanvoxDoc::contourOp(int colour, int direction, int s1, int s2, int s3, bool flag1, bool flag2, bool flag3,
                          bool flag4, bool flag5)
{
    WaitCursor wait;
    if (Layer *l = currentLayer()) {
        l->contourOp(colour, direction, s1, s2, s3, flag1, flag2, flag3, flag4, flag5);
        refreshLayer();
    }
}

void KanvoxDoc::contourOp2(int a, int b, int c, bool d, int e, bool f, bool g, int count1, int count2)
{
    WaitCursor wait;
    if (Layer *l = currentLayer()) {
        l->contourOp2(a, b, c, d, e, f, g, count1, count2);
        refreshLayer();
    }
}

void KanvoxDoc::contourFilterA(int index)
{
    WaitCursor wait;
    if (Layer *l = currentLayer()) {
        l->contourFilterA(index);
        refreshLayer();
    }
}

void KanvoxDoc::contourFilterB(int index)
{
    WaitCursor wait;
    if (Layer *l = currentLayer()) {
        l->contourFilterB(index);
        refreshLayer();
    }
}

void KanvoxDoc::contourFilterC(int index)
{
    WaitCursor wait;
    if (Layer *l = currentLayer()) {
        l->contourFilterC(index);
        refreshLayer();
    }
}

// ---- main layer ----------------------------------------------------------

bool KanvoxDoc::restoreMainLayer(Layer *layer)
{
    // Refuses a layer of another type, a full list and a layer already in it. On false nothing has
    // changed, and the layer is still the caller's to deal with.
    if (!layer || layer->type != MainLayer || count >= maxLayers || containsLayer(layer))
        return false;
    // Moves from the top down so that no pointer is overwritten before it has been copied: with
    // three layers, 2 goes to 3, then 1 to 2 and 0 to 1.
    for (int i = count; i > 0; --i)
        layers[i] = layers[i - 1];
    ++count;
    layers[0] = layer;
    mainLayer = layer;
    layer->useMask = false;
    // The former main layer, now at index 1, becomes the current one and turns into a selection
    // layer. The signals follow once the list, the main layer and the index agree.
    currentIndex = 1;
    if (Layer *old = layers[1])
        old->setTypeAndName(SelectionLayer);
    emit mainLayerChanged();
    emit layerChanged(layers[1]);
    emit newLayerSig(layers[1]);
    return true;
}

void KanvoxDoc::setMainLayerTilesEnabled(bool enabled)
{
    if (!mainLayer)
        return;
    // A single tile has nothing to repeat, so a 1 by 1 layout turns tiling off whatever was asked.
    // The signal carries this corrected value, not the one passed in.
    if (mainLayer->tilex == 1 && mainLayer->tiley == 1)
        enabled = false;
    mainLayer->useTiles = enabled;
    emit tilesEnabledSig(mainLayer, enabled);
    mainLayer->updatePos();
    emit layerChanged(mainLayer);
    emit mainLayerChanged();
}
