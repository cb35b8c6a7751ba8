// The real program on a virtual X screen without a window manager.
#include "screenshot.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

// Last: its macros clash with the names above.
#include <X11/Xlib.h>
#include "x_windows.h"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using testsupport::TopWindow;
using testsupport::mappedCount;
using testsupport::mappedTopWindows;
using testsupport::waitFor;

// Red is x * 4 (at most 252) and green is y * 5 (at most 235), so no two pixels are alike and no
// channel passes 255. A picture shifted, scaled or mirrored on the screen therefore cannot match
// it pixel for pixel. The pixel at (10, 3) is (40, 15, 27), since 10 ^ 3 is 9.
QImage fixture()
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) * 3));
    return image;
}

// One run of the program in a temporary home of its own, so settings and folders of one run cannot
// reach the next. A test puts its settings and pictures into the home first, then calls start(),
// and waits with finished() before it reads the exit status.
class ProgramRun {
public:
    explicit ProgramRun(const QString& program) : program(program)
    {
        home.setAutoRemove(true);
    }

    // Failures are reported through ASSERT_ macros, which compile only in functions that return
    // void; hence no result here or in writeConfig().
    void start(const QStringList& args, const QString& lang = "C.UTF-8")
    {
        QProcessEnvironment env = testsupport::programEnvironment(home.path(), lang);
        QDir().mkpath(home.path() + "/runtime");
        // The XDG base directory rules ask for a runtime directory that its owner alone can enter.
        // Tests also look in here for the undo store's folder.
        QFile::setPermissions(home.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
        process.setProcessEnvironment(env);
        process.start(program, args);
        ASSERT_TRUE(process.waitForStarted());
    }
    // To be called before start(). The file is flushed and closed when f goes out of scope, so the
    // text is complete on disk by the time the program runs.
    void writeConfig(const QByteArray& text)
    {
        QFile f(home.path() + "/.selvik");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The state is asked first because waitForFinished() returns false for a process that has
    // already ended, which would look like a timeout.
    bool finished(int ms) { return process.state() == QProcess::NotRunning || process.waitForFinished(ms); }

    QString program;
    // Declared before process on purpose: members are destroyed in reverse order, so QProcess
    // kills a child that still runs and waits for it before the home folder is deleted under it.
    QTemporaryDir home;
    QProcess process;
};

QString programPath()
{
    return qEnvironmentVariable("DESSINOVA_BINARY_DIR") + "/bin/dessinova6";
}

} // namespace

// Gives each test its own connection to the X server, through which it finds the program's windows
// and sends them input. The tests share one pattern: start a ProgramRun, poll with waitFor() until
// a window title or the screen shows the expected state, act, and close the window so that the
// exit code can be checked. Since tests look windows up by title on one shared screen, a run has
// to be over before the next one starts.
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A null name means the display in the DISPLAY variable.
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
    }
    void TearDown() override
    {
        // TearDown() runs even when the assertion in SetUp() failed, and XCloseDisplay() must not
        // get a null pointer.
        if (dpy)
            XCloseDisplay(dpy);
    }
    QList<TopWindow> named(const QString& prefix) { return mappedTopWindows(dpy, prefix); }
    Display* dpy = nullptr;
};

