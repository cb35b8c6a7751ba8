/*
 * Counts each out-of-memory warning and passes it to the installed handler, by default one that
 * prints message 500 or, without it, an English text.
 */
#include "core/OutOfMemoryWarning.h"

#include <atomic>
#include <cstdio>

#include "core/MessageCatalog.h"

namespace {

void printOutOfMemory(KanvoxApp*)
{
    QString text = getMessage(500);
    if (text.isEmpty())
        text = QStringLiteral("Out of memory.");
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

std::atomic<OutOfMemoryHandler> currentHandler{&printOutOfMemory};
std::atomic<unsigned> warningsShown{0};

}  // namespace

OutOfMemoryHandler setOutOfMemoryHandler(OutOfMemoryHandler handler)
{
    return currentHandler.exchange(handler ? handler : &printOutOfMemory);
}

void showOutOfMemoryWarning(KanvoxApp* parent)
{
    // The count goes up first, so a handler that reads it finds its own warning included.
    ++warningsShown;
    currentHandler.load()(parent);
}

unsigned outOfMemoryWarningCount()
{
    return warningsShown.load();
}
