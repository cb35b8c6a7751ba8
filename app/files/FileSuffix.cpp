/*
 * Reads, completes and replaces the suffix of an image path, with one shared search for the dot
 * that starts it.
 */
#include "files/FileSuffix.h"

#include "image/MaskUtils.h"

#include <QFile>

namespace {

const char* const knownImageSuffixes[] = {"gif", "png", "bmp", "tif", "tiff", "jpg", "jpeg", "webp"};

// Index of the suffix's "." in path, or -1.
int suffixDot(const QString& path)
{
    const int slash = path.lastIndexOf('/');
    const int dot = path.lastIndexOf('.');
    // For "a.b/c" the dot is at 1 and the slash at 3, giving -1; without a slash, a dot at 0 still
    // counts.
    return dot > slash ? dot : -1;
}

}  // namespace

QString suffixOf(const QString& path)
{
    const int dot = suffixDot(path);
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

QString suffixOf(const char* path)
{
    return path ? suffixOf(QFile::decodeName(path)) : QString();
}

bool ensureImageSuffix(QString& path)
{
    const QString s = suffixOf(path);
    if (suffixDot(path) >= 0)
        for (const char* known : knownImageSuffixes)
            if (s == QLatin1String(known))
                return false;
    // An unknown suffix is kept, so "a.txt" becomes "a.txt.png".
    if (!isBrushFilePath(path))
        path += QLatin1String(".png");
    return true;
}

void replaceSuffix(QString& path, const QString& suffix)
{
    const int dot = suffixDot(path);
    if (dot >= 0)
        path = path.left(dot + 1) + suffix;
}
