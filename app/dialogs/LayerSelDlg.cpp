/*
 * Shows the document's layers as a reordering table and as a compact spin box, and passes picks,
 * drags and button presses on to the document. The table runs top layer first, so row and layer
 * index are mirror images, and rebuildRows brings the rows back in line after the layers change.
 * Selection travels both ways: a new current row selects a layer, and the document's layerChanged
 * moves the row. Two counters, raised for a scope, stop either direction from echoing into the
 * other. Row widgets listen to the document themselves and are detached before their row goes.
 */
#include "dialogs/LayerSelDlg.h"

#include "core/FileIcon.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "widgets/SharedWidgets.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QIcon>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QVBoxLayout>

namespace {

// Holds a link cut for the length of a scope.
struct Cut {
    // Counting instead of setting a flag lets cuts nest: rebuildRows holds one while
    // setCurrentRowQuietly adds another, so the counter runs 1, 2, 1 and the link stays cut until
    // the outer scope ends.
    explicit Cut(int &counter) : c(counter) { ++c; }
    ~Cut() { --c; }
    int &c;
};

// The record first, then the switch.
template <class W>
void pick(W *widget, KanvoxDoc *doc, int index)
{
    // Picking the current layer again, or an index without a layer, emits nothing, so no switch is
    // recorded that did not take place.
    if (!doc || index == doc->currentIndex || !doc->getLayer(index))
        return;
    // Must come before selectLayer, because currentIndex still names the layer being left. No cut
    // is held here, so a layerChanged raised by the switch can still move the row or the spin box.
    emit widget->putLayerNum(doc->currentIndex);
    doc->selectLayer(index);
}

QIcon iconNamed(const char *name)
{
    return fileIcon(iconPathForName(name));
}

} // namespace

// ---- the table -------------------------------------------------------------

const char *const TableDrag::mimeFormat = "Kanvox/Layer";

// Clickable and highlighting as the header a table makes for itself.
HiddenRowHeader::HiddenRowHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent)
{
    setSectionsClickable(true);
    setHighlightSections(true);
}

QSize HiddenRowHeader::sectionSizeFromContents(int logicalIndex) const
{
    // Only a hidden header is measured here; a shown one, or one without a model, keeps the stock
    // measurement. Rows are sized to their contents, so the size is asked for although the header
    // is never seen.
    if (!isHidden() || !model())
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    // As the stock header measures, but in the header's font as it is.
    const QVariant hint = model()->headerData(logicalIndex, orientation(), Qt::SizeHintRole);
    // A size supplied by the model wins over anything measured from text and icon.
    if (hint.isValid())
        return qvariant_cast<QSize>(hint);
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.section = logicalIndex;
    const QVariant font = model()->headerData(logicalIndex, orientation(), Qt::FontRole);
    // A font given by the model for this section is honoured; otherwise the header's own metrics
    // serve, with no bold variant being made.
    opt.fontMetrics = font.isValid() && font.canConvert<QFont>() ? QFontMetrics(qvariant_cast<QFont>(font))
                                                                 : fontMetrics();
    opt.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    const QVariant decoration = model()->headerData(logicalIndex, orientation(), Qt::DecorationRole);
    opt.icon = qvariant_cast<QIcon>(decoration);
    // The decoration may be stored as an icon or as a pixmap; when reading it as an icon yields
    // nothing, the pixmap is tried.
    if (opt.icon.isNull())
        opt.icon = qvariant_cast<QPixmap>(decoration);
    if (isSortIndicatorShown())
        opt.sortIndicator = QStyleOptionHeader::SortDown;
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
}

TableDrag::TableDrag(QWidget *parent, LayerSelDlg *dialog_) : QTableWidget(parent), dialog(dialog_)
{
    // Replaces the table's own vertical header, so row heights are measured by the class above.
    // The dialog sets the header's modes afterwards, on this object.
    setVerticalHeader(new HiddenRowHeader(Qt::Vertical, this));
}

QMimeData *TableDrag::rowDragData()
{
    auto *data = new QMimeData;
    // With no current row this writes "-1", which draggedRow refuses because the minus sign is not
    // a digit.
    data->setData(QString::fromLatin1(mimeFormat), QByteArray::number(currentRow()));
    // Remembering the object is what lets draggedRow tell a drag of this table from one that
    // merely uses the same format.
    m_dragData = data;
    return data;
}

