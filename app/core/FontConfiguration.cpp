#include "core/FontConfiguration.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::mutex readerMutex;
bool started = false;

// Never destroyed: a program ended by exit() with the reader not waited for
// would otherwise be stopped by the thread's destructor.
std::thread &reader()
{
    static auto *thread = new std::thread;
    return *thread;
}

} // namespace

void startReadingFontConfiguration()
{
    const std::lock_guard<std::mutex> lock(readerMutex);
    if (started)
        return;
    started = true;
    try {
        reader() = std::thread([] {
            // The toolkit reads the configuration and makes its list of the
            // fonts under its own lock: whichever thread takes it first makes
            // them and the other waits there, so nothing is read twice.
            if (QGuiApplication::instance())
                (void)QFontDatabase().families();
            else
                FcInit();
        });
    } catch (const std::system_error &) {
        // No thread: the toolkit reads the configuration when it needs it.
    }
}

void finishReadingFontConfiguration()
{
    const std::lock_guard<std::mutex> lock(readerMutex);
    if (reader().joinable())
        reader().join();
}
