/*
 * Gives the window tests their windows, image files, dialog answers and a file size limit. A test
 * loads a PNG from writeDesign, pushes an undo step with makeChange and reads the outcome from the
 * window title or the file's bytes. ageFile has to run before the save under test, since
 * modifiedSinceAged compares with the time it set.
 */
#include "SaveTestUtil.h"

#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>

#include <csignal>
#include <sys/resource.h>
#include <utime.h>

namespace savetest {

WindowPtr makeWindow()
{
    return WindowPtr(new KanvoxApp(nullptr, 1));
}

QString freshFolder(const QString& name)
{
    // One counter serves all names, so two calls never share a folder: "design" then "session" end
    // in -1 and -2.
    static int serial = 0;
    const QString path = wintest::tempFolder() + QStringLiteral("/%1-%2").arg(name).arg(++serial);
    QDir().mkpath(path);
    return path;
}

QString writeDesign(const QString& name, int w, int h, bool noisy)
{
    QImage image(w, h, QImage::Format_RGB32);
    uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The fixed seed gives the same noise in each run; unsigned arithmetic wraps at 32
            // bits.
            state = state * 1103515245u + 12345u;
            const bool dark = noisy ? (state >> 16) & 1 : (x / 4 + y / 4) % 2;
            image.setPixel(x, y, dark ? qRgb(200, 30, 30) : qRgb(20, 20, 160));
        }
    const QString path = freshFolder(QStringLiteral("design")) + QLatin1Char('/') + name;
    image.save(path, "PNG");
    return path;
}

bool load(KanvoxApp* w, const QString& path)
{
    w->loadDocSlot(path, true);
    return w->document()->mainLayer && w->document()->mainLayer->imageBuf.name() == path;
}

void makeChange(KanvoxApp* w)
{
    w->document()->putUndoStack(ChangeLayerImage);
}

bool hasMark(KanvoxApp* w)
{
    return w->windowTitle().endsWith(QStringLiteral(" M817"));
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ageFile(const QString& path)
{
    struct utimbuf times = {946684800, 946684800}; // 2000-01-01
    utime(QFile::encodeName(path).constData(), &times);
}

bool modifiedSinceAged(const QString& path)
{
    return QFileInfo(path).lastModified().toSecsSinceEpoch() != 946684800;
}

wintest::ModalAnswerer::Handler press(const QString& buttonText, const QString& saveAs, bool acceptDialogs)
{
    // The strings are captured by copy because the handler runs after press has returned. File
    // dialogs and message boxes are QDialogs too, so the general case comes last.
    return [=](QWidget* widget) {
        if (auto* d = qobject_cast<QFileDialog*>(widget)) {
            if (saveAs.isEmpty()) {
                d->reject();
                return;
            }
            d->setDirectory(QFileInfo(saveAs).absolutePath());
            d->selectFile(QFileInfo(saveAs).fileName());
            // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(d)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == buttonText) {
                    b->click();
                    return;
                }
            // A box without the wanted button is still closed, so its event loop can't hang the
            // test.
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->done(-1);
        } else if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            acceptDialogs ? dialog->accept() : dialog->reject();
        }
    };
}

FileSizeLimit::FileSizeLimit(long limitBytes)
{
    // The default action of SIGXFSZ ends the process; ignored, the write returns an error instead.
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit r;
    getrlimit(RLIMIT_FSIZE, &r);
    oldSoft = r.rlim_cur;
    oldHard = r.rlim_max;
    // Only the soft limit drops, because an unprivileged process could not raise a lowered hard
    // limit again.
    r.rlim_cur = rlim_t(limitBytes);
    setrlimit(RLIMIT_FSIZE, &r);
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit r;
    r.rlim_cur = rlim_t(oldSoft);
    r.rlim_max = rlim_t(oldHard);
    setrlimit(RLIMIT_FSIZE, &r);
    std::signal(SIGXFSZ, oldHandler);
}

} // namespace savetest
