// Every fast path of the zoomed region renderer against the general path,
// on seeded random images, requests and documents: the bytes of the
// display buffer and its cover bits must be the same.
#include "ViewTestUtil.h"

#include "document/Layer.h"
#include "image/RowBands.h"
#include "view/ZoomedRegion.h"

#include "kplatform.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using namespace viewtest;
using zoomedregion::forceGeneralRegionPath;

namespace {

int rnd(int n) { return n <= 1 ? 0 : kp_rand() % n; }
bool coin(int percent) { return rnd(100) < percent; }
uint32_t rndWord() { return uint32_t(kp_rand()) << 17 ^ uint32_t(kp_rand()) << 2 ^ uint32_t(kp_rand()); }

// Zooms of every kind: integer and fractional enlargements, 1, mild and
// strong reductions, and ones whose footprints are too large for packed sums.
double rndZoom()
{
    static const double kinds[] = {1, 2, 3, 8, 1.5, 2.37, 0.5, 1.0 / 3, 0.91, 0.135, 0.29, 0.07};
    if (coin(8))
        return 0.004 + rnd(60) / 10000.0;
    if (coin(30))
        return 0.05 + rnd(950) / 1000.0;
    return kinds[rnd(int(std::size(kinds)))];
}

KanvoxImage rndImage(int w, int h)
{
    switch (rnd(3)) {
    case 0: {
        std::vector<QRgb> colours(size_t(1 + rnd(256)));
        for (QRgb &c : colours)
            c = coin(80) ? 0xFF000000u | rndWord() : rndWord();
        const int n = int(colours.size());
        return indexedImage(w, h, colours, [n](int, int) { return rnd(n + (coin(5) ? 3 : 0)) % 256; });
    }
    case 1: return trueImage(w, h, 24, [](int, int) { return rndWord(); });
    default:
        return trueImage(w, h, 32, [](int, int) {
            const uint32_t v = rndWord();
            return coin(30) ? v | 0xFF000000u : coin(20) ? v & 0x00FFFFFFu : v;
        });
    }
}

QImage rndMask(int w, int h)
{
    QImage mask(w, h, coin(50) ? QImage::Format_MonoLSB : QImage::Format_Mono);
    const int density = rnd(101);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask.setPixel(x, y, coin(density) ? 1 : 0);
    return mask;
}

// A corner of the display buffer and its cover bits, put back before each
// render so both paths start from the same bytes.
struct Corner {
    static constexpr int kSize = 160;
    KanvoxIO &r;
    std::vector<uint32_t> pixels;
    std::vector<uchar> cover;

