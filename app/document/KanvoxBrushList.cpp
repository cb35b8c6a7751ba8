/*
 * Manages a per-user folder of brush images, each with a black and white mask in a hidden file
 * beside it, and fits the selected brush to a layer's colours for stamping. The icon list supplies
 * paths and the selection; its mutex is tried for reading before a path is fetched, and a busy
 * lock yields an old or empty result instead of a wait. Loaded images are kept for the selected
 * brush and, separately, by index. Fitting takes two calls in order: prepareBrushForLayer decides
 * whether it is needed, adaptBrushColorsToLayer carries it out. Edits of the selected brush share
 * one routine that saves the file before it replaces the image in memory.
 */
#include "document/KanvoxBrushList.h"

#include "core/ConfigFile.h"
#include "core/DeferredExecution.h"
#include "core/KanvoxAppBase.h"
#include "core/ReaderWriterMutex.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "files/ImageFiles.h"
#include "image/BitBlt.h"
#include "image/ImageTransform.h"
#include "image/MaskUtils.h"

#include <kplatform.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Takes over text and frees it, so it must come from malloc and not be used afterwards. Null gives
// an empty string.
QString fromC(char *text)
{
    QString s = text ? QString::fromLocal8Bit(text) : QString();
    free(text);
    return s;
}

// Creates the folder and its parents, each 0700 where it is made.
void makeFolders(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    std::string part;
    for (size_t i = 0; i < size_t(p.size()); ++i) {
        part += p[int(i)];
        // Makes a folder at each slash after the first character and at the end of the path:
        // "/a/b/" makes "/a/" and then "/a/b/". The result of mkdir is not looked at, since
        // parents that exist already make it fail; ownFolder judges the outcome.
        if ((p[int(i)] == '/' && i > 0) || i + 1 == size_t(p.size()))
            ::mkdir(part.c_str(), 0700);
    }
}

