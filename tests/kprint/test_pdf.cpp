// The PDF writer without a converter: a one-page PDF that a PDF library
// opens, with the page at the image's resolution and the picture intact.
#include <gtest/gtest.h>

#include <poppler-qt5.h>

#include <QImage>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "kprint_helpers.h"
#include "testsupport.h"

using namespace kpt;

namespace {

// The number by which save() selects the PDF writer.
const int kPdf = 4;

// Starts from pattern() and overwrites the pixels of types 1 and 3 with gradients, so that a lossy
// page can still be compared by psnr(). A bilevel image comes back as pattern() made it. Width and
// height must be at least 2, because the ramps divide by w - 1 and h - 1.
Image smoothPicture(int type, int w, int h)
{
    Image img = pattern(type, w, h);
    if (type == 1) {
        // a smooth ramp through a smooth colour map
        for (int i = 0; i < 256; i++) {
            // Entry i becomes (i, 255 - i, 64 + i / 2). The last one is (255, 0, 191), so no
            // component overflows a byte, and the last write lands on byte 767 of the 768-byte
            // map.
            img.map[3 * size_t(i)] = uint8_t(i);
            img.map[3 * size_t(i) + 1] = uint8_t(255 - i);
            img.map[3 * size_t(i) + 2] = uint8_t(64 + i / 2);
        }
        // The index is the mean of a horizontal and a vertical ramp, so it stays within 0 to 255:
        // the far corner gives (255 + 255) / 2 = 255. Neighbouring pixels get close indexes and
        // therefore close colours.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                img.pixels[size_t(y) * img.bytesPerRow + size_t(x)] = uint8_t((x * 255 / (w - 1) + y * 255 / (h - 1)) / 2);
    }
    if (type != 3)
        return img;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Rows are stepped by bytesPerRow, not by 3 * w, so padding at the end of a row does
            // no harm.
            uint8_t *p = img.pixels.data() + size_t(y) * img.bytesPerRow + 3 * size_t(x);
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            // Blue is a checkerboard of 20-pixel squares: 60 at (0, 0), 200 at (20, 0), 60 again
            // at (20, 20). It puts sharp edges into one channel while red and green stay smooth.
            p[2] = uint8_t(((x / 20 + y / 20) % 2) ? 200 : 60);
        }
    return img;
}

// Peak signal-to-noise ratio in decibels between the image and a page rendered at four device
// pixels per image pixel. The threshold of 30 used below corresponds to a mean squared error of
// about 65: 65025 / 65 is about 1000, and 10 * log10(1000) = 30.
double psnr(const Image &img, const QImage &page)
{
    double se = 0;
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            uint8_t want[4];
            colourOf(img, x, y, want);
            // Offset 2 lies inside the 4 x 4 block of the pixel: x = 0 reads column 2, x = 119
            // reads column 478 of 480.
            QRgb got = page.pixel(4 * x + 2, 4 * y + 2);
            int d[3] = {qRed(got) - want[0], qGreen(got) - want[1], qBlue(got) - want[2]};
            for (int v : d)
                se += double(v) * v;
        }
    double mse = se / (3.0 * img.width * img.height);
    // Identical pictures have no error to divide by, so 99 stands for a perfect match.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// Each cross-reference entry points at its object, startxref at the table.
void expectCrossReferences(const Bytes &f)
{
    // The string keeps NUL and other binary bytes, so file offsets can be used directly as string
    // indexes.
    std::string s(f.begin(), f.end());
    size_t sx = s.rfind("startxref\n");
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_NE(sx, std::string::npos);
    long table = std::stol(s.substr(sx + 10));
    ASSERT_EQ(s.compare(size_t(table), 5, "xref\n"), 0);
    size_t p = size_t(table) + 5;
    int first = 0, count = 0;
    ASSERT_EQ(sscanf(s.c_str() + p, "%d %d", &first, &count), 2);
    ASSERT_EQ(first, 0);
    p = s.find('\n', p) + 1;
    // Every entry takes exactly 20 bytes, line end included. Entry 0 is the head of the free list
    // and refers to no object, so the loop below starts at 1.
    ASSERT_EQ(s.compare(p, 20, "0000000000 65535 f \n"), 0);
    for (int k = 1; k < count; k++) {
        std::string entry = s.substr(p + 20 * size_t(k), 20);
        // A table cut off at the end of the file yields a shorter string, which is caught here
        // before its offset is parsed.
        ASSERT_EQ(entry.size(), 20u);
        EXPECT_EQ(entry.substr(10), " 00000 n \n") << k;
        long off = std::stol(entry.substr(0, 10));
        std::string obj = std::to_string(k) + " 0 obj";
        EXPECT_EQ(s.compare(size_t(off), obj.size(), obj), 0) << "object " << k << " at " << off;
    }
    // The size in the trailer counts entry 0 as well.
    EXPECT_NE(s.find("/Size " + std::to_string(count)), std::string::npos);
}