TEST_F(Program, OpensTheFileCentredAndClosesOnDelete)
{
    ProgramRun run(programPath());
    // Tall enough for the tool panel with the brush list.
    run.writeConfig("#DEF_SIZE_MAIN=1000 700\n#OPEN_WITH_BROWSE=0\n");
    const QString file = run.home.path() + "/fixture.png";
    ASSERT_TRUE(fixture().save(file, "PNG"));
    run.start({file});
    // Mapped, the frame may still be placed and sized: wait until it stands
    // where it belongs (the cap only ends a wait that never would).
    const QRect centred(460, 190, 1000, 700);
    // The result is dropped because the checks below repeat the condition and report the actual
    // geometry when it is wrong.
    waitFor(
        [&] {
            const QList<TopWindow> frames = named("Dessinova 6.0.3694:");
            return !frames.isEmpty() && frames.first().geometry == centred;
        },
        240000);
    const QList<TopWindow> windows = named("Dessinova 6.0.3694");
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].geometry, centred);
    // The zoom is left open as any whole number; name and size must match exactly, including the
    // two spaces between them.
    EXPECT_TRUE(QRegularExpression("^Dessinova 6\\.0\\.3694: fixture\\.png  \\(64x48\\) [0-9]+%$")
                    .match(windows[0].name)
                    .hasMatch())
        << windows[0].name.toStdString();

    QImage screen;
    // screen lives outside the lambda so that the last grab can be saved before the check, also
    // when the picture never appeared.
    const bool shown = waitFor(
        [&] {
            screen = testsupport::grabScreen();
            return testsupport::containsExactly(screen.copy(windows[0].geometry), fixture());
        },
        60000);
    testsupport::saveScreenshot(screen, "mainwindow_fixture");
    EXPECT_TRUE(shown);

    // A click on a menu title opens its menu: File, and Colours, which the
    // loaded document enabled (a disabled menu would open nothing).
    const int before = mappedCount(dpy);
    const struct {
        int x;
        const char* shot;
    } menus[] = {{14, "mainwindow_file_menu"}, {110, "mainwindow_colours_menu"}};
    for (const auto& m : menus) {
        // Without a window manager there is no title bar, so 10 pixels below the window's top is
        // already the menu bar. The first click lands at (460 + 14, 190 + 10) = (474, 200), the
        // second at (570, 200).
        XTestFakeMotionEvent(dpy, -1, windows[0].geometry.x() + m.x, windows[0].geometry.y() + 10, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        // Xlib queues requests on the client side; the flush sends the click before the wait
        // begins.
        XFlush(dpy);
        EXPECT_TRUE(waitFor([&] { return mappedCount(dpy) > before; }, 60000)) << m.shot;
        // A mapped menu need not be painted yet; the pause is for the screenshot.
        QTest::qWait(300);
        testsupport::saveScreenshot(testsupport::grabScreen(), m.shot);
        const KeyCode escape = XKeysymToKeycode(dpy, XStringToKeysym("Escape"));
        XTestFakeKeyEvent(dpy, escape, True, CurrentTime);
        XTestFakeKeyEvent(dpy, escape, False, CurrentTime);
        XFlush(dpy);
        // The count must fall back first, or the next round would take the menu still open for its
        // own.
        waitFor([&] { return mappedCount(dpy) == before; }, 5000);
    }

    // The undo store's folder exists while the window lives.
    const QDir runtime(run.home.path() + "/runtime/dessinova");
    EXPECT_FALSE(runtime.entryList({"dessinova6-*"}, QDir::Dirs).isEmpty());

    testsupport::sendWindowDelete(dpy, windows[0].id);
    ASSERT_TRUE(run.finished(60000));
    // QProcess gives a meaningful exit code only after a normal exit, so both are checked.
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0);
    // The window's destructor and the deletions it handed on ran: the undo
    // store removed its folder.
    EXPECT_TRUE(runtime.entryList({"dessinova6-*"}, QDir::Dirs).isEmpty()) << runtime.path().toStdString();
}

