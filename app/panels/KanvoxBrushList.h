// The window's brush library: brushes as PNG files, each with a 1-bit mask
// file beside it, in a folder of the user's own; one brush is current.
#pragma once

#include "document/DocumentHost.h"
#include "engine/EngineBrushList.h"
#include "image/KanvoxImage.h"
#include "image/LayerFilter.h"
#include "tools/ToolHost.h"
#include "view/ViewHost.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

class BrushListWindow;
class IconList;
class KanvoxDoc;
class Layer;
class ReaderWriterMutex;

class KanvoxBrushList : public QObject,
                        public DocumentBrushLibrary,
                        public EngineBrushList,
                        public BrushLibrary,
                        public ViewBrushStamp,
                        public ToolBrushList {
    Q_OBJECT
public:
    explicit KanvoxBrushList(BrushListWindow *app);
    ~KanvoxBrushList() override;

    // "<data folder>kanvoxBrushes_<account>/"; the uid stands for an
    // account name that could leave the folder. Empty without a data folder.
    static QString brushFolderPath();
    // The brush's mask file: its folder, "/." and its file name.
    static QString maskPathFor(const QString &brushPath);

    bool brushesAvailable() const override;
    ReaderWriterMutex &iconLock();
    IconList *iconList() const { return icons.get(); }
    QString folder() const { return folderPath; }
    bool folderUsable() const { return usable; }

    QString currentBrushPath();
    KanvoxImage currentBrushImage(bool reload) override;
    QImage currentBrushMask() override;
    KanvoxImage brushImage(int index, int reload) override;
    QImage brushMaskImage(int index, int reload) override;
    void prepareBrushForLayer(int layerColorCount, const QRgb *layerColorTable, bool reload);
    void adaptBrushColorsToLayer(Layer *layer) override;
    void updateHasBrushesFlag() override;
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

    // ---- others' interfaces ----
    void setDocument(KanvoxDoc *doc) override { document = doc; }
    bool cloneMode() const override { return cloneStyle; }
    bool colorsToAdapt() const override { return adapt; }
    const uint8_t *sourceIndexMap() const override { return colorIndexMap; }
    QPoint brushOffset() const override { return QPoint(offsetX, offsetY); }
    bool anchoredAtImage() const override { return absoluteOffset; }
    void iconLockRead() override;
    void iconUnlockRead() override;
    int currentBrush() const override;
    int brushCount() const override;
    bool stampShown() const override { return stampFlag; }
    QRect stampRect() const override { return QRect(QPoint(stampXmin, stampYmin), QPoint(stampXmax, stampYmax)); }
    KanvoxImage currentBrushImage() const override { return currentImage; }
    QImage currentBrushMask() const override { return currentMask; }
    void setStampShown(bool on) override { stampFlag = on; }
    void setStampRect(const QRect &r) override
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

    BrushListWindow *app;
    KanvoxImage currentImage;
    QImage currentMask;
    QString currentMaskPath;
    std::map<int, KanvoxImage> brushCache;
    std::map<int, std::pair<QImage, QString>> maskCache;
    std::unique_ptr<IconList> icons;
    uint8_t colorIndexMap[256];
    QString folderPath;
    bool usable = false;
    KanvoxDoc *document = nullptr;
    uint64_t folderSignature = 0;
    bool signatureTaken = false;
};
