// The program on a virtual X screen without a window manager: the stored
// geometry of a closed frame, a failed save's box, Quit from the keyboard.
#include "screenshot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <sys/resource.h>
#include <unistd.h>

// Last: its macros clash with the names above.
#include <X11/Xlib.h>
#include "x_windows.h"
#include <X11/keysym.h>

// Readable rectangles in test failures.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}

namespace {

using testsupport::TopWindow;
using testsupport::mappedCount;
using testsupport::mappedTopWindows;
using testsupport::waitFor;

// Writes beyond a few KiB fail in the child (and do not kill it).
class LimitedProcess : public QProcess {
public:
    long fileSizeLimit = 0;

protected:
    void setupChildProcess() override
    {
        if (fileSizeLimit <= 0)
            return;
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit r;
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = rlim_t(fileSizeLimit);
        setrlimit(RLIMIT_FSIZE, &r);
    }
};

// The program beside a message file in which message n reads "M" + n.
class TestProgram {
public:
    TestProgram() : folder(qEnvironmentVariable("DESSINOVA_BINARY_DIR") + "/tests/saveprogXXXXXX")
    {
        const QString bin = qEnvironmentVariable("DESSINOVA_BINARY_DIR") + "/bin";
        program = folder.path() + "/dessinova6";
        if (::link(QFile::encodeName(bin + "/dessinova6").constData(), QFile::encodeName(program).constData()) != 0)
            QFile::copy(bin + "/dessinova6", program);
        for (const char* lib : {"libKload.so.6", "libKprint.so.6", "libKiconio.so.6", "libkplatform.so.6"})
            QFile::link(bin + "/" + lib, folder.path() + "/" + lib);
        QFile::link(bin + "/common", folder.path() + "/common");
        QDir(folder.path()).mkdir("msg");
        QFile msg(folder.path() + "/msg/kanvox.eng.msg");
        if (msg.open(QIODevice::WriteOnly)) {
            QByteArray text = "#0\n0\n";
            for (int n = 1; n < 900; ++n)
                text += "#" + QByteArray::number(n) + "\nM" + QByteArray::number(n) + "\n";
            msg.write(text);
        }
    }
    QTemporaryDir folder;
    QString program;
};

class ProgramRun {
public:
    ProgramRun(const TestProgram& p, const QString& home) : program(p.program), home(home) {}
    void writeConfig(const QByteArray& text)
    {
        QFile f(home + "/.selvik");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    void start(const QStringList& args)
    {
        process.setProcessEnvironment(testsupport::programEnvironment(home));
        process.start(program, args);
        ASSERT_TRUE(process.waitForStarted());
    }
    bool finished(int ms) { return process.state() == QProcess::NotRunning || process.waitForFinished(ms); }
    ~ProgramRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    QString program, home;
    LimitedProcess process;
};

QImage noisyDesign()
{
    QImage image(300, 200, QImage::Format_RGB32);
    uint32_t state = 99;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1103515245u + 12345u;
            image.setPixel(x, y, (state >> 16) & 1 ? qRgb(240, 200, 0) : qRgb(0, 40, 120));
        }
    return image;
}

class SaveProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        home.setAutoRemove(true);
    }
    void TearDown() override
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
    QList<TopWindow> named(const QString& prefix) { return mappedTopWindows(dpy, prefix); }
    // The main frame's geometry; an empty one while none is mapped.
    QRect frameGeometry()
    {
        const QList<TopWindow> frames = named("Dessinova");
        return frames.isEmpty() ? QRect() : frames.first().geometry;
    }

    void key(Window w, KeySym sym, unsigned state)
    {
        XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
        for (bool press : {true, false}) {
            XKeyEvent k = {};
            k.type = press ? KeyPress : KeyRelease;
            k.display = dpy;
            k.window = w;
            k.root = DefaultRootWindow(dpy);
            k.keycode = XKeysymToKeycode(dpy, sym);
            k.state = state;
            k.same_screen = True;
            XSendEvent(dpy, w, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&k));
        }
        XFlush(dpy);
    }
    Display* dpy = nullptr;
    TestProgram program;
    QTemporaryDir home;
};

} // namespace

TEST_F(SaveProgram, NextProcessOpensAtTheGeometryOfTheClosedFrame)
{
    const QRect centred(460, 240, 1000, 600);
    // The frame maps, then its layout may still move or size it: the test
    // waits until it stands at the expected place (the cap only ends a
    // wait that never would).
    auto frameSettlesAt = [&](const QRect& expected) {
        waitFor([&] { return !named("Dessinova").isEmpty() && named("Dessinova").first().geometry == expected; },
                240000);
        return frameGeometry();
    };
    {
        ProgramRun run(program, home.path());
        run.writeConfig("#DEF_SIZE_MAIN=1000 600\n#OPEN_WITH_BROWSE=0\n");
        run.start({});
        ASSERT_EQ(frameSettlesAt(centred), centred);
        testsupport::sendWindowDelete(dpy, named("Dessinova").first().id);
        ASSERT_TRUE(run.finished(240000));
        EXPECT_EQ(run.process.exitCode(), 0);
    }
    // A different default size would centre a smaller frame elsewhere.
    ProgramRun run(program, home.path());
    run.writeConfig("#DEF_SIZE_MAIN=700 400\n#OPEN_WITH_BROWSE=0\n");
    run.start({});
    EXPECT_EQ(frameSettlesAt(centred), centred);
    ASSERT_FALSE(named("Dessinova").isEmpty());
    testsupport::sendWindowDelete(dpy, named("Dessinova").first().id);
    ASSERT_TRUE(run.finished(240000));
}

TEST_F(SaveProgram, FailedSaveShowsItsBoxAndQuitWithoutChangesAsksNothing)
{
    const QString file = home.path() + "/design.png";
    ASSERT_TRUE(noisyDesign().save(file, "PNG"));
    const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ASSERT_GT(before.size(), 8192);

    ProgramRun run(program, home.path());
    run.writeConfig("#DEF_SIZE_MAIN=1000 600\n#OPEN_WITH_BROWSE=0\n");
    run.process.fileSizeLimit = 8192;
    run.start({file});
    ASSERT_TRUE(waitFor([&] { return !named("Dessinova 6.0.3694: design.png").isEmpty(); }, 60000));
    const Window frame = named("Dessinova").first().id;

    key(frame, XK_s, ControlMask);
    ASSERT_TRUE(waitFor([&] { return !named("M9").isEmpty(); }, 60000)) << "Ctrl+S opens the failed-save box";
    // Mapped is not yet painted: the box's area holds its texts and button
    // (more than a background) once its first paint reached the server.
    ASSERT_TRUE(waitFor(
        [&] {
            const QList<TopWindow> boxes = named("M9");
            if (boxes.isEmpty())
                return false;
            const QImage area = testsupport::grabScreen().copy(boxes.first().geometry);
            QSet<QRgb> colours;
            for (int y = 0; y < area.height() && colours.size() < 3; ++y)
                for (int x = 0; x < area.width() && colours.size() < 3; ++x)
                    colours.insert(area.pixel(x, y));
            return colours.size() >= 3;
        },
        240000));
    EXPECT_FALSE(testsupport::saveScreenshot(testsupport::grabScreen(), "mainwindow_save_failed_box").isEmpty());
    key(named("M9").first().id, XK_Return, 0);
    ASSERT_TRUE(waitFor([&] { return named("M9").isEmpty(); }, 30000));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before); // the failed write left the file as it was

    key(frame, XK_q, ControlMask);
    ASSERT_TRUE(run.finished(60000));
    EXPECT_EQ(run.process.exitCode(), 0);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
