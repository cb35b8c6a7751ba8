#include <QCoreApplication>
#include <QString>

#include <cstdio>

#include "core/MessageCatalog.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString language = QStringLiteral("eng");
    if (!loadMessageFile(language) && !loadMessageFile(QStringLiteral("eng"))) {
        std::fprintf(stderr, "Could not load language file!\n");
        return 1;
    }
    return 0;
}
