/*
 * Keeps its own copy of a colour table, draws the shown entries as a grid, and turns mouse,
 * keyboard and slot calls into selection, hiding and colour changes. Two numberings run side by
 * side: the table index, and the cell number, which counts shown entries only; indexAtCell and
 * cellOfIndex convert between them. The selection is stored as a column and row, so hiding an
 * entry can change the colour it stands for. Clicks and setColorPos both go through selectCell,
 * which announces the result with colorChanged. Until setColorTable has run, presses, setColor and
 * setColorPos do nothing.
 */
#include "panels/ColorPalette.h"

#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"

#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <qdrawutil.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

const QColor gridGrey(0x80, 0x80, 0x80);

} // namespace

ColorPalette::ColorPalette(QWidget* parent, const char* name) : ScrollAreaWithContentsOverrides(parent)
{
    // The flags cover all 256 slots whatever the table size, so an entry can be hidden before a
    // table holds it.
    std::fill(std::begin(m_shown), std::end(m_shown), true);
    setObjectName(QString::fromLatin1(name ? name : ""));
    // The cell edge follows the icon zoom and is truncated: at 150 percent, 27 * 1.5 = 40.5 gives
    // 40 pixels.
    m_cellWidth = m_cellHeight = int(27 * getIconZoom() / 100.0);

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(gridGrey));
    setPalette(pal);
    setBackgroundRole(QPalette::Window);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    m_inner = new ScrollAreaInnerWidget<ColorPalette>(this);
    setWidget(m_inner);
    m_inner->setFocusPolicy(Qt::StrongFocus);
    // Climbs from the inner widget to just below the palette so that any widget in between turns
    // grey too. The leading semicolon separates the new rule from whatever the style sheet already
    // held.
    for (QWidget* w = m_inner; w && w != this; w = w->parentWidget())
        w->setStyleSheet(w->styleSheet() + QStringLiteral(";\nbackground-color:#808080"));
}

ColorPalette::~ColorPalette()
{
    delete[] m_colors;
}

QSize ColorPalette::sizeHint() const
{
    return QSize(4 * m_cellWidth, m_cellHeight);
}

void ColorPalette::resizeEvent(QResizeEvent* e)
{
    ScrollAreaWithContentsOverrides::resizeEvent(e);
    layoutCells(m_numColors);
}

void ColorPalette::keyPressEvent(QKeyEvent* e)
{
    e->accept();
    if (e->key() != Qt::Key_Delete || !m_tablePresent || !deleteHidesColor)
        return;
    // Asks indexAtCell rather than currentIndex, because the latter maps an empty cell to entry 0
    // and Delete would then hide that entry.
    const int i = indexAtCell(m_curCol, m_curRow);
    if (i < 0)
        return;
    // The current cell stays where it is while later entries move up by one, so it now shows the
    // next shown entry. No colorChanged is emitted for this.
    m_shown[i] = false;
    m_inner->repaint();
}

void ColorPalette::layoutCells(int count)
{
    const int pitch = m_cellWidth + 1;
    // Worked example with 27-pixel cells, no frame and a 16-pixel scroll bar: at width 200,
    // available is 182 and beside is 184, both giving 6 columns at a pitch of 28. 256 colours then
    // need (256 + 5) / 6 = 43 rows.
    const int available = width() - 2 * m_cellWidth / 3;
    if (m_cellWidth < available) {
        // The horizontal bar is off: never more columns than the viewport
        // shows beside a vertical bar.
        const int beside = width() - 2 * frameWidth() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        m_columns = std::max(1, std::min(available / pitch, beside / pitch));
        m_rows = count > 0 ? (count + m_columns - 1) / m_columns : 0;
    } else {
        m_columns = 1;
        m_rows = std::max(0, count);
    }
    m_inner->resize(m_columns * pitch, m_rows * (m_cellHeight + 1));
    m_inner->update();
}

QRgb ColorPalette::colorOf(int index) const
{
    return m_colors && index >= 0 && index < m_numColors ? m_colors[index] : 0;
}

int ColorPalette::indexAtCell(int column, int row) const
{
    if (column < 0 || row < 0 || column >= m_columns)
        return -1;
    // The rank counts from 1 and drops at each shown entry until it reaches 0. With entry 0
    // hidden, cell 1 has rank 2: entry 1 lowers it to 1, entry 2 to 0, so the result is 2.
    int rank = cellNumber(column, row) + 1;
    for (int i = 0; i < m_numColors; ++i)
        if (m_shown[i] && --rank == 0)
            return i;
    return -1;
}

