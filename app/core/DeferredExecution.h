// Work handed to the GUI thread through the application object's event queue.
#pragma once

#include <functional>

// Priority of a posted callable, passed to the toolkit as the event priority.
enum KanvoxEventPriority : int {
    KanvoxNormalPriority = 0,
    // below the toolkit's low priority (-1): yields to everything else
    KanvoxIdlePriority = -2,
};

// Posts the callable to the application object; it runs on the GUI thread
// when the event is destroyed, after the events queued before it at the same
// or a higher priority. Without an application object the callable is
// destroyed unrun. Safe from any thread; an empty callable throws
// std::bad_function_call here.
void executeFromMainLoop(std::function<void()> fn, KanvoxEventPriority priority);

// Deletes the object later on the GUI thread (priority 0). Without an
// application object the object stays alive.
template <class T>
void deleteFromMainLoop(T* object)
{
    // A declared-only class would be freed without its destructor.
    static_assert(sizeof(T) > 0, "deleteFromMainLoop needs the complete type");
    executeFromMainLoop([object] { delete object; }, KanvoxNormalPriority);
}

// The same for an owning pointer, which is cleared; nothing for null.
template <class T>
void handOver(T*& object)
{
    if (!object)
        return;
    deleteFromMainLoop(object);
    object = nullptr;
}
