/*
 * Carries out the colour commands by passing them on to the document, the view, the pen panel or a
 * dialog, all reached through the command context. Most commands that change colours or open a
 * dialog first ask whether a protected layer refuses them. The numbered commands go through run(),
 * whose result tells whether the command was carried out. The longest job, the colour list strip,
 * collects the distinct indices of each image line, using several threads, and writes them into a
 * new selection layer along the image's edge.
 */
#include "mainwindow/commands/ColourCommands.h"

#include "browser/IconViewDlg.h"
#include "dialogs/ColNumDlg.h"
#include "dialogs/ColorRemapDialog.h"
#include "dialogs/DialogContour.h"
#include "dialogs/HistogramDlg.h"
#include "dialogs/ImageOperationDialogs.h"
#include "document/KanvoxDoc.h"
#include "image/KanvoxImage.h"
#include "image/RowBands.h"
#include "panels/PenBrushUtil.h"
#include "view/KanvoxView.h"

#include <QAction>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Rounds of 221 at most.
constexpr int kDistinctRounds = 4;

// One counter for each thread, so the bands can count without locking.
// distinctIndicesRowsEntered() therefore gives only the rows entered on the thread that calls it.
thread_local int64_t rowsEnteredForDistinctIndices = 0;

// False also for a missing document, a missing current layer or an empty image, so callers need no
// checks of their own before asking.
bool currentLayerIndexed(const KanvoxDoc* doc)
{
    const Layer* l = doc ? doc->currentLayer() : nullptr;
    return l && !l->imageBuf.isNull() && l->imageBuf.type() == CMAP;
}

} // namespace

QRect colourStripRect(const QRect& visible, int width, int height, int n, bool columns)
{
    // With height 100 and n 10, a visible top of 95 is pulled back to 90 so that the strip ends at
    // the last row; a negative top becomes 0.
    if (columns)
        return QRect(0, std::max(0, std::min(visible.top(), height - n)), width, n);
    return QRect(std::max(0, std::min(visible.left(), width - n)), 0, n, height);
}

std::vector<std::vector<uint8_t>> distinctIndicesOfLines(const KanvoxImage& source, bool columns)
{
    const int w = std::max(source.width(), 0), h = std::max(source.height(), 0);
    const int lines = columns ? w : h;
    // The indices seen on each line, one bit each in four 64-bit words.
    std::vector<std::array<uint64_t, 4>> seen(size_t(lines), std::array<uint64_t, 4>{});
    // Bands of lines on the row-band pool, each line's marks made by one
    // thread: a band of columns walks down every row over its own columns.
    rowbands::forEachBand(lines, int64_t(w) * h, [&](int first, int end) {
        // Rows stay the outer loop so that memory is read in order. Each band writes only the
        // marks of columns first to end - 1, so no two threads touch the same entry.
        if (columns) {
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = source.scanLine(y);
                ++rowsEnteredForDistinctIndices;
                for (int x = first; x < end; ++x)
                    seen[size_t(x)][row[x] >> 6] |= uint64_t(1) << (row[x] & 63);
            }
            return;
        }
        for (int y = first; y < end; ++y) {
            const uint8_t* row = source.scanLine(y);
            ++rowsEnteredForDistinctIndices;
            std::array<uint64_t, 4>& marks = seen[size_t(y)];
            for (int x = 0; x < w; ++x)
                marks[row[x] >> 6] |= uint64_t(1) << (row[x] & 63);
        }
    });
    // Index 130 was marked in word 2 (130 >> 6) at bit 2 (130 & 63). Testing the values upwards
    // from 0 leaves each list ascending and free of duplicates.
    std::vector<std::vector<uint8_t>> lists(static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i)
        for (int v = 0; v < 256; ++v)
            if (seen[size_t(i)][size_t(v >> 6)] >> (v & 63) & 1)
                lists[size_t(i)].push_back(uint8_t(v));
    return lists;
}

int64_t distinctIndicesRowsEntered()
{
    return rowsEnteredForDistinctIndices;
}

