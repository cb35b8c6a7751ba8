/*
 * Runs the image browser window: it turns clicks and keys into folder changes, filters, sorting
 * and signals that carry the chosen path. A folder change goes from setupData through
 * cancelAllRunningJobs and changeFolder to startLoad, and ends on the GUI thread in loadFinished,
 * which then runs what was queued meanwhile. The dialog, the list's callbacks and posted work
 * share one Life object, through which late work learns that the dialog has gone. jobMutex guards
 * the load state and its queue, titleTimeMutex the progress title, and the list's own lock its
 * items.
 */
#include "browser/IconViewDlg.h"

#include "browser/BrowserHost.h"
#include "browser/PreviewImageDlg.h"
#include "core/ConfigFile.h"
#include "core/FileIcon.h"
#include "core/IconPath.h"
#include "core/KanvoxAppBase.h"
#include "core/MessageCatalog.h"
#include "core/ReaderWriterMutex.h"
#include "core/UiHooks.h"
#include "core/WaitCursor.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "view/KanvoxIconIO.h"
#include "view/ViewHost.h"

#include <kload_protocol.h>

#include <QFile>
#include <QFontMetrics>
#include <QPointer>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>

#include <cstdio>

#include <unistd.h>

// The window the list and its renderer see. It outlives the dialog while a
// load runs, so that the load can end and the list be deleted after the
// dialog has gone; once the dialog is gone it forwards nothing.
struct IconViewDlg::Life : public KanvoxAppBase, public BrowserWindow {
    std::mutex mutex; // guards dialog against the loading thread
    // Set to null by the destructor under the mutex. Deferred work tests it before it touches the
    // dialog.
    IconViewDlg *dialog = nullptr;
    ViewWindow *window = nullptr;
    KanvoxAppBase *windowBase = nullptr;
    // Not owned through this pointer. When the dialog dies during a load, the done step finds the
    // list to delete here; null means there is no list left to work on.
    IconList *list = nullptr;

    // Null when the dialog has gone and also when it was created without a window, so the
    // forwarders below need one test for both and fall back to null, false or 0.
    ViewWindow *live() const { return dialog ? window : nullptr; }
    KanvoxIO *viewRenderer() override { return live() ? window->viewRenderer() : nullptr; }
    bool antialiasView() const override { return live() && window->antialiasView(); }
    int viewTransparencyMode(Layer *layer) override { return live() ? window->viewTransparencyMode(layer) : 0; }
    KanvoxView *mainView() override { return live() ? window->mainView() : nullptr; }
    void windowKeyPressEvent(QKeyEvent *event) override
    {
        if (live())
            window->windowKeyPressEvent(event);
    }
    QWidget *centralContainer() override { return live() ? window->centralContainer() : nullptr; }
    // Work bound to this life is dropped once the dialog has gone.
    bool isShuttingDown() const
    {
        // The second test covers this object's own shutdown, begun by the destructor, and the
        // third that of the application behind the dialog.
        return !dialog || isShutdownStarted() || (windowBase && windowBase->isShutdownStarted());
    }
    // The list is given this object as its base instead of the application's, so the destructor
    // can start a shutdown for this browser alone.
    KanvoxAppBase *appBase() override { return this; }
    QString browserFolder() const override { return dialog ? dialog->myCurDir : QString(); }
};

namespace {

const QChar separator = QLatin1Char('/');

// The title message of each browse mode.
const int modeTitleMessages[8] = {11, 604, 61, 722, 61, 61, 264, 264};

// Controls whose icon and texts do not depend on the state.
struct ControlText {
    // The object name given in setupUi. The constructor skips an entry whose name is not found.
    const char *name;
    const char *icon; // null: none
    int toolTip;      // message, 0: none
    int text;         // message, 0: none, -1: empty
};

// btnChView is left out on purpose of its two states: its icon and tooltip are set by the
// constructor and btnChViewClicked, as they change with the view.
const ControlText controlTexts[] = {
    {"btnDirUp", "go-up", 750, 0},
    {"btnReload", "reload", 751, 0},
    {"btnHome", "go-home", 754, 0},
    {"btnRename", "rename", 712, 0},
    {"btnCompress", "compress", 266, 0},
    {"btnDelete", "edit-delete", 14, 0},
    {"btnOpenWithPaint", "Dessinova6-22", 827, 0},
    {"btnSubDir", nullptr, 749, 0},
    {"btnOk", nullptr, 0, 3},
    {"btnClose", "close", 86, -1},
    {"cbFilter", "filter", 661, 0},
    {"lbSort", nullptr, 0, 658},
    {"cbSortDescending", "view-sort-descending", 877, -1},
    {"cbRaport", nullptr, 0, 54},
    {"cbName", nullptr, 0, 81},
    {"cbSuffix", nullptr, 0, 806},
    {"cbSize", nullptr, 0, 167},
    {"cbFileSize", nullptr, 0, 659},
    {"cbDate", "date", 660, 0},
    {"cbVectorPreview", "pdf", 858, 0},
    {"cbDirInfo", "folder-info-32", 833, -1},
    {"cbDirectory", nullptr, 0, 113},
    {"lbFileName", nullptr, 0, 81},
};

// Items of the sort box, in sort-key order.
enum SortSuffix { NoSuffix, SuffixX, SuffixY, SuffixUnit };
struct SortItem {
    int message;
    const char *icon;
    SortSuffix suffix;
};
// The position in this table is the sort key that sortIcons passes to the list and stores in the
// settings, so entries must not be reordered or inserted in the middle. Key 8, for example, is
// message 864 with " X" and key 9 the same message with " Y".
const SortItem sortItems[] = {
    {81, nullptr, NoSuffix},
    {721, nullptr, NoSuffix},
    {659, nullptr, NoSuffix},
    {660, "date", NoSuffix},
    {662, "object-flip-horizontal", NoSuffix},
    {663, "object-flip-vertical", NoSuffix},
    {664, "transform-scale", NoSuffix},
    {17, "convert-indexed", NoSuffix},
    {864, nullptr, SuffixX},
    {864, nullptr, SuffixY},
    {23, nullptr, SuffixUnit},
    {22, nullptr, SuffixUnit},
    {854, nullptr, NoSuffix},
};

// The position is the filter kind handed to IconList::setFilter. Position 0 leaves its row
// inactive, see numericFilterRowChanged.
const int numericFilterKinds[] = {737, 662, 663, 664, 665, 610};

struct DepthItem {
    int message;
    const char *icon;
};
// The position is the value handed to IconList::setDepthFilter.
const DepthItem depthItems[] = {
    {846, nullptr}, {139, "invert"}, {152, "convert-indexed"}, {141, "convert-rgb"}, {848, "transparency"},
};

QIcon iconNamed(const char *name)
{
    return fileIcon(iconPathForName(name));
}

// Gives folders the form in which the path box shows and compares them: "/a/b/" becomes "/a/b".
// One separator at most is cut, and a lone "/" is kept, as it would otherwise become empty.
QString withoutFinalSeparator(const QString &folder)
{
    QString s = folder;
    if (s.size() > 1 && (s.endsWith(QLatin1Char('/')) || s.endsWith(QLatin1Char('\\'))))
        s.chop(1);
    return s;
}

// The home folder is the folder of the first showForMode of the process.
bool firstShowOfProcess = true;

// Runs f once no icon job of the list runs any more; while a load holds
// the list, asks it to stop and tries again from the main loop.
void runAfterIconJobsCancelled(std::shared_ptr<IconViewDlg::Life> life, std::function<void()> f)
{
    IconList *list = life->list;
    // With the dialog gone f is dropped unrun, so callers cannot count on it for cleanup.
    if (!list || !life->dialog)
        return;
    ReaderWriterMutex &lock = list->mutex();
    // The read lock is only a probe for a writer. It is given back at once because f may itself
    // ask for write access, as changeFolder does.
    if (lock.tryLockRead()) {
        lock.unlockRead();
        // The renderer takes f over and calls it when its jobs have ended. Without a renderer
        // there are no icon jobs to wait for.
        if (KanvoxIconIO *renderer = list->iconRenderer())
            renderer->cancelAllRunningJobs(std::move(f));
        else
            f();
        return;
    }
    // Asked again on each round. The retry holds life by value, so its dialog and list fields can
    // still be tested on the next round.
    list->requestCancel();
    KanvoxAppBase::executeFromMainLoop([life, f] { runAfterIconJobsCancelled(life, f); }, KanvoxNormalPriority,
                                       life->windowBase);
}

} // namespace

