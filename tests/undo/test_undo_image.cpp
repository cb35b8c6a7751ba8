// Image-data records: the file form, blocks, regions and groups, and the
// restore with its checks.
#include "UndoTestUtil.h"

#include "document/UndoFiles.h"
#include "raster/DrawingCanvas.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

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
