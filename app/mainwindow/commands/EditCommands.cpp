/*
 * Moves layers to and from the clipboard and turns areas of the picture into floating layers and
 * back. The commands act on the document's current layer, and those that alter it first ask the
 * window whether a dialog protects it. Undo records follow one order: a deletion or a change of
 * pixels is recorded before it happens, a new layer after it has been made and is current. Cut and
 * Paste share the rectangle of the last cut, by which a paste of the same size finds its way back.
 */
#include "mainwindow/commands/EditCommands.h"

#include "dialogs/ImageOperationDialogs.h"
#include "dialogs/RepeatLayerOneDirectionDlg.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxClipboard.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/undo/LayerDataUnit.h"
#include "engine/KanvoxDraw.h"
#include "image/MaskUtils.h"
#include "image/SelectByColor.h"
#include "panels/PenBrushUtil.h"
#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "raster/DrawingParameters.h"
#include "raster/FinishedMode.h"
#include "tools/DrawToolBar.h"
#include "tools/MeasureToolProp.h"
#include "tools/SelectTool.h"
#include "view/KanvoxView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QMimeData>
#include <QSpinBox>

#include <cstdio>
#include <optional>

namespace {

// A null layer or an empty image counts as not indexed, so callers can pass the current layer
// unchecked.
bool isIndexed(const Layer* layer)
{
    return layer && !layer->imageBuf.isNull() && layer->imageBuf.type() == CMAP;
}

} // namespace

QPoint visibleCentre(KanvoxView* view)
{
    // QRect's right and bottom are the last pixels inside, hence the + 1 for the size: left 10 and
    // right 19 give 10 + 10 / 2 = 15.
    const QRect v = view->visibleRectInImageCoords();
    return QPoint(v.left() + (v.right() - v.left() + 1) / 2, v.top() + (v.bottom() - v.top() + 1) / 2);
}

EditCommands::EditCommands(const CommandContext& context) : c(context)
{
}

Layer* EditCommands::unprotectedLayer(bool main)
{
    // Asked before the layer is looked at, so a protected layer beeps even when it is of the wrong
    // kind. Callers get null in either case and just stop.
    if (c.calls.refusedWhileProtected())
        return nullptr;
    Layer* layer = c.parts.document->currentLayer();
    return layer && (layer->type == MainLayer) == main ? layer : nullptr;
}

void EditCommands::copy()
{
    Layer* layer = c.parts.document->currentLayer();
    if (!layer)
        return;
    // Remembered even when protection keeps the action itself off.
    pasteEnabled = true;
    // While protected Paste stays off; the end of protection restores it.
    c.calls.enableFollowingProtection(c.panels.pasteAction, true);
    KanvoxClipboard::putToClipboard(layer);
}

