// Opening PDF documents through the reader module, loaded on first use.
#include "mainwindow/VectorImport.h"

#include "mainwindow/ReaderModule.h"
#include "mainwindow/pdf/PdfReaderApi.h"

#include <QFile>

#include <cmath>

namespace vectorimport {

namespace {

// Built on the first call and shared by setPdfReaderFolders and open, so folders set before the
// first document decide where the reader is looked for. Building it loads nothing; the first
// table() does.
ReaderModule& module()
{
    static ReaderModule m(DSN_PDF_READER_FILE, DSN_PDF_READER_ENTRY, DSN_PDF_READER_VERSION);
    return m;
}

} // namespace

void setPdfReaderFolders(const QStringList& folders)
{
    module().setFolders(folders);
}

// The table pointer outlives a later setPdfReaderFolders: that makes the module forget its table
// but does not unload the library behind it.
PdfDocument::~PdfDocument()
{
    reader->close(handle);
}

// Null has two meanings, told apart by *readerError: with a text the module could not be used,
// empty the reader ran but gave no handle for this document. The callers pass captureless lambdas,
// which convert to the plain function pointer, and hand their argument through what.
std::unique_ptr<PdfDocument> PdfDocument::open(QString* readerError, void* (*how)(const DsnPdfReader&, const void*),
                                               const void* what)
{
    if (readerError)
        readerError->clear();
    const DsnPdfReader* reader = module().table<DsnPdfReader>(readerError);
    if (!reader)
        return nullptr;
    void* handle = how(*reader, what);
    return handle ? std::unique_ptr<PdfDocument>(new PdfDocument(reader, handle)) : nullptr;
}

std::unique_ptr<PdfDocument> PdfDocument::openFile(const QString& path, QString* readerError)
{
    const QByteArray name = QFile::encodeName(path);
    return open(
        readerError,
        [](const DsnPdfReader& reader, const void* what) {
            return reader.openFile(static_cast<const QByteArray*>(what)->constData());
        },
        &name);
}

std::unique_ptr<PdfDocument> PdfDocument::openData(const QByteArray& bytes, QString* readerError)
{
    return open(
        readerError,
        [](const DsnPdfReader& reader, const void* what) {
            const auto* data = static_cast<const QByteArray*>(what);
            return reader.openData(data->constData(), data->size());
        },
        &bytes);
}

int PdfDocument::pageCount() const
{
    return reader->pageCount(handle);
}

QSizeF PdfDocument::pageSizeF(int page) const
{
    double width = 0, height = 0;
    // The default QSizeF is invalid (-1 x -1), which is how renderPdfPage recognises a page
    // without a size.
    if (!reader->pageSize(handle, page, &width, &height))
        return QSizeF();
    return QSizeF(width, height);
}

QImage PdfDocument::renderUnchecked(int page, double xDpi, double yDpi) const
{
    QImage image;
    reader->render(handle, page, xDpi, yDpi, &image);
    return image;
}

QImage renderPdfPage(const PdfDocument& document, int page, double xDpi, double yDpi)
{
    // Written as negations so that NaN is refused along with zero and negative values.
    if (!(xDpi > 0) || !(yDpi > 0))
        return QImage();
    const QSizeF points = document.pageSizeF(page);
    if (!points.isValid())
        return QImage();
    // A point is 1/72 inch, and a part of a pixel counts as a whole one: 595 points at 300 dpi are
    // 2479.17, so 2480 pixels.
    const double w = std::ceil(points.width() * xDpi / 72.0);
    const double h = std::ceil(points.height() * yDpi / 72.0);
    // The limits are tested on the doubles first, because converting a NaN or a value too large
    // for qint64 is undefined.
    if (!(w >= 1 && h >= 1 && w <= maxPageSide && h <= maxPageSide) || !pageSizeAllowed(qint64(w), qint64(h)))
        return QImage();
    return document.renderUnchecked(page, xDpi, yDpi);
}

} // namespace vectorimport
