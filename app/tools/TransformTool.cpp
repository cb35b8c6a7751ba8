/*
 * Scales, turns, moves and straightens the current layer, by drags on an outline or by values from
 * the dialog. Hovering picks the drag mode, the press keeps the state to go back to, moves change
 * the corners, angle or translation and rebuild the matrices, and the release resamples the layer
 * and writes the numbers back to the dialog. Dialog steps reach the same resampling through
 * dialogTransform and applyTransform. Reset has to fill the corners first, which
 * setupForCurrentLayer sees to when it takes up a layer. Flags keep nested calls from resampling
 * or recording the image twice.
 */
#include "tools/TransformTool.h"

#include "core/GeometryHelpers.h"
#include "core/IconPath.h"
#include "core/MemoryBudget.h"
#include "core/OutOfMemoryWarning.h"
#include "core/WaitCursor.h"
#include "document/KanvoxDoc.h"
#include "document/undo/LayerDataUnit.h"
#include "tools/DialogResize.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QApplication>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

double toDegrees(double radians)
{
    return radians * 360.0 / kTwoPi;
}

} // namespace

// Both doc and dialog are dereferenced later without a null check, so they must be there for as
// long as the tool is used.
TransformTool::TransformTool(ToolWindow *app_, int kind_, KanvoxDoc *doc_, PropObject *props_, DialogResize *dialog_)
    : ToolBase(app_, kind_, props_), doc(doc_), dialog(dialog_)
{
    if (props_)
        setShowsProperties(true);
    setIconAndName("transform-scale", tr("Transform Tool"));
    toolCursor = QCursor(Qt::CrossCursor);
    connectDialog();
    connect(dialog, &DialogResize::ResetSignal, this, &TransformTool::Reset);
    connect(dialog, &DialogResize::closeSig, this, &TransformTool::closeIt);
    // Once: a second connection would resample twice per change.
    connect(doc, &KanvoxDoc::layerChanged, this, &TransformTool::layerChangedSlot, Qt::UniqueConnection);
    connect(doc, &KanvoxDoc::beforePutUndoStackSig, this, &TransformTool::beforePutUndoStackSlot);
    connect(doc, &KanvoxDoc::beforeDeleteLayer, this, &TransformTool::beforeDeleteLayerSlot, Qt::UniqueConnection);
}

// The three buttons share one slot. The stored list doubles as the connected flag, so a repeated
// call adds no second connection that would run each dialog step twice.
void TransformTool::connectDialog()
{
    if (!dialogConnections.isEmpty())
        return;
    dialogConnections << connect(dialog, &DialogResize::okClicked, this,
                                 &TransformTool::dialogTransform_allowSendSignalsTrue)
                      << connect(dialog, &DialogResize::averageClicked, this,
                                 &TransformTool::dialogTransform_allowSendSignalsTrue)
                      << connect(dialog, &DialogResize::contourRotateClicked, this,
                                 &TransformTool::dialogTransform_allowSendSignalsTrue);
}

// Cuts just the stored connections; those for Reset and close, made in the constructor, stay live.
// Clearing the list is what lets connectDialog connect again.
void TransformTool::disconnectDialog()
{
    for (const QMetaObject::Connection &c : dialogConnections)
        disconnect(c);
    dialogConnections.clear();
}

// Translates the dialog's filter index into the number the resampling takes: 1 becomes 3, 2 stays
// 2 and other indexes become 0.
int TransformTool::interpolationMode()
{
    switch (dialog->filterIndex()) {
    case 1:
        return 3;
    case 2:
        return 2;
    default:
        return 0;
    }
}

void TransformTool::rotateDialogAngleBy(double degrees)
{
    dialog->rotateAngleBy(degrees);
}

// Hands out the present scales and angle (in radians) with the size of the layer's image buffer,
// which is 0 by 0 without a current layer.
void TransformTool::undoParams(double &sx, double &sy, double &a, int &w, int &h)
{
    sx = scaleX;
    sy = scaleY;
    a = angle;
    const Layer *l = doc->currentLayer();
    w = l ? l->imageBuf.width() : 0;
    h = l ? l->imageBuf.height() : 0;
}

