// Image-data records: the file form, blocks, regions and groups, and the
// restore with its checks.
#include "UndoTestUtil.h"

#include "document/UndoFiles.h"
#include "document/undo/ImageDataUnit.h"
#include "image/RowBands.h"
#include "raster/DrawingCanvas.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <utility>

using namespace undotest;

namespace {

int at(const KanvoxImage &img, int x, int y)
{
    return img.scanLine(y)[x];
}

void setPx(Layer *l, int x, int y, uint32_t v)
{
    l->imageBuf.setPixel(x, y, v);
    if (l->origBuf.data() != l->imageBuf.data())
        l->origBuf.setPixel(x, y, v);
}

// A 1-bit canvas of the layer's size with the given pixels set.
void setCoverage(Layer *l, const std::vector<QPoint> &pts)
{
    auto c = std::make_shared<DrawingCanvas>();
    c->init(l->imageWidth(), l->imageHeight(), 1, true, false, 1);
    for (const QPoint &p : pts)
        setCanvasBit(*c, p.x(), p.y());
    l->drawingCanvas = c;
}

std::vector<uint32_t> blockLengths(const std::vector<uint8_t> &file, size_t from)
{
    std::vector<uint32_t> lens;
    size_t at = from;
    while (at + 4 <= file.size()) {
        const uint32_t n = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24;
        lens.push_back(n);
        at += 4 + n;
    }
    EXPECT_EQ(at, file.size());
    return lens;
}

void writeGz(const QString &path, const std::vector<uint8_t> &bytes)
{
    gzFile f = gzopen(localPath(path).c_str(), "wb");
    ASSERT_TRUE(f);
    gzwrite(f, bytes.data(), unsigned(bytes.size()));
    gzclose(f);
}

} // namespace

TEST(UndoImage, OnePixelOnAnIndexedLayer)
{
    Fixture f;
    Layer *main = f.doc.currentLayer();
    setPx(main, 3, 2, 5);
    setCoverage(main, {{3, 2}});
    f.store.putImageData(QRect(3, 2, 1, 1), QRect(3, 2, 1, 1), nullptr, nullptr, nullptr, false, main);
    ASSERT_EQ(f.store.undoStack.size(), 1u);
    EXPECT_EQ(gunzipFile(f.undoFile(0)), (std::vector<uint8_t>{0, 0, 0, 1, 0x80, 1, 0, 0, 0, 5}));

    setPx(main, 3, 2, 9);
    f.store.undoStep();
    EXPECT_EQ(at(main->imageBuf, 3, 2), 5);
    EXPECT_EQ(at(main->origBuf, 3, 2), 5);
    f.store.redoStep();
    EXPECT_EQ(at(main->imageBuf, 3, 2), 9);
    EXPECT_EQ(at(main->origBuf, 3, 2), 9);
    // Files go with their records.
    f.doc.newDoc(4, 4, 8, 0, 2);
    EXPECT_TRUE(gunzipFile(f.undoFile(0)).empty());
}

TEST(UndoImage, FullBlocksHoldWholePixels)
{
    struct Case {
        int depth;
        std::vector<uint32_t> blocks;
    } cases[] = {
        {8, {32768, 40000 - 32768}},
        {24, {32766, 32766, 32766, 120000 - 3 * 32766}},
        {32, {32768, 32768, 32768, 32768, 160000 - 4 * 32768}},
    };
    for (const Case &c : cases) {
        Fixture f(200, 200, c.depth);
        Layer *main = f.doc.currentLayer();
        f.store.putImageData(QRect(0, 0, 200, 200), QRect(0, 0, 200, 200), nullptr, nullptr, nullptr, false, main, true);
        const auto file = gunzipFile(f.undoFile(0));
        ASSERT_GT(file.size(), 4u + 25 * 200);
        EXPECT_EQ(blockLengths(file, 4 + 25 * 200), c.blocks) << "depth " << c.depth;
    }
}

