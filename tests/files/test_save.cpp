// Saving: the writer a path names, the caller's image, the write lock,
// state files on a worker, many threads at once, failures.
#include "core/ConfigFile.h"
#include "core/WorkerThread.h"
#include "files/FileSuffix.h"
#include "files/ImageFiles.h"
#include "files/ImageWriteLock.h"
#include "files/KanvoxImageIO.h"
#include "images.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <climits>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

// Saves pictures through KanvoxImageIO, saveImageFile() and saveStateToFile(), then judges the
// files by their first bytes or by loading them back and comparing pixels. Beyond the file
// contents, the tests pin down what a save may do to the caller's image, which is at most to name
// it, and what a failed save leaves behind. The later tests cover the write lock, a worker thread
// that saves in the background, and eight threads sharing one KanvoxImageIO; there, results are
// read only after the writing threads have finished or the worker has drained.
std::string signatureOf(const std::string &path)
{
    // Each test checks the size before it indexes, so short files are harmless. An empty result
    // gives "none", which the tests use to show that nothing was written.
    const std::vector<unsigned char> b = testsupport::readFile(path);
    if (b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return "PNG";
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return "JPEG";
    if (b.size() >= 3 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return "GIF";
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return "BMP";
    // TIFF starts with II for little-endian files and MM for big-endian ones.
    if (b.size() >= 2 && ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) return "TIFF";
    // WebP is a RIFF container: four bytes of tag and four of length come first, so its own name
    // starts at byte 8.
    if (b.size() >= 12 && b[8] == 'W' && b[9] == 'E' && b[10] == 'B' && b[11] == 'P') return "WebP";
    return b.empty() ? "none" : "other";
}

TEST(ImageSave, SuffixChoosesTheWriter)
{
    testsupport::TempDir dir;
    // The folder has a dot in its name so that "a.b/design" shows the suffix is taken from the
    // file name alone.
    ASSERT_EQ(mkdir(dir.file("a.b").c_str(), 0700), 0);
    // Case is ignored, only the last suffix counts, and a missing or unknown one such as "bak"
    // falls back to PNG.
    const struct {
        const char *name, *writer;
    } cases[] = {
        {"x.JPG", "JPEG"}, {"x.jpeg", "JPEG"}, {"x.jpeg.bak", "PNG"}, {"noSuffix", "PNG"}, {"a.b/design", "PNG"},
        {"x.Gif", "GIF"},  {"x.bmp", "BMP"},   {"x.tiff", "TIFF"},    {"x.tif", "TIFF"},  {"x.webp", "WebP"},
    };
    KanvoxImageIO io;
    const KanvoxImage image = makeImage(Kind::Mapped16);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(io.saveImage(dir.file(c.name).c_str(), image));
        EXPECT_EQ(signatureOf(dir.file(c.name)), c.writer);
    }
    char name[16];
    uint8_t type = 0;
    EXPECT_FALSE(io.writerForSuffix("", name, &type, RGBA));
    // Greyscale goes to the writers colour-mapped; RGBA keeps its alpha in WebP.
    ASSERT_TRUE(io.writerForSuffix("g.png", name, &type, GREYSCALE));
    EXPECT_EQ(type, CMAP);
    // writerImageType() reports on the writer chosen by the latest writerForSuffix() call, so each
    // check has to follow its own call.
    EXPECT_EQ(io.writerImageType(), PRINT_TYPE_MAPPED);
    ASSERT_TRUE(io.writerForSuffix("w.webp", name, &type, RGBA));
    EXPECT_STREQ(name, "WebP");
    EXPECT_EQ(io.writerImageType(), PRINT_TYPE_RGBA);
    // WebP takes no colour map, so a CMAP picture is announced as TRUE_COL and printed as RGB.
    ASSERT_TRUE(io.writerForSuffix("w.webp", name, &type, CMAP));
    EXPECT_EQ(type, TRUE_COL);
    EXPECT_EQ(io.writerImageType(), PRINT_TYPE_RGB);
}

// Writers without alpha get an RGBA picture laid over white: a colour
// hidden under a transparent pixel never shows, half cover is blended.
TEST(ImageSave, RgbaIntoWritersWithoutAlphaIsLaidOverWhite)
{
    testsupport::TempDir dir;
    // Three 8 x 8 blocks (JPEG blocks stay flat): transparent red, half
    // covering black, opaque blue.
    KanvoxImage image;
    ASSERT_TRUE(image.create(24, 8, 32));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 24; x++)
            image.setPixel(x, y, x < 8 ? 0x00C80000u : x < 16 ? 0x80000000u : 0xFF0000FFu);
    // Half cover is alpha 128 with black, which over white leaves 255 - 128 = 127. The red under
    // alpha 0 must vanish entirely.
    const QRgb want[3] = {qRgb(255, 255, 255), qRgb(127, 127, 127), qRgb(0, 0, 255)};
    // Three flat colours fit a GIF palette, so only JPEG needs a tolerance.
    const struct {
        const char *name;
        int tolerance;
    } cases[] = {{"a.bmp", 0}, {"a.gif", 0}, {"a.jpg", 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(dir.file(c.name));
        // saveImageFile() names the image it is given, so it gets a copy.
        KanvoxImage copy = image;
        ASSERT_TRUE(saveImageFile(copy, path));
        EXPECT_EQ(image.type(), RGBA); // the caller's picture keeps its alpha
        KanvoxImage back;
        ASSERT_TRUE(loadImageFile(back, path, false));
        ASSERT_EQ(back.width(), 24);
        for (int block = 0; block < 3; block++) {
            // Samples the middle of each block, x 4, 12 and 20 in row 4, well away from the edges
            // where colours meet.
            const QRgb got = colourAt(back, 8 * block + 4, 4);
            EXPECT_NEAR(qRed(got), qRed(want[block]), c.tolerance) << "block " << block;
            EXPECT_NEAR(qGreen(got), qGreen(want[block]), c.tolerance) << "block " << block;
            EXPECT_NEAR(qBlue(got), qBlue(want[block]), c.tolerance) << "block " << block;
        }
    }
}

TEST(ImageSave, SuffixHelpersLookAtTheFileNameOnly)
{
    EXPECT_EQ(suffixOf("a.b/design"), QString());
    EXPECT_EQ(suffixOf("dir/x.TIF"), QString("tif"));
    // "scan.001" has a dot but no known image suffix, so ".png" is added after it, while a known
    // suffix keeps its capitals. The last row returns true with the path unchanged, so callers
    // can't take true to mean that the path differs.
    const struct {
        const char *in, *out;
        bool appended;
    } ensure[] = {
        {"design", "design.png", true},
        {"design.TIFF", "design.TIFF", false},
        {"a.b/design", "a.b/design.png", true},
        {"scan.001", "scan.001.png", true},
        {"/home/u/brush/kanvox/b1", "/home/u/brush/kanvox/b1", true},
    };
    for (const auto &c : ensure) {
        QString p = c.in;
        EXPECT_EQ(ensureImageSuffix(p), c.appended) << c.in;
        EXPECT_EQ(p, QString(c.out));
    }
    // Only the last suffix is replaced, and a name without one is left alone, even in a folder
    // whose name has a dot.
    const struct {
        const char *in, *out;
    } replace[] = {{"a.b.jpg", "a.b.png"}, {"a.b/design", "a.b/design"}, {"plain", "plain"}, {"d/x.gif", "d/x.png"}};
    for (const auto &c : replace) {
        QString p = c.in;
        replaceSuffix(p, "png");
        EXPECT_EQ(p, QString(c.out)) << c.in;
    }
}

TEST(ImageSave, SavingNamesTheImageAndReplacesTheFile)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("design.png"));
    KanvoxImage first = makeImage(Kind::Rgb);
    ASSERT_TRUE(saveImageFile(first, path));
    EXPECT_EQ(first.name(), path);
    // A different kind of picture goes to the same path, so the reload can match only if the first
    // file's contents are gone.
    KanvoxImage second = makeImage(Kind::Mapped2);
    ASSERT_TRUE(saveImageFile(second, path));
    KanvoxImage back;
    ASSERT_TRUE(loadImageFile(back, path, false));
    EXPECT_EQ(firstDifference(back, second, false), "");

    // A folder that is a file: nothing written, the name stays.
    testsupport::writeFile(dir.file("plain"), std::string("x"));
    // The path runs through a regular file, so it can't be opened. The name is set only after a
    // successful write, and so "kept" must survive.
    KanvoxImage third = makeImage(Kind::Rgb);
    third.setName("kept");
    EXPECT_FALSE(saveImageFile(third, QString::fromStdString(dir.file("plain/inner.png"))));
    EXPECT_EQ(third.name(), QString("kept"));
    KanvoxImage empty;
    EXPECT_FALSE(saveImageFile(empty, QString::fromStdString(dir.file("empty.png"))));
    EXPECT_EQ(signatureOf(dir.file("empty.png")), "none");
}

