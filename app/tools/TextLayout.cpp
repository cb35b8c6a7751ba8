/*
 * Turns a string into padded lines, words, pixel positions and a mask size, without keeping state
 * between calls. justifyWords breaks a line wherever isTextWhiteSpace says so, so the padding from
 * splitTextLines never ends up in a word. The advances of those words, in the same order, are what
 * justifiedWordStarts spreads over the width.
 */
#include "tools/TextLayout.h"

#include <climits>
#include <cmath>

QStringList splitTextLines(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('\n'));
    QStringList lines;
    lines.reserve(parts.size());
    for (const QString &p : parts)
        lines << QLatin1Char(' ') + p + QLatin1Char(' ');
    return lines;
}

bool isTextWhiteSpace(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= 9 && u <= 13) || u == 32 || u == 133 || u == 160)
        return true;
    return u > 127 && c.isSpace();
}

QStringList justifyWords(const QString &line)
{
    QStringList words;
    int start = -1;
    // Runs one step past the end so that a word touching the end is closed too; testing i first
    // keeps line[size] from being read.
    for (int i = 0; i <= line.size(); ++i) {
        const bool space = i == line.size() || isTextWhiteSpace(line[i]);
        if (!space && start < 0)
            start = i;
        else if (space && start >= 0) {
            words << line.mid(start, i - start);
            start = -1;
        }
    }
    return words;
}

QVector<int> justifiedWordStarts(const QVector<int> &advances, int maxW)
{
    QVector<int> starts;
    const int n = advances.size();
    if (n == 0)
        return starts;
    int64_t total = 0;
    for (int a : advances)
        total += a;
    const int64_t freeSpace = int64_t(maxW) - total;
    int64_t before = 0;
    for (int k = 0; k < n; ++k) {
        int64_t x = 0;
        // Advances 30, 20 and 10 in a width of 100 leave 40 free, so the starts are 0, 50 and 90.
        // A single word never reaches this division by n - 1.
        if (k > 0)
            x = (int64_t(k) * freeSpace) / (n - 1) + before;
        starts << int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, x)));
        before += advances[k];
    }
    return starts;
}

int alignedLineX(int alignment, int maxW, int lineW)
{
    if (alignment == 2)
        return maxW - lineW;
    if (alignment == 132)
        return (maxW - lineW) / 2;
    return 0;
}

bool textMaskSize(int maxW, int64_t sumH, int descent, double s, QSize &out)
{
    const double w = std::ceil(double(maxW) * s);
    const double h = std::ceil(double(sumH + descent) * s);
    // Written as negations so that NaN is rejected too.
    if (!(w >= 1) || !(h >= 1) || w > INT_MAX || h > INT_MAX)
        return false;
    // Rows are padded to 32 bits: 33 pixels take 8 bytes.
    const int64_t bytesPerLine = ((int64_t(w) + 31) / 32) * 4;
    if (double(bytesPerLine) * h > double(kMaxTextMaskBytes))
        return false;
    out = QSize(int(w), int(h));
    return true;
}
