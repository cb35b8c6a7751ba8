#include "tools/FreeTransformTool.h"

#include "core/GeometryHelpers.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "core/WaitCursor.h"
#include "document/KanvoxDoc.h"
#include "document/UndoRecords.h"
#include "image/ImageTransform.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

FreeTransformTool::FreeTransformTool(ToolWindow *app_, int kind_, KanvoxDoc *doc_, FreeTransformDialog *dialog_,
                                     PropObject *props_)
    : ToolBase(app_, kind_, props_), doc(doc_), dialog(dialog_)
{
    if (props_)
        setShowsProperties(true);
    setIcons(iconPixmapForName("transform-perspective"), iconPixmapForName("transform-shear"));
    connect(dialog, &FreeTransformDialog::okClicked, this, &FreeTransformTool::finalizeTransformAndClose);
    connect(dialog, &FreeTransformDialog::closeSig, this, &FreeTransformTool::closeIt);
    connect(doc, &KanvoxDoc::layerChanged, this, &FreeTransformTool::layerChangedSlot);
}

ToolBase *FreeTransformTool::closeTarget() const
{
    if (!app)
        return nullptr;
    return warpMode == FreeDistortion ? app->layerMoveTool() : app->brushTool();
}

void FreeTransformTool::closeIt()
{
    emit closeSig(closeTarget());
}

void FreeTransformTool::finalizeTransformAndClose()
{
    // The commit asks for the picture, the frame's old and new areas and the
    // view to be refreshed, and the tool's end for them again: painted
    // together, once, in the paint event that follows.
    const ToolsCtrl *c = toolsCtrl();
    const HeldRefreshes once(c ? c->view : nullptr, &KanvoxView::releaseRefreshHoldToPaintEvent);
    finalizeTransform();
    closeIt();
}

void FreeTransformTool::layerChangedSlot(Layer *)
{
    if (!handleLayerChanges)
        return;
    if (toolActive)
        reset();
    else
        updateMode();
}

void FreeTransformTool::announceChange()
{
    if (ToolsCtrl *c = toolsCtrl())
        c->announceToolChanged(this);
}

void FreeTransformTool::updateMode()
{
    Layer *l = doc->currentLayer();
    warpMode = l && l != doc->mainLayer && l->moved ? FreeDistortion : PerspectiveCorrection;
    dialog->setTitleForMode(warpMode);
    announceChange();
}

QPixmap FreeTransformTool::icon()
{
    return warpMode == FreeDistortion ? alternativeIcon : toolIcon;
}

QString FreeTransformTool::toolTip()
{
    if (warpMode == PerspectiveCorrection)
        return getMessage(736) + QStringLiteral("   Shift+U");
    if (warpMode == FreeDistortion)
        return getMessage(298) + QStringLiteral("   Shift+U");
    return QString();
}

QRect FreeTransformTool::quadBounds(int margin) const
{
    int minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (const QPoint &c : corners) {
        minX = std::min(minX, c.x());
        maxX = std::max(maxX, c.x());
        minY = std::min(minY, c.y());
        maxY = std::max(maxY, c.y());
    }
    return QRect(QPoint(minX - margin, minY - margin), QPoint(maxX + margin - 1, maxY + margin - 1));
}

void FreeTransformTool::reset()
{
    handleLayerChanges = false;
    updateMode();
    if (Layer *l = doc->currentLayer()) {
        const QRect r = l->pos;
        const int a = warpMode != PerspectiveCorrection ? 1 : 0;
        grab = -2;
        corners[0] = QPoint(r.left(), r.top());
        corners[1] = QPoint(r.right() + a, r.top());
        corners[2] = QPoint(r.right() + a, r.bottom() + a);
        corners[3] = QPoint(r.left(), r.bottom() + a);
        l->doShowBorder = false;
        doc->refreshRect(quadBounds(5));
    }
    if (undoRecorded) {
        doc->markFreeTransformUndo();
        if (app)
            app->undoAndIncluding(FreeTransformData);
        undoRecorded = false;
    }
    dialog->setVisible(warpMode == PerspectiveCorrection && toolActive);
    handleLayerChanges = true;
}

void FreeTransformTool::onActivate()
{
    toolActive = true;
    reset();
}

