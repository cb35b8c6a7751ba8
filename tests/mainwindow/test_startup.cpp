/*
 * Checks the work done around the program's start: style sheet text, the file named on the command
 * line, the home folder, message and signal handlers, and the lookup and early decoding of icons.
 * Text functions are run over tables of inputs and expected results. Other tests change state that
 * the whole process shares, such as the configuration, environment variables, the Qt message
 * handler and signal actions. Those changes are undone by configure({}), by guard objects or by a
 * closing call, so that a later test in the same process does not inherit them.
 */
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "core/IconPath.h"
#include "document/KanvoxBrushList.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/StartUp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

using namespace wintest;

// The icon size is 22 pixels scaled by the zoom percentage: 22 * 150 / 100 = 33, and 22 * 50 / 100
// = 11. The same size must appear in the button rule and the tab bar rule.
TEST(StartUp, SizeRulesFollowTheConfiguration)
{
    struct Case {
        const char* iconZoom;
        int iconPx;
    } cases[] = {{"#ICON_ZOOM=150", 33}, {"#ICON_ZOOM=100", 22}, {"#ICON_ZOOM=50", 11}};
    for (const Case& c : cases) {
        configure({c.iconZoom});
        const QString sheet = sizeStyleSheet(getFontNormalPt(), getIconZoom(), 96, 96, getFontSmallPt());
        const QString rule = QStringLiteral("icon-size: %1px;").arg(c.iconPx);
        EXPECT_TRUE(sheet.contains("QAbstractButton {" + rule + "}")) << c.iconZoom;
        EXPECT_TRUE(sheet.contains("QTabBar {" + rule + "}")) << c.iconZoom;
    }
    // FONT_NORMAL_PT 100 is 10 points: at 96 dpi the indicators are 13 pixels.
    configure({"#FONT_NORMAL_PT=100", "#FONT_SMALL_PT=80"});
    const QString sheet = sizeStyleSheet(getFontNormalPt(), getIconZoom(), 96, 96, getFontSmallPt());
    // The whole text is compared, so the order of the rules and their spacing count too. No zoom
    // is configured here, and the icons come out at 22 pixels, the size for zoom 100.
    EXPECT_EQ(sheet, QStringLiteral("* {font: 10pt;}QAbstractButton {icon-size: 22px;}"
                                    "QAbstractButton::indicator {width: 13px; height: 13px}"
                                    "QTabBar {icon-size: 22px;}Ruler {font: 8pt;}"));
    // Puts the default settings back, as the configuration outlives this test.
    configure({});
}

// indexOf gives -1 for a rule that is absent. Because the first position must be 0 and each later
// one strictly greater than the one before, the chain proves that all four rules exist as well as
// their order.
TEST(StartUp, SpinBoxRulesComeUpThenDown)
{
    const QString sheet = spinBoxStyleSheet("QSpinBox");
    const int upArrow = sheet.indexOf("QSpinBox::up-arrow {");
    const int upButton = sheet.indexOf("QSpinBox::up-button {");
    const int downArrow = sheet.indexOf("QSpinBox::down-arrow {");
    const int downButton = sheet.indexOf("QSpinBox::down-button {");
    EXPECT_EQ(upArrow, 0);
    EXPECT_LT(upArrow, upButton);
    EXPECT_LT(upButton, downArrow);
    EXPECT_LT(downArrow, downButton);
    EXPECT_TRUE(baseStyleSheet().startsWith("QToolTip {"));
    EXPECT_TRUE(baseStyleSheet().contains("QDoubleSpinBox::down-button {"));
}

TEST(StartUp, LanguageCodeIsTheTextBeforeTheFirstDot)
{
    EXPECT_EQ(languageCodeOf("ger.txt"), "ger");
    EXPECT_EQ(languageCodeOf("eng"), "eng");
    EXPECT_EQ(languageCodeOf("a.b.c"), "a");
}

