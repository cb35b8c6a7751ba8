// Every fixture loaded in bands: all rows in one call, bands of 7 rows into
// one reused 7-row buffer, and bands of 1 row. A loader either delivers the
// same picture whichever way it is asked, or it is one of the loaders that
// take the whole picture in one call, and refuses the first smaller band
// with KLOAD_WHOLE_PICTURE_ONLY before it writes into it. Under the
// sanitizer build a loader writing outside a band stops the test.
#include "Fixtures.h"
#include "load_harness.h"
#include "testsupport.h"

#include "kload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The loaders that the header names as taking the whole picture in one call.
const std::set<int> kWholePictureOnly = {6, 66};

struct Case {
    std::string name;
    std::string path;
    int loader;
};

int rowBytes(unsigned char type, int w)
{
    return type == KLOAD_TYPE_BILEVEL ? (w + 7) / 8 : type == KLOAD_TYPE_CMAP ? w : type == KLOAD_TYPE_RGB ? 3 * w : 4 * w;
}

struct Banded {
    int status = -1;     // of the first callback
    int bandStatus = -1; // of the first band call that failed, else 0
    bool refusedFirst = false;
    bool touched = false; // the refused band was written to
    unsigned char type = 0;
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

// A full load asking for bandRows rows a call, each band delivered into one
// heap block of exactly bandRows rows; a last, shorter band goes to the end
// of that block, so that a loader writing past its count runs off the block.
Banded loadInBands(int loader, const std::string &path, int bandRows)
{
    Banded b;
    returnLoaderFunctions(loader, path.c_str());
    unsigned char cmap[768], bottomUp = 0, firstPart = 0;
    std::memset(cmap, 0xAB, sizeof cmap);
    char desc[500];
    int xres, yres, mulX, mulY;
    b.type = KLOAD_TYPE_RGB;
    b.status = getTryLoad()(path.c_str(), &b.type, &b.width, &b.height, &xres, &yres, &mulX, &mulY, cmap, desc,
                            &bottomUp, &firstPart, KLOAD_MODE_FULL);
    if (b.status != KLOAD_OK) {
        getEndLoad()();
        return b;
    }
    const int stride = rowBytes(b.type, b.width);
    const size_t blockBytes = size_t(bandRows) * size_t(stride);
    std::unique_ptr<unsigned char, decltype(&std::free)> block(static_cast<unsigned char *>(std::malloc(blockBytes)),
                                                               &std::free);
    b.pixels.assign(size_t(stride) * size_t(b.height), 0xCD);
    std::memset(block.get(), 0xCD, blockBytes);
    LoadBandFunc band = getLoadBand();
    b.bandStatus = KLOAD_OK;
    for (int y = 0; y < b.height; y += bandRows) {
        const int n = std::min(bandRows, b.height - y);
        unsigned char *rows = block.get() + size_t(bandRows - n) * size_t(stride);
        int st = band(rows, n, stride);
        if (st != KLOAD_OK) {
            b.bandStatus = st;
            b.refusedFirst = y == 0;
            for (size_t i = 0; i < size_t(n) * size_t(stride); i++)
                b.touched = b.touched || rows[i] != 0xCD;
            break;
        }
        std::memcpy(b.pixels.data() + size_t(y) * size_t(stride), rows, size_t(n) * size_t(stride));
    }
    getEndLoad()();
    return b;
}

std::vector<Case> allCases(std::vector<std::unique_ptr<testsupport::TempDir>> &folders)
{
    std::vector<Case> cases;
    for (const fixtures::Fixture &f : fixtures::all())
        if (f.loader >= 1)
            cases.push_back({f.name, fixturePath(f.name), f.loader});
    for (const fixtures::FixtureSet &s : fixtures::allSets()) {
        fixtures::Set set = s.make();
        if (set.empty())
            continue;
        folders.push_back(std::make_unique<testsupport::TempDir>());
        for (const fixtures::Member &m : set)
            testsupport::writeFile(folders.back()->file(m.name), m.bytes);
        cases.push_back({s.name + "/" + set[0].name, folders.back()->file(set[0].name), s.loader});
    }
    return cases;
}

// The commands that the unpacking loaders run, and a stand-in for the
// vector-preview converter that gives a PNG of its own, cleared at the end.
struct Commands {
    testsupport::TempDir tmp, side;
    Commands()
    {
        llibSetTmpDir(tmp.path().c_str());
        llibSetGzipCommand("gzip");
        llibSetUnzipCommand("unzip");
        llibSetMsExpandCommand("msexpand");
        llibSetVectorPreviewCommand(FAKE_TOOL);
        const std::string png = side.file("page.png");
        testsupport::writeFile(png, fixtures::make("rgb8.png"));
        setenv("FAKE_TOOL_COPY", png.c_str(), 1);
    }
    ~Commands()
    {
        unsetenv("FAKE_TOOL_COPY");
        llibSetTmpDir(nullptr);
        llibSetGzipCommand(nullptr);
        llibSetUnzipCommand(nullptr);
        llibSetMsExpandCommand(nullptr);
        llibSetVectorPreviewCommand(nullptr);
    }
};

TEST(LoadBands, EveryFixtureGivesOnePictureInAnyBandsOrRefusesSmallerBands)
{
    Commands commands;
    std::vector<std::unique_ptr<testsupport::TempDir>> folders;
    const std::vector<Case> cases = allCases(folders);
    ASSERT_GT(cases.size(), size_t(100));
    std::set<int> refusing, banded;
    int compared = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + " (loader " + std::to_string(c.loader) + ")");
        const Load whole = loadPath(c.loader, c.path);
        for (int rows : {7, 1}) {
            SCOPED_TRACE(std::to_string(rows) + "-row bands");
            const Banded b = loadInBands(c.loader, c.path, rows);
            if (whole.status != KLOAD_OK || whole.bandStatus != KLOAD_OK)
                continue; // nothing to compare with; the load above ran to its end unharmed
            ASSERT_EQ(b.status, KLOAD_OK);
            ASSERT_EQ(b.type, whole.type);
            ASSERT_EQ(b.width, whole.width);
            ASSERT_EQ(b.height, whole.height);
            if (b.height <= rows) {
                // One call for the whole picture: no loader refuses it.
                EXPECT_EQ(b.bandStatus, KLOAD_OK);
                EXPECT_TRUE(b.pixels == whole.pixels);
                continue;
            }
            if (b.bandStatus != KLOAD_OK) {
                EXPECT_EQ(kWholePictureOnly.count(c.loader), 1u) << "refused with " << b.bandStatus;
                EXPECT_EQ(b.bandStatus, KLOAD_WHOLE_PICTURE_ONLY);
                EXPECT_TRUE(b.refusedFirst) << "refused a later band";
                EXPECT_FALSE(b.touched) << "wrote into the band it refused";
                refusing.insert(c.loader);
                continue;
            }
            EXPECT_EQ(kWholePictureOnly.count(c.loader), 0u) << "takes bands, though the header says it does not";
            if (b.pixels != whole.pixels) {
                size_t i = 0;
                while (b.pixels[i] == whole.pixels[i])
                    i++;
                ADD_FAILURE() << "another picture from row " << i / size_t(whole.stride) << " of " << whole.height;
            }
            banded.insert(c.loader);
            compared++;
        }
    }
    // The table reached the loaders it is about.
    for (int k : {24, 31, 32, 34, 35, 44, 48, 76})
        EXPECT_EQ(banded.count(k), 1u) << "no fixture of loader " << k << " was loaded in bands";
    for (int k : {6, 66})
        EXPECT_EQ(refusing.count(k), 1u) << "no fixture of loader " << k << " was refused in bands";
    EXPECT_GT(compared, 150);
}

