// A paint device whose pixels are a spans image: paths and polygons drawn
// with a QPainter become 1-bit coverage in the image.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QTransform>

#include <memory>

class KanvoxSpansImage;
class KanvoxSpansImageQPaintDevice;

class KanvoxSpansImageQPaintEngine : public QPaintEngine {
public:
    KanvoxSpansImageQPaintEngine();

    bool begin(QPaintDevice *pdev) override;
    bool end() override;
    void updateState(const QPaintEngineState &state) override;
    void drawPath(const QPainterPath &path) override;
    using QPaintEngine::drawPolygon;
    void drawPolygon(const QPoint *points, int pointCount, PolygonDrawMode mode) override;
    void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &sr) override;
    Type type() const override { return Type(50); }

    // Only this colour draws (color0, white).
    QColor drawColour = QColor(Qt::color0);
    QColor color1 = QColor(Qt::color1);

private:
    KanvoxSpansImageQPaintDevice *target();

    KanvoxSpansImageQPaintDevice *m_device = nullptr;
    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
};

class KanvoxSpansImageQPaintDevice : public QPaintDevice {
public:
    // The image is not owned; draws reach it when its tile transform is zero.
    explicit KanvoxSpansImageQPaintDevice(KanvoxSpansImage *image);
    ~KanvoxSpansImageQPaintDevice() override;

    int devType() const override { return 0; }
    // The device's own engine, the same on every request.
    QPaintEngine *paintEngine() const override;

    KanvoxSpansImage *image() const { return m_image; }
    int dpiX = 72;
    int dpiY = 72;

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    KanvoxSpansImage *m_image;
    std::unique_ptr<KanvoxSpansImageQPaintEngine> m_engine;
};
