/*
 * Inserts or removes columns or rows of pixels in the current layer, either straight across at one
 * position, along a path clicked or dragged with the mouse, or along a colour path found by a
 * search. The two check boxes of the dialog choose the mode, and the mouse handlers turn view
 * coordinates into firstX, firstY, secondX, secondY and the point list path. Mouse input and the
 * dialog's OK signal meet in doAction, which selects layer 0 and goes to doActionPoint or
 * doActionVector. A path has to be closed by finishPath before it is cut, and pathActive tells
 * whether that is still to be done. The mouse handlers and the drawing work only while the current
 * layer is the document's main layer.
 */
#include "tools/InsertRemovePixelsTool.h"
#include "core/WaitCursor.h"

#include "document/KanvoxBrushList.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "tools/InsertRemovePixels.h"
#include "engine/DrawOpSet.h"
#include "tools/ToolHost.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Whether an image of w x h pixels of this depth can be made at all.
bool canAllocate(int w, int h, int depth)
{
    // Depths other than 8 and 24 are counted as RGBA. The height is widened to 64 bits so that the
    // product for a large image does not overflow an int.
    const int64_t bytes = KanvoxImageData::bytesPerLineFor(depth == 8 ? CMAP : depth == 24 ? TRUE_COL : RGBA, w) *
                          int64_t(h);
    if (bytes <= 0)
        return false;
    // This is only a probe: the block is freed at once and nothing is reserved, so a later
    // allocation can still fail. The nothrow form gives null instead of an exception.
    uint8_t *p = new (std::nothrow) uint8_t[size_t(bytes)];
    delete[] p;
    return p != nullptr;
}

} // namespace

// Takes a dialog that already exists by wrapping it in a maker that returns it. A null dialog
// becomes an empty maker, which the delegated constructor rejects.
InsertRemovePixelsTool::InsertRemovePixelsTool(ToolWindow *app_, int kind, DrawOpSet *drawOps_, KanvoxDoc *doc_,
                                               InsertRemovePixelsDialog *dialog_, PropObject *props)
    : InsertRemovePixelsTool(app_, kind, drawOps_, doc_,
                             dialog_ ? std::function<InsertRemovePixelsDialog *()>([dialog_] { return dialog_; })
                                     : nullptr,
                             props)
{
    // The maker is run now rather than at first use, so that a dialog handed in ready-made is
    // wired to the tool from the start.
    dialog.get();
}

InsertRemovePixelsTool::InsertRemovePixelsTool(ToolWindow *app_, int kind, DrawOpSet *drawOps_, KanvoxDoc *doc_,
                                               std::function<InsertRemovePixelsDialog *()> makeDialog,
                                               PropObject *props)
    : ToolBase(app_, kind, props), drawOps(drawOps_), doc(doc_)
{
    // A tool without document, maker or drawing operations cannot work, so construction stops
    // here, before anything is connected.
    if (!doc || !makeDialog || !drawOps)
        qBadAlloc();
    dialog.setMaker(std::move(makeDialog), [this](InsertRemovePixelsDialog *d) { wireDialog(d); });
    setIconAndName("insert-lines", tr("Insert Pixel"));
    setShowsProperties(props != nullptr);
    autoScroll = false;
    connect(doc, &KanvoxDoc::layerChanged, this, &InsertRemovePixelsTool::layerChangedSlot);
}

// Runs once the dialog exists, which can be long after the tool was made. A layer size announced
// in between was kept by layerChangedSlot and is handed over at the end.
void InsertRemovePixelsTool::wireDialog(InsertRemovePixelsDialog *d)
{
    connect(d, &InsertRemovePixelsDialog::okBtnClicked, this, [this] { doAction(false); });
    connect(d, &InsertRemovePixelsDialog::selTypeChange, this, &InsertRemovePixelsTool::selTypeChanged);
    connect(d, &InsertRemovePixelsDialog::duplicateChanged, this, &InsertRemovePixelsTool::duplicateChanged);
    // The size of the layer the document announced last.
    if (layerSizePending)
        d->setLayerSize(pendingLayerSize.width(), pendingLayerSize.height());
}

