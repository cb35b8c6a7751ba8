// The tool controller of a window: owns the current tool, receives the
// view's mouse, key, enter/leave and paint signals, coalesces moves,
// reports the pointer's pixel and colour, pans, scrolls, picks colours
// with Shift and hands every event to the current tool with a painter on
// the current layer's drawing canvas.
#pragma once

#include "document/UndoHost.h"
#include "raster/PenShape.h"
#include "view/KanvoxView.h"

#include <QBrush>
#include <QCursor>
#include <QObject>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QSharedPointer>
#include <QSize>
#include <QtGui/qrgb.h>

#include <memory>
#include <vector>

class DrawOpSet;
class DrawingCanvas;
class KanvoxAppBase;
class KanvoxDoc;
class KanvoxDraw;
class KanvoxQPainter;
class Layer;
class QEvent;
class QKeyEvent;
class QPainter;
class ToolBase;
class ToolWindow;
class WindowTimer;

class ToolsCtrl : public QObject, public UndoToolsCtrl {
    Q_OBJECT

public:
    ToolWindow *app = nullptr;
    ToolBase *tool = nullptr;
    bool active = false;
    double zoomX = 1.0, zoomY = 1.0;
    double aspectX = 1.0, aspectY = 1.0;
    QBrush outlineBrush{Qt::NoBrush};
    QPen outlinePen;
    QSize penSize{1, 1};
    PenShape penShape = PenShapeCircle;
    bool thickLines = false;
    bool antialias = false;
    QCursor pickCursor;
    QPoint panStart{0, 0};
    bool panning = false;
    bool colorPickMode = false;
    Layer *currentLayerCache = nullptr;
    QPoint lastPos{0, 0};
    QPoint lastPixel{0, 0};
    DrawOpSet *drawOpSet = nullptr;
    // Contents coordinates of the pointer for the tool's cursor; read again
    // at the first paint after a move the tool was given.
    QPoint cursorPos{-1, -1};
    bool cursorPosStale = false;
    KanvoxDoc *doc = nullptr;
    KanvoxDraw *draw = nullptr;
    KanvoxView *view = nullptr;
    bool movePending = false;
    QSharedPointer<KanvoxMouseEventWrapper> pendingMove;
    QSharedPointer<KanvoxMouseEventWrapper> queuedMove;
    bool deactivating = false;

    // The four pointers after app must not be null (std::invalid_argument).
    // app gives the delayed move command and the cross-hair flag; null: no
    // coalescing delay (moves are handled at once) and no cross-hair.
    ToolsCtrl(ToolWindow *app, DrawOpSet *drawOpSet, KanvoxDoc *doc, KanvoxDraw *draw, KanvoxView *view);
    ~ToolsCtrl() override;

    ToolBase *currentTool() const { return tool; }
    // Empty without a current layer.
    std::shared_ptr<KanvoxQPainter> layerPainter();
    void setupPainter(KanvoxQPainter *painter);
    // Ends every painter handed out that paints the layer's canvas, for a
    // tool that flattens the layer while a call into it holds one.
    void endLayerPainters(Layer *layer);
    // Contents coordinates.
    void pickColorAt(int x, int y);
    void hideOutlineIfActive();
    void announceToolChanged(ToolBase *t);
    // Only for the current tool.
    void notifyFinalizeable(ToolBase *t, bool finalizeable);
    void lastMousePos(int *x, int *y) const;
    bool hasDocumentAspect() const;

    // Tool switching.
    void setCurrentTool(ToolBase *t, bool alternative);
    void deactivateCurrentTool();
    void deactivateIfActive();
    void reactivateCurrentTool();
    std::shared_ptr<UnredoToolState> saveCurrentToolState() override;
    bool isCurrentToolState(const std::shared_ptr<UnredoToolState> &state) override;
    void restoreToolState(const std::shared_ptr<UnredoToolState> &state);
    // The undo store's form; the stack does not matter here.
    void restoreToolState(const std::shared_ptr<UnredoToolState> &state, int stack) override;
    void finalizeCurrentTool();
    bool isCurrentToolFinalizeable();

    // Move coalescing. Moves that reach the tool through the slot report
    // the pointer's pixel and colour once a frame, the last move's.
    void processPendingMove();
    void processQueuedMove();
    void flushMoves();
    // Shows the read-outs a coalesced move left waiting for the frame.
    void applyReadOuts();
    // A delayed move or a frame of read-outs is still to come.
    bool timersRunning() const;
    static constexpr int kMoveDelayMs = 10, kFrameMs = 16;

