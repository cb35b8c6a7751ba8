/*
 * Reads print queue names by taking the first printcap path that exists and cutting the name out
 * of each entry line. A file that exists but cannot be opened, or is too large, ends the search
 * with an empty list; later paths are then not tried.
 */
#include "files/Printcap.h"

#include <QFile>
#include <QFileInfo>

const QStringList& printcapFiles()
{
    static const QStringList files = {QStringLiteral("/etc/printcap"), QStringLiteral("/etc/printcap.cups"),
                                      QStringLiteral("/etc/cups/printcap"), QStringLiteral("/var/run/cups/printcap")};
    return files;
}

QStringList printcapQueueNames(const QByteArray& text)
{
    QStringList names;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const int bar = line.indexOf(QLatin1Char('|'));
        // Both "lp|laser:sh:" and "lp:sh:" give "lp": aliases after the first bar are dropped.
        names << line.left(bar >= 0 ? bar : colon);
    }
    return names;
}

QStringList readPrintcapQueues(const QStringList& files)
{
    for (const QString& path : files) {
        if (!QFileInfo::exists(path))
            continue;
        QFile f(path);
        // A printcap file is small; a larger one is not a printcap file.
        constexpr qint64 limit = 4 << 20;
        if (!f.open(QIODevice::ReadOnly) || f.size() > limit)
            return {};
        return printcapQueueNames(f.read(limit));
    }
    return {};
}