    explicit Corner(KanvoxIO &renderer) : r(renderer)
    {
        for (int i = 0; i < kSize * kSize; ++i)
            pixels.push_back(coin(50) ? 0xFF000000u | rndWord() : rndWord());
        for (int i = 0; i < kSize * kSize / 8; ++i)
            cover.push_back(coin(85) ? 0 : uchar(rndWord()));
    }
    void restore()
    {
        QImage &buf = r.privateData()->displayImage;
        for (int y = 0; y < kSize; ++y) {
            std::memcpy(buf.scanLine(y), &pixels[size_t(y * kSize)], kSize * 4);
            std::memcpy(r.coverMask->scanLine(y), &cover[size_t(y * kSize / 8)], kSize / 8);
        }
    }
    std::vector<uint32_t> shown() const
    {
        // Each row's pixels, then its cover bytes a word each.
        std::vector<uint32_t> out(size_t(kSize) * (kSize + kSize / 8));
        uint32_t *o = out.data();
        for (int y = 0; y < kSize; ++y, o += kSize + kSize / 8) {
            std::memcpy(o, r.privateData()->displayImage.constScanLine(y), kSize * 4);
            const uchar *c = r.coverMask->constScanLine(y);
            std::copy(c, c + kSize / 8, o + kSize);
        }
        return out;
    }
};

// Leaves at least bands - 1 row workers kept and idle: a job of that many
// bands whose bands on workers each wait until all have begun needs a
// worker for each at once. A job alone may need fewer, as a worker done with
// its band before the next is handed out takes that one too, so a first job
// does not always leave as many workers as a repaint can ask for. The bands
// the caller runs do not wait, so a band no worker could be had for ends.
void keepRowWorkers(int bands)
{
    std::mutex mutex;
    std::condition_variable all;
    int begun = 0;
    const std::thread::id caller = std::this_thread::get_id();
    rowbands::setThreadCount(bands);
    rowbands::forEachBand(bands, int64_t(bands) << 20, [&](int first, int end) {
        std::unique_lock<std::mutex> lock(mutex);
        begun += end - first;
        all.notify_all();
        if (std::this_thread::get_id() != caller)
            all.wait(lock, [&] { return begun == bands; });
    });
}

// Renders the request once by the table and once by the general path.
// Returns the fast path's name.
std::string compareWithGeneral(KanvoxIO &r, Corner &corner, const ZoomedRegionRequest &rq,
                               std::vector<uint32_t> *fastBytes, std::vector<uint32_t> *generalBytes)
{
    forceGeneralRegionPath(false);
    corner.restore();
    const zoomedregion::RegionPath *fast = r.renderZoomedRegion(rq);
    *fastBytes = corner.shown();
    forceGeneralRegionPath(true);
    corner.restore();
    const zoomedregion::RegionPath *general = r.renderZoomedRegion(rq);
    *generalBytes = corner.shown();
    zoomedregion::followEnvironmentForGeneralPath();
    EXPECT_EQ(fast == nullptr, general == nullptr);
    if (general) {
        EXPECT_STREQ(general->name, "general");
    }
    return fast ? fast->name : "none";
}

std::string describe(const ZoomedRegionRequest &rq, int seed)
{
    return "seed " + std::to_string(seed) + ": type " + std::to_string(rq.imageType) + " " +
           std::to_string(rq.imageWidth) + "x" + std::to_string(rq.imageHeight) + " zoom " +
           std::to_string(rq.zoomX) + "/" + std::to_string(rq.zoomY) + " at " + std::to_string(rq.zoomedX) + "," +
           std::to_string(rq.zoomedY) + " size " + std::to_string(rq.width) + "x" + std::to_string(rq.height) +
           " mirror " + std::to_string(rq.mirrorX) + std::to_string(rq.mirrorY) + " mask " +
           std::to_string(rq.useMask) + " mode " + std::to_string(rq.blendMode) + " base " +
           std::to_string(rq.isBase) + " alpha " + std::to_string(rq.compositeAlpha);
}

} // namespace

