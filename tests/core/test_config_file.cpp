/*
 * Checks how settings travel from a text file into process-wide values, out to the getters and
 * libraries, and back into the file. The path given to readConfigFile is also where
 * writeConfigFile later saves, even when that read returned false because nothing was there. Since
 * the values outlive a single test, each test that depends on them first goes back to the
 * defaults, mostly through readConfig. Other tests cover failed saves, two processes saving at
 * once, printer commands, dates and font fitting.
 */
#include "core/ConfigFile.h"
#include <thread>
#include "core/MessageCatalog.h"
#include "testsupport.h"

#include "kiconio.h"
#include "kload_settings.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <csignal>
#include <dirent.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string readText(const std::string &path)
{
    const std::vector<unsigned char> b = testsupport::readFile(path);
    return std::string(b.begin(), b.end());
}

// Splits at '\n' only, so a '\r' stays in its line. An empty line in the middle is kept, but a
// final newline adds no empty entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its newline; start then becomes size + 1, which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool exists(const std::string &p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// Names in the folder besides the settings, their lock and what the test
// put there itself.
std::vector<std::string> strayFiles(const testsupport::TempDir &dir, std::set<std::string> expected = {})
{
    // The lock file stays in the folder after a save, so it is expected here; a temporary file
    // left behind is not.
    expected.insert({".", "..", ".selvik", ".selvik.lock"});
    std::vector<std::string> out;
    if (DIR *d = ::opendir(dir.path().c_str())) {
        while (const dirent *e = ::readdir(d))
            if (!expected.count(e->d_name))
                out.push_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

// Reads the text as the configuration file, after fresh defaults.
void readConfig(const testsupport::TempDir &dir, const std::string &text)
{
    // Keys missing from the text would otherwise keep the values of the previous reading.
    setConfigDefaults();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(testsupport::writeFile(dir.file(".selvik"), text));
    ASSERT_TRUE(readConfigFile(QString::fromStdString(dir.file(".selvik"))));
}

// The values that a window hands over at save time, which win over what was read: with these,
// PATH_IMAGES becomes /data/pictures, DEF_SIZE_MAIN becomes 1024 700 and RULER_ON becomes 0.
ConfigWindowValues windowValues()
{
    ConfigWindowValues w;
    w.imageFolder = QStringLiteral("/data/pictures");
    w.rulerOn = false;
    w.gridShown = true;
    w.width = 1024;
    w.height = 700;
    w.keepColormap = true;
    w.integerView = false;
    w.penPreview = false;
    return w;
}

} // namespace

TEST(ConfigFile, FreshFileHasItsFiftyFiveLinesInOrder)
{
    testsupport::TempDir dir;
    setConfigDefaults();
    // False because there is no file yet, but the path is remembered for the save below.
    EXPECT_FALSE(readConfigFile(QString::fromStdString(dir.file(".selvik"))));
    QString error;
    ASSERT_TRUE(writeConfigFile(windowValues(), nullptr, &error)) << error.toStdString();
    // The save must have removed or renamed any temporary file it made.
    EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});

    const std::vector<std::string> got = lines(readText(dir.file(".selvik")));
    const std::vector<std::string> expected = {
        "#MESSAGES_FILE=eng.txt", "#IMAGE_GRID_VIEW=1", "#IMAGE_GRID_UNIT=0", "#PRINTER_XDPI=720",
        "#PRINTER_YDPI=720", "#PRINTER_TYPE=PostScript", "#PRINT_LEFT_BORDER=3.00", "#PRINT_UPPER_BORDER=3.00",
        "#PRINT_WIDTH=203.00", "#PRINT_HEIGHT=279.00", "#PRINTER_NAME_PRINTCAP=", "#PATH_IMAGES=/data/pictures",
        "#IMAGE_FORMAT=png", "#METRIC_SYSTEM=1", "#FONT_SMALL_PT=80", "#FONT_NORMAL_PT=100", "#XFT_STATUS=1 0 0",
        "#FONT_XFT=Helvetica", "#FONT_PRINT_XFT=Times", "#SCREEN_X_DPI=96000 96000", "#SCREEN_Y_DPI=96000 96000",
        "#SELECTED_SCREEN=0", "#FIRST_PALETTE_COLOR=0", "#IMAGE_MESH_THICK=8 8", "#RULER_ON=0",
        "#PRINT_COMMAND=/usr/bin/lpr -o raw -Plp -#%d", "#GZIP_COMMAND=gzip", "#UNZIP_COMMAND=unzip", "#MSEXPAND_COMMAND=msexpand",
        "#GHOSTSCRIPT_COMMAND=gs", "#ACROBAT_COMMAND=", "#WWW_BROWSER_COMMAND=",
        "#OPTIMIZE_PNG_COMMAND=optipng -quiet", "#OPTIMIZE_JPG_COMMAND=jpegoptim -q", "#VECTOR_PREVIEW_COMMAND=convert",
        "#KEEP_COLORMAP=1", "#PAINT_INTEGER_VIEW=0", "#PAINT_KEEP_LAYER_BRUSH=1", "#CLEAR_ICON_CACHE_DAYS=100",
        "#OPEN_WITH_BROWSE=0", "#BROWSE_WITH_FILTER=1", "#BROWSE_IMAGE_DISPLAY=167", "#HIDE_SAVE_MENU=0",
        "#HIDE_LOAD_MENU=0", "#NUM_BROWSE_FILTERS=2", "#NUM_RECENT_FILES=10", "#DIVIDE_RECENT_FILES_ICON=4",
        "#RECENT_FILE_WITH_PATH=1", "#SHOW_RECENTLY_READ=1", "#SHOW_RECENT_FILES_DETAIL=1",
        "#SHOW_RECENT_FILES_DATE=1", "#DEF_SIZE_MAIN=1024 700", "#DEF_SIZE_IMAGE_BROWSE=800 750",
        "#AUTOSAVE_MINUTES=10", "#THREAD_MULTIPLIER=2",
    };
    // Guards the hand-written list itself, so that a line lost from it is noticed as such.
    ASSERT_EQ(expected.size(), 55u);
    EXPECT_EQ(got, expected);

    // The written file reads back to the same file.
    setConfigDefaults();
    ASSERT_TRUE(readConfigFile(QString::fromStdString(dir.file(".selvik"))));
    EXPECT_EQ(getImagePath(), QStringLiteral("/data/pictures"));
    EXPECT_FLOAT_EQ(getPrintWidth(), 203.0f);
    ASSERT_TRUE(writeConfigFile(windowValues()));
    EXPECT_EQ(lines(readText(dir.file(".selvik"))), expected);

    // A file without a single byte holds no settings: it is written whole
    // again rather than staying empty for good.
    ASSERT_TRUE(testsupport::writeFile(dir.file(".selvik"), std::string()));
    setConfigDefaults();
    // An empty file counts as read, unlike the missing one above, which gave false.
    ASSERT_TRUE(readConfigFile(QString::fromStdString(dir.file(".selvik"))));
    ASSERT_TRUE(writeConfigFile(windowValues()));
    EXPECT_EQ(lines(readText(dir.file(".selvik"))), expected);
}

