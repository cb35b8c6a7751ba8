/*
 * Shows an IconList as a sortable table and passes the user's choices back to it. After
 * setIconList(), updateTable() has the model lay the list out in one column, tells the view about
 * a changed row count and selects the list's current item. The view then draws through data(),
 * which reads one item under a short read hold. A new selection travels the other way, through
 * selectionChanged() into the list and on as a signal. A header click sorts the list itself, so
 * the model keeps no order of its own.
 */
#include "browser/DetailFileTable.h"

#include "browser/IconList.h"

#include "core/ConfigFile.h"
#include "core/DeferredExecution.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "core/ReaderWriterMutex.h"
#include "core/UiHooks.h"

#include <kload_protocol.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace {

// Sort key of each column.
const int columnSortKeys[11] = {0, 3, 1, 4, 5, 7, 8, 9, 10, 11, 2};

} // namespace

// ---- model ------------------------------------------------------------------------

DetailFileTableModel::DetailFileTableModel() : QAbstractItemModel(nullptr)
{
    const QString unit = getMetricSystem() ? QStringLiteral("cm") : QStringLiteral("in");
    // The order of these eleven texts fixes the column numbers that data() and columnSortKeys go
    // by: a text added or moved here needs the same change there.
    headerTexts << getMessage(81) << getMessage(660) << getMessage(721) << getMessage(662) << getMessage(663)
                << getMessage(610) << getMessage(864) + QStringLiteral(" X") << getMessage(864) + QStringLiteral(" Y")
                << QStringLiteral("%1 (%2)").arg(getMessage(23), unit)
                << QStringLiteral("%1 (%2)").arg(getMessage(22), unit) << getMessage(659);
    columns = headerTexts.size();
    folderIcon = QIcon(iconPathForName("folder-48"));
    imageIcon = QIcon(iconPathForName("format-justify-center"));
    vectorIcon = QIcon(iconPathForName("vector-48"));
}

DetailFileTableModel::~DetailFileTableModel() = default;

// Turns a column into a key of QPtrListIcon::compareItems(): column 10, the file size, gives key
// 2. A column outside 1 to 10 gives key 0, the name order.
int DetailFileTableModel::sortKeyOfColumn(int column)
{
    return column >= 1 && column <= 10 ? columnSortKeys[column] : 0;
}

QModelIndex DetailFileTableModel::index(int row, int column, const QModelIndex &) const
{
    if (row < 0 || row >= rows || column < 0 || column >= columns)
        return QModelIndex();
    // The index carries no pointer, so data() looks its item up by row each time and an old index
    // can't lead to a freed item.
    return createIndex(row, column);
}

QModelIndex DetailFileTableModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

QModelIndex DetailFileTableModel::sibling(int row, int column, const QModelIndex &) const
{
    // The table is flat: row and column alone name the cell, and the starting index isn't needed.
    return index(row, column);
}

int DetailFileTableModel::rowCount(const QModelIndex &parent) const
{
    // Answers with the count last announced by updateRows(), not the list's present one. The view
    // must not see a new count outside the begin and end calls.
    return !parent.isValid() && iconList ? rows : 0;
}

int DetailFileTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

bool DetailFileTableModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rows > 0 && columns > 0;
    return false;
}

Qt::ItemFlags DetailFileTableModel::flags(const QModelIndex &idx) const
{
    Qt::ItemFlags f = QAbstractItemModel::flags(idx);
    // Lets the view skip asking about children, which a flat table doesn't have.
    if (idx.isValid())
        f |= Qt::ItemNeverHasChildren;
    return f;
}

QVariant DetailFileTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns)
        return headerTexts[section];
    return QVariant();
}

