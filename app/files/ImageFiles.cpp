#include "files/ImageFiles.h"

#include "core/ConfigFile.h"
#include "files/KanvoxImageIO.h"
#include "image/DarkColours.h"

#include "kiconio.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <memory>

namespace {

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

bool loadImageFile(KanvoxImage& image, const QString& fileName, bool keepColorMap)
{
    KanvoxImageIO* io = imageIOFor(image.owner());
    if (!io->loadImage(QFile::encodeName(fileName).constData(), keepColorMap))
        return false;
    image = io->currentImage();
    image.setName(fileName);
    return true;
}

bool loadStateFromFile(KanvoxImage& image, const QString& name)
{
    return loadImageFile(image, name + QLatin1String(".png"), false);
}

bool loadImageFromPixmap(KanvoxImage& image, const QPixmap& pixmap, const QString& name)
{
    KanvoxImageIO* io = imageIOFor(image.owner());
    if (!io->loadFromPixmap(pixmap, QFile::encodeName(name).constData()))
        return false;
    image = io->currentImage();
    image.setName(name);
    return true;
}

bool saveImageFile(KanvoxImage& image, const QString& fileName)
{
    image.updateRgbColorMap();
    if (!imageIOFor(image.owner())->saveImage(QFile::encodeName(fileName).constData(), image))
        return false;
    image.setName(fileName);
    return true;
}

bool saveStateToFile(KanvoxImage& image, const QString& name, WorkerThread* worker)
{
    image.updateRgbColorMap();
    const QByteArray path = QFile::encodeName(name + QLatin1String(".png"));
    return imageIOFor(image.owner())->saveStateToFile(path.toStdString(), &image, worker);
}

void postLoadConvert(KanvoxImage& image, bool bottomUp, bool keepColorMap)
{
    KanvoxImageData* d = image.data();
    if (!d || !d->pixels)
        return;
    d->nullFlag = false;
    if (bottomUp)
        reverseImageY(d->pixels, d->height, d->bytesPerLine);
    switch (d->type) {
    case BILEVEL:
        expandBilevel(image);
        break;
    case CMAP:
        image.compactColorTable(!(keepColorMap || keepOriginalCmapFor(d->owner)), nullptr);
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
    const bool useMask = mask && !mask->isNull() && mask->depth() == 1 && mask->width() >= source.width() &&
                         mask->height() >= source.height();
    for (int y = 0; y < source.height(); ++y) {
        const uint8_t* s = source.scanLine(y);
        uint8_t* o = out.scanLine(y);
        const uchar* m = useMask ? mask->constScanLine(y) : nullptr;
        for (int x = 0; x < source.width(); ++x)
            o[x] = m && !((m[x >> 3] >> (x & 7)) & 1) ? 0 : map[s[x]];
    }
    return out;
}