TEST(UndoImage, GreyscaleKeepsOneBytePerPixelAndBilevelNone)
{
    for (int type : {int(GREYSCALE), int(BILEVEL)}) {
        Fixture f;
        KanvoxImage img;
        img.create(8, 8, type == BILEVEL ? 1 : 8);
        img.data()->type = uint8_t(type);
        std::memset(img.bits(), 0, size_t(img.data()->byteCount()));
        ASSERT_TRUE(f.doc.createNewLayer(img, nullptr, 0, 0));
        Layer *l = f.doc.currentLayer();
        f.store.putImageData(QRect(0, 0, 2, 1), QRect(0, 0, 2, 1), nullptr, nullptr, nullptr, false, l, true);
        const auto file = gunzipFile(f.undoFile(0));
        if (type == BILEVEL) {
            EXPECT_EQ(file.size(), 5u);
            continue;
        }
        EXPECT_EQ(file, (std::vector<uint8_t>{0, 0, 0, 1, 0xFF, 2, 0, 0, 0, 0, 0}));
        l->imageBuf.scanLine(0)[1] = 77;
        l->origBuf.scanLine(0)[1] = 77;
        f.store.undoStep();
        EXPECT_EQ(l->origBuf.scanLine(0)[1], 0);
    }
}

TEST(UndoImage, RegionGivesOneGroupOfItsRecords)
{
    Fixture f;
    Layer *main = f.doc.currentLayer();
    QRegion area;
    area += QRect(0, 0, 2, 2);
    area += QRect(5, 5, 3, 1);
    area += QRect(10, 8, 1, 4);
    ASSERT_EQ(area.rectCount(), 3);
    const auto before = imageBytes(main->origBuf);
    f.store.putImageData(QRegion(), area, nullptr, nullptr, nullptr, false, main, true);
    ASSERT_EQ(f.store.undoStack.size(), 4u);
    EXPECT_EQ(f.store.undoStack.back()->kind, ImageDataGroup);
    EXPECT_EQ(f.store.undoStack.back()->value, 3);
    for (const QRect &r : area)
        main->imageBuf.fillRect(r.x(), r.y(), r.width(), r.height(), 7);
    main->origBuf = main->imageBuf.clone();
    const auto after = imageBytes(main->origBuf);
    f.store.undoStep();
    EXPECT_EQ(imageBytes(main->origBuf), before);
    EXPECT_EQ(imageBytes(main->imageBuf), before);
    EXPECT_TRUE(f.store.undoStack.empty());
    ASSERT_EQ(f.store.redoStack.size(), 4u);
    EXPECT_EQ(f.store.redoStack.back()->value, 3);
    f.store.redoStep();
    EXPECT_EQ(imageBytes(main->origBuf), after);
    EXPECT_EQ(f.store.undoStack.size(), 4u);
}

TEST(UndoImage, SpansCanvasRecordsTheBoundingRectangleOnce)
{
    Fixture f;
    Layer *main = f.doc.currentLayer();
    auto c = std::make_shared<DrawingCanvas>();
    c->init(main->imageWidth(), main->imageHeight(), 1, false, true, 1);
    c->spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(1, 2, 4));
    c->spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(3, 6, 6));
    main->drawingCanvas = c;
    setPx(main, 3, 1, 4);
    setPx(main, 6, 3, 6);
    QRegion area;
    area += QRect(2, 1, 3, 1);
    area += QRect(6, 3, 1, 1);
    f.store.putImageData(QRegion(), area, nullptr, nullptr, nullptr, false, main);
    ASSERT_EQ(f.store.undoStack.size(), 1u);
    EXPECT_EQ(f.store.undoStack.back()->kind, ImageData);
    const auto *d = f.store.undoStack.back()->as<UnRedoImageData>();
    EXPECT_EQ(QRect(d->x, d->y, d->width, d->height), QRect(2, 1, 5, 3));
    setPx(main, 3, 1, 9);
    setPx(main, 6, 3, 9);
    setPx(main, 5, 2, 9); // not covered
    f.store.undoStep();
    EXPECT_EQ(at(main->origBuf, 3, 1), 4);
    EXPECT_EQ(at(main->origBuf, 6, 3), 6);
    EXPECT_EQ(at(main->origBuf, 5, 2), 9);
    f.store.redoStep();
    EXPECT_EQ(at(main->origBuf, 3, 1), 9);
}

