/*
 * Turns a menu id into a change of the current layer's size or shape. run looks the id up in a
 * table of ranges, derives a factor or variant from its distance to the range's first id, tests
 * the side limits and then the memory, and only after that calls the document method that does the
 * work. The repeat search goes its own way: findRepeat measures the layer and hands the size to
 * applyRepeatSize, which beeps, makes a selection or cuts the layer. All of it works on the
 * document reached through the context c.
 */
#include "mainwindow/commands/GeometryCommands.h"

#include "core/MemoryBudget.h"
#include "core/OutOfMemoryWarning.h"
#include "core/WaitCursor.h"
#include "document/KanvoxDoc.h"
#include "image/KanvoxImage.h"
#include "mainwindow/RepeatSearch.h"
#include "tools/DialogResize.h"
#include "tools/DrawToolBar.h"
#include "tools/ToolsCtrl.h"

#include <kplatform.h>

#include <QAction>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The widest or highest layer a duplicate, multiply or scale may make.
constexpr int64_t kMaxLayerSide = 262140;

enum class Geometry { DuplicateX, DuplicateY, MultiplyX, MultiplyY, Scale, Shrink, HalveX, HalveY, ShrinkX,
                      ShrinkY, MirrorDiagonal, AddBorder };

// One run of consecutive ids that share a kind, both ends included. Ids in the gaps, such as 114
// or 305, belong to no row, and run answers false for them without a beep.
struct GeometryRow {
    int firstId, lastId;
    Geometry kind;
    // The factor or divisor of the first id (multiply: id - base).
    int factor;
};

// The distance of an id from firstId is the step. Id 99 is step 2 of its row, so it multiplies the
// height by 2 + 2 = 4. The step also indexes the method arrays of Scale and Shrink (three entries)
// and kBorderSides (five), so a longer range there needs longer arrays.
const GeometryRow kGeometryRows[] = {
    {44, 53, Geometry::DuplicateX, 2},      {54, 63, Geometry::DuplicateY, 2},
    {88, 96, Geometry::MultiplyX, 2},       {97, 105, Geometry::MultiplyY, 2},
    {106, 108, Geometry::Scale, 2},         {109, 111, Geometry::Shrink, 2},
    {112, 112, Geometry::HalveX, 2},        {113, 113, Geometry::HalveY, 2},
    {116, 116, Geometry::ShrinkX, 2},       {117, 117, Geometry::ShrinkY, 2},
    {300, 303, Geometry::MirrorDiagonal, 0}, {310, 314, Geometry::AddBorder, 0},
};

// The sides of the border commands 310 to 314: left, right, top, bottom, all.
const int kBorderSides[] = {1, 2, 4, 8, 15};

// The edges are inclusive, hence the + 1: left 0 and right 99 make 100 pixels.
int layerWidth(const Layer* l)
{
    return l->pos.right() - l->pos.left() + 1;
}

int layerHeight(const Layer* l)
{
    return l->pos.bottom() - l->pos.top() + 1;
}

// The product is taken in 64 bits so that it cannot wrap before the comparison. At three times, a
// side of 87380 gives exactly 262140 and passes, while 87381 gives 262143 and is refused.
bool fits(int64_t n, int side)
{
    return n * int64_t(side) <= kMaxLayerSide;
}

// Bytes of a layer at fx times its width and fy times its height, with its
// committed copy.
int64_t grownBytes(const Layer* l, int fx, int fy)
{
    // Measures the image buffer, whereas the side limits in run measure pos. The casts come before
    // the products, so a large picture is not multiplied in int.
    return l->bytesAtSize(int64_t(l->imageBuf.width()) * fx, int64_t(l->imageBuf.height()) * fy, true);
}

// The most a growth command holds at once beside the layer it starts from;
// 0 for the commands that do not grow.
int64_t growthBytes(const Layer* l, Geometry kind, int factor)
{
    // A duplicate counts as two whatever the factor says, because its ids choose a variant: id 50
    // arrives here with 2 + 6 = 8.
    switch (kind) {
    case Geometry::DuplicateX:
        return grownBytes(l, 2, 1);
    case Geometry::DuplicateY:
        return grownBytes(l, 1, 2);
    case Geometry::MultiplyX:
        return grownBytes(l, factor, 1);
    case Geometry::MultiplyY:
        return grownBytes(l, 1, factor);
    case Geometry::Scale: {
        // Four times is twice done twice: the middle picture lives while
        // the last is made.
        const int64_t last = grownBytes(l, factor, factor);
        // For a layer of 100 x 50, id 108 counts 400 x 200 plus the 200 x 100 in between. Id 107
        // makes its result in one go and has no middle. A negative size on either side becomes -1
        // rather than being added, which could hide it in a plausible sum.
        const int64_t middle = factor == 4 ? grownBytes(l, 2, 2) : 0;
        return last < 0 || middle < 0 ? -1 : last + middle;
    }
    case Geometry::MirrorDiagonal: {
        // The square the layer becomes, with its committed copy, and the
        // mask a floating layer is given for it; a square is mirrored
        // where it is.
        const int64_t w = layerWidth(l), h = layerHeight(l), n = std::max(w, h);
        if (w == h)
            return 0;
        const int64_t square = l->bytesAtSize(n, n, true);
        if (square < 0)
            return -1;
        // A mask is counted for a layer other than the main one that has none in use. Its rows
        // hold one bit per pixel, rounded up to 32-bit words: 300 x 200 becomes a square of 300,
        // so (300 + 31) / 32 = 10 words, 40 bytes a row, 12000 in all.
        const bool newMask = l->type != MainLayer && !(l->useMask && !l->mask.isNull());
        return square + (newMask ? (n + 31) / 32 * 4 * n : 0);
    }
    default:
        return 0;
    }
}

} // namespace