TEST(RegionPaths, EveryFastPathGivesTheGeneralPathsBytes)
{
    FakeWindow w;
    KanvoxIO r(&w);
    ASSERT_GE(r.privateData()->bufferWidth, Corner::kSize);
    ASSERT_GE(r.privateData()->bufferHeight, Corner::kSize);
    kp_srand(101);
    Corner corner(r);
    std::map<std::string, int> taken;
    for (int seed = 0; seed < 1200; ++seed) {
        kp_srand(unsigned(seed) * 7919u + 3u);
        const KanvoxImage img = rndImage(1 + rnd(70), 1 + rnd(50));
        const QImage mask = rndMask(1 + rnd(80), 1 + rnd(60));
        uint8_t trans[256], prot[256];
        for (int i = 0; i < 256; ++i) {
            trans[i] = coin(15);
            prot[i] = coin(15);
        }
        const double zoomX = rndZoom();
        ZoomedRegionRequest rq = zoomedregion::imageRequest(img, img.colorTable(), zoomX, 1);
        rq.zoomY = coin(60) ? zoomX : rndZoom();
        // Strong reductions stay small: the general path is slow there.
        const bool strong = rq.zoomX * rq.zoomY < 0.001;
        // Inside the first copy, or anywhere in the repeats.
        const int zw = std::max(1, int(img.width() * rq.zoomX)), zh = std::max(1, int(img.height() * rq.zoomY));
        const int most = strong ? 12 : 100;
        if (coin(40)) {
            rq.width = 1 + rnd(std::min(zw, most));
            rq.height = 1 + rnd(std::min(zh, most));
            rq.zoomedX = rnd(zw - rq.width + 1);
            rq.zoomedY = rnd(zh - rq.height + 1);
        } else {
            rq.width = 1 + rnd(most);
            rq.height = 1 + rnd(most);
            rq.zoomedX = rnd(4 * zw + 40);
            rq.zoomedY = rnd(4 * zh + 40);
        }
        rq.bufferX = rnd(Corner::kSize - rq.width + 1);
        rq.bufferY = rnd(Corner::kSize - rq.height + 1);
        rq.mirrorX = coin(30);
        rq.mirrorY = coin(30);
        rq.useMask = coin(25);
        rq.mask = &mask;
        rq.transparentColors = coin(50) ? trans : nullptr;
        rq.protectedColors = coin(50) ? prot : nullptr;
        rq.blendMode = coin(50) ? 0 : rnd(4);
        rq.isBase = coin(40);
        rq.compositeAlpha = coin(40);
        // A type the renderer has no fast path for: one byte a pixel.
        if (rq.imageType == CMAP && coin(5))
            rq.imageType = 5;
        w.antialias = coin(60);

        std::vector<uint32_t> fast, general;
        const std::string path = compareWithGeneral(r, corner, rq, &fast, &general);
        ++taken[path];
        ASSERT_EQ(fast.size(), general.size());
        for (size_t i = 0; i < fast.size(); ++i)
            ASSERT_EQ(fast[i], general[i]) << path << ", " << describe(rq, seed) << ", word " << i;
    }
    int n = 0;
    const zoomedregion::RegionPath *paths = zoomedregion::regionFastPaths(&n);
    for (int i = 0; i < n; ++i)
        EXPECT_GE(taken[paths[i].name], 20) << paths[i].name << " was hardly taken";
    EXPECT_GE(taken["general"], 1) << "no case for the general path alone";
}

// Reductions large enough to be shared out between threads: their rows run
// on the kept row workers, and a repaint after the first starts no thread.
TEST(RegionPaths, ReductionsSharedOutByRowsGiveTheGeneralPathsBytes)
{
    FakeWindow w;
    w.antialias = true;
    KanvoxIO r(&w);
    kp_srand(7);
    Corner corner(r);
    keepRowWorkers(4);
    struct Case {
        int depth;
        bool masked;
        const char *path;
    };
    // 190 x 190 pixels of footprint 12 x 12 over 2111 source columns: more
    // work than one thread is given.
    for (const Case &c : {Case{8, false, "average_packed_once"}, Case{24, false, "average_packed_once"},
                          Case{32, true, "average_float"}}) {
        auto hash = [](int x, int y) { return uint32_t(x * 2654435761u ^ y * 40503u ^ (x * y) * 97u); };
        const KanvoxImage img =
            c.depth == 8
                ? indexedImage(2200, 2200, {0xFF102030u, 0xFF8090A0u, 0xFFFFEE00u, 0xFF00FF77u},
                               [&](int x, int y) { return int(hash(x, y) >> 7 & 3); })
                : trueImage(2200, 2200, c.depth, hash);
        const QImage mask = rndMask(97, 89);
        const ZoomedRegionRequest rq{0, 0, img.width(), img.height(), img.type(), img.depth(), img.bits(),
                                     img.bytesPerLine(), img.colorTable(), img.numColors(), 3, 5, 190, 190, false,
                                     false, 0.09, 0.09, c.masked, &mask, nullptr, nullptr, 0, false, false};
        std::vector<uint32_t> fast, general;
        const int64_t elsewhere = rowbands::bandsRunElsewhere();
        EXPECT_EQ(compareWithGeneral(r, corner, rq, &fast, &general), c.path);
        EXPECT_GT(rowbands::bandsRunElsewhere(), elsewhere) << c.path << ": every row drawn on the calling thread";
        EXPECT_TRUE(fast == general) << c.path << " depth " << c.depth;
        const int64_t started = rowbands::threadsStarted();
        corner.restore();
        r.renderZoomedRegion(rq);
        EXPECT_EQ(rowbands::threadsStarted(), started) << c.path << ": the repaint started threads";
    }
    rowbands::setThreadCount(0);
}

