// The colour-map panel: the current layer's colour table as a cell grid
// with marks, copy, swap and exchange by mouse, and five buttons that mark
// the colours in use, remove unused ones, merge equal ones, append one and
// remove the last. Every change goes through the document, undo first.
#pragma once

#include "document/UndoHost.h"
#include "panels/ColorPalette.h"

#include <QPixmap>
#include <QWidget>

class KanvoxDoc;
class Layer;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

class ColorPaletteImage : public ColorPalette {
    Q_OBJECT

public:
    // doc is required; without one the panel shows nothing.
    ColorPaletteImage(QWidget* parent, const char* name, KanvoxDoc* doc);

    QSize sizeHint() const override;
    void drawContents(QPainter* painter, const QRect& update) override;
    void layoutCells(int count) override;
    void selectCell(int button, int column, int row, bool doubleClick) override;
    void drawCellNumber(QPainter* painter, const QRect& cell, int index) override;

    // The shown layer while the document still holds it.
    Layer* shownLayer() const;
    bool isIndexedLayer() const { return m_indexedLayer; }
    bool usedMarking() const { return m_usedMarking; }
    bool isUsed(int index) const { return index >= 0 && index < maxColors && m_used[index]; }
    // The selection before the most recent single left press, and before that.
    int lastIndex() const { return m_last; }
    int olderIndex() const { return m_older; }

    void showUsedColors(bool on);
    void disableUsedColors();

public slots:
    void layerChangedSlot(Layer* layer);
    void setColor(QRgb rgb, bool undo) override;

signals:
    void bgFgChanged(int fgIndex, QRgb fgColor, int bgIndex, QRgb bgColor);

private:
    void cycleMarks(int index);
    void recomputeUsed();

    bool m_used[maxColors];
    Layer* m_layer = nullptr;
    bool m_indexedLayer = false;
    bool m_usedMarking = false;
    QPixmap m_lock16;
    QPixmap m_transparency16;
    QPixmap m_transparency32;
    int m_last = -1;
    int m_older = -1;
};

class ColPaletteDlg : public QWidget, public UndoColorPanel {
    Q_OBJECT

public:
    ColPaletteDlg(QWidget* parent, const char* name, KanvoxDoc* doc);

    // 0 without a table or outside it.
    QRgb colorAt(int index) override;
    // 0 for an empty cell or without entries.
    int selectedColorIndex() const;
    void setColorWithoutUndo(QRgb colour) override { setColor(colour, false); }

    ColorPaletteImage* colorPalette() const { return colorP; }

    ColorPaletteImage* colorP = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnMerge = nullptr;
    QPushButton* btnPlus = nullptr;
    QPushButton* btnMinus = nullptr;
    QVBoxLayout* ColPaletteDlgLayout = nullptr;
    QHBoxLayout* Layout1 = nullptr;
    KanvoxDoc* doc = nullptr;

public slots:
    void setColorPos(int index) override;
    void setColor(QRgb rgb, bool undo);
    void layerChangedSlot(Layer* layer);
    void showUsedColors();
    void showUsedColors(bool on);
    void disableUsedColors();
    void removeUnusedColors();
    void mergeColors();
    void addColor();
    void removeColor();

signals:
    void colorChanged(QRgb color, int index);
    // The entry of the layer the panel shows, which need not be the current one.
    void putColorUndo(QRgb oldColor, int index, uint64_t layerId);
    void putColorProtectedUndo(bool oldFlag, int index);
    void putColorTransparentUndo(bool oldFlag, int index);
    void putMultistepUndo(int count);
    void bgFgChanged(int fgIndex, QRgb fgColor, int bgIndex, QRgb bgColor);

private:
    // The current layer when the colour-map edits may change it.
    Layer* editableLayer() const;
};
