// The redraw of earlier pieces of a direct-draw stroke, as far as the engine
// object stops and detaches it.
#pragma once

class Layer;

class BackgroundUpdaterOfPreviousDirectDraws {
public:
    virtual ~BackgroundUpdaterOfPreviousDirectDraws() = default;

    bool active = false;
    bool followUpPending = false;
    Layer *layer = nullptr;

    // Every place that drops the updater clears both flags first.
    void stop()
    {
        active = false;
        followUpPending = false;
    }
};
