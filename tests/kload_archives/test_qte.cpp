// QTE cards, motifs and zipped cards.
#include "archive_support.h"

using namespace archivetest;
using archivefx::motif;
using archivefx::motifTrailer;
using archivefx::qte;
using archivefx::zip;

namespace {

// Checks three related bilevel loaders: plain cards, motifs described by a text trailer at the end
// of the file, and cards inside a zip archive. The tests make files with a known byte pattern and
// compare the delivered pixels bit by bit with the stored bytes, or with a direct load of the same
// card. Cards and motifs are read straight from their file, so those tests need no Env; the zipped
// ones do, because the card is unpacked into the thread's temporary folder first.
const int kQte = 26, kMotif = 36, kQtz = 44;

Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// The values wrap at 256, so x = 5, y = 0 gives 145 + 129 = 274, stored as 18. Neighbouring bytes
// and rows differ, so a read shifted by one byte or one row is noticed.
Bytes rowsOf(int rowLength, int height)
{
    Bytes r;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < rowLength; x++)
            r.push_back(uint8_t(x * 29 + y * 7 + 0x81));
    return r;
}

// Bit b of a stored row (most significant first); clear past its end.
bool bitOf(const Bytes &file, size_t rowStart, int rowLength, int b)
{
    // A picture may be wider than its stored rows: width 20 has 2 bytes, and pixels 16 to 19 must
    // come out clear.
    if (b >= 8 * rowLength)
        return false;
    // Bit 10, for example, is in byte 1, shifted right by 5.
    return (file[rowStart + size_t(b / 8)] >> (7 - b % 8)) & 1;
}

bool pixel(const Load &l, int x, int y)
{
    return (l.row(y)[x / 8] >> (7 - x % 8)) & 1;
}

// Every delivered pixel against the stored bits, and the padding bits clear.
void expectRows(const Load &l, const Bytes &file, size_t start, int rowLength, int skip)
{
    // The ASSERTs leave only this helper and not the calling test, which goes on to its next
    // check.
    for (int y = 0; y < l.height; y++) {
        for (int x = 0; x < l.width; x++)
            ASSERT_EQ(pixel(l, x, y), bitOf(file, start + size_t(y) * size_t(rowLength), rowLength, skip + x))
                << x << "," << y;
        // For 100 pixels in 13 bytes these are bits 100 to 103.
        for (int x = l.width; x < l.stride * 8; x++)
            ASSERT_FALSE(pixel(l, x, y)) << "padding " << x << "," << y;
    }
}

TEST(Qte, RowsStartAtWidthOverEight)
{
    TempDir dir;
    for (int width : {100, 96, 20, 7, 1}) {
        SCOPED_TRACE(width);
        // The division rounds down: 100 gives 12 bytes, 20 gives 2, and 7 and 1 give none, so
        // their pixels are all clear.
        int rowLength = width / 8, height = 5;
        Bytes file = qte(width, height, rowsOf(rowLength, height));
        Load l = loadPath(kQte, put(dir, "c.qte", file), 1, 2);
        ASSERT_EQ(l.status, KLOAD_OK);
        EXPECT_EQ(l.bandStatus, KLOAD_OK);
        EXPECT_EQ(l.type, KLOAD_TYPE_BILEVEL);
        EXPECT_EQ(l.width, width);
        EXPECT_EQ(l.height, height);
        EXPECT_EQ(l.bottomUp, 1);
        EXPECT_EQ(l.firstPart, 1);
        EXPECT_EQ(l.description, " ");
        // The first row is expected width / 8 bytes into the file, which is the same number as the
        // row length.
        expectRows(l, file, size_t(rowLength), rowLength, 0);
    }
    // Width 100: 12 stored bytes, the last 4 pixels clear whatever the buffer held.
    Bytes file = qte(100, 2, Bytes(24, 0xFF));
    Load l = loadPath(kQte, put(dir, "w.QTE", file));
    ASSERT_EQ(l.status, KLOAD_OK);
    // The delivered row is rounded up to 13 bytes, one more than the 12 stored.
    ASSERT_EQ(l.stride, 13);
    EXPECT_EQ(l.row(0)[11], 0xFF);
    EXPECT_EQ(l.row(0)[12], 0x00);
}

