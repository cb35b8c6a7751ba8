// The installed tree in the build's staging prefix: its layout, the desktop
// files as the desktop's own validators see them, the manuals, a library
// user building against it, and the installed program on a virtual X screen.
#include "screenshot.h"
#include "sanitizers.h"

#include "core/MessageCatalog.h"
#include "mainwindow/HelpLinks.h"
#include "mainwindow/ShortcutList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

// Last: its macros clash with the names above.
#include <X11/Xlib.h>
#include "x_windows.h"

namespace {

QString stage()
{
    return qEnvironmentVariable("DESSINOVA_STAGE");
}
QString staged(const QString& path)
{
    return stage() + QLatin1Char('/') + path;
}
// Every string of a binary that names a folder of the build. A build with
// the sanitizers keeps the names of the files it compiled, for its reports
// (the build's generated sources among them): those are no place a module
// is loaded from, so there only names of source files are let through.
QList<QByteArray> namesOfBuildFolder(const QByteArray& data, const QByteArray& buildDir)
{
#if defined(DESSINOVA_ASAN)
    const bool sanitized = true;
#else
    const bool sanitized = false;
#endif
    static const QRegularExpression sourceFile("\\.(c|cc|cpp|cxx|h)$");
    QList<QByteArray> names;
    for (int at = data.indexOf(buildDir); at >= 0; at = data.indexOf(buildDir, at + 1)) {
        const int end = data.indexOf('\0', at);
        const QByteArray name = data.mid(at, end < 0 ? -1 : end - at);
        if (!sanitized || !sourceFile.match(QString::fromLocal8Bit(name)).hasMatch())
            names.append(name);
    }
    return names;
}

// What a symbolic link holds; empty when the path is none.
QString linkTarget(const QString& path)
{
    char target[4096] = {};
    const ssize_t n = readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
    return n > 0 ? QString::fromLocal8Bit(target, int(n)) : QString();
}

QString programDir()
{
    return staged(DESSINOVA_LIBDIR "/dessinova6");
}
QString manualPath(const QString& name)
{
    return QDir::cleanPath(programDir() + QLatin1Char('/') + helplinks::installedManualFolder + QLatin1Char('/') + name);
}

struct RunResult {
    int code = -1;
    QString out; // standard output and error together
};

RunResult run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
        const QString& folder = QString())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, args);
    RunResult r;
    if (!p.waitForStarted(-1) || !p.waitForFinished(-1))
        return r;
    r.out = QString::fromLocal8Bit(p.readAll());
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The text pdftotext reads from a PDF file, laid out as on the page.
QString pdfText(const QString& path)
{
    const RunResult r = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    return r.out;
}

QString simplified(QString s)
{
    return s.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
}

} // namespace