void EditCommands::cut()
{
    KanvoxDoc* doc = c.parts.document;
    if (c.calls.refusedWhileProtected())
        return;
    Layer* layer = doc->currentLayer();
    Layer* main = doc->mainLayer;
    if (!layer || !main || layer->type == MainLayer)
        return;
    // Comes before the undo record and before the position is read, so that both see the layer as
    // this call leaves it.
    doc->applyLayerResize(layer, true);
    doc->putUndoStack(DeleteLayer);
    // Copied because the layer is deleted before the last refresh, which still needs its place.
    const QRect r = layer->pos;
    const bool masked = layer->useMask;
    KanvoxClipboard::putToClipboard(layer);

    if (layer->isResizeable) {
        // Both corners are inclusive, so width and height are one more than the differences. Only
        // layers that clear the main layer's pixels set this.
        lastCutRect = AxisParallelRect(r.left(), r.top(), r.right(), r.bottom());
        uint32_t value = 0;
        const int type = main->imageBuf.isNull() ? int(EMPTY) : int(main->imageBuf.type());
        // The fill value has to match the main layer's pixels: a colour for true colour, zero for
        // RGBA, a colour-table index for indexed images.
        switch (type) {
        case TRUE_COL:
            value = c.panels.pen->bgColor();
            break;
        case RGBA:
            value = 0;
            break;
        case CMAP:
            value = uint32_t(c.panels.pen->bgIndex());
            break;
        default:
            std::fprintf(stderr, "unsupported image type %d in KanvoxApp::slotEditCut\n", type);
            value = uint32_t(c.panels.pen->bgIndex());
            break;
        }
        // The pixels under the layer are recorded before they are filled. Joined with the layer's
        // deletion recorded above, they make two records but a single undo step.
        c.parts.undo->putImageData(r, r, nullptr, nullptr, nullptr, false, main, true);
        c.parts.undo->putMultistep(2);
        if (!masked) {
            // Without a mask the rectangle is filled in the pieces the main layer reports for it.
            for (const QRect& piece : main->refreshRegionInLayerImageCoords(r))
                main->fillRect(piece, value, false);
        } else if (main->useTiles && c.panels.drawInRepeat) {
            // Every repeat copy of the masked area, drawn into one mask of
            // the main layer's image.
            const int keep = doc->currentIndex;
            // The main layer is current only while the repeat copies are drawn. The old index must
            // be back before the deletion below, which removes whichever layer is current.
            doc->setCurrentLayerIndex(0);
            QImage area(main->imageWidth(), main->imageHeight(), QImage::Format_MonoLSB);
            area.setColorTable({kMonoMaskColors[0], kMonoMaskColors[1]});
            area.fill(0);
            DrawingParameters dp;
            dp.initFromImage(&area);
            c.panels.drawInRepeat->clearArea(dp, r, layer->mask, false, true, allIsFinished);
            doc->setCurrentLayerIndex(keep);
            main->fillRect(QRect(0, 0, main->imageWidth(), main->imageHeight()), value, true, area);
        } else {
            // Without repeats the layer's own mask, laid over its rectangle, limits the fill.
            main->fillRect(r, value, true, layer->mask);
        }
    }
    // Deleted only now, because the fills above read the layer's mask.
    doc->deleteLayer(doc->currentIndex);
    doc->refreshRect(r);
    pasteEnabled = true;
    // Enabled directly, unlike in Copy: a protected layer has already made the command return.
    c.panels.pasteAction->setEnabled(true);
}

void EditCommands::paste()
{
    KanvoxDoc* doc = c.parts.document;
    Layer* before = doc->currentLayer();
    const QPoint at = visibleCentre(c.parts.view);
    // Saved before the paste, which makes another layer current. An indexed layer pasted over an
    // indexed one takes over these transparent marks in place of its own.
    uint8_t keptMarks[256];
    const bool keepMarks = isIndexed(before);
    if (keepMarks)
        std::copy(before->transColors, before->transColors + 256, keptMarks);
    if (!KanvoxClipboard::getFromClipboard(doc, at.x(), at.y())) {
        qWarning("get image from clipboard failed");
        return;
    }
    Layer* pasted = doc->currentLayer();
    if (!pasted)
        return;
    if (keepMarks && isIndexed(pasted)) {
        std::copy(keptMarks, keptMarks + 256, pasted->transColors);
        doc->emitLayerChanged(true, false);
        doc->refreshLayer();
    }
    if (before) {
        c.panels.toolBar->selectTool(c.panels.layerMoveTool, true);
        // Before the first cut the rectangle is 0, 0, -1, -1, so both differences are -1 and
        // nothing is moved. After a cut from x = 10 to 19 cutW is 9, and only a layer 10 wide can
        // match; if it was pasted at x = 100, the horizontal offset passed is 100 - 10 = 90.
        const int cutW = lastCutRect.xmax - lastCutRect.xmin, cutH = lastCutRect.ymax - lastCutRect.ymin;
        if (pasted->type != MainLayer && cutW != -1 && cutH != -1 && pasted->pos.width() == cutW + 1 &&
            pasted->pos.height() == cutH + 1)
            doc->moveCurrentLayerAndRefresh(pasted->pos.left() - lastCutRect.xmin,
                                            pasted->pos.top() - lastCutRect.ymin, 2);
    } else {
        // There was no current layer, so the pasted picture has no file to be named after; layer
        // and image get the same made-up name.
        const QString name = getImagePath() + QDir::separator() + getMessage(303);
        pasted->filename = name;
        pasted->imageBuf.setName(name);
    }
    doc->emitLayerChanged(true, pasted->type == MainLayer);
}

