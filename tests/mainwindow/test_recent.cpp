// The recent-files menus of the window: their entries, labels and
// thumbnails from the history file and the icon cache, what choosing an
// entry opens, and the browse commands that offer the recent folders.
#include "AnsweringWindow.h"
#include "WindowTestUtil.h"

#include "browser/IconViewDlg.h"
#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/RecentFiles.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <kiconio_browse.h>
#include <zlib.h>

#include <sys/stat.h>

#include <memory>
#include <vector>

using namespace wintest;

namespace {

using WindowPtr = std::unique_ptr<AnsweringWindow, WindowDeleter>;

// WindowDeleter, not plain delete, ends the window's life when the pointer goes out of scope, so a
// test that stops early at a failed ASSERT still closes its window.
WindowPtr makeWindow()
{
    return WindowPtr(new AnsweringWindow);
}

// The returned array is a temporary in the calls below: a constData() taken from it is valid only
// until the end of that full statement, so store the array first if the pointer has to live
// longer.
QByteArray local(const QString& s)
{
    return s.toLocal8Bit();
}

// The 0 files the path in the saved block of the menus, above the separator. A failed ASSERT_TRUE
// in here leaves only this helper: the calling test is marked as failed but runs on.
void recordSaved(const QString& path)
{
    ASSERT_TRUE(saveRecentFile(local(path).constData(), 0, local(recentFilesFile()).constData(), 20));
}

// Differs from recordSaved only in the 1, which puts the path in the read block below the
// separator. Both write the same history file, so the order of calls across the two helpers is the
// order of the records.
void recordRead(const QString& path)
{
    ASSERT_TRUE(saveRecentFile(local(path).constData(), 1, local(recentFilesFile()).constData(), 20));
}

// The entries of a recent menu as the user sees them: labels, "-" for a
// separator.
QStringList entries(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QString("-") : a->text());
    return out;
}

// Opens both recent menus the way the menu bar does before showing one.
void showRecent(KanvoxApp* w)
{
    // Only the signal of the files menu is emitted, yet tests go on to read recentLayersMenu and
    // the recent lists, so this one signal has to rebuild both menus. Nothing becomes visible.
    emit w->menu("recentFilesMenu")->aboutToShow();
}

// Creates missing parents too and accepts a folder that is already there. Tests call it before
// they write images under the same name, such as "blocks/a.png".
QString folderOf(const QString& name)
{
    const QString dir = tempFolder() + "/" + name;
    QDir().mkpath(dir);
    return dir;
}

// A 16 x 16 colour-mapped PNG whose 256 pixels use all 256 colours.
QString writeFullPalettePng(const QString& path)
{
    // In an Indexed8 image setPixel takes an index and refuses one beyond the colour table, so the
    // table has to be set before the pixels. The index y * 16 + x runs from 0 to 15 * 16 + 15 =
    // 255, and the red part i keeps all 256 entries different.
    QImage image(16, 16, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; i++)
        table << qRgb(i, 255 - i, (i * 7) & 255);
    image.setColorTable(table);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            image.setPixel(x, y, uint(y * 16 + x));
    image.save(path, "PNG");
    return path;
}

// The width of 40 is what the vector test reads back after loading; it differs from the 30 of the
// document opened before, so the two cannot be mistaken for each other.
const char* const kSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20' viewBox='0 0 40 20'>"
                         "<rect x='0' y='0' width='40' height='20' fill='#00ff00'/></svg>";

// All tests share one history file, and an entry left by another test would shift the lists and
// the action numbers, so it is emptied both before and after each test. With the three settings at
// 0 a label is the bare file name, which the tests compare against; a test that needs other labels
// calls configure again.
struct Recent : ::testing::Test {
    void SetUp() override
    {
        configure({"#RECENT_FILE_WITH_PATH=0", "#SHOW_RECENT_FILES_DETAIL=0", "#SHOW_RECENT_FILES_DATE=0"});
        clearRecentFiles(local(recentFilesFile()).constData());
    }
    void TearDown() override
    {
        clearRecentFiles(local(recentFilesFile()).constData());
        configure({});
    }
};