TEST(InstalledTree, ProgramLibrariesAndDataStandWhereTheyAreLookedUp)
{
    ASSERT_FALSE(stage().isEmpty());
    // The command is a relative link, so the tree works under any prefix.
    const QString command = staged(DESSINOVA_BINDIR "/dessinova6");
    const QString target = linkTarget(command);
    ASSERT_FALSE(target.isEmpty()) << command.toStdString();
    EXPECT_TRUE(QDir::isRelativePath(target)) << target.toStdString();
    EXPECT_EQ(QFileInfo(command).canonicalFilePath(), QFileInfo(programDir() + "/dessinova6").canonicalFilePath());
    EXPECT_TRUE(QFileInfo(programDir() + "/dessinova6").isExecutable());

    // What the program looks up beside itself.
    for (const char* file : {"msg/kanvox.eng.msg", "common/icons/Dessinova6-one.png", "common/icons/document-new.png",
                             "dessinova6_pdf.so"})
        EXPECT_TRUE(QFileInfo(programDir() + "/" + file).isFile()) << file;
    // The messages and icons, the same on every architecture, live in the
    // shared data folder; relative links beside the program lead there.
    for (const char* folder : {"msg", "common"}) {
        const QString link = programDir() + "/" + folder;
        const QString to = linkTarget(link);
        EXPECT_TRUE(QDir::isRelativePath(to) && !to.isEmpty()) << folder << ": " << to.toStdString();
        EXPECT_EQ(QFileInfo(link).canonicalFilePath(),
                  QFileInfo(staged(DESSINOVA_DATADIR "/dessinova6/") + folder).canonicalFilePath())
            << folder;
    }
    EXPECT_TRUE(QFileInfo(staged(DESSINOVA_DATADIR "/dessinova6/common/icons/document-new.png")).isFile());
    // The Help menu's documents resolve to the installed copies.
    for (const char* name : {"kanvox4-EN.pdf", "kanvox4-shortcuts-EN.pdf", "rapidmotif-EN.pdf"}) {
        const QUrl url = helplinks::helpDocumentUrl(programDir(), name);
        EXPECT_TRUE(url.isLocalFile()) << name;
        EXPECT_EQ(url.toLocalFile(), manualPath(name));
        EXPECT_TRUE(url.toLocalFile().startsWith(staged(DESSINOVA_DATADIR "/"))) << url.toLocalFile().toStdString();
    }

    // The libraries: versioned files with sonames, found by the program
    // through its own run path, not the build tree's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_LIBRARY_PATH");
    const RunResult ldd = run("ldd", {programDir() + "/dessinova6"}, env);
    ASSERT_EQ(ldd.code, 0) << ldd.out.toStdString();
    for (const char* lib : {"libKload", "libKprint", "libKiconio"}) {
        const QString soname = QString(lib) + ".so.6";
        const QFileInfo versioned(staged(QString(DESSINOVA_LIBDIR "/") + lib + ".so.6"));
        EXPECT_TRUE(versioned.isSymLink()) << lib;
        EXPECT_TRUE(QRegularExpression("\\.so\\.6\\.[0-9]+\\.[0-9]+$").match(versioned.symLinkTarget()).hasMatch())
            << versioned.symLinkTarget().toStdString();
        const QRegularExpression resolved(QRegularExpression::escape(soname) + " => (\\S+)");
        const QRegularExpressionMatch m = resolved.match(ldd.out);
        ASSERT_TRUE(m.hasMatch()) << lib << "\n" << ldd.out.toStdString();
        EXPECT_EQ(QFileInfo(m.captured(1)).canonicalFilePath(), versioned.canonicalFilePath()) << ldd.out.toStdString();
        const RunResult elf = run("readelf", {"-d", versioned.filePath()});
        EXPECT_TRUE(elf.out.contains("Library soname: [" + soname + "]")) << elf.out.toStdString();
        EXPECT_FALSE(elf.out.contains(qEnvironmentVariable("DESSINOVA_BINARY_DIR"))) << elf.out.toStdString();
    }
    const RunResult elf = run("readelf", {"-d", programDir() + "/dessinova6"});
    EXPECT_FALSE(elf.out.contains(qEnvironmentVariable("DESSINOVA_BINARY_DIR"))) << elf.out.toStdString();
    // Nor does the code or data of any installed binary name a folder of
    // the build, where a module could be loaded from (debug information
    // aside, which packages strip).
    const QByteArray buildDir = QFile::encodeName(qEnvironmentVariable("DESSINOVA_BINARY_DIR"));
    ASSERT_FALSE(buildDir.isEmpty());
    QTemporaryDir stripped;
    for (const char* file : {"dessinova6", "dessinova6_pdf.so", "dessinova6_svg.so"}) {
        const QString copy = stripped.filePath(file);
        ASSERT_EQ(run("strip", {"-o", copy, programDir() + "/" + file}).code, 0) << file;
        QFile binary(copy);
        ASSERT_TRUE(binary.open(QIODevice::ReadOnly)) << file;
        const QList<QByteArray> names = namesOfBuildFolder(binary.readAll(), buildDir);
        EXPECT_TRUE(names.isEmpty()) << file << ": " << names.join(' ').left(400).toStdString();
    }
}