void FreeTransformTool::onDeactivate()
{
    if (!toolActive)
        return;
    toolActive = false;
    frameImage = QImage();
    reset();
    if (Layer *l = doc->currentLayer())
        l->doShowBorder = true;
    doc->refreshRect(quadBounds(5));
    doc->refreshLayer();
    dialog->hide();
}

QPoint FreeTransformTool::position(const KanvoxMouseEventWrapper &e) const
{
    return QPoint(toolTruncToInt(e.x / zoomX + 0.5), toolTruncToInt(e.y / zoomY + 0.5));
}

int FreeTransformTool::hitCorner(QPoint p) const
{
    const double reach = std::max(5.0 / ((zoomX + zoomY) / 2.0), 10.0);
    int best = -2;
    double bestDistance = 0;
    for (int i = 0; i < 4; ++i) {
        const double d = std::hypot(double(p.x() - corners[i].x()), double(p.y() - corners[i].y()));
        if (d <= reach && (best == -2 || d < bestDistance)) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void FreeTransformTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    const Qt::MouseButton button = e->event ? e->event->button() : Qt::LeftButton;
    pressButton = int(button);
    if (button == Qt::RightButton) {
        finalizeTransformAndClose();
        return;
    }
    if (button != Qt::LeftButton)
        return;
    const QPoint p = position(*e);
    grab = hitCorner(p);
    lastX = p.x();
    lastY = p.y();
    handleLayerChanges = false;
    if (warpMode == FreeDistortion) {
        Layer *l = doc->currentLayer();
        if (grab == -2 && l && doc->layerAt(p.x(), p.y()) == l)
            grab = -1;
        if (l) {
            if (!undoRecorded) {
                // One step with the resize of a repeated layer.
                doc->putUndoStack(FreeTransformLayer);
                if (l != doc->mainLayer)
                    doc->applyLayerResize(l, false, false);
                startRect = doc->currentLayer()->pos;
                doc->prepareFreeTransform();
                undoRecorded = true;
            }
            applyWarp(false);
        }
    }
    handleLayerChanges = true;
}

void FreeTransformTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    if (grab == -2)
        return;
    const QPoint p = position(*e);
    const QPoint d = p - QPoint(lastX, lastY);
    if (grab == -1) {
        for (QPoint &c : corners)
            c += d;
    } else if (grab >= 0 && grab < 4) {
        corners[grab] += d;
    }
    QRect area = QRect(corners[0], corners[3]).normalized() | QRect(corners[1], corners[2]).normalized();
    area |= QRect(QPoint(lastX, lastY), QSize(1, 1));
    doc->refreshRect(area.adjusted(-10, -10, 10, 10));
    lastX = p.x();
    lastY = p.y();
    if (warpMode == FreeDistortion) {
        handleLayerChanges = false;
        applyWarp(false);
        handleLayerChanges = true;
    }
}

void FreeTransformTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper>, KanvoxQPainter *)
{
    grab = -2;
}

namespace {

QTransform toTransform(const ProjectiveMatrix &m)
{
    return QTransform(m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1],
                      m.m[2][2]);
}

} // namespace

bool FreeTransformTool::warpFor(QRect &area, QTransform &map, bool *convex) const
{
    const QRect b = quadBounds(warpMode == PerspectiveCorrection ? 5 : 0);
    area = b;
    QPointF quad[4];
    for (int i = 0; i < 4; ++i)
        quad[i] = QPointF(corners[i] - b.topLeft());
    // A concave or crossed quadrilateral has no projective map over the
    // rectangle.
    const bool isConvex = isConvexQuad(quad);
    if (convex)
        *convex = isConvex;
    if (!isConvex)
        return false;
    ProjectiveMatrix rectToQuad, quadToRect;
    if (warpMode == PerspectiveCorrection) {
        if (mapQuadToRect(0, 0, b.width(), b.height(), quad, rectToQuad, quadToRect) < 0)
            return false;
        map = toTransform(rectToQuad);
    } else {
        if (mapQuadToRect(0, 0, startRect.width(), startRect.height(), quad, rectToQuad, quadToRect) < 0)
            return false;
        map = toTransform(quadToRect);
    }
    return true;
}

