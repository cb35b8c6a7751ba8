/*
 * Loads pictures through the loader library and writes or prints them through the print library,
 * in both cases by selecting a numbered entry and then calling its callbacks. A load identifies
 * the file from its header, reads it in full into the record held in image, converts the rows and
 * leaves the result for takeImage. A save picks the writer by suffix, converts a copy when the
 * type does not suit, and runs init, band and end under ImageWriteGuard. Saves need only a shared
 * writer table, not the object, so they can run as tasks on other threads.
 */
#include "files/KanvoxImageIO.h"

#include "core/ConfigFile.h"
#include "core/WorkerThread.h"
#include "files/FileSuffix.h"
#include "files/ImageFiles.h"
#include "files/ImageWriteLock.h"
#include "files/PrintDataProducer.h"

#include "kload.h"
#include "kplatform.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Largest width or height a loaded image may have: the loaders' own limit.
constexpr int maxLoadSide = KLOAD_SIDE_LIMIT;

// How the suffix table converts an image for its writer. Opaque: as it is,
// but RGBA flattened to RGB for a writer without alpha.
enum class Conversion { Rgb, RgbOrRgba, Mapped, Opaque, Unchanged };

struct SuffixWriter {
    const char* suffix;
    const char* writer;
    Conversion conversion;
};

// The writer names are looked up, without regard to case, in the table the print library fills; a
// name missing there makes writeFile fail.
const SuffixWriter suffixWriters[] = {
    {"jpg", "JPEG", Conversion::Rgb},       {"jpeg", "JPEG", Conversion::Rgb},
    {"webp", "WebP", Conversion::RgbOrRgba}, {"gif", "GIF", Conversion::Mapped},
    {"bmp", "BMP", Conversion::Opaque},  {"tif", "TIFF", Conversion::Unchanged},
    {"tiff", "TIFF", Conversion::Unchanged},
};
// Stands for png and for each suffix not listed above, also for none: a path ending in .xyz is
// written as PNG under that name. hasWriterSuffix tells a caller beforehand.
const SuffixWriter defaultWriter = {"", "PNG", Conversion::Unchanged};

struct WriterChoice {
    const char* writer;
    uint8_t imageType;  // KanvoxImage type the writer is given
    uint8_t printType;  // its PrintImageType
};

// False for an empty path.
bool chooseWriter(const char* path, uint8_t currentType, WriterChoice& out)
{
    if (!path || !*path)
        return false;
    const QString s = suffixOf(path);
    const SuffixWriter* w = &defaultWriter;
    for (const SuffixWriter& e : suffixWriters)
        if (s == QLatin1String(e.suffix))
            w = &e;
    // RGBA becomes TRUE_COL for jpg and bmp but stays RGBA for webp and tif. GREYSCALE becomes
    // TRUE_COL for jpg and CMAP for bmp, tif and the default writer.
    uint8_t t = currentType;
    switch (w->conversion) {
    case Conversion::Rgb: t = TRUE_COL; break;
    case Conversion::RgbOrRgba: t = currentType == RGBA ? uint8_t(RGBA) : uint8_t(TRUE_COL); break;
    case Conversion::Mapped: t = CMAP; break;
    case Conversion::Opaque:
        if (t == RGBA)
            t = TRUE_COL;
        [[fallthrough]];
    case Conversion::Unchanged:
        // Greyscale rows have one byte per pixel: they go as a colour map.
        if (t == GREYSCALE)
            t = CMAP;
        break;
    }
    out.writer = w->writer;
    out.imageType = t;
    // Only TRUE_COL has a print type of its own. The other types are passed on with the same
    // number, so the two sets of values have to agree.
    out.printType = t == TRUE_COL ? uint8_t(PRINT_TYPE_RGB) : t;
    return true;
}

// A plain file that may be read: opening a pipe or a device could wait for
// good, and a folder holds no picture.
bool readable(const char* path)
{
    // stat follows links, so a link to a plain file can be loaded here, although ImagePreload does
    // not read one ahead.
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
}

// A copy of a greyscale image as colour-mapped; without colours a grey ramp.
KanvoxImage greyAsMapped(const KanvoxImage& src)
{
    KanvoxImage c = src.clone();
    if (c.isNull())
        return c;
    KanvoxImageData* d = c.data();
    d->type = CMAP;
    // The pixels need no change: a byte of 128 becomes index 128, which the ramp gives the colour
    // 128, 128, 128. A table that already has colours is kept.
    if (d->numColors <= 0) {
        for (int i = 0; i < 256; ++i)
            d->colorTable[i] = qRgb(i, i, i);
        d->numColors = 256;
    }
    return c;
}

