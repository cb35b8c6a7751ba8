#include "core/BinaryStreamWrapper.h"
#include "raster/KanvoxSpansImageSet.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include "kplatform.h"

#include <dirent.h>
#include <sys/resource.h>

#include <csignal>
#include <sstream>

using Bytes = std::vector<uint8_t>;

static Bytes bytesOf(const KanvoxSpansImageSet &set)
{
    std::ostringstream os;
    BinaryOStreamWrapper out(os);
    set.write(out);
    std::string s = os.str();
    return Bytes(s.begin(), s.end());
}

static bool readBytes(KanvoxSpansImageSet &set, const Bytes &b)
{
    std::istringstream is(std::string(b.begin(), b.end()));
    BinaryIStreamWrapper in(is);
    return set.read(in);
}

// Builds spans files by hand.
struct FileBuilder {
    Bytes b;
    FileBuilder &raw(std::initializer_list<uint8_t> v)
    {
        b.insert(b.end(), v);
        return *this;
    }
    FileBuilder &i32(int64_t v)
    {
        uint32_t u = uint32_t(v);
        return raw({uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)});
    }
    FileBuilder &vu(uint64_t v)
    {
        do {
            uint8_t c = v & 0x7F;
            v >>= 7;
            b.push_back(v ? uint8_t(c | 0x80) : c);
        } while (v);
        return *this;
    }
    FileBuilder &vi(int64_t v)
    {
        uint64_t m = v < 0 ? uint64_t(-v) : uint64_t(v);
        uint8_t c = uint8_t(m & 0x3F) | (v < 0 ? 0x40 : 0);
        m >>= 6;
        b.push_back(m ? uint8_t(c | 0x80) : c);
        if (m)
            vu(m);
        return *this;
    }
    FileBuilder &header(int w, int h, int count, int version = 1)
    {
        const char *tag = "KanvoxSpansImageSet";
        b.insert(b.end(), tag, tag + 19);
        b.insert(b.end(), 9, 0);
        return i32(version).i32(w).i32(h).i32(count);
    }
    FileBuilder &image(int ox, int oy, int flags, uint64_t w, uint64_t h)
    {
        return i32(ox).i32(oy).i32(flags).vu(w).vu(h);
    }
};

TEST(SpansFile, EmptySetIs44Bytes)
{
    KanvoxSpansImageSet set(300, 7);
    Bytes want = FileBuilder().header(300, 7, 0).b;
    Bytes got = bytesOf(set);
    ASSERT_EQ(got.size(), 44u);
    EXPECT_EQ(got, want);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 19), "KanvoxSpansImageSet");
}

TEST(SpansFile, RowEncodingExamples)
{
    KanvoxSpansImageSet one(1, 1);
    one.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(0, 0, 0));
    Bytes got = bytesOf(one);
    Bytes tail(got.begin() + 44, got.end());
    EXPECT_EQ(tail, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0}));

    // Row 0 (5,7); row 1 (3,4),(9,9); row 2 empty; row 3 (6,6) uses reference 0.
    KanvoxSpansImageSet set(12, 4);
    KanvoxSpansImage *img = set.imageFor(TileTransform());
    img->addSlabClipped(HorizontalSlab(0, 5, 7));
    img->addSlabClipped(HorizontalSlab(1, 3, 4));
    img->addSlabClipped(HorizontalSlab(1, 9, 9));
    img->addSlabClipped(HorizontalSlab(3, 6, 6));
    got = bytesOf(set);
    Bytes rows(got.begin() + 44 + 12, got.end());
    EXPECT_EQ(rows, (Bytes{12, 4, 0x01, 0x05, 0x02, 0x02, 0x42, 0x01, 0x05, 0x00, 0x00, 0x01, 0x06, 0x00}));
}