QVariant DetailFileTableModel::data(const QModelIndex &idx, int role) const
{
    if (!iconList || idx.row() < 0 || idx.row() >= rows || idx.column() < 0 || idx.column() >= columns)
        return QVariant();
    // A held list answers nothing; the rows are drawn again once it is free.
    ReaderWriterMutex &lock = iconList->mutex();
    if (!lock.tryLockRead())
        return QVariant();
    // Gives the read hold back on every return below. It has to last as long as the item and its
    // record are being read.
    struct Release {
        ReaderWriterMutex &m;
        ~Release() { m.unlockRead(); }
    } release{lock};
    IconItem *it = iconList->item(idx.row());
    // The list may have fewer items than the rows announced here, until the next updateRows().
    if (!it)
        return QVariant();
    const int column = idx.column();
    const bool folder = it->kind() == IconItemFolder;
    const imageInfo *r = it->record;
    // An empty item, which assignItems() leaves where no record was left for it, shows nothing.
    if (!folder && !r)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        if (column == 0)
            return it->name();
        if (column == 1)
            return it->dateText();
        // A folder has a name but no picture details. It may also have no record, so r must not be
        // read before this return.
        if (folder)
            return QString();
        const bool metric = getMetricSystem();
        // The resolution is in thousandths of a dot per inch: 3000 pixels at 300000 give 3000 *
        // 1000 / 300000 = 10.0 inches, or 25.4 cm with the factor 2540. Zero means no known
        // resolution and would otherwise divide by zero.
        auto physical = [metric](int pixels, int resolution) {
            if (resolution == 0)
                return QString::number(0.0, 'f', 1);
            const double v = double(pixels) * (metric ? 2540.0 : 1000.0) / resolution;
            return QString::number(v, 'f', 1);
        };
        switch (column) {
        case 2: return QString::fromLocal8Bit(returnLoaderString(r->loader));
        case 3: return QString::number(unsigned(r->width));
        case 4: return QString::number(unsigned(r->height));
        case 5:
            // The colour cell stays blank until the icon is there, because takeIcon() replaces the
            // record's fields with those found by the load.
            if (!it->iconReady())
                return QVariant();
            switch (r->imageType) {
            case 0: return getMessage(862);
            case 1: return QString::number(it->colorCount());
            case 2: return getMessage(867);
            case 7: return getMessage(863);
            default: return QString();
            }
        // Cuts to whole dots per inch: 72009 shows as 72.
        case 6: return QString::number(unsigned(r->xResolution / 1000));
        case 7: return QString::number(unsigned(r->yResolution / 1000));
        case 8: return physical(r->width, r->xResolution);
        case 9: return physical(r->height, r->yResolution);
        case 10: return QLocale::system().toString(qulonglong(r->fileSize));
        default: return QVariant();
        }
    }
    case Qt::DecorationRole:
        if (column != 0)
            return QVariant();
        if (folder)
            return folderIcon;
        return r->loader == kVectorLoader ? vectorIcon : imageIcon;
    case Qt::TextAlignmentRole:
        switch (column) {
        case 3: case 4: case 7: case 8: case 9: case 10: return int(Qt::AlignRight | Qt::AlignVCenter);
        default: return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    case Qt::BackgroundRole:
        if (folder)
            return plainColor;
        // Tested before the picture type, so a picture still waiting for its icon has the pending
        // colour whatever its type.
        if (!it->iconReady())
            return pendingColor;
        if (r->loader == kVectorLoader)
            return vectorColor;
        switch (r->imageType) {
        case 0: return bilevelColor;
        case 2: return rgbColor;
        case 7: return rgbaColor;
        case KICONIO_TYPE_LARGE: return pendingColor;
        default: return plainColor;
        }
    default: return QVariant();
    }
}

void DetailFileTableModel::layoutOneColumn()
{
    // The 2 is what renderIcon() takes off the cell width again: an icon size of 48 makes a cell
    // of 50, drawn with an icon of 48.
    const int cell = getBrowseIconSize() + 2;
    iconList->layoutItems(1, cell, cell);
}

void DetailFileTableModel::updateRows(bool rowsChanged)
{
    if (!iconList)
        return;
    // Comes before the rows are announced: after a filter change layoutItems() rebuilds the items
    // that the view is about to ask for.
    layoutOneColumn();
    if (!rowsChanged)
        return;
    const int n = iconList->count();
    // Just the difference in length is announced, at the end of the table: going from 10 to 13
    // rows inserts rows 10 to 12. Qt wants the begin call before the count changes and the end
    // call after it.
    if (n > rows) {
        beginInsertRows(QModelIndex(), rows, n - 1);
        rows = n;
        endInsertRows();
    } else if (n < rows) {
        beginRemoveRows(QModelIndex(), n, rows - 1);
        rows = n;
        endRemoveRows();
    } else {
        // With the same count the rows may still hold other items, so the view is told to read
        // them again.
        emit layoutChanged();
    }
}

void DetailFileTableModel::sort(int column, Qt::SortOrder order)
{
    if (!iconList)
        return;
    // Persistent indexes aren't moved along with their items and keep their row numbers. That is
    // why onHeaderClicked() finds the selected item again by its name.
    emit layoutAboutToBeChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);
    // The direction has to be set first, since the next call sorts with the direction it finds.
    iconList->setSortDescending(order == Qt::DescendingOrder);
    iconList->setSortKeyAndSort(sortKeyOfColumn(column));
    // Sorting reorders the list's record pointers alone. The layout then ties the items to the
    // records in their new order; without it the rows would show the old one.
    layoutOneColumn();
    emit layoutChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);
}

