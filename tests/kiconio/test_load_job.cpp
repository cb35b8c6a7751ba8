/*
 * Drives image load jobs with small text files in a "SYN loader width height type ..." format,
 * which synthetic loaders read while recording each call they get. A test writes such a file,
 * hands it to a job either by path or as an imageInfo filled in beforehand, then checks three
 * places: the imageInfo, the job's own fields, and the recorded calls. Several tests also check
 * the size or bytes of the cache file left behind. The job outlives a single load, so values such
 * as its stride carry over from one load to the next.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <dirent.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "kiconio_jobs.h"
#include "kload_protocol.h"
#include "synthetic_loaders.h"

// Walks the 256 possible subfolders "/00" to "/ff" of the cache and skips those that cannot be
// opened. Hidden names are left out except those starting with ".tmp", so a temporary file left
// behind by a cache write shows up in the result too. Names come in readdir order, which is not
// sorted.
std::vector<std::string> Jobs::cacheFiles() const
{
    std::vector<std::string> out;
    for (int i = 0; i < 256; i++) {
        char sub[8];
        snprintf(sub, sizeof sub, "/%02x", i);
        std::string d = home.cache() + sub;
        DIR *dir = opendir(d.c_str());
        if (!dir)
            continue;
        while (dirent *e = readdir(dir))
            if (e->d_name[0] != '.' || strncmp(e->d_name, ".tmp", 4) == 0)
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                    out.push_back(d + "/" + e->d_name);
        closedir(dir);
    }
    return out;
}

// Backdates a file by setting its access and modification times to now minus secondsAgo; a
// negative age gives a time in the future. The result of utime is ignored, so a missing path goes
// unnoticed here.
void setAge(const std::string &path, long secondsAgo)
{
    struct utimbuf t;
    t.actime = t.modtime = time(nullptr) - secondsAgo;
    utime(path.c_str(), &t);
}

namespace {

// Builds by hand an imageInfo for a large image, so that a test can choose a remembered loader and
// size that need not match the file. Fields not set here are zero. The name is a heap copy, which
// is why tests pass the result to freeImageI. The loader number is cut to 8 bits.
imageInfo described(const std::string &name, int loader, int width, int height)
{
    imageInfo info{};
    info.name = strdup(name.c_str());
    info.loader = (uint8_t)loader;
    info.width = width;
    info.height = height;
    info.imageType = KICONIO_TYPE_LARGE;
    return info;
}

} // namespace

TEST(LoadJob, ShortFileStopsBeforeAnyLoader)
{
    Jobs j;
    Synthetic s;
    j.put("short", "SYN 1 2");
    imageInfo info = described("short", 5, 300, 300);
    testing::internal::CaptureStdout();
    EXPECT_EQ(browseIOLoadJob_loadImageMakeIcon(&j.job, &info, nullptr, nullptr, 0), 0);
    // refused before any try: no load error either
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(s.calls.empty());
    EXPECT_EQ(info.iconState, ICON_STATE_FAILED);
    EXPECT_EQ(j.job.busy, 0);
    freeImageI(&info);
}

// Files that a probe refuses: not an image, a later part, sizes past the limit.
TEST(LoadJob, DescribeRefusesWhatIsNoImage)
{
    // The numbers after SYN are loader, width, height and type. The size limit is tested from both
    // sides: 262140 passes in both directions at once, while 262141 in either one is refused.
    struct Case {
        const char *content;
        int expected;
    } cases[] = {
        {"TXT just some words", 0},
        {"SYN 5 20 20 2 0 0\n", 0},       // later part of a set
        {"SYN 5 262141 10 2 0 1\n", 0},   // too wide
        {"SYN 5 10 262141 2 0 1\n", 0},   // too high
        {"SYN 5 262140 262140 7 0 1\n", 1}, // largest described
        {"unknown bytes here", 0},        // no loader takes it
    };
    Jobs j;
    Synthetic s;
    int i = 0;
    for (const Case &c : cases) {
        std::string p = j.put("f" + std::to_string(i++), c.content);
        imageInfo info{};
        EXPECT_EQ(browseIOLoadJob_loadImageI(&j.job, p.c_str(), &info, 1), c.expected) << c.content;
        freeImageI(&info);
    }
}

TEST(LoadJob, DetectionSaysNoImageSoNoLoaderRuns)
{
    Jobs j;
    Synthetic s;
    std::string p = j.put("notes.txt", "TXT hello there");
    imageInfo info{};
    EXPECT_EQ(browseIOLoadJob_loadImageI(&j.job, p.c_str(), &info, 1), 0);
    EXPECT_EQ(s.count('t'), 0);
}

TEST(LoadJob, HugeImageFailsBeforeAllocating)
{
    Jobs j;
    Synthetic s;
    // Type 7 takes 4 bytes per pixel, so a row is 262140 * 4 = 1048560 bytes and the whole image
    // about 275 GB. The dimensions alone are allowed, so it is the total that has to be refused,
    // before memory is requested.
    j.put("huge", synthFile(5, 262140, 262140, 7));
    imageInfo info = described("huge", 5, 262140, 262140);
    EXPECT_EQ(browseIOLoadJob_loadImageMakeIcon(&j.job, &info, nullptr, nullptr, 0), 0);
    EXPECT_EQ(j.job.status, KLOAD_NO_MEMORY);
    EXPECT_EQ(j.job.imageData, nullptr);
    EXPECT_EQ(s.count('b'), 0);
    EXPECT_EQ(s.count('e'), 1);
    EXPECT_EQ(info.iconState, ICON_STATE_FAILED);
    EXPECT_EQ(j.job.busy, 0);
    freeImageI(&info);
}

TEST(LoadJob, BusyJobAnswersBusyAndProbesNothing)
{
    Jobs j;
    Synthetic s;
    std::string p = j.put("img", synthFile(5, 10, 10));
    // Set by hand to imitate a load in progress, with no second thread needed. Both entry points
    // have to return 0 without touching the job's status or calling a loader.
    j.job.busy = 1;
    j.job.status = 0;
    imageInfo info = described("img", 5, 10, 10);
    testing::internal::CaptureStdout();
    EXPECT_EQ(browseIOLoadJob_loadImageMakeIcon(&j.job, &info, nullptr, nullptr, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(info.iconState, ICON_STATE_FAILED);
    freeImageI(&info);
    // The struct was just freed, so it is zeroed before it serves as output for the second entry
    // point.
    info = imageInfo{};
    EXPECT_EQ(browseIOLoadJob_loadImageI(&j.job, p.c_str(), &info, 1), 0);
    EXPECT_EQ(browseIOLoadJob_imageBrowserNowLoading(&j.job), 1);
    EXPECT_EQ(j.job.status, 0); // the running load's status stays
    EXPECT_TRUE(s.calls.empty());
    j.job.busy = 0;
}

TEST(LoadJob, IconSizeSquareIsIconifiedOneWiderIsLarge)
{
    // The icon size is 64, so a 64 x 64 image fits as it is and its pixels become the icon, while
    // 65 x 64 exceeds it by one column and is only described.
    Jobs j(64);
    Synthetic s;
    std::string square = j.put("square", synthFile(5, 64, 64, 2));
    imageInfo info{};
    ASSERT_EQ(browseIOLoadJob_loadImageI(&j.job, square.c_str(), &info, 1), 1);
    EXPECT_EQ(info.imageType, 2);
    EXPECT_NE(info.iconData, nullptr);
    EXPECT_EQ(info.iconWidth, 64);
    EXPECT_EQ(s.count('b'), 1);
    EXPECT_FALSE(testsupport::readFile(j.cacheFileOf(square)).size()); // copied icons are not cached
    freeImageI(&info);

    // Without this the 'b' recorded for the square image would still be counted below.
    s.calls.clear();
    std::string wide = j.put("wide", synthFile(5, 65, 64, 2));
    ASSERT_EQ(browseIOLoadJob_loadImageI(&j.job, wide.c_str(), &info, 1), 1);
    EXPECT_EQ(info.imageType, KICONIO_TYPE_LARGE);
    EXPECT_EQ(info.iconData, nullptr);
    EXPECT_EQ(info.width, 65);
    EXPECT_EQ(info.loader, 5);
    EXPECT_EQ(s.count('b'), 0);
    auto bytes = testsupport::readFile(j.cacheFileOf(wide));
    // A cache file is 39 bytes plus 3 per colour plus the icon data. Exactly 39 therefore means
    // that neither colours nor pixels were stored for the large image.
    ASSERT_EQ(bytes.size(), 39u);
    EXPECT_EQ(bytes[33], KICONIO_TYPE_LARGE);
    EXPECT_EQ(bytes[38], 0);
    freeImageI(&info);
}

TEST(LoadJob, VectorDocumentWithFlagIsDescribedWithoutConverter)
{
    Jobs j;
    Synthetic s;
    std::string p = j.put("drawing.pdf", synthFile(60, 30, 30, 2));
    imageInfo info{};
    ASSERT_EQ(browseIOLoadJob_loadImageI(&j.job, p.c_str(), &info, 1), 1);
    EXPECT_EQ(info.imageType, KICONIO_TYPE_LARGE);
    EXPECT_EQ(info.loader, 60);
    // An assertion rather than an expectation, because the next line reads calls[0].
    ASSERT_EQ(s.count('t'), 1);
    EXPECT_EQ(s.calls[0].mode, KLOAD_MODE_VECTOR_PREVIEW);
    EXPECT_EQ(s.count('b'), 0);
    freeImageI(&info);
}

TEST(LoadJob, RememberedLoaderFailingHandsOverUpwardsOnly)
{
    Jobs j;
    Synthetic s;
    j.put("img", synthFile(5, 300, 300));
    // Every loader from 1 to 77 refuses, so the search has to run to its end and the recorded
    // tries show its whole path.
    for (int k = 1; k < 78; k++)
        s.forced[k] = KLOAD_NOT_FORMAT;
    // The file names loader 5 but 24 is remembered. The tries must be 24, 25, ... 77, so loaders
    // below the remembered one, the fitting 5 included, are not tried.
    imageInfo info = described("img", 24, 300, 300);
    EXPECT_EQ(browseIOLoadJob_loadImageMakeIcon(&j.job, &info, nullptr, nullptr, 0), 0);
    std::vector<int> expected;
    for (int k = 24; k < 78; k++)
        expected.push_back(k);
    EXPECT_EQ(s.tried(), expected);
    EXPECT_EQ(info.iconState, ICON_STATE_FAILED);
    freeImageI(&info);
}

TEST(LoadJob, MakeIconLoadsTheDescribedImage)
{
    Jobs j(32);
    Synthetic s;
    j.mkdir("sub");
    j.put("sub/img", synthFile(7, 100, 50, 1));
    // Index 0 is the folder itself, with an empty name, and index 1 is "sub". With subDirIndex 1
    // the name "img" therefore leads to sub/img.
    j.dirJob.subDirs.entries = static_cast<DirEntry *>(calloc(2, sizeof(DirEntry)));
    j.dirJob.subDirs.entries[0].name = strdup("");
    j.dirJob.subDirs.entries[1].name = strdup("sub");
    j.dirJob.subDirs.count = j.dirJob.subDirs.capacity = 2;
    imageInfo info = described("img", 7, 100, 50);
    info.subDirIndex = 1;
    BrowseColorEntry colors[256];
    int stride = 0;
    ASSERT_EQ(browseIOLoadJob_loadImageMakeIcon(&j.job, &info, colors, &stride, 0), 1);
    EXPECT_EQ(stride, 100);
    EXPECT_EQ(info.imageType, 1);
    EXPECT_EQ(info.iconWidth, 32);
    // The longer side is brought to 32 and the other follows in proportion: 50 * 32 / 100 = 16.
    EXPECT_EQ(info.iconHeight, 16);
    EXPECT_EQ(info.iconState, ICON_STATE_CMAP);
    // the loader's colours reach both triples of the caller's entries
    EXPECT_EQ(colors[9].red, 9);
    EXPECT_EQ(colors[9].copyGreen, 246);
    EXPECT_NE(browseIOLoadJob_getBrowseImageData(&j.job), nullptr);
    // The first call has pixels to release and returns the job; the second finds none and returns
    // null.
    EXPECT_EQ(browseIOLoadJob_freeBrowseImageData(&j.job), &j.job);
    EXPECT_EQ(browseIOLoadJob_freeBrowseImageData(&j.job), nullptr);
    // reduced: its cache file is written under the image's path
    EXPECT_EQ(testsupport::readFile(j.cacheFileOf(j.folder + "/sub/img")).size(), 39u + 3 * info.colorMapCount + info.iconDataLength);
    freeImageI(&info);
}

TEST(LoadJob, BottomUpRowsComeTopDown)
{
    Jobs j;
    Synthetic s;
    // The last argument asks for rows delivered from the bottom up. Four pixels of 3 bytes make
    // 12-byte rows, so the first delivered row must end up at offset 24 and the last one at offset
    // 0.
    j.put("img", synthFile(5, 4, 3, 2, 1));
    imageInfo info = described("img", 5, 4, 3);
    ASSERT_EQ(browseIOLoadJob_loadImageMakeIcon(&j.job, &info, nullptr, nullptr, 0), 1);
    const unsigned char *rows = browseIOLoadJob_getBrowseImageData(&j.job);
    ASSERT_NE(rows, nullptr);
    // delivered rows 1, 2, 3 from the bottom
    EXPECT_EQ(rows[0], 3);
    EXPECT_EQ(rows[12], 2);
    EXPECT_EQ(rows[24], 1);
    freeImageI(&info);
}

// Row sizes per type, the sizes refused before allocating, and a type no
// icon can be made of (the stride stays that of the last load).
TEST(LoadJob, StartSizesRowsOrRefuses)
{
    // For a width of 9 the rows are (9 + 7) / 8 = 2 bytes for type 0, then 9, 27 and 36 for types
    // 1, 2 and 7. The order of cases matters: refused sizes leave the stride alone, so all rows
    // after the fourth expect its 36. Width 2147483647 with type 0 would need 268435456 bytes per
    // row, and 8 such rows are one byte more than an int can hold.
    struct Case {
        int type, width, height, status, stride;
    } cases[] = {
        {0, 9, 2, 0, 2},
        {1, 9, 2, 0, 9},
        {2, 9, 2, 0, 27},
        {7, 9, 2, 0, 36},
        {3, 9, 2, 7, 36},
        {7, 262140, 262140, 2, 36},
        {0, 2147483647, 8, 2, 36},
        {2, 2147483647, 2147483647, 2, 36},
        {2, -1, 4, 7, 36},
    };
    // One job serves all the cases; a new one per case would lose the stride that the refused
    // cases look for.
    Jobs j;
    Synthetic s;
    for (const Case &c : cases) {
        j.put("img", synthFile(5, c.width, c.height, c.type));
        imageInfo info = described("img", 5, c.width, c.height);
        // Counts are per case, so the calls of the case before must go.
        s.calls.clear();
        testing::internal::CaptureStdout();
        browseIOLoadJob_loadImageMakeIcon(&j.job, &info, nullptr, nullptr, 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(j.job.status, c.status) << c.type << " " << c.width;
        EXPECT_EQ(j.job.stride, c.stride) << c.type << " " << c.width;
        // Pixels exist exactly when the status is 0; a refused start must not leave the previous
        // image's buffer behind.
        EXPECT_EQ(j.job.imageData == nullptr, c.status != 0) << c.type << " " << c.width;
        EXPECT_EQ(s.count('b'), c.status == 0 ? 1 : 0) << c.type << " " << c.width;
        EXPECT_EQ(s.count('e'), 1);
        freeImageI(&info);
    }
}

TEST(LoadJob, PlainFormsUseTheThreadDefaults)
{
    // No Jobs object here: the functions without a job argument are called, so icon size and
    // colour array are set through setter functions instead.
    FreshDataHome home;
    Synthetic s;
    testsupport::TempDir dir;
    std::string p = dir.file("img");
    testsupport::writeFile(p, synthFile(5, 500, 400));
    setImageIconSize(64);
    imageInfo info{};
    EXPECT_EQ(loadImageI(p.c_str(), &info, 1), 1);
    EXPECT_EQ(info.width, 500);
    BrowseColorEntry colors[256];
    EXPECT_NE(setImageBrowseCmap(colors), nullptr);
    EXPECT_EQ(imageBrowserNowLoading(), 0);
    // The 500 x 400 image exceeds the icon size of 64 and was only described, so there are no
    // pixels to free or to fetch.
    EXPECT_EQ(freeBrowseImageData(), nullptr);
    EXPECT_EQ(getBrowseImageData(), nullptr);
    // The colour array is local to this test, so it is withdrawn before it goes out of scope.
    setImageBrowseCmap(nullptr);
    freeImageI(&info);
}
