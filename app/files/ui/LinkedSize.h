// What the dialogs that link two dimensions share: the link button's icon
// and the conversion of computed sizes into their spin boxes' range.
#pragma once

#include "core/IconPath.h"

#include <QIcon>
#include <QPixmap>

// "link" while linked (unchecked), "link_break" while unlinked (checked).
inline QIcon linkButtonIcon()
{
    QIcon icon;
    icon.addPixmap(iconPixmapForName("link"), QIcon::Normal, QIcon::Off);
    icon.addPixmap(iconPixmapForName("link_break"), QIcon::Normal, QIcon::On);
    return icon;
}

// v truncated towards zero within 0 .. max; not a number gives 0. The
// range is checked first, so no conversion is ever out of range.
template <class F> int truncateToRange(F v, int max)
{
    if (!(v > F(0)))
        return 0;
    if (v >= F(max))
        return max;
    return int(v);
}
