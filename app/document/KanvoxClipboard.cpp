#include "document/KanvoxClipboard.h"

#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "files/ImageFiles.h"
#include "files/ImageWriteLock.h"
#include "files/KanvoxImageIO.h"
#include "kplatform.h"

#include <QClipboard>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

QString KanvoxClipboard::clipboardDir;
bool KanvoxClipboard::clipboardDirOk = false;
bool KanvoxClipboard::systemImagePending = false;

namespace {

const char *const layerFormat = "application/kanvoxLayer";

// What this process last wrote into each file, so that it removes only
// content that is still its own.
FileStamp writtenImage, writtenMask;

FileStamp stampOf(const QString &path)
{
    return fileStampOf(path, true);
}

// The files of a copy are written on a thread of its own: a whole
// picture's image file takes a second and more to compress, the copy itself
// a blink. The writes of a copy wait for those of the one before, so the
// files come in the order of the copies. The stamps of the last files
// written; none where no write succeeded.
struct Stamps {
    std::optional<FileStamp> image, mask;
    // Those of the last copy's own files; none where its write failed.
    std::optional<FileStamp> lastImage, lastMask;
};
using Written = std::future<Stamps>;
Written imagesBeingWritten;

// The last copy of an RGB or RGBA picture as its files give it back: a
// paste in this process takes these while the files are the ones that copy
// writes (still being written, or unchanged since), instead of waiting for
// the image file and reading it again. Other pictures are read back from
// their files, which are quick to write and read.
struct KeptCopy {
    std::shared_ptr<const KanvoxImage> image;
    QImage mask; // MonoLSB; null without one
    std::optional<FileStamp> imageStamp, maskStamp;
};
KeptCopy keptCopy;
int imageFilesRead = 0;

bool keptAsCopied(const KanvoxImage &img)
{
    return img.type() == TRUE_COL || img.type() == RGBA;
}

// An account name usable as one folder name; else the numeric user id.
QString accountFolderName()
{
    char *name = kp_user_name();
    QString n = name ? QString::fromLocal8Bit(name) : QString();
    std::free(name);
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String("..") || n.contains(QLatin1Char('/')) ||
        n.contains(QChar(0)))
        n = QStringLiteral("uid-%1").arg(::getuid());
    return n;
}

QImage blackWhite(const QImage &mask)
{
    QImage m = mask.copy();
    if (m.format() != QImage::Format_Mono && m.format() != QImage::Format_MonoLSB)
        m = m.convertToFormat(QImage::Format_MonoLSB, Qt::ThresholdDither);
    m.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return m;
}

bool isBlackWhite(const KanvoxImage &img)
{
    if (img.numColors() != 2)
        return false;
    const QRgb a = img.color(0), b = img.color(1);
    const int sa = qRed(a) + qGreen(a) + qBlue(a), sb = qRed(b) + qGreen(b) + qBlue(b);
    return (sa == 0 && sb == 765) || (sa == 765 && sb == 0);
}

// The system clipboard's image of an RGB or RGBA copy, in the copied
// pixels themselves: read only, and they stay while any handle of the image
// does. Null when the layer's image is not that plain picture (a mask that
// leaves pixels out, another kind).
QImage sharedSystemImage(const Layer &layer, const std::shared_ptr<const KanvoxImage> &copied)
{
    const KanvoxImage &img = *copied;
    if (img.isNull() || (layer.useMask && !layer.maskIsFull() && layer.mask.size() == QSize(img.width(), img.height())))
        return QImage();
    const QImage::Format format = img.type() == TRUE_COL ? QImage::Format_RGB888
                                  : img.type() == RGBA   ? QImage::Format_RGBA8888
                                                         : QImage::Format_Invalid;
    if (format == QImage::Format_Invalid)
        return QImage();
    auto *held = new std::shared_ptr<const KanvoxImage>(copied);
    const QImage out(
        img.data()->scanLine(0), img.width(), img.height(), img.bytesPerLine(), format,
        [](void *p) { delete static_cast<std::shared_ptr<const KanvoxImage> *>(p); }, held);
    if (out.isNull())
        delete held;
    return out;
}

} // namespace

void KanvoxClipboard::init()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    clipboardDir = QDir::cleanPath(location + QLatin1Char('/') + accountFolderName()) + QLatin1Char('/');
    QDir dir(clipboardDir);
    clipboardDirOk = !location.isEmpty() && (dir.exists() || dir.mkpath(QStringLiteral(".")));
    if (clipboardDirOk)
        ::chmod(QFile::encodeName(clipboardDir).constData(), 0700);
}

