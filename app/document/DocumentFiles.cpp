// Documents and layers from image files and pixmaps, and saving them.
#include "document/KanvoxDoc.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "document/DocumentHost.h"
#include "document/DocumentInternal.h"
#include "files/FileSuffix.h"
#include "files/ImageFiles.h"
#include "files/KanvoxImageIO.h"
#include "image/BitBlt.h"

#include "kload.h"
#include "kplatform.h"

#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QStandardPaths>

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using docinternal::WaitCursor;

namespace {

// The text does double duty: joinFilters puts it in the dialog's list, and preselectedSaveFilter
// returns the same text as the choice to start with. A change to its first word must also be made
// in filterSuffixes, which is matched against that start.
struct SaveFilter {
    const char *text;
    const char *settingPrefix; // IMAGE_FORMAT upper-cased starts with it
    // A second spelling of the setting, or null. JPEG needs it because "JPG" and "JPEG" share only
    // "JP": the first is met by "JPG", the second by "JPE".
    const char *settingPrefix2;
    const char *suffix;        // appended after the dialog; none for PNG
};

// One filter text per format.
constexpr SaveFilter pngFilter{"PNG files (*.png)", "PNG", nullptr, ""};
constexpr SaveFilter jpegFilter{"JPEG files (*.jpg *.jpeg)", "JPG", "JPE", ".jpg"};
constexpr SaveFilter webpFilter{"WebP files (*.webp)", "WEB", nullptr, ".webp"};
constexpr SaveFilter tiffFilter{"TIFF files (*.tif *.tiff)", "TIF", nullptr, ".tif"};
constexpr SaveFilter bmpFilter{"BMP files (*.bmp)", "BMP", nullptr, ".bmp"};
constexpr SaveFilter gifFilter{"GIF files (*.gif)", "GIF", nullptr, ".gif"};

constexpr const SaveFilter *rgbFilters[] = {&pngFilter, &jpegFilter, &webpFilter, &tiffFilter, &bmpFilter};
// Shorter than the list for plain RGB: JPEG and BMP are not offered for an image with alpha.
constexpr const SaveFilter *rgbaFilters[] = {&pngFilter, &webpFilter, &tiffFilter};
// For indexed images and for EMPTY. JPEG and WebP are left out, in step with fixSaveSuffix, which
// turns those suffixes into png for an indexed image.
constexpr const SaveFilter *otherFilters[] = {&pngFilter, &gifFilter, &tiffFilter, &bmpFilter};
// Tested in this order against the setting.
constexpr const SaveFilter *preselectOrder[] = {&pngFilter, &tiffFilter, &bmpFilter, &jpegFilter, &gifFilter,
                                                &webpFilter};
// Tested in this order against the start of the chosen filter.
constexpr struct {
    // Compared with case, from the first character of the filter text. PNG has no entry, so a name
    // without a suffix passes through applyFilterSuffix unchanged and is left to
    // ensureImageSuffix.
    const char *start;
    const char *suffix;
} filterSuffixes[] = {{"GIF", ".gif"}, {"TIFF", ".tif"}, {"BMP", ".bmp"}, {"JPEG", ".jpg"}, {"WebP", ".webp"}};

// The length is deduced from the array, so lists of different sizes share this code. The parts are
// joined with ";;", the separator Qt file dialogs expect: "PNG files (*.png);;WebP files (*.webp)"
// and so on.
template <size_t N>
QString joinFilters(const SaveFilter *const (&list)[N])
{
    QStringList parts;
    for (const SaveFilter *f : list)
        parts << QString::fromLatin1(f->text);
    return parts.join(QStringLiteral(";;"));
}

QString saveFilters(int imageType)
{
    if (imageType == TRUE_COL)
        return joinFilters(rgbFilters);
    if (imageType == RGBA)
        return joinFilters(rgbaFilters);
    return joinFilters(otherFilters);
}

// A null layer or one without an image gives EMPTY, so callers can ask for filters before they
// have checked the layer.
int layerImageType(const Layer *l)
{
    return l && !l->imageBuf.isNull() ? int(l->imageBuf.type()) : int(EMPTY);
}

} // namespace