// The start file is read on a worker while the window is built: a
// colour-mapped picture shows exactly, a damaged one gives the warning box
// and an empty window that goes on working.
TEST_F(Program, StartFileReadAheadShowsAsReadOrWarns)
{
    // An indexed format, so setPixel() below takes a table index and not a colour. The final % 4
    // keeps it within the four entries: at (10, 8) it is (1 + 1 + 80 % 3) % 4 = 0.
    QImage mapped(80, 40, QImage::Format_Indexed8);
    mapped.setColorTable({qRgb(0x12, 0x9a, 0x3c), qRgb(0xd8, 0x2f, 0x77), qRgb(250, 250, 250), qRgb(5, 5, 5)});
    for (int y = 0; y < mapped.height(); ++y)
        for (int x = 0; x < mapped.width(); ++x)
            mapped.setPixel(x, y, uint((x / 7 + y / 5 + (x * y) % 3) % 4));
    // The same pixels as true colours, for the comparison with the screen.
    const QImage shown = mapped.convertToFormat(QImage::Format_RGB32);
    QByteArray damaged;
    {
        QBuffer buffer(&damaged);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(mapped.save(&buffer, "PNG"));
        // Half of the bytes keep the PNG signature at the front, so the file still looks like a
        // PNG, but its data breaks off.
        damaged.truncate(damaged.size() / 2);
    }
    for (const bool good : {true, false}) {
        SCOPED_TRACE(good ? "colour-mapped" : "damaged");
        ProgramRun run(programPath());
        run.writeConfig("#DEF_SIZE_MAIN=1000 700\n#OPEN_WITH_BROWSE=0\n");
        const QString file = run.home.path() + (good ? "/mapped8.png" : "/damaged.png");
        if (good) {
            ASSERT_TRUE(mapped.save(file, "PNG"));
        } else {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(damaged), damaged.size());
        }
        run.start({file});
        if (good) {
            ASSERT_TRUE(waitFor([&] { return !named("Dessinova 6.0.3694: mapped8.png").isEmpty(); }, 240000));
            const TopWindow window = named("Dessinova 6.0.3694:").first();
            EXPECT_TRUE(QRegularExpression("^Dessinova 6\\.0\\.3694: mapped8\\.png  \\(80x40\\) [0-9]+%$")
                            .match(window.name)
                            .hasMatch())
                << window.name.toStdString();
            QImage screen;
            const bool exact = waitFor(
                [&] {
                    screen = testsupport::grabScreen();
                    return testsupport::containsExactly(screen.copy(window.geometry), shown);
                },
                60000);
            testsupport::saveScreenshot(screen, "mainwindow_start_mapped8");
            EXPECT_TRUE(exact);
            testsupport::sendWindowDelete(dpy, window.id);
        } else {
            // The box is titled with the program's name alone.
            const auto box = [&] {
                for (const TopWindow& w : named("Dessinova"))
                    if (w.name == "Dessinova")
                        return w;
                return TopWindow();
            };
            ASSERT_TRUE(waitFor([&] { return box().id != 0; }, 240000));
            // Saved once the box has painted.
            QImage screen;
            // Ends as soon as at least one pixel of the box is not dark, as a box not yet painted
            // may be dark all over. isValid() covers a box that is not found.
            waitFor(
                [&] {
                    screen = testsupport::grabScreen();
                    const QRect r = box().geometry;
                    return r.isValid() && testsupport::countDark(screen, r, 40) < r.width() * r.height();
                },
                60000);
            testsupport::saveScreenshot(screen, "mainwindow_start_damaged");
            const QList<TopWindow> windows = named("Dessinova 6.0.3694");
            ASSERT_EQ(windows.size(), 1);
            // The title without a colon and file name shows that no document was opened.
            EXPECT_EQ(windows[0].name, "Dessinova 6.0.3694");
            testsupport::sendWindowDelete(dpy, box().id);
            // The box has to be gone before the main window gets its own close request, so that
            // the two are closed one after the other.
            ASSERT_TRUE(waitFor([&] { return box().id == 0; }, 60000));
            testsupport::sendWindowDelete(dpy, windows[0].id);
        }
        ASSERT_TRUE(run.finished(60000));
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process.exitCode(), 0);
    }
}

namespace {

// Presses keysym with the modifier keysyms held, as a user types it.
void typeKey(Display* dpy, const char* keysym, std::initializer_list<const char*> modifiers = {})
{
    // Pressed in the given order and released in reverse. For "2" with Control_L and Alt_L:
    // Control, Alt and 2 go down, then 2, Alt and Control come up. A modifier left down would stay
    // held in the X server and change the keys that follow.
    for (const char* m : modifiers)
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XStringToKeysym(m)), True, CurrentTime);
    const KeyCode k = XKeysymToKeycode(dpy, XStringToKeysym(keysym));
    XTestFakeKeyEvent(dpy, k, True, CurrentTime);
    XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m)
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XStringToKeysym(*m)), False, CurrentTime);
    XFlush(dpy);
}

} // namespace