TEST(SpansFile, TransformsInFixedOrderAndRoundTrip)
{
    KanvoxSpansImageSet set(20, 6);
    set.imageFor(TileTransform(QPoint(0, -1), 0u))->addSlabClipped(HorizontalSlab(1, 1, 2));
    set.imageFor(TileTransform(QPoint(0, 5), 0u))->addSlabClipped(HorizontalSlab(2, 3, 4));
    set.imageFor(TileTransform(QPoint(-4, 5), 3u));
    KanvoxSpansImage *many = set.imageFor(TileTransform(QPoint(2, 0), 1u));
    for (int x = 0; x < 20; x += 3)
        many->addSlabClipped(HorizontalSlab(5, x, x + 1));
    Bytes got = bytesOf(set);
    // First image after the header: offset (2, 0), then (0, 5), (-4, 5), (0, -1).
    EXPECT_EQ(Bytes(got.begin() + 44, got.begin() + 56), FileBuilder().i32(2).i32(0).i32(1).b);

    KanvoxSpansImageSet back;
    ASSERT_TRUE(readBytes(back, got));
    EXPECT_EQ(back.width(), 20);
    EXPECT_EQ(back.height(), 6);
    std::vector<TileTransform> order;
    for (const auto &e : back.images()) {
        order.push_back(e.first);
        EXPECT_EQ(e.second->tileTransform(), e.first);
    }
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0].origCoordOffset, QPoint(2, 0));
    EXPECT_EQ(order[1].origCoordOffset, QPoint(0, 5));
    EXPECT_EQ(order[2].origCoordOffset, QPoint(-4, 5));
    EXPECT_EQ(order[3].origCoordOffset, QPoint(0, -1));
    const KanvoxSpansImage *m = back.findImage(TileTransform(QPoint(2, 0), 1u));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->row(5).state, Scanline::Many);
    EXPECT_EQ(m->row(5).slabs(), many->row(5).slabs());
    EXPECT_EQ(bytesOf(back), got);
}

TEST(SpansFile, GzipFileRoundTrip)
{
    testsupport::TempDir dir;
    KanvoxSpansImageSet set(64, 64);
    set.imageFor(TileTransform(QPoint(3, 4), 2u))->addSlabClipped(HorizontalSlab(10, 5, 60));
    std::string path = dir.file("drawingCanvas-KanvoxSpansImageSet.asis.gz");
    ASSERT_TRUE(set.writeToFileName(path, true));
    Bytes gz = testsupport::readFile(path);
    ASSERT_GE(gz.size(), 2u);
    EXPECT_EQ(gz[0], 0x1F);
    EXPECT_EQ(gz[1], 0x8B);
    KanvoxSpansImageSet back;
    ASSERT_TRUE(back.readFromFile(QString::fromStdString(path), true));
    EXPECT_EQ(bytesOf(back), bytesOf(set));
    EXPECT_FALSE(back.readFromFileName(dir.file("missing.gz"), true));
    EXPECT_FALSE(set.writeToFileName(dir.file("no/such/folder/x.gz"), true));
}