TEST(ConfigFile, ReaderValuesClampsAndOddLines)
{
    testsupport::TempDir dir;
    // Font sizes are given in tenths of a point and cut, not rounded: 125 gives 12 and 55 gives 5.
    // A size of 0 is raised to 5. A number in DEF_SIZE_MAIN takes at most five digits, so 1234567
    // splits into 12345 and 67 and the 9 is left over. A second number that cannot be read keeps
    // its default, as with the 8 of IMAGE_MESH_THICK, and a repeated key takes its last value.
    const struct {
        const char *text;
        // std::function lets plain getters and the lambdas that turn a bool into an int share one
        // column.
        std::function<int()> get;
        int expected;
    } cases[] = {
        {"#NUM_RECENT_FILES=0", getNumRecentFiles, 1},
        {"#NUM_RECENT_FILES=99", getNumRecentFiles, 20},
        {"#NUM_RECENT_FILES=7", getNumRecentFiles, 7},
        {"#DIVIDE_RECENT_FILES_ICON=9", getDivideRecentFilesIcon, 5},
        {"#DIVIDE_RECENT_FILES_ICON=-3", getDivideRecentFilesIcon, 1},
        {"#FONT_NORMAL_PT=55", getFontNormalPt, 5},
        {"#FONT_NORMAL_PT=125", getFontNormalPt, 12},
        {"#FONT_SMALL_PT=60", getFontSmallPt, 6},
        {"#INTERFACE_ZOOM=5", getInterfaceZoom, 10},
        {"#INTERFACE_ZOOM=5000", getInterfaceZoom, 1000},
        {"#ICON_ZOOM=20", getIconZoom, 50},
        {"#ICON_ZOOM=900", getIconZoom, 500},
        // The key anywhere in the line claims it; the value drops as many
        // characters as the key has, so "=1" reads as 0.
        {" #RULER_ON=1", [] { return int(getRulerOn()); }, 0},
        {"#RULER_ON=0", [] { return int(getRulerOn()); }, 0},
        {"#RULER_ON=7", [] { return int(getRulerOn()); }, 1},
        // Two keys: the earlier one in the reader's order claims the line,
        // and its value is the line less that key's length ("S=3 ..." is 0).
        {"#AUTOSAVE_MINUTES=3 #FONT_NORMAL_PT=200", getAutosaveMinutes, 10},
        {"#AUTOSAVE_MINUTES=3 #FONT_NORMAL_PT=200", getFontNormalPt, 5},
        {"#FONT_NORMAL_PT=200 #AUTOSAVE_MINUTES=3", getFontNormalPt, 20},
        {"#FONT_NORMAL_PT=200 #AUTOSAVE_MINUTES=3", getAutosaveMinutes, 10},
        {"#AUTOSAVE_MINUTES=abc", getAutosaveMinutes, 0},
        {"#AUTOSAVE_MINUTES=25\r", getAutosaveMinutes, 25},
        {"#IMAGE_MESH_THICK=3 x", getImageMeshThick1, 3},
        {"#IMAGE_MESH_THICK=3 x", getImageMeshThick2, 8},
        {"#DEF_SIZE_MAIN=1234567 9", getDefSizeMainWidth, 12345},
        {"#DEF_SIZE_MAIN=1234567 9", getDefSizeMainHeight, 67},
        {"#XFT_STATUS=0 1 1", getFontXftWeight, 75},
        {"#XFT_STATUS=0 1 1", [] { return int(getFontXftItalic()); }, 1},
        {"#XFT_STATUS=0 0 0", getFontXftWeight, 50},
        {"#FONT_XFT=Sans", getFontPrintXftWeight, 50},
        {"#PRINT_XFT_STATUS=1 1", getFontPrintXftWeight, 75},
        {"#SCREEN_X_DPI=100000 120000\n#SELECTED_SCREEN=1", getScreenXDpi, 120000},
        {"#SCREEN_X_DPI=100000 120000\n#SELECTED_SCREEN=5", getScreenXDpi, 100000},
        {"#THREAD_MULTIPLIER=3\n#THREAD_MULTIPLIER=4", getThreadMultiplier, 4},
        {"\xEF\xBB\xBF#AUTOSAVE_MINUTES=12\r\n", getAutosaveMinutes, 12},
    };
    for (const auto &c : cases) {
        // Starts each row from the defaults, so no row sees the values of the one before.
        readConfig(dir, c.text);
        EXPECT_EQ(c.get(), c.expected) << c.text;
    }

    readConfig(dir, "#OPTIMIZE_PNG_COMMAND=  optipng   -o7 \n#PRINT_LEFT_BORDER=4.5\n#FONT_XFT=Dé Jà\n");
    // Runs of spaces separate words once, and those at either end make no empty argument.
    EXPECT_EQ(getOptimizePngCommand(), (QStringList{"optipng", "-o7"}));
    EXPECT_FLOAT_EQ(getPrintLeftBorder(), 4.5f);
    EXPECT_EQ(getFontXft(), QString::fromUtf8("Dé Jà"));
    // THREAD_MULTIPLIER is not in this text, so its default of 2 applies.
    EXPECT_EQ(getThreadPoolSize(), getMultiProcessorSupport() * 2);
}