// Regions of one source pixel an output pixel, their rows shared out in
// bands elsewhere: mirrors, masks, cover bits and the repeated rows of a
// zoom give the bytes one thread gives.
TEST(RegionPaths, NearestRegionsSharedOutByRowsGiveTheGeneralPathsBytes)
{
    FakeWindow w;
    KanvoxIO r(&w);
    kp_srand(29);
    Corner corner(r);
    rowbands::setThreadCount(4);
    struct Case {
        int depth;
        double zoom;
        bool mirrorX, mirrorY, masked;
        int blendMode;
        bool compositeAlpha;
        const char *path;
    };
    for (const Case &c : {Case{8, 10, false, true, false, 0, false, "nearest_indexed"},
                          Case{8, 3, true, false, true, 2, false, "nearest_indexed"},
                          Case{24, 10, true, true, false, 0, false, "nearest_rgb"},
                          Case{24, 1, false, false, false, 0, false, "nearest_rgb"},
                          Case{24, 2.37, false, true, true, 3, false, "nearest_rgb"},
                          Case{32, 10, false, true, false, 0, true, "nearest_rgba"},
                          Case{32, 1, true, false, true, 1, false, "nearest_rgba"}}) {
        const std::string where = std::string(c.path) + " zoom " + std::to_string(c.zoom);
        SCOPED_TRACE(where);
        auto hash = [](int x, int y) { return uint32_t(x * 2654435761u ^ y * 40503u ^ (x * y) * 97u); };
        const KanvoxImage img =
            c.depth == 8 ? indexedImage(211, 197, {0xFF102030u, 0x00000000u, 0xFFFFEE00u, 0xFF00FF77u},
                                        [&](int x, int y) { return int(hash(x, y) >> 7 & 3); })
                         : trueImage(211, 197, c.depth, hash);
        const QImage mask = rndMask(53, 47);
        uint8_t trans[256] = {0, 1}, prot[256] = {0, 0, 1};
        ZoomedRegionRequest rq{3, 1, img.width(), img.height(), img.type(), img.depth(), img.bits(),
                               img.bytesPerLine(), img.colorTable(), img.numColors(), 17, 29, 151, 157,
                               c.mirrorX, c.mirrorY, c.zoom, c.zoom, c.masked, &mask, trans, prot,
                               c.blendMode, true, c.compositeAlpha};
        const int64_t elsewhere = rowbands::bandsRunElsewhere();
        std::vector<uint32_t> fast, general;
        EXPECT_EQ(compareWithGeneral(r, corner, rq, &fast, &general), c.path);
        EXPECT_GT(rowbands::bandsRunElsewhere(), elsewhere) << "every row drawn on the calling thread";
        EXPECT_TRUE(fast == general);
    }
    rowbands::setThreadCount(0);
}