void DetailFileTableModel::setIconList(IconList *list)
{
    // Null is ignored and the earlier list stays. The rows aren't announced here but in
    // updateRows().
    if (list)
        iconList = list;
}

// ---- style ------------------------------------------------------------------------------

DetailFileTable::ProxyStyle::ProxyStyle(DetailFileTable *table_) : QProxyStyle(), table(table_) {}

QRect DetailFileTable::ProxyStyle::itemTextRect(const QFontMetrics &, const QRect &r, int flags, bool enabled,
                                                const QString &text) const
{
    // Measures with the font and size that drawControl() paints with, not the metrics handed in,
    // so that widths fit the text drawn. The table pointer is null once the table is being
    // destroyed.
    QFont f = table ? table->font() : QFont();
    if (getFontNormalPt() > 0)
        f.setPointSize(getFontNormalPt());
    return QProxyStyle::itemTextRect(QFontMetrics(f), r, flags, enabled, text);
}

void DetailFileTable::ProxyStyle::drawControl(ControlElement element, const QStyleOption *option,
                                              QPainter *painter, const QWidget *widget) const
{
    if (element == CE_HeaderLabel) {
        auto *header = qobject_cast<const QHeaderView *>(widget);
        // The table is reached through the header's parent, so a header of some other widget is
        // drawn unchanged.
        auto *owner = header ? qobject_cast<const DetailFileTable *>(header->parentWidget()) : nullptr;
        auto *opt = qstyleoption_cast<const QStyleOptionHeader *>(option);
        if (owner && opt && opt->section == owner->sortColumn) {
            QFont f = painter->font();
            f.setWeight(75);
            painter->setFont(f);
        }
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    if (element == CE_ItemViewItem) {
        if (auto *opt = qstyleoption_cast<const QStyleOptionViewItem *>(option)) {
            // The option is const, so the changes go into a copy. The sort column's colour
            // replaces the background that data() gave.
            QStyleOptionViewItem o(*opt);
            if (table && o.index.column() == table->sortColumn)
                o.backgroundBrush = QBrush(sortColumnColor);
            // The backgrounds from data() are light, so the text is set to black whatever the
            // desktop's palette says.
            o.palette.setColor(QPalette::Active, QPalette::Text, Qt::black);
            o.palette.setColor(QPalette::Inactive, QPalette::Text, Qt::black);
            if (getFontNormalPt() > 0)
                o.font.setPointSize(getFontNormalPt());
            QProxyStyle::drawControl(element, &o, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// ---- table ----------------------------------------------------------------------------------

DetailFileTable::DetailFileTable(QWidget *parent) : QTableView(parent)
{
    setModel(&model);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    horizontalHeader()->setDefaultSectionSize(200);
    proxyStyle = new ProxyStyle(this);
    setStyle(proxyStyle);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QTableView::doubleClicked, this, &DetailFileTable::onDoubleClicked);
    // Qt's own sorting by header isn't switched on: onHeaderClicked() has to get hold of the list
    // before anything is sorted.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DetailFileTable::onHeaderClicked);
    connect(this, &QWidget::customContextMenuRequested, this, &DetailFileTable::onCustomContextMenuRequested);
}

DetailFileTable::~DetailFileTable()
{
    // The style may still be in use by events under way.
    ProxyStyle *s = proxyStyle;
    // The style lives on until the main loop deletes it, and its methods test this pointer before
    // they use the table.
    s->table = nullptr;
    if (QCoreApplication::instance())
        executeFromMainLoop([s] { delete s; }, KanvoxNormalPriority);
    // The model is a member and is destroyed before the QTableView base, which must not be left
    // pointing at it.
    setModel(nullptr);
}

void DetailFileTable::setIconList(IconList *list)
{
    if (!list)
        return;
    iconList = list;
    model.setIconList(list);
    fitRowsToContents();
}

void DetailFileTable::fitRowsToContents()
{
    // Every row holds the same icon and font: one row's height fits all,
    // without measuring thousands of rows.
    if (model.rowCount() > 0)
        verticalHeader()->setDefaultSectionSize(std::max(1, sizeHintForRow(0)));
}

void DetailFileTable::selectListRow(int row)
{
    // A row out of range, such as -1, leaves nothing selected. A valid one ends in
    // selectionChanged(), which passes it on to the list.
    clearSelection();
    if (row >= 0 && row < model.rowCount())
        selectRow(row);
}

void DetailFileTable::updateTable(bool rowsChanged)
{
    if (!model.hasIconList())
        return;
    // The rows come first: selectListRow() checks the row against the model's count and would turn
    // down one not yet announced.
    model.updateRows(rowsChanged);
    selectListRow(iconList->currentIndex());
    fitRowsToContents();
}

void DetailFileTable::onDoubleClicked(const QModelIndex &)
{
    emit iconSelected();
}

void DetailFileTable::onCustomContextMenuRequested(const QPoint &)
{
    emit openPreview();
}

void DetailFileTable::onHeaderClicked(int column)
{
    // A second click on the same column flips 0 to 1 and a third flips it back; another column
    // starts at 0, ascending.
    const int order = (column == sortColumn && sortOrder == 0) ? 1 : 0;
    sortColumn = column;
    sortOrder = order;
    horizontalHeader()->setSortIndicator(column, order ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (!model.hasIconList())
        return;
    // The work below may run later, when the table is already gone; the guarded pointer then reads
    // as null.
    QPointer<DetailFileTable> self(this);
    iconList->mutex().runOrScheduleForReadAccess([self, column, order] {
        if (!self)
            return;
        IconList *list = self->iconList;
        // Taken before the sort, after which the current index stands for another item.
        const QString name = list->itemName(list->currentIndex());
        // The sort re-lays the items out, under a write hold within ours.
        list->mutex().runOrScheduleForWriteAccess([self, column, order, name, list] {
            if (!self)
                return;
            self->sortByColumn(column, order ? Qt::DescendingOrder : Qt::AscendingOrder);
            // Carries the selection over to the item's new place. Pictures of different sub
            // folders can share a name; the first match is taken.
            for (int i = 0; i < list->count(); ++i) {
                if (list->itemName(i) == name) {
                    list->setSelectedIcon(i, false);
                    self->selectListRow(i);
                    break;
                }
            }
        });
    });
}

void DetailFileTable::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // Nothing to pass on when the selection was cleared or holds the same cells as before.
    if (selected.isEmpty() || selected.indexes() == deselected.indexes() || !iconList)
        return;
    const int row = selected.indexes().first().row();
    QPointer<DetailFileTable> self(this);
    iconList->mutex().runOrScheduleForReadAccess([self, row] {
        // While table and list differ in length, a row number may mean another item, so the
        // selection isn't passed on.
        if (!self || self->model.rowCount() != self->iconList->count())
            return;
        self->iconList->setSelectedIcon(row, false);
        emit self->iconChanged();
    });
}

void DetailFileTable::keyPressEvent(QKeyEvent *event)
{
    // The base class goes first, so the arrow keys have moved the selection before the keys below
    // are looked at.
    QTableView::keyPressEvent(event);
    if (!iconList)
        return;
    ReaderWriterMutex &lock = iconList->mutex();
    // Tests whether the list can be read and gives the hold back at once, so that the receivers of
    // the signals don't run under it. While the list is held the key does nothing.
    auto free = [&lock] {
        if (!lock.tryLockRead())
            return false;
        lock.unlockRead();
        return true;
    };
    switch (event->key()) {
    case Qt::Key_Period:
        if (free())
            emit compressImageSig();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (free()) {
            // An exact match: Ctrl with Shift counts as a plain Return.
            if (event->modifiers() == Qt::ControlModifier)
                emit openImageWithDessinova();
            else
                emit iconSelected();
        }
        return;
    case Qt::Key_Delete:
        if (free())
            emit deleteImageSig();
        return;
    default: break;
    }
    const QString t = event->text();
    // ASCII only, because findByInitial() compares a single byte with the first byte of each name.
    if (t.size() == 1 && t[0].unicode() < 128 && t[0].isLetterOrNumber()) {
        const int found = iconList->findByInitial(char(t[0].unicode()));
        if (found < 0)
            beep();
        else
            selectListRow(found);
    }
}

int DetailFileTable::sizeHintForColumn(int column) const
{
    // One sample date, with a space on either side, sets the width, so the rows needn't be
    // measured.
    if (column == 1)
        return style()
            ->itemTextRect(fontMetrics(), QRect(), Qt::AlignLeft | Qt::AlignVCenter, true,
                           QStringLiteral(" 01. Jan. 2020 00:00 "))
            .width();
    return QTableView::sizeHintForColumn(column);
}

void DetailFileTable::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
}
