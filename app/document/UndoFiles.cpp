#include "document/UndoFiles.h"

#include "core/WaitCursor.h"
#include "image/KanvoxImage.h"
#include "kplatform.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <libdeflate.h>

#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

namespace {
void (*lockHook)(const std::string &lockPath) = nullptr;
}

void setUndoFolderLockHook(void (*hook)(const std::string &lockPath))
{
    lockHook = hook;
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
    // The lock is taken on a file of another name, then given its own: the
    // sweep of another run, which tries the lock of every folder it finds,
    // can never find this one's unlocked, nor hold it while it is taken.
    const std::string lock = localPath(path) + kLockName;
    const std::string fresh = lock + ".new";
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && lockHook)
        lockHook(lock);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.c_str(), lock.c_str()) != 0) {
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
    if (mode && mode[0] == 'w')
        claimUndoRecordName(localPath(path));
    else
        awaitUndoRecordWrite(localPath(path));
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

namespace {

// One gzip member of the bytes; empty when zlib fails or memory runs out.
// The output grows as zlib gives it, so a chunk that compresses well holds
// little beside its input (zlib gives the same bytes whatever room it is
// handed at a time).
std::vector<char> gzipMember(const std::vector<char> &in, int level)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    const size_t bound = deflateBound(&z, uLong(in.size())) + 64;
    std::vector<char> out;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    int r = Z_OK;
    try {
        // Doubled each time, up to the bound of the whole member.
        size_t room = std::min<size_t>(bound, size_t(1) << 16);
        for (;;) {
            const size_t have = out.size();
            out.reserve(have + room);
            out.resize(have + room);
            z.next_out = reinterpret_cast<Bytef *>(out.data() + have);
            z.avail_out = uInt(room);
            r = deflate(&z, Z_FINISH);
            out.resize(out.size() - z.avail_out);
            if (r != Z_OK)
                break;
            const size_t doubled = std::max(out.size(), size_t(1) << 16);
            room = out.size() < bound ? std::min(doubled, bound - out.size()) : size_t(1) << 16;
        }
    } catch (const std::bad_alloc &) {
        deflateEnd(&z);
        return {};
    }
    deflateEnd(&z);
    if (r != Z_STREAM_END)
        return {};
    return out;
}

} // namespace

struct UndoDeflatePool {
    struct Compressor {
        libdeflate_compressor *c = nullptr;
        std::vector<char> out;
        ~Compressor() { libdeflate_free_compressor(c); }
    };
    std::mutex lock;
    std::vector<std::unique_ptr<Compressor>> idle;

    std::unique_ptr<Compressor> take()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            if (!idle.empty()) {
                std::unique_ptr<Compressor> c = std::move(idle.back());
                idle.pop_back();
                return c;
            }
        }
        auto c = std::make_unique<Compressor>();
        c->c = libdeflate_alloc_compressor(UndoGzWriteBuf::kFastLevel);
        return c->c ? std::move(c) : nullptr;
    }
    void give(std::unique_ptr<Compressor> c)
    {
        std::lock_guard<std::mutex> g(lock);
        idle.push_back(std::move(c));
    }
};

namespace {

// Order-0 entropy of the bytes, in bits a byte.
double byteEntropy(const uint8_t *p, size_t n)
{
    if (n == 0)
        return 0;
    // Four tables, so that runs of one value do not wait on one counter.
    uint32_t count[4][256] = {};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++count[0][p[i]];
        ++count[1][p[i + 1]];
        ++count[2][p[i + 2]];
        ++count[3][p[i + 3]];
    }
    for (; i < n; ++i)
        ++count[0][p[i]];
    double sum = 0;
    for (int v = 0; v < 256; ++v) {
        const double c = double(count[0][v]) + count[1][v] + count[2][v] + count[3][v];
        if (c > 0)
            sum += c * std::log2(c);
    }
    return std::log2(double(n)) - sum / double(n);
}

// Whether deflate at the compressor's level would hardly shrink the bytes:
// their byte values are spread so evenly that coding them one by one gains
// under half a percent, and samples of them as long as deflate looks back
// (from the start and from the middle) shrink by under one percent, so no
// repeats deflate could use are there either. Such bytes (noise, or bytes
// compressed already) cost the compressor most of its time for nothing;
// they are stored as they are.
bool hardlyShrinks(libdeflate_compressor *c, const char *in, size_t n, std::vector<char> &scratch)
{
    constexpr size_t kSample = 32 << 10;
    if (n < 2 * kSample || byteEntropy(reinterpret_cast<const uint8_t *>(in), n) < 7.96)
        return false;
    const size_t bound = libdeflate_deflate_compress_bound(c, kSample);
    if (scratch.size() < bound)
        scratch.resize(bound);
    for (size_t at : {size_t(0), n / 2}) {
        const size_t made = libdeflate_deflate_compress(c, in + at, kSample, scratch.data(), scratch.size());
        if (made == 0 || made < kSample - kSample / 100)
            return false;
    }
    return true;
}

void putLe32(char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i));
}

// A gzip member holding bytes in stored deflate blocks of at most
// kStoredBlock bytes, with the header libdeflate writes. Its extra flags
// name the fastest compression for levels below 2.
constexpr size_t kStoredBlock = 65535;
constexpr char kStoredFlags = UndoGzWriteBuf::kFastLevel < 2 ? 4 : UndoGzWriteBuf::kFastLevel >= 8 ? 2 : 0;
constexpr char kStoredHeader[10] = {0x1f, char(0x8b), 8, 0, 0, 0, 0, 0, kStoredFlags, char(0xff)};

size_t storedBlocks(size_t n)
{
    return n == 0 ? 1 : (n + kStoredBlock - 1) / kStoredBlock;
}

// The five bytes before block b of blocks, of len bytes.
void storedBlockHead(char *out, size_t b, size_t blocks, size_t len)
{
    out[0] = char(b + 1 == blocks ? 1 : 0);
    out[1] = char(len & 0xff);
    out[2] = char(len >> 8);
    out[3] = char(~len & 0xff);
    out[4] = char((~len >> 8) & 0xff);
}

void storedTrailer(char *out, const char *in, size_t n)
{
    putLe32(out, libdeflate_crc32(0, in, n));
    putLe32(out + 4, uint32_t(n));
}

std::vector<char> storedGzipMember(const char *in, size_t n)
{
    const size_t blocks = storedBlocks(n);
    std::vector<char> out;
    // Filled by appending, so that no byte is written twice.
    out.reserve(10 + 5 * blocks + n + 8);
    out.insert(out.end(), kStoredHeader, kStoredHeader + sizeof kStoredHeader);
    size_t at = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t len = std::min(kStoredBlock, n - at);
        char block[5];
        storedBlockHead(block, b, blocks, len);
        out.insert(out.end(), block, block + sizeof block);
        out.insert(out.end(), in + at, in + at + len);
        at += len;
    }
    char trailer[8];
    storedTrailer(trailer, in, n);
    out.insert(out.end(), trailer, trailer + sizeof trailer);
    return out;
}