KanvoxBrushList *InsertRemovePixelsTool::brushes() const { return app ? app->toolBrushList() : nullptr; }

// Straight mode is the absence of the two others. Both boxes are tested separately elsewhere, and
// searchMode takes precedence for column operations.
bool InsertRemovePixelsTool::straightMode() const
{
    return !dialog->ui.cbUseVectors->isChecked() && !dialog->ui.cbFindPath->isChecked();
}

bool InsertRemovePixelsTool::vectorMode() const { return dialog->ui.cbUseVectors->isChecked(); }

bool InsertRemovePixelsTool::searchMode() const { return dialog->ui.cbFindPath->isChecked(); }

void InsertRemovePixelsTool::layerChangedSlot(Layer *layer)
{
    if (!layer)
        return;
    // A dialog not built yet takes the size when it is built.
    if (InsertRemovePixelsDialog *d = dialog.built())
        d->setLayerSize(layer->pos.width(), layer->pos.height());
    else
    {
        pendingLayerSize = QSize(layer->pos.width(), layer->pos.height());
        layerSizePending = true;
    }
}

void InsertRemovePixelsTool::duplicateChanged(bool)
{
    // The signal's argument is ignored and the button is read instead: new pixels are duplicates
    // of their neighbours unless colorButton is checked.
    insertDuplicates = !dialog->ui.colorButton->isChecked();
    emit updateAreaLineButtons(insertDuplicates);
}

void InsertRemovePixelsTool::selTypeChanged(bool on)
{
    if (on)
        return;
    // The rectangle has to be taken before resetPath empties the path, or the area where the old
    // path was drawn would not be repainted.
    const QRect r = pathBoundingRect();
    resetPath();
    doc->refreshRect(r);
}

void InsertRemovePixelsTool::doAction(bool)
{
    // The cut asks for the layer to be refreshed, and the layer's change
    // for the view again: painted together, once, in the paint event that
    // follows.
    const ToolsCtrl *c = toolsCtrl();
    // The guard must stay a named local, so that it lives until the end of the function and covers
    // both the straight and the path branch. Without a tools controller it gets a null view.
    const HeldRefreshes once(c ? c->view : nullptr, &KanvoxView::releaseRefreshHoldToPaintEvent);
    doc->selectLayer(0);
    if (straightMode()) {
        doActionPoint();
        return;
    }
    // A path started with the mouse but not closed gets its end point here. The right click and
    // the colour search have already called finishPath, which clears pathActive, so no second end
    // point is added.
    if (pathActive)
        finishPath();
    doActionVector();
}

void InsertRemovePixelsTool::onActivate()
{
    resetPath();
    dialog->show();
}

void InsertRemovePixelsTool::onDeactivate()
{
    // Asking for built() avoids making a dialog merely to close it.
    if (InsertRemovePixelsDialog *d = dialog.built())
        d->close();
}

void InsertRemovePixelsTool::resetPath()
{
    path.clear();
    pressed = false;
    pathActive = false;
    onStartTile = true;
    Layer *l = doc->currentLayer();
    if (l && l == doc->mainLayer && l->useTiles) {
        l->drawDelimiterLines = true;
        doc->refreshLayer();
    }
}