// Packs raw rows as a zlib stream. The variable n goes in as the room available, the worst case
// from compressBound, and comes back as the length really used; without the final resize the
// stream would carry trailing zero bytes.
QByteArray deflated(const QByteArray& raw)
{
    uLongf n = compressBound(uLong(raw.size()));
    QByteArray out(int(n), '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.constData()),
             uLong(raw.size()));
    out.resize(int(n));
    return out;
}

} // namespace

TEST_F(Recent, SavedBlockSeparatorReadBlockAndNoDuplicates)
{
    const QString dir = folderOf("blocks");
    const QString a = writePng("blocks/a.png", 8, 8), b = writePng("blocks/b.png", 8, 8),
                  c = writePng("blocks/c.png", 8, 8);
    recordRead(a);
    recordRead(b);
    recordSaved(c);
    // b was saved and later opened again: listed once, in the saved block
    recordSaved(b);
    recordRead(b);
    auto w = makeWindow();
    showRecent(w.get());
    // Newest first within each block: c was saved before b, so b leads. The read block would hold
    // b and a, but b already stands in the saved block, which leaves a alone.
    const QStringList expected{"b.png", "c.png", "-", "a.png"};
    EXPECT_EQ(entries(w->menu("recentFilesMenu")), expected);
    EXPECT_EQ(entries(w->menu("recentLayersMenu")), expected);
    EXPECT_EQ(recentSavedPaths, QStringList({b, c}));
    EXPECT_EQ(recentReadPaths, QStringList{a});
    // Three files from one folder give a single folder entry.
    EXPECT_EQ(recentFolders, QStringList{dir});
    // The two menus carry separate actions of their own.
    EXPECT_NE(w->menu("recentFilesMenu")->actions().first(), w->menu("recentLayersMenu")->actions().first());

    // A second rebuild replaces the entries instead of adding to them.
    showRecent(w.get());
    EXPECT_EQ(entries(w->menu("recentFilesMenu")), expected);
}

TEST_F(Recent, NumRecentFilesBoundsEachBlockAndVanishedFilesGo)
{
    // The fixture has already configured the labels; they are repeated here along with the limit
    // of five per block.
    configure({"#NUM_RECENT_FILES=5", "#RECENT_FILE_WITH_PATH=0", "#SHOW_RECENT_FILES_DETAIL=0",
               "#SHOW_RECENT_FILES_DATE=0"});
    folderOf("many");
    QStringList saved, read;
    // Saved and read records alternate, so the expected lists also show that each block keeps its
    // own order and its own count.
    for (int i = 0; i < 7; i++) {
        saved << writePng(QString("many/s%1.png").arg(i), 4, 4);
        read << writePng(QString("many/r%1.png").arg(i), 4, 4);
        recordSaved(saved.last());
        recordRead(read.last());
    }
    // the newest read file is gone by the time the menu opens
    QFile::remove(read.last());
    auto w = makeWindow();
    showRecent(w.get());
    EXPECT_EQ(recentSavedPaths, QStringList({saved[6], saved[5], saved[4], saved[3], saved[2]}));
    // The removed r6 does not use up one of the five places: r5 to r1 fill the block, where r5 to
    // r2 alone would be only four.
    EXPECT_EQ(recentReadPaths, QStringList({read[5], read[4], read[3], read[2], read[1]}));
    // Five saved entries, the separator and five read ones make 11.
    EXPECT_EQ(w->menu("recentFilesMenu")->actions().size(), 11);
    EXPECT_FALSE(entries(w->menu("recentFilesMenu")).contains("r6.png"));
}

TEST_F(Recent, ReadEntriesAloneHaveNoSeparatorAndOpenTheirOwnPath)
{
    folderOf("readonly");
    const QStringList paths{writePng("readonly/one.png", 10, 10), writePng("readonly/two.png", 20, 12),
                            writePng("readonly/three.png", 30, 14)};
    // Recorded backwards, so that paths[0] is the newest and the menu shows the files in the order
    // of the list.
    for (int i = 2; i >= 0; i--)
        recordRead(paths[i]);
    auto w = makeWindow();
    showRecent(w.get());
    QMenu* files = w->menu("recentFilesMenu");
    EXPECT_EQ(entries(files), QStringList({"one.png", "two.png", "three.png"}));
    // Each image has a width of its own, so the width of the main layer tells which entry was
    // opened: 20 is two.png.
    files->actions().at(1)->trigger();
    KanvoxDoc* doc = w->document();
    ASSERT_EQ(doc->count, 1);
    EXPECT_EQ(doc->mainLayer->imageWidth(), 20);
    EXPECT_EQ(doc->mainLayer->imageHeight(), 12);
    // an open document is replaced only after the question
    w->allowClose = false;
    showRecent(w.get());
    // three.png was recorded first and is the oldest, so it stays at number 2 whether or not
    // opening two.png moved that one to the front. Had it been loaded, the width would read 30.
    files->actions().at(2)->trigger();
    EXPECT_EQ(w->questions, 1);
    EXPECT_EQ(doc->mainLayer->imageWidth(), 20);
}

