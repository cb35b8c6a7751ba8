/*
 * Moves pictures between files and image handles through the window's image IO object or one
 * belonging to the calling thread. readImageFile first asks an ImagePreload for a picture a worker
 * has already read and otherwise runs the loaders itself. On either path the IO object calls
 * postLoadConvert to turn the raw rows into a usable image. A preload works on copies of the
 * starting thread's settings, and its picture is given out only after the worker is joined and the
 * file stamp and colour-map choice still fit.
 */
#include "files/ImageFiles.h"

#include "core/ConfigFile.h"
#include "files/KanvoxImageIO.h"
#include "image/DarkColours.h"

#include "kiconio.h"
#include "kload.h"
#include "kload_settings.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <thread>

namespace {

// No lock guards this: install the services before other threads start to load.
ImageWindowServices& services()
{
    static ImageWindowServices s;
    return s;
}

}  // namespace

void setImageWindowServices(const ImageWindowServices& s)
{
    services() = s;
}

// The window or the thread keeps ownership: the caller must not delete the object or pass it to
// another thread.
KanvoxImageIO* imageIOFor(KanvoxApp* window)
{
    if (window && services().imageIO)
        if (KanvoxImageIO* io = services().imageIO(window))
            return io;
    // Loads through one object run one at a time: one per thread.
    thread_local std::unique_ptr<KanvoxImageIO> own;
    if (!own)
        own = std::make_unique<KanvoxImageIO>();
    return own.get();
}

bool keepOriginalCmapFor(KanvoxApp* window)
{
    if (window && services().keepOriginalCmap)
        return services().keepOriginalCmap(window);
    return getKeepColormap();
}

// The worker alone touches image, original and loaded until it is joined;
// it only reads the rest.
struct ImagePreload::Work {
    QString name;
    QByteArray path;
    bool keepColorMap = false;
    // The loader library's settings are per thread: the caller's are copied.
    std::array<std::string, 5> commands;
    // Tells a command that was null on the starting thread from an empty one; null ones are not
    // set.
    std::array<bool, 5> commandSet = {};
    FileStamp stamp;
    KanvoxImage image, original;
    bool loaded = false;
    std::thread worker;

    // A std::thread destroyed while joinable ends the program, so a started Work must come through
    // here before it goes.
    void finish()
    {
        if (worker.joinable())
            worker.join();
    }
};

namespace {

void setLoaderCommands(const std::array<std::string, 5>& commands, const std::array<bool, 5>& set)
{
    // Slot i is filled by getter i in the ImagePreload constructor: both lists and the array sizes
    // must change together.
    void (*const setters[5])(const char*) = {llibSetTmpDir, llibSetGzipCommand, llibSetUnzipCommand,
                                             llibSetMsExpandCommand, llibSetVectorPreviewCommand};
    for (size_t i = 0; i < commands.size(); ++i)
        if (set[i])
            setters[i](commands[i].c_str());
}

}  // namespace

FileStamp fileStampOf(const QString& path, bool regularOnly)
{
    FileStamp f;
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    // lstat examines a link itself, so S_ISREG refuses it below; a link's own stamp would not show
    // a change in the file behind it.
    const int got = regularOnly ? ::lstat(name.constData(), &st) : ::stat(name.constData(), &st);
    if (got != 0 || (regularOnly && !S_ISREG(st.st_mode)))
        return f;
    f.valid = true;
    f.device = st.st_dev;
    f.inode = st.st_ino;
    f.size = st.st_size;
    f.modified = st.st_mtim;
    return f;
}

