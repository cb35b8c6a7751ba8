// Every icon name the program's code looks up is drawn in common/icons.
#include "testsupport.h"

#include "core/IconPath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QRegularExpression>

#include <gtest/gtest.h>

// Ties the icon names in the program's source to their drawings and rendered pictures. One test
// scans the .cpp and .h files below app, collects the quoted names passed to three icon functions
// and asks for an SVG file for each. The other loads five of these icons through iconPathForName
// and checks their size.
TEST(ToolIcons, EveryLiteralIconNameHasAFile)
{
    const QString root = QString::fromStdString(testsupport::sourceDir());
    // the path, the picture or a tool's icon looked up by a literal name
    const QRegularExpression call(
        QStringLiteral("\\b(?:iconPathForName|iconPixmapForName|setIconAndName)\\(\\s*\"([^\"]+)\"\\s*[,)]"));
    QStringList names;
    QDirIterator it(root + "/app", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = call.globalMatch(text); m.hasNext();)
            names << m.next().captured(1);
    }
    // These names have to turn up in the scan. Without this check a pattern that matched nothing
    // would leave the list empty and the loop below would pass.
    for (const char *used : {"color-picker", "zoom-in", "zoom-out", "edit-undo", "edit-redo"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(used))) << used;
    for (const QString &n : names)
        EXPECT_TRUE(QFileInfo::exists(root + "/common/icons/" + n + ".svg")) << n.toStdString();
}

TEST(ToolIcons, ToolIconsAreRenderedBesideTheProgram)
{
    for (const char *name : {"color-picker", "zoom-in", "zoom-out", "edit-undo", "edit-redo"}) {
        const QPixmap p(iconPathForName(name));
        // Stops here when the picture fails to load, as its size would then mean nothing.
        ASSERT_FALSE(p.isNull()) << name;
        EXPECT_EQ(p.size(), QSize(22, 22)) << name;
    }
}