// ---- construction ---------------------------------------------------------------

IconViewDlg::IconViewDlg(QWidget *parent, BrowserWindow *app_, const char *name, KanvoxDoc *doc_)
    : QDialog(parent), app(app_), doc(doc_)
{
    // 1. fields, name, form, the grid's window
    windowBase = app ? app->appBase() : nullptr;
    // Made before the form and the list, because both are given a pointer to it.
    life = std::make_shared<Life>();
    life->dialog = this;
    life->window = app;
    life->windowBase = windowBase;
    clock = [] { return QTime::currentTime(); };
    lastTitleUpdate = clock();
    // Must come before setupUi, which fills in a default name only when none is set.
    setObjectName(QString::fromLatin1(name ? name : ""));
    setupUi(this);
    // The grid gets the Life object and not app, so its calls to the window stop being forwarded
    // once the dialog has gone.
    listView->setKanvoxApp(life.get());

    // 2. geometry
    setGeometry(100, 100, getDefSizeImageBrowseWidth(), getDefSizeImageBrowseHeight());

    // 3. fixed icons and texts
    for (const ControlText &c : controlTexts) {
        QWidget *w = findChild<QWidget *>(QLatin1String(c.name));
        if (!w)
            continue;
        if (c.toolTip)
            w->setToolTip(getMessage(c.toolTip));
        // A text of -1 yields an empty string that clears the caption, while 0 leaves the caption
        // untouched through the tests below.
        const QString text = c.text > 0 ? getMessage(c.text) : QString();
        // Check boxes are QAbstractButtons too, so this branch serves push buttons and switches;
        // labels take the second branch and have no icon.
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (c.icon)
                b->setIcon(iconNamed(c.icon));
            if (c.text)
                b->setText(text);
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            if (c.text)
                l->setText(text);
        }
    }

    // 4. the preview window
    previewDlg = new PreviewImageDlg(app, this, "PreviewImageDialog");

    // 5. buttons
    connect(btnOk, &QPushButton::clicked, this, &IconViewDlg::okBtnClicked);
    connect(btnClose, &QPushButton::clicked, this, &IconViewDlg::closeBtnClicked);
    connect(btnDirUp, &QPushButton::clicked, this, &IconViewDlg::dirUpBtnClicked);
    connect(btnReload, &QPushButton::clicked, this, &IconViewDlg::reloadBtnClicked);
    connect(btnHome, &QPushButton::clicked, this, &IconViewDlg::homeBtnClicked);
    connect(btnRename, &QPushButton::clicked, this, &IconViewDlg::renameBtnClicked);
    connect(btnCompress, &QPushButton::clicked, this, &IconViewDlg::compressBtnClicked);
    connect(btnDelete, &QPushButton::clicked, this, &IconViewDlg::deleteBtnClicked);
    connect(btnSubDir, &QPushButton::clicked, this, &IconViewDlg::subDirClicked);
    connect(btnOpenWithPaint, &QPushButton::clicked, this, &IconViewDlg::openWithPaintBtnClicked);

    // 6. the folder model; its progress reaches the dialog only while it lives
    const int cell = getBrowseIconSize() + 2;
    // A plain pointer is enough: the list is deleted either by the destructor, while the dialog
    // still holds its Life, or by a closure that holds it.
    Life *lifePtr = life.get();
    iconList = new IconList(life.get(), 4, cell, cell, [lifePtr](int n) {
        // Held for the whole call, so the destructor cannot get past clearing the dialog pointer
        // while the loading thread is inside updateNumLoaded. Once the pointer is null the answer
        // is Stop.
        std::lock_guard<std::mutex> g(lifePtr->mutex);
        return lifePtr->dialog ? lifePtr->dialog->updateNumLoaded(n) : IconList::Stop;
    });
    life->list = iconList;
    listView->setIconList(iconList);

    // 7. the grid
    connect(listView, &IconListView::iconSelected, this, &IconViewDlg::iconSelectedSlot);
    connect(listView, &IconListView::openImageWithDessinova, this, &IconViewDlg::openWithPaintBtnClicked);
    connect(listView, &IconListView::openPreview, this, &IconViewDlg::openPreviewWindowSlot);
    connect(listView, &IconListView::iconSelectionChanged, this, &IconViewDlg::iconSelectionChangedSlot);

    // 8. display switches
    connect(cbRaport, &QCheckBox::toggled, this, &IconViewDlg::showRepeat);
    connect(cbName, &QCheckBox::toggled, this, &IconViewDlg::showIconName);
    connect(cbSuffix, &QCheckBox::toggled, this, &IconViewDlg::showIconSuffix);
    connect(cbSize, &QCheckBox::toggled, this, &IconViewDlg::showIconSize);
    connect(cbFileSize, &QCheckBox::toggled, this, &IconViewDlg::showFileSize);
    connect(cbFilter, &QCheckBox::toggled, this, &IconViewDlg::showFilter);
    connect(cbDate, &QCheckBox::toggled, this, &IconViewDlg::showDTime);
    connect(cbVectorPreview, &QCheckBox::toggled, this, &IconViewDlg::showVectorPreview);
    connect(cbDirInfo, &QCheckBox::toggled, this, &IconViewDlg::showDirInfo);
    connect(cbDirectory, &QCheckBox::toggled, this, &IconViewDlg::showDirectory);

    // 9. sort keys
    cbSort->setMaxVisibleItems(20);
    const QString unit = getMetricSystem() ? QStringLiteral(" (cm)") : QStringLiteral(" (in)");
    for (const SortItem &s : sortItems) {
        QString text = getMessage(s.message);
        if (s.suffix == SuffixX)
            text += QStringLiteral(" X");
        else if (s.suffix == SuffixY)
            text += QStringLiteral(" Y");
        else if (s.suffix == SuffixUnit)
            text += unit;
        if (s.icon)
            cbSort->addItem(iconNamed(s.icon), text);
        else
            cbSort->addItem(text);
    }
    // QComboBox::activated reports choices by the user only, so restoring the stored key does not
    // start a sort.
    cbSort->setCurrentIndex(getBrowseImageSort());
    connect(cbSort, qOverload<int>(&QComboBox::activated), this, &IconViewDlg::sortIcons);

    // 10, 11. numeric filter rows, depth and format
    QComboBox *kinds[4] = {cbFilter1, cbFilter2, cbFilter3, cbFilter4};
    QComboBox *comps[4] = {cbComp1, cbComp2, cbComp3, cbComp4};
    QSpinBox *values[4] = {sbFilter1, sbFilter2, sbFilter3, sbFilter4};
    void (IconViewDlg::*rowSlots[4])(int) = {&IconViewDlg::filter1Changed, &IconViewDlg::filter2Changed,
                                            &IconViewDlg::filter3Changed, &IconViewDlg::filter4Changed};
    const int rowsShown = getNumBrowseFilters();
    for (int i = 0; i < 4; ++i) {
        // The first row is shown whatever the setting says. With a setting of 2, rows 0 and 1 are
        // shown, since 2 > 1 holds and 2 > 2 does not.
        const bool visible = i == 0 || rowsShown > i;
        kinds[i]->setVisible(visible);
        comps[i]->setVisible(visible);
        values[i]->setVisible(visible);
        // Range and items are set before the signals are connected, so filling the rows does not
        // call the filter slots.
        values[i]->setRange(0, 262140);
        for (int m : numericFilterKinds)
            kinds[i]->addItem(getMessage(m));
        connect(kinds[i], qOverload<int>(&QComboBox::activated), this, rowSlots[i]);
        connect(comps[i], qOverload<int>(&QComboBox::activated), this, rowSlots[i]);
        connect(values[i], qOverload<int>(&QSpinBox::valueChanged), this, rowSlots[i]);
    }
    connect(edFilter, &QLineEdit::textChanged, this, &IconViewDlg::filterTextChanged);
    for (const DepthItem &d : depthItems) {
        if (d.icon)
            cbFilterDepth->addItem(iconNamed(d.icon), getMessage(d.message));
        else
            cbFilterDepth->addItem(getMessage(d.message));
    }
    connect(cbFilterDepth, qOverload<int>(&QComboBox::activated), this, &IconViewDlg::filterDepthChanged);
    cbFilterFormat->setMaxVisibleItems(15);
    cbFilterFormat->addItem(getMessage(847));
    // Loaders are numbered from 1 and entry 0 is the general one added above, so the index of an
    // entry is the loader number that filterFormatChanged passes on.
    for (int k = 1; k <= KLOAD_NUM_LOADERS; ++k) {
        const QString text = QString::fromUtf8(returnLoaderStringNoLogo(k));
        const char *logo = returnLoaderStringJustLogo(k);
        if (logo && *logo)
            cbFilterFormat->addItem(iconNamed(logo), text);
        else
            cbFilterFormat->addItem(text);
    }
    connect(cbFilterFormat, qOverload<int>(&QComboBox::activated), this, &IconViewDlg::filterFormatChanged);

    // 12. file operations of the grid and the path box
    connect(listView, &IconListView::deleteImageSig, this, &IconViewDlg::deleteImage);
    connect(listView, &IconListView::renameImageSig, this, &IconViewDlg::renameImage);
    connect(listView, &IconListView::compressImageSig, this, &IconViewDlg::compressImage);
    connect(comboBoxPath, qOverload<int>(&QComboBox::activated), this, &IconViewDlg::comboPathChanged);
    // A typed folder is not added to the box (the current folder is shown as
    // its one temporary item); Return on a text of no item changes to it.
    comboBoxPath->setInsertPolicy(QComboBox::NoInsert);
    // The -1 is only a filler: comboPathChanged ignores its argument and reads the text of the
    // box.
    connect(comboBoxPath->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (comboBoxPath->findText(comboBoxPath->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            comboPathChanged(-1);
    });

    // 13. the filter box
    filterEnabled = getBrowseWithFilter();
    // Marks the initial state as a change, so that the first applyFilterRequests passes it to the
    // list.
    filterEnabledChanged = true;
    gbFilter->setVisible(filterEnabled);
    if (filterEnabled)
        edFilter->setFocus();
    setBrowseWithFilter(filterEnabled ? 1 : 0);
    updateFiltersIfNeeded();
    // The toggled signal is already connected, so checking the box here runs showFilter, which
    // repeats the steps above with the same values.
    cbFilter->setChecked(filterEnabled);

    // 14. rows are enabled once a kind is chosen
    for (int i = 0; i < 4; ++i) {
        values[i]->setEnabled(false);
        comps[i]->setEnabled(false);
    }

    // 15. the table
    detailTable->setVisible(detailView);
    // Exactly one of the two views is visible, as they share a cell of the form.
    listView->setVisible(!detailView);
    detailTable->setIconList(iconList);
    connect(detailTable, &DetailFileTable::iconSelected, this, &IconViewDlg::iconSelectedSlot);
    connect(detailTable, &DetailFileTable::openImageWithDessinova, this, &IconViewDlg::openWithPaintBtnClicked);
    connect(detailTable, &DetailFileTable::openPreview, this, &IconViewDlg::openPreviewWindowSlot);
    connect(detailTable, &DetailFileTable::deleteImageSig, this, &IconViewDlg::deleteImage);
    connect(detailTable, &DetailFileTable::renameImageSig, this, &IconViewDlg::renameImage);
    connect(detailTable, &DetailFileTable::compressImageSig, this, &IconViewDlg::compressImage);
    // The table reports a new current row to two slots, because previewImage is shown only beside
    // the table. The grid needs just the second one.
    connect(detailTable, &DetailFileTable::iconChanged, this, &IconViewDlg::updatePreviewIcon);
    connect(detailTable, &DetailFileTable::iconChanged, this, &IconViewDlg::iconSelectionChangedSlot);

    // 16. the view switch and the sort direction
    btnChView->setToolTip(getMessage(866));
    btnChView->setIcon(iconNamed("listView"));
    connect(btnChView, &QPushButton::clicked, this, &IconViewDlg::btnChViewClicked);
    connect(cbSortDescending, &QCheckBox::clicked, this, &IconViewDlg::cbSortDescendingClicked);

    // 17, 18.
    connect(this, &IconViewDlg::setImagePathSig, this, &IconViewDlg::iconSelectionChangedSlot);
    connect(previewDlg, &PreviewImageDlg::deleteImageSig, this, &IconViewDlg::deleteImage);
    connect(previewDlg, &PreviewImageDlg::showNextImageSig, this, &IconViewDlg::nextImageSlot);
    connect(previewDlg, &PreviewImageDlg::showPreviousImageSig, this, &IconViewDlg::previousImageSlot);

    // 19.
    previewImage->setMinimumSize(cell, cell);
    updateSubDirButton();
    {
        std::lock_guard<std::mutex> g(titleTimeMutex);
        lastTitleUpdate = clock();
    }
    // Gives the compress button its first state.
    iconSelectionChangedSlot();
}

