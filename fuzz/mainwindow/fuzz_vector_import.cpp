// Outside files through the vector import's readers and the recent menus'
// thumbnail decoder. The first byte picks the reader: 0 SVG text, 1 gzip'd
// SVG (both read by the SVG reader, which unpacks by itself), 2 PDF, 3 an
// icon record (type, width, height, colour count, the colour map when the
// bytes hold it whole, then the packed rows). Pages are rendered at most
// 200 x 200 pixels; whatever the bytes, a drawing has a size within the
// page limits, and a page or a thumbnail has the size it was asked for or
// is null.
#include "mainwindow/RecentFiles.h"
#include "mainwindow/VectorImport.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kMaxSide = 200;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_vector_import: %s\n", what);
        std::abort();
    }
}

void application()
{
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char arg0[] = "fuzz_vector_import";
        static char* argv[] = {arg0, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

void renderSvg(const QByteArray& bytes)
{
    QString readerError;
    const std::unique_ptr<vectorimport::SvgDocument> drawing =
        vectorimport::SvgDocument::openData(bytes, &readerError);
    check(readerError.isEmpty(), "the SVG reader could not be loaded");
    if (!drawing)
        return;
    const QSize size = drawing->defaultSize();
    check(size.width() >= 1 && size.height() >= 1 && size.width() <= vectorimport::maxPageSide &&
              size.height() <= vectorimport::maxPageSide,
          "SVG size beyond the page limits");
    const int w = std::min(size.width(), kMaxSide), h = std::min(size.height(), kMaxSide);
    const QImage page = drawing->render(w, h, 0xffffffff);
    check(page.isNull() || page.size() == QSize(w, h), "SVG page of another size");
}

void renderPdf(const QByteArray& bytes)
{
    QString readerError;
    const std::unique_ptr<vectorimport::PdfDocument> document =
        vectorimport::PdfDocument::openData(bytes, &readerError);
    check(readerError.isEmpty(), "the PDF reader could not be loaded");
    if (!document)
        return;
    const int pages = std::min(document->pageCount(), 3);
    for (int i = 0; i < pages; i++) {
        const QSizeF points = document->pageSizeF(i);
        if (!points.isValid())
            continue;
        const double side = std::max(points.width(), points.height());
        // the resolution that keeps the page within the cap
        const double dpi = side > 0 && side < 1e9 ? std::min(72.0, kMaxSide * 72.0 / side) : 72.0;
        const QImage image = vectorimport::renderPdfPage(*document, i, dpi, dpi);
        check(image.isNull() || (image.width() <= kMaxSide + 1 && image.height() <= kMaxSide + 1),
              "PDF page beyond the cap");
    }
}

void decodeIcon(const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    const int type = data[0], width = data[1], height = data[2], count = data[3];
    const size_t mapBytes = 3 * size_t(count == 0 ? 256 : count);
    const bool haveMap = size - 4 >= mapBytes;
    const uint8_t* map = haveMap ? data + 4 : nullptr;
    const size_t at = haveMap ? 4 + mapBytes : 4;
    // the record's length field is 16 bits
    const int length = int(std::min<size_t>(size - at, 0xffff));
    const QImage icon = recentfiles::iconThumbnail(type, width, height, data + at, length, map, count);
    check(icon.isNull() || (icon.size() == QSize(width, height) && icon.format() == QImage::Format_ARGB32),
          "thumbnail of another size");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    application();
    const QByteArray payload(reinterpret_cast<const char*>(data + 1), int(size - 1));
    switch (data[0] % 4) {
    case 0:
    case 1:
        renderSvg(payload);
        break;
    case 2:
        renderPdf(payload);
        break;
    default:
        decodeIcon(data + 1, size - 1);
        break;
    }
    return 0;
}
