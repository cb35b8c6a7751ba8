// Files of the undo store: its private folder, the sweep of folders left by
// earlier runs, raw gzip files and the pixel block stream.
#pragma once

#include <unistd.h>

#include <QDate>
#include <QString>

#include <cstdint>
#include <cstring>
#include <deque>
#include <future>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <zlib.h>

// Folder names the store makes and the sweep looks for.
constexpr const char *kUndoFolderPrefix = "dessinova6";

constexpr int kUndoBlockSize = 32768;

// Bytes per pixel of an image type in undo files: 1 for indexed and
// greyscale, 3 for RGB, 4 for RGBA, 0 for the others.
int undoBytesPerPixel(int type);

// A fresh folder "dessinova6-XXXXXX" in the user's private temporary
// folder, holding a lock that marks it as in use while lockFd stays open.
// Empty path on failure.
struct UndoFolder {
    QString path; // without trailing '/'
    int lockFd = -1;
};
UndoFolder makeUndoFolder();
void releaseUndoFolder(UndoFolder &folder);
// For the tests: called with the path of the lock while a folder is being
// made, once its lock file is made and before it is locked.
void setUndoFolderLockHook(void (*hook)(const std::string &lockPath));

// Removes folders "dessinova6*" of base that are stale on the day today: a
// real folder (not a link) of this user, not locked by a running store,
// last changed in an earlier year, an earlier month, or more than 7 days
// earlier in the same month. Prints "<path> deleted..." for each removed.
// Returns the removed paths. owner is the account whose folders may go.
std::vector<QString> sweepStaleUndoFolders(const QString &base, const QDate &today, uid_t owner = ::geteuid());

// Removes folders "dessinova6*" of base that an ended run left, whatever
// their age: a real folder of this user whose lock no store holds and whose
// recorded process is gone. A folder without a record (an older run's, or
// one being made) is left to the sweep above. Returns the removed paths.
std::vector<QString> sweepFoldersOfEndedRuns(const QString &base, uid_t owner = ::geteuid());

// The private temporary folder of the user, without trailing '/'; empty when
// there is none.
QString undoBaseFolder();

std::string localPath(const QString &path);

// Raw gzip files.
gzFile openGz(const QString &path, const char *mode);
bool gzWriteAll(gzFile f, const void *data, int64_t n);
// Exactly n bytes or false.
bool gzReadAll(gzFile f, void *data, int64_t n);

// Gzip record files. The bytes are cut into chunks that worker threads
// compress each into a gzip member of its own; any gzip reader reads the
// members back as one stream. close() answers false when anything failed: a
// chunk that could not be compressed, a short write, a full disk.
// One chunk is on its way at a time for every kRecordBytesPerCompressing
// bytes the record is expected to hold (one at least; kMaxCompressing and
// one fewer than the machine's cores at most; a record of unknown size takes
// the most): while written, a record holds a fifth of its size beside what
// it is taken from, or two chunks' worth when it is small, and a large one is
// compressed on every core. Bytes handed over with writeHeld are compressed
// where they lie, whole chunks at a time, and hold no copy of themselves: a
// held chunk on its way holds its compressor, that compressor's output room
// and its member, some 0.75 MiB, so one is on its way for every
// kRecordBytesPerHeldCompressing bytes, under a third of the record's size
// beside it where its bytes compress.
// Zlib gives each member as one deflate call at kLevel does; Libdeflate
// gives a member at kFastLevel, in half the time of its kLevel on a photo's
// bytes for a fifth more file (other bytes, same data, any gzip reader reads
// it), and stores a chunk that deflate would hardly shrink (noise, bytes
// compressed already) in stored blocks without trying it whole.
// Stored writes every chunk in stored deflate blocks, on the calling thread:
// a file any gzip reader reads, at the cost of a copy and a checksum.
enum class UndoDeflater { Zlib, Libdeflate, Stored };
// The libdeflate compressors and output buffers of one writer, each used by
// one chunk at a time and kept for the next.
struct UndoDeflatePool;

class UndoGzWriteBuf : public std::streambuf {
public:
    static constexpr int kLevel = 3;
    static constexpr int kFastLevel = 1;
    static constexpr size_t kChunkBytes = size_t(1) << 19;
    static constexpr size_t kMaxCompressing = 8;
    static constexpr int64_t kRecordBytesPerCompressing = int64_t(4) << 20;
    static constexpr int64_t kRecordBytesPerHeldCompressing = kRecordBytesPerCompressing * 5 / 8;

    UndoGzWriteBuf() = default;
    ~UndoGzWriteBuf() override;
    UndoGzWriteBuf(const UndoGzWriteBuf &) = delete;
    UndoGzWriteBuf &operator=(const UndoGzWriteBuf &) = delete;

