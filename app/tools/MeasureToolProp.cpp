/*
 * Builds the measure panel and keeps its read-outs and overlay line current. Button clicks pass
 * through the slots to command(), which hands a numeric id to the callback given at construction.
 * showMeasurement() turns a pixel distance into three texts, while drawMeasureLine() puts the line
 * on a caller's painter and records in drawnArea the picture area that lineArea() computes. Hiding
 * the panel sets overlayHidden, refreshes the picture with the help of that area and then forgets
 * it; showing the panel clears the flag.
 */
#include "tools/MeasureToolProp.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "widgets/MarginAndSpacing.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QGridLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdint>

MeasureToolProp::MeasureToolProp(MenuCommand command, KanvoxDoc *doc, QWidget *parent, const char *name)
    : PropWidgetWrapper<QWidget>(parent), menuCommand(std::move(command)), doc(doc)
{
    setObjectName(QString::fromLatin1(name));
    setStyleSheet(QStringLiteral("QCheckBox { spacing: 0px; }"));
    const bool rtl = ::isRightToLeft(); // the message file's flag, not QWidget's

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto *inner = new QGridLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    // The read-outs and spin boxes share rows 0 to 2 of the outer grid; the buttons and check
    // boxes go straight into its rows 3 to 5.
    grid->addLayout(inner, 0, 0, 3, 5);

    const Qt::Alignment readOut = rtl ? Qt::AlignRight | Qt::AlignVCenter : Qt::Alignment();
    const Qt::Alignment param = (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    inner->addWidget(new QLabel(getMessage(713), this), 0, 0);
    lengthLabel = new QLabel(this);
    lengthLabel->setObjectName(QStringLiteral("lengthLabel"));
    lengthLabel->setAlignment(readOut);
    inner->addWidget(lengthLabel, 0, 1, 1, 2);
    inner->addWidget(new QLabel(QStringLiteral("cm"), this), 1, 0);
    cmLabel = new QLabel(this);
    cmLabel->setObjectName(QStringLiteral("cmLabel"));
    cmLabel->setAlignment(readOut);
    inner->addWidget(cmLabel, 1, 1, 1, 2);
    inner->addWidget(new QLabel(QStringLiteral("in"), this), 2, 0);
    inchLabel = new QLabel(this);
    inchLabel->setObjectName(QStringLiteral("inchLabel"));
    inchLabel->setAlignment(readOut);
    inner->addWidget(inchLabel, 2, 1);

    xLabel = new QLabel(rtl ? QStringLiteral(":X") : QStringLiteral("X:"), this);
    yLabel = new QLabel(rtl ? QStringLiteral(":Y") : QStringLiteral("Y:"), this);
    valueLabel = new QLabel(getMessage(788), this);
    for (QLabel *l : {xLabel, yLabel, valueLabel})
        l->setAlignment(param);
    inner->addWidget(xLabel, 0, 2);
    inner->addWidget(yLabel, 1, 2);
    inner->addWidget(valueLabel, 2, 2);
    // Addresses of the members, so that one loop can create the boxes and fill the fields. The
    // index is also the row, matching the labels above.
    SpinBoxTrampoline **boxes[] = {&xBox, &yBox, &valueBox};
    const char *boxNames[] = {"xBox", "yBox", "valueBox"};
    for (int i = 0; i < 3; ++i) {
        auto *b = new SpinBoxTrampoline(this);
        b->setObjectName(QString::fromLatin1(boxNames[i]));
        b->setRange(0, 9999);
        b->setValue(0);
        inner->addWidget(b, i, 3, Qt::AlignRight);
        *boxes[i] = b;
    }

    // a and b number the two messages that form the tooltip, joined by a space. The icon name also
    // becomes the button's object name.
    struct ButtonRow {
        QPushButton **button;
        const char *icon;
        int row, column, a, b;
        void (MeasureToolProp::*slot)();
    };
    const ButtonRow buttons[] = {
        {&moveLeftButton, "left", 3, 0, 780, 774, &MeasureToolProp::moveLeftClicked},
        {&moveRightButton, "right", 3, 1, 780, 775, &MeasureToolProp::moveRightClicked},
        {&moveUpButton, "up", 4, 0, 780, 776, &MeasureToolProp::moveUpClicked},
        {&moveDownButton, "down", 4, 1, 780, 777, &MeasureToolProp::moveDownClicked},
        {&tiltRightButton, "tiltLeft", 3, 2, 773, 775, &MeasureToolProp::tiltRightClicked},
        {&tiltLeftButton, "tiltRight", 3, 3, 773, 774, &MeasureToolProp::tiltLeftClicked},
        {&tiltUpButton, "tiltDown", 4, 2, 773, 776, &MeasureToolProp::tiltUpClicked},
        {&tiltDownButton, "tiltUp", 4, 3, 773, 777, &MeasureToolProp::tiltDownClicked},
        {&splitVerticalButton, "splitVertical", 3, 4, 778, 47, &MeasureToolProp::splitVerticalClicked},
        {&joinVerticalButton, "joinVertical", 4, 4, 778, 47, &MeasureToolProp::joinVerticalClicked},
        {&splitHorizontalButton, "splitHorizontal", 5, 3, 778, 46, &MeasureToolProp::splitHorizontalClicked},
        {&joinHorizontalButton, "joinHorizontal", 5, 4, 778, 46, &MeasureToolProp::joinHorizontalClicked},
    };
    for (const ButtonRow &s : buttons) {
        auto *b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(s.icon));
        b->setIcon(QIcon(iconPixmapForName(s.icon)));
        b->setToolTip(getMessage(s.a) + QLatin1Char(' ') + getMessage(s.b));
        connect(b, &QPushButton::clicked, this, s.slot);
        grid->addWidget(b, s.row, s.column);
        *s.button = b;
    }

    struct OptionRow {
        QCheckBox **box;
        const char *name, *icon;
        int column;
    };
    const OptionRow options[] = {{&indexedOption, "indexedOption", "convert-indexed", 0},
                                  {&scaleOption, "scaleOption", "transform-scale", 1},
                                  {&bilinearOption, "bilinearOption", "gradient-bilinear", 2}};
    for (const OptionRow &o : options) {
        auto *c = new MarginAndSpacing<QCheckBox, 0, 0, 0, 0, 0, 0>(this);
        c->setObjectName(QString::fromLatin1(o.name));
        c->setIcon(QIcon(iconPixmapForName(o.icon)));
        c->setChecked(false);
        grid->addWidget(c, 5, o.column);
        *o.box = c;
    }
}

