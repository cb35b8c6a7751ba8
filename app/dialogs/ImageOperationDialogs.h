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
#include "dialogs/ReduceColorDlg.h"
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

class MultiplePasteDlg : public ImageOperationDialog {
    Q_OBJECT
public:
    MultiplePasteDlg(QWidget *parent, QObject *app, const char *name, int flags, KanvoxDoc *doc);
    // Loads the current layer and shows the dialog.
    void showForCurrentLayer();
signals:
    void browseRepeatImage();
public slots:
    void loadRepeatImageSlot(const QString &path);
};

