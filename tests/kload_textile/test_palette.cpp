// Palette files opened as pictures of their colours.
#include "fx_textile.h"
#include "kload.h"
#include "load_harness.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>

using namespace textilefx;

namespace {

// Numbers under which loadPath() finds the palette loaders.
const int kPal = 64, kAco = 68, kAcb = 69, kAse = 74;

// The name matters as much as the bytes, since these loaders also go by the suffix: a valid swatch
// file named a.act is refused.
Load loadBytes(int loader, const std::string &name, const Bytes &b, int bands = 1)
{
    return loadPath(loader, tempFile(name, b), 1, bands);
}

// For pictures of one byte a pixel, where the cells count through the colours row by row. Cells
// after the last colour must hold 0: 20 colours in an 8 by 3 picture leave cells 20 to 23 at 0.
void expectIndices(const Load &l, int entries)
{
    for (int y = 0; y < l.height; y++)
        for (int x = 0; x < l.width; x++) {
            int i = y * l.width + x;
            ASSERT_EQ(l.row(y)[x], i < entries ? i : 0) << x << "," << y;
        }
}

// The map holds red, green and blue together, three bytes an entry, so i must stay below 256. With
// the default tolerance of 0 the comparison is exact.
void expectEntry(const Load &l, int i, int r, int g, int b, int tolerance = 0)
{
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_NEAR(l.cmap[3 * i], r, tolerance);
    EXPECT_NEAR(l.cmap[3 * i + 1], g, tolerance);
    EXPECT_NEAR(l.cmap[3 * i + 2], b, tolerance);
}

// For KLOAD_TYPE_RGB pictures only, as it steps three bytes a pixel; on an indexed picture it
// would read past the row.
void expectPixel(const Load &l, int x, int y, int r, int g, int b, int tolerance = 0)
{
    SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
    const unsigned char *p = l.row(y) + 3 * x;
    EXPECT_NEAR(p[0], r, tolerance);
    EXPECT_NEAR(p[1], g, tolerance);
    EXPECT_NEAR(p[2], b, tolerance);
}

// What the palette loaders have in common: no resolution, no scaling, and a single part. The row
// direction differs, so the caller gives it: 1 for text palettes, 0 for the binary swatch formats.
void expectCommon(const Load &l, unsigned char bottomUp)
{
    EXPECT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.xres, 0);
    EXPECT_EQ(l.yres, 0);
    EXPECT_EQ(l.mulX, 1);
    EXPECT_EQ(l.mulY, 1);
    EXPECT_EQ(l.firstPart, 1);
    EXPECT_EQ(l.bottomUp, bottomUp);
}

TEST(TextPalette, JascLayouts)
{
    // The 256 colours are also read with a band setting of 5, which does not divide the 16 rows
    // evenly, so a short last band is covered.
    struct Case {
        const char *name;
        int colours, w, h, bands;
    } cases[] = {{"jasc16.pal", 16, 16, 1, 1}, {"jasc256.pal", 256, 16, 16, 1}, {"jasc256.pal", 256, 16, 16, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " bands " + std::to_string(c.bands));
        Load l = loadFixture(kPal, c.name, 1, c.bands);
        ASSERT_EQ(l.status, 0);
        expectCommon(l, 1);
        EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
        EXPECT_EQ(l.width, c.w);
        EXPECT_EQ(l.height, c.h);
        EXPECT_EQ(l.description, "\nJasc .PAL");
        expectIndices(l, c.colours);
        for (int i = 0; i < c.colours; i++) expectEntry(l, i, palR(i), palG(i), palB(i));
        // The rest of the map must be cleared, unlike the swatch exchange loader, which leaves it
        // untouched.
        for (int i = c.colours; i < 256; i++) expectEntry(l, i, 0, 0, 0);
    }
}