    // The handlers behind the slots (no flush); a move handled here reports
    // its pixel at once.
    void handleMouseMove(const QSharedPointer<KanvoxMouseEventWrapper> &w);
    void handleMousePress(const QSharedPointer<KanvoxMouseEventWrapper> &w);
    void handleMouseRelease(const QSharedPointer<KanvoxMouseEventWrapper> &w);
    void handleDoubleClick(const QSharedPointer<KanvoxMouseEventWrapper> &w);
    void handleKeyPress(QKeyEvent *e);
    void handleKeyRelease(QKeyEvent *e);
    // Reports the colour under (x, y) (contents); false outside the layer's image.
    bool emitPixelInfo(int x, int y);
    // The image pixel of a contents point (main-layer coordinates).
    QPoint imagePixel(int x, int y) const;

signals:
    void setCur(const QCursor &cursor);
    void unsetCur();
    void scrollBySig(int dx, int dy);
    void setColorSig(QRgb colour);
    void setColorSigIndx(int index);
    void setAutoScroll(bool on);
    void coordsPos(int x, int y);
    void drawStarted();
    void curRGBA(uchar r, uchar g, uchar b, uchar a, int index);
    void clearSize();
    void showSize(QRect layerRect);
    void activeTool(ToolBase *tool);
    void activeToolChangedAliasingSupport(ToolBase *tool, bool supported);
    void changeToolSig(QObject *tool);
    void setGradientControlPointSig(int pointNum, QPoint point);
    void clearAllGradientControlPointsSig();
    void toolEndedItselfSig(ToolBase *tool);
    void toolChangedItselfSig(ToolBase *tool);
    void activeToolFinalizeableToSomethingUndoableSig(ToolBase *tool, bool finalizeable);

public slots:
    void hideOutlineSlot();
    void mouseMoveSlot(QSharedPointer<KanvoxMouseEventWrapper> w);
    void mousePressSlot(QSharedPointer<KanvoxMouseEventWrapper> w);
    void mouseReleaseSlot(QSharedPointer<KanvoxMouseEventWrapper> w);
    void mouseDoubleClickSlot(QSharedPointer<KanvoxMouseEventWrapper> w);
    void keyPressSlot(QKeyEvent *e);
    void keyReleaseSlot(QKeyEvent *e);
    void leaveEventSlot(QEvent *e);
    void enterEventSlot(QEvent *e);
    void beforeRefreshSlot(QPainter *p, int x, int y);
    void afterRefreshSlot(QPainter *p, int x, int y);
    // A factor that is 0, negative or not finite keeps the old zoom.
    void slotZoomChanged(double zx, double zy);
    void slotAspectChanged(double ax, double ay);
    void slotAntialiasingChanged(bool on);
    void lineSizeChgSlot(QSize s);
    void penShapeChangedSlot(PenShape shape);
    void setThickLinesSlot(bool on);
    void repaintSlot(QPainter *p);
    void repaintSlot();
    void drawViewContentsSlot(QPainter *p, int offsetX, int offsetY, int clipX, int clipY, int clipW, int clipH);
    void newDocSlot();
    void endDocSlot();
    void changeCurrentToolSlot();
    void toolEnded(ToolBase *t);
    void guiAction_selectColor();

private:
    Layer *rereadLayer();
    void handleMove(const QSharedPointer<KanvoxMouseEventWrapper> &w, bool readOutsPerFrame);
    // Coordinates, then the colour or, outside the image, the layer's size.
    void reportPixel(Layer *layer, int x, int y);
    // The delayed move and the read-outs' frame, made together on the first
    // move through the slot (the move's first, so it fires first).
    void makeTimers(KanvoxAppBase *base);
    std::unique_ptr<WindowTimer> moveTimer, readOutTimer;
    bool readOutPending = false;
    QPoint readOutPos{0, 0};
    // Every painter of a layer's canvas is held through a shared handle:
    // by a call into the tool while it runs, by a caller of layerPainter()
    // while it keeps the handle, and by a painting tool's stroke from the
    // press to the release. A painter somebody holds is never ended or
    // replaced: a request for a painter on the same pixels meanwhile shares
    // it, with its state saved for the request and restored when the
    // request's handle goes, and a request elsewhere gets a painter of its
    // own. A painter ends with its last handle; the stroke's is ended early
    // by the controller only when nobody else holds it.
    std::shared_ptr<KanvoxQPainter> handOut(Layer *layer, bool stroke);
    // A painter handed out is held by someone besides the stroke.
    bool painterInUse() const;
    // Every painter with a QPainter made here, with the serial number of the
    // canvas's pixels it began on, for as long as anyone holds it.
    struct HandedOut {
        std::weak_ptr<KanvoxQPainter> painter;
        qint64 imageSerial = 0;
    };
    std::vector<HandedOut> handedOut;
    void track(const std::shared_ptr<KanvoxQPainter> &p);
    // The painter was made here and paints the canvas's present pixels.
    bool paintsPixelsOf(const KanvoxQPainter &held, const std::shared_ptr<DrawingCanvas> &canvas) const;
    std::shared_ptr<KanvoxQPainter> sharedPainter(const std::shared_ptr<KanvoxQPainter> &held);
    // A new painter on the layer's canvas, set up; without a QPainter when
    // the canvas has no pixels or another painter paints them.
    std::shared_ptr<KanvoxQPainter> ownPainter(Layer *layer);
    // The stroke keeps one painter from the press to the release, as a
    // drawing by the tool alone does.
    std::shared_ptr<KanvoxQPainter> strokePainterFor(Layer *layer);
    void closeStrokePainter();
    // The stroke's painter still has what setupPainter gave it: the pen and
    // brush made from the outline's (both unchanged since), the antialiasing
    // hint and the offset of the layer's corner.
    bool strokePainterIsSetUp(Layer *layer) const;
    void setPenNumbers(KanvoxQPainter *painter) const;
    QPen setupPenFrom, setupPen;
    QBrush setupBrushFrom, setupBrush;
    std::shared_ptr<KanvoxQPainter> strokePainter;
    // The painter last handed out, for as long as anyone holds it; the
    // stroke's while there is one.
    std::weak_ptr<KanvoxQPainter> livePainter;
    Layer *strokeLayer = nullptr;
    qint64 strokeImageSerial = 0;
    bool strokeOpen = false;
    // A tool's redraw through repaintSlot is running.
    bool redrawingTool = false;
    // Clears the canvas and redraws its whole rectangle as a direct draw,
    // which takes the tool's preview out of the layer.
    void clearCanvasAndRedraw();
};