ColourCommands::ColourCommands(const CommandContext& context)
    : c(context), firstPaletteColourFlag(getFirstPaletteColor() != 0)
{
}

void ColourCommands::colorOperation(int code)
{
    // The document beeps and records nothing for a palette swap of a
    // true-colour layer.
    if (!c.calls.refusedWhileProtected())
        c.parts.document->colorOp(code);
}

void ColourCommands::sortColorTable(int mode)
{
    if (!c.calls.refusedWhileProtected())
        c.parts.document->sortColors(mode);
}

void ColourCommands::invertProtected()
{
    if (!c.calls.refusedWhileProtected())
        c.parts.document->invertProtectedColors();
}

void ColourCommands::clearProtected()
{
    if (!c.calls.refusedWhileProtected())
        c.parts.document->clearProtectedColors();
}

void ColourCommands::invertTransparent()
{
    if (!c.calls.refusedWhileProtected())
        c.parts.document->invertTransparentColors();
}

void ColourCommands::clearTransparent()
{
    if (!c.calls.refusedWhileProtected())
        c.parts.document->clearTransparentColors();
}

void ColourCommands::convertImageType(int type)
{
    KanvoxDoc* doc = c.parts.document;
    // The outline is hidden even when the command is then refused.
    c.parts.view->hideOutline();
    if (c.calls.refusedWhileProtected() || !doc->currentLayer())
        return;
    // The undo entry is made before the conversion, while the layer still has its old image.
    doc->putUndoStack(ChangeLayerImage);
    doc->convertCurrentLayer(type, false);
}

void ColourCommands::contrastStretch()
{
    if (!c.calls.refusedWhileProtected())
        c.parts.document->stretchContrast();
}

void ColourCommands::editColour()
{
    c.panels.pen->showColorDialog();
}

void ColourCommands::highlight(bool toggle)
{
    c.parts.view->highlightSelectedColor(toggle);
}

void ColourCommands::blink(bool scroll)
{
    c.parts.view->blinkSelectedColor(scroll);
}

void ColourCommands::setFirstPaletteColour(bool on)
{
    // Only how indices are numbered on screen: nothing is recorded.
    firstPaletteColourFlag = on;
    setFirstPaletteColor(on ? 1 : 0);
    KanvoxDoc* doc = c.parts.document;
    // Only an indexed layer shows index numbers, so others need no redraw.
    if (currentLayerIndexed(doc)) {
        doc->emitLayerChanged(true, false);
        doc->refreshLayer();
    }
}

void ColourCommands::showColourCountDialog()
{
    if (!c.calls.refusedWhileProtected())
        colNumDlg->showForCurrentLayer();
}

void ColourCommands::showReduceDialog()
{
    // The panels hold a pointer to the dialog's holder, hence the extra star; the dialog is not
    // asked for until the command is known to be allowed.
    if (!c.calls.refusedWhileProtected())
        (*c.panels.reduceColorDlg)->showForCurrentLayer();
}

void ColourCommands::showRemapDialog()
{
    if (!c.calls.refusedWhileProtected())
        (*c.panels.colorRemapDlg)->showForCurrentLayer();
}

void ColourCommands::browseColourMap(int mode)
{
    if (!c.calls.refusedWhileProtected())
        (*c.panels.browser)->showAndActivate(c.calls.fileFolder(), mode);
}

void ColourCommands::showContourDialog()
{
    if (c.calls.refusedWhileProtected())
        return;
    contourDlg->takeColorsFromPalette();
    contourDlg->activateWindow();
}