void KanvoxClipboard::finishWrites()
{
    // A thread holding the image-write lock (a print processing events)
    // would wait for a write that waits for it.
    if (!imagesBeingWritten.valid() || imageWriteHeldByThisThread())
        return;
    const Stamps stamps = imagesBeingWritten.get();
    if (stamps.image)
        writtenImage = *stamps.image;
    if (stamps.mask)
        writtenMask = *stamps.mask;
    keptCopy.imageStamp = stamps.lastImage;
    keptCopy.maskStamp = stamps.lastMask;
}

int KanvoxClipboard::imageFilesReadBack()
{
    return imageFilesRead;
}

bool KanvoxClipboard::keptCopyIsCurrent()
{
    if (!keptCopy.image || systemImagePending)
        return false;
    // While the copy's files are being written, they are what it writes.
    if (imagesBeingWritten.valid() &&
        imagesBeingWritten.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return true;
    finishWrites();
    if (!keptCopy.imageStamp || !sameFileStamp(*keptCopy.imageStamp, stampOf(clipboardDir + QStringLiteral("image"))))
        return false;
    const QString maskPath = clipboardDir + QStringLiteral("mask");
    if (keptCopy.mask.isNull())
        return !QFileInfo::exists(maskPath);
    return keptCopy.maskStamp && sameFileStamp(*keptCopy.maskStamp, stampOf(maskPath));
}

void KanvoxClipboard::cleanup()
{
    finishWrites();
    if (!clipboardDirOk)
        return;
    const QString image = clipboardDir + QStringLiteral("image"), mask = clipboardDir + QStringLiteral("mask");
    if (sameFileStamp(writtenImage, stampOf(image)))
        QFile::remove(image);
    if (sameFileStamp(writtenMask, stampOf(mask)))
        QFile::remove(mask);
    writtenImage = writtenMask = FileStamp();
    keptCopy = KeptCopy();
    QDir().rmdir(clipboardDir);
}

QImage KanvoxClipboard::systemImageOf(const Layer &layer)
{
    const KanvoxImage &img = layer.imageBuf;
    if (img.isNull())
        return QImage();
    QImage out;
    switch (img.type()) {
    case BILEVEL:
        out = QImage(img.width(), img.height(), QImage::Format_Mono);
        break;
    case CMAP:
    case GREYSCALE: {
        out = QImage(img.width(), img.height(), QImage::Format_Indexed8);
        QVector<QRgb> table;
        const int n = img.type() == CMAP ? img.numColors() : 256;
        for (int i = 0; i < n; ++i)
            table << (img.type() == CMAP ? img.color(i) : qRgb(i, i, i));
        out.setColorTable(table);
        break;
    }
    case TRUE_COL:
        out = QImage(img.width(), img.height(), QImage::Format_RGB888);
        break;
    case RGBA:
        out = QImage(img.width(), img.height(), QImage::Format_RGBA8888);
        break;
    default:
        return QImage();
    }
    if (out.isNull())
        return QImage();
    const int n = std::min<int>(img.bytesPerLine(), out.bytesPerLine());
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(out.scanLine(y), img.data()->scanLine(y), size_t(n));
    if (img.type() == CMAP && isBlackWhite(img))
        out = out.convertToFormat(QImage::Format_Mono);
    if (layer.useMask && !layer.maskIsFull() && layer.mask.size() == out.size()) {
        out = out.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < out.height(); ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x)
                if (!isSetIn1BitImage(layer.mask, x, y))
                    row[x] = 0;
        }
    }
    return out;
}

