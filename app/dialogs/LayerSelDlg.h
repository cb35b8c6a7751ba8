// The layer list (a tab of the tool panel) and the compact layer selector
// above it. The list shows one row per layer, the top layer first and the
// main layer last; rows are selected, renamed, switched off, dragged onto
// each other to trade places, onto the new-layer button to be copied and
// onto the delete button to be deleted.
#pragma once

#include "ui_LayerSelectDialogUI.h"

#include <QDialog>
#include <QHeaderView>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QTableWidget>
#include <QWidget>

class ClickableLabel;
class KanvoxDoc;
class Layer;
class LayerNameEdit;
class LayerSelDlg;
class LayerWidgetInList;
class QHBoxLayout;
class QLabel;
class QMimeData;
class QVBoxLayout;
class SpinBoxTrampoline;

// A header that, while hidden, measures its sections in its own font. The
// stock header measures every section in the bold font of a highlighted
// one, and a hidden header still sizes its sections by their contents: the
// first rows shown loaded a bold font for nothing. Shown, it is the stock
// header.
class HiddenRowHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit HiddenRowHeader(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
};

// The table of rows. A dragged row carries its row number in the format
// "Kanvox/Layer"; only drags this table started are taken back.
class TableDrag : public QTableWidget {
    Q_OBJECT

public:
    static const char *const mimeFormat;

    TableDrag(QWidget *parent, LayerSelDlg *dialog);

    // The data a drag of the current row carries; the table keeps track of
    // it so that a drop can tell its own rows from anybody else's.
    QMimeData *rowDragData();
    // The dragged row when the data is this table's own and names a row of
    // it; -1 otherwise.
    int draggedRow(const QMimeData *data) const;

    LayerSelDlg *dialog;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void startDrag(Qt::DropActions supportedActions) override;
    Qt::DropActions supportedDropActions() const override;

private:
    QPointer<QMimeData> m_dragData;
};

class LayerSelDlg : public QDialog, public Ui::LayerSelectDialogUI {
    Q_OBJECT

public:
    LayerSelDlg(QWidget *parent, const char *name, KanvoxDoc *doc);
    ~LayerSelDlg() override;

    // The user picks a layer: the layer that was current is recorded, then
    // the document switches. A pick of the current or of no layer does nothing.
    void pickLayer(int index);

    // The row widget under a point of the dialog; null when none.
    class LayerWidgetInList *layerWidgetAt(const QPoint &pos) const;
    void clearTable();
    // Index of the layer in the document, -1 when it is not there.
    int layerIndex(const Layer *layer) const;
    int lastRow() const;
    // Rows and layers: row r shows layer n - 1 - r.
    int layerOfRow(int row) const;
    int rowOfLayer(int index) const;

    // A drop of row s on row t: the two layers trade places and the
    // dragged layer's row becomes current.
    void swapLayersOfRows(int s, int t);
    // The layer of the row is copied as a new layer (refused at 20 layers).
    void duplicateLayerOfRow(int row);
    // The layer of the row is deleted with its own undo entry; never the
    // main layer.
    void deleteLayerOfRow(int row);

    TableDrag *table = nullptr;
    QVBoxLayout *tableLayout = nullptr;
    KanvoxDoc *doc;
    QPixmap eyePixmap;
    QPixmap noEyePixmap;

signals:
    void putLayerNum(int index);
    void loadLayerSig();
    void browseLayerSig();
    void newLayerSig();

public slots:
    void changeToLayer(Layer *layer);
    void removeLayerSlot(int index);
    void refreshLayerTab(Layer *layer);
    void refreshLayerTab();
    void moveLayerUp();
    void moveLayerDown();
    void cellClickedSlot(int row, int column);
    void cellDoubleClickedSlot(int row, int column);
    void entryClicked(int row, int column);
    void removeSelected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Brings the rows in line with the document's layers, keeping the widget
    // of every row that stays, and makes a row current.
    void rebuildRows(Layer *layer, bool layerGiven);
    LayerWidgetInList *rowWidget(int row) const;
    // Takes a row away with its widget's links to the document.
    void dropRow(int row);
    void setCurrentRowQuietly(int row);

    // While set, the table's current row and the document's current layer
    // change independently of each other.
    int m_entryCut = 0;
    int m_changeCut = 0;
};

// The widget of one row: eye, editable name and the size and position line.
class LayerWidgetInList : public QWidget {
    Q_OBJECT

public:
    LayerWidgetInList(Layer *layer, LayerSelDlg *dialog);
    ~LayerWidgetInList() override;

    // Drops the row's links to the document; the row is about to go.
    void detach();
    void updateInfo();
    // Shows the layer's eye, name and info line as a new row would.
    void showLayer();
    // "<w>x<h>" and, for a floating layer, "@<x>,<y>" counted from 1 at the
    // main image's lower left.
    static QString infoText(const Layer *layer);

    Layer *layer;
    ClickableLabel *eyeLabel;
    LayerNameEdit *nameEdit;
    QLabel *infoLabel;
    QHBoxLayout *hLayout;
    QVBoxLayout *vLayout;

private:
    void eyeClicked();

    LayerSelDlg *m_dialog;
    bool m_shownHidden = false;
    QMetaObject::Connection m_layerChanged;
    QMetaObject::Connection m_mainLayerChanged;
    QMetaObject::Connection m_layerMoved;
};

class LayerSelSimpleWid : public QWidget {
    Q_OBJECT

public:
    LayerSelSimpleWid(QWidget *parent, const char *name, KanvoxDoc *doc);
    ~LayerSelSimpleWid() override;

    void pickLayer(int index);
    void updateLayerCount();

    QLabel *label;
    SpinBoxTrampoline *spinBox;
    QHBoxLayout *layout;
    KanvoxDoc *doc;

signals:
    void putLayerNum(int index);

public slots:
    void layerChangedSlot(Layer *layer);
    void changeToLayer(int value);
    // Shown only with two layers or more.
    void newLayerSlot(Layer *layer);
    void removeLayerSlot(int index);

private:
    int m_changeCut = 0;
    int m_layerCut = 0;
};
