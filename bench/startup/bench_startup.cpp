// Start-up of dessinova6 beside mtPaint under one virtual X screen: time
// from exec to the first paint of the program's top-level window (its first
// damage) and to the image on screen (the picture's colours found in the
// window), with no file, for a 320x240 24-bit and a 2000x1500 8-bit PNG
// and a 2000x1500 JPEG. DESSINOVA_BASELINE names a second build of the
// program (a folder holding it and its libraries) timed in the same run.
// qt_floor is a bare Qt Widgets window (menus and a status bar, no
// picture) timed the same way with no file: what any Qt program pays.
// Every program starts in a home folder it has started in once before (a
// copy of one made by a no-file start closed from its window), as a user's
// start mostly is; the no_file_fresh_home cases start in an empty one.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

// Before any X header (Xlib defines names that Qt uses), after ours.
#include "x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace {

const QRgb kColourA = qRgb(0x12, 0x9a, 0x3c);
const QRgb kColourB = qRgb(0xd8, 0x2f, 0x77);

struct VirtualScreen {
    QProcess xvfb;
    QString display;
    Display* dpy = nullptr;
    int damageEvent = 0, damageError = 0;

    bool start()
    {
        // -noreset: the server does not reset when its last client leaves,
        // which would refuse the next start connecting meanwhile.
        xvfb.start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        if (!xvfb.waitForStarted(10000))
            return false;
        QByteArray line;
        while (!line.contains('\n') && xvfb.waitForReadyRead(10000))
            line += xvfb.readAllStandardOutput();
        display = ":" + QString::fromLatin1(line.trimmed());
        dpy = XOpenDisplay(display.toLatin1().constData());
        return dpy && XDamageQueryExtension(dpy, &damageEvent, &damageError);
    }
    ~VirtualScreen()
    {
        if (dpy)
            XCloseDisplay(dpy);
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
};

VirtualScreen* screen = nullptr;

struct Fixture {
    QTemporaryDir dir;
    QString small, large, photo;
    Fixture()
    {
        QImage a(320, 240, QImage::Format_RGB32);
        a.fill(kColourA);
        for (int y = 60; y < 180; ++y)
            for (int x = 80; x < 240; ++x)
                a.setPixel(x, y, kColourB);
        small = dir.path() + "/small24.png";
        a.save(small, "PNG");
        QImage b(2000, 1500, QImage::Format_Indexed8);
        b.setColorTable({kColourA, kColourB, qRgb(255, 255, 255), qRgb(0, 0, 0)});
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                b.setPixel(x, y, ((x / 50) + (y / 50)) % 2);
        large = dir.path() + "/large8.png";
        b.save(large, "PNG");
        // The same two colours in blocks large enough to survive JPEG.
        QImage c = b.convertToFormat(QImage::Format_RGB32);
        photo = dir.path() + "/large.jpg";
        c.save(photo, "JPEG", 95);
    }
};

long windowPid(Display* dpy, Window w)
{
    static Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && items == 1)
        pid = long(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// Near enough for the JPEG's rounding; nothing else on screen comes close.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
           std::abs(qBlue(a) - qBlue(b)) <= 6;
}

bool windowShowsImage(Display* dpy, Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool seenA = false, seenB = false;
    for (int y = 0; y < a.height && !(seenA && seenB); y += 2)
        for (int x = 0; x < a.width; x += 2) {
            const QRgb p = QRgb(XGetPixel(image, x, y)) | 0xff000000u;
            seenA |= near(p, kColourA);
            seenB |= near(p, kColourB);
        }
    XDestroyImage(image);
    return seenA && seenB;
}

struct Times {
    double firstPaint = -1, imageShown = -1;
    double cpu = -1; // the program's own CPU seconds until then
};

// User and system time of a running process; -1 when it cannot be read.
double processCpuSeconds(long pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

// A home folder as none of the programs has seen it: our settings only.
void writeFreshHome(const QString& home)
{
    QFile cfg(home + "/.selvik");
    if (cfg.open(QIODevice::WriteOnly))
        cfg.write("#DEF_SIZE_MAIN=1000 600\n#OPEN_WITH_BROWSE=0\n");
}

// Everything under from, copied under to (folders, files and links).
bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + "/" + QDir(from).relativeFilePath(info.filePath());
        bool ok;
        if (info.isSymLink())
            ok = QFile::link(info.symLinkTarget(), target);
        else if (info.isDir())
            ok = QDir().mkpath(target);
        else if (info.isFile())
            ok = QFile::copy(info.filePath(), target);
        else
            ok = true; // a socket or pipe left behind means nothing to a new start
        if (!ok)
            return false;
    }
    return true;
}

