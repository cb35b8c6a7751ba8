// The history of recently written and read files: recording it, the two
// recent-files menus built from it and the browse commands that offer its
// folders.
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/RecentFiles.h"

#include "browser/IconViewDlg.h"
#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"

#include <QAction>
#include <QDir>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

#include <kiconio_browse.h>
#include <kplatform.h>
#include <kload_protocol.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Keeps the lists behind the recent-files menus and the browse commands, and rebuilds them from
// the history file. readRecentFiles fills parallel lists of paths, labels and thumbnails, one set
// for saved and one for read files, plus the folders. slotRecent turns them into menu actions, and
// a chosen action is mapped back to its path by position, so the menus and lists must stay in
// step. New paths enter the history through saveToHistory, called by recordRecentReadFile or as
// the installed recorder. Decoded thumbnails are carried from one rebuild to the next.
QStringList recentSavedPaths;
QStringList recentSavedLabels;
QList<QSharedPointer<QImage>> recentSavedIcons;
QStringList recentReadPaths;
QStringList recentReadLabels;
QList<QSharedPointer<QImage>> recentReadIcons;
QStringList recentFolders;

namespace {

// A thumbnail with the icon record it was decoded from. Each rebuild keeps
// those it used, so that the next one decodes only records that changed.
struct DecodedThumbnail {
    // These fields and the two byte arrays below are compared with a new record to decide whether
    // the image can be reused.
    int type = 0, width = 0, height = 0;
    QByteArray packed, colorMap;
    QSharedPointer<QImage> image;
    // Null until menuIcon first needs it, then kept with the image.
    QIcon icon;
};
// Keyed by the path in local 8-bit form. During a rebuild the first holds the results of the last
// one and the second collects those still in use; between rebuilds the first is empty.
QHash<QByteArray, DecodedThumbnail> previousThumbnails, currentThumbnails;

QByteArray colorMapBytes(const imageInfo& record)
{
    if (!record.colorMap)
        return QByteArray();
    // A count of 0 stands for a full table of 256 colours, so 768 bytes are copied. The result is
    // a deep copy and outlives the record.
    const int count = record.colorMapCount == 0 ? 256 : record.colorMapCount;
    return QByteArray(reinterpret_cast<const char*>(record.colorMap), 3 * count);
}

// The thumbnail of the record, decoded again only when the record differs
// from the one the last rebuild decoded for the same path.
QSharedPointer<QImage> thumbnailOf(const char* path, const imageInfo& record)
{
    const QByteArray key(path);
    // A view without a copy, valid only while the record keeps its icon data. That is enough for
    // the comparison below.
    const QByteArray packed = QByteArray::fromRawData(reinterpret_cast<const char*>(record.iconData),
                                                      record.iconDataLength);
    const QByteArray map = colorMapBytes(record);
    auto found = previousThumbnails.constFind(key);
    if (found != previousThumbnails.constEnd() && found->type == record.iconState &&
        found->width == record.iconWidth && found->height == record.iconHeight && found->packed == packed &&
        found->colorMap == map) {
        // Carried over with its icon; otherwise the entry would vanish when readRecentFiles clears
        // the previous table.
        currentThumbnails.insert(key, *found);
        return found->image;
    }
    const QImage image = recentfiles::iconThumbnail(record.iconState, record.iconWidth, record.iconHeight,
                                                    record.iconData, record.iconDataLength, record.colorMap,
                                                    record.colorMapCount);
    // A failed decode is not stored, so the next rebuild tries again.
    if (image.isNull())
        return QSharedPointer<QImage>();
    DecodedThumbnail decoded;
    decoded.type = record.iconState;
    decoded.width = record.iconWidth;
    decoded.height = record.iconHeight;
    // Copied for real, since packed only points into the record, which describeRecentFile frees.
    decoded.packed = QByteArray(packed.constData(), packed.size());
    decoded.colorMap = map;
    decoded.image = QSharedPointer<QImage>::create(image);
    currentThumbnails.insert(key, decoded);
    return decoded.image;
}

// The menu icon of a thumbnail of the current rebuild, made once.
QIcon menuIcon(const QString& path, const QSharedPointer<QImage>& thumbnail)
{
    if (!thumbnail)
        return QIcon();
    auto found = currentThumbnails.find(path.toLocal8Bit());
    // The same path can stand in both the saved and the read list. If it was decoded twice in this
    // rebuild, the table holds the second image, and the first gets an icon of its own here
    // instead of the stored one.
    if (found == currentThumbnails.end() || found->image != thumbnail)
        return QIcon(QPixmap::fromImage(*thumbnail));
    if (found->icon.isNull())
        found->icon = QIcon(QPixmap::fromImage(*thumbnail));
    return found->icon;
}

void saveToHistory(const QString& path, int list)
{
    const QString history = recentFilesFile();
    if (history.isEmpty() || path.isEmpty())
        return;
    saveRecentFile(path.toLocal8Bit().constData(), list, history.toLocal8Bit().constData(), getNumRecentFiles());
}

int recentFilesKept()
{
    // Keeps the count between 1 and the size of the arrays that readRecentFiles passes: a setting
    // of 0 gives 1.
    return std::min(KICONIO_RECENT_MAX, std::max(1, getNumRecentFiles()));
}

// Appends the paths of one list of the history file with their labels and
// thumbnails; takes the heap strings of entries.
void appendEntries(char** entries, QStringList& paths, QStringList& labels, QList<QSharedPointer<QImage>>& icons)
{
    // The index is tested first, because a full array has no null entry to end it.
    for (int i = 0; i < KICONIO_RECENT_MAX && entries[i]; i++) {
        paths.append(QString::fromLocal8Bit(entries[i]));
        QString label;
        QSharedPointer<QImage> thumbnail;
        describeRecentFile(&label, entries[i], &thumbnail);
        // describeRecentFile has freed the string, so the slot must not keep the pointer.
        entries[i] = nullptr;
        labels.append(label);
        icons.append(thumbnail);
    }
}

// Position of entry in a recent menu: the saved block, a separator when
// both blocks have entries, the read block. The path, or empty.
QString recentEntryPath(const QMenu* menu, const QAction* entry)
{
    if (!menu || !entry)
        return QString();
    const QList<QAction*> actions = menu->actions();
    const int saved = recentSavedPaths.size();
    for (int i = 0; i < saved && i < actions.size(); i++)
        if (actions.at(i) == entry)
            return recentSavedPaths.at(i);
    // Skips the saved block and its separator. With 3 saved and 2 read files, actions 0 to 2 are
    // saved, 3 is the separator and the read block starts at 4; with no saved files it starts at
    // 0.
    const int offset = saved > 0 ? saved + 1 : 0;
    for (int i = 0; i < recentReadPaths.size() && offset + i < actions.size(); i++)
        if (actions.at(offset + i) == entry)
            return recentReadPaths.at(i);
    return QString();
}

void addEntries(QMenu* files, QMenu* layers, const QStringList& paths, const QStringList& labels,
                const QList<QSharedPointer<QImage>>& icons)
{
    for (int i = 0; i < labels.size(); i++) {
        const QIcon icon = menuIcon(paths.at(i), icons.at(i));
        // Each menu owns its own action, so clearing one menu deletes its entries without touching
        // the other's. The icon is shared.
        files->addAction(new QAction(icon, labels.at(i), files));
        layers->addAction(new QAction(icon, labels.at(i), layers));
    }
}

} // namespace