// The image as the writer takes it: the same record when no conversion is
// needed, otherwise a converted copy. Null when the conversion failed.
KanvoxImage convertForWriter(const KanvoxImage& src, uint8_t target)
{
    if (src.type() == target)
        return src;
    // Starts as a second handle to the source's record. Each step below that changes pixels works
    // on a clone, so the caller's image stays as it is.
    KanvoxImage work = src;
    // A writer without alpha gets the picture laid over white first, also
    // before a colour map is made for it.
    if (work.type() == RGBA) {
        work = src.clone();
        work.collapseAlpha();
    }
    if (work.type() == GREYSCALE)
        work = greyAsMapped(src);
    if (work.type() == BILEVEL && target != BILEVEL) {
        work = src.clone();
        expandBilevel(work);
    }
    if (work.type() != target) {
        // No step above ran, so this is still the source's own record; it needs a copy before
        // convertToType changes it.
        if (work.data() == src.data())
            work = src.clone();
        work.convertToType(target);
    }
    // The type is the only sign of success looked at here, so a conversion that did not take place
    // shows as the wrong type.
    if (work.type() != target)
        return KanvoxImage();
    return work;
}

// The writer's colour map from the colour table, without touching the record.
void colourMapOf(const KanvoxImage& image, uint8_t map[768])
{
    // Entries past the colour count stay black.
    std::memset(map, 0, 768);
    // The map has room for 256 colours of three bytes, so the count is held to 0 to 256: a count
    // of 300 copies 256 entries, a negative one none.
    const int n = image.numColors() < 0 ? 0 : image.numColors() > 256 ? 256 : image.numColors();
    if (n == 0 && image.type() == BILEVEL) {
        std::memset(map + 3, 255, 3);  // index 0 black, 1 white
        return;
    }
    for (int i = 0; i < n; ++i) {
        const QRgb c = image.colorTable()[i];
        map[3 * i] = uint8_t(qRed(c));
        map[3 * i + 1] = uint8_t(qGreen(c));
        map[3 * i + 2] = uint8_t(qBlue(c));
    }
}

// Asks the writer selected last, so setPrinterFunctions must come first. The record is zeroed
// before the call: what the writer does not fill in, or all of it without an info function, reads
// as null names and zero counts.
PrinterInfo readWriterInfo()
{
    PrinterInfo p;
    std::memset(&p, 0, sizeof p);
    if (PrinterInfoFunc info = getPrinterInfo())
        info(p.types, &p.typeCount, p.xResolutions, &p.xResolutionCount, p.yResolutions, &p.yResolutionCount,
             &p.yOffset, &p.spare, &p.xOffset, &p.flag, &p.name, &p.reserved);
    return p;
}

// Sets the written file's mode from the umask, without following a link.
void fixPermissions(const char* path)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a link. The mode is then
    // set through the descriptor, so it goes to the file that was opened even if the name is
    // replaced meanwhile.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = fd >= 0 && kp_apply_umask_mode(fd) == 0;
    if (fd >= 0)
        close(fd);
    // Only reported: the picture is already written, and writeFile still returns true.
    if (!ok)
        std::printf("Dessinova: No write permissions %s\n", path);
}

}  // namespace

KanvoxImageIO::KanvoxImageIO(KanvoxApp* window_)
    : window(window_), writers(std::make_shared<WriterTable>()), image(window_)
{
    initWriters();
    // Loader numbers run from 1 to loaderCount - 1; number 0 asks the library to detect the loader
    // from the file.
    loaderCount = returnLoaderFunctions(-1, nullptr);
}

KanvoxImageIO::~KanvoxImageIO() = default;

void KanvoxImageIO::initWriters()
{
    const int n = initPrintLib("../common/");
    // A fresh table takes the place of the shared one, so a save task that holds the earlier table
    // keeps it.
    auto table = std::make_shared<WriterTable>();
    // Position i in the table is the library's writer number i, which writeFile hands back to
    // setPrinterFunctions. Skipping an entry would shift all the later ones.
    for (int i = 0; i < n; ++i) {
        setPrinterFunctions(i);
        table->push_back(readWriterInfo());
    }
    writers = table;
}

// ---- identifying and loading ----------------------------------------------

