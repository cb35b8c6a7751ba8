// The image-operation and print dialogs of a main window in the form the
// window builds and wires them: their constructors and the signals and
// slots the window connects. Each dialog's issue replaces its class here
// by the real one under the same name and constructor.
#pragma once

#include "dialogs/ColNumDlg.h"
#include "dialogs/ColorRemapDialog.h"
#include "dialogs/DialogContour.h"
#include "dialogs/GuessWeaveDialog.h"
#include "dialogs/HistogramDlg.h"
#include "dialogs/MultiplePasteDlg.h"
#include "dialogs/RepeatLayerOneDirectionDlg.h"

#include <QDialog>

class ColPaletteDlg;
class IconViewDlg;
class KanvoxDoc;
class Layer;
class PenBrushUtil;

// A dialog with just its object name; the base of the forms below.
class ImageOperationDialog : public QDialog {
    Q_OBJECT

public:
    ImageOperationDialog(QWidget *parent, const char *name);
};

class ReduceColorDlg : public ImageOperationDialog {
    Q_OBJECT
public:
    ReduceColorDlg(QWidget *parent, QObject *app, const char *name, KanvoxDoc *doc, IconViewDlg *browser);
    // The index last shown in the palette; -1 before any.
    int shownColorIndex = -1;
    bool busy = false;
    // Loads the current layer and shows the dialog.
    void showForCurrentLayer();
    // Marks a colour index in the dialog's palette.
    void showColor(int index);
public slots:
    // Shown only while the dialog is visible and not busy.
    void setColorIndxSlot(int index);
    // Colour maps chosen in the image browser: the dialog's own palette,
    // and the window's two colour-map commands.
    void loadPalette(const QString &path);
    void loadPaletteOK(const QString &path);
    void loadPaletteDitherOK(const QString &path);
};

class PrintDialog : public ImageOperationDialog {
    Q_OBJECT
public:
    PrintDialog(QWidget *parent, QObject *app, const char *name, KanvoxDoc *doc);
};