TEST(ConfigFile, RewriteKeepsUnknownLinesAndAddsNoKeys)
{
    testsupport::TempDir dir;
    // The old file mixes lines the writer must update with lines it must leave alone: a key after
    // a space, an unknown key with a '\r', an empty line and an end without newline.
    const std::string old = "// my settings\n"
                            " #RULER_ON=1\n"
                            "#NUM_RECENT_FILES=99\n"
                            "#UNKNOWN_KEY=5\r\n"
                            "\n"
                            "#PRINT_XFT_STATUS=1 1\n"
                            "#PAINT_PEN_PREVIEW=1\n"
                            "#INTERFACE_ZOOM=150\n"
                            "#PATH_IMAGES=/old\n"
                            "#PRINT_LEFT_BORDER=1.5\n"
                            "trailing words without end of line";
    readConfig(dir, old);
    // Changes the default 167 to 166 in memory. The file has no BROWSE_IMAGE_DISPLAY line, so the
    // new value must not appear in it.
    setBrowseImageDisplayFlag(1, false);
    ASSERT_TRUE(writeConfigFile(windowValues(), "ger"));
    // Known keys at the start of a line get the current value in the writer's own form: 99 was
    // limited to 20 on reading, and 1.5 comes out as 1.50. " #RULER_ON=1" stays although the
    // window says 0, because the space keeps the key from the start of its line.
    const std::string expected = "// my settings\n"
                                 " #RULER_ON=1\n"
                                 "#NUM_RECENT_FILES=20\n"
                                 "#UNKNOWN_KEY=5\r\n"
                                 "\n"
                                 "#PRINT_XFT_STATUS=1 1\n"
                                 "#PAINT_PEN_PREVIEW=0\n"
                                 "#INTERFACE_ZOOM=150\n"
                                 "#PATH_IMAGES=/data/pictures\n"
                                 "#PRINT_LEFT_BORDER=1.50\n"
                                 "trailing words without end of line";
    // No MESSAGES_FILE line: the language is not added.
    EXPECT_EQ(readText(dir.file(".selvik")), expected);

    // The file is replaced without being read again. The save takes its lines from the file on
    // disk and its values from memory, so only this one line comes out.
    ASSERT_TRUE(testsupport::writeFile(dir.file(".selvik"), std::string("#MESSAGES_FILE=eng.txt\n")));
    ASSERT_TRUE(writeConfigFile(windowValues(), "ger"));
    EXPECT_EQ(readText(dir.file(".selvik")), "#MESSAGES_FILE=ger.txt\n");
    // The language argument counts for one save only; without it the stored eng.txt is written
    // again.
    ASSERT_TRUE(writeConfigFile(windowValues()));
    EXPECT_EQ(readText(dir.file(".selvik")), "#MESSAGES_FILE=eng.txt\n");
}

