// The PDF reader module: documents read and pages drawn by Poppler.
#include "PdfReaderApi.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <poppler-qt5.h>

#include <memory>
#include <vector>

namespace {

struct Document {
    // Declared first so that it is destroyed last, after the pages made from it.
    std::unique_ptr<Poppler::Document> pdf;
    // made on first use; null once a page failed
    std::vector<std::unique_ptr<Poppler::Page>> pages;
    std::vector<bool> tried;

    // The page stays owned by the document. The attempt is marked before it is made, so a page
    // that fails gives null from then on without being read again.
    Poppler::Page* page(int number)
    {
        if (number < 0 || number >= int(pages.size()))
            return nullptr;
        const size_t at = size_t(number);
        if (!tried[at]) {
            tried[at] = true;
            pages[at].reset(pdf->page(number));
        }
        return pages[at].get();
    }
};

// Takes ownership at once, so a document refused here is freed on return. Both page vectors get
// one entry per page, which is what page() relies on for its range check.
void* adopt(Poppler::Document* loaded)
{
    std::unique_ptr<Poppler::Document> pdf(loaded);
    if (!pdf || pdf->isLocked() || pdf->numPages() < 1)
        return nullptr;
    // smooth edges of shapes and text, as the library's own page renderer
    // draws them by default
    pdf->setRenderHint(Poppler::Document::Antialiasing, true);
    pdf->setRenderHint(Poppler::Document::TextAntialiasing, true);
    auto* document = new Document;
    const size_t count = size_t(pdf->numPages());
    document->pages.resize(count);
    document->tried.assign(count, false);
    document->pdf = std::move(pdf);
    return document;
}

void* openFile(const char* path)
{
    if (!path)
        return nullptr;
    return adopt(Poppler::Document::load(QString::fromLocal8Bit(path), QByteArray(), QByteArray()));
}

void* openData(const char* bytes, int size)
{
    // A negative size must not get through: QByteArray would then measure the bytes itself up to
    // the first zero. The array copies the bytes, so the caller's buffer is not needed for later
    // pages.
    if (!bytes || size < 0)
        return nullptr;
    return adopt(Poppler::Document::loadFromData(QByteArray(bytes, size)));
}

void closeDocument(void* document)
{
    delete static_cast<Document*>(document);
}

int pageCount(void* document)
{
    return document ? int(static_cast<Document*>(document)->pages.size()) : 0;
}

int pageSize(void* document, int number, double* width, double* height)
{
    Poppler::Page* page = document ? static_cast<Document*>(document)->page(number) : nullptr;
    // On failure the caller's width and height stay as they were.
    if (!page || !width || !height)
        return 0;
    const QSizeF points = page->pageSizeF();
    *width = points.width();
    *height = points.height();
    return 1;
}

void render(void* document, int number, double xDpi, double yDpi, QImage* image)
{
    // The image is cleared first, so a missing document or page leaves it null. The four -1 values
    // ask for the whole page.
    if (!image)
        return;
    *image = QImage();
    Poppler::Page* page = document ? static_cast<Document*>(document)->page(number) : nullptr;
    if (page)
        *image = page->renderToImage(xDpi, yDpi, -1, -1, -1, -1, Poppler::Page::Rotate0);
}

// Filled by position, so the order must follow the fields of DsnPdfReader.
const DsnPdfReader reader = {DSN_PDF_READER_VERSION, openFile, openData, closeDocument, pageCount, pageSize, render};

} // namespace

// The C linkage keeps the name unmangled and the visibility exports it; it must stay equal to
// DSN_PDF_READER_ENTRY.
extern "C" __attribute__((visibility("default"))) const DsnPdfReader* dessinova_pdf_reader(void)
{
    return &reader;
}
