/*
 * Independent helpers for path text, size formatting, debug output, raw copies and two platform
 * queries. They share no state and can be called in any order.
 */
#include "core/Utilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kplatform.h"

QString lastPathComponent(const QString& path)
{
    // Keeping empty parts means the list always has an element, so last() is valid even for an
    // empty path. A path ending in the separator gives an empty name.
    return path.split(QDir::separator(), Qt::KeepEmptyParts).last();
}

QString parentPath(const QString& path)
{
    QStringList parts = path.split(QDir::separator(), Qt::KeepEmptyParts);
    parts.removeLast();
    return parts.join(QDir::separator());
}

QString formatByteSize(int bytes)
{
    static const struct {
        int64_t unit;
        char letter;
    } units[] = {{1000000000, 'G'}, {1000000, 'M'}, {1000, 'k'}};
    for (const auto& u : units) {
        if (bytes >= u.unit) {
            // Rounds to thousandths of the unit: 1234567 bytes gives (1234567 + 500) / 1000 =
            // 1235, printed as 1.235M. For k the added half is 2000-fold too small and becomes 0,
            // so 1500 prints exactly as 1.500k.
            int64_t m = (int64_t(bytes) + u.unit / 2000) / (u.unit / 1000);
            return QStringLiteral("%1.%2%3")
                .arg(m / 1000)
                .arg(int(m % 1000), 3, 10, QLatin1Char('0'))
                .arg(QLatin1Char(u.letter));
        }
    }
    return QString::number(bytes) + QLatin1Char('B');
}

void debugPrintPixmap(const QImage& image, const char* label)
{
    QVector<QRgb> table = image.colorTable();
    unsigned c0 = table.size() > 0 ? table[0] : 0;
    unsigned c1 = table.size() > 1 ? table[1] : 0;
    std::printf("debugPrintPixmap: %s: width = %d, height = %d, colorCount = %d, color0 = %u, color1 = %u:\n",
                label ? label : "", image.width(), image.height(), image.colorCount(), c0, c1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            std::putchar(image.pixelIndex(x, y) != 0 ? 'X' : '.');
        std::putchar('\n');
    }
    std::fflush(stdout);
}

std::ostream& operator<<(std::ostream& os, __int128 value)
{
    if (value == 0)
        return os << '0';
    // Negating after the cast to unsigned keeps the most negative value from overflowing.
    unsigned __int128 magnitude = value < 0 ? -(unsigned __int128)value : (unsigned __int128)value;
    // A magnitude of at most 2^127 has 39 digits; they are collected lowest first and printed
    // backwards.
    char digits[48];
    int n = 0;
    while (magnitude) {
        digits[n++] = char('0' + int(magnitude % 10));
        magnitude /= 10;
    }
    if (value < 0)
        os << '-';
    while (n)
        os << digits[--n];
    return os;
}

QString shortPathName(const QString& path)
{
    // Fails like the system call for a path that does not exist.
    QByteArray local = QFile::encodeName(path);
    if (local.isEmpty() || !QFileInfo::exists(path))
        return QString();
    char* shortName = kp_short_path_name(local.constData());
    if (!shortName)
        return QString();
    QString result = QFile::decodeName(shortName);
    // The returned buffer belongs to this function, so it is freed once decoded.
    std::free(shortName);
    return result;
}

void copyBytes(void* dst, const void* src, size_t n)
{
    // memcpy must not get null pointers even for zero bytes, so an empty copy skips it.
    if (n)
        std::memcpy(dst, src, n);
}

bool isAnsiCodePageUtf8()
{
    return kp_codepage_is_utf8();
}
