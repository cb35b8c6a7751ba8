/*
 * Draws two overlapping colour swatches with an arrow that exchanges them, opens a colour dialog
 * on demand and, in a second widget, shows coordinates together with a selection size or a pixel
 * colour. The functions in swatches derive the geometry from the widget's size; painting and mouse
 * handling both ask for it afresh, so what is drawn and what is hit agree. active names the side,
 * 0 for foreground and 1 for background, that takes a single incoming colour. The dialog is linked
 * in both directions, and the link towards it is cut while its own change is handled.
 */
#include "panels/ColorChangeBtn.h"

#include "core/ConfigFile.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "panels/PenBrushSet.h"
#include "panels/VeskColorDialog.h"
#include "widgets/KanvoxIconCombobox.h"
#include "widgets/MarginAndSpacing.h"
#include "widgets/SpinBoxTrampoline.h"
#include "tools/OptionPanels.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>

namespace swatches {

// The larger of the two ratios makes room for the text in both directions: a box of 33 x 17 gives
// max(0.5, 1) = 1.
Scales scalesFor(QSize textBox)
{
    const double tw = textBox.width(), th = textBox.height();
    return Scales{std::max(th / 34.0, tw / 33.0), tw / 34.0, th / 41.0};
}

// The drawing measures 50 x 42 units. A span of at least 1 but below the full height shrinks both
// sides in proportion, though not below the minimum scales. With a = b = 1, a span of 21 gives k =
// 0.5 and a size of 25 x 21 if the minima allow it.
QSize sizeFor(double a, double b, const Scales &scales, int span)
{
    const int full = int(42 * b);
    if (span < 1 || span >= full)
        return QSize(int(50 * a), int(42 * b));
    const double k = double(span) / full;
    return QSize(int(std::max(scales.minimumX, a * k) * 50), int(std::max(scales.minimumY, b * k) * 42));
}

// Points in unscaled units, closed by repeating the first. layoutFor takes the arrow's extent from
// them and paintEvent scales them one by one.
const QVector<QPointF> &arrowOutline()
{
    static const QVector<QPointF> points{{2, 0}, {0, 2}, {0, 3},  {2, 5},  {2, 3}, {8, 3}, {8, 9}, {6, 9},
                                         {8, 11}, {9, 11}, {11, 9}, {9, 9}, {9, 2}, {2, 2}, {2, 0}};
    return points;
}

// The height sets a common scale, then a narrow widget reduces f and a low one reduces v, so the
// two can differ. For a 100 x 84 widget with span 84 and preferred 1, both are 2: the swatches
// measure 70 x 50, with the foreground at 0, 0 and the background at 30, 34.
Layout layoutFor(QSize widget, int span, double preferred)
{
    const int W = widget.width(), H = widget.height();
    Layout l{};
    const int m = std::min(H, span);
    double target;
    if (m > 42 * preferred) {
        l.f = l.v = m / 42.0;
        target = m;
    } else {
        l.f = l.v = preferred;
        target = 42 * l.v;
    }
    if (W < 50 * l.f)
        l.f = W / 50.0;
    if (H < target)
        l.v = H / 42.0;
    // A swatch is 35 x 25 units and the second is shifted by 15 and 17, which together make the 50
    // x 42 of the drawing.
    const int sw = std::min(int(W - 15 * l.f), int(35 * l.f));
    const int sh = std::min(int(H - 17 * l.v), int(25 * l.v));
    const double gx = (W - 15 * l.f - sw) / 2;
    const double gy = (H - 17 * l.v - sh) / 2;
    // Cuts a rectangle off at the widget's right and bottom edges.
    auto clipped = [&](int left, int top) { return QRect(left, top, std::min(sw, W - left), std::min(sh, H - top)); };
    l.fg = clipped(std::max(0, int(gx)), std::max(0, int(gy)));
    l.bg = clipped(std::max(int(gx + 15 * l.f), int(15 * l.f)), std::max(int(gy + 17 * l.v), int(17 * l.v)));
    int X = 0, Y = 0;
    for (const QPointF &p : arrowOutline()) {
        X = std::max(X, int(p.x() * l.f));
        Y = std::max(Y, int(p.y() * l.v));
    }
    // The arrow sits in the corner above the background swatch. In the 100 x 84 example X and Y
    // are 22, which gives left = 99 - 22 - 2 = 75 and top = 6.
    l.arrow = QRect(int(l.bg.right() - X - l.f), int(l.fg.top() + 3 * l.v), X, Y);
    return l;
}

} // namespace swatches