// Works out where the path meets the image edges. For row operations it runs from the left or
// right edge to the opposite one, for column operations from top or bottom. With W = 100 and a
// first point at x = 70, start lies at x = 99 and end at x = 0. Without a main layer or with an
// empty path the arguments are left untouched.
void InsertRemovePixelsTool::computeEdgePoints(QPoint &start, QPoint &end, QPoint &wrappedEnd) const
{
    Layer *m = doc->mainLayer;
    if (!m || path.isEmpty())
        return;
    const int W = m->imageWidth(), H = m->imageHeight();
    const QPoint p0 = path.first(), pl = path.last();
    if (!insrem::isColumnOp(dialog->operation())) {
        // The side is judged by the first point. Prepending the start point later does not change
        // the answer: x = 99 is still in the right half of a 100 pixel wide image.
        const bool right = p0.x() > W / 2;
        start = QPoint(right ? W - 1 : 0, p0.y());
        end = QPoint(right ? 0 : W - 1, pl.y());
        // The wrapped end takes its height from the start rather than from the last point, so a
        // path that leaves the tile ends level with where it began.
        wrappedEnd = drawOps->currentLayerWrapMainLayerPoint(end.x(), start.y());
    } else {
        const bool bottom = p0.y() > H / 2;
        start = QPoint(p0.x(), bottom ? H - 1 : 0);
        end = QPoint(pl.x(), bottom ? 0 : H - 1);
        wrappedEnd = drawOps->currentLayerWrapMainLayerPoint(start.x(), end.y());
    }
}

// Extends the path to the opposite edge and marks it as closed. The path must not be empty,
// because computeEdgePoints then sets nothing and the point (0, 0) would be appended.
void InsertRemovePixelsTool::finishPath()
{
    pathActive = false;
    QPoint s, e, we;
    computeEdgePoints(s, e, we);
    firstX = secondX = e.x();
    firstY = secondY = e.y();
    path.append(onStartTile ? e : we);
}

QRect InsertRemovePixelsTool::pathBoundingRect() const
{
    // The corners of a QRect made from two points are inclusive, so (0, 0) to (-1, -1) is an empty
    // rectangle, while a path of one point gives a rectangle of 1 x 1.
    if (path.isEmpty())
        return QRect(QPoint(0, 0), QPoint(-1, -1));
    int x0 = path[0].x(), x1 = x0, y0 = path[0].y(), y1 = y0;
    for (const QPoint &p : path) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    }
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

void InsertRemovePixelsTool::refusal() { QApplication::beep(); }

void InsertRemovePixelsTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e)
        return;
    lastMousePos = QPoint(e->x, e->y);
    Layer *l = doc->currentLayer();
    if (!l || l != doc->mainLayer)
        return;
    const int x = int(e->x / zoomX), y = int(e->y / zoomY);
    const QPoint w = drawOps->currentLayerWrapMainLayerPoint(x, y);
    const int tile = l->tileIndexAtPoint(x, y);
    // A wrapper without an underlying event counts as a left click.
    const Qt::MouseButton button = e->event ? e->event->button() : Qt::LeftButton;
    pressed = true;
    if (straightMode()) {
        // Straight mode keeps the unwrapped coordinates, so a drag may run on over neighbouring
        // tiles. mouseReleased folds them back into the image.
        firstX = secondX = x;
        firstY = secondY = y;
        return;
    }
    // The first click fixes the tile the path belongs to. While the path is active, left clicks on
    // other tiles are ignored.
    if (!pathActive)
        startTile = tile;
    // The search serves column operations only. With the search box ticked, row operations still
    // collect clicked points below.
    if (searchMode() && insrem::isColumnOp(dialog->operation())) {
        colourPathSearch(w.x(), w.y(), tile);
        return;
    }
    if (button == Qt::LeftButton) {
        if (tile == -1 || tile != startTile)
            return;
        onStartTile = true;
        firstX = secondX = w.x();
        firstY = secondY = w.y();
        if (!pathActive) {
            pathActive = true;
            // Repaints the area of the previous path, which is still in the list at this point and
            // is cleared next.
            doc->refreshRect(pathBoundingRect());
            path.clear();
        }
        path.append(w);
        // The first click yields two points. For a row operation on an image 100 wide, a click at
        // (30, 40) gives (0, 40) and (30, 40); closing the path then adds (99, 40) if the pointer
        // is still on the start tile.
        if (path.size() == 1) {
            QPoint s, en, we;
            computeEdgePoints(s, en, we);
            path.prepend(s);
        }
    } else if (button == Qt::RightButton) {
        if (path.isEmpty())
            return;
        // The painter is ended before the action replaces the layer's image.
        if (painter)
            painter->end();
        finishPath();
        doAction(false);
    }
}

void InsertRemovePixelsTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    if (!e)
        return;
    lastMousePos = QPoint(e->x, e->y);
    Layer *l = doc->currentLayer();
    if (!l || l != doc->mainLayer || searchMode())
        return;
    const int x = int(e->x / zoomX), y = int(e->y / zoomY);
    const QPoint w = drawOps->currentLayerWrapMainLayerPoint(x, y);
    const int tile = l->tileIndexAtPoint(x, y);
    if (tile == startTile)
        onStartTile = true;
    if (straightMode()) {
        if (!pressed)
            return;
        secondX = x;
        secondY = y;
        // The drag length becomes the pixel count: dragging from x = 10 to x = 15 sets 5.
        dialog->ui.sbNumPix->setValue(insrem::isColumnOp(dialog->operation()) ? std::abs(x - firstX)
                                                                               : std::abs(y - firstY));
        doc->refreshLayer();
        return;
    }
    if (!pathActive)
        return;
    // With the button held, each move on the start tile adds a point, which gives a freehand line.
    // With it released, only the loose end of the preview line follows the pointer.
    if (tile == startTile) {
        if (pressed) {
            path.append(w);
            firstX = secondX = w.x();
            firstY = secondY = w.y();
        } else {
            secondX = w.x();
            secondY = w.y();
        }
    } else if (onStartTile) {
        // On leaving the start tile the loose end jumps to the wrapped edge point. Clearing
        // onStartTile keeps this from being repeated on further moves outside, and makes
        // finishPath choose the same wrapped point.
        QPoint s, en, we;
        computeEdgePoints(s, en, we);
        secondX = we.x();
        secondY = we.y();
        onStartTile = false;
    }
    doc->refreshLayer();
}

void InsertRemovePixelsTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e)
        return;
    lastMousePos = QPoint(e->x, e->y);
    Layer *l = doc->currentLayer();
    if (!l || l != doc->mainLayer || !pressed)
        return;
    pressed = false;
    if (!straightMode())
        return;
    const Qt::MouseButton button = e->event ? e->event->button() : Qt::LeftButton;
    const int op = dialog->operation();
    const bool cols = insrem::isColumnOp(op);
    const int Hl = l->pos.height();
    if (button == Qt::MiddleButton) {
        // The middle button only picks a position and cuts nothing. Positions count from 1, rows
        // from the bottom: in a layer 80 high, y = 79 gives 1.
        dialog->ui.sbPos->setValue(cols ? firstX + 1 : Hl - firstY);
        return;
    }
    Layer *m = doc->mainLayer;
    const int W = m->imageWidth(), H = m->imageHeight();
    // Folds the drag back to the first tile without losing its length. With W = 100, a drag from
    // 230 to 250 becomes 30 to 50. The second value may stay beyond W, as in 90 to 110. The test
    // for W > 0 keeps the loop from running forever on an empty image.
    while (W > 0 && firstX >= W)
        firstX -= W;
    while (W > 0 && secondX >= firstX + W)
        secondX -= W;
    while (H > 0 && firstY >= H)
        firstY -= H;
    while (H > 0 && secondY >= firstY + H)
        secondY -= H;
    useBackground = button == Qt::RightButton;
    const bool after = dialog->ui.rbAfter->isChecked();
    const int lo = cols ? std::min(firstX, secondX) : std::min(firstY, secondY);
    const int hi = cols ? std::max(firstX, secondX) : std::max(firstY, secondY);
    int chosen;
    // Picks the end of the dragged span that serves as the position. Dragging from 30 to 50 to
    // remove columns gives 30 with rbAfter checked and 50 without. The row cases are mirrored,
    // because row positions are measured from the bottom edge.
    switch (op) {
    case insrem::InsertColumns: chosen = after ? hi : lo; break;
    case insrem::RemoveColumns: chosen = after ? lo : hi; break;
    case insrem::InsertRows: chosen = after ? lo : hi; break;
    default: chosen = after ? hi : lo; break;
    }
    dialog->setPosition(chosen, Hl - chosen);
    if (painter)
        painter->end();
    doAction(false);
}

