// Angle and zoom of the clone brush; a rotated or zoomed brush counts as a
// transformed brush.
#pragma once

#include <QFrame>
#include <QPixmap>

class PanelWindow;
class DoubleSpinBoxTrampoline;
class KanvoxIconCombobox;
class PenBrushUtil;
class QLabel;
class QToolButton;

class BrushParams : public QFrame {
    Q_OBJECT

public:
    // The direction box and the reset button join the panel's selector row.
    BrushParams(PanelWindow *app, PenBrushUtil *panel, const char *name);

    DoubleSpinBoxTrampoline *angleSpinBox() const { return angleSpin; }
    DoubleSpinBoxTrampoline *zoomSpinBox() const { return zoomSpin; }
    KanvoxIconCombobox *directionBox() const { return direction; }
    QToolButton *resetButton() const { return reset; }

signals:
    void angleChangedSig(double angleInDegrees);
    void zoomChangedSig(double zoomFactor);

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void announceAngle(int directionValue);

    PanelWindow *app;
    QLabel *angleLabel;
    DoubleSpinBoxTrampoline *angleSpin;
    KanvoxIconCombobox *direction;
    QToolButton *reset;
    QLabel *zoomLabel;
    DoubleSpinBoxTrampoline *zoomSpin;
};

class PenBrushSet;

// The selected brush, scaled to fit, in place of the swatches.
class BrushPreview : public QWidget {
    Q_OBJECT

public:
    BrushPreview(QWidget *parent, const char *name, PenBrushSet *penSet);

    QPixmap previewPixmap() const { return pixmap; }
    // The pixmap is rebuilt later on the GUI thread.
    void selectedBrushChanged();
    void updatePixmap();

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    PenBrushSet *penSet;
    PanelWindow *app;
    QPixmap pixmap;
};