ColorChangeBtn::ColorChangeBtn(QWidget *parent, const char *name, PenBrushSet *penSet_)
    : QWidget(parent), penSet(penSet_)
{
    setObjectName(QString::fromLatin1(name));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    dialogParent = parent;
    dialogName = name;
    // Remembers the latest colour, because the dialog is made on demand and has to start with it.
    connect(this, &ColorChangeBtn::setCurrentColor, this, [this](QRgb rgb) {
        dialogColour = rgb;
        dialogColourSet = true;
    });
    // The space needed by a three-digit number fixes the scales, which must be known before
    // sizeFor is called.
    textBox = fontMetrics().boundingRect(QStringLiteral("999"));
    scales = swatches::scalesFor(textBox.size());
    setMinimumSize(swatches::sizeFor(scales.minimumX, scales.minimumY, scales, controlSpan()));
    transparencyPixmap = iconPixmapForName("transparency-16");
    refresh(0);
}

ColorChangeBtn::~ColorChangeBtn()
{
    // A dialog without a parent is ours alone.
    if (dialog && !dialog->parent())
        delete dialog;
}

// The handle is kept so that colorChgSlot can cut exactly this connection and make it again.
void ColorChangeBtn::connectDialog()
{
    if (dialog)
        dialogLink = connect(this, &ColorChangeBtn::setCurrentColor, dialog, &VeskColorDialog::colorChgSlot);
}

VeskColorDialog *ColorChangeBtn::makeDialog()
{
    // Made once: a dialog its parent has deleted is not made again.
    if (!dialogMade) {
        dialogMade = true;
        dialog = new VeskColorDialog(dialogParent, dialogName.constData(), false);
        // The remembered colour is handed over before the dialog's own signal is connected, so it
        // does not come back as a user's change.
        if (dialogColourSet)
            dialog->colorChgSlot(dialogColour);
        connect(dialog, &VeskColorDialog::colorChg, this, &ColorChangeBtn::colorChgSlot);
        connectDialog();
    }
    return dialog;
}

// Height from the top of the x spin box to the bottom of the brush style box, both mapped to the
// set's coordinates to be comparable. A top of 10 and a bottom of 84 give 74. Without a set the
// result is 0, and sizeFor and layoutFor then use the scales they are given.
int ColorChangeBtn::controlSpan() const
{
    if (!penSet)
        return 0;
    const QWidget *box = penSet->brushStyleBox();
    const QWidget *spin = penSet->xSpinBox();
    const int bottom = box->mapTo(penSet, QPoint(0, box->height() - 1)).y();
    const int top = spin->mapTo(penSet, QPoint(0, 0)).y();
    return bottom - top;
}

QSize ColorChangeBtn::sizeHint() const
{
    return swatches::sizeFor(scales.preferred, scales.preferred, scales, controlSpan());
}

QSize ColorChangeBtn::minimumSizeHint() const
{
    return swatches::sizeFor(scales.minimumX, scales.minimumY, scales, controlSpan());
}

swatches::Layout ColorChangeBtn::currentLayout() const
{
    return swatches::layoutFor(size(), controlSpan(), scales.preferred);
}

void ColorChangeBtn::setFgTransparent(bool on)
{
    fgTransp = on;
    emit fgTransparentChanged(on);
}

void ColorChangeBtn::setBgTransparent(bool on)
{
    bgTransp = on;
    emit bgTransparentChanged(on);
}

// The index stays, as the colour changes and not the choice of entry. This sends setColorSig,
// whereas takeActive sends setCurrentColor, the signal the dialog listens to.
void ColorChangeBtn::setForeground(const QColor &c)
{
    fg = c.rgb();
    update();
    emit fgChanged(fg);
    emit fgChangedIndx(fgIndx);
    emit setColorSig(fg);
}