// The order matters: stop the load, detach Life, drop queued work, delete the views, then let go
// of the list. After the detaching step neither the loading thread nor posted work reaches this
// object.
IconViewDlg::~IconViewDlg()
{
    bool running;
    // Declared outside the lock, so the queued closures are destroyed after jobMutex has been
    // released.
    std::vector<std::shared_ptr<std::function<void()>>> dropped;
    {
        std::lock_guard<std::recursive_mutex> g(jobMutex);
        running = loadRunning;
        dropped.swap(pendingAfterLoad);
        stopRequested.store(true);
    }
    {
        // Waits for a progress call that is under way, which holds the same mutex. Later calls
        // find the null pointer.
        std::lock_guard<std::mutex> g(life->mutex);
        life->dialog = nullptr;
        life->startShutdown();
    }
    // Queued changes go unrun; each restores the cursor it holds.
    dropped.clear();
    // The views go before the list they show.
    delete listView;
    // Set to null because resizeEvent tests both view pointers.
    listView = nullptr;
    delete detailTable;
    detailTable = nullptr;
    // The load still uses the list, so it cannot be deleted here. life->list stays set, and the
    // done step takes the list from there.
    if (running) {
        // The load's done step deletes the list once the load has ended.
        iconList->requestCancel();
    } else {
        // Deleting the list cancels its icon jobs and waits for them.
        life->list = nullptr;
        delete iconList;
    }
    iconList = nullptr;
}

