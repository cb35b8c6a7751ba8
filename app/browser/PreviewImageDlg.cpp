/*
 * Shows one image in a dialog with a document and view of its own, single or tiled as a repeat. A
 * request is queued on the main loop, where the window is shown before the image is loaded, and
 * signals of the document make the view redraw. Zoom, mouse and key signals of the view come back
 * to slots here, which keep the state the window title is built from. Deleting and stepping to
 * another image are only signalled, for others to carry out. Closing frees the layers, so the next
 * showing has to load again.
 */
#include "browser/PreviewImageDlg.h"

#include "browser/BrowserHost.h"
#include "core/DeferredExecution.h"
#include "core/MessageCatalog.h"
#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "widgets/MarginAndSpacing.h"
#include "view/KanvoxView.h"
#include "view/ViewHost.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace {

using PreviewLayout = MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>;

// a mod n in 0..n-1, also for a negative a.
int wrap(int a, int n)
{
    // The sign of % follows the left operand in C++: wrap(-3, 10) gets -3 and returns 7. n must be
    // positive.
    const int r = a % n;
    return r < 0 ? r + n : r;
}

} // namespace

PreviewImageDlg::PreviewImageDlg(BrowserWindow *app_, QWidget *parent, const char *name) : QDialog(parent), app(app_)
{
    setObjectName(name && *name ? QString::fromLatin1(name) : QStringLiteral("PreviewImageDialogUI"));
    resize(400, 300);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    setWindowTitle(QCoreApplication::translate("PreviewImageDialogUI", "Dialog"));
    QMetaObject::connectSlotsByName(this);

    layout = new PreviewLayout(this);
    // The document is made first, as the view is built on it.
    doc = new KanvoxDoc(app ? app->documentWindow() : nullptr, this, nullptr, true);
    view = new KanvoxView(app, this, doc);
    layout->addWidget(view);

    connect(doc, &KanvoxDoc::newDocSig, view, &KanvoxView::documentChangedSlot);
    connect(doc, &KanvoxDoc::mainLayerChanged, view, &KanvoxView::documentChangedSlot);
    connect(doc, &KanvoxDoc::refreshSig, view, qOverload<int, int, int, int>(&KanvoxView::refresh));
    connect(this, &PreviewImageDlg::refreshSig, view, qOverload<int, int, int, int>(&KanvoxView::refresh));
    connect(view, &KanvoxView::zoomChanged, this, &PreviewImageDlg::zoomChangedSlot);
    connect(view, &KanvoxView::mouseMoveSig, this, &PreviewImageDlg::mouseMoveSlot);
    connect(view, &KanvoxView::mousePressSig, this, &PreviewImageDlg::mousePressSlot);
    connect(view, &KanvoxView::enterEventSig, this, &PreviewImageDlg::mouseEnterSlot);
    connect(view, &KanvoxView::leaveEventSig, this, &PreviewImageDlg::mouseLeaveSlot);
    connect(view, &KanvoxView::keyPressSig, this, &PreviewImageDlg::keyPressSlot);
}

PreviewImageDlg::~PreviewImageDlg()
{
    // The view works on doc, so it is taken out of the dialog and deleted before the document.
    view->setParent(nullptr);
    delete view;
    delete doc;
}

// Queues the steps in order: window state, show, maximise on the first showing, load. Each step
// checks a QPointer, because the dialog may be gone by the time it runs.
void PreviewImageDlg::showDlg(const QString &path)
{
    if (!QCoreApplication::instance())
        return;
    // The flag is set now and not in the queued step, so a second call made before the queue runs
    // does not maximise again.
    const bool wasShown = shownBefore;
    shownBefore = true;
    QPointer<PreviewImageDlg> self(this);
    executeFromMainLoop(
        [self, wasShown] {
            // Only a dialog that was shown before and is now hidden gets back the state closeEvent
            // saved; a visible one keeps its present state.
            if (self && !self->isVisible() && wasShown)
                self->setWindowState(Qt::WindowStates(self->savedWindowState));
        },
        KanvoxNormalPriority);
    executeFromMainLoop(
        [self] {
            if (self)
                self->show();
        },
        KanvoxNormalPriority);
    if (!wasShown)
        executeFromMainLoop(
            [self] {
                if (self)
                    self->showMaximized();
            },
            KanvoxNormalPriority);
    executeFromMainLoop(
        [self, path] {
            if (self)
                self->showImage(path);
        },
        KanvoxNormalPriority);
}

