// Quarter turns of every pixel type at sizes that end inside the turn's
// blocks, against the turn written pixel by pixel, and the turn and copy
// that reuse a buffer given up for them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "fixtures.h"
#include "sanitizers.h"
#include "image/ImageTransform.h"
#include "image/PixelAccess.h"
#include "image/PixelRelease.h"

using namespace geomtest;

namespace {

// The turned pixel (X, Y) comes from source (x, y): clockwise
// X = h - 1 - y, Y = x; counter-clockwise X = y, Y = w - 1 - x.
void expectTurnOf(const KanvoxImage& src, const KanvoxImage& turned, int dir, const std::string& what)
{
    const int w = src.width(), h = src.height();
    ASSERT_EQ(turned.width(), h) << what;
    ASSERT_EQ(turned.height(), w) << what;
    ASSERT_EQ(turned.type(), src.type()) << what;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int X = dir == 1 ? h - 1 - y : y, Y = dir == 1 ? x : w - 1 - x;
            ASSERT_EQ(raw(turned, X, Y), raw(src, x, y)) << what << " from " << x << "," << y;
        }
}

// A numbered image; bit rows have their bits past the width cleared, as
// the turns leave them.
KanvoxImage ofType(int w, int h, int depth, bool grey)
{
    KanvoxImage img = numbered(w, h, depth);
    if (grey)
        img.data()->type = GREYSCALE;
    if (depth == 1 && w % 8)
        for (int y = 0; y < h; ++y)
            img.scanLine(y)[w / 8] &= uint8_t((1u << (w % 8)) - 1);
    return img;
}

struct Shape {
    int depth;
    bool grey;
    int w, h;
};

// Sizes below, at and across the 64-pixel blocks and the 256-row blocks of
// byte and bit pixels, and bit rows that end inside a byte.
const Shape kShapes[] = {
    {1, false, 1, 1},    {1, false, 13, 70},   {1, false, 129, 9},  {1, false, 64, 64},
    {8, false, 1, 1},    {8, false, 1, 130},   {8, false, 130, 1},  {8, false, 63, 65},
    {8, false, 200, 67}, {8, true, 65, 129},   {24, false, 3, 131}, {24, false, 129, 66},
    {32, false, 1, 65},  {32, false, 127, 130}, {8, false, 300, 67}, {1, false, 270, 9},
};

std::string nameOf(const Shape& s, int dir)
{
    return std::to_string(s.depth) + (s.grey ? " grey " : " ") + std::to_string(s.w) + "x" + std::to_string(s.h) +
           " dir " + std::to_string(dir);
}

} // namespace

TEST(QuarterTurnBlocks, EveryTypeAndSizeMatchesThePixelRule)
{
    for (const Shape& s : kShapes)
        for (int dir : {1, 2}) {
            const KanvoxImage src = ofType(s.w, s.h, s.depth, s.grey);
            KanvoxImage img = src.clone();
            img.rotateQuarter(dir);
            expectTurnOf(src, img, dir, nameOf(s, dir));
            // Attributes come along; turned back it is the source again.
            EXPECT_EQ(img.numColors(), src.numColors());
            img.rotateQuarter(3 - dir);
            EXPECT_EQ(img, src) << nameOf(s, dir);
        }
}