// ---- modes and the operations other parts call ---------------------------------

void IconViewDlg::showForMode(const QString &folder, int mode)
{
    browseMode = mode;
    // A mode outside 0 to 7 keeps the previous title, and emitChosen may then have no signal for
    // it.
    if (mode >= 0 && mode <= 7)
        modeTitle = getMessage(modeTitleMessages[mode]);
    myCurDir = folder;
    // myCurDir ends with a separator wherever it is set; imagePathOf and changeFolder append names
    // to it directly.
    if (!myCurDir.endsWith(separator))
        myCurDir += separator;
    if (firstShowOfProcess) {
        homeDir = myCurDir;
        firstShowOfProcess = false;
    }
    myCurDir = QDir::toNativeSeparators(myCurDir);
    curDir.setPath(myCurDir);
    // "." means the folder already in myCurDir. The change may run later, so myCurDir has to be
    // set before this call.
    setupData(QStringLiteral("."));
    initDisplayOptions();
    updateSubDirButton();
    show();
    bool repeats = false;
    if (doc && doc->mainLayer) {
        int32_t tx = 1, ty = 1;
        Fraction ox, oy;
        doc->mainLayer->getTileConfig(tx, ty, ox, oy);
        // True when the main layer repeats at least twice along either axis: 1 by 3 counts, 1 by 1
        // does not.
        repeats = tx >= 2 || ty > 1;
    }
    previewDlg->setRepeatView(repeats);
}

void IconViewDlg::showAndActivate(const QString &folder, int mode)
{
    showForMode(folder.isEmpty() ? QDir::homePath() : folder, mode);
    raise();
    activateWindow();
}

void IconViewDlg::setFilterList(const QStringList &folders)
{
    // Each folder is inserted at the top, so the box lists them in reverse: "a", "b" appears as
    // "b", "a".
    directoryHistoryList = folders;
    comboBoxPath->clear();
    for (const QString &f : folders)
        comboBoxPath->insertItem(0, f);
    // clear() also removed the temporary entry. Its index has to be forgotten before the next
    // call, which would otherwise write to an entry that is no longer there.
    tempPathItem = -1;
    updateDisplayOfCurDir();
}

bool IconViewDlg::close()
{
    // The closing step may run much later, when the dialog could already be deleted; QPointer then
    // reads as null.
    QPointer<IconViewDlg> self(this);
    cancelAllRunningJobs([self] {
        // The base method is named explicitly, as a plain close() would come back to this one. The
        // result true is returned without waiting for the window to close.
        if (self)
            self->QWidget::close();
    });
    return true;
}

void IconViewDlg::setListFont(const QFont &font)
{
    listView->setFont(font);
}

QFont IconViewDlg::iconListFont() const
{
    return listView->font();
}

void IconViewDlg::chooseDocument(const QString &path)
{
    // Files with these endings are imported and others are loaded as documents. Case does not
    // matter, so "A.PDF" goes to importDocSig.
    static const char *const vectorSuffixes[] = {".svg", ".svgz", ".pdf", ".ps", ".eps"};
    for (const char *s : vectorSuffixes)
        if (path.endsWith(QLatin1String(s), Qt::CaseInsensitive)) {
            emit importDocSig(path);
            return;
        }
    emit loadDocSig(path);
}

bool IconViewDlg::isLoadRunning() const
{
    std::lock_guard<std::recursive_mutex> g(jobMutex);
    return loadRunning;
}

void IconViewDlg::setClock(std::function<QTime()> c)
{
    std::lock_guard<std::mutex> g(titleTimeMutex);
    clock = std::move(c);
    // Taken from the new clock, so that the next elapsed time compares two readings of the same
    // clock.
    lastTitleUpdate = clock();
}

void IconViewDlg::post(std::function<void()> fn)
{
    // A weak pointer, so waiting work does not prolong Life. As fn is skipped once the dialog has
    // gone, callers may capture this in it.
    std::weak_ptr<Life> weak = life;
    KanvoxAppBase::executeFromMainLoop(
        [weak, fn] {
            auto l = weak.lock();
            if (l && l->dialog)
                fn();
        },
        KanvoxNormalPriority, windowBase);
}

// ---- loading -----------------------------------------------------------------

void IconViewDlg::cancelAllRunningJobs(std::function<void()> fn)
{
    std::shared_ptr<Life> l = life;
    // The test and the queueing happen under one lock, and loadFinished empties the queue and
    // clears loadRunning under the same lock. A request therefore either gets into the queue in
    // time or sees that no load runs; none is left behind.
    std::unique_lock<std::recursive_mutex> g(jobMutex);
    if (loadRunning) {
        pendingAfterLoad.push_back(std::make_shared<std::function<void()>>(
            [l, fn] { runAfterIconJobsCancelled(l, fn); }));
        // updateNumLoaded returns this to the load as Stop at its next progress call.
        stopRequested.store(true);
        return;
    }
    // Released first, since fn can run within the next call and start a load.
    g.unlock();
    runAfterIconJobsCancelled(l, std::move(fn));
}

void IconViewDlg::setupData(const QString &name)
{
    std::weak_ptr<Life> weak = life;
    cancelAllRunningJobs([weak, name] {
        auto l = weak.lock();
        // The wait cursor is made when the change really begins. It is then handed along to
        // loadFinished, or restored early if the change is refused.
        if (l && l->dialog)
            l->dialog->changeFolder(name, std::make_shared<WaitCursor>());
    });
}

