// The brush library: its folder, brushes made from layers, the current
// brush and mask, colour adaptation, rewrites and removal.
#include "BrushTestUtil.h"

#include "core/ReaderWriterMutex.h"
#include "files/ImageFiles.h"
#include "image/MaskUtils.h"

#include <kplatform.h>
#include <png.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace brushtest;

namespace {

// The file's pixels as 8-bit RGBA, read by libpng itself.
std::vector<uint32_t> readPngRgba(const QString &path, int *w, int *h)
{
    png_image img;
    // libpng's simplified API requires the struct zeroed and its version set before the first
    // call; otherwise the begin call reports an error.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> out;
    // On a file that cannot be opened or is no PNG the result is empty and w and h keep the
    // caller's values. Callers start them at 0, so their size assertions fail before any pixel is
    // indexed.
    if (!png_image_begin_read_from_file(&img, QFile::encodeName(path).constData()))
        return out;
    // Set between the begin and finish calls, the format makes libpng convert palette, grey or
    // 1-bit files alike to four bytes a pixel, which is one uint32_t each. The row stride of 0
    // passed below means rows without padding.
    img.format = PNG_FORMAT_RGBA;
    out.resize(size_t(img.width) * img.height);
    if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr))
        out.clear();
    *w = int(img.width);
    *h = int(img.height);
    return out;
}

// Palette and 8-bit indices of an indexed PNG, read by libpng itself.
bool readPngIndexed(const QString &path, std::vector<QRgb> &palette, std::vector<uint8_t> &indices, int *w)
{
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    // An error inside libpng jumps back here with a non-zero value, so the block is skipped, ok
    // stays false and the cleanup below still runs.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        // Packing widens 1, 2 and 4-bit indices to one byte each but leaves them indices. A
        // palette of 13 colours may be stored at 4 bits, and without this a row would hold fewer
        // bytes than the width copied below.
        png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
        png_colorp plte = nullptr;
        int n = 0;
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &plte, &n)) {
            for (int i = 0; i < n; ++i)
                palette.push_back(qRgb(plte[i].red, plte[i].green, plte[i].blue));
            *w = int(png_get_image_width(png, info));
            // The rows belong to the png structures, so they are copied out before the destroy
            // call frees them.
            png_bytepp rows = png_get_rows(png, info);
            for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y)
                indices.insert(indices.end(), rows[y], rows[y] + *w);
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

// Goes through the bytes in memory order, red first, so the result does not depend on the
// machine's byte order: bytes 10 20 30 FF become 0xFF102030.
QRgb rgbaWord(uint32_t v)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&v);
    return qRgba(b[0], b[1], b[2], b[3]);
}

class BrushLibrary : public ::testing::Test {
protected:
    // Order matters: members are destroyed in reverse, so the library goes first, then the window
    // it points to, and last the data folder and its environment variable.
    DataHome home;
    FakeWindow w;
    std::unique_ptr<Library> brushes;
    void SetUp() override
    {
        kp_srand(7);
        brushes = std::make_unique<Library>(&w);
        // A fatal failure here keeps the test body from running on a library without its folder.
        ASSERT_TRUE(brushes->folderUsable());
    }
    // A 12 x 8 brush of n colours, made from a layer and loaded as current.
    QString makeBrush(int n, std::function<int(int, int)> f, uint8_t transparent = 0)
    {
        auto layer = layerOf(indexed(12, 8, n, f));
        // Zero stands for no transparent colour, so this helper cannot make colour 0 transparent.
        if (transparent)
            layer->transColors[transparent] = 1;
        const QString path = brushes->layerToBrush(layer.get());
        // Only EXPECT works here: the ASSERT macros return without a value and do not compile in a
        // function returning a QString.
        EXPECT_FALSE(path.isEmpty());
        EXPECT_TRUE(reload(*brushes));
        return path;
    }
};

