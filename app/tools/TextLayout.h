// Line splitting, alignment and mask sizing of the text tool, apart from
// any widget so that pasted text can be checked on its own.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

// The largest glyph mask the tool asks for (bytes): QImage stops at 2 GiB.
constexpr int64_t kMaxTextMaskBytes = INT32_MAX;

// Each line of text with one space added before and one after; a text
// without line feeds (also an empty one) gives one line.
QStringList splitTextLines(const QString &text);
// Tab to carriage return, space, U+0085, U+00A0 and the other spaces above 127.
bool isTextWhiteSpace(QChar c);
// The maximal runs of characters that are not white space.
QStringList justifyWords(const QString &line);
// Start of each word so that the first starts at 0 and the last ends at
// maxW: the k-th gets k * free / (n - 1) plus the advances before it.
QVector<int> justifiedWordStarts(const QVector<int> &advances, int maxW);
// Start of a line of width lineW: right 2 and centre 132 align in maxW,
// anything else (left, 0, justify handled apart) starts at 0.
int alignedLineX(int alignment, int maxW, int lineW);
// ceil(maxW * s) x ceil((sumH + descent) * s); false when either side is
// not positive, does not fit an int or the 1-bit image passes the limit.
bool textMaskSize(int maxW, int64_t sumH, int descent, double s, QSize &out);
