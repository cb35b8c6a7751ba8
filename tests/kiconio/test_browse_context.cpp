/*
 * Checks the browse context: how its cache folder is made or refused, how a browse path is split
 * into folder and file, and how settings and progress functions are kept. Each test first points
 * the data folder at a fresh one, since creating a context makes the cache below it. Tests that
 * depend on the default context run in a new thread, because that context belongs to the thread
 * and would otherwise carry settings over from earlier tests. The last test covers the job records
 * and the image records.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "kiconio.h"
#include "kiconio_env.h"
#include "testsupport.h"

namespace {

struct ContextDeleter {
    void operator()(BrowseIO *c) const { browseIO_delete(c); }
};
using Context = std::unique_ptr<BrowseIO, ContextDeleter>;

// stat follows links, so a link to a folder counts as one, while a dangling link or a missing path
// gives false.
bool isFolder(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string sub(const std::string &cache, int i)
{
    // Two lower-case hex digits: 3 gives "/03" and 0x80 gives "/80".
    char name[8];
    snprintf(name, sizeof name, "/%02x", i);
    return cache + name;
}

} // namespace

TEST(BrowseContext, FreshCacheFolderHasAllSubFoldersPrivate)
{
    FreshDataHome home;
    Context ctx(browseIO_new());
    ASSERT_TRUE(ctx);
    EXPECT_EQ(std::string(browseIO_getImageIconPath(ctx.get())), home.cache());
    EXPECT_EQ(ctx->cacheEnabled, 1);
    EXPECT_EQ(*browseIO_getIconCacheDays(ctx.get()), 0);
    EXPECT_EQ(ctx->loaderCount, 78);
    for (int i = 0; i < 256; i++) {
        struct stat st;
        ASSERT_EQ(stat(sub(home.cache(), i).c_str(), &st), 0) << i;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << i;
    }
    struct stat st;
    ASSERT_EQ(stat(home.cache().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(BrowseContext, MissingDataFolderIsMade)
{
    FreshDataHome home;
    // Neither x nor y exists, so the parents have to be made as well. The variable is set after
    // home is built, and home's destructor still unsets it.
    std::string deeper = home.path() + "/x/y";
    setenv("XDG_DATA_HOME", deeper.c_str(), 1);
    Context ctx(browseIO_new());
    EXPECT_EQ(ctx->cacheEnabled, 1);
    EXPECT_TRUE(isFolder(deeper + "/.kiconsI/ff"));
}

TEST(BrowseContext, CachePathThatIsAFile)
{
    FreshDataHome home;
    ASSERT_TRUE(testsupport::writeFile(home.cache(), std::string("x")));
    // The capture has to surround browseIO_new, which prints while it makes the context. This
    // message goes to standard output; the failures of mkdir tested further down go to standard
    // error.
    testing::internal::CaptureStdout();
    Context ctx(browseIO_new());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error: " + home.cache() + " exists, but is not a directory!\n");
    EXPECT_EQ(ctx->cacheEnabled, 0);
    EXPECT_FALSE(isFolder(sub(home.cache(), 0)));
}

TEST(BrowseContext, PartialCacheIsCompletedUpToFirstExisting)
{
    FreshDataHome home;
    ASSERT_EQ(mkdir(home.cache().c_str(), 0700), 0);
    // Sub-folders are made in rising order until one is found to exist: 00 to 7f are new, 80 ends
    // the work, and 81 to ff stay absent. The cache counts as enabled all the same.
    ASSERT_EQ(mkdir(sub(home.cache(), 0x80).c_str(), 0700), 0);
    Context ctx(browseIO_new());
    EXPECT_EQ(ctx->cacheEnabled, 1);
    for (int i = 0; i <= 0x80; i++)
        EXPECT_TRUE(isFolder(sub(home.cache(), i))) << i;
    for (int i = 0x81; i < 256; i++)
        EXPECT_FALSE(isFolder(sub(home.cache(), i))) << i;
}

TEST(BrowseContext, SubFolderThatIsAFileDisablesTheCache)
{
    FreshDataHome home;
    ASSERT_EQ(mkdir(home.cache().c_str(), 0700), 0);
    // The file stands where sub-folder 03 belongs, so 02 is made before the failure and 04 is not
    // reached.
    ASSERT_TRUE(testsupport::writeFile(sub(home.cache(), 3), std::string("x")));
    testing::internal::CaptureStderr();
    Context ctx(browseIO_new());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx->cacheEnabled, 0);
    EXPECT_NE(err.find("iolib image icon subdir creation"), std::string::npos);
    EXPECT_TRUE(isFolder(sub(home.cache(), 2)));
    EXPECT_FALSE(isFolder(sub(home.cache(), 4)));
}

TEST(BrowseContext, DanglingLinkAtTheCachePathIsNotTaken)
{
    // The name is there (mkdir says it exists) but it is no folder of the user's.
    FreshDataHome home;
    std::string target = home.path() + "/elsewhere";
    // mkdir does not follow a link in the last part of a path: it fails with EEXIST even though
    // the target is missing. The check at the end makes sure that no folder appeared at the target
    // either.
    ASSERT_EQ(symlink(target.c_str(), home.cache().c_str()), 0);
    testing::internal::CaptureStderr();
    Context ctx(browseIO_new());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx->cacheEnabled, 0);
    EXPECT_NE(err.find("iolib image icon dir creation"), std::string::npos);
    EXPECT_FALSE(isFolder(target));
}

TEST(BrowseContext, BrowsePath)
{
    FreshDataHome home;
    testsupport::TempDir dir;
    std::string d = dir.path().substr(0, dir.path().size() - 1);
    ASSERT_EQ(mkdir((d + "/a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((d + "/a/b").c_str(), 0700), 0);
    ASSERT_TRUE(testsupport::writeFile(d + "/a/b/c.png", std::string("data")));
    ASSERT_TRUE(testsupport::writeFile(d + "/a/b/x\\y.png", std::string("data")));
    // Only the folder a exists; the eleven levels n1 to n11 below it do not.
    std::string eleven = d + "/a";
    for (int i = 1; i <= 11; i++)
        eleven += "/n" + std::to_string(i);

    // An existing file is kept as the browse file. A folder or a missing name gives the folder
    // that was reached, with "bla" as the file name in it.
    struct Case {
        std::string path, browsePath, browseFile;
    } cases[] = {
        {d + "/a/b/c.png", d + "/a/b", d + "/a/b/c.png"},
        {d + "/a/b", d + "/a/b", d + "/a/b/bla"},
        {d + "/a/b/", d + "/a/b", d + "/a/b/bla"},
        {d + "/a/b/gone.png", d + "/a/b", d + "/a/b/bla"},
        // a backslash is part of the name
        {d + "/a/b/x\\y.png", d + "/a/b", d + "/a/b/x\\y.png"},
        // ten climbs from .../n11 end at .../n1, which does not exist either
        {eleven, d + "/a/n1", d + "/a/n1/bla"},
    };
    // One context serves all the cases, so each also shows that nothing is left over from the path
    // before it.
    Context ctx(browseIO_new());
    for (const Case &c : cases) {
        EXPECT_EQ(browseIO_setBrowsePath(ctx.get(), c.path.c_str()), ctx.get());
        EXPECT_EQ(std::string(browseIO_getImageBrowsePath(ctx.get())), c.browsePath) << c.path;
        EXPECT_EQ(std::string(browseIO_getImageBrowseFile(ctx.get())), c.browseFile) << c.path;
    }

    // A path that does not fit is refused whole.
    browseIO_setBrowsePath(ctx.get(), (d + "/a/b").c_str());
    // The last name alone has KICONIO_TEXT_MAX characters, so the whole path is longer than that.
    // The folder and file set just before must both survive.
    std::string tooLong = d + "/" + std::string(KICONIO_TEXT_MAX, 'z');
    browseIO_setBrowsePath(ctx.get(), tooLong.c_str());
    EXPECT_EQ(std::string(browseIO_getImageBrowsePath(ctx.get())), d + "/a/b");
    EXPECT_EQ(std::string(browseIO_getImageBrowseFile(ctx.get())), d + "/a/b/bla");
}

TEST(BrowseContext, IconSizeFromTheThreadDefault)
{
    FreshDataHome home;
    // No getter is expected to answer -1, so a value that the thread did not fill in fails its
    // check.
    int fresh = -1, inherited = -1, low = -1, high = -1;
    // A new thread has no default context yet.
    std::thread([&] {
        Context a(browseIO_new());
        fresh = browseIO_getImageIconSize(a.get());
        // This sets the thread's default context, not a. Only b, made afterwards, takes the 64
        // over.
        setImageIconSize(64);
        Context b(browseIO_new());
        inherited = browseIO_getImageIconSize(b.get());
        // The setter answers the context, which allows the nesting. Sizes are held to 1 to 255, so
        // 0 becomes 1 and 300 becomes 255.
        low = browseIO_getImageIconSize(browseIO_setImageIconSize(b.get(), 0));
        high = browseIO_getImageIconSize(browseIO_setImageIconSize(b.get(), 300));
    }).join();
    EXPECT_EQ(fresh, 0);
    EXPECT_EQ(inherited, 64);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 255);
}

namespace {
// Counted in globals because the plain form has no user pointer through which to reach a counter.
int plainCalls, userCalls;
int plainProgress(int count)
{
    plainCalls++;
    return count > 5;
}
int userProgress(int count, void *user)
{
    userCalls++;
    return count + *static_cast<int *>(user);
}
} // namespace

TEST(BrowseContext, ProgressForms)
{
    FreshDataHome home;
    plainCalls = userCalls = 0; // an earlier run's calls
    std::thread([] {
        BrowseIO *ctx = initBrowseIO();
        EXPECT_FALSE(hasBrowseIconProgress(ctx));
        // With no function registered the call answers its last argument, here -7.
        EXPECT_EQ(callBrowseIconProgress(ctx, 3, -7), -7);

        int add = 100;
        EXPECT_EQ(registerBrowseIconProgressWithUserData(userProgress, &add), ctx);
        EXPECT_TRUE(hasBrowseIconProgress(ctx));
        EXPECT_EQ(callBrowseIconProgress(ctx, 3, 0), 103);

        // The plain form wins and keeps the user pointer.
        registerBrowseIconProgress(plainProgress);
        // 6 is above 5, so the plain form answers 1. The user form would have answered 106, so the
        // result tells which one ran.
        EXPECT_EQ(callBrowseIconProgress(ctx, 6, 0), 1);
        EXPECT_EQ(ctx->progressUserData, &add);
        EXPECT_EQ(ctx->progressWithUserData, nullptr);

        browseIO_registerBrowseIconProgress(ctx, userProgress, &add);
        EXPECT_EQ(ctx->progress, nullptr);
        EXPECT_EQ(callBrowseIconProgress(ctx, 1, 0), 101);
    }).join();
    // The plain form ran for the count 6 only, the user form for the counts 3 and 1.
    EXPECT_EQ(plainCalls, 1);
    EXPECT_EQ(userCalls, 2);
}

TEST(BrowseContext, DefaultSettersAndGettersPerThread)
{
    FreshDataHome home;
    std::thread([&] {
        setImageBrowseDebug(1);
        setImageBrowseDebugOtherFiles(1);
        setImageBrowseIncludeSubDir(1);
        *getIconCacheDays() = 30;
        // Acts on the same default context as the setters above, which is why all their values can
        // be read from ctx.
        BrowseIO *ctx = setBrowsePath(home.path().c_str());
        EXPECT_EQ(ctx, initBrowseIO());
        EXPECT_EQ(ctx->debug, 1);
        EXPECT_EQ(ctx->debugOtherFiles, 1);
        EXPECT_EQ(ctx->includeSubDirs, 1);
        EXPECT_EQ(ctx->iconCacheDays, 30);
        EXPECT_EQ(std::string(getImageBrowsePath()), home.path());
        EXPECT_EQ(std::string(getImageBrowseFile()), home.path() + "/bla");
        EXPECT_EQ(std::string(getImageIconPath()), home.cache());
    }).join();
    // A second thread starts from zeros, so nothing set in the first one has leaked into it.
    std::thread([] {
        EXPECT_EQ(initBrowseIO()->debug, 0);
        EXPECT_EQ(*getIconCacheDays(), 0);
    }).join();
}

TEST(BrowseRecords, JobsBindAndFreeImageI)
{
    FreshDataHome home;
    Context ctx(browseIO_new());
    BrowseIOLoadDirJob *dir = browseIOLoadDirJob_new(ctx.get());
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->browse, ctx.get());
    EXPECT_EQ(dir->dirs.entries, nullptr);
    BrowseIOLoadJob *job = browseIOLoadJob_new(dir);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->dirJob, dir);
    EXPECT_EQ(job->browse, ctx.get());
    EXPECT_EQ(job->busy, 0);
    // Deleting a job takes over what hangs on it, so the test hands it heap memory. No check here
    // looks at the release itself; a leak would show only under a memory checker.
    job->imageData = static_cast<unsigned char *>(malloc(10));
    browseIOLoadJob_delete(job);
    browseIOLoadJob_delete(nullptr);
    dir->dirs.entries = static_cast<DirEntry *>(calloc(100, sizeof(DirEntry)));
    dir->dirs.capacity = 100;
    dir->dirs.count = 1;
    dir->dirs.entries[0].name = strdup("a");
    browseIOLoadDirJob_delete(dir);
    browseIOLoadDirJob_delete(nullptr);

    imageInfo a{}, b{};
    a.name = strdup("a.png");
    a.iconData = static_cast<unsigned char *>(malloc(4));
    a.width = 7;
    b.name = strdup("b.png");
    // The whole records change places, not just the icons: b receives the name, the icon data and
    // the width 7 of a.
    swapImageIcon(&a, &b);
    EXPECT_STREQ(a.name, "b.png");
    EXPECT_EQ(b.width, 7);
    // The owned pointers are freed and set to null, but the record stays and so does its width.
    // The record itself is not freed, so it may live on the stack.
    EXPECT_EQ(freeImageI(&b), &b);
    EXPECT_EQ(b.name, nullptr);
    EXPECT_EQ(b.iconData, nullptr);
    EXPECT_EQ(b.width, 7);
    freeImageI(&a);
}
