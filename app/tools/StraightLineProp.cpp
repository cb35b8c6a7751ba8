/*
 * Builds a panel of number boxes that describe one line in two ways, by its end points and by its
 * length and angle, and keeps the two in step. A change to an end point recomputes length and
 * angle; a change to length or angle moves the second point while the first stays. Two flags keep
 * the boxes that one slot sets from starting the opposite slot. The button hands the line to the
 * tool, if one is attached.
 */
#include "tools/StraightLineProp.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "engine/KanvoxDraw.h"
#include "raster/DrawingParameters.h"
#include "tools/StraightLineTool.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>

#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>

StraightLineProp::StraightLineProp(QWidget *parent, const char *name) : PropWidgetWrapper<QWidget>(parent)
{
    setObjectName(QString::fromLatin1(name));
    setStyleSheet(QStringLiteral("QLabel{ padding-top: -2px; }"));
    const bool rtl = ::isRightToLeft(); // the message file's flag, not QWidget's
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto label = [&](const QString &ltr, const QString &rtlText, int row, int col, int colSpan) {
        grid->addWidget(new QLabel(rtl ? rtlText : ltr, this), row, col, 1, colSpan,
                        rtl ? Qt::Alignment() : Qt::AlignRight);
    };
    auto box = [&](const char *boxName, int row, int col) {
        auto *b = new SpinBoxTrampoline(this);
        b->setObjectName(QString::fromLatin1(boxName));
        // setValue clamps to this range, so a second point computed below 0 is shown as 0.
        b->setRange(0, 262140);
        grid->addWidget(b, row, col);
        return b;
    };
    label(QStringLiteral("X1:"), QStringLiteral(":X1"), 0, 0, 1);
    x1Box = box("x1Box", 0, 1);
    label(QStringLiteral("X2:"), QStringLiteral(":X2"), 0, 2, 1);
    x2Box = box("x2Box", 0, 3);
    label(QStringLiteral("Y1:"), QStringLiteral(":Y1"), 1, 0, 1);
    y1Box = box("y1Box", 1, 1);
    label(QStringLiteral("Y2:"), QStringLiteral(":Y2"), 1, 2, 1);
    y2Box = box("y2Box", 1, 3);
    label(getMessage(642) + QLatin1Char(':'), QLatin1Char(':') + getMessage(642), 2, 0, 3);
    lengthBox = box("lengthBox", 2, 3);
    label(getMessage(50) + QLatin1Char(':'), QLatin1Char(':') + getMessage(50), 3, 0, 3);
    angleBox = box("angleBox", 3, 3);
    applyButton = new QPushButton(this);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    applyButton->setIcon(QIcon(iconPixmapForName("apply")));
    applyButton->setStyleSheet(QStringLiteral("QPushButton{ padding-top: -2px; padding-bottom: -2px; }"));
    grid->addWidget(applyButton, 4, 3);

    connect(applyButton, &QPushButton::clicked, this, &StraightLineProp::okClicked);
    for (SpinBoxTrampoline *b : {x1Box, y1Box, x2Box, y2Box})
        connect(b, qOverload<int>(&QSpinBox::valueChanged), this, &StraightLineProp::startOrEndpointCoordChanged);
    for (SpinBoxTrampoline *b : {angleBox, lengthBox})
        connect(b, qOverload<int>(&QSpinBox::valueChanged), this, &StraightLineProp::angleOrLengthChanged);
}

void StraightLineProp::okClicked()
{
    if (tool)
        tool->drawFromPanel();
}

void StraightLineProp::startOrEndpointCoordChanged()
{
    if (updatingEndPoint)
        return;
    // 64-bit, since 262140 squared is about 6.9e10, beyond a 32-bit int. From (1, 1) to (4, 5) the
    // differences are 3 and 4, giving length 5 and angle 53.
    const int64_t dx = int64_t(x2Box->value()) - x1Box->value();
    const int64_t dy = int64_t(y2Box->value()) - y1Box->value();
    const long length = std::lround(std::sqrt(double(dx * dx + dy * dy)));
    double angle = std::atan2(double(dy), double(dx)) * 57.29577951308232;
    // atan2 gives -180 to 180 degrees, but the box takes no negative value: -90 becomes 270.
    if (angle < 0)
        angle += 360.0;
    // Without the flag, setting the rounded length would run angleOrLengthChanged and move the end
    // point just entered.
    updatingLengthAngle = true;
    lengthBox->setValue(int(length));
    angleBox->setValue(int(std::lround(angle)));
    updatingLengthAngle = false;
}

void StraightLineProp::setEndPoint(int x2, int y2)
{
    // Set one after the other, each box's change would work out the length
    // and the angle, the first time to a point that is neither end.
    const int oldX = x2Box->value(), oldY = y2Box->value();
    // The former value is put back rather than false, so a call made while the flag is set does
    // not lift the outer guard.
    const bool held = updatingEndPoint;
    updatingEndPoint = true;
    x2Box->setValue(x2);
    y2Box->setValue(y2);
    updatingEndPoint = held;
    if (x2Box->value() != oldX || y2Box->value() != oldY)
        startOrEndpointCoordChanged();
}

void StraightLineProp::angleOrLengthChanged()
{
    if (updatingLengthAngle)
        return;
    // The reverse of the computation above: length 5 at 53 degrees gives 3.01 and 3.99, rounded to
    // offsets of 3 and 4 from the first point.
    const double a = angleBox->value() * 0.017453292519943295;
    const double l = lengthBox->value();
    updatingEndPoint = true;
    x2Box->setValue(x1Box->value() + int(std::lround(std::cos(a) * l)));
    y2Box->setValue(y1Box->value() + int(std::lround(std::sin(a) * l)));
    updatingEndPoint = false;
}
