#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "kiconio_jobs.h"
#include "kplatform.h"
#include "synthetic_loaders.h"

namespace {

std::vector<unsigned char> indexedPng(int w, int h)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)w;
    image.height = (png_uint_32)h;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 16;
    std::vector<unsigned char> map(16 * 3), pixels((size_t)w * h);
    for (int i = 0; i < 16; i++) {
        map[3 * i] = (unsigned char)(16 * i);
        map[3 * i + 1] = (unsigned char)(255 - 16 * i);
        map[3 * i + 2] = 40;
    }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pixels[(size_t)y * w + x] = (unsigned char)((x / 13 + y / 7) & 15);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), w, map.data());
    std::vector<unsigned char> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), w, map.data());
    out.resize(size);
    return out;
}

// A record of a reduced icon, its image file dated 100 seconds back; saved
// into the cache, whose file is returned.
struct Saved {
    imageInfo info{};
    std::string image, file;
};

Saved saveRecord(Jobs &j, const std::string &name, int form, int w, int h, int iconW, int iconH, int count = 4)
{
    Saved s;
    s.image = j.put(name, "image bytes of " + name);
    setAge(s.image, 100);
    imageInfo &r = s.info;
    r.name = strdup(name.c_str());
    r.width = w;
    r.height = h;
    r.xResolution = 72000;
    r.yResolution = 96000;
    r.repeatX = 300;
    r.repeatY = 7;
    r.loader = 2;
    r.colorCount = 12;
    r.iconWidth = (uint8_t)iconW;
    r.iconHeight = (uint8_t)iconH;
    r.multiplierX = r.multiplierY = 1;
    r.imageType = 1;
    r.iconState = (uint8_t)form;
    r.colorMapCount = (uint8_t)count;
    std::vector<unsigned char> raw((size_t)iconW * iconH, 3);
    uLongf packed = compressBound(raw.size());
    r.iconData = static_cast<unsigned char *>(malloc(packed));
    compress(r.iconData, &packed, raw.data(), raw.size());
    r.iconDataLength = (uint16_t)packed;
    r.colorMap = static_cast<unsigned char *>(calloc(768, 1));
    for (int i = 0; i < 768; i++)
        r.colorMap[i] = (unsigned char)i;
    EXPECT_EQ(browseIOLoadDirJob_updateAndSaveImageIcon(&j.dirJob, &r, j.folder.c_str()), 1);
    s.file = j.cacheFileOf(s.image);
    return s;
}

int readBack(Jobs &j, const Saved &s, imageInfo &out)
{
    out = imageInfo{};
    out.modifiedTime = s.info.modifiedTime;
    int got = readIconCacheFile(j.ctx, s.image.c_str(), &out);
    return got;
}

} // namespace