namespace {

// The program a converter command line starts, or an empty text.
QString commandProgram(const char *command)
{
    int words = 0;
    char **argv = command ? kp_split_command(command, &words) : nullptr;
    // The first word is copied into the QString before argv is freed. A null command, a failed
    // split and a line without words all end as an empty text.
    const QString program = argv && words > 0 ? QString::fromLocal8Bit(argv[0]) : QString();
    std::free(argv);
    return program;
}

// A name with a slash is tested as a path, and a relative one counts from the working directory. A
// bare name is looked up in the executable search path, as a shell would do.
bool programRuns(const QString &program)
{
    if (program.contains(QLatin1Char('/')))
        return ::access(QFile::encodeName(program).constData(), X_OK) == 0;
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// The line that says why the file did not load; empty when nothing is known.
QString loadFailureReason(const QString &name, int status)
{
    if (status == KLOAD_CANNOT_OPEN)
        return getMessage(885);
    if (status == KLOAD_NO_MEMORY)
        return getMessage(500);
    if (status == KLOAD_BAD_DATA)
        return getMessage(887);
    // Pixmap imports pass -1, as there is no file status to explain; they get the general message
    // without a reason line.
    if (status < 0 || status == KLOAD_OK)
        return QString();
    // For a file read through the converter, the converter itself may be what is absent. The
    // message then names the program, or the setting VECTOR_PREVIEW_COMMAND when the command
    // yields no program at all. If the program can be run, the general reason below is used.
    if (readThroughConverter(name)) {
        const QString program = commandProgram(llibGetVectorPreviewCommand());
        if (program.isEmpty() || !programRuns(program))
            return getMessage(888) + QLatin1Char(' ') +
                   (program.isEmpty() ? QStringLiteral("VECTOR_PREVIEW_COMMAND") : program);
    }
    return getMessage(886);
}

} // namespace

// ---- layers from files and pixmaps ---------------------------------------

Layer::Layer(KanvoxApp *app_, KanvoxDoc *doc_, const LoadedImage &loaded, const QString &fileName, LayerType type_,
             double ax, double ay, bool recordRecent)
    : Layer(app_, doc_, type_, RectangleG, ax, ay)
{
    if (!loaded.loaded) {
        validDraw = false;
        return;
    }
    imageBuf = loaded.image;
    // When the loader hands over a separate original, both images go to setImage; otherwise the
    // one loaded image serves alone.
    if (!loaded.original.isNull())
        setImage(imageBuf, loaded.original, pos.left(), pos.top(), nullptr, plainCanvasMode());
    else
        setImage(imageBuf, pos.left(), pos.top(), nullptr, plainCanvasMode());
    setNameByType();
    // The name test is a substring match on the whole path, so any file whose path contains
    // "repeatDraw.png" stays out of the recent files, even when recording is asked for.
    if (recordRecent && !fileName.contains(QLatin1String("repeatDraw.png")))
        recordRecentFile(fileName, 1);
}

Layer::Layer(KanvoxApp *app_, KanvoxDoc *doc_, const QPixmap &pixmap, const QString &name_, LayerType type_, double ax,
             double ay)
    : Layer(app_, doc_, type_, RectangleG, ax, ay)
{
    if (!loadImageFromPixmap(imageBuf, pixmap, name_)) {
        validDraw = false;
        return;
    }
    setImage(imageBuf, pos.left(), pos.top(), nullptr, plainCanvasMode());
    setNameByType();
}

// ---- messages ------------------------------------------------------------

void KanvoxDoc::warnLoadFailed(const QString &name, int status)
{
    QString text = QStringLiteral("%1 : %2").arg(getMessage(512), name);
    const QString reason = loadFailureReason(name, status);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    // Without an application object there is no window to show a warning in, so the same text goes
    // to Qt's log.
    if (app)
        app->showWarning(getMessage(9), text, getMessage(3));
    else
        qWarning("%s", qUtf8Printable(text));
}

namespace {

// Why the last write of this thread to path failed, as the user reads it;
// empty when nothing is known.
QString saveFailureReason(const QString &path)
{
    // Fetched before anything else, and it must be asked for on the thread that did the write,
    // with no other write in between.
    const KanvoxImageIO::WriteFailure failure = KanvoxImageIO::lastWriteFailure();
    if (failure.status == WRITER_NOT_ACCEPTED)
        return getMessage(346);
    // The folder itself says best whether it is there.
    const QString folder = QFileInfo(path).absolutePath();
    struct stat st;
    // errno is read straight after the failed call, before another call can change it. A failure
    // other than these two decides nothing here and falls through to the error recorded by the
    // write.
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
        if (errno == ENOENT)
            return getMessage(341);
        if (errno == ENOTDIR)
            return getMessage(342);
    } else if (!S_ISDIR(st.st_mode)) {
        return getMessage(342);
    }
    // The recorded error is looked at only once the folder is known to exist or its state could
    // not be told. Zero means that the write left no system error, and the checks after the switch
    // get their turn.
    switch (failure.error) {
    case 0:
        break;
    case ENOENT:
        return getMessage(341);
    case ENOTDIR:
        return getMessage(342);
    case ENOSPC:
    case EDQUOT:
        return getMessage(343);
    case EFBIG:
        return getMessage(344);
    case EACCES:
    case EPERM:
    case EROFS:
        return getMessage(345);
    default:
        return getMessage(347) + QLatin1Char(' ') + QString::fromLocal8Bit(std::strerror(failure.error));
    }
    // A last probe for a write that recorded no error: a folder that cannot be written to explains
    // the failure. Other errno values from access are ignored, so that they do not pass for a
    // permission problem.
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
        return getMessage(345);
    return failure.status == WRITER_NO_MEMORY ? getMessage(500) : QString();
}

} // namespace

