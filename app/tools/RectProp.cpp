/*
 * Keeps the corner boxes and the size boxes of a rectangle panel in step, in both directions. A
 * change to a corner recomputes the width or height, and a change to a size moves a corner. Since
 * setting a spin box emits its signal at once, the setting flags stop a computed size from moving
 * the corners, and the applying flags stop a moved corner from recomputing the size. The apply
 * button passes the drawing on to the tool.
 */
#include "tools/RectProp.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "raster/DrawingParameters.h"
#include "tools/RectTool.h"
#include "widgets/MarginAndSpacing.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

using ZeroLabel = MarginAndSpacing<QLabel, 0, 0, 0, 0, 0, 0>;
using ZeroCheckBox = MarginAndSpacing<QCheckBox, 0, 0, 0, 0, 0, 0>;
using ZeroSpinBox = MarginAndSpacing<SpinBoxTrampoline, 0, 0, 0, 0, 0, 0>;

} // namespace

RectProp::RectProp(QWidget *parent, const char *name) : PropWidgetWrapper<QWidget>(parent)
{
    setObjectName(QString::fromLatin1(name));
    setStyleSheet(QStringLiteral("QLabel{ padding-top: -2px; }"));
    const bool rtl = ::isRightToLeft(); // the message file's flag, not QWidget's
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto label = [&](const QString &ltr, const QString &rtlText, int row, int col, int colSpan) {
        auto *l = new ZeroLabel(rtl ? rtlText : ltr, this);
        grid->addWidget(l, row, col, 1, colSpan, rtl ? Qt::Alignment() : Qt::AlignRight);
    };
    auto box = [&](const char *boxName, int row, int col) {
        auto *b = new ZeroSpinBox(this);
        b->setObjectName(QString::fromLatin1(boxName));
        b->setRange(0, 262140);
        grid->addWidget(b, row, col, Qt::AlignLeft);
        return static_cast<SpinBoxTrampoline *>(b);
    };
    label(QStringLiteral("X1:"), QStringLiteral(":X1"), 0, 0, 1);
    x1Box = box("x1Box", 0, 1);
    label(QStringLiteral("X2:"), QStringLiteral(":X2"), 0, 2, 1);
    x2Box = box("x2Box", 0, 3);
    label(QStringLiteral("Y1:"), QStringLiteral(":Y1"), 1, 0, 1);
    y1Box = box("y1Box", 1, 1);
    label(QStringLiteral("Y2:"), QStringLiteral(":Y2"), 1, 2, 1);
    y2Box = box("y2Box", 1, 3);
    label(getMessage(23) + QLatin1Char(':'), QLatin1Char(':') + getMessage(23), 2, 0, 3);
    widthBox = box("widthBox", 2, 3);
    label(getMessage(22) + QLatin1Char(':'), QLatin1Char(':') + getMessage(22), 3, 0, 3);
    heightBox = box("heightBox", 3, 3);

    auto check = [&](const char *boxName, int message) {
        auto *c = new ZeroCheckBox(getMessage(message), this);
        c->setObjectName(QString::fromLatin1(boxName));
        // Clicking the box leaves the keyboard focus where it was.
        c->setFocusPolicy(Qt::NoFocus);
        return static_cast<QCheckBox *>(c);
    };
    fromCenterBox = check("fromCenterBox", 781);
    grid->addWidget(fromCenterBox, 4, 0, 1, 3);
    applyButton = new MarginAndSpacing<QPushButton, 0, 0, 0, 0, 0, 0>(this);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    applyButton->setIcon(QIcon(iconPixmapForName("apply")));
    applyButton->setStyleSheet(QStringLiteral("QPushButton{padding-top: -2px; padding-bottom: -2px;}"));
    grid->addWidget(applyButton, 4, 3);
    // One below the other: side by side they do not fit the panel's width.
    fullXBox = check("fullXBox", 46);
    grid->addWidget(fullXBox, 5, 0, 1, 4);
    fullYBox = check("fullYBox", 47);
    grid->addWidget(fullYBox, 6, 0, 1, 4);

    // Connected only after all the boxes exist, since the slots read several of them.
    connect(applyButton, &QPushButton::clicked, this, &RectProp::rectOKClicked);
    connect(x1Box, qOverload<int>(&QSpinBox::valueChanged), this, &RectProp::sbXChanged);
    connect(x2Box, qOverload<int>(&QSpinBox::valueChanged), this, &RectProp::sbXChanged);
    connect(y1Box, qOverload<int>(&QSpinBox::valueChanged), this, &RectProp::sbYChanged);
    connect(y2Box, qOverload<int>(&QSpinBox::valueChanged), this, &RectProp::sbYChanged);
    connect(widthBox, qOverload<int>(&QSpinBox::valueChanged), this, &RectProp::sbWidChanged);
    connect(heightBox, qOverload<int>(&QSpinBox::valueChanged), this, &RectProp::sbHeiChanged);
    connect(fromCenterBox, &QCheckBox::toggled, this, &RectProp::cbFromCenterChanged);
    connect(fullXBox, &QCheckBox::toggled, this, &RectProp::fullXToggled);
    connect(fullYBox, &QCheckBox::toggled, this, &RectProp::fullYToggled);
}

