// Loading and saving KanvoxImage handles through the window's KanvoxImageIO,
// and the conversions applied after a load.
#pragma once

#include "image/KanvoxImage.h"

#include <QString>

#include <sys/types.h>

#include <ctime>

class KanvoxApp;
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

// Loads fileName into the handle; on failure the handle keeps its image and
// its name. On success the image is named fileName. When the file was
// loaded ahead (preloadImageFile) and original is given, it receives a
// separate copy of the same pixels made on the worker; otherwise it is left
// alone.
bool loadImageFile(KanvoxImage& image, const QString& fileName, bool keepColorMap,
                   KanvoxImage* original = nullptr);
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
// Starts loading fileName on a worker thread, with the loader settings and
// colour-map choice of the calling thread as they are now. The next
// loadImageFile of the same name takes that image instead of reading the
// file again, as long as the file is unchanged, the load worked and the
// colour-map choice is the same; otherwise it loads as usual. One load runs
// ahead at a time: a new one first drops the last.
void preloadImageFile(const QString& fileName);
// Waits for a load started ahead and drops what it made.
void dropImageFilePreload();
// Layer-state files: name + ".png", colour maps compacted.
bool loadStateFromFile(KanvoxImage& image, const QString& name);
bool loadImageFromPixmap(KanvoxImage& image, const QPixmap& pixmap, const QString& name);
// Refreshes the image's RGB colour map and writes it; on success the image
// is named fileName.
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
