/*
 * Loads a module with dlopen from the first absolute folder that holds it and looks up its
 * symbols. open has to succeed before symbol can give an address; both leave the reason for a
 * failure in lastError. There is no dlclose, so addresses handed out stay valid.
 */
#include "core/PluginLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <dlfcn.h>

bool PluginLibrary::open(const QString& fileName, const QStringList& folders)
{
    // Once a module is loaded, further calls succeed without looking at their arguments.
    if (handle)
        return true;
    lastError.clear();
    QStringList tried;
    for (const QString& folder : folders) {
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
            continue;
        const QString candidate = QDir(folder).absoluteFilePath(fileName);
        if (!QFileInfo(candidate).isFile()) {
            tried << candidate;
            continue;
        }
        // Clearing the old error makes the next dlerror() describe this call.
        dlerror();
        // RTLD_NOW makes an unresolved function fail here instead of at its first call.
        void* h = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            // a file that is there but cannot be loaded says why
            const char* why = dlerror();
            lastError = why ? QString::fromLocal8Bit(why) : candidate;
            return false;
        }
        handle = h;
        loadedPath = candidate;
        return true;
    }
    lastError = tried.isEmpty() ? fileName : tried.join(QStringLiteral(", "));
    lastError += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOENT));
    return false;
}

void* PluginLibrary::symbol(const char* name)
{
    if (!handle) {
        // An error left by open is kept, as it explains why there is no module.
        if (lastError.isEmpty())
            lastError = QString::fromLatin1(name);
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle, name);
    if (!address) {
        const char* why = dlerror();
        lastError = loadedPath + QStringLiteral(": ") + (why ? QString::fromLocal8Bit(why) : QString::fromLatin1(name));
    }
    return address;
}

QStringList PluginLibrary::programFolders()
{
    // The program's own folder only, installed or in a build tree: a module
    // elsewhere may be anyone's.
    if (!QCoreApplication::instance())
        return {};
    return {QCoreApplication::applicationDirPath()};
}