TEST(KprintPdf, OnePageAtTheImageResolution)
{
    struct Case {
        // Resolutions are in thousandths of a dpi, so 300000 is 300 dpi. The page size is pixels *
        // 72 / dpi: 120 * 72 / 300 = 28.8 points.
        int type, width, height, xRes, yRes;
        double pageW, pageH; // points
    } cases[] = {
        {3, 120, 90, 300000, 300000, 28.8, 21.6},
        {3, 100, 80, 0, 0, 100, 80},          // no resolution: 72 dpi
        {3, 64, 96, 150000, 300000, 30.72, 23.04},
        {1, 77, 50, 72000, 72000, 77, 50},    // colour-mapped band
        {0, 48, 40, 96000, 96000, 36, 30},    // bilevel band
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " type " << c.type << " at " << c.xRes
                                          << "/" << c.yRes);
        testsupport::TempDir dir;
        std::string path = dir.file("page.pdf");
        Image img = smoothPicture(c.type, c.width, c.height);
        // The writer is always initialised for type 3, while the bands carry the image's own type.
        // Bands of 7 rows leave a shorter last one: 90 rows make twelve full bands and one of 6.
        ASSERT_EQ(save(kPdf, path, img, c.xRes, c.yRes, 7, 3), 0);
        Bytes f = testsupport::readFile(path);
        ASSERT_GT(f.size(), 8u);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 5), "%PDF-");
        expectCrossReferences(f);
        EXPECT_EQ(listDir(dir.path()).size(), 1u); // no temporary file left

        std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QString::fromStdString(path)));
        ASSERT_TRUE(doc);
        ASSERT_FALSE(doc->isLocked());
        ASSERT_EQ(doc->numPages(), 1);
        std::unique_ptr<Poppler::Page> page(doc->page(0));
        ASSERT_TRUE(page);
        QSizeF size = page->pageSizeF();
        EXPECT_NEAR(size.width(), c.pageW, 0.01);
        EXPECT_NEAR(size.height(), c.pageH, 0.01);
        double xDpi = c.xRes > 0 ? c.xRes / 1000.0 : 72.0, yDpi = c.yRes > 0 ? c.yRes / 1000.0 : 72.0;
        // At four device pixels per image pixel and more the renderer
        // replicates samples instead of filtering them: the centre of each
        // block is the decoded pixel.
        QImage rendered = page->renderToImage(4 * xDpi, 4 * yDpi);
        // 28.8 points at 4 * 300 dpi are 480 pixels, four for each of the 120 columns. psnr()
        // relies on this size when it picks its sample points.
        ASSERT_EQ(rendered.width(), 4 * c.width);
        ASSERT_EQ(rendered.height(), 4 * c.height);
        EXPECT_GE(psnr(img, rendered), 30.0);
    }
}

// Without a converter the page is kept as printed: Flate, an indexed colour
// space for a colour-mapped page and one bit for a bilevel one, every pixel
// exact. JPEG only for RGB pages, and only when the thread asks for it.
TEST(KprintPdf, PagesAreKeptLosslesslyUnlessJpegIsAsked)
{
    struct Case {
        int type;
        bool jpegAsked;
        const char *space, *filter;
    } cases[] = {
        {1, false, "/Indexed /DeviceRGB 255", "/FlateDecode"},
        {0, false, "/DeviceGray /BitsPerComponent 1", "/FlateDecode"},
        {3, false, "/DeviceRGB /BitsPerComponent 8", "/FlateDecode"},
        {1, true, "/Indexed /DeviceRGB 255", "/FlateDecode"},
        {3, true, "/DeviceRGB", "/DCTDecode"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << (c.jpegAsked ? " JPEG asked" : ""));
        testsupport::TempDir dir;
        std::string path = dir.file("page.pdf");
        // The width of 61 is no multiple of 8, so a bilevel row ends in a partly used byte.
        Image img = c.type == 0 ? pattern(0, 61, 40) : smoothPicture(c.type, 61, 40);
        // The setting outlasts a single save, so it is switched off again right after it.
        setPdfJpegPlib(c.jpegAsked);
        ASSERT_EQ(save(kPdf, path, img, 72000, 72000, 7, c.type), 0);
        setPdfJpegPlib(false);
        Bytes f = testsupport::readFile(path);
        std::string text(f.begin(), f.end());
        EXPECT_NE(text.find(c.space), std::string::npos);
        EXPECT_NE(text.find(c.filter), std::string::npos);
        expectCrossReferences(f);

        std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QString::fromStdString(path)));
        ASSERT_TRUE(doc);
        std::unique_ptr<Poppler::Page> page(doc->page(0));
        ASSERT_TRUE(page);
        QImage rendered = page->renderToImage(4 * 72.0, 4 * 72.0);
        ASSERT_EQ(rendered.width(), 4 * img.width);
        // Wrapping the literal in std::string compares the text rather than the pointers. JPEG
        // loses detail and is judged by its error; the Flate pages must match pixel by pixel.
        if (c.filter == std::string("/DCTDecode")) {
            EXPECT_GE(psnr(img, rendered), 30.0);
            continue;
        }
        for (int y = 0; y < img.height; y++)
            for (int x = 0; x < img.width; x++) {
                uint8_t want[4];
                colourOf(img, x, y, want);
                // ASSERT stops at the first wrong pixel instead of reporting up to 2440 of them.
                ASSERT_EQ(rendered.pixel(4 * x + 2, 4 * y + 2), qRgb(want[0], want[1], want[2])) << x << "," << y;
            }
    }
}

} // namespace