int ColorPalette::currentIndex() const
{
    return std::max(0, indexAtCell(m_curCol, m_curRow));
}

int ColorPalette::cellOfIndex(int index) const
{
    if (index < 0 || index >= m_numColors || !m_shown[index])
        return -1;
    int k = 0;
    for (int i = 0; i < index; ++i)
        k += m_shown[i];
    return k;
}

QRect ColorPalette::cellRect(int k) const
{
    // clearColorTable leaves zero columns, which would otherwise be a division by zero below.
    if (m_columns <= 0)
        return QRect();
    const int column = k % m_columns, row = k / m_columns;
    return QRect(column * (m_cellWidth + 1), row * (m_cellHeight + 1), m_cellWidth, m_cellHeight);
}

bool ColorPalette::cellAtPosition(const QPoint& pos, int& column, int& row) const
{
    // Integer division rounds towards zero, so without this test a position just left of or above
    // the grid would land in column or row 0.
    if (pos.x() < 0 || pos.y() < 0)
        return false;
    column = pos.x() / (m_cellWidth + 1);
    row = pos.y() / (m_cellHeight + 1);
    // The one-pixel gap after a cell counts as part of that cell. Unfilled cells at the end of the
    // last row are accepted as well.
    return column < m_columns && row < m_rows;
}

void ColorPalette::repaintCell(int column, int row)
{
    // One pixel more on each side also refreshes the grid lines around the cell.
    if (m_columns > 0)
        m_inner->repaint(cellRect(cellNumber(column, row)).adjusted(-1, -1, 1, 1));
}

void ColorPalette::setCurrentCell(int column, int row)
{
    m_curCol = column;
    m_curRow = row;
}

void ColorPalette::selectCell(int /*button*/, int column, int row, bool /*doubleClick*/)
{
    // The old position is kept so that both cells are redrawn, one losing the current look and the
    // other gaining it.
    const int oldCol = m_curCol, oldRow = m_curRow;
    setCurrentCell(column, row);
    repaintCell(oldCol, oldRow);
    repaintCell(column, row);
    if (m_numColors > 0) {
        const int i = currentIndex();
        emit colorChanged(m_colors[i], i);
    }
    // A new selection starts a new edit, so the next setColor with undo set reports the old colour
    // again.
    m_undoStored = false;
}

void ColorPalette::drawCellNumber(QPainter* painter, const QRect& cell, int index)
{
    const QRgb c = colorOf(index);
    // Picks the readable text colour from the channel sum: 127, 127, 127 adds up to 381 and gets
    // black, 126, 126, 126 adds up to 378 and gets white.
    painter->setPen(qRed(c) + qGreen(c) + qBlue(c) > 380 ? Qt::black : Qt::white);
    painter->drawText(cell, Qt::AlignCenter, QString::number(index + getFirstPaletteColor()));
}

void ColorPalette::setDocument(KanvoxDoc* doc)
{
    m_doc = doc;
}

void ColorPalette::drawContents(QPainter* painter, const QRect& update)
{
    painter->fillRect(update, gridGrey);
    if (!m_tablePresent)
        return;
    if (m_numColors == 0) {
        painter->fillRect(update, palette().brush(backgroundRole()));
        return;
    }
    // Undoes the one-pixel margin repaintCell adds, so refreshing a single cell does not redraw
    // its neighbours.
    const QRect inside = update.adjusted(1, 1, -1, -1);
    const int current = cellNumber(m_curCol, m_curRow);
    int k = 0;
    for (int i = 0; i < m_numColors; ++i) {
        if (!m_shown[i])
            continue;
        const QRect r = cellRect(k);
        const bool isCurrent = k == current;
        ++k;
        if (!r.intersects(inside))
            continue;
        const QColor colour(m_colors[i]);
        const QBrush fill(colour);
        QPalette pal = palette();
        pal.setBrush(QPalette::All, QPalette::Dark, colour.darker(300));
        if (isCurrent)
            pal.setBrush(QPalette::All, QPalette::Light, Qt::white);
        qDrawShadeRect(painter, r, pal, isCurrent, 1, 0, &fill);
        drawCellNumber(painter, r, i);
    }
}