TEST(UndoImage, RecordsNameTheirLayerNotItsSlot)
{
    Fixture f;
    KanvoxImage a, b;
    a.create(4, 4, 24);
    a.fill(0x010101);
    b.create(4, 4, 24);
    b.fill(0x020202);
    ASSERT_TRUE(f.doc.createNewLayer(a, nullptr, 0, 0));
    Layer *la = f.doc.currentLayer();
    f.store.putImageData(QRect(0, 0, 4, 4), QRect(0, 0, 4, 4), nullptr, nullptr, nullptr, false, la, true);
    f.doc.deleteLayer(1);
    ASSERT_TRUE(f.doc.createNewLayer(b, nullptr, 0, 0)); // now in slot 1
    Layer *lb = f.doc.currentLayer();
    const auto bytes = imageBytes(lb->origBuf);
    f.store.undoStep();
    EXPECT_EQ(imageBytes(lb->origBuf), bytes);
    EXPECT_TRUE(f.store.redoStack.empty());
}

TEST(UndoImage, DamagedFileUndoesNothing)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"block too long", {0, 0, 0, 1, 0xC0, 0x41, 0x9C, 0, 0, 1, 2}},
        {"block of 0", {0, 0, 0, 1, 0xC0, 0, 0, 0, 0}},
        {"one pixel short", {0, 0, 0, 1, 0xC0, 1, 0, 0, 0, 1}},
        {"no coverage", {0, 0, 0, 1}},
        {"unknown marker", {0, 0, 0, 7, 0xC0, 2, 0, 0, 0, 1, 2}},
    };
    for (const Case &c : cases) {
        Fixture f;
        Layer *main = f.doc.currentLayer();
        setPx(main, 0, 0, 3);
        setPx(main, 1, 0, 3);
        f.store.putImageData(QRect(0, 0, 2, 1), QRect(0, 0, 2, 1), nullptr, nullptr, nullptr, false, main, true);
        writeGz(f.undoFile(0), c.bytes);
        setPx(main, 0, 0, 8);
        setPx(main, 1, 0, 8);
        testing::internal::CaptureStderr();
        f.store.undoStep();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(at(main->origBuf, 0, 0), 8) << c.what;
        EXPECT_EQ(at(main->origBuf, 1, 0), 8) << c.what;
        EXPECT_NE(err.find("Undo:"), std::string::npos) << c.what;
    }
}

TEST(UndoImage, IntermediateImageOnlyWhileItsToolIsCurrent)
{
    Fixture f;
    Layer *main = f.doc.currentLayer();
    auto state = std::make_shared<UnredoToolState>();
    f.tools.current = state;
    main->intermediateBuf = main->origBuf.clone();
    main->intermediateBuf.setPixel(0, 0, 6);
    f.store.putImageData(QRect(0, 0, 1, 1), QRect(0, 0, 1, 1), nullptr, nullptr, state, true, main, true);
    ASSERT_TRUE(f.store.undoStack.back()->as<UnRedoImageData>()->intermediateBufSaved);
    EXPECT_EQ(gunzipFile(f.undoFile(0)).back(), 6);
    main->intermediateBuf.setPixel(0, 0, 1);
    f.store.undoStep();
    EXPECT_EQ(at(main->intermediateBuf, 0, 0), 6);
    EXPECT_EQ(f.tools.restored, (std::vector<std::string>{"undo"}));

    // Another activation: the pixels go to the committed image.
    f.store.redoStep();
    f.tools.current = std::make_shared<UnredoToolState>();
    main->origBuf.setPixel(0, 0, 2);
    f.store.undoStep();
    EXPECT_EQ(at(main->origBuf, 0, 0), 6);
}

TEST(UndoImage, RestoredAreaIsRefreshedInMainLayerCoordinates)
{
    Fixture f;
    KanvoxImage img;
    img.create(6, 5, 24);
    img.fill(0x445566);
    ASSERT_TRUE(f.doc.createNewLayer(img, nullptr, 3, 2));
    Layer *l = f.doc.currentLayer();
    std::vector<std::string> got;
    QObject ctx;
    QObject::connect(&f.store, &KanvoxUnRedo::refresh, &ctx, [&](int x, int y, int w, int h, int b) {
        got.push_back(std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                      std::to_string(h) + "," + std::to_string(b));
    });
    f.store.putImageData(QRect(1, 1, 2, 3), QRect(1, 1, 2, 3), nullptr, nullptr, nullptr, false, l, true);
    f.store.undoStep();
    f.store.redoStep();
    EXPECT_EQ(got, (std::vector<std::string>{"4,3,2,3,1", "4,3,2,3,1"}));
}