const char* KanvoxImageIO::identifyImage(const char* path, int* width, int* height, uint8_t* loaderIndex,
                                         uint8_t* firstPart)
{
    // The text returned on success is this object's own buffer: it changes with the next probe or
    // load, so a caller that needs it longer must copy it.
    desc[0] = 0;
    const size_t len = path ? std::strlen(path) : 0;
    if (!len || path[len - 1] == '/' || !readable(path))
        return "";
    const uint8_t detected = uint8_t(returnLoaderFunctions(0, path));
    *loaderIndex = detected;
    if (detected == KLOAD_NOT_IMAGE)
        return "";
    KanvoxImageData* d = image.data();
    // Besides the caller's width and height, a probe writes type, resolutions, multipliers and
    // colour map into the current image's record. A picture still held here would be changed,
    // which is why loadImage starts with a new one.
    auto probe = [&]() {
        desc[0] = 0;
        const int s = getTryLoad()(path, &d->type, width, height, &d->xResolution, &d->yResolution,
                                   &d->xMultiplier, &d->yMultiplier, d->rgbColorMap, desc, &bottomUpFlag,
                                   firstPart, KLOAD_MODE_HEADER);
        // Ends the text inside the buffer whatever the loader wrote there.
        desc[sizeof desc - 1] = 0;
        // A try that succeeded is paired with an end call, a failed one is not; loadWithLoaders
        // keeps the same rule.
        if (s == KLOAD_OK)
            getEndLoad()();
        return s;
    };
    probeRefusal = KLOAD_OK;
    if (detected != KLOAD_NO_LOADER) {
        const int s = probe();
        if (s == KLOAD_OK)
            return desc;
        if (s == KLOAD_STOP)
            return "";
        // The file is of this loader's kind but damaged, unless another takes it.
        if (s == KLOAD_BAD_DATA || s == KLOAD_NO_MEMORY)
            probeRefusal = s;
    }
    // Detection may have no answer or name a loader that refuses the file, so the others are asked
    // in turn. With loaderCount 10 and loader 4 detected the order is 4, 1, 2, 3, 5 to 9.
    // KLOAD_STOP ends the search without asking the rest.
    for (int a = 1; a < loaderCount; ++a) {
        if (a == detected)
            continue;
        returnLoaderFunctions(a, path);
        const int s = probe();
        if (s == KLOAD_OK) {
            *loaderIndex = uint8_t(a);
            return desc;
        }
        if (s == KLOAD_STOP)
            return "";
    }
    desc[0] = 0;
    return "";
}

const char* KanvoxImageIO::identifyImageFile(const char* path, int* width, int* height, uint8_t* loaderIndex,
                                             uint8_t* firstPart)
{
    struct stat st;
    // Files under 8 bytes are refused before a loader is asked.
    if (!path || stat(path, &st) != 0 || st.st_size < 8)
        return "";
    return identifyImage(path, width, height, loaderIndex, firstPart);
}

bool KanvoxImageIO::loadImage(const char* path, bool keepColorMap)
{
    // The loaders write straight into the record, so each load gets a new one, and a failed load
    // does not leave the previous picture behind.
    image = KanvoxImage(window);
    int w = 0, h = 0;
    uint8_t index = KLOAD_NO_LOADER, firstPart = 0;
    if (!readable(path)) {
        loadStat = KLOAD_CANNOT_OPEN;
        return false;
    }
    if (!*identifyImageFile(path, &w, &h, &index, &firstPart)) {
        loadStat = probeRefusal != KLOAD_OK ? probeRefusal : KLOAD_NOT_FORMAT;
        return false;
    }
    // Refuses an impossible size from the header alone, before the full load runs. loadWithLoaders
    // checks again with the size that load reports.
    if (w < 1 || h < 1 || w > maxLoadSide || h > maxLoadSide) {
        loadStat = KLOAD_BAD_DATA;
        return false;
    }
    return loadWithLoaders(path, TRUE_COL, &index, keepColorMap) == KLOAD_OK;
}