namespace recentfiles {

// Bytes in one unpacked row, without padding. Type 0 holds eight pixels to a byte, rounded up: a
// width of 10 takes 2 bytes.
int iconBytesPerRow(int type, int width)
{
    switch (type) {
    case 0:
        return (width + 7) / 8;
    case 2:
        return 3 * width;
    case 7:
        return 4 * width;
    default:
        return width;
    }
}

QImage iconThumbnail(int type, int width, int height, const unsigned char* packed, int packedLength,
                     const unsigned char* colorMap, int colorMapCount)
{
    // The limit of 255 a side also bounds the buffer below to at most 4 x 255 x 255 = 260100
    // bytes.
    if (width < 1 || height < 1 || width > 255 || height > 255 || !packed || packedLength <= 0)
        return QImage();
    const int stride = iconBytesPerRow(type, width);
    const uLong expected = uLong(stride) * uLong(height);
    QByteArray rows(int(expected), '\0');
    uLongf got = expected;
    // On entry got is the room available, on return the bytes written. Data that is too long makes
    // uncompress fail, and data that is too short is caught by the second test, so the loops below
    // read only rows that were really unpacked.
    if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &got, packed, uLong(packedLength)) != Z_OK ||
        got != expected)
        return QImage();
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return QImage();
    image.fill(Qt::transparent);
    // Without a colour map this is 0, and the indexed pixels of type 1 all come out black.
    const int colors = colorMap ? (colorMapCount == 0 ? 256 : colorMapCount) : 0;
    const auto* src = reinterpret_cast<const unsigned char*>(rows.constData());
    for (int y = 0; y < height; y++) {
        const unsigned char* row = src + size_t(y) * size_t(stride);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        switch (type) {
        case 0:
            // The leftmost pixel sits in the high bit and a set bit is black: x = 9 tests mask
            // 0x40 of row[1].
            for (int x = 0; x < width; x++)
                out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            break;
        case 1:
            for (int x = 0; x < width; x++) {
                const int i = row[x];
                // An index beyond the map becomes black instead of reading past its end.
                out[x] = i < colors ? qRgb(colorMap[3 * i], colorMap[3 * i + 1], colorMap[3 * i + 2]) : qRgb(0, 0, 0);
            }
            break;
        case 2:
            for (int x = 0; x < width; x++)
                out[x] = qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
            break;
        case 3:
        case 5:
            for (int x = 0; x < width; x++)
                out[x] = qRgb(row[x], row[x], row[x]);
            break;
        case 7:
            for (int x = 0; x < width; x++)
                out[x] = qRgba(row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]);
            break;
        default:
            // no pixels of their own: left transparent
            break;
        }
    }
    return image;
}

} // namespace recentfiles