GeometryCommands::GeometryCommands(const CommandContext& context) : c(context)
{
}

bool GeometryCommands::run(int id)
{
    // Id 4 has no row in the table. It reports true even when reduceToContent leaves early.
    if (id == 4) {
        reduceToContent();
        return true;
    }
    const GeometryRow* found = rowOfId(kGeometryRows, id);
    if (!found)
        return false;
    const GeometryRow& row = *found;
    KanvoxDoc* doc = c.parts.document;
    const Layer* layer = doc->currentLayer();
    const int w = layerWidth(layer), h = layerHeight(layer);
    const int step = id - row.firstId;
    bool ok = true;
    // First pass: only decides whether the result's sides are allowed. The document's geometry
    // methods are called in the second switch, after both refusals.
    switch (row.kind) {
    case Geometry::DuplicateX:
        ok = fits(2, w);
        break;
    case Geometry::DuplicateY:
        ok = fits(2, h);
        break;
    case Geometry::MultiplyX:
        c.parts.tools->reactivateCurrentTool();
        ok = fits(row.factor + step, w);
        break;
    case Geometry::MultiplyY:
        c.parts.tools->reactivateCurrentTool();
        ok = fits(row.factor + step, h);
        break;
    case Geometry::Scale:
        ok = fits(row.factor + step, w) && fits(row.factor + step, h);
        break;
    case Geometry::Shrink:
        // Each side needs at least as many pixels as the divisor, so that one pixel remains: id
        // 111 divides by 4 and refuses a side of 3.
        ok = w >= row.factor + step && h >= row.factor + step;
        break;
    case Geometry::HalveX:
    case Geometry::ShrinkX:
        ok = w >= 2;
        break;
    case Geometry::HalveY:
    case Geometry::ShrinkY:
        ok = h >= 2;
        break;
    case Geometry::MirrorDiagonal:
    case Geometry::AddBorder:
        break;
    }
    if (!ok) {
        c.calls.beep();
        return false;
    }
    // A result the machine cannot give is refused before anything is
    // allocated for it.
    const int64_t needed = growthBytes(layer, row.kind, row.factor + step);
    // Zero means nothing to reserve and skips the question. The -1 of a failed size is not zero,
    // so it is still put to the budget.
    if (needed != 0 && !memorybudget::fits(needed)) {
        showOutOfMemoryWarning(c.panels.layerOwner);
        return false;
    }
    WaitCursor wait;
    switch (row.kind) {
    case Geometry::DuplicateX:
    case Geometry::DuplicateY:
        doc->duplicateCurrentLayer(id);
        break;
    case Geometry::MultiplyX:
        doc->multiplyXCurrentLayer(row.factor + step);
        break;
    case Geometry::MultiplyY:
        doc->multiplyYCurrentLayer(row.factor + step);
        break;
    case Geometry::Scale: {
        // Indexed by the step, so the order must follow the ids: 106 twice, 107 three times, 108
        // four times.
        void (KanvoxDoc::*const scale[])() = {&KanvoxDoc::scale2xCurrentLayer, &KanvoxDoc::scale3xCurrentLayer,
                                              &KanvoxDoc::scale4xCurrentLayer};
        (doc->*scale[step])();
        break;
    }
    case Geometry::Shrink: {
        void (KanvoxDoc::*const shrink[])() = {&KanvoxDoc::shrink2xCurrentLayer, &KanvoxDoc::shrink3xCurrentLayer,
                                               &KanvoxDoc::shrink4xCurrentLayer};
        (doc->*shrink[step])();
        break;
    }
    case Geometry::HalveX:
    case Geometry::HalveY:
        doc->halveCurrentLayer(id);
        break;
    case Geometry::ShrinkX:
    case Geometry::ShrinkY:
        doc->shrinkCurrentLayer(id);
        break;
    case Geometry::MirrorDiagonal:
        doc->mirrorDiagonalCurrentLayer(step);
        break;
    case Geometry::AddBorder:
        // The step picks the side value: id 312 is step 2 and passes 4, the top.
        doc->addBorderFromSelection(kBorderSides[step]);
        break;
    }
    return true;
}

