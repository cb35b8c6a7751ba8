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
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char *const kLockName = "/lock";
// The process that made the folder, in decimal.
const char *const kPidName = "/pid";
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
    // Written once the lock is held: a folder with a record and a free lock
    // belongs to a run that has ended, or is ending.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    kp_write_file_atomic((localPath(path) + kPidName).c_str(), pid.constData(), size_t(pid.size()), 0600);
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

// The folder's recorded process no longer exists. False without a record
// that reads as a process id, and for a live process of any owner.
bool recordedRunEnded(const std::string &dir)
{
    const int fd = ::open((dir + kPidName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char text[32] = {};
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const ssize_t n = regular ? ::read(fd, text, sizeof text - 1) : -1;
    ::close(fd);
    if (n <= 0)
        return false;
    char *end = nullptr;
    errno = 0;
    const long long pid = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || (*end != '\n' && *end != 0) || pid <= 0 || pid > 0x3FFFFFFF)
        return false;
    if (pid_t(pid) == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Names "dessinova6*" in base: real folders of owner, as full paths.
std::vector<std::string> ownFolders(const std::string &baseBytes, uid_t owner)
{
    std::vector<std::string> paths;
    DIR *dir = ::opendir(baseBytes.c_str());
    if (!dir)
        return paths;
    const size_t prefixLen = std::strlen(kUndoFolderPrefix);
    std::vector<std::string> names;
    while (struct dirent *e = ::readdir(dir))
        if (std::strncmp(e->d_name, kUndoFolderPrefix, prefixLen) == 0)
            names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string &name : names) {
        const std::string path = baseBytes + (baseBytes.empty() || baseBytes.back() != '/' ? "/" : "") + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == owner)
            paths.push_back(path);
    }
    return paths;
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

namespace {

// Removes each folder the test gives true for; prints "<path> deleted...".
template <class Test>
std::vector<QString> sweepOwnFolders(const QString &base, uid_t owner, Test removable)
{
    std::vector<QString> removed;
    for (const std::string &path : ownFolders(localPath(base), owner)) {
        if (folderInUse(path) || !removable(path))
            continue;
        if (kp_remove_tree(path.c_str()) == 0) {
            std::printf("%s deleted...\n", path.c_str());
            removed.push_back(QFile::decodeName(path.c_str()));
        }
    }
    std::fflush(stdout);
    return removed;
}

} // namespace

std::vector<QString> sweepStaleUndoFolders(const QString &base, const QDate &today, uid_t owner)
{
    return sweepOwnFolders(base, owner, [&today](const std::string &path) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return false;
        return isStale(today, QDateTime::fromSecsSinceEpoch(qint64(st.st_mtime)).date());
    });
}

std::vector<QString> sweepFoldersOfEndedRuns(const QString &base, uid_t owner)
{
    return sweepOwnFolders(base, owner, [](const std::string &path) { return recordedRunEnded(path); });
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