TEST_F(Recent, LayerMenuLoadsTheChosenEntryAsALayerAndNeverTheSeparator)
{
    folderOf("layers");
    const QString saved = writePng("layers/saved.png", 12, 6), read = writePng("layers/read.png", 14, 9);
    recordSaved(saved);
    recordRead(read);
    auto w = makeWindow();
    // Adding layers needs a document underneath. The check of the entries below also requires that
    // loading base.png this way puts no entry of its own into the menu.
    w->loadDocSlot(writePng("layers/base.png", 100, 80), true);
    showRecent(w.get());
    QMenu* layers = w->menu("recentLayersMenu");
    ASSERT_EQ(entries(layers), QStringList({"saved.png", "-", "read.png"}));
    KanvoxDoc* doc = w->document();
    // Number 1 is the separator. Triggering it by hand must leave the layer count at 1, as its
    // place in the action list does not map to a path.
    layers->actions().at(1)->trigger();
    EXPECT_EQ(doc->count, 1) << "the separator is no entry";
    // With the separator in between, number 2 is the first read entry. The new layer lands behind
    // the main layer at index 0, and its width of 14 identifies read.png.
    layers->actions().at(2)->trigger();
    ASSERT_EQ(doc->count, 2);
    EXPECT_EQ(doc->layers[1]->imageWidth(), 14);
    layers->actions().at(0)->trigger();
    ASSERT_EQ(doc->count, 3);
    EXPECT_EQ(doc->layers[2]->imageWidth(), 12);
    // A layer is added to the document and replaces nothing, so no question is asked and the base
    // keeps its width of 100.
    EXPECT_EQ(w->questions, 0);
    EXPECT_EQ(doc->mainLayer->imageWidth(), 100);
}

TEST_F(Recent, LabelsFollowThePathDetailAndDateSettings)
{
    const QString dir = folderOf("labels");
    const QString pal = writeFullPalettePng(dir + "/pal.png");
    const QString rgb = writePng("labels/rgb.png", 9, 7);
    recordRead(pal);
    recordRead(rgb);
    // The time comes from the file itself, so the expected dates hold whenever the test runs.
    struct stat st;
    ASSERT_EQ(::stat(local(pal).constData(), &st), 0);
    // The window is made before the settings change. Each showRecent below therefore has to take
    // up the current settings, not those from the time the window was built.
    auto w = makeWindow();

    configure({"#RECENT_FILE_WITH_PATH=1", "#SHOW_RECENT_FILES_DETAIL=0", "#SHOW_RECENT_FILES_DATE=0"});
    showRecent(w.get());
    // rgb was recorded last and is number 0, pal is number 1; the checks below use the same
    // numbers.
    EXPECT_EQ(recentReadLabels, QStringList({QDir::toNativeSeparators(rgb), QDir::toNativeSeparators(pal)}));

    configure({"#RECENT_FILE_WITH_PATH=0", "#SHOW_RECENT_FILES_DETAIL=1", "#SHOW_RECENT_FILES_DATE=0"});
    showRecent(w.get());
    ASSERT_EQ(recentReadLabels.size(), 2);
    const QString palLabel = recentReadLabels[1];
    // all 256 colours in use: the count reads 256
    EXPECT_TRUE(palLabel.startsWith("pal.png\n")) << palLabel.toStdString();
    // Only the start and the end of the label are compared; what stands between the line break and
    // the bracket is left open.
    EXPECT_TRUE(palLabel.endsWith(" (16x16 256 M610 )")) << palLabel.toStdString();
    EXPECT_TRUE(recentReadLabels[0].startsWith("rgb.png\n")) << recentReadLabels[0].toStdString();
    EXPECT_TRUE(recentReadLabels[0].endsWith(" (9x7)")) << recentReadLabels[0].toStdString();

    configure({"#RECENT_FILE_WITH_PATH=0", "#SHOW_RECENT_FILES_DETAIL=1", "#SHOW_RECENT_FILES_DATE=1"});
    showRecent(w.get());
    // With both settings on, the date follows the closing bracket after a single space.
    EXPECT_TRUE(recentReadLabels[1].endsWith(" (16x16 256 M610 ) " + formatDateTime(st.st_mtime)))
        << recentReadLabels[1].toStdString();

    configure({"#RECENT_FILE_WITH_PATH=0", "#SHOW_RECENT_FILES_DETAIL=0", "#SHOW_RECENT_FILES_DATE=1"});
    showRecent(w.get());
    // Without the detail the date alone makes up the second line.
    EXPECT_EQ(recentReadLabels[1], "pal.png\n" + formatDateTime(st.st_mtime));
}