TEST(IconCache, IndexedPngWritesTheDocumentedBytes)
{
    Jobs j(64);
    std::string image = j.put("img.png", indexedPng(200, 100));
    setAge(image, 100);
    // listed large, then its icon made by reduction
    ASSERT_EQ(j.list(), 1);
    ASSERT_EQ(j.images[0].imageType, KICONIO_TYPE_LARGE);
    ASSERT_EQ(browseIOLoadJob_loadImageMakeIcon(&j.job, j.images, nullptr, nullptr, 1), 1);
    const char *d = md5string(image.c_str(), image.size());
    std::string expectedName = j.home.cache() + "/" + std::string(d, 2) + "/" + d[3] + std::string(d + 3, 29);
    auto b = testsupport::readFile(expectedName);
    ASSERT_GE(b.size(), 39u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 5), "Kicon");
    const unsigned char head[] = {6, 0x40, 0, 0, 0, 0xC8, 0, 0, 0, 0x64};
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 5, b.begin() + 15), std::vector<unsigned char>(head, head + 10));
    EXPECT_EQ(b[28], 2);
    EXPECT_EQ(b[29], 0x40);
    EXPECT_EQ(b[30], 0x20);
    EXPECT_EQ(b[33], 1);
    EXPECT_EQ(b[34], 1);
    EXPECT_EQ(b[38], 1);
    size_t count = b[35], length = (size_t)b[36] << 8 | b[37];
    ASSERT_GE(count, 1u);
    ASSERT_EQ(b.size(), 39 + 3 * count + length);
    std::vector<unsigned char> raw(4096);
    uLongf got = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &got, b.data() + 39 + 3 * count, length), Z_OK);
    EXPECT_EQ(got, 2048u);
    struct stat st;
    ASSERT_EQ(stat(expectedName.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(j.cacheFiles().size(), 1u); // no temporary file left

    // the next listing takes the record from the file
    j.release();
    ASSERT_EQ(j.list(), 1);
    EXPECT_EQ(j.images[0].iconDataLength, length);
    EXPECT_EQ(j.images[0].colorMapCount, count);
    EXPECT_EQ(j.images[0].width, 200);
}

TEST(IconCache, SmallAndCopiedIconsAreStoredWithoutPixels)
{
    Jobs j(64);
    // a quarter of 64 x 64 is 1024 pixels: 16 x 16 has 256
    Saved s = saveRecord(j, "small", 1, 16, 16, 16, 16);
    auto b = testsupport::readFile(s.file);
    ASSERT_EQ(b.size(), 39u);
    EXPECT_EQ(b[38], 0);
    // 256 colours are stored as count 0: no pixels either
    Saved full = saveRecord(j, "full", 1, 640, 320, 64, 32, 0);
    b = testsupport::readFile(full.file);
    ASSERT_EQ(b.size(), 39u);
    EXPECT_EQ(b[38], 0);
    freeImageI(&s.info);
    freeImageI(&full.info);

    // a 10 x 10 image gets a copied icon and no file
    Jobs k(64);
    k.put("tiny.png", indexedPng(10, 10));
    ASSERT_EQ(k.list(), 1);
    EXPECT_NE(k.images[0].iconData, nullptr);
    EXPECT_TRUE(k.cacheFiles().empty());
}

TEST(IconCache, ReadsBackWhatWasWritten)
{
    Jobs j(64);
    Saved s = saveRecord(j, "img", 1, 640, 320, 64, 32, 5);
    imageInfo r;
    ASSERT_EQ(readBack(j, s, r), 1);
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 320);
    EXPECT_EQ(r.xResolution, 72000);
    EXPECT_EQ(r.yResolution, 96000);
    EXPECT_EQ(r.repeatX, 300);
    EXPECT_EQ(r.repeatY, 7);
    EXPECT_EQ(r.colorCount, 12);
    EXPECT_EQ(r.loader, 2);
    EXPECT_EQ(r.iconWidth, 64);
    EXPECT_EQ(r.iconHeight, 32);
    EXPECT_EQ(r.imageType, 1);
    EXPECT_EQ(r.iconState, 1);
    EXPECT_EQ(r.colorMapCount, 5);
    EXPECT_EQ(r.iconDataLength, s.info.iconDataLength);
    ASSERT_NE(r.colorMap, nullptr);
    EXPECT_EQ(memcmp(r.colorMap, s.info.colorMap, 15), 0);
    EXPECT_EQ(r.colorMap[15], 0); // past the count
    EXPECT_EQ(memcmp(r.iconData, s.info.iconData, r.iconDataLength), 0);
    freeImageI(&r);
    freeImageI(&s.info);
}

TEST(IconCache, StaleSizeAndTimeRules)
{
    Jobs j(64);
    Saved s = saveRecord(j, "img", 5, 640, 320, 64, 32);
    imageInfo r{};
    // changed in the same second as the file: stale
    struct stat st;
    ASSERT_EQ(stat(s.file.c_str(), &st), 0);
    r.modifiedTime = st.st_mtime;
    EXPECT_EQ(readIconCacheFile(j.ctx, s.image.c_str(), &r), 0);
    // dated in the future: always used
    r.modifiedTime = time(nullptr) + 3600;
    EXPECT_EQ(readIconCacheFile(j.ctx, s.image.c_str(), &r), 1);
    freeImageI(&r);
    // another icon size makes it unusable
    browseIO_setImageIconSize(j.ctx, 96);
    r.modifiedTime = st.st_mtime - 10;
    EXPECT_EQ(readIconCacheFile(j.ctx, s.image.c_str(), &r), 0);
    browseIO_setImageIconSize(j.ctx, 64);
    EXPECT_EQ(readIconCacheFile(j.ctx, s.image.c_str(), &r), 1);
    freeImageI(&r);
    freeImageI(&s.info);
}

