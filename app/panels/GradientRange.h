// The foreground share of gradients and solid mixes: two percent boxes and
// a range strip on which start and end are dragged.
#pragma once

#include "engine/DrawingStyles.h"

#include <QFrame>

class QLabel;
class SpinBoxTrampoline;

// 0 start and end (gradients), 1 the end only (freehand), 2 none (clone).
enum FgPartType : int { FgPartStartEnd = 0, FgPartEndOnly = 1, FgPartNone = 2 };

class GradientStartEnd : public QFrame {
    Q_OBJECT

public:
    GradientStartEnd(QObject *app, QWidget *parent, const char *name);

    SpinBoxTrampoline *startSpinBox() const { return startSpin; }
    SpinBoxTrampoline *endSpinBox() const { return endSpin; }
    QLabel *captionLabel() const { return caption; }
    QLabel *dashLabel() const { return dash; }
    void setFgPartType(FgPartType t);

signals:
    void fgPartStartOfGradientChangedSig(double arg_fgPartStartOfGradient);
    void fgPartEndOfGradientChangedSig(double arg_fgPartEndOfGradient);

public slots:
    void fgPartStartOfGradientChangedSlot(double x);
    void fgPartEndOfGradientChangedSlot(double x);

private:
    QObject *app;
    QLabel *caption;
    QLabel *dash;
    SpinBoxTrampoline *startSpin;
    SpinBoxTrampoline *endSpin;
    bool accept = true;
    int fgPartType = FgPartEndOnly;
};

// The range strip: a press picks the nearer mark (ties to the start), a
// drag moves it in whole percents.
class VisualSelectGradientStartEnd : public QFrame {
    Q_OBJECT

public:
    VisualSelectGradientStartEnd(QObject *app, QWidget *parent, const char *name);

    double startValue() const { return start; }
    double endValue() const { return end; }
    int partType() const { return fgPartType; }
    // Repaints counted, for the panel's deferred update.
    int updateCount() const { return updates; }

signals:
    void fgPartStartOfGradientChanged(double arg_fgPartStartOfGradient);
    void fgPartEndOfGradientChanged(double arg_fgPartEndOfGradient);

public slots:
    void setFgColor(QRgb rgb);
    void setBgColor(QRgb rgb);
    void setFgTransparent(bool on);
    void setBgTransparent(bool on);
    void gradientPatternChangedSlot(GradientPattern pattern);
    // Ignored: the strip is always a horizontal linear gradient.
    void brushStyleChangedSlot(BrushStyle) {}
    void gradientTypeChangedSlot(GradientType) {}
    void gradientScaleChangedSlot(GradientScale) {}
    void setFgPartStartOfGradientSlot(double x);
    void setFgPartEndOfGradientSlot(double x);
    void setFgPartType(FgPartType t);
    void updatePreviewSlot();

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    void dragStep(int x);

    QObject *app;
    QRgb fg = 0xffffffff, bg = 0xff000000;
    bool fgTransparent = false, bgTransparent = false;
    int pattern = 0;
    double start = 0.0;
    double end = 1.0;
    int fgPartType = FgPartEndOnly;
    int target = 0;
    bool accept = true;
    int updates = 0;
};
