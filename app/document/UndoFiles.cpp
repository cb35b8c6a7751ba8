#include "document/UndoFiles.h"

#include "image/KanvoxImage.h"
#include "kplatform.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char *const kLockName = "/lock";
}

int undoBytesPerPixel(int type)
{
    switch (type) {
    case CMAP:
    case GREYSCALE:
        return 1;
    case TRUE_COL:
        return 3;
    case RGBA:
        return 4;
    default:
        return 0;
    }
}

std::string localPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString undoBaseFolder()
{
    const char *base = kp_tmp_dir();
    if (!base)
        return QString();
    QString s = QFile::decodeName(base);
    while (s.size() > 1 && s.endsWith('/'))
        s.chop(1);
    return s;
}

UndoFolder makeUndoFolder()
{
    UndoFolder folder;
    char *made = kp_make_temp_dir("dessinova6-");
    if (!made)
        return folder;
    QString path = QFile::decodeName(made);
    std::free(made);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const std::string lock = localPath(path) + kLockName;
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0)
            ::close(fd);
        kp_remove_tree(localPath(path).c_str());
        return folder;
    }
    folder.path = path;
    folder.lockFd = fd;
    return folder;
}

void releaseUndoFolder(UndoFolder &folder)
{
    if (folder.lockFd >= 0)
        ::close(folder.lockFd);
    folder.lockFd = -1;
}

namespace {

// A store of a running process holds the folder's lock.
bool folderInUse(const std::string &dir)
{
    const std::string lock = dir + kLockName;
    const int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool busy = false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            busy = errno == EWOULDBLOCK;
        else
            ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return busy;
}

bool isStale(const QDate &today, const QDate &changed)
{
    if (today.year() > changed.year())
        return true;
    if (today.month() > changed.month())
        return true;
    return today.month() == changed.month() && today.day() - changed.day() > 7;
}

} // namespace

std::vector<QString> sweepStaleUndoFolders(const QString &base, const QDate &today, uid_t owner)
{
    std::vector<QString> removed;
    const std::string baseBytes = localPath(base);
    DIR *dir = ::opendir(baseBytes.c_str());
    if (!dir)
        return removed;
    const size_t prefixLen = std::strlen(kUndoFolderPrefix);
    std::vector<std::string> names;
    while (struct dirent *e = ::readdir(dir))
        if (std::strncmp(e->d_name, kUndoFolderPrefix, prefixLen) == 0)
            names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string &name : names) {
        const std::string path = baseBytes + (baseBytes.empty() || baseBytes.back() != '/' ? "/" : "") + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != owner)
            continue;
        if (folderInUse(path))
            continue;
        const QDate changed = QDateTime::fromSecsSinceEpoch(qint64(st.st_mtime)).date();
        if (!isStale(today, changed))
            continue;
        if (kp_remove_tree(path.c_str()) == 0) {
            std::printf("%s deleted...\n", path.c_str());
            removed.push_back(QFile::decodeName(path.c_str()));
        }
    }
    std::fflush(stdout);
    return removed;
}

gzFile openGz(const QString &path, const char *mode)
{
    return gzopen(localPath(path).c_str(), mode);
}

bool gzWriteAll(gzFile f, const void *data, int64_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        const unsigned chunk = unsigned(std::min<int64_t>(n, 1 << 30));
        if (gzwrite(f, p, chunk) != int(chunk))
            return false;
        p += chunk;
        n -= chunk;
    }
    return true;
}

bool gzReadAll(gzFile f, void *data, int64_t n)
{
    char *p = static_cast<char *>(data);
    while (n > 0) {
        const unsigned chunk = unsigned(std::min<int64_t>(n, 1 << 30));
        if (gzread(f, p, chunk) != int(chunk))
            return false;
        p += chunk;
        n -= chunk;
    }
    return true;
}

void PixelBlockWriter::put(const uint8_t *pixel)
{
    std::memcpy(m_buf + m_fill, pixel, size_t(m_bpp));
    m_fill += m_bpp;
    if (m_fill > kUndoBlockSize - m_bpp)
        flush();
}

void PixelBlockWriter::flush()
{
    if (m_fill <= 0)
        return;
    const uint32_t n = uint32_t(m_fill);
    const char len[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char(n >> 24)};
    m_os.write(len, 4);
    m_os.write(reinterpret_cast<const char *>(m_buf), m_fill);
    m_fill = 0;
}

bool PixelBlockReader::nextBlock()
{
    if (m_end || m_bad)
        return false;
    unsigned char len[4];
    if (!m_is.good() || !m_is.read(reinterpret_cast<char *>(len), 4)) {
        m_end = true;
        return false;
    }
    const uint32_t n = uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24;
    if (n == 0 || n > uint32_t(kUndoBlockSize) || n % uint32_t(m_bpp) != 0) {
        m_bad = true;
        return false;
    }
    if (!m_is.read(reinterpret_cast<char *>(m_buf), std::streamsize(n))) {
        m_bad = true;
        return false;
    }
    m_avail = int(n);
    m_at = 0;
    return true;
}

bool PixelBlockReader::get(uint8_t *pixel)
{
    if (m_bpp <= 0)
        return false;
    if (m_at + m_bpp > m_avail && !nextBlock())
        return false;
    std::memcpy(pixel, m_buf + m_at, size_t(m_bpp));
    m_at += m_bpp;
    return true;
}