// A GIMP palette whose name, comment and colour-name lines run to 300 bytes.
std::string gimpLongLines(int n, const std::string &end)
{
    // The line passed in must not be longer than 300 characters: the subtraction is unsigned and
    // would wrap to a huge length.
    auto fill = [](std::string line, char c) { return line + std::string(300 - line.size(), c); };
    std::string s = "GIMP Palette" + end + fill("Name: ", 'n') + end + "Columns: 4" + end + fill("#", '#') + end;
    for (int i = 0; i < n; i++)
        s += fill(std::to_string(palR(i)) + " " + std::to_string(palG(i)) + " " + std::to_string(palB(i)) + "\t", 'x') +
             end + fill("# ", 'c') + end;
    return s;
}

TEST(TextPalette, GimpColumnsAndLines)
{
    // The width is the Columns value, or 16 when it is 0 or missing, but not more than the number
    // of colours. So 20 colours at 8 columns give 8 by 3, without columns 16 by 2, and 5 colours
    // at 8 columns shrink to 5 by 1. A colour may follow any heading line directly and must not be
    // swallowed as part of the heading.
    struct Case {
        const char *what;
        std::string text;
        int w, h, colours;
    } cases[] = {
        {"8 columns", gimpText(20, 8), 8, 3, 20},
        {"columns 0", gimpText(20, 0), 16, 2, 20},
        {"no columns line", gimpText(20, -1), 16, 2, 20},
        {"one row", gimpText(5, 8), 5, 1, 5},
        {"colour right after Columns", "GIMP Palette\nName: x\nColumns: 4\n0 255 0 a\n1 254 7\n", 2, 1, 2},
        {"colour right after Name", "GIMP Palette\nName: x\n0 255 0\n1 254 7\n2 253 14\n", 3, 1, 3},
        {"blank and comment lines", "GIMP Palette\n\n#x\n0 255 0\n\n1 254 7\n", 2, 1, 2},
        {"UTF-8 mark", "\xEF\xBB\xBFGIMP Palette\nName: x\n0 255 0\n", 1, 1, 1},
        {"300-byte lines", gimpLongLines(6, "\n"), 4, 2, 6},
        {"300-byte lines, CR LF", gimpLongLines(6, "\r\n"), 4, 2, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load l = loadBytes(kPal, "g.gpl", text(c.text));
        ASSERT_EQ(l.status, 0);
        expectCommon(l, 1);
        EXPECT_EQ(l.description, "\nGimp .GPL");
        EXPECT_EQ(l.width, c.w);
        EXPECT_EQ(l.height, c.h);
        expectIndices(l, c.colours);
        for (int i = 0; i < c.colours; i++) expectEntry(l, i, palR(i), palG(i), palB(i));
        // The first entry after the colours must be black. The longest case has 20 colours, so the
        // index stays inside the map.
        expectEntry(l, c.colours, 0, 0, 0);
    }
}

TEST(TextPalette, PlainLists)
{
    Load l = loadFixture(kPal, "plain-list.gpl");
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.description, "\nPalette");
    EXPECT_EQ(l.width, 3);
    EXPECT_EQ(l.height, 1);
    expectEntry(l, 0, 10, 20, 30);
    expectEntry(l, 2, 70, 80, 90);

    // A list without any heading is described by its suffix: .PAL, in capitals here, gives the
    // Jasc text, while the .gpl list above is just a palette.
    l = loadBytes(kPal, "plain.PAL", text("1 2 3\r\n4 5 6\r\n"));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.description, "\nJasc .PAL");
    expectEntry(l, 1, 4, 5, 6);

    // Too many colours are no error in a plain list; the 300 lines are cut to the 256 that a map
    // can hold.
    std::string many;
    for (int i = 0; i < 300; i++) many += "9 9 9\n";
    l = loadBytes(kPal, "many.gpl", text(many));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.width * l.height, 256);
}

