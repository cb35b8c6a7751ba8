// Headers that claim more than their files hold: each loader refuses the
// file as damaged, or loads it within a small multiple of its size, before
// the caller allocates the rows of the claim.
#include "heap_peak.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// What a load of a file may take beyond the loader's own tables.
long long budgetFor(size_t fileBytes)
{
    return 64LL * (long long)fileBytes + (1LL << 20);
}

long long bytesPerRow(unsigned char type, int width)
{
    switch (type) {
    case KLOAD_TYPE_BILEVEL: return (width + 7LL) / 8;
    case KLOAD_TYPE_CMAP: return width;
    case KLOAD_TYPE_RGB: return 3LL * width;
    default: return 4LL * width;
    }
}

struct Outcome {
    int status = -1, bandStatus = -1;
    int width = 0, height = 0;
    long long peak = 0; // heap the load took, or the rows it asked for
};

// A full load as the program runs it: the rows the loader reports are
// allocated by the caller, unless they are beyond the budget already.
Outcome fullLoad(int loader, const std::string &path, long long budget)
{
    Outcome o;
    returnLoaderFunctions(loader, path.c_str());
    unsigned char type = KLOAD_TYPE_RGB, bottomUp = 0, firstPart = 0, cmap[768] = {};
    int xres, yres, mulX, mulY;
    char description[KLOAD_DESCRIPTION_MAX + 1];
    heappeak::start();
    o.status = getTryLoad()(path.c_str(), &type, &o.width, &o.height, &xres, &yres, &mulX, &mulY, cmap,
                            description, &bottomUp, &firstPart, KLOAD_MODE_FULL);
    long long claimed = 0;
    if (o.status == KLOAD_OK) {
        const long long stride = bytesPerRow(type, o.width);
        claimed = stride * o.height;
        if (claimed <= budget) {
            auto *rows = static_cast<unsigned char *>(std::malloc(size_t(claimed ? claimed : 1)));
            o.bandStatus = rows ? getLoadBand()(rows, o.height, int(stride)) : KLOAD_NO_MEMORY;
            std::free(rows);
        }
        getEndLoad()();
    }
    o.peak = std::max(heappeak::stop(), claimed);
    return o;
}

TEST(ClaimedSizes, HeadersClaimingWhatTheirFilesCannotHold)
{
    struct {
        const char *fixture;
        int loader;
        bool loads; // else refused, as damaged unless refused says otherwise
        int refused = KLOAD_BAD_DATA;
    } cases[] = {
        {"claim-huge.gif", 1, false},
        {"claim-huge-baseline.jpg", 4, false},
        {"claim-huge.png", 2, false},
        {"claim-huge.apf", 47, false},
        {"claim-huge-lzw.apf", 47, false},
        {"claim-huge-image.sophis", 8, false},
        {"claim-huge-weave.sophis", 33, false},
        {"claim-huge.s01", 10, false},
        {"claim-huge.ep", 9, false},
        {"claim-huge.cgs", 51, false},
        {"claim-huge.bmp", 24, false},
        {"claim-huge.ppm", 12, false},
        {"claim-huge.bbi", 29, false},
        {"claim-huge.upt", 42, false},
        {"claim-huge.jc3", 14, false},
        {"claim-huge-email.jc4", 17, false},
        // Files that must hold every row they claim: no such file at all.
        {"claim-huge.ejp", 75, false, KLOAD_NOT_FORMAT},
        {"claim-huge.cpmld", 73, false, KLOAD_NOT_FORMAT},
        // Only the shafts and treadles name threads: a 4 x 4 straight draw.
        {"claim-huge.wif", 22, true},
    };
    for (const auto &c : cases) {
        const fixtures::Bytes bytes = fixtures::make(c.fixture);
        ASSERT_FALSE(bytes.empty()) << c.fixture;
        const std::string path = tempFile(c.fixture, bytes);
        const long long budget = budgetFor(bytes.size());
        Outcome o = fullLoad(c.loader, path, budget);
        EXPECT_LE(o.peak, budget) << c.fixture << ": " << o.width << " x " << o.height << " from " << bytes.size()
                                  << " bytes";
        if (c.loads) {
            EXPECT_EQ(o.status, KLOAD_OK) << c.fixture;
            EXPECT_EQ(o.bandStatus, KLOAD_OK) << c.fixture;
        } else {
            EXPECT_EQ(o.status, c.refused) << c.fixture;
        }
    }
    // A TIS set: the header claims 262140 rows of 8192 pixels, its one data
    // part holds a few bytes.
    {
        const fixtures::Set set = fixtures::makeSet("claim-huge-tis");
        ASSERT_FALSE(set.empty());
        size_t bytes = 0;
        std::string header;
        for (const fixtures::Member &m : set) {
            const std::string path = tempFile(m.name, m.bytes);
            header = header.empty() ? path : header;
            bytes += m.bytes.size();
        }
        Outcome o = fullLoad(18, header, budgetFor(bytes));
        EXPECT_LE(o.peak, budgetFor(bytes)) << o.width << " x " << o.height << " from " << bytes << " bytes";
        EXPECT_EQ(o.status, KLOAD_BAD_DATA);
    }
    // A header probe refuses such a claim too: the caller allocates after it.
    {
        const std::string path = tempFile("probe.bmp", fixtures::make("claim-huge.bmp"));
        EXPECT_EQ(loadPath(24, path, KLOAD_MODE_HEADER).status, KLOAD_BAD_DATA);
    }
    Outcome wif = fullLoad(22, tempFile("straight.wif", fixtures::make("claim-huge.wif")), 1 << 20);
    EXPECT_EQ(wif.width, 4);
    EXPECT_EQ(wif.height, 4);
}

} // namespace
