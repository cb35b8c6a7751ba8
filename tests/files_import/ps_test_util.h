// Shared by the rasteriser tests: settings and the interpreter's record.
#pragma once

#include <string>
#include <vector>

namespace pstest {

// GHOSTSCRIPT_COMMAND becomes program (the default settings otherwise).
void useInterpreter(const std::string &program);
// The NUL-ended arguments a run recorded; empty when none ran.
std::vector<std::string> readArgs(const std::string &logPath);
// A file of text; true when written.
bool writeText(const std::string &path, const std::string &text);
bool exists(const std::string &path);

} // namespace pstest