TEST(TextPalette, Refused)
{
    // Six characters replace six, so the text stays at 50,001 bytes. It begins with a good colour
    // line, so that its start is not the reason for the refusal.
    std::string big(50001, ' ');
    big.replace(0, 6, "1 2 3\n");
    // Among these, a wrong line anywhere refuses the file, not just one at the start: red comes
    // after a good colour. Of the JASC counts, 24 is refused while 16 and 256 load above.
    struct Case {
        const char *what, *name;
        std::string text;
    } cases[] = {
        {"JASC 24 colours", "a.pal", "JASC-PAL\n0100\n24\n" + std::string(24 * 6, ' ')},
        {"JASC version", "a.pal", "JASC-PAL\n0200\n16\n"},
        {"JASC short", "a.pal", jascText(16).substr(0, 60)},
        {"JASC bad line", "a.pal", "JASC-PAL\n0100\n16\n1 2\n"},
        {"GIMP no colours", "a.gpl", "GIMP Palette\nName: x\nColumns: 3\n#\n"},
        {"GIMP columns 300", "a.gpl", gimpText(4, 300)},
        {"GIMP columns -1", "a.gpl", "GIMP Palette\nColumns: -1\n1 2 3\n"},
        {"GIMP bad line", "a.gpl", "GIMP Palette\n1 2 3\nred\n"},
        {"plain first value 300", "a.gpl", "300 0 0\n1 2 3\n"},
        {"plain first line words", "a.pal", "; paint.net\nFF000000\n"},
        {"plain negative", "a.gpl", "-1 0 0\n"},
        {"other suffix", "a.txt", "1 2 3\n"},
        {"too large", "a.gpl", big},
        {"empty", "a.gpl", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadBytes(kPal, c.name, text(c.text)).status, KLOAD_NOT_FORMAT);
    }
    // A file that does not exist gives the same status as a wrong format, not an error of its own.
    EXPECT_EQ(loadPath(kPal, "/nonexistent/x.pal").status, KLOAD_NOT_FORMAT);
}