void IconViewDlg::changeFolder(const QString &name, std::shared_ptr<WaitCursor> cursor)
{
    // Three forms of name arrive here: ".." goes up, "." reloads the current folder, and others
    // are a full path or a subfolder. With myCurDir "/a/", the name "b" gives "/a/b/".
    if (name == QLatin1String("..")) {
        // Up from the root stays at the root.
        curDir.cdUp();
        myCurDir = curDir.path();
        if (!myCurDir.endsWith(separator))
            myCurDir += separator;
        setIncludeSubDirs(false);
    } else if (name != QLatin1String(".")) {
        if (QDir::isAbsolutePath(name)) {
            // A folder that can be read but not searched cannot be listed.
            const QByteArray path = QFile::encodeName(name);
            if (::access(path.constData(), R_OK | X_OK) != 0) {
                beep();
                // A refused folder leaves myCurDir as it was, so this puts the current folder back
                // in the path box in place of the rejected text.
                updateDisplayOfCurDir();
                cursor->restore();
                return;
            }
            myCurDir = name;
        } else {
            myCurDir += name;
        }
        if (!myCurDir.endsWith(separator))
            myCurDir += separator;
    }
    // Keeps curDir in step with myCurDir, because the next ".." starts from curDir.
    curDir.setPath(myCurDir);
    myCurDir = QDir::toNativeSeparators(myCurDir);
    updateDisplayOfCurDir();
    // Empties the grid before the list's contents are replaced.
    if (!detailView)
        listView->clearContents();
    std::weak_ptr<Life> weak = life;
    // The write hold outlives this callback when the load starts: startLoad hands the list on with
    // the hold still taken. Only the branch without a dialog releases it here.
    iconList->mutex().runOrScheduleForDetachableWriteAccessDontUnlock([weak, cursor] {
        auto l = weak.lock();
        if (l && l->dialog) {
            l->dialog->startLoad(cursor);
            return;
        }
        // The dialog went while the change waited: the hold taken for it is
        // given back.
        if (l && l->list)
            l->list->mutex().unlockWrite();
    });
}

void IconViewDlg::startLoad(std::shared_ptr<WaitCursor> cursor)
{
    {
        std::lock_guard<std::recursive_mutex> g(jobMutex);
        // Set before the load begins, so requests from now on are queued. Clearing the stop flag
        // keeps an earlier cancel from ending this load.
        loadRunning = true;
        stopRequested.store(false);
    }
    if (loadObserver)
        loadObserver(1);
    {
        std::lock_guard<std::mutex> g(titleTimeMutex);
        // A copy for the loading thread: showForMode may change modeTitle on the GUI thread while
        // updateNumLoaded builds its text.
        loadTitle = modeTitle;
    }
    // Held by the done step below, so Life outlasts the dialog until the load has reported its
    // end.
    std::shared_ptr<Life> keep = life;
    iconList->setToNewDirInternal(myCurDir, QFontMetrics(listView->font()).height(), true, false, true, true,
                                  [keep, cursor](bool) mutable {
                                      // Released here, on the GUI thread, whatever thread
                                      // drops the load's last copy of this callable.
                                      std::shared_ptr<Life> l = std::move(keep);
                                      std::shared_ptr<WaitCursor> c = std::move(cursor);
                                      if (!l)
                                          return;
                                      // The done step runs on the GUI thread, as the destructor
                                      // does, so the pointer cannot change during this test.
                                      if (l->dialog) {
                                          if (l->dialog->loadObserver)
                                              l->dialog->loadObserver(-1);
                                          l->dialog->loadFinished(c);
                                          return;
                                      }
                                      IconList *list = l->list;
                                      // The destructor left the list to this step. It is deleted
                                      // from the main loop because this code is still being called
                                      // by the list's own load, and l is captured to keep the
                                      // window the list refers to alive until then.
                                      l->list = nullptr;
                                      if (list)
                                          executeFromMainLoop([l, list] { delete list; }, KanvoxNormalPriority);
                                  });
}

void IconViewDlg::loadFinished(std::shared_ptr<WaitCursor> cursor)
{
    // The queue is taken out under the lock and run after it, because its entries can queue or
    // start new loads.
    std::vector<std::shared_ptr<std::function<void()>>> queued;
    {
        std::lock_guard<std::recursive_mutex> g(jobMutex);
        queued.swap(pendingAfterLoad);
        loadRunning = false;
        stopRequested.store(false);
    }
    // Works only with loadRunning already cleared, as refreshView returns at once during a load.
    refreshView(true);
    if (detailView)
        for (int c = 1; c < detailTable->tableModel()->columnCount(); ++c)
            detailTable->resizeColumnToContents(c);
    updateDialog();
    if (cursor)
        cursor->restore();
    emit setImagePathSig(myCurDir);
    // Run last, when view and title show the finished load. If one entry starts a new load, the
    // next one finds the list held, asks that load to stop and waits its turn.
    for (auto &fn : queued)
        (*fn)();
    queued.clear();
}

IconList::UpdateContinuation IconViewDlg::updateNumLoaded(int n)
{
    // Called on the loading thread, so it touches no widget and shares only the clock, the time
    // and loadTitle under this lock.
    std::lock_guard<std::mutex> g(titleTimeMutex);
    const QTime now = clock();
    int elapsed = lastTitleUpdate.msecsTo(now);
    // QTime has no date, so passing midnight gives a negative span. From 23:59:59.950 to
    // 00:00:00.070 it is -86399880, and adding a day of 86400000 gives the true 120 ms.
    if (elapsed < 0)
        elapsed += 24 * 3600 * 1000;
    // Limits how often the title changes. The time is moved on only when a title is posted, so
    // with calls 40 ms apart the third one, at 120 ms, posts.
    if (elapsed > 100) {
        const QString title = loadTitle + QLatin1Char(' ') + getMessage(748) + QStringLiteral(" %1").arg(n);
        post([this, title] { setWindowTitle(title); });
        lastTitleUpdate = now;
    }
    return stopRequested.load() ? IconList::Stop : IconList::Continue;
}

void IconViewDlg::updateDialog()
{
    ReaderWriterMutex &lock = iconList->mutex();
    const bool held = lock.tryLockRead();
    if (!held) {
        // When the lock is taken, the title is still built below from the counts, without the
        // total size, and the whole update is repeated once the list can be read. A retry that
        // finds the flag already cleared does nothing.
        updateDialogPending = true;
        std::weak_ptr<Life> weak = life;
        post([this, weak] {
            if (!updateDialogPending)
                return;
            iconList->mutex().runOrScheduleForReadAccess([weak] {
                auto l = weak.lock();
                if (!l || !l->dialog)
                    return;
                l->dialog->updateDialogPending = false;
                l->dialog->updateDialog();
            });
        });
    }
    const int shown = iconList->count(), images = iconList->imageCount(), folders = iconList->folderCount(),
              files = iconList->fileCount();
    QString title = modeTitle + QStringLiteral("; ") + getMessage(748);
    // Equal sums mean that no filter hides an image. With 3 folders, 10 images and 12 files the
    // title gives 10, then 2 for the other files, then 3. If a filter leaves 4 of the images, 7
    // entries are shown and the title reads "4(10)".
    if (folders + images == shown) {
        title += QStringLiteral(" %1 ").arg(images) + getMessage(876);
        if (files != 0 && files != images)
            title += QStringLiteral(" %1 ").arg(files - images) + getMessage(878);
        if (folders != 0)
            title += QStringLiteral(" %1 ").arg(folders) + getMessage(113);
    } else {
        title += QStringLiteral(" %1(%2) ").arg(shown - folders).arg(images) + getMessage(876);
    }
    // Bit 64 is the file size switch. The sum is read only while the lock is really held.
    if ((getBrowseImageDisplay() & 64) && shown != 0 && held) {
        const QString size = iconList->totalSizeText();
        if (!size.isEmpty())
            title += QStringLiteral(" [") + size + QLatin1Char(']');
    }
    setWindowTitle(title);
    updateDisplayOfCurDir();
    const bool subDirs = iconList->includesSubDirs();
    // Stays usable while subfolders are included, even with no folder in the list, so that the
    // mode can be switched off again.
    btnSubDir->setEnabled(folders != 0 || subDirs);
    cbDirInfo->setEnabled(folders != 0 && !detailView);
    // Of these two switches one is visible at a time, depending on whether subfolders are
    // included.
    cbDirectory->setVisible(subDirs);
    cbDirInfo->setVisible(!subDirs);
    if (held)
        lock.unlockRead();
}

