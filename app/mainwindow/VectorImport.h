// Pieces of the vector import that work without a window.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

struct DsnPdfReader;
struct DsnSvgReader;

namespace vectorimport {

constexpr int maxPageSide = 262140;
// The largest SVG or SVGZ file read.
constexpr qint64 maxSvgFile = qint64(256) << 20;

// A page of width x height 32-bit pixels can be made.
bool pageSizeAllowed(qint64 width, qint64 height);

// An SVG drawing, plain or compressed, read by the SVG reader module,
// which is loaded on the first open.
class SvgDocument {
public:
    ~SvgDocument();
    SvgDocument(const SvgDocument&) = delete;
    SvgDocument& operator=(const SvgDocument&) = delete;

    // Null when the file cannot be read, is damaged or cut short, has no
    // size or draws nothing, or when the reader module cannot be loaded:
    // then *readerError (when given) says why, otherwise it is left empty.
    static std::unique_ptr<SvgDocument> openFile(const QString& path, QString* readerError = nullptr);
    static std::unique_ptr<SvgDocument> openData(const QByteArray& bytes, QString* readerError = nullptr);

    // The drawing's own size in pixels, mm, cm, in and pt at 96 pixels per
    // inch, rounded; each side within 1 and maxPageSide.
    QSize defaultSize() const { return size; }
    // The drawing, its own size stretched to width x height, over a page
    // of the background colour (transparent stays transparent); null when
    // the page is too large or the drawing fails.
    QImage render(int width, int height, QRgb background) const;

private:
    SvgDocument(const DsnSvgReader* reader, void* handle, QSize size) : reader(reader), handle(handle), size(size) {}
    static std::unique_ptr<SvgDocument> open(const QByteArray& bytes, const QByteArray& basePath,
                                             QString* readerError);
    const DsnSvgReader* reader;
    void* handle;
    QSize size;
};

// The folders the SVG reader module is looked for in, for the opens that
// follow; an empty list gives back the program's own folders.
void setSvgReaderFolders(const QStringList& folders);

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