// The current layer loses its border of one colour; the main layer is
// trimmed through a selection over all of it, which then becomes the main
// layer.
void GeometryCommands::reduceToContent()
{
    KanvoxDoc* doc = c.parts.document;
    Layer* layer = doc->currentLayer();
    const bool wasMain = layer->type == MainLayer;
    if (wasMain) {
        if (layer->useTiles)
            return;
        // The selection starts at 0, 0 and covers the whole main layer, so that the trimming below
        // has a floating layer to work on. If it cannot be made, nothing has been put on the undo
        // stack yet.
        const int w = layerWidth(layer), h = layerHeight(layer);
        if (!doc->createLayerFromArea(0, 0, w, h, SelectionLayer, Layer::RectangleG, false))
            return;
        doc->emitLayerChanged(true, false);
        doc->refreshRect(QRect(0, 0, w, h));
    }
    // The undo step is stored before the trim, while the image still has its border.
    doc->putUndoStack(ChangeLayerImage);
    doc->reduceSelBorder();
    if (wasMain)
        doc->selectionToMainLayer();
}

void GeometryCommands::showResizeDialog(int mode)
{
    if (c.calls.refusedWhileProtected())
        return;
    Layer* layer = c.parts.document->currentLayer();
    DialogResize* dialog = c.panels.resizeDlg;
    if (!layer || !dialog)
        return;
    dialog->ShowDialog(layer);
    dialog->setDialogMode(mode);
    c.panels.toolBar->selectTool(c.panels.transformTool, true);
}

// Both searches start from the full size and replace it only when they could run. An image that
// gridOf or distanceOf turns down therefore ends like one without a repeat: applyRepeatSize sees
// the unchanged size and beeps.
void GeometryCommands::findRepeat(bool exact)
{
    KanvoxDoc* doc = c.parts.document;
    doc->applyCurrentLayerResize(true);
    WaitCursor wait;
    if (c.panels.repeatModeAction)
        c.panels.repeatModeAction->setChecked(false);
    Layer* layer = doc->currentLayer();
    if (!layer)
        return;
    const KanvoxImage& image = layer->imageBuf;
    // The smaller of the layer's place and its buffer, so that the grid never reaches past the
    // pixels there are.
    const int width = std::min(layer->pos.width(), image.width());
    const int height = std::min(layer->pos.height(), image.height());
    std::vector<uint8_t> scratch;
    repeatsearch::PixelGrid grid;
    QSize found(width, height);
    if (repeatsearch::gridOf(image, width, height, scratch, grid)) {
        if (exact) {
            found = repeatsearch::findExactRepeat(grid);
        } else {
            std::vector<uint16_t> table;
            repeatsearch::PixelDistance distance;
            if (repeatsearch::distanceOf(image, table, distance)) {
                QElapsedTimer timer;
                // Both functions hold the timer by reference, so the clock must not outlive this
                // block.
                const repeatsearch::SearchClock clock{[&timer] { timer.start(); },
                                                      [&timer] { return int64_t(timer.elapsed()); }};
                found = repeatsearch::findApproximateRepeat(grid, distance, clock, [] { return kp_rand(); });
            }
        }
    }
    // The normal cursor returns before the result is applied.
    wait.restore();
    applyRepeatSize(found.width(), found.height(), width, height);
}

void GeometryCommands::applyRepeatSize(int repX, int repY, int width, int height)
{
    KanvoxDoc* doc = c.parts.document;
    // One shorter side is enough to go on: 100 x 300 found in 400 x 300 is a result.
    if (repX == width && repY == height) {
        c.calls.beep();
        return;
    }
    Layer* layer = doc->currentLayer();
    if (layer->type == MainLayer) {
        if (!doc->createLayerFromArea(0, 0, repX, repY, SelectionLayer, Layer::RectangleG, false))
            return;
        // A new layer is recorded after it exists; the cut below is recorded before it changes the
        // layer.
        doc->putUndoStack(CreateLayer);
        doc->emitLayerChanged(true, false);
        doc->refreshRect(QRect(0, 0, repX, repY));
        return;
    }
    doc->putUndoStackForLayer(layer, ResizeLayer);
    layer->beginTransform(QPolygon());
    layer->resizeCanvas(repX, repY, 0, 4);
    layer->resetTransform();
    layer->setMoved();
    doc->emitLayerChanged(true, false);
    doc->refreshLayer();
}
