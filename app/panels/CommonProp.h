// The option row every painting tool shares: thick lines, antialiasing and
// aspect drawing. It decides whether antialiasing is offered from the tool,
// the main layer and the pen panel's brush settings.
#pragma once

#include "engine/DrawingStyles.h"
#include "tools/ToolHost.h"

#include <QWidget>

class PanelWindow;
class Layer;
class QCheckBox;
class QGridLayout;

class CommonProp : public QWidget, public ToolCommonProp {
    Q_OBJECT

public:
    // app is the window; may be null.
    CommonProp(PanelWindow *app, QWidget *parent, const char *name);

    void showThickLinesOption(bool show) override;
    void showAspectDrawOption(bool show) override;
    void setAspectDraw(bool on) override;
    bool isAspectDrawChecked() const override;
    QMetaObject::Connection connectSetAspectDraw(QObject *context, std::function<void(bool)> fn) override;
    void enableThickLines(bool on) override;
    // Checked, visible and enabled.
    bool isAntialiasActive() const override;
    // Checked and enabled.
    bool isAntialiasChecked() const override;
    void updateAntialiasOption();

    QCheckBox *thickLinesBox() const { return cbThickLines; }
    QCheckBox *drawAspect() const { return cbDrawAspect; }
    QCheckBox *antialiasBox() const { return cbAntialiased; }

signals:
    void setThickLinesSig(bool on);
    void setAspectDrawSig(bool on);
    void aspectDrawChangedSig();
    void setAntialiasSig(bool on);

public slots:
    void newDocSlot();
    void activeToolSlot(ToolBase *tool);
    void activeToolChangedAliasingSupportSlot(ToolBase *tool, bool supported);
    void layerChangedSlot(Layer *layer);
    void lineSizeXYLockChgSlot(bool locked);
    void brushStyleChangedSlot(BrushStyle style);
    void gradientTypeChangedSlot(GradientType type);
    void gradientPatternChangedSlot(GradientPattern pattern);
    void brushAngleChangedSlot(double angle);
    void brushZoomChangedSlot(double zoom);
    void transformedBrushSelectedChangedSlot(bool on);

private:
    bool antialiasEnabled() const;

    PanelWindow *app;
    bool savedThickLines = false;
    QCheckBox *cbThickLines;
    QCheckBox *cbDrawAspect;
    QCheckBox *cbAntialiased;
    QGridLayout *layout;
    int brushStyle = 0;
    int gradientType = 3;
    int gradientPattern = 0;
    double brushAngle = 0.0;
    double brushZoom = 1.0;
    bool transformedBrush = false;
};