void PreviewImageDlg::showImage(const QString &path)
{
    // Previews stay out of the recent files.
    if (!doc->loadDoc(path, true, true, false)) {
        showMessageInsteadOfImage(getMessage(512) + QStringLiteral(" \"") + path + QLatin1Char('"'));
        return;
    }
    // Set only after a successful load.
    filePath = path;
    baseName = QFileInfo(path).baseName();
    updateTitle();
    // Repeat view is a setting of the dialog, so it is applied again to each newly loaded image.
    if (repeatView)
        doc->setMainLayerTiling(10, 10, Fraction(), Fraction(), false);
    view->fitToWindow(false);
}

void PreviewImageDlg::showMessageInsteadOfImage(const QString &text)
{
    // The layers have to go first: updateTitle shows the message only while there is no image.
    doc->freeLayers();
    message = text;
    updateTitle();
    std::fprintf(stdout, "PreviewImageDlg::showMessageInsteadOfImage: %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void PreviewImageDlg::setRepeatView(bool on)
{
    const int n = on ? 10 : 1;
    doc->setMainLayerTiling(n, n, Fraction(), Fraction(), false);
    repeatView = on;
}

bool PreviewImageDlg::hasShownImage() const
{
    const Layer *l = doc->mainLayer;
    return l && !l->imageBuf.isNull() && !l->origBuf.isNull();
}

void PreviewImageDlg::toggleRepeatView()
{
    // Without an image there is no layer whose tiling could be read.
    if (!hasShownImage())
        return;
    int32_t tx, ty;
    Fraction ox, oy;
    doc->mainLayer->getTileConfig(tx, ty, ox, oy);
    // The choice follows the tiling the layer really has, not the repeatView flag, and then sets
    // the flag to match.
    if (tx > 1 || ty > 1) {
        doc->setMainLayerTiling(1, 1, Fraction(), Fraction(), false);
        repeatView = false;
    } else {
        doc->setMainLayerTiling(10, 10, Fraction(), Fraction(), false);
        repeatView = true;
    }
}

void PreviewImageDlg::updateTitle()
{
    if (!hasShownImage()) {
        setWindowTitle(message);
        return;
    }
    // Drops the text of an earlier failure, so it cannot turn up again once this image's layers
    // are freed.
    message.clear();
    const Layer *l = doc->mainLayer;
    const int w = l->imageBuf.width(), h = l->imageBuf.height();
    QString title = baseName + QStringLiteral(" (") + QString::number(w) + QLatin1Char('x') + QString::number(h) +
                    QStringLiteral(") ");
    // Very small zooms get two decimals so that they do not round to a useless figure: 0.5 shows
    // "50%", 0.015 shows "1.50%".
    title += QString::number(100.0 * zoomX, 'f', zoomX > 0.02 ? 0 : 2) + QStringLiteral("% ");
    // Positions are wrapped into one tile and count from 1, with Y running upwards from the bottom
    // edge. In a 100x50 image, x = -1 shows as X 100, and y = 60 wraps to 10 and shows as Y 40.
    if (mouseInside && w > 0 && h > 0)
        title += QStringLiteral("( X: ") + QString::number(wrap(mouseImageX, w) + 1) + QStringLiteral(", Y: ") +
                 QString::number(h - wrap(mouseImageY, h)) + QStringLiteral(" )");
    setWindowTitle(title);
}

// Gives the point to zoom around, relative to the visible part: a mouse at 500 with the contents
// scrolled by 300 gives 200. With the mouse outside, centre is set and the point is 0, 0.
void PreviewImageDlg::zoomPoint(int *x, int *y, bool *centre) const
{
    *centre = !mouseInside;
    *x = mouseInside ? view->lastMousePos.x() - view->contentsX() : 0;
    *y = mouseInside ? view->lastMousePos.y() - view->contentsY() : 0;
}

void PreviewImageDlg::zoomIn()
{
    int x, y;
    bool centre;
    zoomPoint(&x, &y, &centre);
    view->scaleUp(x, y, centre);
}

void PreviewImageDlg::zoomOut()
{
    int x, y;
    bool centre;
    zoomPoint(&x, &y, &centre);
    view->scaleDown(x, y, centre);
}

void PreviewImageDlg::zoomOneToOne()
{
    int x, y;
    bool centre;
    zoomPoint(&x, &y, &centre);
    view->scale(1.0, 1.0, centre, x, y);
}

void PreviewImageDlg::fitToWindow()
{
    view->fitToWindow(false);
}

// x2 and y2 belong to the area, so the far edge is scaled from x2 + 1. Subtracting the truncated
// start leaves no gap: x1 = 3 and x2 = 4 at zoom 1.5 give x 4 and width 7 - 4 = 3.
void PreviewImageDlg::refreshImageArea(int x1, int y1, int x2, int y2)
{
    const int x = int(std::trunc(x1 * zoomX));
    const int y = int(std::trunc(y1 * zoomY));
    emit refreshSig(x, y, int(std::trunc((x2 + 1) * zoomX)) - x, int(std::trunc((y2 + 1) * zoomY)) - y);
}

void PreviewImageDlg::zoomChangedSlot(double zx, double zy)
{
    zoomX = zx;
    zoomY = zy;
    updateTitle();
}

void PreviewImageDlg::mouseEnterSlot(QEvent *)
{
    mouseInside = true;
    updateTitle();
}

void PreviewImageDlg::mouseLeaveSlot(QEvent *)
{
    mouseInside = false;
    updateTitle();
}

void PreviewImageDlg::mouseMoveSlot(QSharedPointer<KanvoxMouseEventWrapper> event)
{
    // The zoom is a divisor below, so nothing is computed until it is positive.
    if (!event || zoomX <= 0 || zoomY <= 0)
        return;
    mouseImageX = int32_t(event->x / zoomX);
    mouseImageY = int32_t(event->y / zoomY);
    updateTitle();
}

void PreviewImageDlg::mousePressSlot(QSharedPointer<KanvoxMouseEventWrapper> event)
{
    if (event && event->event && event->event->button() == Qt::RightButton)
        close();
}

// Serves both the view's key signal and the dialog's own keyPressEvent, so keys act the same
// whichever has the focus.
void PreviewImageDlg::keyPressSlot(QKeyEvent *event)
{
    bool accepted = true;
    switch (event->key()) {
    case Qt::Key_Plus:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_1:
        zoomOneToOne();
        break;
    case Qt::Key_F:
        fitToWindow();
        accepted = false;
        break;
    case Qt::Key_R:
        toggleRepeatView();
        break;
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        emit deleteImageSig();
        break;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        emit showNextImageSig();
        break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        emit showPreviousImageSig();
        break;
    default:
        accepted = false;
    }
    // Keys not handled here are left unaccepted, which lets Qt offer them to the parent widget.
    event->setAccepted(accepted);
}

void PreviewImageDlg::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        close();
    else
        QDialog::mousePressEvent(event);
}

void PreviewImageDlg::keyPressEvent(QKeyEvent *event)
{
    keyPressSlot(event);
}

void PreviewImageDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Each resize fits the image again, so a zoom chosen by the user lasts only until the window
    // size changes.
    view->fitToWindow(false);
}

void PreviewImageDlg::closeEvent(QCloseEvent *event)
{
    // Saved for the next showDlg, which restores it before showing the dialog again.
    savedWindowState = int32_t(windowState());
    doc->freeLayers();
    QDialog::closeEvent(event);
}
