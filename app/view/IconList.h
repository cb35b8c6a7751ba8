// What the icon renderer needs of the image browser's folder model: the
// list with its lock and its items. The browser implements these.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>

#include <atomic>
#include <memory>

class QImage;
class ReaderWriterMutex;

// An icon loaded by a background job, held by the job until the GUI thread
// hands it to its item.
class IconLoadResult {
public:
    virtual ~IconLoadResult() = default;
};

class IconListItem {
public:
    enum Kind { ImageFile = 1, Folder = 2 };
    virtual ~IconListItem() = default;

    virtual int kind() const = 0;
    virtual QRect iconRect() const = 0;
    virtual QRect textRect() const = 0;
    // The icon can be rendered now.
    virtual bool isPrepared() const = 0;
    // Loading marks: a job for this item is under way.
    virtual bool isLoading() const = 0;
    virtual void setLoading(bool on) = 0;
    // The loaders recognise the file.
    virtual bool isKnownImage() const = 0;
    virtual bool hasRepeat() const = 0;
    // Renders the icon into the top-left of a 32-bit buffer; false on failure.
    virtual bool renderPreview(QImage &buffer) = 0;
    // Pool thread, under a read hold of the list: loads the icon without
    // touching the item's own state.
    virtual std::unique_ptr<IconLoadResult> loadIcon(const std::atomic<bool> &cancelled) const = 0;
    // GUI thread: takes a loaded icon.
    virtual void takeIcon(std::unique_ptr<IconLoadResult> icon) = 0;

    virtual QString name() const = 0;
    virtual QString fileName() const = 0;
    // Modification date and time of the file; empty for folders.
    virtual QString dateText() const { return QString(); }
    virtual QString subFolderText() const = 0; // empty outside a sub-folder
    virtual QString infoText() const = 0;
    virtual QString detailText() const = 0;
    virtual int subDirCount() const = 0;
    virtual int fileCount() const = 0;
    virtual int imageType() const = 0;
    virtual int loaderIndex() const = 0;
};

// The folder model as the renderer sees it (the browser's IconList).
class IconListModel {
public:
    virtual ~IconListModel() = default;

    virtual ReaderWriterMutex &mutex() = 0;
    virtual int count() const = 0;
    // Under a read hold; null outside the list.
    virtual IconListItem *item(int index) = 0;
    virtual int currentIndex() const = 0;
    // The part of the view that no cell covers.
    virtual QRect freeArea() const = 0;
    virtual bool hideDetails() const = 0;
    virtual QPixmap folderPicture() const = 0;
    virtual QPixmap placeholderPicture() const = 0;
};
