// Documents and messages for the new-image, colour count and remap dialogs.
#pragma once

#include "image/KanvoxImage.h"

#include <QByteArray>
#include <initializer_list>
#include <QList>
#include <QPair>

class KanvoxDoc;
class Layer;

namespace dialogtest {

// The default settings, and every message the image dialogs show reads
// "M<number>"; true.
bool loadImageDialogMessages();
// Loads a message file named fileName, in a private folder, where text n
// of every listed number reads "M<n>".
void loadNumberedMessages(std::initializer_list<int> numbers, const char *fileName);

// The document's main layer becomes an indexed w x h image with a table of
// tableSize entries (entry i a distinct colour) whose pixels use the first
// `used` entries, pixel (x, y) holding (x + y * w) % used.
Layer *makeIndexedLayer(KanvoxDoc &doc, int w, int h, int tableSize, int used);
// A 24-bit (or 32-bit) gradient of many colours.
Layer *makeTrueColourLayer(KanvoxDoc &doc, int w, int h, int depth);
// Pixel rows, colour table and type of an image, for exact comparisons.
QByteArray imageBytes(const KanvoxImage &image);

// Records every protectLayerSig and every putUndoStackSig with the
// committed image of the current layer at the time of the undo record.
struct DocWatch {
    explicit DocWatch(KanvoxDoc &doc);
    QList<QPair<bool, bool>> protect;
    QList<int> undoTypes;
    QList<QByteArray> committedAtUndo;
};

} // namespace dialogtest
