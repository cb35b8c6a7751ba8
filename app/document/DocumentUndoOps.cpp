/*
 * Replays layer operations for undo by passing them to the document given at construction, or
 * straight to its current or main layer. The target layer is looked up at the moment of the call,
 * so the caller must have the right layer current before it replays a step. Where a layer is used
 * directly, a missing one makes the call do nothing.
 */
#include "document/DocumentUndoOps.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"

void DocumentUndoOps::mirrorY()
{
    m_doc->mirrorYCurrentLayer();
}

void DocumentUndoOps::mirrorX()
{
    m_doc->mirrorXCurrentLayer();
}

void DocumentUndoOps::mirrorDiagonal(int variant, int bgNum, QRgb bgCol)
{
    // As the command does: a repeated layer becomes one image first; the
    // record being replayed holds the layer from before both.
    if (Layer *l = m_doc->currentLayer(); l && l != m_doc->mainLayer)
        m_doc->applyLayerResize(l, true, false);
    m_doc->mirrorDiagonalCurrentLayerNoUndo(variant, bgNum, bgCol);
}

void DocumentUndoOps::rotateQuarter(int direction)
{
    m_doc->rotateCurrentLayer(direction);
}

void DocumentUndoOps::explode()
{
    m_doc->explodeCurrentLayer();
}

void DocumentUndoOps::unexplode()
{
    Layer *l = m_doc->currentLayer();
    // Without a layer or with a null image there is nothing to put back, and the refresh is
    // skipped too.
    if (!l || l->imageBuf.isNull())
        return;
    l->unexplode();
    // The layer was changed directly, so the document has to be told to redraw it.
    m_doc->refreshLayer();
}

void DocumentUndoOps::fillBorderFromSelection(int sides)
{
    m_doc->fillBorderFromSelection(sides);
}

bool DocumentUndoOps::restoreMainLayer(Layer *layer)
{
    return m_doc->restoreMainLayer(layer);
}

void DocumentUndoOps::selectionToMainLayer()
{
    m_doc->selectionToMainLayer();
}

void DocumentUndoOps::colorOp(int code)
{
    // The layer operation itself: the colour command would record again.
    if (Layer *l = m_doc->currentLayer())
        l->colorOp(code, l->protectedColors);
}

void DocumentUndoOps::applyLayerFilter(int what, int fgCol, int bgCol, int penX, int penY, int value)
{
    // Only the shears and rolls are replayed; they take no check flags.
    if (what >= 0)
        m_doc->applyLayerFilter(uint32_t(what), fgCol, bgCol, penX, penY, value, false, false, false);
}

void DocumentUndoOps::mergeCurrentLayerIntoMain(int transparencyMode)
{
    m_doc->mergeCurrentLayerIntoMain(transparencyMode);
}

void DocumentUndoOps::setMainLayerTilesEnabled(bool on)
{
    m_doc->setMainLayerTilesEnabled(on);
}

void DocumentUndoOps::setMainLayerTiling(int32_t tx, int32_t ty, Fraction offx, Fraction offy)
{
    m_doc->setMainLayerTiling(tx, ty, offx, offy, false);
}

void DocumentUndoOps::insertRemove(bool columns, int pos, int num, bool insert, const uint8_t *data)
{
    Layer *l = m_doc->currentLayer();
    if (!l)
        return;
    // The flag before data is derived from the pointer itself, so the layer is told that pixels
    // come along exactly when there are some; a null data inserts or removes without stored
    // pixels.
    if (columns)
        l->insertRemoveColumns(pos, num, insert, true, data != nullptr, data);
    else
        l->insertRemoveRows(pos, num, insert, true, data != nullptr, data);
}

void DocumentUndoOps::resizeMainCanvas(int width, int height)
{
    Layer *main = m_doc->mainLayer;
    if (!main || width <= 0 || height <= 0)
        return;
    main->isResizeable = false;
    main->resizeCanvas(width, height, uint32_t(main->backgroundValue()), 3);
    // Cloned after the resize, so that origBuf holds the image at its new size; a clone taken
    // earlier would still have the old one.
    main->origBuf = main->imageBuf.clone();
    // The layer's own mode is handed back to it, so only the width and height given here differ.
    main->setCanvasMode(width, height, main->canvasMode);
}