TEST(BrushFolder, AccountNameNotTheEnvironmentNamesTheFolder)
{
    DataHome home;
    const QByteArray oldUser = qgetenv("USER");
    std::vector<QString> paths;
    // The empty string stands for an unset USER. All three rounds must give one path, which also
    // rules out that "../x" climbs out of the data folder.
    for (const char *user : {"", "../x", "somebody-else"}) {
        if (*user)
            qputenv("USER", user);
        else
            qunsetenv("USER");
        paths.push_back(KanvoxBrushList::brushFolderPath());
    }
    qputenv("USER", oldUser);
    EXPECT_EQ(paths[0], paths[1]);
    EXPECT_EQ(paths[0], paths[2]);
    EXPECT_TRUE(paths[0].startsWith(QString::fromStdString(home.dir.path())));
    EXPECT_TRUE(paths[0].contains(QStringLiteral("kanvoxBrushes_")));
    EXPECT_FALSE(paths[0].contains(QStringLiteral("..")));
    EXPECT_TRUE(paths[0].endsWith(QLatin1Char('/')));

    FakeWindow w;
    Library brushes(&w);
    ASSERT_TRUE(brushes.folderUsable());
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(paths[0]).constData(), &st), 0);
    // The mask 0777 drops the file type bits from the mode; what remains must give access to the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The mask sits beside its brush under the same name with a leading dot, so directory listings
    // in these tests need QDir::Hidden to see it.
    EXPECT_EQ(KanvoxBrushList::maskPathFor(QStringLiteral("/a/b/brushQ1w2e3")), QStringLiteral("/a/b/.brushQ1w2e3"));
}