TEST(UndoImage, RedoKeepsTheOversamplingTheStrokeWasDrawnAt)
{
    // An antialiased stroke on a true-colour layer is drawn on a canvas 16
    // times the image; a tool switch then gives the layer a plain canvas.
    for (int depth : {24, 32}) {
        Fixture f(24, 16, depth);
        Layer *main = f.doc.currentLayer();
        auto c = std::make_shared<DrawingCanvas>();
        ASSERT_TRUE(c->init(24 * 16, 16 * 16, 1, false, true, 16));
        for (int row = 16; row < 32; ++row) // image row 1, columns 2 to 4
            c->spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(row, 32, 79));
        main->drawingCanvas = c;
        f.store.putImageData(QRect(2, 1, 3, 1), QRect(2, 1, 3, 1), nullptr, nullptr, nullptr, false, main);
        ASSERT_EQ(f.store.undoStack.size(), 1u);
        const auto before = imageBytes(main->origBuf);
        for (int x = 2; x <= 4; ++x)
            setPx(main, x, 1, qRgb(200, 10 * x, 7));
        const auto drawn = imageBytes(main->origBuf);

        auto plain = std::make_shared<DrawingCanvas>();
        ASSERT_TRUE(plain->init(24, 16, 1, true, false, 1));
        main->drawingCanvas = plain;
        f.store.undoStep();
        EXPECT_EQ(imageBytes(main->origBuf), before) << depth;
        ASSERT_EQ(f.store.redoStack.size(), 1u);
        EXPECT_EQ(f.store.redoStack.back()->as<UnRedoImageData>()->oversampling, 16);
        f.store.redoStep();
        EXPECT_EQ(imageBytes(main->origBuf), drawn) << depth;
        EXPECT_EQ(imageBytes(main->imageBuf), drawn) << depth;
        f.store.undoStep();
        EXPECT_EQ(imageBytes(main->origBuf), before) << depth;
    }
}

namespace {

// Fills every pixel byte of both of the layer's images from f(x, byte, y).
template <class F>
void paint(Layer *l, int bpp, F f)
{
    for (KanvoxImage *img : {&l->imageBuf, &l->origBuf})
        for (int y = 0; y < img->height(); ++y)
            for (int x = 0; x < img->width() * bpp; ++x)
                img->scanLine(y)[x] = uint8_t(f(x / bpp, x % bpp, y));
}

// Appends to a record's file the covered pixels of a W x H layer as they
// were before, in rows down and columns across, in full blocks.
template <class Covered, class Before>
void appendPixelBlocks(std::vector<uint8_t> &file, int W, int H, int bpp, Covered covered, Before before)
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (covered(x, y))
                for (int b = 0; b < bpp; ++b)
                    pixels.push_back(uint8_t(before(x, b, y)));
    const size_t block = size_t(kUndoBlockSize / bpp * bpp);
    for (size_t at = 0; at < pixels.size(); at += block) {
        const uint32_t n = uint32_t(std::min(block, pixels.size() - at));
        for (int k = 0; k < 4; ++k)
            file.push_back(uint8_t(n >> (8 * k)));
        file.insert(file.end(), pixels.begin() + std::ptrdiff_t(at), pixels.begin() + std::ptrdiff_t(at + n));
    }
}