namespace {

// Seconds time() is held behind the clock the file system stamps files with.
std::atomic<int> timeBehind{0};

// Holds time() behind while it lives, as it is just before the clock tick it
// is updated at: files written then may carry a later second.
struct TimeHeldBack {
    explicit TimeHeldBack(int seconds) { timeBehind = seconds; }
    ~TimeHeldBack() { timeBehind = 0; }
};

} // namespace

// time() for the whole program: the copy of the clock the tick updates, held
// back by a test.
extern "C" time_t time(time_t *t) noexcept
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    const time_t now = ts.tv_sec - timeBehind.load();
    if (t)
        *t = now;
    return now;
}

// An image rewritten after its cache file, while time() has not yet reached
// the second the file system stamped it with, is newer than the file, not
// an image from the future: the cache file is stale.
TEST(IconCache, ImageStampedAheadOfTimeIsNotFromTheFuture)
{
    Jobs j(64);
    Saved s = saveRecord(j, "img", 5, 640, 320, 64, 32);
    j.put("img", "image bytes, rewritten");
    struct stat st;
    ASSERT_EQ(stat(s.image.c_str(), &st), 0);
    imageInfo r{};
    r.modifiedTime = st.st_mtime;
    {
        const TimeHeldBack behind(2);
        EXPECT_EQ(readIconCacheFile(j.ctx, s.image.c_str(), &r), 0);
    }
    EXPECT_EQ(readIconCacheFile(j.ctx, s.image.c_str(), &r), 0);
    freeImageI(&r);
    freeImageI(&s.info);
}

// Each damage turns the file into a miss, the record left as it was.
TEST(IconCache, DamagedFilesAreMisses)
{
    Jobs j(64);
    Saved s = saveRecord(j, "img", 1, 640, 320, 64, 32, 5);
    const auto good = testsupport::readFile(s.file);
    ASSERT_GT(good.size(), 39u);
    using Bytes = std::vector<unsigned char>;
    struct Case {
        const char *what;
        Bytes (*damage)(Bytes);
    } cases[] = {
        {"38 bytes", [](Bytes b) { return Bytes(b.begin(), b.begin() + 38); }},
        {"magic", [](Bytes b) { b[0] = 'k'; return b; }},
        {"version 5", [](Bytes b) { b[5] = 5; return b; }},
        {"count 0 in form 1", [](Bytes b) { b[35] = 0; return b; }},
        {"length past the end", [](Bytes b) { b[36] = 0xFF; return b; }},
        {"one byte more", [](Bytes b) { b.push_back(0); return b; }},
        {"one byte less", [](Bytes b) { b.pop_back(); return b; }},
        {"icon width 0", [](Bytes b) { b[29] = 0; return b; }},
        {"icon wider than the size", [](Bytes b) { b[29] = 65; return b; }},
        {"pixels flag 2", [](Bytes b) { b[38] = 2; return b; }},
        {"form 3", [](Bytes b) { b[34] = 3; return b; }},
        {"pixels in form 2", [](Bytes b) { b[34] = 2; return b; }},
        {"width past 262140", [](Bytes b) { b[7] = 0; b[8] = 4; b[9] = 0; b[10] = 0; return b; }},
        {"loader 78", [](Bytes b) { b[28] = 78; return b; }},
        {"length 0", [](Bytes b) { b[36] = b[37] = 0; return b; }},
    };
    for (const Case &c : cases) {
        testsupport::writeFile(s.file, c.damage(good));
        imageInfo r{};
        r.modifiedTime = s.info.modifiedTime;
        EXPECT_EQ(readIconCacheFile(j.ctx, s.image.c_str(), &r), 0) << c.what;
        EXPECT_EQ(r.iconData, nullptr) << c.what;
        EXPECT_EQ(r.width, 0) << c.what;
    }
    testsupport::writeFile(s.file, good);
    imageInfo r{};
    r.modifiedTime = s.info.modifiedTime;
    EXPECT_EQ(readIconCacheFile(j.ctx, s.image.c_str(), &r), 1);
    freeImageI(&r);
    freeImageI(&s.info);
}

