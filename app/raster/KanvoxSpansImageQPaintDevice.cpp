/*
 * Lets a QPainter draw into a 1-bit spans image. The device reports the image's size and owns the
 * engine that the painter calls. The engine keeps the pen, brush and transform handed to
 * updateState, maps each polygon or path by that transform itself, and passes the result to a
 * SetOfPolygonsOp. For the length of one draw, the image is swapped into a temporary image set
 * that the operation draws to, then swapped back.
 */
#include "raster/KanvoxSpansImageQPaintDevice.h"

#include "raster/DrawingParameters.h"
#include "raster/KanvoxSpansImage.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/SetOfPolygonsOp.h"

#include <QPainterPath>

#include <cmath>
#include <utility>

// ---- Device --------------------------------------------------------------------------

KanvoxSpansImageQPaintDevice::KanvoxSpansImageQPaintDevice(KanvoxSpansImage *image)
    : m_image(image), m_engine(std::make_unique<KanvoxSpansImageQPaintEngine>())
{
}

KanvoxSpansImageQPaintDevice::~KanvoxSpansImageQPaintDevice() = default;

QPaintEngine *KanvoxSpansImageQPaintDevice::paintEngine() const
{
    return m_engine.get();
}

// Sizes in millimetres follow from pixels and dpi: 300 pixels at 300 dpi give 25.4, rounded to 25.
// A dpi of zero or less gives 0 rather than a division by it, and a null image counts as 0 by 0.
int KanvoxSpansImageQPaintDevice::metric(PaintDeviceMetric m) const
{
    const int w = m_image ? m_image->width() : 0;
    const int h = m_image ? m_image->height() : 0;
    switch (m) {
    case PdmWidth:
        return w;
    case PdmHeight:
        return h;
    case PdmWidthMM:
        return dpiX > 0 ? int(std::lround(w * 25.4 / dpiX)) : 0;
    case PdmHeightMM:
        return dpiY > 0 ? int(std::lround(h * 25.4 / dpiY)) : 0;
    case PdmNumColors:
        return 2;
    case PdmDepth:
        return 1;
    case PdmDpiX:
    case PdmPhysicalDpiX:
        return dpiX;
    case PdmDpiY:
    case PdmPhysicalDpiY:
        return dpiY;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // ratio 1 in the toolkit's fixed-point form
        return int(devicePixelRatioFScale());
    default:
        return 0;
    }
}

// ---- Engine --------------------------------------------------------------------------

KanvoxSpansImageQPaintEngine::KanvoxSpansImageQPaintEngine()
    : QPaintEngine(PrimitiveTransform | PainterPaths | PaintOutsidePaintEvent)
{
}

// Returning false for a foreign device or one with a null image makes QPainter::begin fail.
bool KanvoxSpansImageQPaintEngine::begin(QPaintDevice *pdev)
{
    m_device = pdev ? dynamic_cast<KanvoxSpansImageQPaintDevice *>(pdev) : nullptr;
    return m_device && m_device->image();
}

bool KanvoxSpansImageQPaintEngine::end()
{
    m_device = nullptr;
    return true;
}

// Only the parts flagged dirty are copied, so the others keep their values from earlier calls.
void KanvoxSpansImageQPaintEngine::updateState(const QPaintEngineState &state)
{
    const DirtyFlags f = state.state();
    if (f & DirtyPen)
        m_pen = state.pen();
    if (f & DirtyBrush)
        m_brush = state.brush();
    if (f & DirtyTransform)
        m_transform = state.transform();
}

KanvoxSpansImageQPaintDevice *KanvoxSpansImageQPaintEngine::target()
{
    if (!m_device)
        m_device = dynamic_cast<KanvoxSpansImageQPaintDevice *>(paintDevice());
    return m_device && m_device->image() ? m_device : nullptr;
}

namespace {

// Lends the device's image to a temporary set for one draw and takes it
// back afterwards.
class LentImage {
public:
    explicit LentImage(KanvoxSpansImage *image) : m_image(image), m_set(10, 10)
    {
        m_slot = m_set.imageFor(image->tileTransform());
        // The transform had to be read before this swap picks the slot's contents. Until the
        // destructor runs, the device's image holds what the slot held, so the pixels must be
        // reached through the set.
        std::swap(*m_slot, *m_image);
        m_dp.spansImageSet = &m_set;
        m_dp.selectCurrentSpansImage();
    }
    // This body runs before m_set is destroyed, so m_slot still points to a live image, also when
    // a draw leaves by an exception.
    ~LentImage() { std::swap(*m_slot, *m_image); }
    LentImage(const LentImage &) = delete;
    LentImage &operator=(const LentImage &) = delete;

    DrawingParameters &params() { return m_dp; }

private:
    KanvoxSpansImage *m_image;
    KanvoxSpansImageSet m_set;
    KanvoxSpansImage *m_slot;
    DrawingParameters m_dp;
};

} // namespace

void KanvoxSpansImageQPaintEngine::drawPolygon(const QPoint *points, int pointCount, PolygonDrawMode mode)
{
    KanvoxSpansImageQPaintDevice *dev = target();
    if (!dev || !points || pointCount <= 0)
        return;
    QPolygon poly(pointCount);
    for (int i = 0; i < pointCount; ++i)
        poly[i] = points[i];
    // the painter hands untransformed points to an engine that transforms
    if (!m_transform.isIdentity())
        poly = m_transform.map(poly);

    LentImage lent(dev->image());
    DrawingParameters &dp = lent.params();
    dp.setFill(mode != PolylineMode);
    SetOfPolygonsOp<QPolygon> op;
    op.setPolygons({poly});
    op.setClosed(mode != PolylineMode);
    // Odd-even and convex polygons both get rule 0.
    op.setFillRule(mode == WindingMode ? 1 : 0);
    op.softwareDraw(dp);
}

// A pen or brush counts only when its colour equals drawColour; with neither, nothing is drawn.
// The path is mapped before it is flattened, so curves are split at device scale.
void KanvoxSpansImageQPaintEngine::drawPath(const QPainterPath &path)
{
    KanvoxSpansImageQPaintDevice *dev = target();
    if (!dev)
        return;
    const bool outline = m_pen.style() != Qt::NoPen && m_pen.color() == drawColour;
    const bool fill = m_brush.style() != Qt::NoBrush && m_brush.color() == drawColour;
    if (!outline && !fill)
        return;
    const QList<QPolygonF> polys = m_transform.map(path).toFillPolygons();

    LentImage lent(dev->image());
    DrawingParameters &dp = lent.params();
    dp.setFill(fill);
    if (!outline)
        dp.setPenSize(QSize(0, 0));
    SetOfPolygonsOp<QPolygonF> op;
    op.setPolygons(std::vector<QPolygonF>(polys.begin(), polys.end()));
    op.setFillRule(1);
    op.setPixelCentres(fill && !outline);
    op.softwareDraw(dp);
}

// QPaintEngine declares this pure virtual, so it needs a body; pixmaps leave the image unchanged.
void KanvoxSpansImageQPaintEngine::drawPixmap(const QRectF &, const QPixmap &, const QRectF &) {}
