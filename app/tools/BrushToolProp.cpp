/*
 * Builds a panel with a single stamp mode check box and passes the box's toggles on as the panel's
 * own stampModeToggle signal, so users of the panel need not connect to the box.
 */
#include "tools/BrushToolProp.h"

#include "core/MessageCatalog.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QVBoxLayout>

BrushToolProp::BrushToolProp(const char *name, QWidget *parent) : PropWidgetWrapper<QWidget>(parent)
{
    setObjectName(QString::fromLatin1(name));
    const QString boxStyle = QStringLiteral("QCheckBox { padding-top: -2px; padding-bottom: -1px; }");
    setStyleSheet(boxStyle + QStringLiteral("CommonProp { padding-top: -2px; padding-bottom: 0px; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stampBox = new QCheckBox(getMessage(723), this);
    stampBox->setObjectName(QStringLiteral("cbStampMode"));
    // The box takes no focus, so clicking it leaves the keyboard with the widget that had it.
    stampBox->setFocusPolicy(Qt::NoFocus);
    stampBox->setStyleSheet(boxStyle);
    layout->addWidget(stampBox);
    connect(stampBox, &QCheckBox::toggled, this, &BrushToolProp::stampModeToggle);
}
