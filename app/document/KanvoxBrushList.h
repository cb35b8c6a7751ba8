// The window's brush library: brushes as PNG files, each with a 1-bit mask
// file beside it, in a folder of the user's own; one brush is current. The
// document, the engine, the canvas renderer and the tools use it directly.
#pragma once

#include "image/KanvoxImage.h"
#include "image/LayerFilter.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

class KanvoxAppBase;
class KanvoxDoc;
class Layer;
class ReaderWriterMutex;

// The brush folder's icon list as the library reads and changes it: the
// image browser's icon list over the folder, made by the brush panel's room
// and owned by the library. Its lock guards its items.
class BrushIconList {
public:
    virtual ~BrushIconList() = default;
    virtual ReaderWriterMutex &mutex() = 0;
    virtual int count() const = 0;
    virtual int currentIndex() const = 0;
    // Empty outside the list.
    virtual QString itemPath(int index) = 0;
    // Deletes the item's file and drops the item, then lays the grid out
    // again in its columns and cell size; false when nothing was removed.
    // The caller holds write access.
    virtual bool removeItem(int index) = 0;
    // Has the running icon jobs cancelled; once they ended, takes write
    // access and keeps it, starts loading the folder (the load gives write
    // access back when done) and runs started.
    virtual void loadFolder(const QString &folder, int textHeight, bool first, bool keepSelection,
                            std::function<void()> started) = 0;
    // Calls listener with the index whenever the selected icon changes.
    virtual void onSelectedIconChanged(std::function<void(int)> listener) = 0;
};

class KanvoxBrushList : public QObject, public BrushLibrary {
    Q_OBJECT
public:
    // Deferred steps go through window (dropped once it shuts down); null
    // posts plain ones.
    KanvoxBrushList(std::unique_ptr<BrushIconList> icons, KanvoxAppBase *window);
    ~KanvoxBrushList() override;

    // "<data folder>kanvoxBrushes_<account>/"; the uid stands for an
    // account name that could leave the folder. Empty without a data folder.
    static QString brushFolderPath();
    // The brush's mask file: its folder, "/." and its file name.
    static QString maskPathFor(const QString &brushPath);

    // The folder is usable and holds a brush.
    bool brushesAvailable() const;
    ReaderWriterMutex &iconLock();
    BrushIconList *iconList() const { return icons.get(); }
    QString folder() const { return folderPath; }
    bool folderUsable() const { return usable; }

    QString currentBrushPath();
    // The current brush, loaded when it is not yet held (or reload is asked).
    KanvoxImage currentBrushImage(bool reload);
    // Its 1-bit mask (LSB first), loaded when not yet held; null without one.
    QImage currentBrushMask();
    // The brush and mask as held now, no file read: what the stamp shows.
    KanvoxImage currentBrushImage() const { return currentImage; }
    QImage heldBrushMask() const { return currentMask; }
    KanvoxImage brushImage(int index, int reload) override;
    QImage brushMaskImage(int index, int reload) override;
    void prepareBrushForLayer(int layerColorCount, const QRgb *layerColorTable, bool reload);
    // Once per brush change, merges or maps the brush colours for an
    // indexed layer, fills the source index map and clears colorsToAdapt.
    void adaptBrushColorsToLayer(Layer *layer);
    // Stores brushesAvailable() in the stamp flag.
    void updateHasBrushesFlag();
    void removeBrush();
    // The path of the new brush; empty when none was made.
    QString layerToBrush(Layer *layer);
    void mirrorCurrentBrushX();
    void mirrorCurrentBrushY();
    void swapCurrentBrushHalves();
    // Quarter turn: 1 clockwise as seen on the screen, 2 counter-clockwise.
    void mirrorFlip(int direction);
    // Reloads the folder into the icon list; completion runs from the main
    // loop afterwards.
    void updateBrushList(int textHeight, bool first, bool keepSelection, std::function<void()> completion);
    // The folder's names, sizes and times changed since the last call.
    bool folderChangedSinceLastLook();

    // The document registers itself when it is made with this library.
    void setDocument(KanvoxDoc *doc) { document = doc; }
    KanvoxDoc *registeredDocument() const { return document; }
    // True while the clone brush style is selected.
    bool cloneMode() const { return cloneStyle; }
    // Set when the selected brush changed and its colours are not yet
    // merged into or mapped onto the layer's colour map.
    bool colorsToAdapt() const { return adapt; }
    // 256 entries: brush colour index to layer colour index.
    const uint8_t *sourceIndexMap() const { return colorIndexMap; }
    QPoint brushOffset() const { return QPoint(offsetX, offsetY); }
    // True: anchored at the image's lower-left corner; false: at the drawn
    // area's lower-left corner.
    bool anchoredAtImage() const { return absoluteOffset; }
    void iconLockRead() override;
    void iconUnlockRead() override;
    int currentBrush() const override;
    int brushCount() const override;
    bool stampShown() const { return stampFlag; }
    QRect stampRect() const { return QRect(QPoint(stampXmin, stampYmin), QPoint(stampXmax, stampYmax)); }
    void setStampShown(bool on) { stampFlag = on; }
    // Image coordinates.
    void setStampRect(const QRect &r)
    {
        stampXmin = r.left();
        stampYmin = r.top();
        stampXmax = r.right();
        stampYmax = r.bottom();
    }

    // The stamp rectangle of the canvas (inclusive; empty 0, 0, -1, -1).
    int stampXmin = 0, stampYmin = 0, stampXmax = -1, stampYmax = -1;
    bool adapt = true;
    bool cloneStyle = false;
    bool stampFlag = false;
    int offsetX = 0, offsetY = 0;
    bool absoluteOffset = false;
    bool keepLayerBrush = false;

signals:
    void listIsChanged();
    void hasBrushes(bool available);
    void currentBrushIsChanged();
    void selectedIconChanged(int index);

public slots:
    void selectedIconChangedSlot(int index);

private:
    // Loads a brush file; an empty image when it cannot be read.
    static KanvoxImage loadBrushFile(const QString &path);
    // The mask file as a MonoLSB image when it is 1-bit black and white of
    // exactly the size given; null otherwise.
    static QImage loadMaskFile(const QString &path, int width, int height);
    static bool writeMask(const QImage &mask, const QString &path);
    bool readHold();
    void resizeStampTo(const KanvoxImage &image);
    QRect stampRectangle() const { return stampRect(); }
    void refreshStamp(const QRect &oldRect);
    // Loads the current brush and mask, applies the changes and writes both.
    void rewriteCurrent(const std::function<void(KanvoxImage &)> &image, const std::function<QImage(const QImage &)> &mask);

    KanvoxAppBase *app;
    KanvoxImage currentImage;
    QImage currentMask;
    QString currentMaskPath;
    std::map<int, KanvoxImage> brushCache;
    std::map<int, std::pair<QImage, QString>> maskCache;
    std::unique_ptr<BrushIconList> icons;
    uint8_t colorIndexMap[256];
    QString folderPath;
    bool usable = false;
    KanvoxDoc *document = nullptr;
    uint64_t folderSignature = 0;
    bool signatureTaken = false;
};
