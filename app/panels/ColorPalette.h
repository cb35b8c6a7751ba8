// A colour table shown as a scrolling grid of numbered colour cells. Hidden
// entries are skipped, so the shown ones fill the first cells in index
// order; a cell past the last shown entry stands for index 0.
#pragma once

#include "view/ScrollAreaWithContents.h"

#include <QRgb>

class KanvoxDoc;

class ColorPalette : public ScrollAreaWithContentsOverrides {
    Q_OBJECT

public:
    static constexpr int maxColors = 256;

    ColorPalette(QWidget* parent, const char* name);
    ~ColorPalette() override;
    ColorPalette(const ColorPalette&) = delete;
    ColorPalette& operator=(const ColorPalette&) = delete;

    QSize sizeHint() const override;

    // Scrolled contents, called by the inner widget.
    void drawContents(QPainter* painter, const QRect& update) override;
    void contentsMousePressEvent(QMouseEvent* e) override;
    void contentsMouseDoubleClickEvent(QMouseEvent* e) override;

    virtual void layoutCells(int count);
    // button: 1 left, 2 right, 4 middle.
    virtual void selectCell(int button, int column, int row, bool doubleClick);
    virtual void drawCellNumber(QPainter* painter, const QRect& cell, int index);
    // The document of the Control-press exchange of two entries.
    virtual void setDocument(KanvoxDoc* doc);

    // Copies at most 256 colours; n <= 0 gives a present, empty table.
    void setColorTable(const QRgb* colors, int n);
    void setShownColors(const bool* flags);
    void setShownColors(const uint8_t* flags); // non-zero: shown
    // The shown colours in index order; valid until the next call.
    const QRgb* shownColorTable();
    int shownColorCount() const;
    // 0 (index untouched) without a table.
    QRgb selectedColor(int* index) const;

    int numColors() const { return m_numColors; }
    int numColumns() const { return m_columns; }
    int numRows() const { return m_rows; }
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    int currentColumn() const { return m_curCol; }
    int currentRow() const { return m_curRow; }
    bool hasColorTable() const { return m_tablePresent; }
    bool isShown(int index) const { return index >= 0 && index < maxColors && m_shown[index]; }
    // The entry's colour, 0 outside the table.
    QRgb colorOf(int index) const;
    // The colour index a cell shows, -1 for an empty cell.
    int indexAtCell(int column, int row) const;
    // The colour index of the current cell, 0 for an empty one.
    int currentIndex() const;
    // The rectangle of cell number k in the contents.
    QRect cellRect(int k) const;
    QWidget* innerWidget() const { return m_inner; }

    // Whether the Delete key hides the selected entry.
    bool deleteHidesColor = false;

public slots:
    virtual void setColor(QRgb rgb, bool undo);
    // A negative index does nothing.
    virtual void setColorPos(int index);
    void showColor(int index);
    void hideColor(int index);
    void redrawColorCell(int index);

signals:
    void colorChanged(QRgb color, int index);
    void putColorUndo(QRgb oldColor, int index);
    void putColorProtectedUndo(bool oldFlag, int index);
    void putColorTransparentUndo(bool oldFlag, int index);
    void putMultistepUndo(int count);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    // Drops the table: no entries, not present, no rows or columns.
    void clearColorTable();
    // Cell number of a shown index, -1 when hidden or outside the table.
    int cellOfIndex(int index) const;
    int cellNumber(int column, int row) const { return row * m_columns + column; }
    // Press position to cell; false outside the grid.
    bool cellAtPosition(const QPoint& pos, int& column, int& row) const;
    void repaintCell(int column, int row);
    // Makes (column, row) current without selecting it.
    void setCurrentCell(int column, int row);

    QRgb* m_colors = nullptr;
    int m_curCol = 0;
    int m_curRow = 0;
    bool m_undoStored = false;
    QRgb m_shownBuffer[maxColors] = {};
    int m_numColors = 0;
    int m_rows = 1;
    int m_columns = 1;
    bool m_shown[maxColors];
    bool m_tablePresent = false;
    KanvoxDoc* m_doc = nullptr;
    int m_cellWidth = 27;
    int m_cellHeight = 27;
    QWidget* m_inner = nullptr;
};
