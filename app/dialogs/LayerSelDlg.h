// The layer list (a tab of the tool panel) and the compact layer selector
// above it. These forms carry what the window connects and the user's pick
// of a layer; the lists themselves come with their own issue behind the
// same names.
#pragma once

#include <QWidget>

class KanvoxDoc;
class Layer;

class LayerSelDlg : public QWidget {
    Q_OBJECT

public:
    LayerSelDlg(QWidget *parent, const char *name, KanvoxDoc *doc);

    // The user picks a layer: the layer that was current is recorded, then
    // the document switches. A pick of the current or of no layer does nothing.
    void pickLayer(int index);

signals:
    void putLayerNum(int index);
    void loadLayerSig();
    void browseLayerSig();
    void newLayerSig();

public slots:
    void refreshLayerTab(Layer *layer);
    void removeLayerSlot(int index);

private:
    KanvoxDoc *doc;
};

class LayerSelSimpleWid : public QWidget {
    Q_OBJECT

public:
    LayerSelSimpleWid(QWidget *parent, const char *name, KanvoxDoc *doc);

    void pickLayer(int index);

signals:
    void putLayerNum(int index);

public slots:
    // Shown only with two layers or more.
    void newLayerSlot(Layer *layer);
    void removeLayerSlot(int index);

private:
    void followCount();
    KanvoxDoc *doc;
};
