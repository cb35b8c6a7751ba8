/*
 * Gives the window tests one temporary folder and the helpers that write into it: message
 * catalogues, configuration files, PNGs and captured output. Restoring the default settings
 * empties the messages, so configure() loads them again in the text direction chosen last. Other
 * helpers deliver posted events, bring widgets and images into one 32-bit format for comparison,
 * and answer modal widgets from a timer.
 */
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "image/KanvoxImage.h"
#include "mainwindow/StartUp.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace wintest {

QString tempFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

namespace {
// Set by loadTestMessages() and reused by configure(), so a right-to-left test stays right-to-left
// across a change of settings.
bool testMessagesRtl = false;
}

OutputCapture::OutputCapture()
{
    static int serial = 0;
    // Text buffered before the switch must leave through the old descriptors, or it would land in
    // the capture files.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 2; ++i) {
        // The serial rises for each stream, so the first object writes output-1-0.txt and
        // output-2-1.txt and no later capture reuses a path.
        paths[i] = tempFolder() + QStringLiteral("/output-%1-%2.txt").arg(++serial).arg(i);
        const int fd = ::open(QFile::encodeName(paths[i]).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            continue;
        // Descriptor i + 1 is standard output for 0 and standard error for 1. text() restores from
        // this copy, which stays -1 when the file could not be opened.
        saved[i] = ::dup(i + 1);
        ::dup2(fd, i + 1);
        ::close(fd);
    }
}

OutputCapture::~OutputCapture()
{
    text();
}

QString OutputCapture::text()
{
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 2; ++i) {
        if (saved[i] < 0)
            continue;
        ::dup2(saved[i], i + 1);
        ::close(saved[i]);
        // Marks the stream as restored, so a second call, such as the destructor's, skips it and
        // returns the text already taken.
        saved[i] = -1;
        QFile f(paths[i]);
        if (f.open(QIODevice::ReadOnly))
            taken += QString::fromLocal8Bit(f.readAll());
        f.remove();
    }
    return taken;
}

QString programOutput(OutputCapture& out)
{
    QString text = out.text();
    text.remove(QStringLiteral("This plugin does not support propagateSizeHints()\n"));
    return text;
}

void loadTestMessages(bool rtl)
{
    testMessagesRtl = rtl;
    const QString path = tempFolder() + (rtl ? "/rtl.msg" : "/test.msg");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        QByteArray text = QByteArray("#0\n") + (rtl ? "1\n" : "0\n");
        // The entries run from 1 to 899; message 7, for example, reads M7.
        for (int n = 1; n < 900; ++n)
            text += "#" + QByteArray::number(n) + "\nM" + QByteArray::number(n) + "\n";
        f.write(text);
        f.close();
    }
    MessageCatalog::clear();
    MessageCatalog::loadFile(path);
}

void configure(const QStringList& lines)
{
    setConfigDefaults(); // which empties the messages
    loadTestMessages(testMessagesRtl);
    if (lines.isEmpty())
        return;
    const QString path = tempFolder() + "/selvik";
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(lines.join('\n').toUtf8() + "\n");
        f.close();
    }
    readConfigFile(path);
}

QString writePng(const QString& name, int w, int h, unsigned rgb)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(rgb);
    const QString path = tempFolder() + "/" + name;
    image.save(path, "PNG");
    return path;
}

QImage opaquePixels(const KanvoxImage& image)
{
    QImage out(image.width(), image.height(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.setPixel(x, y, image.rgbPixel(x, y) | 0xff000000u);
    return out;
}

void settle()
{
    deliverPostedEvents();
}

QImage shownOnScreen(QWidget* widget)
{
    QWidget* window = widget->window();
    const QPoint corner = widget->mapTo(window, QPoint(0, 0));
    return window->windowHandle()
        ->screen()
        ->grabWindow(window->winId(), corner.x(), corner.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage paintedAfresh(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

ModalAnswerer::ModalAnswerer(Handler h) : handler(std::move(h))
{
    timer.setInterval(0);
    // An interval of 0 fires whenever an event loop is idle, the nested loop of a modal dialog
    // included, so the handler runs while exec() is still waiting. A widget the handler leaves
    // open is found and recorded again at the next timeout.
    QObject::connect(&timer, &QTimer::timeout, this, [this] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        titles << w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w))
            texts << box->text();
        handler(w);
    });
    timer.start();
}

} // namespace wintest