// A write that fails part-way (here at a file-size limit, which also stops
// root) leaves the previous file whole and no temporary file behind.
TEST(SpansFile, FailedWriteKeepsThePreviousFile)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("drawingCanvas-KanvoxSpansImageSet.asis.gz");
    KanvoxSpansImageSet old(64, 64);
    old.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(10, 5, 60));
    ASSERT_TRUE(old.writeToFileName(path, true));
    const Bytes oldBytes = testsupport::readFile(path);
    ASSERT_LT(oldBytes.size(), 1000u);

    // Scattered slabs that gzip cannot squeeze below the limit.
    KanvoxSpansImageSet big(4096, 2048);
    KanvoxSpansImage *img = big.imageFor(TileTransform());
    kp_srand(7);
    for (int y = 0; y < 2048; ++y)
        for (int k = 0; k < 4; ++k) {
            const int x = kp_rand() % 4000;
            img->addSlabClipped(HorizontalSlab(y, x, x + kp_rand() % 50));
        }

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = saved;
    low.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    const bool wrote = big.writeToFileName(path, true);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(wrote);
    EXPECT_EQ(testsupport::readFile(path), oldBytes);
    KanvoxSpansImageSet back;
    ASSERT_TRUE(back.readFromFileName(path, true));
    EXPECT_EQ(bytesOf(back), bytesOf(old));
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.path().c_str())) {
        while (const dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    EXPECT_EQ(names, std::vector<std::string>{"drawingCanvas-KanvoxSpansImageSet.asis.gz"});

    // Without the limit the new set replaces the old one.
    ASSERT_TRUE(big.writeToFileName(path, true));
    ASSERT_TRUE(back.readFromFileName(path, true));
    EXPECT_EQ(bytesOf(back), bytesOf(big));
}

TEST(SpansFile, RefusedFilesLeaveTheSetUnchanged)
{
    auto validImage = [](FileBuilder &f) { f.image(0, 0, 0, 10, 2).vu(1).vi(2).vu(3).vu(0); };
    struct Case {
        const char *what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"version 2", FileBuilder().header(10, 2, 0, 2).b});
    {
        FileBuilder f;
        f.header(10, 2, 0);
        f.b[3] = 'x';
        cases.push_back({"wrong tag", f.b});
    }
    {
        Bytes full = FileBuilder().header(10, 2, 0).b;
        cases.push_back({"ends after the height", Bytes(full.begin(), full.begin() + 40)});
    }
    {
        FileBuilder f;
        f.header(10, 2, 2);
        validImage(f);
        f.image(1, 0, 0, 10, 2).vu(1); // truncated in the second image
        cases.push_back({"truncated stream", f.b});
    }
    {
        FileBuilder f;
        f.header(10, 2, 1).image(0, 0, 0, 10, 2).vu(1).vi(8).vu(2).vu(0); // 8..10
        cases.push_back({"slab beyond the width", f.b});
    }
    {
        FileBuilder f;
        f.header(10, 2, 1).image(0, 0, 0, 10, 2).vu(1).vi(-1).vu(2).vu(0);
        cases.push_back({"slab left of column 0", f.b});
    }
    {
        FileBuilder f;
        f.header(10, 1, 1).image(0, 0, 0, 10, 1).vu(11);
        for (int i = 0; i < 11; ++i)
            f.vi(i == 0 ? 0 : 2).vu(0);
        cases.push_back({"count larger than the width", f.b});
    }
    {
        FileBuilder f;
        f.header(10, 1, 1).image(0, 0, 0, 10, 1).vu(2).vi(0).vu(2).vi(1).vu(1); // 0..2, 3..4 touch
        cases.push_back({"touching slabs", f.b});
    }
    {
        FileBuilder f;
        f.header(10, 1, 1).image(0, 0, 0, 10, 1).vu(2).vi(5).vu(1).vi(-4).vu(1); // 5..6 then 2..3
        cases.push_back({"unsorted slabs", f.b});
    }
    {
        FileBuilder f;
        f.header(10, 2, 1).image(0, 0, 0, 10, uint64_t(1) << 30).vu(0);
        cases.push_back({"huge height", f.b});
    }
    {
        FileBuilder f;
        f.header(10, 0x7FFFFFFF, 0);
        cases.push_back({"huge set height", f.b});
    }
    {
        FileBuilder f;
        f.header(10, 2, 1).image(0, 0, 0, uint64_t(1) << 31, 1).vu(0);
        cases.push_back({"VarUInt of 2^31", f.b});
    }
    {
        FileBuilder f;
        f.header(10, 2, 1).image(0, 0, 0, 10, 1).raw({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
        cases.push_back({"overlong VarUInt", f.b});
    }
    {
        FileBuilder f;
        f.header(10, 2, 1).image(0, 0, 8, 10, 1).vu(0);
        cases.push_back({"unknown flags", f.b});
    }
    {
        FileBuilder f;
        f.header(-5, 2, 0);
        cases.push_back({"negative width", f.b});
    }

    KanvoxSpansImageSet set(4, 3);
    set.imageFor(TileTransform(QPoint(1, 1), 0u))->addSlabClipped(HorizontalSlab(0, 1, 2));
    const Bytes before = bytesOf(set);
    for (const Case &c : cases) {
        EXPECT_FALSE(readBytes(set, c.bytes)) << c.what;
        EXPECT_EQ(bytesOf(set), before) << c.what;
    }

    // The same valid image parses.
    FileBuilder ok;
    ok.header(10, 2, 1);
    validImage(ok);
    ASSERT_TRUE(readBytes(set, ok.b));
    EXPECT_TRUE(set.pixel(2, 0));
    EXPECT_TRUE(set.pixel(5, 0));
    EXPECT_FALSE(set.pixel(6, 0));
}

// Empty rows count only as declared rows; rows holding spans count against
// their own, smaller allowance. Two reads with one budget stand for the
// images of one set.
TEST(SpansFile, ReadBudgetCountsDeclaredRowsAndRowsHoldingSpans)
{
    struct Case {
        const char *what;
        KanvoxSpansImage::ReadBudget budget;
        int emptyRows, spanRows; // of each of the two images
        bool firstOk, secondOk;
        KanvoxSpansImage::ReadBudget left;
    };
    const Case cases[] = {
        {"empty rows beyond the span allowance", {1, 40}, 20, 0, true, true, {1, 0}},
        {"declared rows of the second image over", {100, 39}, 20, 0, true, false, {100, 19}},
        {"rows holding spans of the second image over", {5, 100}, 10, 3, true, false, {0, 74}},
        {"rows holding spans within", {6, 100}, 10, 3, true, true, {0, 74}},
        {"declared rows of the first image over", {100, 5}, 3, 3, false, false, {100, 5}},
    };
    for (const Case &c : cases) {
        FileBuilder f;
        for (int i = 0; i < 2; ++i) {
            f.image(i, 0, 0, 10, uint64_t(c.emptyRows + c.spanRows));
            f.b.insert(f.b.end(), size_t(c.emptyRows), 0);
            for (int r = 0; r < c.spanRows; ++r)
                f.vu(1).vi(r == 0 ? 2 : 0).vu(3);
        }
        std::istringstream is(std::string(f.b.begin(), f.b.end()));
        BinaryIStreamWrapper in(is);
        KanvoxSpansImage::ReadBudget budget = c.budget;
        KanvoxSpansImage first(0, 0), second(0, 0);
        const bool a = first.readBody(in, &budget);
        const bool b = a && second.readBody(in, &budget);
        EXPECT_EQ(a, c.firstOk) << c.what;
        EXPECT_EQ(b, c.secondOk) << c.what;
        EXPECT_EQ(budget.spanRows, c.left.spanRows) << c.what;
        EXPECT_EQ(budget.declaredRows, c.left.declaredRows) << c.what;
        if (b && c.spanRows > 0) {
            EXPECT_TRUE(second.pixel(2, c.emptyRows)) << c.what;
            EXPECT_FALSE(second.pixel(2, 0)) << c.what;
        }
    }
}

TEST(SpansFile, DuplicateTransformKeepsTheFirst)
{
    FileBuilder f;
    f.header(10, 1, 2);
    f.image(0, 0, 0, 10, 1).vu(1).vi(1).vu(0);
    f.image(0, 0, 0, 10, 1).vu(1).vi(7).vu(0);
    KanvoxSpansImageSet set;
    ASSERT_TRUE(readBytes(set, f.b));
    ASSERT_EQ(set.imageCount(), 1u);
    EXPECT_TRUE(set.pixel(1, 0));
    EXPECT_FALSE(set.pixel(7, 0));
}

TEST(SpansImageSet, SetOperations)
{
    KanvoxSpansImageSet a(10, 10);
    EXPECT_TRUE(a.isEmpty());
    KanvoxSpansImage *i0 = a.imageFor(TileTransform());
    EXPECT_EQ(a.imageFor(TileTransform()), i0);
    EXPECT_EQ(i0->width(), 10);
    i0->addSlabClipped(HorizontalSlab(2, 1, 3));
    a.imageFor(TileTransform(QPoint(20, 0), true, false))->addSlabClipped(HorizontalSlab(4, 0, 1));
    AxisParallelRect l, b;
    ASSERT_TRUE(a.localBoundingBox(l));
    EXPECT_EQ(l, AxisParallelRect(0, 2, 3, 4));
    ASSERT_TRUE(a.boundingBox(b));
    EXPECT_EQ(b, AxisParallelRect(1, 2, 20, 4));

    auto flat = a.flatten();
    EXPECT_TRUE(flat->pixel(0, 4));
    EXPECT_TRUE(flat->pixel(3, 2));

    KanvoxSpansImageSet c(a);
    a.clearImages();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.imageCount(), 2u);
    EXPECT_FALSE(c.isEmpty());

    KanvoxSpansImageSet d(12, 5);
    d.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(0, 8, 11));
    c.unite(d);
    EXPECT_EQ(c.width(), 12);
    EXPECT_EQ(c.height(), 10);
    EXPECT_TRUE(c.pixel(11, 0));
    EXPECT_TRUE(c.pixel(2, 2));

    auto taken = c.takeImage(TileTransform());
    ASSERT_TRUE(taken);
    EXPECT_EQ(c.imageCount(), 1u);
    EXPECT_FALSE(c.takeImage(TileTransform()));

    KanvoxSpansImageSet moved(std::move(c));
    EXPECT_EQ(c.imageCount(), 0u);
    EXPECT_EQ(moved.imageCount(), 1u);
}

