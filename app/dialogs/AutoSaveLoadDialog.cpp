/*
 * Lists autosave snapshots in a sortable table and lets the user open or delete them. The model
 * reads the snapshot folders into rows; the dialog owns the model and replaces it in
 * showForFolder, which must run before the buttons have any effect on snapshots. Choosing a row
 * emits autosaveChosen with its snapshot path. After a deletion the model is rescanned and sorted
 * again by the column and order the dialog remembered from the model's indicateSorted signal.
 */
#include "dialogs/AutoSaveLoadDialog.h"

#include "core/MessageCatalog.h"
#include "document/AutoSaver.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

// ---- model -----------------------------------------------------------------

AutoSaveFilesTableModel::AutoSaveFilesTableModel(const QString &folderPath) : m_path(folderPath), m_dir(folderPath)
{
    rescan();
}

void AutoSaveFilesTableModel::rescan()
{
    // The reset makes attached views drop their indexes and selection, since row numbers mean
    // nothing after the rows are rebuilt.
    beginResetModel();
    m_rows.clear();
    for (const SnapshotEntry &snap : listSnapshotFolders(m_path)) {
        Row row;
        row.time = snap.time;
        row.snapshotPath = snap.path;
        row.sessionName = snap.session;
        QFile text(snap.path + QStringLiteral("/filename.txt"));
        if (text.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // At most 64 KiB is read, and the text ends at the first zero byte if there is one.
            QByteArray bytes = text.read(64 * 1024);
            const int zero = bytes.indexOf('\0');
            if (zero >= 0)
                bytes.truncate(zero);
            row.fileText = QString::fromUtf8(bytes);
        } else {
            // A snapshot whose name file cannot be opened still gets a row, with this message in
            // place of the path, so it can be chosen or deleted.
            row.fileText = getMessage(872);
        }
        const QFileInfo file(row.fileText);
        // baseName stops at the first dot: for /home/a/plan.v2.txt the row shows plan and the
        // folder /home/a.
        row.baseName = file.baseName();
        row.folderName = file.dir().absolutePath();
        m_rows.push_back(row);
    }
    endResetModel();
}

int AutoSaveFilesTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AutoSaveFilesTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant AutoSaveFilesTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()))
        return QVariant();
    const Row &r = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return r.time.toLocalTime().toString(Qt::TextDate);
        case 1:
            return r.baseName;
        case 2:
            return r.folderName;
        default:
            return QVariant();
        }
    }
    if (role == Qt::TextAlignmentRole) {
        switch (index.column()) {
        case 0:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case 1:
        case 2:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return QVariant();
        }
    }
    return QVariant();
}

QVariant AutoSaveFilesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    static const int messages[3] = {660, 81, 113};
    if (section < 0 || section > 2)
        return QVariant();
    return getMessage(messages[section]);
}

void AutoSaveFilesTableModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged();
    const bool ascending = order == Qt::AscendingOrder;
    // Descending order swaps the operands instead of negating the result, so equal rows still
    // compare as not less, as the sort requires. Column 0 and unknown columns sort by time.
    auto less = [&](const Row &a, const Row &b) {
        switch (column) {
        case 1:
            return ascending ? a.baseName < b.baseName : b.baseName < a.baseName;
        case 2:
            return ascending ? a.folderName < b.folderName : b.folderName < a.folderName;
        default:
            return ascending ? a.time < b.time : b.time < a.time;
        }
    };
    // Stable, so rows with equal keys keep their former order: sorting by time and then by name
    // leaves rows of one name in time order.
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
    emit layoutChanged();
    emit indicateSorted(column, order);
}

QString AutoSaveFilesTableModel::snapshotPathOfRow(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].snapshotPath : QString();
}

// Deletes on disk only and leaves the rows alone, so other row numbers stay valid while several
// are deleted; the caller rescans afterwards.
void AutoSaveFilesTableModel::deleteRow(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    const Row &r = m_rows[size_t(row)];
    if (r.snapshotPath.isEmpty())
        return;
    removeSnapshotFolder(r.snapshotPath);
    // rmdir removes only an empty directory, so the session folder goes away with its last
    // snapshot.
    if (!r.sessionName.isEmpty())
        m_dir.rmdir(r.sessionName);
}

// ---- dialog ----------------------------------------------------------------