// Writes the member storedGzipMember makes of the n bytes at in, gathered
// from where they lie: no copy of them is made. False on a short write.
bool writeStoredMember(int fd, const char *in, size_t n)
{
    const size_t blocks = storedBlocks(n);
    std::vector<char> heads(5 * blocks);
    std::vector<iovec> parts;
    parts.reserve(2 * blocks + 2);
    parts.push_back({const_cast<char *>(kStoredHeader), sizeof kStoredHeader});
    size_t at = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t len = std::min(kStoredBlock, n - at);
        storedBlockHead(heads.data() + 5 * b, b, blocks, len);
        parts.push_back({heads.data() + 5 * b, 5});
        if (len > 0)
            parts.push_back({const_cast<char *>(in + at), len});
        at += len;
    }
    char trailer[8];
    storedTrailer(trailer, in, n);
    parts.push_back({trailer, sizeof trailer});
    size_t next = 0;
    while (next < parts.size()) {
        const int count = int(std::min<size_t>(parts.size() - next, IOV_MAX));
        ssize_t put = ::writev(fd, parts.data() + next, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        // Past the parts written whole, into the one written in part.
        while (next < parts.size() && size_t(put) >= parts[next].iov_len) {
            put -= ssize_t(parts[next].iov_len);
            ++next;
        }
        if (put > 0) {
            parts[next].iov_base = static_cast<char *>(parts[next].iov_base) + put;
            parts[next].iov_len -= size_t(put);
        }
    }
    return true;
}

// One gzip member of the n bytes at in through libdeflate, made in a
// compressor of the pool and given back in a buffer of its own size; empty
// when it fails or memory runs out.
std::vector<char> gzipMemberFast(const char *in, size_t n, UndoDeflatePool &pool)
{
    try {
        std::unique_ptr<UndoDeflatePool::Compressor> c = pool.take();
        if (!c)
            return {};
        if (hardlyShrinks(c->c, in, n, c->out)) {
            pool.give(std::move(c));
            return storedGzipMember(in, n);
        }
        const size_t bound = libdeflate_gzip_compress_bound(c->c, n);
        if (c->out.size() < bound)
            c->out.resize(bound);
        const size_t made = libdeflate_gzip_compress(c->c, in, n, c->out.data(), c->out.size());
        std::vector<char> member(c->out.data(), c->out.data() + made);
        pool.give(std::move(c));
        return member;
    } catch (const std::bad_alloc &) {
        return {};
    }
}

std::atomic<int64_t> g_foregroundDeflated{0};

thread_local int64_t t_recordBytesWritten = 0;
thread_local size_t t_lastRecordOnTheirWay = 0;

// Set on a thread whose priority was lowered: what it reads is unpacked on
// threads it starts, which take its priority.
thread_local bool t_lowPriority = false;

// The calling thread only: the rest of the program keeps its priority.
void lowerThreadPriority()
{
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 19);
    t_lowPriority = true;
}

std::atomic<int64_t> g_deflateThreads{0};

// Counts the calling thread once, at its first chunk.
void countDeflateThread()
{
    thread_local bool counted = false;
    if (!counted) {
        counted = true;
        ++g_deflateThreads;
    }
}

// Threads kept for the chunks of record files, started as the chunks need
// them, at most one fewer than the machine's cores (kMaxCompressing at
// most), and never ended: a record's chunks start no thread once as many
// have been started. The background set lowers its threads' priority once,
// as they start, so that its work gives way to the program's; the writes a
// step waits for go to the foreground set, never behind a background
// rewrite's chunks. Tasks run in the order given. No task waits for
// another, so every task queued runs once a thread of the set is free.
class KeptThreads {
public:
    static KeptThreads &foreground()
    {
        // Never destroyed: its threads may still wait while the program exits.
        static KeptThreads *threads = new KeptThreads(false);
        return *threads;
    }
    static KeptThreads &background()
    {
        static KeptThreads *threads = new KeptThreads(true);
        return *threads;
    }

    // False when no thread of the set runs and none can be started: the
    // task is then the caller's.
    bool post(std::function<void()> task)
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_tasks.size() >= m_idle && m_threads < m_most) {
            try {
                std::thread([this] { serve(); }).detach();
                ++m_threads;
            } catch (const std::system_error &) {
                // Fewer threads: the tasks wait for those there are.
            }
        }
        if (m_threads == 0)
            return false;
        try {
            m_tasks.push_back(std::move(task));
        } catch (const std::bad_alloc &) {
            return false;
        }
        m_wake.notify_one();
        return true;
    }

    // The task's result, from one of the set's threads; throws
    // std::system_error when no thread can be had.
    template <class R, class F> std::future<R> run(F fn)
    {
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
        std::future<R> result = task->get_future();
        if (!post([task] { (*task)(); }))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return result;
    }

private:
    explicit KeptThreads(bool background) : m_background(background)
    {
        const unsigned cores = std::thread::hardware_concurrency();
        m_most = std::min<size_t>(UndoGzWriteBuf::kMaxCompressing, cores > 1 ? cores - 1 : 1);
    }

    void serve()
    {
        if (m_background)
            lowerThreadPriority();
        std::unique_lock<std::mutex> g(m_lock);
        for (;;) {
            ++m_idle;
            m_wake.wait(g, [&] { return !m_tasks.empty(); });
            --m_idle;
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            g.unlock();
            task();
            task = nullptr;
            g.lock();
        }
    }

    const bool m_background;
    size_t m_most = 1;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    size_t m_threads = 0; // started
    size_t m_idle = 0;    // waiting for a task
};

KeptThreads &deflateThreads(bool background)
{
    return background ? KeptThreads::background() : KeptThreads::foreground();
}

std::vector<char> compressMember(UndoDeflater deflater, const char *in, size_t n, UndoDeflatePool *pool)
{
    countDeflateThread();
    if (deflater == UndoDeflater::Stored)
        return storedGzipMember(in, n);
    if (deflater == UndoDeflater::Libdeflate)
        return pool ? gzipMemberFast(in, n, *pool) : std::vector<char>();
    return gzipMember(std::vector<char>(in, in + n), UndoGzWriteBuf::kLevel);
}

} // namespace

UndoGzWriteBuf::~UndoGzWriteBuf()
{
    close();
}

