// The file of a layer-data record: which sections a change keeps, and
// their writing and reading back.
#pragma once

#include "document/undo/LayerDataUnit.h"
#include "image/KanvoxImage.h"

#include <QImage>
#include <QPolygon>

#include "document/UndoFiles.h"

#include <vector>

namespace layerfile {

// The record of a change of type ctyp keeps the layer's image.
bool takesSnapshot(int ctyp, UnRedoStack stack);
// ... and the main image under the layer (or all of it).
bool takesMainPart(int ctyp);

// The sections of a record file, each checked against the sizes the
// record names.
struct Sections {
    std::vector<uint8_t> mask;
    QPolygon border;
    std::vector<QRgb> colors;
    std::vector<QRgb> mainColors;
    std::vector<uint8_t> pixels; // only when they fit no new image
    KanvoxImage image;           // the snapshot's pixels, read straight in
    // A buffer the snapshot may be read into (given up by the layer the
    // snapshot replaces); it ends null.
    KanvoxImage spare;
    UndoReadBuffer mainPixels;
};

// A missing byte fails the whole read.
bool readSections(UndoGzReader &f, const LayerUndoData &d, bool snapshot, bool colorsOnly, Sections &s);
// The bytes writeSections writes.
int64_t sectionBytes(const LayerUndoData &d, bool snapshot);
// Writes the sections the record names, in their order; part is the main
// image the record keeps. The image bytes are compressed where they lie:
// they stay as they are until f is closed. Failures show at f's close().
void writeSections(UndoRecordWriter &f, const Layer &layer, const LayerUndoData &d, bool snapshot, const KanvoxImage &part);

// The snapshot image, or a null one when the record does not describe one.
KanvoxImage imageFromSnapshot(const LayerUndoData &d, const Sections &s);
QImage maskFromSnapshot(const LayerUndoData &d, const Sections &s);

} // namespace layerfile
