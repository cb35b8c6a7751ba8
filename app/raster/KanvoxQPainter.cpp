/*
 * Ends or deletes the QPainter only when this holder owns it, and calls the canvas's
 * releaseRetiredImages only once that painter is finished. The destructor lets go of the canvas
 * last, so its image outlives a painter still drawing on it.
 */
#include "raster/KanvoxQPainter.h"

#include "raster/DrawingCanvas.h"

#include <QPainter>

KanvoxQPainter::KanvoxQPainter(QPainter *p, bool owns) : painter(p), ownsPainter(owns) {}

KanvoxQPainter::KanvoxQPainter(const std::shared_ptr<DrawingCanvas> &c, QPainter *p, bool owns)
    : painter(p), ownsPainter(owns), canvas(c)
{
}

KanvoxQPainter::KanvoxQPainter(const std::shared_ptr<DrawingCanvas> &c)
    : painter(c ? new QPainter(&c->image) : nullptr), ownsPainter(true), canvas(c)
{
}

KanvoxQPainter::~KanvoxQPainter()
{
    if (ownsPainter) {
        delete painter;
        if (canvas)
            canvas->releaseRetiredImages();
    }
    painter = nullptr;
    canvas.reset();
}

void KanvoxQPainter::end()
{
    if (!ownsPainter || !painter || !painter->isActive())
        return;
    painter->end();
    if (canvas)
        canvas->releaseRetiredImages();
}