// The reader takes the whole file at once: the longest file the header can
// describe reads back whole, one byte more is a miss, and what stands in the
// cache file's place without being a file is a miss at once.
TEST(IconCache, LongestFileAndNonFilesInItsPlace)
{
    Jobs j(64);
    Saved s = saveRecord(j, "img", 1, 640, 320, 64, 32, 5);
    std::vector<unsigned char> longest = testsupport::readFile(s.file);
    ASSERT_GT(longest.size(), 39u);
    longest.resize(39);
    longest[35] = 255;
    longest[36] = longest[37] = 0xFF;
    for (int i = 0; i < 3 * 255 + 65535; i++)
        longest.push_back((unsigned char)(i * 7 + i / 251));
    testsupport::writeFile(s.file, longest);
    imageInfo r{};
    r.modifiedTime = s.info.modifiedTime;
    ASSERT_EQ(readIconCacheFile(j.ctx, s.image.c_str(), &r), 1);
    EXPECT_EQ(r.colorMapCount, 255);
    ASSERT_EQ(r.iconDataLength, 65535);
    EXPECT_EQ(memcmp(r.colorMap, longest.data() + 39, 3 * 255), 0);
    EXPECT_EQ(r.colorMap[765], 0);
    EXPECT_EQ(memcmp(r.iconData, longest.data() + 39 + 765, 65535), 0);
    freeImageI(&r);

    longest.push_back(0);
    testsupport::writeFile(s.file, longest);
    r = imageInfo{};
    r.modifiedTime = s.info.modifiedTime;
    EXPECT_EQ(readIconCacheFile(j.ctx, s.image.c_str(), &r), 0);
    EXPECT_EQ(r.iconData, nullptr);

    ASSERT_EQ(unlink(s.file.c_str()), 0);
    for (bool pipe : {true, false}) {
        ASSERT_EQ(pipe ? mkfifo(s.file.c_str(), 0600) : mkdir(s.file.c_str(), 0700), 0);
        r = imageInfo{};
        r.modifiedTime = s.info.modifiedTime;
        EXPECT_EQ(readIconCacheFile(j.ctx, s.image.c_str(), &r), 0) << (pipe ? "pipe" : "folder");
        ASSERT_EQ(pipe ? unlink(s.file.c_str()) : rmdir(s.file.c_str()), 0);
    }
    freeImageI(&s.info);
}

TEST(IconCache, SecondListingProbesNoCachedImage)
{
    Jobs j(64);
    Synthetic syn;
    for (int i = 0; i < 5; i++) {
        std::string p = j.put("big" + std::to_string(i), synthFile(5, 1000 + i, 800));
        setAge(p, 100);
    }
    browseIO_setImageBrowseDebug(j.ctx, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(j.list(), 5);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(syn.count('t'), 5);
    syn.calls.clear();
    testing::internal::CaptureStdout();
    ASSERT_EQ(j.list(), 5);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("image browse try"), std::string::npos);
    EXPECT_TRUE(syn.calls.empty());
    const imageInfo *r = j.find("big3");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 1003);
    EXPECT_EQ(r->imageType, KICONIO_TYPE_LARGE);
    EXPECT_EQ(r->loader, 5);
}