bool RectProp::centred() const
{
    return fromCenterBox->isChecked();
}

// Counts what is drawn: a corner shape ends before the second corner, a
// centred one is twice the distance wide.
void RectProp::updateWidth()
{
    // Makes sbWidChanged() ignore the signal of the setValue below. With X1 = 10 and X2 = 25 the
    // box shows 15, or 30 when centred.
    settingWidth = true;
    const int d = std::abs(x2Box->value() - x1Box->value());
    widthBox->setValue(centred() ? 2 * d : d);
    settingWidth = false;
}

void RectProp::updateHeight()
{
    settingHeight = true;
    const int d = std::abs(y2Box->value() - y1Box->value());
    heightBox->setValue(centred() ? 2 * d : d);
    settingHeight = false;
}

void RectProp::rectOKClicked()
{
    // Without a tool the click does nothing.
    if (tool)
        tool->drawFromPanel();
}

void RectProp::sbXChanged()
{
    // While sbWidChanged() moves a corner the width stays as typed. A centred width of 7 puts X2
    // at a distance of 3, and recomputing would turn the 7 into 6.
    if (!applyingWidth)
        updateWidth();
}

void RectProp::sbYChanged()
{
    if (!applyingHeight)
        updateHeight();
}

void RectProp::sbWidChanged()
{
    if (settingWidth)
        return;
    applyingWidth = true;
    const int w = widthBox->value();
    // X1 is the centre and stays put, and X2 keeps to its side of it: X1 = 50 and a width of 30
    // give X2 = 65, or 35 if it was on the left.
    if (centred()) {
        if (x2Box->value() < x1Box->value())
            x2Box->setValue(x1Box->value() - w / 2);
        else
            x2Box->setValue(x1Box->value() + w / 2);
    } else if (x2Box->value() >= x1Box->value()) {
        // Equal corners come here too, so an empty rectangle grows to the right.
        x2Box->setValue(x1Box->value() + w);
    } else {
        // X2 is the left edge here and stays fixed: X1 = 80, X2 = 50 and a new width of 20 give X1
        // = 70.
        x1Box->setValue(x2Box->value() + w);
    }
    applyingWidth = false;
}

void RectProp::sbHeiChanged()
{
    if (settingHeight)
        return;
    // Keeps sbYChanged() from recomputing the height while a Y corner moves; the cases mirror
    // those of the width.
    applyingHeight = true;
    const int h = heightBox->value();
    if (centred()) {
        if (y2Box->value() < y1Box->value())
            y2Box->setValue(y1Box->value() - h / 2);
        else
            y2Box->setValue(y1Box->value() + h / 2);
    } else if (y2Box->value() >= y1Box->value()) {
        y2Box->setValue(y1Box->value() + h);
    } else {
        y1Box->setValue(y2Box->value() + h);
    }
    applyingHeight = false;
}

void RectProp::cbFromCenterChanged()
{
    // The corners stay and only the sizes follow the new mode, so a width of 15 becomes 30 when
    // centring is switched on.
    if (!applyingWidth)
        updateWidth();
    if (!applyingHeight)
        updateHeight();
    // A centred size is twice a distance, so single steps would give odd values that halve to the
    // same corner.
    const int step = centred() ? 2 : 1;
    widthBox->setSingleStep(step);
    heightBox->setSingleStep(step);
}

void RectProp::fullXToggled(bool on)
{
    // At most one of the two boxes is checked, and both may be off. Unchecking the other calls its
    // slot with false, which does nothing, so the two do not loop.
    if (on && fullYBox->isChecked())
        fullYBox->setChecked(false);
}

void RectProp::fullYToggled(bool on)
{
    if (on && fullXBox->isChecked())
        fullXBox->setChecked(false);
}
