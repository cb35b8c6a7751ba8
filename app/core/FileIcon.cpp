#include "core/FileIcon.h"

#include <QIconEngine>
#include <QPixmap>

namespace {

class FileIconEngine : public QIconEngine {
public:
    explicit FileIconEngine(const QString& path_) : path(path_) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        decoded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return decoded().pixmap(size, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return decoded().actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        return decoded().availableSizes(mode, state);
    }

    QIconEngine* clone() const override { return new FileIconEngine(*this); }
    QString key() const override { return QStringLiteral("FileIconEngine"); }

    void virtual_hook(int id, void* data) override
    {
        if (id == QIconEngine::IsNullHook)
            *static_cast<bool*>(data) = decoded().isNull();
        else
            QIconEngine::virtual_hook(id, data);
    }

private:
    FileIconEngine(const FileIconEngine& other) = default;

    // A plain icon of the decoded picture, made once.
    const QIcon& decoded() const
    {
        if (!loaded) {
            loaded = true;
            const QPixmap picture(path);
            if (!picture.isNull())
                icon = QIcon(picture);
        }
        return icon;
    }

    QString path;
    mutable bool loaded = false;
    mutable QIcon icon;
};

} // namespace

QIcon fileIcon(const QString& path)
{
    return QIcon(new FileIconEngine(path));
}