TEST_F(Program, KeysRunGeometryCommandsAndZoom)
{
    ProgramRun run(programPath());
    run.writeConfig("#DEF_SIZE_MAIN=1000 700\n#OPEN_WITH_BROWSE=0\n");
    // 8-bit: the left half red, the right half blue.
    QImage image(100, 50, QImage::Format_Indexed8);
    image.setColorTable({qRgb(230, 20, 20), qRgb(20, 20, 230)});
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            image.setPixel(x, y, x < 50 ? 0 : 1);
    const QString file = run.home.path() + "/keys.png";
    ASSERT_TRUE(image.save(file, "PNG"));
    run.start({file});
    // Reads the title anew on each call, and gives an empty string while there is no such window,
    // so it can be polled from the start.
    auto title = [&] {
        const QList<TopWindow> frames = named("Dessinova 6.0.3694: keys.png");
        return frames.isEmpty() ? QString() : frames.first().name;
    };
    ASSERT_TRUE(waitFor([&] { return title().contains("(100x50)"); }, 240000)) << title().toStdString();
    const TopWindow window = named("Dessinova 6.0.3694: keys.png").first();
    // Over the canvas: the keys zoom about the mouse.
    XTestFakeMotionEvent(dpy, -1, window.geometry.x() + 300, window.geometry.y() + 200, CurrentTime);
    // With no window manager nobody hands out the keyboard focus, and XTest keys go to the window
    // that has it.
    XSetInputFocus(dpy, window.id, RevertToParent, CurrentTime);
    XFlush(dpy);

    // The steps build on each other: 100x50 becomes 200x50, is undone to 100x50, grows to 300x50,
    // halves to 150x25 and doubles to 300x50. Each size differs from the one before it, so a wait
    // cannot pass on a stale title; keep that when adding or moving steps.
    const struct {
        const char* keysym;
        std::initializer_list<const char*> modifiers;
        const char* size;
    } geometry[] = {
        {"parenleft", {"Shift_L"}, "(200x50)"},         {"z", {"Control_L"}, "(100x50)"},
        {"3", {"Control_L"}, "(300x50)"},               {"F2", {"Shift_L"}, "(150x25)"},
        {"2", {"Control_L", "Alt_L"}, "(300x50)"},
    };
    for (const auto& g : geometry) {
        typeKey(dpy, g.keysym, g.modifiers);
        EXPECT_TRUE(waitFor([&] { return title().contains(g.size); }, 60000))
            << g.keysym << ": " << title().toStdString();
    }
    // The second "1" goes back from 100% to 300%, and the stripe check below relies on the run
    // ending there.
    const struct {
        const char* keysym;
        const char* zoom;
    } zooms[] = {{"3", "\\) 300%"}, {"1", "\\) 100%"}, {"1", "\\) 300%"}};
    for (const auto& z : zooms) {
        typeKey(dpy, z.keysym);
        // The zoom ends the title, or comes before the unsaved mark.
        const QRegularExpression shown(QString(z.zoom) + "( |$)");
        EXPECT_TRUE(waitFor([&] { return shown.match(title()).hasMatch(); }, 60000))
            << z.keysym << ": " << title().toStdString();
    }
    // Stripes 50 pixels wide, each three times as wide on the screen.
    QImage screen;
    const QRect frame = window.geometry;
    waitFor(
        [&] {
            screen = testsupport::grabScreen();
            // At 100% the 300x50 picture has 15000 pixels, too few for 10000 of both colours. At
            // 300% it covers 900x150, so passing needs the enlarged picture.
            return testsupport::countNear(screen, frame, qRgb(230, 20, 20), 8) >= 100 * 100 &&
                   testsupport::countNear(screen, frame, qRgb(20, 20, 230), 8) >= 100 * 100;
        },
        60000);
    testsupport::saveScreenshot(screen, "mainwindow_keys_zoomed");
    EXPECT_GE(testsupport::countNear(screen, frame, qRgb(230, 20, 20), 8), 100 * 100);
    EXPECT_GE(testsupport::countNear(screen, frame, qRgb(20, 20, 230), 8), 100 * 100);

    // The picture is changed: closing would ask about saving it.
    run.process.kill();
    // Only the end is awaited; a killed process has no exit code worth checking.
    EXPECT_TRUE(run.finished(60000));
}