TEST(SpansImageSet, Printer)
{
    KanvoxSpansImageSet set(3, 2);
    set.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(1, 0, 2));
    std::ostringstream os;
    os << set;
    std::string s = os.str();
    EXPECT_NE(s.find("  transform = TileTransform{origCoordOffset=( 0, 0 ), mirrorHor=0, mirrorVert=0}, image = "
                     "KanvoxSpansImage ("),
              std::string::npos);
    EXPECT_NE(s.find("  width = 3, height = 2\n"), std::string::npos);
    EXPECT_NE(s.find("  y = 1: Scanline{Few:\n  slab{ y=1, minx = 0, maxx = 2}\n}\n"), std::string::npos);
}

TEST(SpansFile, SingleImageForm)
{
    KanvoxSpansImage img(5, 2, TileTransform(QPoint(-1, 2), 1u));
    img.addSlabClipped(HorizontalSlab(1, 1, 3));
    std::ostringstream os;
    BinaryOStreamWrapper out(os);
    img.write(out);
    const std::string s = os.str();
    Bytes want = FileBuilder().i32(1).image(-1, 2, 1, 5, 2).vu(0).vu(1).vi(1).vu(2).b;
    ASSERT_EQ(s.substr(0, 16), "KanvoxSpansImage");
    EXPECT_EQ(Bytes(s.begin() + 16, s.end()), want);

    KanvoxSpansImage back;
    std::istringstream is(s);
    BinaryIStreamWrapper in(is);
    ASSERT_TRUE(back.read(in));
    EXPECT_EQ(back.tileTransform(), img.tileTransform());
    EXPECT_TRUE(back.pixel(3, 1));
    EXPECT_FALSE(back.pixel(4, 1));

    std::string bad = s;
    bad[19] = 2; // version 2
    std::istringstream is2(bad);
    BinaryIStreamWrapper in2(is2);
    EXPECT_FALSE(back.read(in2));
    EXPECT_TRUE(back.pixel(3, 1));
}