int KanvoxImageIO::loadWithLoaders(const char* path, int presetType, uint8_t* loaderIndex, bool keepColorMap)
{
    loadStat = KLOAD_OK;
    KanvoxImageData* d = image.data();
    if (!readable(path)) {
        loadStat = KLOAD_CANNOT_OPEN;
        return loadStat;
    }
    // Without an identified loader the search starts at 1. From an identified 5 it goes on to 6, 7
    // and so on, but does not come back to 1 to 4.
    int a = *loaderIndex == KLOAD_NO_LOADER || *loaderIndex == 0 ? 1 : *loaderIndex;
    const int identified = a;
    int refused = KLOAD_OK;
    for (; a < loaderCount; ++a) {
        returnLoaderFunctions(a, path);
        // Set again for each loader, because the one before may have changed the type before it
        // refused the file.
        d->type = uint8_t(presetType);
        uint8_t firstPart = 0;
        desc[0] = 0;
        loadStat = getTryLoad()(path, &d->type, &d->width, &d->height, &d->xResolution, &d->yResolution,
                                &d->xMultiplier, &d->yMultiplier, d->rgbColorMap, desc, &bottomUpFlag, &firstPart,
                                KLOAD_MODE_FULL);
        desc[sizeof desc - 1] = 0;
        if (loadStat == KLOAD_STOP)
            return loadStat;
        if (loadStat != KLOAD_OK) {
            // The loader that knew the file found it damaged: that is why
            // it does not load, whatever the loaders after it say.
            if (a == identified && (loadStat == KLOAD_BAD_DATA || loadStat == KLOAD_NO_MEMORY))
                refused = loadStat;
            // Takes effect in the last round. With loaderCount 10, loader 5 answering
            // KLOAD_BAD_DATA and 6 to 9 KLOAD_NOT_FORMAT, the result goes back to KLOAD_BAD_DATA.
            if (a + 1 == loaderCount && refused != KLOAD_OK)
                loadStat = refused;
            continue;
        }
        *loaderIndex = uint8_t(a);
        // The full load may report another size than the header did.
        const int64_t bpl = KanvoxImageData::bytesPerLineFor(d->type, d->width);
        // The row size is a 64-bit number, so its product with the height is compared with the
        // limit before it could wrap in an int.
        if (d->width < 1 || d->height < 1 || d->width > maxLoadSide || d->height > maxLoadSide || bpl < 0 ||
            bpl * d->height > KanvoxImageData::maxPixelBytes) {
            // The loader has accepted the file, so no other is tried after this. Each way out
            // still has to end the load: here, after a failed allocation, and inside readPixels.
            loadStat = KLOAD_BAD_DATA;
            getEndLoad()();
        } else if ((loadStat = image.allocatePixels()) != KLOAD_OK) {
            getEndLoad()();
        } else {
            readPixels(keepColorMap);
        }
        break;
    }
    d = image.data();  // the bilevel expansion makes a new record
    if (d->xResolution < 0)
        d->xResolution = 0;
    if (d->yResolution < 0)
        d->yResolution = 0;
    if (loadStat != KLOAD_OK)
        return loadStat;
    // Resolutions are in thousandths of a pixel per inch, so the default is 100 ppi. One missing
    // value replaces both: 300000 by 0 becomes 100000 by 100000.
    if (d->xResolution == 0 || d->yResolution == 0)
        d->xResolution = d->yResolution = 100000;
    if (d->xMultiplier < 1)
        d->xMultiplier = 1;
    if (d->yMultiplier < 1)
        d->yMultiplier = 1;
    return KLOAD_OK;
}

void KanvoxImageIO::readPixels(bool keepColorMap)
{
    KanvoxImageData* d = image.data();
    if (loadStat == KLOAD_OK)
        loadStat = getLoadBand()(d->pixels, d->height, d->bytesPerLine);
    // Runs whether or not the rows were read, and before the conversion, which needs only the
    // record.
    getEndLoad()();
    if (loadStat == KLOAD_OK) {
        // With colorMapChoiceFinal set, as ImagePreload does, keepColorMap alone decides and the
        // window is not asked from the worker.
        postLoadConvert(image, bottomUpFlag != 0, keepColorMap, !colorMapChoiceFinal);
        return;
    }
    if (!d->nullFlag)
        std::free(d->pixels);
    // Pointer and flag change together, so the record does not go on pointing at a freed buffer.
    d->pixels = nullptr;
    d->nullFlag = true;
}

KanvoxImage KanvoxImageIO::takeImage()
{
    // The caller gets the record and a new one takes its place here; otherwise the next probe
    // would write into the picture just handed out.
    KanvoxImage taken = image;
    image = KanvoxImage(window);
    return taken;
}