QString recentFilesFile()
{
    const char* iconPath = getImageIconPath();
    if (!iconPath || !iconPath[0])
        return QString();
    return QString::fromLocal8Bit(iconPath) + "/history";
}

void recordRecentReadFile(const QString& path)
{
    // The private temporary folder goes with the program: nothing in it is
    // worth a place in the list.
    const char* tmp = kp_tmp_dir();
    if (tmp && *tmp && path.startsWith(QString::fromLocal8Bit(tmp)))
        return;
    saveToHistory(path, 1);
}

void installRecentFileRecorder()
{
    // The recorder calls saveToHistory directly, so the temporary-folder test of
    // recordRecentReadFile does not apply to it.
    setRecentFileRecorder(saveToHistory);
}

void readRecentFiles()
{
    recentSavedPaths.clear();
    recentSavedLabels.clear();
    recentSavedIcons.clear();
    recentReadPaths.clear();
    recentReadLabels.clear();
    recentReadIcons.clear();
    recentFolders.clear();
    // What the last rebuild collected becomes the stock that thumbnailOf searches, while the
    // current table starts empty.
    previousThumbnails.swap(currentThumbnails);
    currentThumbnails.clear();
    // All slots start null, so without a history file the loops below find nothing to do.
    char* read[KICONIO_RECENT_MAX] = {};
    char* saved[KICONIO_RECENT_MAX] = {};
    char* folders[KICONIO_RECENT_MAX] = {};
    const QString history = recentFilesFile();
    if (!history.isEmpty())
        getRecentFiles(read, saved, folders, history.toLocal8Bit().constData(), recentFilesKept());
    appendEntries(read, recentReadPaths, recentReadLabels, recentReadIcons);
    appendEntries(saved, recentSavedPaths, recentSavedLabels, recentSavedIcons);
    // Only after both lists are done, since either may reuse a thumbnail. What is left belongs to
    // entries no longer listed or since changed.
    previousThumbnails.clear();
    for (char*& folder : folders) {
        if (folder)
            recentFolders.append(QString::fromLocal8Bit(folder));
        std::free(folder);
        folder = nullptr;
    }
}