namespace {

// Counts the stream's write calls; keeps the bytes.
class CountingBuf : public std::stringbuf {
public:
    int writes = 0;

protected:
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        ++writes;
        return std::stringbuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override
    {
        ++writes;
        return std::stringbuf::overflow(c);
    }
};

} // namespace

// The rows of a large image go to the stream in a few large writes (the undo
// record of a stroke writes its canvas so), with the bytes of the encoding:
// numbers of one to four bytes, each sign, rows left empty.
TEST(SpansFile, ALargeImageIsWrittenInFewWritesWithTheSameBytes)
{
    const int w = 300000, h = 3000;
    KanvoxSpansImage img(w, h, TileTransform());
    FileBuilder want;
    want.i32(1).image(0, 0, 0, uint64_t(w), uint64_t(h));
    int64_t slabs = 0;
    int64_t rowRef = 0;
    for (int y = 0; y < h; ++y) {
        std::vector<HorizontalSlab> row;
        if (y % 7 != 3)
            for (int k = 0; k < 12; ++k) {
                // starts moving back and forth between rows, some far apart
                const int x = (y * 37 + k * (k % 3 == 0 ? 24000 : 90)) % (w - 200) + (y % 5) * (k + 1);
                row.push_back(HorizontalSlab(y, x, x + (k * y) % 150));
            }
        for (const HorizontalSlab &s : row)
            img.addSlabClipped(s);
        const KanvoxSpansImage::Scanline &r = img.row(y);
        want.vu(r.slabCount());
        if (r.isEmpty()) {
            rowRef = 0;
            continue;
        }
        int64_t ref = rowRef;
        bool first = true;
        for (KanvoxSpansImage::Scanline::iterator it = r.begin(), e = r.end(); it != e; ++it) {
            want.vi(int64_t(it->minx) - ref).vu(uint64_t(int64_t(it->maxx) - it->minx));
            if (first)
                rowRef = it->minx;
            first = false;
            ref = it->maxx;
            ++slabs;
        }
    }
    ASSERT_GT(slabs, 20000);
    CountingBuf buf;
    std::ostream os(&buf);
    BinaryOStreamWrapper out(os);
    img.write(out);
    const std::string s = buf.str();
    ASSERT_GT(s.size(), 70000u); // more than one large write
    EXPECT_EQ(Bytes(s.begin() + 16, s.end()), want.b);
    EXPECT_LE(buf.writes, 20 + int(s.size() / 32768));
}

