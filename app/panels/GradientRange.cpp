#include "panels/GradientRange.h"

#include "core/MessageCatalog.h"
#include "panels/widgets/MarginAndSpacing.h"
#include "panels/widgets/SharedWidgets.h"
#include "panels/widgets/SpinBoxTrampoline.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

GradientStartEnd::GradientStartEnd(QObject *app_, QWidget *parent, const char *name) : QFrame(parent), app(app_)
{
    setObjectName(QString::fromLatin1(name));
    caption = new QLabel(getMessage(668) + QStringLiteral("(%) "), this);
    dash = new QLabel(QStringLiteral("-"), this);
    startSpin = new SpinBoxTrampoline(this);
    endSpin = new SpinBoxTrampoline(this);
    startSpin->setObjectName(QStringLiteral("gradient start"));
    endSpin->setObjectName(QStringLiteral("gradient end"));
    startSpin->setRange(0, 100);
    endSpin->setRange(0, 100);
    startSpin->setValue(0);
    endSpin->setValue(100);
    auto *column = new MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>(this);
    auto *row = new MarginAndSpacing<QHBoxLayout, 0, 0, 0, 0, 0, 0>;
    column->addLayout(row);
    row->addWidget(caption);
    row->addWidget(startSpin);
    row->addWidget(dash);
    row->addWidget(endSpin);
    row->addStretch();
    connect(startSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        accept = false;
        emit fgPartStartOfGradientChangedSig(v / 100.0);
        accept = true;
    });
    connect(endSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        accept = false;
        emit fgPartEndOfGradientChangedSig(v / 100.0);
        accept = true;
    });
}

void GradientStartEnd::fgPartStartOfGradientChangedSlot(double x)
{
    if (accept)
        startSpin->setValue(int(std::round(100 * x)));
}

void GradientStartEnd::fgPartEndOfGradientChangedSlot(double x)
{
    if (accept)
        endSpin->setValue(int(std::round(100 * x)));
}

void GradientStartEnd::setFgPartType(FgPartType t)
{
    fgPartType = t;
    if (t == FgPartStartEnd) {
        for (QWidget *w : std::initializer_list<QWidget *>{caption, startSpin, dash, endSpin})
            w->show();
    } else if (t == FgPartEndOnly) {
        caption->show();
        endSpin->show();
        dash->hide();
        startSpin->hide();
    } else if (t == FgPartNone) {
        for (QWidget *w : std::initializer_list<QWidget *>{caption, startSpin, dash, endSpin})
            w->hide();
    }
}

VisualSelectGradientStartEnd::VisualSelectGradientStartEnd(QObject *app_, QWidget *parent, const char *name)
    : QFrame(parent), app(app_)
{
    setObjectName(QString::fromLatin1(name));
}

void VisualSelectGradientStartEnd::setFgColor(QRgb rgb)
{
    fg = rgb;
    updatePreviewSlot();
}

void VisualSelectGradientStartEnd::setBgColor(QRgb rgb)
{
    bg = rgb;
    updatePreviewSlot();
}

void VisualSelectGradientStartEnd::setFgTransparent(bool on)
{
    fgTransparent = on;
    updatePreviewSlot();
}

void VisualSelectGradientStartEnd::setBgTransparent(bool on)
{
    bgTransparent = on;
    updatePreviewSlot();
}

void VisualSelectGradientStartEnd::gradientPatternChangedSlot(GradientPattern p)
{
    pattern = p;
    updatePreviewSlot();
}

void VisualSelectGradientStartEnd::setFgPartStartOfGradientSlot(double x)
{
    if (!accept)
        return;
    start = x;
    updatePreviewSlot();
}

void VisualSelectGradientStartEnd::setFgPartEndOfGradientSlot(double x)
{
    if (!accept)
        return;
    end = x;
    updatePreviewSlot();
}

void VisualSelectGradientStartEnd::setFgPartType(FgPartType t)
{
    fgPartType = t;
    updatePreviewSlot();
}

void VisualSelectGradientStartEnd::updatePreviewSlot()
{
    ++updates;
    update();
}

// Top band: the full range; bottom band: the chosen range; grey between,
// with the marks of start and end.
void VisualSelectGradientStartEnd::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int W = width() - 1;
    const int h = height();
    const int a = fgPartType == FgPartEndOnly ? h / 2 : h / 3;
    auto band = [&](int top, int bottom, double from, double to) {
        if (bottom < top)
            return;
        QLinearGradient g(0, 0, std::max(W, 1), 0);
        const QColor f = fgTransparent ? QColor(Qt::transparent) : QColor::fromRgb(fg);
        const QColor b = bgTransparent ? QColor(Qt::transparent) : QColor::fromRgb(bg);
        auto mix = [&](double share) {
            return QColor::fromRgbF(f.redF() * share + b.redF() * (1 - share), f.greenF() * share + b.greenF() * (1 - share),
                                    f.blueF() * share + b.blueF() * (1 - share), f.alphaF() * share + b.alphaF() * (1 - share));
        };
        g.setColorAt(0, mix(from));
        g.setColorAt(1, mix(to));
        p.fillRect(QRect(QPoint(0, top), QPoint(W, bottom)), g);
    };
    if (fgPartType != FgPartNone) {
        band(0, a - 1, 1.0, 0.0);
        if (fgPartType == FgPartEndOnly)
            band(h - a, h - 1, end, end);
        else
            band(h - a, h - 1, end, start);
    }
    const QRect grey = fgPartType == FgPartNone ? rect() : QRect(QPoint(0, a - 1), QPoint(W, h - a - 1));
    p.fillRect(grey, QColor(127, 127, 127));
    const QColor mark = QColor::fromRgb(contrastingColor(fg, bg));
    p.setPen(QPen(mark, 3));
    const int sx = int(std::round(W * start)), ex = int(std::round(W * end));
    if (fgPartType == FgPartStartEnd) {
        p.drawLine(sx, 0, sx, a - 2);
        p.drawLine(sx, a - 1, 0, h - a - 1);
        p.drawLine(ex, 0, ex, a - 2);
        p.drawLine(ex, a - 1, W, h - a - 1);
    } else if (fgPartType == FgPartEndOnly) {
        p.drawLine(ex, 0, ex, a - 2);
    }
}

void VisualSelectGradientStartEnd::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || fgPartType == FgPartNone)
        return;
    const int x = int(std::round(e->localPos().x()));
    const int W = width() - 1;
    target = 1;
    if (fgPartType == FgPartStartEnd) {
        const int sx = int(std::round(W * start)), ex = int(std::round(W * end));
        target = std::abs(x - ex) < std::abs(x - sx) ? 1 : 0;
    }
    dragStep(x);
}

void VisualSelectGradientStartEnd::mouseMoveEvent(QMouseEvent *e)
{
    if (!(e->buttons() & Qt::LeftButton) || fgPartType == FgPartNone)
        return;
    dragStep(int(std::round(e->localPos().x())));
}

void VisualSelectGradientStartEnd::dragStep(int x)
{
    const int W = width() - 1;
    if (W <= 0)
        return;
    const int t = std::clamp(x, 0, W);
    const double value = std::round(100.0 * t / W) / 100;
    accept = false;
    if (target == 0)
        emit fgPartStartOfGradientChanged(value);
    else
        emit fgPartEndOfGradientChanged(value);
    accept = true;
    if (target == 0)
        setFgPartStartOfGradientSlot(value);
    else
        setFgPartEndOfGradientSlot(value);
}