TEST(Qte, HeaderOnlyLoadDoesNotSeek)
{
    TempDir dir;
    Bytes file = qte(64, 3, rowsOf(8, 3));
    std::string p = put(dir, "s.qte", file);
    Step probe(kQte, p, 0);
    ASSERT_EQ(probe.status, KLOAD_OK);
    unsigned char row[8];
    // A full load would take this row from byte 64 / 8 = 8; after a header-only load it comes from
    // byte 0.
    ASSERT_EQ(getLoadBand()(row, 1, 8), KLOAD_OK);
    EXPECT_EQ(0, std::memcmp(row, file.data(), 8)); // still at the header
    getEndLoad()();
}

TEST(Qte, Refused)
{
    TempDir dir;
    struct Case {
        const char *name;
        Bytes file;
        int status;
    } cases[] = {
        {"zero.qte", qte(0, 5, {}), KLOAD_NOT_FORMAT},
        {"flat.qte", qte(16, 0, {}), KLOAD_NOT_FORMAT},
        {"c.qtf", qte(16, 1, Bytes(2, 1)), KLOAD_NOT_FORMAT},
        {"cqte", qte(16, 1, Bytes(2, 1)), KLOAD_NOT_FORMAT},
    };
    // Besides the zero sizes, the names matter: another suffix is refused, and so is "cqte", which
    // has the letters without the dot.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadPath(kQte, put(dir, c.name, c.file)).status, c.status);
    }
    EXPECT_EQ(loadPath(kQte, dir.file("absent.qte")).status, KLOAD_NOT_FORMAT);
    // Rows missing at the end.
    Load l = loadPath(kQte, put(dir, "short.qte", qte(64, 4, rowsOf(8, 3))));
    // The header is sound, so the first callback succeeds; the missing fourth row is found when
    // the rows are fetched.
    EXPECT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.bandStatus, KLOAD_BAD_DATA);
}

TEST(QteMotif, Trailer)
{
    TempDir dir;
    // The trailer has four numbers, five characters wide each: first column, last column, bytes
    // per row and height. Columns count from 1 and include both ends, so 3 to 50 is 48 pixels,
    // with the 2 bits before column 3 skipped.
    Bytes file = motif(rowsOf(7, 120), "    3   50    7  120");
    ASSERT_EQ(motifTrailer(3, 50, 7, 120), "    3   50    7  120");
    Load l = loadPath(kMotif, put(dir, "m.mot", file), 1, 3);
    ASSERT_EQ(l.status, KLOAD_OK);
    EXPECT_EQ(l.width, 48);
    EXPECT_EQ(l.height, 120);
    EXPECT_EQ(l.bottomUp, 1);
    expectRows(l, file, 0, 7, 2);

    // Skip and width reaching past the stored row: those pixels are clear.
    Bytes wide = motif(Bytes(7 * 4, 0xFF), motifTrailer(3, 58, 7, 4));
    Load w = loadPath(kMotif, put(dir, "w.MOT", wide));
    ASSERT_EQ(w.status, KLOAD_OK);
    EXPECT_EQ(w.width, 56);
    expectRows(w, wide, 0, 7, 2);
    EXPECT_TRUE(pixel(w, 53, 0));
    EXPECT_FALSE(pixel(w, 54, 0));
}