// Paints after over the layer, then undoes and redoes the store's one
// record: the bytes wrong after the undo (covered pixels back to before,
// the others still after) and after the redo (all after again).
template <class Covered, class Before, class After>
std::pair<int, int> wrongAfterUndoAndRedo(Fixture &f, Layer *main, int bpp, Covered covered, Before before,
                                          After after)
{
    const int W = main->origBuf.width(), H = main->origBuf.height();
    paint(main, bpp, after);
    f.store.undoStep();
    int undone = 0;
    for (const KanvoxImage *img : {&main->imageBuf, &main->origBuf})
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int b = 0; b < bpp; ++b)
                    undone += img->scanLine(y)[x * bpp + b] != uint8_t(covered(x, y) ? before(x, b, y) : after(x, b, y));
    f.store.redoStep();
    int redone = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W * bpp; ++x)
            redone += main->origBuf.scanLine(y)[x] != uint8_t(after(x / bpp, x % bpp, y));
    return {undone, redone};
}

} // namespace

// Coverage rows of every shape, over records that reach past each edge of
// the image: the file holds exactly the covered pixels inside the image, in
// order and in full blocks, and undo puts back exactly those.
TEST(UndoImage, CoverageRunsAtEveryOffsetAndEdge)
{
    struct Case {
        int depth;
        QRect rect;
        int padBytes; // coverage row bytes beyond the least
    } cases[] = {
        {8, QRect(0, 0, 40, 16), 0},      // the whole layer
        {8, QRect(-5, -3, 53, 22), 1},    // past every edge
        {8, QRect(13, 2, 19, 9), 3},      // inside, odd offsets
        {24, QRect(-9, 4, 30, 15), 0},    // past the left and the bottom
        {32, QRect(31, -2, 17, 7), 2},    // past the right and the top
        {8, QRect(45, 0, 8, 4), 0},       // all outside
    };
    const int W = 40, H = 16;
    unsigned seed = 7;
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) & 0x7fff);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " rect " << c.rect.x() << "," << c.rect.y() << " "
                                        << c.rect.width() << "x" << c.rect.height());
        Fixture f(W, H, c.depth);
        Layer *main = f.doc.currentLayer();
        const int bpp = undoBytesPerPixel(main->origBuf.type());
        ASSERT_GT(bpp, 0);
        auto before = [](int x, int b, int y) { return x * 7 + y * 13 + b * 61 + 1; };
        auto after = [&](int x, int b, int y) { return before(x, b, y) ^ 0xA5; };
        paint(main, bpp, before);

        // Runs of every length from 1 to past a byte, set and clear, with a
        // full row and an empty one; padding bits set.
        const int bpr = (c.rect.width() + 7) / 8 + c.padBytes;
        std::vector<uint8_t> bits(size_t(bpr) * size_t(c.rect.height()));
        for (int r = 0; r < c.rect.height(); ++r) {
            uint8_t *row = bits.data() + size_t(r) * size_t(bpr);
            if (r == 1) {
                std::memset(row, 0xFF, size_t(bpr));
                continue;
            }
            if (r == 2)
                continue;
            bool on = r % 2 == 0;
            for (int i = 0; i < bpr * 8;) {
                const int len = 1 + rnd() % 19;
                for (int k = i; k < std::min(i + len, bpr * 8); ++k)
                    if (on || k >= c.rect.width())
                        row[k >> 3] |= uint8_t(0x80 >> (k & 7));
                on = !on;
                i += len;
            }
        }
        auto covered = [&](int x, int y) {
            const int i = x - c.rect.x(), r = y - c.rect.y();
            return i >= 0 && i < c.rect.width() && r >= 0 && r < c.rect.height() &&
                   (bits[size_t(r) * size_t(bpr) + size_t(i >> 3)] & (0x80 >> (i & 7)));
        };

        // The file: the marker, the coverage, then the pixels in blocks.
        std::vector<uint8_t> expected = {0, 0, 0, 1};
        expected.insert(expected.end(), bits.begin(), bits.end());
        appendPixelBlocks(expected, W, H, bpp, covered, before);

        std::vector<uint8_t> given = bits;
        f.store.putImageDataRecord(c.rect, c.rect, nullptr, nullptr, nullptr, false, &given, bpr, nullptr, 0, main);
        ASSERT_EQ(f.store.undoStack.size(), 1u);
        EXPECT_EQ(gunzipFile(f.undoFile(0)), expected);

        const auto [undone, redone] = wrongAfterUndoAndRedo(f, main, bpp, covered, before, after);
        EXPECT_EQ(undone, 0);
        EXPECT_EQ(redone, 0);
    }
}

