/*
 * Stores the bulk data of a layer change as a run of sections in one file: mask, outline points,
 * colour tables, layer pixels and main image pixels. The sections carry no tags or sizes, so only
 * the LayerUndoData record tells where one ends and the next begins. The writer, the reader and
 * the byte count therefore have to agree on the same conditions, and the first two on the same
 * order. Reading fills a Sections, from which the last two functions build the layer's image and
 * mask.
 */
#include "document/undo/LayerDataFile.h"

#include "document/Layer.h"
#include "document/UndoFiles.h"
#include "document/undo/UndoUnitUtil.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace layerfile {

bool takesSnapshot(int ctyp, UnRedoStack stack)
{
    switch (ctyp) {
    case ChangeLayerImage:
    case ResizeLayer:
    case FreeTransformLayer:
    case DeleteLayer:
    case MirrorLayerDiagonal0:
    case MirrorLayerDiagonal1:
    case MirrorLayerDiagonal2:
    case MirrorLayerDiagonal3:
    case CropToSelection:
    case RecropToSelection:
        return true;
    // Undoing a merge has to bring the layer's pixels back. The record on the redo stack needs
    // none, as redoMerge merges the layer that is in the document again.
    case MergeLayer:
        return stack == Undo;
    default:
        return false;
    }
}

// A layer-creation record carries the main image only as the opposite of an
// undone delete (see recordOppositeLayerData); its part is then absent
// (mainType 9) in every other creation record.
bool takesMainPart(int ctyp)
{
    return ctyp == DeleteLayer || ctyp == MergeLayer || ctyp == AddBorderFromSelection || ctyp == CreateLayer;
}

namespace {

int64_t maskBytes(const LayerUndoData &d)
{
    // Widened before multiplying, so a large mask does not overflow 32 bits.
    return d.useMask ? int64_t(d.maskBytesPerLine) * d.maskHeight : 0;
}

// Whether spare's pixel buffer can hold the snapshot: its bytes are exactly
// the snapshot's and no other handle shares it.
bool fitsSnapshot(const KanvoxImage &spare, const LayerUndoData &d)
{
    const KanvoxImageData *s = spare.isNull() ? nullptr : spare.data();
    return s && s->pixels && s->refCount == 1 && s->type == d.imageType && s->width == d.width &&
           s->height == d.height && s->bytesPerLine == d.imageBytesPerLine;
}

// A new image of the snapshot's type and size, or a null one when the record
// does not describe one. It takes spare's pixel buffer where that fits (a
// new image in every other respect); else spare is let go before a new
// buffer is made. Either way spare ends null.
KanvoxImage newSnapshotImage(const LayerUndoData &d, KanvoxImage &spare)
{
    KanvoxImage img;
    // A greyscale image is created with 8 bits and gets its type further down, since the depth
    // alone does not tell it from a colour-mapped one.
    const int depth = d.imageType == GREYSCALE ? 8 : d.imageDepth;
    if (d.width > 0 && d.height > 0 && fitsSnapshot(spare, d))
        img = undounit::imageOver(spare.data()->pixels, *spare.data());
    if (!img.isNull()) {
        KanvoxImageData *s = spare.data();
        // The new image uses this buffer now; spare must forget it before its handle goes, or both
        // would lay claim to the same pixels.
        s->pixels = nullptr;
        s->nullFlag = true;
        spare = KanvoxImage();
    } else {
        spare = KanvoxImage();
        if (d.width <= 0 || d.height <= 0 || !img.create(d.width, d.height, depth))
            return KanvoxImage();
    }
    if (d.imageType == GREYSCALE)
        img.data()->type = GREYSCALE;
    // The file's rows are read in one piece, so a row length other than the record's would shift
    // every row after the first. The null image sends readSections to its plain byte buffer.
    if (img.type() != d.imageType || img.bytesPerLine() != d.imageBytesPerLine)
        return KanvoxImage();
    return img;
}

} // namespace

bool readSections(UndoGzReader &f, const LayerUndoData &d, bool snapshot, bool colorsOnly, Sections &s)
{
    auto read = [&](std::vector<uint8_t> &v, int64_t n) {
        // Sizes come from the record and are checked before memory is taken: 1 << 34 bytes is 16
        // GiB.
        if (n < 0 || n > (int64_t(1) << 34))
            return false;
        v.resize(size_t(n));
        return n == 0 || f.readAll(v.data(), n);
    };
    auto readColors = [&](std::vector<QRgb> &v, int n) {
        if (n < 0 || n > 256)
            return false;
        v.resize(size_t(n));
        return n == 0 || f.readAll(v.data(), int64_t(n) * 4);
    };
    if (snapshot && d.useMask && !read(s.mask, maskBytes(d)))
        return false;
    if (snapshot && d.borderPointCount > 0) {
        if (d.borderPointCount > (1 << 26))
            return false;
        std::vector<int32_t> pts(size_t(d.borderPointCount) * 2);
        // Each point is two 32-bit values, x then y, so 3 points take 24 bytes.
        if (!f.readAll(pts.data(), int64_t(pts.size()) * 4))
            return false;
        s.border.resize(d.borderPointCount);
        for (int i = 0; i < d.borderPointCount; ++i)
            s.border[i] = QPoint(pts[size_t(2 * i)], pts[size_t(2 * i + 1)]);
    }
    if ((snapshot || colorsOnly) && !readColors(s.colors, d.numColors))
        return false;
    // With colorsOnly nothing past the layer's colour table is read.
    if (colorsOnly)
        return true;
    if (takesMainPart(d.ctyp) && !readColors(s.mainColors, d.mainNumColors))
        return false;
    if (snapshot) {
        const int64_t n = int64_t(d.imageBytesPerLine) * d.height;
        KanvoxImage img = newSnapshotImage(d, s.spare);
        if (!img.isNull() && img.data()->byteCount() == n) {
            if (!f.readAll(img.bits(), n))
                return false;
            s.image = img;
        } else if (!read(s.pixels, n)) {
            return false;
        }
    }
    if (takesMainPart(d.ctyp) && d.mainType != 9) {
        const int64_t n = int64_t(d.mainBytesPerLine) * d.mainPartHeight;
        if (n < 0 || n > (int64_t(1) << 34) || !s.mainPixels.allocate(size_t(n)))
            return false;
        if (n > 0 && !f.readAll(s.mainPixels.data(), n))
            return false;
    }
    return true;
}

