/*
 * Builds the message file and the folder tree that the autosave dialog tests read. The texts are
 * loaded once per process, while each AutosaveFolder makes a fresh tree in its own temporary
 * folder and records the snapshot paths and times, so that tests can work out the expected rows
 * from them.
 */
#include "AutosaveFixture.h"

#include "core/MessageCatalog.h"
#include "document/AutoSaver.h"

#include <QDir>
#include <QFile>

namespace dialogtest {

void loadMessages()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    static testsupport::TempDir dir;
    const std::string path = dir.file("test.msg");
    testsupport::writeFile(path, std::string("#3\nYES-OK\n#5\nNO-CANCEL\n#81\nNAME\n#113\nFOLDER\n#660\nWHEN\n"
                                             "#869\nTITLE\n#870\nDELETE SOME?\n#871\nDEL-SEL\n#872\nUNKNOWN\n"
                                             "#873\nDEL-ALL\n#874\nDELETE ALL?\n"));
    MessageCatalog::loadFile(QString::fromStdString(path));
}

AutosaveFolder::AutosaveFolder()
{
    base = QString::fromStdString(tmp.path()) + QStringLiteral("kanvox_autosave");
    QDir b;
    sessionA = base + QStringLiteral("/6f1c1d2e-1111-4aaa-8bbb-000000000001");
    sessionB = base + QStringLiteral("/6f1c1d2e-2222-4aaa-8bbb-000000000002");
    const QDateTime start(QDate(2024, 3, 10), QTime(8, 0), Qt::UTC);
    // B holds the two oldest, A the three newest.
    const char *files[5] = {"/work/tulip.png", nullptr, "/designs/rose.v1.png", "/designs/aster.png",
                            "/designs/rose.v2.png"};
    // Snapshots 0 and 1 go to session B at 08:00 and 09:00 UTC, 2 to 4 to session A at 10:00 to
    // 12:00.
    for (int i = 0; i < 5; ++i) {
        const QString session = i < 2 ? sessionB : sessionA;
        const QDateTime t = start.addSecs(3600 * i);
        const QString path = session + QLatin1Char('/') + snapshotFolderName(t);
        b.mkpath(path + QStringLiteral("/doc/layer_0"));
        // Snapshot 1 gets no filename.txt, which is the case the dialog lists as UNKNOWN.
        if (files[i]) {
            QFile f(path + QStringLiteral("/filename.txt"));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(files[i]) + "\n");
        }
        snapshots << path;
        times << t;
    }
    // Decoys that must not become rows: two folders without a snapshot name, and a well-named
    // snapshot outside any session folder.
    b.mkpath(sessionB + QStringLiteral("/doc"));
    b.mkpath(sessionB + QStringLiteral("/.partial-1-20240310-090000-UTC"));
    b.mkpath(base + QStringLiteral("/not-a-session/") + snapshotFolderName(start));
}

} // namespace dialogtest