void TransformTool::closeIt()
{
    emit closeSig(app ? app->brushTool() : nullptr);
}

// Forgets the layer before it goes, so that a later layer change neither compares with it nor
// resets it.
void TransformTool::beforeDeleteLayerSlot(Layer *layer)
{
    if (layer == transformedLayer)
        transformedLayer = nullptr;
}

// ---- geometry ---------------------------------------------------------------

void TransformTool::Reset()
{
    // Takes the layer as it is now for the untransformed state. Corners are inclusive pixels: a
    // layer 100 wide at x 10 runs from 10 to 109, and its centre is (20 + 99) / 2 = 59. Without a
    // current layer the old geometry stays.
    Layer *l = doc->currentLayer();
    if (!l)
        return;
    const int x0 = l->pos.left(), y0 = l->pos.top();
    const int w = l->imageBuf.width(), h = l->imageBuf.height();
    layerRect = QRect(QPoint(x0, y0), QPoint(x0 + w - 1, y0 + h - 1));
    translation = QPoint(0, 0);
    centre = QPoint((2 * x0 + w - 1) / 2, (2 * y0 + h - 1) / 2);
    outline = QPolygon({layerRect.topLeft(), layerRect.topRight(), layerRect.bottomRight(), layerRect.bottomLeft()});
    origCorners = scaledCorners = outline;
    origRect = layerRect;
    angle = 0;
    scaleX = scaleY = 1;
    straightenDeg = 0;
    pressed = false;
    fullMatrix = invFull = invRotationTranslation = invTranslation = QMatrix();
}

// Derives the matrices and the outline from the corners, scales, angle and translation, so it has
// to follow a change to any of them. Scaling is anchored at the first corner and rotation at the
// centre.
void TransformTool::rebuildMatrices()
{
    if (origCorners.size() < 4 || scaledCorners.size() < 4)
        return;
    translationMatrix = QMatrix(1, 0, 0, 1, translation.x(), translation.y());
    scalingMatrix = QMatrix();
    translateMatrix(scalingMatrix, -origCorners[0].x(), -origCorners[0].y());
    scaleMatrix(scalingMatrix, scaleX, scaleY);
    translateMatrix(scalingMatrix, scaledCorners[0].x(), scaledCorners[0].y());
    rotationMatrix = QMatrix();
    translateMatrix(rotationMatrix, -centre.x(), -centre.y());
    rotateMatrix(rotationMatrix, angle, doc->currentImageResolutionRatio());
    translateMatrix(rotationMatrix, centre.x(), centre.y());
    // Qt applies the left factor first: scale, then turn, then move. Another order would turn the
    // picture about a shifted centre or scale it along turned axes.
    fullMatrix = scalingMatrix * rotationMatrix * translationMatrix;
    // Each inverse undoes just what its user needs: handle drags take off turn and translation,
    // rotation takes off the translation, and the hit test in hoverAt takes off everything.
    invRotationTranslation = (rotationMatrix * translationMatrix).inverted();
    invTranslation = translationMatrix.inverted();
    invFull = fullMatrix.inverted();
    outline = QPolygon(4);
    for (int i = 0; i < 4; ++i) {
        const QPointF q = fullMatrix.map(QPointF(origCorners[i]));
        outline[i] = QPoint(int(std::lround(q.x())), int(std::lround(q.y())));
    }
}

// ---- activation ---------------------------------------------------------------

void TransformTool::onActivate()
{
    // Set before the layer is taken up, because layerChangedSlot only notes the layer while the
    // tool is inactive.
    toolActive = true;
    undoRecorded = false;
    dialog->show();
    dialog->adjustSize();
    // Mode 0 allows scaling and turning, 1 scaling alone and 2 turning alone. The flags are read
    // before the setup shows the dialog for the layer, and the mode is set from them again
    // afterwards.
    const int m = dialog->mode();
    canScale = m == 0 || m == 1;
    canRotate = m == 0 || m == 2;
    setupForCurrentLayer();
    dialog->setDialogMode(canScale && canRotate ? 0 : canScale ? 1 : 2);
}