// There is no falling back to an earlier argument: with a readable b followed by a missing file
// the result is empty, just as for an option or an empty last argument.
TEST(StartUp, OnlyTheLastArgumentIsTheFile)
{
    const QString a = writePng("arg-a.png", 2, 2), b = writePng("arg-b.png", 2, 2);
    const std::string pa = a.toStdString(), pb = b.toStdString();
    const std::string missing = (tempFolder() + "/no-such-file.png").toStdString();
    struct Case {
        std::vector<std::string> args;
        QString expected;
    } cases[] = {
        {{"dessinova6"}, QString()},
        {{"dessinova6", pa}, a},
        {{"dessinova6", pa, pb}, b},
        {{"dessinova6", pb, missing}, QString()},
        {{"dessinova6", "--help"}, QString()},
        {{"dessinova6", pa, ""}, QString()},
    };
    for (const Case& c : cases) {
        // The pointers borrow the characters of c.args, which stay in place for the whole call.
        // The closing null imitates the argv that main receives and is not counted, so the count
        // passed is c.args.size(), not argv.size().
        std::vector<char*> argv;
        for (const std::string& s : c.args)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        EXPECT_EQ(commandLineFile(int(c.args.size()), argv.data()), c.expected) << c.args.size();
    }
}

// Every argument that is not opened is named with the reason: those before
// the last, and a last one that names nothing readable.
TEST(StartUp, ArgumentsNotOpenedAreNamed)
{
    configure({});
    const QString a = writePng("named-a.png", 2, 2), b = writePng("named-b.png", 2, 2);
    const std::string pa = a.toStdString(), pb = b.toStdString();
    const QString missing = tempFolder() + "/no-such-file.png";
    const std::string pm = missing.toStdString();
    // M895 opens each line, and the code after the colon gives the reason: M896 for a file that
    // comes before the last argument, M885 for a last argument that can't be read. Lines follow
    // the order of the arguments, and an empty argument still gets its line, with nothing between
    // M895 and the colon.
    struct Case {
        std::vector<std::string> args;
        QStringList lines;
    } cases[] = {
        {{"dessinova6"}, {}},
        {{"dessinova6", pa}, {}},
        {{"dessinova6", pm}, {"M895 " + missing + ": M885"}},
        {{"dessinova6", "--help"}, {"M895 --help: M885"}},
        {{"dessinova6", pa, pb}, {"M895 " + a + ": M896"}},
        {{"dessinova6", pa, pm}, {"M895 " + a + ": M896", "M895 " + missing + ": M885"}},
        {{"dessinova6", pa, ""}, {"M895 " + a + ": M896", "M895 : M885"}},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const std::string& s : c.args)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        EXPECT_EQ(commandLineNotOpened(int(c.args.size()), argv.data()), c.lines) << c.args.back();
    }
}

namespace {

// Sets or unsets a variable while it lives.
class ScopedVariable {
public:
    // A null value unsets the variable, while an empty array sets it to empty text. The old state
    // is read in the initialisers, before the body changes anything. It needs both saved and was,
    // because qgetenv returns an empty array for an unset variable and for an empty one alike.
    ScopedVariable(const char* name, const QByteArray* value)
        : name(name), saved(qgetenv(name)), was(qEnvironmentVariableIsSet(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (was)
            qputenv(name, saved);
        else
            qunsetenv(name);
    }

private:
    // Only the pointer is kept, so the text must outlive the object; the string literals used here
    // do.
    const char* name;
    QByteArray saved;
    bool was;
};

} // namespace

// The settings, the autosave and the clipboard (the toolkit's home) and the
// icon cache and brushes (the platform layer's) are in one home: HOME when
// it is set, the account's when it is not.
TEST(StartUp, EveryPathInTheHomeFollowsOneHome)
{
    const QByteArray elsewhere = QFile::encodeName(tempFolder() + "/elsewhere");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(elsewhere)));
    // getpwuid returns storage that a later call may overwrite, so the folder is copied into
    // account at once.
    struct passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const QString account = QFile::decodeName(pw->pw_dir);
    // Qt prefers XDG_DATA_HOME to the home folder for its generic data location. Left set, it
    // would hide whether that path follows HOME.
    ScopedVariable noData("XDG_DATA_HOME", nullptr);
    const QByteArray empty;
    // An empty HOME counts as not set: the second and third cases both expect the account's
    // folder.
    const struct {
        const QByteArray* home; // null: unset
        QString expected;
    } cases[] = {{&elsewhere, QFile::decodeName(elsewhere)}, {&empty, account}, {nullptr, account}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home ? c.home->constData() : "(unset)");
        // HOME must be changed before settleHomeFolder runs. The object ends with each pass, so
        // the next case starts from the original value again.
        ScopedVariable home("HOME", c.home);
        settleHomeFolder();
        EXPECT_EQ(QDir::homePath(), c.expected);
        const QString data = c.expected + "/.local/share/";
        EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/", data);
        EXPECT_EQ(scaledIconFolder(), data + ".kiconsI/icons/");
        EXPECT_TRUE(KanvoxBrushList::brushFolderPath().startsWith(data + "kanvoxBrushes_"))
            << KanvoxBrushList::brushFolderPath().toStdString();
    }
}

