/*
 * Finds a reader library, takes its function table and keeps the outcome, good or bad, for later
 * calls. The first load after construction or setFolders does the work under the lock; the calls
 * after it return the stored table or repeat the stored failure.
 */
#include "mainwindow/ReaderModule.h"

#include "core/PluginLibrary.h"

#include <QMutexLocker>

namespace vectorimport {

void ReaderModule::setFolders(const QStringList& list)
{
    QMutexLocker locker(&lock);
    folders = list;
    tried = false;
    // Forgets the pointer without unloading, so tables handed out earlier keep working.
    loaded = nullptr;
    failure.clear();
}

const void* ReaderModule::load(QString* error, const void* (*callEntry)(void* entry))
{
    QMutexLocker locker(&lock);
    // A failure is remembered too: a missing library is not searched for again until setFolders.
    if (!tried) {
        tried = true;
        // never closed: documents and images may still use its code
        auto* library = new PluginLibrary;
        const QStringList where =
            folders.isEmpty() ? PluginLibrary::programFolders() : folders;
        if (!library->open(QString::fromLatin1(fileName), where)) {
            failure = library->error();
        } else if (void* entry = library->symbol(entryName)) {
            const void* table = callEntry(entry);
            // every table begins with its version
            const int found = table ? *static_cast<const int*>(table) : 0;
            // A null table counts as version 0 and is reported as such.
            if (found == version)
                loaded = table;
            else
                failure = library->path() + QStringLiteral(": version %1, wanted %2").arg(found).arg(version);
        } else {
            failure = library->error();
        }
        if (!loaded)
            delete library; // a failed open holds nothing worth keeping
    }
    if (!loaded && error)
        *error = failure;
    return loaded;
}

} // namespace vectorimport
