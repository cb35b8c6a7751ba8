// Checks of a shown colour dialog on the grabbed screen.
#pragma once

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include "panels/ColorDialogPrivate.h"
#include "panels/ColorPickers.h"

namespace colourtest {

inline QPoint onScreen(QWidget* w, const QPoint& p)
{
    return w->mapToGlobal(p);
}

// The sample shows the colour, the field its cross, the strip its arrow.
inline void expectPickers(const QImage& screen, colordialog::QColorDialogPrivate* d, QRgb colour)
{
    auto* sample = d->cs->sample();
    EXPECT_EQ(screen.pixel(onScreen(sample, sample->contentsRect().center())) & 0xffffff, colour & 0xffffff);

    const QPoint cross = colordialog::QColorPicker::pointOf(d->cp->hue(), d->cp->saturation()) +
                         d->cp->contentsRect().topLeft();
    EXPECT_EQ(screen.pixel(onScreen(d->cp, cross + QPoint(5, 0))) & 0xffffff, 0u);
    EXPECT_EQ(screen.pixel(onScreen(d->cp, cross + QPoint(0, 5))) & 0xffffff, 0u);
    // away from the cross, the field is a colour of value 200
    const QPoint away = d->cp->contentsRect().topLeft() + QPoint(d->cp->hue() < 180 ? 10 : 100, 60);
    EXPECT_EQ(QColor(screen.pixel(onScreen(d->cp, away))).value(), 200);

    const int y = d->lp->yOf(d->lp->value());
    EXPECT_EQ(screen.pixel(onScreen(d->lp, QPoint(d->lp->width() - 2, y))) & 0xffffff,
              d->lp->palette().windowText().color().rgb() & 0xffffff);
}

} // namespace colourtest
