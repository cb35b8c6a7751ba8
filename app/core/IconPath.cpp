/*
 * Finds icon files by name and loads them as pixmaps, optionally from pictures a worker thread has
 * decoded beforehand. startDecodingIcons fills the shared table and starts the worker, iconPixmap
 * takes pictures out of it, and finishDecodingIcons joins the worker and keeps two lists about
 * what was used. The table's mutex guards the entry states, but the pointer to the table has no
 * lock, so these three functions belong on one thread.
 */
#include "core/IconPath.h"

#include "core/ConfigFile.h"

#include "kplatform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

QString plainIconPath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/common/icons/%1.png").arg(name);
}

// Icons decoded ahead on a thread of their own. The decoder touches only
// entries it is still to decode or is decoding; the pixmaps are made and
// kept on the asking (main) thread.
struct IconsAhead {
    // An entry only moves forward, and Taken is final: from then on its pixmap is the answer, even
    // if loading failed and it is null.
    enum State { Waiting, Decoding, Decoded, Taken };
    struct Entry {
        State state = Waiting;
        QImage picture;
        QPixmap pixmap; // the asking thread's only
    };
    std::mutex mutex;
    std::condition_variable decoded;
    QHash<QString, Entry> entries; // by path; no entry is added once the decoder runs
    // order and names run in parallel, path and name sharing an index; finishDecodingIcons relies
    // on that.
    QStringList order, names, notAhead;
    bool stop = false;
    std::thread decoder;

    void decodeAll()
    {
        for (const QString& path : order) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop)
                    return;
                Entry& e = entries[path];
                if (e.state != Waiting)
                    continue; // the asking thread got there first
                e.state = Decoding;
            }
            // Decoding runs without the lock, so the asking thread can take other icons meanwhile.
            // A failed read gives a null picture but still ends in Decoded, which releases a
            // waiting caller.
            QImage picture = QImageReader(path).read();
            std::lock_guard<std::mutex> lock(mutex);
            Entry& e = entries[path];
            e.picture = std::move(picture);
            e.state = Decoded;
            decoded.notify_all();
        }
    }
};

IconsAhead* ahead = nullptr;

// What the last decoding left for the lists below.
QStringList lastNotAsked, lastNotAhead;

} // namespace

QPixmap iconPixmap(const QString& path)
{
    if (!ahead)
        return QPixmap(path);
    std::unique_lock<std::mutex> lock(ahead->mutex);
    const auto it = ahead->entries.find(path);
    if (it == ahead->entries.end()) {
        if (!ahead->notAhead.contains(path))
            ahead->notAhead.append(path);
        lock.unlock();
        return QPixmap(path);
    }
    IconsAhead::Entry& e = *it;
    switch (e.state) {
    case IconsAhead::Waiting:
        // Marked before the lock is released, so the decoder skips this entry while the file is
        // loaded here.
        e.state = IconsAhead::Taken;
        lock.unlock();
        e.pixmap = QPixmap(path);
        return e.pixmap;
    case IconsAhead::Decoding:
        // Waiting releases the mutex, which the decoder needs to store its picture. The wait ends
        // even after a stop request, as that is checked only between pictures.
        ahead->decoded.wait(lock, [&e] { return e.state == IconsAhead::Decoded; });
        [[fallthrough]];
    case IconsAhead::Decoded: {
        const QImage picture = std::move(e.picture);
        // Drops the shared picture data, so the table does not hold both picture and pixmap.
        e.picture = QImage();
        e.state = IconsAhead::Taken;
        lock.unlock();
        e.pixmap = picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
        return e.pixmap;
    }
    case IconsAhead::Taken:
        break;
    }
    return e.pixmap;
}

void startDecodingIcons(const QStringList& names)
{
    if (ahead || getIconZoom() != 100)
        return;
    lastNotAsked.clear();
    lastNotAhead.clear();
    ahead = new IconsAhead;
    for (const QString& name : names) {
        const QString path = plainIconPath(name);
        // A repeated name is skipped, which keeps each path in the lists once.
        if (ahead->entries.contains(path))
            continue;
        ahead->entries.insert(path, IconsAhead::Entry());
        ahead->order.append(path);
        ahead->names.append(name);
    }
    // Started last, because the worker reads order without the lock and the table must not grow
    // any more.
    ahead->decoder = std::thread([a = ahead] { a->decodeAll(); });
}

void finishDecodingIcons()
{
    if (!ahead)
        return;
    {
        std::lock_guard<std::mutex> lock(ahead->mutex);
        ahead->stop = true;
    }
    // A picture being decoded is completed first. The worker uses the table until it returns, so
    // the join has to precede the delete.
    ahead->decoder.join();
    // No lock is needed after the join. Icons that the stop left undecoded are listed too.
    for (int i = 0; i < ahead->order.size(); ++i)
        if (ahead->entries.value(ahead->order[i]).state != IconsAhead::Taken)
            lastNotAsked.append(ahead->names[i]);
    lastNotAhead = ahead->notAhead;
    delete ahead;
    ahead = nullptr;
}

QStringList iconsDecodedButNotAsked()
{
    return lastNotAsked;
}

QStringList iconsAskedButNotDecoded()
{
    return lastNotAhead;
}

QString scaledIconFolder()
{
    char* data = kp_app_data_dir();
    if (!data)
        return QString();
    const QString folder = QString::fromLocal8Bit(data) + QStringLiteral(".kiconsI/icons/");
    // The buffer from kp_app_data_dir belongs to the caller and is released once its text is
    // copied.
    std::free(data);
    return folder;
}

QString iconPathForName(const char* name)
{
    const QString icon = QString::fromLatin1(name);
    QString path = plainIconPath(icon);
    if (getIconZoom() != 100) {
        const QString scaled = scaledIconFolder() + QStringLiteral("%1.png").arg(icon);
        if (QFileInfo::exists(scaled))
            path = scaled;
        else
            std::printf("missing scaled icon %s\n", scaled.toLocal8Bit().constData());
    }
    if (!QFileInfo::exists(path))
        std::printf("missing icon %s\n", path.toLocal8Bit().constData());
    if (path.size() >= PATH_MAX)
        return QString();
    return path;
}

QPixmap iconPixmapForName(const char* name)
{
    return iconPixmap(iconPathForName(name));
}