void KanvoxClipboard::putToClipboard(Layer *layer)
{
    if (!clipboardDirOk || !layer)
        return;
    const QString imagePath = clipboardDir + QStringLiteral("image"), maskPath = clipboardDir + QStringLiteral("mask");
    // Through the image IO, not saveImageFile: the layer's image keeps its
    // name, which Revert to Saved reloads. The mask follows its image.
    const KanvoxImage &img = layer->imageBuf;
    // One copy of the pixels, for the write and for a paste in this process.
    auto copied = std::make_shared<const KanvoxImage>(img.clone());
    std::function<bool()> write =
        imageIOFor(img.owner())->saveImageTask(QFile::encodeName(imagePath).toStdString(), copied);
    const bool masked = layer->useMask && !layer->mask.isNull();
    const QImage mask = masked ? blackWhite(layer->mask) : QImage();
    keptCopy = KeptCopy();
    if (keptAsCopied(*copied) && !copied->isNull()) {
        keptCopy.image = copied;
        keptCopy.mask = masked ? mask.convertToFormat(QImage::Format_MonoLSB) : QImage();
    }
    auto before = std::make_shared<Written>(std::move(imagesBeingWritten));
    imagesBeingWritten = std::async(std::launch::async, [=]() -> Stamps {
        Stamps last = before->valid() ? before->get() : Stamps();
        last.lastImage = last.lastMask = std::nullopt;
        if (write())
            last.image = last.lastImage = stampOf(imagePath);
        if (!masked)
            QFile::remove(maskPath);
        else if (mask.save(maskPath, "PNG"))
            last.mask = last.lastMask = stampOf(maskPath);
        return last;
    });
    if (QClipboard *cb = QGuiApplication::clipboard()) {
        const QImage shared = sharedSystemImage(*layer, copied);
        cb->setImage(shared.isNull() ? systemImageOf(*layer) : shared, QClipboard::Clipboard);
    }
    systemImagePending = false;
}

void KanvoxClipboard::setSystemImagePending()
{
    systemImagePending = true;
}

void KanvoxClipboard::storeSystemImage(const QImage &image)
{
    finishWrites();
    if (!clipboardDirOk || image.isNull())
        return;
    keptCopy = KeptCopy();
    const QString imagePath = clipboardDir + QStringLiteral("image"), maskPath = clipboardDir + QStringLiteral("mask");
    if (image.save(imagePath, "PNG"))
        writtenImage = stampOf(imagePath);
    if (image.hasAlphaChannel()) {
        if (image.createAlphaMask(Qt::MonoOnly).save(maskPath, "PNG"))
            writtenMask = stampOf(maskPath);
    } else if (QFile::exists(maskPath)) {
        QFile::remove(maskPath);
    }
    systemImagePending = false;
}

