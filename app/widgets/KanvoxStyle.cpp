/*
 * Answers the small-icon metric itself and leaves the others to the base style.
 */
#include "widgets/KanvoxStyle.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>

#include "core/ConfigFile.h"

int KanvoxStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric != PM_SmallIconSize)
        return QProxyStyle::pixelMetric(metric, option, widget);
    // The divisor is held to at least 1, so a setting of 0 cannot divide by zero.
    if (widget && widget->property("recentFileItem").isValid())
        return getBrowseIconSize() / std::max(1, getDivideRecentFilesIcon());
    return 22;
}
