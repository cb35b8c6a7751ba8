// Suffixes of image file paths. Only the file name after the last folder
// separator counts: a "." in a folder name is not a suffix.
#pragma once

#include <QString>

// The suffix in lower case, or an empty text.
QString suffixOf(const char* path);
QString suffixOf(const QString& path);
// False when the path already has a known image suffix; otherwise appends
// ".png" (brush files stay as they are) and gives true.
bool ensureImageSuffix(QString& path);
// Replaces the suffix; a file name without "." stays unchanged.
void replaceSuffix(QString& path, const QString& suffix);