bool UndoGzWriteBuf::open(const std::string &path, int64_t expectedBytes, UndoDeflater deflater)
{
    if (m_fd >= 0)
        return false;
    m_deflater = deflater;
    try {
        if (deflater == UndoDeflater::Libdeflate && !m_pool)
            m_pool = std::make_shared<UndoDeflatePool>();
    } catch (const std::bad_alloc &) {
        return false;
    }
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return false;
    m_failed = false;
    setExpectedBytes(expectedBytes);
    // The chunk that gathers copied bytes is made at the first of them: a
    // record of held bytes never needs it.
    setp(nullptr, nullptr);
    return true;
}

void UndoGzWriteBuf::setExpectedBytes(int64_t expectedBytes)
{
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t most = std::min<size_t>(kMaxCompressing, cores > 1 ? cores - 1 : 1);
    auto limit = [&](int64_t bytesPerChunk) {
        if (expectedBytes <= 0)
            return most;
        return std::max<size_t>(1, std::min<size_t>(most, size_t(expectedBytes / bytesPerChunk)));
    };
    m_maxPending = limit(kRecordBytesPerCompressing);
    m_maxHeldPending = std::max(m_maxPending, limit(kRecordBytesPerHeldCompressing));
    m_mostPending = 0;
}

bool UndoGzWriteBuf::writeAll(const std::vector<char> &bytes)
{
    const char *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

void UndoGzWriteBuf::drain(size_t keep)
{
    while (m_pending.size() > keep) {
        std::vector<char> member;
        try {
            member = m_pending.front().get();
        } catch (const std::exception &) {
            member.clear();
        }
        m_pending.pop_front();
        if (member.empty() || (!m_failed && !writeAll(member)))
            m_failed = true;
    }
}

void UndoGzWriteBuf::submit()
{
    const size_t n = size_t(pptr() - pbase());
    if (m_chunk.empty()) {
        try {
            m_chunk.resize(kChunkBytes);
        } catch (const std::bad_alloc &) {
            m_failed = true;
            return;
        }
    }
    setp(m_chunk.data(), m_chunk.data() + m_chunk.size());
    if (n > 0)
        submitBytes(m_chunk.data(), n, false);
}

void UndoGzWriteBuf::submitBytes(const char *p, size_t n, bool held)
{
    if (n == 0 || m_fd < 0 || m_failed)
        return;
    t_recordBytesWritten += int64_t(n);
    const UndoDeflater deflater = m_deflater;
    if (deflater == UndoDeflater::Stored) {
        // A checksum, and the bytes written from where they lie: not worth
        // a thread.
        try {
            if (!writeStoredMember(m_fd, p, n))
                m_failed = true;
        } catch (const std::bad_alloc &) {
            m_failed = true;
        }
        return;
    }
    if (!m_background)
        g_foregroundDeflated += int64_t(n);
    // Copied chunks are never more than m_maxPending of those on their way:
    // one joins only when fewer are.
    drain((held ? m_maxHeldPending : m_maxPending) - 1);
    std::shared_ptr<UndoDeflatePool> pool = m_pool;
    try {
        if (held) {
            m_pending.push_back(deflateThreads(m_background).run<std::vector<char>>(
                [deflater, p, n, pool]() { return compressMember(deflater, p, n, pool.get()); }));
            m_mostPending = std::max(m_mostPending, m_pending.size());
            return;
        }
    } catch (const std::exception &) {
        // No thread to be had: compressed here, after those before it.
        drain(0);
        std::vector<char> member = compressMember(deflater, p, n, pool.get());
        if (member.empty() || !writeAll(member))
            m_failed = true;
        return;
    }
    std::vector<char> chunk;
    try {
        chunk.assign(p, p + n);
    } catch (const std::bad_alloc &) {
        m_failed = true;
        return;
    }
    try {
        // The input goes as soon as it is compressed; a finished member
        // waiting its turn holds its output only.
        m_pending.push_back(deflateThreads(m_background).run<std::vector<char>>(
            [deflater, pool, c = std::move(chunk)]() mutable {
                countDeflateThread();
                std::vector<char> member = deflater == UndoDeflater::Libdeflate
                                                 ? compressMember(deflater, c.data(), c.size(), pool.get())
                                                 : gzipMember(c, kLevel);
                std::vector<char>().swap(c);
                return member;
            }));
        m_mostPending = std::max(m_mostPending, m_pending.size());
    } catch (const std::exception &) {
        // No thread to be had: compressed here, after those before it. The
        // bytes are still at p.
        drain(0);
        try {
            std::vector<char> member = compressMember(deflater, p, n, pool.get());
            if (member.empty() || !writeAll(member))
                m_failed = true;
        } catch (const std::bad_alloc &) {
            m_failed = true;
        }
    }
}

void UndoGzWriteBuf::write(const void *data, int64_t n)
{
    if (n > 0)
        xsputn(static_cast<const char *>(data), std::streamsize(n));
}

void UndoGzWriteBuf::writeHeld(const void *data, int64_t n)
{
    if (m_fd < 0 || n <= 0)
        return;
    const char *p = static_cast<const char *>(data);
    // Chunks begin where they would begin had the bytes been copied: the
    // chunk begun is filled first.
    if (pptr() != pbase()) {
        const int64_t k = std::min<int64_t>(n, epptr() - pptr());
        xsputn(p, std::streamsize(k));
        p += k;
        n -= k;
        if (pptr() == epptr())
            submit();
    }
    while (n >= int64_t(kChunkBytes) && !m_failed) {
        submitBytes(p, kChunkBytes, true);
        p += kChunkBytes;
        n -= int64_t(kChunkBytes);
    }
    if (n > 0 && !m_failed)
        xsputn(p, std::streamsize(n));
}

UndoGzWriteBuf::int_type UndoGzWriteBuf::overflow(int_type c)
{
    if (m_fd < 0)
        return traits_type::eof();
    submit();
    if (m_failed)
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return m_failed ? traits_type::eof() : traits_type::not_eof(c);
}

std::streamsize UndoGzWriteBuf::xsputn(const char *s, std::streamsize n)
{
    if (m_fd < 0)
        return 0;
    std::streamsize done = 0;
    while (done < n) {
        if (pptr() == epptr()) {
            submit();
            if (m_failed)
                return done;
        }
        const std::streamsize k = std::min<std::streamsize>(n - done, epptr() - pptr());
        std::memcpy(pptr(), s + done, size_t(k));
        pbump(int(k));
        done += k;
    }
    return done;
}

bool UndoGzWriteBuf::close()
{
    if (m_fd < 0)
        return false;
    if (pptr() != pbase())
        submit();
    drain(0);
    t_lastRecordOnTheirWay = m_mostPending;
    if (::close(m_fd) != 0)
        m_failed = true;
    m_fd = -1;
    m_chunk = std::vector<char>();
    m_pool.reset();
    setp(nullptr, nullptr);
    return !m_failed;
}

UndoRecordWriter::~UndoRecordWriter()
{
    if (m_gz)
        gzclose(m_gz);
}

bool UndoRecordWriter::open(const std::string &path, int64_t expectedBytes)
{
    if (m_gz || m_chunks.is_open())
        return false;
    m_gzFailed = false;
    claimUndoRecordName(path);
    m_path = path;
    m_rewrite = expectedBytes >= undoStoredFirstBytes();
    if (m_rewrite)
        return m_chunks.open(path, expectedBytes, UndoDeflater::Stored);
    if (expectedBytes >= kFastRecordBytes)
        return m_chunks.open(path, expectedBytes, UndoDeflater::Libdeflate);
    m_gz = gzopen(path.c_str(), "wb3");
    return m_gz != nullptr;
}

void UndoRecordWriter::write(const void *data, int64_t n)
{
    if (m_gz) {
        g_foregroundDeflated += std::max<int64_t>(n, 0);
        t_recordBytesWritten += std::max<int64_t>(n, 0);
        m_gzFailed = m_gzFailed || !gzWriteAll(m_gz, data, n);
    } else
        m_chunks.write(data, n);
}

void UndoRecordWriter::writeHeld(const void *data, int64_t n)
{
    if (m_gz)
        write(data, n);
    else
        m_chunks.writeHeld(data, n);
}

bool UndoRecordWriter::close()
{
    if (m_gz) {
        const bool ok = gzclose(m_gz) == Z_OK && !m_gzFailed;
        m_gz = nullptr;
        t_lastRecordOnTheirWay = 0;
        return ok;
    }
    const bool ok = m_chunks.close();
    if (ok && m_rewrite)
        startUndoRecordRewrite(m_path);
    return ok;
}

UndoGzOStream::UndoGzOStream(const std::string &path, int64_t expectedBytes) : std::ostream(&m_buf), m_path(path)
{
    claimUndoRecordName(path);
    m_rewrite = expectedBytes >= undoStoredFirstBytes();
    if (!m_buf.open(path, expectedBytes, m_rewrite ? UndoDeflater::Stored : UndoDeflater::Zlib))
        setstate(std::ios::badbit);
}

void UndoGzOStream::close()
{
    if (!m_buf.is_open())
        return;
    if (!m_buf.close())
        setstate(std::ios::badbit);
    else if (m_rewrite)
        startUndoRecordRewrite(m_path);
}

namespace {

// Room for the input of one member: a chunk stored without compression and
// its gzip framing fit in far less.
constexpr size_t kReaderInBytes = 2 * UndoGzWriteBuf::kChunkBytes;
constexpr size_t kReaderMemberBytes = UndoGzWriteBuf::kChunkBytes + UndoGzWriteBuf::kChunkBytes / 4;
// The gzip header of a member of ours: the same ten bytes for every member of
// one file.
constexpr size_t kGzHeaderBytes = 10;

// Members unpacked at once by a reader: one fewer than the cores, as the
// writer compresses them.
size_t readerBatchMembers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::min<size_t>(UndoGzWriteBuf::kMaxCompressing, cores > 1 ? cores - 1 : 1);
}

// Threads kept for the members readers unpack, started once: a batch
// costs no thread start. The caller of run() takes the batch's jobs as
// well, one after another, so that no job waits for a thread the machine
// does not give: it waits only for jobs a thread has already begun.
class UnpackThreads {
public:
    static UnpackThreads &instance()
    {
        // Never destroyed: its threads may still wait while the program exits.
        static UnpackThreads *threads = new UnpackThreads(readerBatchMembers() - 1);
        return *threads;
    }

    // job(i) for every i below count; returns when all have run.
    void run(size_t count, const std::function<void(size_t)> &job)
    {
        auto batch = std::make_shared<Batch>(count, job);
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_batches.push_back(batch);
        }
        m_wake.notify_all();
        batch->work();
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_batches.erase(std::find(m_batches.begin(), m_batches.end(), batch));
        }
        std::unique_lock<std::mutex> g(batch->lock);
        batch->ended.wait(g, [&] { return batch->left == 0; });
    }

    static int64_t started() { return s_started; }

