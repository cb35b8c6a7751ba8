// Loading and saving KanvoxImage handles through the window's KanvoxImageIO,
// and the conversions applied after a load.
#pragma once

#include "image/KanvoxImage.h"

#include <QString>

#include <sys/types.h>

#include <ctime>
#include <memory>

class KanvoxApp;  // layering: the image owner's type, only passed on
class KanvoxImageIO;
class QPixmap;
class WorkerThread;

// What the window provides; the main window installs these. Without them
// (or for an image without a window) each thread uses an image IO object of
// its own, and colour maps are kept as the KEEP_COLORMAP setting says.
struct ImageWindowServices {
    KanvoxImageIO* (*imageIO)(KanvoxApp* window) = nullptr;
    bool (*keepOriginalCmap)(KanvoxApp* window) = nullptr;
};
void setImageWindowServices(const ImageWindowServices& services);
KanvoxImageIO* imageIOFor(KanvoxApp* window);
bool keepOriginalCmapFor(KanvoxApp* window);

// What one load of a file gives. status is the loader's status of the load
// (KLOAD_OK for a picture read ahead), -1 when no loader ran.
struct LoadedImage {
    bool loaded = false;
    int status = -1;
    // Named after the file; null when the load failed.
    KanvoxImage image;
    // When the file was read ahead: a separate copy of the same pixels, made
    // on the worker. Null otherwise.
    KanvoxImage original;
};

class ImagePreload;

// Loads fileName for owner (its image IO object and colour-map choice). The
// picture read ahead is taken when ahead was started for this name and still
// fits (see ImagePreload); otherwise the file is read here.
LoadedImage readImageFile(const QString& fileName, bool keepColorMap, KanvoxApp* owner,
                          ImagePreload* ahead = nullptr);
// Loads fileName into the handle, for the handle's owner; on failure the
// handle keeps its image and its name.
bool loadImageFile(KanvoxImage& image, const QString& fileName, bool keepColorMap);
// What tells a file's content from another's between two looks at it.
// Invalid when the file cannot be examined, and with regularOnly when the
// name is a link or anything but a plain file.
struct FileStamp {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
};
FileStamp fileStampOf(const QString& path, bool regularOnly = false);
// Both valid and the same file with the same size and modification time.
bool sameFileStamp(const FileStamp& a, const FileStamp& b);

// Something is at path (links followed) that is not a plain file: a folder,
// a pipe, a socket or a device. Opening one may block for good.
bool isIrregularFile(const QString& path);
// Files the loaders read through the converter command: vector documents
// by their suffix, Photoshop files by their first bytes.
bool readThroughConverter(const QString& name);
// A file read on a worker thread ahead of its load, with the loader settings
// and colour-map choice of the starting thread as they are when it starts.
// Handed to readImageFile of the same name, it gives that picture instead of
// reading the file again, as long as the file is unchanged, the read worked
// and the colour-map choice is the same; once. Files read through the
// converter are left to that load. Only a plain file is read ahead: a pipe or
// a device would block the worker, and whoever waits for it. Nothing is read
// for an empty name or when no thread can be started. Going, it waits for
// the worker and drops what it made.
class ImagePreload {
public:
    explicit ImagePreload(const QString& fileName);
    ~ImagePreload();
    ImagePreload(const ImagePreload&) = delete;
    ImagePreload& operator=(const ImagePreload&) = delete;

    // Waits for the worker. True, with into's image and original set and
    // owned by owner, when the picture fits a load of fileName now.
    bool take(const QString& fileName, bool keepColorMap, KanvoxApp* owner, LoadedImage& into);

private:
    struct Work;
    std::unique_ptr<Work> work;
};
// Layer-state files: name + ".png", colour maps compacted.
bool loadStateFromFile(KanvoxImage& image, const QString& name);
bool loadImageFromPixmap(KanvoxImage& image, const QPixmap& pixmap, const QString& name);
// Writes the image as it stands (its record untouched); on success the
// image is named fileName.
bool saveImageFile(KanvoxImage& image, const QString& fileName);
// Writes name + ".png", on the worker when one is given (true at once then).
bool saveStateToFile(KanvoxImage& image, const QString& name, WorkerThread* worker);

// After a load: bottom-up rows mirrored, bilevel made two-colour, the colour
// table built from the RGB colour map (only the used colours unless kept:
// keepColorMap, or with askWindow the owning window's choice).
void postLoadConvert(KanvoxImage& image, bool bottomUp, bool keepColorMap, bool askWindow = true);
// A bilevel image becomes 8-bit with index 0 black (set bits) and 1 white.
void expandBilevel(KanvoxImage& image);
// Two-colour 8-bit image of a colour-mapped source, index 0 white and 1
// black by lightness; pixels clear in the mask (1 bit, LSB first) become 0.
// Other sources give a null image.
KanvoxImage toTwoColours(const KanvoxImage& source, const QImage* mask = nullptr);
