/*
 * Draws colour grids on top of a table widget that holds no items: the delegate passes painting to
 * drawCell, which adds the markers and leaves the middle to the virtual drawCellInterior. Two
 * positions are tracked apart, the cursor cell and the chosen cell, with (-1, -1) meaning none. A
 * mouse press moves the cursor, and the release chooses the cursor cell and emits selected.
 * QColorWell shows a colour table belonging to its creator, turns a long enough mouse move into a
 * drag, and writes dropped colours straight into that table. Cells passed as a QPoint carry the
 * row in x and the column in y.
 */
#include "panels/ColorWells.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionFocusRect>
#include <QStyleOptionFrame>

namespace colordialog {

void registerRgbType()
{
    // QRgb is a plain typedef of unsigned int, so the name has to be registered as an alias. Do
    // this before making the first queued connection or spy that uses it.
    qRegisterMetaType<QRgb>("QRgb");
}

// The caller owns the result until it hands it to a QDrag.
QMimeData* colorMimeData(const QColor& c)
{
    auto* mime = new QMimeData;
    mime->setColorData(c);
    return mime;
}

// A dropped colour; invalid when the data holds none.
static QColor droppedColor(const QMimeData* mime)
{
    if (!mime || !mime->hasColor())
        return QColor();
    return qvariant_cast<QColor>(mime->colorData());
}

// Moves the origin to the cell's corner so that drawCell can work in cell coordinates starting at
// (0, 0). The save and restore also undo the pen and brush that drawCell sets, which would
// otherwise leak into the next cell.
void QWellArray::ItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    painter->save();
    painter->translate(option.rect.topLeft());
    m_well->drawCell(painter, index.row(), index.column());
    painter->restore();
}

QWellArray::QWellArray(QWidget* parent, const char* name, int rows, int columns)
    : QTableWidget(rows, columns, parent)
{
    setObjectName(QString::fromLatin1(name));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view doesn't take ownership of a delegate; this one is freed because its constructor
    // makes the well its parent.
    setItemDelegate(new ItemDelegate(this));
    setBackgroundRole(QPalette::NoRole);
    viewport()->setBackgroundRole(QPalette::NoRole);
    if (parent) {
        QPalette pal = palette();
        pal.setBrush(QPalette::Base, parent->palette().brush(QPalette::Window));
        setPalette(pal);
    }
    setCellWidth(m_cellWidth);
    setCellHeight(m_cellHeight);
    setFrameStyle(QFrame::NoFrame);
}

void QWellArray::setCellWidth(int w)
{
    m_cellWidth = w;
    // Lowers the header's minimum before setting the default, so the limit can't exceed the wanted
    // width. A minimum of 30 drops to 24 for w = 24, while one of 20 stays.
    horizontalHeader()->setMinimumSectionSize(qMin(w, horizontalHeader()->minimumSectionSize()));
    horizontalHeader()->setDefaultSectionSize(w);
}

