// The image browser every window owns: one folder at a time as an icon grid
// or a detail table over one IconList, loaded in the background with one
// load at a time, opened in one of eight modes, each answering the chosen
// file with a signal of its own.
#pragma once

#include "browser/IconList.h"
#include "browser/IconViewDialogUI.h"

#include <QDialog>
#include <QDir>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTime>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class BrowserWindow;
class KanvoxAppBase;
class KanvoxDoc;
class PreviewImageDlg;
class WaitCursor;

// The answer of each mode of showForMode.
enum BrowseMode : int32_t {
    BrowseOpenDocument = 0,
    BrowseLayer = 1,
    BrowseReducePalette = 2,
    BrowseBrush = 3,
    BrowseColormap = 4,
    BrowseColormapDither = 5,
    BrowseRepeatForDrawingInRepeat = 6,
    BrowseRepeatForRepeatLayer = 7,
};

// A value only read and written under its own mutex.
template <class T>
class GuardedValue {
public:
    T get() const
    {
        std::lock_guard<std::mutex> g(m);
        return value;
    }
    void set(const T &v)
    {
        std::lock_guard<std::mutex> g(m);
        value = v;
    }

private:
    mutable std::mutex m;
    T value{};
};

struct NumericFilter {
    int32_t kind = 0;
    int32_t comparison = 0;
    int32_t value = 0;
};

class IconViewDlg : public QDialog, public Ui::IconViewDialogUI {
    Q_OBJECT

public:
    // app: the window (its deferred work, document and view services);
    // doc: the window's document, never null.
    IconViewDlg(QWidget *parent, BrowserWindow *app, const char *name, KanvoxDoc *doc);
    ~IconViewDlg() override;

    void showForMode(const QString &folder, int mode);
    // The window's browse commands: showForMode at the folder (the home
    // folder of the user when empty), then the browser becomes the active window.
    void showAndActivate(const QString &folder, int mode);
    void setFilterList(const QStringList &folders);
    bool close();
    void setupData(const QString &name);
    void cancelAllRunningJobs(std::function<void()> fn);
    IconList::UpdateContinuation updateNumLoaded(int n);
    void updateDisplayOfCurDir();
    void updateSubDirButton();
    void refreshView(bool force);
    void initDisplayOptions();
    void updateFiltersIfNeeded();

    // Font of the icon grid.
    void setListFont(const QFont &font);
    QFont iconListFont() const;

    // The user chose a file in document mode: vector files are imported,
    // any other is loaded.
    void chooseDocument(const QString &path);