namespace {

uint64_t fnv1a(const std::vector<uint8_t> &bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 0x100000001b3ull;
    return h;
}

} // namespace

// The record of a draw keeps the canvases the engine passes, whatever the
// layer holds: passed while the layer holds the same canvas (the rubber
// band's call) or while it holds none and a stray canvas of another draw,
// the file is the same, byte for byte, and the same as the store has
// always written for that call.
TEST(UndoImage, RecordKeepsTheCanvasTheEnginePasses)
{
    struct Case {
        const char *name;
        int depth;
        bool spans;       // a spans canvas, else a 1-bit pixel canvas
        bool oldCanvas;   // the canvas before the draw is passed too
        uint64_t digest;  // of the file the call has always written
    };
    const Case cases[] = {
        {"spans, 8-bit", 8, true, false, 0x6651c19bb93e7f8eull},
        {"spans with the old canvas, 24-bit", 24, true, true, 0x207fbc67cb4d5affull},
        {"pixels, 32-bit", 32, false, false, 0x8cf6a0e2458a081cull},
        {"pixels with the old canvas, 8-bit", 8, false, true, 0x194a12d88a2ff871ull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(24, 16, c.depth);
        Layer *main = f.doc.currentLayer();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                setPx(main, x, y, c.depth == 8 ? uint32_t(x + y) & 7 : qRgba(10 * x, 9 * y, x ^ y, 200));
        auto canvas = [&](int row0, int bits) {
            auto k = std::make_shared<DrawingCanvas>();
            k->init(24, 16, 1, !c.spans, c.spans, 1);
            for (int i = 0; i < bits; ++i) {
                const int y = row0 + i % 5, x0 = 2 + 3 * i % 17;
                if (c.spans)
                    k->spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(y, x0, x0 + i % 4));
                else
                    setCanvasBit(*k, x0, y);
            }
            return k;
        };
        const auto cumulative = canvas(2, 9);
        const auto old = c.oldCanvas ? canvas(3, 4) : nullptr;
        const QRect r(1, 1, 21, 12);

        main->pendingDrawCanvas = cumulative;
        f.store.putImageData(r, r, cumulative, old, nullptr, false, main);
        main->pendingDrawCanvas.reset();
        main->drawingCanvas = canvas(0, 3); // another draw's
        f.store.putImageData(r, r, cumulative, old, nullptr, false, main);
        ASSERT_EQ(f.store.undoStack.size(), 2u);
        const auto asTheRubberBand = gunzipFile(f.undoFile(0));
        EXPECT_EQ(gunzipFile(f.undoFile(1)), asTheRubberBand);
        EXPECT_EQ(fnv1a(asTheRubberBand), c.digest) << std::hex << fnv1a(asTheRubberBand);
        for (const auto &e : f.store.undoStack)
            EXPECT_TRUE(e->as<UnRedoImageData>()->hasCumulativeCanvas);
    }
}

