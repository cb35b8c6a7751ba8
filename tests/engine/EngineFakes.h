// A view that records what the engine asks it to repaint.
#pragma once

#include "engine/EngineHost.h"

#include <QRegion>
#include <vector>

// Keeps what the engine asks to repaint in two lists, which all() joins into one region; clear()
// starts a new recording.
struct RecordingView : EngineView {
    std::vector<QRect> rects;
    std::vector<QRegion> regions;
    QRect visible{0, 0, 100, 80};

    void refresh(int x, int y, int w, int h) override { rects.emplace_back(x, y, w, h); }
    void refresh(const QRegion &r) override
    {
        // Empty regions are dropped so that nothing() stays true after them. Rectangles are
        // recorded whatever their size.
        if (!r.isEmpty())
            regions.push_back(r);
    }
    void refresh_scheduled_region() override {}
    QRect visibleRectInImageCoords() override { return visible; }

    // Everything refreshed so far.
    QRegion all() const
    {
        QRegion u;
        for (const QRect &r : rects)
            u += r;
        for (const QRegion &r : regions)
            u += r;
        return u;
    }
    bool nothing() const { return rects.empty() && regions.empty(); }
    void clear()
    {
        rects.clear();
        regions.clear();
    }
};