TEST(QuarterTurnBlocks, TheTurnTakesTheBufferOfAFittingDonorOnly)
{
    for (const Shape& s : kShapes)
        for (int dir : {1, 2}) {
            const std::string what = nameOf(s, dir);
            const KanvoxImage src = ofType(s.w, s.h, s.depth, s.grey);
            KanvoxImage plain = src.clone();
            plain.rotateQuarter(dir);
            // A donor of the source's own byte count: taken when the turned
            // rows hold as many bytes, which bit rows ending inside a byte
            // may not.
            KanvoxImage donor = numbered(s.w, s.h, s.depth);
            const uint8_t* buffer = donor.bits();
            const bool fits = donor.data()->byteCount() ==
                              KanvoxImageData::bytesPerLineFor(src.type() == GREYSCALE ? uint8_t(CMAP) : src.type(), s.h) * s.w;
            const KanvoxImage turned = quarterTurned(src, dir, &donor);
            EXPECT_TRUE(donor.isNull()) << what;
            // A donor that does not fit is freed first and its address may
            // come back for the result: only a taken buffer is told by it.
            if (fits)
                EXPECT_EQ(turned.bits(), buffer) << what;
            EXPECT_EQ(turned, plain) << what;

            // A donor shared with another holder keeps its pixels for it.
            KanvoxImage shared = numbered(s.w, s.h, s.depth);
            const KanvoxImage keeper = shared;
            const KanvoxImage before = keeper.clone();
            const KanvoxImage second = quarterTurned(src, dir, &shared);
            EXPECT_NE(second.bits(), keeper.bits()) << what;
            EXPECT_EQ(second, plain) << what;
            EXPECT_EQ(keeper, before) << what;

            // The source itself is never its own donor.
            KanvoxImage self = src.clone();
            const KanvoxImage selfBefore = self.clone();
            KanvoxImage same = self;
            const KanvoxImage third = quarterTurned(self, dir, &same);
            EXPECT_EQ(third, plain) << what;
            EXPECT_EQ(self, selfBefore) << what;
        }
}

TEST(QuarterTurnBlocks, TheCopyInADonorsBufferIsTheClone)
{
    for (const Shape& s : kShapes) {
        const std::string what = nameOf(s, 0);
        KanvoxImage src = ofType(s.w, s.h, s.depth, s.grey);
        src.setResolution(300, 150);
        src.setName("design");
        // The buffer is taken when it holds the copy's bytes exactly.
        const QSize donors[] = {{s.w, s.h}, {s.h, s.w}, {s.w + 1, s.h}};
        for (const QSize& d : donors) {
            KanvoxImage donor = numbered(d.width(), d.height(), s.depth);
            const bool taken = donor.data()->byteCount() == src.data()->byteCount();
            const uint8_t* buffer = donor.bits();
            const KanvoxImage copy = copyInBufferOf(src, &donor);
            EXPECT_TRUE(donor.isNull()) << what;
            // A donor that does not fit is freed before the copy is made, and
            // the copy may then be given that very address: only a taken
            // buffer is told by it.
            if (taken)
                EXPECT_EQ(copy.bits(), buffer) << what << " donor " << d.width() << "x" << d.height();
            EXPECT_NE(copy.data(), src.data()) << what;
            EXPECT_EQ(copy, src.clone()) << what << " donor " << d.width() << "x" << d.height();
        }
    }
}

// A photo-sized donor of another size (the committed picture before the
// free transform's commit grew it) is resized for the copy instead of being
// let go while a new buffer is faulted in: nothing is released, and the
// copy is the clone. Below 32 MiB a donor of another size is let go (and
// freed at once).
TEST(QuarterTurnBlocks, APhotoSizedDonorOfAnotherSizeIsResizedForTheCopy)
{
    struct Case {
        const char *name;
        QSize source, donor;
        int depth;
        int64_t released;
    };
    const Case cases[] = {
        {"grown by the commit", {4009, 3009}, {4000, 3000}, 32, 0},
        {"shrunk", {4000, 3000}, {4009, 3009}, 24, 0},
        {"a donor under 32 MiB", {3000, 3009}, {3000, 3000}, 24, 0},
    };
    // rows of bytes of their own, quickly made at these sizes
    auto striped = [](QSize size, int depth, int seed) {
        KanvoxImage img;
        EXPECT_TRUE(img.create(size.width(), size.height(), depth));
        for (int y = 0; y < img.height(); ++y)
            std::memset(img.scanLine(y), (y * 7 + seed) % 251, size_t(img.bytesPerLine()));
        return img;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const KanvoxImage src = striped(c.source, c.depth, 1);
        KanvoxImage donor = striped(c.donor, c.depth, 2);
        pixelrelease::waitForReleases();
        const int64_t before = pixelrelease::releasedElsewhere();
        const KanvoxImage copy = copyInBufferOf(src, &donor);
        pixelrelease::waitForReleases();
        EXPECT_TRUE(donor.isNull());
        EXPECT_EQ(pixelrelease::releasedElsewhere() - before, c.released);
        EXPECT_NE(copy.data(), src.data());
        EXPECT_EQ(copy, src.clone());
    }
}

