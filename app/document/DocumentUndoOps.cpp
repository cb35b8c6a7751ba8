#include "document/DocumentUndoOps.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "image/ImageTransform.h"

#include <cstring>
#include <vector>

namespace {

// Where explode takes each column (row) from: the index it leaves at each
// position of a line of n.
std::vector<uint32_t> explodeSources(int n, bool rows)
{
    std::vector<uint32_t> line(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
        line[size_t(i)] = uint32_t(i);
    if (n > 0)
        swapHalvesPixels(reinterpret_cast<uint8_t *>(line.data()), RGBA, rows ? 1 : n, rows ? n : 1, rows ? 4 : 4 * n);
    return line;
}

// The image explode would turn into img.
KanvoxImage unexplodeImage(const KanvoxImage &img)
{
    const int w = img.width(), h = img.height();
    KanvoxImage out = img.clone();
    if (out.isNull())
        return out;
    const std::vector<uint32_t> cx = explodeSources(w, false), ry = explodeSources(h, true);
    const int bpp = img.depth() / 8;
    for (int y = 0; y < h; ++y) {
        const uint8_t *from = img.scanLine(y);
        uint8_t *to = out.scanLine(int(ry[size_t(y)]));
        for (int x = 0; x < w; ++x) {
            if (bpp > 0)
                std::memcpy(to + size_t(cx[size_t(x)]) * size_t(bpp), from + size_t(x) * size_t(bpp), size_t(bpp));
            else
                out.setPixel(int(cx[size_t(x)]), int(ry[size_t(y)]), img.pixel(x, y));
        }
    }
    return out;
}

QImage unexplodeMask(const QImage &mask)
{
    QImage out = mask.copy();
    const std::vector<uint32_t> cx = explodeSources(mask.width(), false), ry = explodeSources(mask.height(), true);
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            out.setPixel(int(cx[size_t(x)]), int(ry[size_t(y)]), uint(mask.pixelIndex(x, y)));
    return out;
}

} // namespace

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
    if (!l || l->imageBuf.isNull())
        return;
    KanvoxImage img = unexplodeImage(l->imageBuf);
    if (img.isNull())
        return;
    l->isResizeable = false;
    l->imageBuf = img;
    l->origBuf = img.clone();
    if (l->useMask && !l->mask.isNull())
        l->mask = unexplodeMask(l->mask);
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
    main->origBuf = main->imageBuf.clone();
    main->setCanvasMode(width, height, main->canvasMode);
}
