// Pasted text reaching the number validators. The first bytes give the
// bounds and decimals, the rest is the text (UTF-8). An Acceptable text
// must parse to a value within the bounds with at most that many decimals.
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "widgets/KanvoxValidators.h"

static int16_t int16At(const uint8_t* p)
{
    return int16_t(uint16_t(p[0]) << 8 | p[1]);
}

static void fail(const char* what, const QString& text)
{
    std::fprintf(stderr, "%s: '%s'\n", what, text.toUtf8().constData());
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const int decimals = data[0] % 8;
    int bottom = int16At(data + 1);
    int top = int16At(data + 3);
    if (data[0] & 0x80)
        bottom = bottom < 0 ? bottom : -bottom; // negative bottoms often
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 5), int(size - 5));

    {
        KanvoxIntValidator v(bottom, top, nullptr, "int validator");
        QString input = text;
        int pos = 0;
        if (v.validate(input, pos) == QValidator::Acceptable) {
            bool ok = false;
            const long x = input.trimmed().toLong(&ok, 10);
            if (!ok || x < bottom || x > top)
                fail("int validator accepted", input);
        }
    }
    {
        // Bounds with a fraction, as the print dialog's fields have.
        const double lo = bottom / 4.0, hi = top / 4.0;
        KanvoxDoubleValidator v(lo, hi, decimals, nullptr, "double validator");
        QString input = text;
        int pos = 0;
        if (v.validate(input, pos) == QValidator::Acceptable) {
            bool ok = false;
            const double x = input.toDouble(&ok);
            if (!ok || !std::isfinite(x) || x < lo || x > hi)
                fail("double validator accepted", input);
            // Rounded to the decimals it must read back the same.
            if (QString::number(x, 'f', decimals).toDouble() != x)
                fail("double validator accepted too many decimals", input);
        }
    }
    return 0;
}