// Makes the current layer the one being transformed and starts its geometry afresh. It runs on
// activation and again when another layer becomes current while the tool is active.
void TransformTool::setupForCurrentLayer()
{
    Layer *l = doc->currentLayer();
    if (!l)
        return;
    // Each layer taken up gets its own record; a repeated layer becomes one
    // image under it, so that the resize and the transform are one step.
    undoRecorded = false;
    if (l != doc->mainLayer) {
        if (l->pos.width() != l->imageBuf.width() || l->pos.height() != l->imageBuf.height())
            ensureUndoRecord();
        // The resize announces the layer as changed: that is this layer
        // being taken up, not another one to start afresh (and record again).
        takingUp = true;
        doc->applyLayerResize(l, true, false);
        takingUp = false;
    }
    // Read again, since the resize works on the document and the earlier pointer may no longer be
    // the current layer.
    l = doc->currentLayer();
    if (!l)
        return;
    transformedLayer = l;
    // Filling the dialog for the new layer must not count as a user's step, so its buttons are
    // disconnected meanwhile.
    disconnectDialog();
    dialog->ShowDialog(l);
    connectDialog();
    Reset();
    // The main layer gets the straightening line instead of handles: hoverAt looks at
    // mainLayerMode before anything else.
    if (l == doc->mainLayer) {
        dialog->setResizeContent(true);
        mainLayerMode = true;
    } else {
        dialog->setResizeContentAndUpdate(true);
        mainLayerMode = false;
    }
    dialog->setLayerSize(layerRect.width(), layerRect.height());
    shownSize = layerRect.size();
    dialog->changeAngle(toDegrees(angle));
    doc->setTransformPolygon(outline);
    if (Layer *now = doc->currentLayer())
        doc->refreshRect(now->pos.adjusted(-3, -3, 3, 3));
}

void TransformTool::onDeactivate()
{
    // Makes a second call do nothing. The flag is cleared before endTransform, so a layer change
    // announced from here on is only noted and not taken up.
    if (!toolActive)
        return;
    toolActive = false;
    doc->endTransform();
    if (Layer *l = doc->currentLayer())
        doc->refreshRect(l->pos.adjusted(-3, -3, 3, 3));
    dialog->hide();
    emit unsetCursor();
}

// ---- pointer --------------------------------------------------------------------

void TransformTool::hoverAt(QPoint p)
{
    if (mainLayerMode) {
        dragMode = DragStraighten;
        return;
    }
    if (canScale && outline.size() == 4) {
        handle = -1;
        // The catch radius shrinks as the zoom grows, from 4 to 2 to 1 image pixels, because each
        // pixel then covers more of the screen.
        const int g = zoomX < 5 ? 4 : zoomX < 10 ? 2 : 1;
        auto near = [&](QPoint q) { return int(std::hypot(double(p.x() - q.x()), double(p.y() - q.y()))) < g; };
        // Corners are handles 0 to 3, clockwise from the top left; handle i + 4 is the middle of
        // the side from corner i to the next, so 4 is the top and 7 the left side.
        for (int i = 0; i < 4 && handle < 0; ++i) {
            const QPoint a = outline[i], b = outline[(i + 1) % 4];
            if (near(a))
                handle = i;
            else if (near(QPoint((a.x() + b.x()) / 2, (a.y() + b.y()) / 2)))
                handle = i + 4;
        }
        if (handle >= 0) {
            dragMode = DragHandle;
            int d = int(toDegrees(angle));
            if (d < 0)
                d += 360;
            // The bases give each handle's direction on an unturned picture, and the sum picks one
            // of four 45-degree sectors. At angle 0 the top side gives 22 / 45 = 0, the vertical
            // cursor, and the top left corner 157 / 45 = 3, the falling diagonal. The 180 folds
            // opposite directions together.
            static const int bases[8] = {157, 67, 157, 67, 22, 112, 22, 112};
            static const Qt::CursorShape shapes[4] = {Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
                                                      Qt::SizeFDiagCursor};
            emit setCursor(QCursor(shapes[((d + bases[handle]) % 180) / 45]));
            return;
        }
    }
    // The point is mapped back into the untransformed picture, so a plain rectangle test also
    // works when the picture is turned.
    if (canMove && origRect.contains(invFull.map(p))) {
        dragMode = DragMove;
        emit setCursor(QCursor(Qt::SizeAllCursor));
        return;
    }
    if (canRotate)
        dragMode = DragRotate;
    emit unsetCursor();
}

void TransformTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    const QPoint p = eventPixel(*e);
    pressed = true;
    lastPos = startPos = p;
    // Kept for a release that is refused for lack of memory. The translation needs no copy: a move
    // is never refused, and the other drags leave it alone.
    pressCorners = scaledCorners;
    pressScaleX = scaleX;
    pressScaleY = scaleY;
    pressAngle = angle;
    // The image goes first: the values of the steps lie above it, and an
    // undo after the tool has ended skips them down to the image.
    LayerRecordsWrittenLater recordLater(true);
    ensureUndoRecord();
    // Sent before the drag changes anything, so the step carries the values an undo should return
    // to.
    emit putUndoStack(scaleX, scaleY, angle, layerRect.width(), layerRect.height());
}

// Turns the picture by the angle between the previous and the present pointer position, seen from
// the centre. The centre is stored without the translation, so the translation is taken off both
// points first.
void TransformTool::rotateDrag(QPoint p)
{
    const QPoint a = invTranslation.map(lastPos), b = invTranslation.map(p);
    const double ta = std::atan2(double(centre.y() - a.y()), double(a.x() - centre.x()));
    const double tb = std::atan2(double(centre.y() - b.y()), double(b.x() - centre.x()));
    double d = ta - tb;
    // Crossing the half-turn line makes the raw difference jump by a full turn. From 170 to -170
    // degrees it is 340; with -170 read as 190 it becomes the real step of -20.
    if (d > kPi || d < -kPi)
        d = ta - (tb < 0 ? tb + kTwoPi : tb - kTwoPi);
    angle += d;
    // Keeps the stored angle within half a turn either way, however often the picture is dragged
    // round.
    if (angle < -kPi)
        angle += kTwoPi;
    else if (angle > kPi)
        angle -= kTwoPi;
    dialog->changeAngle(toDegrees(angle));
    rebuildMatrices();
}

// Moves the corners that belong to the grabbed handle and derives the scales from them. The
// opposite corner or side stays where it is.
void TransformTool::handleDrag(QPoint p)
{
    if (scaledCorners.size() < 4 || origCorners.size() < 4)
        return;
    // With turn and translation taken off, dx and dy run along the picture's own sides, so a
    // handle follows the pointer on a turned picture too.
    const QPoint a = invRotationTranslation.map(lastPos), b = invRotationTranslation.map(p);
    const int dx = b.x() - a.x(), dy = b.y() - a.y();
    QPoint &s0 = scaledCorners[0], &s1 = scaledCorners[1], &s2 = scaledCorners[2], &s3 = scaledCorners[3];
    const bool linked = dialog->aspectLinked();
    // Each corner case also shifts one coordinate of both neighbours, which keeps the four points
    // a rectangle. With linked sides one movement drives both axes: dx for the top corners, dy for
    // the bottom ones. The side handles move one axis and ignore the link.
    switch (handle) {
    case 0:
        if (linked) {
            s0 += QPoint(dx, dx);
            s1.ry() += dx;
        } else {
            s0 += QPoint(dx, dy);
            s1.ry() += dy;
        }
        s3.rx() += dx;
        break;
    case 1:
        if (linked) {
            s1 += QPoint(dx, -dx);
            s0.ry() -= dx;
        } else {
            s1 += QPoint(dx, dy);
            s0.ry() += dy;
        }
        s2.rx() += dx;
        break;
    case 2:
        if (linked) {
            s2 += QPoint(dy, dy);
            s1.rx() += dy;
        } else {
            s2 += QPoint(dx, dy);
            s1.rx() += dx;
        }
        s3.ry() += dy;
        break;
    case 3:
        if (linked) {
            s3 += QPoint(-dy, dy);
            s0.rx() -= dy;
        } else {
            s3 += QPoint(dx, dy);
            s0.rx() += dx;
        }
        s2.ry() += dy;
        break;
    case 4:
        s0.ry() += dy;
        s1.ry() += dy;
        break;
    case 5:
        s1.rx() += dx;
        s2.rx() += dx;
        break;
    case 6:
        s2.ry() += dy;
        s3.ry() += dy;
        break;
    case 7:
        s0.rx() += dx;
        s3.rx() += dx;
        break;
    default:
        break;
    }
    const QPoint &o0 = origCorners[0], &o1 = origCorners[1], &o2 = origCorners[2];
    // The + 1 turns inclusive corners into sizes: 0 to 99 pulled out to 0 to 149 gives 150 / 100 =
    // 1.5. The originals are the base, so the steps of a drag do not compound.
    scaleX = double(s1.x() - s0.x() + 1) / double(o1.x() - o0.x() + 1);
    scaleY = double(s2.y() - s1.y() + 1) / double(o2.y() - o1.y() + 1);
    rebuildMatrices();
}