// The header's band rules, the same for every loader: a band asking more rows
// than are left gets the rows left and the rest of it cleared; a band after
// the last row is cleared; a band with no successful try-load before it, or
// after the end, is refused with KLOAD_CANNOT_OPEN, and a stride smaller than
// a row with KLOAD_BAD_DATA, both before anything is written.
struct Contract {
    int loader;
    std::string path;
    Load whole;
};

bool allEqual(const std::vector<unsigned char> &v, size_t from, size_t to, unsigned char value)
{
    for (size_t i = from; i < to; i++)
        if (v[i] != value)
            return false;
    return true;
}

// Try-loads c's file on this thread; false when it does not load as before.
bool startLoad(const Contract &c, int &stride)
{
    returnLoaderFunctions(c.loader, c.path.c_str());
    unsigned char type = KLOAD_TYPE_RGB, cmap[768], bottomUp = 0, firstPart = 0;
    char desc[500];
    int w = 0, h = 0, xres, yres, mulX, mulY;
    if (getTryLoad()(c.path.c_str(), &type, &w, &h, &xres, &yres, &mulX, &mulY, cmap, desc, &bottomUp, &firstPart,
                     KLOAD_MODE_FULL) != KLOAD_OK)
        return false;
    stride = rowBytes(type, w);
    return type == c.whole.type && w == c.whole.width && h == c.whole.height;
}

// The first fault of each loader against one rule, as "loader: what".
using Faults = std::map<int, std::string>;

std::string listed(const Faults &faults)
{
    std::ostringstream out;
    for (const auto &[k, what] : faults)
        out << "\n  loader " << k << ": " << what;
    return out.str();
}

void note(Faults &faults, const Contract &c, const std::string &what)
{
    faults.emplace(c.loader, c.path.substr(c.path.rfind('/') + 1) + ": " + what);
}

