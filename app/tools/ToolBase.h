// The interface of every tool: ToolsCtrl makes a tool current, ends it and
// feeds it the view's events through the virtual slots below. Also the
// option-panel holder PropObject, the panel interface AbstractPropWidget
// with its wrapper, and the shape-rectangle functions of the tools.
#pragma once

#include "core/Geometry.h"
#include "document/Layer.h"
#include "document/UndoHost.h"
#include "raster/KanvoxQPainter.h"
#include "raster/PenShape.h"
#include "tools/ToolHost.h"
#include "view/KanvoxView.h"

#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class DrawingParameters;
class DrawOpSet;
class KanvoxDoc;

// The int given to the ToolBase constructor.
enum ToolKind : int { PaintingTool = 0, SelectionTool = 1, OneShotTool = 2 };

// The interface of option panels; PropWidgetWrapper implements it.
class AbstractPropWidget {
public:
    virtual ~AbstractPropWidget() = default;
    virtual QWidget *widget() = 0;
    virtual void showWidget() = 0;
    virtual void hideWidget() = 0;
};

// The base of every option panel: PropWidgetWrapper<QWidget> or
// PropWidgetWrapper<QGroupBox>. widget() is the panel itself.
template <class W>
class PropWidgetWrapper : public W, public AbstractPropWidget {
public:
    using W::W;
    QWidget *widget() override { return this; }
    void showWidget() override { W::show(); }
    void hideWidget() override { W::hide(); }
};

// Holds one tool's panel (not owned, may be null) and tells when it is
// shown or hidden. A panel may also be made on first use: the maker runs
// the first time widget() or show() needs the panel, and the wiring given
// to whenBuilt runs once the panel exists.
class PropObject : public QObject {
    Q_OBJECT
public:
    explicit PropObject(AbstractPropWidget *widget);
    explicit PropObject(std::function<AbstractPropWidget *()> maker);
    AbstractPropWidget *widget() const;
    // The panel if it is made, without making it.
    AbstractPropWidget *built() const { return propWidget; }
    bool hasWidget() const { return widgetPresent; }
    // Runs wire on the panel now if it is made, else once it is.
    void whenBuilt(std::function<void(AbstractPropWidget *)> wire);
    void show();
    void hide();

signals:
    void shown();
    void hidden();

private:
    mutable AbstractPropWidget *propWidget = nullptr;
    mutable std::function<AbstractPropWidget *()> make;
    mutable std::vector<std::function<void(AbstractPropWidget *)>> wiring;
    bool widgetPresent = false;
};

class ToolBase : public QObject {
    Q_OBJECT

public:
    // The members, in the order of the tool's record. The icon, cursor and
    // shows-properties members carry a suffix where an operation has the
    // plain name.
    QPixmap toolIcon;
    QPixmap alternativeIcon;
    QCursor toolCursor{Qt::ArrowCursor};
    int kind = PaintingTool;
    double aspectX = 1.0, aspectY = 1.0;
    double zoomX = 1.0, zoomY = 1.0;
    double invZoomX = 1.0, invZoomY = 1.0;
    double prevZoomX = 1.0, prevZoomY = 1.0;
    bool drawEditMode = false;
    ToolWindow *app = nullptr;
    uint64_t activationCounter = 1;
    bool active = false;
    bool showsPropertiesFlag = false;
    bool autoScroll = true;
    // Kind 1: a Shift+left press picks a colour instead of reaching the tool.
    bool shiftPicksColor = false;
    PropObject *props = nullptr;
    QString name;
    int modeGroup = 0;
    bool mouseInView = false;
    // Shift held over a painting tool (set by ToolsCtrl): no pen preview.
    bool colorPickKeyDown = false;
    bool outlineShown = false;

    // Connects ended() to the window's ToolsCtrl::toolEnded. app may be null
    // (a tool without window: no controller, no preview, no cursor).
    ToolBase(ToolWindow *app, int kind, PropObject *props);
    ~ToolBase() override;

    void setIconAndName(const QPixmap &icon, const QString &name);
    // The icon named iconName (iconPixmapForName).
    void setIconAndName(const char *iconName, const QString &name);
    void setIcons(const QPixmap &icon, const QPixmap &alternative);
    void setShowsProperties(bool on) { showsPropertiesFlag = on; }
    bool showsProperties() const { return showsPropertiesFlag; }
    const QCursor &cursor() const { return toolCursor; }
    bool isActive() const { return active; }
    void setAspectFactors(double ax, double ay);
    // Makes the option panel if it waits for its first use.
    void needPanel() const
    {
        if (props)
            props->widget();
    }

    ToolsCtrl *toolsCtrl() const;
    // The pen kept by ToolsCtrl (1 x 1, circle, off without one).
    QSize penSize() const;
    PenShape penShape() const;
    bool antialiasing() const;