// One start: exec, first damage of the program's top-level window, image
// found. The home folder starts as a copy of homeTemplate, or fresh when that
// is empty. With closeAfter the window is then asked to close, that many
// milliseconds after its first paint, and the program given time to end.
Times runOnce(const QString& program, const QString& file, const QString& libraryDir,
              const QString& homeTemplate, const QString& keepHome = QString(), int closeAfter = -1)
{
    Display* dpy = screen->dpy;
    Times t;
    QTemporaryDir tempHome;
    const QString homePath = keepHome.isEmpty() ? tempHome.path() : keepHome;
    if (homeTemplate.isEmpty())
        writeFreshHome(homePath);
    else if (!copyTree(homeTemplate, homePath))
        return t;
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, True);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", screen->display);
    env.insert("HOME", homePath);
    env.insert("XDG_CONFIG_HOME", homePath + "/config");
    env.insert("XDG_DATA_HOME", homePath + "/data");
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    if (!libraryDir.isEmpty())
        env.insert("LD_LIBRARY_PATH", libraryDir);
    p.setProcessEnvironment(env);
    p.setProgram(program);
    p.setArguments(file.isEmpty() ? QStringList() : QStringList{file});
    QElapsedTimer clock;
    clock.start();
    p.start();
    if (!p.waitForStarted(10000))
        return t;
    const long pid = p.processId();
    Window top = 0;
    Damage damage = 0;
    while (clock.elapsed() < 30000 && t.imageShown < 0) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == DestroyNotify && e.xdestroywindow.window == top) {
                top = 0; // its damage went with it
                damage = 0;
            } else if (e.type == MapNotify && !top && windowPid(dpy, e.xmap.window) == pid) {
                top = e.xmap.window;
                damage = XDamageCreate(dpy, top, XDamageReportNonEmpty);
            } else if (e.type == screen->damageEvent + XDamageNotify && t.firstPaint < 0 &&
                       reinterpret_cast<XDamageNotifyEvent*>(&e)->drawable == top) {
                t.firstPaint = clock.nsecsElapsed() / 1e9;
            }
        }
        if (top && t.firstPaint >= 0 && (file.isEmpty() || windowShowsImage(dpy, top)))
            t.imageShown = clock.nsecsElapsed() / 1e9;
        else
            usleep(2000);
    }
    if (t.imageShown >= 0)
        t.cpu = processCpuSeconds(pid);
    if (damage)
        XDamageDestroy(dpy, damage);
    XSelectInput(dpy, root, NoEventMask);
    if (closeAfter >= 0 && top) {
        // Its work after the first paint done, the program leaves as a user
        // closing the window would make it.
        usleep(useconds_t(closeAfter) * 1000);
        testsupport::sendWindowDelete(dpy, top);
        if (!p.waitForFinished(10000))
            t = Times();
    }
    p.kill();
    p.waitForFinished(10000);
    XSync(dpy, True);
    return t;
}

// Per program, a home folder it has started in once, made when first asked for.
std::map<QString, std::unique_ptr<QTemporaryDir>> usedHomes;

QString usedHome(const QString& program, const QString& libraryDir)
{
    std::unique_ptr<QTemporaryDir>& home = usedHomes[program + "\n" + libraryDir];
    if (!home) {
        home = std::make_unique<QTemporaryDir>();
        if (runOnce(program, QString(), libraryDir, QString(), home->path(), 2000).firstPaint < 0)
            home.reset();
    }
    return home ? home->path() : QString();
}

void startUp(benchmark::State& state, QString program, QString file, bool untilImage, QString libraryDir,
             bool freshHome)
{
    const QString homeTemplate = freshHome ? QString() : usedHome(program, libraryDir);
    if (!freshHome && homeTemplate.isEmpty()) {
        state.SkipWithError("the program did not start and close to make its home folder");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const Times t = runOnce(program, file, libraryDir, homeTemplate);
        const double s = untilImage ? t.imageShown : t.firstPaint;
        if (s < 0) {
            state.SkipWithError("the window or its image never appeared");
            return;
        }
        state.SetIterationTime(s);
        cpu += t.cpu;
    }
    // CPU time moves less than wall time on a loaded machine.
    state.counters["program_cpu_ms"] = benchmark::Counter(cpu * 1000.0, benchmark::Counter::kAvgIterations);
}

