/*
 * Sets up settings, messages, a private data folder and small PNG files for the repeat and
 * multiple paste dialog tests. loadMessages has to run before anything that reads the history,
 * because it redirects XDG_DATA_HOME. The temporary folders are function statics, so their paths
 * stay valid across tests.
 */
#include "RepeatDialogFixture.h"

#include "ImageDialogFixture.h"
#include "core/ConfigFile.h"
#include "document/Layer.h"
#include "testsupport.h"

#include <kiconio.h>

#include <QApplication>
#include <QMessageBox>
#include <QMetaType>
#include <QTimer>

#include <cstdlib>

namespace repeattest {

namespace {

testsupport::TempDir &dataDir()
{
    static testsupport::TempDir dir;
    return dir;
}

} // namespace

bool loadMessages()
{
    static bool loaded = false;
    if (loaded)
        return true;
    loaded = true;
    // Before the browsing context is first made.
    ::setenv("XDG_DATA_HOME", dataDir().path().c_str(), 1);
    setConfigDefaults();
    qRegisterMetaType<Layer *>("Layer*");
    dialogtest::loadNumberedMessages({3, 10, 22, 23, 26, 43, 46, 47, 86, 99, 100, 101, 142, 146, 147, 158, 162, 173,
                                      174, 265, 500, 510, 512, 617, 625, 849},
                                     "repeat_dialogs.msg");
    return true;
}

QString tempPath(const char *name)
{
    static testsupport::TempDir dir;
    return QString::fromStdString(dir.file(name));
}

QString writeIndexedPng(const char *name, int w, int h, const QVector<QRgb> &table, int (*pixel)(int, int))
{
    QImage img(w, h, QImage::Format_Indexed8);
    // The table has to be set before the pixels, because QImage refuses an index that the table
    // does not cover.
    img.setColorTable(table);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint(pixel(x, y)));
    const QString path = tempPath(name);
    img.save(path, "PNG");
    return path;
}

QString writeRgbPng(const char *name, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(qRgb(10, 200, 30));
    const QString path = tempPath(name);
    img.save(path, "PNG");
    return path;
}

std::string historyText()
{
    // A null or empty path counts as no history.
    const char *cache = getImageIconPath();
    if (!cache || !*cache)
        return std::string();
    const std::vector<unsigned char> data = testsupport::readFile(std::string(cache) + "/history");
    return std::string(data.begin(), data.end());
}

// The timer fires once an event loop runs, normally the one inside the modal box, so create the
// catcher just before the call that opens the box and keep it alive until that call returns. If no
// message box is active by then, seen stays empty.
MessageBoxCatcher::MessageBoxCatcher()
{
    QTimer::singleShot(0, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = box->windowTitle() + QLatin1Char('|') + box->text();
        box->close();
    });
}

} // namespace repeattest