bool KanvoxImageIO::loadFromPixmap(const QPixmap& pixmap, const char* path)
{
    image = KanvoxImage(window);
    loadStat = KLOAD_OK;
    if (!readable(path)) {
        loadStat = KLOAD_CANNOT_OPEN;
        return false;
    }
    bottomUpFlag = 0;
    const QImage rgb = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
    // A buffer that cannot be had is a failed load, not an empty success.
    if (!image.create(rgb.width(), rgb.height(), 24)) {
        loadStat = KLOAD_NO_MEMORY;
        return false;
    }
    // Copied row by row because the two images may pad their rows differently: 5 pixels take 15
    // bytes, while QImage aligns the row to 16.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(image.scanLine(y), rgb.constScanLine(y), size_t(rgb.width()) * 3);
    return true;
}

// ---- writing ---------------------------------------------------------------

bool KanvoxImageIO::hasWriterSuffix(const QString& path)
{
    const QString s = suffixOf(path);
    // png is not in the suffix table, since it is served by the default writer, so it is tested by
    // itself.
    if (s == QLatin1String("png"))
        return true;
    for (const SuffixWriter& e : suffixWriters)
        if (s == QLatin1String(e.suffix))
            return true;
    return false;
}

bool KanvoxImageIO::writerForSuffix(const char* path, char* writerName, uint8_t* imageType, uint8_t currentType)
{
    WriterChoice c;
    if (!chooseWriter(path, currentType, c))
        return false;
    // The caller's buffer must hold the longest name in the table with its end: 5 bytes for JPEG,
    // WebP or TIFF.
    std::strcpy(writerName, c.writer);
    *imageType = c.imageType;
    // Kept for writeImageRows, which passes it to the band callback, so the suffix has to be
    // settled before the rows are written.
    printType = c.printType;
    return true;
}

void KanvoxImageIO::selectWriter(int index)
{
    setPrinterFunctions(index);
    if (index >= 0 && index < writerCount())
        (*writers)[size_t(index)] = readWriterInfo();
}

void KanvoxImageIO::writeImageRows(const KanvoxImage& img)
{
    // A failed start is closed here with its status and no rows are sent. After a good start the
    // whole image goes out as one band, and ending the print is left to the caller.
    if (printStat != WRITER_OK) {
        printStat = getEndPrint()(printStat);
        return;
    }
    uint8_t map[768];
    colourMapOf(img, map);
    printStat = getPrintBand()(img.width(), img.bits(), img.bytesPerLine(), 0, img.height(), printType, map);
}

namespace {

// Kept per thread, so a save on a worker does not replace what another thread is about to read.
// Ask on the thread that wrote, before its next write clears it.
thread_local KanvoxImageIO::WriteFailure lastFailure;

bool failWrite(int status)
{
    lastFailure.status = status;
    return false;
}

}  // namespace

KanvoxImageIO::WriteFailure KanvoxImageIO::lastWriteFailure()
{
    return lastFailure;
}

// Uses no member of the object, only the table it is given, so a task can run it after the object
// is gone. On failure lastWriteFailure tells the status, with the system error added when the
// writer itself failed.
bool KanvoxImageIO::writeFile(const char* path, const KanvoxImage& source, std::shared_ptr<const WriterTable> table)
{
    lastFailure = WriteFailure();
    if (source.isNull())
        return failWrite(WRITER_BAD_ARGUMENT);
    // Held until the return, so another thread cannot register its output or select its writer
    // between the steps below.
    ImageWriteGuard guard;
    if (!guard.owns()) {
        std::fprintf(stderr, "KanvoxImageIO::saveImage: an image write is already running on this thread\n");
        return failWrite(WRITER_BAD_ARGUMENT);
    }
    setEnqueuePrintFile(path, nullptr, 1);
    WriterChoice choice;
    if (!chooseWriter(path, source.type(), choice))
        return failWrite(WRITER_BAD_ARGUMENT);
    const KanvoxImage img = convertForWriter(source, choice.imageType);
    if (img.isNull())
        return failWrite(WRITER_NOT_ACCEPTED);
    // Case does not count here, and if two entries have the same name the later one is used.
    int index = -1;
    for (size_t i = 0; i < table->size(); ++i)
        if ((*table)[i].name && strcasecmp((*table)[i].name, choice.writer) == 0)
            index = int(i);
    if (index < 0)
        return failWrite(WRITER_BAD_ARGUMENT);
    setPrinterFunctions(index);
    int status = getInitPrint()(choice.printType, img.width(), img.height(), img.xResolution(), img.yResolution(),
                                0, 0);
    if (status == WRITER_OK) {
        uint8_t map[768];
        colourMapOf(img, map);
        status = getPrintBand()(img.width(), img.bits(), img.bytesPerLine(), 0, img.height(), choice.printType, map);
    }
    // Called after a failed init or band too. It takes the status so far and its answer is the
    // final one, so an error that shows only on finishing the output is also reported.
    status = getEndPrint()(status);
    if (status != WRITER_OK) {
        // Read right after the end call; failWrite then sets only the status and leaves this value
        // in place.
        lastFailure.error = getWriteErrno();
        return failWrite(status);
    }
    if (getFixWritePermissions())
        fixPermissions(path);
    return true;
}

