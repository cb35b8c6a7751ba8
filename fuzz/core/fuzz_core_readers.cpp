// Typed binary reads and fraction texts over arbitrary bytes.
#include "core/BinaryStreamWrapper.h"
#include "core/Geometry.h"

#include <QString>
#include <QTextStream>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

// Feeds the same bytes to the typed binary readers and then to both fraction readers, one over a
// QTextStream and one over a std::istream. A binary read that fails just ends its loop, while a
// fraction denominator of zero or less traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    {
        // The readers as a file reader uses them: counts and lengths come
        // from the data itself.
        std::istringstream is(bytes);
        BinaryIStreamWrapper r(is);
        for (int i = 0; i < 64; ++i) {
            uint64_t n = 0;
            int64_t v = 0;
            int32_t w = 0;
            std::string s;
            if (!r.readVarUInt(n) || !r.readVarInt(v) || !r.readInt32(w))
                break;
            // The modulus bounds what one round may ask for: n = 250000 asks for 50000 bytes. A
            // negative v first wraps to a large unsigned value, so the skip stays within 0 to
            // 9999.
            if (!r.readFixedString(s, n % 100000) || !r.skip(uint64_t(v) % 10000))
                break;
        }
    }
    {
        QString text = QString::fromLatin1(bytes.data(), int(std::min<size_t>(bytes.size(), 4096)));
        QTextStream ts(&text);
        Fraction f;
        for (int i = 0; i < 32 && !ts.atEnd(); ++i) {
            readFraction(ts, f);
            if (f.denominator <= 0)
                __builtin_trap();
        }
        std::istringstream is(bytes.substr(0, 4096));
        for (int i = 0; i < 32 && is.good(); ++i) {
            readFraction(is, f);
            if (f.denominator <= 0)
                __builtin_trap();
            is.get();
        }
    }
    return 0;
}
