/*
 * Holds the pictures and folders of one listing and decides which are shown, in what order and
 * where. The records are the base; a sorted list points into them, and the items, one per cell
 * shown, point to a record or folder. rebuildFromRecords() runs the chain: filters mark records
 * visible, the sort orders them, and assignItems() ties the items to them; layoutItems() then sets
 * the rectangles. Changes to records and items ask for the list's write hold, now or later, while
 * lookups try for a read hold and return an empty answer if refused.
 */
#include "browser/IconList.h"

#include "browser/BrowserHost.h"

#include "core/ConfigFile.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "core/ReaderWriterMutex.h"
#include "view/KanvoxIconIO.h"

#include <kload_protocol.h>
#include <kplatform.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A missing record or name counts as an empty string, so the comparisons and filters below needn't
// test for null.
const char *safeName(const imageInfo *r)
{
    return r && r->name ? r->name : "";
}

// Compares instead of subtracting, which could overflow and flip the sign.
int sign(long long a, long long b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Orders pictures by colour: bilevel 0, then palettes by their size, where a count of 0 stands for
// 256, then 999 for other types, 9999 for type 7, and vector documents last.
int colourRank(const imageInfo *r)
{
    if (r->loader == kVectorLoader)
        return 99999;
    switch (r->imageType) {
    case 0: return 0;
    case 1: return r->colorCount == 0 ? 256 : r->colorCount;
    case 7: return 9999;
    default: return 999;
    }
}

// Physical size in 1/100000 inch; 0 without a resolution.
long long physical(int pixels, int resolution)
{
    // 3000 pixels at a resolution of 300000 give 1000. The division drops the remainder, so nearly
    // equal sizes can compare as equal and are then ordered by name. The long long factor keeps
    // the product from overflowing an int.
    return resolution == 0 ? 0 : (long long)pixels * 100000LL / resolution;
}

// Asked both when an icon is made and in iconReady(); the two have to agree, or a vector document
// would be waited for in vain.
bool vectorPreviewsOn()
{
    return (getBrowseImageDisplay() & 0x200) != 0;
}

// A vector document listed without a preview.
bool emptyVector(const imageInfo *r)
{
    return r && r->loader == kVectorLoader && r->iconWidth == 0 && r->iconHeight == 0;
}

// An icon made on a pool thread into a record of its own.
struct MadeIcon : IconLoadResult {
    // Starts zeroed and is freed with the result. takeIcon() clears the pointers it has taken
    // over, so that they aren't freed twice.
    imageInfo info{};
    ~MadeIcon() override { freeImageI(&info); }
};

// Renames without ever replacing an existing file.
bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
#ifdef RENAME_NOREPLACE
    // The kernel checks the target and renames in one step, leaving no gap in which another
    // program could create the file.
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean that the kernel or file system doesn't know the flag, and the way
    // below is tried. Any other error, such as an existing target, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A hard link fails if the target exists, which gives the same promise. For a moment the file
    // has both names.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    // If the old name can't be removed, the new one is taken back, so that a failed rename leaves
    // the file as it was.
    if (::unlink(from.constData()) != 0) {
        ::unlink(to.constData());
        return false;
    }
    return true;
}

} // namespace

void passCommandsOncePerThread()
{
    // Each thread has its own flag, so the commands are passed again on every new thread that
    // makes icons.
    thread_local bool passed = false;
    if (!passed) {
        passCommandsToLoadLibrary();
        passed = true;
    }
}

QString groupedNumber(unsigned long long v)
{
    // Pads the groups after the first to three digits: 1234567 splits into 1, 234 and 567 and
    // gives 1.234.567, and 5000 gives 5.000. From a million million on, the first group simply
    // grows longer.
    auto three = [](unsigned long long g) { return QString::asprintf("%03llu", g); };
    if (v < 1000ULL)
        return QStringLiteral("%1").arg(v);
    if (v < 1000000ULL)
        return QStringLiteral("%1.%2").arg(v / 1000).arg(three(v % 1000));
    if (v < 1000000000ULL)
        return QStringLiteral("%1.%2.%3").arg(v / 1000000).arg(three(v / 1000 % 1000)).arg(three(v % 1000));
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v / 1000000000ULL)
        .arg(three(v / 1000000 % 1000))
        .arg(three(v / 1000 % 1000))
        .arg(three(v % 1000));
}

