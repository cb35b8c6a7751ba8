// Undo record files read back. The first byte picks the record, the next
// four its area and flags, the rest is the file. Whatever the file holds,
// the restore must stay inside the images and leave the document whole.
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/UndoFiles.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Has the store make an undo record for a small two-layer document, overwrites that record's file
// with the input's bytes, then runs one undo and one redo. The document is checked after each of
// the two steps, and a broken one aborts the run. Panel gives the store a colour panel whose calls
// have no effect.
struct Panel : UndoColorPanel {
    QRgb colorAt(int) override { return 0; }
    void setColorPos(int) override {}
    void setColorWithoutUndo(QRgb) override {}
};

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    // QGuiApplication keeps references to argc and argv, so they are static and outlive this call,
    // as the application does.
    static int argc = 1;
    static char arg0[] = "fuzz_undo_files";
    static char *argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
}

void replaceFile(const QString &name, const uint8_t *data, size_t size)
{
    // Plain bytes: the gzip reader takes a file without gzip header as is.
    FILE *f = std::fopen(localPath(name).c_str(), "wb");
    // Going on would leave the store's own record in place, and the input would not be tested.
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_undo_files: %s\n", what);
        std::abort();
    }
}

void checkDocument(const KanvoxDoc &doc)
{
    check(doc.count >= 1 && doc.count <= KanvoxDoc::maxLayers, "layer count");
    for (int i = 0; i < doc.count; ++i) {
        const Layer *l = doc.layers[i];
        check(l && !l->imageBuf.isNull() && !l->origBuf.isNull(), "layer without image");
    }
}

const LayerChangeType kLayerTypes[] = {ChangeLayerImage, ResizeLayer, DeleteLayer, ChangeColorTable,
                                       MirrorLayerDiagonal0, MoveLayer};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    ensureApp();
    Panel panel;
    KanvoxDoc doc;
    KanvoxUnRedo store(nullptr, &doc, nullptr, &panel);
    if (!store.tmpDirValid)
        return 0;
    doc.newDoc(16, 12, 8, qRgb(1, 2, 3), 8);
    KanvoxImage img;
    // Bit 0 picks the depth and bit 1 the mask below; a draw takes its target and record flags
    // from the remaining bits of the same byte.
    img.create(6, 5, (data[4] & 1) ? 32 : 24);
    img.fill(0x445566);
    QImage mask(6, 5, QImage::Format_MonoLSB);
    mask.fill(1);
    if (!doc.createNewLayer(img, (data[4] & 2) ? &mask : nullptr, 3, 2))
        return 0;
    Layer *layer = doc.currentLayer();
    const uint8_t *file = data + 5;
    const size_t fileSize = size - 5;

    switch (data[0] % 3) {
    case 0: { // a draw
        Layer *target = (data[4] & 4) ? doc.mainLayer : layer;
        const int x = data[1] % 8, y = data[2] % 8;
        // The origin is 0 to 7 and each side 1 to 8: data[3] = 0x35 gives 1 + 5 = 6 wide and 1 + 3
        // = 4 high. The area can reach past the 6 x 5 layer.
        const QRect r(x, y, 1 + data[3] % 8, 1 + (data[3] >> 4) % 8);
        store.putImageData(r, r, nullptr, nullptr, nullptr, false, target, true);
        if (store.undoStack.empty())
            return 0;
        auto *d = store.undoStack.front()->as<UnRedoImageData>();
        // These fields of the record in memory come from the input too, so they need not agree
        // with what the file holds.
        d->hasCumulativeCanvas = data[4] & 8;
        d->canvasSpansWritten = data[4] & 16;
        d->hasOldCumulativeCanvas = data[4] & 32;
        d->layerHadCumulativeCanvas = data[4] & 64;
        d->oversampling = 1 + (data[4] >> 7);
        replaceFile(d->fileName, file, fileSize);
        break;
    }
    case 1: { // a whole-layer change
        const LayerChangeType t = kLayerTypes[data[1] % (sizeof kLayerTypes / sizeof kLayerTypes[0])];
        doc.putUndoStack(t);
        if (store.undoStack.empty())
            return 0;
        // The record is put while the layer still exists; only then is the layer removed, so that
        // the undo meets a document without it. The other types are recorded but not carried out.
        if (t == DeleteLayer)
            doc.deleteLayer(doc.currentIndex);
        replaceFile(store.undoStack.back()->as<LayerUndoData>()->fileName, file, fileSize);
        break;
    }
    default: // removed rows or columns
        store.putInsRemData(data[1] & 1, data[2] % 6, 1 + data[3] % 3, false);
        if (store.undoStack.empty())
            return 0;
        replaceFile(store.undoStack.back()->as<InsRemUndoData>()->fileName, file, fileSize);
        break;
    }
    store.undoStep();
    checkDocument(doc);
    store.redoStep();
    checkDocument(doc);
    return 0;
}