// The brush supplies the new pixels only in its clone mode and when duplicates are off. Otherwise
// no band is made, and the fill is left to the layer or the cutting function.
bool InsertRemovePixelsTool::brushFill() const
{
    KanvoxBrushList *b = brushes();
    return !insertDuplicates && b && b->cloneMode();
}

// Builds the pixels to be inserted from the current brush; the phase arguments tell where in the
// image the band begins. If no brush is available, the source stays at its defaults and brushBand
// is called all the same.
std::vector<uint8_t> InsertRemovePixelsTool::brushBandFor(int width, int height, int phaseX, int phaseY)
{
    Layer *l = doc->currentLayer();
    KanvoxBrushList *b = brushes();
    if (!l)
        return {};
    insrem::BrushSource src;
    if (b && b->brushesAvailable()) {
        if (l->imageBuf.depth() == 8) {
            // The colour table is put on the undo stack before the adaptation may change it. The
            // adaptation comes before prepareBrushForLayer, which has to see the final table.
            if (b->colorsToAdapt()) {
                doc->putUndoStack(ChangeColorTable);
                b->adaptBrushColorsToLayer(l);
                emit colorTableChanged(l);
            }
            b->prepareBrushForLayer(l->imageBuf.numColors(), l->imageBuf.colorTable(), false);
        }
        src.image = b->currentBrushImage();
        src.mask = b->heldBrushMask();
        src.offset = b->brushOffset();
        src.anchored = b->anchoredAtImage();
        src.indexMap = b->sourceIndexMap();
    }
    return insrem::brushBand(l->imageBuf, l->fgNum, l->fgCol, src, width, height, phaseX, phaseY);
}

void InsertRemovePixelsTool::doActionPoint()
{
    Layer *m = doc->mainLayer;
    Layer *l = doc->currentLayer();
    if (!m || !l)
        return;
    const int op = dialog->operation();
    const int W = l->imageWidth(), H = l->imageHeight();
    const int p = dialog->ui.sbPos->value(), n = dialog->ui.sbNumPix->value();
    // The plan turns the dialog's position and count into cuts in image coordinates. An empty plan
    // means there is nothing valid to do, and the user hears a beep.
    const std::vector<insrem::Step> steps = insrem::planStraightCut(
        op, p, n, dialog->ui.rbAfter->isChecked(), W, H, l->pos.left(), l->pos.top(), m->pos.height());
    if (steps.empty()) {
        refusal();
        return;
    }
    // each step makes the whole layer anew
    WaitCursor wait;
    if (insrem::isInsertOp(op)) {
        // An insertion uses the first step only, while a removal can take several. A horizontal
        // step changes the width, so it deals with columns.
        const insrem::Step &s = steps.front();
        const bool cols = s.horizontal;
        // Tested before undo data is stored or the layer touched, so a refusal leaves everything
        // as it was. Inserting 20 columns into a 100 x 80 image probes for 120 x 80.
        if (!canAllocate(cols ? W + s.count : W, cols ? H : H + s.count, l->imageBuf.depth())) {
            refusal();
            return;
        }
        std::vector<uint8_t> data;
        if (insertDuplicates) {
            data = insrem::duplicateBand(l->imageBuf, cols, s.pos, s.count, insertFillKind == 1);
        } else if (brushFill()) {
            data = cols ? brushBandFor(s.count, H, s.pos, 0) : brushBandFor(W, s.count, 0, s.pos);
            if (!cols)
                data = insrem::padRows(l->imageBuf, data, W, s.count);
        }
        // The undo signal has to come before the change, while the layer still has its old pixels.
        // The same order holds for each removal step below.
        emit putUndo(cols, s.pos, s.count, true);
        if (cols)
            l->insertRemoveColumns(s.pos, s.count, true, useBackground, !data.empty(), data.data());
        else
            l->insertRemoveRows(s.pos, s.count, true, useBackground, !data.empty(), data.data());
    } else {
        // The steps are carried out in the order of the plan, each on the layer as the previous
        // one left it.
        for (const insrem::Step &s : steps) {
            emit putUndo(s.horizontal, s.pos, s.count, false);
            if (s.horizontal)
                l->insertRemoveColumns(s.pos, s.count, false, useBackground, false, nullptr);
            else
                l->insertRemoveRows(s.pos, s.count, false, useBackground, false, nullptr);
        }
    }
    doc->refreshLayer();
    doc->emitLayerChanged(true, l == m);
}