private:
    struct Batch {
        Batch(size_t count_, const std::function<void(size_t)> &job_) : count(count_), job(job_), left(count_) {}
        // Takes jobs until none is left to take.
        void work()
        {
            for (size_t i = next++; i < count; i = next++) {
                job(i);
                if (--left == 0) {
                    std::lock_guard<std::mutex> g(lock);
                    ended.notify_all();
                }
            }
        }
        bool taken() const { return next >= count; }
        const size_t count;
        const std::function<void(size_t)> &job;
        std::atomic<size_t> next{0};
        std::atomic<size_t> left;
        std::mutex lock;
        std::condition_variable ended;
    };

    explicit UnpackThreads(size_t threads)
    {
        for (size_t i = 0; i < threads; ++i) {
            try {
                std::thread([this] { serve(); }).detach();
                ++s_started;
            } catch (const std::system_error &) {
                // Fewer threads: callers take more of their jobs.
                break;
            }
        }
    }

    void serve()
    {
        for (;;) {
            std::shared_ptr<Batch> batch;
            {
                std::unique_lock<std::mutex> g(m_lock);
                m_wake.wait(g, [&] {
                    for (const auto &b : m_batches)
                        if (!b->taken()) {
                            batch = b;
                            return true;
                        }
                    return false;
                });
            }
            batch->work();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<Batch>> m_batches;
    static std::atomic<int64_t> s_started;
};

std::atomic<int64_t> UnpackThreads::s_started{0};

// A decompressor of the calling thread, kept for its next member.
libdeflate_decompressor *threadDecompressor()
{
    struct Kept {
        libdeflate_decompressor *dec = libdeflate_alloc_decompressor();
        ~Kept()
        {
            if (dec)
                libdeflate_free_decompressor(dec);
        }
    };
    thread_local Kept kept;
    return kept.dec;
}

// job(i) for every i below count, on as many threads: on the kept unpack
// threads, or, from a thread of lowered priority, on the kept threads of
// lowered priority.
void unpackOnThreads(size_t count, const std::function<void(size_t)> &job)
{
    if (!t_lowPriority) {
        UnpackThreads::instance().run(count, job);
        return;
    }
    std::vector<std::future<void>> running;
    try {
        for (size_t i = 1; i < count; ++i)
            running.push_back(KeptThreads::background().run<void>([&job, i] { job(i); }));
    } catch (const std::exception &) {
        // Fewer threads: the rest is unpacked here.
    }
    job(0);
    for (size_t i = running.size() + 1; i < count; ++i)
        job(i);
    for (std::future<void> &f : running)
        f.get();
}

} // namespace

