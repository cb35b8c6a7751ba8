// Opening SVG drawings through the reader module, loaded on first use.
#include "mainwindow/VectorImport.h"

#include "mainwindow/ReaderModule.h"
#include "mainwindow/svg/SvgReaderApi.h"

#include <QFile>

#include <cmath>

namespace vectorimport {

namespace {

// The module object is built on the first call and then shared by every open, so the folders given
// to setSvgReaderFolders and the calls that fetch the table meet in one object.
ReaderModule& module()
{
    static ReaderModule m(DSN_SVG_READER_FILE, DSN_SVG_READER_ENTRY, DSN_SVG_READER_VERSION);
    return m;
}

// A side the reader gave, rounded to whole pixels within the page limits;
// 0 when it is no size at all.
int side(double v)
{
    // NaN and the infinities fail the first test; 0.5 is the smallest side that still rounds to
    // one pixel, so 0.4 gives 0 and the open is refused.
    if (!std::isfinite(v) || v < 0.5)
        return 0;
    // The limit is tested on the double, before the cast, because converting a value beyond int's
    // range is undefined. 12.5 becomes 13.
    return v >= maxPageSide ? maxPageSide : int(std::floor(v + 0.5));
}

} // namespace

void setSvgReaderFolders(const QStringList& folders)
{
    module().setFolders(folders);
}

SvgDocument::~SvgDocument()
{
    reader->close(handle);
}

std::unique_ptr<SvgDocument> SvgDocument::open(const QByteArray& bytes, const QByteArray& basePath,
                                               QString* readerError)
{
    if (readerError)
        readerError->clear();
    const DsnSvgReader* reader = module().table<DsnSvgReader>(readerError);
    if (!reader || bytes.isEmpty())
        return nullptr;
    void* handle = reader->open(bytes.constData(), bytes.size(), basePath.isEmpty() ? nullptr : basePath.constData());
    if (!handle)
        return nullptr;
    double w = 0, h = 0;
    const QSize size = reader->size(handle, &w, &h) ? QSize(side(w), side(h)) : QSize();
    // No SvgDocument owns the handle yet, so this path has to close it itself; after the return
    // below the destructor does.
    if (size.width() < 1 || size.height() < 1) {
        reader->close(handle);
        return nullptr;
    }
    return std::unique_ptr<SvgDocument>(new SvgDocument(reader, handle, size));
}

std::unique_ptr<SvgDocument> SvgDocument::openFile(const QString& path, QString* readerError)
{
    QFile file(path);
    QByteArray bytes;
    // One byte more than the limit is asked for, so a file that grew after the size test shows up
    // as too long. A failed open leaves bytes empty, and open() then returns null, but only after
    // it has tried the module and filled readerError.
    if (file.open(QIODevice::ReadOnly) && file.size() <= maxSvgFile)
        bytes = file.read(maxSvgFile + 1);
    if (bytes.size() > maxSvgFile)
        bytes.clear(); // grew while read
    return open(bytes, QFile::encodeName(path), readerError);
}

std::unique_ptr<SvgDocument> SvgDocument::openData(const QByteArray& bytes, QString* readerError)
{
    return open(bytes, QByteArray(), readerError);
}

QImage SvgDocument::render(int width, int height, QRgb background) const
{
    if (!pageSizeAllowed(width, height))
        return QImage();
    QImage page(width, height, QImage::Format_ARGB32_Premultiplied);
    if (page.isNull())
        return page;
    // The page format stores colours multiplied by their alpha, so the background must be
    // converted before it fills the page.
    page.fill(qPremultiply(background));
    if (!reader->render(handle, page.bits(), width, height, page.bytesPerLine()))
        return QImage();
    return page;
}

} // namespace vectorimport
