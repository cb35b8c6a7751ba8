// The pen and colour panel and the common options panel as the main window
// builds and wires them: the option panels live below the pen panel's own
// controls. Their issue replaces these forms under the same names.
#pragma once

#include <QSize>
#include <QWidget>
#include <QtGui/qrgb.h>

#include "panels/CommonProp.h"

class KanvoxDoc;
class Layer;
class QCheckBox;
class QVBoxLayout;
class SelectProp;

class PenBrushUtil : public QWidget {
    Q_OBJECT

public:
    PenBrushUtil(QObject *app, QWidget *parent, const char *name, KanvoxDoc *doc);

    // Appended below the panel's own controls, in order.
    void addPanelWidget(QWidget *panel);
    const QList<QWidget *> &panelWidgets() const { return panels; }
    void setSelectProp(SelectProp *prop) { selectProp = prop; }
    void initPenBrush();
    QRgb bgColor() const { return background; }
    // The packed brush style of the style selector; 0 is plain freehand.
    void setBrushStyleData(int style) { brushStyle = style; }
    int brushStyleData() const { return brushStyle; }
    bool isTransformedBrushActive() const { return false; }

signals:
    void lineSizeChg(QSize size);
    void transformedBrushSelectedChangedSig(bool selected);

public slots:
    void layerChangedSlot(Layer *layer);
    void updateActiveBrushStyles();
    void updateActiveBrushStylesAndGradients();
    void showSizeSlot(QRect rect);

private:
    QVBoxLayout *box;
    QList<QWidget *> panels;
    SelectProp *selectProp = nullptr;
    QRgb background = qRgb(255, 255, 255);
    int brushStyle = 0;
};