TEST(SwatchFile, ColourSpaces)
{
    Load l = loadFixture(kAco, "spaces.aco");
    ASSERT_EQ(l.status, 0);
    expectCommon(l, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
    EXPECT_EQ(l.width, 5);
    EXPECT_EQ(l.height, 1);
    EXPECT_EQ(l.description, " ");
    expectIndices(l, 5);
    // Components have 16 bits, and the picture takes the upper 8, without rounding.
    expectEntry(l, 0, 255, 128, 1);  // RGB high bytes
    expectEntry(l, 1, 255, 255, 255); // grey 10000
    expectEntry(l, 2, 0, 255, 255);  // CMYK stored inverted
    expectEntry(l, 3, 255, 0, 0);    // HSB hue 0, full
    expectEntry(l, 4, 255, 255, 255, 2); // Lab L 100
    expectEntry(l, 5, 0, 0, 0);

    // Hue runs over the full 16 bits: 0x5500 is 21,760 of 65,535, or 119.5 degrees. That is just
    // short of pure green at 120, so a red of 2 remains. 0xAB00 is 240.5 degrees, just past blue,
    // and at half brightness leaves a red of 1. Without saturation the hue does not matter and
    // half brightness is grey 128.
    struct Hsb {
        unsigned h, s, b;
        int r, g, bl;
    } hsb[] = {{0x5500, 0xFFFF, 0xFFFF, 2, 255, 0}, {0xAB00, 0xFFFF, 0x8000, 1, 0, 128}, {0, 0, 0x8000, 128, 128, 128}};
    for (const Hsb &c : hsb) {
        l = loadBytes(kAco, "h.aco", aco(1, {{1, c.h, c.s, c.b, 0}}));
        ASSERT_EQ(l.status, 0);
        expectEntry(l, 0, c.r, c.g, c.bl, 1);
    }
    // Lab as a screen shows it: L 50 is the grey 119 of sRGB, not the linear 54.
    l = loadBytes(kAco, "l.aco", aco(1, {{7, 5000, 0, 0, 0}, {7, 0, 0, 0, 0}}));
    // Lightness is stored in hundredths, so 5000 is the L of 50.
    ASSERT_EQ(l.status, 0);
    expectEntry(l, 0, 119, 119, 119, 1);
    expectEntry(l, 1, 0, 0, 0);
    // The unknown space stands second on purpose. In second place it costs one black entry, while
    // a file whose first swatch has an unknown space is refused further down.
    l = loadBytes(kAco, "u.aco", aco(1, {{0, 0xFF00, 0, 0, 0}, {3, 0xFFFF, 0xFFFF, 0xFFFF, 0}}));
    ASSERT_EQ(l.status, 0);
    expectEntry(l, 1, 0, 0, 0); // unknown space stays black
}

TEST(SwatchFile, VersionTwoNames)
{
    // A name of varying length follows each swatch in version 2. The second colour is the real
    // check: it comes out right only if the loader skips exactly the first name, including an
    // empty one.
    for (unsigned units : {0u, 1u, 7u}) {
        SCOPED_TRACE(units);
        Bytes file = aco(2, {{0, 0x1100, 0x2200, 0x3300, 0}, {0, 0x4400, 0x5500, 0x6600, 0}}, units);
        Load l = loadBytes(kAco, "n.aco", file);
        ASSERT_EQ(l.status, 0);
        expectEntry(l, 0, 0x11, 0x22, 0x33);
        expectEntry(l, 1, 0x44, 0x55, 0x66);
    }
}

TEST(SwatchFile, ManyColoursAsRgb)
{
    // 300 colours do not fit a map of 256, so the picture is written as RGB. Its 7 by 43 cells
    // make 301, which leaves one cell, at 6,42, to be filled with black.
    for (int bands : {1, 4}) {
        SCOPED_TRACE(bands);
        Load l = loadFixture(kAco, "rgb300.aco", 1, bands);
        ASSERT_EQ(l.status, 0);
        expectCommon(l, 0);
        EXPECT_EQ(l.type, KLOAD_TYPE_RGB);
        EXPECT_EQ(l.width, 7);
        EXPECT_EQ(l.height, 43);
        // Red wraps after 255, so colours 256 to 299 repeat the first 44; their position is what
        // tells them apart.
        for (int i = 0; i < 300; i++) expectPixel(l, i % 7, i / 7, i % 256, 0x11, 0x22);
        expectPixel(l, 6, 42, 0, 0, 0);
        for (int i = 0; i < 256; i++) ASSERT_EQ(l.cmap[3 * i], 0);
    }
}

TEST(SwatchFile, DamagedFiles)
{
    // The count promises more swatches than the file holds.
    Load l = loadFixture(kAco, "huge-count.aco");
    // Opening succeeds because the header and first swatch are good. The damage is reported only
    // when the rows are read, and the colours that are absent come out black.
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_RGB);
    EXPECT_EQ(l.bandStatus, KLOAD_BAD_DATA);
    expectPixel(l, 0, 0, 255, 0, 0);
    expectPixel(l, 1, 0, 0, 0, 0);
    expectPixel(l, 3, l.height - 1, 0, 0, 0);

    Bytes good = aco(1, {{0, 0, 0, 0, 0}});
    // Each of these must be refused on opening, unlike the short file above. In the version 2 case
    // byte 14, after 4 header bytes and 10 of the swatch, is the top byte of the name length, so
    // 0x7F there claims about two billion characters.
    struct Case {
        const char *what, *name;
        Bytes b;
    } cases[] = {
        {"truncated", "t.aco", fixtures::make("truncated.aco")},
        {"version 3", "v.aco", [] { Bytes b = aco(1, {{0, 0, 0, 0, 0}}); b[1] = 3; return b; }()},
        {"count 0", "c.aco", aco(1, {})},
        {"first space 5", "s.aco", aco(1, {{5, 0, 0, 0, 0}})},
        {"v2 name beyond the end", "n.aco", [] { Bytes b = aco(2, {{0, 0, 0, 0, 0}}); b[14] = 0x7F; return b; }()},
        {"suffix", "a.act", good},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadBytes(kAco, c.name, c.b).status, KLOAD_NOT_FORMAT);
    }
}

