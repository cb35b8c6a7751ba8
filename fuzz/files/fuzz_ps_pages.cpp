// A run folder of the PostScript rasteriser whose file names and contents
// come from the input: the collection by prefix, the page order, the size
// checks and the loading. Every file of the prefix must be gone afterwards,
// the others untouched, and every page within the size limits.
//
// Input: a prefix length byte and the prefix, then entries of a name
// length byte, the name, a two-byte (little-endian) content length and the
// content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QStringList>

#include "files/PsLoader.h"
#include "kplatform.h"

namespace {

// Pages the fuzzer may really decode: the loader's own limit would let a
// few compressed bytes exhaust the fuzzer's memory.
constexpr qint64 decodeBudget = qint64(1) << 22;

struct World {
    QGuiApplication *app;
    QString folder;
    World()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_ps_pages";
        static char *argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
        char *d = kp_make_temp_dir("fuzz-ps-");
        folder = QFile::decodeName(d ? d : "/tmp/");
        std::free(d);
    }
};

World &world()
{
    static World w;
    return w;
}

QString safeName(const QByteArray &raw)
{
    QByteArray n = raw;
    for (char &c : n)
        if (c == '/' || c == '\0')
            c = '_';
    if (n.isEmpty() || n == "." || n == "..")
        return QString();
    return QString::fromLatin1(n);
}

// Would the loader decode this content beyond the fuzzer's budget?
bool overBudget(const QByteArray &content)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize s = reader.size();
    return s.isValid() && s.width() <= PsLoader::maxSide && s.height() <= PsLoader::maxSide &&
           qint64(s.width()) * s.height() <= PsLoader::maxPixels && qint64(s.width()) * s.height() > decodeBudget;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    World &w = world();
    QDir dir(w.folder);
    for (const QString &old : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(old);

    size_t at = 0;
    if (size < 1)
        return 0;
    const size_t prefixLength = data[at++] % 16;
    if (size < at + prefixLength)
        return 0;
    const QString prefix = safeName(QByteArray(reinterpret_cast<const char *>(data + at), int(prefixLength)));
    at += prefixLength;
    if (prefix.isEmpty())
        return 0;

    int ofPrefix = 0;
    QStringList others;
    for (int files = 0; files < 16 && at < size; ++files) {
        const size_t nameLength = data[at++];
        if (size < at + nameLength + 2)
            break;
        const QString name = safeName(QByteArray(reinterpret_cast<const char *>(data + at), int(nameLength)));
        at += nameLength;
        size_t contentLength = data[at] | size_t(data[at + 1]) << 8;
        at += 2;
        if (contentLength > size - at)
            contentLength = size - at;
        const QByteArray content(reinterpret_cast<const char *>(data + at), int(contentLength));
        at += contentLength;
        if (name.isEmpty() || QFile::exists(dir.filePath(name)) || overBudget(content))
            continue;
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            continue;
        if (name.startsWith(prefix))
            ++ofPrefix;
        else
            others << name;
    }

    PsLoader loader;
    const int found = loader.loadPageFiles(w.folder, prefix);
    if (found != ofPrefix || loader.pageCount() > found)
        std::abort();
    for (const QPixmap *page : loader.pages())
        if (!page || page->isNull() || page->width() > PsLoader::maxSide || page->height() > PsLoader::maxSide)
            std::abort();
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(prefix))
            std::abort();
        others.removeOne(name);
    }
    if (!others.isEmpty())
        std::abort();
    return 0;
}
