// Every test file loaded on eight threads at once gives what one thread
// alone gets: the loader detection picks, the statuses, the header and the
// pixels. Each thread starts at another file, so that different loaders run
// side by side.
#include "Fixtures.h"
#include "load_harness.h"
#include "testsupport.h"

#include "kload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Case {
    std::string name; // for the failure message
    std::string path;
    int loader;       // the fixture's own loader
};

struct Result {
    int detected = -1;
    Load load;
};

// The load the program makes: detection first, then the loader it picks;
// and the same file through the fixture's own loader when that differs.
std::vector<Result> loadCase(const Case &c)
{
    std::vector<Result> out(1);
    out[0].detected = returnLoaderFunctions(KLOAD_DETECT, c.path.c_str());
    if (out[0].detected >= 1 && out[0].detected <= KLOAD_NUM_LOADERS)
        out[0].load = loadPath(out[0].detected, c.path);
    if (c.loader >= 1 && c.loader != out[0].detected) {
        out.emplace_back();
        out[1].detected = c.loader;
        out[1].load = loadPath(c.loader, c.path);
    }
    return out;
}

// What differs between two results of the same file; empty when nothing does.
std::string difference(const std::vector<Result> &a, const std::vector<Result> &b)
{
    if (a.size() != b.size())
        return "another number of loads";
    std::ostringstream s;
    for (size_t i = 0; i < a.size(); i++) {
        const Result &x = a[i], &y = b[i];
        const Load &l = x.load, &m = y.load;
        if (x.detected != y.detected)
            s << " detected " << x.detected << " vs " << y.detected;
        if (l.status != m.status || l.bandStatus != m.bandStatus)
            s << " status " << l.status << "/" << l.bandStatus << " vs " << m.status << "/" << m.bandStatus;
        if (l.type != m.type || l.width != m.width || l.height != m.height)
            s << " picture " << int(l.type) << " " << l.width << "x" << l.height << " vs " << int(m.type) << " "
              << m.width << "x" << m.height;
        if (l.xres != m.xres || l.yres != m.yres || l.mulX != m.mulX || l.mulY != m.mulY)
            s << " resolution or multipliers";
        if (l.description != m.description)
            s << " description '" << l.description << "' vs '" << m.description << "'";
        if (l.bottomUp != m.bottomUp || l.firstPart != m.firstPart)
            s << " row order or part";
        if (std::memcmp(l.cmap, m.cmap, sizeof l.cmap) != 0)
            s << " colour map";
        if (l.pixels != m.pixels)
            s << " pixels";
    }
    return s.str();
}

TEST(LoadThreads, EightThreadsLoadEveryFixtureAsOneDoes)
{
    // Written before any thread starts: the fixtures one by one, each set
    // into a folder of its own (its first member is the one loaded).
    std::vector<Case> cases;
    for (const fixtures::Fixture &f : fixtures::all())
        cases.push_back({f.name, fixturePath(f.name), f.loader});
    std::vector<std::unique_ptr<testsupport::TempDir>> setFolders;
    for (const fixtures::FixtureSet &s : fixtures::allSets()) {
        fixtures::Set set = s.make();
        ASSERT_FALSE(set.empty()) << s.name;
        setFolders.push_back(std::make_unique<testsupport::TempDir>());
        for (const fixtures::Member &m : set)
            ASSERT_TRUE(testsupport::writeFile(setFolders.back()->file(m.name), m.bytes)) << s.name;
        cases.push_back({s.name + "/" + set[0].name, setFolders.back()->file(set[0].name), s.loader});
    }
    ASSERT_GT(cases.size(), size_t(100));

    // One thread of its own, so that no setting of this one is inherited.
    std::vector<std::vector<Result>> alone(cases.size());
    std::thread([&] {
        for (size_t i = 0; i < cases.size(); i++)
            alone[i] = loadCase(cases[i]);
    }).join();

    const size_t threads = 8;
    std::vector<std::vector<std::string>> faults(threads);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; t++)
        workers.emplace_back([&, t] {
            const size_t start = t * cases.size() / threads;
            for (size_t k = 0; k < cases.size(); k++) {
                const size_t i = (start + k) % cases.size();
                std::string d = difference(loadCase(cases[i]), alone[i]);
                if (!d.empty())
                    faults[t].push_back(cases[i].name + ":" + d);
            }
        });
    for (std::thread &w : workers)
        w.join();
    for (size_t t = 0; t < threads; t++)
        for (const std::string &f : faults[t])
            ADD_FAILURE() << "thread " << t << ", " << f;

    // The load itself was exercised: most files give a picture.
    size_t pictures = 0;
    for (const std::vector<Result> &r : alone)
        if (r[0].load.status == KLOAD_OK && r[0].load.bandStatus == KLOAD_OK && !r[0].load.pixels.empty())
            pictures++;
    EXPECT_GT(pictures, cases.size() / 2);
}

} // namespace

namespace {

// A thread that ends between a loader's first callback and its end callback
// gives back what the loader holds: the file it keeps open among it.
TEST(LoadThreads, ThreadEndingMidLoadClosesTheLoadersFiles)
{
    const int streaming[] = {1, 2, 3, 4, 5, 6, 12, 24, 64, 68, 69};
    std::vector<Case> cases;
    for (const fixtures::Fixture &f : fixtures::all())
        if (std::find(std::begin(streaming), std::end(streaming), f.loader) != std::end(streaming))
            cases.push_back({f.name, tempFile(f.name, f.make()), f.loader});
    ASSERT_FALSE(cases.empty());
    const int before = openDescriptors();
    int started = 0;
    for (const Case &c : cases) {
        int status = -1;
        std::thread t([&] {
            returnLoaderFunctions(c.loader, c.path.c_str());
            unsigned char type = KLOAD_TYPE_RGB, bottomUp = 0, firstPart = 0, cmap[768] = {};
            int width, height, xres, yres, mulX, mulY;
            char description[KLOAD_DESCRIPTION_MAX + 1] = "";
            status = getTryLoad()(c.path.c_str(), &type, &width, &height, &xres, &yres, &mulX, &mulY, cmap,
                                  description, &bottomUp, &firstPart, KLOAD_MODE_FULL);
        });
        t.join();
        started += status == KLOAD_OK;
        EXPECT_EQ(openDescriptors(), before) << c.name;
    }
    EXPECT_GT(started, 10);
}

} // namespace