// A photo-sized donor that lies in the heap (pictures let go side by side
// leave free pieces that hold one) is shrunk where it lies for a smaller
// result, and for a larger one left as it was: grown there, its old bytes,
// which the result overwrites, would be copied whole to a new place. A
// donor in a mapping of its own is grown.
TEST(QuarterTurnBlocks, APhotoSizedDonorInTheHeapIsShrunkButNeverGrown)
{
#if defined(DESSINOVA_ASAN) || !defined(__GLIBC__)
    GTEST_SKIP() << "the heap's own allocator places the donors";
#else
    struct Case {
        const char *name;
        bool inHeap;
        int rows; // the result's, the donor has 3000
        bool taken, inPlace;
    };
    const Case cases[] = {
        {"in a mapping, grown", false, 3010, true, false},
        {"in the heap, grown", true, 3010, false, false},
        {"in the heap, shrunk", true, 2990, true, true},
        {"in the heap, the same size", true, 3000, true, true},
    };
    const KanvoxImage src = numbered(5, 4, 32);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // what earlier pictures left free goes back to the system, so that
        // a request this large without the heap gets a mapping
        pixelrelease::waitForReleases();
        malloc_trim(0);
        KanvoxImage donor;
        if (c.inHeap)
            mallopt(M_MMAP_MAX, 0);
        const bool made = donor.create(3000, 3000, 32);
        mallopt(M_MMAP_MAX, 65536);
        ASSERT_TRUE(made);
        ASSERT_EQ(pixelrelease::ownMapping(donor.bits()), !c.inHeap);
        const KanvoxImageData *record = donor.data();
        const uint8_t *bits = donor.bits();
        const KanvoxImage result = pixelaccess::resultInBufferOf(donor, src, 3000, c.rows, 32);
        EXPECT_EQ(!result.isNull(), c.taken);
        if (c.taken) {
            EXPECT_TRUE(donor.isNull());
            EXPECT_EQ(result.height(), c.rows);
            if (c.inPlace) {
                EXPECT_EQ(result.bits(), bits);
            }
        } else {
            EXPECT_EQ(donor.data(), record);
            EXPECT_EQ(donor.bits(), bits);
        }
    }
#endif
}

// A turn made in a donor's buffer is the turn made in a new one, fields and
// pixels, whatever the donor's bytes were (every pixel is written), for
// every pixel type, sampled or interpolated, quarter or not; a donor whose
// buffer cannot be taken (shared, or of another size under 32 MiB) is left
// as it was.
TEST(QuarterTurnBlocks, ATurnInADonorsBufferIsTheTurnInANewOne)
{
    constexpr double kPi = 3.141592653589793;
    struct Case {
        const char *name;
        int depth;
        bool grey, interpolate;
        double angle;
    };
    const Case cases[] = {
        {"bits, 17 degrees", 1, false, false, 17 * kPi / 180},
        {"indexed, 17 degrees", 8, false, false, 17 * kPi / 180},
        {"grey, quarter", 8, true, false, kPi / 2},
        {"RGB, 17 degrees", 24, false, false, 17 * kPi / 180},
        {"RGB, interpolated", 24, false, true, 17 * kPi / 180},
        {"RGBA, -40 degrees", 32, false, false, -40 * kPi / 180},
        {"RGBA, interpolated", 32, false, true, 200 * kPi / 180},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const KanvoxImage src = ofType(37, 23, c.depth, c.grey);
        QImage noMask;
        const KanvoxImage fresh = KanvoxImage::rotate(src, c.angle, c.interpolate, false, noMask, 5);
        ASSERT_FALSE(fresh.isNull());
        const int depth = c.grey ? 8 : fresh.depth(); // a grey record tells no depth
        // taken: the same bytes, any contents
        KanvoxImage donor;
        ASSERT_TRUE(donor.create(fresh.width(), fresh.height(), depth));
        std::memset(donor.bits(), 0xab, size_t(donor.data()->byteCount()));
        const uint8_t *buffer = donor.bits();
        const KanvoxImage made = KanvoxImage::rotate(src, c.angle, c.interpolate, false, noMask, 5, &donor);
        EXPECT_TRUE(donor.isNull());
        EXPECT_EQ(made.bits(), buffer);
        EXPECT_TRUE(made == fresh);
        // not taken
        KanvoxImage shared;
        ASSERT_TRUE(shared.create(fresh.width(), fresh.height(), depth));
        const KanvoxImage holder = shared;
        KanvoxImage other;
        ASSERT_TRUE(other.create(fresh.width(), fresh.height() + 1, depth));
        for (KanvoxImage *d : {&shared, &other}) {
            const KanvoxImageData *record = d->data();
            const uint8_t *bits = d->bits();
            EXPECT_TRUE(KanvoxImage::rotate(src, c.angle, c.interpolate, false, noMask, 5, d) == fresh);
            EXPECT_EQ(d->data(), record);
            EXPECT_EQ(d->bits(), bits);
        }
    }
}