// A band of rows of the union is those rows of the whole union, moved to
// the top, whatever the band: inside, across either end, empty, or past the
// taller image; the width is the widest image's, the height no more than
// the band's. Handed down a row at a time, the band is the band downscaled,
// whatever the factor and however the band lies against it.
TEST(SpansImageSet, FlattenRowsIsThoseRowsOfTheWholeUnion)
{
    KanvoxSpansImageSet set(10, 8);
    KanvoxSpansImage *a = set.imageFor(TileTransform());
    for (int y = 0; y < 8; ++y)
        a->addSlabClipped(HorizontalSlab(y, y, y + 2));
    KanvoxSpansImage *b = set.imageFor(TileTransform(QPoint(10, 0), true, false));
    b->resize(14, 12);
    for (int y = 0; y < 12; ++y)
        b->addSlabClipped(HorizontalSlab(y, 9 - y % 3, 13 - y % 2));
    const std::unique_ptr<KanvoxSpansImage> whole = set.flatten();
    ASSERT_EQ(whole->height(), 12);
    struct Case {
        int first, end, height;
    };
    const Case cases[] = {{2, 5, 3}, {-3, 2, 2}, {10, 20, 2}, {4, 4, 0}, {6, 3, 0}, {0, 12, 12}, {13, 15, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.end);
        const std::unique_ptr<KanvoxSpansImage> rows = set.flattenRows(c.first, c.end);
        EXPECT_EQ(rows->width(), whole->width());
        ASSERT_EQ(rows->height(), c.height);
        const int first = std::max(c.first, 0);
        for (int i = 0; i < rows->height(); ++i) {
            std::vector<std::pair<int, int>> got, want;
            for (const HorizontalSlab &s : rows->row(i))
                got.emplace_back(s.minx, s.maxx);
            for (const HorizontalSlab &s : whole->row(first + i))
                want.emplace_back(s.minx, s.maxx);
            EXPECT_EQ(got, want) << "row " << first + i;
            EXPECT_FALSE(want.empty());
        }
        for (const int factor : {1, 2, 3, 5}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor);
            const std::unique_ptr<KanvoxSpansImage> small = rows->downscaled(factor);
            const std::unique_ptr<KanvoxSpansImage> direct = set.flattenRowsDownscaled(c.first, c.end, factor);
            EXPECT_EQ(direct->width(), small->width());
            ASSERT_EQ(direct->height(), small->height());
            EXPECT_EQ(direct->rowsAllocated(), small->rowsAllocated());
            for (int i = 0; i < small->height(); ++i) {
                std::vector<std::pair<int, int>> got, want;
                for (const HorizontalSlab &s : direct->row(i))
                    got.emplace_back(s.minx, s.maxx);
                for (const HorizontalSlab &s : small->row(i))
                    want.emplace_back(s.minx, s.maxx);
                EXPECT_EQ(got, want) << "row " << i;
            }
        }
    }
}

namespace {

// Each row's runs, first and last column.
std::vector<std::vector<std::pair<int, int>>> runsOfRows(const KanvoxSpansImage &img)
{
    std::vector<std::vector<std::pair<int, int>>> rows;
    for (int y = 0; y < img.height(); ++y) {
        rows.emplace_back();
        for (const HorizontalSlab &s : img.row(y))
            rows.back().emplace_back(s.minx, s.maxx);
    }
    return rows;
}

} // namespace

