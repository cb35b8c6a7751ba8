/*
 * Gives tests scratch folders tied to an object's life, whole-file binary reads and writes, and
 * the project's source folder.
 */
#include "testsupport.h"


#include "kplatform.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
    char *p = kp_make_temp_dir("test-");
    // Throwing here means the destructor never runs, so no removal is tried with an empty path.
    if (!p)
        throw std::runtime_error("cannot make a temporary folder");
    m_path = p;
    free(p);
}

TempDir::~TempDir()
{
    kp_remove_tree(m_path.c_str());
}

std::vector<unsigned char> readFile(const std::string &path)
{
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string &path, const std::vector<unsigned char> &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return bool(out);
}

bool writeFile(const std::string &path, const std::string &text)
{
    // Goes through the binary overload, so newlines are written unchanged.
    return writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

std::string sourceDir()
{
    const char *s = std::getenv("DESSINOVA_SOURCE_DIR");
    // When the variable is unset, paths resolve against the current directory.
    return s ? s : ".";
}

} // namespace testsupport