// A listing looks its cache files up from the cache folder it holds open:
// what is there is used, a link in a file's place is not followed and a
// pipe does not block, both images being probed again; a listing of a
// context whose cache is off probes everything.
TEST(IconCache, ListingLooksCacheFilesUpFromItsFolder)
{
    Jobs j(64);
    Synthetic syn;
    std::vector<std::string> images;
    for (int i = 0; i < 3; i++) {
        images.push_back(j.put("big" + std::to_string(i), synthFile(5, 1000 + i, 800)));
        setAge(images.back(), 100);
    }
    ASSERT_EQ(j.list(), 3);
    EXPECT_EQ(syn.count('t'), 3);
    const std::string linked = j.cacheFileOf(images[0]), piped = j.cacheFileOf(images[1]);
    ASSERT_EQ(unlink(linked.c_str()), 0);
    ASSERT_EQ(symlink(j.cacheFileOf(images[2]).c_str(), linked.c_str()), 0);
    ASSERT_EQ(unlink(piped.c_str()), 0);
    ASSERT_EQ(mkfifo(piped.c_str(), 0600), 0);

    syn.calls.clear();
    ASSERT_EQ(j.list(), 3);
    EXPECT_EQ(syn.count('t'), 2); // big0 and big1 probed, big2 from its file
    for (int i = 0; i < 3; i++) {
        const imageInfo *r = j.find("big" + std::to_string(i));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->width, 1000 + i);
        EXPECT_EQ(r->imageType, KICONIO_TYPE_LARGE);
    }

    j.ctx->cacheEnabled = 0;
    syn.calls.clear();
    ASSERT_EQ(j.list(), 3);
    EXPECT_EQ(syn.count('t'), 3);
}

TEST(IconCache, ConcurrentWritersNeverShowAPart)
{
    Jobs j(64);
    Saved a = saveRecord(j, "img", 1, 640, 320, 64, 32, 5);
    Saved b = saveRecord(j, "img", 5, 1280, 640, 60, 30);
    std::atomic<bool> done{false};
    auto writer = [&](imageInfo *rec) {
        BrowseIOLoadDirJob dj;
        browseIOLoadDirJob_init(&dj, j.ctx);
        for (int i = 0; i < 300; i++)
            browseIOLoadDirJob_updateAndSaveImageIcon(&dj, rec, j.folder.c_str());
        browseIOLoadDirJob_cleanup(&dj);
    };
    int hits = 0, bad = 0;
    std::thread reader([&] {
        while (!done) {
            imageInfo r{};
            r.modifiedTime = a.info.modifiedTime;
            if (readIconCacheFile(j.ctx, a.image.c_str(), &r)) {
                hits++;
                bool isA = r.width == 640 && r.iconState == 1 && r.colorMapCount == 5 &&
                           r.iconDataLength == a.info.iconDataLength;
                bool isB = r.width == 1280 && r.iconState == 5 && r.iconDataLength == b.info.iconDataLength;
                bad += !(isA || isB);
            }
            freeImageI(&r);
        }
    });
    std::thread w1(writer, &a.info), w2(writer, &b.info);
    w1.join();
    w2.join();
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(hits, 0);
    EXPECT_EQ(j.cacheFiles().size(), 1u);
    freeImageI(&a.info);
    freeImageI(&b.info);
}

TEST(IconCache, FailedWriteLeavesNoTemporaryFile)
{
    Jobs j(64);
    Saved s = saveRecord(j, "img", 1, 640, 320, 64, 32, 5);
    // the target's name taken by a folder: the rename fails
    unlink(s.file.c_str());
    ASSERT_EQ(mkdir(s.file.c_str(), 0700), 0);
    EXPECT_EQ(browseIOLoadDirJob_updateAndSaveImageIcon(&j.dirJob, &s.info, j.folder.c_str()), 0);
    EXPECT_EQ(j.cacheFiles(), std::vector<std::string>{s.file});
    rmdir(s.file.c_str());
    // no image file: the status call's answer
    free(s.info.name);
    s.info.name = strdup("missing");
    EXPECT_NE(browseIOLoadDirJob_updateAndSaveImageIcon(&j.dirJob, &s.info, j.folder.c_str()), 1);
    // cache off
    j.ctx->cacheEnabled = 0;
    free(s.info.name);
    s.info.name = strdup("img");
    EXPECT_EQ(browseIOLoadDirJob_updateAndSaveImageIcon(&j.dirJob, &s.info, j.folder.c_str()), 0);
    freeImageI(&s.info);
}

