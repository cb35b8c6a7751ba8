// Small shared helpers.
#ifndef DSN_CORE_UTILITIES_H
#define DSN_CORE_UTILITIES_H

#include <QString>

#include <cstddef>
#include <ostream>

// Declares unrelated helpers for paths, sizes, debug printing, 128-bit output and byte copies;
// QImage is only named here, so includers need not pull in its header.
class QImage;

QString lastPathComponent(const QString& path);
QString parentPath(const QString& path);
QString formatByteSize(int bytes);
void debugPrintPixmap(const QImage& image, const char* label);
std::ostream& operator<<(std::ostream& os, __int128 value);
QString shortPathName(const QString& path);
void copyBytes(void* dst, const void* src, size_t n);
bool isAnsiCodePageUtf8();

#endif
