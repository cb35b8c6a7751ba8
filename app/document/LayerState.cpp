// Layer-state folders: a document's layers as one folder per layer holding
// PNG files, the canvas's spans file and layer.xml.
#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "document/LayerXml.h"

#include "core/WorkerThread.h"
#include "core/WaitCursor.h"
#include "files/ImageFiles.h"

#include <QDir>
#include <QFile>
#include <QCursor>
#include <QGuiApplication>
#include <QTextStream>

#include <array>

namespace {

// A single file under this name stands for both pictures when they compare equal; otherwise the
// two names below hold one picture apiece. loadState tries the names in the same order.
const QString combinedName = QStringLiteral("imageAndOrigBuf");
const QString workingName = QStringLiteral("imageBuf");
const QString committedName = QStringLiteral("origBuf");
const QString spansFileName = QStringLiteral("drawingCanvas-KanvoxSpansImageSet.asis.gz");

// Absent file: a null image and true. MSB-first 1-bit images become
// LSB-first.
bool readOptionalImage(const QDir &folder, const QString &name, QImage &out)
{
    // Cleared before any test, so a missing or unreadable file leaves a null image behind and not
    // the caller's old one.
    out = QImage();
    const QString path = folder.filePath(name);
    if (!QFile::exists(path))
        return true;
    QImage img;
    if (!img.load(path))
        return false;
    if (img.format() == QImage::Format_Mono)
        img = img.convertToFormat(QImage::Format_MonoLSB);
    out = img;
    return true;
}

// Colour tables as stored: marks and colour indices refer to them.
bool readStateImage(KanvoxImage &image, const QDir &folder, const QString &base)
{
    // A missing file and one that does not load both give false, so loadState simply goes on to
    // the next name.
    const QString path = folder.filePath(base + QStringLiteral(".png"));
    return QFile::exists(path) && loadImageFile(image, path, true);
}

// Numbering starts at 0, so the main layer is layer_0. Saving and loading both build the name here
// and must keep doing so.
QString layerFolderName(int i)
{
    return QStringLiteral("layer_%1").arg(i);
}

} // namespace