void MeasureToolProp::command(int id)
{
    // Calling an empty std::function would throw, so without a callback the buttons do nothing.
    if (menuCommand)
        menuCommand(id);
}

void MeasureToolProp::showMeasurement(int dx, int dy, double xres, double yres)
{
    // Widened before multiplying, since dx * dx leaves the int range from 46341 on.
    const int64_t sq = int64_t(dx) * dx + int64_t(dy) * dy;
    const double d = std::sqrt(double(sq));
    // Both end pixels count, hence the 1 added: dx = 3, dy = 4 gives d = 5 and shows 6.0, while dx
    // = 5, dy = 0 shows 6 without a decimal.
    if (dx != 0 && dy != 0)
        lengthLabel->setText(QStringLiteral("%1").arg(d + 1.0, 0, 'f', 1, QLatin1Char(' ')));
    else
        lengthLabel->setText(QString::number(int64_t(d) + 1));
    // Without two positive resolutions the centimetre and inch labels keep their former text. The
    // factor 1000 undoes the thousandths: dx = 600, dy = 0 at 300000 (300 dpi) gives g = 0.002, so
    // 2.00 in and 5.08 cm.
    if (xres > 0 && yres > 0) {
        const double gx = dx / xres, gy = dy / yres;
        const double g = std::sqrt(gx * gx + gy * gy);
        cmLabel->setText(QStringLiteral("%1").arg(2.54 * 1000.0 * g, 0, 'f', 2));
        inchLabel->setText(QStringLiteral("%1").arg(1000.0 * g, 0, 'f', 2));
    }
}

QRect MeasureToolProp::lineArea(int x0, int y0, int x1, int y1, double zx, double zy)
{
    // The end marks reach 10 screen pixels from the ends, the pen 2 more.
    const auto reach = [](double zoom) { return zoom > 0 ? int(std::ceil(12 / zoom)) + 1 : 0; };
    // At zoom 1 the reach is 12 + 1 = 13 picture pixels, at zoom 8 it is ceil(1.5) + 1 = 3. A zoom
    // of zero or less adds no margin.
    const int rx = reach(zx), ry = reach(zy);
    return QRect(QPoint(std::min(x0, x1) - rx, std::min(y0, y1) - ry),
                 QPoint(std::max(x0, x1) + rx, std::max(y0, y1) + ry));
}

void MeasureToolProp::drawMeasureLine(QPainter *painter, int x0, int y0, int x1, int y1, double zx, double zy)
{
    if (!painter)
        return;
    // Kept in picture pixels, while the drawing below works in zoomed ones.
    drawnArea = lineArea(x0, y0, x1, y1, zx, zy);
    painter->save();
    // With XOR, a second draw with the same ends and zoom restores the pixels under the line.
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter->setPen(QPen(QColor(128, 128, 0), 2));
    // The half aims at the middle of the zoomed pixel: x0 = 10 at zoom 8 gives 84, between 80 and
    // 88.
    const double sx0 = (x0 + 0.5) * zx, sy0 = (y0 + 0.5) * zy;
    const double sx1 = (x1 + 0.5) * zx, sy1 = (y1 + 0.5) * zy;
    auto line = [painter](double a, double b, double c, double d) {
        painter->drawLine(int(a), int(b), int(c), int(d));
    };
    line(sx0 + 10, sy0, sx0 - 10, sy0);
    line(sx1 + 10, sy1, sx1 - 10, sy1);
    line(sx0, sy0 + 10, sx0, sy0 - 10);
    line(sx1, sy1 + 10, sx1, sy1 - 10);
    line(sx0, sy0, sx1, sy1);
    painter->restore();
}

void MeasureToolProp::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    // Set before the refreshes below, so that a repaint they cause finds the overlay already off.
    overlayHidden = true;
    // The line goes with the panel. It is drawn over the whole picture, so
    // its own area is refreshed too where the current layer's (a
    // selection's box when one is current) leaves it out.
    if (doc) {
        doc->refreshLayer();
        const Layer *l = doc->currentLayer();
        if (drawnArea.isValid() && l && !l->pos.contains(drawnArea))
            doc->refreshRect(drawnArea);
    }
    // A default QRect is invalid, so hiding again without a new line skips the extra refresh.
    drawnArea = QRect();
}

void MeasureToolProp::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    overlayHidden = false;
}
