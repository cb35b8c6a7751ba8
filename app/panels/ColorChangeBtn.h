// The foreground and background swatches of the pen panel with their
// colour-map indices and transparency flags, and the pointer read-out.
#pragma once

#include <QFrame>
#include <QMetaObject>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>
#include <QtGui/qrgb.h>

class PenBrushSet;
class QLabel;
class SelectProp;
class VeskColorDialog;

// Swatch geometry as pure functions of the widget and text sizes.
namespace swatches {

struct Scales {
    double preferred;   // both axes
    double minimumX, minimumY;
};
// From the bounding box of "999" in the widget's font.
Scales scalesFor(QSize textBox);
// span: the pen set's control span (bottom of its style box - top of its
// X spin box).
QSize sizeFor(double a, double b, const Scales &scales, int span);

struct Layout {
    double f, v; // units
    QRect fg, bg, arrow;
};
// The 15-point swap arrow in design units.
const QVector<QPointF> &arrowOutline();
Layout layoutFor(QSize widget, int span, double preferred);

} // namespace swatches

class ColorChangeBtn : public QWidget {
    Q_OBJECT

public:
    ColorChangeBtn(QWidget *parent, const char *name, PenBrushSet *penSet);
    ~ColorChangeBtn() override;

    QRgb foreground() const { return fg; }
    QRgb background() const { return bg; }
    int fgIndex() const { return fgIndx; }
    int bgIndex() const { return bgIndx; }
    int activeSide() const { return active; }
    bool fgTransparent() const { return fgTransp; }
    bool bgTransparent() const { return bgTransp; }
    void setFgTransparent(bool on);
    void setBgTransparent(bool on);
    // The colour dialog, built the first time it is asked for; until then
    // the colour last handed to it is kept for it.
    VeskColorDialog *colorDialog() const;
    // The current geometry, as painted and hit-tested.
    swatches::Layout currentLayout() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void fgChanged(QRgb rgb);
    void bgChanged(QRgb rgb);
    void fgChangedIndx(int indx);
    void bgChangedIndx(int indx);
    void fgTransparentChanged(bool fgTransparent);
    void bgTransparentChanged(bool bgTransparent);
    void setColorSigIndx(int indx);
    void setColorSig(QRgb rgb);
    void setCurrentColor(QRgb rgb);

public slots:
    void setForeground(const QColor &c);
    void setBackground(const QColor &c);
    void setColorSlot(QRgb rgb, int colNum);
    void setColorSlot(QRgb rgb);
    void refresh(int maxCol);
    void colorChgSlot(QRgb c);
    void setBgFgIndxCol(int fgn, QRgb fgc, int bgn, QRgb bgc);
    void swap();
    void showColorDialog();

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    int controlSpan() const;
    void handleMouse(QMouseEvent *e, bool doubleClick);
    void connectDialog();
    VeskColorDialog *makeDialog();
    // The active swatch takes the colour and index; emits its change.
    void takeActive(QRgb rgb, int index);

    QRgb fg = qRgba(0, 0, 0, 255);
    QRgb bg = qRgba(255, 255, 255, 255);
    bool fgTransp = false, bgTransp = false;
    int active = 0;
    int fgIndx = -1, bgIndx = -1;
    mutable QPointer<VeskColorDialog> dialog;
    mutable bool dialogMade = false;
    QPointer<QWidget> dialogParent;
    QByteArray dialogName;
    bool dialogColourSet = false;
    QRgb dialogColour = 0;
    QMetaObject::Connection dialogLink;
    swatches::Scales scales{};
    QRect textBox;
    QPixmap transparencyPixmap;
    PenBrushSet *penSet;
};

class CoordsWidget : public QFrame {
    Q_OBJECT

public:
    CoordsWidget(QWidget *parent, const char *name);

    // The main layer's rectangle (inclusive corners).
    void setCoordinateFrame(const QRect &r) { frame = r; }
    QRect coordinateFrame() const { return frame; }
    QString xText() const { return xStr; }
    QString yText() const { return yStr; }
    QString infoText() const;
    QLabel *xCaption() const { return xCap; }
    QLabel *yCaption() const { return yCap; }
    // Texts formatted so far (a coordinate pair or a colour counts one).
    int formattedCount() const { return formatted; }

public slots:
    void showCoords(int x, int y);
    void showSelection(QRect size);
    void clearSelection();
    void setRGBA(uchar r, uchar g, uchar b, uchar a, int indx);
    void setSelectProp(SelectProp *sProp) { selectProp = sProp; }

private:
    QLabel *xCap, *yCap, *xValue, *yValue, *info;
    QString xStr, yStr, infoStr;
    // The numbers shown; a move to a pixel already shown formats nothing.
    int shownX = -1, shownY = -1;
    int formatted = 0;
    // The colour last written into the read-out; a stroke reads the same
    // colour move after move and is not formatted again.
    struct ShownColour {
        int r = -1, g = -1, b = -1, a = -1, index = -1, first = -1;
        bool operator==(const ShownColour &o) const
        {
            return r == o.r && g == o.g && b == o.b && a == o.a && index == o.index && first == o.first;
        }
    } shownColour;
    QRect frame; // empty: 0, 0, -1, -1
    SelectProp *selectProp = nullptr;
};
