// The folder model of the image browser, its views and the brush list: the
// sub-folders and images of one folder as libKiconio lists them, filtered,
// sorted and laid out as a grid, with rename and delete.
#pragma once

#include "view/IconList.h"

#include <kiconio.h>

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class BrowserWindow;
class IconList;
class KanvoxIconIO;
class ReaderWriterMutex;

enum IconItemKind { IconItemEmpty = 0, IconItemImage = 1, IconItemFolder = 2 };

// Loader number of vector documents.
constexpr int kVectorLoader = 60;

// "1.234.567": groups of three digits separated by dots.
QString groupedNumber(unsigned long long value);

// Hands the load library its settings once on the calling thread.
void passCommandsOncePerThread();

class IconItem : public IconListItem {
public:
    explicit IconItem(IconList *owner = nullptr);
    ~IconItem() override;

    // ---- the list's item interface ----
    int kind() const override { return itemKind; }
    QRect iconRect() const override { return icon; }
    QRect textRect() const override { return text; }
    bool isPrepared() const override { return iconReady(); }
    bool isLoading() const override { return loadingMark || drawMark; }
    void setLoading(bool on) override { loadingMark = on; }
    bool isKnownImage() const override;
    bool hasRepeat() const override { return repeatX() != 0 || repeatY() != 0; }
    bool renderPreview(QImage &buffer) override;
    std::unique_ptr<IconLoadResult> loadIcon(const std::atomic<bool> &cancelled) const override;
    void takeIcon(std::unique_ptr<IconLoadResult> icon) override;
    QString name() const override;
    QString fileName() const override { return name(); }
    QString dateText() const override;
    QString subFolderText() const override;
    QString infoText() const override { return fileSizeText(); }
    QString detailText() const override { return detailText(false); }
    int subDirCount() const override;
    int fileCount() const override;
    int imageType() const override;
    int loaderIndex() const override;

    // ---- texts and values ----
    QString fileSizeText() const;
    QString detailText(bool withFormat) const;
    int width() const;
    int height() const;
    int repeatX() const;
    int repeatY() const;
    int xResolution() const;
    int yResolution() const;
    int colorCount() const;

    bool iconReady() const;
    // Loads the record's image and makes its icon here (any thread holding
    // the list for reading may call it only on a record of its own).
    void makeIcon(BrowseIOLoadDirJob *job, bool force);
    // Draws the icon into 0xAARRGGBB pixels; 0 when there is none.
    int renderIcon(BrowseIOLoadDirJob *job, uint32_t *pixels, int stride, bool centre);
    // Folders only, and only without listing counts: counts the folder's
    // sub-folders and files on a thread of its own and calls result there.
    // False when no thread was started.
    bool countFilesInBackground(std::function<void(int subFolders, int files)> result) const;

    IconList *owner;
    QRect icon, text;
    BrowseIO *browse = nullptr;
    imageInfo *record = nullptr;
    DirEntry *folder = nullptr;
    int cellWidth = 0, cellHeight = 0;
    int itemKind = IconItemEmpty;
    // The views' two marks: a load job of the renderer and a drawing are
    // under way.
    bool loadingMark = false;
    bool drawMark = false;
};

class QPtrListIcon : public QList<imageInfo *> {
public:
    virtual ~QPtrListIcon() = default;
    // Below 0: a before b.
    virtual int compareItems(const imageInfo *a, const imageInfo *b) const;
    // Direction 0 ascending, 1 descending, else the order stays.
    void sort();

    int sortKey = 0;
    int direction = 0;
    BrowseIOLoadDirJob *dirJob = nullptr;
};

class IconList : public QObject, public IconListModel {
    Q_OBJECT
public:
    enum UpdateContinuation { Continue = 0, Stop = 1 };
    using UpdateFunction = std::function<UpdateContinuation(int imageCount)>;
    using DoneFunction = std::function<void(bool rebuilt)>;

    IconList(BrowserWindow *window, int columns, int cellWidth, int cellHeight, UpdateFunction update = nullptr);
    ~IconList() override;

    // ---- renderer interface ----
    ReaderWriterMutex &mutex() override { return *lock; }
    int count() const override { return shownCount.load(); }
    IconItem *item(int index) override;
    int currentIndex() const override { return selected.load(); }
    QRect freeArea() const override { return emptyArea; }
    bool hideDetails() const override { return fileKind == 1; }
    QPixmap folderPicture() const override { return folderPixmap; }
    QPixmap placeholderPicture() const override { return vectorPixmap; }

