// Reads arbitrary bytes as a printcap file: the queue names of its lines,
// from the text and from a file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "files/Printcap.h"
#include "kplatform.h"

namespace {

const std::string &workFile()
{
    static const std::string path = [] {
        char *d = kp_make_temp_dir("fuzz-printcap-");
        std::string s = std::string(d ? d : "/tmp/") + "printcap";
        std::free(d);
        return s;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    const QStringList names = printcapQueueNames(text);
    // At most one name per line, none spanning lines.
    if (names.size() > text.count('\n') + 1)
        std::abort();
    for (const QString &n : names)
        if (n.contains(QLatin1Char('\n')) || n.startsWith(QLatin1Char('#')))
            std::abort();

    FILE *f = std::fopen(workFile().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const QStringList fromFile = readPrintcapQueues({QString::fromStdString(workFile())});
    if (size < (1u << 20) && fromFile != names)
        std::abort();
    return 0;
}
