// The pen size with its link button and the brush-style, pattern,
// colour-source and pen-shape selectors of the pen panel. It offers only
// the entries the current tool, layer, colours and brushes allow.
#pragma once

#include "engine/DrawingStyles.h"
#include "raster/PenShape.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QSize>
#include <QVariant>

class PanelWindow;
class KanvoxIconCombobox;
class QAction;
class QHBoxLayout;
class QLabel;
class QPushButton;
class SpinBoxTrampoline;
class ToolBase;

// Brush-style entries hold kind + 1000 * gradient type + 1000000 * scale.
inline int packBrushStyle(int kind, int type = 0, int scale = 0)
{
    return kind + 1000 * type + 1000000 * scale;
}

class PenBrushSet : public QFrame {
    Q_OBJECT

public:
    PenBrushSet(PanelWindow *app, QWidget *parent, const char *name);

    void initPenBrush();
    void cycleBrushStyle(bool next);
    void setLayerIndexed(bool indexed);
    void applyPenShapeOption(bool applies);
    void setGradientPattern(int pattern);
    // The spin values as shown (1 stays 1).
    QSize lineSize() const;
    void increasePenWidth(int step);
    void increasePenHeight(int step);
    bool sizesLinked() const;
    PanelWindow *appObject() const { return app; }

    int brushKind() const { return kind; }
    int gradientType() const { return type; }
    int gradientScale() const { return scale; }
    int gradientPattern() const { return pattern; }
    int gradientColors() const { return colours; }
    int penShape() const { return shape; }
    QSize storedSize() const { return QSize(width, height); }

    SpinBoxTrampoline *xSpinBox() const { return xSpin; }
    // The height box is made when the sizes are first unlinked or it is asked for.
    SpinBoxTrampoline *ySpinBox();
    bool ySpinBoxMade() const { return ySpin != nullptr; }
    QPushButton *linkButton() const { return linkBtn; }
    KanvoxIconCombobox *brushStyleBox() const { return styleBox; }
    KanvoxIconCombobox *patternBox() const { return patternCombo; }
    KanvoxIconCombobox *coloursBox() const { return coloursCombo; }
    KanvoxIconCombobox *penShapeBox() const { return shapeBox; }
    // Where other controls of the pen panel join the selectors.
    QHBoxLayout *selectorRow() const { return row2; }
    // Menu action of a brush-style or pattern entry; null for other values.
    QAction *brushStyleAction(int value) const { return styleActions.value(value); }
    QAction *patternAction(int value) const { return patternActions.value(value); }

signals:
    void lineSizeChg(QSize size);
    void lineSizeXYLockChg(bool locked);
    void penShapeChangedSig(PenShape shape);
    void brushStyleChangedSig(BrushStyle style);
    void gradientTypeChangedSig(GradientType type);
    void gradientPatternChangedSig(GradientPattern pattern);
    void gradientScaleChangedSig(GradientScale scale);
    void gradientColorsChangedSig(GradientColors colours);

public slots:
    void lineSizeSlot(int v);
    void lineSizeYSlot(int v);
    void btnLockToggledSlot(bool checked);
    void penShapeSlot(QVariant data);
    void brushStyleSlot(QVariant data);
    void gradientPatternSlot(QVariant data);
    void gradientColorsSlot(QVariant data);
    void activeToolSlot(ToolBase *tool);
    void updateActiveBrushStylesAndGradients();
    void fgPartStartOfGradientChangedSlot(double v);
    void fgPartEndOfGradientChangedSlot(double v);
    void fgChangedIndxSlot(int indx);
    void bgChangedIndxSlot(int indx);
    void fgTransparentChangedSlot(bool on);
    void bgTransparentChangedSlot(bool on);

private:
    void showContour(bool show);
    void makeYSpin();
    int yValue() const;
    // Sets the height box, or its value while there is no box, with the same announcements.
    void setYValue(int v);

    PanelWindow *app;
    QLabel *xLabel;
    QLabel *yLabel;
    SpinBoxTrampoline *xSpin;
    SpinBoxTrampoline *ySpin = nullptr;
    int yKept = 1; // the height box's value while there is no box
    QHBoxLayout *yRow;
    QPushButton *linkBtn;
    KanvoxIconCombobox *styleBox;
    KanvoxIconCombobox *shapeBox;
    KanvoxIconCombobox *patternCombo;
    KanvoxIconCombobox *coloursCombo;
    QAction *freehandAction = nullptr;
    QAction *cloneAction = nullptr;
    QMap<int, QAction *> styleActions;
    QMap<int, QAction *> patternActions;
    QList<QAction *> plainGradients;
    QList<QAction *> contourGradients;
    QList<QAction *> allGradients;
    QHBoxLayout *row2;
    int kind = 0;
    int type = 3;
    int scale = 0;
    int pattern = 0;
    int colours = 0;
    int shape = 0;
    int width = 1, height = 1;
    ToolBase *tool = nullptr;
    double fgStart = 0.0, fgEnd = 1.0;
    int fgIndex = 0, bgIndex = 0;
    bool fgTransparent = false, bgTransparent = false;
    bool layerIndexed = false;
};
