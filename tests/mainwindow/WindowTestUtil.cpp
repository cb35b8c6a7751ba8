#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "mainwindow/StartUp.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>

namespace wintest {

QString tempFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

namespace {
bool testMessagesRtl = false;
}

void loadTestMessages(bool rtl)
{
    testMessagesRtl = rtl;
    const QString path = tempFolder() + (rtl ? "/rtl.msg" : "/test.msg");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        QByteArray text = QByteArray("#0\n") + (rtl ? "1\n" : "0\n");
        for (int n = 1; n < 1000; ++n)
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

void settle()
{
    deliverPostedEvents();
}

ModalAnswerer::ModalAnswerer(Handler h) : handler(std::move(h))
{
    timer.setInterval(0);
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