    // ---- loading ----
    void setToNewDirInternal(const QString &folder, int lineHeight, bool showFolders, bool keepSelection,
                             bool writeLockHeld, bool inBackground, DoneFunction done);
    void requestCancel() { cancelFlag.store(true); }
    static int progressCallback(int imageCount, void *list);
    // Takes an array of records (malloc'd, as a listing makes them) in place
    // of a listing, with no folders, and rebuilds the list.
    void takeRecords(imageInfo *records, int count);

    // ---- queries ----
    QString itemPath(int i);
    QString itemName(int i);
    int indexOfPath(const QString &path);
    int itemAt(int x, int y);
    int findByInitial(char c);
    bool isValidMove(int i, int rows) const;
    void setSelectedIcon(int i, bool force);
    void layoutItems(int columns, int cellWidth, int cellHeight);
    void setFileKind(int kind) { fileKind = kind; }
    int getFileKind() const { return fileKind; }

    // ---- filters and sorting ----
    void setFilter(int slot, int kind, int comparison, int value);
    void setFilterText(const QString &text);
    void setDepthFilter(int value);
    void setFormatFilter(int value);
    void setFilterEnabled(bool on);
    void setSortKeyAndSort(int key);
    void setSortDescending(bool on);
    void sort();
    void rebuildSortedList();
    void rebuildItems();
    // Kinds, folders and records of the items in shown order; no geometry.
    void assignItems();
    void applyFilter();
    // Every record visible; under the write hold.
    void showAllRecords();
    // The n-th visible record of the sorted list; null when none.
    imageInfo *imageIndexOfShown(int n);
    QString totalSizeText();

    // ---- file changes ----
    int renameItem(int i, const QString &newName);
    int removeItem(int i);

    // ---- state read by the views ----
    int columns() const { return cols; }
    int rows() const { return rowCount; }
    int cellWidth() const { return cellW; }
    int cellHeight() const { return cellH; }
    int textHeight() const { return textH; }
    int lineHeight() const { return lineH; }
    int imageCount() const { return images.load(); }
    // Images found so far by the running listing.
    int loadingCount() const { return loadProgress.load(); }
    int folderCount() const { return folders.load(); }
    int fileCount() const { return files.load(); }
    bool isLoaded() const { return loaded.load(); }
    int sortKey() const { return sortKeyValue; }
    bool includesSubDirs() const { return browse->includeSubDirs != 0; }
    void setIncludeSubDirs(bool on) { browse->includeSubDirs = on ? 1 : 0; }
    QString currentFolder() const { return folderText; }
    BrowseIO *browseContext() const { return browse; }
    BrowseIOLoadDirJob *dirJob() const { return listingJob; }
    KanvoxIconIO *iconRenderer() const { return renderer.get(); }
    BrowserWindow *window() const { return app; }

signals:
    void selectedIconChanged(int index);

private:
    // Items, filters and sorted list anew from the records; marks the list loaded.
    void rebuildFromRecords();
    struct LoadJob;
    void runFolderLoad(std::shared_ptr<LoadJob> job);
    void finishLoading(std::shared_ptr<LoadJob> job);
    bool recordPasses(const imageInfo *r, bool nameOn, bool pattern, long long now) const;
    QString sizeText(bool visibleOnly);

    BrowserWindow *app;
    std::unique_ptr<ReaderWriterMutex> lock;
    BrowseIO *browse = nullptr;
    BrowseIOLoadDirJob *listingJob = nullptr;
    imageInfo *records = nullptr;
    directoryInfo *folderTable = nullptr;
    QPtrListIcon sorted;
    std::vector<IconItem> items;
    std::unique_ptr<KanvoxIconIO> renderer;
    QPixmap folderPixmap, vectorPixmap;
    int cols = 1, rowCount = 0, cellW = 0, cellH = 0, textH = 1, lineH = 1;
    QRect emptyArea;
    std::atomic<int> shownCount{0}, images{0}, folders{0}, files{0}, selected{0};
    std::atomic<bool> loaded{false}, cancelFlag{false};
    int fileKind = 0;
    int sortKeyValue = 0;
    struct NumberFilter {
        int kind = 0, comparison = 0, value = 0;
    } numberFilters[4];
    int depthFilter = 0, formatFilter = 0;
    QString filterText;
    bool filtersEnabled = false;
    QString folderText;
    UpdateFunction updateFunction;
    // 0 idle, 1 a thread lists, 2 its completion is posted.
    std::atomic<int> loadState{0};
    std::atomic<int> loadProgress{0};
    std::mutex loadMutex;
    std::condition_variable loadDone;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};
