#include <gtest/gtest.h>
#include <zlib.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "kiconio_jobs.h"
#include "load_harness.h"
#include "synthetic_loaders.h"

namespace {

std::set<std::string> names(const Jobs &j)
{
    std::set<std::string> out;
    for (int i = 0; i < j.count; i++)
        out.insert(j.images[i].name);
    return out;
}

std::vector<std::string> dirNames(const Jobs &j)
{
    std::vector<std::string> out;
    for (int i = 0; i < browseIOLoadDirJob_getImageDirNum(const_cast<BrowseIOLoadDirJob *>(&j.dirJob)); i++)
        out.push_back(browseIOLoadDirJob_getImageDir(const_cast<BrowseIOLoadDirJob *>(&j.dirJob), i));
    return out;
}

struct Capacities {
    BrowseIOLoadDirJob *job;
    std::map<int, int> seen; // image count -> capacity
    int stopAt = 0;
};

int watch(int count, void *data)
{
    auto *c = static_cast<Capacities *>(data);
    c->seen[count] = c->job->imageCapacity;
    return c->stopAt && count >= c->stopAt;
}

} // namespace

TEST(Listing, EmptyFolderGivesNothing)
{
    Jobs j;
    EXPECT_EQ(j.list(), 0);
    EXPECT_EQ(j.images, nullptr);
    EXPECT_EQ(j.dirJob.imageCapacity, 0);
    ASSERT_EQ(j.table, &j.dirJob.dirs);
    EXPECT_EQ(j.table->count, 0);
    EXPECT_EQ(j.table->regularFileCount, 0);
}

TEST(Listing, ArrayDoublesAndIsTrimmed)
{
    Jobs j;
    Synthetic s;
    for (int i = 0; i < 2500; i++)
        j.put("i" + std::to_string(i), synthFile(5, 300, 300));
    Capacities c{&j.dirJob, {}, 0};
    browseIO_registerBrowseIconProgress(j.ctx, watch, &c);
    ASSERT_EQ(j.list(), 2500);
    EXPECT_EQ(c.seen[1], 1000);
    EXPECT_EQ(c.seen[1000], 1000);
    EXPECT_EQ(c.seen[1001], 2000);
    EXPECT_EQ(c.seen[2001], 4000);
    EXPECT_EQ(j.dirJob.imageCapacity, 2500);
    EXPECT_LT(malloc_usable_size(j.images), 2600 * sizeof(imageInfo));
    EXPECT_EQ(j.table->regularFileCount, 2500);
    EXPECT_EQ(names(j).size(), 2500u);
}

TEST(Listing, ProgressAnsweringOneStops)
{
    Jobs j;
    Synthetic s;
    for (int i = 0; i < 30; i++)
        j.put("i" + std::to_string(i), synthFile(5, 300, 300));
    Capacities c{&j.dirJob, {}, 10};
    browseIO_registerBrowseIconProgress(j.ctx, watch, &c);
    EXPECT_EQ(j.list(), 10);
    for (int i = 0; i < 10; i++)
        EXPECT_NE(j.images[i].name, nullptr);
}