// A union of many images, as the placements of a repeat's tiles give it,
// passes over a row once it holds every column: each row whole after one
// or two images is joined once or twice, not once per image, and the band
// is still the whole union's rows, at full size and handed down.
TEST(SpansImageSet, FlattenRowsPassesOverRowsAlreadyWhole)
{
    const int images = 400, w = 10, h = 16;
    KanvoxSpansImageSet set(w, h);
    for (int i = 0; i < images; ++i) {
        KanvoxSpansImage *img = set.imageFor(TileTransform(QPoint(w * i, 0), i % 2 == 1, false));
        for (int y = 0; y < h; ++y) {
            if (y == 5 || y == 11) // never whole
                img->addSlabClipped(HorizontalSlab(y, i % 3, 5 + i % 4));
            else if (y % 2 == 0) // whole once the second image joins
                img->addSlabClipped(HorizontalSlab(y, i % 2 ? 0 : 5, i % 2 ? 4 : 9));
            else
                img->addSlabClipped(HorizontalSlab(y, 0, w - 1));
        }
    }
    const std::unique_ptr<KanvoxSpansImage> whole = set.flatten();
    // The two rows never whole joined once per image, the others once or
    // twice; a join into a row of a few runs counts up to two.
    const uint64_t bound = 2 * (2 * images + (h - 2) * 2);
    uint64_t before = KanvoxSpansImage::rowJoinCount();
    const std::unique_ptr<KanvoxSpansImage> rows = set.flattenRows(0, h);
    EXPECT_LE(KanvoxSpansImage::rowJoinCount() - before, bound);
    EXPECT_EQ(runsOfRows(*rows), runsOfRows(*whole));
    for (int factor : {2, 3}) {
        before = KanvoxSpansImage::rowJoinCount();
        const std::unique_ptr<KanvoxSpansImage> small = set.flattenRowsDownscaled(0, h, factor);
        EXPECT_LE(KanvoxSpansImage::rowJoinCount() - before, bound + uint64_t(h)) << "factor " << factor;
        EXPECT_EQ(runsOfRows(*small), runsOfRows(*whole->downscaled(factor))) << "factor " << factor;
    }
}

// A tall set of many images, each holding a short stretch of rows, as the
// placements of a small repeat give it: a band of its union looks at the
// rows the images hold, not at every image on every row, and is the whole
// union's rows, at full size and handed down, across the bands it is
// joined in.
namespace {

void flattenRowsLooksOnlyAtTheRowsImagesHold(bool reused)
{
    const int images = 300, w = 40, h = 3000, stretch = 20;
    KanvoxSpansImageSet set(w, h);
    for (int i = 0; i < images; ++i) {
        KanvoxSpansImage *img = set.imageFor(TileTransform(QPoint(w * i, 0), false, false));
        if (reused) {
            // as a rubber band's images are between moves: their rows stay
            // made, and only those written since can hold runs
            img->addSlabClipped(HorizontalSlab(0, 0, 1));
            img->addSlabClipped(HorizontalSlab(h - 1, 0, 1));
            img->clear();
        }
        const int top = (i * 997) % (h - stretch);
        for (int y = top; y < top + stretch; ++y)
            img->addSlabClipped(HorizontalSlab(y, (i + y) % w, std::min(w - 1, (i + y) % w + 3)));
    }
    const std::unique_ptr<KanvoxSpansImage> whole = set.flatten();
    const uint64_t held = uint64_t(images) * stretch;
    uint64_t before = KanvoxSpansImageSet::flattenRowsLookedAtCount();
    const std::unique_ptr<KanvoxSpansImage> rows = set.flattenRows(0, h);
    EXPECT_LE(KanvoxSpansImageSet::flattenRowsLookedAtCount() - before, held);
    EXPECT_EQ(runsOfRows(*rows), runsOfRows(*whole));
    for (int factor : {1, 3, 16}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        before = KanvoxSpansImageSet::flattenRowsLookedAtCount();
        const std::unique_ptr<KanvoxSpansImage> small = set.flattenRowsDownscaled(0, h, factor);
        EXPECT_LE(KanvoxSpansImageSet::flattenRowsLookedAtCount() - before, held);
        EXPECT_EQ(runsOfRows(*small), runsOfRows(*whole->downscaled(factor)));
        // A band starting and ending inside the images' stretches.
        const std::unique_ptr<KanvoxSpansImage> part = set.flattenRowsDownscaled(1030, 2503, factor);
        EXPECT_EQ(runsOfRows(*part), runsOfRows(*set.flattenRows(1030, 2503)->downscaled(factor)));
    }
}

} // namespace

TEST(SpansImageSet, FlattenRowsLooksOnlyAtTheRowsImagesHold)
{
    for (bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "images drawn across the set once and cleared" : "fresh images");
        flattenRowsLooksOnlyAtTheRowsImagesHold(reused);
    }
}