TEST(ConfigFile, FailedWriteLeavesThePreviousFile)
{
    testsupport::TempDir dir;
    const std::string old = "#PATH_IMAGES=/old\n#NUM_RECENT_FILES=5\n# kept comment\n";
    readConfig(dir, old);
    const std::string path = dir.file(".selvik");

    // Disk full: the file size limit stops the write part way.
    {
        // By default this signal ends the process. Ignored, it lets the write past the limit fail
        // with an error the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Only the soft limit is lowered, so the process may raise it again afterwards.
        struct rlimit small = saved;
        // Less than the first new line alone: "#PATH_IMAGES=/data/pictures" and its newline take
        // 28 bytes.
        small.rlim_cur = 20;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        const bool ok = writeConfigFile(windowValues(), nullptr, &error);
        // Put back before any check, since the limit holds for every file this process writes,
        // including a log the test output may go to.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readText(path), old);
        EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
    }
    // The lock cannot be had: a folder stands where the lock file goes.
    {
        // The unlink must succeed, which also shows that the lock file outlives a save.
        ASSERT_EQ(::unlink((path + ".lock").c_str()), 0);
        ASSERT_EQ(::mkdir((path + ".lock").c_str(), 0700), 0);
        QString error;
        EXPECT_FALSE(writeConfigFile(windowValues(), nullptr, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("cannot lock "))) << error.toStdString();
        EXPECT_EQ(readText(path), old);
        ::rmdir((path + ".lock").c_str());
    }
    // A temporary file left under the one fixed name earlier versions used
    // stands in no save's way.
    {
        // A folder under that name would make a save that still used it fail.
        ASSERT_EQ(::mkdir((path + ".tmp").c_str(), 0700), 0);
        EXPECT_TRUE(writeConfigFile(windowValues()));
        EXPECT_EQ(strayFiles(dir, {".selvik.tmp"}), std::vector<std::string>{});
        ::rmdir((path + ".tmp").c_str());
        // The save above succeeded and changed the settings file, so the old text is put back.
        ASSERT_TRUE(testsupport::writeFile(path, old));
    }
    // No folder to write into: a file stands where the folder should be
    // (a way that stops root too).
    {
        const std::string notDir = dir.file("plain");
        ASSERT_TRUE(testsupport::writeFile(notDir, std::string("keep")));
        // Points later saves at a path that cannot exist, as "plain" is a file and not a folder.
        EXPECT_FALSE(readConfigFile(QString::fromStdString(notDir + "/.selvik")));
        QString error;
        EXPECT_FALSE(writeConfigFile(windowValues(), nullptr, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readText(notDir), "keep");
    }
    // Settings that exist but cannot be read are not replaced by fresh ones:
    // here a folder stands where the file should be.
    {
        const std::string folder = dir.file("folder");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        // The result is false, as for a missing file. The save has to tell the two apart itself: a
        // missing file is created, an unreadable one is an error.
        EXPECT_FALSE(readConfigFile(QString::fromStdString(folder)));
        QString error;
        EXPECT_FALSE(writeConfigFile(windowValues(), nullptr, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("cannot read "))) << error.toStdString();
        // The save gave up before it put anything beside the folder.
        EXPECT_FALSE(exists(folder + ".tmp"));
    }
    // The blocks above pointed the saves elsewhere. This reading brings them back to the real file
    // and shows that a save works again after all the failures.
    readConfig(dir, old);
    ASSERT_TRUE(writeConfigFile(windowValues()));
    EXPECT_EQ(readText(path), "#PATH_IMAGES=/data/pictures\n#NUM_RECENT_FILES=5\n# kept comment\n");
}

// Two processes (two windows) save their settings 500 times each, started
// together. Every save succeeds, every file either of them reads back
// between saves is whole (the user's own line and every key once, the
// image folder a value one of them wrote), none of them ever sees an older
// save of its own again, and the last complete save is the file.
TEST(ConfigFile, TwoProcessesSavingAtOnceLoseNothing)
{
    testsupport::TempDir dir;
    const std::string path = dir.file(".selvik");
    setConfigDefaults();
    EXPECT_FALSE(readConfigFile(QString::fromStdString(path)));
    ASSERT_TRUE(writeConfigFile(windowValues()));
    const std::string comment = "// my own note";
    // The note goes on the first line, where each child looks for it as got[0].
    ASSERT_TRUE(testsupport::writeFile(path, comment + "\n" + readText(path)));
    // One less than the lines in the file, to leave out the note.
    const size_t keyLines = lines(readText(path)).size() - 1;
    ASSERT_EQ(keyLines, 55u);
    constexpr int saves = 500;

    // Bit 0: a save failed; bit 1: a file read back was not whole; bit 2:
    // an older save of this process came back.
    auto child = [&](int me, int startFd) -> int {
        char go;
        // Blocks until every write end of the pipe is closed. The read then returns 0, which
        // counts as the start signal; only a negative result is an error.
        if (::read(startFd, &go, 1) < 0)
            return 8;
        setConfigDefaults();
        if (!readConfigFile(QString::fromStdString(path)))
            return 8;
        int result = 0, lastSeenOther = -1;
        for (int i = 0; i < saves; ++i) {
            ConfigWindowValues w = windowValues();
            // The folder name carries the process and the save number, so a file read back tells
            // who wrote it and when: /p/1/42 is save 42 of process 1.
            w.imageFolder = QStringLiteral("/p/%1/%2").arg(me).arg(i);
            if (!writeConfigFile(w))
                result |= 1;
            // Read without taking the lock, so it may fall in the middle of the other process's
            // save and must still find a whole file.
            const std::vector<std::string> got = lines(readText(path));
            std::set<std::string> keys;
            int writer = -1, save = -1;
            for (size_t k = 1; k < got.size(); ++k) {
                // The key runs up to and including '='. The set drops repeats, so a doubled key
                // makes it smaller than keyLines. A line without '=' goes in as an empty key,
                // because npos + 1 is 0.
                keys.insert(got[k].substr(0, got[k].find('=') + 1));
                // With one number missing, sscanf may already have set writer, so it goes back to
                // -1 and the file counts as not whole.
                if (got[k].rfind("#PATH_IMAGES=", 0) == 0 &&
                    std::sscanf(got[k].c_str(), "#PATH_IMAGES=/p/%d/%d", &writer, &save) != 2)
                    writer = -1;
            }
            // Without a whole file the writer and save numbers mean nothing, so the order checks
            // below are skipped.
            if (got.size() != keyLines + 1 || got[0] != comment || keys.size() != keyLines || writer < 0) {
                result |= 2;
                continue;
            }
            // If the file is from this process, it must be the save just made. Finding /p/0/6
            // after save 7 would mean that the other process brought old contents back. After a
            // failed save an older number is to be expected, so the check is dropped.
            if (writer == me && save != i && !(result & 1))
                result |= 4;
            // The other process's numbers may stay or rise between two readings, but not fall.
            if (writer != me) {
                if (save < lastSeenOther)
                    result |= 4;
                lastSeenOther = save;
            }
        }
        return result;
    };
    // A pipe serves as the starting gate: both children wait on it until the parent closes its
    // write end.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t pids[2];
    for (int me = 0; me < 2; ++me) {
        pids[me] = ::fork();
        ASSERT_GE(pids[me], 0);
        // The child closes its own copy of the write end, or it would wait for itself and see no
        // end of file. It leaves through _exit so that the exit handlers and buffered output
        // inherited from the test program are not run or written a second time.
        if (pids[me] == 0) {
            ::close(start[1]);
            ::_exit(child(me, start[0]));
        }
    }
    ::close(start[0]);
    ::close(start[1]); // both read end of file and begin
    for (int me = 0; me < 2; ++me) {
        int status = 0;
        ASSERT_EQ(::waitpid(pids[me], &status, 0), pids[me]);
        // Tells a child killed by a signal from one that returned a result.
        ASSERT_TRUE(WIFEXITED(status)) << me;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "process " << me;
    }
    const std::string last = readText(path);
    // Whichever process saved last was making its own final save, number 499, so either name is
    // right.
    EXPECT_TRUE(last.find("#PATH_IMAGES=/p/0/499\n") != std::string::npos ||
                last.find("#PATH_IMAGES=/p/1/499\n") != std::string::npos)
        << last;
    EXPECT_EQ(lines(last).size(), keyLines + 1);
    EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
}

TEST(ConfigFile, SettingsReachTheLibraries)
{
    testsupport::TempDir dir;
    // The commands must arrive whole, with their arguments, and not only as a program name.
    readConfig(dir, "#GZIP_COMMAND=gzip -dc\n#UNZIP_COMMAND=unzip -p\n#MSEXPAND_COMMAND=msexpand\n"
                    "#VECTOR_PREVIEW_COMMAND=inkscape\n#BROWSE_ICON_SIZE=96\n");
    EXPECT_STREQ(llibGetGzipCommand(), "gzip -dc");
    EXPECT_STREQ(llibGetUnzipCommand(), "unzip -p");
    EXPECT_STREQ(llibGetMsExpandCommand(), "msexpand");
    EXPECT_STREQ(llibGetVectorPreviewCommand(), "inkscape");
    EXPECT_EQ(QString::fromLocal8Bit(llibGetTmpDir()), getTmpDir());
    EXPECT_TRUE(getTmpDir().endsWith('/'));
    EXPECT_EQ(getImageIconSize(), 96);

    // Another thread sets its own copies.
    std::string seen;
    // The library's values belong to a thread, so the new thread has to pass them on itself before
    // it can use them. The text is copied into a std::string there, as the pointer belongs to that
    // thread's copy, and the null check is needed because a std::string cannot be made from null.
    std::thread t([&] {
        passCommandsToLoadLibrary();
        seen = llibGetGzipCommand() ? llibGetGzipCommand() : "";
    });
    t.join();
    EXPECT_EQ(seen, "gzip -dc");
}

TEST(ConfigFile, UnpackersWorkWithoutSettings)
{
    // A fresh machine has the standard unpackers and ImageMagick's converter.
    testsupport::TempDir dir;
    // None of the command keys is in this text, so the checks below see the defaults.
    readConfig(dir, "#BROWSE_ICON_SIZE=96\n");
    EXPECT_STREQ(llibGetGzipCommand(), "gzip");
    EXPECT_STREQ(llibGetUnzipCommand(), "unzip");
    EXPECT_STREQ(llibGetMsExpandCommand(), "msexpand");
    EXPECT_STREQ(llibGetVectorPreviewCommand(), "convert");
}

TEST(ConfigFile, PrintCommandForPrinter)
{
    setConfigDefaults();
    // An empty name leaves the printer in the command as it is.
    EXPECT_EQ(printCommandForPrinter(QString()), QStringLiteral("/usr/bin/lpr -o raw -Plp -#%d"));
    EXPECT_EQ(printCommandForPrinter(QStringLiteral("hp")), QStringLiteral("/usr/bin/lpr -o raw -Php -#%d"));
    // The printer named in the call before was stored, so it is now the one in the command.
    EXPECT_EQ(printCommandForPrinter(QString()), QStringLiteral("/usr/bin/lpr -o raw -Php -#%d"));

    // Only words that begin with -P are the printer's; the name stays one
    // argument whatever it holds, and %d is plain text.
    testsupport::TempDir dir;
    // Holds -P inside a path and inside an option, which must stay, and a bare -P, which takes the
    // name. The double space is there to show that the text is not put together anew.
    readConfig(dir, "#PRINT_COMMAND=/opt/my-Ptools/lp  --opt=-Px -P -#%d %s\n");
    EXPECT_EQ(printCommandForPrinter(QStringLiteral("laser")),
              QStringLiteral("/opt/my-Ptools/lp  --opt=-Px -Plaser -#%d %s"));
    // The name goes in as one word whatever it contains, %d becomes the number of copies passed as
    // 3, and %s is left alone.
    EXPECT_EQ(printCommandArguments(QStringLiteral("a b;rm -rf x"), 3),
              (QStringList{"/opt/my-Ptools/lp", "--opt=-Px", "-Pa b;rm -rf x", "-#3", "%s"}));
}

// The name is quoted for the splitter where it enters the command text, so
// the stored command gives it back as one word, also after a rewrite of the
// configuration file and a second change of printer.
TEST(ConfigFile, PrinterNamesSurviveTheCommandText)
{
    // Each name holds something a command splitter could treat specially: spaces, quotes, a tab, a
    // backslash, '$' or ';'.
    const char *const names[] = {"my lp", "o'brien", "say \"hi\"", "$HOME", "a;b", "back\\slash",
                                 "tab\there", "'", "\\", " lead and trail "};
    for (const char *n : names) {
        const QString name = QString::fromUtf8(n);
        testsupport::TempDir dir;
        const QString path = QString::fromStdString(dir.file(".selvik"));
        setConfigDefaults();
        EXPECT_FALSE(readConfigFile(path));
        // This first name has a space, so the next change must replace a quoted word as a whole
        // and not only its first half.
        printCommandForPrinter(QStringLiteral("first one"));
        const QString command = printCommandForPrinter(name);
        const QStringList want{"/usr/bin/lpr", "-o", "raw", "-P" + name, "-#2"};
        // Once with the stored name and once with the name given again: quoting must not pile up
        // when the same printer is set twice.
        EXPECT_EQ(printCommandArguments(QString(), 2), want) << n;
        EXPECT_EQ(printCommandArguments(name, 2), want) << n;

        ASSERT_TRUE(writeConfigFile(windowValues()));
        // Clears the command from memory, so what follows can only come from the file.
        setConfigDefaults();
        ASSERT_TRUE(readConfigFile(path));
        EXPECT_EQ(printCommandForPrinter(QString()), command) << n;
        EXPECT_EQ(printCommandArguments(QString(), 2), want) << n;
    }
}

TEST(ConfigFile, FormatDate)
{
    testsupport::TempDir dir;
    const std::string msg = dir.file("kanvox.tst.msg");
    // The texts 309 to 311 are the day, month and year marks of the Chinese form, and 312 holds
    // the month names in one line separated by spaces.
    ASSERT_TRUE(testsupport::writeFile(msg, std::string("#309\nD\n#310\nM\n#311\nY\n"
                                                        "#312\nJan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec\n")));
    // DATE_FORMAT holds the order, the separator and the form. "2 3 3" is year first, '/' between
    // the parts, and a month name with a two-digit day: 2026/Mar/05. "3 2 4" puts the day before
    // the month after a two-digit year: 26-5-3. An unknown separator such as 9 gives a dot, and
    // numbers left out count as 0. In Chinese, form 3 uses the marks from the message file instead
    // of the separator.
    const struct {
        const char *format;
        const char *language;
        int d, m, y;
        const char *text;
    } cases[] = {
        {"0 0 0", "eng.txt", 5, 3, 2026, "5.3.2026"},
        {"1 1 2", "eng.txt", 5, 3, 2026, "03,05,2026"},
        {"2 3 3", "eng.txt", 5, 3, 2026, "2026/Mar/05"},
        {"3 2 4", "eng.txt", 5, 3, 2026, "26-5-3"},
        {"0 9 1", "eng.txt", 5, 12, 2026, "5.Dec.2026"},
        {"2 0 3", "chi.txt", 5, 3, 2026, "2026Y03M05D"},
        {"2 0 0", "chi.txt", 5, 3, 2026, "2026.3.5"},
        {"0", "eng.txt", 5, 3, 2026, "5.3.2026"},
    };
    for (const auto &c : cases) {
        readConfig(dir, std::string("#DATE_FORMAT=") + c.format + "\n#MESSAGES_FILE=" + c.language + "\n");
        // Loaded after readConfig, because a new reading leaves no month names behind; the check
        // after the loop relies on that.
        ASSERT_TRUE(MessageCatalog::loadFile(QString::fromStdString(msg)));
        EXPECT_EQ(formatDate(c.d, c.m, c.y).toStdString(), c.text) << c.format << " " << c.language;
    }
    // Without month names the number stays.
    readConfig(dir, "#DATE_FORMAT=0 0 1\n");
    // Form 1 asks for a month name, but there is none to use.
    EXPECT_EQ(formatDate(5, 3, 2026), QStringLiteral("5.3.2026"));
    EXPECT_TRUE(formatDateTime(0).contains(':'));
}

TEST(ConfigFile, SmallSettersAndLanguageCodes)
{
    testsupport::TempDir dir;
    readConfig(dir, "#MESSAGES_FILE=tur.txt\n");
    EXPECT_EQ(manualLanguageCode(), QStringLiteral("TR"));
    EXPECT_EQ(helpLanguageCode(), QStringLiteral("TR"));
    readConfig(dir, "#MESSAGES_FILE=tha.txt\n");
    EXPECT_EQ(manualLanguageCode(), QStringLiteral("TH"));
    // Thai has its own code for the manual, while the help falls back to English.
    EXPECT_EQ(helpLanguageCode(), QStringLiteral("EN"));

    setImageFormat(QStringLiteral("JPEG files (*.jpg)"));
    // The format is the first three letters of the filter text in lower case, not the extension in
    // brackets, so JPEG gives "jpe".
    EXPECT_EQ(getImageFormat(), QStringLiteral("jpe"));
    setImageFormat(QStringLiteral("PNG files (*.png)"));
    EXPECT_EQ(getImageFormat(), QStringLiteral("png"));
    EXPECT_EQ(getBrowseImageDisplay(), 167);
    // 167 is 128 + 32 + 4 + 2 + 1, so neither bit was set before: the result is 191, and clearing
    // bits 1 and 2 below leaves 188.
    setBrowseImageDisplayFlag(8 | 16, true);
    EXPECT_EQ(getBrowseImageDisplay(), 167 | 24);
    setBrowseImageDisplayFlag(1 | 2, false);
    EXPECT_EQ(getBrowseImageDisplay(), (167 | 24) & ~3);
    setImageGridUnit(5);
    // The unit is kept as yes or no, so 5 reads back as true.
    EXPECT_TRUE(getImageGridUnit());
    EXPECT_EQ(getBrushListUpdateInterval(), 1000);
    EXPECT_EQ(getDrawToImageParameter(), 4);
    EXPECT_EQ(getGhostscriptCommand(), QStringLiteral("gs"));
}

TEST(ConfigFile, FitFontPointSizeMeetsOrBracketsTheHeight)
{
    // Qt keeps a reference to argc and uses argv, so both must live as long as app. Fonts can be
    // measured only once a QGuiApplication exists.
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name};
    QGuiApplication app(argc, argv);
    // Height less descent is the part above the baseline, which is what the fitted size is
    // compared by.
    auto height = [](int pt) {
        QFont f(QStringLiteral("Sans"));
        f.setPointSize(pt);
        QFontMetrics fm(f);
        return fm.height() - fm.descent();
    };
    for (int wanted : {3, 12, 20, 41}) {
        QFont font(QStringLiteral("Sans"));
        // The search starts from the font's own size, so 30 decides from which side each wanted
        // height is approached.
        font.setPointSize(30);
        const int pt = fitFontPointSize(font, wanted);
        // Heights below 8 are replaced by 10, so the wanted 3 is checked against 10.
        const int target = wanted < 8 ? 10 : wanted;
        const int h = height(pt);
        if (h != target) {
            // The height was stepped over: one size on lies on the other side.
            const bool fromAbove = height(30) > target;
            // Without an exact match the result stays on the side the search came from. Coming
            // down from 30, pt is still too tall and pt - 1 is too small; going up, pt is still
            // too small and pt + 1 is too tall.
            const int other = height(fromAbove ? pt - 1 : pt + 1);
            EXPECT_TRUE(fromAbove ? (h > target && other < target) : (h < target && other > target)) << wanted;
        }
    }
}