// A real folder of this user (no symbolic link).
bool ownFolder(const QString &path)
{
    QString p = path;
    // With a slash at the end lstat would follow a symbolic link and describe its target, so the
    // slashes go first. The size test keeps "/" itself.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    struct stat st;
    if (::lstat(QFile::encodeName(p).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

int squaredColourDistance(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    // Green counts most, then red, then blue. The largest value, black against white, is 9 * 65025
    // = 585225, so an int is enough.
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// A colour far from all n colours of the table (500 random candidates).
QRgb farColour(const QRgb *table, int n)
{
    QRgb best = qRgb(0, 0, 0);
    int bestScore = 0;
    for (int c = 0; c < 500; ++c) {
        const int r = kp_rand() & 0xFF, g = kp_rand() & 0xFF, b = kp_rand() & 0xFF;
        const QRgb candidate = qRgb(r, g, b);
        // The score is the distance to the nearest table colour, and the candidate with the
        // highest score wins. An empty table scores 0, which does not beat the starting score of
        // 0, so the result is then black.
        int score = n > 0 ? INT32_MAX : 0;
        for (int i = 0; i < n; ++i)
            score = std::min(score, squaredColourDistance(candidate, table[i]));
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

} // namespace

KanvoxBrushList::KanvoxBrushList(std::unique_ptr<BrushIconList> iconList, KanvoxAppBase *window)
    : QObject(nullptr), app(window), icons(std::move(iconList))
{
    folderPath = brushFolderPath();
    if (!folderPath.isEmpty()) {
        makeFolders(folderPath);
        // Checked after the folders are made, because mkdir also leaves alone a link or another
        // user's folder already at that place.
        usable = ownFolder(folderPath);
    }
    // Identity to begin with: brush colour i stands at layer colour i until a merge of colour
    // tables says otherwise.
    for (int i = 0; i < 256; ++i)
        colorIndexMap[i] = uint8_t(i);
    keepLayerBrush = getPaintKeepLayerBrush();
    icons->onSelectedIconChanged([this](int index) { selectedIconChangedSlot(index); });
}

KanvoxBrushList::~KanvoxBrushList()
{
    // The icon list holds a callback that captures this object, so it is destroyed here, while the
    // other members still exist.
    icons.reset();
}

QString KanvoxBrushList::brushFolderPath()
{
    const QString data = fromC(kp_app_data_dir());
    if (data.isEmpty())
        return QString();
    QString user = fromC(kp_user_name());
    // An account name that could name another folder becomes the uid.
    if (user.isEmpty() || user.contains(QLatin1Char('/')) || user.startsWith(QLatin1Char('.')))
        user = QString::number(::geteuid());
    QString dir = data;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    // The result ends in a slash, and the user part keeps accounts apart: data folder "/d" and
    // user "u1" give "/d/kanvoxBrushes_u1/".
    return dir + QStringLiteral("kanvoxBrushes_") + user + QLatin1Char('/');
}

QString KanvoxBrushList::maskPathFor(const QString &brushPath)
{
    const QFileInfo info(brushPath);
    // The mask lies in the brush's own folder under the same name with a dot in front: "/d/a.png"
    // has the mask "/d/.a.png".
    return info.absolutePath() + QStringLiteral("/.") + info.fileName();
}

void KanvoxBrushList::selectedIconChangedSlot(int index)
{
    emit selectedIconChanged(index);
}

bool KanvoxBrushList::brushesAvailable() const
{
    return usable && icons->count() > 0;
}

ReaderWriterMutex &KanvoxBrushList::iconLock()
{
    return icons->mutex();
}

void KanvoxBrushList::iconLockRead()
{
    icons->mutex().lockRead();
}

void KanvoxBrushList::iconUnlockRead()
{
    icons->mutex().unlockRead();
}

int KanvoxBrushList::currentBrush() const
{
    return icons->currentIndex();
}

int KanvoxBrushList::brushCount() const
{
    return icons->count();
}

bool KanvoxBrushList::readHold()
{
    // Tries the lock and does not wait for it. After true the caller owes one unlockRead on each
    // way out; after false it must not unlock.
    return icons->mutex().tryLockRead();
}

// ---- files -------------------------------------------------------------------------

KanvoxImage KanvoxBrushList::loadBrushFile(const QString &path)
{
    KanvoxImage image;
    if (path.isEmpty() || !loadImageFile(image, path, false) || image.isNull())
        return KanvoxImage();
    // The name serves as the key of the loaded image: the caches compare it with an item's path to
    // tell whether the image still belongs there. A failed load has no such name and is tried
    // again.
    image.setName(path);
    return image;
}

QImage KanvoxBrushList::loadMaskFile(const QString &path, int width, int height)
{
    KanvoxImage image;
    if (width <= 0 || height <= 0 || !loadImageFile(image, path, false) || image.isNull())
        return QImage();
    // Only a black and white image of the brush's size is a mask.
    if (image.width() != width || image.height() != height || image.type() != CMAP || image.numColors() > 2)
        return QImage();
    // Notes for each palette entry whether it is white, so files with black first and files with
    // white first read alike. Any other colour rejects the whole file.
    bool white[2] = {false, false};
    for (int i = 0; i < image.numColors(); ++i) {
        const QRgb c = image.color(i) & 0xFFFFFFu;
        if (c != 0xFFFFFFu && c != 0)
            return QImage();
        white[i] = c == 0xFFFFFFu;
    }
    QImage mask = newMonoMask(width, height);
    if (mask.isNull())
        return QImage();
    mask.fill(0);
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = image.scanLine(y);
        uchar *out = mask.scanLine(y);
        // The leftmost pixel goes to the lowest bit: x = 10 sets bit 2 of byte 1. The test for
        // less than 2 keeps the lookup inside white; higher pixel values stay 0.
        for (int x = 0; x < width; ++x)
            if (row[x] < 2 && white[row[x]])
                out[x >> 3] |= uchar(1u << (x & 7));
    }
    return mask;
}

bool KanvoxBrushList::writeMask(const QImage &mask, const QString &path)
{
    // QImage shares its data until written, so setting the colour table on this copy leaves the
    // caller's mask as it was.
    QImage m = mask;
    m.setColorTable({kMonoMaskColors[0], kMonoMaskColors[1]});
    // Encoded in memory first, so a failed encoding leaves the mask file on disk untouched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!m.save(&buffer, "PNG"))
        return false;
    // Replaced whole: icon jobs and other windows may read it meanwhile.
    return kp_write_file_atomic(QFile::encodeName(path).constData(), bytes.constData(), size_t(bytes.size()),
                                0600) == 0;
}

// ---- current brush ---------------------------------------------------------------------

QString KanvoxBrushList::currentBrushPath()
{
    // An empty result therefore means either that no path is selected or that the lock was busy.
    if (!readHold())
        return QString();
    const QString path = icons->itemPath(icons->currentIndex());
    icons->mutex().unlockRead();
    return path;
}

KanvoxImage KanvoxBrushList::currentBrushImage(bool reload)
{
    // With the lock busy the last loaded image is returned, which may belong to the selection
    // before this one.
    if (!readHold())
        return currentImage;
    const QString path = icons->itemPath(icons->currentIndex());
    if (path.isEmpty() || icons->count() == 0) {
        currentImage = KanvoxImage();
        currentMask = QImage();
        currentMaskPath.clear();
    } else if (currentImage.name() != path || reload || currentImage.isNull()) {
        currentImage = loadBrushFile(path);
        currentMaskPath.clear(); // the mask follows its brush
    }
    icons->mutex().unlockRead();
    return currentImage;
}

QImage KanvoxBrushList::currentBrushMask()
{
    if (!readHold())
        return currentMask;
    const QString path = icons->itemPath(icons->currentIndex());
    QImage result;
    if (!path.isEmpty() && icons->count() > 0) {
        const QString maskPath = maskPathFor(path);
        // The size is compared as well as the path, because the brush may have changed its
        // dimensions since the mask was read. A brush without a valid mask file keeps a null mask,
        // whose size does not match, so the file is looked for again on each call.
        if (maskPath != currentMaskPath || currentMask.size() != QSize(currentImage.width(), currentImage.height())) {
            if (currentImage.name() != path)
                currentImage = loadBrushFile(path);
            currentMask = loadMaskFile(maskPath, currentImage.width(), currentImage.height());
            currentMaskPath = maskPath;
        }
        result = currentMask;
    }
    icons->mutex().unlockRead();
    return result;
}

KanvoxImage KanvoxBrushList::brushImage(int index, int reload)
{
    if (!readHold())
        return KanvoxImage();
    KanvoxImage result;
    const QString path = icons->itemPath(index);
    if (!path.isEmpty()) {
        auto it = brushCache.find(index);
        // An index can stand for another file once the list has changed, so a cached image counts
        // only if its name is still the item's path.
        if (it != brushCache.end() && it->second.name() == path && !reload) {
            result = it->second;
        } else {
            result = loadBrushFile(path);
            brushCache[index] = result;
        }
    }
    icons->mutex().unlockRead();
    return result;
}

QImage KanvoxBrushList::brushMaskImage(int index, int reload)
{
    // Fetched with reload 0, so the caller's reload applies to the mask alone. The brush is needed
    // for its size, which the mask must match.
    const KanvoxImage brush = brushImage(index, 0);
    if (!readHold())
        return QImage();
    QImage result;
    const QString path = icons->itemPath(index);
    if (!path.isEmpty() && !brush.isNull()) {
        const QString maskPath = maskPathFor(path);
        auto it = maskCache.find(index);
        if (it != maskCache.end() && it->second.second == maskPath && !reload &&
            it->second.first.size() == QSize(brush.width(), brush.height())) {
            result = it->second.first;
        } else {
            result = loadMaskFile(maskPath, brush.width(), brush.height());
            maskCache[index] = {result, maskPath};
        }
    }
    icons->mutex().unlockRead();
    return result;
}

void KanvoxBrushList::resizeStampTo(const KanvoxImage &image)
{
    if (image.isNull()) {
        stampXmin = stampYmin = 0;
        // A maximum below the minimum makes the stamp rectangle empty.
        stampXmax = stampYmax = -1;
        return;
    }
    // The top left corner stays and the bottom right one is inclusive: stampXmin 10 and width 5
    // give stampXmax 14.
    stampXmax = stampXmin + image.width() - 1;
    stampYmax = stampYmin + image.height() - 1;
}

void KanvoxBrushList::refreshStamp(const QRect &oldRect)
{
    // oldRect must be taken before the stamp changes, so that the area it leaves is reported along
    // with the one it now covers.
    if (stampFlag && document)
        document->emitRefreshLayer(oldRect, stampRect(), 1);
}

void KanvoxBrushList::prepareBrushForLayer(int layerColorCount, const QRgb *layerColorTable, bool reload)
{
    // readHold stands last, so the other reasons to return early are tested before a lock is taken
    // that would have to be released.
    if (!usable || icons->count() == 0 || !readHold())
        return;
    const QRect oldRect = stampRect();
    KanvoxImage brush = currentBrushImage(reload);
    resizeStampTo(brush);
    adapt = false;
    if (layerColorCount != 0 && !brush.isNull()) {
        if (brush.type() == CMAP) {
            const int n = brush.numColors();
            // A layer with fewer colours than the brush cannot hold them all, so the entries need
            // not be compared.
            if (layerColorCount < n) {
                adapt = true;
            } else {
                // Entry i is compared with the layer colour at colorIndexMap[i], the place the
                // last merge gave it. A brush already merged into this layer thus matches and is
                // not adapted again. Alpha is left out, and without a table the brush counts as
                // different.
                for (int i = 0; i < n && !adapt; ++i)
                    adapt = !layerColorTable ||
                            (brush.color(i) & 0xFFFFFFu) != (layerColorTable[colorIndexMap[i]] & 0xFFFFFFu);
            }
        } else {
            // A brush without a palette is reduced to one in currentImage only; the file is not
            // written. Its new colours still have to be fitted to the layer, hence adapt.
            currentImage.convertToType(CMAP, nullptr, 30, 0, false);
            adapt = true;
        }
    }
    icons->mutex().unlockRead();
    refreshStamp(oldRect);
}

void KanvoxBrushList::adaptBrushColorsToLayer(Layer *layer)
{
    if (!usable || !layer || layer->imageBuf.isNull() || layer->imageBuf.type() != CMAP || !adapt)
        return;
    // The old map belongs to an earlier merge. The identity also has to hold for the branch below
    // that maps the brush to the layer's palette and sets no map.
    for (int i = 0; i < 256; ++i)
        colorIndexMap[i] = uint8_t(i);
    currentBrushImage(false);
    if (!currentImage.isNull() && currentImage.type() == CMAP) {
        // The sum counts colours found in both tables twice. 200 layer and 55 brush colours are
        // merged into the layer's table; with 200 and 56 the sum is 256, so the layer's table
        // stays as it is and the brush is mapped to it.
        if (layer->imageBuf.numColors() + currentImage.numColors() < 256) {
            int map[256];
            // Filled in advance, so an entry the merge does not set keeps its own number.
            for (int i = 0; i < 256; ++i)
                map[i] = i;
            layer->imageBuf.mergeColorTables(currentImage, map);
            // Clamped to 0 to 255 before the cast, since uint8_t would wrap: 256 would become 0.
            for (int i = 0; i < 256; ++i)
                colorIndexMap[i] = uint8_t(std::min(255, std::max(0, map[i])));
            if (!layer->origBuf.isNull())
                layer->imageBuf.copyAttributesTo(layer->origBuf);
        } else {
            currentImage.mapToPalette(layer->imageBuf.colorTable(), layer->imageBuf.numColors());
        }
    }
    // Cleared after either branch, so repeated calls do nothing until prepareBrushForLayer finds a
    // difference again.
    adapt = false;
}

void KanvoxBrushList::updateHasBrushesFlag()
{
    // refreshStamp reports nothing while this flag is off, so it has to follow changes of the
    // list.
    stampFlag = usable && icons->count() > 0;
}

void KanvoxBrushList::removeBrush()
{
    ReaderWriterMutex &lock = icons->mutex();
    // When the lock is busy the brush simply stays, and no signal is sent.
    if (!lock.tryLockWrite())
        return;
    if (usable && icons->count() > 0) {
        const QString path = icons->itemPath(icons->currentIndex());
        // Worked out before the removal, because afterwards the current index may stand for
        // another item.
        const QString maskPath = maskPathFor(path);
        if (!path.isEmpty() && icons->removeItem(icons->currentIndex())) {
            QFile::remove(maskPath);
            // Both caches are keyed by index, and a removal can shift the items behind it.
            brushCache.clear();
            maskCache.clear();
            if (icons->count() > 0)
                resizeStampTo(currentBrushImage(false));
            else
                emit hasBrushes(false);
        }
    }
    lock.unlockWrite();
}

QString KanvoxBrushList::layerToBrush(Layer *layer)
{
    if (!usable || !layer || layer->imageBuf.isNull())
        return QString();
    // The name stays reserved (an empty file of ours) until the image
    // replaces it.
    char *reserved = nullptr;
    const int fd = kp_make_temp_file(QFile::encodeName(folderPath).constData(), "brush", "", &reserved);
    if (fd < 0)
        return QString();
    ::close(fd);
    const QString brushPath = QFile::decodeName(reserved);
    free(reserved);
    const QString maskPath = maskPathFor(brushPath);

    // From here on three cases are told apart: no mask, the layer's own mask, or a full mask made
    // below for transparent colours when the layer's mask cannot be used.
    bool anyTransparent = false;
    for (int i = 0; i < 256; ++i)
        anyTransparent = anyTransparent || layer->transColors[i];
    // Transparent colours need a mask to be left out of the brush.
    if (anyTransparent && (!layer->useMask || layer->mask.isNull()))
        layer->setMask(true);
    const QSize imageSize(layer->imageBuf.width(), layer->imageBuf.height());
    QImage layerMask = layer->mask;
    // A mask of another size than the image cannot be laid over it pixel by pixel and is left out.
    bool useMask = layer->useMask && !layerMask.isNull() && layerMask.size() == imageSize;
    if (anyTransparent && !useMask) {
        // The whole image, less the transparent colours below.
        layerMask = newMonoMask(imageSize.width(), imageSize.height());
        layerMask.fill(1);
        useMask = !layerMask.isNull();
    }

    const KanvoxImage &src = layer->imageBuf;
    const int w = src.width(), h = src.height();
    KanvoxImage image;
    // The reserved file already exists by now, so each failure from here on removes it; otherwise
    // an empty brush file would stay in the folder.
    if (!image.create(w, h, src.depth())) {
        QFile::remove(brushPath);
        return QString();
    }
    src.copyAttributesTo(image);
    image.fill(0);
    // The masked copy below skips some pixels, and these keep the value filled in here. It is
    // therefore chosen by image type, and for a palette it should differ from the colours in use.
    switch (src.type()) {
    case TRUE_COL: image.fill(0xFFFFFFFFu); break;
    case RGBA: image.fill(0); break;
    case CMAP: {
        const int n = src.numColors();
        // The background needs a palette entry of its own. With 200 colours, entry 200 gets the
        // far colour, the table grows to 201 and the image is filled with 200. Above 254 colours
        // none is added and index 255 is used.
        if (n > 254) {
            image.fill(255);
        } else {
            QRgb table[256];
            std::memcpy(table, src.colorTable(), size_t(n) * sizeof(QRgb));
            table[n] = farColour(table, n) | 0xFF000000u;
            image.setColorTable(table, n + 1);
            image.fill(uint32_t(n));
        }
        break;
    }
    default: break;
    }
    bitBlt(&image, nullptr, 0, 0, &src, 0, 0, -1, -1, true, useMask, layerMask, layer->protectedColors,
           layer->transColors);
    image.setName(brushPath);
    if (!saveImageFile(image, brushPath)) {
        QFile::remove(brushPath);
        return QString();
    }

    QImage mask = newMonoMask(w, h);
    if (useMask) {
        mask.fill(0);
        orMaskRect(mask, 0, 0, layerMask, 0, 0, w, h, true, &src, layer->transColors);
    } else {
        // A brush without a mask still gets a mask file, with all pixels set, so the whole image
        // counts.
        mask.fill(1);
    }
    writeMask(mask, maskPath);
    // Sent after the writes, so that a listener that reads the folder at once finds the image in
    // it.
    emit listIsChanged();
    emit hasBrushes(true);
    return brushPath;
}

// ---- rewriting the current brush -------------------------------------------------------------

void KanvoxBrushList::rewriteCurrent(const std::function<void(KanvoxImage &)> &changeImage,
                                     const std::function<QImage(const QImage &)> &changeMask)
{
    if (!usable || icons->count() == 0 || !readHold())
        return;
    const QString path = icons->itemPath(icons->currentIndex());
    currentBrushImage(false);
    // Image and mask are both fetched before anything changes: a mask is accepted only at the
    // image's size, and that size may be different after the change.
    const QImage mask = currentBrushMask();
    if (!path.isEmpty() && !currentImage.isNull()) {
        // The change is made on a clone, so if saving fails currentImage still agrees with the
        // file on disk.
        KanvoxImage image = currentImage.clone();
        changeImage(image);
        image.setName(path);
        if (!image.isNull() && saveImageFile(image, path)) {
            currentImage = image;
            currentImage.setName(path);
            // The mask follows only after the image was saved, and the copy in memory is replaced
            // only if its own file could be written.
            if (!mask.isNull()) {
                const QImage changed = changeMask(mask);
                if (!changed.isNull() && writeMask(changed, maskPathFor(path))) {
                    currentMask = changed;
                    currentMaskPath = maskPathFor(path);
                }
            }
            // The path has not changed, so the name test of the caches would not notice that their
            // pixels are old.
            brushCache.clear();
            maskCache.clear();
        }
    }
    icons->mutex().unlockRead();
}

void KanvoxBrushList::mirrorCurrentBrushX()
{
    rewriteCurrent([](KanvoxImage &i) { i.reverseX(); }, [](const QImage &m) { return m.mirrored(true, false); });
    emit listIsChanged();
}

void KanvoxBrushList::mirrorCurrentBrushY()
{
    rewriteCurrent([](KanvoxImage &i) { i.reverseY(); }, [](const QImage &m) { return m.mirrored(false, true); });
    emit listIsChanged();
}

void KanvoxBrushList::swapCurrentBrushHalves()
{
    // Image and mask roll alike: half the width along the rows, half the
    // height across them.
    rewriteCurrent([](KanvoxImage &i) { i.swapHalves(); }, [](const QImage &m) { return swapMaskHalves(m); });
    resizeStampTo(currentImage);
    emit listIsChanged();
}

void KanvoxBrushList::mirrorFlip(int direction)
{
    if (direction != 1 && direction != 2)
        return;
    // Kept from before the turn: when 10 by 20 becomes 20 by 10, the old area must be redrawn as
    // well as the new one.
    const QRect oldRect = stampRect();
    rewriteCurrent([direction](KanvoxImage &i) { i.rotateQuarter(direction); },
                   [direction](const QImage &m) { return flipQImage(m, direction); });
    resizeStampTo(currentImage);
    // The step runs later from the main loop, when this object may be gone; the QPointer is null
    // by then and the step does nothing.
    QPointer<KanvoxBrushList> self(this);
    auto step = [self, oldRect] {
        if (!self)
            return;
        emit self->currentBrushIsChanged();
        self->refreshStamp(oldRect);
    };
    if (app)
        KanvoxAppBase::executeFromMainLoop(step, KanvoxNormalPriority, app);
    else
        executeFromMainLoop(step, KanvoxNormalPriority);
}

// ---- folder ----------------------------------------------------------------------------------

void KanvoxBrushList::updateBrushList(int textHeight, bool first, bool keepSelection,
                                      std::function<void()> completion)
{
    // Nothing is read in this case, and completion is not called.
    if (!usable)
        return;
    brushCache.clear();
    maskCache.clear();
    // Called for its side effect: the signature is stored before the folder is read, so a file
    // that changes during the reading shows up as a change at the next look.
    folderChangedSinceLastLook();
    QPointer<KanvoxBrushList> self(this);
    icons->loadFolder(folderPath, textHeight, first, keepSelection, [self, completion] {
        // Tested here and again inside the step, because the object can be deleted both during the
        // loading and while the step waits for the main loop.
        if (!self)
            return;
        // Whether brushes are there is told after every reading of the
        // folder: at start and when another program changed it.
        auto step = [self, completion] {
            if (!self)
                return;
            emit self->hasBrushes(self->brushesAvailable());
            if (completion)
                completion();
        };
        if (self->app)
            KanvoxAppBase::executeFromMainLoop(step, KanvoxNormalPriority, self->app);
        else
            executeFromMainLoop(step, KanvoxNormalPriority);
    });
}

// Reports a change once: the new signature replaces the stored one in any case. The first call
// returns true, as there is nothing to compare with.
bool KanvoxBrushList::folderChangedSinceLastLook()
{
    // Names, sizes and modification times, in listing order-free form.
    uint64_t signature = 1469598103934665603ULL;
    DIR *dir = ::opendir(QFile::encodeName(folderPath).constData());
    if (dir) {
        const int fd = ::dirfd(dir);
        uint64_t sum = 0, count = 0;
        while (struct dirent *e = ::readdir(dir)) {
            // Skips only "." and "..". Hidden files count, so a changed mask is noticed too.
            if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
                continue;
            struct stat st;
            // An entry deleted since the listing cannot be examined and is left out, as if it had
            // not been listed.
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            uint64_t h = 1469598103934665603ULL;
            for (const char *c = e->d_name; *c; ++c)
                h = (h ^ uint8_t(*c)) * 1099511628211ULL;
            const uint64_t values[3] = {uint64_t(st.st_size), uint64_t(st.st_mtim.tv_sec),
                                        uint64_t(st.st_mtim.tv_nsec)};
            for (uint64_t v : values)
                h = (h ^ v) * 1099511628211ULL;
            // The hashes of the entries are added, so the order in which readdir delivers them has
            // no influence. Overflow simply wraps in unsigned arithmetic.
            sum += h * 0x9E3779B97F4A7C15ULL + (h >> 29);
            ++count;
        }
        ::closedir(dir);
        // Set only if the folder could be opened. Otherwise the starting value remains, so a
        // folder that disappears differs from its last signature.
        signature = sum ^ (count * 0xC2B2AE3D27D4EB4FULL);
    }
    const bool changed = !signatureTaken || signature != folderSignature;
    folderSignature = signature;
    signatureTaken = true;
    return changed;
}