bool KanvoxImageIO::saveImage(const char* path, const KanvoxImage& img)
{
    return writeFile(path, img, writers);
}

std::function<bool()> KanvoxImageIO::saveImageTask(std::string path, const KanvoxImage& img) const
{
    // The clone is made now, on the calling thread, so later changes to img do not reach the file.
    return saveImageTask(std::move(path), std::make_shared<const KanvoxImage>(img.clone()));
}

std::function<bool()> KanvoxImageIO::saveImageTask(std::string path, std::shared_ptr<const KanvoxImage> img) const
{
    // The task keeps the table and the picture alive by itself and holds no pointer to this
    // object.
    std::shared_ptr<const WriterTable> table = writers;
    return [path, img, table]() mutable {
        const bool written = img && writeFile(path.c_str(), *img, table);
        // Frees the task's share of the picture even if the function object lives on. A second
        // call finds no picture and returns false.
        img.reset();
        return written;
    };
}

void KanvoxImageIO::setFieldsAsReadBackFromPng(KanvoxImage& img, int writerMulX, int writerMulY)
{
    KanvoxImageData* d = img.data();
    if (!d)
        return;
    // The PNG writer stores pixels per metre, rounded half up; the loader
    // turns them back, rounded, and the load gives an image without a
    // resolution the default one.
    auto readBack = [](int resolution) {
        // Thousandths of a pixel per inch divided by 25.4 give pixels per metre; 20 / 508 is the
        // same ratio in whole numbers, and 254 is the half for rounding. 300000 gives 11811 and
        // comes back as 299999, while 100000 gives 3937 and comes back unchanged.
        const int64_t perMetre = resolution <= 0 ? 0 : (int64_t(resolution) * 20 + 254) / 508;
        const double v = 0.5 + 25.4 * double(perMetre);
        return v >= double(INT_MAX) ? INT_MAX : perMetre > 0 ? int(v) : 0;
    };
    d->xResolution = readBack(d->xResolution);
    d->yResolution = readBack(d->yResolution);
    // The same rule as at the end of loadWithLoaders; the two must stay alike for the fields to
    // match a real load.
    if (d->xResolution == 0 || d->yResolution == 0)
        d->xResolution = d->yResolution = 100000;
    // The file holds the multipliers of the writing thread's settings when
    // one is above 1; the load reads one of 1 or less as 1.
    d->xMultiplier = writerMulX > 1 ? writerMulX : 1;
    d->yMultiplier = writerMulY > 1 ? writerMulY : 1;
    // postLoadConvert also leaves TRUE_COL and RGBA pictures with no colours counted.
    d->numColors = 0;
    std::memset(d->colorTable, 0, sizeof d->colorTable);
    std::memset(d->rgbColorMap, 0, sizeof d->rgbColorMap);
    std::memset(d->usageIndex, 0, sizeof d->usageIndex);
    std::memset(d->usageCount, 0, sizeof d->usageCount);
}

bool KanvoxImageIO::saveStateToFile(std::string path, const KanvoxImage* img, WorkerThread* worker)
{
    if (!img)
        return false;
    // Without a worker the result is that of the write. With one it is true at once, and a later
    // failure reaches only the worker's noteFailure, also when the clone had no memory and is
    // null.
    if (!worker)
        return saveImage(path.c_str(), *img);
    // The copy is made here, so the caller may change its image at once.
    // An image's count of handles is no atomic: once the task is posted,
    // this thread must not copy or drop a handle to the copy's data while
    // the worker does. The task's handle is the only one, behind a pointer
    // both threads may hold.
    auto copy = std::make_shared<KanvoxImage>(img->clone());
    std::shared_ptr<const WriterTable> table = writers;
    // The last step empties the copy on the worker. Whichever thread then drops the shared pointer
    // last destroys a handle without a picture.
    worker->scheduleTask([path, copy, table, worker]() {
        if (!writeFile(path.c_str(), *copy, table))
            worker->noteFailure(QString::fromLocal8Bit(path.c_str()), "KanvoxImageIO::saveStateToFile");
        *copy = KanvoxImage();
    });
    return true;
}

