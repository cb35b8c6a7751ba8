// A path that is no plain file (here a named pipe) is refused by every way
// of opening a file, with a warning that names it, before anything opens it.
#include "AnsweringWindow.h"
#include "WindowTestUtil.h"

#include "browser/IconViewDlg.h"
#include "document/KanvoxDoc.h"
#include "files/ImageFiles.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/RecentFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>
#include <kiconio_browse.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace wintest;

namespace {

// A named pipe with a writer that waits for readers: every open for reading
// meets it, is counted, and reads an empty file at once, so that a path
// that opens the pipe fails the count instead of waiting for good.
class WatchedPipe {
public:
    explicit WatchedPipe(const QString& path) : path(path), name(QFile::encodeName(path))
    {
        ::unlink(name.constData());
        made = ::mkfifo(name.constData(), 0600) == 0;
        if (made)
            writer = std::thread([this] { serve(); });
    }
    ~WatchedPipe()
    {
        if (made) {
            stop = true;
            // A reader of our own lets the waiting writer's open return.
            const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
            writer.join();
            if (fd >= 0)
                ::close(fd);
        }
        ::unlink(name.constData());
    }
    const QString path;
    bool made = false;
    std::atomic<int> opens{0};

private:
    void serve()
    {
        while (true) {
            const int fd = ::open(name.constData(), O_WRONLY);
            if (stop) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            if (fd < 0)
                continue;
            ++opens; // before the reader can go on
            ::close(fd);
        }
    }
    const QByteArray name;
    std::atomic<bool> stop{false};
    std::thread writer;
};

// File dialogs choose the path; message boxes are closed.
ModalAnswerer::Handler choose(const QString& path)
{
    return [path](QWidget* widget) {
        if (auto* d = qobject_cast<QFileDialog*>(widget)) {
            d->setDirectory(QFileInfo(path).absolutePath());
            d->selectFile(QFileInfo(path).fileName());
            static_cast<QDialog*>(d)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            box->buttons().first()->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            dialog->reject();
        }
    };
}

void drop(KanvoxApp* w, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // the drop goes to the widget that took the drag as it entered
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Opens the recent menus and picks the entry of the path.
void pickRecent(KanvoxApp* w, const char* menuName, const QString& path)
{
    clearRecentFiles(recentFilesFile().toLocal8Bit().constData());
    ASSERT_TRUE(saveRecentFile(path.toLocal8Bit().constData(), 1, recentFilesFile().toLocal8Bit().constData(), 20));
    emit w->menu("recentFilesMenu")->aboutToShow();
    QMenu* menu = w->menu(menuName);
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions().first()->trigger();
}

} // namespace

TEST(IrregularFile, EveryOpenPathRefusesAPipeNamingIt)
{
    configure({"#RECENT_FILE_WITH_PATH=1", "#SHOW_RECENT_FILES_DETAIL=0", "#SHOW_RECENT_FILES_DATE=0"});
    const QString folder = tempFolder() + "/pipes";
    QDir().mkpath(folder);
    WatchedPipe image(folder + "/pipe.png"), vector(folder + "/pipe.svg");
    ASSERT_TRUE(image.made && vector.made);
    const QString base = writePng("pipes-base.png", 40, 30);

    struct Case {
        const char* how;
        bool withDocument;
        int questions; // asked before a file is chosen
        const WatchedPipe& pipe;
        std::function<void(AnsweringWindow*, const QString&)> open;
    };
    const Case cases[] = {
        {"command line", false, 0, image,
         [](AnsweringWindow* w, const QString& p) {
             // as the program starts: the file is read ahead while the window is built
             ImagePreload ahead(p);
             w->openStartFile(p, &ahead);
         }},
        {"command line, vector", false, 0, vector, [](AnsweringWindow* w, const QString& p) { w->openStartFile(p); }},
        {"Open", true, 1, image, [](AnsweringWindow* w, const QString&) { w->slotFileOpen(); }},
        {"Open, vector", true, 1, vector, [](AnsweringWindow* w, const QString&) { w->slotFileOpen(); }},
        {"Import", true, 1, vector, [](AnsweringWindow* w, const QString&) { w->slotImport(); }},
        {"Load layer", true, 0, image, [](AnsweringWindow* w, const QString&) { w->slotLayerLoad(); }},
        {"recent file", true, 0, image,
         [](AnsweringWindow* w, const QString& p) { pickRecent(w, "recentFilesMenu", p); }},
        {"recent file, vector", true, 0, vector,
         [](AnsweringWindow* w, const QString& p) { pickRecent(w, "recentFilesMenu", p); }},
        {"recent layer", true, 0, image,
         [](AnsweringWindow* w, const QString& p) { pickRecent(w, "recentLayersMenu", p); }},
        {"browser, open", true, 0, image,
         [](AnsweringWindow* w, const QString& p) { emit w->imageBrowser()->loadDocSig(p); }},
        {"browser, import", true, 0, vector,
         [](AnsweringWindow* w, const QString& p) { emit w->imageBrowser()->importDocSig(p); }},
        {"browser, layer", true, 0, image,
         [](AnsweringWindow* w, const QString& p) { emit w->imageBrowser()->loadLayerSig(p); }},
        {"drop on an empty window", false, 0, image, [](AnsweringWindow* w, const QString& p) { drop(w, p); }},
        {"drop on a document", true, 0, image, [](AnsweringWindow* w, const QString& p) { drop(w, p); }},
        {"drop a vector on a document", true, 0, vector, [](AnsweringWindow* w, const QString& p) { drop(w, p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::unique_ptr<AnsweringWindow, WindowDeleter> w(new AnsweringWindow);
        KanvoxDoc* doc = w->document();
        if (c.withDocument)
            w->loadDocSlot(base, true);
        Layer* main = doc->mainLayer;
        const int count = doc->count;
        const int opensBefore = c.pipe.opens.load();
        {
            ModalAnswerer answerer(choose(c.pipe.path));
            c.open(w.get(), c.pipe.path);
            EXPECT_EQ(answerer.texts, QStringList({"M512 : " + c.pipe.path + "\nM340"}));
        }
        EXPECT_EQ(c.pipe.opens.load(), opensBefore) << "the pipe was opened";
        EXPECT_EQ(doc->mainLayer, main);
        EXPECT_EQ(doc->count, count);
        EXPECT_EQ(w->questions, c.questions) << "refused before the unsaved-changes question";
    }
    clearRecentFiles(recentFilesFile().toLocal8Bit().constData());
    configure({});
}

TEST(IrregularFile, LoadersAndTheRecentMenuLeaveAPipeAlone)
{
    configure({"#RECENT_FILE_WITH_PATH=1", "#SHOW_RECENT_FILES_DETAIL=1", "#SHOW_RECENT_FILES_DATE=1"});
    WatchedPipe pipe(tempFolder() + "/pipe-below.png");
    ASSERT_TRUE(pipe.made);
    // Below the window's check: a load and the recent entry's thumbnail.
    KanvoxImage image;
    EXPECT_FALSE(loadImageFile(image, pipe.path, false));
    EXPECT_FALSE(readThroughConverter(pipe.path));
    clearRecentFiles(recentFilesFile().toLocal8Bit().constData());
    ASSERT_TRUE(saveRecentFile(pipe.path.toLocal8Bit().constData(), 1, recentFilesFile().toLocal8Bit().constData(), 20));
    std::unique_ptr<AnsweringWindow, WindowDeleter> w(new AnsweringWindow);
    emit w->menu("recentFilesMenu")->aboutToShow();
    EXPECT_EQ(w->menu("recentFilesMenu")->actions().size(), 1);
    EXPECT_EQ(pipe.opens.load(), 0);
    clearRecentFiles(recentFilesFile().toLocal8Bit().constData());
    configure({});
}