// Takes ownership of the heap string path and frees it, so callers must not use it afterwards. An
// icon delivered by loadImageI is preferred; failing that, loadImageMakeIcon is asked to make one
// from the file. The label is filled in even when there is no thumbnail.
QString& describeRecentFile(QString* label, char* path, QSharedPointer<QImage>* thumbnail)
{
    *label = QDir::toNativeSeparators(QString::fromLocal8Bit(path));
    thumbnail->reset();
    imageInfo record;
    // Zeroed so that the pointer tests and the frees below see null in fields that no loader
    // filled.
    std::memset(&record, 0, sizeof record);
    struct stat st;
    const bool statusRead = ::stat(path, &st) == 0;
    if (statusRead)
        record.modifiedTime = int64_t(st.st_mtime);
    // Nothing but a plain file is read for its thumbnail: a pipe would hold
    // the menu.
    const bool mayRead = !statusRead || S_ISREG(st.st_mode);
    BrowseColorEntry colors[256];
    std::memset(colors, 0, sizeof colors);
    setImageBrowseCmap(colors);
    bool haveIcon = mayRead && loadImageI(path, &record, 0) && record.iconData && record.iconDataLength > 0;
    if (!haveIcon && mayRead) {
        const QString name = QString::fromLocal8Bit(path);
        const int slash = name.lastIndexOf('/');
        // Releases a name that loadImageI may have left before the bare file name takes its place.
        std::free(record.name);
        record.name = strdup(name.mid(slash + 1).toLocal8Bit().constData());
        // "/home/a.png" gives "/home", "/a.png" gives "/" and "a.png" gives ".".
        const QString folder = slash > 0 ? name.left(slash) : slash == 0 ? QStringLiteral("/") : QStringLiteral(".");
        setBrowsePath(folder.toLocal8Bit().constData());
        int stride = 0;
        // strdup returns null when memory runs out; then no icon is made.
        haveIcon = record.name && loadImageMakeIcon(&record, colors, &stride, 0) && record.iconData &&
                   record.iconDataLength > 0;
    }
    // Must run before path and record are freed below: the lookup uses the path as its key and
    // reads the icon data in place.
    if (haveIcon)
        *thumbnail = thumbnailOf(path, record);
    // Cuts up to and including the last separator. Without one, lastIndexOf gives -1 and nothing
    // is removed.
    if (!getRecentFileWithPath())
        label->remove(0, label->lastIndexOf(QDir::separator()) + 1);
    const bool detail = getShowRecentFilesDetail();
    if (detail) {
        const char* loader = returnLoaderString(record.loader);
        *label += QString("\n%1 (%2x%3")
                      .arg(QString::fromLocal8Bit(loader ? loader : ""), QString::number(record.width),
                           QString::number(record.height));
        // A colour count of 0 stands for 256 here as well.
        if (record.imageType == 1)
            *label += QString(" %1 %2 ").arg(QString::number(record.colorCount == 0 ? 256 : int(record.colorCount)),
                                             getMessage(610));
        else if (record.imageType == 7)
            *label += " " + getMessage(636);
        *label += ")";
    }
    // The date needs a successful stat. It follows the detail on the same line, or starts the
    // second line when no detail is shown.
    if (getShowRecentFilesDate() && statusRead)
        *label += (detail ? " " : "\n") + formatDateTime(st.st_mtime);
    std::free(path);
    freeImageI(&record);
    // loadImageI keeps the table for later records of the thread: it goes
    setImageBrowseCmap(nullptr);
    return *label;
}

void KanvoxApp::slotRecent()
{
    readRecentFiles();
    recentFilesMenu->clear();
    recentLayersMenu->clear();
    addEntries(recentFilesMenu, recentLayersMenu, recentSavedPaths, recentSavedLabels, recentSavedIcons);
    // recentEntryPath counts on a separator exactly when both blocks have entries; change the two
    // together.
    if (!recentSavedPaths.isEmpty() && !recentReadPaths.isEmpty()) {
        recentFilesMenu->addSeparator();
        recentLayersMenu->addSeparator();
    }
    addEntries(recentFilesMenu, recentLayersMenu, recentReadPaths, recentReadLabels, recentReadIcons);
}

void KanvoxApp::slotRecentFile(QAction* entry)
{
    const QString path = recentEntryPath(recentFilesMenu, entry);
    if (path.isEmpty())
        return;
    // The irregular-file test comes before mayClose, so nobody is asked about the open document
    // for a file that is refused anyway. With no current layer the question is skipped.
    if (isVectorFileName(path)) {
        // the import replaces the document as a load does: ask first
        if (refusedAsIrregularFile(path) || (doc->currentLayer() && !mayClose()))
            return;
        importDocSlot(path, false);
    } else {
        loadDocSlot(path, false);
    }
}

void KanvoxApp::slotRecentLayer(QAction* entry)
{
    const QString path = recentEntryPath(recentLayersMenu, entry);
    // The path is empty when the action is a separator or not in this menu.
    if (!path.isEmpty())
        loadLayerFile(path);
}

// The browse slots below differ only in the mode they pass. The history is read again first so
// that the folders offered are up to date; this also rebuilds the shared path and thumbnail lists.
void KanvoxApp::browseInMode(int mode)
{
    readRecentFiles();
    iconViewDlg->setFilterList(recentFolders);
    iconViewDlg->showAndActivate(fileDialogDir, mode);
    // Adds the active flag and keeps the other state bits, so a maximized window stays maximized.
    iconViewDlg->setWindowState(iconViewDlg->windowState() | Qt::WindowActive);
}

void KanvoxApp::slotFileBrowse()
{
    browseInMode(BrowseOpenDocument);
}

void KanvoxApp::slotLayerBrowse()
{
    browseInMode(BrowseLayer);
}

void KanvoxApp::browseBrushSlot()
{
    browseInMode(BrowseBrush);
}

void KanvoxApp::slotBrowseRepeatImage_ForDrawingInRepeat()
{
    browseInMode(BrowseRepeatForDrawingInRepeat);
}

void KanvoxApp::slotBrowseRepeatImage_ForRepeatLayer()
{
    browseInMode(BrowseRepeatForRepeatLayer);
}

void KanvoxApp::importDocSlot(const QString& path)
{
    importDocSlot(path, false);
}