    // expectedBytes: what the record will hold, about; 0 when not known.
    bool open(const std::string &path, int64_t expectedBytes = 0, UndoDeflater deflater = UndoDeflater::Zlib);
    bool close();
    bool is_open() const { return m_fd >= 0; }

    // The bytes are copied before the call returns.
    void write(const void *data, int64_t n);
    // The bytes stay as they are, where they are, until close() returns.
    // The file is the same as write() makes of them.
    void writeHeld(const void *data, int64_t n);
    // A background write: its bytes do not count in
    // undoBytesDeflatedInForeground, and its chunks are compressed at the
    // lowest priority, after what the user waits for.
    void setBackground(bool background) { m_background = background; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *s, std::streamsize n) override;

private:
    void setExpectedBytes(int64_t expectedBytes);
    void submit();
    // Compresses n bytes at p, copied first unless held.
    void submitBytes(const char *p, size_t n, bool held);
    // Writes finished chunks, in order, until at most keep are pending.
    void drain(size_t keep);
    bool writeAll(const std::vector<char> &bytes);

    int m_fd = -1;
    bool m_failed = false;
    bool m_background = false;
    UndoDeflater m_deflater = UndoDeflater::Zlib;
    size_t m_maxPending = 1;
    size_t m_maxHeldPending = 1;
    size_t m_mostPending = 0;
    std::vector<char> m_chunk;
    std::deque<std::future<std::vector<char>>> m_pending;
    std::shared_ptr<UndoDeflatePool> m_pool;
};

// Record files of at least undoStoredFirstBytes() are written in stored
// blocks before the call that writes them returns, and compressed afterwards
// at the lowest priority on a thread of their own into a file that then
// takes the record's name; until then readers read the stored file, which is
// whole from the start. A rewrite that fails leaves the stored file as the
// record's, with a line on the error stream. A rewrite is stopped before its
// name is written again or its file removed: from then on it gives the name
// no file, and it ends by itself. The store's end waits for every job of
// its folder (stopUndoRecordRewrites).
constexpr int64_t kUndoStoredFirstBytes = int64_t(32) << 20;
int64_t undoStoredFirstBytes();
// Tests set a lower size; 0 restores kUndoStoredFirstBytes.
void setUndoStoredFirstBytes(int64_t bytes);
// Starts the rewrite of a whole stored file at path.
void startUndoRecordRewrite(const std::string &path);
// Stops any rewrite of path; called before path is written.
void claimUndoRecordName(const std::string &path);
// Stops any rewrite of path, then removes the file: a large one is renamed
// at once and removed on a thread (tens of milliseconds on some file
// systems), which stopUndoRecordRewrites waits for as well. While another
// thread writes the file (registerUndoRecordWrite) nothing waits: the file
// goes as its write ends, before the path counts as written.
void discardUndoRecordFile(const std::string &path);
// Stops every rewrite and removal of a file in folder and waits for them.
void stopUndoRecordRewrites(const std::string &folder);
// Waits until every job started has ended.
void finishUndoRecordRewrites();
// Tests: while held, rewrites wait before they begin (a stop still ends
// them). Rewrites ended whole, ended failed.
void holdUndoRecordRewrites(bool hold);
int undoRecordRewritesDone();
int undoRecordRewritesFailed();
// Bytes deflated by record writes before their call returned, the rewrites
// excepted: the compression a step waits for.
int64_t undoBytesDeflatedInForeground();

// Record files written on a thread of their own, from pixels a step has let
// go of. The write is registered under the file's path before its record is
// pushed, and whatever else uses that path waits for it first: a reader, a
// new writer of the name, its compression in the background, its removal,
// the end of its folder. The writing thread does not wait for its own file.
// Each register ends with exactly one finishUndoRecordWrite of its path.
void registerUndoRecordWrite(const std::string &path);
void finishUndoRecordWrite(const std::string &path, bool started = false);
// Waits for the writes registered under path, if any.
void awaitUndoRecordWrite(const std::string &path);
// Waits for every registered write of a file in folder ("" for all).
void awaitUndoRecordWrites(const std::string &folder);
// Marks the calling thread as the writer of path for the rest of its job.
void setUndoRecordWriterOf(const std::string &path);
// The writes under way on threads of their own hold the pictures they are
// written from: each is counted by undoRecordWriteStarted() before its
// thread starts and ends with finishUndoRecordWrite(path, true); a step
// about to take pictures of its own waits for them with
// awaitStartedUndoRecordWrites().
void undoRecordWriteStarted();
void awaitStartedUndoRecordWrites();
// Bytes handed to record files by the calling thread, ever.
int64_t undoRecordBytesWrittenHere();
// The most chunks on their way at once in the last record file the calling
// thread closed (0 for one written whole by zlib or in stored blocks).
size_t undoChunksOnTheirWayInLastRecordHere();
// Tests: while held, the writes wait before they begin. A thread that waits
// for a write counts in undoRecordWriteWaits as it begins to wait.
void holdUndoRecordWrites(bool hold);
void waitWhileUndoRecordWritesHeld();
int undoRecordWriteWaits();
// Files discarded while their write was under way, left to its end.
int undoRecordDiscardsDeferred();