TEST_F(Program, FirstStartUnderPlainLocaleShowsNoBox)
{
    ProgramRun run(programPath());
    // No settings are written, so the home is empty as on a first start.
    run.start({}, "C");
    // The short prefix also matches a box titled with the bare name, so the wait ends whichever
    // window comes first; the pause then leaves time for a second one.
    ASSERT_TRUE(waitFor([&] { return !named("Dessinova").isEmpty(); }, 60000));
    QTest::qWait(300);
    // The empty prefix takes in windows of any title, so a box under another name would be counted
    // too.
    const QList<TopWindow> windows = named("");
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].name, "Dessinova 6.0.3694");
    testsupport::sendWindowDelete(dpy, windows[0].id);
    ASSERT_TRUE(run.finished(60000));
    EXPECT_EQ(run.process.exitCode(), 0);
}

TEST_F(Program, MissingLanguageFallsBackToEnglishWithoutABox)
{
    // The program's folder holds only the English messages.
    ASSERT_FALSE(QFile::exists(QFileInfo(programPath()).absolutePath() + "/msg/kanvox.ger.msg"));
    ProgramRun run(programPath());
    run.writeConfig("#MESSAGES_FILE=ger.txt\n#OPEN_WITH_BROWSE=0\n");
    run.start({});
    ASSERT_TRUE(waitFor([&] { return !named("Dessinova 6.0.3694").isEmpty(); }, 60000));
    QTest::qWait(300);
    const QList<TopWindow> windows = named("");
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].name, "Dessinova 6.0.3694");
    testsupport::sendWindowDelete(dpy, windows[0].id);
    ASSERT_TRUE(run.finished(60000));
    EXPECT_EQ(run.process.exitCode(), 0);
}

TEST_F(Program, WithoutMessagesABoxAndExitOne)
{
    // The program beside no "msg" folder: a hard link keeps it small.
    QTemporaryDir folder(qEnvironmentVariable("DESSINOVA_BINARY_DIR") + "/tests/nomsgXXXXXX");
    ASSERT_TRUE(folder.isValid());
    const QString copy = folder.path() + "/dessinova6";
    if (::link(QFile::encodeName(programPath()).constData(), QFile::encodeName(copy).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(programPath(), copy));
    }
    // On Unix QFile::link() makes symbolic links, so the libraries appear beside the program
    // without being copied.
    for (const char* lib : {"libKload.so.6", "libKprint.so.6", "libKiconio.so.6", "libkplatform.so.6"})
        QFile::link(qEnvironmentVariable("DESSINOVA_BINARY_DIR") + "/bin/" + lib, folder.path() + "/" + lib);
    ProgramRun run(copy);
    run.start({});
    ASSERT_TRUE(waitFor([&] { return !named("Message file").isEmpty(); }, 60000));
    // The box comes instead of the main window, not on top of it.
    EXPECT_TRUE(named("Dessinova").isEmpty());
    const TopWindow box = named("Message file").first();
    // Return presses the box's only button.
    XSetInputFocus(dpy, box.id, RevertToParent, CurrentTime);
    const KeyCode ret = XKeysymToKeycode(dpy, XStringToKeysym("Return"));
    for (bool press : {true, false}) {
        // XSendEvent() delivers the structure as filled in here, so everything the receiver reads,
        // such as window, root and keycode, must be set by hand; the rest stays zero.
        XKeyEvent k = {};
        k.type = press ? KeyPress : KeyRelease;
        k.display = dpy;
        k.window = box.id;
        k.root = DefaultRootWindow(dpy);
        k.keycode = ret;
        k.same_screen = True;
        XSendEvent(dpy, box.id, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&k));
    }
    XFlush(dpy);
    ASSERT_TRUE(run.finished(60000));
    EXPECT_EQ(run.process.exitCode(), 1);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The tests use QImage grabs and QTest::qWait(), which need an application object, so it is
    // made before they run. GoogleTest has by then taken its own options out of argv.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
