// The icon cache folder appearing between makeIconCacheFolder's look and its
// mkdir, as when another process starts at the same moment. mkdir is
// interposed here so that the other process's folder appears right before
// the library's own mkdir of it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "kiconio.h"
#include "kiconio_env.h"

namespace {

std::string racedPath; // the folder another process makes first; empty: none
mode_t racedMode = 0700;

// The number of the sub-folders 00 to ff that are there.
int subFolders(const std::string &cache)
{
    int n = 0;
    for (int i = 0; i < 256; i++) {
        char name[8];
        snprintf(name, sizeof name, "/%02x", i);
        struct stat st;
        n += stat((cache + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return n;
}

} // namespace

extern "C" int mkdir(const char *path, mode_t mode)
{
    using Mkdir = int (*)(const char *, mode_t);
    static Mkdir real = reinterpret_cast<Mkdir>(dlsym(RTLD_NEXT, "mkdir"));
    if (!racedPath.empty() && racedPath == path) {
        racedPath.clear();
        if (real(path, racedMode) == 0)
            chmod(path, racedMode); // as asked, whatever the umask
    }
    return real(path, mode);
}

TEST(CacheFolderRace, FolderMadeByAnotherStartIsTakenWhenPrivate)
{
    struct Case {
        mode_t mode;
        int enabled;
    } cases[] = {{0700, 1}, {0755, 0}, {0770, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        FreshDataHome home;
        racedPath = home.cache();
        racedMode = c.mode;
        testing::internal::CaptureStderr();
        BrowseIO *ctx = browseIO_new();
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ctx);
        EXPECT_TRUE(racedPath.empty()); // the library did try to make it
        EXPECT_EQ(ctx->cacheEnabled, c.enabled);
        if (c.enabled) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(subFolders(home.cache()), 256);
        } else {
            EXPECT_NE(err.find("iolib image icon dir creation"), std::string::npos);
        }
        browseIO_delete(ctx);
    }
}

TEST(CacheFolderRace, SimultaneousFirstStartsAllGetTheCache)
{
    FreshDataHome home;
    int withCache = runAtOnce(50, [](int) {
        BrowseIO *ctx = browseIO_new();
        return ctx && ctx->cacheEnabled == 1;
    });
    EXPECT_EQ(withCache, 50);
    EXPECT_EQ(subFolders(home.cache()), 256);
}
