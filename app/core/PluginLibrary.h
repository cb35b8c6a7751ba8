// A shared module loaded the first time the program needs it.
#pragma once

#include <QString>
#include <QStringList>

// Opens one module file from the first folder of a list that has it and
// hands out its symbols. The module stays loaded for the rest of the run:
// code and data it handed out may still be in use when this object goes.
class PluginLibrary {
public:
    PluginLibrary() = default;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Tries fileName in each folder in turn (absolute paths only, so that no
    // search path of the system picks another file). False, with error()
    // naming the file and what went wrong, when no folder gives a module.
    bool open(const QString& fileName, const QStringList& folders);
    bool isOpen() const { return handle != nullptr; }
    // The address of an exported symbol; null, with error() set, when the
    // module is not open or lacks it.
    void* symbol(const char* name);
    // The path the module was loaded from.
    const QString& path() const { return loadedPath; }
    const QString& error() const { return lastError; }

    // Where the program's own modules live: beside the program, in an
    // installation as in a build tree. Empty without an application object.
    static QStringList programFolders();

private:
    void* handle = nullptr;
    QString loadedPath;
    QString lastError;
};