TEST(ColourBook, SpacesAndPages)
{
    Load l = loadFixture(kAcb, "lab.acb");
    ASSERT_EQ(l.status, 0);
    expectCommon(l, 0);
    EXPECT_EQ(l.width, 3);
    EXPECT_EQ(l.height, 1);
    EXPECT_EQ(l.description, " ");
    expectEntry(l, 0, 255, 255, 255, 1);
    expectEntry(l, 1, 0, 0, 0);

    // Ink is stored inverted, 255 meaning none, so the 20 colours start as white. A first byte of
    // 0 is full cyan, 0 255 255 on screen, and a last byte of 0 is full black.
    std::vector<std::vector<unsigned char>> cmyk(20, {255, 255, 255, 255});
    cmyk[0] = {0, 255, 255, 255};
    cmyk[1] = {255, 255, 255, 0};
    // The page size serves as the width. With 0 the loader falls back to 16, and 20 colours take
    // two rows.
    l = loadBytes(kAcb, "c.acb", acb(2, 0, cmyk));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
    EXPECT_EQ(l.width, 16); // page size 0
    EXPECT_EQ(l.height, 2);
    expectIndices(l, 20);
    expectEntry(l, 0, 0, 255, 255);
    expectEntry(l, 1, 0, 0, 0);
    expectEntry(l, 2, 255, 255, 255);
    expectEntry(l, 20, 0, 0, 0);

    std::vector<std::vector<unsigned char>> rgb;
    // Green carries the upper part of the number, so colour 256 is 0, 1, 9 and cannot pass for
    // colour 0, which is 0, 0, 9.
    for (int i = 0; i < 300; i++) rgb.push_back({uint8_t(i), uint8_t(i >> 8), 9});
    l = loadBytes(kAcb, "r.acb", acb(0, 10, rgb), 3);
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_RGB);
    EXPECT_EQ(l.width, 10);
    EXPECT_EQ(l.height, 30);
    for (int i = 0; i < 300; i++) expectPixel(l, i % 10, i / 10, i & 255, i >> 8, 9);
}

TEST(ColourBook, Refused)
{
    // The edited books are valid apart from the bytes changed: byte 5 holds the version, and byte
    // 10 makes the title longer than the file.
    struct Case {
        const char *what, *name;
        Bytes b;
    } cases[] = {
        {"colour space 3", "a.acb", acb(3, 4, {{1, 2, 3}})},
        {"no colours", "a.acb", acb(0, 4, {})},
        {"version 2", "a.acb", [] { Bytes b = acb(0, 4, {{1, 2, 3}}); b[5] = 2; return b; }()},
        {"AutoCAD XML book", "autocad.acb", fixtures::make("autocad.acb")},
        {"title beyond the end", "a.acb", [] { Bytes b = acb(0, 4, {{1, 2, 3}}); b[10] = 0x40; return b; }()},
        {"suffix", "a.aco", acb(0, 4, {{1, 2, 3}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadBytes(kAcb, c.name, c.b).status, KLOAD_NOT_FORMAT);
    }
}

TEST(SwatchExchange, ModelsAndGroups)
{
    Load l = loadFixture(kAse, "mixed.ase");
    ASSERT_EQ(l.status, 0);
    expectCommon(l, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
    EXPECT_EQ(l.width, 5);
    EXPECT_EQ(l.height, 1);
    EXPECT_EQ(l.description, " ");
    expectIndices(l, 5);
    // Components are fractions from 0 to 1, scaled to 255; CMYK inks and grey go through the same
    // scale, so grey 1 is white.
    expectEntry(l, 0, 255, 127, 0);
    expectEntry(l, 1, 255, 0, 0);     // CMYK 0, 1, 1, 0
    expectEntry(l, 2, 255, 255, 255); // grey 1
    expectEntry(l, 3, 255, 255, 255, 2);
    expectEntry(l, 4, 51, 102, 153);
    for (int i = 5; i < 256; i++) ASSERT_EQ(l.cmap[3 * i], 0xAB) << i; // beyond the entries untouched
}

TEST(SwatchExchange, Widths)
{
    // A row holds 10 swatches, or 8 when the file name has the special prefix, and fewer swatches
    // make a narrower picture. So 9 swatches under the prefixed name take 8 by 2, and 255 under
    // the plain name take 10 by 26. The 255 still fit an indexed picture.
    struct Case {
        const char *name;
        int swatches, w, h;
    } cases[] = {
        {"x.ase", 8, 8, 1},         {"Archroma-x.ase", 8, 8, 1}, {"Archroma-x.ase", 9, 8, 2},
        {"x.ase", 11, 10, 2},       {"x.ase", 255, 10, 26},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.swatches));
        Load l = loadBytes(kAse, c.name, aseRgbSwatches(c.swatches));
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
        EXPECT_EQ(l.width, c.w);
        EXPECT_EQ(l.height, c.h);
        expectIndices(l, c.swatches);
    }
}

TEST(SwatchExchange, ManySwatchesAsRgb)
{
    // The change to RGB comes at 256 swatches here, one earlier than the map would need; a text
    // palette of 256 colours stays indexed.
    for (int n : {256, 300}) {
        SCOPED_TRACE(n);
        Load l = loadBytes(kAse, "m.ase", aseRgbSwatches(n), 2);
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, KLOAD_TYPE_RGB);
        EXPECT_EQ(l.width, 10);
        // Rounds up: 256 swatches give 26 rows.
        EXPECT_EQ(l.height, (n + 9) / 10);
        for (int i = 0; i < n; i++) expectPixel(l, i % 10, i / 10, i % 256, i / 256, 7);
        // 256 swatches leave the last four cells of row 25 empty, and those must be black. 300
        // fill the grid exactly, so there is nothing to check.
        if (n % 10) expectPixel(l, 9, l.height - 1, 0, 0, 0);
        // An RGB picture has no use for the map, and the loader must leave the caller's bytes as
        // they were.
        EXPECT_EQ(l.cmap[0], 0xAB);
    }
}

