/*
 * Points the configuration at a chosen interpreter and reads back the arguments it logged, with
 * small file helpers beside them. Call useInterpreter before the code that starts the interpreter.
 */
#include "ps_test_util.h"

#include "core/ConfigFile.h"
#include "testsupport.h"

#include <QString>

#include <sys/stat.h>

namespace pstest {

void useInterpreter(const std::string &program)
{
    static testsupport::TempDir dir;
    // Defaults go first, so that the one line read from the file is applied over them.
    setConfigDefaults();
    testsupport::writeFile(dir.file("settings"), "#GHOSTSCRIPT_COMMAND=" + program + "\n");
    readConfigFile(QString::fromStdString(dir.file("settings")));
}

std::vector<std::string> readArgs(const std::string &logPath)
{
    std::vector<std::string> args;
    const std::vector<unsigned char> bytes = testsupport::readFile(logPath);
    std::string cur;
    for (unsigned char c : bytes) {
        // A NUL closes an argument, so an empty argument is kept as an empty string, while bytes
        // after the last NUL are dropped.
        if (c == 0) {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += char(c);
        }
    }
    return args;
}

bool writeText(const std::string &path, const std::string &text)
{
    return testsupport::writeFile(path, text);
}

bool exists(const std::string &path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

} // namespace pstest