// The console report, then each case's median beside the bare Qt window's
// no-file start and beside mtPaint's same case, wall and program CPU.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.aggregate_name != "median")
                continue;
            const auto cpu = r.counters.find("program_cpu_ms");
            medians[r.run_name.function_name] = {r.GetAdjustedRealTime(),
                                                 cpu == r.counters.end() ? -1.0 : double(cpu->second)};
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto floor = medians.find("qt_floor/no_file/first_paint");
        const auto freshFloor = medians.find("qt_floor/no_file_fresh_home/first_paint");
        std::ostream& out = GetOutputStream();
        char line[160];
        std::snprintf(line, sizeof line, "\n%-44s %9s %9s %9s %9s\n", "median ratios", "wall/qt", "cpu/qt", "wall/mtp",
                      "cpu/mtp");
        out << line;
        for (const auto& [name, m] : medians) {
            const std::string::size_type slash = name.find('/');
            const std::string program = name.substr(0, slash), rest = name.substr(slash);
            if (program == "mtpaint" || program == "qt_floor")
                continue;
            const auto mt = medians.find("mtpaint" + rest);
            const auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : -1.0; };
            const Median none{-1, -1};
            const auto qt = rest.find("fresh_home") == std::string::npos ? floor : freshFloor;
            const Median& q = qt == medians.end() ? none : qt->second;
            const Median& p = mt == medians.end() ? none : mt->second;
            std::snprintf(line, sizeof line, "%-44s %9.2f %9.2f %9.2f %9.2f\n", name.c_str(),
                          ratio(m.wall, q.wall), ratio(m.cpu, q.cpu), ratio(m.wall, p.wall), ratio(m.cpu, p.cpu));
            out << line;
        }
        out << "(-1: no figure; qt is the bare Qt window's no-file first paint from the same kind of home\n"
               " folder, mtp mtPaint's same case)\n";
    }

private:
    struct Median {
        double wall, cpu;
    };
    std::map<std::string, Median> medians;
};

} // namespace

int main(int argc, char** argv)
{
    // The cases alternate unless told otherwise, so that a change of load
    // falls on every program alike.
    std::vector<char*> args(argv, argv + argc);
    bool interleavingGiven = false;
    for (int i = 1; i < argc; ++i)
        interleavingGiven |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!interleavingGiven)
        args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    // Windows of a program that is killed vanish under the harness.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    VirtualScreen s;
    if (!s.start()) {
        std::fprintf(stderr, "no virtual X screen\n");
        return 1;
    }
    screen = &s;
    Fixture fixture;
    const QString dessinova = qEnvironmentVariable("DESSINOVA_PROGRAM", DESSINOVA_PROGRAM);
    const QString mtpaint = qEnvironmentVariable("MTPAINT_PROGRAM", "/usr/bin/mtpaint");
    struct Program {
        std::string name;
        QString path, libraryDir;
    };
    std::vector<Program> programs = {{"dessinova6", dessinova, QString()}, {"mtpaint", mtpaint, QString()}};
    const QString baseline = qEnvironmentVariable("DESSINOVA_BASELINE");
    if (!baseline.isEmpty())
        programs.push_back({"dessinova6_baseline", baseline + "/dessinova6", baseline});
    const QString floor = qEnvironmentVariable("DESSINOVA_QT_FLOOR", DESSINOVA_QT_FLOOR);
    const struct {
        const char* name;
        QString file;
        bool freshHome;
    } files[] = {{"no_file", QString(), false},
                 {"no_file_fresh_home", QString(), true},
                 {"320x240x24", fixture.small, false},
                 {"2000x1500x8", fixture.large, false},
                 {"2000x1500_jpeg", fixture.photo, false}};
    const auto add = [](const std::string& name, const QString& program, const QString& file, bool untilImage,
                        const QString& libraryDir, bool freshHome) {
        benchmark::RegisterBenchmark(name.c_str(), startUp, program, file, untilImage, libraryDir, freshHome)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(10)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    };
    // Each case beside its peers.
    for (const auto& f : files)
        for (const bool untilImage : {false, true}) {
            if (untilImage && f.file.isEmpty())
                continue;
            for (const Program& p : programs) {
                const std::string name =
                    p.name + "/" + f.name + (untilImage ? "/image_shown" : "/first_paint");
                add(name, p.path, f.file, untilImage, p.libraryDir, f.freshHome);
            }
            if (f.file.isEmpty())
                add(std::string("qt_floor/") + f.name + "/first_paint", floor, QString(), false, QString(),
                    f.freshHome);
        }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    screen = nullptr;
    return 0;
}
