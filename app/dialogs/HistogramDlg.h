// The histogram dialog: how the colours of the current indexed layer are
// used, as one bar per colour in use, as colour stacks per image column and
// as colour stacks per image row. While open it follows the current layer
// and the view's zoom; it only reads the layer.
#pragma once

#include "image/KanvoxImage.h"
#include "view/ScrollAreaWithContents.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class KanvoxDoc;
class Layer;
class QPushButton;
class QTabWidget;

// One bar per colour in use, largest count first, each labelled with its
// colour number, share and count.
class Histogram : public ScrollAreaWithContentsOverrides {
    Q_OBJECT

public:
    explicit Histogram(QWidget *parent);

    void setHistogram(const QRgb *colorTable, const int32_t *indexList, const int32_t *countList);
    void layoutBars();
    void paintBars(QPainter *p, const QRect &exposed);
    void drawContents(QPainter *p, const QRect &exposed) override;

    // "<colour>(<share>%)\n<count>", the colour counted from firstColor.
    static QString barLabel(int index, int64_t count, int64_t total, int firstColor);

    QWidget *contents() const { return m_inner; }

    QRgb colors[256] = {};
    int32_t counts[256] = {};
    int32_t indices[256] = {};
    int64_t total = 0;
    int usedCount = 0;
    bool hasData = false;
    int barWidth = 0;
    int barAreaHeight = 0;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QWidget *m_inner;
};

// For every display line (an image column, or row, scaled by a zoom of at
// most 1) a stack of the colours met on it, each as long as its share.
class ColorStackHistogram : public ScrollAreaWithContentsOverrides {
public:
    ColorStackHistogram(QWidget *parent, bool byRow);
    ~ColorStackHistogram() override;

    // A null image, or one that is not indexed, leaves the view as it was.
    void setImage(const KanvoxImage &image, double zx, double zy);
    void setZoom(double zx, double zy);
    void refresh();
    void countColors();
    void paintBars(QPainter *p, const QRect &exposed);
    void drawContents(QPainter *p, const QRect &exposed) override;

    QWidget *contents() const { return m_inner; }
    // Counter of colour c on display line i; 0 outside.
    int lineCount(int line, int colour) const;

    KanvoxImage image;
    std::vector<int32_t> lineCounts; // (lines + 1) blocks of 256
    bool hasData = false;
    int lines = 0;
    int extent = 0;
    double zoomX = 1.0, zoomY = 1.0;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    const bool m_byRow;
    QWidget *m_inner;
};

// Colour stacks per image column.
class Histogram2 : public ColorStackHistogram {
    Q_OBJECT
public:
    explicit Histogram2(QWidget *parent) : ColorStackHistogram(parent, false) {}
};

// Colour stacks per image row.
class Histogram3 : public ColorStackHistogram {
    Q_OBJECT
public:
    explicit Histogram3(QWidget *parent) : ColorStackHistogram(parent, true) {}
};

class HistogramDlg : public QDialog {
    Q_OBJECT

public:
    HistogramDlg(QWidget *parent, QObject *app, const char *name, KanvoxDoc *doc);

    // Opens for the current layer when it is 8-bit indexed; else nothing.
    void showForCurrentLayer();
    // All three views from the current layer.
    void computeHistogram();

    QObject *app;
    KanvoxDoc *doc;
    QTabWidget *tabHistogram;
    Histogram *histogram;
    Histogram2 *histogram2;
    Histogram3 *histogram3;
    QPushButton *btnRefresh;
    QPushButton *btnClose;
    bool active = false;
    // The view's zoom as last received.
    double zoomX = 1.0, zoomY = 1.0;

public slots:
    void closeDlg();
    void refreshDlg();
    void layerChanged(Layer *layer);
    void zoomChanged(double zx, double zy);

protected:
    void closeEvent(QCloseEvent *e) override;
};
