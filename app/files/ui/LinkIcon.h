// The icon of the link buttons that couple two dimensions: "link" while
// linked (unchecked), "link_break" while unlinked (checked).
#pragma once

#include "core/IconPath.h"

#include <QIcon>
#include <QPixmap>

inline QIcon linkButtonIcon()
{
    QIcon icon;
    icon.addPixmap(QPixmap(iconPathForName("link")), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap(iconPathForName("link_break")), QIcon::Normal, QIcon::On);
    return icon;
}
