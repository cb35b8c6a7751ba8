// Deferred execution on the GUI thread.
#pragma once

#include <functional>

class QObject;

enum KanvoxEventPriority : int { NormalPriority = 0, BelowLowPriority = -2 };

// Posts the callable to the receiver (the application object when null);
// it runs once the event loop has delivered the event and dropped it.
// Without an application object nothing is posted and the callable never runs.
void executeFromMainLoop(std::function<void()> fn, KanvoxEventPriority priority = NormalPriority,
                         QObject *receiver = nullptr);

// Deletes the object later through executeFromMainLoop.
template <class T> void deleteFromMainLoop(T *object)
{
    executeFromMainLoop([object] { delete object; });
}
