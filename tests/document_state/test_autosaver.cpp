// Autosave: snapshots per session on a hand-driven clock, pruning, clean-up
// of old sessions, and snapshots that survive a killed process.
#include "document/AutoSaver.h"
#include "document/KanvoxDoc.h"

#include "core/WorkerThread.h"
#include "StateTestUtil.h"
#include "file_size_limit.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include "kplatform.h"

#include <QDirIterator>

#include <algorithm>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What this process flushed to disk while a SyncLog lives: the path of
// each descriptor at the moment of its flush.
std::mutex syncMutex;
std::vector<std::string> *syncLog = nullptr;

class SyncLog {
public:
    SyncLog()
    {
        std::lock_guard<std::mutex> lock(syncMutex);
        syncLog = &paths;
    }
    ~SyncLog() { take(); }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(syncMutex);
        syncLog = nullptr;
        return paths;
    }

private:
    std::vector<std::string> paths;
};

} // namespace

// Stands in for the C library's, for every caller in this program.
extern "C" int fsync(int fd)
{
    {
        std::lock_guard<std::mutex> lock(syncMutex);
        if (syncLog) {
            char path[4096];
            const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
            syncLog->push_back(n > 0 ? std::string(path, size_t(n)) : std::string());
        }
    }
    return int(::syscall(SYS_fsync, fd));
}

namespace {

class ManualClock : public AutoSaveClock {
public:
    explicit ManualClock(QDateTime start) : now(start) {}
    QDateTime currentUtc() override { return now; }
    void startTimer(int ms, std::function<void()> fn) override
    {
        interval = ms;
        tick = std::move(fn);
    }
    void stopTimer() override { tick = nullptr; }

