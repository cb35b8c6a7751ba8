// The pen, brush and colour panel: the window's one holder of the current
// drawing state. It composes the selector, swatches, brush parameters and
// preview, range controls and read-out, decides which are shown, and
// re-announces every change. Tool option panels go below its own widgets.
#pragma once

#include "engine/DrawingStyles.h"
#include "panels/CommonProp.h"
#include "panels/GradientRange.h"
#include "raster/PenShape.h"

#include <QList>
#include <QSize>
#include <QWidget>
#include <QtGui/qrgb.h>

#include <functional>
#include <vector>

// The types declared here appear below only as pointers, so their names are enough. Code that
// calls into one of them needs that type's own header.
class PanelWindow;
class BrushParams;
class BrushPreview;
class ColorChangeBtn;
class CoordsWidget;
class KanvoxDoc;
class Layer;
class PenBrushSet;
class QHBoxLayout;
class QSpacerItem;
class QVBoxLayout;
class SelectProp;
class ToolBase;

// The style, pen shape, gradient colours and foreground part are stored as plain ints, while the
// signals and slots carry enum types, so each crossing between the two needs a conversion. The
// swatches' colours have no field here.
class PenBrushUtil : public QWidget {
    Q_OBJECT

public:
    PenBrushUtil(PanelWindow *app, QWidget *parent, const char *name, KanvoxDoc *doc);

    QRgb fgColor() const;
    QRgb bgColor() const;
    QSize lineSize() const;
    void swapColors();
    void cycleBrushStyle(bool next);
    void increasePenWidth();
    void decreasePenWidth();
    void increasePenHeight();
    void decreasePenHeight();
    void setGradientPattern(int pattern);
    void updateActiveBrushStyles(bool hasBrushes);
    bool isTransformedBrushSelected() const;
    void addPanelWidget(QWidget *panel);
    // A panel made on first use takes its place in the order now and is
    // made by panelAt(place); the listing makes every panel still waiting.
    int addPanelMaker(std::function<QWidget *()> make);
    // place is the number addPanelMaker returned. The call is not const because it may have to
    // build the panel.
    QWidget *panelAt(int place);
    // Asking for the list ends the waiting: panels not yet needed are built too. Use panelAt when
    // one panel will do.
    const QList<QWidget *> &panelWidgets();
    void setSelectProp(SelectProp *prop);
    void showColorDialog();
    void setFgPartType(FgPartType t);

    // The swatches' indices and transparency flags.
    int fgIndex() const;
    int bgIndex() const;
    bool fgTransparent() const;
    bool bgTransparent() const;

    // The state as stored.
    int brushStyleValue() const { return brushStyle; }
    // Reads QSize(-1, -1), an invalid size, until a size has been stored, so test isValid before
    // computing with it.
    QSize storedPenSize() const { return penSize; }
    int penShapeValue() const { return penShape; }
    double fgPartStart() const { return fgPartStartOfGradient; }
    double fgPartEnd() const { return fgPartEndOfGradient; }
    int fgPartTypeValue() const { return fgPartType; }
    double brushAngle() const { return angleInDegrees; }
    double brushZoom() const { return zoomFactor; }

