/*
 * Lets the user set a rotation and a zoom for a brush and shows a scaled picture of the current
 * one. BrushParams sends its values out as signals, the angle signed by the chosen direction and
 * the zoom as a factor. Two of its controls live in another widget's row and therefore have to
 * follow the frame's show and hide events. BrushPreview keeps a finished pixmap, rebuilt on resize
 * and after a brush change, and painting merely copies it to the screen.
 */
#include "panels/BrushParams.h"

#include "core/DeferredExecution.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxBrushList.h"
#include "image/KanvoxImage.h"
#include "panels/PanelHost.h"
#include "panels/PenBrushSet.h"
#include "panels/PenBrushUtil.h"
#include "widgets/KanvoxIconCombobox.h"
#include "widgets/MarginAndSpacing.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

#include "view/KanvoxIO.h"
#include "view/ViewHost.h"

#include <algorithm>

BrushParams::BrushParams(PanelWindow *app_, PenBrushUtil *panel, const char *name) : QFrame(panel), app(app_)
{
    setObjectName(QString::fromLatin1(name));
    angleLabel = new QLabel(getMessage(50), this);
    angleSpin = new DoubleSpinBoxTrampoline(this);
    angleSpin->setObjectName(QStringLiteral("brush angle"));
    angleSpin->shiftFactor = 0.1;
    angleSpin->setRange(0, 360);
    angleSpin->setSingleStep(1);
    angleSpin->setDecimals(2);
    angleSpin->setValue(0);
    zoomLabel = new QLabel(getMessage(96) + QStringLiteral("(%) "), this);
    zoomSpin = new DoubleSpinBoxTrampoline(this);
    zoomSpin->setObjectName(QStringLiteral("brush zoom"));
    zoomSpin->shiftFactor = 0.1;
    zoomSpin->setDecimals(2);
    zoomSpin->setRange(0.01, 1000000);
    zoomSpin->setSingleStep(1);
    zoomSpin->setValue(100);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->addWidget(angleLabel, 0, 0);
    grid->addWidget(angleSpin, 0, 1);
    grid->addWidget(zoomLabel, 1, 0);
    grid->addWidget(zoomSpin, 1, 1);

    PenBrushSet *set = panel->penBrushSet();
    // The direction box and the reset button are children of the set, not of this frame, so Qt
    // does not hide them along with it; showEvent and hideEvent do that by hand.
    direction = new MarginAndSpacing<KanvoxIconCombobox, 0, 0, 0, 0, 0, 0>(set);
    direction->setObjectName(QStringLiteral("rotation direction"));
    direction->addItem(QIcon(iconPixmapForName("object-rotate-left")), getMessage(307), 0);
    direction->addItem(QIcon(iconPixmapForName("object-rotate-right")), getMessage(308), 1);
    reset = new QToolButton(set);
    reset->setObjectName(QStringLiteral("brush reset"));
    reset->setIcon(QIcon(iconPixmapForName("zoom-original")));
    reset->setToolTip(getMessage(625));
    // before the selector row's closing stretch
    QHBoxLayout *row = set->selectorRow();
    // The index is worked out anew for each insert. In a row of 3 items the box goes to index 2
    // and the button, with 4 items now, to index 3, right after the box.
    row->insertWidget(row->count() - 1, direction, 0, Qt::AlignLeft);
    row->insertWidget(row->count() - 1, reset, 0, Qt::AlignLeft);
    direction->hide();
    reset->hide();

    // The item data of the direction box gives the sign: 30 degrees go out as 30 for data 0 and as
    // -30 for data 1.
    connect(angleSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        const int d = direction->currentData().toInt();
        if (d == 0)
            emit angleChangedSig(v);
        else if (d == 1)
            emit angleChangedSig(-v);
    });
    connect(direction, &KanvoxIconCombobox::currentDataChanged, this,
            [this](QVariant d) { announceAngle(d.toInt()); });
    // The spin box holds per cent, the signal a factor: 250 goes out as 2.5.
    connect(zoomSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double z) { emit zoomChangedSig(z / 100); });
    connect(reset, &QToolButton::clicked, this, [this] {
        // Both values go out through valueChanged, so a box that already holds its default sends
        // nothing. The direction stays as it is.
        zoomSpin->setValue(100);
        angleSpin->setValue(0);
    });
}

// Sends the angle again after a change of direction, because the spin box has not changed and
// stays silent. The sign rule must match the one in the spin box handler.
void BrushParams::announceAngle(int d)
{
    if (d == 0)
        emit angleChangedSig(angleSpin->value());
    else if (d == 1)
        emit angleChangedSig(-angleSpin->value());
}

void BrushParams::showEvent(QShowEvent *e)
{
    QFrame::showEvent(e);
    direction->show();
    reset->show();
}

void BrushParams::hideEvent(QHideEvent *e)
{
    QFrame::hideEvent(e);
    direction->hide();
    reset->hide();
}

// penSet_ may be null: app is then null too, and updatePixmap ends with an empty preview.
BrushPreview::BrushPreview(QWidget *parent, const char *name, PenBrushSet *penSet_)
    : QWidget(parent), penSet(penSet_), app(penSet_ ? penSet_->appObject() : nullptr)
{
    setObjectName(QString::fromLatin1(name));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void BrushPreview::paintEvent(QPaintEvent *)
{
    if (pixmap.isNull())
        return;
    QPainter p(this);
    p.drawPixmap((width() - pixmap.width()) / 2, (height() - pixmap.height()) / 2, pixmap);
}

void BrushPreview::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The scale depends on the widget's size, so the picture is rendered again from the brush
    // instead of stretching the old pixmap.
    updatePixmap();
}

void BrushPreview::selectedBrushChanged()
{
    // The panel may go before the posted step runs.
    QPointer<BrushPreview> self(this);
    executeFromMainLoop(
        [self] {
            if (self)
                self->updatePixmap();
        },
        KanvoxNormalPriority);
}

// Each missing link in the chain from window to brush and renderer gives a null, so a single test
// decides between rendering and an empty pixmap.
void BrushPreview::updatePixmap()
{
    PanelWindow *win = app;
    const KanvoxBrushList *brushes = win ? win->toolBrushList() : nullptr;
    const KanvoxImage image = brushes ? brushes->currentBrushImage() : KanvoxImage();
    ViewWindow *views = win ? win->panelViewWindow() : nullptr;
    KanvoxIO *renderer = views ? views->viewRenderer() : nullptr;
    const int wi = image.isNull() ? 0 : image.width(), hi = image.isNull() ? 0 : image.height();
    if (renderer && !image.isNull() && image.type() != EMPTY && width() >= 1 && height() >= 1 && wi > 0 && hi > 0) {
        // The smaller ratio fits both sides: a 50 x 20 brush in a 100 x 100 widget gives g = 2 and
        // a 100 x 40 pixmap.
        const double g = std::min(double(height()) / hi, double(width()) / wi);
        // A very flat brush could truncate to 0 pixels, which would make the pixmap null; each
        // side is therefore at least 1.
        QPixmap next(std::max(1, int(wi * g)), std::max(1, int(hi * g)));
        // A new QPixmap has undefined content, which would show through the transparent parts of
        // the brush.
        next.fill(Qt::transparent);
        QPainter p(&next);
        renderer->renderFixedImage(image, 0, 0, &p, 0, 0, width(), height(), g, g);
        p.end();
        pixmap = next;
    } else {
        pixmap = QPixmap();
    }
    update();
}
