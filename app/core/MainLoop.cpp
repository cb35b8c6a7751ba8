/*
 * Queues a callable as an event whose destructor runs it, so the call comes when Qt deletes the
 * event.
 */
#include "core/MainLoop.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// The callable runs when the event is destroyed, after delivery.
class DeferredCallEvent : public QEvent {
public:
    explicit DeferredCallEvent(std::function<void()> fn) : QEvent(QEvent::None), m_fn(std::move(fn)) {}
    ~DeferredCallEvent() override
    {
        // The callable must not throw, because an exception that leaves this destructor ends the
        // program.
        if (m_fn)
            m_fn();
    }

private:
    std::function<void()> m_fn;
};

} // namespace

void executeFromMainLoop(std::function<void()> fn, KanvoxEventPriority priority, QObject *receiver)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !fn)
        return;
    QCoreApplication::postEvent(receiver ? receiver : app, new DeferredCallEvent(std::move(fn)), int(priority));
}