    // Emits beginDrawEditSig/endDrawEditSig when inDrawEditMode changed.
    void updateDrawEditState();

    // The pen outline in the current layer's drawing canvas (temporaryDrawing
    // only; never in the image), centred on image pixel (x, y).
    void drawPenPreview(KanvoxDoc *doc, DrawOpSet *ops, const DrawingParameters &params, int x, int y);
    // The brush tool's variant for sub-pixel positions.
    void drawPenPreviewAt(KanvoxDoc *doc, DrawOpSet *ops, const DrawingParameters &params, double x, double y);
    void clearPenPreview();

public slots:
    // The 40 operations, in this order. Mouse operations get the painter
    // over the current layer's drawing canvas when wantsLayerPainter, else
    // null.
    virtual std::shared_ptr<UnredoToolState> saveToolState();
    // Overrides ignore a state of another activation.
    virtual void restoreToolState(std::shared_ptr<UnredoToolState> state);
    // Counter + 1, active, no outline, then onActivate. Not overridden.
    virtual void activate();
    // onDeactivate, not active, then ended(this). Not overridden.
    virtual void deactivate();
    virtual void reset();
    virtual void setZoom(double zx, double zy);
    virtual void doAction(bool alternative);
    virtual void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter);
    virtual void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter);
    virtual void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter);
    virtual void mouseDoubleClicked(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter);
    virtual void keyPressed(QKeyEvent *e, KanvoxQPainter *painter);
    virtual void keyReleased(QKeyEvent *e, KanvoxQPainter *painter);
    // The pixel cross-hair (cross-hair view on) or the tool's cursor;
    // (mx, my) the last mouse position in view contents pixels.
    virtual void drawCursor(QPainter *painter, QPoint scrollOffset, int mx, int my);
    virtual void beforeRefresh(QPainter *painter, int offsetX, int offsetY);
    virtual void afterRefresh(QPainter *painter, int offsetX, int offsetY);
    // Switches to the other variant when the tool belongs to group.
    virtual bool switchAlternativeMode(int group);
    virtual QPixmap icon();
    // Empty: the bar keeps the button's tool tip.
    virtual QString toolTip();
    virtual void showProperties(bool show);
    virtual void enableCommonProperties(bool enable);
    virtual void repaint(KanvoxQPainter *painter);
    virtual void drawViewContents(QPainter *painter, int clipX, int clipY, int clipW, int clipH);
    virtual void enterEvent(QEvent *e);
    virtual void leaveEvent(QEvent *e);
    virtual void hideOutline();
    virtual bool supportsAntialiasing();
    virtual bool antialiasesItself();
    virtual CanvasMode::AspectMode aspectMode();
    virtual bool usesSpansImageSet();
    virtual bool usesPixelImage();
    virtual bool useOversamplingForAntialiasing();
    virtual bool wantsLayerPainter();
    virtual void finalizeToUndoable();
    virtual bool isFinalizeable();
    virtual bool isSelectionTool();
    virtual bool ignoresPenSettings();
    virtual void onActivate();
    virtual void onDeactivate();
    virtual bool inDrawEditMode();

    void activateSlot() { emit activated(this); }
    void activateSlotDouble() { emit activatedDouble(this); }
    void activateSlotAlternative() { emit activatedAlternative(this); }

signals:
    void activated(QObject *tool);
    void activatedDouble(QObject *tool);
    void activatedAlternative(QObject *tool);
    void ended(ToolBase *tool);
    void beginDrawEditSig();
    void endDrawEditSig();

protected:
    // A state of this tool in its current activation, for saveToolState
    // overrides that add their own fields.
    template <class S = UnredoToolState>
    std::shared_ptr<S> makeToolState()
    {
        auto s = std::make_shared<S>();
        s->owner = this;
        s->activationCounter = activationCounter;
        return s;
    }
    // The image pixel under view point (x, y), or under the pointer of e, at
    // the tool's zoom.
    QPoint pixelAt(double x, double y) const;
    QPoint eventPixel(const KanvoxMouseEventWrapper &e) const { return pixelAt(e.x, e.y); }
};

// Shape rectangles with inclusive bounds (xmin, ymin, xmax, ymax). fx, fy:
// the tool's aspect factors times the document's; a factor that is not a
// positive finite number counts as 1.0. Results outside the int range are
// clamped to it.
AxisParallelRect squareFromCorners(int x1, int y1, int x2, int y2, double fx, double fy);
AxisParallelRect squareAroundCentre(int cx, int cy, int x, int y, double fx, double fy);
AxisParallelRect circleAroundCentre(int cx, int cy, int x, int y, double fx, double fy);
AxisParallelRect rectAroundCentre(int cx, int cy, int x, int y);

// A double truncated to int, clamped to the int range (NaN gives 0).
int toolTruncToInt(double v);