// The first column must be 1 to 8. The width is held against the stored row: 57 pixels do not fit
// the 56 bits of 7 bytes.
TEST(QteMotif, Refused)
{
    TempDir dir;
    const Bytes rows = rowsOf(7, 10);
    struct Case {
        const char *what;
        std::string trailer;
    } cases[] = {
        {"a letter", "    3   5a    7   10"},
        {"a sign", "   +3   50    7   10"},
        {"first column 9", motifTrailer(9, 50, 7, 10)},
        {"first column 0", motifTrailer(0, 50, 7, 10)},
        {"row too short for the width", motifTrailer(1, 57, 7, 10)},
        {"no height", motifTrailer(1, 50, 7, 0)},
        {"last before first", motifTrailer(5, 4, 7, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadPath(kMotif, put(dir, "r.mot", motif(rows, c.trailer))).status, KLOAD_NOT_FORMAT);
    }
    // The largest width that fits, 56 pixels in 7 bytes, is the accepted neighbour of the refused
    // 57.
    EXPECT_EQ(loadPath(kMotif, put(dir, "r.mot", motif(rows, motifTrailer(1, 56, 7, 10)))).status, KLOAD_OK);
    EXPECT_EQ(loadPath(kMotif, put(dir, "r.mt", motif(rows, motifTrailer(1, 56, 7, 10)))).status, KLOAD_NOT_FORMAT);
    // 21 bytes are too few, 22 enough for the trailer.
    EXPECT_EQ(loadPath(kMotif, put(dir, "t.mot", motif(Bytes(1, 0xFF), motifTrailer(1, 8, 1, 1)))).status,
              KLOAD_NOT_FORMAT);
    EXPECT_EQ(loadPath(kMotif, put(dir, "t.mot", motif(Bytes(2, 0xFF), motifTrailer(1, 8, 1, 1)))).status, KLOAD_OK);
}

TEST(Qtz, MemberFoundAndRemoved)
{
    Env env;
    TempDir dir;
    Bytes card = qte(100, 6, rowsOf(12, 6));
    // The reference is the same card loaded without an archive.
    Load direct = loadPath(kQte, put(dir, "ref.qte", card));
    for (const char *member : {"design.qte", "DESIGN.QTE", "Design.Qte"}) {
        SCOPED_TRACE(member);
        std::string p = put(dir, "design.qtz", zip({{member, card}, {"notes.txt", text("x")}}));
        Load l = loadPath(kQtz, p, 1);
        ASSERT_EQ(l.status, KLOAD_OK);
        EXPECT_EQ(l.pixels, direct.pixels);
        EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
    }
    std::string p = put(dir, "design.QTZ", zip({{"design.qte", card}}));
    {
        // A header-only load has removed the unpacked card by the time its first callback returns.
        Step probe(kQtz, p, 0);
        ASSERT_EQ(probe.status, KLOAD_OK);
        EXPECT_EQ(probe.width, 100);
        EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
        getEndLoad()();
    }
    Step full(kQtz, p, 1);
    ASSERT_EQ(full.status, KLOAD_OK);
    EXPECT_EQ(entriesBelow(env.tmp.path()), 2); // the load's folder and the card
    // 100 pixels need 13 bytes, for 6 rows.
    std::vector<unsigned char> rows(13 * 6);
    EXPECT_EQ(getLoadBand()(rows.data(), 6, 13), KLOAD_OK);
    EXPECT_EQ(rows, direct.pixels);
    getEndLoad()();
    // The card had to stay on disk for the band call; the end callback removes it together with
    // its folder.
    EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
}

TEST(Qtz, Refused)
{
    Env env;
    TempDir dir;
    Bytes card = qte(16, 2, rowsOf(2, 2));
    struct Case {
        const char *what;
        const char *name;
        Bytes file;
    } cases[] = {
        {"other member", "a.qtz", zip({{"b.qte", card}})},
        {"member a link", "a.qtz", zip({{"a.qte", text("/etc/passwd"), true}})},
        {"member climbing out", "a.qtz", zip({{"../a.qte", card}}, false)},
        {"not a zip", "a.qtz", card},
        {"wrong suffix", "a.zip", zip({{"a.qte", card}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadPath(kQtz, put(dir, c.name, c.file)).status, KLOAD_NOT_FORMAT);
        EXPECT_EQ(entriesBelow(env.tmp.path()), 0);
        // The load works in a folder below this one, so the member "../a.qte" would land here if
        // it were unpacked.
        EXPECT_FALSE(exists(env.tmp.file("a.qte")));
    }
    std::string p = put(dir, "a.qtz", zip({{"a.qte", card}}));
    // The good load comes first, so the refusals below can only be due to the missing command or
    // folder.
    EXPECT_EQ(loadPath(kQtz, p).status, KLOAD_OK);
    llibSetUnzipCommand(nullptr);
    EXPECT_EQ(loadPath(kQtz, p).status, KLOAD_NOT_FORMAT);
    llibSetUnzipCommand("unzip");
    llibSetTmpDir(nullptr);
    EXPECT_EQ(loadPath(kQtz, p).status, KLOAD_NOT_FORMAT);
}

} // namespace
