#include "testsupport.h"

#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    return writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

std::string sourceDir()
{
    const char *s = std::getenv("DESSINOVA_SOURCE_DIR");
    return s ? s : ".";
}

namespace {

uid_t g_ordinaryUid = 65534;

int handOver(const char *path, const struct stat *, int, struct FTW *)
{
    return lchown(path, g_ordinaryUid, g_ordinaryUid) == 0 ? 0 : 1;
}

} // namespace

int runAsOrdinaryUser(const std::string &tree, const std::function<int()> &fn)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (geteuid() == 0 && nftw(tree.c_str(), handOver, 16, FTW_PHYS) != 0)
            _exit(255);
        // The tree's parents may be private to the caller: work from inside.
        if (chdir(tree.c_str()) != 0)
            _exit(255);
        if (geteuid() == 0 && (setgid(g_ordinaryUid) != 0 || setuid(g_ordinaryUid) != 0))
            _exit(255);
        _exit(fn() & 0xff);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace testsupport
