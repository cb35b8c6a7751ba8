// Memory a spans file may make the reader take. This program counts every
// operator new, so it runs on its own.
#include "core/gzstream.h"
#include "raster/DrawOp.h"
#include "raster/DrawingParameters.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/PenShape.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<size_t> liveBytes{0}, peakBytes{0}, largestBlock{0};

void *counted(void *p)
{
    if (!p)
        throw std::bad_alloc();
    for (size_t n = malloc_usable_size(p), l = largestBlock.load(); n > l && !largestBlock.compare_exchange_weak(l, n);) {
    }
    const size_t now = liveBytes += malloc_usable_size(p);
    size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void uncounted(void *p)
{
    if (p) {
        liveBytes -= malloc_usable_size(p);
        std::free(p);
    }
}

} // namespace

void *operator new(size_t n) { return counted(std::malloc(n ? n : 1)); }
void *operator new[](size_t n) { return counted(std::malloc(n ? n : 1)); }
void *operator new(size_t n, std::align_val_t a) { return counted(std::aligned_alloc(size_t(a), (n + size_t(a) - 1) / size_t(a) * size_t(a))); }
void *operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void *p) noexcept { uncounted(p); }
void operator delete[](void *p) noexcept { uncounted(p); }
void operator delete(void *p, size_t) noexcept { uncounted(p); }
void operator delete[](void *p, size_t) noexcept { uncounted(p); }
void operator delete(void *p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void *p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { uncounted(p); }

namespace {

void putI32(std::vector<char> &b, int32_t v)
{
    const uint32_t u = uint32_t(v);
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(char(u >> s));
}

} // namespace

// A few kilobytes of gzip hold images of 2^20 empty rows each: the reader
// refuses such a set or reads it within a small multiple of the file's
// size, never spending a row record on each empty row.
TEST(SpansFileMemory, ManyTallEmptyImagesStayWithinBounds)
{
    for (const int images : {4, 6}) {
        testsupport::TempDir dir;
        const std::string path = dir.file("tall.gz");
        {
            std::vector<char> head;
            const char tag[] = "KanvoxSpansImageSet";
            head.insert(head.end(), tag, tag + 19);
            head.insert(head.end(), 9, 0);
            putI32(head, 1);
            putI32(head, 16);
            putI32(head, 1 << 20);
            putI32(head, images);
            ogzstream os(path.c_str(), std::ios::out | std::ios::binary);
            os.write(head.data(), std::streamsize(head.size()));
            const std::vector<char> rows(size_t(1) << 20, 0);
            for (int i = 0; i < images; ++i) {
                std::vector<char> im;
                putI32(im, i);
                putI32(im, 0);
                putI32(im, 0);
                im.push_back(16);                                 // width
                im.insert(im.end(), {char(0x80), char(0x80), 0x40}); // height 2^20
                os.write(im.data(), std::streamsize(im.size()));
                os.write(rows.data(), std::streamsize(rows.size()));
            }
            os.close();
            ASSERT_TRUE(os.good());
        }
        const size_t fileBytes = testsupport::readFile(path).size();
        ASSERT_LT(fileBytes, 64u * 1024);

        KanvoxSpansImageSet set(7, 9);
        set.imageFor(TileTransform(QPoint(1, 2), 0u))->addSlabClipped(HorizontalSlab(3, 2, 4));
        const size_t before = liveBytes;
        peakBytes = before;
        const bool ok = set.readFromFileName(path, true);
        EXPECT_LT(peakBytes - before, 64 * fileBytes + (size_t(1) << 20)) << images << " images";
        if (ok) { // every image there, tall and empty
            ASSERT_EQ(set.images().size(), size_t(images));
            for (const auto &e : set.images()) {
                EXPECT_EQ(e.second->height(), 1 << 20);
                EXPECT_TRUE(e.second->isEmpty());
                EXPECT_FALSE(e.second->pixel(3, (1 << 20) - 1));
            }
        } else { // refused: the set as it was
            EXPECT_EQ(set.width(), 7);
            EXPECT_EQ(set.height(), 9);
            ASSERT_EQ(set.images().size(), 1u);
            EXPECT_TRUE(set.pixel(3, 3));
        }
    }
}

// A drag draws its shape again at every move, at the oversampling of
// true-colour layers into a spans image sixteen times the picture's height:
// a draw's gathers take the rows' slots the gathers before left, instead
// of a block with a slot for every row of the image at each gather.
TEST(SpansDrawMemory, ARedrawTakesNoBlockForTheRowsAgain)
{
    const int zoom = 16, w = 500, h = 400;
    for (int shape : {PenShapeCircle, PenShapeSquare, PenShapeDiamond}) {
        KanvoxSpansImageSet set(w * zoom, h * zoom);
        DrawingParameters dp;
        dp.spansImageSet = &set;
        dp.currentSpansImage = set.imageFor(TileTransform());
        dp.width = w * zoom;
        dp.height = h * zoom;
        dp.penWidth = dp.penHeight = 90;
        dp.scaledPenWidth = dp.scaledPenHeight = 90;
        dp.penShape = PenShape(shape);
        dp.zoom = zoom;
        EllipseOp ellipse;
        ellipse.shapeRect = AxisParallelRect(60, 50, 420, 330);
        ellipse.softwareDraw(dp); // builds the pens and the image's rows
        dp.currentSpansImage->clear();
        largestBlock = 0;
        ellipse.softwareDraw(dp);
        // a slot is 8 bytes: no block for half the image's rows (a piece's
        // own runs, a quarter of the outline, may take a block)
        EXPECT_LT(largestBlock, size_t(h) * zoom * 4) << "shape " << shape;
    }
}