namespace {
// Kept outside the test because a Qt message handler is a plain function pointer and can't capture
// a local list.
QStringList seenMessages;
void recordingHandler(QtMsgType, const QMessageLogContext&, const QString& text)
{
    seenMessages << text;
}
} // namespace

// The window tests never reach the user's own settings and data folders,
// whether or not the test runner gave them folders of their own.
TEST(StartUp, WindowTestsKeepOutOfTheUsersFolders)
{
    const QString home = QDir::homePath();
    EXPECT_NE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), home + "/.config");
    EXPECT_NE(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), home + "/.local/share");
}

// The recording handler goes in first, so that it is the one installQtMessageHandler finds in
// place and has to pass messages to. Both messages must arrive, in order and with their text
// unchanged.
TEST(StartUp, MessageHandlerHandsEveryMessageOn)
{
    seenMessages.clear(); // what an earlier run of this test saw
    QtMessageHandler original = qInstallMessageHandler(&recordingHandler);
    installQtMessageHandler();
    qWarning("first");
    qDebug("second");
    EXPECT_EQ(seenMessages, QStringList({"first", "second"}));
    // Takes out the program's handler and the recording one together.
    qInstallMessageHandler(original);
}

// ---- icons ------------------------------------------------------------------

namespace {

// Returns the path and replaces *out with what the lookup printed. Google Test allows one capture
// of stdout at a time, so it begins and ends within each call.
QString captureIconPath(const char* name, std::string* out)
{
    testing::internal::CaptureStdout();
    const QString path = iconPathForName(name);
    fflush(stdout);
    *out = testing::internal::GetCapturedStdout();
    return path;
}

} // namespace

// One icon exists only in the scaled folder. At zoom 100 that copy is ignored: the normal path is
// returned and reported missing. At 150 the copy is found and nothing is printed. A name found in
// neither folder is reported for the scaled folder first, then for the normal one, and still
// yields the normal path.
TEST(IconLookup, ScaledCopiesOnlyAtAnotherZoom)
{
    const QString normalDir = QCoreApplication::applicationDirPath() + "/common/icons/";
    const QString scaledDir = scaledIconFolder();
    ASSERT_FALSE(scaledDir.isEmpty());
    ASSERT_TRUE(QDir().mkpath(scaledDir));
    QFile scaled(scaledDir + "scaled-only.png");
    ASSERT_TRUE(scaled.open(QIODevice::WriteOnly));
    // The file stays empty: the lookup is asked for a path, not for a picture.
    scaled.close();

    std::string out;
    configure({"#ICON_ZOOM=100"});
    EXPECT_EQ(captureIconPath("scaled-only", &out), normalDir + "scaled-only.png");
    EXPECT_EQ(out, "missing icon " + (normalDir + "scaled-only.png").toStdString() + "\n");

    configure({"#ICON_ZOOM=150"});
    EXPECT_EQ(captureIconPath("scaled-only", &out), scaledDir + "scaled-only.png");
    EXPECT_EQ(out, "");

    EXPECT_EQ(captureIconPath("nowhere", &out), normalDir + "nowhere.png");
    EXPECT_EQ(out, "missing scaled icon " + (scaledDir + "nowhere.png").toStdString() + "\nmissing icon " +
                       (normalDir + "nowhere.png").toStdString() + "\n");

    configure({});
    scaled.remove();
}

