// What the engine needs of the canvas view and of its window. The view and
// the window implement these.
#pragma once

#include <QRect>
#include <QRegion>

class EngineView {
public:
    virtual ~EngineView() = default;

    // View-contents coordinates; added to the pending refresh region that the
    // view repaints on its own timer. An empty region is ignored.
    virtual void refresh(int x, int y, int w, int h) = 0;
    virtual void refresh(const QRegion &region) = 0;
    // Repaints the pending region at once.
    virtual void refresh_scheduled_region() = 0;
    // The visible part of the viewport in image pixels.
    virtual QRect visibleRectInImageCoords() = 0;
};

class EngineWindow {
public:
    virtual ~EngineWindow() = default;

    // While on, every rectangle refresh repaints the whole visible area.
    virtual bool crosshairView() const = 0;
};
