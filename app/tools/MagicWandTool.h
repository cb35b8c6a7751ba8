// The magic wand: a click selects the pixels of a colour close to the one
// under it, connected (a scan-line seed fill) or anywhere in the layer, as a
// new selection layer or combined with the current selection. With a
// selection made, presses move it and a release hands over to the layer
// move tool. MagicToolProp is its option panel.
#pragma once

#include "tools/SelectToolBase.h"
#include "tools/MagicToolProp.h"

#include <QCursor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

class DrawOpSet;
class KanvoxDoc;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QSpinBox;
class QVBoxLayout;

// One row segment of the seed fill: row y, columns xl..xr, direction dy.
struct WandSegment {
    int32_t y, xl, xr, dy;
};

class MagicWandTool : public SelectToolBase {
    Q_OBJECT
public:
    // drawOpSet and doc must not be null (std::invalid_argument).
    MagicWandTool(ToolWindow *app, DrawOpSet *drawOpSet, KanvoxDoc *doc, int kind, PropObject *props);

    KanvoxDoc *doc;
    DrawOpSet *drawOpSet;
    // Visit and result bits over the source layer's rectangle, MonoLSB;
    // null between fills.
    QImage mask;
    bool floatingLayerCurrent = false;
    bool leftPressed = false;
    bool rightPressed = false;
    bool wholeImage = false;
    int moveMode = 0;
    int lastX = 0, lastY = 0;
    QCursor moveCursor{Qt::SizeAllCursor};
    QCursor currentCursor;
    QCursor plainCursor;
    MagicToolProp *panel = nullptr;
    // The layer the press put into the window's selection set.
    Layer *layerInSelectionSet = nullptr;
    std::vector<WandSegment> stack;
    // A selection whose box has this many pixels is made under the wait
    // cursor, and one whose outline has this many segments is painted
    // under it.
    int64_t waitCursorPixels = int64_t(1) << 22;
    int waitCursorSegments = 50000;
    // Pixels the seed fill tested one by one (not eight at once).
    int64_t pixelTests = 0;
    // Tile look-ups the fills made on a tiled layer.
    int64_t tileLookups = 0;
    // Colour tests the fills made on a tiled layer's image pixels.
    int64_t colourTests = 0;

    void updateLayerState();
    void updateCursor(bool modifiers, int x, int y);
    // (x, y) in main-layer coordinates; c the combine mode.
    void selectAt(int x, int y, int c);
    // Both answer a rectangle relative to L's rectangle (empty: nothing).
    QRect seedFill(int lx, int ly, Layer *L, const QRect &R, const KanvoxImage &img);
    QRect selectByColorInLayer(int lx, int ly, Layer *L, const QRect &R, const KanvoxImage &img);
    // (x, y) relative to L's rectangle; T the summed channel tolerance,
    // a < 0 ignores alpha, borderIndex >= 0 the index mode.
    bool isFillCandidate(Layer *L, int x, int y, int r, int g, int b, int a, int T, int borderIndex,
                         const KanvoxImage &img);
    void markPixel(Layer *L, int x, int y);

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void keyPressed(QKeyEvent *e, KanvoxQPainter *painter) override;
    void keyReleased(QKeyEvent *e, KanvoxQPainter *painter) override;
    void onActivate() override;
    void onDeactivate() override;

signals:
    void closeSig(ToolBase *tool);

public slots:
    void layerChangedSlot(Layer *layer);
    void enableSelectByColor(bool on) { wholeImage = on; }

private:
    struct Reference;
    bool reference(int lx, int ly, Layer *L, const QRect &R, const KanvoxImage &img, bool indexMode, Reference &ref);
    // eight(x, y): whether the pixels x..x + 7 of row y (x a multiple of 8)
    // all pass test's colour test; where their mask byte is clear they
    // are then taken at once.
    // wide(x, y): the same for the pixels x..x + 63 (x a multiple of 64).
    template <class Test, class Eight, class Wide>
    QRect runSeedFill(int lx, int ly, int W, int H, int e, Test &&test, Eight &&eight, Wide &&wide);
};
