// Helpers shared by the test programs.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return m_path; } // ends with '/'
    std::string file(const std::string &name) const { return m_path + name; }

private:
    std::string m_path;
};

std::vector<unsigned char> readFile(const std::string &path);
bool writeFile(const std::string &path, const std::vector<unsigned char> &data);
bool writeFile(const std::string &path, const std::string &text);

// Source folder of the project (for data files kept beside the tests).
std::string sourceDir();

} // namespace testsupport