// Finds the turn that makes the drawn line level or upright, whichever is nearer. A line without
// slope, without length or at exactly 45 degrees gives 0.
void TransformTool::straightenAngle(QPoint p)
{
    const int dx = startPos.x() - p.x(), dy = startPos.y() - p.y();
    if (std::abs(dx) == std::abs(dy) || dx == 0 || dy == 0) {
        straightenDeg = 0;
        return;
    }
    // Quarter and half turns are taken off until the result lies within 45 degrees of zero. A line
    // from (0, 0) to (100, 10) gives atan2(-100, -10), about -95.7, and + 90 leaves -5.7; drawn
    // the other way it gives 84.3 - 90, the same.
    double a = toDegrees(std::atan2(double(dx), double(dy)));
    if (a > -135 && a < -45)
        a += 90;
    else if (a > 45 && a < 135)
        a -= 90;
    else if (a > 135)
        a -= 180;
    else if (a < -135)
        a += 180;
    straightenDeg = a;
}

// Repaints the new outline together with the area of the previous call, which erases the old one.
// Only the new area is remembered, so the region does not grow during a drag. The pointer is
// included because the straightening line ends there.
void TransformTool::refreshAfterDrag(QPoint p)
{
    const QRect r = (outline.boundingRect() | QRect(p, QSize(1, 1))).adjusted(-14, -14, 14, 14);
    doc->refreshRect(r | lastRefresh);
    lastRefresh = r;
}

void TransformTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    const QPoint p = eventPixel(*e);
    if (!pressed) {
        hoverAt(p);
    } else {
        switch (dragMode) {
        case DragRotate:
            rotateDrag(p);
            break;
        case DragHandle:
            handleDrag(p);
            break;
        case DragMove:
            translation += p - lastPos;
            rebuildMatrices();
            break;
        case DragStraighten:
            straightenAngle(p);
            break;
        default:
            break;
        }
        refreshAfterDrag(p);
    }
    // Must come last: the drags above measure their step from the previous position.
    lastPos = p;
}

void TransformTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper>, KanvoxQPainter *)
{
    WaitCursor wait;
    LayerRecordsWrittenLater recordLater(true);
    // The picture's old and new areas, then its border, are asked to be
    // refreshed one after another: they are painted together, once, in the
    // paint event that follows the release.
    const ToolsCtrl *c = toolsCtrl();
    const HeldRefreshes once(c ? c->view : nullptr, &KanvoxView::releaseRefreshHoldToPaintEvent);
    if (dragMode == DragStraighten && pressed) {
        // The line's angle goes to the dialog as a step of its own, with its
        // record; the layer is turned once, by the release below.
        writingBack = true;
        dialog->changeAngle(straightenDeg);
        writingBack = false;
        // Whatever the dialog's step asked for is dropped here, while the angle it may have set
        // stays and goes into the rebuilt matrices.
        heldResampling.reset();
        rebuildMatrices();
    }
    pressed = false;
    Layer *l = doc->currentLayer();
    if (!l || scaledCorners.size() < 4)
        return;
    // The target size comes from the unturned corners; the outline's bounds would be too large on
    // a turned picture.
    const int w = scaledCorners[1].x() - scaledCorners[0].x() + 1;
    const int h = scaledCorners[3].y() - scaledCorners[0].y() + 1;
    if (dragMode != DragMove && !sizeFitsMemory(w, h, angle)) {
        // A handle pulled (or a turn) past what the memory holds: the
        // picture stays, and the outline goes back to where the press
        // found it.
        showOutOfMemoryWarning(l->imageBuf.owner());
        scaledCorners = pressCorners;
        scaleX = pressScaleX;
        scaleY = pressScaleY;
        angle = pressAngle;
        dialog->changeAngle(toDegrees(angle));
        rebuildMatrices();
        // The last refreshed area still covers the refused outline, so this call wipes it and
        // draws the restored one.
        refreshAfterDrag(lastPos);
        return;
    }
    ensureUndoRecord();
    // what the release resamples from
    const QMatrix matrix = fullMatrix;
    const double turned = angle;
    const int interpolation = interpolationMode();
    const QRect before = layerRect;
    // Holds the last resampling that the dialog asked for while the numbers were written back, or
    // nothing if it asked for none. Comparing it with the saved values tells whether the dialog
    // settled on other numbers than the drag.
    const std::optional<Resampling> last = writeBackToDialog(w, h);
    const int margin = std::max(2, int(0.5 * zoomX));
    if (last && (fullMatrix != matrix || angle != turned || last->w != w || last->h != h ||
                 last->interpolation != interpolation)) {
        // The dialog's last step makes another picture: only that one is made.
        doc->setCurrentLayerValidDraw(false);
        transformLayer(last->w, last->h, last->interpolation);
        if (Layer *now = doc->currentLayer())
            doc->emitRefreshLayer(before, now->pos, margin + 14);
        doc->setCurrentLayerValidDraw(true);
    } else {
        doc->transformCurrentLayer(QTransform(matrix), turned, w, h, dialog->resizeContent(), dialog->canvasAnchor(),
                                   false, interpolation);
        // The layer is looked up again after the transform, and without one there is nothing left
        // to refresh.
        if (!(l = doc->currentLayer()))
            return;
        doc->setCurrentLayerValidDraw(false);
        doc->emitRefreshLayer(layerRect, l->pos, margin + 14);
        doc->setCurrentLayerValidDraw(true);
        layerRect = QRect(l->pos.topLeft(), QSize(l->imageBuf.width(), l->imageBuf.height()));
        if (last) {
            // the dialog's steps gave the release's picture
            doc->setCurrentLayerValidDraw(false);
            doc->emitRefreshLayer(layerRect, l->pos, margin);
            layerRect = l->pos;
            doc->setCurrentLayerValidDraw(true);
        }
    }
    if (last)
        if (Layer *now = doc->currentLayer())
            doc->refreshRect(now->pos.adjusted(-3, -3, 3, 3));
    // Reports the size the release asked for, at the origin, even if the dialog's step settled on
    // another one.
    emit layerSizeChanged(QRect(QPoint(0, 0), QPoint(w - 1, h - 1)));
}

// Puts size and angle into the dialog while writingBack makes applyTransform store its request
// instead of resampling. Each change may cause a step; a later one overwrites the earlier, so only
// the final request is returned. Clearing before and after keeps a stale request from being taken
// for a new one.
std::optional<TransformTool::Resampling> TransformTool::writeBackToDialog(int w, int h)
{
    writingBack = true;
    heldResampling.reset();
    dialog->changeSize(w, h);
    shownSize = QSize(w, h);
    dialog->changeAngle(toDegrees(angle));
    writingBack = false;
    const std::optional<Resampling> last = heldResampling;
    heldResampling.reset();
    return last;
}

// ---- applying -------------------------------------------------------------------