// For example, a mask of 100 rows of 16 bytes (1600), 3 outline points (24), 100 image rows of 400
// bytes (40000) and 256 colours (1024) make 42648 bytes. Negative counts add nothing.
int64_t sectionBytes(const LayerUndoData &d, bool snapshot)
{
    int64_t n = 0;
    if (snapshot)
        n += maskBytes(d) + 8 * int64_t(std::max(0, d.borderPointCount)) + int64_t(d.imageBytesPerLine) * d.height;
    if (snapshot || d.ctyp == ChangeColorTable)
        n += 4 * int64_t(std::max(0, d.numColors));
    if (takesMainPart(d.ctyp))
        n += 4 * int64_t(std::max(0, d.mainNumColors)) + int64_t(d.mainBytesPerLine) * d.mainPartHeight;
    return n;
}

SectionSource sectionSource(const Layer &layer)
{
    return SectionSource{layer.mask, layer.freehandBorder, layer.origBuf};
}

// Writes the sections of a record file the record names (see readSections),
// in their order.
void writeSections(UndoRecordWriter &f, const SectionSource &layer, const LayerUndoData &d, bool snapshot,
                   const KanvoxImage &part)
{
    const KanvoxImage &orig = layer.orig;
    const int ctyp = d.ctyp;
    if (snapshot && d.useMask)
        for (int y = 0; y < layer.mask.height(); ++y)
            f.write(layer.mask.constScanLine(y), d.maskBytesPerLine);
    if (snapshot && d.borderPointCount > 0) {
        std::vector<int32_t> pts;
        for (const QPoint &p : layer.border) {
            pts.push_back(p.x());
            pts.push_back(p.y());
        }
        f.write(pts.data(), int64_t(pts.size()) * 4);
    }
    // A colour table change keeps the table without the pixels, so this condition is wider than
    // the snapshot's.
    if ((snapshot || ctyp == ChangeColorTable) && d.numColors > 0)
        f.write(orig.colorTable(), int64_t(d.numColors) * 4);
    if (takesMainPart(ctyp) && d.mainNumColors > 0)
        f.write(part.colorTable(), int64_t(d.mainNumColors) * 4);
    if (snapshot && !orig.isNull())
        f.writeHeld(orig.bits(), int64_t(d.imageBytesPerLine) * orig.height());
    if (takesMainPart(ctyp) && !part.isNull())
        f.writeHeld(part.bits(), int64_t(d.mainBytesPerLine) * part.height());
}

// The snapshot image, or a null one when the record does not describe one.
KanvoxImage imageFromSnapshot(const LayerUndoData &d, const Sections &s)
{
    KanvoxImage img = s.image;
    // Also null when the pixels went into s.pixels instead, even though the read succeeded.
    if (img.isNull())
        return KanvoxImage();
    // The sections hold no resolution; it comes from the record.
    img.setResolution(d.xres, d.yres);
    if (img.type() == CMAP)
        img.setColorTable(s.colors.data(), int(s.colors.size()));
    return img;
}

// Needs s.mask filled by readSections, which happens only for a snapshot whose record has useMask
// set; the copy below relies on maskBytesPerLine times maskHeight bytes being there.
QImage maskFromSnapshot(const LayerUndoData &d, const Sections &s)
{
    QImage mask(d.maskWidth, d.maskHeight, QImage::Format(d.maskFormat));
    if (mask.isNull())
        return mask;
    if (d.maskFormat == QImage::Format_MonoLSB || d.maskFormat == QImage::Format_Mono)
        mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const int rowBytes = std::min(mask.bytesPerLine(), d.maskBytesPerLine);
    // Rows longer than the image's cannot belong to this format and width. A 1-bit mask 33 pixels
    // wide has 8-byte rows in QImage, so recorded rows of 12 bytes are refused and every bit is
    // set to 1, while rows of 8 are copied one by one.
    if (mask.bytesPerLine() < d.maskBytesPerLine) {
        qWarning("Undo: mask data size does not match format and width -> ignore mask data");
        mask.fill(1);
        return mask;
    }
    for (int y = 0; y < mask.height(); ++y)
        std::memcpy(mask.scanLine(y), s.mask.data() + size_t(y) * size_t(d.maskBytesPerLine), size_t(rowBytes));
    return mask;
}

} // namespace layerfile