void ColorChangeBtn::setBackground(const QColor &c)
{
    bg = c.rgb();
    update();
    emit bgChanged(bg);
    emit bgChangedIndx(bgIndx);
    emit setColorSig(bg);
}

// Stores colour and index on the active side and tells the listeners, the dialog among them. It
// does not repaint; that is left to the callers.
void ColorChangeBtn::takeActive(QRgb rgb, int index)
{
    if (active == 0) {
        fg = rgb;
        fgIndx = index;
        emit fgChanged(rgb);
        emit fgChangedIndx(index);
    } else {
        bg = rgb;
        bgIndx = index;
        emit bgChanged(rgb);
        emit bgChangedIndx(index);
    }
    emit setCurrentColor(rgb);
}

void ColorChangeBtn::setColorSlot(QRgb rgb, int colNum)
{
    takeActive(rgb, colNum);
    update();
    // Tested after the first call has stored colNum: choosing entry 5 for one side while the other
    // already shows 5 recolours both. active is switched for the two calls and then put back.
    if (fgIndx == bgIndx) {
        // Both swatches show the same entry: both take the colour.
        const int former = active;
        active = 0;
        takeActive(rgb, colNum);
        active = 1;
        takeActive(rgb, colNum);
        active = former;
        update();
    }
}

// Without a number the active side keeps its index and just changes colour.
void ColorChangeBtn::setColorSlot(QRgb rgb)
{
    takeActive(rgb, active == 0 ? fgIndx : bgIndx);
    update();
}

void ColorChangeBtn::refresh(int maxCol)
{
    // Indexes 16 and 20 are both reset when maxCol is 16. The value -1 means no entry and keeps
    // paintEvent from drawing numbers.
    if (fgIndx >= maxCol && bgIndx >= maxCol)
        fgIndx = bgIndx = -1;
    emit fgChanged(fg);
    emit bgChanged(bg);
    emit fgChangedIndx(fgIndx);
    emit bgChangedIndx(bgIndx);
    update();
}

// Without the cut, a listener that answers setColorSig by calling setColorSlot would send the
// colour back into the dialog through setCurrentColor.
void ColorChangeBtn::colorChgSlot(QRgb c)
{
    // The dialog made the change: no echo back to it.
    disconnect(dialogLink);
    // Swatches that show one entry change together. A shared -1 is no common entry, so then just
    // the active side changes.
    if (bgIndx == fgIndx && fgIndx != -1) {
        setForeground(QColor::fromRgba(c));
        setBackground(QColor::fromRgba(c));
    } else if (active == 1) {
        setBackground(QColor::fromRgba(c));
    } else {
        setForeground(QColor::fromRgba(c));
    }
    connectDialog();
}

// Takes both sides at once and makes the foreground active. setCurrentColor is not sent, so the
// dialog keeps its colour.
void ColorChangeBtn::setBgFgIndxCol(int fgn, QRgb fgc, int bgn, QRgb bgc)
{
    active = 0;
    fg = fgc;
    fgIndx = fgn;
    emit fgChanged(fg);
    emit fgChangedIndx(fgIndx);
    bg = bgc;
    bgIndx = bgn;
    emit bgChanged(bg);
    emit bgChangedIndx(bgIndx);
    update();
}

// active stays on its side, which now holds the other entry; with 3 in front, 7 behind and the
// foreground active, setColorSigIndx reports 7.
void ColorChangeBtn::swap()
{
    std::swap(fg, bg);
    std::swap(fgIndx, bgIndx);
    std::swap(fgTransp, bgTransp);
    emit fgChanged(fg);
    emit bgChanged(bg);
    emit fgChangedIndx(fgIndx);
    emit bgChangedIndx(bgIndx);
    emit fgTransparentChanged(fgTransp);
    emit bgTransparentChanged(bgTransp);
    emit setColorSigIndx(active == 0 ? fgIndx : bgIndx);
    update();
}

void ColorChangeBtn::showColorDialog()
{
    // Null once the dialog's parent has deleted it.
    if (!makeDialog())
        return;
    dialog->show();
    // show() has no effect on a dialog that is already open, so it is also brought to the user's
    // attention by activating it.
    dialog->setWindowState(dialog->windowState() | Qt::WindowActive);
    dialog->activateWindow();
}