int64_t undoDeflateThreadsUsed()
{
    return g_deflateThreads;
}

int64_t undoUnpackThreadsStarted()
{
    return UnpackThreads::started();
}

void UndoReadBuffer::Free::operator()(uint8_t *p) const
{
    std::free(p);
}

bool UndoReadBuffer::allocate(size_t n)
{
    m_bytes.reset();
    m_size = 0;
    if (n == 0)
        return true;
    void *p = nullptr;
    if (n >= kHugePageBytes) {
        const size_t whole = (n + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
        if (whole < n || ::posix_memalign(&p, kHugePageBytes, whole) != 0)
            return false;
        ::madvise(p, whole, MADV_HUGEPAGE);
    } else if (!(p = std::malloc(n))) {
        return false;
    }
    m_bytes.reset(static_cast<uint8_t *>(p));
    m_size = n;
    return true;
}

bool UndoReadBuffer::grow(size_t n, size_t keep)
{
    UndoReadBuffer more;
    if (!more.allocate(n))
        return false;
    const size_t kept = std::min({keep, n, m_size});
    if (kept > 0)
        std::memcpy(more.data(), data(), kept);
    *this = std::move(more);
    return true;
}

namespace {

// Whether the file's first member has the header libdeflate writes (and the
// stored members of our own writer): a record cut in chunks, unpacked member
// by member even when the file is small.
bool startsWithLibdeflateMember(int fd)
{
    uint8_t h[kGzHeaderBytes];
    return ::pread(fd, h, sizeof h, 0) == ssize_t(sizeof h) && h[0] == 0x1f && h[1] == 0x8b && h[2] == 8 &&
           h[3] == 0 && h[9] == 0xff;
}

} // namespace

UndoGzReader::~UndoGzReader()
{
    close();
}

void UndoGzReader::close()
{
    if (m_zlib)
        gzclose(m_zlib);
    else if (m_fd >= 0)
        ::close(m_fd);
    m_zlib = nullptr;
    m_fd = -1;
    if (m_dec)
        libdeflate_free_decompressor(m_dec);
    m_dec = nullptr;
    m_in = UndoReadBuffer();
    m_out = std::vector<uint8_t>();
    m_inAt = m_inEnd = m_outAt = m_outEnd = 0;
}

bool UndoGzReader::open(const std::string &path)
{
    if (is_open())
        return false;
    m_end = m_failed = m_fileEnd = false;
    m_inOffset = 0;
    awaitUndoRecordWrite(path);
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat st;
    const bool sized = ::fstat(m_fd, &st) == 0;
    if (!sized || (st.st_size < kZlibBelowBytes && !startsWithLibdeflateMember(m_fd))) {
        m_zlib = gzdopen(m_fd, "rb");
        if (!m_zlib) {
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        m_fd = -1;
        // A small file in a read or two, not in reads of zlib's 8 KiB.
        const int64_t fits = sized ? int64_t(st.st_size) + 1 : 0;
        gzbuffer(m_zlib, unsigned(std::clamp<int64_t>(fits, 1 << 13, 1 << 17)));
        return true;
    }
    m_dec = libdeflate_alloc_decompressor();
    m_fileBytes = int64_t(st.st_size);
    // The file's bytes are read in before they are looked at: not set first.
    if (!m_in.allocate(std::min(kReaderInBytes, size_t(m_fileBytes) + 64))) {
        close();
        return false;
    }
    if (!m_dec) {
        close();
        return false;
    }
    return true;
}

bool UndoGzReader::refill()
{
    if (m_inAt > 0) {
        std::memmove(m_in.data(), m_in.data() + m_inAt, m_inEnd - m_inAt);
        m_inOffset += int64_t(m_inAt);
        m_inEnd -= m_inAt;
        m_inAt = 0;
    }
    while (!m_fileEnd && m_inEnd < m_in.size()) {
        const ssize_t n = ::read(m_fd, m_in.data() + m_inEnd, m_in.size() - m_inEnd);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            m_fileEnd = true;
        m_inEnd += size_t(n);
    }
    return true;
}

int64_t UndoGzReader::nextMember(uint8_t *out)
{
    if (m_end || m_failed || m_zlib)
        return -1;
    if (m_inEnd - m_inAt < kReaderMemberBytes && !m_fileEnd && !refill()) {
        m_failed = true;
        return -1;
    }
    if (m_inAt == m_inEnd) {
        m_end = true;
        return -1;
    }
    size_t used = 0, made = 0;
    const libdeflate_result r = libdeflate_gzip_decompress_ex(m_dec, m_in.data() + m_inAt, m_inEnd - m_inAt, out,
                                                              UndoGzWriteBuf::kChunkBytes, &used, &made);
    if (r == LIBDEFLATE_SUCCESS) {
        m_inAt += used;
        return int64_t(made);
    }
    // Not a member of ours. After the first member, bytes that begin no
    // member end the data, as gzread has it; else zlib reads on from here.
    const int64_t at = m_inOffset + int64_t(m_inAt);
    const bool magic = m_inEnd - m_inAt >= 2 && m_in.data()[m_inAt] == 0x1f && m_in.data()[m_inAt + 1] == 0x8b;
    if (at > 0 && !magic) {
        m_end = true;
        return -1;
    }
    if (::lseek(m_fd, off_t(at), SEEK_SET) != off_t(at) || !(m_zlib = gzdopen(m_fd, "rb"))) {
        m_failed = true;
        return -1;
    }
    m_fd = -1;
    gzbuffer(m_zlib, 1u << 17);
    m_in = UndoReadBuffer();
    m_inAt = m_inEnd = 0;
    return -1;
}

int64_t UndoGzReader::nextMembers(uint8_t *out, int64_t room)
{
    const size_t batch = std::min<size_t>(readerBatchMembers(), size_t(room / int64_t(UndoGzWriteBuf::kChunkBytes)));
    if (batch < 2 || m_end || m_failed || m_zlib)
        return nextMember(out);
    const size_t want = std::min(batch * kReaderMemberBytes, size_t(std::max<int64_t>(m_fileBytes - m_inOffset, 0)) + 64);
    if (m_in.size() < want && !m_in.grow(want, m_inEnd))
        return nextMember(out);
    if (m_inEnd - m_inAt < want && !m_fileEnd && !refill()) {
        m_failed = true;
        return -1;
    }
    if (m_inEnd - m_inAt < kGzHeaderBytes)
        return nextMember(out);
    // Where the members after the first seem to start: at the first one's
    // header. A member is taken only where the one before it ends, so that
    // header bytes inside a member's data change nothing.
    const uint8_t *in = m_in.data(), *header = in + m_inAt;
    std::vector<size_t> starts{m_inAt};
    for (size_t at = m_inAt + 1; starts.size() < batch && at + kGzHeaderBytes <= m_inEnd; ++at) {
        const void *hit = std::memchr(in + at, header[0], m_inEnd - at);
        if (!hit)
            break;
        at = size_t(static_cast<const uint8_t *>(hit) - in);
        if (at + kGzHeaderBytes <= m_inEnd && std::memcmp(in + at, header, kGzHeaderBytes) == 0)
            starts.push_back(at);
    }
    if (starts.size() < 2)
        return nextMember(out);
    struct Member {
        libdeflate_result result = LIBDEFLATE_BAD_DATA;
        size_t used = 0, made = 0;
    };
    std::vector<Member> members(starts.size());
    const std::function<void(size_t)> unpack = [&](size_t i) {
        libdeflate_decompressor *dec = threadDecompressor();
        if (!dec)
            return;
        Member &m = members[i];
        m.result = libdeflate_gzip_decompress_ex(dec, in + starts[i], m_inEnd - starts[i],
                                                 out + i * UndoGzWriteBuf::kChunkBytes, UndoGzWriteBuf::kChunkBytes,
                                                 &m.used, &m.made);
    };
    unpackOnThreads(starts.size(), unpack);
    // The members that follow each other from the first; a short one ends
    // the data of the file's members.
    int64_t made = 0;
    size_t at = m_inAt;
    for (size_t i = 0; i < starts.size(); ++i) {
        const Member &m = members[i];
        if (starts[i] != at || m.result != LIBDEFLATE_SUCCESS)
            break;
        at += m.used;
        made += int64_t(m.made);
        if (m.made != UndoGzWriteBuf::kChunkBytes)
            break;
    }
    if (made == 0 && at == m_inAt)
        return nextMember(out);
    m_inAt = at;
    return made;
}

int64_t UndoGzReader::read(void *data, int64_t n)
{
    uint8_t *p = static_cast<uint8_t *>(data);
    int64_t done = 0;
    while (done < n) {
        if (m_outAt < m_outEnd) {
            const size_t k = size_t(std::min<int64_t>(n - done, int64_t(m_outEnd - m_outAt)));
            std::memcpy(p + done, m_out.data() + m_outAt, k);
            m_outAt += k;
            done += int64_t(k);
            continue;
        }
        if (m_zlib) {
            const unsigned want = unsigned(std::min<int64_t>(n - done, 1 << 30));
            const int got = gzread(m_zlib, p + done, want);
            if (got < 0)
                m_failed = true;
            if (got <= 0)
                break;
            done += got;
            continue;
        }
        if (m_fd < 0 || m_end || m_failed)
            break;
        int64_t made;
        if (n - done >= int64_t(UndoGzWriteBuf::kChunkBytes)) {
            made = nextMembers(p + done, n - done);
            if (made > 0)
                done += made;
        } else {
            if (m_out.empty()) {
                try {
                    m_out.resize(UndoGzWriteBuf::kChunkBytes);
                } catch (const std::bad_alloc &) {
                    m_failed = true;
                    break;
                }
            }
            made = nextMember(m_out.data());
            m_outAt = 0;
            m_outEnd = made > 0 ? size_t(made) : 0;
        }
    }
    return done;
}

UndoGzReadBuf::~UndoGzReadBuf() = default;

bool UndoGzReadBuf::open(const std::string &path)
{
    if (m_reader)
        return false;
    try {
        auto reader = std::make_unique<UndoGzReader>();
        if (!reader->open(path))
            return false;
        struct stat st;
        m_bufferBytes = ::stat(path.c_str(), &st) == 0 && st.st_size >= UndoRecordWriter::kFastRecordBytes
                            ? kLargeBufferChunks * int64_t(UndoGzWriteBuf::kChunkBytes)
                            : kBufferBytes;
        // Every byte is read in before it is looked at: not set first.
        if (!m_buffer.allocate(size_t(m_bufferBytes + kPutBack)))
            return false;
        m_reader = std::move(reader);
    } catch (const std::bad_alloc &) {
        return false;
    }
    char *start = buffer() + kPutBack;
    setg(start, start, start);
    return true;
}

UndoGzReadBuf::int_type UndoGzReadBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (!m_reader)
        return traits_type::eof();
    const int keep = int(std::min<std::ptrdiff_t>(gptr() - eback(), kPutBack));
    std::memmove(buffer() + (kPutBack - keep), gptr() - keep, size_t(keep));
    char *start = buffer() + kPutBack;
    const int64_t n = m_reader->read(start, m_bufferBytes);
    if (n <= 0) {
        setg(start - keep, start, start);
        return traits_type::eof();
    }
    setg(start - keep, start, start + n);
    return traits_type::to_int_type(*gptr());
}

std::streamsize UndoGzReadBuf::xsgetn(char *s, std::streamsize n)
{
    std::streamsize done = 0;
    while (done < n) {
        if (gptr() == egptr()) {
            // Large reads go straight to the caller, keeping the put-back bytes.
            if (m_reader && n - done >= m_bufferBytes) {
                const int64_t got = m_reader->read(s + done, n - done);
                if (got <= 0)
                    break;
                done += got;
                const int keep = int(std::min<std::streamsize>(done, kPutBack));
                char *start = buffer() + kPutBack;
                std::memcpy(start - keep, s + done - keep, size_t(keep));
                setg(start - keep, start, start);
                continue;
            }
            if (traits_type::eq_int_type(underflow(), traits_type::eof()))
                break;
        }
        const std::streamsize k = std::min<std::streamsize>(n - done, egptr() - gptr());
        std::memcpy(s + done, gptr(), size_t(k));
        gbump(int(k));
        done += k;
    }
    return done;
}

void PixelBlockWriter::putRunAcross(const uint8_t *pixels, int count)
{
    if (m_bpp <= 0)
        return;
    const int capacity = kUndoBlockSize / m_bpp;
    if (count == 1 && m_fill < capacity * m_bpp) {
        // one pixel, as a sparse coverage gives them: copied byte by byte
        for (int b = 0; b < m_bpp; ++b)
            m_buf[m_fill + b] = pixels[b];
        m_fill += m_bpp;
        if (m_fill == capacity * m_bpp)
            flush();
        return;
    }
    while (count > 0) {
        if (m_fill == 0 && count >= capacity) {
            // A whole block straight from the pixels.
            const uint32_t n = uint32_t(capacity * m_bpp);
            const char len[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char(n >> 24)};
            m_os.write(len, 4);
            m_os.write(reinterpret_cast<const char *>(pixels), std::streamsize(n));
            pixels += n;
            count -= capacity;
            continue;
        }
        const int take = std::min(count, capacity - m_fill / m_bpp);
        std::memcpy(m_buf + m_fill, pixels, size_t(take) * size_t(m_bpp));
        m_fill += take * m_bpp;
        pixels += size_t(take) * size_t(m_bpp);
        count -= take;
        if (m_fill / m_bpp == capacity)
            flush();
    }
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

bool PixelBlockReader::nextLength(uint32_t &n)
{
    if (m_end || m_bad)
        return false;
    unsigned char len[4];
    if (!m_is.good() || !m_is.read(reinterpret_cast<char *>(len), 4)) {
        m_end = true;
        return false;
    }
    n = uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24;
    if (n == 0 || n > uint32_t(kUndoBlockSize) || n % uint32_t(m_bpp) != 0) {
        m_bad = true;
        return false;
    }
    return true;
}

bool PixelBlockReader::readBody(uint8_t *to, uint32_t n)
{
    if (!m_is.read(reinterpret_cast<char *>(to), std::streamsize(n))) {
        m_bad = true;
        return false;
    }
    return true;
}

namespace {
thread_local int64_t t_pixelBytesRead = 0;
}

int64_t undoPixelBytesReadHere()
{
    return t_pixelBytesRead;
}

bool PixelBlockReader::getRun(uint8_t *pixels, size_t count)
{
    if (m_bpp <= 0)
        return false;
    size_t bytes = count * size_t(m_bpp);
    t_pixelBytesRead += int64_t(bytes);
    while (bytes > 0) {
        if (m_at < m_avail) {
            const size_t take = std::min(bytes, size_t(m_avail - m_at));
            std::memcpy(pixels, m_buf + m_at, take);
            m_at += int(take);
            pixels += take;
            bytes -= take;
            continue;
        }
        uint32_t n = 0;
        if (!nextLength(n))
            return false;
        // A block the run takes whole is read where it goes.
        uint8_t *to = n <= bytes ? pixels : m_buf;
        if (!readBody(to, n))
            return false;
        if (to == pixels) {
            pixels += n;
            bytes -= n;
        } else {
            m_avail = int(n);
            m_at = 0;
        }
    }
    return true;
}

// ---- record files written on a thread of their own -------------------------------

namespace {

struct RecordWrites {
    std::mutex lock;
    std::condition_variable ended;
    std::multiset<std::string> running; // the paths being written
    // Paths whose records went while being written: the file goes when the
    // last write of the path ends.
    std::multiset<std::string> discardAtEnd;
    bool held = false;
    std::atomic<int> waits{0};
    std::atomic<int> discardsDeferred{0};
    int started = 0; // writes under way on threads of their own
};

// Never destroyed: a write may still end while the program exits.
RecordWrites &recordWrites()
{
    static RecordWrites *w = new RecordWrites;
    return *w;
}

thread_local std::string t_writerOf;

} // namespace

void registerUndoRecordWrite(const std::string &path)
{
    RecordWrites &w = recordWrites();
    std::lock_guard<std::mutex> g(w.lock);
    w.running.insert(path);
}

static void discardRecordFileNow(const std::string &path);

void finishUndoRecordWrite(const std::string &path, bool started)
{
    RecordWrites &w = recordWrites();
    bool discard = false;
    {
        std::lock_guard<std::mutex> g(w.lock);
        const auto it = w.discardAtEnd.find(path);
        if (it != w.discardAtEnd.end() && w.running.count(path) == 1) {
            w.discardAtEnd.erase(it);
            discard = true;
        }
    }
    // Still registered: whoever waits for the path finds the file gone.
    if (discard)
        discardRecordFileNow(path);
    {
        std::lock_guard<std::mutex> g(w.lock);
        const auto it = w.running.find(path);
        if (it != w.running.end())
            w.running.erase(it);
        if (started && w.started > 0)
            --w.started;
    }
    w.ended.notify_all();
}

void undoRecordWriteStarted()
{
    RecordWrites &w = recordWrites();
    std::lock_guard<std::mutex> g(w.lock);
    ++w.started;
}

// Waits, under w's lock g, until done() holds. When it does not hold yet
// the window's thread shows the wait cursor meanwhile: a record written
// behind a step over a large picture may keep the next one waiting for a
// while. The cursor is up before the wait counts.
template <class Done>
void awaitWrites(RecordWrites &w, std::unique_lock<std::mutex> &g, const Done &done)
{
    if (done())
        return;
    std::optional<WaitCursor> cursor;
    if (WaitCursor::onWindowThread()) {
        g.unlock();
        cursor.emplace();
        g.lock();
    }
    ++w.waits;
    w.ended.wait(g, done);
    // Restored outside the lock.
    g.unlock();
}

void awaitStartedUndoRecordWrites()
{
    RecordWrites &w = recordWrites();
    std::unique_lock<std::mutex> g(w.lock);
    awaitWrites(w, g, [&] { return w.started == 0; });
}

void awaitUndoRecordWrite(const std::string &path)
{
    if (!t_writerOf.empty() && t_writerOf == path)
        return;
    RecordWrites &w = recordWrites();
    std::unique_lock<std::mutex> g(w.lock);
    awaitWrites(w, g, [&] { return w.running.count(path) == 0; });
}

void awaitUndoRecordWrites(const std::string &folder)
{
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    RecordWrites &w = recordWrites();
    std::unique_lock<std::mutex> g(w.lock);
    const auto none = [&] {
        return std::none_of(w.running.begin(), w.running.end(), [&](const std::string &p) {
            return p.compare(0, prefix.size(), prefix) == 0 && p != t_writerOf;
        });
    };
    awaitWrites(w, g, none);
}

void holdUndoRecordWrites(bool hold)
{
    RecordWrites &w = recordWrites();
    {
        std::lock_guard<std::mutex> g(w.lock);
        w.held = hold;
    }
    w.ended.notify_all();
}

void waitWhileUndoRecordWritesHeld()
{
    RecordWrites &w = recordWrites();
    std::unique_lock<std::mutex> g(w.lock);
    w.ended.wait(g, [&] { return !w.held; });
}

int undoRecordWriteWaits()
{
    return recordWrites().waits;
}

int undoRecordDiscardsDeferred()
{
    return recordWrites().discardsDeferred;
}

void setUndoRecordWriterOf(const std::string &path)
{
    t_writerOf = path;
}

int64_t undoRecordBytesWrittenHere()
{
    return t_recordBytesWritten;
}

size_t undoChunksOnTheirWayInLastRecordHere()
{
    return t_lastRecordOnTheirWay;
}

// ---- background rewrites of stored record files ---------------------------------

namespace {

struct Rewrite {
    std::atomic<bool> stop{false};
    std::shared_future<void> done;
};

// Jobs stay listed, stopped or not, until they have ended: the last handle
// of a job's thread waits for it, and no step should.
struct Rewrites {
    std::mutex lock;
    std::condition_variable released;
    bool held = false;
    std::multimap<std::string, std::shared_ptr<Rewrite>> jobs;
    std::atomic<int64_t> storedFirst{0};
    std::atomic<int> done{0}, failed{0};
    std::atomic<uint64_t> serial{0};
};

// Never destroyed: a rewrite may still end while the program exits.
Rewrites &rewrites()
{
    static Rewrites *r = new Rewrites;
    return *r;
}

// A hidden file of the record's folder, named apart from every record.
std::string besideRecord(const std::string &path, const char *kind, uint64_t serial)
{
    const size_t slash = path.rfind('/');
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + kind + std::to_string(serial);
}

// Reads the stored file at path and writes it compressed to a file of its
// own, which then takes path's name unless the job was stopped: the check
// and the rename are made under the lock that a stop takes. False when it
// could not be done whole.
bool rewriteCompressed(const std::string &path, const Rewrite &job)
{
    Rewrites &r = rewrites();
    const std::string temp = besideRecord(path, ".rewrite", ++r.serial);
    UndoGzReader in;
    if (!in.open(path))
        return false;
    struct stat st;
    const int64_t size = ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
    UndoGzWriteBuf out;
    out.setBackground(true);
    if (!out.open(temp, size, UndoDeflater::Libdeflate))
        return false;
    std::vector<char> slice;
    bool ok = true;
    try {
        slice.resize(2 * UndoGzWriteBuf::kChunkBytes);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    while (ok && !job.stop) {
        const int64_t n = in.read(slice.data(), int64_t(slice.size()));
        if (n > 0)
            out.write(slice.data(), n);
        if (n < int64_t(slice.size()))
            break;
    }
    ok = ok && !in.failed();
    in.close();
    ok = out.close() && ok;
    if (ok) {
        std::lock_guard<std::mutex> g(r.lock);
        ok = !job.stop && ::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

void runRewrite(const std::string &path, Rewrite *job)
{
    Rewrites &r = rewrites();
    {
        std::unique_lock<std::mutex> g(r.lock);
        r.released.wait(g, [&] { return !r.held || job->stop; });
    }
    if (job->stop)
        return;
    lowerThreadPriority();
    if (rewriteCompressed(path, *job)) {
        ++r.done;
    } else if (!job->stop) {
        ++r.failed;
        std::fprintf(stderr, "Undo: record file %s could not be compressed, kept as written\n", path.c_str());
    }
}

// Ended jobs leave the list as others begin; r.lock is held.
void sweepEnded(Rewrites &r)
{
    for (auto it = r.jobs.begin(); it != r.jobs.end();)
        if (it->second->done.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            it = r.jobs.erase(it);
        else
            ++it;
}

// Stops the jobs whose path matches; with wait, waits for them to end.
template <class Match> void stopMatching(Match match, bool wait)
{
    Rewrites &r = rewrites();
    std::vector<std::shared_ptr<Rewrite>> stopped;
    {
        std::lock_guard<std::mutex> g(r.lock);
        for (auto &kv : r.jobs)
            if (match(kv.first)) {
                kv.second->stop = true;
                stopped.push_back(kv.second);
            }
    }
    r.released.notify_all();
    if (wait)
        for (const auto &job : stopped)
            job->done.wait();
}

void addJob(Rewrites &r, const std::string &key, std::function<void(Rewrite *)> run)
{
    auto job = std::make_shared<Rewrite>();
    std::lock_guard<std::mutex> g(r.lock);
    sweepEnded(r);
    job->done = std::async(std::launch::async, std::move(run), job.get()).share();
    r.jobs.emplace(key, std::move(job));
}

} // namespace

int64_t undoStoredFirstBytes()
{
    const int64_t v = rewrites().storedFirst;
    return v > 0 ? v : kUndoStoredFirstBytes;
}

void setUndoStoredFirstBytes(int64_t bytes)
{
    rewrites().storedFirst = std::max<int64_t>(bytes, 0);
}

void startUndoRecordRewrite(const std::string &path)
{
    claimUndoRecordName(path);
    try {
        addJob(rewrites(), path, [path](Rewrite *job) { runRewrite(path, job); });
    } catch (const std::exception &) {
        // No thread: the record stays stored.
    }
}

void claimUndoRecordName(const std::string &path)
{
    awaitUndoRecordWrite(path);
    stopMatching([&](const std::string &p) { return p == path; }, false);
}

void discardUndoRecordFile(const std::string &path)
{
    {
        // A record that goes while a thread writes its file does not wait:
        // the file goes as the write ends.
        RecordWrites &w = recordWrites();
        std::lock_guard<std::mutex> g(w.lock);
        if (t_writerOf != path && w.running.count(path) > 0) {
            w.discardAtEnd.insert(path);
            ++w.discardsDeferred;
            return;
        }
    }
    discardRecordFileNow(path);
}

static void discardRecordFileNow(const std::string &path)
{
    // The write of path has ended, or is the calling thread's: only a
    // rewrite of it may still run.
    stopMatching([&](const std::string &p) { return p == path; }, false);
    // A large file leaves its name at once and goes on a thread of its own;
    // small ones go here.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return;
    Rewrites &r = rewrites();
    if (st.st_size >= UndoRecordWriter::kFastRecordBytes) {
        const std::string gone = besideRecord(path, ".gone", ++r.serial);
        if (::rename(path.c_str(), gone.c_str()) == 0) {
            try {
                addJob(r, gone, [gone](Rewrite *) { std::remove(gone.c_str()); });
            } catch (const std::exception &) {
                std::remove(gone.c_str());
            }
            return;
        }
    }
    std::remove(path.c_str());
}

void stopUndoRecordRewrites(const std::string &folder)
{
    awaitUndoRecordWrites(folder);
    const std::string prefix = folder + "/";
    stopMatching([&](const std::string &p) { return p.compare(0, prefix.size(), prefix) == 0; }, true);
}

void finishUndoRecordRewrites()
{
    awaitUndoRecordWrites(std::string());
    Rewrites &r = rewrites();
    std::vector<std::shared_ptr<Rewrite>> jobs;
    {
        std::lock_guard<std::mutex> g(r.lock);
        for (const auto &kv : r.jobs)
            jobs.push_back(kv.second);
    }
    for (const auto &job : jobs)
        job->done.wait();
}

void holdUndoRecordRewrites(bool hold)
{
    Rewrites &r = rewrites();
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.held = hold;
    }
    r.released.notify_all();
}

int undoRecordRewritesDone()
{
    return rewrites().done;
}

int undoRecordRewritesFailed()
{
    return rewrites().failed;
}

int64_t undoBytesDeflatedInForeground()
{
    return g_foregroundDeflated;
}
