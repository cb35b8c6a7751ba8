/*
 * Checks how folders are listed into image records, folder tables and cache files. A test fills a
 * temporary folder with synthetic or fixture files, lists it through a Jobs harness and inspects
 * the records and tables, and often the count of loader calls that Synthetic kept. The later tests
 * list one folder repeatedly and compare the outcome with that of a job that has never listed
 * before, which separates reused records from stale ones. They share a replaceable clock, because
 * whether a record may be reused depends on the second in which its file last changed.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "kiconio_jobs.h"
#include "load_harness.h"
#include "synthetic_loaders.h"

namespace {

// Duplicates collapse in the set, so comparing its size with the image count proves that no file
// was listed twice. Each record must have a name, since a std::string is built from it.
std::set<std::string> names(const Jobs &j)
{
    std::set<std::string> out;
    for (int i = 0; i < j.count; i++)
        out.insert(j.images[i].name);
    return out;
}

// Keeps the table's own order, so a comparison with a vector also checks the sorting. The casts
// are needed because the getters take a non-const job.
std::vector<std::string> dirNames(const Jobs &j)
{
    std::vector<std::string> out;
    for (int i = 0; i < browseIOLoadDirJob_getImageDirNum(const_cast<BrowseIOLoadDirJob *>(&j.dirJob)); i++)
        out.push_back(browseIOLoadDirJob_getImageDir(const_cast<BrowseIOLoadDirJob *>(&j.dirJob), i));
    return out;
}

// Handed to the progress callback by address, so it must stay alive while the listing runs. A
// stopAt of 0 lets the listing run to its end.
struct Capacities {
    BrowseIOLoadDirJob *job;
    std::map<int, int> seen; // image count -> capacity
    int stopAt = 0;
};

// Called with the number of images found so far. Reading the job's capacity at that moment shows
// the array growing, which the finished listing no longer reveals. A non-zero answer ends the
// listing: with stopAt 10 the answer is 0 for counts 1 to 9 and 1 at 10.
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
    // The table handed out is the job's own member and not a copy, so it lives as long as the job
    // and is not the caller's to free.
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
    // Room for 1000 images is there from the first one. Image 1001 no longer fits and doubles it
    // to 2000, image 2001 doubles it to 4000, and the end of the listing cuts it back to the 2500
    // in use.
    EXPECT_EQ(c.seen[1], 1000);
    EXPECT_EQ(c.seen[1000], 1000);
    EXPECT_EQ(c.seen[1001], 2000);
    EXPECT_EQ(c.seen[2001], 4000);
    EXPECT_EQ(j.dirJob.imageCapacity, 2500);
    // The allocator may round a block up, so the bound leaves room for 100 extra records. An array
    // still sized for 4000 would fail it.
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
    // The image at which the callback asks to stop still counts, and the ten records found up to
    // then are handed out complete.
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
    // The message about files that are no images goes to stdout, so the capture has to start
    // before the listing does.
    browseIO_setImageBrowseDebugOtherFiles(j.ctx, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(j.list(), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(*names(j).begin(), "a");
    EXPECT_TRUE(dirNames(j).empty());
    // Counts "a" and "notes.txt": a regular file counts whether or not it is an image, while
    // ".hidden" does not.
    EXPECT_EQ(j.table->regularFileCount, 2);
    EXPECT_NE(out.find("not an image: " + j.folder + "/notes.txt\n"), std::string::npos);

    // ".nomedia": nothing, not even with sub-folders
    j.mkdir("sub");
    j.put("sub/c", synthFile(5, 300, 300));
    j.put(".nomedia", "");
    browseIO_setImageBrowseIncludeSubDir(j.ctx, 1);
    EXPECT_EQ(j.list(), 0);
    // The one entry is the listed folder itself, which has index 0 when sub-folders are included.
    // "sub" was never entered, so it adds none.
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
    // Digits compare as numbers, 9 before 10. A plain character comparison would put "img10"
    // first, because '1' sorts before '9'.
    EXPECT_EQ(dirNames(j), (std::vector<std::string>{"img9", "img10"}));
    // Counting means opening every sub-folder, so without KICONIO_LIST_COUNTS the field stays 0
    // even though "img9" holds files.
    EXPECT_EQ(j.dirJob.dirs.entries[0].fileCount, 0);
    j.list(KICONIO_LIST_COUNTS);
    EXPECT_EQ(j.dirJob.dirs.entries[0].subDirCount, 2);
    // "f1" and "f2" count although they are no images; ".f3" is left out because of its leading
    // dot.
    EXPECT_EQ(j.dirJob.dirs.entries[0].fileCount, 2);
    EXPECT_EQ(j.dirJob.dirs.entries[1].subDirCount, 0);
    testing::internal::CaptureStdout();
    // Two folders give the valid indexes 0 and 1, so 2 is the first one past the end. A bad index
    // yields an empty string and a message, not a null pointer.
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
    // Both links lead back up the tree, one to the listed folder and one from "a/b" to "a".
    // Following either would find "top" or "deep" again under ever longer paths, so the exact
    // count of 2 below shows that neither was followed.
    ASSERT_EQ(symlink(j.folder.c_str(), (j.folder + "/a/up").c_str()), 0);
    ASSERT_EQ(symlink((j.folder + "/a").c_str(), (j.folder + "/a/b/again").c_str()), 0);
    browseIO_setImageBrowseIncludeSubDir(j.ctx, 1);
    ASSERT_EQ(j.list(), 2);
    // With sub-folders included their images join the flat list, and the table of folders to
    // browse into stays empty.
    EXPECT_TRUE(dirNames(j).empty());
    const imageInfo *deep = j.find("deep");
    ASSERT_NE(deep, nullptr);
    EXPECT_STREQ(browseIOLoadDirJob_getImageSubDir(&j.dirJob, deep->subDirIndex), "a/b");
    EXPECT_EQ(j.find("top")->subDirIndex, 0);
    EXPECT_STREQ(browseIOLoadDirJob_getImageSubDir(&j.dirJob, 0), "");
    // The listed folder, "a" and "a/b". "a" has its entry though it holds no image directly, and
    // the two links have none.
    EXPECT_EQ(browseIOLoadDirJob_getImageSubDirNum(&j.dirJob), 3);

    // its icon is found through the sub-folder table
    imageInfo copy{};
    // The record gets a name of its own, so freeing it leaves the listed record's name alone.
    // Apart from that it carries just the loader and the sub-folder index, so the index has to
    // lead to the file.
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
        // Builds "d", "d/d", "d/d/d" and so on, with a separator from the second round onwards.
        // Every level holds one image, so the image count below equals the number of levels
        // entered: 64 of the 70.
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
    // A backslash inside, a newline, two bytes that are not valid UTF-8, and a backslash at the
    // end. Such names would break a cache or a message that escapes, splits or converts paths.
    const std::string odd[] = {"back\\slash", "line\nfeed", std::string("latin\xe9\xff", 7), "ends\\"};
    for (const auto &n : odd) {
        setAge(j.put(n, synthFile(5, 300, 200)), 100);
        j.put(n + "-small", synthFile(5, 20, 20));
    }
    ASSERT_EQ(j.list(), 8);
    for (const auto &n : odd) {
        ASSERT_NE(j.find(n), nullptr) << n;
        EXPECT_EQ(j.find(n)->width, 300);
        // At 20x20 the image fits within the icon size of 64, so the listing itself fills in the
        // icon. The 300x200 one is merely described there and gets its icon on request further
        // down.
        EXPECT_NE(j.find(n + "-small")->iconData, nullptr);
        EXPECT_EQ(testsupport::readFile(j.cacheFileOf(j.folder + "/" + n)).size(), 39u) << n;
    }
    // with no records handed back, the small ones are read again
    j.release();
    s.calls.clear();
    ASSERT_EQ(j.list(), 8);
    // Four small images at two calls each make 8, so the four large ones were described from their
    // cache files without calling a loader.
    EXPECT_EQ(s.count('t'), 8); // only the small ones again: probe and load
    for (int i = 0; i < j.count; i++) {
        if (j.images[i].imageType != KICONIO_TYPE_LARGE)
            continue;
        EXPECT_EQ(browseIOLoadJob_loadImageMakeIcon(&j.job, j.images + i, nullptr, nullptr, 1), 1)
            << j.images[i].name;
        // The 300x200 image is scaled to fit 64, and its longer side takes the full 64.
        EXPECT_EQ(j.images[i].iconWidth, 64);
    }
}

TEST(Listing, AnotherFolderThanTheBrowsePathCachesUnderItsOwnPaths)
{
    Jobs j(64);
    Synthetic s;
    testsupport::TempDir other;
    // Drops the last character of the path, so that adding "/img" joins the two with a single
    // slash.
    std::string elsewhere = other.path().substr(0, other.path().size() - 1);
    testsupport::writeFile(elsewhere + "/img", synthFile(5, 300, 200));
    ASSERT_EQ(j.list(0, elsewhere), 1);
    EXPECT_EQ(testsupport::readFile(j.cacheFileOf(elsewhere + "/img")).size(), 39u);
    // The same file name under the browse path must have no cache file, or images of equal name in
    // two folders would share one.
    EXPECT_TRUE(testsupport::readFile(j.cacheFileOf(j.folder + "/img")).empty());
}

TEST(Listing, LongPathsAreSkippedNotCut)
{
    Jobs j;
    Synthetic s;
    // a folder path of 3880 characters
    std::string deep = j.folder;
    while (deep.size() < 3880) {
        // The 1 taken off is for the slash, so the last round lands on 3880 exactly. Parts of at
        // most 200 stay below the usual limit of 255 characters for one name.
        size_t part = std::min<size_t>(200, 3880 - deep.size() - 1);
        deep += "/" + std::string(part, 'n');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep.size();
    }
    // paths of 4095 and 4096 characters; cut to 4095 the second would
    // name the first
    std::string fits(214, 'o'), over(215, 'o');
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The system would refuse the full path of 4096 characters, so both files are made by their
    // short names from inside the folder. The working directory belongs to the whole process and
    // is put back before listing.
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
        // Sub-folders are not included here, so "sub" appears in the folder table and the
        // sub-folder table stays empty.
        EXPECT_EQ(getImageDirNum(), 1);
        EXPECT_STREQ(getImageDir(0), "sub");
        EXPECT_EQ(getImageSubDirNum(), 0);
        EXPECT_EQ(loadImageMakeIcon(images, nullptr, nullptr, 1), 1);
        imageInfo again{};
        again.name = strdup("img");
        // The record claims a time 10 below the one the listing found, so it no longer matches the
        // file on disk.
        again.modifiedTime = images[0].modifiedTime - 10;
        EXPECT_EQ(loadImageIcon(&again), 1);
        freeImageI(&again);
        // One call is enough because the listing found one image. It releases what the record
        // holds; the array itself is a separate block that the caller frees afterwards.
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
        // Fixtures without a loader are not expected in the listing.
        if (f.loader == 0)
            continue;
        j.put(f.name, f.make());
        // The last argument chooses between reading just the description (0) and loading the
        // pixels (1). Files that cannot even be described are left out of the expectation.
        Load probe = loadPath(f.loader, j.folder + "/" + f.name, 0);
        if (probe.status != 0 || !probe.firstPart)
            continue;
        Load full = loadPath(f.loader, j.folder + "/" + f.name, 1);
        if (probe.width <= 64 && probe.height <= 64 && (full.status != 0 || full.bandStatus != 0))
            continue; // a small image that does not load is no image here
        // A small image is loaded in full by the listing, so its type is taken from the full load.
        // Both sides must fit: 64x64 is small, while 64x65 is large and is described by the probe
        // alone.
        expected[f.name] = probe.width <= 64 && probe.height <= 64 ? full : probe;
    }
    // Guards the loop below: if the fixtures were skipped above for some reason, it would pass
    // while checking next to nothing.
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
    // The height field of a BMP starts at byte 22, after the 14 byte file header and 8 bytes into
    // the info header. A positive value means bottom row first, a negative one top row first.
    // Copying avoids a misaligned read.
    memcpy(&height, file.data() + 22, 4);
    ASSERT_GT(height, 0); // rows stored bottom first
    j.put(f->name, file);
    Load l = loadPath(24, j.folder + "/" + f->name, 1);
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(j.list(), 1);
    const imageInfo &r = j.images[0];
    ASSERT_EQ(r.iconState, ICON_STATE_RGB);
    // 3 pixels by 2 rows by 3 bytes make 18. uncompress takes the room from got and writes the
    // real length back to it.
    std::vector<unsigned char> icon(18);
    uLongf got = icon.size();
    ASSERT_EQ(uncompress(icon.data(), &got, r.iconData, r.iconDataLength), Z_OK);
    for (int y = 0; y < 2; y++) {
        // The loader may hand over its rows bottom first as well, so for icon row 0 this picks
        // loaded row 1 in that case. The icon must be top first either way.
        const unsigned char *top = l.row(l.bottomUp ? 1 - y : y);
        EXPECT_EQ(memcmp(icon.data() + 9 * y, top, 9), 0) << y;
    }
    // The two rows have to differ, or an icon stored upside down would pass the comparison above
    // too.
    EXPECT_NE(memcmp(icon.data(), icon.data() + 9, 9), 0);
}

// ---- listing the same folder again ------------------------------------------------

namespace {

// All a record tells, icon and colour map included.
std::string recordText(const imageInfo &r)
{
    // The icon's length is written ahead of its raw bytes, so two records whose data splits
    // differently cannot give the same text. A missing name gets a text of its own.
    std::string d = std::string(r.name ? r.name : "(none)") + ' ' + std::to_string(r.width) + 'x' +
                    std::to_string(r.height) + ' ' + std::to_string(r.xResolution) + ',' +
                    std::to_string(r.yResolution) + ' ' + std::to_string(r.imageType) + ' ' +
                    std::to_string(r.loader) + ' ' + std::to_string(r.iconState) + ' ' + std::to_string(r.iconWidth) +
                    'x' + std::to_string(r.iconHeight) + ' ' + std::to_string(r.colorCount) + ' ' +
                    std::to_string(r.colorMapCount) + ' ' + std::to_string(r.repeatX) + ',' +
                    std::to_string(r.repeatY) + ' ' + std::to_string(r.multiplierX) + ',' +
                    std::to_string(r.multiplierY) + ' ' + std::to_string(r.subDirIndex) + ' ' +
                    std::to_string(r.modifiedTime) + ' ' + std::to_string(r.fileSize) + ' ' +
                    std::to_string(r.visible) + ' ' + std::to_string(r.iconDataLength) + ':';
    if (r.iconData)
        d.append(reinterpret_cast<const char *>(r.iconData), r.iconDataLength);
    // A colour map is 256 entries of 3 bytes, 768 in all. A missing one is marked, so it differs
    // from a map of zeros.
    d += r.colorMap ? ":" + std::string(reinterpret_cast<const char *>(r.colorMap), 768) : ":-";
    return d;
}

// Sorted, so two listings compare equal whatever order their images come in.
std::vector<std::string> records(const imageInfo *images, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; i++)
        out.push_back(recordText(images[i]));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> records(const Jobs &j)
{
    return records(j.images, j.count);
}

// What a listing job that never listed before makes of the folder, on the
// same context and cache.
std::vector<std::string> freshListing(Jobs &j)
{
    // Two new jobs bring no remembered records, so the small images are really read again. That
    // adds to the loader calls of the caller's Synthetic, which is why the tests clear those
    // before counting.
    BrowseIOLoadDirJob dirJob;
    BrowseIOLoadJob job;
    browseIOLoadDirJob_init(&dirJob, j.ctx);
    browseIOLoadJob_init(&job, &dirJob);
    imageInfo *images = nullptr;
    int count = 0;
    directoryInfo *table = nullptr;
    browseIOLoadDirJob_loadImageIcons(&dirJob, &job, j.folder.c_str(), &images, &count, &table, nullptr, 0);
    // The records must be turned into text before they are freed. The load job was set up on the
    // folder job and is therefore cleaned up first.
    std::vector<std::string> out = records(images, count);
    for (int i = 0; i < count; i++)
        freeImageI(images + i);
    free(images);
    browseIOLoadJob_cleanup(&job);
    browseIOLoadDirJob_cleanup(&dirJob);
    return out;
}

// The listing's clock, set for a test: by default a minute ahead, so the
// files a test has just written count as settled without waiting for the
// next second.
long long settledAt = -1;
long long listingClock()
{
    // Any negative settledAt means the default, so a test can also pin the clock to second 0.
    return settledAt >= 0 ? settledAt : (long long)time(nullptr) + 60;
}

// Installs the clock for the lifetime of the object. The clock and settledAt are global, so the
// destructor resets both, or the next test would run with this one's time.
struct ListingClock {
    ListingClock() { browseIO_setListingClock(listingClock); }
    ~ListingClock()
    {
        browseIO_setListingClock(nullptr);
        settledAt = -1;
    }
};

// Small images of every kind, a large one and a text file, listed by a
// clock past the second they were written in.
struct MixedFolder {
    // Declared first, so the clock is in place before the jobs exist and is removed after they are
    // gone.
    ListingClock clock;
    Jobs j{64};
    Synthetic syn;
    // In the order of creation: 0 to 3 are "small0", "small1", "small2" and "small7", 4 is "big"
    // and 5 is "notes.txt". The tests pick files by these indexes.
    std::vector<std::string> paths;
    MixedFolder()
    {
        // The type number also goes into the name and the width, so every small image has a size
        // of its own: 20x30, 21x30, 22x30 and 27x30.
        const int types[] = {0, 1, 2, 7};
        for (int t : types)
            paths.push_back(j.put("small" + std::to_string(t), synthFile(5, 20 + t, 30, t)));
        paths.push_back(j.put("big", synthFile(5, 300, 200)));
        setAge(paths.back(), 100);
        paths.push_back(j.put("notes.txt", "TXT words"));
    }
};

} // namespace

// A listing of the folder the job listed last hands out again the records
// of the small images it read then, without reading them, as long as the
// caller hands back what it was given; the records are those of a fresh
// listing, whatever order the caller left them in. With debugging on every
// image is read again and says so.
TEST(ListingAgain, UnchangedImagesAreNotReadAgain)
{
    MixedFolder m;
    Jobs &j = m.j;
    // Four small images and the large one; the text file is not listed.
    ASSERT_EQ(j.list(), 5);
    const std::vector<std::string> first = records(j);
    EXPECT_EQ(first, freshListing(j));
    for (int round = 0; round < 3; round++) {
        // In the last round the caller hands its records back in reverse, so they cannot be
        // matched with files by position.
        if (round == 2)
            std::reverse(j.images, j.images + j.count);
        m.syn.calls.clear();
        ASSERT_EQ(j.list(), 5) << round;
        EXPECT_EQ(m.syn.count('t'), 0) << round;
        EXPECT_EQ(records(j), first) << round;
    }
    browseIO_setImageBrowseDebug(j.ctx, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(j.list(), 5);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.syn.count('t'), 4 * 2); // probe and load of each small image
    EXPECT_NE(out.find("image browse try " + j.folder + "/small7\n"), std::string::npos);
    EXPECT_EQ(records(j), first);
}

// A file changed in the second its listing reads it may change again in
// that second without its times showing it: its record is not kept, and the
// next listing reads it again.
TEST(ListingAgain, FilesChangedInTheSecondOfTheirListingAreReadAgain)
{
    MixedFolder m;
    Jobs &j = m.j;
    // Moves the clock back to the earliest change time of the four small images. To the listing,
    // each of them then changed in the current second or later, even if the second turned over
    // while they were written.
    settledAt = (long long)time(nullptr);
    for (int i = 0; i < 4; i++) {
        struct stat st;
        ASSERT_EQ(stat(m.paths[i].c_str(), &st), 0);
        settledAt = std::min(settledAt, (long long)st.st_ctim.tv_sec);
    }
    ASSERT_EQ(j.list(), 5);
    const std::vector<std::string> first = records(j);
    m.syn.calls.clear();
    // Back to a minute ahead. The next listing must still read all four, as nothing was kept for
    // them, but now it may keep what it reads, so the third one reads nothing.
    settledAt = -1;
    ASSERT_EQ(j.list(), 5);
    EXPECT_EQ(m.syn.count('t'), 4 * 2); // probe and load of each small image
    EXPECT_EQ(records(j), first);
    m.syn.calls.clear();
    ASSERT_EQ(j.list(), 5);
    EXPECT_EQ(m.syn.count('t'), 0);
}

// What changed between two listings is what the second one shows, as a
// fresh listing would.
TEST(ListingAgain, ChangesShowAsInAFreshListing)
{
    // change acts on the folder, the settings or the records between two listings, and check looks
    // at the second one. recordsDiffer tells whether that listing should differ from the first at
    // all.
    struct Case {
        const char *what;
        std::function<void(MixedFolder &)> change;
        std::function<void(const Jobs &)> check;
        bool recordsDiffer = true;
    };
    const Case cases[] = {
        {"a small image rewritten larger",
         [](MixedFolder &m) { m.j.put("small2", synthFile(5, 24, 30, 2)); },
         [](const Jobs &j) { EXPECT_EQ(j.find("small2")->width, 24); }},
        {"a small image rewritten to the same length, its time put back",
         [](MixedFolder &m) {
             struct stat st;
             ASSERT_EQ(stat(m.paths[2].c_str(), &st), 0);
             m.j.put("small2", synthFile(5, 30, 22, 2));
             // Puts back the access and modification times, so the file's length and modification
             // time look untouched. The change time cannot be set this way and still moves, which
             // leaves a trace of the rewrite. 22x30 became 30x22, so a stale record would show
             // width 22.
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, m.paths[2].c_str(), times, 0), 0);
         },
         [](const Jobs &j) { EXPECT_EQ(j.find("small2")->width, 30); }},
        {"a small image made large",
         [](MixedFolder &m) { m.j.put("small1", synthFile(5, 200, 30, 1)); },
         [](const Jobs &j) { EXPECT_EQ(j.find("small1")->imageType, KICONIO_TYPE_LARGE); }},
        {"a small image removed",
         [](MixedFolder &m) { ASSERT_EQ(unlink(m.paths[0].c_str()), 0); },
         [](const Jobs &j) {
             EXPECT_EQ(j.count, 4);
             EXPECT_EQ(j.find("small0"), nullptr);
         }},
        {"a large image rewritten, its cache file present",
         [](MixedFolder &m) { m.j.put("big", synthFile(5, 310, 200)); },
         [](const Jobs &j) { EXPECT_EQ(j.find("big")->width, 310); }},
        {"a text file made an image",
         [](MixedFolder &m) { m.j.put("notes.txt", synthFile(5, 10, 10, 2)); },
         [](const Jobs &j) { EXPECT_EQ(j.count, 6); }},
        {"the icon size changed",
         [](MixedFolder &m) { browseIO_setImageIconSize(m.j.ctx, 21); },
         [](const Jobs &j) {
             // All small images are 30 high, so a limit of 21 makes them large by their height,
             // even "small0" with its width of 20.
             EXPECT_EQ(j.find("small0")->imageType, KICONIO_TYPE_LARGE);
             EXPECT_EQ(j.find("small1")->imageType, KICONIO_TYPE_LARGE);
         }},
        {"the caller's records changed",
         [](MixedFolder &m) {
             // The caller owns the array and may write to it. A record altered this way must not
             // be handed out again as if it had been read, so the second listing has to equal the
             // first.
             for (int i = 0; i < m.j.count; i++)
                 if (m.j.images[i].imageType != KICONIO_TYPE_LARGE)
                     m.j.images[i].iconState = ICON_STATE_FAILED;
         },
         [](const Jobs &j) {
             for (int i = 0; i < j.count; i++)
                 EXPECT_NE(j.images[i].iconState, ICON_STATE_FAILED) << j.images[i].name;
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for every case, so no change carries over into the next one.
        MixedFolder m;
        ASSERT_EQ(m.j.list(), 5);
        const std::vector<std::string> first = records(m.j);
        c.change(m);
        // The number found is not checked here, because it depends on the case: 4 after the
        // removal, 6 once the text file is an image.
        m.j.list();
        c.check(m.j);
        EXPECT_EQ(records(m.j) != first, c.recordsDiffer);
        EXPECT_EQ(records(m.j), freshListing(m.j));
        // and once more, from what this listing learnt
        m.j.list();
        EXPECT_EQ(records(m.j), freshListing(m.j));
    }
}

// A cache file that describing an image writes is written again by the
// next listing when it went meanwhile, as by a fresh listing.
TEST(ListingAgain, CacheFilesGoneAreWrittenAgain)
{
    MixedFolder m;
    ASSERT_EQ(m.j.list(), 5);
    const std::string file = m.j.cacheFileOf(m.j.folder + "/big");
    const auto bytes = testsupport::readFile(file);
    ASSERT_EQ(bytes.size(), 39u);
    ASSERT_EQ(unlink(file.c_str()), 0);
    m.syn.calls.clear();
    ASSERT_EQ(m.j.list(), 5);
    // One call, for describing "big" anew, which also writes its cache file. The four small images
    // are handed out from memory and add none.
    EXPECT_EQ(m.syn.count('t'), 1);
    EXPECT_EQ(testsupport::readFile(file), bytes);
}

// Records of images in sub-folders are handed out again with the index of
// their sub-folder in this listing.
TEST(ListingAgain, SubFolderImagesKeepTheirFolder)
{
    // Comes before the jobs and the files, so the listing treats what is written here as settled
    // and may keep its records.
    ListingClock clock;
    Jobs j(64);
    Synthetic syn;
    j.mkdir("a");
    j.mkdir("a/b");
    j.put("top", synthFile(5, 20, 20));
    j.put("a/b/deep", synthFile(5, 30, 20));
    browseIO_setImageBrowseIncludeSubDir(j.ctx, 1);
    ASSERT_EQ(j.list(), 2);
    const std::vector<std::string> first = records(j);
    syn.calls.clear();
    ASSERT_EQ(j.list(), 2);
    EXPECT_EQ(syn.count('t'), 0);
    // The text of a record includes its sub-folder index, so equality covers that too. The name
    // lookup below then shows that the index still leads to "a/b" in the new table.
    EXPECT_EQ(records(j), first);
    const imageInfo *deep = j.find("deep");
    ASSERT_NE(deep, nullptr);
    EXPECT_STREQ(browseIOLoadDirJob_getImageSubDir(&j.dirJob, deep->subDirIndex), "a/b");
}