TEST_F(Recent, EntriesCarryThumbnailsOfTheirImages)
{
    folderOf("thumbs");
    const QString small = writePng("thumbs/small.png", 6, 5, 0xff20c040);
    // larger than an icon: the cache's reduced icon
    const QString large = writePng("thumbs/large.png", 400, 300, 0xffc02040);
    const QString broken = tempFolder() + "/thumbs/broken.png";
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image at all");
    }
    // Recorded from the oldest to the newest, which gives small number 0, large number 1 and
    // broken number 2.
    recordRead(broken);
    recordRead(large);
    recordRead(small);
    auto w = makeWindow();
    for (int round = 0; round < 2; round++) { // the second from the warm cache
        SCOPED_TRACE(round);
        showRecent(w.get());
        ASSERT_EQ(recentReadIcons.size(), 3);
        ASSERT_TRUE(recentReadIcons[0]);
        // An image smaller than an icon keeps its own size and its exact colour, while the large
        // one below is compared with some tolerance.
        EXPECT_EQ(recentReadIcons[0]->size(), QSize(6, 5));
        EXPECT_EQ(recentReadIcons[0]->pixel(3, 2), 0xff20c040u);
        ASSERT_TRUE(recentReadIcons[1]);
        // The size of the reduced icon is not laid down here, so its middle is looked up from its
        // own width and height, and each colour part may be off by up to 8.
        const QImage& icon = *recentReadIcons[1];
        EXPECT_GE(icon.width(), 1);
        const QRgb centre = icon.pixel(icon.width() / 2, icon.height() / 2);
        EXPECT_NEAR(qRed(centre), 0xc0, 8);
        EXPECT_NEAR(qGreen(centre), 0x20, 8);
        // The list still has three items: a file without a thumbnail keeps an empty place, so that
        // icons and entries stay in step.
        EXPECT_FALSE(recentReadIcons[2]) << "no thumbnail for a file that is no image";
        QMenu* files = w->menu("recentFilesMenu");
        EXPECT_FALSE(files->actions().at(0)->icon().isNull());
        EXPECT_TRUE(files->actions().at(2)->icon().isNull());
    }
    // the same file with other pixels: a thumbnail of the new ones
    writePng("thumbs/small.png", 6, 5, 0xff4020c0);
    // Path and dimensions are the same as before and the cache is warm from the two rounds, so an
    // icon taken from the cache unchecked would still show the old colour.
    showRecent(w.get());
    ASSERT_TRUE(recentReadIcons[0]);
    EXPECT_EQ(recentReadIcons[0]->pixel(3, 2), 0xff4020c0u);
}

