#include "core/IconPath.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

QString iconPathForName(const char* name)
{
    const QString path = QCoreApplication::applicationDirPath() +
                         QStringLiteral("/common/icons/%1.png").arg(QString::fromLatin1(name));
    if (!QFileInfo::exists(path))
        std::printf("missing icon %s\n", path.toLocal8Bit().constData());
    if (path.size() >= 260)
        return QString();
    return path;
}