void IconViewDlg::updateDisplayOfCurDir()
{
    // No folder is set until showForMode, while setFilterList may be called earlier.
    if (myCurDir.isEmpty())
        return;
    const QString shown = withoutFinalSeparator(myCurDir);
    if (directoryHistoryList.contains(shown, Qt::CaseSensitive)) {
        // The temporary entry goes first: removing it shifts the entries behind it, so the search
        // for the folder must come after.
        if (tempPathItem >= 0) {
            comboBoxPath->removeItem(tempPathItem);
            tempPathItem = -1;
        }
        const int i = comboBoxPath->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (i >= 0)
            comboBoxPath->setCurrentIndex(i);
        else
            std::fprintf(stderr, "IconViewDlg::updateDisplayOfCurDir: internal error: myCurDir is contained in "
                                 "directoryHistoryList but not in ComboBox. This should not occur.\n");
    } else if (tempPathItem < 0) {
        // A folder outside the history gets one temporary entry at the top, which later folders
        // overwrite. Selecting it by setCurrentIndex does not emit activated, so showing a folder
        // does not start another change.
        comboBoxPath->insertItem(0, shown);
        tempPathItem = 0;
        comboBoxPath->setCurrentIndex(0);
    } else {
        comboBoxPath->setItemText(tempPathItem, shown);
        comboBoxPath->setCurrentIndex(tempPathItem);
    }
}

void IconViewDlg::updateSubDirButton()
{
    btnSubDir->setIcon(iconNamed(iconList->includesSubDirs() ? "treeLeafs" : "treeNoLeafs"));
}

void IconViewDlg::setIncludeSubDirs(bool on)
{
    // The list, the stored browse setting and the button's icon have to agree, so the mode should
    // be changed only through this method.
    iconList->setIncludeSubDirs(on);
    browseIO_setImageBrowseIncludeSubDir(iconList->browseContext(), on ? 1 : 0);
    updateSubDirButton();
}

// ---- navigation ----------------------------------------------------------------

void IconViewDlg::dirUpBtnClicked()
{
    setupData(QStringLiteral(".."));
}

void IconViewDlg::reloadBtnClicked()
{
    setupData(QStringLiteral("."));
}

void IconViewDlg::homeBtnClicked()
{
    // Returning home from elsewhere leaves the subfolder mode; pressed at home, the button just
    // reloads and keeps it.
    if (myCurDir != homeDir) {
        setIncludeSubDirs(false);
        myCurDir = homeDir;
    }
    setupData(QStringLiteral("."));
}

void IconViewDlg::subDirClicked()
{
    setIncludeSubDirs(!iconList->includesSubDirs());
    // Uses the text of the path box, so a path typed without Return is taken as well.
    setupData(comboBoxPath->currentText());
}

void IconViewDlg::comboPathChanged(int)
{
    setIncludeSubDirs(false);
    setupData(comboBoxPath->currentText());
}

// ---- display -------------------------------------------------------------------

void IconViewDlg::refreshView(bool force)
{
    if (isLoadRunning())
        return; // the load's done step refreshes
    ReaderWriterMutex &lock = iconList->mutex();
    // No waiting and no retry: while a writer has the list, this refresh is dropped.
    if (!lock.tryLockRead())
        return;
    if (detailView)
        detailTable->updateTable(force);
    else
        listView->updateLayout(force);
    // The small preview belongs to the table and is hidden beside the grid.
    previewImage->setVisible(detailView);
    updatePreviewWindow();
    lock.unlockRead();
}

void IconViewDlg::initDisplayOptions()
{
    const int flags = getBrowseImageDisplay();
    struct Switch {
        QCheckBox *box;
        int bit;
        bool inverted;
    };
    // Set before the switches, whose slots may refresh the view or reload the folder.
    iconList->setFileKind(0);
    // A box whose state changes here runs its display slot, so the first
    // show of the browser lays the view out as the stored bits say.
    const Switch switches[] = {
        {cbName, 128, false},    {cbSuffix, 2, true}, {cbSize, 32, false},          {cbFileSize, 64, false},
        {cbRaport, 1, false},    {cbDate, 16, false}, {cbVectorPreview, 512, false}, {cbDirInfo, 256, false},
        {cbDirectory, 4, false},
    };
    // The suffix bit means "hidden", hence the inversion. With flags 130 (128 + 2) the name box is
    // checked and the suffix box is not.
    for (const Switch &s : switches)
        s.box->setChecked(((flags & s.bit) != 0) != s.inverted);
    // A suffix can only be switched where names are shown, and only in the grid.
    cbSuffix->setEnabled((flags & 128) != 0 && !detailView);
}

void IconViewDlg::showFilter(bool on)
{
    filterEnabled = on;
    filterEnabledChanged = true;
    gbFilter->setVisible(on);
    if (on)
        edFilter->setFocus();
    setBrowseWithFilter(on ? 1 : 0);
    updateFiltersIfNeeded();
}

void IconViewDlg::updateFiltersIfNeeded()
{
    std::weak_ptr<Life> weak = life;
    // Deferred twice, first to the main loop and then until the list can be written. Changes made
    // meanwhile are applied together by the first run, and later runs find no flag set and return.
    // The inner callback tests Life again because it too can wait.
    post([this, weak] {
        if (life->isShuttingDown())
            return;
        iconList->mutex().runOrScheduleForWriteAccess([weak] {
            auto l = weak.lock();
            if (l && l->dialog)
                l->dialog->applyFilterRequests();
        });
    });
}

void IconViewDlg::applyFilterRequests()
{
    bool changed = filterEnabledChanged;
    if (filterEnabledChanged) {
        filterEnabledChanged = false;
        iconList->setFilterEnabled(filterEnabled);
    }
    for (int i = 0; i < 4; ++i) {
        if (!numericFilterChanged[i])
            continue;
        // The flag is cleared before the value is read, so a change that arrives in between sets
        // it again and is applied by its own request.
        numericFilterChanged[i] = false;
        const NumericFilter f = numericFilter[i].get();
        iconList->setFilter(i, f.kind, f.comparison, f.value);
        changed = true;
    }
    if (depthFilterChanged) {
        depthFilterChanged = false;
        iconList->setDepthFilter(depthFilter.get());
        changed = true;
    }
    if (formatFilterChanged) {
        formatFilterChanged = false;
        iconList->setFormatFilter(formatFilter.get());
        changed = true;
    }
    if (textFilterChanged) {
        textFilterChanged = false;
        iconList->setFilterText(textFilter.get());
        changed = true;
    }
    // Without a change the list is as before, and a forced layout would be wasted.
    if (!changed)
        return;
    updateDialog();
    refreshView(true);
}