void InsertRemovePixelsTool::doActionVector()
{
    Layer *l = doc->currentLayer();
    if (path.isEmpty() || !l)
        return;
    // the cut makes the whole layer and its committed copy anew
    WaitCursor wait;
    const int op = dialog->operation();
    const bool cols = insrem::isColumnOp(op), insert = insrem::isInsertOp(op);
    const int W = l->imageWidth(), H = l->imageHeight();
    const int n = dialog->ui.sbNumPix->value();
    KanvoxImage work, committed;
    if (searchMode() && cols) {
        std::vector<int> columns;
        // Point k of a searched path belongs to row k. The limit H keeps the extra end point added
        // by finishPath from being taken for another row.
        for (int k = 0; k < H && k < path.size(); ++k)
            columns.push_back(path[k].x());
        const uint8_t fill = uint8_t(l->fgNum);
        work = insrem::cutAtColumns(l->imageBuf, insert, n, columns, fill);
        committed = insrem::cutAtColumns(l->origBuf, insert, n, columns, fill);
    } else {
        const std::vector<int> cut = insrem::pathCutLine(path, cols, cols ? H : W);
        // Fill 0 or 1 duplicates neighbouring pixels in one of two ways, 3 takes them from the
        // brush band, and 2 stands when neither applies, which includes removals.
        int fill = 2;
        std::vector<uint8_t> band;
        if (insert) {
            if (insertDuplicates) {
                fill = insertFillKind == 1 ? 1 : 0;
            } else if (brushFill()) {
                fill = 3;
                // The band has the size of the whole enlarged image, not just n pixels, because
                // the cut lies at a different place from line to line.
                band = cols ? brushBandFor(W + n, H, 0, 0) : brushBandFor(W, H + n, 0, 0);
            }
        }
        const QRgb fg = l->fgCol;
        const insrem::PathSides sides = insrem::pathSides(path, cols, W, H);
        // The working image and the committed copy get the same cut, so that they keep the same
        // size and stay aligned.
        work = insrem::cutAlongPath(l->imageBuf, cols, insert, n, cut, fill, band, l->fgNum, fg, &sides);
        committed = insrem::cutAlongPath(l->origBuf, cols, insert, n, cut, fill, band, l->fgNum, fg, &sides);
    }
    // Both results are complete before the layer's image is replaced, so if either one fails the
    // old images remain.
    if (work.isNull() || committed.isNull()) {
        refusal();
        return;
    }
    doc->putUndoStackForLayer(l, ChangeLayerImage);
    l->replaceImageAndOutline(committed, nullptr, l->canvasMode);
    // Assigned after replaceImageAndOutline, so that the cut working image is what remains in
    // imageBuf, whatever that call puts there.
    l->imageBuf = work;
    doc->refreshLayer();
    doc->emitLayerChanged(true, l == doc->mainLayer);
}

