// The list of autosave snapshots of every session, newest first: load one
// into the window, or delete some or all.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QString>

#include <vector>

class QAbstractButton;
class QDialogButtonBox;
class QGridLayout;
class QPushButton;
class QTableView;
class QVBoxLayout;

class AutoSaveFilesTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Row {
        QDateTime time;
        QString fileText;   // the snapshot's "filename.txt"
        QString baseName;   // of fileText, up to the first '.'
        QString folderName; // absolute folder of fileText
        QString snapshotPath;
        QString sessionName;
    };

    explicit AutoSaveFilesTableModel(const QString &folderPath);

    void rescan();
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Stable: equal keys keep their order. 1 file name, 2 folder, else time.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QString snapshotPathOfRow(int row) const;
    // Deletes the snapshot folder and its session folder when left empty;
    // the rows stay until the next rescan.
    void deleteRow(int row);
    const std::vector<Row> &rows() const { return m_rows; }

signals:
    void indicateSorted(int column, Qt::SortOrder order);

private:
    QString m_path;
    QDir m_dir;
    std::vector<Row> m_rows;
};

class AutoSaveLoadDialog : public QDialog {
    Q_OBJECT

public:
    explicit AutoSaveLoadDialog(QWidget *parent = nullptr);
    ~AutoSaveLoadDialog() override;

    // Rescans the folder and shows the dialog (modeless).
    void showForFolder(const QString &folderPath);

    AutoSaveFilesTableModel *tableModel() const { return model; }
    QTableView *tableView() const { return m_tableView; }
    QDialogButtonBox *buttonBox() const { return m_buttonBox; }
    QPushButton *deleteSelected() const { return deleteSelectedButton; }
    QPushButton *deleteAll() const { return deleteAllButton; }
    int lastSortColumn() const { return sortColumn; }
    Qt::SortOrder lastSortOrder() const { return sortOrder; }

signals:
    void autosaveChosen(const QString &snapshotPath);

private slots:
    void okPressed();
    void dialogButtonPressed(QAbstractButton *button);
    void itemActivated(const QModelIndex &index);
    void indicateSorted(int column, Qt::SortOrder order);

private:
    bool confirm(const QString &question);

    QGridLayout *m_gridLayout = nullptr;
    QVBoxLayout *m_verticalLayout = nullptr;
    QTableView *m_tableView = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    AutoSaveFilesTableModel *model = nullptr;
    QPushButton *deleteSelectedButton = nullptr;
    QPushButton *deleteAllButton = nullptr;
    int sortColumn = 0;
    Qt::SortOrder sortOrder = Qt::DescendingOrder;
};