// PATH_MAX counts the terminating null, so the longest path that fits has PATH_MAX - 1 characters.
// If the folder and ".png" take 60 and PATH_MAX is 4096, a name of 4035 gives 4095 and is
// returned, while 4036 reaches the limit and gives an empty path.
TEST(IconLookup, PathAtTheLimitGivesNothing)
{
    const int base = (QCoreApplication::applicationDirPath() + "/common/icons/.png").size();
    const std::string justBelow(PATH_MAX - 1 - base, 'x');
    const std::string atLimit(PATH_MAX - base, 'x');
    std::string out;
    EXPECT_EQ(captureIconPath(justBelow.c_str(), &out).size(), PATH_MAX - 1);
    EXPECT_TRUE(captureIconPath(atLimit.c_str(), &out).isEmpty());
}

// A handler of the test's own, in place before a guard: the one that must be
// back after it, whatever the test program inherited (a program started in
// the background by a shell inherits SIGINT ignored).
namespace {
void handlerBeforeTheGuard(int) {}
} // namespace

// The handler may only note the signal; the callback has to wait for the event loop. Each signal
// gets its own pass with a fresh guard and counter.
TEST(StartUp, TerminationSignalsReachTheEventLoopNotTheHandler)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        struct sigaction before = {}, inherited = {};
        before.sa_handler = handlerBeforeTheGuard;
        sigemptyset(&before.sa_mask);
        ASSERT_EQ(::sigaction(sig, &before, &inherited), 0);
        // Puts the inherited action back even when an ASSERT leaves the test early. It is declared
        // outside the guard's block, so it acts after the guard has restored its own predecessor
        // and after the check of that below.
        struct RestoreInherited {
            int sig;
            const struct sigaction& inherited;
            ~RestoreInherited() { ::sigaction(sig, &inherited, nullptr); }
        } restoreInherited{sig, inherited};
        int calls = 0;
        {
            TerminationSignals guard([&] { ++calls; });
            ASSERT_TRUE(guard.installed());
            // Adds 100 rather than 1, so a call through this refused guard would show in the
            // count.
            TerminationSignals second([&] { calls += 100; }); // one at a time
            EXPECT_FALSE(second.installed());
            // raise returns only after the handler has run, so the zero checked below is seen
            // after both signals were handled.
            ASSERT_EQ(::raise(sig), 0);
            ASSERT_EQ(::raise(sig), 0);
            EXPECT_EQ(calls, 0) << "nothing runs inside the handler";
            EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 60000));
            // Gives a second, unwanted call the chance to arrive before the count is checked.
            QCoreApplication::processEvents();
            EXPECT_EQ(calls, 1) << "signals before one read run it once";
        }
        // The handler before it is back.
        struct sigaction now = {};
        ::sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, &handlerBeforeTheGuard);
    }
}

// The icons decoded ahead at start are the ones the first window takes
// while it is built and shown: none decoded for nothing, none missed.
TEST(StartUp, TheWindowTakesEveryIconDecodedAheadAndNoOther)
{
    configure({});
    // The lookup depends on the zoom, so the test insists on the unscaled icons before any
    // decoding starts.
    ASSERT_EQ(getIconZoom(), 100);
    // Must come before the window is built, since the icons it asks for are compared with this
    // list.
    startDecodingIcons(windowIconNames());
    {
        std::unique_ptr<KanvoxApp, WindowDeleter> w(new KanvoxApp(nullptr, 1));
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 120000));
        settle();
    }
    // Called once the window is gone and before the lists are read, so that both describe a
    // finished run. The first list would name icons decoded for nothing, the second those the
    // window had to do without.
    finishDecodingIcons();
    EXPECT_EQ(iconsDecodedButNotAsked(), QStringList());
    EXPECT_EQ(iconsAskedButNotDecoded(), QStringList());
}
