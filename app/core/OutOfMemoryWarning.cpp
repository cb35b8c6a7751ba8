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

}  // namespace

OutOfMemoryHandler setOutOfMemoryHandler(OutOfMemoryHandler handler)
{
    return currentHandler.exchange(handler ? handler : &printOutOfMemory);
}

void showOutOfMemoryWarning(KanvoxApp* parent)
{
    currentHandler.load()(parent);
}