    QDateTime now;
    int interval = -1;
    std::function<void()> tick;
};

class Window : public AutoSaveWindow {
public:
    bool isShutdownStarted() const override { return shutdown; }
    KanvoxDoc *autosaveDocument() override { return doc; }
    QString autosaveFileName() const override { return fileName; }
    void autosaveRefused(const QString &folder) override { refused << folder; }
    QStringList refused;
    bool shutdown = false;
    KanvoxDoc *doc = nullptr;
    QString fileName = QStringLiteral("/designs/rose garden.png");
};

void drain(WorkerThread *worker)
{
    std::promise<void> done;
    worker->scheduleTask([&] { done.set_value(); });
    done.get_future().wait();
}

QStringList snapshotsIn(const QDir &session)
{
    QStringList out;
    for (const QString &n : session.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        out << n;
    return out;
}

// Standard error of the process goes into a pipe (not subject to a file
// size limit) until take.
class StderrPipe {
public:
    StderrPipe()
    {
        fflush(stderr);
        if (pipe(fds) != 0)
            return;
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        saved = dup(2);
        dup2(fds[1], 2);
    }
    ~StderrPipe() { take(); }
    std::string take()
    {
        if (saved < 0)
            return text;
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
        close(fds[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            text.append(buf, size_t(n));
        close(fds[0]);
        return text;
    }

private:
    int fds[2] = {-1, -1};
    int saved = -1;
    std::string text;
};

int countOf(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class AutoSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        statetest::ensureApp();
        statetest::useSettings("#AUTOSAVE_MINUTES=5\n#CLEAR_ICON_CACHE_DAYS=0\n");
        doc = std::make_unique<KanvoxDoc>(&docWindow);
        statetest::fillRichDocument(*doc);
        window.doc = doc.get();
        base = QString::fromStdString(tmp.path()) + QStringLiteral("autosave");
    }

    std::unique_ptr<AutoSaver> make(ManualClock **clockOut)
    {
        auto clock = std::make_unique<ManualClock>(start);
        *clockOut = clock.get();
        return std::make_unique<AutoSaver>(&window, std::move(clock), base);
    }

    void tick(AutoSaver &saver, ManualClock &clock)
    {
        clock.now = clock.now.addSecs(300);
        ASSERT_TRUE(clock.tick);
        clock.tick();
        QCoreApplication::sendPostedEvents();
        drain(saver.worker());
    }

    statetest::FakeWindow docWindow;
    std::unique_ptr<KanvoxDoc> doc;
    Window window;
    testsupport::TempDir tmp;
    QString base;
    // Recent, so that no clean-up counts these snapshots as old.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
};

TEST_F(AutoSave, TwelveTicksKeepTheTenLatest)
{
    ManualClock *clock = nullptr;
    auto saver = make(&clock);
    EXPECT_EQ(clock->interval, 5 * 60000);
    EXPECT_TRUE(QDir(base).exists());
    const QDir session = saver->sessionFolder();
    EXPECT_FALSE(session.exists()); // made by the first snapshot
    EXPECT_EQ(session.dirName().size(), 36);

    QStringList names;
    for (int i = 0; i < 12; ++i) {
        tick(*saver, *clock);
        names << snapshotFolderName(clock->now);
    }
    EXPECT_EQ(snapshotsIn(session), names.mid(2));
    const QString last = session.filePath(names.last());
    QFile text(last + "/filename.txt");
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(text.readAll()), window.fileName + "\n");

    KanvoxDoc restored(&docWindow);
    ASSERT_TRUE(restored.loadState(QDir(last + "/doc")));
    EXPECT_EQ(statetest::compareDocuments(*doc, restored), "");
}

// A grey design opens colour-mapped with its colour table compacted to the
// levels it uses and the whole grey ramp still in its RGB colour map.
// Unchanged, it is one image in every snapshot: writing a snapshot leaves
// its working image equal to the committed one.
TEST_F(AutoSave, AnUnchangedGreyDesignIsOneImageInEverySnapshot)
{
    QImage grey(12, 8, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar(20 + 100 * ((x + y) % 3));
    const QString file = QString::fromStdString(tmp.file("grey.png"));
    ASSERT_TRUE(grey.save(file, "PNG"));
    ASSERT_TRUE(doc->loadDoc(file, true, false));
    const Layer *main = doc->mainLayer;
    ASSERT_EQ(main->imageBuf.type(), CMAP);
    ASSERT_NE(main->imageBuf.data()->rgbColorMap[3], qRed(main->imageBuf.color(1)))
        << "the map matches the table: no fault to show";
    ASSERT_NE(main->imageBuf.data(), main->origBuf.data());
    ASSERT_TRUE(main->imageBuf == main->origBuf);

    ManualClock *clock = nullptr;
    auto saver = make(&clock);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        tick(*saver, *clock);
        names << snapshotFolderName(clock->now);
    }
    const QDir session = saver->sessionFolder();
    ASSERT_EQ(snapshotsIn(session), names);
    for (int i = 0; i < names.size(); ++i) {
        const QDir layer(session.filePath(names[i] + "/doc/layer_0"));
        EXPECT_EQ(layer.entryList({"*Buf.png"}, QDir::Files, QDir::Name).join(' ').toStdString(), "imageAndOrigBuf.png")
            << "snapshot " << i + 1;
    }
    EXPECT_TRUE(main->imageBuf == main->origBuf);
}

TEST_F(AutoSave, TicksWriteOnlyWhileChangedAndNotShuttingDown)
{
    ManualClock *clock = nullptr;
    auto saver = make(&clock);
    const QDir session = saver->sessionFolder();
    saver->setDocumentChanged(false);
    tick(*saver, *clock);
    EXPECT_TRUE(snapshotsIn(session).isEmpty());
    saver->setDocumentChanged(true);
    window.shutdown = true;
    tick(*saver, *clock);
    EXPECT_TRUE(snapshotsIn(session).isEmpty());
    window.shutdown = false;
    window.doc = nullptr;
    tick(*saver, *clock);
    EXPECT_TRUE(snapshotsIn(session).isEmpty());
    window.doc = doc.get();
    tick(*saver, *clock);
    EXPECT_EQ(snapshotsIn(session).size(), 1);
    // Two in one second: the second writes nothing.
    clock->now = clock->now.addSecs(-300);
    tick(*saver, *clock);
    EXPECT_EQ(snapshotsIn(session).size(), 1);
}

TEST_F(AutoSave, DroppingTheLayersStartsANewSession)
{
    ManualClock *clock = nullptr;
    auto saver = make(&clock);
    QObject::connect(doc.get(), &KanvoxDoc::beforeFreeLayers, saver.get(), &AutoSaver::startNewAutosaveSession);
    tick(*saver, *clock);
    const QDir first = saver->sessionFolder();
    doc->newDoc(5, 5, 24, 0x00ff00, 0);
    const QDir second = saver->sessionFolder();
    EXPECT_NE(first.path(), second.path());
    tick(*saver, *clock);
    EXPECT_EQ(snapshotsIn(first).size(), 1);
    EXPECT_EQ(snapshotsIn(second).size(), 1);
}

TEST_F(AutoSave, IntervalSetting)
{
    struct Case {
        const char *value;
        int interval; // 0: no timer
    };
    const Case cases[] = {{"1", 60000}, {"0", 0}, {"-4", 0}, {"2000000", AutoSaver::maxMinutes * 60000}};
    for (const Case &c : cases) {
        statetest::useSettings(std::string("#AUTOSAVE_MINUTES=") + c.value + "\n#CLEAR_ICON_CACHE_DAYS=0\n");
        ManualClock *clock = nullptr;
        auto saver = make(&clock);
        EXPECT_EQ(saver->intervalMs(), c.interval) << c.value;
        EXPECT_EQ(bool(clock->tick), c.interval > 0) << c.value;
        if (c.interval > 0) {
            EXPECT_EQ(clock->interval, c.interval) << c.value;
        }
    }
}

// Every file and folder of a snapshot is flushed to disk under its hidden
// name, so before the rename that places it; the session folder after the
// rename, and the base folder once it holds a new session folder.
TEST_F(AutoSave, ASnapshotIsOnDiskBeforeItIsPlaced)
{
    ManualClock *clock = nullptr;
    auto saver = make(&clock);
    const QDir session = saver->sessionFolder();
    for (const bool withWorker : {true, false}) {
        SCOPED_TRACE(withWorker ? "on the worker" : "at once");
        clock->now = clock->now.addSecs(1);
        const QString name = snapshotFolderName(clock->now);
        SyncLog log;
        if (withWorker) {
            saver->takeSnapshot();
            drain(saver->worker());
        } else {
            ASSERT_TRUE(writeSnapshotFolder(session, name, doc.get(), window.fileName, nullptr));
        }
        const std::vector<std::string> synced = log.take();
        ASSERT_TRUE(session.exists(name));
        const QString sessionPath = QFileInfo(session.path()).canonicalFilePath();
        const std::string hidden = (sessionPath + "/.partial-" + QString::number(QCoreApplication::applicationPid()) +
                                    "-" + name).toStdString();
        auto indexOf = [&](const std::string &path) {
            return int(std::find(synced.begin(), synced.end(), path) - synced.begin());
        };
        QStringList parts{QString()};
        const QString placed = session.filePath(name);
        QDirIterator it(placed, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            parts << it.next().mid(placed.size());
        ASSERT_GT(parts.size(), 4);
        int lastHidden = -1;
        for (const QString &part : parts) {
            const int at = indexOf(hidden + part.toStdString());
            EXPECT_LT(at, int(synced.size())) << "not flushed: " << part.toStdString();
            lastHidden = std::max(lastHidden, at);
        }
        // The snapshot folder after what it holds.
        EXPECT_EQ(indexOf(hidden), lastHidden);
        const int sessionAt = indexOf(sessionPath.toStdString());
        EXPECT_LT(sessionAt, int(synced.size()));
        EXPECT_GT(sessionAt, lastHidden);
        if (withWorker)
            EXPECT_LT(indexOf(QFileInfo(base).canonicalFilePath().toStdString()), int(synced.size()));
    }
}

// A refused snapshot is told to the window once, naming the session
// folder; again only after a snapshot has been kept in between.
TEST_F(AutoSave, ARefusedSnapshotIsToldOnceUntilOneIsKept)
{
    ManualClock *clock = nullptr;
    auto saver = make(&clock);
    const QString folder = saver->sessionFolder().absolutePath();
    auto snapshot = [&](bool diskFull) {
        clock->now = clock->now.addSecs(1);
        StderrPipe pipe;
        {
            std::unique_ptr<testsupport::FileSizeLimit> full;
            if (diskFull)
                full = std::make_unique<testsupport::FileSizeLimit>(0);
            saver->takeSnapshot();
            drain(saver->worker());
        }
        QCoreApplication::sendPostedEvents();
        return countOf(pipe.take(), "not kept");
    };
    const struct {
        bool diskFull;
        int told;
    } steps[] = {{true, 1}, {true, 1}, {true, 1}, {false, 1}, {true, 2}, {true, 2}};
    for (const auto &step : steps) {
        EXPECT_EQ(snapshot(step.diskFull), step.diskFull ? 1 : 0);
        QStringList want;
        for (int i = 0; i < step.told; ++i)
            want << folder;
        EXPECT_EQ(window.refused, want);
    }
    EXPECT_EQ(snapshotsIn(saver->sessionFolder()).size(), 1);
}

TEST(SnapshotTime, NamesParse)
{
    const QDateTime t(QDate(2024, 1, 31), QTime(14, 27, 5), Qt::UTC);
    const QString name = snapshotFolderName(t);
    EXPECT_EQ(name, QStringLiteral("20240131-142705-UTC"));
    EXPECT_EQ(parseSnapshotTime(name), t);
    EXPECT_EQ(parseSnapshotTime(name.left(15)), t);
    for (const char *other : {"doc", ".", "..", "20241331-142705-UTC", ".partial-12-20240131-142705-UTC",
                              "20240131-142705-Nowhere/Else"})
        EXPECT_FALSE(parseSnapshotTime(QString::fromLatin1(other)).isValid()) << other;
}

TEST(SnapshotCleanup, OldSnapshotsAndEmptySessionsGo)
{
    statetest::ensureApp();
    testsupport::TempDir tmp;
    const QDir base(QString::fromStdString(tmp.path()));
    const QDateTime now(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    const QString a = QStringLiteral("0b5a1c3e-0000-4000-8000-000000000001");
    const QString b = QStringLiteral("0b5a1c3e-0000-4000-8000-000000000002");
    const QString old = snapshotFolderName(now.addDays(-101)), kept = snapshotFolderName(now.addDays(-100));
    ASSERT_TRUE(base.mkpath(a + "/" + old + "/doc"));
    ASSERT_TRUE(base.mkpath(a + "/" + kept + "/doc"));
    ASSERT_TRUE(base.mkpath(a + "/notes"));
    ASSERT_TRUE(base.mkpath(b + "/" + old));
    ASSERT_TRUE(base.mkpath("not-a-session/" + old));
    // A half snapshot of a process that is gone, and one of this process.
    const QString dead = QStringLiteral(".partial-%1-x").arg(INT_MAX);
    const QString mine = QStringLiteral(".partial-%1-x").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(base.mkpath(a + "/" + dead));
    ASSERT_TRUE(base.mkpath(a + "/" + mine));

    AutoSaver::cleanOldSessions(base.path(), 0, now);
    EXPECT_TRUE(base.exists(a + "/" + old));

    AutoSaver::cleanOldSessions(base.path(), 100, now);
    EXPECT_FALSE(base.exists(a + "/" + old));
    EXPECT_TRUE(base.exists(a + "/" + kept));
    EXPECT_TRUE(base.exists(a + "/notes"));
    EXPECT_FALSE(base.exists(a + "/" + dead));
    EXPECT_TRUE(base.exists(a + "/" + mine));
    EXPECT_FALSE(base.exists(b));
    EXPECT_TRUE(base.exists("not-a-session/" + old));
}

// A child writes snapshots in a loop and is killed in the middle of one;
// every snapshot it left in place loads.
TEST_F(AutoSave, KilledWriterLeavesEveryEarlierSnapshotLoadable)
{
    const QDir session(base + "/0b5a1c3e-0000-4000-8000-00000000000a");
    ASSERT_TRUE(session.mkpath("."));
    // Large enough that a kill usually lands inside a write.
    KanvoxImage big;
    ASSERT_TRUE(big.create(800, 600, 24));
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            big.setPixel(x, y, uint32_t((x * 7919u + y * 104729u) * 2654435761u) & 0xffffff);
    ASSERT_TRUE(doc->createNewLayer(big, nullptr, 0, 0));
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QDateTime t = start;
        for (;;) {
            writeSnapshotFolder(session, snapshotFolderName(t), doc.get(), QStringLiteral("f.png"), nullptr);
            t = t.addSecs(1);
        }
    }
    // Until a few snapshots are in place, bounded.
    for (int i = 0; i < 200000 && snapshotsIn(session).filter(QRegExp("^2")).size() < 4; ++i)
        usleep(500);
    usleep(3000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    int loaded = 0;
    for (const QString &name : snapshotsIn(session)) {
        if (!parseSnapshotTime(name).isValid())
            continue;
        KanvoxDoc restored(&docWindow);
        ASSERT_TRUE(restored.loadState(QDir(session.filePath(name + "/doc")))) << name.toStdString();
        EXPECT_EQ(statetest::compareDocuments(*doc, restored), "") << name.toStdString();
        ++loaded;
    }
    EXPECT_GE(loaded, 4);
}

// The restore dialog's list, each one checked against the document once.
class ListedSnapshots {
public:
    ListedSnapshots(const QString &base, statetest::FakeWindow &window) : base(base), window(window) {}
    // Every listed snapshot (onlyNew: not seen before) restores to doc; the
    // number of those not seen before.
    int check(const KanvoxDoc &doc, const QString &fileName, bool onlyNew)
    {
        int fresh = 0;
        for (const SnapshotEntry &e : listSnapshotFolders(base)) {
            const bool isNew = seen.insert(e.path).second;
            fresh += isNew;
            if (onlyNew && !isNew)
                continue;
            SCOPED_TRACE(e.path.toStdString());
            QFile text(e.path + "/filename.txt");
            EXPECT_TRUE(text.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(text.readAll()), fileName + "\n");
            KanvoxDoc restored(&window);
            EXPECT_TRUE(restored.loadState(QDir(e.path + "/doc")));
            EXPECT_EQ(statetest::compareDocuments(doc, restored), "");
        }
        return fresh;
    }

private:
    QString base;
    statetest::FakeWindow &window;
    std::set<QString> seen;
};

QStringList hiddenIn(const QDir &session)
{
    return session.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).filter(QRegExp("^\\."));
}

// A file size limit at every point of a snapshot's writes: a snapshot is
// either listed and restores, or gone with one line on standard error.
TEST_F(AutoSave, AFullDiskAtAnyPointLeavesNoListedSnapshotThatFails)
{
    ManualClock *clock = nullptr;
    auto saver = make(&clock);
    const QDir session = saver->sessionFolder();
    ListedSnapshots listed(base, docWindow);

    saver->takeSnapshot();
    drain(saver->worker());
    ASSERT_EQ(listed.check(*doc, window.fileName, true), 1);
    // Every file size of a whole snapshot: limits just below each, half of
    // each, and none at all.
    std::set<rlim_t> limits{0, 1};
    qint64 largest = 0;
    QDirIterator files(session.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        const qint64 size = files.fileInfo().size();
        largest = std::max(largest, size);
        limits.insert(rlim_t(std::max<qint64>(size - 1, 0)));
        limits.insert(rlim_t(size / 2));
    }
    limits.insert(rlim_t(largest + 4096));

    int placed = 0, refused = 0;
    // The disk fills from the start of the snapshot, or (with the worker)
    // once the files written at once are done and the queued ones begin.
    enum Mode { WorkerFromStart, WorkerQueuedFiles, AtOnce };
    for (Mode mode : {WorkerFromStart, WorkerQueuedFiles, AtOnce}) {
        for (rlim_t limit : limits) {
            static const char *const names[] = {"worker", "worker, queued files", "at once"};
            SCOPED_TRACE(std::string(names[mode]) + ", limit " + std::to_string(limit));
            clock->now = clock->now.addSecs(1);
            std::string err;
            {
                StderrPipe pipe;
                if (mode == WorkerQueuedFiles) {
                    // The worker waits at the gate while the snapshot is queued.
                    std::promise<void> gate, waiting;
                    std::shared_future<void> open = gate.get_future().share();
                    saver->worker()->scheduleTask([open, &waiting] {
                        waiting.set_value();
                        open.wait();
                    });
                    waiting.get_future().wait();
                    saver->takeSnapshot();
                    testsupport::FileSizeLimit full(limit);
                    gate.set_value();
                    drain(saver->worker());
                } else {
                    testsupport::FileSizeLimit full(limit);
                    if (mode == WorkerFromStart) {
                        saver->takeSnapshot();
                        drain(saver->worker());
                    } else {
                        writeSnapshotFolder(session, snapshotFolderName(clock->now), doc.get(), window.fileName,
                                            nullptr);
                    }
                }
                err = pipe.take();
            }
            const int fresh = listed.check(*doc, window.fileName, true);
            EXPECT_LE(fresh, 1);
            EXPECT_EQ(countOf(err, "Autosave: snapshot"), 1 - fresh) << err;
            EXPECT_TRUE(hiddenIn(session).isEmpty()) << hiddenIn(session).join(' ').toStdString();
            if (limit > rlim_t(largest))
                EXPECT_EQ(fresh, 1);
            (fresh ? placed : refused) += 1;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GE(placed, 2);
}

// Children write and prune snapshots back to back and are killed at moments
// drawn from fixed seeds, mostly just after a snapshot is placed, when the
// oldest is being deleted. Every snapshot the restore dialog lists restores.
TEST_F(AutoSave, KillsWhileWritingAndPruningLeaveOnlyWholeSnapshotsListed)
{
    const QDir session(base + "/0b5a1c3e-0000-4000-8000-00000000000b");
    ASSERT_TRUE(session.mkpath("."));
    // More small layers: deleting a snapshot takes a while.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(doc->createBlankLayer(6 + i, 5, i % 2 ? 24 : 8, qRgb(i * 20, 0, 0), 4));
    ListedSnapshots listed(base, docWindow);
    // AUTOSAVE_KILL_SEEDS=n runs n seeds instead, for longer runs.
    std::vector<unsigned> seeds{3, 17, 29, 41, 57, 63, 78, 85};
    if (const char *n = getenv("AUTOSAVE_KILL_SEEDS")) {
        seeds.clear();
        for (int i = 0, count = atoi(n); i < count; ++i)
            seeds.push_back(unsigned(1000 + 7 * i));
    }
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        kp_srand(seed);
        const QDateTime first = start.addSecs(qint64(seed) * 1000);
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (QDateTime t = first;; t = t.addSecs(1))
                writeSnapshotFolder(session, snapshotFolderName(t), doc.get(), window.fileName, nullptr,
                                    [&session](bool) { pruneSnapshotFolder(session, 1); });
        }
        // Until this child has placed a snapshot.
        const QString firstName = snapshotFolderName(first);
        int status = 0;
        for (bool placed = false; !placed; usleep(100)) {
            ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the writer ended by itself";
            for (const SnapshotEntry &e : listSnapshotFolders(base))
                placed = placed || QFileInfo(e.path).fileName() >= firstName;
        }
        // Mostly within the deletion that follows; now and then anywhere.
        const int r = kp_rand();
        usleep(useconds_t(r % 4 == 0 ? r % 40000 : r % 600));
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        // Also those listed before: a deletion cut short must not leave one
        // listed with files missing.
        listed.check(*doc, window.fileName, false);
    }
    EXPECT_FALSE(listSnapshotFolders(base).empty());
}

} // namespace
