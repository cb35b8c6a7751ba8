// The image browser's table view: one row per item of an IconList with
// eleven columns of file and image details, sorted by a header click.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>
#include <QProxyStyle>
#include <QStringList>
#include <QTableView>

class IconList;

// Adapts an IconList to Qt's model interface. It stores no cell texts, just the row count last
// told to the view, and reads the list when a cell is asked for. The list is borrowed and not
// deleted here.
class DetailFileTableModel : public QAbstractItemModel {
    Q_OBJECT
public:
    DetailFileTableModel();
    ~DetailFileTableModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &idx) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void setIconList(IconList *list);
    bool hasIconList() const { return iconList != nullptr; }
    // With false the list is laid out again and the view isn't told; with true the change in row
    // count is announced too.
    void updateRows(bool rowsChanged);

    // The list's sort key of a column.
    static int sortKeyOfColumn(int column);

private:
    // One column makes an item's index in the list equal to its row in the table.
    void layoutOneColumn();

    // Null until the first setIconList(); after that it can be replaced but not cleared.
    IconList *iconList = nullptr;
    // Changes inside updateRows() between Qt's begin and end calls, so it can lag behind the list.
    int rows = 0;
    QStringList headerTexts;
    int columns = 0;
    QIcon folderIcon, imageIcon, vectorIcon;
    // Cell backgrounds that data() picks by picture type: 0 bilevel, 2 rgb, 7 rgba. Type 1 falls
    // to the plain colour, which folders have too.
    QColor bilevelColor{224, 224, 224};
    QColor rgbColor{255, 224, 224};
    QColor rgbaColor{224, 224, 255};
    // Used while the icon is missing, and for KICONIO_TYPE_LARGE.
    QColor pendingColor{220, 255, 220};
    QColor vectorColor{255, 224, 255};
    QColor plainColor{255, 255, 255};
};

// The view over the model. It keeps the table's selection and the list's current item in step, and
// turns keys and clicks into signals for its owner.
class DetailFileTable : public QTableView {
    Q_OBJECT
public:
    // Marks the sort column, with a heavier header text and a background of its own, and applies
    // the configured font size.
    class ProxyStyle : public QProxyStyle {
    public:
        explicit ProxyStyle(DetailFileTable *table);
        QRect itemTextRect(const QFontMetrics &fm, const QRect &r, int flags, bool enabled,
                           const QString &text) const override;
        void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                         const QWidget *widget = nullptr) const override;

        // Set to null by the table's destructor, as the style can outlive the table.
        DetailFileTable *table;
        QColor sortColumnColor{254, 254, 127};
    };

    explicit DetailFileTable(QWidget *parent = nullptr);
    ~DetailFileTable() override;

    void setIconList(IconList *list);
    void updateTable(bool rowsChanged);
    int currentSortColumn() const { return sortColumn; }
    int currentSortOrder() const { return sortOrder; }
    DetailFileTableModel *tableModel() { return &model; }
    int sizeHintForColumn(int column) const override;

signals:
    void iconSelected();
    void openImageWithDessinova();
    void openPreview();
    void deleteImageSig();
    void renameImageSig();
    void compressImageSig();
    void iconChanged();

public slots:
    void onDoubleClicked(const QModelIndex &index);
    void onCustomContextMenuRequested(const QPoint &pos);
    void onHeaderClicked(int column);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void selectListRow(int row);
    void fitRowsToContents();

    IconList *iconList = nullptr;
    DetailFileTableModel model;
    // Also read by ProxyStyle while painting, so it changes as soon as the header is clicked, even
    // if the sort has to wait for the list.
    int sortColumn = 0;
    // 0 is ascending, 1 descending.
    int sortOrder = 0;
    ProxyStyle *proxyStyle = nullptr;
};