// Name and reason each get a line of their own and may be empty; with both empty only the general
// message is shown.
void KanvoxDoc::warnSaveFailed(const QString &name, const QString &reason)
{
    QString text = getMessage(509);
    if (!name.isEmpty())
        text += QLatin1Char('\n') + QDir::toNativeSeparators(name);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    if (app)
        app->showWarning(getMessage(9), text, getMessage(3));
    else
        qWarning("%s", qUtf8Printable(text));
}

bool KanvoxDoc::saveOrWarn(KanvoxImage &image, const QString &name)
{
    // Callers pass on the result of a copy without a check of their own, so a null image is
    // reported here as lack of memory and no file is touched.
    if (image.isNull()) {
        warnSaveFailed(name, getMessage(500));
        return false;
    }
    // Written as it stands: the image may be the main layer's own record,
    // which the write must leave exactly as it was (its name is set by the
    // caller once the file is there).
    if (!imageIOFor(image.owner())->saveImage(QFile::encodeName(name).constData(), image)) {
        warnSaveFailed(name, saveFailureReason(name));
        return false;
    }
    return true;
}

// ---- new document from a file or pixmap ----------------------------------

bool KanvoxDoc::finishLoadedDoc(Layer *layer, const QString &fileName, bool quiet, int status)
{
    // This method owns the layer from here on. A failed one is deleted before freeLayers runs, so
    // the document that was open survives a failed load. quiet drops only the warning; the result
    // is still false.
    if (!layer->valid) {
        delete layer;
        if (!quiet)
            warnLoadFailed(fileName, status);
        return false;
    }
    freeLayers();
    layers[0] = layer;
    mainLayer = layer;
    currentIndex = 0;
    layer->filename = fileName;
    count = 1;
    // The signals come last, when layers, mainLayer, currentIndex and count already agree, since
    // directly connected slots run at once and may read them.
    emit newLayerSig(layer);
    emit layerChanged(layer);
    emit newDocSig();
    return true;
}

bool KanvoxDoc::loadDoc(const QString &fileName, bool quiet, bool keepColorMap, bool recordRecent, ImagePreload *ahead)
{
    WaitCursor wait;
    const LoadedImage loaded = readImageFile(fileName, keepColorMap, imageOwner(), ahead);
    Layer *layer = new Layer(imageOwner(), this, loaded, fileName, MainLayer, aspectX, aspectY, recordRecent);
    // The wait cursor is taken off before finishLoadedDoc can open its warning. After a good load
    // it stays until the new document has been announced.
    if (!layer->valid)
        wait.restore();
    return finishLoadedDoc(layer, fileName, quiet, loaded.status);
}

bool KanvoxDoc::importDoc(const QPixmap &pixmap, const QString &name)
{
    WaitCursor wait;
    Layer *layer = new Layer(imageOwner(), this, pixmap, name, MainLayer, aspectX, aspectY);
    if (!layer->valid)
        wait.restore();
    return finishLoadedDoc(layer, name, false, -1);
}

