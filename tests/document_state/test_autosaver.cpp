// Autosave: snapshots per session on a hand-driven clock, pruning, clean-up
// of old sessions, and snapshots that survive a killed process.
#include "document/AutoSaver.h"
#include "document/KanvoxDoc.h"

#include "core/WorkerThread.h"
#include "StateTestUtil.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <future>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace
