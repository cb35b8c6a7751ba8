// An autosave folder of two sessions, with folders that are no snapshots.
#pragma once

#include "testsupport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace dialogtest {

// Texts of the dialog's messages, from a file of the tests' own.
void loadMessages();

struct AutosaveFolder {
    AutosaveFolder();
    testsupport::TempDir tmp;
    QString base;
    QString sessionA, sessionB; // the 3 newest and the 2 oldest snapshots
    // Snapshot paths, oldest first; times an hour apart.
    QStringList snapshots;
    QList<QDateTime> times;
    QString pathOf(int i) const { return snapshots.at(i); }
};

} // namespace dialogtest