// A record file written through an UndoGzWriteBuf: stored first and
// rewritten compressed when large (see above), else compressed as it comes.
class UndoGzOStream : public std::ostream {
public:
    explicit UndoGzOStream(const std::string &path, int64_t expectedBytes = 0);
    bool is_open() const { return m_buf.is_open(); }
    void close();

private:
    UndoGzWriteBuf m_buf;
    std::string m_path;
    bool m_rewrite = false;
};

// A record file of about expectedBytes. Below kFastRecordBytes it is one
// gzip member that zlib writes as the bytes come, which holds little beside
// them; from there up, chunks of UndoGzWriteBuf compressed by libdeflate on
// as many threads as the size warrants, whose fixed cost (some hundred KiB
// a thread) is then small beside the record; from undoStoredFirstBytes()
// up, stored chunks rewritten compressed in the background.
class UndoRecordWriter {
public:
    static constexpr int64_t kFastRecordBytes = UndoGzWriteBuf::kRecordBytesPerCompressing;

    UndoRecordWriter() = default;
    ~UndoRecordWriter();
    UndoRecordWriter(const UndoRecordWriter &) = delete;
    UndoRecordWriter &operator=(const UndoRecordWriter &) = delete;

    bool open(const std::string &path, int64_t expectedBytes);
    void write(const void *data, int64_t n);
    // The bytes stay as they are until close() returns.
    void writeHeld(const void *data, int64_t n);
    // False when anything failed since open().
    bool close();

private:
    gzFile m_gz = nullptr;
    bool m_gzFailed = false;
    bool m_rewrite = false;
    std::string m_path;
    UndoGzWriteBuf m_chunks;
};

// Bytes a record is read into: made without being set first, since the
// read sets every one of them, and a large buffer in huge pages where the
// system gives them (a few faults where there would be one every page).
// Empty when the memory could not be had.
class UndoReadBuffer {
public:
    static constexpr size_t kHugePageBytes = size_t(2) << 20;

    UndoReadBuffer() = default;
    // False, and empty, without the memory.
    bool allocate(size_t n);
    // n bytes, the first keep of them those held now; false, and as it
    // was, without the memory.
    bool grow(size_t n, size_t keep);
    uint8_t *data() const { return m_bytes.get(); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Takes n bytes made by std::malloc or posix_memalign, to be freed here.
    void adopt(uint8_t *bytes, size_t n)
    {
        m_bytes.reset(bytes);
        m_size = bytes ? n : 0;
    }
    // Gives the bytes up, to be freed by std::free; empty after.
    uint8_t *release()
    {
        m_size = 0;
        return m_bytes.release();
    }

private:
    struct Free {
        void operator()(uint8_t *p) const;
    };
    std::unique_ptr<uint8_t, Free> m_bytes;
    size_t m_size = 0;
};

// Threads started to unpack the members readers read; they are kept for
// every read after.
int64_t undoUnpackThreadsStarted();

// Threads that have compressed chunks of record files since the program
// started: the kept ones, and a writer's own when none could be had.
int64_t undoDeflateThreadsUsed();

// Reads a gzip file of one or more members. Members that unpack to at most
// kChunkBytes (those of UndoGzWriteBuf) are unpacked whole by libdeflate,
// straight into the caller's memory where the call asks for that much; at
// the first member that is not such (a record written whole by zlib, a file
// that is not gzip at all) zlib reads on from there, as gzread would have
// read the file. Bytes after the last member that start no member are not
// read, as with gzread.
class UndoGzReader {
public:
    UndoGzReader() = default;
    ~UndoGzReader();
    UndoGzReader(const UndoGzReader &) = delete;
    UndoGzReader &operator=(const UndoGzReader &) = delete;

    // A file below kZlibBelowBytes is read by zlib from its start, unless
    // its first member has libdeflate's header (one of a record's chunks).
    static constexpr int64_t kZlibBelowBytes = UndoRecordWriter::kFastRecordBytes;
    bool open(const std::string &path);
    bool is_open() const { return m_fd >= 0 || m_zlib; }
    // Up to n bytes; fewer only at the end of the data or on damage.
    int64_t read(void *data, int64_t n);
    // Exactly n bytes or false.
    bool readAll(void *data, int64_t n) { return read(data, n) == n; }
    // Damage seen (a bad member, a read error).
    bool failed() const { return m_failed; }
    void close();

private:
    // Unpacks the next member into out (room for kChunkBytes); the bytes
    // made, 0 for an empty member, -1 when no fast member follows (m_zlib,
    // m_end or m_failed then say how it goes on).
    int64_t nextMember(uint8_t *out);
    // Unpacks as many whole members as room holds, up to one a core, on as
    // many threads; the bytes made, as nextMember gives them.
    int64_t nextMembers(uint8_t *out, int64_t room);
    bool refill();