// Searches a path from the clicked point and cuts along it at once. It needs an 8 bit image with a
// colour table and a click on the start tile; otherwise it returns silently.
void InsertRemovePixelsTool::colourPathSearch(int x, int y, int tile)
{
    Layer *l = doc->currentLayer();
    searchGaveUp = false;
    if (!l || l->imageBuf.depth() != 8 || l->imageBuf.numColors() <= 0 || tile == -1 || tile != startTile)
        return;
    onStartTile = true;
    firstX = secondX = x;
    firstY = secondY = y;
    path.clear();
    const int n = dialog->ui.sbNumPix->value();
    const bool removeFlag = n > 1 && dialog->ui.rbRemoveHor->isChecked();
    insrem::SearchResult r = insrem::searchColourPath(l->imageBuf, x, y, n, removeFlag);
    if (!r.found) {
        // A search that gave up beeps and sets searchGaveUp, while one that simply found no path
        // ends without a sound.
        if (r.gaveUp) {
            searchGaveUp = true;
            refusal();
        }
        return;
    }
    // For removals the columns move left by half the count, except those too near the left edge.
    // With n = 6, column 10 becomes 7 and column 3 stays.
    if (removeFlag)
        for (int &c : r.columns)
            if (c > n / 2)
                c -= n / 2;
    for (int k = 0; k < int(r.columns.size()); ++k)
        path.append(QPoint(r.columns[size_t(k)], k));
    finishPath();
    doAction(false);
    // The path is used up by the cut; emptying it keeps a later OK from cutting along it again.
    path.clear();
}

void InsertRemovePixelsTool::drawViewContents(QPainter *painter, int, int, int, int)
{
    Layer *m = doc->mainLayer;
    if (!painter || !m || doc->currentLayer() != m)
        return;
    const int tile = m->tileIndexAtPoint(int(lastMousePos.x() / zoomX), int(lastMousePos.y() / zoomY));
    if (tile == startTile)
        onStartTile = true;
    painter->save();
    // Drawing in XOR mode inverts against the picture, so the mode must not leak to later drawing;
    // save and restore see to that.
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    if (!straightMode() && pathActive) {
        QPen pen(QColor(128, 128, 0), std::max(2, int(0.5 * zoomX)), Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
        painter->setPen(pen);
        for (int i = 0; i + 1 < path.size(); ++i)
            drawOps->drawScreenLine(painter, path[i].x(), path[i].y(), path[i + 1].x(), path[i + 1].y(), zoomX,
                                    zoomY);
        drawOps->drawScreenLine(painter, firstX, firstY, secondX, secondY, zoomX, zoomY);
    } else if (straightMode() && pressed) {
        QPen pen(QColor(128, 128, 0), std::max(4, int(0.5 * zoomX)), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter->setPen(pen);
        const bool after = dialog->ui.rbAfter->isChecked();
        const int W = m->imageWidth(), H = m->imageHeight();
        int ax, ay, bx, by;
        if (insrem::isColumnOp(dialog->operation())) {
            // With rbAfter checked the second pixel is included. The span is half open until 1 is
            // subtracted below: 10 to 15 covers pixels 10 to 14, or 10 to 15 with the box checked.
            ax = firstX, bx = secondX + (after ? 1 : 0), ay = 0, by = H;
        } else {
            ay = firstY, by = secondY + (after ? 1 : 0), ax = 0, bx = W;
        }
        const int xmin = std::min(ax, bx), xmax = std::max(ax, bx) - 1;
        const int ymin = std::min(ay, by), ymax = std::max(ay, by) - 1;
        const int left = int(xmin * zoomX), top = int(ymin * zoomY);
        // The far edge is inclusive, hence the -1. At zoom 4, pixels 10 to 14 give left = 40 and
        // right = 40 + 20 - 1 = 59.
        const int right = left + int((xmax - xmin + 1) * zoomX) - 1;
        const int bottom = top + int((ymax - ymin + 1) * zoomY) - 1;
        painter->drawRect(QRect(QPoint(left, top), QPoint(right, bottom)));
    }
    painter->restore();
}
