// Pieces of the vector import that work without a window.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class QSvgRenderer;
struct DsnPdfReader;

namespace vectorimport {

constexpr int maxPageSide = 262140;
constexpr qint64 maxSvgzText = qint64(256) << 20;

// A page of width x height 32-bit pixels can be made.
bool pageSizeAllowed(qint64 width, qint64 height);
// Unpacks a gzip stream; false (text empty) when it is damaged, cut short
// or would unpack to more than limit bytes.
bool inflateSvgz(const QByteArray& packed, QByteArray& text, qint64 limit = maxSvgzText);
// The drawing stretched over a page of the opaque background colour;
// null when the page is too large.
QImage renderSvgPage(QSvgRenderer& renderer, int width, int height, QRgb background);

// A PDF document read by the PDF reader module, which is loaded on the
// first open.
class PdfDocument {
public:
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Null when the file is damaged, locked or has no pages, or when the
    // reader module cannot be loaded: then *readerError (when given) says
    // why, otherwise it is left empty.
    static std::unique_ptr<PdfDocument> openFile(const QString& path, QString* readerError = nullptr);
    static std::unique_ptr<PdfDocument> openData(const QByteArray& bytes, QString* readerError = nullptr);

    int pageCount() const;
    // In points; invalid when the page cannot be read.
    QSizeF pageSizeF(int page) const;
    // The whole page at the resolution; null when unreadable.
    QImage renderUnchecked(int page, double xDpi, double yDpi) const;

private:
    PdfDocument(const DsnPdfReader* reader, void* handle) : reader(reader), handle(handle) {}
    // Loads the reader, then opens through it what how is given.
    static std::unique_ptr<PdfDocument> open(QString* readerError, void* (*how)(const DsnPdfReader&, const void*),
                                             const void* what);
    const DsnPdfReader* reader;
    void* handle;
};

// The folders the reader module is looked for in, for the opens that
// follow; an empty list gives back the program's own folders.
void setPdfReaderFolders(const QStringList& folders);

// The whole page at the resolution; null when it is too large or unreadable.
QImage renderPdfPage(const PdfDocument& document, int page, double xDpi, double yDpi);

} // namespace vectorimport