// A draw's 1-bit canvas, least or most significant bit first, becomes the
// record's coverage at every bit offset and width, read from the canvas in
// place: the canvas bits beside the rectangle and in its rows' padding are
// left out, as is whatever of the rectangle lies past the canvas, the file
// holds the coverage and exactly the covered pixels, and undo and redo
// give the pixels back byte for byte.
TEST(UndoImage, PixelCanvasCoverageAtEveryOffsetAndWidth)
{
    const int W = 45, H = 6;
    const QRect rects[] = {QRect(0, 0, W, H),   QRect(1, 1, 7, 4),   QRect(3, 0, 9, 6),  QRect(8, 2, 16, 3),
                           QRect(13, 1, 32, 5), QRect(37, 0, 8, 6),  QRect(44, 3, 1, 2), QRect(-3, -1, 12, 4),
                           QRect(38, 4, 11, 3), QRect(-5, 0, 56, 6), QRect(29, 0, 13, 1)};
    for (const QImage::Format format : {QImage::Format_MonoLSB, QImage::Format_Mono})
        for (const QRect &r : rects) {
            SCOPED_TRACE(testing::Message() << format << " " << r.x() << "," << r.y() << " " << r.width() << "x"
                                            << r.height());
            Fixture f(W, H, 24);
            Layer *main = f.doc.currentLayer();
            const int bpp = 3;
            auto before = [](int x, int b, int y) { return x * 5 + y * 11 + b * 71 + 3; };
            auto after = [&](int x, int b, int y) { return before(x, b, y) ^ 0x5A; };
            paint(main, bpp, before);
            auto canvas = std::make_shared<DrawingCanvas>();
            ASSERT_TRUE(canvas->init(W, H, 1, true, false, 1));
            QImage bitsImage(W, H, format);
            bitsImage.setColorCount(2);
            unsigned seed = 11;
            for (int y = 0; y < H; ++y)
                for (int i = 0; i < bitsImage.bytesPerLine(); ++i) {
                    seed = seed * 1103515245u + 12345u;
                    bitsImage.scanLine(y)[i] = uint8_t(seed >> 16);
                }
            canvas->image = bitsImage;
            main->drawingCanvas = canvas;
            auto covered = [&](int x, int y) {
                return r.contains(x, y) && bitsImage.rect().contains(x, y) && bitsImage.pixelIndex(x, y) == 1;
            };

            std::vector<uint8_t> expected = {0, 0, 0, 1};
            const int bpr = (r.width() + 7) / 8;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int k = 0; k < bpr; ++k) {
                    uint8_t b = 0;
                    for (int i = 0; i < 8; ++i)
                        if (covered(r.left() + 8 * k + i, y))
                            b |= uint8_t(0x80 >> i);
                    expected.push_back(b);
                }
            appendPixelBlocks(expected, W, H, bpp, covered, before);

            const int64_t copied = ImageDataUnit::coveragePixelsCopiedHere();
            f.store.putImageData(r, r, nullptr, nullptr, nullptr, false, main);
            ASSERT_EQ(f.store.undoStack.size(), 1u);
            EXPECT_EQ(gunzipFile(f.undoFile(0)), expected);
            EXPECT_EQ(ImageDataUnit::coveragePixelsCopiedHere() - copied, 0);

            const auto [undone, redone] = wrongAfterUndoAndRedo(f, main, bpp, covered, before, after);
            EXPECT_EQ(undone, 0);
            EXPECT_EQ(redone, 0);
        }
}

// A record of a million pixels and more is walked by bands of rows on
// several threads: lone pixels every fifth column (a stitch's coverage),
// runs short and long, full and empty rows, over a box past the image's
// edges. The file is still the coverage and exactly the covered pixels in
// full blocks, undo and redo give them back byte for byte, and the calling
// thread walks only its own bands' runs.
TEST(UndoImage, ALargeRecordsRunsAreWalkedByBandsOnOtherThreadsIntoTheSameFile)
{
    const int W = 1030, H = 1020;
    const QRect rect(-3, -2, W + 6, H + 5);
    rowbands::setThreadCount(4);
    for (const int depth : {8, 24, 32}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        Fixture f(W, H, depth);
        Layer *main = f.doc.currentLayer();
        const int bpp = undoBytesPerPixel(main->origBuf.type());
        ASSERT_GT(bpp, 0);
        auto before = [](int x, int b, int y) { return x * 3 + y * 17 + b * 59 + 5; };
        auto after = [&](int x, int b, int y) { return before(x, b, y) ^ 0x3C; };
        paint(main, bpp, before);

        const int bpr = (rect.width() + 7) / 8;
        std::vector<uint8_t> bits(size_t(bpr) * size_t(rect.height()));
        unsigned seed = 3;
        for (int r = 0; r < rect.height(); ++r) {
            uint8_t *row = bits.data() + size_t(r) * size_t(bpr);
            auto set = [row](int i) { row[i >> 3] |= uint8_t(0x80 >> (i & 7)); };
            if (r % 3 == 0) {
                for (int i = 4; i < rect.width(); i += 5)
                    set(i);
            } else if (r % 3 == 1) {
                bool on = r % 2 == 0;
                for (int i = 0; i < rect.width();) {
                    seed = seed * 1103515245u + 12345u;
                    const int len = 1 + int((seed >> 16) % 80);
                    for (int k = i; on && k < std::min(i + len, rect.width()); ++k)
                        set(k);
                    on = !on;
                    i += len;
                }
            } else if (r % 6 == 2) {
                for (int i = 0; i < rect.width(); ++i)
                    set(i);
            }
        }
        auto covered = [&](int x, int y) {
            const int i = x - rect.x(), r = y - rect.y();
            return i >= 0 && i < rect.width() && r >= 0 && r < rect.height() &&
                   (bits[size_t(r) * size_t(bpr) + size_t(i >> 3)] & (0x80 >> (i & 7)));
        };
        // the runs of covered pixels inside the image
        int64_t runs = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                runs += covered(x, y) && (x == 0 || !covered(x - 1, y));

        std::vector<uint8_t> expected = {0, 0, 0, 1};
        expected.insert(expected.end(), bits.begin(), bits.end());
        appendPixelBlocks(expected, W, H, bpp, covered, before);

        std::vector<uint8_t> given = bits;
        const int64_t walked = ImageDataUnit::coveredRunsWalkedHere();
        f.store.putImageDataRecord(rect, rect, nullptr, nullptr, nullptr, false, &given, bpr, nullptr, 0, main);
        const int64_t walkedHere = ImageDataUnit::coveredRunsWalkedHere() - walked;
        ASSERT_EQ(f.store.undoStack.size(), 1u);
        EXPECT_EQ(gunzipFile(f.undoFile(0)), expected);
        EXPECT_GT(walkedHere, 0);
        EXPECT_LT(walkedHere, runs / 2) << runs << " runs";

        const auto [undone, redone] = wrongAfterUndoAndRedo(f, main, bpp, covered, before, after);
        EXPECT_EQ(undone, 0);
        EXPECT_EQ(redone, 0);
    }
    rowbands::setThreadCount(0);
}