// ---- floating layers from a file or pixmap -------------------------------

bool KanvoxDoc::finishLoadedLayer(Layer *layer, int oldIndex, const QString &name, int status)
{
    // The caller has already put the layer in layers[currentIndex], but count does not include it
    // yet. Undoing a failure therefore means telling listeners while the object still exists,
    // deleting it, clearing the slot and going back to the old index; count needs no change.
    if (!layer->valid) {
        warnLoadFailed(name, status);
        emit beforeDeleteLayer(layer);
        delete layer;
        layers[currentIndex] = nullptr;
        currentIndex = oldIndex;
        return false;
    }
    layer->setAntialiasDraw(antialiasDraw);
    layer->makeBorderColorTransparent();
    layer->filename = name;
    ++count;
    emit newLayerSig(layer);
    emit layerChanged(layer);
    return true;
}

bool KanvoxDoc::loadLayerFile(const QString &fileName)
{
    // A floating layer needs a document beneath it, so an empty one refuses. The new layer takes
    // the slot at index count: with three layers it goes to index 3, and finishLoadedLayer then
    // raises count to 4.
    if (count >= maxLayers || count == 0)
        return false;
    WaitCursor wait;
    const int oldIndex = currentIndex;
    currentIndex = count;
    const LoadedImage loaded = readImageFile(fileName, false, imageOwner());
    Layer *layer = new Layer(imageOwner(), this, loaded, fileName, ImageLayer, aspectX, aspectY);
    layers[currentIndex] = layer;
    wait.restore();
    return finishLoadedLayer(layer, oldIndex, fileName, loaded.status);
}

bool KanvoxDoc::importLayer(const QPixmap &pixmap, const QString &name)
{
    if (count >= maxLayers || count == 0)
        return false;
    WaitCursor wait;
    const int oldIndex = currentIndex;
    currentIndex = count;
    Layer *layer = new Layer(imageOwner(), this, pixmap, name, ImageLayer, aspectX, aspectY);
    layers[currentIndex] = layer;
    wait.restore();
    return finishLoadedLayer(layer, oldIndex, name, -1);
}

// ---- save filters and suffixes -------------------------------------------

QString KanvoxDoc::documentSaveFilters(int imageType)
{
    // The joined list is looked up as one string, so a translation must cover the whole list,
    // separators included. Without one, tr returns the text as it is.
    return tr(saveFilters(imageType).toUtf8().constData());
}

QString KanvoxDoc::layerSaveFilters(int imageType)
{
    return documentSaveFilters(imageType);
}

QString KanvoxDoc::preselectedSaveFilter()
{
    const QString format = getImageFormat().toUpper();
    for (const SaveFilter *f : preselectOrder) {
        if (format.startsWith(QLatin1String(f->settingPrefix)) ||
            (f->settingPrefix2 && format.startsWith(QLatin1String(f->settingPrefix2))))
            return QString::fromLatin1(f->text);
    }
    // A setting that no prefix matches comes back in upper case, not as one of the filter texts.
    return format;
}

void KanvoxDoc::applyFilterSuffix(QString &name, const QString &selectedFilter)
{
    // A typed suffix that a writer knows decides the format.
    if (KanvoxImageIO::hasWriterSuffix(name))
        return;
    for (const auto &f : filterSuffixes) {
        if (selectedFilter.startsWith(QLatin1String(f.start))) {
            name += QLatin1String(f.suffix);
            break;
        }
    }
}