void QWellArray::setCellHeight(int h)
{
    m_cellHeight = h;
    verticalHeader()->setMinimumSectionSize(qMin(h, verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(h);
}

// The result is (row, column), so x() is the row: the reverse of the screen position passed in.
QPoint QWellArray::cellAt(const QPoint& pos) const
{
    const int row = rowAt(pos.y());
    const int column = columnAt(pos.x());
    if (row < 0 || column < 0)
        return QPoint(-1, -1);
    return QPoint(row, column);
}

// Hidden headers still know their section lengths, so the hint is the whole grid up to 640 by 480.
// Eight columns of 24 give 192, plus the frame on both sides.
QSize QWellArray::sizeHint() const
{
    ensurePolished();
    const int fw = 2 * frameWidth();
    return QSize(qMin(640, horizontalHeader()->length()) + fw, qMin(480, verticalHeader()->length()) + fw);
}

// Ignores cells outside the grid, which lets callers pass the old position unchecked even when it
// is (-1, -1).
void QWellArray::updateCell(int row, int column)
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return;
    viewport()->update(visualRect(model()->index(row, column)));
}

void QWellArray::moveCursorTo(int row, int column)
{
    if (row == m_curRow && column == m_curCol)
        return;
    if (row < 0 || column < 0)
        row = column = -1;
    const int oldRow = m_curRow;
    const int oldCol = m_curCol;
    m_curRow = row;
    m_curCol = column;
    updateCell(oldRow, oldCol);
    updateCell(m_curRow, m_curCol);
}

// Choosing the chosen cell again returns before the signal, and clearing the choice emits nothing
// either. To have selected emitted for the same cell once more, clear with (-1, -1) first.
void QWellArray::chooseCell(int row, int column)
{
    if (row == m_selRow && column == m_selCol)
        return;
    const int oldRow = m_selRow;
    const int oldCol = m_selCol;
    if (row < 0 || column < 0) {
        m_selRow = m_selCol = -1;
        updateCell(oldRow, oldCol);
        return;
    }
    m_selRow = row;
    m_selCol = column;
    updateCell(oldRow, oldCol);
    updateCell(row, column);
    emit selected(row, column);
}

void QWellArray::setCellFill(int row, int column, const QBrush& b)
{
    // Once this table exists, drawCellInterior uses it for the whole grid, and cells without a
    // fill of their own paint nothing. Entries run row by row: with 8 columns, cell (2, 3) is
    // entry 19.
    if (m_brushes.isEmpty())
        m_brushes.resize(rowCount() * columnCount());
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return;
    m_brushes[row * columnCount() + column] = b;
    updateCell(row, column);
}

// Nests the layers from the outside in. For a 24 by 21 cell the chosen outline covers x 2 to 21,
// as drawRect paints one pixel beyond its width; the sunken frame covers 3 to 20 and, being 2
// wide, leaves 5 to 18 for the interior. Change these insets together.
void QWellArray::drawCell(QPainter* p, int row, int column)
{
    const int w = columnWidth(column);
    const int h = rowHeight(row);
    p->setPen(QPen(Qt::black, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p->setBrush(Qt::NoBrush);
    if (row == m_selRow && column == m_selCol)
        p->drawRect(2, 2, w - 5, h - 5);

    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = QRect(3, 3, w - 6, h - 6);
    frame.lineWidth = 2;
    frame.midLineWidth = 1;
    frame.state = QStyle::State_Enabled | QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, p, this);

    if (row == m_curRow && column == m_curCol && hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = QRect(0, 0, w, h);
        focus.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, this);
    }
    drawCellInterior(p, row, column, QRect(5, 5, w - 10, h - 10));
}

void QWellArray::drawCellInterior(QPainter* p, int row, int column, const QRect& r)
{
    if (!m_brushes.isEmpty()) {
        const int i = row * columnCount() + column;
        if (i >= 0 && i < m_brushes.size())
            p->fillRect(r, m_brushes[i]);
        return;
    }
    p->fillRect(r, Qt::white);
    p->setPen(Qt::black);
    p->drawLine(r.topLeft(), r.bottomRight());
    p->drawLine(r.topRight(), r.bottomLeft());
}

void QWellArray::mousePressEvent(QMouseEvent* e)
{
    const QPoint cell = cellAt(e->pos());
    moveCursorTo(cell.x(), cell.y());
}

// Chooses the cursor cell, not the one under the pointer, so sliding off before release still
// picks the pressed cell. A press outside the grid has cleared the cursor, and the release then
// clears the choice.
void QWellArray::mouseReleaseEvent(QMouseEvent*)
{
    chooseCell(m_curRow, m_curCol);
}

// Left empty to keep the table's own drag selection and scrolling from running.
void QWellArray::mouseMoveEvent(QMouseEvent*)
{
}

void QWellArray::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left:
        if (m_curCol > 0)
            moveCursorTo(m_curRow, m_curCol - 1);
        break;
    case Qt::Key_Right:
        if (m_curCol < columnCount() - 1)
            moveCursorTo(m_curRow, m_curCol + 1);
        break;
    case Qt::Key_Up:
        if (m_curRow > 0)
            moveCursorTo(m_curRow - 1, m_curCol);
        break;
    case Qt::Key_Down:
        if (m_curRow < rowCount() - 1)
            moveCursorTo(m_curRow + 1, m_curCol);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // the keypad's Enter carries the keypad flag, which is no modifier
        if ((e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            chooseCell(m_curRow, m_curCol);
            break;
        }
        // An ignored key travels on to the parent, so Ctrl+Return can still reach the dialog,
        // whereas a plain Return is consumed here.
        e->ignore();
        return;
    default:
        e->ignore();
        return;
    }
    e->accept();
}

// The focus rectangle is drawn only while the well has focus, so gaining or losing it must repaint
// the cursor cell.
void QWellArray::focusInEvent(QFocusEvent*)
{
    updateCell(m_curRow, m_curCol);
}

