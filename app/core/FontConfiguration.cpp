#include "core/FontConfiguration.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::mutex readerMutex;
std::thread reader;
bool started = false;

} // namespace

void startReadingFontConfiguration()
{
    const std::lock_guard<std::mutex> lock(readerMutex);
    if (started)
        return;
    started = true;
    try {
        // FcInit keeps the first configuration made: should the toolkit ask
        // before this is done, it reads its own and one of the two is freed.
        reader = std::thread([] {
            FcInit();
            // The toolkit's list of the fonts, made under its own lock.
            if (QGuiApplication::instance())
                (void)QFontDatabase().families();
        });
    } catch (const std::system_error &) {
        // No thread: the toolkit reads the configuration when it needs it.
    }
}

void finishReadingFontConfiguration()
{
    const std::lock_guard<std::mutex> lock(readerMutex);
    if (reader.joinable())
        reader.join();
}
