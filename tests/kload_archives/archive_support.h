// Shared by the tests of the loaders that reach their picture through an
// archive, an embedded file or an outside program.
#pragma once

#include "fx_archives.h"
#include "kload.h"
#include "load_harness.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace archivetest {

using fixtures::Bytes;
using testsupport::TempDir;

// The thread's temporary folder and commands, cleared again at the end.
struct Env {
    TempDir tmp;
    explicit Env(const char *unzip = "unzip", const char *converter = nullptr)
    {
        llibSetTmpDir(tmp.path().c_str());
        llibSetUnzipCommand(unzip);
        llibSetVectorPreviewCommand(converter);
    }
    ~Env()
    {
        llibSetTmpDir(nullptr);
        llibSetUnzipCommand(nullptr);
        llibSetVectorPreviewCommand(nullptr);
    }
};

// Every file and folder below dir, counted.
inline int entriesBelow(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return -1;
    int n = 0;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        n++;
        struct stat st;
        std::string p = dir + "/" + name;
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            n += entriesBelow(p);
    }
    closedir(d);
    return n;
}

inline bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The arguments fake_tool logged (argv[0] first); empty when it never ran.
inline std::vector<std::string> loggedArgs(const std::string &log)
{
    std::vector<unsigned char> b = testsupport::readFile(log);
    std::vector<std::string> out;
    std::string cur;
    for (unsigned char c : b) {
        if (c == 0) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += char(c);
        }
    }
    return out;
}

// Writes bytes under name in dir and returns the path.
inline std::string put(const TempDir &dir, const std::string &name, const Bytes &bytes)
{
    std::string p = dir.file(name);
    EXPECT_TRUE(testsupport::writeFile(p, bytes));
    return p;
}

inline int rowBytes(unsigned char type, int width)
{
    return type == KLOAD_TYPE_BILEVEL ? (width + 7) / 8 : type == KLOAD_TYPE_CMAP ? width : type == KLOAD_TYPE_RGB ? 3 * width : 4 * width;
}

// Runs a loader's first callback only, so that a test can look between the callbacks.
struct Step {
    int status = -1;
    unsigned char type = 2;
    int width = 0, height = 0, xres = -1, yres = -1, mulX = -1, mulY = -1;
    unsigned char cmap[768];
    char description[500];
    unsigned char bottomUp = 9, firstPart = 9;
    Step(int loader, const std::string &path, int mode)
    {
        std::memset(cmap, 0xAB, sizeof cmap);
        std::memset(description, 'x', sizeof description);
        returnLoaderFunctions(loader, path.c_str());
        status = getTryLoad()(path.c_str(), &type, &width, &height, &xres, &yres, &mulX, &mulY, cmap, description,
                              &bottomUp, &firstPart, mode);
    }
};

} // namespace archivetest