bool KanvoxClipboard::getFromClipboard(KanvoxDoc *doc, int x, int y)
{
    if (!clipboardDirOk) {
        std::fprintf(stderr, "KanvoxClipboard::getFromClipboard failed because of !dirOk\n");
        return false;
    }
    if (!doc) {
        std::fprintf(stderr, "KanvoxClipboard::getFromClipboard failed because of !docp\n");
        return false;
    }
    if (systemImagePending) {
        finishWrites();
        QClipboard *cb = QGuiApplication::clipboard();
        const QImage foreign = cb ? cb->image(QClipboard::Clipboard) : QImage();
        if (!foreign.isNull()) {
            storeSystemImage(foreign);
        } else {
            const QMimeData *md = cb ? cb->mimeData(QClipboard::Clipboard) : nullptr;
            std::fprintf(stderr, "KanvoxClipboard::getFromClipboard: no image: mimeData = %p", static_cast<const void *>(md));
            if (md) {
                std::fprintf(stderr, "{ hasHtml = %d, hasImage = %d, hasText = %d, hasUrls = %d, hasColor = %d, formats =",
                             md->hasHtml(), md->hasImage(), md->hasText(), md->hasUrls(), md->hasColor());
                for (const QString &f : md->formats())
                    std::fprintf(stderr, " %s( data size = %d)", f.toUtf8().constData(), md->data(f).size());
                std::fprintf(stderr, "}");
            }
            std::fprintf(stderr, "\n");
        }
        systemImagePending = false;
    }

    const QString imagePath = clipboardDir + QStringLiteral("image");
    KanvoxApp *owner = doc->window() ? doc->window()->imageOwner() : nullptr;
    KanvoxImage img(owner);
    QImage mask;
    bool useMask = false;
    if (keptCopyIsCurrent() && !(img = keptCopy.image->clone()).isNull()) {
        // What reading the files back gives, without reading them.
        img.data()->owner = owner;
        img.setName(imagePath);
        // The file is written on a thread of its own, whose writer
        // settings hold no multipliers.
        KanvoxImageIO::setFieldsAsReadBackFromPng(img, 0, 0);
        mask = keptCopy.mask;
        useMask = !mask.isNull();
    } else {
        finishWrites();
        ++imageFilesRead;
        img = KanvoxImage(owner);
        if (!loadImageFile(img, imagePath, false)) {
            std::fprintf(stderr,
                         "KanvoxClipboard::getFromClipboard failed because of !img.load(path). path = \"%s\"\n",
                         imagePath.toUtf8().constData());
            return false;
        }
        useMask = mask.load(clipboardDir + QStringLiteral("mask"), "PNG");
        if (useMask)
            mask = mask.convertToFormat(QImage::Format_MonoLSB);
    }
    if (useMask && mask.size() != QSize(img.width(), img.height())) {
        // Another image's mask.
        useMask = false;
        mask = QImage();
    }
    const bool convertAfter = (img.type() == TRUE_COL || img.type() == RGBA) && img.countColors() != 0;
    if (img.type() == RGBA) {
        const QImage alpha = img.alphaMask();
        if (useMask && !alpha.isNull()) {
            const int bpl = std::min(mask.bytesPerLine(), alpha.bytesPerLine());
            const int h = std::min(mask.height(), alpha.height());
            for (int r = 0; r < h; ++r) {
                uchar *m = mask.scanLine(r);
                const uchar *a = alpha.constScanLine(r);
                for (int i = 0; i < bpl; ++i)
                    m[i] &= a[i];
            }
        } else if (!useMask && !alpha.isNull()) {
            mask = alpha.convertToFormat(QImage::Format_MonoLSB);
            useMask = true;
        }
    }

    // The current layer goes into the main layer first; the main layer
    // itself stays as it is.
    bool merged = false;
    if (doc->count > 1 && doc->currentIndex != 0 && doc->currentLayer()) {
        merged = true;
        const QRect r = doc->currentLayer()->pos;
        x = r.left();
        y = r.top();
        doc->putUndoStack(DeleteLayer);
        doc->mergeCurrentLayerIntoMain(0);
    }
    if (convertAfter)
        img.convertToType(CMAP);
    if (!doc->createNewLayer(img, useMask ? &mask : nullptr, x, y)) {
        std::fprintf(stderr,
                     "KanvoxClipboard::getFromClipboard failed because createNewLayer failed. useMask = %d, px = %d, "
                     "py = %d\n",
                     useMask ? 1 : 0, x, y);
        return false;
    }
    // Recorded for the layer that now exists; with the merge it is one step.
    doc->putUndoStack(CreateLayer);
    if (merged)
        emit doc->putMultistepUndo(2);
    doc->refreshLayer();
    return true;
}

// ---- drag data ---------------------------------------------------------------

const char *const LayerDrag::mimeType = layerFormat;

LayerDrag::LayerDrag(QObject *) {}

LayerDrag::~LayerDrag() = default;

bool LayerDrag::hasFormat(const QString &type) const
{
    return type == QLatin1String(layerFormat);
}

QStringList LayerDrag::formats() const
{
    return QStringList(QString::fromLatin1(layerFormat));
}

void LayerDrag::setMask(const QImage &m)
{
    mask = m.copy();
    hasMask = true;
    updateData();
}

void LayerDrag::updateData()
{
    payload = serialize();
}

QByteArray LayerDrag::serialize() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << qint8(hasMask ? 1 : 0);
    const KanvoxImageData *d = image.data();
    int bpp = 0;
    switch (image.type()) {
    case BILEVEL:
        bpp = 1;
        break;
    case CMAP:
        bpp = 8;
        break;
    case TRUE_COL:
        bpp = 24;
        break;
    case RGBA:
        bpp = 32;
        break;
    default:
        break;
    }
    s << qint32(image.width()) << qint32(image.height()) << qint32(bpp) << qint32(image.numColors());
    // Colour table, RGB colour map and colour usage in the record's layout.
    QByteArray colours(3072, '\0');
    if (d) {
        std::memcpy(colours.data(), d->colorTable, 1024);
        std::memcpy(colours.data() + 1024, d->rgbColorMap, 768);
        std::memcpy(colours.data() + 1792, d->usageCount, 1024);
    }
    s.writeRawData(colours.constData(), colours.size());
    if (d && d->pixels)
        for (int y = 0; y < d->height; ++y)
            s.writeRawData(reinterpret_cast<const char *>(d->scanLine(y)), d->bytesPerLine);
    if (hasMask)
        s << mask;
    return out;
}
