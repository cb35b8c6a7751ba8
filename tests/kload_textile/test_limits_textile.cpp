// The thread's limits as the jacquard and weaving-program loaders keep them:
// a header that claims a picture beyond them is refused as out of memory
// before anything of its size is allocated and with no file left open, and
// the same file still opens at the default limits.
#include "fx_jacquard.h"
#include "fx_loom.h"
#include "fx_staubli.h"
#include "fx_textile.h"
#include "fx_weave.h"
#include "heap_peak.h"
#include "kload.h"
#include "load_harness.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using fixtures::Bytes;

// 64 x 64, 4,096 pixels, 64 KiB.
const KlLimits lowLimits = {64, 64, 4096, 64 * 1024};

// What a refusal may take: the loader's own buffers (a header line, file
// buffers), well below the claims the cheap headers make.
const long long refusalBudget = 128 * 1024;

Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// Low byte first: 5000, or 0x1388, would be stored as 88 13. Nothing grows the buffer, so it must
// already reach at + 1.
void putLe16(Bytes &b, size_t at, unsigned v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

struct Claim {
    const char *family;
    int loader;
    const char *name;        // the member loaded
    // A function rather than the bytes, so that a fixture, up to 2 MiB here, is built when the
    // test reaches its case and not while the list is made.
    std::function<fixtures::Set()> files;
    int width, height;       // what the header claims
};

fixtures::Set one(const char *name, const Bytes &bytes)
{
    return {{name, bytes}};
}

// Each case needs a side above 64 to go beyond lowLimits; many have just two rows and are refused
// for their width alone. Height and width must also match what a header-only load reports at the
// default limits.
std::vector<Claim> claims()
{
    using namespace staublifx;
    using namespace jacquardfx;
    // 1,344 hooks at one bit each take 168 bytes a row, so 336 bytes are two rows. Where a header
    // claims 168 * 4000 bytes or 40,000 rows, little or no data follows, and the refusal has to
    // come from the claim itself.
    std::vector<Claim> c;
    // ---- jacquard and Staubli
    c.push_back({"jacquard", 13, "limits.jc4", [] { return one("limits.jc4", jc4(1344, 2, Bytes(336, 0x55))); },
                 1344, 2});
    c.push_back({"jacquard", 17, "limits.dat",
                 [] { return one("limits.dat", jc4Email(1, 1, jc4Header(1344, 168 * 4000), {})); }, 1344, 4000});
    // These zero bytes state no size. The 1344 stands in the suffix, and 336 bytes at 168 a row
    // make the two rows.
    c.push_back({"jacquard", 16, "limits.1344", [] { return one("limits.1344", Bytes(168 * 2, 0)); }, 1344, 2});
    c.push_back({"jacquard", 61, "limits.jcl",
                 [] {
                     Bytes b = jc4Header(1344, 168 * 2);
                     // Appends the two rows the header announces; resizing keeps the header bytes
                     // in front.
                     b.resize(b.size() + 168 * 2, 0);
                     return one("limits.jcl", b);
                 },
                 1344, 2});
    c.push_back({"jacquard", 14, "limits.jc3", [] { return one("limits.jc3", jc3("1344", "40000", "   1", {})); },
                 1344, 40000});
    c.push_back({"jacquard", 15, "limits.jc5",
                 [] { return one("limits.jc5", jc5(jc5Header(40000), {{1344, "A"}}, {})); }, 1344, 40000});
    c.push_back({"jacquard", 21, "limits.db1",
                 [] { return one("limits.db1", dobby1858(100, false, [](int, int) { return false; })); }, 40,
                 100});
    c.push_back({"jacquard", 9, "limits.ep",
                 [] {
                     // 1,000 hooks open as a width of 1,008, which is 126 whole bytes, while the
                     // fixture stores 130 bytes for each of the two rows.
                     BonasHeader h;
                     h.perPart = h.total = 2;
                     h.hooks = 1000;
                     return one("limits.ep", bonasEp(h, Bytes(2 * 130, 0)));
                 },
                 1008, 2});
    // The three kinds go to loaders 33, 7 and 8. The lambda captures kind by value because it runs
    // long after this loop has ended.
    for (char kind : {'W', 'C', 'I'})
        c.push_back({"jacquard", kind == 'W' ? 33 : kind == 'C' ? 7 : 8, "limits.sophis",
                     [kind] { return one("limits.sophis", sophis(kind, 1000, 2, Bytes(2000, 0))); }, 1000, 2});
    c.push_back({"jacquard", 10, "limits.s01",
                 [] {
                     SchleicherHeader h;
                     h.hooks = " 1000";
                     return one("limits.s01", schleicher(h, 125, Bytes(250, 0)));
                 },
                 1000, 2});
    c.push_back({"jacquard", 19, "limits.wea",
                 [] {
                     GrosseHeader h;
                     h.bits = h.hooks = 1344;
                     // The header claims 40,000 rows although the data below holds two, and the
                     // claimed height is the one expected.
                     h.total = 40000;
                     h.continues = 1;
                     return one("limits.wea", grosse(h, Bytes(168 * 2, 0)));
                 },
                 1344, 40000});
    c.push_back({"jacquard", 39, "limits.uwf",
                 [] {
                     const uint32_t terms[4] = {1000, 0, 0, 0};
                     return one("limits.uwf", textilefx::uwf(terms, 2, Bytes(250, 0), {{10, {1, 2, 3, 4, 5}}}));
                 },
                 1000, 2});
    c.push_back({"jacquard", 18, "slimits.p",
                 [] {
                     Bytes data(125 * 3, 0); // a skipped row, then two
                     // Two files make up this picture, and the case names the one with the header;
                     // the other must lie beside it in the same folder.
                     return fixtures::Set{{"slimits.p", textilefx::tisHeader(1000, 2, 1)}, {"dlimits.s01", data}};
                 },
                 1000, 2});
    c.push_back({"jacquard", 42, "limits.upt",
                 [] { return one("limits.upt", textilefx::upt(4000, 4000, 500, 18, {})); }, 4000, 4000});
    // ---- weaving programs
    c.push_back({"weaving", 22, "limits.wif",
                 [] {
                     return one("limits.wif", text("[WIF]\nVersion=1.1\n[WEAVING]\nShafts=4\nTreadles=4\n[WARP]\n"
                                                   "Threads=100\n[WEFT]\nThreads=100\n"));
                 },
                 100, 100});
    c.push_back({"weaving", 11, "limits.weave",
                 [] {
                     // 4,096 ends take 512 bytes a row, so the packed map comes to 2 MiB before
                     // packing, well above the 64 KiB allowed.
                     weavefx::Weave w;
                     w.line("DIM=4096 4096").packed("BETMAP=", Bytes(512 * 4096, 0)).end();
                     return one("limits.weave", w.bytes);
                 },
                 4096, 4096});
    // One row, but a threading table of an entry per end.
    c.push_back({"weaving", 11, "wide.weave",
                 [] {
                     weavefx::Weave w;
                     w.line("DIM=262140 1").packed("BETMAP=", Bytes(262140 / 8, 0)).end();
                     return one("wide.weave", w.bytes);
                 },
                 262140, 1});
    c.push_back({"weaving", 30, "limits.dat",
                 [] {
                     Bytes b(20 + 2 * 17, 0);
                     putLe16(b, 6, 100);
                     putLe16(b, 13, 2);
                     return one("limits.dat", b);
                 },
                 100, 2});
    c.push_back({"weaving", 51, "limits.cgs",
                 [] {
                     // The width is not stored as such: 15 bytes a row, written at byte 104, give
                     // 15 * 8 = 120 ends. The two rows are counted at byte 85.
                     Bytes b(110 + 2 * 15, 0);
                     std::memcpy(b.data(), "CGSII1", 6);
                     putLe16(b, 85, 2);
                     putLe16(b, 97, 0);
                     putLe16(b, 104, 15);
                     return one("limits.cgs", b);
                 },
                 120, 2});
    c.push_back({"weaving", 70, "limits.dp5",
                 [] {
                     // Two rows of 16 bytes follow a fixed block of 34,134 bytes, and 16 * 8 gives
                     // the width of 128.
                     Bytes b(34134 + 2 * 16, 0);
                     b[0] = 0x08;
                     b[14] = 2;
                     putLe16(b, 10, 2);
                     return one("limits.dp5", b);
                 },
                 128, 2});
    c.push_back({"weaving", 71, "limits.wjl",
                 [] {
                     // One character for each crossing, 40 by 100, after 28 header bytes; the row
                     // count goes in at byte 20.
                     Bytes b(28 + 40 * 100, '0');
                     std::memcpy(b.data(), "wjl&sb", 6);
                     putLe16(b, 20, 100);
                     return one("limits.wjl", b);
                 },
                 40, 100});
    c.push_back({"weaving", 52, "limits.nax",
                 [] {
                     // The row count is hexadecimal, 0064 for 100, and the 22 characters of this
                     // heading are followed by 100 records of 11.
                     Bytes b = text("patfil           0064 ");
                     b.resize(22 + 11 * 100, '0');
                     return one("limits.nax", b);
                 },
                 40, 100});
    c.push_back({"weaving", 37, "limits.dy", [] { return one("limits.dy", text("5000\n0,0,0\n")); }, 32, 5000});
    return c;
}

TEST(LimitsTextile, ClaimsBeyondTheLimitsAreRefusedBeforeAllocating)
{
    for (const Claim &c : claims()) {
        SCOPED_TRACE(std::string(c.family) + " " + c.name + " (loader " + std::to_string(c.loader) + ")");
        // A fresh folder for each case, because names repeat: limits.dat serves both loader 17 and
        // loader 30.
        testsupport::TempDir folder;
        for (const fixtures::Member &m : c.files())
            ASSERT_TRUE(testsupport::writeFile(folder.file(m.name), m.bytes));
        const std::string path = folder.file(c.name);

        // Between this call and the reset below stand only EXPECT checks. A failing ASSERT would
        // leave the function and hand the low limits on to the next test.
        llibSetLimits(&lowLimits);
        const int fds = openDescriptors();
        // Measuring starts after the fixture is built and written, so its own memory does not
        // count against the budget.
        heappeak::start();
        Load refused = loadPath(c.loader, path, 1);
        const long long peak = heappeak::stop();
        EXPECT_EQ(refused.status, KLOAD_NO_MEMORY);
        EXPECT_LE(peak, refusalBudget);
        // The refused Load is still alive here, so the count shows that the loader closed the file
        // itself, not that cleaning up the result did.
        EXPECT_EQ(openDescriptors(), fds) << "a refused file stays open";

        // Back at the default limits, the header alone is loaded. This shows that the refusal came
        // from the limits and not from a fixture the loader cannot read.
        llibSetLimits(nullptr);
        Load header = loadPath(c.loader, path, 0);
        EXPECT_EQ(header.status, KLOAD_OK);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
}

// The sides, the pixel count and the buffer each count, and a picture just
// at the limits still loads.
TEST(LimitsTextile, EachLimitCountsAndTheLimitItselfFits)
{
    testsupport::TempDir folder;
    const std::string path = folder.file("edge.upt");
    // 64 pixels at one bit each take 8 bytes a row, so the picture is 4,096 pixels in 512 bytes.
    ASSERT_TRUE(testsupport::writeFile(path, textilefx::upt(64, 64, 8, 18, Bytes(8 * 64, 0))));
    // The first row fits exactly; each of the others lowers one limit by one, so a check that is
    // missing or off by one shows up in its own row.
    struct {
        KlLimits limits;
        int status;
    } cases[] = {
        {{64, 64, 4096, 512}, KLOAD_OK},
        {{63, 64, 4096, 512}, KLOAD_NO_MEMORY},
        {{64, 63, 4096, 512}, KLOAD_NO_MEMORY},
        {{64, 64, 4095, 512}, KLOAD_NO_MEMORY},
        {{64, 64, 4096, 511}, KLOAD_NO_MEMORY},
    };
    for (const auto &c : cases) {
        llibSetLimits(&c.limits);
        Load l = loadPath(42, path, 1);
        EXPECT_EQ(l.status, c.status) << c.limits.maxWidth << " " << c.limits.maxHeight << " "
                                      << c.limits.maxPixels << " " << c.limits.maxAllocBytes;
        // The band status means something only when the file was opened.
        if (c.status == KLOAD_OK) {
            EXPECT_EQ(l.bandStatus, KLOAD_OK);
        }
    }
    // Each round replaces the limits of the one before, so a single reset after the loop is
    // enough.
    llibSetLimits(nullptr);
}

} // namespace