// A record under an oversampled canvas of several tile images joins only
// the canvas rows of its own rows, builds no image of them at the canvas's
// scale, and undoing it gives back exactly the pixels the whole canvas
// covers there.
TEST(UndoImage, ARecordUnderSpansJoinsOnlyTheCanvasRowsOfItsRows)
{
    const int W = 24, H = 64, n = 4;
    Fixture f(W, H, 24);
    Layer *main = f.doc.currentLayer();
    auto c = std::make_shared<DrawingCanvas>();
    ASSERT_TRUE(c->init(W * n, H * n, 1, false, true, n));
    for (int row = 0; row < H * n; ++row) {
        c->spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(row, row % 7, row % 7 + 20));
        c->spansImageSet.imageFor(TileTransform(QPoint(W, 0), true, false))
            ->addSlabClipped(HorizontalSlab(row, 40 + row % 5, 60));
    }
    main->drawingCanvas = c;
    const std::unique_ptr<KanvoxSpansImage> covered = c->spansImageSet.flatten()->downscaled(n);
    const QRect rect(1, 30, 20, 2);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            setPx(main, x, y, qRgb(x, y, 1));
    const uint64_t joins = KanvoxSpansImage::rowJoinCount();
    const uint64_t rows = KanvoxSpansImage::rowsAllocatedCount();
    f.store.putImageData(rect, rect, nullptr, nullptr, nullptr, false, main);
    // a few joins for each canvas row of the record's rows, none for the other rows
    EXPECT_LE(KanvoxSpansImage::rowJoinCount() - joins, uint64_t(rect.height() * n * 8));
    // rows of spans images: those of the record's rows on the picture alone
    EXPECT_LE(KanvoxSpansImage::rowsAllocatedCount() - rows, uint64_t(rect.height()));
    ASSERT_EQ(f.store.undoStack.size(), 1u);

    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            setPx(main, x, y, qRgb(200, 0, 9));
    f.store.undoStep();
    int back = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool under = rect.contains(x, y) && covered->pixel(x, y);
            back += under;
            EXPECT_EQ(main->origBuf.pixel(x, y) & 0xffffffu, (under ? qRgb(x, y, 1) : qRgb(200, 0, 9)) & 0xffffffu)
                << x << "," << y;
        }
    EXPECT_GT(back, 20);
}
