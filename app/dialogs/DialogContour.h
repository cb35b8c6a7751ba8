// The contour dialog: draws the colour selected in the colour-map panel as
// a contour into the current indexed layer, either around the areas of
// another colour or by growing the areas of the colour itself, in the
// chosen neighbour directions and thicknesses. It stays open after OK.
#pragma once

#include "ui_ContourDialogUI.h"

#include <QColor>
#include <QDialog>

class ColorButton;
class ColPaletteDlg;
class KanvoxDoc;
class QPushButton;

class DialogContour : public QDialog, public Ui::ContourDialogUI {
    Q_OBJECT

public:
    enum ContourType { ContourAroundColor = 0, ContourGrowColor = 1 };

    // Throws the toolkit's out-of-memory exception for a null document or
    // panel.
    DialogContour(QWidget *parent, const char *name, KanvoxDoc *doc, ColPaletteDlg *colorPanel);

    // Both colour buttons take the panel's selected colour; the dialog shows.
    void takeColorsFromPalette();
    void updateTypeOptions();
    void showWithColorRow(bool show);

    // The arguments of the two document operations, in their order.
    struct GrowArgs {
        int colour, directions, thickX, thickY, angle;
        bool shade, lines, gradient, bidirectional, repeat;
    };
    struct AroundArgs {
        int colour, aroundColour, withColour;
        bool withOnly;
        int directions;
        bool into, shade;
        int thickX, thickY;
    };

    int contourType = ContourAroundColor;
    int directions = 255;
    QColor normalColor;
    KanvoxDoc *doc;
    ColPaletteDlg *colorPanel;

public slots:
    void closeDlg();
    void typeSelect(int index);
    void directionSelect(int id);
    void aroundBtnClicked();
    void withBtnClicked();
    void doContourOp();
    void setWithColor(bool checked);
    void newDocSlot();
    void setThickOptions(bool);
    void showThickOptions();

protected:
    // The document's pixel work; the dialog has recorded the undo entry.
    virtual void growContour(const GrowArgs &a);
    virtual void contourAround(const AroundArgs &a);

private:
    void setDirectionStyle(QPushButton *button, bool set);
    // The panel's selected colour into the button; unchanged without a
    // colour table.
    void takePanelColor(ColorButton *button);
};