AutoSaveLoadDialog::AutoSaveLoadDialog(QWidget *parent) : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("AutoSaveLoadDialog"));
    resize(803, 632);
    m_gridLayout = new QGridLayout(this);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_verticalLayout = new QVBoxLayout();
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_verticalLayout->setSizeConstraint(QLayout::SetDefaultConstraint);
    m_tableView = new QTableView(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSortingEnabled(true);
    m_verticalLayout->addWidget(m_tableView);
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_verticalLayout->addWidget(m_buttonBox);
    m_gridLayout->addLayout(m_verticalLayout, 0, 0, 1, 1);
    // accept first: okPressed runs with the dialog already hidden.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setWindowTitle(getMessage(869));
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &AutoSaveLoadDialog::okPressed);
    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &AutoSaveLoadDialog::dialogButtonPressed);
    connect(m_tableView, &QAbstractItemView::activated, this, &AutoSaveLoadDialog::itemActivated);
    m_buttonBox->button(QDialogButtonBox::Ok)->setText(getMessage(3));
    m_buttonBox->button(QDialogButtonBox::Cancel)->setText(getMessage(5));
    deleteSelectedButton = m_buttonBox->addButton(getMessage(871), QDialogButtonBox::ActionRole);
    deleteAllButton = m_buttonBox->addButton(getMessage(873), QDialogButtonBox::ActionRole);
    m_tableView->sortByColumn(0, Qt::DescendingOrder);
}

AutoSaveLoadDialog::~AutoSaveLoadDialog()
{
    // The view is a child widget and outlives this body, so it must let go of the model before the
    // model is deleted.
    m_tableView->setModel(nullptr);
    delete model;
}

void AutoSaveLoadDialog::showForFolder(const QString &folderPath)
{
    // The old model is kept until the view has switched to the new one, and deleted only then.
    AutoSaveFilesTableModel *old = model;
    model = new AutoSaveFilesTableModel(folderPath);
    connect(model, &AutoSaveFilesTableModel::indicateSorted, this, &AutoSaveLoadDialog::indicateSorted);
    m_tableView->setModel(model);
    if (old)
        disconnect(old, nullptr, this, nullptr);
    // Sorts the new rows the way the user last had them; the signal connected above then brings
    // the column and order back to indicateSorted.
    m_tableView->sortByColumn(sortColumn, sortOrder);
    QHeaderView *header = m_tableView->horizontalHeader();
    // Columns are fitted to their contents for showing, then made interactive below so the user
    // can drag them.
    for (int i = 0; i < 3; ++i)
        header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
    delete old;
    show();
    header->setSectionResizeMode(QHeaderView::Interactive);
}

// Of a multiple selection only the first index of the first range counts. With nothing selected,
// no signal is sent, though the dialog closes all the same.
void AutoSaveLoadDialog::okPressed()
{
    if (!model)
        return;
    const QItemSelection selection = m_tableView->selectionModel()->selection();
    if (selection.isEmpty() || selection.first().indexes().isEmpty())
        return;
    emit autosaveChosen(model->snapshotPathOfRow(selection.first().indexes().first().row()));
}

void AutoSaveLoadDialog::itemActivated(const QModelIndex &index)
{
    if (!model)
        return;
    emit autosaveChosen(model->snapshotPathOfRow(index.row()));
    // 1 is the value of QDialog::Accepted, so activating a row ends the dialog like OK, but here
    // the signal goes out before it closes.
    done(1);
}

bool AutoSaveLoadDialog::confirm(const QString &question)
{
    QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::Yes | QMessageBox::Cancel);
    // Cancel is the default, so pressing Enter at once deletes nothing.
    box.setDefaultButton(QMessageBox::Cancel);
    box.button(QMessageBox::Yes)->setText(getMessage(3));
    box.button(QMessageBox::Cancel)->setText(getMessage(5));
    return box.exec() == QMessageBox::Yes;
}

void AutoSaveLoadDialog::dialogButtonPressed(QAbstractButton *button)
{
    // clicked fires for every button in the box, so OK and Cancel have to be filtered out here.
    if (!model || (button != deleteSelectedButton && button != deleteAllButton))
        return;
    if (!confirm(getMessage(button == deleteSelectedButton ? 870 : 874)))
        return;
    if (button == deleteSelectedButton) {
        std::set<int> rows;
        for (const QModelIndex &i : m_tableView->selectionModel()->selectedRows())
            rows.insert(i.row());
        // Row numbers collected before the loop stay correct because deleteRow does not shift the
        // rows.
        for (int row : rows)
            model->deleteRow(row);
    } else {
        for (const AutoSaveFilesTableModel::Row &r : model->rows())
            removeSnapshotFolder(r.snapshotPath);
    }
    // Only after the deletions, because a rescan rebuilds the rows that the loops above refer to.
    // It also loses the sort order, which the next call restores.
    model->rescan();
    m_tableView->sortByColumn(sortColumn, sortOrder);
}

// Runs after each sort of the model and remembers it for later rescans and folders. The columns
// are refitted because their contents may have changed, and the last one fills the remaining
// width.
void AutoSaveLoadDialog::indicateSorted(int column, Qt::SortOrder order)
{
    sortColumn = column;
    sortOrder = order;
    m_tableView->resizeColumnsToContents();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
}