// ---- writer table queries ---------------------------------------------------

namespace {

// The text of one word, quoted so that kp_split_command gives it back whole.
QByteArray quotedWord(const QString& word)
{
    QByteArray w = word.toLocal8Bit();
    // A quote cannot stand inside single quotes, so it is closed, written escaped and opened
    // again: it's becomes 'it'\''s'.
    w.replace('\'', QByteArray("'\\''"));
    return '\'' + w + '\'';
}

}  // namespace

const uint8_t* KanvoxImageIO::writerImageTypes(int writer, uint8_t* count) const
{
    if (writer < 0 || writer >= writerCount()) {
        if (count)
            *count = 0;
        return nullptr;
    }
    const PrinterInfo& p = writerInfo(writer);
    // The writer reports the count itself, so it is held to the size of the array the pointer
    // leads to.
    if (count)
        *count = std::min<uint8_t>(p.typeCount, uint8_t(sizeof p.types));
    return p.types;
}

const ResolutionEntry* KanvoxImageIO::resolutionTable(int writer, uint8_t* count, bool vertical) const
{
    if (writer < 0 || writer >= writerCount()) {
        if (count)
            *count = 0;
        return nullptr;
    }
    const PrinterInfo& p = writerInfo(writer);
    // Held to 20 entries for the same reason, whatever the writer reports.
    if (count)
        *count = std::min<uint8_t>(vertical ? p.yResolutionCount : p.xResolutionCount, 20);
    return vertical ? p.yResolutions : p.xResolutions;
}

const ResolutionEntry* KanvoxImageIO::writerXResolutions(int writer, uint8_t* count) const
{
    return resolutionTable(writer, count, false);
}

const ResolutionEntry* KanvoxImageIO::writerYResolutions(int writer, uint8_t* count) const
{
    return resolutionTable(writer, count, true);
}

int KanvoxImageIO::writerIndex(const char* name) const
{
    // The name must match exactly, case included, and the first match wins; writeFile's own lookup
    // ignores case.
    for (int i = 0; name && i < writerCount(); ++i)
        if (writerInfo(i).name && std::strcmp(writerInfo(i).name, name) == 0)
            return i;
    return -1;
}

const char* KanvoxImageIO::writerName(int writer) const
{
    return writer >= 0 && writer < writerCount() ? writerInfo(writer).name : nullptr;
}

uint8_t KanvoxImageIO::writerImageType(int writer, int n) const
{
    uint8_t count = 0;
    const uint8_t* types = writerImageTypes(writer, &count);
    // For an unknown writer the list is null and the count 0, so the answer is 0 without a read.
    return types && n >= 0 && n < count ? types[n] : 0;
}

int KanvoxImageIO::writerXResolution(int writer, int n) const
{
    uint8_t count = 0;
    const ResolutionEntry* r = writerXResolutions(writer, &count);
    return r && n >= 0 && n < count ? r[n].resolution : 0;
}

int KanvoxImageIO::writerYResolution(int writer, int n) const
{
    uint8_t count = 0;
    const ResolutionEntry* r = writerYResolutions(writer, &count);
    return r && n >= 0 && n < count ? r[n].resolution : 0;
}

int KanvoxImageIO::writerXOffset(int writer) const
{
    return writer >= 0 && writer < writerCount() ? writerInfo(writer).xOffset : 0;
}

int KanvoxImageIO::writerYOffset(int writer) const
{
    return writer >= 0 && writer < writerCount() ? writerInfo(writer).yOffset : 0;
}

// ---- printing -----------------------------------------------------------------

