// Grids of colour cells with a cursor cell and a chosen cell.
#pragma once

#include <QBrush>
#include <QPoint>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVector>

class QMimeData;

namespace colordialog {

// Lets QRgb travel in queued connections and signal spies.
void registerRgbType();

// Colour data as dragged between wells and samples.
QMimeData* colorMimeData(const QColor& c);

class QWellArray : public QTableWidget {
    Q_OBJECT
public:
    // Paints every cell through QWellArray::drawCell.
    class ItemDelegate : public QStyledItemDelegate {
    public:
        explicit ItemDelegate(QWellArray* well) : QStyledItemDelegate(well), m_well(well) {}
        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    private:
        QWellArray* m_well;
    };

    QWellArray(QWidget* parent, const char* name, int rows, int columns);

    int selectedRow() const { return m_selRow; }
    int selectedColumn() const { return m_selCol; }
    int currentRow() const { return m_curRow; }
    int currentColumn() const { return m_curCol; }
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    void setCellWidth(int w);
    void setCellHeight(int h);
    // The cell under a viewport position, (-1, -1) outside the grid.
    QPoint cellAt(const QPoint& pos) const;

    QSize sizeHint() const override;

public slots:
    virtual void moveCursorTo(int row, int column);
    virtual void chooseCell(int row, int column);
    virtual void setCellFill(int row, int column, const QBrush& b);

signals:
    void selected(int row, int column);

public:
    virtual void drawCell(QPainter* p, int row, int column);
    virtual void drawCellInterior(QPainter* p, int row, int column, const QRect& r);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

    void updateCell(int row, int column);

private:
    int m_curRow = 0;
    int m_curCol = 0;
    int m_selRow = -1;
    int m_selCol = -1;
    int m_cellWidth = 24;
    int m_cellHeight = 21;
    QVector<QBrush> m_brushes; // row-major, made by the first setCellFill
};

// A well over a table of colours owned by its creator, stored column by
// column: cell (row, column) is entry row + column * rows.
class QColorWell : public QWellArray {
    Q_OBJECT
public:
    QColorWell(QWidget* parent, int rows, int columns, QRgb* colors);

    void drawCellInterior(QPainter* p, int row, int column, const QRect& r) override;

    // What a drag started with the pointer at pos (viewport coordinates)
    // carries: the colour of the cell under the pointer, else that of the
    // pressed cell; null when neither is a cell.
    QMimeData* dragPayload(const QPoint& pos) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    int entryAt(const QPoint& cell) const;

    QRgb* m_values;
    bool m_mousePressed = false;
    QPoint m_pressPos;
    QPoint m_oldCurrent{-1, -1}; // (row, column) chosen before the last press
};

} // namespace colordialog