void TransformTool::ensureUndoRecord()
{
    // One image record serves all steps on a layer. The flag falls again on activation and when a
    // layer is taken up.
    if (undoRecorded)
        return;
    // The whole layer: tens of megabytes on a photo. Inside a step that
    // lends its records (the press, the release, a resample), it is
    // pushed now and written on a thread of its own once the step has
    // resampled: the transform reads the committed picture and writes only
    // the working one, and its end commits after the write (see
    // Layer::resetTransform).
    WaitCursor wait;
    doc->putUndoStack(ChangeLayerImage);
    undoRecorded = true;
}

// Estimates the memory for a size and an angle in radians. Without a current layer it says yes, so
// a refusal implies that there is one.
bool TransformTool::sizeFitsMemory(int w, int h, double radians) const
{
    const Layer *l = doc->currentLayer();
    if (!l)
        return true;
    // The picture at the new size, and the turned one made from it.
    int64_t bytes = l->bytesAtSize(w, h, false);
    // A whole number of turns needs no second picture. Otherwise the bounds of the turned one are
    // added: 200 by 100 at 45 degrees gives 300 * 0.7071 = 212.1, rounded up to 213, plus 2, so
    // 215 each way.
    if (bytes > 0 && std::fmod(std::fabs(radians), kTwoPi) > 1e-9) {
        const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
        const double tw = std::ceil(w * c + h * s) + 2, th = std::ceil(w * s + h * c) + 2;
        // The limit is tested on the doubles, before the casts, as converting a value too large
        // for int64_t is undefined. The -1 marks a size that cannot be counted and replaces the
        // whole sum.
        const int64_t turned = tw < 4e9 && th < 4e9 ? l->bytesAtSize(int64_t(tw), int64_t(th), false) : -1;
        bytes = turned < 0 ? -1 : bytes + turned;
    }
    return memorybudget::fits(bytes);
}

// Applies the size and angle shown in the dialog. With allowSendSignals false neither the undo
// values nor the new size are announced, which is what the deletion of the layer uses.
void TransformTool::dialogTransform(bool allowSendSignals)
{
    if (origCorners.size() < 4 || scaledCorners.size() < 4)
        return;
    const int a = dialog->newSize[0], b = dialog->newSize[1];
    if (!sizeFitsMemory(a, b, dialog->angle() * kTwoPi / 360.0)) {
        // Refused before anything is recorded or allocated: the picture
        // stays, and the dialog shows its size again.
        showOutOfMemoryWarning(doc->currentLayer()->imageBuf.owner());
        disconnectDialog();
        dialog->changeSize(shownSize.width(), shownSize.height());
        connectDialog();
        return;
    }
    shownSize = QSize(a, b);
    LayerRecordsWrittenLater recordLater(true);
    ensureUndoRecord();
    // The original size, not the last one shown: 200 wide set to 300 and then to 400 gives 1.5 and
    // then 2, not a product of both.
    const int c = origCorners[1].x() - origCorners[0].x() + 1, d = origCorners[2].y() - origCorners[1].y() + 1;
    if (allowSendSignals)
        emit putUndoStack(scaleX, scaleY, angle, c, d);
    applyTransform(double(a) / c, double(b) / d, dialog->angle() * kTwoPi / 360.0, a, b, false, interpolationMode());
    if (allowSendSignals)
        emit layerSizeChanged(QRect(QPoint(0, 0), QPoint(a - 1, b - 1)));
}

// Sets scales and angle (in radians) outright and resamples to w by h, or only stores the request
// during a write-back. With sendSignals the result is also shown in the dialog.
void TransformTool::applyTransform(double sx, double sy, double a, int w, int h, int sendSignals, int interpolation)
{
    Layer *l = doc->currentLayer();
    if (!l || origCorners.size() < 4)
        return;
    ensureUndoRecord();
    doc->setCurrentLayerValidDraw(false);
    // The old area is refreshed before the transform, since the layer's position may differ
    // afterwards; the new area follows below.
    doc->refreshRect(l->pos.adjusted(-3, -3, 3, 3));
    scaleX = sx;
    scaleY = sy;
    angle = a;
    rebuildMatrices();
    // Needs the scaling matrix just rebuilt. That one was anchored at the old first scaled corner,
    // so the corner keeps its place and the others follow the new scales.
    scaledCorners = scalingMatrix.map(origCorners);
    if (writingBack)
        heldResampling = Resampling{w, h, interpolation};
    else
        transformLayer(w, h, interpolation);
    doc->setCurrentLayerValidDraw(true);
    if (Layer *now = doc->currentLayer())
        doc->refreshRect(now->pos.adjusted(-3, -3, 3, 3));
    if (sendSignals) {
        // The write-back must not come back as a new dialog step (it would
        // record a transform while the undo store replays one).
        disconnectDialog();
        shownSize = QSize(scaledCorners[1].x() - scaledCorners[0].x() + 1,
                          scaledCorners[3].y() - scaledCorners[0].y() + 1);
        dialog->changeSize(shownSize.width(), shownSize.height());
        dialog->changeAngle(toDegrees(angle));
        connectDialog();
    }
}