void EditCommands::clipboardChanged()
{
    const QClipboard* clip = QApplication::clipboard();
    const QMimeData* data = clip ? clip->mimeData(QClipboard::Clipboard) : nullptr;
    // Data in the program's own layer format leaves the actions as they are. Any other content
    // sets them by whether it holds an image, so copied text turns both off.
    if (!data || data->hasFormat(QLatin1String(LayerDrag::mimeType)))
        return;
    const bool image = data->hasImage();
    if (image)
        KanvoxClipboard::setSystemImagePending();
    // Protection mode keeps them off; its end restores Paste.
    c.calls.enableFollowingProtection(c.panels.pasteAction, image);
    c.calls.enableFollowingProtection(c.panels.multiplePasteAction, image);
}

void EditCommands::duplicate()
{
    KanvoxDoc* doc = c.parts.document;
    Layer* layer = unprotectedLayer(false);
    if (!layer)
        return;
    // A deep copy, so the new layer is cut out with a mask that does not share the source's
    // pixels.
    const QImage mask = layer->mask.copy();
    // In the layer's own coordinates, which is why it starts at 0, 0 wherever the layer lies.
    const QRect area(0, 0, layer->pos.width(), layer->pos.height());
    if (!doc->createLayerFromLayerArea(layer, layer->useMask ? &mask : nullptr, area, true, layer->geometry))
        return;
    doc->putUndoStack(CreateLayer);
    Layer* copy = doc->currentLayer();
    // The protected and transparent sets are carried over separately, and only for colour-table
    // images.
    if (isIndexed(layer) && copy) {
        copy->setProtectedColors(layer->protectedColors);
        copy->setTransColors(layer->transColors);
    }
    doc->refreshLayer();
    c.panels.toolBar->selectTool(c.panels.layerMoveTool, true);
}

void EditCommands::selectAll()
{
    KanvoxDoc* doc = c.parts.document;
    // Done before the check, so the outline goes even when the command is then refused.
    c.parts.view->hideOutline();
    Layer* layer = unprotectedLayer(true);
    if (!layer)
        return;
    // Repeat mode is switched off before the selection is made.
    if (layer->useTiles)
        c.calls.setRepeatMode(false);
    const int w = layer->pos.width(), h = layer->pos.height();
    if (!doc->createLayerFromArea(0, 0, w, h, SelectionLayer, Layer::RectangleG, false))
        return;
    doc->putUndoStack(CreateLayer);
    doc->emitLayerChanged(true, false);
    doc->refreshRect(QRect(0, 0, w, h));
    c.panels.toolBar->selectTool(c.panels.layerMoveTool, true);
}

void EditCommands::deleteLayer()
{
    KanvoxDoc* doc = c.parts.document;
    if (!unprotectedLayer(false))
        return;
    doc->putUndoStack(DeleteLayer);
    doc->deleteLayer(doc->currentIndex);
}

void EditCommands::clear()
{
    KanvoxDoc* doc = c.parts.document;
    if (c.calls.refusedWhileProtected())
        return;
    Layer* layer = doc->currentLayer();
    if (!layer)
        return;
    // The clear writes the working image and commits a new copy of it, so
    // the record's committed image is left to the record alone: written on
    // a thread of its own once the clear has ended. When both names hold
    // one image the clear would write into what the record keeps, which is
    // then written first.
    std::optional<LayerRecordsWrittenLater> recordLater;
    if (layer->imageBuf.data() != layer->origBuf.data())
        recordLater.emplace();
    doc->putUndoStack(ChangeLayerImage);
    const MeasureToolProp* measure = c.calls.measurePanel();
    const int x = measure->xBox->value();
    const int y = measure->yBox->value();
    const int n = measure->valueBox->value();
    int32_t first, second;
    // The filter takes plain integers: colour-table indices for an indexed layer, colour values
    // for the others.
    if (isIndexed(layer)) {
        first = c.panels.pen->fgIndex();
        second = c.panels.pen->bgIndex();
    } else {
        first = int32_t(c.panels.pen->fgColor());
        second = int32_t(c.panels.pen->bgColor());
    }
    doc->applyLayerFilter(17, first, second, x, y, n, false, false, false);
}

void EditCommands::scale()
{
    KanvoxDoc* doc = c.parts.document;
    if (c.calls.refusedWhileProtected())
        return;
    Layer* layer = doc->currentLayer();
    if (!layer || layer->type == MainLayer || !doc->mainLayer) {
        c.calls.beep();
        return;
    }
    floatingLayerToMainLayer(c.parts);
}