TEST(BrushFolder, ASymbolicLinkThereMakesTheLibraryUnusable)
{
    DataHome home;
    QString path = KanvoxBrushList::brushFolderPath();
    // The path ends in a slash, and a symbolic link cannot be created under a name with one.
    path.chop(1);
    ASSERT_EQ(::mkdir(home.dir.file("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(home.dir.file("elsewhere").c_str(), QFile::encodeName(path).constData()), 0);
    FakeWindow w;
    Library brushes(&w);
    EXPECT_FALSE(brushes.folderUsable());
    auto layer = layerOf(indexed(4, 4, 3, [](int, int) { return 1; }));
    EXPECT_TRUE(brushes.layerToBrush(layer.get()).isEmpty());
    EXPECT_FALSE(brushes.brushesAvailable());
    // The refused save must not have written through the link either; Hidden makes a stray mask
    // show up too.
    EXPECT_TRUE(QDir(QString::fromStdString(home.dir.file("elsewhere"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(BrushLibrary, LayerToBrushFillsOutsideWithAColourOfItsOwn)
{
    // With 12 colours the fill is appended as index 12, giving 13 entries. With 255 it takes index
    // 255, the one still free. With 256 the table is full and the fill takes over the last entry,
    // which no pixel uses, as the layer is 10 wide and its indices run from 0 to 9.
    struct Case {
        int colours;
        size_t paletteAtLeast;
        int fillIndex;
    } cases[] = {{255, 255, 255}, {256, 256, 255}, {12, 13, 12}};
    for (const Case &c : cases) {
        // The outside of a masked layer shows the fill.
        auto layer = layerOf(indexed(10, 6, c.colours, [&](int x, int) { return x % c.colours; }));
        layer->transColors[3] = 1;
        const QString path = brushes->layerToBrush(layer.get());
        ASSERT_FALSE(path.isEmpty());
        std::vector<QRgb> palette;
        std::vector<uint8_t> indices;
        int w = 0;
        ASSERT_TRUE(readPngIndexed(path, palette, indices, &w)) << c.colours;
        ASSERT_EQ(w, 10);
        EXPECT_GE(palette.size(), c.paletteAtLeast) << c.colours;
        // Entry 3 is row 0, column 3, whose colour was made transparent, so it holds the fill; its
        // neighbour in column 4 keeps its own index.
        EXPECT_EQ(indices[3], uint8_t(c.fillIndex)) << c.colours;
        EXPECT_EQ(indices[4], uint8_t(4)) << c.colours;
        // Stops at 255 because with 256 colours the last entry may have given way to the fill. The
        // & binds before the |, so the layer's alpha is dropped and then set to opaque.
        for (int i = 0; i < std::min(c.colours, 255); ++i)
            EXPECT_EQ(palette[size_t(i)], layer->imageBuf.color(i) & 0xFFFFFFu | 0xFF000000u) << i;
        if (c.colours == 12) {
            // The 13th colour is far from the other twelve.
            const QRgb added = palette[12];
            for (int i = 0; i < 12; ++i) {
                const int dr = qRed(added) - qRed(palette[size_t(i)]), dg = qGreen(added) - qGreen(palette[size_t(i)]),
                          db = qBlue(added) - qBlue(palette[size_t(i)]);
                // A weighted squared distance in which green counts most. A difference in green
                // alone must be at least 28: 4 * 28 * 28 is 3136, while 27 gives only 2916.
                EXPECT_GT(3 * dr * dr + 4 * dg * dg + 2 * db * db, 3000) << i;
            }
        }
        // The mask leaves out the transparent colour's pixels.
        ASSERT_TRUE(reload(*brushes));
        const QImage mask = brushes->currentBrushMask();
        ASSERT_FALSE(mask.isNull()) << c.colours;
        ASSERT_EQ(mask.size(), QSize(10, 6));
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(mask.pixelIndex(x, 2), x % c.colours == 3 ? 0 : 1) << x;
        // Empties the library so that the next case's brush is the only one and becomes current.
        brushes->removeBrush();
    }
}

TEST_F(BrushLibrary, WithoutAMaskEveryBitIsSetAndBothFilesReadBackByLibpng)
{
    const QString path = makeBrush(5, [](int x, int y) { return (x + y) % 5; });
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("brush")));
    // Eleven characters are "brush" plus six more, as in brushQ1w2e3.
    EXPECT_EQ(QFileInfo(path).fileName().size(), 11);
    const QString maskPath = KanvoxBrushList::maskPathFor(path);
    EXPECT_EQ(QFileInfo(maskPath).fileName(), QStringLiteral(".") + QFileInfo(path).fileName());

    const KanvoxImage b = brushes->currentBrushImage(false);
    int bw = 0, bh = 0;
    const std::vector<uint32_t> pixels = readPngRgba(path, &bw, &bh);
    ASSERT_EQ(bw, 12);
    ASSERT_EQ(bh, 8);
    // Compares colours, not indices, each looked up in its own table; the & leaves out alpha. The
    // file's pixels lie row by row, so (x, y) is at y * 12 + x.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(rgbaWord(pixels[size_t(y * 12 + x)]) & 0xFFFFFFu, b.color(b.scanLine(y)[x]) & 0xFFFFFFu);
    int mw = 0, mh = 0;
    const std::vector<uint32_t> maskPixels = readPngRgba(maskPath, &mw, &mh);
    ASSERT_EQ(mw, 12);
    ASSERT_EQ(mh, 8);
    // A set mask bit is stored as white, so a brush without a transparent colour has an all-white
    // mask file.
    for (uint32_t p : maskPixels)
        ASSERT_EQ(rgbaWord(p) & 0xFFFFFFu, 0xFFFFFFu);
    const QImage mask = brushes->currentBrushMask();
    ASSERT_FALSE(mask.isNull());
    EXPECT_EQ(mask.format(), QImage::Format_MonoLSB);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(mask.pixelIndex(x, y), 1);
}

TEST_F(BrushLibrary, CurrentBrushReloadAndIndicesOutsideTheList)
{
    const QString path = makeBrush(4, [](int, int) { return 1; });
    // The same generated table as the brush, but every pixel is colour 2 instead of 1: (74, 202,
    // 113) against (37, 111, 60). The colour at (0, 0) therefore tells which version was read.
    const KanvoxImage layerImage = indexed(12, 8, 4, [](int, int) { return 2; });
    auto colourAt0 = [](const KanvoxImage &i) { return i.color(i.scanLine(0)[0]) & 0xFFFFFFu; };
    EXPECT_EQ(colourAt0(brushes->currentBrushImage(false)), layerImage.color(1) & 0xFFFFFFu);
    // Another window rewrites the file under the same name.
    KanvoxImage other = layerImage.clone();
    ASSERT_TRUE(saveImageFile(other, path));
    // With false the copy already in memory is returned and the rewritten file goes unnoticed;
    // true reads the file again.
    EXPECT_EQ(colourAt0(brushes->currentBrushImage(false)), layerImage.color(1) & 0xFFFFFFu);
    EXPECT_EQ(colourAt0(brushes->currentBrushImage(true)), layerImage.color(2) & 0xFFFFFFu);

    // The list holds one brush, so 0 is the only valid index; 1 is just past the end.
    for (int index : {-1, 1, 500}) {
        EXPECT_TRUE(brushes->brushImage(index, 0).isNull()) << index;
        EXPECT_TRUE(brushes->brushMaskImage(index, 0).isNull()) << index;
    }
    EXPECT_FALSE(brushes->brushImage(0, 0).isNull());
    EXPECT_FALSE(brushes->brushMaskImage(0, 0).isNull());

    // A mask of another size, or not black and white, counts as none.
    const QString maskPath = KanvoxBrushList::maskPathFor(path);
    // Black and white like a proper mask, so that its size, 5 x 5 against the brush's 12 x 8, is
    // the only thing wrong.
    QImage wrong = newMonoMask(5, 5);
    wrong.fill(1);
    wrong.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // The format is named because the file name has no image suffix from which Qt could tell it.
    ASSERT_TRUE(wrong.save(maskPath, "PNG"));
    EXPECT_TRUE(brushes->brushMaskImage(0, 1).isNull());
    // The reverse case: the right size, but one colour is grey.
    QImage grey(12, 8, QImage::Format_Indexed8);
    grey.setColorTable({qRgb(0, 0, 0), qRgb(128, 128, 128)});
    grey.fill(1);
    ASSERT_TRUE(grey.save(maskPath, "PNG"));
    EXPECT_TRUE(brushes->brushMaskImage(0, 1).isNull());
    testsupport::writeFile(maskPath.toStdString(), "not an image");
    EXPECT_TRUE(brushes->brushMaskImage(0, 1).isNull());
}

TEST_F(BrushLibrary, AdaptingTheBrushColoursToTheLayer)
{
    // The 96 pixels run through x + 12 * y from 0 to 95, so each of the 40 colours is used at
    // least twice.
    makeBrush(40, [](int x, int y) { return (x + 12 * y) % 40; });
    // An RGB layer: nothing, the flag kept.
    KanvoxImage rgb;
    rgb.create(4, 4, 24);
    auto rgbLayer = layerOf(rgb);
    brushes->adapt = true;
    brushes->adaptBrushColorsToLayer(rgbLayer.get());
    EXPECT_TRUE(brushes->colorsToAdapt());

    // A table holds at most 256 colours. 200 + 40 = 240 fits, so the brush's colours are added to
    // the layer; 220 + 40 = 260 does not, so the brush is recoloured with the layer's colours
    // instead.
    struct Case {
        int layerColours;
        bool merged;
    } cases[] = {{200, true}, {220, false}};
    for (const Case &c : cases) {
        // The colours set below all have blue 3, which no brush colour has, as i * 53 + 7 is never
        // 3 modulo 256 for i under 40. No colour is shared, so a merge adds exactly 40.
        auto layer = layerOf(indexed(4, 4, c.layerColours, [](int, int) { return 0; }));
        // Distinct from every brush colour.
        for (int i = 0; i < c.layerColours; ++i)
            layer->imageBuf.setColor(i, qRgb(i, 255 - i / 2, 3));
        // Raises the flag again for the second case, since adapting in the first one cleared it.
        brushes->prepareBrushForLayer(layer->imageBuf.numColors(), layer->imageBuf.colorTable(), true);
        ASSERT_TRUE(brushes->colorsToAdapt()) << c.layerColours;
        const KanvoxImage before = brushes->currentBrushImage(false).clone();
        brushes->adaptBrushColorsToLayer(layer.get());
        EXPECT_FALSE(brushes->colorsToAdapt());
        const KanvoxImage after = brushes->currentBrushImage(false);
        if (c.merged) {
            EXPECT_EQ(layer->imageBuf.numColors(), 240);
            // The map sends each brush colour to its copy in the layer.
            for (int i = 0; i < 40; ++i)
                EXPECT_EQ(layer->imageBuf.color(brushes->sourceIndexMap()[i]) & 0xFFFFFFu,
                          before.color(i) & 0xFFFFFFu)
                    << i;
        } else {
            EXPECT_EQ(layer->imageBuf.numColors(), 220);
            // Every brush pixel now names a layer colour.
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x) {
                    const QRgb p = after.color(after.scanLine(y)[x]) & 0xFFFFFFu;
                    bool found = false;
                    for (int i = 0; i < 220 && !found; ++i)
                        found = (layer->imageBuf.color(i) & 0xFFFFFFu) == p;
                    ASSERT_TRUE(found) << x << "," << y;
                }
        }
    }
}

TEST_F(BrushLibrary, RewritesKeepEveryMaskBitOnABrushPixel)
{
    // A 12 x 8 brush whose outside (colour 3, transparent) is unique.
    makeBrush(4, [](int x, int y) { return (x < 5 && y < 3) ? 3 : (x + y) % 3; }, 3);
    QSignalSpy changed(brushes.get(), &KanvoxBrushList::currentBrushIsChanged);
    // Pixel (0, 0) lies in the transparent corner, so its colour is the fill. It is read from the
    // brush because the fill need not be the layer's colour 3.
    const KanvoxImage made = brushes->currentBrushImage(false);
    const QRgb fill = made.color(made.scanLine(0)[0]);
    auto check = [&](const char *what) {
        // Reads the file again, so the check covers what the rewrite stored and not just the copy
        // in memory.
        const KanvoxImage b = brushes->currentBrushImage(true);
        const QImage m = brushes->currentBrushMask();
        ASSERT_FALSE(b.isNull()) << what;
        ASSERT_FALSE(m.isNull()) << what;
        ASSERT_EQ(m.size(), QSize(b.width(), b.height())) << what;
        int outside = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                const bool isOutside = b.color(b.scanLine(y)[x]) == fill;
                ASSERT_EQ(m.pixelIndex(x, y) == 1, !isOutside) << what << " " << x << "," << y;
                outside += isOutside;
            }
        // The corner is 5 x 3 = 15 pixels. Mirroring, swapping and turning only move pixels, so a
        // different count means some were lost or doubled.
        EXPECT_EQ(outside, 15) << what;
        EXPECT_EQ(brushes->stampRect().size(), QSize(b.width(), b.height())) << what;
    };
    brushes->prepareBrushForLayer(0, nullptr, false);
    check("made");
    brushes->mirrorCurrentBrushX();
    check("mirrored x");
    brushes->mirrorCurrentBrushY();
    check("mirrored y");
    brushes->swapCurrentBrushHalves();
    check("halves");
    brushes->mirrorFlip(1);
    // A quarter turn swaps the sides, 12 x 8 to 8 x 12; the opposite turn below restores them.
    EXPECT_EQ(brushes->currentBrushImage(false).width(), 8);
    check("clockwise");
    brushes->mirrorFlip(2);
    EXPECT_EQ(brushes->currentBrushImage(false).width(), 12);
    check("counter-clockwise");
    // The turn's notice comes from the main loop.
    EXPECT_EQ(changed.count(), 0);
    pumpEvents();
    // One notice for each of the two turns; the mirrorings and the swap of halves add none.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(BrushLibrary, RemovingBrushesAndTheirMasks)
{
    const QString first = makeBrush(3, [](int, int) { return 1; });
    const QString second = makeBrush(3, [](int, int) { return 2; });
    ASSERT_EQ(brushes->brushCount(), 2);
    QSignalSpy has(brushes.get(), &KanvoxBrushList::hasBrushes);

    // Held elsewhere: nothing changes.
    std::thread([&] {
        // The read lock is taken on another thread and detached from it, so it outlives that
        // thread and the main thread does not count as its holder.
        brushes->iconLock().lockRead();
        brushes->iconLock().detachReadFromCurrentThread();
    }).join();
    // Must give up at once instead of waiting: the lock is released further down on this same
    // thread, so waiting would hang the test.
    brushes->removeBrush();
    EXPECT_EQ(brushes->brushCount(), 2);
    EXPECT_TRUE(QFileInfo::exists(first) && QFileInfo::exists(second));
    // The main thread has to take over the hold before it can release it.
    brushes->iconLock().attachReadToCurrentThread();
    brushes->iconLock().unlockRead();

    // Kept beforehand, since removal makes the other brush current.
    const QString current = brushes->currentBrushPath();
    brushes->removeBrush();
    EXPECT_FALSE(QFileInfo::exists(current));
    EXPECT_FALSE(QFileInfo::exists(KanvoxBrushList::maskPathFor(current)));
    EXPECT_EQ(brushes->brushCount(), 1);
    // The signal stays silent while a brush remains; it comes once, carrying false, when the last
    // one goes.
    EXPECT_EQ(has.count(), 0);
    EXPECT_FALSE(brushes->currentBrushImage(false).isNull());
    brushes->removeBrush();
    EXPECT_EQ(brushes->brushCount(), 0);
    ASSERT_EQ(has.count(), 1);
    EXPECT_FALSE(has[0][0].toBool());
    EXPECT_TRUE(QDir(brushes->folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(brushes->brushesAvailable());
}

} // namespace
