// Pasted text through the text tool's line split, justify split and glyph
// mask sizing. Byte 0 picks the alignment, byte 1 the glyph width, byte 2
// the scale; the rest is the text as UTF-8.
#include "tools/TextLayout.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_text_layout: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Three bytes of settings are needed; the text itself may be empty.
    if (size < 3)
        return 0;
    const int alignments[5] = {0, 1, 2, 8, 132};
    const int alignment = alignments[data[0] % 5];
    const int glyphW = 1 + data[1] % 1024;
    // The top bit gives 16, otherwise the low three bits give 1 down to 1/8: a byte of 3 gives
    // 0.25.
    const double scale = (data[2] & 0x80) ? 16.0 : 1.0 / (1 + (data[2] & 7));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 3), int(size - 3));

    const QStringList lines = splitTextLines(text);
    // Each newline adds a line, so empty text still counts as one.
    if (lines.size() != text.count(QLatin1Char('\n')) + 1)
        fail("line count");
    int64_t maxW = 0, sumH = 0;
    for (const QString &line : lines) {
        // The length test comes first, so front and back are two different characters of a line
        // that is not empty.
        if (line.size() < 2 || line.front() != QLatin1Char(' ') || line.back() != QLatin1Char(' '))
            fail("line without its two spaces");
        maxW = std::max<int64_t>(maxW, int64_t(line.size()) * glyphW + 2);
        sumH += glyphW + glyphW / 4;
    }
    // Widths are summed in 64 bits and capped here, because the layout calls take int.
    const int width = int(std::min<int64_t>(maxW, INT32_MAX));
    for (const QString &line : lines) {
        const QStringList words = justifyWords(line);
        QVector<int> advances;
        for (const QString &w : words) {
            if (w.isEmpty())
                fail("empty word");
            for (QChar c : w)
                if (isTextWhiteSpace(c))
                    fail("white space in a word");
            advances << int(std::min<int64_t>(int64_t(w.size()) * glyphW, INT32_MAX));
        }
        const QVector<int> starts = justifiedWordStarts(advances, width);
        if (starts.size() != advances.size() || (!starts.isEmpty() && starts[0] != 0))
            fail("justified starts");
        // A lone word just starts at 0. With more, the last must end at the full width, unless its
        // start was limited to the int range.
        if (starts.size() >= 2 && int64_t(starts.back()) + advances.back() != width &&
            starts.back() != INT32_MAX && starts.back() != INT32_MIN)
            fail("last word does not end at the line end");
        // The line's width is capped at the text's, so a start from 0 to width can always be met.
        const int x = alignedLineX(alignment, width, int(std::min<int64_t>(int64_t(line.size()) * glyphW, width)));
        if (x < 0 || x > width)
            fail("line start outside the text");
    }
    QSize mask;
    if (textMaskSize(width, sumH, glyphW / 4, scale, mask)) {
        // One bit per pixel with rows rounded up to 32 bits: a width of 33 takes 8 bytes a row. A
        // refused size is not checked.
        const int64_t bytes = ((int64_t(mask.width()) + 31) / 32) * 4 * mask.height();
        if (mask.width() < 1 || mask.height() < 1 || bytes > kMaxTextMaskBytes)
            fail("mask past the limit");
    }
    return 0;
}