bool FreeTransformTool::applyWarp(bool final, WarpAhead *ahead)
{
    if (!doc->currentLayer())
        return false;
    QRect b;
    QTransform map;
    bool convex = true;
    const bool applied = warpFor(b, map, &convex);
    if (applied)
        doc->resampleCurrentLayer(b.x(), b.y(), b.width(), b.height(), map, true, final, ahead);
    else if (warpMode == PerspectiveCorrection && !convex)
        QApplication::beep();
    doc->refreshRect(quadBounds(5));
    // A skipped last step leaves the record for the reset that follows,
    // which takes the whole transform back.
    if (final && applied)
        undoRecorded = false;
    return applied;
}

void FreeTransformTool::finalizeTransform()
{
    // The record of the whole layer and the warp that stays.
    WaitCursor wait;
    handleLayerChanges = false;
    // The main layer's commit warps the committed image alone, which the
    // record leaves as it is: that warp is made on other threads while the
    // record is written.
    // Its record is pushed at once and written from the picture the commit
    // lets go of, on a thread of its own, once the warp has replaced it.
    WarpAhead ahead;
    std::optional<LayerRecordsWrittenLater> recordLater;
    if (!undoRecorded) {
        updateMode();
        Layer *l = doc->currentLayer();
        QRect b;
        QTransform map;
        if (warpMode == PerspectiveCorrection && l && l == doc->mainLayer && l->type == MainLayer && warpFor(b, map)) {
            const double m[9] = {map.m11(), map.m12(), map.m13(), map.m21(), map.m22(),
                                 map.m23(), map.m31(), map.m32(), map.m33()};
            // The committed copy of the warp is written beside it, in the
            // working picture's buffer: until the commit replaces both, the
            // layer's working picture is its committed one (nothing draws
            // or paints meanwhile).
            KanvoxImage working = l->imageBuf;
            l->imageBuf = l->origBuf;
            if (ahead.start(l->origBuf, b.width(), b.height(), m, int(l->useMask), &working))
                recordLater.emplace();
            else if (!working.isNull())
                l->imageBuf = working;
        }
        // One step with the resize of a repeated layer.
        doc->putUndoStack(FreeTransformLayer);
        if (warpMode == FreeDistortion && l && l != doc->mainLayer)
            doc->applyLayerResize(l, false, false);
        doc->prepareFreeTransform();
        undoRecorded = true;
    }
    applyWarp(true, &ahead);
    if (recordLater)
        recordLater->finish();
    reset();
    // Ended either way: a prepared transform left behind would hold back
    // every later undo.
    doc->resetFreeTransformState();
    handleLayerChanges = true;
}

void FreeTransformTool::afterRefresh(QPainter *painter, int offsetX, int offsetY)
{
    if (!toolActive || !painter) {
        frameImage = QImage();
        return;
    }
    QPoint s[4];
    for (int i = 0; i < 4; ++i)
        s[i] = QPoint(int(corners[i].x() * zoomX - offsetX), int(corners[i].y() * zoomY - offsetY));
    // Qt's lines and rectangles cut by the edge of what they are drawn on
    // lose or gain end pixels, and XORed twice a pixel vanishes. On the
    // screen the canvas is painted into its window, so the handles past its
    // edges are cut elsewhere than in a paint of the canvas alone. The frame
    // is drawn once into a picture of the canvas's size and XORed from
    // there, so that every paint, whatever its area, shows the same pixels.
    QPaintDevice *device = painter->device();
    if (!device || device->width() <= 0 || device->height() <= 0)
        return;
    const qreal ratio = device->devicePixelRatioF();
    const QSize size = QSize(device->width(), device->height()) * ratio;
    if (frameImage.size() != size || frameImage.devicePixelRatio() != ratio || !std::equal(s, s + 4, frameDrawnAt)) {
        if (frameImage.size() != size)
            frameImage = QImage(size, QImage::Format_RGB32);
        frameImage.setDevicePixelRatio(ratio);
        frameImage.fill(0xff000000u);
        QPainter f(&frameImage);
        f.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        f.setPen(QColor(128, 128, 0));
        for (int i = 0; i < 4; ++i)
            f.drawLine(s[i], s[(i + 1) % 4]);
        for (const QPoint &c : s)
            f.drawRect(QRect(QPoint(c.x() - 5, c.y() - 5), QPoint(c.x() + 4, c.y() + 4)));
        std::copy(s, s + 4, frameDrawnAt);
    }
    painter->save();
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter->drawImage(0, 0, frameImage);
    painter->restore();
}
