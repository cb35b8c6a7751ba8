// Rulers beside the canvas with ticks in pixels, inches or centimetres, a
// cursor mark and guide lines over the view; the corner box that switches
// the unit.
#pragma once

#include <QCursor>
#include <QFrame>
#include <QList>
#include <QString>
#include <QVector>

#include <algorithm>
#include <string>

class KanvoxView;
class QAbstractScrollArea;

// The ruler's range and the pointer's position in it, kept as a slider
// keeps them (the maximum never below the minimum, the position inside)
// but as plain numbers: the position follows every move of the pointer.
class RulerRange {
public:
    int minimum() const { return lo; }
    int maximum() const { return hi; }
    int value() const { return pos; }
    void setRange(int min, int max)
    {
        lo = min;
        hi = std::max(min, max);
        pos = std::clamp(pos, lo, hi);
    }
    void setValue(int v) { pos = std::clamp(v, lo, hi); }

private:
    int lo = 0, hi = 99, pos = 0;
};

class Guide : public QWidget {
public:
    Guide(QAbstractScrollArea *area, int orientation, double scale);

    void setPixelCoordFromWidgetPos(int position);
    void updateWidgetPos(int offset);
    std::string toString() const;

    int guideOrientation; // 1 horizontal line, 2 vertical line
    QAbstractScrollArea *area;
    int pixelCoordInRuler = 0;
    double scale;

protected:
    void paintEvent(QPaintEvent *e) override;
};

class Ruler : public QFrame {
    Q_OBJECT

public:
    enum MetricStyle { PIXEL = 0, INCH = 1, CM = 2 };
    enum TickKind { Small = 1, Medium = 2, Large = 4 };
    struct Tick {
        int pos;   // pixel along the ruler
        int kinds; // TickKind bits
        QString number; // for large ticks
    };

    Ruler(KanvoxView *view, Qt::Orientation orientation, QWidget *parent = nullptr, const char *name = nullptr,
          Qt::WindowFlags flags = Qt::WindowFlags());
    ~Ruler() override;

    // The other ruler of the window, for setScales.
    void setPartner(Ruler *other) { partner = other; }
    void initDefaults();
    void setMetricStyleAndDpi(int style, double dpi);
    void setDpi(double dpi);
    void setRange(int min, int max);
    void setOffset(int offset);
    void setCursorPos(int position);
    void setCountFromEnd(bool on) { countFromEnd = on; }
    void setEndMargin(int m) { endMargin = m; }
    void toggleGuide(const QPoint &p);
    void removeGuides(bool all);
    void updateGuides();
    int findGuideAt(int position, const QList<Guide *> &list) const;
    // Ticks as the ruler paints them.
    QVector<Tick> ticks() const;

    static int thickness();
    static int tickLength(int kind);

    Qt::Orientation orientation;
    RulerRange model;
    int offset = 0;
    int style = PIXEL;
    double dpi = 100, dotsPerCm = 39.37007874015748;
    double unit = 5, tickFactor = 1;
    int divisions = 10, halfDivisions = 5;
    double tickZoom = 1;
    bool smallTicks = true, mediumTicks = true, largeTicks = true;
    bool tracking = true, countFromEnd = false;
    int endMargin = 0;
    QList<Guide *> horizontalGuides, verticalGuides;
    double guideZoomX = 1.0, guideZoomY = 1.0;
    bool dragging = false;
    int draggedIndex = -1;
    bool repaintPending = false;

public slots:
    void setScale(double zoom, int pixelMultiplier, int axis);
    void setScales(double zoomX, double zoomY, int multiplierX, int multiplierY);

signals:
    void setCursor(const QCursor &cursor);
    void unsetCursor();

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void timerEvent(QTimerEvent *e) override;

private:
    void computeTickFactor();
    void drawCursorMark(QPainter &p, int value);
    QList<Guide *> &ownGuides() { return orientation == Qt::Vertical ? horizontalGuides : verticalGuides; }
    const QList<Guide *> &ownGuides() const
    {
        return orientation == Qt::Vertical ? horizontalGuides : verticalGuides;
    }
    int alongRuler(const QPointF &p) const;
    // Where the view's drawing area starts along the ruler, in the ruler's
    // pixels (the view's frame); 0 without a view in the same window.
    int viewportShift() const;
    void changed();

    KanvoxView *view;
    Ruler *partner = nullptr;
    int timerId = 0;
    QCursor arrowCursor{Qt::ArrowCursor}, horCursor{Qt::SizeHorCursor}, verCursor{Qt::SizeVerCursor};
};

class RulerInfo : public QFrame {
    Q_OBJECT

public:
    RulerInfo(QWidget *parent, const char *name, int style);
    void setStyle(int s);
    int style;
    QString text() const;

signals:
    void styleChanged(int style);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
};