// Checks nothing itself: the caller makes sure that a floating layer is current and a main layer
// exists. Both layers are recorded before the document replaces one by the other.
void floatingLayerToMainLayer(const WindowParts& parts)
{
    KanvoxDoc* doc = parts.document;
    parts.engine->resetGlobalMaxRefs();
    doc->putUndoStack(MoveLayer);
    doc->putUndoStackForLayer(doc->mainLayer, CropToSelection);
    doc->selectionToMainLayer();
}

void EditCommands::invertLayer()
{
    KanvoxDoc* doc = c.parts.document;
    if (c.calls.refusedWhileProtected())
        return;
    Layer* layer = doc->currentLayer();
    Layer* main = doc->mainLayer;
    if (!layer || !main || layer->type == MainLayer || !layer->isResizeable)
        return;
    // The mask has the main layer's size and is complete before the old selection is deleted,
    // since it is built from that layer's place and mask. With a main layer 4 wide and columns 1
    // and 2 selected, a row reads 0110 and after inversion 1001.
    const QRect m = main->pos;
    QImage inverted = newMonoMask(m.width(), m.height());
    inverted.fill(0);
    const QRect l = layer->pos;
    if (layer->useMask && !layer->mask.isNull()) {
        orMaskRect(inverted, l.left(), l.top(), layer->mask, 0, 0, l.width(), l.height(), false, nullptr, nullptr);
    } else {
        // A rectangle without a mask: all of it, clipped to the main layer.
        const QRect inside = l.intersected(QRect(0, 0, m.width(), m.height()));
        // A layer wholly outside the main one leaves an empty rectangle whose bottom is above its
        // top. The loops then set nothing, and the inverse covers the whole main layer.
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                inverted.setPixel(x, y, 1);
    }
    inverted = invertedMonoMask(inverted);
    doc->putUndoStack(DeleteLayer);
    doc->deleteLayer(doc->currentIndex);
    if (!doc->createLayerFromMainLayerArea(&inverted, QRect(0, 0, m.width(), m.height())))
        return;
    doc->putUndoStack(CreateLayer);
    doc->refreshLayer();
}

void EditCommands::selectByColour(bool protectedColours)
{
    KanvoxDoc* doc = c.parts.document;
    if (c.calls.refusedWhileProtected())
        return;
    Layer* layer = doc->currentLayer();
    if (!isIndexed(layer))
        return;
    // Starts empty, with the maximum below the minimum; still being so after the search means no
    // pixel matched.
    AxisParallelRect bounds(0, 0, -1, -1);
    const QImage mask = selectByColorMask(layer->imageBuf, uint8_t(layer->fgNum),
                                          protectedColours ? layer->protectedColors : nullptr, bounds);
    if (mask.isNull() || bounds.xmax < bounds.xmin || bounds.ymax < bounds.ymin) {
        // Nothing of that colour: no empty layer.
        c.calls.beep();
        return;
    }
    // QRect built from two points includes both, as the bounds do: 3 to 7 is 5 pixels wide.
    const QRect area(QPoint(bounds.xmin, bounds.ymin), QPoint(bounds.xmax, bounds.ymax));
    if (!doc->createLayerFromLayerArea(layer, &mask, area, layer->type != MainLayer, Layer::FreehandSegment))
        return;
    doc->putUndoStack(CreateLayer);
    doc->refreshLayer();
    c.panels.toolBar->selectTool(c.panels.layerMoveTool, true);
}

void EditCommands::multiplePaste()
{
    // The holder is asked only when there is a layer, so the dialog is not made for an empty
    // document.
    MultiplePasteDlg* dialog = c.parts.document->currentLayer() ? c.panels.multiplePasteDlg->get() : nullptr;
    if (!dialog)
        return;
    dialog->showForCurrentLayer();
    dialog->setWindowState(Qt::WindowActive);
    dialog->adjustSize();
}

void EditCommands::repeatLayerOneDirection()
{
    if (!c.parts.document->currentLayer() || !repeatLayerOneDirectionDlg)
        return;
    repeatLayerOneDirectionDlg->showForCurrentLayer();
    repeatLayerOneDirectionDlg->setWindowState(Qt::WindowActive);
    repeatLayerOneDirectionDlg->adjustSize();
}
