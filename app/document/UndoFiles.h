// Files of the undo store: its private folder, the sweep of folders left by
// earlier runs, raw gzip files and the pixel block stream.
#pragma once

#include <unistd.h>

#include <QDate>
#include <QString>

#include <cstdint>
#include <istream>
#include <ostream>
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

// Pixels into blocks of at most 32768 bytes, each after its little-endian
// length; a block is closed when the next pixel would not fit.
class PixelBlockWriter {
public:
    PixelBlockWriter(std::ostream &os, uint8_t *buffer, int bytesPerPixel)
        : m_os(os), m_buf(buffer), m_bpp(bytesPerPixel) {}
    void put(const uint8_t *pixel);
    void flush();

private:
    std::ostream &m_os;
    uint8_t *m_buf;
    int m_bpp;
    int m_fill = 0;
};

// Reads the blocks back. A length of 0 or above 32768, or a short block,
// ends the stream; get() then answers false.
class PixelBlockReader {
public:
    PixelBlockReader(std::istream &is, uint8_t *buffer, int bytesPerPixel)
        : m_is(is), m_buf(buffer), m_bpp(bytesPerPixel) {}
    bool get(uint8_t *pixel);
    bool failed() const { return m_bad; }

private:
    bool nextBlock();
    std::istream &m_is;
    uint8_t *m_buf;
    int m_bpp;
    int m_avail = 0;
    int m_at = 0;
    bool m_end = false;
    bool m_bad = false;
};