// False means an unknown id, or a grading with nothing to grade.
bool ColourCommands::run(int id)
{
    KanvoxDoc* doc = c.parts.document;
    switch (id) {
    case 2:
        histogramDlg->showForCurrentLayer();
        return true;
    case 5:
        doc->putUndoStack(ChangeLayerImage);
        doc->convertCurrentLayer(GREYSCALE, false);
        return true;
    case 9: {
        // The indices strictly between the pen's two colours are graded.
        const int a = c.panels.pen->fgIndex(), b = c.panels.pen->bgIndex();
        const int lo = std::min(a, b), hi = std::max(a, b);
        // Pen colours 4 and 5 have no index between them; 4 and 6 leave just 5.
        if (hi - lo < 2) {
            c.calls.beep();
            return false;
        }
        doc->gradeColors(lo, hi);
        return true;
    }
    case 220:
        c.calls.equalColoursFound(false);
        return true;
    case 221:
        // The check comes before each round, so a table without equal colours is left alone. After
        // the fourth round the loop ends without checking again.
        for (int round = 0; round < kDistinctRounds && c.calls.equalColoursFound(true); ++round)
            doc->makeColorsDistinct();
        return true;
    default:
        return false;
    }
}

void ColourCommands::colourListStrip(bool columns)
{
    KanvoxDoc* doc = c.parts.document;
    if (c.calls.refusedWhileProtected())
        return;
    c.panels.repeatModeAction->setChecked(false);
    doc->selectLayer(0);
    Layer* main = doc->mainLayer;
    // The index after the last colour becomes the filler, so one must be free: with 255 colours
    // the filler is 255, the highest a byte holds.
    if (!main || main->imageBuf.isNull() || main->imageBuf.type() != CMAP || main->imageBuf.numColors() >= 256)
        return;
    if (doc->count >= KanvoxDoc::maxLayers)
        return;
    const KanvoxImage& source = main->imageBuf;
    const int count = source.numColors();
    const int w = source.width(), h = source.height();
    // The distinct indices of each line, ascending.
    const int lines = columns ? w : h;
    const std::vector<std::vector<uint8_t>> lists = distinctIndicesOfLines(source, columns);
    // Starts at 1 so that the strip is never zero deep.
    int n = 1;
    for (const std::vector<uint8_t>& list : lists)
        n = std::max(n, int(list.size()));
    // The strip starts at the visible edge but stays inside the image.
    const QRect strip = colourStripRect(c.parts.view->visibleRectInImageCoords(), w, h, n, columns);
    if (!doc->createLayerFromArea(strip.left(), strip.top(), strip.width(), strip.height(), SelectionLayer,
                                  Layer::RectangleG, false))
        return;
    Layer* layer = doc->currentLayer();
    // The loops below write lines x n pixels unchecked, so a layer of another size is removed
    // again, before any undo entry is made.
    if (!layer || layer->imageBuf.isNull() || layer->imageBuf.width() != strip.width() ||
        layer->imageBuf.height() != strip.height()) {
        doc->deleteLayer(doc->currentIndex);
        return;
    }
    doc->putUndoStack(CreateLayer);
    // With 16 colours the table grows to 17 and index 16, made transparent, fills the places a
    // short list leaves over.
    layer->setColorCount(count + 1, false);
    layer->transColors[count] = 1;
    KanvoxImage& out = layer->imageBuf;
    for (int i = 0; i < lines; ++i) {
        const std::vector<uint8_t>& list = lists[size_t(i)];
        for (int k = 0; k < n; ++k) {
            // For n = 4 and 16 colours, a line using indices 3 and 7 gets 3, 7, 16, 16.
            const uint8_t value = k < int(list.size()) ? list[size_t(k)] : uint8_t(count);
            if (columns)
                out.scanLine(k)[i] = value;
            else
                out.scanLine(i)[k] = value;
        }
    }
    // origBuf has to hold the same pixels as the image. Rows are copied one by one over the width
    // alone, so the two buffers may differ in row length; a buffer of another size or type is
    // replaced by a clone.
    if (layer->origBuf.width() == out.width() && layer->origBuf.height() == out.height() &&
        layer->origBuf.type() == CMAP) {
        for (int y = 0; y < out.height(); ++y)
            std::memcpy(layer->origBuf.scanLine(y), out.scanLine(y), size_t(out.width()));
    } else {
        layer->origBuf = out.clone();
    }
    doc->emitLayerChanged(true, false);
    doc->refreshRect(strip);
}