TEST(RecentThumbnail, EachIconTypeDecodes)
{
    // 2 x 2 icons: pixel (0,0), (1,0), (0,1), (1,1)
    const unsigned char cmap[] = {10, 20, 30, 200, 100, 50};
    // The length of the rows follows the type: type 0 packs a row of two pixels into one byte,
    // highest bit first, with a set bit as black, so 0x80 reads black, white. Types 1 and 3 to 6
    // take one byte a pixel, type 2 three and type 7 four with alpha last. Types 4 and 6 give
    // transparent pixels whatever the bytes are.
    struct Case {
        int type;
        // The cases pass explicit lengths because the data holds zero bytes: as a plain C string,
        // "\x00\x01\x02\x01" would end before its first byte.
        QByteArray rows;
        std::vector<QRgb> expected;
    } cases[] = {
        {0, QByteArray("\x80\x40", 2), {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(0, 0, 0)}},
        // index 2 is beyond the two colours of the map: black
        {1, QByteArray("\x00\x01\x02\x01", 4), {qRgb(10, 20, 30), qRgb(200, 100, 50), qRgb(0, 0, 0), qRgb(200, 100, 50)}},
        {2, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12),
         {qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), qRgb(10, 11, 12)}},
        {3, QByteArray("\x00\x40\x80\xff", 4), {qRgb(0, 0, 0), qRgb(64, 64, 64), qRgb(128, 128, 128), qRgb(255, 255, 255)}},
        {4, QByteArray("\x11\x22\x33\x44", 4), {0, 0, 0, 0}},
        {5, QByteArray("\x10\x20\x30\x40", 4), {qRgb(16, 16, 16), qRgb(32, 32, 32), qRgb(48, 48, 48), qRgb(64, 64, 64)}},
        {6, QByteArray("\x11\x22\x33\x44", 4), {0, 0, 0, 0}},
        {7, QByteArray("\x01\x02\x03\xff\x04\x05\x06\x80\x07\x08\x09\x00\x0a\x0b\x0c\x40", 16),
         {qRgba(1, 2, 3, 255), qRgba(4, 5, 6, 128), qRgba(7, 8, 9, 0), qRgba(10, 11, 12, 64)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const QByteArray packed = deflated(c.rows);
        const QImage image = recentfiles::iconThumbnail(c.type, 2, 2, reinterpret_cast<const uchar*>(packed.constData()),
                                                        packed.size(), cmap, 2);
        ASSERT_EQ(image.size(), QSize(2, 2));
        // The format matters for the comparison: pixel() on an RGB32 image reports alpha 255
        // throughout, which would hide the alpha values of 128, 64 and 0.
        ASSERT_EQ(image.format(), QImage::Format_ARGB32);
        const QRgb got[] = {image.pixel(0, 0), image.pixel(1, 0), image.pixel(0, 1), image.pixel(1, 1)};
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(got[i], c.expected[size_t(i)]) << "pixel " << i;
    }
    // A colour count of 0 stands for a full map; no map at all is black.
    unsigned char full[768] = {};
    // Entry 255 occupies bytes 765 to 767, so this makes the last colour pure red. Taken
    // literally, a count of 0 would leave index 255 beyond the map and give black.
    full[3 * 255] = 255;
    const QByteArray last = deflated(QByteArray(1, '\xff'));
    const auto* lastData = reinterpret_cast<const uchar*>(last.constData());
    EXPECT_EQ(recentfiles::iconThumbnail(1, 1, 1, lastData, last.size(), full, 0).pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(recentfiles::iconThumbnail(1, 1, 1, lastData, last.size(), nullptr, 0).pixel(0, 0), qRgb(0, 0, 0));
}

TEST(RecentThumbnail, DamagedRecordsGiveNone)
{
    const QByteArray whole = deflated(QByteArray(3 * 4 * 3, '\x7f')); // 4 x 3 RGB
    const auto* data = reinterpret_cast<const uchar*>(whole.constData());
    // The undamaged record must decode, or the empty results below would prove nothing about the
    // damage.
    ASSERT_FALSE(recentfiles::iconThumbnail(2, 4, 3, data, whole.size(), nullptr, 0).isNull());
    const QByteArray shortRows = deflated(QByteArray(3 * 4 * 3 - 1, '\x7f'));
    const QByteArray longRows = deflated(QByteArray(3 * 4 * 3 + 1, '\x7f'));
    // Type 2 at 4 x 3 needs exactly 36 bytes; the short and long rows inflate to 35 and 37. The
    // cut-off stream loses three bytes of the four-byte checksum that ends zlib data, so it fails
    // even though the pixels come before it. Type 7 would need 48 bytes where 36 arrive.
    struct Case {
        const char* what;
        int type, width, height;
        QByteArray packed;
    } cases[] = {
        {"inflates one byte short", 2, 4, 3, shortRows},
        {"inflates one byte long", 2, 4, 3, longRows},
        {"cut off", 2, 4, 3, whole.left(whole.size() - 3)},
        {"not zlib", 2, 4, 3, QByteArray(20, '\x55')},
        {"no pixels", 2, 4, 3, QByteArray()},
        {"zero width", 2, 0, 3, whole},
        {"zero height", 2, 4, 0, whole},
        // as 4 x 3 RGBA the same data is a third short
        {"rows of another type", 7, 4, 3, whole},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(recentfiles::iconThumbnail(c.type, c.width, c.height,
                                               reinterpret_cast<const uchar*>(c.packed.constData()), c.packed.size(),
                                               nullptr, 0)
                        .isNull())
            << c.what;
}

TEST_F(Recent, AVectorFileFromTheMenuAsksBeforeItReplacesTheDocument)
{
    folderOf("vector");
    const QString svg = tempFolder() + "/vector/drawing.svg";
    {
        QFile f(svg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kSvg);
    }
    recordRead(svg);
    auto w = makeWindow();
    w->loadDocSlot(writePng("vector/open.png", 30, 30), true);
    KanvoxDoc* doc = w->document();
    QMenu* files = w->menu("recentFilesMenu");
    showRecent(w.get());
    ASSERT_EQ(entries(files), QStringList{"drawing.svg"});

    w->allowClose = false;
    {
        // No dialog is expected here. Should one appear, it is rejected, so that the test fails on
        // the recorded title and does not hang in a modal loop.
        ModalAnswerer answerer([](QWidget* d) { qobject_cast<QDialog*>(d)->reject(); });
        files->actions().at(0)->trigger();
        EXPECT_TRUE(answerer.titles.isEmpty()) << "refused: no size dialog";
    }
    EXPECT_EQ(w->questions, 1);
    EXPECT_EQ(doc->mainLayer->imageWidth(), 30);

    w->allowClose = true;
    {
        // The button is found by its object name, so renaming it in the dialog breaks this test.
        ModalAnswerer answerer([](QWidget* d) { d->findChild<QAbstractButton*>("pushButtonOK")->click(); });
        files->actions().at(0)->trigger();
        EXPECT_EQ(answerer.titles.size(), 1);
    }
    // The refused and the accepted attempt each asked once. The menu was not rebuilt in between,
    // so the same action serves both.
    EXPECT_EQ(w->questions, 2);
    ASSERT_TRUE(doc->mainLayer);
    EXPECT_EQ(doc->mainLayer->imageWidth(), 40);
}

TEST_F(Recent, LayerBrowseOpensLayerModeAtTheLastFolderWithTheRecentFolders)
{
    const QString one = folderOf("browse/one"), two = folderOf("browse/two");
    recordRead(writePng("browse/one/a.png", 4, 4));
    recordSaved(writePng("browse/two/b.png", 4, 4));
    auto w = makeWindow();
    IconViewDlg* browser = w->imageBrowser();
    // The spy has to exist before the browser opens, or a signal sent early would be missed and
    // the wait below would run into its limit.
    QSignalSpy finished(browser, &IconViewDlg::setImagePathSig);
    w->setImagePath(one);
    w->slotLayerBrowse();
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(browser->currentBrowseMode(), int(BrowseLayer));
    // The folder was set without a trailing slash; the browser reports it with one.
    EXPECT_EQ(browser->currentFolder(), one + "/");
    QStringList offered;
    for (int i = 0; i < browser->comboBoxPath->count(); i++)
        offered << browser->comboBoxPath->itemText(i);
    // The box may offer other paths as well, so only the presence of the two folders is checked.
    EXPECT_TRUE(offered.contains(one)) << offered.join(",").toStdString();
    EXPECT_TRUE(offered.contains(two)) << offered.join(",").toStdString();
    // The folder of the saved file comes first; that file is also the newer one.
    EXPECT_EQ(recentFolders, QStringList({two, one}));
    // Both conditions count: the signal has arrived and no load is running any more, so the
    // browser is not closed in the middle of loading the folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0 && !browser->isLoadRunning(); }, 20000));
    browser->close();
    settle();
}