// A commit's copy of a warp is written beside the warp's rows, made at once
// or ahead on other threads: it is the clone of the warp, for every pixel
// type, in the donor's buffer when that holds the copy's bytes and no other
// holder keeps it, and a donor another holder keeps is left as it is. A
// warp ahead taken for other arguments gives no copy.
TEST(WarpCopy, TheCopyWrittenBesideAWarpIsItsClone)
{
    // A slight perspective: rows sample across source rows, and the edges
    // get the background.
    const double m[9] = {1.05, 0.03, 0.0004, -0.02, 0.97, 0.0002, -1.5, 0.7, 1};
    for (const Shape& s : kShapes) {
        KanvoxImage src = ofType(s.w, s.h, s.depth, s.grey);
        src.setResolution(300, 150);
        src.setName("design");
        const int w = s.w + 3, h = s.h + 2;
        QImage plainMask;
        const KanvoxImage plain = KanvoxImage::warpPerspective(&src, w, h, m, 1, QImage(), plainMask);
        ASSERT_FALSE(plain.isNull());
        for (bool ahead : {false, true})
            for (int kind = 0; kind < 3; ++kind) {
                const std::string what = nameOf(s, 0) + (ahead ? " ahead" : " at once") + " donor " +
                                         std::to_string(kind);
                // 0 fits the copy, 1 fits but is kept elsewhere, 2 has other bytes
                KanvoxImage donor = kind == 2 ? numbered(w + 9, h, s.depth) : plain.clone();
                std::memset(donor.bits(), 0x5a, size_t(donor.data()->byteCount()));
                const KanvoxImage keeper = kind == 1 ? donor : KanvoxImage();
                const KanvoxImage kept = keeper.isNull() ? KanvoxImage() : keeper.clone();
                const uint8_t* buffer = donor.bits();
                KanvoxImage made, copy = donor;
                donor = KanvoxImage();
                QImage mask;
                if (ahead) {
                    WarpAhead a;
                    ASSERT_TRUE(a.start(src, w, h, m, 1, &copy)) << what;
                    made = a.take(src, w, h, m, 1, mask, &copy);
                } else {
                    made = KanvoxImage::warpPerspective(&src, w, h, m, 1, QImage(), mask, &copy);
                }
                EXPECT_EQ(made, plain) << what;
                EXPECT_EQ(mask, plainMask) << what;
                ASSERT_FALSE(copy.isNull()) << what;
                EXPECT_NE(copy.bits(), made.bits()) << what;
                EXPECT_EQ(copy, plain.clone()) << what;
                if (kind == 0) {
                    EXPECT_EQ(copy.bits(), buffer) << what;
                }
                if (kind == 1) {
                    EXPECT_NE(copy.bits(), keeper.bits()) << what;
                    EXPECT_EQ(keeper, kept) << what;
                }
            }
        WarpAhead a;
        KanvoxImage copy = plain.clone();
        ASSERT_TRUE(a.start(src, w, h, m, 1, &copy));
        QImage mask;
        EXPECT_TRUE(a.take(src, w + 1, h, m, 1, mask, &copy).isNull());
        EXPECT_TRUE(copy.isNull());
    }
}