TEST(SwatchExchange, Refused)
{
    Bytes one = aseColour("RGB ", {1, 1, 1});
    Bytes mixed = fixtures::make("mixed.ase");
    // Two statuses are kept apart. A header out of range, or a file of blocks without a colour, is
    // not this format; a file that ends before its promised blocks do has been recognised but
    // cannot be opened. The version sits in two numbers, so byte 5 set to 0 and byte 7 to 1 turn
    // it into 0.1.
    struct Case {
        const char *what;
        Bytes b;
        int status;
    } cases[] = {
        {"block count 0", ase(0, {one}), KLOAD_NOT_FORMAT},
        {"block count 10001", ase(10001, {one}), KLOAD_NOT_FORMAT},
        {"version 0.1", [] { Bytes b = ase(1, {aseColour("RGB ", {1, 1, 1})}); b[5] = 0; b[7] = 1; return b; }(),
         KLOAD_NOT_FORMAT},
        {"groups only", ase(2, {aseGroupStart(), aseGroupEnd()}), KLOAD_NOT_FORMAT},
        {"end inside a block header", Bytes(mixed.begin(), mixed.begin() + 12 + 3), KLOAD_CANNOT_OPEN},
        {"more blocks than the file holds", ase(2, {one}), KLOAD_CANNOT_OPEN},
        {"end inside the colour model", ase(1, {Bytes(one.begin(), one.begin() + 14)}), KLOAD_CANNOT_OPEN},
        {"truncated", fixtures::make("truncated.ase"), KLOAD_CANNOT_OPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadBytes(kAse, "r.ase", c.b).status, c.status);
    }
    // A long file of 10,000 blocks that holds only a few.
    EXPECT_EQ(loadFixture(kAse, "huge-count.ase").status, KLOAD_CANNOT_OPEN);
}

// ---- files written by other programs ---------------------------------------