QStringList KanvoxImageIO::printCommandWords(int writer, int copies, int xRes, int yRes, int left, int top) const
{
    QStringList words = printCommandArguments(printerName, copies);
    const char* name = writerName(writer);
    if (name && std::strstr(name, "TIFF")) {
        // The TIFF page is placed by the print system, not sent raw.
        for (int i = 0; i + 1 < words.size(); ++i)
            if (words[i] == QLatin1String("-o") && words[i + 1] == QLatin1String("raw")) {
                // Option and value go together, and the loop ends at once because the erase has
                // shifted the words after them.
                words.erase(words.begin() + i, words.begin() + i + 2);
                break;
            }
        // Stands in for a zero or negative resolution, which would otherwise divide by zero or
        // turn the offset round.
        const int64_t x = xRes > 0 ? xRes : 1, y = yRes > 0 ? yRes : 1;
        // Offsets in pixels become points, 72 to the inch: 300 pixels at 300000 give 300 * 72000 /
        // 300000 = 72. The product is taken in 64 bits, as 30000 * 72000 no longer fits an int.
        // The ppi option follows the horizontal resolution alone.
        words << QStringLiteral("-o") << QStringLiteral("position=top-left") << QStringLiteral("-o")
              << QStringLiteral("page-left=%1").arg(int64_t(left) * 72000 / x) << QStringLiteral("-o")
              << QStringLiteral("page-top=%1").arg(int64_t(top) * 72000 / y) << QStringLiteral("-o")
              << QStringLiteral("ppi=%1").arg(xRes / 1000);
    }
    return words;
}

bool KanvoxImageIO::printFile(int writer, QList<std::shared_ptr<PrintDataProducer>>* producers, int copies,
                              int xRes, int yRes, int left, int top)
{
    if (!producers || producers->isEmpty() || !producers->last())
        return false;
    ImageWriteGuard guard;
    if (!guard.owns()) {
        std::fprintf(stderr, "KanvoxImageIO::printFile: an image write is already running on this thread\n");
        return false;
    }
    // All producers together make one page. The sum is checked before any output is registered,
    // since the init callback takes the height as an int.
    int64_t pageHeight = 0;
    for (const auto& p : *producers) {
        if (!p)
            return false;
        pageHeight += p->height;
    }
    if (pageHeight > INT32_MAX)
        return false;
    // The last producer speaks for the whole page: its type, width and output settings are the
    // ones used.
    const PrintDataProducer& last = *producers->last();

    if (last.printToFile) {
        const QByteArray name = QFile::encodeName(last.outputFileName);
        if (name.isEmpty()) {
            std::fprintf(stderr, "KanvoxImageIO::printFile: NULL pointer\n");
            return false;
        }
        setEnqueuePrintFile(name.constData(), nullptr, 0);
    } else {
        QByteArray command;
        for (const QString& w : printCommandWords(writer, copies, xRes, yRes, left, top)) {
            if (!command.isEmpty())
                command += ' ';
            // Each word is quoted by itself, so a printer name with a space stays one word when
            // the command is split again.
            command += quotedWord(w);
        }
        setEnqueuePrintFile(nullptr, command.constData(), 1);
    }

    // The callbacks belong to the selected writer, so they can be tested only after this.
    selectWriter(writer);
    if (!getInitPrint() || !getPrintBand() || !getEndPrint())
        return false;
    printStat = getInitPrint()(last.type, last.width, int(pageHeight), xRes, yRes, left, top);
    if (printStat == WRITER_OK)
        printProducers(producers);
    // Also runs when init failed, so the output registered above is closed in each case that gets
    // this far.
    printStat = getEndPrint()(printStat);
    return printStat == WRITER_OK;
}

void KanvoxImageIO::printProducers(QList<std::shared_ptr<PrintDataProducer>>* producers)
{
    if (printStat != WRITER_OK) {
        printStat = getEndPrint()(printStat);
        return;
    }
    // Producers count their rows from 0, the page counts through. If the first ends at row 100,
    // the second's band 0 to 50 is sent as starting at row 100.
    int64_t rowOffset = 0;
    for (const auto& p : *producers) {
        while (!p->done && printStat == WRITER_OK) {
            p->produceRows();
            printStat = p->status;
            // An empty band ends this producer even if it is not marked done; otherwise one that
            // makes no progress would keep the loop going for good.
            if (printStat != WRITER_OK || p->bandEnd <= p->bandStart)
                break;
            printStat = getPrintBand()(p->width, p->bandBuffer(), p->bytesPerRow, int(rowOffset + p->bandStart),
                                       p->bandEnd - p->bandStart, p->type, p->colorMap());
        }
        // A status set from outside (a cancel) while the last band went out.
        if (printStat == WRITER_OK && p->status != WRITER_OK)
            printStat = p->status;
        rowOffset += p->bandEnd;
    }
}
