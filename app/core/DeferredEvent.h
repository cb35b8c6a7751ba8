// The posted event behind executeFromMainLoop; not for use outside core.
#pragma once

#include <QEvent>

#include <functional>
#include <memory>

struct KanvoxAppLife;

// Type-0 event that runs its callable when it is destroyed, whether it was
// delivered or discarded. A window-bound one runs it only while its window
// lives and has not started to shut down.
class DeferredEvent : public QEvent {
public:
    explicit DeferredEvent(std::function<void()> fn, std::shared_ptr<const KanvoxAppLife> window = nullptr);
    ~DeferredEvent() override;

private:
    std::function<void()> fn;
    std::shared_ptr<const KanvoxAppLife> window;
};