std::string realDir(const char *kind)
{
    // The closing slash is needed, as callers append the file name directly.
    return testsupport::sourceDir() + "/../shared/testdata/palettes/" + kind + "/";
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test itself. The do and while around it make it one statement.
#define REQUIRE_REAL_FILES(kind)                                                                    \
    do {                                                                                            \
        if (DIR *d = opendir(realDir(kind).c_str()))                                                \
            closedir(d);                                                                            \
        else                                                                                        \
            GTEST_SKIP() << "no folder " << realDir(kind) << " (the shared test data lies beside the clone)"; \
    } while (0)

std::vector<std::string> filesIn(const std::string &dir, const char *suffix)
{
    // A folder that cannot be opened gives an empty list, so a loop over it checks nothing and
    // still passes; hence the macro above.
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            // The suffix must have four characters including the dot, and the comparison minds
            // upper and lower case. A name that is nothing but the suffix is left out.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, suffix) == 0) out.push_back(n);
        }
        closedir(d);
    }
    return out;
}

// The colour lines of a text palette, as the file lists them.
std::vector<std::array<int, 3>> listedColours(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::vector<std::array<int, 3>> out;
    while (std::getline(in, line)) {
        std::array<int, 3> c;
        if (line.empty() || line[0] == '#' || line.compare(0, 5, "Name:") == 0) continue;
        if (std::sscanf(line.c_str(), "%d %d %d", &c[0], &c[1], &c[2]) == 3) out.push_back(c);
    }
    return out;
}

TEST(RealPalettes, TextFiles)
{
    // Only the gimp folder is required. If the other one is absent its list is empty and the test
    // goes on without it.
    REQUIRE_REAL_FILES("gimp");
    for (const char *kind : {"gimp", "paintshoppro"})
        for (const std::string &name : filesIn(realDir(kind), kind[0] == 'g' ? ".gpl" : ".pal")) {
            SCOPED_TRACE(name);
            std::string path = realDir(kind) + name;
            Load l = loadPath(kPal, path);
            if (name == "empty.pal" || name == "paintnet-palette.pal") { // no colours; 24 colours
                EXPECT_EQ(l.status, KLOAD_NOT_FORMAT);
                continue;
            }
            ASSERT_EQ(l.status, 0);
            auto listed = listedColours(path);
            // Cut the way the loader cuts, since its map ends at 256 entries.
            if (listed.size() > 256) listed.resize(256);
            // Without this an unread file would give an empty list, and the loop below would pass
            // with nothing compared.
            ASSERT_FALSE(listed.empty());
            // The picture may have more cells than colours when the last row is not full.
            EXPECT_GE(l.width * l.height, int(listed.size()));
            for (size_t i = 0; i < listed.size(); i++) expectEntry(l, int(i), listed[i][0], listed[i][1], listed[i][2]);
        }
}