// ---- items -------------------------------------------------------------------

IconItem::IconItem(IconList *owner_) : owner(owner_) {}

IconItem::~IconItem() = default;

QString IconItem::name() const
{
    if (itemKind == IconItemFolder && folder && folder->name)
        return QString::fromLocal8Bit(folder->name);
    if (itemKind == IconItemImage && record && record->name)
        return QString::fromLocal8Bit(record->name);
    return QString();
}

QString IconItem::dateText() const
{
    if (itemKind != IconItemImage || !record)
        return QString();
    return formatDateTime(time_t(record->modifiedTime));
}

QString IconItem::subFolderText() const
{
    // Index 0 means that the picture lies in the listed folder itself.
    if (itemKind != IconItemImage || !record || record->subDirIndex == 0 || !owner)
        return QString();
    const char *sub = browseIOLoadDirJob_getImageSubDir(owner->dirJob(), record->subDirIndex);
    return sub ? QString::fromLocal8Bit(sub) : QString();
}

QString IconItem::fileSizeText() const
{
    if (itemKind != IconItemImage || !record)
        return QString();
    return groupedNumber(record->fileSize) + QLatin1Char(' ') + getMessage(840);
}

QString IconItem::detailText(bool withFormat) const
{
    if (itemKind != IconItemImage || !record)
        return QString();
    const QString format = QString::fromLocal8Bit(returnLoaderString(record->loader));
    // With the format asked for, a vector document shows its format alone, without pixel size or
    // colours.
    if (withFormat && record->loader == kVectorLoader)
        return QStringLiteral("%1").arg(format);
    QString colours;
    switch (record->imageType) {
    case 0: colours = getMessage(139); break;
    case 1: colours = QStringLiteral("%1 %2").arg(colorCount()).arg(getMessage(610)); break;
    case 7: colours = getMessage(636); break;
    default: break;
    }
    if (withFormat)
        return QStringLiteral("%1x%2 %3 %4").arg(record->width).arg(record->height).arg(format, colours);
    return QStringLiteral("%1x%2 %3").arg(record->width).arg(record->height).arg(colours);
}

int IconItem::width() const { return itemKind == IconItemImage && record ? record->width : 0; }
int IconItem::height() const { return itemKind == IconItemImage && record ? record->height : 0; }
int IconItem::repeatX() const { return itemKind == IconItemImage && record ? record->repeatX : 0; }
int IconItem::repeatY() const { return itemKind == IconItemImage && record ? record->repeatY : 0; }
int IconItem::xResolution() const { return itemKind == IconItemImage && record ? record->xResolution : 100; }
int IconItem::yResolution() const { return itemKind == IconItemImage && record ? record->yResolution : 100; }

int IconItem::colorCount() const
{
    if (itemKind != IconItemImage || !record)
        return 0;
    // A palette picture with a stored count of 0 has 256 colours, as in colourRank().
    if (record->imageType == 1 && record->colorCount == 0)
        return 256;
    return record->colorCount;
}

int IconItem::subDirCount() const { return itemKind == IconItemFolder && folder ? folder->subDirCount : 0; }
int IconItem::fileCount() const { return itemKind == IconItemFolder && folder ? folder->fileCount : 0; }
// Returns -1 for anything but a picture, since 0 is a picture type itself.
int IconItem::imageType() const { return itemKind == IconItemImage && record ? record->imageType : -1; }
int IconItem::loaderIndex() const { return itemKind == IconItemImage && record ? record->loader : 0; }

// False only for a vector document without a preview; folders and empty items count as known.
bool IconItem::isKnownImage() const
{
    // A vector document without preview shows the placeholder.
    return !emptyVector(record);
}

bool IconItem::iconReady() const
{
    if (itemKind != IconItemImage || !record)
        return false;
    // A failed load is final: the cell says so instead of loading again.
    if (record->iconData || record->iconState == ICON_STATE_FAILED)
        return true;
    // With previews off no icon will come, so waiting would not end; with them on the document
    // still has to be loaded.
    if (emptyVector(record))
        return !vectorPreviewsOn();
    return false;
}

