// Pieces of the vector import that work without a window.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

class QSvgRenderer;
namespace Poppler {
class Page;
}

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
// The whole page at the resolution; null when it is too large.
QImage renderPdfPage(Poppler::Page* page, double xDpi, double yDpi);

} // namespace vectorimport
