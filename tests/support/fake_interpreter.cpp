// Stands in for the PostScript interpreter in tests. FAKE_PS_LOG names a
// file that receives the arguments, each ended by a NUL byte. The pages go
// to the -sOutputFile pattern ("%%" a percent sign, "%0Nd" the page number,
// any other "%" ends the run with 6):
// FAKE_PS_PAGES of them (default 1), numbered from FAKE_PS_FIRST (default
// 1), each -gWxH pixels (default 8 x 6) and filled with the colour
// rgb(n % 256, n / 256 % 256, 7) for page n. With -dFirstPage=a and
// -dLastPage=b only the pages a to b of those are drawn, into files
// numbered from 1 as the interpreter numbers them. FAKE_PS_MODE: "sleep"
// never ends, "crash" aborts, "fail" writes the pages and exits with 1,
// "garbage" writes bytes that are no image as its first page, "long" fails
// a run above 72 dots per inch that would draw more than 2 pages, as a
// long document at a fine resolution runs out of time.
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

QByteArray argValue(int argc, char **argv, const char *key)
{
    const size_t n = std::strlen(key);
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], key, n) == 0)
            return QByteArray(argv[i] + n);
    return QByteArray();
}

QByteArray pageName(const QByteArray &pattern, int page)
{
    QByteArray out;
    for (int i = 0; i < pattern.size(); i++) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            i++;
            continue;
        }
        int j = i + 1, width = 0;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9')
            width = width * 10 + (pattern[j++] - '0');
        if (j >= pattern.size() || pattern[j] != 'd')
            return QByteArray(); // the interpreter refuses such a pattern
        out += QByteArray::number(page).rightJustified(width, '0');
        i = j;
    }
    return out;
}

int envInt(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *log = std::getenv("FAKE_PS_LOG")) {
        FILE *f = std::fopen(log, "wb");
        if (!f)
            return 120;
        for (int i = 0; i < argc; i++)
            std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
        std::fclose(f);
    }
    const QByteArray mode = qgetenv("FAKE_PS_MODE");
    if (mode == "sleep")
        for (;;)
            pause();
    if (mode == "crash")
        std::abort();

    const QByteArray pattern = argValue(argc, argv, "-sOutputFile=");
    if (pattern.isEmpty())
        return 2;
    int w = 8, h = 6;
    const QByteArray g = argValue(argc, argv, "-g");
    if (!g.isEmpty() && std::sscanf(g.constData(), "%dx%d", &w, &h) != 2)
        return 3;
    const int first = envInt("FAKE_PS_FIRST", 1);
    const int count = envInt("FAKE_PS_PAGES", 1);
    int from = first, to = first + count - 1;
    const QByteArray firstPage = argValue(argc, argv, "-dFirstPage="), lastPage = argValue(argc, argv, "-dLastPage=");
    if (!firstPage.isEmpty() || !lastPage.isEmpty()) {
        if (firstPage.toInt() < 1 || lastPage.toInt() < firstPage.toInt())
            return 7;
        from = first + firstPage.toInt() - 1;
        to = std::min(to, first + lastPage.toInt() - 1);
    }
    double resolution = 72;
    const QByteArray r = argValue(argc, argv, "-r");
    if (!r.isEmpty() && std::sscanf(r.constData(), "%lf", &resolution) != 1)
        return 3;
    if (mode == "long" && resolution > 72 && to - from + 1 > 2)
        return 1;
    for (int n = from; n <= to; n++) {
        const QByteArray file = pageName(pattern, n - from + first);
        if (file.isEmpty())
            return 6;
        const QString name = QFile::decodeName(file);
        if (n == from && (mode == "garbage" || mode == "large")) {
            const QByteArray bytes = mode == "large" ? QByteArray(1 << 20, 'x') : QByteArray("this is no picture");
            QFile f(name);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
                return 4;
            continue;
        }
        QImage page(w, h, QImage::Format_RGB888);
        page.fill(QColor(n % 256, n / 256 % 256, 7));
        if (!page.save(name, "PNG"))
            return 5;
    }
    return mode == "fail" ? 1 : 0;
}