// A program of another project finds the libraries by pkg-config and by
// CMake's find_package, and runs with the installed library.
TEST(InstalledTree, ALibraryUserBuildsAgainstTheInstalledHeaders)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    {
        QFile c(work.filePath("user.c"));
        ASSERT_TRUE(c.open(QIODevice::WriteOnly));
        c.write("#include <stdio.h>\n#include \"kload.h\"\n#include \"kiconio.h\"\n"
                "int main(void) { printf(\"%s\\n\", returnLoaderString(22)); return 0; }\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PKG_CONFIG_PATH", staged(DESSINOVA_LIBDIR "/pkgconfig"));
    env.insert("LD_LIBRARY_PATH", staged(DESSINOVA_LIBDIR));
    // Libraries of a sanitizer build bring its run-time library along.
    env.insert("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
    const RunResult flags = run("pkg-config", {"--cflags", "--libs", "libKiconio"}, env);
    ASSERT_EQ(flags.code, 0) << flags.out.toStdString();
    EXPECT_TRUE(flags.out.contains("-lKiconio") && flags.out.contains("-lKload")) << flags.out.toStdString();
    const QStringList userFlags = QString(DESSINOVA_USER_CFLAGS).split(' ', Qt::SkipEmptyParts);
    QStringList args = userFlags + QStringList{work.filePath("user.c"), "-o", work.filePath("user-pc")};
    args += flags.out.simplified().split(' ', Qt::SkipEmptyParts);
    const RunResult cc = run(DESSINOVA_USER_CC, args, env);
    ASSERT_EQ(cc.code, 0) << cc.out.toStdString();
    const RunResult user = run(work.filePath("user-pc"), {}, env);
    EXPECT_EQ(user.code, 0);
    EXPECT_EQ(user.out.trimmed(), "WIF");

    {
        QFile lists(work.filePath("CMakeLists.txt"));
        ASSERT_TRUE(lists.open(QIODevice::WriteOnly));
        lists.write("cmake_minimum_required(VERSION 3.18)\nproject(user C)\n"
                    "find_package(libKiconio 6 REQUIRED)\n"
                    "add_executable(user user.c)\ntarget_link_libraries(user PRIVATE Dessinova::libKiconio)\n");
    }
    env.remove("CMAKE_C_COMPILER_LAUNCHER");
    const RunResult configure = run("cmake", {"-S", work.path(), "-B", work.filePath("build"), "-DCMAKE_PREFIX_PATH=" + stage(),
                                              "-DCMAKE_C_COMPILER=" DESSINOVA_USER_CC, "-DCMAKE_C_FLAGS=" + userFlags.join(' ')},
                                    env);
    ASSERT_EQ(configure.code, 0) << configure.out.toStdString();
    const RunResult build = run("cmake", {"--build", work.filePath("build")}, env);
    ASSERT_EQ(build.code, 0) << build.out.toStdString();
    const RunResult cmakeUser = run(work.filePath("build/user"), {}, env);
    EXPECT_EQ(cmakeUser.out.trimmed(), "WIF");
}

TEST(InstalledTree, DesktopEntryMetainfoAndFileTypesPassTheDesktopsValidators)
{
    const QString entry = staged(DESSINOVA_DATADIR "/applications/org.dessinova.Dessinova6.desktop");
    const RunResult desktop = run("desktop-file-validate", {entry});
    EXPECT_EQ(desktop.code, 0) << desktop.out.toStdString();
    EXPECT_EQ(desktop.out.trimmed(), "");
    const RunResult metainfo = run("appstreamcli", {"validate", "--no-net",
                                              staged(DESSINOVA_DATADIR "/metainfo/org.dessinova.Dessinova6.metainfo.xml")});
    EXPECT_EQ(metainfo.code, 0) << metainfo.out.toStdString();

    // The file types compile into a database without complaint...
    const QString mime = staged(DESSINOVA_DATADIR "/mime");
    const RunResult update = run("update-mime-database", {mime});
    EXPECT_EQ(update.code, 0);
    EXPECT_FALSE(update.out.contains("Error") || update.out.contains("Warning")) << update.out.toStdString();

    // ...and the entry offers the program for every one of them.
    const QString types = readText(entry).section("\nMimeType=", 1).section('\n', 0, 0);
    const QStringList offered = types.split(';', Qt::SkipEmptyParts);
    const QString package = readText(staged(DESSINOVA_DATADIR "/mime/packages/dessinova6-textile.xml"));
    QRegularExpressionMatchIterator it = QRegularExpression("<mime-type type=\"([^\"]+)\"").globalMatch(package);
    int defined = 0;
    while (it.hasNext()) {
        const QString type = it.next().captured(1);
        EXPECT_TRUE(offered.contains(type)) << type.toStdString();
        ++defined;
    }
    EXPECT_GT(defined, 20);

    // Files are told by their first bytes, whatever their name, and by their
    // suffix where they have no signature.
    QTemporaryDir files;
    const struct {
        const char* name;
        QByteArray bytes;
        const char* type;
    } cases[] = {
        {"draft", "[WIF]\r\nVersion=1.1\r\n", "text/x-wif"},
        {"card.bin5", QByteArray("\x81\xfe\x00\x01\x02\x03\x04\x05", 8), "application/x-staubli-jc5"},
        {"design", "NIFF\x01\x02\x03\x04\x05\x06", "application/x-nedgraphics-des"},
        {"colours", "JASC-PAL\r\n0100\r\n2\r\n", "application/x-jasc-palette"},
        {"SET.EP", QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07", 8), "application/x-bonas-ep"},
        {"loom.jc4", QByteArray("\x00\x10\x20\x30\x40\x50\x60\x70", 8), "application/x-staubli-jc4"},
    };
    QMimeDatabase db;
    for (const auto& c : cases) {
        QFile f(files.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        EXPECT_EQ(db.mimeTypeForFile(f.fileName()).name(), c.type) << c.name;
    }

    // The icon the entry names, at the theme's sizes.
    EXPECT_TRUE(readText(entry).contains("\nIcon=dessinova6\n"));
    EXPECT_TRUE(QFileInfo(staged(DESSINOVA_DATADIR "/icons/hicolor/scalable/apps/dessinova6.svg")).isFile());
    for (int size : {48, 256}) {
        const QImage icon(staged(QString(DESSINOVA_DATADIR "/icons/hicolor/%1x%1/apps/dessinova6.png").arg(size)));
        EXPECT_EQ(icon.size(), QSize(size, size));
    }
}

TEST(InstalledTree, ManualsHoldTheirChaptersAndTheCardEveryKey)
{
    const QString source = qEnvironmentVariable("DESSINOVA_SOURCE_DIR");
    for (const char* name : {"kanvox4-EN", "rapidmotif-EN"}) {
        SCOPED_TRACE(name);
        const QString text = simplified(pdfText(manualPath(QString(name) + ".pdf")));
        // Every heading of the source, in its order.
        const QString md = readText(source + "/manual/" + name + ".md");
        QRegularExpressionMatchIterator it = QRegularExpression("^#+ (.+)$", QRegularExpression::MultilineOption).globalMatch(md);
        int at = 0, headings = 0;
        while (it.hasNext()) {
            const QString heading = it.next().captured(1).trimmed();
            const int found = text.indexOf(heading, at);
            EXPECT_GE(found, 0) << heading.toStdString();
            if (found >= 0)
                at = found + heading.size();
            ++headings;
        }
        EXPECT_GE(headings, 5);
    }
    // The user manual's chapters a designer looks for.
    const QString manual = simplified(pdfText(manualPath("kanvox4-EN.pdf")));
    for (const char* chapter : {"Opening pictures and the browser", "Layers", "Tools", "Drawing in repeat",
                                "Gradients and dithering", "Colour reduction and protection", "Textile formats",
                                "Printing", "Autosave"})
        EXPECT_TRUE(manual.contains(chapter)) << chapter;
    const QString guide = simplified(pdfText(manualPath("rapidmotif-EN.pdf")));
    for (const char* chapter : {"Repeat search", "Multiple paste", "Frieze repeat", "Drawing in repeat"})
        EXPECT_TRUE(guide.contains(chapter)) << chapter;

    // Every key of the window's tables, on one line with its command's text.
    // A file read over texts already there adds its lines to them.
    MessageCatalog::clear();
    ASSERT_TRUE(MessageCatalog::loadFile(source + "/msg/kanvox.eng.msg"));
    const QStringList lines = pdfText(manualPath("kanvox4-shortcuts-EN.pdf")).split('\n');
    const QList<ShortcutEntry> entries = actionShortcuts() + singleKeys();
    EXPECT_GT(entries.size(), 150);
    // Spaces as the text extraction sees them: a narrow one may vanish.
    QStringList rows;
    for (const QString& line : lines)
        rows << QString(line).remove(QRegularExpression("\\s"));
    for (const ShortcutEntry& e : entries) {
        const QString row = QString(e.keys + e.text).remove(QRegularExpression("\\s"));
        EXPECT_TRUE(rows.contains(row)) << e.keys.toStdString() << "  " << e.text.toStdString();
    }
}

namespace {

// Stripes of colours a window frame or menu never shows.
QImage fixture()
{
    QImage image(80, 40, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(255 - x * 3, (y / 4) * 25, (x / 8) * 25 + 5));
    return image;
}

} // namespace

// The installed command, not the build tree's program, shows a picture.
TEST(InstalledTree, InstalledProgramShowsAPicture)
{
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    {
        QFile config(home.filePath(".selvik"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("#DEF_SIZE_MAIN=1000 700\n#OPEN_WITH_BROWSE=0\n");
    }
    const QString picture = home.filePath("fixture.png");
    ASSERT_TRUE(fixture().save(picture, "PNG"));
    QProcessEnvironment env = testsupport::programEnvironment(home.path());
    env.remove("LD_LIBRARY_PATH");
    QDir().mkpath(home.filePath("runtime"));
    QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(staged(DESSINOVA_BINDIR "/dessinova6"), {picture});
    ASSERT_TRUE(program.waitForStarted());

    // The cap only ends a wait that never would.
    QList<testsupport::TopWindow> windows;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            windows = testsupport::mappedTopWindows(dpy, "Dessinova 6.0.3694: fixture.png");
            return !windows.isEmpty() || program.state() == QProcess::NotRunning;
        },
        240000));
    ASSERT_EQ(windows.size(), 1) << "the program ended: " << program.exitCode();
    QImage screen;
    const bool shown = testsupport::waitFor(
        [&] {
            screen = testsupport::grabScreen();
            return testsupport::containsExactly(screen.copy(windows[0].geometry), fixture());
        },
        60000);
    testsupport::saveScreenshot(screen, "installed_program");
    EXPECT_TRUE(shown);

    testsupport::sendWindowDelete(dpy, windows[0].id);
    EXPECT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    XCloseDisplay(dpy);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