    int m_fd = -1;
    gzFile m_zlib = nullptr;
    struct libdeflate_decompressor *m_dec = nullptr;
    bool m_end = false;
    bool m_failed = false;
    bool m_fileEnd = false;
    int64_t m_inOffset = 0; // file offset of m_in's first byte
    int64_t m_fileBytes = 0; // at open; m_in never holds more than the file
    UndoReadBuffer m_in;
    size_t m_inAt = 0, m_inEnd = 0;
    std::vector<uint8_t> m_out;
    size_t m_outAt = 0, m_outEnd = 0;
};

// Reads a gzip file through a large buffer, as UndoGzReader unpacks it.
class UndoGzReadBuf : public std::streambuf {
public:
    static constexpr int kBufferBytes = 1 << 17;
    // A file of kFastRecordBytes and more is read through a buffer of
    // kLargeBufferChunks chunks, whose members are unpacked on as many
    // threads as UndoGzReader takes.
    static constexpr int kLargeBufferChunks = 8;
    static constexpr int kPutBack = 4;

    UndoGzReadBuf() = default;
    ~UndoGzReadBuf() override;
    UndoGzReadBuf(const UndoGzReadBuf &) = delete;
    UndoGzReadBuf &operator=(const UndoGzReadBuf &) = delete;

    bool open(const std::string &path);
    bool is_open() const { return m_reader != nullptr; }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char *s, std::streamsize n) override;

private:
    char *buffer() const { return reinterpret_cast<char *>(m_buffer.data()); }

    std::unique_ptr<UndoGzReader> m_reader;
    UndoReadBuffer m_buffer;
    int64_t m_bufferBytes = kBufferBytes;
};

class UndoGzIStream : public std::istream {
public:
    explicit UndoGzIStream(const std::string &path) : std::istream(&m_buf)
    {
        if (!m_buf.open(path))
            setstate(std::ios::badbit);
    }
    bool is_open() const { return m_buf.is_open(); }

private:
    UndoGzReadBuf m_buf;
};

// Pixels into blocks of at most 32768 bytes, each after its little-endian
// length; a block is closed when the next pixel would not fit.
class PixelBlockWriter {
public:
    PixelBlockWriter(std::ostream &os, uint8_t *buffer, int bytesPerPixel)
        : m_os(os), m_buf(buffer), m_bpp(bytesPerPixel),
          m_blockBytes(bytesPerPixel > 0 ? kUndoBlockSize / bytesPerPixel * bytesPerPixel : 0) {}
    void put(const uint8_t *pixel) { putRun(pixel, 1); }
    // count pixels that follow each other in memory.
    void putRun(const uint8_t *pixels, int count)
    {
        // Most runs of a shape fit the open block with room left: copied,
        // and nothing else to do.
        if (count > 0 && m_bpp > 0 && int64_t(count) * m_bpp < m_blockBytes - m_fill) {
            std::memcpy(m_buf + m_fill, pixels, size_t(count) * size_t(m_bpp));
            m_fill += count * m_bpp;
            return;
        }
        putRunAcross(pixels, count);
    }
    void flush();

private:
    // A run that fills the open block: closed, and the rest after it.
    void putRunAcross(const uint8_t *pixels, int count);
    std::ostream &m_os;
    uint8_t *m_buf;
    int m_bpp;
    int m_blockBytes; // a whole block of pixels
    int m_fill = 0;
};

// Pixel bytes asked of PixelBlockReaders on the calling thread, ever.
int64_t undoPixelBytesReadHere();

// Reads the blocks back. A length of 0 or above 32768, or a short block,
// ends the stream; get() then answers false.
class PixelBlockReader {
public:
    PixelBlockReader(std::istream &is, uint8_t *buffer, int bytesPerPixel)
        : m_is(is), m_buf(buffer), m_bpp(bytesPerPixel) {}
    bool get(uint8_t *pixel) { return getRun(pixel, 1); }
    // count pixels into consecutive memory; false when the stream ends first.
    // The blocks the run takes whole are read straight into that memory.
    bool getRun(uint8_t *pixels, size_t count);
    bool failed() const { return m_bad; }

private:
    // The length of the next block, checked; false at the end or on damage.
    bool nextLength(uint32_t &n);
    bool readBody(uint8_t *to, uint32_t n);
    std::istream &m_is;
    uint8_t *m_buf;
    int m_bpp;
    int m_avail = 0;
    int m_at = 0;
    bool m_end = false;
    bool m_bad = false;
};