// Writes the pictures, masks, canvas and spans through the worker and layer.xml directly on the
// calling thread. The first step that reports failure ends the save, and files written before it
// stay in the folder.
bool Layer::saveState(const QDir &folder, WorkerThread *worker) const
{
    // Equal pictures go into one file, and loadState then rebuilds the committed one as a clone.
    // Different ones need both files, or an uncommitted change would be taken for the committed
    // state.
    KanvoxImage working = imageBuf, committed = origBuf;
    if (working == committed) {
        if (!saveStateToFile(working, folder.filePath(combinedName), worker))
            return false;
    } else if (!saveStateToFile(working, folder.filePath(workingName), worker) ||
               !saveStateToFile(committed, folder.filePath(committedName), worker)) {
        return false;
    }
    // The mask is stored only while it is in use, but saveMask whenever there is one.
    if (useMask && !SaveQImage(mask, folder.filePath(QStringLiteral("mask.png")), worker))
        return false;
    if (!saveMask.isNull() && !SaveQImage(saveMask, folder.filePath(QStringLiteral("saveMask.png")), worker))
        return false;
    if (drawingCanvas && !drawingCanvas->image.isNull() &&
        !SaveQImage(drawingCanvas->image, folder.filePath(QStringLiteral("drawingCanvas.png")), worker))
        return false;

    // The set is copied into shared ownership so that the task has its own data and does not
    // depend on this layer staying unchanged. Without a canvas an empty set is written, so the
    // file is there either way.
    auto spans = std::make_shared<KanvoxSpansImageSet>(drawingCanvas ? drawingCanvas->spansImageSet
                                                                      : KanvoxSpansImageSet());
    const std::string spansPath = folder.filePath(spansFileName).toUtf8().toStdString();
    if (!WorkerThread::runOrScheduleTask(worker, [spans, spansPath] {
            return spans->writeToFileName(spansPath, true);
        }))
        return false;

    QFile file(folder.filePath(QStringLiteral("layer.xml")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The text is flushed out of the stream before the file is closed, so that a failed write
    // shows in the stream's status or the file's error below.
    QTextStream ts(&file);
    ts.setCodec("UTF-8");
    ts << layerXmlText(*this);
    ts.flush();
    file.close();
    return ts.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

// Reads pictures, masks, spans and the XML into locals first and makes the layer only when these
// have loaded. Any failure gives nullptr; on success the caller owns the layer.
Layer *Layer::loadState(KanvoxApp *app, KanvoxDoc *doc, const QDir &folder)
{
    KanvoxImage working(app), committed(app);
    if (readStateImage(working, folder, combinedName)) {
        committed = working.clone();
    } else if (readStateImage(working, folder, workingName)) {
        // A colour preview: the committed image has a file of its own.
        if (!readStateImage(committed, folder, committedName))
            committed = working.clone();
    } else {
        return nullptr;
    }
    if (working.isNull() || committed.isNull())
        return nullptr;

    // An absent mask or canvas file is fine and leaves a null image, but one that exists and
    // cannot be read fails the whole layer.
    QImage maskImage, saveMaskImage, canvasImage;
    if (!readOptionalImage(folder, QStringLiteral("mask.png"), maskImage) ||
        !readOptionalImage(folder, QStringLiteral("saveMask.png"), saveMaskImage) ||
        !readOptionalImage(folder, QStringLiteral("drawingCanvas.png"), canvasImage))
        return nullptr;

    std::unique_ptr<KanvoxSpansImageSet> spans;
    const QString spansPath = folder.filePath(spansFileName);
    // Without a spans file the pointer stays null, and the canvas below keeps the spans that
    // setCanvasMode leaves it.
    if (QFile::exists(spansPath)) {
        spans = std::make_unique<KanvoxSpansImageSet>();
        if (!spans->readFromFileName(spansPath.toUtf8().toStdString(), true))
            return nullptr;
    }

    QFile file(folder.filePath(QStringLiteral("layer.xml")));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QDomDocument xml;
    if (!xml.setContent(&file))
        return nullptr;

    // Held by a unique_ptr so that a failing readLayerXml frees it. The pictures and masks go in
    // before the XML is read, so the reader is handed a layer that already has them.
    auto layer = std::make_unique<Layer>(app, doc, MainLayer, RectangleG, 1.0, 1.0);
    layer->imageBuf = working;
    layer->origBuf = committed;
    layer->mask = maskImage;
    layer->saveMask = saveMaskImage;
    if (!readLayerXml(xml, *layer))
        return nullptr;
    // Named after the design, never after the state file.
    layer->imageBuf.setName(layer->filename);
    layer->origBuf.setName(layer->filename);

    // The canvas follows the image; stored coverage is kept when it fits.
    layer->setCanvasMode(layer->imageWidth(), layer->imageHeight(), layer->canvasMode);
    // Taken after setCanvasMode, because the size test below must compare with the canvas as that
    // call leaves it. A stored picture of another size is dropped and the layer still loads.
    DrawingCanvas &canvas = *layer->drawingCanvas;
    if (!canvasImage.isNull() && canvasImage.width() == canvas.width && canvasImage.height() == canvas.height) {
        canvas.replaceImage(canvasImage);
        canvas.pixelImageInUse = true;
    }
    if (spans) {
        canvas.spansImageSet = std::move(*spans);
        canvas.spansImageSetInUse = true;
    }
    return layer.release();
}

// Each layer needs a folder that does not exist yet, so the target must hold no earlier state. The
// layer count is not written here; that is writeLayerCount's job.
bool KanvoxDoc::saveState(const QDir &folder, WorkerThread *worker)
{
    for (int i = 0; i < count; ++i) {
        const QString name = layerFolderName(i);
        if (!layers[i] || folder.exists(name) || !folder.mkdir(name))
            return false;
        if (!layers[i]->saveState(QDir(folder.filePath(name)), worker))
            return false;
    }
    return true;
}

const char *const KanvoxDoc::layerCountFileName = "layerCount.txt";

// For n = 3 the file holds "3" and a newline, which loadState trims off. A short write, a failed
// flush or an error on closing gives false.
bool KanvoxDoc::writeLayerCount(const QDir &folder, int n)
{
    QFile file(folder.filePath(QLatin1String(layerCountFileName)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QByteArray::number(n) + '\n';
    const bool ok = file.write(text) == text.size() && file.flush();
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

// Reads the whole state into a local array before touching the document, so a failure at any layer
// leaves the present layers as they were.
bool KanvoxDoc::loadState(const QDir &folder)
{
    WaitCursor wait;
    KanvoxApp *owner = app ? app->imageOwner() : nullptr;
    // -1: no count file, read up to the first missing layer folder.
    int expected = -1;
    QFile countFile(folder.filePath(QLatin1String(layerCountFileName)));
    if (countFile.exists()) {
        if (!countFile.open(QIODevice::ReadOnly))
            return false;
        bool ok = false;
        // Sixteen bytes are ample for the number and its newline. The range check matters because
        // the count bounds the index into a fixed array of maxLayers entries.
        expected = countFile.read(16).trimmed().toInt(&ok);
        if (!ok || expected < 1 || expected > maxLayers)
            return false;
    }
    std::array<std::unique_ptr<Layer>, maxLayers> read;
    int n = 0;
    // With a recorded count exactly that many folders are read, and later ones are ignored.
    // Without one the loop ends at the first gap or at maxLayers.
    for (; n < (expected < 0 ? maxLayers : expected); ++n) {
        const QString name = layerFolderName(n);
        if (!QFileInfo(folder.filePath(name)).isDir()) {
            if (expected >= 0)
                return false; // a layer of the recorded count is gone
            break;
        }
        read[size_t(n)].reset(Layer::loadState(owner, this, QDir(folder.filePath(name))));
        if (!read[size_t(n)])
            return false;
    }
    // A state without its main layer is no document.
    if (n == 0)
        return false;

    // Nothing below can return false, so the old layers may go now. Ownership then passes from the
    // local array to layers.
    freeLayers();
    for (int i = 0; i < n; ++i)
        layers[i] = read[size_t(i)].release();
    count = n;
    currentIndex = 0;
    mainLayer = layers[0];
    // Signals start only once layers, count, currentIndex and mainLayer are all set, so a slot
    // that looks at the document finds it complete.
    for (int i = 0; i < n; ++i) {
        emit newLayerSig(layers[i]);
        emit layerChanged(layers[i]);
    }
    emit newDocSig();
    emit layerChanged(mainLayer);
    emit tileConfigOfLayerChangedOutsideDialog(mainLayer);
    return true;
}