void ColorChangeBtn::paintEvent(QPaintEvent *)
{
    const swatches::Layout l = currentLayout();
    QPainter p(this);
    auto brushFor = [this](QRgb c, bool transparent) {
        // Falls back to the plain colour when the transparency icon could not be loaded.
        return transparent && !transparencyPixmap.isNull() ? QBrush(transparencyPixmap) : QBrush(QColor::fromRgb(c));
    };
    const QBrush bgBrush = brushFor(bg, bgTransp);
    const QBrush fgBrush = brushFor(fg, fgTransp);
    // The background comes first because the foreground overlaps it. A sunken frame marks the
    // active side.
    qDrawShadeRect(&p, l.bg, palette(), active == 1, 2, 0, &bgBrush);
    qDrawShadeRect(&p, l.fg, palette(), active == 0, 2, 0, &fgBrush);
    if (fgIndx != -1 && bgIndx != -1) {
        auto number = [&](const QRect &r, QRgb c, int indx) {
            p.setPen(qRed(c) + qGreen(c) + qBlue(c) > 380 ? Qt::black : Qt::white);
            p.drawText(r, Qt::AlignCenter, QString::number(indx + getFirstPaletteColor()));
        };
        number(l.bg, bg, bgIndx);
        number(l.fg, fg, fgIndx);
    }
    QPolygonF arrow;
    for (const QPointF &pt : swatches::arrowOutline())
        arrow << QPointF(pt.x() * l.f, pt.y() * l.v) + l.arrow.topLeft();
    const QColor arrowColour = palette().color(backgroundRole()).lightnessF() < 0.5 ? Qt::white : Qt::black;
    p.setPen(arrowColour);
    p.setBrush(arrowColour);
    p.drawPolygon(arrow);
}

// A left press makes a side active and reports its index, a right press toggles its transparency,
// and the arrow swaps the sides with any button.
void ColorChangeBtn::handleMouse(QMouseEvent *e, bool doubleClick)
{
    const QPoint pos = e->localPos().toPoint();
    const swatches::Layout l = currentLayout();
    auto pick = [&](int side) {
        // The references let one piece of code serve both sides: mine is the side pressed, other
        // the opposite one.
        bool &mine = side == 0 ? fgTransp : bgTransp;
        bool &other = side == 0 ? bgTransp : fgTransp;
        if (e->button() == Qt::LeftButton) {
            active = side;
            emit setColorSigIndx(side == 0 ? fgIndx : bgIndx);
            if (doubleClick)
                showColorDialog();
        } else if (e->button() == Qt::RightButton) {
            mine = !mine;
            if (side == 0)
                emit fgTransparentChanged(mine);
            else
                emit bgTransparentChanged(mine);
            // Never both transparent.
            if (mine && other) {
                other = false;
                if (side == 0)
                    emit bgTransparentChanged(false);
                else
                    emit fgTransparentChanged(false);
            }
        }
    };
    // The foreground is tested first because it is drawn on top where the swatches overlap.
    if (l.fg.contains(pos))
        pick(0);
    else if (l.bg.contains(pos))
        pick(1);
    else if (l.arrow.contains(pos))
        swap();
    update();
}

void ColorChangeBtn::mousePressEvent(QMouseEvent *e)
{
    handleMouse(e, false);
}

// Qt delivers an ordinary press before the double click, so handleMouse runs twice and the side is
// already active when the dialog opens.
void ColorChangeBtn::mouseDoubleClickEvent(QMouseEvent *e)
{
    handleMouse(e, true);
}

