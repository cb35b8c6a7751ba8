// The colour remap dialog: rows of one main colour and any number of node
// colours; every pixel of the current indexed layer whose index is a node
// colour of a row takes the row's main colour index. The colour table stays
// as it is. Node colours come from a palette of the colours the layer uses,
// main colours from the window's current colour.
#pragma once

#include "view/ScrollAreaWithContents.h"

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QRgb>

#include <memory>

class ColorIndexMap;
class ColorPalette;
class KanvoxDoc;
class Layer;
class QAction;
class QGroupBox;
class QHBoxLayout;
class QMenu;
class QPushButton;
class QVBoxLayout;

// One row: a main colour and the node colours mapped to it, in the order
// they were added, without repeats.
struct ColorRemapNode {
    static constexpr int maxNodes = 256;

    explicit ColorRemapNode(int main);

    // Position of a node colour, -1 when the row does not hold it.
    int indexOf(int colour) const;
    // Ignored when the row is full or holds the colour already.
    void addColor(int colour);
    // Removes the first occurrence; nothing when absent.
    void removeColor(int colour);

    int mainColor;
    int count = 0;
    int nodeColors[maxNodes] = {};
};

class ColorRemapList {
public:
    // The row whose main colour is colour; false when none.
    bool findMainColor(int colour, int &row) const;
    // Appends a row for a main colour no row has yet.
    void insertMainColor(int colour);
    // Node operations on a row; nothing for a row outside the list.
    void insertNodeColor(int row, int colour);
    void removeNodeColor(int row, int colour);
    void removeRow(int row);
    void clear() { rows.clear(); }
    // Null outside the list.
    std::shared_ptr<ColorRemapNode> at(int row) const;
    int size() const { return rows.size(); }

private:
    QList<std::shared_ptr<ColorRemapNode>> rows;
};

// The rows drawn one below the other: the main cell, an arrow and the node
// cells. A left click on a main cell selects the row, a right click also
// offers its removal; a click on a node cell takes the colour out.
class ShowColorRemap : public ScrollAreaWithContentsOverrides {
    Q_OBJECT

public:
    // Row pitch, cell size and column pitch of the drawing, in pixels.
    static constexpr int rowPitch = 32;
    static constexpr int cellSize = 27;
    static constexpr int columnPitch = 30;
    static constexpr int firstNodeX = 60;

    ShowColorRemap(QWidget *parent, const char *name);
    ~ShowColorRemap() override;
    ShowColorRemap(const ShowColorRemap &) = delete;
    ShowColorRemap &operator=(const ShowColorRemap &) = delete;

    QSize sizeHint() const override { return QSize(200, 300); }

    void setColorTable(const QRgb *table, int n);
    // Identity, then every node colour of every row (later rows win) to
    // its row's main colour.
    void fillColorIndexMap(ColorIndexMap &map) const;
    bool isEmpty() const { return list->size() == 0; }

    // The rectangle of a row in contents coordinates; empty outside the list.
    QRect rowRect(int row) const;
    // column 0 the main cell, 1 the arrow, c >= 2 node colour c - 2.
    void handleClick(int row, int column, Qt::MouseButton button, const QPoint &globalPos);
    void growToRow(int row);

    void drawContents(QPainter *painter, const QRect &update) override;
    void contentsMousePressEvent(QMouseEvent *e) override;

    const ColorRemapList &rows() const { return *list; }
    ColorRemapList &rows() { return *list; }
    int currentRow() const { return m_currentRow; }
    int rowCount() const { return m_rowCount; }
    QWidget *innerWidget() const { return inner; }
    QMenu *rowMenu() const { return rMenu; }
    QAction *removeAction() const { return removeRowAction; }
    QSize contentsSize() const { return QSize(contentsWidth, contentsHeight); }

public slots:
    // Selects the row of this main colour, or appends one and selects it.
    void insertMainColor(int colour);
    void insertNodeColor(int colour);
    void removeMainColorPos(int row);
    void reset();
    void rMenuClicked();

signals:
    void nodeColorSig(int colour);
    void colorRemoved();

private:
    void paintRow(QPainter *painter, int row, const QRect &clip);
    void drawCellText(QPainter *painter, const QRect &cell, int index);
    QRgb colorOf(int index) const;

    QRgb colorTable[256] = {};
    int colorCount = 0;
    ColorRemapList *list;
    int m_currentRow = 0;
    int m_rowCount = 0;
    int contentsWidth = 0;
    int contentsHeight = 0;
    QMenu *rMenu;
    QAction *removeRowAction;
    QPixmap arrow;
    QWidget *inner;
};

namespace Ui {

class ColorRemapDialogUI {
public:
    QVBoxLayout *vboxLayout = nullptr;
    QHBoxLayout *hboxLayout = nullptr;
    QGroupBox *gbSelCol = nullptr;
    QGroupBox *gbRemapCol = nullptr;
    QHBoxLayout *hboxLayout1 = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnPreview = nullptr;
    QPushButton *btnCancel = nullptr;

    void setupUi(QDialog *dialog);
};

} // namespace Ui

class ColorRemapDialog : public QDialog, public Ui::ColorRemapDialogUI {
    Q_OBJECT

public:
    ColorRemapDialog(QWidget *parent, const char *name, KanvoxDoc *doc);

    // Protects the current layer, starts with no rows and shows the dialog.
    void showForCurrentLayer();
    // Gives the palette and the remap view one colour table.
    void setColorTable(const QRgb *table, int n);

    // Shown for a layer and not hidden since; the window reads it.
    bool isActive() const { return active; }
    bool isPreviewActive() const { return previewActive; }
    ColorPalette *colorPalette() const { return colSelect; }
    ShowColorRemap *remapView() const { return colRemap; }

public slots:
    void insertMainColor(int index);
    void insertNodeColor(QRgb colour, int index);
    void colorFromRemap(int index);
    void layerChangedSlot(Layer *layer);
    void okClicked();
    void previewClicked();
    void cancelClicked();
    void doUpdate();

protected:
    void hideEvent(QHideEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void updateFromLayer();
    void applyRemap(bool preview);
    void updatePreview();
    void endPreview(bool emitChange);
    void onHide();
    void listenToLayer(bool on);
    // Rows change pixels only on indexed layers.
    bool currentLayerIndexed() const;

    ColorPalette *colSelect;
    ShowColorRemap *colRemap;
    KanvoxDoc *doc;
    bool active = false;
    uint8_t shownFlags[256];
    bool previewActive = false;
};