void IconViewDlg::numericFilterRowChanged(int row)
{
    // While the filter is off, edits in the row are not recorded.
    if (!filterEnabled)
        return;
    QComboBox *kinds[4] = {cbFilter1, cbFilter2, cbFilter3, cbFilter4};
    QComboBox *comps[4] = {cbComp1, cbComp2, cbComp3, cbComp4};
    QSpinBox *values[4] = {sbFilter1, sbFilter2, sbFilter3, sbFilter4};
    // Entry 0 of the kind box means no filter, so comparison and value have nothing to act on.
    const bool active = kinds[row]->currentIndex() > 0;
    values[row]->setEnabled(active);
    comps[row]->setEnabled(active);
    updateDialog();
    // The value goes in before its flag is raised, the reverse of the order in
    // applyFilterRequests, which may otherwise read an old value under a new flag.
    numericFilter[row].set({kinds[row]->currentIndex(), comps[row]->currentIndex(), values[row]->value()});
    numericFilterChanged[row] = true;
    updateFiltersIfNeeded();
}

void IconViewDlg::filter1Changed(int)
{
    numericFilterRowChanged(0);
}
void IconViewDlg::filter2Changed(int)
{
    numericFilterRowChanged(1);
}
void IconViewDlg::filter3Changed(int)
{
    numericFilterRowChanged(2);
}
void IconViewDlg::filter4Changed(int)
{
    numericFilterRowChanged(3);
}

void IconViewDlg::filterDepthChanged(int index)
{
    if (!filterEnabled)
        return;
    updateDialog();
    // The index serves directly as the filter value, in the order of depthItems.
    depthFilter.set(index);
    depthFilterChanged = true;
    updateFiltersIfNeeded();
}

void IconViewDlg::filterFormatChanged(int index)
{
    if (!filterEnabled)
        return;
    updateDialog();
    // The index is the loader number, or 0 for the general entry.
    formatFilter.set(index);
    formatFilterChanged = true;
    updateFiltersIfNeeded();
}

void IconViewDlg::filterTextChanged(const QString &text)
{
    if (!filterEnabled)
        return;
    updateDialog();
    textFilter.set(text);
    textFilterChanged = true;
    updateFiltersIfNeeded();
}

// ---- sorting -------------------------------------------------------------------

void IconViewDlg::sortIcons(int key)
{
    std::weak_ptr<Life> weak = life;
    iconList->mutex().runOrScheduleForWriteAccess([weak, key] {
        auto l = weak.lock();
        if (!l || !l->dialog)
            return;
        IconViewDlg *d = l->dialog;
        // A key outside this range leaves the sorting alone, but the view is still refreshed and
        // the key stored.
        if (key >= 0 && key <= 13)
            d->iconList->setSortKeyAndSort(key);
        d->refreshView(true);
        setBrowseImageSort(key);
    });
}

void IconViewDlg::cbSortDescendingClicked(bool on)
{
    std::weak_ptr<Life> weak = life;
    iconList->mutex().runOrScheduleForWriteAccess([weak, on] {
        auto l = weak.lock();
        if (!l || !l->dialog)
            return;
        IconViewDlg *d = l->dialog;
        d->iconList->setSortDescending(on);
        // The direction is set first and the stored key applied again, which sorts the list in the
        // new direction.
        d->iconList->setSortKeyAndSort(getBrowseImageSort());
        d->refreshView(true);
    });
}

// ---- display switches ------------------------------------------------------------

void IconViewDlg::showRepeat(bool on)
{
    // This and the following switches store one bit and lay the view out anew. The bits must match
    // the table in initDisplayOptions.
    setBrowseImageDisplayFlag(1, on);
    refreshView(true);
}

void IconViewDlg::showIconSuffix(bool on)
{
    // The stored bit means "suffix hidden", so the box state is reversed.
    setBrowseImageDisplayFlag(2, !on);
    refreshView(true);
}

void IconViewDlg::showDirectory(bool on)
{
    setBrowseImageDisplayFlag(4, on);
    refreshView(true);
}

void IconViewDlg::showDTime(bool on)
{
    setBrowseImageDisplayFlag(16, on);
    refreshView(true);
}

void IconViewDlg::showIconSize(bool on)
{
    setBrowseImageDisplayFlag(32, on);
    refreshView(true);
}

void IconViewDlg::showFileSize(bool on)
{
    setBrowseImageDisplayFlag(64, on);
    refreshView(true);
    // The window title includes the total size while this switch is on, so it has to be rebuilt
    // too.
    updateDialog();
}

void IconViewDlg::showIconName(bool on)
{
    setBrowseImageDisplayFlag(128, on);
    cbSuffix->setEnabled(on && !detailView);
    refreshView(true);
}

void IconViewDlg::showDirInfo(bool on)
{
    setBrowseImageDisplayFlag(256, on);
    // Switching this on loads the folder again, and loadFinished refreshes the view; switching it
    // off only needs a new layout.
    if (on)
        setupData(QStringLiteral("."));
    else
        refreshView(true);
}

void IconViewDlg::showVectorPreview(bool on)
{
    setBrowseImageDisplayFlag(512, on);
    refreshView(true);
}

void IconViewDlg::btnChViewClicked()
{
    detailView = !detailView;
    // Only the visible view is kept up to date by refreshView, so the grid may hold an old state
    // and is emptied before it returns.
    if (!detailView)
        listView->clearContents();
    // Comes after detailView is flipped and before the visibility changes, so the new view is laid
    // out by the time it appears.
    refreshView(true);
    detailTable->setVisible(detailView);
    listView->setVisible(!detailView);
    const bool grid = !detailView;
    // These controls act on the grid and are disabled for the table.
    for (QWidget *w : {static_cast<QWidget *>(cbName), static_cast<QWidget *>(cbSize),
                       static_cast<QWidget *>(cbDate), static_cast<QWidget *>(cbSort),
                       static_cast<QWidget *>(cbSortDescending)})
        w->setEnabled(grid);
    cbSuffix->setEnabled(grid && (getBrowseImageDisplay() & 128));
    cbDirInfo->setEnabled(grid && iconList->folderCount() != 0);
    if (detailView) {
        detailTable->setFocus();
        for (int c = 1; c < detailTable->tableModel()->columnCount(); ++c)
            detailTable->resizeColumnToContents(c);
        // The icon and tooltip differ by view: "iconView" while the table is shown, "listView"
        // while the grid is.
        btnChView->setToolTip(getMessage(865));
        btnChView->setIcon(iconNamed("iconView"));
    } else {
        listView->setFocus();
        btnChView->setToolTip(getMessage(866));
        btnChView->setIcon(iconNamed("listView"));
    }
}

// ---- choosing ----------------------------------------------------------------------

QString IconViewDlg::imagePathOf(IconItem *it) const
{
    const QString sub = it->subFolderText();
    // With myCurDir "/p/", subfolder "x" and name "a.png" the result is "/p/x/a.png". The
    // arguments are given in one arg() call, so a "%1" within a file name is not replaced in turn.
    if (!sub.isEmpty())
        return QStringLiteral("%1%2%3%4").arg(myCurDir, sub, QString(separator), it->name());
    return QStringLiteral("%1%2").arg(myCurDir, it->name());
}

QString IconViewDlg::folderPathOf(IconItem *it) const
{
    QString base;
    if (const char *p = browseIO_getImageBrowsePath(iconList->browseContext()))
        base = QString::fromLocal8Bit(p);
    // The root is reduced to nothing, so that the separator added below gives "/x" and not "//x".
    // A base of "/p/" loses its last character and gives "/p/x".
    if (base.size() <= 1)
        base.clear();
    else if (base.endsWith(separator))
        base.chop(1);
    return base + separator + it->name();
}