// Shared by makeIcon(), which fills the list's own record, and loadIcon(), which fills a copy. It
// may run on a pool thread, hence the commands passed first. Without a load job the info stays as
// it was.
static void makeIconInto(BrowseIOLoadDirJob *job, imageInfo *info)
{
    passCommandsOncePerThread();
    BrowseColorEntry colours[256];
    std::memset(colours, 0, sizeof colours);
    BrowseIOLoadJob *load = browseIOLoadJob_new(job);
    if (!load)
        return;
    browseIOLoadJob_loadImageMakeIcon(load, info, colours, nullptr, vectorPreviewsOn() ? 0 : 1);
    browseIOLoadJob_delete(load);
}

// Writes straight into the list's record on the calling thread. With force an icon that is ready,
// or has failed, is made again.
void IconItem::makeIcon(BrowseIOLoadDirJob *job, bool force)
{
    if (itemKind != IconItemImage || !record || !job)
        return;
    if (!force && iconReady())
        return;
    makeIconInto(job, record);
}

// Makes a missing icon on the spot and then draws it. A return of 0 means that nothing was drawn:
// no picture, or a failed load.
int IconItem::renderIcon(BrowseIOLoadDirJob *job, uint32_t *pixels, int stride, bool centre)
{
    if (itemKind != IconItemImage || !record)
        return 0;
    makeIcon(job, false);
    if (record->iconState == ICON_STATE_FAILED || !record->iconData)
        return 0;
    browseIO_renderBrowseIconImage(browse, record->iconData, record->iconDataLength, record->iconState,
                                   record->iconWidth, record->iconHeight, record->colorMap, cellWidth - 2, 1,
                                   cellWidth, centre ? 1 : 0, pixels, stride);
    return 1;
}

bool IconItem::renderPreview(QImage &buffer)
{
    // The pixels are written as 32-bit values over a square of cellWidth, so a smaller or
    // shallower buffer would be overrun.
    if (buffer.isNull() || buffer.depth() != 32 || cellWidth > buffer.width() || cellWidth > buffer.height() ||
        !owner)
        return false;
    return renderIcon(owner->dirJob(), reinterpret_cast<uint32_t *>(buffer.bits()), buffer.bytesPerLine(), true) ==
           1;
}

std::unique_ptr<IconLoadResult> IconItem::loadIcon(const std::atomic<bool> &cancelled) const
{
    // Cancelling is looked at once, before the work; a load that has begun runs to its end.
    if (itemKind != IconItemImage || !record || !owner || cancelled.load())
        return nullptr;
    auto made = std::make_unique<MadeIcon>();
    // A plain copy shares its pointers with the record. The name is duplicated and the icon
    // pointers are cleared, so that neither the load nor the result's destructor touches the
    // list's memory.
    made->info = *record;
    made->info.name = record->name ? strdup(record->name) : nullptr;
    made->info.iconData = nullptr;
    made->info.colorMap = nullptr;
    made->info.iconDataLength = 0;
    if (!made->info.name)
        return nullptr;
    makeIconInto(owner->dirJob(), &made->info);
    return made;
}

void IconItem::takeIcon(std::unique_ptr<IconLoadResult> icon)
{
    auto *made = dynamic_cast<MadeIcon *>(icon.get());
    // The item may have become a folder or an empty cell since the load began. The result is then
    // dropped and frees itself.
    if (!made || itemKind != IconItemImage || !record)
        return;
    // Name, visibility and sub folder belong to the list: a rename or filter may have changed them
    // during the load, so they outlast the copy below.
    char *keepName = record->name;
    const uint8_t visible = record->visible;
    const uint16_t sub = record->subDirIndex;
    // The old icon has to go before the record is overwritten, or its pointers would be lost.
    free(record->iconData);
    free(record->colorMap);
    *record = made->info;
    // By now this is the result's duplicate of the name; it is freed and the list's own put back.
    free(record->name);
    record->name = keepName;
    record->visible = visible;
    record->subDirIndex = sub;
    // The record now owns the icon memory. Without these three lines the result's destructor would
    // free it, and the name a second time.
    made->info.name = nullptr;
    made->info.iconData = nullptr;
    made->info.colorMap = nullptr;
}

// ---- sorted list ---------------------------------------------------------------