CoordsWidget::CoordsWidget(QWidget *parent, const char *name) : QFrame(parent)
{
    setObjectName(QString::fromLatin1(name));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    const bool rtl = ::isRightToLeft();
    xCap = new QLabel(rtl ? QStringLiteral(" :X") : QStringLiteral("X: "), this);
    yCap = new QLabel(rtl ? QStringLiteral(" :Y") : QStringLiteral("Y: "), this);
    xValue = new QLabel(this);
    yValue = new QLabel(this);
    info = new QLabel(this);
    // Captions are aligned towards their values, which stand on the other side in a right-to-left
    // layout.
    const Qt::Alignment caption = rtl ? Qt::AlignLeft : Qt::AlignRight;
    xCap->setAlignment(caption | Qt::AlignVCenter);
    yCap->setAlignment(caption | Qt::AlignVCenter);
    if (rtl) {
        xValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        yValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    info->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto *xRow = new QHBoxLayout;
    xRow->addWidget(xCap);
    xRow->addWidget(xValue);
    auto *yRow = new QHBoxLayout;
    yRow->addWidget(yCap);
    yRow->addWidget(yValue);
    auto *coords = new QHBoxLayout;
    coords->addLayout(xRow);
    coords->addLayout(yRow);
    auto *main = new MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>(this);
    main->setObjectName(QStringLiteral("cordsWidLayout"));
    main->addLayout(coords);
    main->addWidget(info);
    showCoords(0, 0);
}

QString CoordsWidget::infoText() const
{
    return info->text();
}

// Converts positions counted from 0 at the top into numbers counted from 1 at the bottom: in a
// frame from 0 to 99, y = 0 shows 100 and y = 99 shows 1. Positions outside the frame leave the
// labels alone.
void CoordsWidget::showCoords(int x, int y)
{
    if (!frame.contains(x, y))
        return;
    const int nx = x >= 0 ? x + 1 : shownX;
    const int ny = y >= 0 ? frame.bottom() - frame.top() - y + 1 : shownY;
    if (nx == shownX && ny == shownY)
        return;
    ++formatted;
    if (nx != shownX) {
        shownX = nx;
        xStr = QString::number(nx);
        xValue->setText(xStr);
    }
    if (ny != shownY) {
        shownY = ny;
        yStr = QString::number(ny);
        yValue->setText(yStr);
    }
}

void CoordsWidget::showSelection(QRect size)
{
    // QRect's right edge is its last pixel, so 10 to 19 makes a width of 10.
    infoStr = QStringLiteral("%1x%2").arg(size.right() - size.left() + 1).arg(size.bottom() - size.top() + 1);
    info->setText(infoStr);
    // The label no longer shows a colour, so the record is cleared; otherwise setRGBA could take
    // the same colour for a repeat and leave the size standing.
    shownColour = ShownColour();
    if (selectProp) {
        selectProp->setPosX(size.left() + 1);
        // Uses the bottom-up count of showCoords: in a frame from 0 to 99, a selection ending at
        // row 79 gets position 21.
        selectProp->setPosY(frame.bottom() - frame.top() - size.bottom() + 1);
    }
}

void CoordsWidget::clearSelection()
{
    info->setText(QString());
    shownColour = ShownColour();
}

void CoordsWidget::setRGBA(uchar r, uchar g, uchar b, uchar a, int indx)
{
    // The first palette number belongs to the comparison when an entry number is shown, so a
    // change of that setting also renews the text.
    const ShownColour colour{r, g, b, a, indx, a == 255 && indx > 0 ? getFirstPaletteColor() : 0};
    if (colour == shownColour)
        return;
    shownColour = colour;
    ++formatted;
    // indx counts from 1, and 0 or less means no entry: 5 is shown as 4 when the palette starts at
    // 0. arg() fills the lowest remaining marker first, so a text may begin with %2.
    if (a == 255 && indx <= 0)
        infoStr = QStringLiteral("RGB(%2,%3,%4)").arg(int(r)).arg(int(g)).arg(int(b));
    else if (a == 255)
        infoStr = QStringLiteral("%1-RGB(%2,%3,%4)").arg(indx - 1 + getFirstPaletteColor()).arg(int(r)).arg(int(g)).arg(int(b));
    else
        infoStr = QStringLiteral("RGBA(%2,%3,%4,%5)").arg(int(r)).arg(int(g)).arg(int(b)).arg(int(a));
    info->setText(infoStr);
}

// Const for the caller, although the first request creates the dialog. The result is null once the
// dialog's parent has deleted it.
VeskColorDialog *ColorChangeBtn::colorDialog() const
{
    return const_cast<ColorChangeBtn *>(this)->makeDialog();
}