void IconViewDlg::withCurrentItem(bool write, std::function<void(IconItem *)> fn)
{
    std::weak_ptr<Life> weak = life;
    auto run = [weak, fn] {
        auto l = weak.lock();
        if (!l || !l->dialog)
            return;
        IconList *list = l->dialog->iconList;
        // fn runs under the list's lock, now or when the lock becomes free, and must not keep the
        // item after it returns. An empty list passes null.
        fn(list->count() > 0 ? list->item(list->currentIndex()) : nullptr);
    };
    if (write)
        iconList->mutex().runOrScheduleForWriteAccess(run);
    else
        iconList->mutex().runOrScheduleForReadAccess(run);
}

void IconViewDlg::emitChosen(const QString &path)
{
    // browseMode comes from showForMode and decides which receiver gets the path; a mode without a
    // case emits nothing.
    switch (browseMode) {
    case BrowseOpenDocument: chooseDocument(path); break;
    case BrowseLayer: emit loadLayerSig(path); break;
    case BrowseReducePalette: emit loadColorPImage(path); break;
    case BrowseBrush: emit loadBrushSig(path); break;
    case BrowseColormap: emit loadColormapImage(path); break;
    case BrowseColormapDither: emit loadColormapDitherImage(path); break;
    case BrowseRepeatForDrawingInRepeat: emit loadRepeatImage_ForDrawingInRepeat(path); break;
    case BrowseRepeatForRepeatLayer: emit loadRepeatImage_ForRepeatLayer(path); break;
    default: break;
    }
}

void IconViewDlg::iconSelectedSlot()
{
    withCurrentItem(false, [this](IconItem *it) {
        // On an empty list or cell nothing is sent, not even iconSelectedSig.
        if (!it || it->kind() == IconItemEmpty)
            return;
        if (it->kind() == IconItemImage) {
            const QString path = imagePathOf(it);
            if (getDebugBrowse())
                std::printf("loading %s\n", path.toLocal8Bit().constData());
            emitChosen(path);
        } else if (it->kind() == IconItemFolder) {
            const QByteArray folder = QFile::encodeName(folderPathOf(it));
            // The check is made here because the folder goes to setupData as a bare name, and
            // changeFolder tests only absolute paths.
            if (::access(folder.constData(), R_OK | X_OK) != 0)
                beep();
            else
                setupData(it->name());
        }
        emit iconSelectedSig();
    });
}

void IconViewDlg::okBtnClicked()
{
    iconSelectedSlot();
    // The choice is made first; closing waits for running jobs to be cancelled.
    close();
}

void IconViewDlg::closeBtnClicked()
{
    close();
}

void IconViewDlg::stepImage(int direction)
{
    withCurrentItem(false, [this, direction](IconItem *) {
        const int n = iconList->count();
        if (n <= 0)
            return;
        const int c = iconList->currentIndex();
        // Walks round the list until it meets an image or is back at the start, in which case the
        // selection stays. Adding n keeps the remainder from going negative: with 5 items, one
        // step back from 0 is (0 - 1 + 5) % 5 = 4.
        for (int i = (c + direction + n) % n; i != c; i = (i + direction + n) % n) {
            IconItem *it = iconList->item(i);
            if (it && it->kind() == IconItemImage) {
                iconList->setSelectedIcon(i, false);
                // The refresh also brings the preview window to the new image.
                refreshView(false);
                return;
            }
        }
    });
}

void IconViewDlg::nextImageSlot()
{
    stepImage(1);
}

void IconViewDlg::previousImageSlot()
{
    stepImage(-1);
}

void IconViewDlg::iconSelectionChangedSlot()
{
    ReaderWriterMutex &lock = iconList->mutex();
    // Tries again from the main loop while the list is held, so the GUI thread does not block.
    if (!lock.tryLockRead()) {
        post([this] {
            if (!life->isShuttingDown())
                iconSelectionChangedSlot();
        });
        return;
    }
    IconItem *it = iconList->count() > 0 ? iconList->item(iconList->currentIndex()) : nullptr;
    // Folders, empty cells and an empty list get -1, which leaves the compress button disabled.
    const int loader = it && it->kind() == IconItemImage ? it->loaderIndex() : -1;
    btnCompress->setEnabled(loader == 2 || loader == 4);
    updatePreviewWindow();
    emit iconSelectionChangedSig();
    lock.unlockRead();
}

void IconViewDlg::updatePreviewWindow()
{
    if (!previewDlg->isVisible())
        return;
    const QString path = iconList->itemPath(iconList->currentIndex());
    if (path.isEmpty()) {
        previewDlg->showMessageInsteadOfImage(getMessage(275));
        return;
    }
    // Keeps the current item in place while its kind is read and the preview is told what to show.
    ReadLockGuard hold(iconList->mutex());
    IconItem *it = iconList->count() > 0 ? iconList->item(iconList->currentIndex()) : nullptr;
    if (it && it->kind() == IconItemImage)
        previewDlg->showImage(path);
    else if (it && it->kind() == IconItemFolder)
        previewDlg->showMessageInsteadOfImage(QLatin1Char('"') + path + QStringLiteral("\" ") + getMessage(274));
    else
        previewDlg->showMessageInsteadOfImage(getMessage(275));
}

void IconViewDlg::updatePreviewIcon()
{
    withCurrentItem(false, [this](IconItem *it) {
        // An icon that is still loading or has no area cannot be drawn, so the preview is blanked
        // instead of keeping the previous image.
        if (!it || it->kind() != IconItemImage || it->isLoading() || it->iconRect().isEmpty()) {
            previewImage->clear();
            return;
        }
        const QRect r = it->iconRect();
        // The buffer is at least one cell in each direction and is cut to the icon afterwards: a
        // 64 by 40 icon with cellWidth 66 is drawn into 66 by 66. RGB32 stores 32 bits a pixel,
        // which the cast below relies on.
        QImage img(std::max(r.width(), it->cellWidth), std::max(r.height(), it->cellWidth), QImage::Format_RGB32);
        img.fill(Qt::white);
        // Bit 1 is the repeat switch; the icon is centred only while it is off.
        const bool centre = (getBrowseImageDisplay() & 1) == 0;
        if (it->renderIcon(iconList->dirJob(), reinterpret_cast<uint32_t *>(img.bits()), img.bytesPerLine(),
                           centre) == 0) {
            previewImage->clear();
            return;
        }
        img = img.copy(0, 0, r.width(), r.height());
        previewImage->setPixmap(QPixmap::fromImage(img));
        const int cellSize = getBrowseIconSize() + 2;
        iconList->layoutItems(1, cellSize, cellSize);
    });
}

void IconViewDlg::keyPressEvent(QKeyEvent *event)
{
    // Accepted without further action, because QDialog would otherwise press its default button on
    // Return.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void IconViewDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The view pointers are null during part of the destructor.
    if (!detailTable || !listView)
        return;
    // Only the visible view is updated; btnChViewClicked refreshes the other when it is shown.
    if (detailView)
        detailTable->updateTable(true);
    else
        listView->repaintContents();
}