TEST(RealPalettes, SwatchFiles)
{
    REQUIRE_REAL_FILES("aco");
    // Arne's 16 colours and Zeldman's six, as their authors list them.
    const unsigned arne[16] = {0x000000, 0x9D9D9D, 0xFFFFFF, 0xBE2633, 0xE06F8B, 0x493C2B, 0xA46422, 0xEB8931,
                               0xF7E26B, 0x2F484E, 0x44891A, 0xA3CE27, 0x1B2632, 0x005784, 0x31A2F2, 0xB2DCEF};
    const unsigned zeldman[6] = {0x553300, 0xAABB88, 0xCCCC99, 0xCCDDAA, 0xDDDDBB, 0xEEEEDD};
    struct Case {
        const char *name;
        const unsigned *colours;
        int n;
    } cases[] = {{"arne-v20-16.aco", arne, 16}, {"Zeldman-v1.aco", zeldman, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load l = loadPath(kAco, realDir("aco") + c.name);
        ASSERT_EQ(l.status, 0);
        EXPECT_GE(l.width * l.height, c.n);
        // Unpacks red, green and blue from one number: 0xBE2633 becomes 190, 38 and 51.
        for (int i = 0; i < c.n; i++)
            expectEntry(l, i, c.colours[i] >> 16, (c.colours[i] >> 8) & 255, c.colours[i] & 255);
    }
    Load m = loadPath(kAco, realDir("aco") + "Material-Palette.aco");
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(m.bandStatus, 0);
    // This palette opens as RGB, so its first colour is read from the pixels; the map would not
    // hold it.
    EXPECT_EQ(m.type, KLOAD_TYPE_RGB);
    expectPixel(m, 0, 0, 0xF4, 0x43, 0x36); // red 500
    for (const std::string &name : filesIn(realDir("aco"), ".aco")) {
        SCOPED_TRACE(name);
        Load l = loadPath(kAco, realDir("aco") + name);
        EXPECT_EQ(l.status, 0);
        EXPECT_EQ(l.bandStatus, 0);
    }
}

TEST(RealPalettes, SwatchExchangeFiles)
{
    REQUIRE_REAL_FILES("ase");
    std::string dir = realDir("ase");
    // The GIMP twin lists the same colours.
    Load a = loadPath(kAse, dir + "3M-Scotchlite-Serie-580_680.ase");
    Load g = loadPath(kPal, dir + "3M-Scotchlite-Serie-580_680.gpl");
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(g.status, 0);
    auto listed = listedColours(dir + "3M-Scotchlite-Serie-580_680.gpl");
    // Stops here on a different count, as the checks below index both maps by this list.
    ASSERT_EQ(listed.size(), 11u);
    // The same 11 colours take two shapes: the swatch loader breaks the row after 10, while the
    // text loader puts them in one row of 11.
    EXPECT_EQ(a.width, 10);
    EXPECT_EQ(a.height, 2);
    EXPECT_EQ(g.width, 11);
    expectIndices(a, 11);
    for (size_t i = 0; i < listed.size(); i++) {
        // One step of tolerance, because the swatch file stores fractions and the text file whole
        // numbers; the two may round differently.
        expectEntry(a, int(i), listed[i][0], listed[i][1], listed[i][2], 1);
        expectEntry(a, int(i), g.cmap[3 * i], g.cmap[3 * i + 1], g.cmap[3 * i + 2], 1);
    }
    Load s = loadPath(kAse, dir + "palette_simple.ase");
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.width, 3);
    // 0.1333 * 255 is 33.99, which gives 34 when rounded and 33 when cut, and the tolerance of 1
    // accepts both.
    expectEntry(s, 0, 0, 255, 34, 1); // Greenville: RGB 0, 1, 0.1333

    EXPECT_EQ(loadPath(kAse, dir + "unsupported_version.ase").status, KLOAD_NOT_FORMAT);
    for (const std::string &name : filesIn(dir, ".ase")) {
        // Already checked above, and the one file in the folder that is meant to fail.
        if (name == "unsupported_version.ase") continue;
        SCOPED_TRACE(name);
        Load l = loadPath(kAse, dir + name);
        EXPECT_EQ(l.status, 0);
        EXPECT_EQ(l.bandStatus, 0);
    }
}

TEST(RealPalettes, ColourBooks)
{
    REQUIRE_REAL_FILES("acb");
    // The width is the book's page size, and the number of cells decides the type: 6 by 50 makes
    // 300 and 5 by 256 makes 1,280, both too many for a map, while 100 and 90 cells stay indexed.
    struct Case {
        const char *name;
        unsigned char type;
        int w, h;
    } cases[] = {
        {"ANPA-Color.acb", KLOAD_TYPE_RGB, 6, 50},
        {"DIC-Color-Guide.acb", KLOAD_TYPE_RGB, 5, 256},
        {"HKS-E-(LAB).acb", KLOAD_TYPE_CMAP, 5, 20},
        {"HKS-K-Process-(CMYK).acb", KLOAD_TYPE_CMAP, 6, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load l = loadPath(kAcb, realDir("acb") + c.name);
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.bandStatus, 0);
        EXPECT_EQ(l.type, c.type);
        EXPECT_EQ(l.width, c.w);
        EXPECT_EQ(l.height, c.h);
    }
    // HKS 1 K: no cyan or black, 10 % magenta, 60 % yellow.
    Load k = loadPath(kAcb, realDir("acb") + "HKS-K-Process-(CMYK).acb");
    // 10 % magenta leaves 229.5 of 255, which is cut to 229, and 60 % yellow leaves 102. The
    // comparison is exact, so rounding up would fail it.
    expectEntry(k, 0, 255, 229, 102);
}

} // namespace
