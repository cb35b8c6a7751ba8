/*
 * Checks how a decoded image becomes a small compressed icon and how that icon is drawn into a
 * cell of 32-bit pixels. The icon tests load pixels into a job fixture, run the icon maker on it,
 * then inflate the result and compare it with pixels, sizes and colour counts worked out
 * independently. The box reduction is compared with a slow per-pixel reference, and the division
 * shortcut behind it with plain division. The drawing tests skip the fixture: they hand compressed
 * or raw pixels straight to the renderer and compare the cell with values computed by formula. The
 * last tests cover the row routines and the refusal of strides shorter than a row.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "icon_divide.h"
#include "kiconio.h"
#include "kiconio_env.h"

namespace {

// A context, listing job and load job holding one image.
class IconJob {
public:
    // The order matters: the listing job is initialised from the context and the load job from the
    // listing job. The load job keeps a pointer to this object's own entries array, so an IconJob
    // must not be copied or moved. Entry i is (i, 255 - i, i / 2), which gives the three channels
    // different values and lets a swapped channel show.
    explicit IconJob(int iconSize)
    {
        ctx = browseIO_new();
        browseIO_setImageIconSize(ctx, iconSize);
        browseIOLoadDirJob_init(&dir, ctx);
        browseIOLoadJob_init(&job, &dir);
        for (int i = 0; i < 256; i++)
            entries[i] = BrowseColorEntry{(unsigned char)i, (unsigned char)(255 - i), (unsigned char)(i / 2),
                                          0, 0, 0, {0, 0}};
        job.iconColorMap = entries;
    }
    // Tears down in the reverse of the order of construction, so that no job outlives what it was
    // initialised from.
    ~IconJob()
    {
        freeImageI(&info);
        browseIOLoadJob_cleanup(&job);
        browseIOLoadDirJob_cleanup(&dir);
        browseIO_delete(ctx);
    }
    // Can be called again on the same job: the previous pixels are freed and replaced by a malloc
    // copy, while the icon fields of info are left as the last make() set them. h must not be 0.
    void setImage(int type, int w, int h, const std::vector<unsigned char> &px, int xres = 0, int yres = 0)
    {
        free(job.imageData);
        job.imageData = static_cast<unsigned char *>(malloc(px.size()));
        memcpy(job.imageData, px.data(), px.size());
        job.imageType = (unsigned char)type;
        job.imageWidth = w;
        job.imageHeight = h;
        // The stride is taken from the buffer, so padding is passed in simply by giving more
        // bytes: 128 bytes over 4 rows give 32, although 10 RGB pixels need only 30. The size
        // should be a multiple of h, since a remainder is dropped.
        job.stride = (int)(px.size() / h);
        info.width = w;
        info.height = h;
        info.xResolution = xres;
        info.yResolution = yres;
    }
    int make() { return makeIconFromLoadedImage(&job, &info); }
    // The icon's pixels before compression.
    std::vector<unsigned char> unpacked(size_t size) const
    {
        // The size asked for must match to the byte. Longer data makes uncompress fail for lack of
        // room, and shorter data is caught by got != size. Either way the result is empty, which
        // callers detect by its size.
        std::vector<unsigned char> out(size);
        uLongf got = size;
        if (!info.iconData || uncompress(out.data(), &got, info.iconData, info.iconDataLength) != Z_OK || got != size)
            return {};
        return out;
    }

    // Declared first, so it is set up before the constructor body creates the context and
    // destroyed after the destructor body has deleted it.
    FreshDataHome home;
    BrowseIO *ctx;
    BrowseIOLoadDirJob dir;
    BrowseIOLoadJob job;
    BrowseColorEntry entries[256];
    imageInfo info{};
};

// The output of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on every
// platform and a failure can be repeated.
std::vector<unsigned char> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto &b : v)
        b = (unsigned char)rng();
    return v;
}

// Bytes of a row without padding. Type 0 packs eight pixels to a byte and rounds up, so 12 pixels
// take 2 bytes; a type other than 0, 1 and 2 counts as four bytes a pixel.
int bytesPerRow(int type, int w)
{
    return type == 0 ? (w + 7) / 8 : type == 1 ? w : type == 2 ? 3 * w : 4 * w;
}

// Plain per-pixel box filter: the pixels of the source that map onto one
// destination pixel, averaged by division.
std::vector<unsigned char> referenceReduce(const std::vector<unsigned char> &src, int stride, int sw, int sh, int type,
                                           const BrowseColorEntry *colors, int dw, int dh)
{
    // Output channels: one grey value from bilevel, RGB plus alpha from type 7, otherwise RGB.
    int k = type == 0 ? 1 : type == 7 ? 4 : 3;
    std::vector<unsigned char> out((size_t)dw * dh * k);
    // Lists the source positions along one axis that belong to destination position i. Shrinking
    // 37 to 8 gives position 0 the sources 0 to 4, because 8 * 4 / 37 is 0 and 8 * 5 / 37 is 1.
    // When not shrinking there is a single source: 5 to 17 takes 5 * 16 / 17 = 4 for the last
    // position. The list is not empty for a valid i, so the pixel count divided by below is at
    // least 1.
    auto members = [](int s, int d, int i) {
        std::vector<int> m;
        if (d < s) {
            for (int x = 0; x < s; x++)
                if ((int64_t)d * x / s == i)
                    m.push_back(x);
        } else {
            m.push_back((int)((int64_t)s * i / d));
        }
        return m;
    };
    for (int dy = 0; dy < dh; dy++) {
        std::vector<int> ys = members(sh, dh, dy);
        for (int dx = 0; dx < dw; dx++) {
            std::vector<int> xs = members(sw, dw, dx);
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int y : ys)
                for (int x : xs) {
                    const unsigned char *line = &src[(size_t)y * stride];
                    if (type == 0) {
                        // Bits run from the highest down, so pixel 9 is bit 6 of byte 1. A set bit
                        // is black, hence clear bits are counted and the sum is the number of
                        // white pixels.
                        sum[0] += (line[x / 8] >> (7 - x % 8) & 1) ? 0 : 1;
                    } else if (type == 1) {
                        sum[0] += colors[line[x]].red;
                        sum[1] += colors[line[x]].green;
                        sum[2] += colors[line[x]].blue;
                    } else if (type == 2) {
                        for (int c = 0; c < 3; c++)
                            sum[c] += line[3 * x + c];
                    } else {
                        // Colours are weighted by alpha so that a transparent pixel does not tint
                        // the average. An opaque red beside a fully transparent green stays pure
                        // red, with alpha 255 / 2 = 127.
                        unsigned a = line[4 * x + 3];
                        for (int c = 0; c < 3; c++)
                            sum[c] += (uint64_t)line[4 * x + c] * a;
                        sum[3] += a;
                    }
                }
            uint64_t n = ys.size() * xs.size();
            unsigned char *o = &out[((size_t)dy * dw + dx) * k];
            if (type == 0) {
                // Scales the share of white pixels to 0 to 255 and rounds down, multiplying first
                // to keep the precision: 1 white of 2 gives 127.
                o[0] = (unsigned char)(sum[0] * 255 / n);
            } else if (type == 7) {
                // Colour is divided by the alpha sum but alpha by the pixel count. A block that is
                // wholly transparent has an alpha sum of 0 and must become black here instead of
                // dividing by zero.
                for (int c = 0; c < 3; c++)
                    o[c] = sum[3] ? (unsigned char)(sum[c] / sum[3]) : 0;
                o[3] = (unsigned char)(sum[3] / n);
            } else {
                for (int c = 0; c < 3; c++)
                    o[c] = (unsigned char)(sum[c] / n);
            }
        }
    }
    return out;
}

} // namespace

// Runs through the whole range of sums for each count in the table, since a rounded reciprocal can
// be off by one at just a few sums. The table has one slot more than ICON_DIVIDE_SMALL so that it
// can be indexed by the count itself.
TEST(IconDivide, MultiplyAndShiftEqualsDivision)
{
    uint64_t recip[ICON_DIVIDE_SMALL + 1];
    iconReciprocals(recip);
    for (uint64_t n = 1; n <= ICON_DIVIDE_SMALL; n++) {
        // channel sums and bilevel sums times 255 both stay within 255 n
        for (uint64_t sum = 0; sum <= 255 * n; sum++)
            ASSERT_EQ(iconDivide(sum, n, recip), sum / n) << sum << " / " << n;
    }
    // This sum is far above 255 * 3 = 765, so the result must also hold outside the range the loop
    // covers.
    EXPECT_EQ(iconDivide(1000000, 3, recip), 333333u);
    EXPECT_EQ(iconDivide(40000, 200, recip), 200u);
}

// The sizes shrink both axes, enlarge both, do one of each in either direction, keep the size, and
// collapse to a single pixel. Results must match the reference byte for byte, rounding included.
TEST(ReduceImageToIcon, MatchesPlainBoxFilter)
{
    BrowseColorEntry colors[256];
    for (int i = 0; i < 256; i++)
        colors[i] = BrowseColorEntry{(unsigned char)(i * 7), (unsigned char)(i * 13), (unsigned char)(255 - i), 0, 0,
                                     0, {0, 0}};
    struct Size {
        int sw, sh, dw, dh;
    } sizes[] = {{37, 23, 8, 5}, {5, 3, 17, 11}, {40, 6, 7, 9}, {9, 30, 20, 4}, {64, 64, 64, 64}, {300, 7, 1, 1}};
    unsigned seed = 1;
    for (int type : {0, 1, 2, 7})
        for (const Size &s : sizes) {
            // Three spare bytes a source row and one a destination row expose code that takes rows
            // for packed. The spare source bytes are noise too, so reading them as pixels would
            // change an average.
            int stride = bytesPerRow(type, s.sw) + 3;
            std::vector<unsigned char> src = noise((size_t)stride * s.sh, seed++);
            // Steps five pixels at a time from the first alpha byte. Because of the 3 spare bytes
            // a row, these offsets fall on alpha in rows 0, 4, 8 and so on, and on colour bytes in
            // the rows between.
            if (type == 7) // some transparent pixels
                for (size_t i = 3; i < src.size(); i += 4 * 5)
                    src[i] = 0;
            int k = type == 0 ? 1 : type == 7 ? 4 : 3;
            int dstStride = k * s.dw + 1;
            std::vector<unsigned char> dst((size_t)dstStride * s.dh);
            // Starts at -1, a value no check below accepts, so a count that was not written is
            // noticed.
            int count = -1;
            ASSERT_EQ(reduceImageToIcon(src.data(), stride, s.sw, s.sh, type, colors, dst.data(), dstStride, s.dw,
                                        s.dh, &count),
                      1);
            std::vector<unsigned char> want = referenceReduce(src, stride, s.sw, s.sh, type, colors, s.dw, s.dh);
            for (int y = 0; y < s.dh; y++) {
                // Compares the pixels alone, leaving out the spare byte at the end of the
                // destination row.
                ASSERT_EQ(0, memcmp(&dst[(size_t)y * dstStride], &want[(size_t)y * k * s.dw], (size_t)k * s.dw))
                    << "type " << type << " " << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " row " << y;
            }
            // Bilevel reports 2 colours, and the direct colour types report 0 for not counted. The
            // colour-mapped count depends on the noise and has its own test.
            if (type == 0) {
                EXPECT_EQ(count, 2);
            }
            if (type == 2 || type == 7) {
                EXPECT_EQ(count, 0);
            }
        }
}

// The count is the number of different indices in the source, not the highest index plus one: 0
// and 5 give 2, not 6.
TEST(ReduceImageToIcon, CountsAndLimits)
{
    BrowseColorEntry colors[256] = {};
    // indices 0 and 5 only
    std::vector<unsigned char> idx = {0, 5, 5, 0, 0, 0};
    unsigned char out[3];
    int count = -1;
    ASSERT_EQ(reduceImageToIcon(idx.data(), 6, 6, 1, 1, colors, out, 3, 1, 1, &count), 1);
    EXPECT_EQ(count, 2);

    // every index used: 256 is kept as 0
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; i++)
        all[i] = (unsigned char)i;
    ASSERT_EQ(reduceImageToIcon(all.data(), 256, 256, 1, 1, colors, out, 3, 1, 1, &count), 1);
    EXPECT_EQ(count, 0);

    // 70,000 opaque white RGBA pixels in one icon pixel: 32-bit sums would wrap
    std::vector<unsigned char> white(4 * 70000, 255);
    // Weighted by alpha, a channel sums to 255 * 255 * 70000 = 4,551,750,000, past the 32-bit
    // limit of 4,294,967,295. The call also shows that the count pointer may be null.
    unsigned char px[4] = {0, 0, 0, 0};
    ASSERT_EQ(reduceImageToIcon(white.data(), 4 * 70000, 70000, 1, 7, nullptr, px, 4, 1, 1, nullptr), 1);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[3], 255);

    // refused: zero sizes, null buffers, colour-mapped without colours, unknown type
    EXPECT_EQ(reduceImageToIcon(white.data(), 4, 0, 1, 7, nullptr, px, 4, 1, 1, nullptr), 0);
    EXPECT_EQ(reduceImageToIcon(white.data(), 4, 1, 1, 7, nullptr, px, 4, 0, 1, nullptr), 0);
    EXPECT_EQ(reduceImageToIcon(nullptr, 4, 1, 1, 7, nullptr, px, 4, 1, 1, nullptr), 0);
    EXPECT_EQ(reduceImageToIcon(white.data(), 4, 1, 1, 7, nullptr, nullptr, 4, 1, 1, nullptr), 0);
    EXPECT_EQ(reduceImageToIcon(idx.data(), 6, 6, 1, 1, nullptr, out, 3, 1, 1, nullptr), 0);
    EXPECT_EQ(reduceImageToIcon(idx.data(), 6, 6, 1, 3, colors, out, 3, 1, 1, nullptr), 0);
}

// Checks the size and form chosen for an image. The longer side is scaled to the icon size and the
// other follows, rounded down but at least 1: 40 x 16 at size 8 gives 16 * 8 / 40 = 3, and 1 x
// 1000 at 64 keeps one column. Resolutions of 200000 and 100000 make a pixel twice as tall as
// wide, so 200 x 100 becomes a square 64 x 64. A ratio of 200 is ignored for the size, yet the 20
// x 10 image is still reduced rather than copied.
TEST(MakeIcon, SizesAndForms)
{
    struct Case {
        const char *what;
        int size, type, w, h, xres, yres;
        int iconW, iconH, form;
    } cases[] = {
        {"wide RGB", 64, 2, 100, 50, 0, 0, 64, 32, 1},
        {"small RGB is copied", 64, 2, 10, 10, 0, 0, 10, 10, 2},
        {"exactly the icon size is copied", 64, 2, 64, 64, 0, 0, 64, 64, 2},
        {"non-square pixels", 64, 2, 200, 100, 200000, 100000, 64, 64, 1},
        {"ratio 200 counts as 1 but reduces", 64, 2, 20, 10, 200000, 1000, 64, 32, 1},
        {"ratio one half", 64, 2, 100, 100, 50000, 100000, 64, 32, 1},
        {"RGBA is copied as RGB", 64, 7, 8, 4, 0, 0, 8, 4, 2},
        {"RGBA reduced", 16, 7, 40, 20, 0, 0, 16, 8, 1},
        {"bilevel copied", 64, 0, 12, 3, 0, 0, 12, 3, 0},
        {"bilevel reduced to grey", 8, 0, 40, 16, 0, 0, 8, 3, 5},
        {"colour-mapped reduced", 32, 1, 90, 45, 0, 0, 32, 16, 1},
        {"tall thin keeps one column", 64, 2, 1, 1000, 0, 0, 1, 64, 1},
    };
    for (const Case &c : cases) {
        IconJob j(c.size);
        std::vector<unsigned char> px = noise((size_t)bytesPerRow(c.type, c.w) * c.h, (unsigned)c.w);
        j.setImage(c.type, c.w, c.h, px, c.xres, c.yres);
        ASSERT_EQ(j.make(), 1) << c.what;
        EXPECT_EQ(j.info.iconWidth, c.iconW) << c.what;
        EXPECT_EQ(j.info.iconHeight, c.iconH) << c.what;
        EXPECT_EQ(j.info.iconState, c.form) << c.what;
        // Bytes before compression: form 0 packs eight pixels to a byte, form 2 takes three bytes
        // a pixel, and the remaining forms here take one, a colour index or a grey value.
        size_t raw = c.form == 0   ? (size_t)(c.iconW + 7) / 8 * c.iconH
                     : c.form == 2 ? (size_t)3 * c.iconW * c.iconH
                                   : (size_t)c.iconW * c.iconH;
        std::vector<unsigned char> icon = j.unpacked(raw);
        ASSERT_EQ(icon.size(), raw) << c.what;
        // The form 1 cases in this table are all reduced icons, whose map holds at most 128
        // colours. An index at or past the count would point at an entry that is not part of the
        // map.
        if (c.form == 1) {
            ASSERT_NE(j.info.colorMap, nullptr);
            EXPECT_GE(j.info.colorMapCount, 1);
            EXPECT_LE(j.info.colorMapCount, 128);
            for (unsigned char i : icon) {
                ASSERT_LT(i, j.info.colorMapCount) << c.what;
            }
        }
        // Limited to type 2, because a copied RGBA image has the same form but its icon no longer
        // holds the source bytes.
        if (c.form == 2 && c.type == 2) {
            EXPECT_EQ(icon, px) << c.what;
        }
    }
}

// 0x40 is binary 01000000: the first pixel is clear, thus white, and the second set, thus black.
// One white of two gives 1 * 255 / 2 = 127, rounded down.
TEST(MakeIcon, BilevelPairGivesMidGrey)
{
    IconJob j(1);
    j.setImage(0, 2, 1, {0x40}); // white, black
    ASSERT_EQ(j.make(), 1);
    EXPECT_EQ(j.info.iconState, 5);
    EXPECT_EQ(j.info.colorCount, 2);
    EXPECT_EQ(j.unpacked(1), std::vector<unsigned char>{127});
}

// Two different numbers are kept: colorCount is how many indices occur, here 2, and colorMapCount
// how many entries the icon needs to look them up, the highest index plus one, here 6. The pixels
// keep their original indices, so the unused entries 1 to 4 must be there as well.
TEST(MakeIcon, CopiedColourMapCoversUsedIndices)
{
    IconJob j(64);
    j.setImage(1, 4, 2, {0, 5, 5, 0, 0, 0, 5, 0});
    ASSERT_EQ(j.make(), 1);
    EXPECT_EQ(j.info.iconState, 1);
    EXPECT_EQ(j.info.colorCount, 2);
    EXPECT_EQ(j.info.colorMapCount, 6);
    ASSERT_NE(j.info.colorMap, nullptr);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(j.info.colorMap[3 * i], j.entries[i].red);
        EXPECT_EQ(j.info.colorMap[3 * i + 1], j.entries[i].green);
        EXPECT_EQ(j.info.colorMap[3 * i + 2], j.entries[i].blue);
    }
    for (int i = 18; i < 768; i++) // a full map, zero past the count
        ASSERT_EQ(j.info.colorMap[i], 0) << i;

    // index 255 needs all 256 entries: stored as 0
    j.setImage(1, 2, 1, {255, 1});
    ASSERT_EQ(j.make(), 1);
    EXPECT_EQ(j.info.colorMapCount, 0);
    EXPECT_EQ(j.info.colorCount, 2);
    // The last entry's red is 255 while unused map bytes are 0, so this proves that a count stored
    // as 0 still came with the full map.
    EXPECT_EQ(j.info.colorMap[3 * 255], 255);
}

// The buffer is 128 bytes over 4 rows, so the stride is 32 for 30 bytes of pixels. Asking for 120
// bytes unpacked already fails if the spare bytes went into the icon.
TEST(MakeIcon, CopyPacksPaddedRows)
{
    IconJob j(64);
    std::vector<unsigned char> padded = noise(4 * 32, 5); // 10 RGB pixels and 2 spare bytes a row
    j.setImage(2, 10, 4, padded);
    ASSERT_EQ(j.make(), 1);
    std::vector<unsigned char> icon = j.unpacked(4 * 30);
    ASSERT_EQ(icon.size(), 120u);
    for (int y = 0; y < 4; y++)
        EXPECT_EQ(0, memcmp(&icon[30 * y], &padded[32 * y], 30)) << y;
    // Twelve columns by 14 rows, since the renderer fills two rows more than the fit of 12; the
    // stride is 12 * 4 = 48 bytes.
    uint32_t cell[12 * 14];
    EXPECT_EQ(renderBrowseIconImage(j.info.iconData, j.info.iconDataLength, j.info.iconState, 10, 4, nullptr, 12, 1,
                                    12, 1, cell, 48),
              1);
}

// The 120,000 bytes of noise hardly compress and would not fit the 16-bit length of the icon data.
// The maker must then fall back to colour indices at the same size, 40,000 bytes before
// compression, instead of failing or cutting the data short.
TEST(MakeIcon, CopyTooLongCompressedIsReduced)
{
    // 200 x 200 RGB noise compresses to more than 65535 bytes
    IconJob j(200);
    j.setImage(2, 200, 200, noise(3 * 200 * 200, 9));
    ASSERT_EQ(j.make(), 1);
    EXPECT_EQ(j.info.iconState, 1);
    EXPECT_EQ(j.info.iconWidth, 200);
    EXPECT_EQ(j.info.iconHeight, 200);
    EXPECT_LE(j.info.colorMapCount, 128);
    EXPECT_EQ(j.unpacked(200 * 200).size(), 40000u);
}

// One job makes many icons in a row: each one's data is exactly what zlib's
// compress gives for its pixels, whatever the job compressed before.
TEST(MakeIcon, IconsInARowAreEachCompressedAlone)
{
    // The job is shared by the cases on purpose: state left over in its compressor would change
    // the bytes of a later icon. The last case repeats the first after larger and different data.
    IconJob j(64);
    struct Case {
        int type, w, h;
        unsigned seed;
        size_t unpacked;
    } cases[] = {
        {2, 40, 30, 1, 3 * 40 * 30}, // copied
        {2, 256, 128, 2, 64 * 32},   // reduced to 64 x 32 colour indices
        {1, 50, 50, 3, 50 * 50},     // copied
        {2, 40, 30, 1, 3 * 40 * 30}, // the first again
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seed);
        j.setImage(c.type, c.w, c.h, noise(size_t(bytesPerRow(c.type, c.w)) * c.h, c.seed));
        ASSERT_EQ(j.make(), 1);
        // Inflating and compressing again gives the reference, so the comparison checks the exact
        // stream and with it the compression level, not just that the pixels survive.
        std::vector<unsigned char> raw = j.unpacked(c.unpacked);
        ASSERT_EQ(raw.size(), c.unpacked);
        std::vector<unsigned char> alone(compressBound(raw.size()));
        uLongf length = alone.size();
        ASSERT_EQ(compress(alone.data(), &length, raw.data(), raw.size()), Z_OK);
        alone.resize(length);
        EXPECT_EQ(std::vector<unsigned char>(j.info.iconData, j.info.iconData + j.info.iconDataLength), alone);
    }
}

// Images that fit the icon are copied: the icon holds the image's rows
// packed, whether the job's rows are packed or padded, and the job's image
// (which callers read after the icon is made) is left as it was.
TEST(MakeIcon, CopiedIconIsThePackedRowsAndLeavesTheImage)
{
    // The images are all smaller than 64 x 64, so they are copied, and each type comes once packed
    // and once padded. Type 7 ends up in form 2, as RGB without alpha.
    struct Case {
        int type, w, h, padding, form;
    } cases[] = {
        {0, 13, 5, 0, 0}, {0, 13, 5, 3, 0}, {1, 9, 7, 0, 1}, {1, 9, 7, 5, 1},
        {2, 11, 6, 0, 2}, {2, 11, 6, 4, 2}, {7, 10, 4, 0, 2}, {7, 10, 4, 8, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " padding " + std::to_string(c.padding));
        IconJob j(64);
        const int row = bytesPerRow(c.type, c.w), stride = row + c.padding;
        std::vector<unsigned char> px = noise((size_t)stride * c.h, (unsigned)(c.type * 100 + c.padding));
        if (c.type == 1)
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++)
                    px[(size_t)y * stride + x] &= 0x3F; // indices 0 to 63 at most
        if (c.type == 7)
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++)
                    px[(size_t)y * stride + 4 * x + 3] = 255; // opaque: the RGB is the pixels
        j.setImage(c.type, c.w, c.h, px);
        // The buffer holds stride * h bytes, so this equals what setImage derived; it states the
        // padding under test outright.
        j.job.stride = stride;
        ASSERT_EQ(j.make(), 1);
        EXPECT_EQ(j.info.iconState, c.form);
        EXPECT_EQ(j.info.iconWidth, c.w);
        EXPECT_EQ(j.info.iconHeight, c.h);

        std::vector<unsigned char> expected;
        // An ordered set: its size is the expected number of colours and its last element the
        // highest index used. With indices up to 63, neither count reaches 256, which would be
        // stored as 0.
        std::set<unsigned char> used;
        for (int y = 0; y < c.h; y++) {
            const unsigned char *line = &px[(size_t)y * stride];
            if (c.type == 7) {
                for (int x = 0; x < c.w; x++)
                    expected.insert(expected.end(), line + 4 * x, line + 4 * x + 3);
            } else {
                expected.insert(expected.end(), line, line + row);
            }
            if (c.type == 1)
                used.insert(line, line + c.w);
        }
        EXPECT_EQ(j.unpacked(expected.size()), expected);
        if (c.type == 1) {
            EXPECT_EQ(j.info.colorCount, used.size());
            EXPECT_EQ(j.info.colorMapCount, *used.rbegin() + 1);
            ASSERT_NE(j.info.colorMap, nullptr);
            const unsigned char top = *used.rbegin();
            EXPECT_EQ(j.info.colorMap[3 * top], j.entries[top].red);
            EXPECT_EQ(j.info.colorMap[3 * top + 1], j.entries[top].green);
        }
        // Compares the whole buffer, spare bytes included, so packing the rows in place would be
        // noticed.
        EXPECT_EQ(std::vector<unsigned char>(j.job.imageData, j.job.imageData + px.size()), px);
    }
}

// Both calls must answer 0 and leave the record without icon data, so a caller can tell that there
// is nothing to draw or to free.
TEST(MakeIcon, NothingToMake)
{
    IconJob j(64);
    EXPECT_EQ(j.make(), 0); // no image
    j.setImage(3, 4, 4, std::vector<unsigned char>(16));
    EXPECT_EQ(j.make(), 0); // unknown type
    EXPECT_EQ(j.info.iconData, nullptr);
    EXPECT_EQ(j.info.iconDataLength, 0);
}

// The buffer is handed over by address and afterwards holds the compressed data, so it has to come
// from malloc for the final free. The 1,000 bytes of noise stay about that long while the run of
// 4,000 sevens shrinks to almost nothing, hence the limit of 2,000.
TEST(CompressIconData, RoundTrip)
{
    std::vector<unsigned char> px = noise(1000, 3);
    px.resize(5000, 7);
    unsigned char *buf = static_cast<unsigned char *>(malloc(px.size()));
    memcpy(buf, px.data(), px.size());
    int length = -1;
    ASSERT_EQ(compressIconData(&buf, (int)px.size(), &length), 1);
    ASSERT_GT(length, 0);
    EXPECT_LT(length, 2000);
    std::vector<unsigned char> back(px.size());
    uLongf got = back.size();
    ASSERT_EQ(uncompress(back.data(), &got, buf, (uLong)length), Z_OK);
    EXPECT_EQ(back, px);
    free(buf);
}

// ---- rendering ----------------------------------------------------------------

namespace {

// The opaque grey the renderer puts where no icon pixel falls.
const uint32_t BG = 0xFFBFBFBF;

// A destination of fit + 2 rows, the height the renderer fills. The starting value 0x12345678 is
// neither the background nor a pixel the tests expect, so a pixel left undrawn stands out.
struct Cell {
    Cell(int w, int fit) : width(w), rows(fit + 2), px((size_t)w * (fit + 2), 0x12345678) {}
    uint32_t at(int i, int j) const { return px[(size_t)j * width + i]; }
    int width, rows;
    std::vector<uint32_t> px;
};

// compressBound gives the largest size the result can have; compress then sets size to the real
// length, to which the buffer is cut.
std::vector<unsigned char> compressed(const std::vector<unsigned char> &raw)
{
    uLongf size = compressBound(raw.size());
    std::vector<unsigned char> out(size);
    compress(out.data(), &size, raw.data(), raw.size());
    out.resize(size);
    return out;
}

// A 32 x 16 RGB icon whose pixel (x, y) is (x, y, 77).
std::vector<unsigned char> gradientIcon()
{
    std::vector<unsigned char> raw(3 * 32 * 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) {
            raw[3 * (y * 32 + x)] = (unsigned char)x;
            raw[3 * (y * 32 + x) + 1] = (unsigned char)y;
            raw[3 * (y * 32 + x) + 2] = 77;
        }
    return raw;
}

// The cell value expected for pixel (x, y) of gradientIcon: opaque alpha on top, then red, green
// and blue. The two must be changed together.
uint32_t gradient(int x, int y)
{
    return 0xFF000000u | (uint32_t)x << 16 | (uint32_t)y << 8 | 77;
}

} // namespace

TEST(RenderIcon, CentredWithZoom)
{
    FreshDataHome home;
    std::vector<unsigned char> data = compressed(gradientIcon());
    Cell cell(66, 64);
    ASSERT_EQ(renderBrowseIconImage(data.data(), (int)data.size(), 2, 32, 16, nullptr, 64, 1, 66, 1, cell.px.data(),
                                    66 * 4),
              1);
    for (int j = 0; j < cell.rows; j++)
        for (int i = 0; i < 66; i++) {
            // The 32 x 16 icon is doubled to 64 x 32 and fills rows 18 to 49, with background
            // above and below. Columns repeat: 4095 keeps the sum positive and puts icon column 0
            // at cell column 1, as 4096 / 2 = 2048 is a multiple of 32. Column 0 thus shows icon
            // column 31, and column 65 shows column 0 again.
            uint32_t want = BG;
            if (j >= 18 && j <= 49)
                want = gradient((((i + 4095) / 2) % 32), (j - 18) / 2);
            ASSERT_EQ(cell.at(i, j), want) << i << "," << j;
        }
    // columns 1 to 64 hold the icon once, zoomed 2 times
    EXPECT_EQ(cell.at(1, 18), gradient(0, 0));
    EXPECT_EQ(cell.at(64, 49), gradient(31, 15));
}

// Without centring the icon repeats downwards as well. Row 18 still starts a copy, since (18 +
// 2030) / 2 = 1024 is a multiple of 16, while row 0 shows icon row 1015 % 16 = 7.
TEST(RenderIcon, TilesWithoutCentreAndReadsRawData)
{
    FreshDataHome home;
    std::vector<unsigned char> raw = gradientIcon();
    std::vector<unsigned char> data = compressed(raw);
    Cell tiled(66, 64), plain(66, 64);
    ASSERT_EQ(renderBrowseIconImage(data.data(), (int)data.size(), 2, 32, 16, nullptr, 64, 1, 66, 0, tiled.px.data(),
                                    66 * 4),
              1);
    // length 0: the data is taken as unpacked pixels
    ASSERT_EQ(renderBrowseIconImage(raw.data(), 0, 2, 32, 16, nullptr, 64, 1, 66, 0, plain.px.data(), 66 * 4), 1);
    EXPECT_EQ(tiled.px, plain.px);
    for (int j = 0; j < tiled.rows; j++)
        for (int i = 0; i < 66; i++)
            ASSERT_EQ(tiled.at(i, j), gradient(((i + 4095) / 2) % 32, ((j + 2030) / 2) % 16)) << i << "," << j;
}

// The icon has just two pixels, (10, 20, 30) and (40, 50, 60), in a cell of 1,000 columns. A value
// other than these or the background would mean that the renderer read past the six source bytes
// or left a pixel undrawn.
TEST(RenderIcon, NarrowIconInWideCellStaysInside)
{
    FreshDataHome home;
    std::vector<unsigned char> raw = {10, 20, 30, 40, 50, 60};
    for (int centre : {0, 1}) {
        Cell cell(1000, 64);
        ASSERT_EQ(renderBrowseIconImage(raw.data(), 0, 2, 2, 1, nullptr, 64, 1, 1000, centre, cell.px.data(), 4000),
                  1);
        for (uint32_t v : cell.px)
            ASSERT_TRUE(v == BG || v == 0xFF0A141Eu || v == 0xFF28323Cu) << std::hex << v;
    }
}

TEST(RenderIcon, PixelForms)
{
    FreshDataHome home;
    unsigned char cmap[768] = {};
    // Entry 1 is (1, 2, 3) and the rest are black, so index and channel order both show in the
    // result.
    cmap[3] = 1, cmap[4] = 2, cmap[5] = 3;
    struct Case {
        int form;
        std::vector<unsigned char> raw;
        uint32_t left, right;
    } cases[] = {
        {0, {0x80}, 0xFF000000u, 0xFFFFFFFFu},          // bit set is black
        {1, {1, 0}, 0xFF010203u, 0xFF000000u},          // colour map
        {5, {0x80, 0xFF}, 0xFF808080u, 0xFFFFFFFFu},    // grey
        {7, {255, 0, 0, 255, 0, 0, 0, 0}, 0xFFFE0000u, 0xFF989898u}, // over the light square
        {6, {0, 0}, BG, BG},                            // a form without pixels
    };
    for (const Case &c : cases) {
        Cell cell(2, 0);
        // Length 0 marks the data as raw pixels. A fit of 0 leaves a cell of just two rows, of
        // which the first is checked. The expected values fix the rounding too: opaque red in form
        // 7 comes out as 0xFE, and a fully transparent pixel as 0x98 grey.
        ASSERT_EQ(renderBrowseIconImage(c.raw.data(), 0, c.form, 2, 1, cmap, 0, 0, 2, 0, cell.px.data(), 8), 1);
        // column offset 128 - 0: column 0 shows icon column 0
        EXPECT_EQ(cell.at(0, 0), c.left) << c.form;
        EXPECT_EQ(cell.at(1, 0), c.right) << c.form;
    }
}

// The data has to be unpacked and its size checked before anything is drawn, which the final
// comparison with the untouched cell proves. The stream holds 3 * 32 * 16 = 1536 bytes, where a
// height of 15 calls for 1440.
TEST(RenderIcon, BadDataAnswersZeroAndDrawsNothing)
{
    FreshDataHome home;
    std::vector<unsigned char> data = compressed(gradientIcon());
    Cell cell(66, 64);
    std::vector<uint32_t> before = cell.px;
    std::vector<unsigned char> truncated(data.begin(), data.begin() + data.size() / 2);
    EXPECT_EQ(renderBrowseIconImage(truncated.data(), (int)truncated.size(), 2, 32, 16, nullptr, 64, 1, 66, 1,
                                    cell.px.data(), 264),
              0);
    // inflates to another size than a 32 x 15 RGB icon
    EXPECT_EQ(renderBrowseIconImage(data.data(), (int)data.size(), 2, 32, 15, nullptr, 64, 1, 66, 1, cell.px.data(),
                                    264),
              0);
    EXPECT_EQ(renderBrowseIconImage(nullptr, 0, 2, 32, 16, nullptr, 64, 1, 66, 1, cell.px.data(), 264), 0);
    EXPECT_EQ(renderBrowseIconImage(data.data(), (int)data.size(), 2, 0, 16, nullptr, 64, 1, 66, 1, cell.px.data(),
                                    264),
              0);
    EXPECT_EQ(cell.px, before);
}

// Stripping works in place: four-byte pixels become packed three-byte ones with the first and
// third byte swapped, so 1, 2, 3, 4 turns into 3, 2, 1, and the last two bytes of the buffer are
// left over.
TEST(PixelRoutines, StripAndReduceByFactor)
{
    unsigned char bgra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(stripImageTransparency(bgra, 2, 1, 8), 1);
    const unsigned char rgb[6] = {3, 2, 1, 7, 6, 5};
    EXPECT_EQ(0, memcmp(bgra, rgb, 6));

    // 4 x 2 RGB rows averaged by 2 into one row of 2, centred in a cell of 6
    unsigned char rows[2 * 12] = {0,  0,  0,  10, 10, 10, 100, 0, 0, 100, 0, 0,
                                  20, 20, 20, 30, 30, 30, 100, 0, 0, 100, 0, 0};
    const unsigned char bg[3] = {9, 8, 7};
    uint32_t out[6];
    EXPECT_EQ(reduceIconByFactor(2, rows, 12, 2, 1, 6, bg, out, 24), 1);
    // The left block averages (0 + 10 + 20 + 30) / 4 = 15, or 0x0F, and the right one has red 100,
    // or 0x64. Two pixels in a cell of 6 start at column (6 - 2) / 2 = 2. The top byte is 0 here,
    // unlike the opaque pixels of the renderer.
    const uint32_t want[6] = {0x090807, 0x090807, 0x0F0F0F, 0x640000, 0x090807, 0x090807};
    EXPECT_EQ(0, memcmp(out, want, sizeof want));
    // a factor whose block count passes the int range, over no pixels: the cell is background
    EXPECT_EQ(reduceIconByFactor(65536, rows, 12, 0, 1, 6, bg, out, 24), 1);
    for (uint32_t v : out)
        EXPECT_EQ(v, 0x090807u);
}

// Rows at a stride smaller than a row, in buffers of exactly rows x |stride|
// bytes (a negative stride starts at the last row): each call answers 0
// before it reads or writes a row, and the destination stays as it was.
TEST(PixelRoutines, AStrideSmallerThanARowIsRefused)
{
    struct Rows {
        std::vector<unsigned char> bytes;
        unsigned char *first;
    };
    // Builds a buffer with no slack, so that a sanitizer or the comparison reveals a stray access.
    // For stride -35 and 9 rows the first row starts at 35 * 8 = 280 of 315 bytes. Stride 0 still
    // gets one byte, which keeps the pointer valid. Returning the struct moves the vector at most,
    // so first stays pointed at its bytes; a copy of a Rows would point into the original.
    auto rowsAt = [](int stride, int count) {
        Rows r{std::vector<unsigned char>(std::max<size_t>(1, size_t(std::abs(stride)) * count), 0x5A), nullptr};
        r.first = r.bytes.data() + (stride < 0 ? size_t(-stride) * (count - 1) : 0);
        return r;
    };
    // unit: 4 for rows of 32-bit cell values, which stay aligned
    auto narrow = [](int rowBytes, int unit = 1) {
        return std::vector<int>{rowBytes - unit, rowBytes / 2, 0, unit - rowBytes};
    };
    BrowseColorEntry colours[256] = {};
    const int w = 12, h = 9;

    for (int type : {0, 1, 2, 7}) {
        const int bytes = type == 0 ? (w + 7) / 8 : type == 1 ? w : type == 2 ? 3 * w : 4 * w;
        const int dstBytes = type == 0 ? w / 3 : type == 7 ? 4 * (w / 3) : 3 * (w / 3);
        for (bool narrowSource : {true, false})
            for (int stride : narrow(narrowSource ? bytes : dstBytes)) {
                SCOPED_TRACE(testing::Message() << "icon from type " << type << (narrowSource ? ", source" : ", icon")
                                                << " stride " << stride);
                // Only one side is too narrow at a time and the other has its full row length, so
                // a refusal can be put down to the stride under test.
                const int srcStride = narrowSource ? stride : bytes, dstStride = narrowSource ? dstBytes : stride;
                Rows src = rowsAt(srcStride, h), dst = rowsAt(dstStride, h / 3);
                const std::vector<unsigned char> before = dst.bytes;
                EXPECT_EQ(reduceImageToIcon(src.first, srcStride, w, h, type, colours, dst.first, dstStride, w / 3,
                                            h / 3, nullptr),
                          0);
                EXPECT_EQ(dst.bytes, before);
            }
    }

    // Drawing into a cell of 20 x (18 + 2) pixels.
    const int cell = 20, fit = 18;
    for (int stride : narrow(4 * cell, 4)) {
        SCOPED_TRACE(testing::Message() << "cell stride " << stride);
        std::vector<unsigned char> icon(3 * w * h, 7);
        Rows dst = rowsAt(stride, fit + 2);
        const std::vector<unsigned char> before = dst.bytes;
        EXPECT_EQ(renderBrowseIconImage(icon.data(), 0, ICON_STATE_RGB, w, h, nullptr, fit, 1, cell, 1,
                                        reinterpret_cast<uint32_t *>(dst.first), stride),
                  0);
        EXPECT_EQ(dst.bytes, before);
    }

    // The rows are source and destination at once, so an unchanged buffer shows that the refusal
    // came before the first pixel was moved.
    for (int stride : narrow(4 * w)) {
        SCOPED_TRACE(testing::Message() << "stripped rows at " << stride);
        Rows rows = rowsAt(stride, h);
        const std::vector<unsigned char> before = rows.bytes;
        EXPECT_EQ(stripImageTransparency(rows.first, w, h, stride), 0);
        EXPECT_EQ(rows.bytes, before);
    }

    // Factor 3: three source rows of 3 x 3 x w bytes to a row of cell values.
    const int f = 3, out = h / f;
    for (bool narrowSource : {true, false})
        for (int stride : narrowSource ? narrow(3 * w * f) : narrow(4 * cell, 4)) {
            SCOPED_TRACE(testing::Message() << (narrowSource ? "reduced rows at " : "reduced into cells at ") << stride);
            const int srcStride = narrowSource ? stride : 3 * w * f, dstStride = narrowSource ? 4 * cell : stride;
            Rows rows = rowsAt(srcStride, h), dst = rowsAt(dstStride, out);
            const std::vector<unsigned char> before = rows.bytes, dstBefore = dst.bytes;
            EXPECT_EQ(reduceIconByFactor(f, rows.first, srcStride, w, out, cell, nullptr,
                                         reinterpret_cast<uint32_t *>(dst.first), dstStride),
                      0);
            EXPECT_EQ(rows.bytes, before);
            EXPECT_EQ(dst.bytes, dstBefore);
        }
}
