// The foreground share of gradients and solid mixes: two percent boxes and
// a range strip on which start and end are dragged.
#pragma once

#include "engine/DrawingStyles.h"

#include <QFrame>
#include <QSize>
#include <QtGui/qrgb.h>

#include <memory>
#include <vector>

class PanelWindow;
class DrawOpSet;
class DrawingParameters;
class KanvoxDoc;
class KanvoxDraw;
class KanvoxView;
class Layer;
class QLabel;
class SpinBoxTrampoline;
class ViewWindow;

// 0 start and end (gradients), 1 the end only (freehand), 2 none (clone).
enum FgPartType : int { FgPartStartEnd = 0, FgPartEndOnly = 1, FgPartNone = 2 };

class GradientStartEnd : public QFrame {
    Q_OBJECT

public:
    GradientStartEnd(PanelWindow *app, QWidget *parent, const char *name);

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
    PanelWindow *app;
    QLabel *caption;
    QLabel *dash;
    SpinBoxTrampoline *startSpin;
    SpinBoxTrampoline *endSpin;
    bool accept = true;
    int fgPartType = FgPartEndOnly;
};

// The current colours and pattern as a horizontal linear gradient over
// the foreground share, drawn by a private document, view and engine into
// a 1000 x 200 layer; a larger widget is drawn only where the layer reaches.
// The settings are kept until the picture is first needed (the widget is
// shown or its layer, view or engine is asked for): only then are the
// document, view and engine made and the picture drawn; from then on every
// change draws at once.
class GradientPreview : public QFrame {
    Q_OBJECT

public:
    static constexpr int layerWidth = 1000;
    static constexpr int layerHeight = 200;

    GradientPreview(PanelWindow *app, QWidget *parent, const char *name);
    ~GradientPreview() override;

    // These make the picture first if it is not made yet.
    Layer *previewLayer() const;
    KanvoxView *previewView() const;
    KanvoxDraw *previewEngine() const;
    // Whether the document, view and engine are made.
    bool pictureMade() const { return engine != nullptr; }
    // Redraws so far, for the panel's deferred update.
    int updateCount() const { return updates; }

    virtual void drawPreview();
    virtual QRect previewRect() const;

signals:
    void refreshSig(int x, int y, int w, int h);

public slots:
    void setFgColor(QRgb rgb);
    void setBgColor(QRgb rgb);
    void setFgTransparent(bool on);
    void setBgTransparent(bool on);
    void gradientPatternChangedSlot(GradientPattern pattern);
    // Ignored: always a horizontal linear gradient.
    void brushStyleChangedSlot(BrushStyle) {}
    void gradientTypeChangedSlot(GradientType) {}
    void gradientScaleChangedSlot(GradientScale) {}
    virtual void setFgPartStartOfGradientSlot(double x);
    virtual void setFgPartEndOfGradientSlot(double x);
    virtual void updatePreviewSlot();

protected:
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    // Takes the redraw a resize posted.
    bool event(QEvent *e) override;
    // Makes the document, view and engine from the kept settings and draws.
    void makePicture();
    // The rectangle (x1, y1)-(x2, y2) cut to the layer; false when nothing is left.
    bool clipToLayer(QRect &r) const;
    // Marks the picture as drawn for the current size.
    void pictureDrawn() { drawnSize = size(); }

    PanelWindow *app;
    std::unique_ptr<ViewWindow> viewWindow;
    KanvoxDoc *doc = nullptr;
    KanvoxView *view = nullptr;
    KanvoxDraw *engine = nullptr;
    DrawOpSet *ops = nullptr;
    Layer *layer = nullptr;
    bool fgTransparent = false;
    bool bgTransparent = false;

private:
    // What the engine is given once it is made.
    QRgb fgRgb = 0xffffffff;
    QRgb bgRgb = 0xff000000;
    GradientPattern pattern = RandomDots;
    double partStart = 0.0;
    double partEnd = 1.0;
    QSize drawnSize;
    bool resizeRedrawPosted = false;
    int updates = 0;
};

// The range picture: the full range on top, the chosen range below, grey
// between with the marks; a press picks the nearer mark (ties to the
// start), a drag moves it in whole percents. The top band does not depend
// on the range: it is kept and put back while only the range changes.
class VisualSelectGradientStartEnd : public GradientPreview {
    Q_OBJECT

public:
    VisualSelectGradientStartEnd(PanelWindow *app, QWidget *parent, const char *name);

    double startValue() const { return start; }
    double endValue() const { return end; }
    int partType() const { return fgPartType; }
    // Times the top band was drawn rather than put back.
    int topBandDrawCount() const { return topBandDraws; }

    void drawPreview() override;

signals:
    void fgPartStartOfGradientChanged(double arg_fgPartStartOfGradient);
    void fgPartEndOfGradientChanged(double arg_fgPartEndOfGradient);

public slots:
    void setFgPartStartOfGradientSlot(double x) override;
    void setFgPartEndOfGradientSlot(double x) override;
    void setFgPartType(FgPartType t);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    void dragStep(int x);
    // Empty or inverted bands are skipped.
    void fillBand(DrawingParameters &dp, int x1, int y1, int x2, int y2);
    void line(DrawingParameters &dp, int x1, int y1, int x2, int y2);

    // What the top band is drawn from.
    struct TopBandKey {
        QRgb fg = 0, bg = 0;
        bool fgTransparent = false, bgTransparent = false;
        int pattern = 0, scale = 0, colors = 0;
        QSize size;
        int rows = 0;
        bool operator==(const TopBandKey &o) const;
    };
    TopBandKey topBandKey(int rows) const;
    void keepTopBand(const TopBandKey &key);
    // Whether what is kept was drawn from the key and fits the layer.
    bool topBandFits(const TopBandKey &key) const;
    void putBackTopBand();

    TopBandKey keptKey;
    std::vector<uint8_t> keptImage, keptOrig; // rows of the working and committed images
    bool topBandKept = false;
    int topBandDraws = 0;

    double start = 0.0;
    double end = 1.0;
    int fgPartType = FgPartEndOnly;
    int target = 0;
    bool accept = true;
};
