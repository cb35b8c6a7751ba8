// Start-up over outside input: the bytes become the configuration file, the
// message file and the command line (three parts split at "\0\0", the
// arguments at "\0"), which then decide the style sheet, the language and
// the file to open.
#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "mainwindow/StartUp.h"

#include "kplatform.h"

#include <QCoreApplication>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Takes one input through the start-up steps in order: defaults, configuration, style sheet,
// language, messages, command line. The configuration is read before the style sheet and the
// message file's name are asked for, since it can decide both. One folder and one application
// object serve all inputs, and the two files are overwritten each time.
QString folder()
{
    static QString path = [] {
        char* dir = kp_make_temp_dir("fuzzstart");
        QString p = dir ? QString::fromLocal8Bit(dir) : QStringLiteral("/tmp/");
        std::free(dir);
        return p;
    }();
    return path;
}

QString writeFile(const char* name, const std::string& bytes)
{
    // The path is returned even when the file could not be opened.
    const QString path = folder() + QLatin1String(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes.data(), qint64(bytes.size()));
    return path;
}

std::vector<std::string> split(const std::string& s, const std::string& sep, size_t most)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // At most most - 1 cuts are made; the last part keeps the rest, separators included. With most
    // 3, four pieces come back as two and an uncut remainder.
    while (parts.size() + 1 < most) {
        const size_t at = s.find(sep, start);
        if (at == std::string::npos)
            break;
        parts.push_back(s.substr(start, at - start));
        start = at + sep.size();
    }
    parts.push_back(s.substr(start));
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_startup";
    static char* argv0[] = {name, nullptr};
    static QCoreApplication app(argc, argv0);

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The explicit length matters: without it the string would end at its first zero byte and be
    // empty.
    std::vector<std::string> parts = split(bytes, std::string("\0\0", 2), 3);
    // Missing parts become empty strings.
    parts.resize(3);

    // Resets what the previous input configured.
    setConfigDefaults();
    readConfigFile(writeFile("selvik", parts[0]));
    const QString sheet = baseStyleSheet() +
                          sizeStyleSheet(getFontNormalPt(), getIconZoom(), 96, 96, getFontSmallPt());
    if (sheet.isEmpty())
        __builtin_trap();

    const QString code = languageCodeOf(getMessagesFile());
    if (code.contains(QLatin1Char('.')))
        __builtin_trap();
    MessageCatalog::filePath(code); // a code of another form falls back to "eng"
    MessageCatalog::clear();
    MessageCatalog::loadFile(writeFile("messages", parts[1]));
    (void)isRightToLeft();
    for (int n = 0; n < MessageCatalog::count; n += 97)
        (void)getMessage(n);

    std::vector<std::string> args = split(parts[2], std::string("\0", 1), 64);
    std::vector<char*> argv{name};
    // The pointers lead into args, which must stay unchanged while argv is in use.
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const QString file = commandLineFile(int(argv.size() - 1), argv.data());
    // For two arguments argv holds name, both arguments and nullptr, so size() - 2 is index 2, the
    // last argument.
    if (!file.isEmpty() && file != QString::fromLocal8Bit(argv[argv.size() - 2]))
        __builtin_trap();
    // Every argument but the one opened is named.
    const int notOpened = int(commandLineNotOpened(int(argv.size() - 1), argv.data()).size());
    // With two arguments, one is left over if a file was opened, else two.
    if (notOpened != int(args.size()) - (file.isEmpty() ? 0 : 1))
        __builtin_trap();
    return 0;
}
