// A document with its undo store and fakes of the window's parts.
#pragma once

#include "document/DocumentUndoOps.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "window_double.h"

#include <QObject>

#include <string>
#include <vector>

namespace undotest {

void ensureApp();

class Panel : public UndoColorPanel {
public:
    QRgb colours[256] = {};
    int pos = -1;
    QRgb colorAt(int i) override { return colours[i & 255]; }
    void setColorPos(int i) override { pos = i; }
    void setColorWithoutUndo(QRgb c) override
    {
        if (pos >= 0 && pos < 256)
            colours[pos] = c;
    }
};

class Tools : public UndoToolsCtrl {
public:
    std::shared_ptr<UnredoToolState> current;
    std::vector<std::string> restored;
    bool isCurrentToolState(const std::shared_ptr<UnredoToolState> &s) override { return s && s == current; }
    std::shared_ptr<UnredoToolState> saveCurrentToolState() override { return current; }
    void restoreToolState(const std::shared_ptr<UnredoToolState> &s, int stack) override
    {
        if (s)
            restored.push_back(stack == 0 ? "undo" : "redo");
    }
};

class Ops : public UndoDocumentOps {
public:
    std::vector<std::string> calls;
    void mirrorX() override { calls.push_back("mirrorX"); }
    void rotateQuarter(int d) override { calls.push_back("rotate " + std::to_string(d)); }
    void colorOp(int code) override { calls.push_back("colorOp " + std::to_string(code)); }
    void applyLayerFilter(int what, int, int, int, int, int) override { calls.push_back("filter " + std::to_string(what)); }
    void mergeCurrentLayerIntoMain(int mode) override { calls.push_back("merge " + std::to_string(mode)); }
};

// The store is built before the document's first layer, so the first
// newDocSig turns recording on.
// With realOps the store replays the document's own operations, else it
// logs them in ops.
struct Fixture {
    explicit Fixture(int w = 24, int h = 16, int depth = 8, bool realOps = false);
    Panel panel;
    testsupport::TestWindow window; // the transparency mode 2
    Tools tools;
    Ops ops;
    // The window's document: a merge asks the window for its transparency
    // mode as the merge's record does.
    KanvoxDoc doc;
    DocumentUndoOps docOps{&doc};
    KanvoxUnRedo store;
    std::vector<std::string> events;

    Layer *addLayer(const KanvoxImage &img, int x, int y); // announced as CreateLayer
    QString undoFile(int n) const { return store.tmpPath + "/undo" + QString::number(n); }
};

std::vector<uint8_t> gunzipFile(const QString &path);
// Everything of a document an undo restores: layers with identity, place,
// images, colour tables, masks, marks and tiling.
std::string documentSnapshot(const KanvoxDoc &doc);
std::vector<uint8_t> imageBytes(const KanvoxImage &img);

// Sets the pixel's coverage bit in a 1-bit canvas image.
void setCanvasBit(DrawingCanvas &c, int x, int y);

// Smooth gradients with a little noise over an RGB layer, committed.
void paintPhoto(Layer &l);
// A floating layer over the whole picture, cut as the Cut command does: the
// layer's record, the main image's record, their group, the fill, the delete.
void cutWholePicture(Fixture &f);

} // namespace undotest
