/*
 * Sets spacing and contents margins on a layout, or on a widget and the layout it has at the time
 * of the call. A layout installed later is not touched.
 */
#include "widgets/MarginAndSpacing.h"

void applyMarginAndSpacing(QWidget* widget, int, int spacing, int left, int top, int right, int bottom)
{
    if (QLayout* layout = widget->layout()) {
        layout->setSpacing(spacing);
        layout->setContentsMargins(left, top, right, bottom);
    }
    widget->setContentsMargins(left, top, right, bottom);
}

void applyMarginAndSpacing(QLayout* layout, int, int spacing, int left, int top, int right, int bottom)
{
    layout->setSpacing(spacing);
    layout->setContentsMargins(left, top, right, bottom);
}