int TableDrag::draggedRow(const QMimeData *data) const
{
    // Only the data of a drag this table started names one of its rows; a
    // row number from another list would pick an unrelated layer here.
    if (!data || data != m_dragData.data() || !data->hasFormat(QString::fromLatin1(mimeFormat)))
        return -1;
    const QByteArray bytes = data->data(QString::fromLatin1(mimeFormat));
    if (bytes.isEmpty())
        return -1;
    // toInt alone would also take a sign or surrounding blanks, as in "+3" or " 3"; only plain
    // digits pass here.
    for (char c : bytes)
        if (c < '0' || c > '9')
            return -1;
    bool ok = false;
    const int row = bytes.toInt(&ok, 10);
    // A number too large for an int clears ok, and the row count is checked at the time of asking,
    // since rows may have gone since the drag began.
    if (!ok || row < 0 || row >= rowCount())
        return -1;
    return row;
}

void TableDrag::dragEnterEvent(QDragEnterEvent *e)
{
    if (draggedRow(e->mimeData()) >= 0) {
        e->setDropAction(Qt::MoveAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void TableDrag::dragMoveEvent(QDragMoveEvent *e)
{
    // rowAt gives -1 below the last row, so the empty part of the table refuses the drop even for
    // a drag that dragEnterEvent accepted.
    if (rowAt(e->pos().y()) >= 0 && draggedRow(e->mimeData()) >= 0) {
        e->setDropAction(Qt::MoveAction);
        e->accept();
    } else {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
    }
}

void TableDrag::dropEvent(QDropEvent *e)
{
    const int target = rowAt(e->pos().y());
    if (target < 0)
        return;
    const int source = draggedRow(e->mimeData());
    if (source < 0) {
        e->ignore();
        return;
    }
    // The rows are not moved here, nor by the base class, which is not called: the layers are
    // swapped in the document and the table is rebuilt from them.
    dialog->swapLayersOfRows(source, target);
    e->setDropAction(Qt::MoveAction);
    e->accept();
}

void TableDrag::startDrag(Qt::DropActions)
{
    // Replaces the stock startDrag, which removes the dragged row from the table after a completed
    // move. Here the drop handlers have already changed the layers, and removing a row as well
    // would put the table out of step with them.
    auto *drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(rowDragData());
    // Blocks until the drag ends, so the drop on the table or on a button is handled inside this
    // call.
    drag->exec(Qt::MoveAction);
    drag->deleteLater();
}

Qt::DropActions TableDrag::supportedDropActions() const
{
    return Qt::MoveAction;
}

// ---- the dialog ------------------------------------------------------------

LayerSelDlg::LayerSelDlg(QWidget *parent, const char *name, KanvoxDoc *doc_) : QDialog(parent), doc(doc_)
{
    // Given a parent, the list is a page inside it, never a window of its
    // own; made so while it has no children, placing it restyles nothing.
    if (parent)
        setWindowFlags(windowFlags() & ~Qt::WindowType_Mask);
    setObjectName(QString::fromLatin1(name));
    // Creates gbList and the buttons, so it has to precede the table, the connections and the
    // event filters.
    setupUi(this);
    setStyleSheet(QStringLiteral("QSpinBox {margin-top: 0px; margin-bottom: 0px; padding-top: -1px; "
                                 "padding-bottom: -1px;}QPushButton {padding-top: 0px; padding-bottom: 0px;}"));
    // Row widgets take their eye pictures from these two members, so they are loaded before any
    // row can be made.
    eyePixmap = iconPixmapForName("eye");
    noEyePixmap = iconPixmapForName("no-eye");

    table = new TableDrag(gbList, this);
    table->setObjectName(QStringLiteral("Table"));
    // Hidden before the column is made: a shown header measures its section
    // in a bold font, which loaded a font of its own at start for nothing.
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setRowCount(0);
    table->setColumnCount(1);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Lets each row take the height its widget asks for.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->verticalHeader()->setSectionsMovable(true);
    table->setSortingEnabled(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setShowGrid(false);
    table->setStyleSheet(QStringLiteral("QHeaderView::section:vertical {margin-top: 0px; margin-bottom: 0px;}"));
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    table->viewport()->setAcceptDrops(true);
    table->setDragDropOverwriteMode(false);
    table->setDragDropMode(QAbstractItemView::InternalMove);
    table->setDropIndicatorShown(true);
    table->setDefaultDropAction(Qt::MoveAction);
    gbList->setStyleSheet(QStringLiteral("QGroupBox {margin: 0px; padding: 0px; spacing: 0px; border: 0px;}"));
    tableLayout = new QVBoxLayout(gbList);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);
    tableLayout->addWidget(table);

    // Follows the current cell instead of clicks, so moving with the keyboard selects a layer just
    // as the mouse does.
    connect(table, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { entryClicked(row, column); });
    connect(table, &QTableWidget::cellClicked, this, &LayerSelDlg::cellClickedSlot);
    connect(table, &QTableWidget::cellDoubleClicked, this, &LayerSelDlg::cellDoubleClickedSlot);
    connect(btnClose, &QPushButton::clicked, this, &LayerSelDlg::removeSelected);
    connect(btnOpen, &QPushButton::clicked, this, &LayerSelDlg::loadLayerSig);
    connect(btnBrowse, &QPushButton::clicked, this, &LayerSelDlg::browseLayerSig);
    connect(btnNew, &QPushButton::clicked, this, &LayerSelDlg::newLayerSig);
    connect(btnUp, &QPushButton::clicked, this, &LayerSelDlg::moveLayerUp);
    connect(btnDown, &QPushButton::clicked, this, &LayerSelDlg::moveLayerDown);
    if (doc)
        connect(doc, &KanvoxDoc::layerChanged, this, &LayerSelDlg::changeToLayer);

    // Pointers to members let one loop set the tool tip and icon of each button; a new button
    // needs just another entry here.
    static const struct {
        QPushButton *Ui::LayerSelectDialogUI::*button;
        int message;
        const char *icon;
    } buttons[] = {
        {&Ui::LayerSelectDialogUI::btnOpen, 604, "document-open"},
        {&Ui::LayerSelectDialogUI::btnBrowse, 657, "document-browse"},
        {&Ui::LayerSelectDialogUI::btnNew, 653, "document-new"},
        {&Ui::LayerSelectDialogUI::btnClose, 650, "edit-delete"},
        {&Ui::LayerSelectDialogUI::btnDown, 652, "1downarrow"},
        {&Ui::LayerSelectDialogUI::btnUp, 651, "1uparrow"},
    };
    for (const auto &b : buttons) {
        QPushButton *button = this->*b.button;
        button->setToolTip(getMessage(b.message));
        button->setIcon(iconNamed(b.icon));
    }

    // These two buttons are also drop targets for table rows, handled in eventFilter: New
    // duplicates the dropped layer and Close deletes it.
    btnNew->installEventFilter(this);
    btnClose->installEventFilter(this);
    btnNew->setAcceptDrops(true);
    btnClose->setAcceptDrops(true);
}

LayerSelDlg::~LayerSelDlg()
{
    // The child widgets still exist at this point, so the rows can be cut off from the document
    // before the base class destroys them.
    clearTable();
}

void LayerSelDlg::pickLayer(int index)
{
    pick(this, doc, index);
}

LayerWidgetInList *LayerSelDlg::layerWidgetAt(const QPoint &pos) const
{
    // The position is given in the dialog's coordinates, while rowAt counts from the top of the
    // viewport. The result is null outside the rows or for a row without a layer widget.
    const QPoint p = table->viewport()->mapFrom(this, pos);
    const int row = table->rowAt(p.y());
    return row < 0 ? nullptr : qobject_cast<LayerWidgetInList *>(table->cellWidget(row, 0));
}

void LayerSelDlg::clearTable()
{
    // Emptying the table changes the current cell, which would otherwise reach entryClicked and
    // select a layer.
    Cut cut(m_entryCut);
    for (int r = 0; r < table->rowCount(); ++r)
        if (auto *w = qobject_cast<LayerWidgetInList *>(table->cellWidget(r, 0)))
            w->detach();
    table->setRowCount(0);
}

int LayerSelDlg::layerIndex(const Layer *layer) const
{
    return doc && layer ? doc->indexOfLayer(layer) : -1;
}

int LayerSelDlg::lastRow() const
{
    return table->rowCount() - 1;
}

int LayerSelDlg::layerOfRow(int row) const
{
    // The top row shows the last layer: with four rows, row 0 is layer 3 and row 3 is layer 0. The
    // table's row count is used, so the answer holds only while table and document have the same
    // number of layers.
    return table->rowCount() - 1 - row;
}

int LayerSelDlg::rowOfLayer(int index) const
{
    // The same mirror as layerOfRow, read the other way. An index outside the table gives a row
    // outside it, which the callers check.
    return table->rowCount() - 1 - index;
}

void LayerSelDlg::setCurrentRowQuietly(int row)
{
    // Setting the cell emits currentCellChanged; with the cut, entryClicked ignores it and the
    // document's selection stays as it is.
    Cut cut(m_entryCut);
    if (row < 0)
        table->setCurrentCell(-1, -1);
    else
        table->setCurrentCell(row, 0);
}

LayerWidgetInList *LayerSelDlg::rowWidget(int row) const
{
    return qobject_cast<LayerWidgetInList *>(table->cellWidget(row, 0));
}

void LayerSelDlg::dropRow(int row)
{
    // Detached first, so that a widget lingering after its row is removed no longer reacts to
    // document signals with a layer that may be gone. A row made for a missing layer has no
    // widget.
    if (LayerWidgetInList *w = rowWidget(row))
        w->detach();
    table->removeRow(row);
}

void LayerSelDlg::rebuildRows(Layer *layer, bool layerGiven)
{
    // Read before rows are inserted or dropped, because the table shifts its current row along
    // with them.
    const int r0 = table->currentRow();
    Cut cut(m_entryCut);
    const int n = doc ? doc->count : 0;
    // A row whose layer is still there, in the same order, keeps its widget:
    // a new layer costs one widget, not one per layer. Row i must show layer
    // n - 1 - i; a row before it whose layer is gone or comes later is
    // dropped, and a missing row is made.
    for (int i = 0; i < n; ++i) {
        // With layers A, B, C the rows are C, B, A. After D is added on top, row 0 wants D but
        // shows C, which belongs lower, so one row is inserted and the other three match as they
        // are. After B is deleted instead, row 1 wants A but shows B, whose index is -1, so that
        // row is dropped and A moves up into place.
        Layer *wanted = doc->getLayer(n - 1 - i);
        LayerWidgetInList *w = nullptr;
        while (i < table->rowCount()) {
            w = rowWidget(i);
            if (w && w->layer == wanted)
                break;
            const int shownIndex = w ? layerIndex(w->layer) : -1;
            // n - 1 - i is the index wanted in this row, and a smaller index belongs to a lower
            // row. Dropping such a row would only mean making its widget again later.
            if (shownIndex >= 0 && shownIndex < n - 1 - i) {
                w = nullptr; // shown further down: stays for a later row
                break;
            }
            dropRow(i);
            w = nullptr;
        }
        if (w) {
            // A kept widget may still show an old name, eye or size, so it is brought up to date.
            w->showLayer();
            continue;
        }
        // The row widget is made without a parent and is handed to the table, which then owns it.
        table->insertRow(i);
        if (wanted)
            table->setCellWidget(i, 0, new LayerWidgetInList(wanted, this));
    }
    // Rows can be left over at the end: swapping A and B in rows B, A makes a new row for A above
    // B, and the old A row, now number 2, is removed here.
    while (table->rowCount() > n)
        dropRow(n);
    int row;
    // The flag separates a null layer, which clears the current row, from a call without a layer,
    // which keeps the row number.
    if (layerGiven) {
        const int index = layerIndex(layer);
        row = index < 0 ? -1 : n - 1 - index;
    } else {
        // If the table has become shorter, the last row is taken: row 4 with three layers left
        // becomes row 2. With no layers this is -1, which clears the current row.
        row = r0 < n ? r0 : n - 1;
    }
    setCurrentRowQuietly(row);
}

void LayerSelDlg::refreshLayerTab(Layer *layer)
{
    rebuildRows(layer, true);
}

void LayerSelDlg::refreshLayerTab()
{
    rebuildRows(nullptr, false);
}

void LayerSelDlg::changeToLayer(Layer *layer)
{
    // Raised while entryClicked switches layers; the table already stands on the right row then.
    if (m_changeCut)
        return;
    const int index = layerIndex(layer);
    if (index < 0)
        return;
    const int row = rowOfLayer(index);
    if (row >= 0 && row < table->rowCount() && table->currentRow() != row)
        setCurrentRowQuietly(row);
}

void LayerSelDlg::removeLayerSlot(int index)
{
    // Relies on the table still having the row of the removed layer: with four rows, index 1 is
    // row 2. After a rebuild the same index would hit a different row.
    const int row = rowOfLayer(index);
    if (row < 0 || row >= table->rowCount())
        return;
    // Removing the current row makes the table choose another one, which must not select a layer
    // in the document.
    Cut cut(m_entryCut);
    dropRow(row);
}

void LayerSelDlg::moveLayerUp()
{
    // The rows are rebuilt only if the document reports a move, and the moved layer stays the
    // current row.
    if (doc && doc->moveCurrentLayerUp())
        refreshLayerTab(doc->currentLayer());
}

void LayerSelDlg::moveLayerDown()
{
    if (doc && doc->moveCurrentLayerDown())
        refreshLayerTab(doc->currentLayer());
}

void LayerSelDlg::cellClickedSlot(int, int) {}

void LayerSelDlg::cellDoubleClickedSlot(int row, int)
{
    if (!doc)
        return;
    if (Layer *l = doc->getLayer(layerOfRow(row)))
        doc->bringLayerIntoView(l);
}

void LayerSelDlg::entryClicked(int row, int)
{
    // Besides the cut, this catches row -1, which the table reports when it has no current cell.
    if (m_entryCut || !doc || row < 0)
        return;
    const int index = layerOfRow(row);
    if (!doc->getLayer(index))
        return;
    // Keeps the layerChanged of this very switch from setting the row again. The index of the
    // layer being left is emitted before the switch, as in pick.
    Cut cut(m_changeCut);
    emit putLayerNum(doc->currentIndex);
    doc->selectLayer(index);
}

void LayerSelDlg::deleteLayerOfRow(int row)
{
    if (!doc || row < 0 || row >= table->rowCount())
        return;
    const int index = layerOfRow(row);
    Layer *l = doc->getLayer(index);
    // Index 0, the bottom row, is never deleted from here.
    if (index <= 0 || !l)
        return;
    // The undo record has to be made while the layer still exists. A layer other than the current
    // one, such as a row dropped on the button, must be named explicitly.
    if (index == doc->currentIndex)
        doc->putUndoStack(DeleteLayer);
    else
        doc->putUndoStackForLayer(l, DeleteLayer);
    doc->deleteLayer(index);
}

void LayerSelDlg::removeSelected()
{
    deleteLayerOfRow(table->currentRow());
}

void LayerSelDlg::swapLayersOfRows(int s, int t)
{
    if (!doc)
        return;
    const int n = table->rowCount();
    // Dragging row 0 onto row 2 of four swaps layers 3 and 1. The dragged layer then has index 1,
    // that is n - 1 - t, and becomes the current row where it was dropped.
    doc->swapLayers(n - 1 - s, n - 1 - t);
    refreshLayerTab(doc->getLayer(n - 1 - t));
}

void LayerSelDlg::duplicateLayerOfRow(int row)
{
    if (!doc || row < 0 || row >= table->rowCount())
        return;
    Layer *l = doc->getLayer(layerOfRow(row));
    if (!l)
        return;
    // A rectangle built from two corner points includes both: left 10 and right 19 give x from 0
    // to 9, ten columns. The area is relative to the layer, not to the image it lies on.
    const QRect area(QPoint(0, 0), QPoint(l->pos.right() - l->pos.left(), l->pos.bottom() - l->pos.top()));
    // A layer without a mask gives a null copy, which is passed on as a null pointer.
    const QImage mask = l->mask.copy();
    if (!doc->createLayerFromLayerArea(l, mask.isNull() ? nullptr : &mask, area, l->type != MainLayer,
                                       Layer::FreehandSegment))
        return;
    // Unlike a deletion, a creation is recorded afterwards, and only when a layer was really made.
    doc->putUndoStack(CreateLayer);
    doc->refreshLayer();
}

bool LayerSelDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Other watched objects keep the dialog's normal handling. For the two buttons, the drag
    // events end here, while clicks and painting fall through to the default case.
    if (watched != btnNew && watched != btnClose)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *e = static_cast<QDragEnterEvent *>(event);
        if (table->draggedRow(e->mimeData()) >= 0)
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    case QEvent::DragMove: {
        auto *e = static_cast<QDragMoveEvent *>(event);
        if (table->draggedRow(e->mimeData()) >= 0)
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        // The row is read before anything is changed, since both actions can alter the rows it
        // refers to.
        const int row = table->draggedRow(e->mimeData());
        if (row < 0) {
            e->ignore();
            return true;
        }
        e->acceptProposedAction();
        if (watched == btnNew)
            duplicateLayerOfRow(row);
        else
            deleteLayerOfRow(row);
        return true;
    }
    default:
        return QDialog::eventFilter(watched, event);
    }
}

// ---- one row -----------------------------------------------------------------

LayerWidgetInList::LayerWidgetInList(Layer *layer_, LayerSelDlg *dialog)
    : QWidget(nullptr), layer(layer_), m_dialog(dialog)
{
    hLayout = new QHBoxLayout(this);
    hLayout->setContentsMargins(0, 0, 0, 0);
    hLayout->setSpacing(0);
    eyeLabel = new ClickableLabel(this);
    eyeLabel->setObjectName(QStringLiteral("eyeLabel"));
    // Remembers which eye is on display, so showLayer replaces the picture only when the layer's
    // state differs.
    m_shownHidden = layer->hidden;
    eyeLabel->setPixmap(layer->hidden ? dialog->noEyePixmap : dialog->eyePixmap);
    hLayout->addWidget(eyeLabel);
    hLayout->addSpacing(1);
    vLayout = new QVBoxLayout;
    vLayout->setContentsMargins(0, 0, 0, 0);
    vLayout->setSpacing(0);
    nameEdit = new LayerNameEdit(this);
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    nameEdit->setText(layer->name);
    nameEdit->setFrame(false);
    infoLabel = new QLabel(this);
    infoLabel->setObjectName(QStringLiteral("infoLabel"));
    infoLabel->setMargin(0);
    vLayout->addWidget(nameEdit);
    vLayout->addWidget(infoLabel);
    hLayout->addLayout(vLayout);
    updateInfo();

    // Renaming records nothing and announces nothing.
    connect(nameEdit, &QLineEdit::textEdited, this, [this](const QString &text) { layer->name = text; });
    connect(eyeLabel, &ClickableLabel::clickedLeft, this, &LayerWidgetInList::eyeClicked);
    KanvoxDoc *doc = dialog->doc;
    if (!doc)
        return;
    // The three connections are kept so that detach can cut them singly. The signals arrive for
    // the whole document, so each handler first compares the layer with its own.
    m_layerChanged = connect(doc, &KanvoxDoc::layerChanged, this, [this](Layer *l) {
        if (l == layer)
            updateInfo();
    });
    m_mainLayerChanged = connect(doc, &KanvoxDoc::mainLayerChanged, this, [this, doc] {
        if (doc->mainLayer == layer)
            updateInfo();
    });
    m_layerMoved = connect(doc, &KanvoxDoc::layerMovedSig, this, [this](QRect, Layer *l) {
        if (l == layer)
            updateInfo();
    });
}

LayerWidgetInList::~LayerWidgetInList()
{
    detach();
}

void LayerWidgetInList::detach()
{
    // Disconnecting a connection that was never made, as without a document, or was already cut
    // does nothing, so the destructor may repeat what dropRow did.
    disconnect(m_layerChanged);
    disconnect(m_mainLayerChanged);
    disconnect(m_layerMoved);
}

QString LayerWidgetInList::infoText(const Layer *layer)
{
    QString text = QStringLiteral("%1x%2").arg(layer->imageWidth()).arg(layer->imageHeight());
    // The main layer shows its size alone, "640x480"; any other adds its position, as in
    // "640x480@10,20".
    if (layer->type != MainLayer) {
        const QPoint at = layer->displayPosition();
        text += QStringLiteral("@%1,%2").arg(at.x()).arg(at.y());
    }
    return text;
}

void LayerWidgetInList::updateInfo()
{
    infoLabel->setText(infoText(layer));
}

void LayerWidgetInList::showLayer()
{
    if (m_shownHidden != layer->hidden) {
        m_shownHidden = layer->hidden;
        eyeLabel->setPixmap(layer->hidden ? m_dialog->noEyePixmap : m_dialog->eyePixmap);
    }
    // Setting equal text would needlessly move the cursor in the field. setText does not emit
    // textEdited, so this does not write the name back to the layer.
    if (nameEdit->text() != layer->name)
        nameEdit->setText(layer->name);
    updateInfo();
}

void LayerWidgetInList::eyeClicked()
{
    // The main layer cannot be hidden, so a click on its eye changes nothing.
    if (layer->type == MainLayer)
        return;
    layer->hidden = !layer->hidden;
    // Kept in step with the picture set below, or a later showLayer would compare against the old
    // state.
    m_shownHidden = layer->hidden;
    eyeLabel->setPixmap(layer->hidden ? m_dialog->noEyePixmap : m_dialog->eyePixmap);
    if (m_dialog->doc)
        m_dialog->doc->refreshLayer();
}

// ---- the compact selector ----------------------------------------------------

LayerSelSimpleWid::LayerSelSimpleWid(QWidget *parent, const char *name, KanvoxDoc *doc_)
    : QWidget(parent), doc(doc_)
{
    setObjectName(QString::fromLatin1(name));
    label = new QLabel(getMessage(730) + QStringLiteral(":"), this);
    spinBox = new SpinBoxTrampoline(this);
    spinBox->setObjectName(QString::fromLatin1(name));
    // A placeholder until the first layerChanged sets the range from 1 to the layer count.
    spinBox->setRange(0, 0);
    layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(label);
    layout->addWidget(spinBox);
    if (doc)
        connect(doc, &KanvoxDoc::layerChanged, this, &LayerSelSimpleWid::layerChangedSlot);
    connect(spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &LayerSelSimpleWid::changeToLayer);
    // Stays hidden until updateLayerCount finds at least two layers.
    hide();
}

LayerSelSimpleWid::~LayerSelSimpleWid() = default;

void LayerSelSimpleWid::pickLayer(int index)
{
    pick(this, doc, index);
}

void LayerSelSimpleWid::layerChangedSlot(Layer *)
{
    // Set while changeToLayer switches the layer, when the spin box already holds the new number.
    if (m_layerCut || !doc)
        return;
    Cut cut(m_changeCut);
    // The range comes before the value, or a number above the old maximum would be clamped. Both
    // calls can emit valueChanged, which the cut keeps from selecting a layer.
    spinBox->setRange(1, doc->count);
    // The spin box counts from 1: index 2 is shown as 3, and changeToLayer subtracts the 1 again.
    spinBox->setValue(doc->currentIndex + 1);
}

void LayerSelSimpleWid::changeToLayer(int value)
{
    if (m_changeCut || !doc || !doc->getLayer(value - 1))
        return;
    Cut cut(m_layerCut);
    emit putLayerNum(doc->currentIndex);
    doc->selectLayer(value - 1);
}

void LayerSelSimpleWid::updateLayerCount()
{
    if (!doc)
        return;
    {
        // Lowering the maximum can pull the value down, from 4 to 3 when three layers remain, and
        // without the cut that would select a layer.
        Cut cut(m_changeCut);
        spinBox->setMaximum(doc->count);
    }
    // With a single layer there is nothing to choose, so the selector disappears.
    setVisible(doc->count >= 2);
}

void LayerSelSimpleWid::newLayerSlot(Layer *)
{
    updateLayerCount();
}

void LayerSelSimpleWid::removeLayerSlot(int)
{
    updateLayerCount();
}
