// A reader module of the vector import, loaded on first use: one file, one
// entry function that hands out a table of functions whose first member
// is the table's version.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

namespace vectorimport {

class ReaderModule {
public:
    ReaderModule(const char* fileName, const char* entryName, int version)
        : fileName(fileName), entryName(entryName), version(version)
    {
    }
    ReaderModule(const ReaderModule&) = delete;
    ReaderModule& operator=(const ReaderModule&) = delete;

    // The module's table, loaded on the first call; null with *error (when
    // given) saying why when the module cannot be used.
    template <class Table>
    const Table* table(QString* error)
    {
        return static_cast<const Table*>(
            load(error, [](void* entry) -> const void* { return reinterpret_cast<const Table* (*)()>(entry)(); }));
    }
    // The folders the module is looked for in, for the loads that follow;
    // an empty list gives back the program's own folders.
    void setFolders(const QStringList& folders);

private:
    const void* load(QString* error, const void* (*callEntry)(void* entry));

    const char* const fileName;
    const char* const entryName;
    const int version;
    QMutex lock;
    QStringList folders; // empty: the program's own
    bool tried = false;
    const void* loaded = nullptr;
    QString failure;
};

} // namespace vectorimport
