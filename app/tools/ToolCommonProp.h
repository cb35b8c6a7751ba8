// The shared option row of the tools (antialias, aspect draw, thick lines).
#pragma once

#include <QMetaObject>

#include <functional>

class QObject;

// The shared option row (antialias, aspect draw, thick lines).
class ToolCommonProp {
public:
    virtual ~ToolCommonProp() = default;
    // The antialias box is checked and enabled (visibility not tested).
    virtual bool isAntialiasChecked() const = 0;
    virtual void showAspectDrawOption(bool show) = 0;
    // Hiding remembers and clears the box, showing restores it.
    virtual void showThickLinesOption(bool show) = 0;
    // Sets the box and emits setAspectDrawSig(on) and aspectDrawChangedSig().
    virtual void setAspectDraw(bool on) = 0;
    virtual bool isAspectDrawChecked() const = 0;
    // Connects fn to setAspectDrawSig(bool) for as long as context lives.
    virtual QMetaObject::Connection connectSetAspectDraw(QObject *context, std::function<void(bool)> fn) = 0;
    // The thick-lines box may be ticked (the pen and brush panel's call).
    virtual void enableThickLines(bool on) = 0;
    // The antialias box is checked, visible and enabled.
    virtual bool isAntialiasActive() const = 0;
};