int QPtrListIcon::compareItems(const imageInfo *a, const imageInfo *b) const
{
    // Keys that leave the switch by break settle a tie by name. Keys 0, 1 and 13 return directly,
    // and equal records keep their earlier order through the stable sort.
    int c = 0;
    switch (sortKey) {
    case 0: return strcmpbynum(safeName(a), safeName(b));
    case 1: {
        const int r = strcasecmp(returnLoaderString(a->loader), returnLoaderString(b->loader));
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case 2: c = sign(a->fileSize, b->fileSize); break;
    // The operands are swapped, so the ascending direction puts the newest first.
    case 3: c = sign(b->modifiedTime, a->modifiedTime); break;
    case 4: c = sign(a->width, b->width); break;
    case 5: c = sign(a->height, b->height); break;
    case 6:
        c = sign(a->width, b->width);
        if (c == 0)
            c = sign(a->height, b->height);
        break;
    case 7: c = sign(colourRank(a), colourRank(b)); break;
    case 8: c = sign(a->xResolution, b->xResolution); break;
    case 9: c = sign(a->yResolution, b->yResolution); break;
    case 10: c = sign(physical(a->width, a->xResolution), physical(b->width, b->xResolution)); break;
    case 11: c = sign(physical(a->height, a->yResolution), physical(b->height, b->yResolution)); break;
    case 12: c = sign((long long)a->repeatX + a->repeatY, (long long)b->repeatX + b->repeatY); break;
    case 13: {
        const char *sa = browseIOLoadDirJob_getImageSubDir(dirJob, a->subDirIndex);
        const char *sb = browseIOLoadDirJob_getImageSubDir(dirJob, b->subDirIndex);
        const int r = std::strcmp(sa ? sa : "", sb ? sb : "");
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // An unknown key makes all records equal, which leaves the order unchanged.
    default: return 0;
    }
    if (c == 0) {
        const int r = std::strcmp(safeName(a), safeName(b));
        c = r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    return c;
}

// The descending direction swaps the operands instead of reversing the result, so equal records
// keep their order both ways. A direction other than 0 or 1 sorts nothing.
void QPtrListIcon::sort()
{
    if (direction == 0)
        std::stable_sort(begin(), end(),
                         [this](const imageInfo *a, const imageInfo *b) { return compareItems(a, b) < 0; });
    else if (direction == 1)
        std::stable_sort(begin(), end(),
                         [this](const imageInfo *a, const imageInfo *b) { return compareItems(b, a) < 0; });
}

// ---- list ------------------------------------------------------------------------

IconList::IconList(BrowserWindow *window, int columns, int cellWidth, int cellHeight, UpdateFunction update)
    : QObject(nullptr), app(window), lock(std::make_unique<ReaderWriterMutex>(window ? window->appBase() : nullptr)),
      cols(std::max(1, columns)), cellW(cellWidth), cellH(cellHeight), updateFunction(std::move(update))
{
    // An empty function is replaced by one that answers Continue, so callers needn't test for it.
    if (!updateFunction)
        updateFunction = [](int) { return Continue; };
    sortKeyValue = getBrowseImageSort();
    folderPixmap = iconPixmapForName("folder-48");
    vectorPixmap = iconPixmapForName("vector-48");
    browse = browseIO_new();
    // The configured size counts only if none is set yet, and is held within 1 to 255: 300 becomes
    // 255 and 0 becomes 1.
    if (browse->iconSize <= 0)
        browseIO_setImageIconSize(browse, std::min(255, std::max(1, getBrowseIconSize())));
    browse->iconCacheDays = getClearIconCacheDays();
    browseIO_registerBrowseIconProgress(browse, &IconList::progressCallback, this);
    browse->includeSubDirs = 0;
    listingJob = browseIOLoadDirJob_new(browse);
    // Sort key 13 asks this job for the names of the sub folders.
    sorted.dirJob = listingJob;
    renderer = std::make_unique<KanvoxIconIO>(window);
}

IconList::~IconList()
{
    // A running listing stops after its current image; its hold, already
    // handed to the GUI thread, is released here.
    cancelFlag.store(true);
    {
        std::unique_lock<std::mutex> g(loadMutex);
        loadDone.wait(g, [this] { return loadState.load() != 1; });
    }
    alive.reset();
    if (loadState.load() == 2) {
        lock->attachWriteToCurrentThread();
        lock->unlockWrite();
    }
    // The renderer waits for its jobs, which read the records.
    renderer.reset();
    // Items and sorted list point into the records and are emptied before those are freed.
    items.clear();
    sorted.clear();
    for (int i = 0; i < images.load(); ++i)
        freeImageI(&records[i]);
    free(records);
    browseIOLoadDirJob_delete(listingJob);
    browseIO_delete(browse);
}

// Null while the list is held, before the first load, or out of range. The hold ends before the
// return, so the pointer is good only until the items are rebuilt; a caller that goes on using it
// needs a hold of its own, as data() in the table has.
IconItem *IconList::item(int index)
{
    if (!lock->tryLockRead())
        return nullptr;
    IconItem *it = nullptr;
    if (loaded.load() && index >= 0 && index < int(items.size()))
        it = &items[size_t(index)];
    lock->unlockRead();
    return it;
}

QString IconList::itemPath(int i)
{
    IconItem *it = item(i);
    if (!it)
        return QString();
    if (it->itemKind == IconItemImage && it->record && it->record->subDirIndex != 0) {
        // Folder and sub folder are joined with no slash between them: "/p/" and "sub" give
        // "/p/sub/a.png", so the folder text has to end in one.
        return QStringLiteral("%1%2%3%4").arg(folderText, it->subFolderText(), QStringLiteral("/"), it->name());
    }
    return QStringLiteral("%1%2").arg(folderText, it->name());
}

QString IconList::itemName(int i)
{
    IconItem *it = item(i);
    return it && it->owner ? it->name() : QString();
}

// Compares the full path of one item after another. A return of -1 means either not found or that
// the list was held.
int IconList::indexOfPath(const QString &path)
{
    if (!lock->tryLockRead())
        return -1;
    int found = -1;
    for (int i = 0; i < int(items.size()) && found < 0; ++i)
        if (itemPath(i) == path)
            found = i;
    lock->unlockRead();
    return found;
}

int IconList::itemAt(int x, int y)
{
    if (!lock->tryLockRead())
        return -1;
    int found = -1;
    const QPoint p(x, y);
    for (int i = 0; loaded.load() && i < int(items.size()) && found < 0; ++i)
        if (items[size_t(i)].icon.contains(p) || items[size_t(i)].text.contains(p))
            found = i;
    lock->unlockRead();
    return found;
}

int IconList::findByInitial(char c)
{
    if (!lock->tryLockRead())
        return -1;
    const int n = int(items.size());
    int found = -1;
    // With fewer than two items the answer is 0 without a look at the name, even for an empty
    // list, so callers check the range.
    if (n < 2) {
        found = 0;
    } else {
        const int sel = selected.load();
        for (int k = 1; k <= n && found < 0; ++k) {
            // Starts after the selected item and comes round to it last: with 5 items and 3
            // selected the order is 4, 0, 1, 2, 3. Adding n before the second remainder keeps a
            // negative selection in range.
            const int i = ((sel + k) % n + n) % n;
            const IconItem &it = items[size_t(i)];
            const char *nm = it.itemKind == IconItemFolder ? (it.folder ? it.folder->name : nullptr)
                                                           : (it.record ? it.record->name : nullptr);
            if (nm && nm[0] == c)
                found = i;
        }
    }
    lock->unlockRead();
    return found;
}

// Tells whether a move by whole rows lands on an item: from 2 in a grid of 4 columns, one row up
// gives -2 and is refused.
bool IconList::isValidMove(int i, int rowsMoved) const
{
    const long long target = (long long)i + (long long)rowsMoved * cols;
    return target >= 0 && target < shownCount.load();
}

void IconList::setSelectedIcon(int i, bool force)
{
    // With force the index is stored even outside the range. The signal goes out even if the index
    // is the same as before.
    if (force || (i >= 0 && i < shownCount.load())) {
        selected.store(i);
        emit selectedIconChanged(i);
    }
}

void IconList::layoutItems(int columns, int cellWidth, int cellHeight)
{
    columns = std::max(1, columns);
    lock->runOrScheduleForWriteAccess([this, columns, cellWidth, cellHeight] {
        if (!loaded.load())
            return;
        // A filter change since the last rebuild changes the shown count.
        if (int(items.size()) != shownCount.load())
            rebuildItems();
        const int shown = int(items.size());
        if (shown == 0) {
            rowCount = 0;
            cellW = cellH = 0;
            emptyArea = QRect();
            return;
        }
        cellW = cellWidth;
        cellH = cellHeight;
        // Fewer items than columns make a narrower grid. The row count rounds up: 7 items in 4
        // columns give (7 + 3) / 4 = 2 rows.
        cols = std::min(columns, shown);
        rowCount = (shown + columns - 1) / columns;
        if (fileKind == 1) {
            textH = lineH;
        } else {
            const int bits = getBrowseImageDisplay();
            int lines = 0;
            // One line of text for each of these four bits that is set: 0xA0 gives two lines.
            for (int b : {0x80, 0x20, 0x40, 0x10})
                if (bits & b)
                    ++lines;
            textH = lineH * lines;
        }
        textH = std::max(1, textH);
        // Done at every layout, as a sort or filter changes just the records and their order, not
        // what the items point to.
        assignItems();
        const int rowH = cellH + textH;
        for (int i = 0; i < shown; ++i) {
            IconItem &it = items[size_t(i)];
            it.cellWidth = cellW;
            it.cellHeight = cellH;
            const int col = i % cols, row = i / cols;
            // With cells of 50 by 50, a text height of 20 and 4 columns, item 5 is in column 1,
            // row 1: its icon starts at (50, 70) and its text at (50, 120).
            it.icon = QRect(cellW * col, row * rowH, cellW, cellH);
            it.text = QRect(cellW * col, row * rowH + cellH, cellW, textH);
        }
        // The unused rest of the last row: 7 items in 4 columns leave one cell, from 3 * cellW to
        // 4 * cellW - 1. The 1 is taken off because QRect's corners both belong to the rectangle.
        const int l = shown % columns;
        emptyArea = l > 0 ? QRect(QPoint(l * cellW, (rowCount - 1) * rowH),
                                  QPoint(columns * cellW - 1, rowCount * rowH - 1))
                          : QRect();
    });
}

// Makes new, empty items for the shown count. Pointers from item() are void afterwards, and
// assignItems() must follow to give the items their content.
void IconList::rebuildItems()
{
    lock->runOrScheduleForWriteAccess([this] {
        items.clear();
        const int n = std::max(0, shownCount.load());
        items.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            items.emplace_back(this);
            items.back().browse = browse;
        }
    });
}

// A record has to pass every condition that is set; the first one it fails decides.
bool IconList::recordPasses(const imageInfo *r, bool nameOn, bool pattern, long long now) const
{
    for (const NumberFilter &f : numberFilters) {
        long long c = 0, d = 0;
        switch (f.kind) {
        case 0: continue;
        case 1: c = r->width; break;
        case 2: c = r->height; break;
        // Kind 3 tests width and height together. The other kinds leave d at 0, which the
        // comparisons below take as no second value.
        case 3: c = r->width; d = r->height; break;
        // Age in whole days: 36 hours count as 1.
        case 4: c = (now - r->modifiedTime) / 86400; break;
        case 5: c = r->colorCount == 0 ? 256 : r->colorCount; break;
        default: continue;
        }
        const long long v = f.value;
        bool pass = true;
        switch (f.comparison) {
        case 0: pass = c > v && (d == 0 || d > v); break;
        case 1: pass = c < v && (d == 0 || d < v); break;
        case 2: pass = c == v && (d == 0 || d == v); break;
        default: break;
        }
        if (!pass)
            return false;
    }
    if (nameOn) {
        // A text with wildcards goes to the pattern matcher; any other has to occur somewhere in
        // the name, whatever its case.
        if (pattern) {
            if (!kp_match_spec(safeName(r), filterText.toUtf8().constData()))
                return false;
        } else if (!QString::fromLocal8Bit(safeName(r)).contains(filterText, Qt::CaseInsensitive)) {
            return false;
        }
    }
    // Choices 1 to 4 stand for the picture types 0, 1, 2 and 7; any other value lets all types
    // through.
    switch (depthFilter) {
    case 1: if (r->imageType != 0) return false; break;
    case 2: if (r->imageType != 1) return false; break;
    case 3: if (r->imageType != 2) return false; break;
    case 4: if (r->imageType != 7) return false; break;
    default: break;
    }
    if (formatFilter != 0 && r->loader != formatFilter)
        return false;
    return true;
}

void IconList::applyFilter()
{
    lock->runOrScheduleForWriteAccess([this] {
        // With the filters off the list shows everything: a condition set
        // meanwhile, or an application that waited for the hold and comes
        // after the filters were turned off, is kept for when they are on.
        if (!filtersEnabled) {
            showAllRecords();
            return;
        }
        const bool nameOn = !filterText.isEmpty();
        const bool pattern = filterText.contains(QLatin1Char('*')) || filterText.contains(QLatin1Char('?'));
        // Read once, so that all records are judged against the same moment.
        const long long now = (long long)time(nullptr);
        int visible = 0;
        for (int i = 0; i < images.load(); ++i) {
            imageInfo *r = &records[i];
            r->visible = recordPasses(r, nameOn, pattern, now) ? 1 : 0;
            visible += r->visible;
        }
        // Folders aren't filtered and are added in full. The items keep their old number here;
        // layoutItems() notices the difference and rebuilds them.
        shownCount.store(visible + folders.load());
    });
}

// Takes no hold itself; applyFilter() calls it inside its own.
void IconList::showAllRecords()
{
    for (int i = 0; i < images.load(); ++i)
        records[i].visible = 1;
    shownCount.store(images.load() + folders.load());
}

void IconList::setFilter(int slot, int kind, int comparison, int value)
{
    if (slot < 0 || slot > 3)
        return;
    numberFilters[slot] = NumberFilter{kind, comparison, value};
    applyFilter();
}

void IconList::setFilterText(const QString &text)
{
    const bool pattern = text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
    // A pattern is kept as typed, since it goes to the matcher unchanged.
    filterText = pattern ? text : text.toLower();
    applyFilter();
}

void IconList::setDepthFilter(int value)
{
    depthFilter = value;
    applyFilter();
}

void IconList::setFormatFilter(int value)
{
    formatFilter = value;
    applyFilter();
}

void IconList::setFilterEnabled(bool on)
{
    filtersEnabled = on;
    applyFilter();
}

// Reorders the sorted list alone. The items show the new order after the next layoutItems().
void IconList::setSortKeyAndSort(int key)
{
    lock->runOrScheduleForWriteAccess([this, key] {
        sortKeyValue = key;
        sort();
    });
}

void IconList::setSortDescending(bool on)
{
    // Takes effect at the next sort.
    sorted.direction = on ? 1 : 0;
}

void IconList::sort()
{
    lock->runOrScheduleForWriteAccess([this] {
        sorted.sortKey = sortKeyValue;
        sorted.sort();
    });
}

void IconList::assignItems()
{
    // Folders first, then the visible records in sorted order.
    const int shown = int(items.size());
    // The items can be fewer than the folders if the counts have changed since they were built;
    // the smaller number keeps the loop in bounds.
    const int nFolders = std::min(folders.load(), shown);
    for (int i = 0; i < nFolders; ++i) {
        items[size_t(i)].itemKind = IconItemFolder;
        items[size_t(i)].folder = &folderTable->entries[i];
        items[size_t(i)].record = nullptr;
    }
    int k = nFolders;
    for (imageInfo *r : sorted) {
        if (k >= shown)
            break;
        if (!r->visible)
            continue;
        items[size_t(k)].itemKind = IconItemImage;
        items[size_t(k)].record = r;
        items[size_t(k)].folder = nullptr;
        ++k;
    }
    // Items left over when the visible records run out are emptied, so that none points to an old
    // record.
    for (int i = k; i < shown; ++i) {
        items[size_t(i)].itemKind = IconItemEmpty;
        items[size_t(i)].record = nullptr;
        items[size_t(i)].folder = nullptr;
    }
}

// Brings everything that hangs on the records up to date after they were replaced or one was
// removed, since the old pointers no longer fit.
void IconList::rebuildFromRecords()
{
    rebuildItems();
    // Sets the switch to its own value, simply to run the filters over the new records.
    setFilterEnabled(filtersEnabled);
    rebuildSortedList();
    // Each item names its folder or picture from now on, before any layout:
    // a selection read between a load and the next layout finds its item.
    lock->runOrScheduleForWriteAccess([this] {
        // The items were built before the filters ran, which may have lowered the count.
        if (int(items.size()) != shownCount.load())
            rebuildItems();
        assignItems();
    });
    // Comes last, because item() and layoutItems() do nothing until this is set.
    loaded.store(true);
}

void IconList::rebuildSortedList()
{
    lock->runOrScheduleForWriteAccess([this] {
        sorted.clear();
        // Hidden records go in too; the visible flag is looked at later, when the items are
        // assigned.
        for (int i = 0; i < images.load(); ++i)
            sorted.append(&records[i]);
        sorted.sortKey = sortKeyValue;
        sorted.sort();
    });
}

// Counts visible records in sorted order, without the folders: with 2 folders, item 5 is record 3.
// Null if n is negative or too large.
imageInfo *IconList::imageIndexOfShown(int n)
{
    if (n < 0)
        return nullptr;
    for (imageInfo *r : sorted)
        if (r->visible && n-- == 0)
            return r;
    return nullptr;
}

QString IconList::totalSizeText()
{
    if (!lock->tryLockRead())
        return QString();
    unsigned long long sum = 0;
    // With the filters off every record counts; otherwise the visible ones do.
    for (int i = 0; i < images.load(); ++i)
        if (!filtersEnabled || records[i].visible)
            sum += records[i].fileSize;
    lock->unlockRead();
    return groupedNumber(sum);
}

// Takes over an array that must come from malloc, as free() releases it later, together with what
// its records hold. The listing's folders are dropped.
void IconList::takeRecords(imageInfo *newRecords, int count)
{
    lock->runOrScheduleForWriteAccess([this, newRecords, count] {
        // Both point into the old records and must be empty before those are freed.
        items.clear();
        sorted.clear();
        for (int i = 0; i < images.load(); ++i)
            freeImageI(&records[i]);
        free(records);
        records = newRecords;
        images.store(count);
        folderTable = nullptr;
        folders.store(0);
        files.store(count);
        shownCount.store(count);
        rebuildFromRecords();
        // Checked after the rebuild, when the filters have set the final count.
        if (selected.load() >= shownCount.load())
            selected.store(0);
    });
}

int IconList::renameItem(int i, const QString &newName)
{
    if (!lock->tryLockWrite())
        return 0;
    struct Release {
        ReaderWriterMutex &m;
        ~Release() { m.unlockWrite(); }
    } release{*lock};
    // Folders come first in the list and can't be renamed here.
    if (i < folders.load() || i >= int(items.size()))
        return 0;
    IconItem &it = items[size_t(i)];
    if (it.itemKind != IconItemImage || !it.record)
        return 0;
    // Only a plain name within the same folder.
    if (newName.isEmpty() || newName == QLatin1String(".") || newName == QLatin1String("..") ||
        newName.contains(QLatin1Char('/')) || newName.contains(QChar(0)))
        return 0;
    QString dir;
    if (it.record->subDirIndex != 0) {
        dir = folderText + it.subFolderText() + QLatin1Char('/');
    } else {
        dir = QString::fromLocal8Bit(browse->browsePath);
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
    }
    const QByteArray from = (dir + it.name()).toLocal8Bit();
    const QByteArray to = (dir + newName).toLocal8Bit();
    const QByteArray encoded = newName.toLocal8Bit();
    // Copied before the file is renamed: once that has worked nothing more can fail, and the
    // record matches the disk.
    char *copy = strdup(encoded.constData());
    if (!copy)
        return 0;
    if (!renameNoReplace(from, to)) {
        free(copy);
        return 0;
    }
    free(it.record->name);
    it.record->name = copy;
    return 1;
}

int IconList::removeItem(int i)
{
    if (!lock->tryLockWrite())
        return 0;
    struct Release {
        ReaderWriterMutex &m;
        ~Release() { m.unlockWrite(); }
    } release{*lock};
    const int nFolders = folders.load();
    if (i < nFolders || i >= int(items.size()) || items[size_t(i)].itemKind != IconItemImage)
        return 0;
    // The file goes first; if that fails, the list stays unchanged.
    if (!QFile::remove(itemPath(i)))
        return 0;
    imageInfo *r = imageIndexOfShown(i - nFolders);
    if (!r)
        return 0;
    const int n = images.load();
    // The last record fills the gap, which keeps the array without holes. The pointers in the
    // sorted list and the items are out of date from here until rebuildFromRecords() below.
    imageInfo *last = &records[n - 1];
    if (r != last)
        swapImageIcon(r, last);
    freeImageI(last);
    images.store(n - 1);
    files.store(std::max(0, files.load() - 1));
    shownCount.store(images.load() + nFolders);
    if (selected.load() >= shownCount.load()) {
        // Moves the selection back to the last item; with nothing left it becomes -1.
        selected.store(shownCount.load() - 1);
        emit selectedIconChanged(selected.load());
    }
    rebuildFromRecords();
    return 1;
}
