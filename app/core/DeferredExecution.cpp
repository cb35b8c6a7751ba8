/*
 * Posts a callable to the application object inside an event whose destructor runs it, so the work
 * happens when the event is destroyed, not when it is delivered.
 */
#include "core/DeferredExecution.h"

#include <QCoreApplication>
#include <QEvent>

#include "core/DeferredEvent.h"
#include "core/KanvoxAppBase.h"

DeferredEvent::DeferredEvent(std::function<void()> fn, std::shared_ptr<const KanvoxAppLife> window)
    : QEvent(QEvent::None), fn(std::move(fn)), window(std::move(window))
{
}

DeferredEvent::~DeferredEvent()
{
    std::function<void()> run = std::move(fn);
    // A null window means the event is bound to none and runs unconditionally.
    if (window && (!window->alive || window->shutdown))
        return;
    run();
}

void executeFromMainLoop(std::function<void()> fn, KanvoxEventPriority priority)
{
    if (!fn)
        throw std::bad_function_call();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QCoreApplication::postEvent(app, new DeferredEvent(std::move(fn)), priority);
}