TEST(IconCache, LoadImageIconFindsTheRecordsFile)
{
    Jobs j(64);
    Saved s = saveRecord(j, "img", 5, 640, 320, 64, 32);
    imageInfo r{};
    r.name = strdup("img");
    r.modifiedTime = s.info.modifiedTime;
    EXPECT_EQ(browseIOLoadDirJob_loadImageIcon(&j.dirJob, &r), 1);
    EXPECT_EQ(r.iconState, 5);
    EXPECT_NE(r.iconData, nullptr);
    freeImageI(&r);
    freeImageI(&s.info);
}

namespace {

// Files aged four days in every sub-folder, one fresh file in each.
void fillCache(Jobs &j)
{
    for (int i = 0; i < 256; i++) {
        char sub[8];
        snprintf(sub, sizeof sub, "/%02x/", i);
        std::string old = j.home.cache() + sub + "old";
        testsupport::writeFile(old, "x");
        setAge(old, 4 * 86400 + 60);
        testsupport::writeFile(j.home.cache() + sub + "new", "x");
    }
}

} // namespace

TEST(IconCache, AgeingOneSubFolderOrAll)
{
    Jobs j;
    fillCache(j);
    kp_srand(1234);
    int chosen = kp_rand() & 0xFF;
    kp_srand(1234);
    // Ageing runs in a listing thread of the window: it says nothing.
    testing::internal::CaptureStdout();
    browseIO_clearIconCache(j.ctx, j.ctx->iconCachePath, "image icons", 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    auto left = j.cacheFiles();
    EXPECT_EQ(left.size(), 511u);
    char gone[16];
    snprintf(gone, sizeof gone, "/%02x/old", chosen);
    for (const auto &f : left)
        EXPECT_EQ(f.find(gone), std::string::npos);
    // five days: nothing old enough
    browseIO_clearIconCache(j.ctx, j.ctx->iconCachePath, "x", 5);
    EXPECT_EQ(j.cacheFiles().size(), 511u);

    testing::internal::CaptureStdout();
    browseIO_clearImageIconCache(j.ctx, 256); // 256 days is 0: all
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(j.cacheFiles().empty());
    struct stat st;
    EXPECT_EQ(stat((j.home.cache() + "/ff").c_str(), &st), 0);
}

TEST(IconCache, SometimesAgesInOneCallOfSixteen)
{
    Jobs j;
    // a seed whose next sixteen draws have a single one with low bits 0
    unsigned seed = 1;
    int which = -1;
    for (;; seed++) {
        kp_srand(seed);
        int n = 0;
        for (int i = 0; i < 16; i++)
            if ((kp_rand() & 15) == 0) {
                n++;
                which = i;
            }
        if (n == 1)
            break;
    }
    kp_srand(seed);
    int acted = 0, at = -1;
    std::string printed;
    for (int i = 0; i < 16; i++) {
        testsupport::writeFile(j.home.cache() + "/00/f", "x");
        testing::internal::CaptureStdout();
        if (browseIO_clearIconCacheSometimes(j.ctx, j.ctx->iconCachePath, "image icons", 1)) {
            acted++;
            at = i;
        }
        printed += testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(acted, 1);
    EXPECT_EQ(at, which);
    EXPECT_EQ(printed, "");
    // without the flag the cache is emptied
    EXPECT_EQ(browseIO_clearIconCacheSometimes(j.ctx, j.ctx->iconCachePath, "image icons", 0), 1);
    EXPECT_TRUE(j.cacheFiles().empty());
    // cache off: nothing
    testsupport::writeFile(j.home.cache() + "/00/f", "x");
    j.ctx->cacheEnabled = 0;
    EXPECT_EQ(browseIO_clearIconCacheSometimes(j.ctx, j.ctx->iconCachePath, "image icons", 0), 0);
    EXPECT_EQ(j.cacheFiles().size(), 1u);
}