// Returns whether the name was altered, which tells saveDoc that it may now point at a different
// file. An indexed "logo.jpg", for example, becomes "logo.png" and gives true.
bool KanvoxDoc::fixSaveSuffix(QString &name, int imageType)
{
    bool changed = ensureImageSuffix(name);
    const QString suffix = suffixOf(name);
    if (imageType == CMAP &&
        (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") || suffix == QLatin1String("webp"))) {
        // An indexed image is never written as JPEG or WebP.
        replaceSuffix(name, QStringLiteral("png"));
        changed = true;
    }
    return changed;
}

// ---- saving --------------------------------------------------------------

bool KanvoxDoc::saveDoc(bool askName, QString &savedName)
{
    if (!mainLayer)
        return false;
    const int type = layerImageType(mainLayer);
    const QString filters = documentSaveFilters(type);
    QString selected = preselectedSaveFilter();
    // From here on an empty savedName goes with each false result; it is filled only after the
    // file has been written.
    savedName.clear();
    QString N = mainLayer->filename;
    bool asked = false;
    if (N.isEmpty() || askName) {
        if (!app)
            return false;
        const QFileInfo info(N);
        const QString folder = N.isEmpty() ? QString() : info.path();
        const QString file = N.isEmpty() ? app->documentName() : info.fileName();
        const QString answer = app->getSaveFileName(getMessage(13), folder, file, filters, &selected);
        if (answer.isEmpty())
            return false;
        N = answer;
        // The chosen format is remembered at once, so it stays even if the overwrite is declined
        // or the write fails.
        setImageFormat(selected);
        applyFilterSuffix(N, selected);
        asked = true;
    }
    const bool changed = fixSaveSuffix(N, type);
    // Saving again under the unchanged name overwrites without a question. A name that was asked
    // for or altered needs consent if the file exists, and with no application to ask, the save is
    // given up.
    if ((asked || changed) && QFile::exists(N) && !(app && app->askOverwriteOk(N)))
        return false;
    // The layers stay whether or not the write works. A flattened copy made
    // for it goes before the committed copy is made anew.
    bool written = false;
    {
        KanvoxImage image = imageToWrite();
        written = saveOrWarn(image, N);
    }
    if (!written)
        return false;
    if (asked || changed) {
        mainLayer->isResizeable = false;
        // The old committed copy goes first: never three copies at once.
        mainLayer->origBuf = KanvoxImage(imageOwner());
        mainLayer->origBuf = mainLayer->imageBuf.clone();
        if (Layer *l = currentLayer())
            emit layerChanged(l);
    }
    // The names change only after a successful write, so a failed save leaves the document tied to
    // its former file.
    mainLayer->imageBuf.setName(N);
    mainLayer->origBuf.setName(N);
    mainLayer->filename = N;
    savedName = N;
    recordSavedFile(N);
    return true;
}

void KanvoxDoc::saveCurrentLayer()
{
    KanvoxImage image(imageOwner());
    Layer *l = currentLayer();
    const int type = layerImageType(l);
    const QString filters = layerSaveFilters(type);
    QString selected = preselectedSaveFilter();
    // Tested before the dialog opens, so the user is not asked for a name when there is no
    // committed image to write.
    if (!l || l->origBuf.isNull()) {
        warnSaveFailed();
        return;
    }
    if (!app)
        return;
    QString N = app->getSaveFileName(getMessage(605), QString(), QString(), filters, &selected);
    if (N.isEmpty())
        return;
    setImageFormat(selected);
    applyFilterSuffix(N, selected);
    // The result is not needed here: the overwrite question below is put for any existing file,
    // and it must see the final name.
    fixSaveSuffix(N, type);
    if (QFile::exists(N) && !app->askOverwriteOk(N))
        return;
    // The clone supplies size, type and colour table. Its pixels are then filled with the
    // background and the layer is drawn over them, so origBuf itself stays untouched.
    image = l->origBuf.clone();
    if (image.isNull()) {
        warnSaveFailed(N, getMessage(500));
        return;
    }
    const bool indexed = image.type() == CMAP;
    // One entry is appended and used for the fill: a table of 16 colours grows to 17, with the
    // background at index 16. With 255 or more colours nothing is added or filled, and the clone
    // keeps its own pixels beneath the drawing.
    if (indexed && image.numColors() <= 254) {
        // The background is a real entry of the table: the layer's bgCol.
        const int n = std::max(image.numColors(), 0);
        image.setNumColors(n + 1);
        image.setColor(n, l->bgCol);
        image.fill(uint32_t(n));
    } else if (!indexed) {
        image.fill(l->bgCol);
    }
    // Drawn with the layer's mask and its protected and transparent colours, so that the parts
    // left out show what the copy was filled with.
    bitBlt(&image, nullptr, 0, 0, &l->origBuf, 0, 0, l->origBuf.width(), l->origBuf.height(), indexed, l->useMask,
           l->mask, l->protectedColors, l->transColors, 0);
    if (!saveOrWarn(image, N))
        return;
    l->filename = N;
    recordSavedFile(N);
}
