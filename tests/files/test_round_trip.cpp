// Every image type saved in every format that takes it and loaded back.
#include "files/KanvoxImageIO.h"
#include "images.h"
#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

// Saves seven kinds of picture in six formats, loads each file back and compares it with what the
// writer should have kept. The case table fixes, for each pair, how faithful the copy must be and
// which type it loads as. reference() repeats the conversions a format forces on the source, so
// that exact pairs can be compared without any difference and lossy ones by a signal-to-noise
// floor. One KanvoxImageIO does all the saving and loading in turn.
enum class Expect { Exact, Lossy, Refused };

// loadedType is the type after loading, which need not be the source's: an RGB picture comes back
// from GIF as CMAP, and a mapped one from JPEG as TRUE_COL.
struct Case {
    Kind kind;
    const char *suffix;
    Expect expect;
    uint8_t loadedType;
};

// What the writer was handed: RGBA laid over white for the writers without
// alpha, RGB for JPEG, 256 colours for GIF.
KanvoxImage reference(const KanvoxImage &source, const char *suffix)
{
    // A std::string makes the comparisons below test the characters, not the pointers.
    const std::string s = suffix;
    KanvoxImage r = source.clone();
    // Order matters for an RGBA source going to GIF: its alpha is removed first, and only then can
    // it pass the TRUE_COL test and be reduced to a colour map.
    if (r.type() == RGBA && (s == "jpg" || s == "gif" || s == "bmp"))
        r.collapseAlpha();
    if (s == "jpg" && r.type() == CMAP)
        r.convertToType(TRUE_COL);
    if (s == "gif" && r.type() == TRUE_COL)
        r.convertToType(CMAP);
    return r;
}

TEST(ImageRoundTrip, EveryTypeInEveryFormatThatTakesIt)
{
    const Expect E = Expect::Exact, L = Expect::Lossy;
    const Case cases[] = {
        {Kind::Bilevel, "png", E, CMAP},     {Kind::Bilevel, "tif", E, CMAP},    {Kind::Bilevel, "bmp", E, CMAP},
        {Kind::Bilevel, "gif", E, CMAP},     {Kind::Bilevel, "jpg", L, TRUE_COL}, {Kind::Bilevel, "webp", L, TRUE_COL},
        {Kind::Mapped2, "png", E, CMAP},     {Kind::Mapped2, "tif", E, CMAP},    {Kind::Mapped2, "bmp", E, CMAP},
        {Kind::Mapped2, "gif", E, CMAP},     {Kind::Mapped2, "jpg", L, TRUE_COL}, {Kind::Mapped2, "webp", L, TRUE_COL},
        {Kind::Mapped16, "png", E, CMAP},    {Kind::Mapped16, "tif", E, CMAP},   {Kind::Mapped16, "bmp", E, CMAP},
        {Kind::Mapped16, "gif", E, CMAP},    {Kind::Mapped16, "jpg", L, TRUE_COL}, {Kind::Mapped16, "webp", L, TRUE_COL},
        {Kind::Mapped256, "png", E, CMAP},   {Kind::Mapped256, "tif", E, CMAP},  {Kind::Mapped256, "bmp", E, CMAP},
        {Kind::Mapped256, "gif", E, CMAP},   {Kind::Mapped256, "jpg", L, TRUE_COL}, {Kind::Mapped256, "webp", L, TRUE_COL},
        {Kind::Grey, "png", E, CMAP},        {Kind::Grey, "tif", E, CMAP},       {Kind::Grey, "bmp", E, CMAP},
        {Kind::Grey, "gif", E, CMAP},        {Kind::Grey, "jpg", L, TRUE_COL},   {Kind::Grey, "webp", L, TRUE_COL},
        {Kind::Rgb, "png", E, TRUE_COL},     {Kind::Rgb, "tif", E, TRUE_COL},    {Kind::Rgb, "bmp", E, TRUE_COL},
        {Kind::Rgb, "gif", E, CMAP},         {Kind::Rgb, "jpg", L, TRUE_COL},    {Kind::Rgb, "webp", L, TRUE_COL},
        {Kind::Rgba, "png", E, RGBA},        {Kind::Rgba, "tif", E, RGBA},       {Kind::Rgba, "bmp", E, TRUE_COL},
        {Kind::Rgba, "gif", E, CMAP},        {Kind::Rgba, "jpg", L, TRUE_COL},   {Kind::Rgba, "webp", L, RGBA},
    };
    testsupport::TempDir dir;
    KanvoxImageIO io;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + "." + c.suffix);
        const KanvoxImage source = makeImage(c.kind);
        // Taken before the save, so a writer that converted the caller's image in place would show
        // up as a difference.
        const KanvoxImage before = source.clone();
        const std::string path = dir.file(std::string(kindName(c.kind)) + "." + c.suffix);
        const bool saved = io.saveImage(path.c_str(), source);
        // The caller's image is never converted.
        EXPECT_TRUE(source == before);
        EXPECT_EQ(source.type(), before.type());
        if (c.expect == Expect::Refused) {
            EXPECT_FALSE(saved);
            EXPECT_TRUE(testsupport::readFile(path).empty());
            continue;
        }
        ASSERT_TRUE(saved);
        ASSERT_TRUE(io.loadImage(path.c_str(), false)) << io.loadStatus();
        const KanvoxImage back = io.currentImage();
        EXPECT_EQ(back.type(), c.loadedType);
        const KanvoxImage ref = reference(source, c.suffix);
        // Alpha is compared only where the loaded type carries it. An RGBA picture saved as BMP
        // returns as TRUE_COL and is checked by its colours over white.
        const bool alpha = c.loadedType == RGBA;
        if (c.expect == Expect::Exact)
            EXPECT_EQ(firstDifference(ref, back, alpha), "");
        else
            EXPECT_GE(psnr(ref, back, alpha), 35.0);
        // An exact save of these kinds must also keep the size of the colour table, which a
        // comparison of pixel colours would not notice.
        const bool mapped = c.kind == Kind::Mapped2 || c.kind == Kind::Mapped16 || c.kind == Kind::Mapped256;
        if (mapped && c.expect == Expect::Exact) {
            EXPECT_EQ(back.numColors(), source.numColors());
        }
    }
}

} // namespace