TEST(ImageSave, WrittenFilesFollowTheUmask)
{
    setConfigDefaults();
    // The expected mode depends on this setting, so the test stops here if the defaults do not
    // turn it on.
    ASSERT_TRUE(getFixWritePermissions());
    testsupport::TempDir dir;
    // With umask 027 a file asked for as 0666 ends up as 0640.
    const mode_t old = umask(027);
    KanvoxImageIO io;
    const bool ok = io.saveImage(dir.file("m.png").c_str(), makeImage(Kind::Rgb));
    // The umask belongs to the whole process, so it is restored before any assertion can leave the
    // test early.
    umask(old);
    ASSERT_TRUE(ok);
    struct stat st;
    ASSERT_EQ(stat(dir.file("m.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A write started while this thread holds the lock gives up instead of
// waiting for itself; other threads wait for it.
TEST(ImageSave, WriteLockIsNotTakenTwiceOnOneThread)
{
    testsupport::TempDir dir;
    KanvoxImageIO io;
    const KanvoxImage image = makeImage(Kind::Rgb);
    // Declared outside the block so that it can be joined after the guard is gone. Joining inside
    // would hang: the thread waits for the lock this thread holds, and this thread would wait for
    // the thread.
    std::thread other;
    {
        ImageWriteGuard printing;
        ASSERT_TRUE(printing.owns());
        EXPECT_TRUE(imageWriteHeldByThisThread());
        // The nested save reports failure and creates no file; it does not block.
        EXPECT_FALSE(io.saveImage(dir.file("nested.png").c_str(), image));
        EXPECT_EQ(signatureOf(dir.file("nested.png")), "none");
        other = std::thread([&] { EXPECT_TRUE(io.saveImage(dir.file("other.png").c_str(), image)); });
    }
    other.join();
    EXPECT_FALSE(imageWriteHeldByThisThread());
    EXPECT_EQ(signatureOf(dir.file("other.png")), "PNG");
    // The refused attempt must not leave the lock in a state that stops later saves on this
    // thread.
    EXPECT_TRUE(io.saveImage(dir.file("after.png").c_str(), image));
}

TEST(ImageSave, StateFilesOnAWorker)
{
    testsupport::TempDir dir;
    auto *worker = new WorkerThread();
    KanvoxImage image = makeImage(Kind::Mapped16);
    const KanvoxImage saved = image.clone();
    const QString name = QString::fromStdString(dir.file("layer0"));
    ASSERT_TRUE(saveStateToFile(image, name, worker));
    // The worker writes a copy: changing the image at once changes nothing.
    image.fill(3);
    testsupport::writeFile(dir.file("plain"), std::string("x"));
    // With a worker, true means only that the save was queued. This path can't be written, yet the
    // call still succeeds.
    EXPECT_TRUE(saveStateToFile(image, QString::fromStdString(dir.file("plain/layer1")), worker));
    // Stopping the worker also finishes the saves queued on it, so the file can be read
    // afterwards.
    ASSERT_TRUE(WorkerThread::quitAndWait(worker, ULONG_MAX));
    delete worker;
    KanvoxImage back;
    ASSERT_TRUE(loadStateFromFile(back, name));
    EXPECT_EQ(firstDifference(back, saved, false), "");
    EXPECT_EQ(back.numColors(), 16);
    // Without a worker the save runs now.
    ASSERT_TRUE(saveStateToFile(image, name, nullptr));
    ASSERT_TRUE(loadStateFromFile(back, name));
    EXPECT_EQ(back.pixel(0, 0), image.pixel(0, 0));
    EXPECT_EQ(back.numColors(), 1);
}

// A grey picture opens colour-mapped with its colour table compacted to the
// levels it uses, while its RGB colour map still holds the whole grey ramp.
// Writing it, at once or on a worker, leaves that record as it was (a save
// only names it after the file) and writes the colours of its table.
TEST(ImageSave, WritersLeaveTheRecordAsItWas)
{
    testsupport::TempDir dir;
    QImage grey(12, 8, QImage::Format_Grayscale8);
    // Gives diagonal stripes of three levels, 20, 120 and 220, which is why the loaded table must
    // have exactly 3 colours.
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar(20 + 100 * ((x + y) % 3));
    const QString source = QString::fromStdString(dir.file("grey.png"));
    ASSERT_TRUE(grey.save(source, "PNG"));
    KanvoxImage image;
    ASSERT_TRUE(loadImageFile(image, source, false));
    ASSERT_EQ(image.type(), CMAP);
    ASSERT_EQ(image.numColors(), 3);
    // Guards the premise of the test. The map holds 3 bytes per colour, so index 3 is the red of
    // entry 1: that is 1 in a full grey ramp, but one of the three levels in the table. If the two
    // agreed, a writer that rebuilt the map from the table would go unnoticed.
    ASSERT_NE(image.data()->rgbColorMap[3], qRed(image.color(1))) << "the map matches the table: no fault to show";
    const KanvoxImage before = image.clone();

    WorkerThread worker;
    // Queues a task behind the save and waits for it. The worker runs its tasks in order, so the
    // save is done once this one has run, and the worker stays usable.
    auto drained = [&worker] {
        std::promise<void> done;
        worker.scheduleTask([&] { done.set_value(); });
        done.get_future().wait();
        return true;
    };
    const QString base = QString::fromStdString(dir.file("written"));
    // All three entries write the same file: saveStateToFile() gets the path without a suffix and
    // adds ".png" itself. Only saveImageFile() may rename the image.
    const struct {
        const char *name;
        std::function<bool()> write;
        bool named;
    } writers[] = {
        {"saveImageFile", [&] { return saveImageFile(image, base + ".png"); }, true},
        {"state file at once", [&] { return saveStateToFile(image, base, nullptr); }, false},
        {"state file on a worker", [&] { return saveStateToFile(image, base, &worker) && drained(); }, false},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.name);
        // Without this, a writer that wrote nothing could pass on the file left by the previous
        // one.
        QFile::remove(base + ".png");
        image.setName(source);
        ASSERT_TRUE(w.write());
        // Works on a clone so that the name can be put back to the source's; the rename a save is
        // allowed then can't count as a change.
        KanvoxImage now = image.clone();
        EXPECT_EQ(now.name(), w.named ? base + ".png" : source);
        now.setName(source);
        EXPECT_TRUE(now == before);
        // Compares the whole map byte by byte, 256 entries of 3 bytes, including those the
        // compacted table no longer uses.
        EXPECT_EQ(std::memcmp(now.data()->rgbColorMap, before.data()->rgbColorMap, 768), 0);
        KanvoxImage back;
        ASSERT_TRUE(loadImageFile(back, base + ".png", false));
        EXPECT_EQ(firstDifference(back, before, false), "");
    }
    ASSERT_TRUE(WorkerThread::quitAndWait(&worker, ULONG_MAX));
}

TEST(ImageSave, EightThreadsSaveAtOnce)
{
    testsupport::TempDir dir;
    KanvoxImageIO io;
    // Entry t of both arrays belongs to thread t. Each pair is lossless, so the files can be
    // compared exactly at the end.
    const Kind kinds[8] = {Kind::Bilevel, Kind::Mapped2, Kind::Mapped16, Kind::Mapped256,
                           Kind::Grey,    Kind::Rgb,     Kind::Rgba,     Kind::Rgb};
    const char *suffixes[8] = {"png", "tif", "gif", "bmp", "png", "tif", "png", "bmp"};
    std::vector<KanvoxImage> images;
    for (Kind k : kinds)
        images.push_back(makeImage(k));
    const int rounds = 3;
    // Each thread writes only its own element, so no lock is needed. This would not hold for a
    // std::vector<bool>, which packs several elements into one byte.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int r = 0; r < rounds; r++) {
                // Thread and round are both in the name, so the 24 saves go to 24 different files
                // and none can hide the loss of another.
                const std::string p = dir.file("t" + std::to_string(t) + "-" + std::to_string(r) + "." + suffixes[t]);
                if (!io.saveImage(p.c_str(), images[size_t(t)]))
                    failures[size_t(t)]++;
            }
        });
    // All threads must have ended before the counters and files are read.
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < 8; t++) {
        EXPECT_EQ(failures[size_t(t)], 0) << t;
        for (int r = 0; r < rounds; r++) {
            SCOPED_TRACE("thread " + std::to_string(t) + " round " + std::to_string(r));
            const std::string p = dir.file("t" + std::to_string(t) + "-" + std::to_string(r) + "." + suffixes[t]);
            // Loading stays on one thread because each load replaces the current image of the
            // shared KanvoxImageIO.
            ASSERT_TRUE(io.loadImage(p.c_str(), false));
            EXPECT_EQ(firstDifference(io.currentImage(), images[size_t(t)], kinds[t] == Kind::Rgba), "");
        }
    }
}

} // namespace
