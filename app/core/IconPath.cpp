#include "core/IconPath.h"

#include "core/ConfigFile.h"

#include "kplatform.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <climits>
#include <cstdio>
#include <cstdlib>

QString scaledIconFolder()
{
    char* data = kp_app_data_dir();
    if (!data)
        return QString();
    const QString folder = QString::fromLocal8Bit(data) + QStringLiteral(".kiconsI/icons/");
    std::free(data);
    return folder;
}

QString iconPathForName(const char* name)
{
    const QString icon = QString::fromLatin1(name);
    QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/common/icons/%1.png").arg(icon);
    if (getIconZoom() != 100) {
        const QString scaled = scaledIconFolder() + QStringLiteral("%1.png").arg(icon);
        if (QFileInfo::exists(scaled))
            path = scaled;
        else
            std::printf("missing scaled icon %s\n", scaled.toLocal8Bit().constData());
    }
    if (!QFileInfo::exists(path))
        std::printf("missing icon %s\n", path.toLocal8Bit().constData());
    if (path.size() >= PATH_MAX)
        return QString();
    return path;
}