TEST(Listing, NomediaDotNamesAndOtherFiles)
{
    Jobs j;
    Synthetic s;
    j.put("a", synthFile(5, 300, 300));
    j.put(".hidden", synthFile(5, 300, 300));
    j.mkdir(".dotdir");
    j.put(".dotdir/b", synthFile(5, 300, 300));
    j.put("notes.txt", "TXT words");
    browseIO_setImageBrowseDebugOtherFiles(j.ctx, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(j.list(), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(*names(j).begin(), "a");
    EXPECT_TRUE(dirNames(j).empty());
    EXPECT_EQ(j.table->regularFileCount, 2);
    EXPECT_NE(out.find("not an image: " + j.folder + "/notes.txt\n"), std::string::npos);

    // ".nomedia": nothing, not even with sub-folders
    j.mkdir("sub");
    j.put("sub/c", synthFile(5, 300, 300));
    j.put(".nomedia", "");
    browseIO_setImageBrowseIncludeSubDir(j.ctx, 1);
    EXPECT_EQ(j.list(), 0);
    EXPECT_EQ(browseIOLoadDirJob_getImageSubDirNum(&j.dirJob), 1);
}

TEST(Listing, FoldersSortByNumberAndCount)
{
    Jobs j;
    Synthetic s;
    j.mkdir("img10");
    j.mkdir("img9");
    j.mkdir("img9/x");
    j.mkdir("img9/y");
    j.put("img9/f1", "x");
    j.put("img9/f2", "x");
    j.put("img9/.f3", "x");
    EXPECT_EQ(j.list(), 0);
    EXPECT_EQ(dirNames(j), (std::vector<std::string>{"img9", "img10"}));
    EXPECT_EQ(j.dirJob.dirs.entries[0].fileCount, 0);
    j.list(KICONIO_LIST_COUNTS);
    EXPECT_EQ(j.dirJob.dirs.entries[0].subDirCount, 2);
    EXPECT_EQ(j.dirJob.dirs.entries[0].fileCount, 2);
    EXPECT_EQ(j.dirJob.dirs.entries[1].subDirCount, 0);
    testing::internal::CaptureStdout();
    EXPECT_STREQ(browseIOLoadDirJob_getImageDir(&j.dirJob, 2), "");
    EXPECT_STREQ(browseIOLoadDirJob_getImageSubDir(&j.dirJob, -1), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "browseio: dir out of bounds 2\nbrowseio: subdir out of bounds -1\n");
}

TEST(Listing, SubFoldersInOneFlatListAndNoLoops)
{
    Jobs j;
    Synthetic s;
    j.mkdir("a");
    j.mkdir("a/b");
    j.put("top", synthFile(5, 300, 300));
    j.put("a/b/deep", synthFile(5, 300, 300));
    ASSERT_EQ(symlink(j.folder.c_str(), (j.folder + "/a/up").c_str()), 0);
    ASSERT_EQ(symlink((j.folder + "/a").c_str(), (j.folder + "/a/b/again").c_str()), 0);
    browseIO_setImageBrowseIncludeSubDir(j.ctx, 1);
    ASSERT_EQ(j.list(), 2);
    EXPECT_TRUE(dirNames(j).empty());
    const imageInfo *deep = j.find("deep");
    ASSERT_NE(deep, nullptr);
    EXPECT_STREQ(browseIOLoadDirJob_getImageSubDir(&j.dirJob, deep->subDirIndex), "a/b");
    EXPECT_EQ(j.find("top")->subDirIndex, 0);
    EXPECT_STREQ(browseIOLoadDirJob_getImageSubDir(&j.dirJob, 0), "");
    EXPECT_EQ(browseIOLoadDirJob_getImageSubDirNum(&j.dirJob), 3);

    // its icon is found through the sub-folder table
    imageInfo copy{};
    copy.name = strdup("deep");
    copy.loader = 5;
    copy.subDirIndex = deep->subDirIndex;
    EXPECT_EQ(browseIOLoadJob_loadImageMakeIcon(&j.job, &copy, nullptr, nullptr, 0), 1);
    freeImageI(&copy);
}

TEST(Listing, DeepFoldersStopAtSixtyFourLevels)
{
    Jobs j;
    Synthetic s;
    std::string rel;
    for (int i = 0; i < 70; i++) {
        rel += (i ? "/" : "") + std::string("d");
        j.mkdir(rel);
        j.put(rel + "/img", synthFile(5, 300, 300));
    }
    browseIO_setImageBrowseIncludeSubDir(j.ctx, 1);
    EXPECT_EQ(j.list(), 64);
}

TEST(Listing, OddNamesListCacheAndLoadAsThemselves)
{
    Jobs j(64);
    Synthetic s;
    const std::string odd[] = {"back\\slash", "line\nfeed", std::string("latin\xe9\xff", 7), "ends\\"};
    for (const auto &n : odd) {
        setAge(j.put(n, synthFile(5, 300, 200)), 100);
        j.put(n + "-small", synthFile(5, 20, 20));
    }
    ASSERT_EQ(j.list(), 8);
    for (const auto &n : odd) {
        ASSERT_NE(j.find(n), nullptr) << n;
        EXPECT_EQ(j.find(n)->width, 300);
        EXPECT_NE(j.find(n + "-small")->iconData, nullptr);
        EXPECT_EQ(testsupport::readFile(j.cacheFileOf(j.folder + "/" + n)).size(), 39u) << n;
    }
    s.calls.clear();
    ASSERT_EQ(j.list(), 8);
    EXPECT_EQ(s.count('t'), 8); // only the small ones again: probe and load
    for (int i = 0; i < j.count; i++) {
        if (j.images[i].imageType != KICONIO_TYPE_LARGE)
            continue;
        EXPECT_EQ(browseIOLoadJob_loadImageMakeIcon(&j.job, j.images + i, nullptr, nullptr, 1), 1)
            << j.images[i].name;
        EXPECT_EQ(j.images[i].iconWidth, 64);
    }
}

TEST(Listing, AnotherFolderThanTheBrowsePathCachesUnderItsOwnPaths)
{
    Jobs j(64);
    Synthetic s;
    testsupport::TempDir other;
    std::string elsewhere = other.path().substr(0, other.path().size() - 1);
    testsupport::writeFile(elsewhere + "/img", synthFile(5, 300, 200));
    ASSERT_EQ(j.list(0, elsewhere), 1);
    EXPECT_EQ(testsupport::readFile(j.cacheFileOf(elsewhere + "/img")).size(), 39u);
    EXPECT_TRUE(testsupport::readFile(j.cacheFileOf(j.folder + "/img")).empty());
}

TEST(Listing, LongPathsAreSkippedNotCut)
{
    Jobs j;
    Synthetic s;
    // a folder path of 3880 characters
    std::string deep = j.folder;
    while (deep.size() < 3880) {
        size_t part = std::min<size_t>(200, 3880 - deep.size() - 1);
        deep += "/" + std::string(part, 'n');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep.size();
    }
    // paths of 4095 and 4096 characters; cut to 4095 the second would
    // name the first
    std::string fits(214, 'o'), over(215, 'o');
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    testsupport::writeFile(fits, synthFile(5, 300, 300));
    testsupport::writeFile(over, synthFile(5, 300, 300));
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(j.list(0, deep), 1);
    EXPECT_EQ(names(j), std::set<std::string>{fits});
    // ".nomedia" counts however long the folder's path
    testsupport::writeFile(deep + "/.nomedia", std::string());
    EXPECT_EQ(j.list(0, deep), 0);
}

TEST(Listing, PlainFormsUseTheThreadDefaults)
{
    // on a thread of its own: its default jobs are freed when it ends
    std::thread t([] {
        FreshDataHome home;
        testsupport::TempDir dir;
        Synthetic s;
        testsupport::writeFile(dir.file("img"), synthFile(5, 300, 300));
        dir.path();
        std::string folder = dir.path().substr(0, dir.path().size() - 1);
        mkdir((folder + "/sub").c_str(), 0700);
        setImageIconSize(64);
        setBrowsePath(folder.c_str());
        imageInfo *images = nullptr;
        int count = 0;
        directoryInfo *table = nullptr;
        EXPECT_EQ(loadImageIcons(folder.c_str(), &images, &count, &table, nullptr, 0), 1);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(getImageDirNum(), 1);
        EXPECT_STREQ(getImageDir(0), "sub");
        EXPECT_EQ(getImageSubDirNum(), 0);
        EXPECT_EQ(loadImageMakeIcon(images, nullptr, nullptr, 1), 1);
        imageInfo again{};
        again.name = strdup("img");
        again.modifiedTime = images[0].modifiedTime - 10;
        EXPECT_EQ(loadImageIcon(&again), 1);
        freeImageI(&again);
        freeImageI(images);
        free(images);
    });
    t.join();
}

// Every landed format lists with the size, loader and type its loader gives.
TEST(Listing, RealFixturesListWithTheirLoaders)
{
    Jobs j(64);
    std::map<std::string, Load> expected;
    for (const auto &f : fixtures::all()) {
        if (f.loader == 0)
            continue;
        j.put(f.name, f.make());
        Load probe = loadPath(f.loader, j.folder + "/" + f.name, 0);
        if (probe.status != 0 || !probe.firstPart)
            continue;
        Load full = loadPath(f.loader, j.folder + "/" + f.name, 1);
        if (probe.width <= 64 && probe.height <= 64 && (full.status != 0 || full.bandStatus != 0))
            continue; // a small image that does not load is no image here
        expected[f.name] = probe.width <= 64 && probe.height <= 64 ? full : probe;
    }
    ASSERT_GT(expected.size(), 20u);
    j.list();
    for (const auto &e : expected) {
        const imageInfo *r = j.find(e.first);
        ASSERT_NE(r, nullptr) << e.first;
        EXPECT_EQ(r->loader, fixtures::find(e.first)->loader) << e.first;
        EXPECT_EQ(r->width, e.second.width) << e.first;
        EXPECT_EQ(r->height, e.second.height) << e.first;
        bool small = e.second.width <= 64 && e.second.height <= 64;
        EXPECT_EQ(r->imageType, small ? e.second.type : KICONIO_TYPE_LARGE) << e.first;
    }
}

TEST(Listing, BottomUpBmpGivesAnUprightIcon)
{
    Jobs j(64);
    const fixtures::Fixture *f = fixtures::find("rgb24-3x2.bmp");
    ASSERT_NE(f, nullptr);
    fixtures::Bytes file = f->make();
    int32_t height;
    memcpy(&height, file.data() + 22, 4);
    ASSERT_GT(height, 0); // rows stored bottom first
    j.put(f->name, file);
    Load l = loadPath(24, j.folder + "/" + f->name, 1);
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(j.list(), 1);
    const imageInfo &r = j.images[0];
    ASSERT_EQ(r.iconState, ICON_STATE_RGB);
    std::vector<unsigned char> icon(18);
    uLongf got = icon.size();
    ASSERT_EQ(uncompress(icon.data(), &got, r.iconData, r.iconDataLength), Z_OK);
    for (int y = 0; y < 2; y++) {
        const unsigned char *top = l.row(l.bottomUp ? 1 - y : y);
        EXPECT_EQ(memcmp(icon.data() + 9 * y, top, 9), 0) << y;
    }
    EXPECT_NE(memcmp(icon.data(), icon.data() + 9, 9), 0);
}
