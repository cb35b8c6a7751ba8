// Rasterises a PostScript or EPS file into one colour image per page by
// running the external PostScript interpreter named by the
// GHOSTSCRIPT_COMMAND setting. The interpreter writes one PNG file per page
// into a fresh private folder; the loader reads them in page order, deletes
// them and the folder, and keeps the pixmaps until it is destroyed.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QPixmap;

class PsLoader : public QObject {
    Q_OBJECT

public:
    // The interpreter's time to run, in milliseconds.
    static constexpr int defaultTimeLimitMs = 30000;
    // Largest page side in pixels, and the largest page in pixels.
    static constexpr int maxSide = 262140;
    static constexpr qint64 maxPixels = qint64(1) << 28;
    // Largest file the interpreter may write: room for the largest page
    // that loads. An interpreter that passes it is stopped, so that a huge
    // resolution cannot fill the disk.
    static constexpr qint64 defaultFileSizeLimit = maxPixels * 4;

    explicit PsLoader(QObject *parent = nullptr);
    ~PsLoader() override;
    PsLoader(const PsLoader &) = delete;
    PsLoader &operator=(const PsLoader &) = delete;

    // Runs the interpreter on path at the given resolutions (dots per inch);
    // width and height, when both are non-zero, fix every page's pixel size.
    // firstPage and lastPage (counted from 1), when not 0, limit the pages
    // drawn to that range; the pages before it are still read, not drawn.
    // True when the run ended with exit code 0 and at least one page file of
    // the run was found; the pages that load are appended to the list.
    // Refuses (false, nothing run) a resolution that is not a positive
    // finite number, a negative width or height or one above maxSide, and a
    // page range that is empty or only half given.
    bool rasterise(const QString &path, double xResolution, double yResolution, int width, int height,
                   int firstPage = 0, int lastPage = 0);

    int pageCount() const { return m_pages.size(); }
    // Owned by the loader; 0 <= i < pageCount().
    QPixmap *page(int i) const { return m_pages.at(i); }
    const QList<QPixmap *> &pages() const { return m_pages; }

    // The limit of one run (tests shorten it); 0 or less means none.
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }
    // The same for the file size limit, in bytes.
    void setFileSizeLimit(qint64 bytes) { m_fileSizeLimit = bytes; }

    // Loads the files of folder whose names begin with prefix, in page
    // order, and deletes each of them whether it loads or not. Files larger
    // than maxSide per side or maxPixels in all are skipped. Returns the
    // number of files of the prefix that were found.
    int loadPageFiles(const QString &folder, const QString &prefix);

private:
    QList<QPixmap *> m_pages;
    int m_timeLimitMs = defaultTimeLimitMs;
    qint64 m_fileSizeLimit = defaultFileSizeLimit;
};