    // These accessors are const but return pointers to non-const objects, so a caller holding a
    // const panel can still change its parts.
    PenBrushSet *penBrushSet() const { return penSet; }
    ColorChangeBtn *swatches() const { return colorBtn; }
    BrushPreview *brushPreview() const { return preview; }
    BrushParams *brushParams() const { return params; }
    GradientStartEnd *gradientRange() const { return range; }
    VisualSelectGradientStartEnd *rangePreview() const { return rangeView; }
    CoordsWidget *coordsWidget() const { return coords; }

signals:
    void fgChanged(QRgb rgb);
    void bgChanged(QRgb rgb);
    void fgChangedIndx(int indx);
    void bgChangedIndx(int indx);
    void fgTransparentChanged(bool on);
    void bgTransparentChanged(bool on);
    void setColorSigIndx(int indx);
    void setColorSig(QRgb rgb, bool doUndo);
    void lineSizeChg(QSize size);
    // Around a size change and the shape it brings in or takes out, so
    // that a listener can redraw once for both.
    void sizeChangeBegins();
    // A listener that holds back its redraw from sizeChangeBegins waits for this signal, so the
    // two must be emitted in pairs, on early exits as well.
    void sizeChangeEnds();
    void lineSizeXYLockChg(bool locked);
    void penShapeChanged(PenShape shape);
    void brushStyleChangedSig(BrushStyle style);
    void gradientTypeChangedSig(GradientType type);
    void gradientPatternChangedSig(GradientPattern pattern);
    void gradientScaleChangedSig(GradientScale scale);
    void gradientColorsChangedSig(GradientColors colours);
    void fgPartStartOfGradientChangedSig(double v);
    void fgPartEndOfGradientChangedSig(double v);
    void brushAngleChangedSig(double angleInDegrees);
    void brushZoomChangedSig(double zoomFactor);
    void transformedBrushSelectedChangedSig(bool selected);
    void activeToolSig(ToolBase *tool);
    void changed();

public slots:
    // The name is overloaded, so a connect by member pointer must pick one with qOverload.
    void setColorSlot(QRgb rgb);
    void setColorSlot(QRgb rgb, int colNum);
    void layerChangedSlot(Layer *layer);
    void initPenBrush();
    void showCoords(int x, int y);
    void showSizeSlot(QRect rect);
    void clearSizeSlot();
    void colorChgSlot(QRgb rgb);
    void setBgFgIndxCol(int fgIndx, QRgb fg, int bgIndx, QRgb bg);
    void setRGBA(uchar r, uchar g, uchar b, uchar a, int indx);
    void setAntialiasSlot(bool enable);
    void activeToolSlot(ToolBase *tool);
    void updateActiveBrushStylesAndGradients();
    void brushAngleChangedSlot(double a);
    void brushZoomChangedSlot(double z);
    void selectedBrushChangedSlot();
    void stampModeChangedSlot(bool arg_stampMode);
    void sendColorSig(QRgb rgb);
    void lineSizeChgSlot(QSize size);
    void penShapeChangedSlot(PenShape newPenShape);
    void brushStyleChangedSlot(BrushStyle arg_brushStyle);
    void gradientTypeChangedSlot(GradientType type);
    void gradientPatternChangedSlot(GradientPattern pattern);
    void gradientScaleChangedSlot(GradientScale scale);
    void gradientColorsChangedSlot(GradientColors arg_gradientColors);
    void fgPartStartOfGradientChangedSlot(double v);
    void fgPartEndOfGradientChangedSlot(double v);

private:
    bool usesPenSettings() const;
    // The rules from here to thickLinesRule take no arguments and return nothing, so they can
    // judge only by what is held when they run. Store a new value before calling the rule that
    // depends on it.
    void rangePreviewRule();
    void rangeControlsRule();
    void swatchesOrPreviewRule();
    void brushParamsRule();
    void penShapeOptionRule();
    void thickLinesRule();

    // The pointers down to spacer have no initialisers here. They are indeterminate until the
    // constructor assigns them, so nothing may read them earlier, accessors included.
    PanelWindow *app;
    ColorChangeBtn *colorBtn;
    BrushPreview *preview;
    QVBoxLayout *column;
    QHBoxLayout *topRow;
    KanvoxDoc *doc;
    PenBrushSet *penSet;
    BrushParams *params;
    GradientStartEnd *range;
    VisualSelectGradientStartEnd *rangeView;
    CoordsWidget *coords;
    QSpacerItem *spacer;
    // A place indexes this list and panelMakers alike, so code that adds or removes an entry in
    // one must keep the other in step.
    QList<QWidget *> panels;
    std::vector<std::function<QWidget *()>> panelMakers; // beside panels
    int brushStyle = 0;
    bool stampMode = false;
    QSize penSize{-1, -1};
    int penShape = 0;
    // The part starts out as the whole range, 0.0 to 1.0.
    double fgPartStartOfGradient = 0.0;
    double fgPartEndOfGradient = 1.0;
    int gradientColors = 0;
    // No signal has this value as its argument, so code that needs it reads fgPartTypeValue.
    int fgPartType = FgPartEndOnly;
    double angleInDegrees = 0.0;
    // A factor, not an amount: 1.0 leaves a size as it is, and 2.0 doubles it.
    double zoomFactor = 1.0;
};