TEST(LoadBands, EveryLoaderKeepsTheHeadersBandRules)
{
    Commands commands;
    std::vector<std::unique_ptr<testsupport::TempDir>> folders;
    std::vector<Contract> cases;
    for (const Case &c : allCases(folders)) {
        Load whole = loadPath(c.loader, c.path);
        if (whole.status == KLOAD_OK && whole.bandStatus == KLOAD_OK && whole.height > 0)
            cases.push_back({c.loader, c.path, std::move(whole)});
    }
    ASSERT_GT(cases.size(), size_t(100));
    Faults longer, afterLast, beforeTry, afterFailed, afterEnd, narrow;
    std::set<int> reached;
    for (const Contract &c : cases) {
        const Load &w = c.whole;
        const size_t rowSize = size_t(w.stride), picture = rowSize * size_t(w.height);
        reached.insert(c.loader);
        int stride = 0;
        // Three rows more than the picture in one band, then one band more.
        if (startLoad(c, stride)) {
            std::vector<unsigned char> band(picture + 3 * rowSize, 0xCD);
            const int st = getLoadBand()(band.data(), w.height + 3, stride);
            if (st != KLOAD_OK)
                note(longer, c, "status " + std::to_string(st));
            else if (!std::equal(w.pixels.begin(), w.pixels.end(), band.begin()))
                note(longer, c, "another picture");
            else if (!allEqual(band, picture, band.size(), 0))
                note(longer, c, "the rows past the picture not cleared");
            std::vector<unsigned char> more(rowSize, 0xCD);
            const int st2 = getLoadBand()(more.data(), 1, stride);
            if (st2 != KLOAD_OK || !allEqual(more, 0, more.size(), 0))
                note(afterLast, c, "status " + std::to_string(st2) + ", row cleared " +
                                       (allEqual(more, 0, more.size(), 0) ? "yes" : "no"));
            getEndLoad()();
        } else {
            note(longer, c, "the try-load differs from the first load");
        }
        // After the end, and after a try-load that failed.
        std::vector<unsigned char> untouched(picture, 0xCD);
        std::vector<unsigned char> rows = untouched;
        int st = getLoadBand()(rows.data(), w.height, int(rowSize));
        if (st != KLOAD_CANNOT_OPEN || rows != untouched)
            note(afterEnd, c, "status " + std::to_string(st) + (rows != untouched ? ", rows written" : ""));
        {
            const std::string missing = c.path + ".missing";
            unsigned char type = 2, cmap[768], bu, fp;
            char desc[500];
            int a, b, xr, yr, mx, my;
            returnLoaderFunctions(c.loader, missing.c_str());
            getTryLoad()(missing.c_str(), &type, &a, &b, &xr, &yr, &mx, &my, cmap, desc, &bu, &fp, 1);
            rows = untouched;
            st = getLoadBand()(rows.data(), w.height, int(rowSize));
            if (st != KLOAD_CANNOT_OPEN || rows != untouched)
                note(afterFailed, c, "status " + std::to_string(st) + (rows != untouched ? ", rows written" : ""));
            getEndLoad()();
        }
        // Before any try-load: on a thread of its own.
        std::thread([&] {
            returnLoaderFunctions(c.loader, c.path.c_str());
            std::vector<unsigned char> fresh = untouched;
            const int s = getLoadBand()(fresh.data(), w.height, int(rowSize));
            if (s != KLOAD_CANNOT_OPEN || fresh != untouched)
                note(beforeTry, c, "status " + std::to_string(s) + (fresh != untouched ? ", rows written" : ""));
            getEndLoad()();
        }).join();
        // A stride of half a row.
        if (startLoad(c, stride)) {
            rows = untouched;
            st = getLoadBand()(rows.data(), w.height, stride / 2);
            if (st != KLOAD_BAD_DATA || rows != untouched)
                note(narrow, c, "status " + std::to_string(st) + (rows != untouched ? ", rows written" : ""));
            getEndLoad()();
        }
    }
    EXPECT_TRUE(longer.empty()) << "a band of three rows more than the picture:" << listed(longer);
    EXPECT_TRUE(afterLast.empty()) << "one band more after the last row:" << listed(afterLast);
    EXPECT_TRUE(afterEnd.empty()) << "a band after the end:" << listed(afterEnd);
    EXPECT_TRUE(afterFailed.empty()) << "a band after a failed try-load:" << listed(afterFailed);
    EXPECT_TRUE(beforeTry.empty()) << "a band before any try-load:" << listed(beforeTry);
    EXPECT_TRUE(narrow.empty()) << "a stride of half a row:" << listed(narrow);
    EXPECT_GE(reached.size(), size_t(70)) << "loaders reached";
}

} // namespace
