// QImage helpers for 1-bit masks (MonoLSB with the black/white table) and
// 8-bit alpha masks, plus a few small path and array helpers.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <ostream>

class KanvoxImage;

// Colour table of every mask made here: index 0 black, index 1 white.
extern const QRgb kMonoMaskColors[2];

// The set pixels of a 1-bit mask (either bit order) as a region, one
// rectangle per run, moved by (dx, dy).
QRegion regionOfMask(const QImage &mask, int dx, int dy);

// At least 1 x 1; contents not cleared.
QImage newMonoMask(int width, int height);
QImage newQImage(int width, int height, QImage::Format format);
QImage *newMonoMaskOnHeap(int width, int height);
// The ellipse inscribed in a width x height rectangle as a 1-bit mask: the
// pixels whose centres lie inside it, and the middle row and column (two
// each on even sides), so that the shape is symmetric about both axes and
// spans the rectangle's width and height even when it is very thin. Null
// when the mask cannot be allocated.
QImage inscribedEllipseMask(int width, int height);
QImage *newQImageOnHeap(int width, int height, QImage::Format format);
// An image over a new buffer of height x bytesPerLine bytes that frees it
// when its last copy goes.
QImage newQImageWithBuffer(int width, int height, QImage::Format format, int bytesPerLine);
QImage deepCopyQImage(const QImage &img);
QImage copyQImageRect(const QImage &img, const QRect &rect);
QImage copyQImage(const QImage &img, bool deep);
QImage shareQImage(const QImage &img);

// The mask cropped to its set pixels; an empty mask gives (0, 0, -1, -1)
// and a copy of the whole mask. Unsupported images come back shared and
// leave rect untouched.
QImage maskBoundingRect(const QImage &mask, QRect &rect);
// ORs a rectangle of src into dst; with skip, pixels whose colour index in
// the indexed image has a non-zero flag are left alone.
void orMaskRect(QImage &dst, int dx, int dy, const QImage &src, int sx, int sy, int w, int h, bool skip,
                const KanvoxImage *image, const uint8_t *flags);
void unionMaskRect(QImage &a, const QImage &b, const QRect &rect);
void intersectMaskRect(QImage &a, const QImage &b, const QRect &rect);
QImage maskOfPixelsNotColor(const KanvoxImage &image, QRgb colour);
QImage create1BitMaskFromAlpha(const QImage &alpha, int threshold);
// Set where an RGBA pixel's alpha is not 0; all set for other types.
QImage alphaMaskOfImage(const KanvoxImage &image);
QImage invertedMonoMask(const QImage &mask);
QImage scaleMaskByPositionTables(int firstCol, int firstRow, const QImage &mask, const QRect &area,
                                 const int *colPos, const int *rowPos, int &outX, int &outY, int &width,
                                 int &height);
QImage padToAspect(const QImage &img, double ratio, uint fill);
QImage padToAspectArgb(const QImage &img, double ratio);

std::ostream &printQImage(std::ostream &os, const QImage &img);
std::ostream &printQImageRawData(std::ostream &os, const QImage &img);

bool isBrushFilePath(const QString &path);
QString directoryOfPath(const QString &path);
bool allValuesContained(const int *a, int na, const int *b, int nb);
