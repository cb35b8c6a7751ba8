/*
 * Turns a PostScript or EPS file into pixmaps by running Ghostscript as a separate program and
 * reading back the PNG files it leaves. rasterise checks its arguments, makes a private folder and
 * a random file prefix, builds the argument list and runs the program under a time and a file size
 * limit. loadPageFiles then picks the files with that prefix, sorts them by page number, loads
 * them and deletes them. Pages are appended to m_pages, so a second run adds to the pages of the
 * first.
 */
#include "files/PsLoader.h"

#include "core/PrivateTempFolder.h"

#include "core/ConfigFile.h"
#include "kplatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The page number part of a page file name: what follows the prefix and
// its point, when that is all digits; with its leading zeros removed.
bool pageNumberText(const QString &name, int prefixLength, QStringRef *digits)
{
    // The 2 stands for the point and at least one digit after it.
    if (name.size() < prefixLength + 2 || name.at(prefixLength) != QLatin1Char('.'))
        return false;
    int start = prefixLength + 1;
    for (int i = start; i < name.size(); ++i)
        if (name.at(i) < QLatin1Char('0') || name.at(i) > QLatin1Char('9'))
            return false;
    // Stops before the last digit, so that "0000" becomes "0" and not an empty text; "0010"
    // becomes "10".
    while (start < name.size() - 1 && name.at(start) == QLatin1Char('0'))
        ++start;
    *digits = name.midRef(start);
    return true;
}

// Page order: numbered files by their number (any count of digits), in
// text order where the numbers are equal; anything else after them, in
// text order.
void sortPageFiles(QStringList &names, int prefixLength)
{
    std::sort(names.begin(), names.end(), [prefixLength](const QString &a, const QString &b) {
        QStringRef da, db;
        const bool na = pageNumberText(a, prefixLength, &da);
        const bool nb = pageNumberText(b, prefixLength, &db);
        if (na != nb)
            return na;
        if (na) {
            // Without leading zeros the longer text is the larger number, so no conversion that
            // might overflow is needed. Page 9999 comes before 10000, which %04d writes with five
            // digits and which plain text order would put first.
            if (da.size() != db.size())
                return da.size() < db.size();
            const int c = da.compare(db);
            if (c != 0)
                return c < 0;
        }
        return a < b;
    });
}

// A page file as a pixmap, or null when it is too large or does not load.
QPixmap *loadPage(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // Asked for before read(), so that an oversized page is refused before it is decoded. The
    // product below is formed in 64 bits, as two sides of 262140 would overflow an int.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > PsLoader::maxSide || size.height() > PsLoader::maxSide ||
        qint64(size.width()) * size.height() > PsLoader::maxPixels)
        return nullptr;
    const QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    auto *pixmap = new QPixmap(QPixmap::fromImage(image));
    if (pixmap->isNull()) {
        delete pixmap;
        return nullptr;
    }
    return pixmap;
}

// Folder names end up inside the interpreter's printf-like output pattern.
QString escapePercent(QString s)
{
    return s.replace(QLatin1Char('%'), QLatin1String("%%"));
}

} // namespace

PsLoader::PsLoader(QObject *parent) : QObject(parent) {}

PsLoader::~PsLoader()
{
    qDeleteAll(m_pages);
}

int PsLoader::loadPageFiles(const QString &folder, const QString &prefix)
{
    // An empty prefix would match, and so delete, every file in the folder.
    if (prefix.isEmpty())
        return 0;
    QDir dir(folder);
    QStringList names;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString &name : entries)
        if (name.startsWith(prefix, Qt::CaseSensitive))
            names << name;
    sortPageFiles(names, prefix.size());
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (QPixmap *pixmap = loadPage(path))
            m_pages.append(pixmap);
        QFile::remove(path);
    }
    return names.size();
}

bool PsLoader::rasterise(const QString &path, double xResolution, double yResolution, int width, int height,
                         int firstPage, int lastPage)
{
    if (!std::isfinite(xResolution) || !std::isfinite(yResolution) || xResolution <= 0 || yResolution <= 0 ||
        width < 0 || height < 0 || width > maxSide || height > maxSide || path.isEmpty())
        return false;
    // One value given alone still counts as a range and is then refused: 3 and 0 fail because 0 is
    // less than 3.
    const bool range = firstPage != 0 || lastPage != 0;
    if (range && (firstPage < 1 || lastPage < firstPage))
        return false;
    // Has to stay in scope until loadPageFiles has read the pages.
    PrivateTempFolder folder("ps-");
    if (!folder.made())
        return false;
    const QString prefix = QUuid::createUuid().toString(QUuid::WithoutBraces);

    QStringList args;
    args << QStringLiteral("-dSAFER") << QStringLiteral("-dBATCH") << QStringLiteral("-dNOPAUSE")
         << QStringLiteral("-dEPSCrop") << QStringLiteral("-sDEVICE=png16m")
         << QStringLiteral("-sOutputFile=") + escapePercent(folder.path()) + QLatin1Char('/') + prefix +
                QStringLiteral(".%04d")
         << QStringLiteral("-r") + QString::number(xResolution, 'f', 6) + QLatin1Char('x') +
                QString::number(yResolution, 'f', 6);
    if (width != 0 && height != 0)
        args << QStringLiteral("-g%1x%2").arg(width).arg(height);
    if (range)
        args << QStringLiteral("-dFirstPage=%1").arg(firstPage) << QStringLiteral("-dLastPage=%1").arg(lastPage);
    // absolute, so that no file name is ever read as an option
    args << QFileInfo(path).absoluteFilePath();

    const QByteArray program = QFile::encodeName(getGhostscriptCommand());
    // argv only points into program and bytes, so bytes is filled completely before the first
    // pointer is taken, and both have to live until kp_run returns.
    std::vector<QByteArray> bytes;
    bytes.reserve(args.size());
    for (const QString &a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<const char *> argv;
    argv.push_back(program.constData());
    for (const QByteArray &b : bytes)
        argv.push_back(b.constData());
    // The closing null marks the end of the list, as kp_run gets no count.
    argv.push_back(nullptr);

    kp_run_options options = {};
    options.output_file = "/dev/null";
    options.discard_stderr = 1;
    options.timeout_ms = m_timeLimitMs;
    options.output_limit = m_fileSizeLimit;
    int exitCode = -1;
    if (kp_run(program.constData(), argv.data(), &options, &exitCode) != KP_RUN_OK || exitCode != 0)
        return false;
    // Counts files found, not pages loaded: the result is true even if no pixmap was added, so
    // pageCount() has to be looked at too.
    return loadPageFiles(folder.path(), prefix) > 0;
}
