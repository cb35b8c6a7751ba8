// The thread's limits against the dobby and design loaders: a small file
// whose header claims a picture beyond them is refused as out of memory
// before anything of the claim's size is allocated, and the same file at
// the default limits still opens with the picture it claims.
#include "fx_cad.h"
#include "fx_dobby.h"
#include "fx_loom.h"
#include "fx_weave.h"
#include "heap_peak.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using fixtures::Bytes;

void put16le(Bytes &b, size_t at, unsigned v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void put16be(Bytes &b, size_t at, unsigned v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

void put32le(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// ---- files whose headers claim large pictures ----------------------------------------

const unsigned kSide = 60000;
// The card files below hold no rows: a header opens at the default limits
// only while the rows it claims are few enough to cost nothing to refuse
// for (64 MiB), so they claim fewer.
const unsigned kCardSide = 4000;

// Four picks repeated 65535 times: the most picks a program may make.
Bytes sometProgram()
{
    Bytes in = {0xFF, 0xFF, 0, 0x70, 0};
    for (int i = 0; i < 4; i++) in.insert(in.end(), {1, 2, 3, 4, 5});
    in.insert(in.end(), {0, 0, 0, 0x30, 0});
    return dobbyfx::somet(in);
}

Bytes vamatexProgram()
{
    Bytes in = {2, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; i++) in.insert(in.end(), {1, 1, 2, 3, 4, 5, 6, 7});
    in.insert(in.end(), {3, 0, 0, 0, 0, 0, 0, 0});
    return dobbyfx::vamatex(1, in);
}

// A Zhu .sti of no blocks whose header names its sides.
Bytes zhuSti()
{
    Bytes b(1024, 0);
    put16le(b, 3, kSide);
    put16le(b, 32, kSide);
    return b;
}

// A Panter program of two picks whose height flag claims far more.
Bytes panter()
{
    Bytes b(50, 0);
    b[0] = 0x0F;
    put32le(b, 1, 75);
    b[25] = 0x1F;
    put16le(b, 30, 2);
    put32le(b, 32, 262140);
    b[45] = 1;
    for (uint8_t kind : {0x0A, 0x01, 0x01, 0x06, 0x07}) {
        b.push_back(kind);
        b.insert(b.end(), 4, 0x55);
    }
    return b;
}

Bytes pignone()
{
    Bytes b(21, 0);
    b[0] = 'X';
    b[1] = 6;
    put16le(b, 4, 65535);
    return b;
}

Bytes picanol()
{
    return text(loomfx::picanol(loomfx::picanolPattern("Color", 262140, "C1")));
}

Bytes iamPat()
{
    Bytes b(1032, 0);
    put16le(b, 0, kCardSide);
    put16le(b, 2, kCardSide);
    return b;
}

Bytes iamBbi()
{
    Bytes b(24, 0);
    b[0] = 'U';
    b[4] = 'B';
    put16le(b, 16, kCardSide);
    put16le(b, 20, kCardSide);
    return b;
}

Bytes avl()
{
    Bytes b(256, 0);
    b[0] = '_';
    put16be(b, 9, kCardSide);
    put16be(b, 11, kCardSide);
    return b;
}

Bytes viable()
{
    Bytes b(512, 0);
    put16le(b, 16, kCardSide);
    b[19] = 0x0F; // 3904 across
    return b;
}

Bytes qte()
{
    Bytes b(16, 0);
    put16le(b, 0, kSide);
    put16le(b, 2, kSide);
    return b;
}

Bytes qteMotif()
{
    return text("..    160000 7500" + std::to_string(kSide));
}

Bytes apfLzw()
{
    const Bytes stream(8192, 0);
    return cadfx::apf(4096, 4096, 2, {}, &stream);
}

Bytes nedDes()
{
    using namespace cadfx;
    return desFile({desContainer("CPAT", {desContainer("CDIB", {desHeader(kSide, kSide)})})});
}

Bytes eltex()
{
    Bytes b(29, 0);
    put16le(b, 8, kSide);
    put16le(b, 16, kSide);
    const std::string mark = "ELTEX UK";
    std::copy(mark.begin(), mark.end(), b.begin() + 20);
    return b;
}

Bytes fabric()
{
    weavefx::Fabric f;
    f.warp = f.weft = std::to_string(kSide) + "a";
    return f.bytes();
}

struct Case {
    const char *name;
    int loader;
    const char *file;
    Bytes (*bytes)();
};

// Every loader of the two families whose claim a small file can make.
const Case kCases[] = {
    {"Somet .dop", 31, "p.dop", sometProgram},
    {"Vamatex .pid", 34, "p.pid", vamatexProgram},
    {"DoStyle", 45, "p.dst", [] { return dobbyfx::doStyleHeader(65535); }},
    {"DoWeave", 50, "p.des", [] { return text(dobbyfx::doWeave(65535, 1, {})); }},
    {"Zhu .sti", 55, "p.sti", zhuSti},
    {"Panter", 56, "p.d00", panter},
    {"Nuovo Pignone", 38, "p.arm", pignone},
    {"Picanol", 72, "p.des", picanol},
    {"IAM .pat", 28, "p.pat", iamPat},
    {"IAM .bbi", 29, "p.bbi", iamBbi},
    {"AVL", 23, "p.j1p", avl},
    {"Viable", 25, "p.pun", viable},
    {"QTE", 26, "p.qte", qte},
    {"QTE motif", 36, "p.mot", qteMotif},
    {"JacquArt LZW", 47, "p.apf", apfLzw},
    {"Nedgraphics .des", 59, "p.des", nedDes},
    {"Colorado", 48, "p.col", [] { return cadfx::colorado(kSide, kSide, Bytes{1, 0}); }},
    {"Eltex", 75, "p.ejp", eltex},
    {"fabric", 41, "p.fab", fabric},
};

long long rowBytes(unsigned char type, int width)
{
    switch (type) {
    case KLOAD_TYPE_BILEVEL: return (width + 7LL) / 8;
    case KLOAD_TYPE_CMAP: return width;
    case KLOAD_TYPE_RGB: return 3LL * width;
    default: return 4LL * width;
    }
}

struct Outcome {
    int status = -1;
    long long peak = 0; // the heap the load took, or the rows it asked the caller for
};

// A full load as the program starts it: the rows of an accepted claim are
// counted as allocated by the caller.
Outcome fullLoad(int loader, const std::string &path)
{
    Outcome o;
    returnLoaderFunctions(loader, path.c_str());
    unsigned char type = KLOAD_TYPE_RGB, bottomUp = 0, firstPart = 0, cmap[768] = {};
    int width = 0, height = 0, xres, yres, mulX, mulY;
    char description[KLOAD_DESCRIPTION_MAX + 1];
    heappeak::start();
    o.status = getTryLoad()(path.c_str(), &type, &width, &height, &xres, &yres, &mulX, &mulY, cmap, description,
                            &bottomUp, &firstPart, KLOAD_MODE_FULL);
    long long claimed = 0;
    if (o.status == KLOAD_OK) {
        claimed = rowBytes(type, width) * height;
        getEndLoad()();
    }
    o.peak = std::max(heappeak::stop(), claimed);
    return o;
}

class LowLimits : public ::testing::Test {
protected:
    void TearDown() override { llibSetLimits(nullptr); }
    static void setLow(int64_t side = 64)
    {
        KlLimits low = {side, side, 4096, 64 * 1024};
        llibSetLimits(&low);
    }
};

TEST_F(LowLimits, OverLimitClaimsAreRefusedBeforeTheyAreAllocated)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempFile(c.file, c.bytes());

        llibSetLimits(nullptr);
        Load probe = loadPath(c.loader, path, KLOAD_MODE_HEADER);
        ASSERT_EQ(probe.status, KLOAD_OK) << "the file opens at the default limits";
        const long long claimed = rowBytes(probe.type, probe.width) * probe.height;
        ASSERT_GT(claimed, 256 * 1024) << "the claim is large beside the loader's own buffers";

        setLow();
        Outcome o = fullLoad(c.loader, path);
        EXPECT_EQ(o.status, KLOAD_NO_MEMORY);
        EXPECT_LT(o.peak, claimed / 2);
    }
}

// The limits are inclusive, each side and the pixel count on its own.
TEST_F(LowLimits, BoundsAreInclusive)
{
    struct {
        const char *name;
        KlLimits limits;
        int status;
    } cases[] = {
        {"exactly at every limit", {64, 32, 64 * 32, 64 * 32}, KLOAD_OK},
        {"one column too wide", {63, 32, 1 << 20, 1 << 20}, KLOAD_NO_MEMORY},
        {"one row too high", {64, 31, 1 << 20, 1 << 20}, KLOAD_NO_MEMORY},
        {"one pixel too many", {64, 32, 64 * 32 - 1, 1 << 20}, KLOAD_NO_MEMORY},
        {"one byte too many", {64, 32, 1 << 20, 64 * 32 - 1}, KLOAD_NO_MEMORY},
    };
    Bytes b(1032 + 64 * 32, 7); // IAM .pat: one colour index a pixel
    std::fill(b.begin(), b.begin() + 1032, 0);
    put16le(b, 0, 64);
    put16le(b, 2, 32);
    const std::string path = tempFile("b.pat", b);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        llibSetLimits(&c.limits);
        Load l = loadPath(28, path);
        EXPECT_EQ(l.status, c.status);
        if (c.status == KLOAD_OK) {
            EXPECT_EQ(l.bandStatus, KLOAD_OK);
            EXPECT_EQ(l.row(31)[63], 7);
        }
    }
}

} // namespace
