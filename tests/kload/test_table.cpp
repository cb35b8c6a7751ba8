/*
 * Checks the numbered table of loaders: which callbacks an index registers, which names it carries
 * and which classes it belongs to. Registering stores three callbacks for the calling thread, and
 * the getters read them back, so the tests take a snapshot after one registration and compare it
 * with the state after another. Indices run from 1 to KLOAD_NUM_LOADERS; 0, negative numbers and
 * 78 lie outside. Because the registry outlives a single test on the same thread, a test that
 * needs a known start registers something itself or uses a new thread.
 */
#include "kload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace {

struct Registered {
    TryLoadFunc tryLoad;
    LoadBandFunc loadBand;
    EndLoadFunc endLoad;
};

Registered current()
{
    return {getTryLoad(), getLoadBand(), getEndLoad()};
}

// Loaders are told apart by function address, so two snapshots match only when all three callbacks
// do.
bool same(const Registered &a, const Registered &b)
{
    return a.tryLoad == b.tryLoad && a.loadBand == b.loadBand && a.endLoad == b.endLoad;
}

} // namespace

TEST(LoaderTable, IndicesOutsideTheTableRegisterNothing)
{
    // A new thread starts with null callbacks, whatever earlier tests registered on this one.
    std::thread([] {
        for (int k : {-1, -1000, 78, 1000}) {
            // Valid indices return KLOAD_LOOP_END as well, so only the callbacks show whether
            // something was registered.
            EXPECT_EQ(returnLoaderFunctions(k, nullptr), KLOAD_LOOP_END) << k;
            EXPECT_EQ(getTryLoad(), nullptr) << k;
            EXPECT_EQ(getLoadBand(), nullptr) << k;
            EXPECT_EQ(getEndLoad(), nullptr) << k;
        }
    }).join();

    registerLoadBMP();
    Registered bmp = current();
    EXPECT_EQ(returnLoaderFunctions(-1, nullptr), KLOAD_LOOP_END);
    EXPECT_EQ(returnLoaderFunctions(78, "whatever.gif"), KLOAD_LOOP_END);
    // A refused index leaves the earlier registration in place instead of clearing it.
    EXPECT_TRUE(same(current(), bmp));
}

TEST(LoaderTable, EveryIndexRegistersThreeCallbacks)
{
    for (int k = 1; k <= KLOAD_NUM_LOADERS; k++) {
        // Cleared each time, or an index that registers nothing would pass with the callbacks of
        // the one before.
        registerLoader(nullptr, nullptr, nullptr);
        EXPECT_EQ(returnLoaderFunctions(k, "/no/such/file.bmp"), KLOAD_LOOP_END) << k;
        Registered r = current();
        // Fatal, because the pointer is called below.
        ASSERT_NE(r.tryLoad, nullptr) << k;
        ASSERT_NE(r.loadBand, nullptr) << k;
        ASSERT_NE(r.endLoad, nullptr) << k;
        // A missing file is never an image.
        unsigned char type = 2, bottomUp = 0, firstPart = 0;
        int w = 0, h = 0, xr = 0, yr = 0, mx = 0, my = 0;
        unsigned char cmap[768];
        char description[500] = "";
        EXPECT_NE(r.tryLoad("/no/such/file.bmp", &type, &w, &h, &xr, &yr, &mx, &my, cmap, description, &bottomUp,
                            &firstPart, KLOAD_MODE_HEADER),
                  KLOAD_OK)
            << k;
    }
}

TEST(LoaderTable, IndexSelectsItsExportWhateverThePath)
{
    registerLoadBMP();
    Registered bmp = current();
    // GIF is put in between so that a call that did nothing, or followed the file's ending, would
    // fail the comparison.
    registerLoadGIF();
    EXPECT_EQ(returnLoaderFunctions(24, "photo.gif"), KLOAD_LOOP_END);
    EXPECT_TRUE(same(current(), bmp));

    registerLoadWeave();
    Registered weave = current();
    registerLoadBMP();
    returnLoaderFunctions(11, nullptr);
    EXPECT_TRUE(same(current(), weave));
}

TEST(LoaderTable, RegistryIsPerThread)
{
    registerLoadPNG();
    Registered png = current();
    // The new thread sees null although PNG is registered here, and its BMP must not replace that
    // PNG.
    std::thread([] {
        EXPECT_EQ(getTryLoad(), nullptr);
        registerLoadBMP();
        EXPECT_NE(getTryLoad(), nullptr);
    }).join();
    EXPECT_TRUE(same(current(), png));
}

TEST(LoaderNames, TablesAndTheirEdges)
{
    struct Case {
        int k;
        const char *display, *shortName, *icon;
    };
    // Indices outside the table give empty strings, not null. Inside it, the short name or the
    // icon may be empty, as for 20 and 22.
    const Case cases[] = {
        {0, "", "", ""},
        {78, "", "", ""},
        {-1, "", "", ""},
        {1, "GIF", " GIF", "emblem-photos"},
        {9, "Bonas", " .EP", "bonas"},
        {11, "Selvik weave", " weave", "klogoicon"},
        {20, "EAT", "", "eat"},
        {22, "WIF", "WIF", ""},
        {37, "JinagYin TongYuan", " JinagYin TongYuan .DY", "tongyuan"},
        {65, "JD&N .DES", "JD&N .DES", ""},
        {67, "Bonas", " .EP_", "bonas"},
        {72, "Picanol .DES", ".DES", "picanol"},
        {77, "Bonas .XML", ".XML", "bonas"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(returnLoaderString(c.k), c.display) << c.k;
        EXPECT_STREQ(returnLoaderStringNoLogo(c.k), c.shortName) << c.k;
        EXPECT_STREQ(returnLoaderStringJustLogo(c.k), c.icon) << c.k;
    }
    for (int k = 1; k <= KLOAD_NUM_LOADERS; k++)
        EXPECT_GT(std::strlen(returnLoaderString(k)), 0u) << k;
}

TEST(LoaderClassifiers, ExactIndexSets)
{
    const std::set<int> dobby = {21, 31, 32, 34, 35, 38, 45, 46, 50, 52, 53, 56, 57, 58, 70, 71, 72};
    const std::set<int> repeat = {1, 2, 3, 4, 5, 6, 8, 12, 20, 24, 29, 48, 59, 60, 76};
    // The range runs past both ends of the table, so indices without a loader must be answered
    // with 0 too.
    for (int k = -2; k <= 300; k++) {
        EXPECT_EQ(validForDobbyExtraction(k) != 0, dobby.count(k) == 1) << k;
        EXPECT_EQ(validForRepeatChecking(k) != 0, repeat.count(k) == 1) << k;
        EXPECT_EQ(isDrapeProject(k) != 0, k == 40) << k;
    }
}