void QWellArray::focusOutEvent(QFocusEvent*)
{
    updateCell(m_curRow, m_curCol);
}

// The pointer is kept, not the colours: the array needs rows * columns entries and must outlive
// the well.
QColorWell::QColorWell(QWidget* parent, int rows, int columns, QRgb* colors)
    : QWellArray(parent, "", rows, columns), m_values(colors)
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
}

// With 6 rows, cell (2, 3) is entry 2 + 3 * 6 = 20. This order differs from the row-by-row brushes
// of the base class.
int QColorWell::entryAt(const QPoint& cell) const
{
    if (cell.x() < 0 || cell.y() < 0 || cell.x() >= rowCount() || cell.y() >= columnCount())
        return -1;
    return cell.x() + cell.y() * rowCount();
}

void QColorWell::drawCellInterior(QPainter* p, int row, int column, const QRect& r)
{
    const int i = entryAt(QPoint(row, column));
    if (i >= 0)
        p->fillRect(r, QColor(m_values[i]));
}

QMimeData* QColorWell::dragPayload(const QPoint& pos) const
{
    int i = entryAt(cellAt(pos));
    // A fast move may already have left the grid when the drag begins; the pressed cell then
    // supplies the colour.
    if (i < 0)
        i = entryAt(cellAt(m_pressPos));
    if (i < 0)
        return nullptr;
    return colorMimeData(QColor(m_values[i]));
}

void QColorWell::mousePressEvent(QMouseEvent* e)
{
    m_oldCurrent = QPoint(selectedRow(), selectedColumn());
    QWellArray::mousePressEvent(e);
    m_mousePressed = true;
    m_pressPos = e->pos();
}

void QColorWell::mouseMoveEvent(QMouseEvent* e)
{
    QWellArray::mouseMoveEvent(e);
    if (!m_mousePressed)
        return;
    // The distance must be exceeded: with a start distance of 10, a move by (6, 4) is still a
    // click and (7, 4) starts a drag.
    if ((m_pressPos - e->pos()).manhattanLength() <= QApplication::startDragDistance())
        return;
    // Takes back the press: the cursor returns to the chosen cell, or to none. Clearing the flag
    // before exec() makes a later release return early, so a drag doesn't also choose a cell.
    moveCursorTo(m_oldCurrent.x(), m_oldCurrent.y());
    m_mousePressed = false;
    QMimeData* mime = dragPayload(e->pos());
    if (!mime)
        return;
    const QColor c = qvariant_cast<QColor>(mime->colorData());
    QPixmap pix(cellWidth(), cellHeight());
    pix.fill(c);
    {
        // The inner block ends the painter before the pixmap is handed to the drag.
        QPainter p(&pix);
        p.setPen(Qt::black);
        p.drawRect(0, 0, pix.width() - 1, pix.height() - 1);
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(pix);
    // The drag now owns the colour data. The returned action isn't used, so the source cell keeps
    // its colour despite the move action.
    drag->exec(Qt::MoveAction);
    e->accept();
}

void QColorWell::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_mousePressed)
        return;
    QWellArray::mouseReleaseEvent(e);
    m_mousePressed = false;
}

void QColorWell::dragEnterEvent(QDragEnterEvent* e)
{
    // The cursor cell is marked only with focus, so taking it shows where the colour would land;
    // dragLeaveEvent gives it back to the parent.
    setFocus();
    if (e->mimeData()->hasColor())
        e->acceptProposedAction();
    else
        e->ignore();
}

void QColorWell::dragLeaveEvent(QDragLeaveEvent*)
{
    if (hasFocus() && parentWidget())
        parentWidget()->setFocus();
}

void QColorWell::dragMoveEvent(QDragMoveEvent* e)
{
    if (!e->mimeData()->hasColor()) {
        e->ignore();
        return;
    }
    const QPoint cell = cellAt(e->pos());
    moveCursorTo(cell.x(), cell.y());
    e->accept();
}

void QColorWell::dropEvent(QDropEvent* e)
{
    const QColor c = droppedColor(e->mimeData());
    const int i = entryAt(cellAt(e->pos()));
    // outside every cell, or no readable colour: nothing to write
    if (!c.isValid() || i < 0) {
        e->ignore();
        return;
    }
    // rgb() drops transparency and stores an opaque value, so a half-transparent red becomes
    // 0xFFFF0000. The creator's array changes at once and no signal reports it.
    m_values[i] = c.rgb();
    viewport()->update();
    e->accept();
}

} // namespace colordialog