TEST(RegionPaths, DocumentsRenderAsTheGeneralPathRendersThem)
{
    kp_srand(1);
    for (int seed = 0; seed < 150; ++seed) {
        kp_srand(unsigned(seed) * 104729u + 11u);
        FakeWindow win;
        KanvoxDoc doc{&win};
        const int mw = 8 + rnd(60), mh = 8 + rnd(50);
        KanvoxImage main = rndImage(mw, mh);
        if (main.type() == RGBA && coin(50))
            main = trueImage(mw, mh, 24, [](int, int) { return rndWord(); });
        ASSERT_TRUE(doc.createNewLayer(main, nullptr, 0, 0));
        const int layers = rnd(4);
        for (int i = 0; i < layers; ++i) {
            const int w = 1 + rnd(30), h = 1 + rnd(30);
            const QImage mask = rndMask(w, h);
            ASSERT_TRUE(doc.createNewLayer(rndImage(w, h), coin(30) ? &mask : nullptr, rnd(mw), rnd(mh)));
            Layer *l = doc.layers[doc.count - 1];
            for (int c = 0; c < 256; ++c) {
                l->transColors[c] = coin(10);
                l->protectedColors[c] = coin(10);
            }
            l->hidden = coin(10);
            win.modes[l] = rnd(4);
            if (coin(50)) {
                // A repeat of 2 x 2 tiles, some mirrored, one maybe hidden.
                l->useTiles = true;
                l->pos = QRect(l->pos.x(), l->pos.y(), 2 * w, 2 * h);
                l->tileList.assign(4, Tile());
                for (int t = 0; t < 4; ++t) {
                    Tile &tile = l->tileList[size_t(t)];
                    tile.posMain = QRect((t % 2) * w, (t / 2) * h, w, h);
                    tile.posSecond = QRect(QPoint(1, 1), QPoint(0, 0));
                    tile.mirrorHor = coin(40);
                    tile.mirrorVert = coin(40);
                    tile.visible = coin(90);
                }
            }
        }
        for (int c = 0; c < 256; ++c)
            doc.mainLayer->protectedColors[c] = coin(10);
        win.antialias = coin(60);
        const double zoom = rndZoom();
        const int zw = std::max(1, int(mw * zoom)), zh = std::max(1, int(mh * zoom));
        const int zx = rnd(zw), zy = rnd(zh);
        const int width = std::min(1 + rnd(zw - zx + 20), 300), height = std::min(1 + rnd(zh - zy + 20), 200);
        const bool grid = coin(30);
        auto render = [&](bool general) {
            forceGeneralRegionPath(general);
            // Blending layers read what the buffer holds where the layers
            // below drew nothing.
            fillBuffer(*win.viewRenderer(), 0xFF203040u);
            QImage out(width, height, QImage::Format_ARGB32);
            out.fill(0xFF00FF00u);
            QPainter p(&out);
            win.viewRenderer()->renderArea(nullptr, &doc, &p, 0, 0, zx, zy, width, height, zoom, zoom, grid, false);
            p.end();
            zoomedregion::followEnvironmentForGeneralPath();
            return out;
        };
        const QImage fast = render(false);
        const QImage general = render(true);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(fast.pixel(x, y), general.pixel(x, y))
                    << "seed " << seed << " zoom " << zoom << " at " << x << "," << y << " antialias "
                    << win.antialias << " layers " << doc.count;
    }
}

TEST(RegionPaths, EnvironmentForcesTheGeneralPath)
{
    FakeWindow w;
    KanvoxIO r(&w);
    const KanvoxImage img = indexedImage(4, 4, {0xFF112233u, 0xFF445566u}, [](int x, int y) { return (x + y) % 2; });
    const ZoomedRegionRequest rq{0, 0, 4, 4, img.type(), img.depth(), img.bits(), img.bytesPerLine(), img.colorTable(),
                                 img.numColors(), 0, 0, 8, 8, false, false, 2, 2, false, nullptr, nullptr, nullptr, 0,
                                 true, false};
    const char *before = std::getenv("DESSINOVA_RENDER_GENERAL");
    const std::string kept = before ? before : "";
    struct Case {
        const char *value; // null: unset
        const char *path;
    };
    for (const Case &c : {Case{"1", "general"}, Case{"yes", "general"}, Case{"0", "nearest_indexed"},
                          Case{"", "nearest_indexed"}, Case{nullptr, "nearest_indexed"}}) {
        if (c.value)
            setenv("DESSINOVA_RENDER_GENERAL", c.value, 1);
        else
            unsetenv("DESSINOVA_RENDER_GENERAL");
        zoomedregion::followEnvironmentForGeneralPath();
        const zoomedregion::RegionPath *p = r.renderZoomedRegion(rq);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, c.path) << (c.value ? c.value : "unset");
    }
    if (before)
        setenv("DESSINOVA_RENDER_GENERAL", kept.c_str(), 1);
    else
        unsetenv("DESSINOVA_RENDER_GENERAL");
    zoomedregion::followEnvironmentForGeneralPath();
}
