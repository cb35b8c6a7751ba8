// The resize, insert/remove-pixels and free-transform dialogs as the main
// window builds and wires them; their issues replace these forms under the
// same names.
#pragma once

#include <QDialog>

class KanvoxDoc;
class KanvoxDraw;
class Layer;

class DialogResize : public QDialog {
    Q_OBJECT

public:
    DialogResize(KanvoxDoc *doc, KanvoxDraw *draw, QWidget *parent);

    void setIntegerView(bool on) { integerView = on; }
    bool isIntegerView() const { return integerView; }
    // The pixel multipliers of the main image.
    void setPixelSize(int x, int y);
    void scaleFactors(double &fx, double &fy) const;

signals:
    void scaleFactor(double fx, double fy);
    void scaleFactorChanged();

public slots:
    void layerChangedSlot(Layer *layer);

private:
    bool integerView = true;
    int pixelX = 1, pixelY = 1;
};

class InsertRemovePixelsDialog : public QDialog {
    Q_OBJECT

public:
    InsertRemovePixelsDialog(QWidget *parent, const char *name);

signals:
    void closeSig();
};

class FreeTransformDialog : public QDialog {
    Q_OBJECT

public:
    FreeTransformDialog(QWidget *parent, const char *name);
};
