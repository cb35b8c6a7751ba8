// The bridge between KanvoxImage and the format libraries: identifies and
// loads files through libKload's loaders, writes them through libKprint's
// writers.
#pragma once

#include "image/KanvoxImage.h"

#include "kprint.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KanvoxApp;  // layering: the image owner, only passed on
class PrintDataProducer;
class QPixmap;
class WorkerThread;

class KanvoxImageIO {
public:
    explicit KanvoxImageIO(KanvoxApp* window = nullptr);
    ~KanvoxImageIO();
    KanvoxImageIO(const KanvoxImageIO&) = delete;
    KanvoxImageIO& operator=(const KanvoxImageIO&) = delete;

    // Builds the table of writer descriptions (index = writer number).
    void initWriters();
    int writerCount() const { return int(writers->size()); }
    const PrinterInfo& writerInfo(int index) const { return (*writers)[size_t(index)]; }
    // Queries of the writer table; 0 or null for a writer outside the table
    // (and for an entry n outside its list).
    const uint8_t* writerImageTypes(int writer, uint8_t* count) const;
    const ResolutionEntry* writerXResolutions(int writer, uint8_t* count) const;
    const ResolutionEntry* writerYResolutions(int writer, uint8_t* count) const;
    const char* writerName(int writer) const;
    // The number of the writer of that name; -1 when none has it.
    int writerIndex(const char* name) const;
    uint8_t writerImageType(int writer, int n) const;
    int writerXResolution(int writer, int n) const;
    int writerYResolution(int writer, int n) const;
    int writerXOffset(int writer) const;
    int writerYOffset(int writer) const;

    // ---- identifying and loading (one load at a time per object) ----

    // Header probe; the description, or an empty text when no loader takes
    // the file. The other header values go into the current image.
    const char* identifyImage(const char* path, int* width, int* height, uint8_t* loaderIndex, uint8_t* firstPart);
    // The same, but an empty text for files shorter than 8 bytes or that
    // cannot be examined.
    const char* identifyImageFile(const char* path, int* width, int* height, uint8_t* loaderIndex,
                                  uint8_t* firstPart);
    // Loads the file into a new current image.
    bool loadImage(const char* path, bool keepColorMap);
    // The full load through the loader chain from loaderIndex on; a LoadStatus.
    int loadWithLoaders(const char* path, int presetType, uint8_t* loaderIndex, bool keepColorMap);
    // Reads the rows of an accepted file and ends the loader.
    void readPixels(bool keepColorMap);
    // The current image becomes an RGB copy of the pixmap; false when path is
    // not readable or the pixels cannot be allocated.
    bool loadFromPixmap(const QPixmap& pixmap, const char* path);

    KanvoxImage currentImage() const { return image; }
    // The current image; the object keeps none afterwards.
    KanvoxImage takeImage();
    // When set, the keepColorMap given to a load is the whole choice: the
    // window's setting is not asked (for loads off the window's thread).
    void setColorMapChoiceFinal(bool final_) { colorMapChoiceFinal = final_; }
    int loadStatus() const { return loadStat; }
    const char* description() const { return desc; }
    bool bottomUp() const { return bottomUpFlag != 0; }

    // ---- writing (any thread; every write holds the image-write lock) ----

    // Writes image to path with the writer its suffix names. The image is
    // converted for the writer in a copy; the caller's image never changes.
    // False when nothing was written, also when this thread already holds
    // the image-write lock.
    bool saveImage(const char* path, const KanvoxImage& image);
    // Why this thread's last saveImage (or state save without a worker)
    // failed: a WriterStatus, and the system error (errno) met on the way;
    // each 0 when not known. Cleared when a write starts.
    struct WriteFailure {
        int status = 0;
        int error = 0;
    };
    static WriteFailure lastWriteFailure();
    // Writer name and the image type it is given for the path's suffix;
    // stores the writer's PrintImageType in the object. False for an empty path.
    bool writerForSuffix(const char* path, char* writerName, uint8_t* imageType, uint8_t currentType);
    uint8_t writerImageType() const { return printType; }
    // The path ends in a suffix that names a writer of its own (PNG included).
    static bool hasWriterSuffix(const QString& path);
    // Selects writer index for this thread and fills its record afresh.
    void selectWriter(int index);
    // Hands the whole image to the selected writer as one band, or calls its
    // end callback when a status is already pending.
    void writeImageRows(const KanvoxImage& image);
    int printStatus() const { return printStat; }
    // Without a worker: saveImage. With one: saves a deep copy on the worker
    // and returns true at once.
    bool saveStateToFile(std::string path, const KanvoxImage* image, WorkerThread* worker);
    // The write saveImage makes, of a deep copy taken now, as a task that
    // any thread may run once (it answers what saveImage would); the
    // caller may change its image at once.
    std::function<bool()> saveImageTask(std::string path, const KanvoxImage& image) const;
    // The same write of an image the caller keeps unchanged for as long as
    // the task may run; nothing is copied. The task lets go of it once run.
    std::function<bool()> saveImageTask(std::string path, std::shared_ptr<const KanvoxImage> image) const;
    // Gives an RGB or RGBA image the fields it would have when written by
    // saveImage as PNG on a thread whose writer settings hold the given
    // multipliers (setSystemPlib), and loaded again: the resolution through
    // whole pixels per metre, those multipliers, no colours. Size, type and
    // pixels stay.
    static void setFieldsAsReadBackFromPng(KanvoxImage& image, int writerMulX, int writerMulY);

    // ---- printing ----

    // Prints the stack of producers (top to bottom) as one page with writer
    // at the given resolutions (thousandths of dpi); the offsets are the
    // page's left and top margins in printer pixels. The last producer gives
    // the width, the type and the destination: its output file, or the print
    // command for the printer name. True when the page was written and
    // handed on.
    bool printFile(int writer, QList<std::shared_ptr<PrintDataProducer>>* producers, int copies, int xResolution,
                   int yResolution, int leftOffset, int topOffset);
    // The band loop over the producers into the selected writer.
    void printProducers(QList<std::shared_ptr<PrintDataProducer>>* producers);
    void setPrinterName(const QString& name) { printerName = name; }
    // The print command's words for the printer name and copies; writer
    // names containing "TIFF" get the page placement options.
    QStringList printCommandWords(int writer, int copies, int xResolution, int yResolution, int leftOffset,
                                  int topOffset) const;

    QString printerName;
    int pageOffsetX = 0, pageOffsetY = 0;

private:
    using WriterTable = std::vector<PrinterInfo>;

    const ResolutionEntry* resolutionTable(int writer, uint8_t* count, bool vertical) const;
    static bool writeFile(const char* path, const KanvoxImage& image, std::shared_ptr<const WriterTable> table);

    KanvoxApp* window;
    std::shared_ptr<WriterTable> writers;
    KanvoxImage image;
    int loadStat = 0;
    // Why the loader that detection named refused the last identified file.
    int probeRefusal = 0;
    int printStat = 0;
    char desc[500] = {};
    uint8_t bottomUpFlag = 0;
    uint8_t printType = 0;
    int loaderCount = 0;
    bool colorMapChoiceFinal = false;
};