// Resamples the layer with the present matrix and angle, recording the image first if that has not
// been done.
void TransformTool::transformLayer(int w, int h, int interpolation)
{
    WaitCursor wait;
    LayerRecordsWrittenLater recordLater(true);
    ensureUndoRecord();
    doc->transformCurrentLayer(QTransform(fullMatrix), angle, w, h, dialog->resizeContent(), dialog->canvasAnchor(),
                               false, interpolation);
    if (Layer *l = doc->currentLayer()) {
        // Covers the area before and after the transform. The margin is half the zoom but at least
        // 2, so 4 at zoom 8; layerRect then becomes the old area for the next call.
        doc->emitRefreshLayer(layerRect, l->pos, std::max(2, int(0.5 * zoomX)));
        layerRect = l->pos;
    }
}

// ---- document events --------------------------------------------------------------

void TransformTool::layerChangedSlot(Layer *l)
{
    if (takingUp)
        return;
    if (!toolActive) {
        transformedLayer = l;
        return;
    }
    // The same layer again means that its content changed: the present transform is applied anew
    // and the geometry stays.
    if (l == transformedLayer) {
        transformLayer(0, 0, interpolationMode());
        return;
    }
    // The earlier layer may have left the document by now, so it is looked up there before its
    // transform is reset.
    if (transformedLayer && doc->containsLayer(transformedLayer)) {
        transformedLayer->resetTransform();
        doc->refreshRect(transformedLayer->pos.adjusted(-3, -3, 3, 3));
    }
    transformedLayer = l;
    setupForCurrentLayer();
}

// Applies the dialog's values and ends the tool before the deletion of the transformed layer is
// recorded, so that record comes after the transform. The image record made on the way has another
// type and does not set this off again.
void TransformTool::beforePutUndoStackSlot(Layer *l, LayerChangeType type, std::shared_ptr<LayerChangeParams>)
{
    if (toolActive && l == transformedLayer && type == DeleteLayer) {
        dialogTransform(false);
        deactivate();
    }
}

// ---- drawing ------------------------------------------------------------------------

void TransformTool::drawViewContents(QPainter *painter, int, int, int, int)
{
    if (!painter)
        return;
    Layer *l = doc->currentLayer();
    // The frame shows only during a drag, and not on the main layer, which has no handles.
    if (!mainLayerMode && l && pressed) {
        const QPolygon frame = outline;
        const double zx = zoomX, zy = zoomY;
        drawDashedOutline(painter, zoomX, zoomY, 0.0, 0,
                          [l, frame, zx, zy](QPainter *p) { l->drawTransformFrame(p, 0, 0, frame, zx, zy); });
    }
    if (dragMode == DragStraighten && pressed) {
        painter->save();
        // XOR with 128 flips the top bit of red and green, so the line stands out on light and
        // dark alike: 200 becomes 72 and 0 becomes 128. The painter is saved and restored around
        // it because later drawing must not inherit this mode.
        painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter->setPen(QColor(128, 128, 0));
        painter->translate(0.5, 0.5);
        painter->drawLine(int(startPos.x() * zoomX), int(startPos.y() * zoomY), int(lastPos.x() * zoomX),
                          int(lastPos.y() * zoomY));
        painter->restore();
    }
}