    // ---- state other parts and tests read ----
    const QString &currentFolder() const { return myCurDir; }
    const QString &homeFolder() const { return homeDir; }
    const QString &currentModeTitle() const { return modeTitle; }
    int currentBrowseMode() const { return browseMode; }
    bool isLoadRunning() const;
    IconList *getIconList() const { return iconList; }
    PreviewImageDlg *previewWindow() const { return previewDlg; }
    bool isDetailView() const { return detailView; }
    int temporaryPathItem() const { return tempPathItem; }
    // Tests only: the clock of the progress titles and the time of the last.
    void setClock(std::function<QTime()> clock);
    // Tests only: told +1 when a folder load starts and -1 when it has ended.
    void setLoadObserver(std::function<void(int)> observer) { loadObserver = std::move(observer); }

signals:
    void loadDocSig(const QString &path);
    void importDocSig(const QString &path);
    void loadLayerSig(const QString &path);
    void loadColorPImage(const QString &path);
    void loadColormapImage(const QString &path);
    void loadColormapDitherImage(const QString &path);
    void loadBrushSig(const QString &path);
    void loadRepeatImage_ForDrawingInRepeat(const QString &path);
    void loadRepeatImage_ForRepeatLayer(const QString &path);
    void setImagePathSig(const QString &path);
    void iconSelectionChangedSig();
    void iconSelectedSig();
    // An image to open in a main window of its own.
    void openInNewWindowSig(const QString &path);

public slots:
    void iconSelectedSlot();
    void updateDialog();
    void filterTextChanged(const QString &text);
    void deleteImage();
    void compressImage();
    void renameImage();
    void comboPathChanged(int index);
    void nextImageSlot();
    void previousImageSlot();
    void okBtnClicked();
    void closeBtnClicked();
    void showRepeat(bool on);
    void showIconName(bool on);
    void showIconSuffix(bool on);
    void showIconSize(bool on);
    void showFileSize(bool on);
    void showDTime(bool on);
    void showVectorPreview(bool on);
    void showDirInfo(bool on);
    void showDirectory(bool on);
    void sortIcons(int key);
    void showFilter(bool on);
    void filter1Changed(int);
    void filter2Changed(int);
    void filter3Changed(int);
    void filter4Changed(int);
    void filterDepthChanged(int index);
    void filterFormatChanged(int index);
    void dirUpBtnClicked();
    void reloadBtnClicked();
    void homeBtnClicked();
    void renameBtnClicked();
    void compressBtnClicked();
    void deleteBtnClicked();
    void subDirClicked();
    void openWithPaintBtnClicked();
    void cbSortDescendingClicked(bool on);
    void btnChViewClicked();
    void updatePreviewIcon();
    void iconSelectionChangedSlot();
    void openPreviewWindowSlot();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

public:
    // What outlives the dialog while a load runs: the list and the window
    // the list sees.
    struct Life;

private:
    void buildControls();
    void setIncludeSubDirs(bool on);
    // Steps of setupData once no job runs any more.
    void changeFolder(const QString &name, std::shared_ptr<WaitCursor> cursor);
    void startLoad(std::shared_ptr<WaitCursor> cursor);
    void loadFinished(std::shared_ptr<WaitCursor> cursor);
    // Posts fn bound to the window; it runs only while the dialog lives.
    void post(std::function<void()> fn);
    // The filter requests recorded so far, passed to the list in one go.
    void applyFilterRequests();
    void numericFilterRowChanged(int row);
    QString imagePathOf(IconItem *item) const;
    QString folderPathOf(IconItem *item) const;
    // fn gets the current item (null: none) under the list's read or write hold.
    void withCurrentItem(bool write, std::function<void(IconItem *)> fn);
    void emitChosen(const QString &path);
    void stepImage(int direction);
    void updatePreviewWindow();
    // The path is in the listed folder (or a listed sub-folder).
    bool liesInListedFolder(const QString &path) const;

    BrowserWindow *app;
    QString myCurDir;
    QDir curDir;
    IconList *iconList = nullptr;
    KanvoxDoc *doc;
    int32_t browseMode = 0;
    QString modeTitle;
    QString homeDir;
    QTime lastTitleUpdate;
    bool detailView = false;
    mutable std::recursive_mutex jobMutex;
    bool loadRunning = false;
    std::atomic<bool> stopRequested{false};
    std::vector<std::shared_ptr<std::function<void()>>> pendingAfterLoad;
    QStringList directoryHistoryList;
    int tempPathItem = -1;
    PreviewImageDlg *previewDlg = nullptr;
    bool filterEnabledChanged = false, filterEnabled = false;
    bool numericFilterChanged[4] = {false, false, false, false};
    GuardedValue<NumericFilter> numericFilter[4];
    bool depthFilterChanged = false;
    GuardedValue<int> depthFilter;
    bool formatFilterChanged = false;
    GuardedValue<int> formatFilter;
    bool textFilterChanged = false;
    GuardedValue<QString> textFilter;
    bool updateDialogPending = false;

    KanvoxAppBase *windowBase = nullptr;
    std::shared_ptr<Life> life;
    std::function<QTime()> clock;
    std::function<void(int)> loadObserver;
    std::mutex titleTimeMutex; // guards lastTitleUpdate, loadTitle and clock
    QString loadTitle;
};
