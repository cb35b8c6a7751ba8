/*
 * Gives the colour dialog tests a private settings folder, known message texts and a clean set of
 * custom colours, and plays a drag and drop on a widget. setUpEnvironment creates the temporary
 * folder from which configHome and storeFile build their paths, so it has to run before them.
 * resetCustomColours clears both the colours in memory and the stored file, since either could
 * carry over into the next test.
 */
#include "colour_test_env.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "core/MessageCatalog.h"
#include "panels/ColorDialogPrivate.h"
#include "testsupport.h"

namespace colourtest {

static std::unique_ptr<testsupport::TempDir> g_dir;

void setUpEnvironment()
{
    g_dir = std::make_unique<testsupport::TempDir>();
    setenv("XDG_CONFIG_HOME", g_dir->file("config").c_str(), 1);
    const std::string messages = "#3\nOK\n#5\nCancel\n#69\nRed\n#70\nGreen\n#71\nBlue\n#72\nHue\n#73\nSat\n"
                                 "#74\nVal\n#610\nColours\n#628\nAlpha\n#629\nBasic\n#630\nCustom\n"
                                 "#631\nDefine\n#632\nAdd\n";
    testsupport::writeFile(g_dir->file("test.msg"), messages);
    MessageCatalog::loadFile(QString::fromStdString(g_dir->file("test.msg")));
}

QString configHome()
{
    return QString::fromStdString(g_dir->file("config"));
}

QString storeFile()
{
    return configHome() + QStringLiteral("/Selvik/Dessinova.conf");
}

void resetCustomColours()
{
    // Filled first, so that the white written below is what remains.
    colordialog::fillColorTables();
    for (int i = 0; i < colordialog::customColorCount; ++i)
        colordialog::customColors()[i] = qRgb(255, 255, 255);
    QFile::remove(storeFile());
}

bool dropOn(QWidget* w, const QPoint& pos, const QMimeData* mime)
{
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    // A widget that refuses the enter event gets no drop, as in a real drag.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    // Cleared beforehand, so a true result can come only from the widget accepting the drop.
    drop.setAccepted(false);
    QApplication::sendEvent(w, &drop);
    return drop.isAccepted();
}

} // namespace colourtest
