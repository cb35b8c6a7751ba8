// Copy and paste of layers between windows of separate processes of one
// user: a per-user folder holds the layer's exact image ("image") and mask
// ("mask"); other programs see a plain image on the system clipboard.
#pragma once

#include "image/KanvoxImage.h"

#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <QString>
#include <QStringList>

#include <functional>

class KanvoxDoc;
class Layer;

class KanvoxClipboard {
public:
    // The folder under the data location, named after the account; made
    // with its parents, private to the user.
    static void init();
    // Removes the clipboard files this process wrote and are still its own,
    // then the folder when it is empty.
    static void cleanup();
    // The image file is written on a thread of its own; the call returns
    // once the mask and the system clipboard have theirs.
    static void putToClipboard(Layer *layer);
    // Waits until the files of the last copy are written. The calls that
    // read or write the folder wait by themselves.
    static void finishWrites();
    // Whether a paste now takes the pixels of this process's last copy
    // instead of reading the files: the copy was of an RGB or RGBA picture,
    // and the files are still the ones it writes.
    static bool keptCopyIsCurrent();
    // How many times a paste has read the image file back.
    static int imageFilesReadBack();
    // A new layer at (x, y) from the folder files; false with a line on the
    // error stream when there is nothing to paste or no room.
    static bool getFromClipboard(KanvoxDoc *doc, int x, int y);
    static void setSystemImagePending();
    static void storeSystemImage(const QImage &image);

    static QString folder() { return clipboardDir; }
    static bool folderOk() { return clipboardDirOk; }
    static bool systemImageIsPending() { return systemImagePending; }
    // The image other programs get for a layer.
    static QImage systemImageOf(const Layer &layer);

private:
    static QString clipboardDir;
    static bool clipboardDirOk;
    static bool systemImagePending;
};

// Drag data of the layer type "application/kanvoxLayer".
class LayerDrag : public QMimeData {
    Q_OBJECT

public:
    static const char *const mimeType;

    explicit LayerDrag(QObject *app);
    ~LayerDrag() override;

    bool hasFormat(const QString &type) const override;
    QStringList formats() const override;
    void setMask(const QImage &mask);
    void updateData();
    QByteArray serialize() const;

    KanvoxImage image;
    QImage mask;
    bool hasMask = false;
    QByteArray payload;
};
