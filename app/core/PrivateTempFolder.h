// A fresh folder inside the private temporary folder, removed with all it
// holds when the object goes.
#pragma once

#include <kplatform.h>

#include <QFile>
#include <QString>

#include <cstdlib>

class PrivateTempFolder {
public:
    explicit PrivateTempFolder(const char *prefix) : m_path(kp_make_temp_dir(prefix)) {}
    ~PrivateTempFolder()
    {
        if (m_path)
            kp_remove_tree(m_path);
        std::free(m_path);
    }
    PrivateTempFolder(const PrivateTempFolder &) = delete;
    PrivateTempFolder &operator=(const PrivateTempFolder &) = delete;

    bool made() const { return m_path != nullptr; }
    // Without the trailing '/'; empty when the folder could not be made.
    QString path() const
    {
        QString p = QFile::decodeName(m_path);
        while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
            p.chop(1);
        return p;
    }

private:
    char *m_path;
};
