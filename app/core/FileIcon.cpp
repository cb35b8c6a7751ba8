/*
 * Gives out icons that read their picture file only when asked about it. fileIcon keeps one QIcon
 * per path, whose engine answers from a shared IconFile. Questions about size or nullness go to
 * headerSize, which reads only the header where the format allows it; painting, pixmaps and the
 * list of available sizes go to decoded, which loads the pixels once. The table has no lock, so
 * calls must stay on one thread.
 */
#include "core/FileIcon.h"

#include "core/IconPath.h"

#include <QCoreApplication>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPixmap>

#include <memory>

namespace {

// What is known of one file: its size from the header, then its pixels.
struct IconFile {
    explicit IconFile(const QString& path_) : path(path_) {}

    QSize headerSize()
    {
        if (!sizeRead) {
            sizeRead = true;
            if (!decodedOnce) {
                QImageReader reader(path);
                const bool readable = reader.canRead();
                size = readable ? reader.size() : QSize();
                // A format that cannot tell its size before decoding.
                if (readable && !size.isValid())
                    decoded();
            }
        }
        return size;
    }

    const QIcon& decoded()
    {
        // Set before loading, so a file that fails is not tried again and keeps its null icon.
        if (!decodedOnce) {
            decodedOnce = true;
            const QPixmap picture = iconPixmap(path);
            if (!picture.isNull())
                icon = QIcon(picture);
            // The pixels win over the header if the two disagree.
            sizeRead = true;
            // An empty size after a failed load makes IsNullHook report a null icon, even if the
            // header had looked good.
            size = picture.isNull() ? QSize() : picture.size();
        }
        return icon;
    }

    QString path;
    bool sizeRead = false;
    bool decodedOnce = false;
    QSize size;
    QIcon icon;
};

class FileIconEngine : public QIconEngine {
public:
    explicit FileIconEngine(std::shared_ptr<IconFile> file_) : file(std::move(file_)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        file->decoded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return file->decoded().pixmap(size, mode, state);
    }

    // As a plain icon of one picture: its own size, shrunk to fit.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // A 64 x 32 picture asked for at 16 x 16 gives 16 x 8; a smaller picture is never
        // enlarged.
        QSize actual = file->headerSize();
        if (actual.isEmpty())
            return QSize();
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        return file->decoded().availableSizes(mode, state);
    }

    // The copy shares the IconFile, so a QIcon that detaches does not decode the file again.
    QIconEngine* clone() const override { return new FileIconEngine(file); }
    QString key() const override { return QStringLiteral("FileIconEngine"); }

    void virtual_hook(int id, void* data) override
    {
        if (id == QIconEngine::IsNullHook)
            *static_cast<bool*>(data) = file->headerSize().isEmpty();
        else
            QIconEngine::virtual_hook(id, data);
    }

private:
    std::shared_ptr<IconFile> file;
};

// One entry per file for the whole program, let go with the application.
QHash<QString, QIcon>* sharedIcons = nullptr;

void forgetSharedIcons()
{
    delete sharedIcons;
    // Null again, so a later fileIcon call builds a new table and registers this routine anew.
    sharedIcons = nullptr;
}

} // namespace

QIcon fileIcon(const QString& path)
{
    if (!sharedIcons) {
        sharedIcons = new QHash<QString, QIcon>;
        qAddPostRoutine(forgetSharedIcons);
    }
    // The path is compared as spelled, so two spellings of one file get separate entries and
    // decodings.
    auto it = sharedIcons->constFind(path);
    if (it == sharedIcons->constEnd())
        it = sharedIcons->insert(path, QIcon(new FileIconEngine(std::make_shared<IconFile>(path))));
    return *it;
}