// Two invalid stamps do not match, so files that cannot be examined never pass as unchanged.
bool sameFileStamp(const FileStamp& a, const FileStamp& b)
{
    return a.valid && b.valid && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

bool isIrregularFile(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool readThroughConverter(const QString& name)
{
    // The suffix decides before the file is touched: a.PDF gives true even when it does not exist.
    static const char* const suffixes[] = {".pdf", ".eps", ".svg", ".svgz", ".psd"};
    for (const char* s : suffixes)
        if (name.endsWith(QLatin1String(s), Qt::CaseInsensitive))
            return true;
    // Opening a pipe would wait for a writer.
    if (isIrregularFile(name))
        return false;
    QFile f(name);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("8BPS");
}

ImagePreload::ImagePreload(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    auto w = std::make_unique<Work>();
    w->name = fileName;
    w->path = QFile::encodeName(fileName);
    // Settled here, as setColorMapChoiceFinal below keeps postLoadConvert from asking on the
    // worker. No owner is known yet, hence the null window.
    w->keepColorMap = keepOriginalCmapFor(nullptr);
    // Taken before the worker reads: a file changed at any time after it no
    // longer matches.
    w->stamp = fileStampOf(fileName, true);
    if (!w->stamp.valid)
        return;
    const char* (*const getters[5])() = {llibGetTmpDir, llibGetGzipCommand, llibGetUnzipCommand,
                                         llibGetMsExpandCommand, llibGetVectorPreviewCommand};
    for (size_t i = 0; i < 5; ++i)
        if (const char* c = getters[i]()) {
            w->commands[i] = c;
            w->commandSet[i] = true;
        }
    // Made here: building an image IO object sets up the writer library,
    // which is not for two threads at once.
    auto io = std::make_shared<KanvoxImageIO>();
    io->setColorMapChoiceFinal(true);
    // Work moves into the member later but keeps its address, so the worker can hold a plain
    // pointer to it.
    Work* raw = w.get();
    try {
        raw->worker = std::thread([raw, io] {
            setLoaderCommands(raw->commands, raw->commandSet);
            if (!readThroughConverter(raw->name) && io->loadImage(raw->path.constData(), raw->keepColorMap)) {
                raw->image = io->takeImage();
                raw->original = raw->image.clone();
                raw->loaded = !raw->image.isNull() && !raw->original.isNull();
            }
            // A failed load leaves its partial record in io; after one that worked io is already
            // empty.
            io->takeImage();
            if (!raw->loaded) {
                raw->image = KanvoxImage();
                raw->original = KanvoxImage();
            }
        });
    } catch (const std::system_error&) {
        return;  // no thread: the load reads the file itself
    }
    work = std::move(w);
}

ImagePreload::~ImagePreload()
{
    if (work)
        work->finish();
}

bool ImagePreload::take(const QString& fileName, bool keepColorMap, KanvoxApp* owner, LoadedImage& into)
{
    if (!work || work->name != fileName)
        return false;
    // Moved out before the other tests, so a picture is offered once even if it does not fit. A
    // call for another name has returned above and leaves it in place.
    const std::unique_ptr<Work> w = std::move(work);
    w->finish();
    // A preload started with false does not fit a load with keepColorMap true: keep is true, and
    // the caller reads the file again. The second stamp is taken after the join, so a change
    // during the read counts too.
    const bool keep = keepColorMap || keepOriginalCmapFor(owner);
    if (!w->loaded || keep != w->keepColorMap || !sameFileStamp(w->stamp, fileStampOf(w->name, true)))
        return false;
    for (KanvoxImage* image : {&w->image, &w->original}) {
        image->data()->owner = owner;
        image->setName(fileName);
    }
    into.loaded = true;
    into.status = KLOAD_OK;
    into.image = w->image;
    into.original = w->original;
    return true;
}

LoadedImage readImageFile(const QString& fileName, bool keepColorMap, KanvoxApp* owner, ImagePreload* ahead)
{
    LoadedImage got;
    if (ahead && ahead->take(fileName, keepColorMap, owner, got))
        return got;
    KanvoxImageIO* io = imageIOFor(owner);
    got.loaded = io->loadImage(QFile::encodeName(fileName).constData(), keepColorMap);
    got.status = io->loadStatus();
    if (got.loaded) {
        got.image = io->takeImage();
        got.image.setName(fileName);
    }
    return got;
}

bool loadImageFile(KanvoxImage& image, const QString& fileName, bool keepColorMap)
{
    LoadedImage got = readImageFile(fileName, keepColorMap, image.owner());
    if (got.loaded)
        image = got.image;
    return got.loaded;
}

bool loadStateFromFile(KanvoxImage& image, const QString& name)
{
    return loadImageFile(image, name + QLatin1String(".png"), false);
}

bool loadImageFromPixmap(KanvoxImage& image, const QPixmap& pixmap, const QString& name)
{
    KanvoxImageIO* io = imageIOFor(image.owner());
    // The name must belong to a readable plain file, although the pixels come from the pixmap.
    if (!io->loadFromPixmap(pixmap, QFile::encodeName(name).constData()))
        return false;
    image = io->takeImage();
    image.setName(name);
    return true;
}

// The writers take the colours from the colour table and never read the
// RGB colour map, so the image is written as it stands: it may be a layer's
// own record, whose map (a grey picture's, after loading, is the whole ramp)
// must stay as it is.
bool saveImageFile(KanvoxImage& image, const QString& fileName)
{
    if (!imageIOFor(image.owner())->saveImage(QFile::encodeName(fileName).constData(), image))
        return false;
    image.setName(fileName);
    return true;
}

bool saveStateToFile(KanvoxImage& image, const QString& name, WorkerThread* worker)
{
    const QByteArray path = QFile::encodeName(name + QLatin1String(".png"));
    return imageIOFor(image.owner())->saveStateToFile(path.toStdString(), &image, worker);
}

void postLoadConvert(KanvoxImage& image, bool bottomUp, bool keepColorMap, bool askWindow)
{
    KanvoxImageData* d = image.data();
    if (!d || !d->pixels)
        return;
    d->nullFlag = false;
    // Rows are turned first because expandBilevel puts a new record into the handle, and d must
    // not be used after it.
    if (bottomUp)
        reverseImageY(d->pixels, d->height, d->bytesPerLine);
    switch (d->type) {
    case BILEVEL:
        expandBilevel(image);
        break;
    case CMAP:
        // The argument asks for compacting, so either reason to keep the map turns it to false.
        image.compactColorTable(!(keepColorMap || (askWindow && keepOriginalCmapFor(d->owner))), nullptr);
        break;
    case TRUE_COL:
    case RGBA:
        d->numColors = 0;
        break;
    default:
        break;
    }
}

void expandBilevel(KanvoxImage& image)
{
    if (image.isNull() || image.type() != BILEVEL || image.width() < 0 || image.height() < 0)
        return;
    KanvoxImage out(image.owner());
    if (!out.create(image.width(), image.height(), 8))
        return;
    const QRgb bw[2] = {0xFF000000u, 0xFFFFFFFFu};
    out.setColorTableUnchecked(bw, 2);
    out.updateRgbColorMap();
    out.setResolution(image.xResolution(), image.yResolution());
    out.setMultipliers(image.xMultiplier(), image.yMultiplier());
    out.setName(image.name());
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* s = image.scanLine(y);
        uint8_t* o = out.scanLine(y);
        // The leftmost pixel is the top bit: a byte of 0xA0 (10100000) gives 0, 1, 0, 1, 1, 1, 1,
        // 1.
        for (int x = 0; x < image.width(); ++x)
            o[x] = (s[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 1;
    }
    image = out;
}

KanvoxImage toTwoColours(const KanvoxImage& source, const QImage* mask)
{
    KanvoxImage out(source.owner());
    if (source.isNull() || source.type() != CMAP || !out.create(source.width(), source.height(), 8))
        return KanvoxImage(source.owner());
    const QRgb wb[2] = {0xFFFFFFFFu, 0xFF000000u};
    out.setColorTableUnchecked(wb, 2);
    out.updateRgbColorMap();
    out.setResolution(source.xResolution(), source.yResolution());
    out.setMultipliers(source.xMultiplier(), source.yMultiplier());

    uint8_t map[256];  // 0 white, 1 black
    darkColourIndices(source, map);
    // A mask of another depth, or smaller than the source on either side, is ignored as a whole,
    // so the bit test below stays inside its rows.
    const bool useMask = mask && !mask->isNull() && mask->depth() == 1 && mask->width() >= source.width() &&
                         mask->height() >= source.height();
    for (int y = 0; y < source.height(); ++y) {
        const uint8_t* s = source.scanLine(y);
        uint8_t* o = out.scanLine(y);
        // Mask bits run from the lowest up, the reverse of expandBilevel: x = 10 reads byte 1, bit
        // 2.
        const uchar* m = useMask ? mask->constScanLine(y) : nullptr;
        for (int x = 0; x < source.width(); ++x)
            o[x] = m && !((m[x >> 3] >> (x & 7)) & 1) ? 0 : map[s[x]];
    }
    return out;
}