void ColorPalette::contentsMousePressEvent(QMouseEvent* e)
{
    if (!m_tablePresent)
        return;
    // Has to be read before selectCell moves the current cell, since it is the other half of the
    // exchange below.
    const int p = currentIndex();
    int column, row;
    if (!cellAtPosition(e->localPos().toPoint(), column, row))
        return;
    e->accept();
    const int m = std::max(0, indexAtCell(column, row));
    selectCell(e->button(), column, row, false);
    // Control must be the only modifier held. By now the clicked cell is already current and
    // announced.
    if (e->modifiers() == Qt::ControlModifier && m != p && m_doc)
        m_doc->swapColors(m, p);
}

void ColorPalette::contentsMouseDoubleClickEvent(QMouseEvent* e)
{
    if (!m_tablePresent)
        return;
    int column, row;
    if (!cellAtPosition(e->localPos().toPoint(), column, row))
        return;
    e->accept();
    selectCell(e->button(), column, row, true);
}

void ColorPalette::setColor(QRgb rgb, bool undo)
{
    if (!m_tablePresent || m_numColors == 0)
        return;
    const int k = currentIndex();
    // Reports the old colour once per selection, before it is overwritten; a run of changes to one
    // cell therefore yields a single undo step.
    if (undo && !m_undoStored) {
        m_undoStored = true;
        emit putColorUndo(m_colors[k], k);
    }
    m_colors[k] = rgb;
    emit colorChanged(rgb, k);
    repaintCell(m_curCol, m_curRow);
}

void ColorPalette::setColorPos(int index)
{
    if (index < 0 || !m_tablePresent)
        return;
    // A hidden or out-of-range index falls back to the first cell. The table check above also
    // keeps the zero columns of clearColorTable out of the divisions.
    const int k = std::max(0, cellOfIndex(index));
    selectCell(1, k % m_columns, k / m_columns, false);
}

void ColorPalette::showColor(int index)
{
    if (index < 0 || index >= maxColors)
        return;
    m_shown[index] = true;
    m_inner->repaint();
}

void ColorPalette::hideColor(int index)
{
    if (index < 0 || index >= maxColors)
        return;
    m_shown[index] = false;
    m_inner->repaint();
}

void ColorPalette::redrawColorCell(int index)
{
    const int k = std::max(0, cellOfIndex(index));
    if (m_columns > 0)
        m_inner->repaint(cellRect(k).adjusted(-1, -1, 1, 1));
}

void ColorPalette::setColorTable(const QRgb* colors, int n)
{
    // The old copy is freed before the new one is made, so colors must not point into it. The
    // shown flags are left as they were.
    delete[] m_colors;
    m_colors = nullptr;
    n = std::min(n, int(maxColors));
    m_numColors = std::max(0, n);
    if (n > 0 && colors) {
        m_colors = new QRgb[n];
        std::memcpy(m_colors, colors, sizeof(QRgb) * size_t(n));
    } else {
        m_numColors = 0;
    }
    layoutCells(m_numColors);
    m_tablePresent = true;
}

void ColorPalette::clearColorTable()
{
    delete[] m_colors;
    m_colors = nullptr;
    m_numColors = 0;
    m_tablePresent = false;
    m_rows = m_columns = 0;
}

void ColorPalette::setShownColors(const bool* flags)
{
    if (!flags)
        return;
    // Reads 256 flags even when the table is shorter, so the caller's array must be that long.
    std::copy(flags, flags + maxColors, m_shown);
    m_inner->update();
}

void ColorPalette::setShownColors(const uint8_t* flags)
{
    if (!flags)
        return;
    for (int i = 0; i < maxColors; ++i)
        m_shown[i] = flags[i] != 0;
    m_inner->update();
}

const QRgb* ColorPalette::shownColorTable()
{
    int k = 0;
    // Packs the shown colours to the front; slots past shownColorCount keep what earlier calls
    // left there.
    for (int i = 0; i < m_numColors; ++i)
        if (m_shown[i])
            m_shownBuffer[k++] = m_colors[i];
    return m_shownBuffer;
}

int ColorPalette::shownColorCount() const
{
    return int(std::count(m_shown, m_shown + m_numColors, true));
}

QRgb ColorPalette::selectedColor(int* index) const
{
    if (!m_tablePresent)
        return 0;
    // An empty but present table reports index 0 and colour 0.
    const int i = m_numColors > 0 ? currentIndex() : 0;
    if (index)
        *index = i;
    return colorOf(i);
}
