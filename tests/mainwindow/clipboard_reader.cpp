// A second client on the display: writes the clipboard's data of one MIME
// type to a file. Exit 0 when there was some, 1 when none, 2 on misuse.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const QByteArray bytes = data ? data->data(QString::fromLocal8Bit(argv[1])) : QByteArray();
    if (bytes.isEmpty())
        return 1;
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return 2;
    return 0;
}