// A copy made into a set that holds other images and rows is the source,
// image for image and row for row, in the images it already had.
TEST(SpansImageSet, CopyFromKeepsOnlyTheSourcesImagesInPlace)
{
    const TileTransform plain, moved(QPoint(10, 0), true, false), other(QPoint(0, 8), false, true);
    KanvoxSpansImageSet source(10, 8), target(30, 30);
    for (int y = 0; y < 8; ++y) {
        source.imageFor(plain)->addSlabClipped(HorizontalSlab(y, y, y + 1));
        source.imageFor(moved)->addSlabClipped(HorizontalSlab(y, 0, 9 - y));
    }
    for (int y = 0; y < 30; ++y) {
        target.imageFor(plain)->addSlabClipped(HorizontalSlab(y, 0, 29));
        target.imageFor(other)->addSlabClipped(HorizontalSlab(y, 3, 4));
    }
    const KanvoxSpansImage *kept = target.findImage(plain);
    target.copyFrom(source);
    EXPECT_EQ(target.findImage(plain), kept);
    EXPECT_FALSE(target.findImage(other));
    EXPECT_EQ(target.width(), 10);
    EXPECT_EQ(target.height(), 8);
    ASSERT_EQ(target.imageCount(), 2u);
    for (const TileTransform &t : {plain, moved}) {
        const KanvoxSpansImage &a = *target.findImage(t), &b = *source.findImage(t);
        EXPECT_EQ(a.width(), b.width());
        ASSERT_EQ(a.height(), b.height());
        EXPECT_TRUE(a.tileTransform() == b.tileTransform());
        for (int y = 0; y < 30; ++y) {
            std::vector<std::pair<int, int>> got, want;
            for (const HorizontalSlab &s : a.row(y))
                got.emplace_back(s.minx, s.maxx);
            for (const HorizontalSlab &s : b.row(y))
                want.emplace_back(s.minx, s.maxx);
            EXPECT_EQ(got, want) << y;
        }
    }
}

// Rows outside the written ones go out as a zero count each, without being
// looked at: an image of a tall set that a stroke wrote a few rows of, or
// none, costs its written rows alone (an undo record writes thousands of
// such images). The empty rows run across the large writes' boundaries.
TEST(SpansFile, RowsOutsideTheWrittenOnesGoOutUnread)
{
    constexpr int kWidth = 50, kHeight = 150000;
    struct Case {
        const char *name;
        std::vector<HorizontalSlab> slabs;
        bool clearAfter;
        uint64_t rowsRead; // the rows from the first written to the last
    };
    const Case cases[] = {
        {"none written", {}, false, 0},
        {"written, then cleared", {HorizontalSlab(90000, 1, 2)}, true, 0},
        {"rows amid", {HorizontalSlab(70000, 3, 5), HorizontalSlab(70000, 9, 9), HorizontalSlab(70002, 4, 4)}, false, 3},
        {"first and last row", {HorizontalSlab(0, 0, 0), HorizontalSlab(kHeight - 1, 49, 49)}, false, kHeight},
    };
    for (const Case &c : cases) {
        KanvoxSpansImage img(kWidth, kHeight, TileTransform(QPoint(3, -4), 2u));
        for (const HorizontalSlab &s : c.slabs)
            img.addSlabClipped(s);
        if (c.clearAfter)
            img.clear();
        // No two rows with runs follow each other: each row's first start
        // counts from 0.
        FileBuilder want;
        want.i32(1).image(3, -4, 2, kWidth, kHeight);
        const KanvoxSpansImage &view = img;
        for (int y = 0; y < kHeight; ++y) {
            const std::vector<HorizontalSlab> row = view.row(y).slabs();
            want.vu(row.size());
            int64_t ref = 0;
            for (const HorizontalSlab &s : row) {
                want.vi(s.minx - ref).vu(uint64_t(s.maxx - s.minx));
                ref = s.maxx;
            }
        }
        std::ostringstream os;
        BinaryOStreamWrapper out(os);
        const uint64_t before = KanvoxSpansImage::rowsLookedAtCount();
        img.write(out);
        EXPECT_EQ(KanvoxSpansImage::rowsLookedAtCount() - before, c.rowsRead) << c.name;
        const std::string s = os.str();
        EXPECT_EQ(Bytes(s.begin() + 16, s.end()), want.b) << c.name;
    }
}
