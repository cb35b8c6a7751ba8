// A restless user in the real window: a seeded stream of presses, drags and
// releases with every button and modifier on the canvas and the panels, the
// tool bar, the shortcut table and the single keys, the menu commands, and
// the dialogs they open answered with random keys and then OK or Cancel.
//
// The stream depends on the seed alone, so a seed and an event count replay
// a run. Every event is kept as a line; the last ones are printed when the
// run fails, when the sanitizer stops the process and on a crash.
//   DESSINOVA_SESSION_SEEDS=7,8   the seeds to run (default: the table below)
//   DESSINOVA_SESSION_EVENTS=n    events per seed
//   DESSINOVA_SESSION_TRACE=1     every event on standard error as it is sent
//   DESSINOVA_SESSION_SLOW=ms     every event that held the main thread past
//                                 ms (wall), with its wall and thread CPU
//                                 times and how to replay it; a report only
#include "WindowTestUtil.h"
#include "sanitizers.h"

#include "ToolsFixture.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/KanvoxAppManager.h"
#include "mainwindow/ShortcutList.h"
#include "panels/BrushListWidget.h"
#include "tools/DrawToolBar.h"
#include "tools/ToolBase.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "test_rng.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <deque>
#include <memory>
#include <string>
#include <time.h>
#include <typeinfo>
#include <unistd.h>
#include <vector>

#if defined(DESSINOVA_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

using namespace wintest;

namespace {

using testsupport::Rng;

// The events of the run, the last ones kept for the report.
struct EventLog {
    static constexpr size_t kKept = 150;
    unsigned long long seed = 0;
    int picture = 0;
    int count = 0;
    bool trace = false;
    std::deque<std::string> lines;
    std::vector<std::string> current; // the lines of the event being sent

    // An event of the stream; note() adds what came of it (a dialog and
    // its answers) under the same number.
    void add(const std::string& line)
    {
        ++count;
        keep("#" + std::to_string(count) + " " + line);
    }
    void note(const std::string& line) { keep("   " + line); }
    void keep(std::string text)
    {
        if (trace) {
            std::fprintf(stderr, "session %llu %s\n", seed, text.c_str());
            std::fflush(stderr);
        }
        current.push_back(text);
        lines.push_back(std::move(text));
        if (lines.size() > kKept)
            lines.pop_front();
    }
    // Writes with write(2) only: it runs from a crash as well.
    void dump() const
    {
        auto out = [](const std::string& s) {
            size_t done = 0;
            while (done < s.size()) {
                const ssize_t n = ::write(2, s.data() + done, s.size() - done);
                if (n <= 0)
                    return;
                done += size_t(n);
            }
        };
        out("\n=== session: seed " + std::to_string(seed) + ", picture " + std::to_string(picture) + ", " +
            std::to_string(count) + " events sent; replay with DESSINOVA_SESSION_SEEDS=" + std::to_string(seed) +
            " DESSINOVA_SESSION_EVENTS=" + std::to_string(count) + " DESSINOVA_SESSION_TRACE=1; the last events:\n");
        for (const std::string& l : lines)
            out(l + "\n");
        out("=== end of session events\n");
    }
};

EventLog* liveLog = nullptr;

void dumpLiveLog()
{
    if (liveLog)
        liveLog->dump();
}

// The events that held the main thread long, for finding what freezes the
// window; it reports and never fails a run, the times being the machine's.
struct SlowReport {
    double thresholdMs = -1; // off

    static double threadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return 1e3 * double(t.tv_sec) + 1e-6 * double(t.tv_nsec);
    }

    static SlowReport fromEnvironment()
    {
        SlowReport r;
        bool ok = false;
        const double ms = qEnvironmentVariable("DESSINOVA_SESSION_SLOW").toDouble(&ok);
        if (ok && ms >= 0)
            r.thresholdMs = ms;
        return r;
    }

    // index: the event's number in the run, counted from 1
    template <typename Step> void run(EventLog& log, int index, Step step) const
    {
        log.current.clear(); // kept for one event, reported or not
        if (thresholdMs < 0) {
            step();
            return;
        }
        const double cpu0 = threadCpuMs();
        const auto wall0 = std::chrono::steady_clock::now();
        step();
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
        const double cpu = threadCpuMs() - cpu0;
        if (wall <= thresholdMs)
            return;
        std::string text = "slow: seed " + std::to_string(log.seed) + " picture " + std::to_string(log.picture) +
                           " event " + std::to_string(index) + " wall " + std::to_string(int(wall + 0.5)) +
                           " ms cpu " + std::to_string(int(cpu + 0.5)) + " ms; replay with DESSINOVA_SESSION_SEEDS=" +
                           std::to_string(log.seed) + " DESSINOVA_SESSION_EVENTS=" + std::to_string(index) + "\n";
        for (const std::string& l : log.current)
            text += "slow:   " + l + "\n";
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
};

#if !defined(DESSINOVA_ASAN)
void crashed(int sig)
{
    dumpLiveLog();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
#endif

void installCrashReport()
{
#if defined(DESSINOVA_ASAN)
    __sanitizer_set_death_callback(dumpLiveLog);
#else
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, crashed);
#endif
}

// A painter begun on a device another painter holds, or ended with saves
// it never restored, is a painter whose life is not tied to its users: the
// run fails on the first such warning, with its events.
QtMessageHandler previousHandler = nullptr;
QStringList painterWarnings;

void watchPainters(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.startsWith(QLatin1String("QPainter::"))) {
        if (liveLog)
            liveLog->note("warning: " + text.toStdString());
#if defined(DESSINOVA_ASAN)
        if (painterWarnings.isEmpty()) // where the first one came from
            __sanitizer_print_stack_trace();
#endif
        painterWarnings << text;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

std::string describeMods(Qt::KeyboardModifiers m)
{
    std::string s;
    if (m & Qt::ShiftModifier)
        s += "Shift+";
    if (m & Qt::ControlModifier)
        s += "Ctrl+";
    if (m & Qt::AltModifier)
        s += "Alt+";
    return s;
}

std::string describeButton(Qt::MouseButton b)
{
    return b == Qt::LeftButton ? "L" : b == Qt::RightButton ? "R" : b == Qt::MiddleButton ? "M" : "-";
}

std::string describePoint(QPoint p)
{
    return "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
}

std::string describeWidget(const QWidget* w)
{
    std::string s = w->metaObject()->className();
    if (!w->objectName().isEmpty())
        s += "'" + w->objectName().toStdString() + "'";
    return s;
}

std::string describeKey(int key, Qt::KeyboardModifiers mods)
{
    return describeMods(mods) + QKeySequence(key).toString(QKeySequence::PortableText).toStdString();
}

// The four kinds of picture a designer opens, small enough that the
// growth commands stay cheap.
QString writePicture(const QString& folder, int kind)
{
    const int w = 96 + 8 * kind, h = 64 + 4 * kind;
    QImage image;
    switch (kind) {
    case 0: { // 8-bit indexed, 16 colours
        image = QImage(w, h, QImage::Format_Indexed8);
        QVector<QRgb> table;
        for (int i = 0; i < 16; ++i)
            table << qRgb(16 * i, 255 - 16 * i, (i * 97) & 0xff);
        image.setColorTable(table);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, uint((x / 6 + y / 5) % 16));
        break;
    }
    case 1: // RGB
        image = QImage(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 0xff));
        break;
    case 2: // RGBA
        image = QImage(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, qRgba((x * 7) & 0xff, y * 255 / h, 90, (x + y) % 3 ? 255 : (x * 3) & 0xff));
        break;
    default: { // bilevel, as a PBM the bilevel loader reads
        QByteArray pbm = "P4\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 8) {
                char bits = 0;
                for (int b = 0; b < 8 && x + b < w; ++b)
                    if (((x + b) / 4 ^ y / 3) & 1)
                        bits |= char(0x80 >> b);
                pbm += bits;
            }
        const QString path = folder + QStringLiteral("/session-%1.pbm").arg(kind);
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(pbm) == pbm.size() ? path : QString();
    }
    }
    const QString path = folder + QStringLiteral("/session-%1.png").arg(kind);
    return image.save(path, "PNG") ? path : QString();
}

// The picture a run opens, its bytes kept: a save in the stream may write
// the grown layer over the file, and the run's fresh picture must be the
// small one it began with.
struct PristinePicture {
    QString path;
    QByteArray bytes;

    static PristinePicture write(const QString& folder, int kind)
    {
        PristinePicture p;
        p.path = writePicture(folder, kind);
        QFile f(p.path);
        if (p.path.isEmpty() || !f.open(QIODevice::ReadOnly))
            return PristinePicture();
        p.bytes = f.readAll();
        return p;
    }

    bool isNull() const { return bytes.isEmpty(); }

    enum class Restored { Untouched, Written, Failed };

    // Writes the kept bytes back when the file no longer holds them; an
    // untouched file is left as it is.
    Restored restore() const
    {
        {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && f.readAll() == bytes)
                return Restored::Untouched;
        }
        QFile::remove(path);
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? Restored::Written
                                                                              : Restored::Failed;
    }
};

// The folder of this test program's own files: beside its data folder.
QString homeFolder()
{
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    const QString root = data.isEmpty() ? tempFolder() : QDir(QString::fromLocal8Bit(data) + "/..").absolutePath();
    const QString folder = root + QStringLiteral("/session");
    QDir().mkpath(folder);
    return folder;
}

// Each run starts as the first start of the program: what an earlier run
// kept (settings, brushes, autosaves, file dialog history) would make the
// seed alone no longer replay it. Only folders of this test's own home are
// emptied.
void forgetEarlierRuns()
{
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const QString path = QString::fromLocal8Bit(qgetenv(name));
        if (!path.contains(QLatin1String("/tests/home/test_mainwindow_session/")))
            continue;
        QDir dir(path);
        for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    }
    QSettings settings(QStringLiteral("Selvik"), QStringLiteral("Dessinova"));
    settings.clear();
    settings.sync();
    configure({});
}

// Takes every address the desktop would open, so that Help and the web
// links reach no browser.
class UrlSink : public QObject {
    Q_OBJECT
public:
    UrlSink()
    {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlSink() override
    {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
public slots:
    void open(const QUrl&) {}
};

// Commands left out of the stream: they end the process or the window,
// start other programs or a print, or browse folders outside the test's
// home; the repeat-ten-times command grows a picture past any memory.
const char* const kLeftOutActions[] = {
    "fileQuitAction",         "windowNewAction",        "filePrintAction",   "imageToVectorSvgAction",
    "imageToVectorPdfAction", "fileBrowseAction",       "layerBrowseAction", "fileSaveContinuousAction",
    "filtersRepeatLast10Action",
};

class Session {
public:
    Session(KanvoxApp* w, toolstest::ManualTimers* timers, EventLog* log, unsigned long long seed,
            const PristinePicture& picture)
        : w(w), timers(timers), log(log), picture(picture), rng(seed), answerRng(seed ^ 0x5e55101ull)
    {
        for (const char* name : kLeftOutActions)
            if (QAction* a = w->action(name))
                leftOut.insert(a);
        if (QMenu* help = w->menu("helpMenu")) {
            QList<QAction*> helpActions;
            collectActions(help, &helpActions);
            for (QAction* a : helpActions)
                leftOut.insert(a);
        }
        leftOut.remove(w->action("helpAboutAction"));
        // in menu order, so that the seed alone picks the command
        QList<QAction*> all;
        for (QMenu* m : w->namedMenus())
            collectActions(m, &all);
        for (QAction* a : w->namedActions())
            all << a;
        QSet<QAction*> seen;
        for (QAction* a : all)
            if (!leftOut.contains(a) && !seen.contains(a)) {
                seen.insert(a);
                commands << a;
            }
        QSet<int> leftOutKeys;
        for (QAction* a : leftOut)
            for (const QKeySequence& k : a->shortcuts())
                if (!k.isEmpty())
                    leftOutKeys.insert(k[0]);
        for (const ShortcutEntry& e : actionShortcuts()) {
            const QKeySequence k(e.keys, QKeySequence::PortableText);
            if (!k.isEmpty() && k[0] != 0 && !leftOutKeys.contains(k[0]))
                shortcuts << k[0];
        }
        for (const char* name : kLeftOutActions)
            if (QAction* a = w->action(name))
                for (const QKeySequence& k : a->shortcuts())
                    if (!k.isEmpty())
                        blockedKeys.insert(k[0]);
        blockedKeys += leftOutKeys;
        answerTimer.setInterval(0);
        QObject::connect(&answerTimer, &QTimer::timeout, [this] { answerStep(); });
        answerTimer.start();
    }

    int shortcutCount() const { return shortcuts.size(); }
    int commandCount() const { return commands.size(); }

    // Growth commands repeated by the stream would outgrow the machine:
    // past a million pixels the run goes on with a fresh picture.
    void keepPictureSmall()
    {
        Layer* layer = w->document()->currentLayer();
        if (!layer)
            return;
        const qint64 area = qint64(layer->imageBuf.width()) * layer->imageBuf.height();
        if (area <= (1 << 20))
            return;
        log->note("(fresh picture: the layer grew to " + std::to_string(layer->imageBuf.width()) + "x" +
                 std::to_string(layer->imageBuf.height()) + ")");
        // a save may have written the grown layer over the file
        const PristinePicture::Restored restored = picture.restore();
        if (restored == PristinePicture::Restored::Written)
            log->note("(the picture file, saved over, written again)");
        else if (restored == PristinePicture::Restored::Failed)
            log->note("(the picture file could not be written again)");
        w->loadDocLoadDocAlreadyConfirmedSlot(picture.path);
        settle();
    }

    void step()
    {
        keepPictureSmall();
        const int kind = rng.below(100);
        if (kind < 34)
            canvasStroke();
        else if (kind < 38)
            canvasHover();
        else if (kind < 41)
            canvasWheel();
        else if (kind < 44)
            canvasDoubleClick();
        else if (kind < 50)
            toolButton();
        else if (kind < 60)
            shortcut();
        else if (kind < 70)
            singleKey();
        else if (kind < 80)
            menuCommand();
        else if (kind < 92)
            panelClick();
        else if (kind < 96)
            fireTimers();
        else
            closeAWindow();
        settle();
    }

private:
    KanvoxApp* w;
    toolstest::ManualTimers* timers;
    EventLog* log;
    PristinePicture picture; // opened again when the layer outgrows the run
    Rng rng;
    Rng answerRng; // the answers' own stream: dialogs come and go with the window's state
    QSet<QAction*> leftOut;
    QList<QAction*> commands;
    QList<int> shortcuts;
    QSet<int> blockedKeys;
    QTimer answerTimer;
    QWidget* answering = nullptr;
    int answerKeys = 0;
    bool answerBusy = false;

    static void collectActions(QMenu* menu, QList<QAction*>* out)
    {
        for (QAction* a : menu->actions()) {
            if (a->menu())
                collectActions(a->menu(), out);
            else if (!a->isSeparator())
                *out << a;
        }
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            wintest::settle();
        }
    }

    QWidget* canvas() const { return w->canvasView()->inner(); }

    // The tool the canvas events reach, as they begin: the slow ones are
    // told apart by it.
    std::string describeTool() const
    {
        const ToolBase* tool = w->toolController() ? w->toolController()->currentTool() : nullptr;
        if (!tool)
            return std::string();
        // its own class, which not every tool declares to the meta-object system
        int status = 0;
        char* name = abi::__cxa_demangle(typeid(*tool).name(), nullptr, nullptr, &status);
        const std::string kind = status == 0 && name ? name : tool->metaObject()->className();
        std::free(name);
        return " [" + kind + "]";
    }

    void activate()
    {
        if (!QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
            QApplication::setActiveWindow(w);
            if (!canvas()->hasFocus())
                canvas()->setFocus();
        }
    }

    Qt::KeyboardModifiers randomMods()
    {
        if (rng.chance(45))
            return Qt::NoModifier;
        Qt::KeyboardModifiers m;
        const Qt::KeyboardModifier each[] = {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier};
        for (Qt::KeyboardModifier one : each)
            if (rng.chance(40))
                m |= one;
        if (!m)
            m = each[rng.below(3)];
        return m;
    }

    Qt::MouseButton randomButton()
    {
        const int b = rng.below(10);
        return b < 6 ? Qt::LeftButton : b < 9 ? Qt::RightButton : Qt::MiddleButton;
    }

    QPoint canvasPoint()
    {
        // The draws are sequenced, y before x: as arguments of one call
        // their order would be the compiler's, and a seed would run another
        // stream in each build.
        const QSize s = canvas()->size();
        if (rng.chance(8)) {
            const int y = rng.range(-12, s.height() + 12);
            return QPoint(rng.range(-12, s.width() + 12), y);
        }
        // most presses land on the picture, near the top left
        const int span = rng.chance(70) ? 360 : std::max(s.width(), s.height());
        const int y = rng.below(std::min(span, s.height()));
        return QPoint(rng.below(std::min(span, s.width())), y);
    }

    void sendMouse(QWidget* target, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers mods)
    {
        QPointer<QWidget> guard(target);
        QMouseEvent e(type, QPointF(p), QPointF(target->mapToGlobal(p)), button, buttons, mods);
        QApplication::sendEvent(target, &e);
        if (guard)
            QApplication::processEvents();
    }

    void sendModifierKeys(QWidget* target, Qt::KeyboardModifiers mods, bool press)
    {
        const std::pair<Qt::KeyboardModifier, int> keys[] = {
            {Qt::ShiftModifier, Qt::Key_Shift}, {Qt::ControlModifier, Qt::Key_Control}, {Qt::AltModifier, Qt::Key_Alt}};
        Qt::KeyboardModifiers held = press ? Qt::KeyboardModifiers() : mods;
        for (const auto& k : keys) {
            if (!(mods & k.first))
                continue;
            if (press)
                held |= k.first;
            else
                held &= ~Qt::KeyboardModifiers(k.first);
            QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, k.second, held);
            QApplication::sendEvent(target, &e);
        }
        QApplication::processEvents();
    }

    void canvasStroke()
    {
        activate();
        QWidget* c = canvas();
        const Qt::MouseButton button = randomButton();
        const Qt::KeyboardModifiers mods = randomMods();
        const bool keys = mods && rng.chance(60);
        const int moves = rng.chance(15) ? 0 : rng.range(1, 8);
        const QPoint start = canvasPoint();
        QPoint p = start;
        std::string line = "stroke " + describeMods(mods) + describeButton(button) + " " + describePoint(p);
        const bool releaseModsFirst = mods && rng.chance(25);
        // the points and timer firings are drawn before sending, so a
        // window that changes under the stroke does not change the stream
        std::vector<QPoint> path;
        std::vector<bool> fire;
        for (int i = 0; i < moves; ++i) {
            const int dy = rng.range(-40, 40); // before x, as in canvasPoint()
            p += QPoint(rng.range(-40, 40), dy);
            path.push_back(p);
            fire.push_back(rng.chance(30));
            line += (fire.back() ? " ~" : " ") + describePoint(p);
        }
        const bool fireAtRelease = rng.chance(30);
        line += std::string(releaseModsFirst ? " keyup" : "") + (fireAtRelease ? " ~" : "") + " release" +
                (keys && !releaseModsFirst ? " keyup" : "") + describeTool();
        log->add(line);

        QPointer<QWidget> guard(c);
        if (keys)
            sendModifierKeys(c, mods, true);
        sendMouse(c, QEvent::MouseButtonPress, start, button, button, mods);
        const QPoint last = path.empty() ? start : path.back();
        for (size_t i = 0; i < path.size() && guard; ++i) {
            sendMouse(c, QEvent::MouseMove, path[i], Qt::NoButton, button, mods);
            if (fire[i])
                timers->fireAll();
        }
        Qt::KeyboardModifiers releaseMods = mods;
        if (releaseModsFirst && guard) {
            sendModifierKeys(c, mods, false);
            releaseMods = Qt::NoModifier;
        }
        if (fireAtRelease)
            timers->fireAll();
        if (guard)
            sendMouse(c, QEvent::MouseButtonRelease, last, button, Qt::NoButton, releaseMods);
        if (keys && !releaseModsFirst && guard)
            sendModifierKeys(c, mods, false);
    }

    void canvasHover()
    {
        activate();
        const Qt::KeyboardModifiers mods = randomMods();
        const int n = rng.range(1, 5);
        std::string line = "hover " + describeMods(mods);
        std::vector<QPoint> pts;
        for (int i = 0; i < n; ++i) {
            pts.push_back(canvasPoint());
            line += " " + describePoint(pts.back());
        }
        log->add(line);
        for (QPoint p : pts)
            sendMouse(canvas(), QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, mods);
    }

    void canvasWheel()
    {
        activate();
        const Qt::KeyboardModifiers mods = randomMods();
        const QPoint p = canvasPoint();
        const int delta = rng.chance(50) ? 120 : -120;
        log->add("wheel " + describeMods(mods) + std::to_string(delta) + " " + describePoint(p));
        QWidget* c = canvas();
        QWheelEvent e(QPointF(p), QPointF(c->mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(c, &e);
    }

    void canvasDoubleClick()
    {
        activate();
        const Qt::MouseButton button = randomButton();
        const Qt::KeyboardModifiers mods = randomMods();
        const QPoint p = canvasPoint();
        log->add("double-click " + describeMods(mods) + describeButton(button) + " " + describePoint(p) +
                 describeTool());
        QPointer<QWidget> c(canvas());
        sendMouse(c, QEvent::MouseButtonPress, p, button, button, mods);
        if (c)
            sendMouse(c, QEvent::MouseButtonRelease, p, button, Qt::NoButton, mods);
        if (c)
            sendMouse(c, QEvent::MouseButtonDblClick, p, button, button, mods);
        if (c)
            sendMouse(c, QEvent::MouseButtonRelease, p, button, Qt::NoButton, mods);
    }

    void toolButton()
    {
        DrawToolBar* bar = w->toolBar();
        const int i = rng.below(1000);
        if (!bar || bar->buttons.isEmpty()) {
            log->add("tool button: none");
            return;
        }
        QAbstractButton* b = bar->buttons[i % bar->buttons.size()];
        const Qt::MouseButton button = rng.chance(80) ? Qt::LeftButton : Qt::RightButton;
        log->add("tool button " + std::to_string(i % bar->buttons.size()) + " " + describeButton(button) +
                 (b->isEnabled() ? "" : " (disabled)"));
        if (b->isVisible())
            QTest::mouseClick(b, button);
    }

    void sendKey(int key, Qt::KeyboardModifiers mods)
    {
        activate();
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : canvas();
        QTest::keyClick(target, Qt::Key(key), mods);
    }

    void shortcut()
    {
        const int i = rng.below(1000);
        if (shortcuts.isEmpty())
            return;
        const int combined = shortcuts[i % shortcuts.size()];
        const int key = combined & ~int(Qt::KeyboardModifierMask);
        const Qt::KeyboardModifiers mods(combined & int(Qt::KeyboardModifierMask));
        log->add("shortcut " + describeKey(key, mods));
        sendKey(key, mods);
    }

    void singleKey()
    {
        static const int keys[] = {
            Qt::Key_A, Qt::Key_B, Qt::Key_C, Qt::Key_D, Qt::Key_E, Qt::Key_F, Qt::Key_G, Qt::Key_H, Qt::Key_I,
            Qt::Key_J, Qt::Key_K, Qt::Key_L, Qt::Key_M, Qt::Key_N, Qt::Key_O, Qt::Key_P, Qt::Key_Q, Qt::Key_R,
            Qt::Key_S, Qt::Key_T, Qt::Key_U, Qt::Key_V, Qt::Key_W, Qt::Key_X, Qt::Key_Y, Qt::Key_Z, Qt::Key_0,
            Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9,
            Qt::Key_Space, Qt::Key_Comma, Qt::Key_Period, Qt::Key_BracketLeft, Qt::Key_BracketRight,
            Qt::Key_BraceLeft, Qt::Key_BraceRight, Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_F5,
            Qt::Key_F6, Qt::Key_F7, Qt::Key_F11, Qt::Key_F12, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Left,
            Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Tab};
        const int key = keys[rng.below(int(sizeof keys / sizeof keys[0]))];
        // the single keys mostly come alone, as the table has them
        const Qt::KeyboardModifiers mods = rng.chance(60) ? Qt::KeyboardModifiers() : randomMods();
        if (blockedKeys.contains(key | int(mods))) {
            log->add("key " + describeKey(key, mods) + " (left out)");
            return;
        }
        log->add("key " + describeKey(key, mods));
        sendKey(key, mods);
    }

    void menuCommand()
    {
        const int i = rng.below(100000);
        if (commands.isEmpty())
            return;
        QAction* a = commands[i % commands.size()];
        log->add("menu " + std::to_string(i % commands.size()) + " " +
                 (a->objectName().isEmpty() ? a->text() : a->objectName()).toStdString() +
                 (a->isEnabled() ? "" : " (disabled)"));
        activate();
        if (a->isEnabled())
            a->trigger();
    }

    // The panels: any shown, enabled widget of the window or of its own
    // windows, but the canvas; in creation order, never in the toolkit's
    // hashed order of windows, so that the seed alone picks the widget.
    QList<QWidget*> panelWidgets() const
    {
        QList<QWidget*> out;
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (c == canvas() || !c->isVisible() || !c->isEnabled() || c->width() < 2 || c->height() < 2 ||
                qobject_cast<QMenu*>(c->window()))
                continue;
            if (!c->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty())
                continue; // a leaf: the widget the user's press lands on
            out << c;
        }
        return out;
    }

    void panelClick()
    {
        const QList<QWidget*> all = panelWidgets();
        const int i = rng.below(100000);
        const Qt::MouseButton button = rng.chance(75) ? Qt::LeftButton : rng.chance(70) ? Qt::RightButton
                                                                                           : Qt::MiddleButton;
        const Qt::KeyboardModifiers mods = rng.chance(70) ? Qt::KeyboardModifiers() : randomMods();
        const int fx = rng.below(1000), fy = rng.below(1000);
        const bool drag = rng.chance(20);
        const int dx = rng.range(-30, 30), dy = rng.range(-30, 30);
        const int typed = rng.chance(30) ? rng.range(1, 3) : 0;
        std::vector<int> keys;
        for (int k = 0; k < typed; ++k)
            keys.push_back(rng.chance(70) ? Qt::Key_0 + rng.below(10) : rng.chance(50) ? Qt::Key_Up : Qt::Key_Down);
        if (all.isEmpty()) {
            log->add("panel: none");
            return;
        }
        QWidget* target = all[i % all.size()];
        const QPoint p(fx * target->width() / 1000, fy * target->height() / 1000);
        std::string line = "panel " + describeWidget(target) + " in " +
                           describeWidget(target->parentWidget() ? target->parentWidget() : target) + " " +
                           describeMods(mods) + describeButton(button) + " " + describePoint(p);
        if (drag)
            line += " drag " + describePoint(p + QPoint(dx, dy));
        for (int k : keys)
            line += " " + describeKey(k, {});
        log->add(line);
        QPointer<QWidget> guard(target);
        sendMouse(target, QEvent::MouseButtonPress, p, button, button, mods);
        if (drag && guard)
            sendMouse(target, QEvent::MouseMove, p + QPoint(dx, dy), Qt::NoButton, button, mods);
        if (guard)
            sendMouse(target, QEvent::MouseButtonRelease, drag ? p + QPoint(dx, dy) : p, button, Qt::NoButton, mods);
        for (int k : keys)
            if (guard && !QApplication::activeModalWidget())
                QTest::keyClick(guard.data(), Qt::Key(k));
    }

    void fireTimers()
    {
        log->add("timers");
        timers->fireAll();
    }

    // Closes one of the window's own shown windows (a panel, a dialog).
    void closeAWindow()
    {
        QList<QWidget*> tops;
        for (QWidget* c : w->findChildren<QWidget*>())
            if (c->isWindow() && c->isVisible() && !qobject_cast<QMenu*>(c))
                tops << c;
        const int i = rng.below(1000);
        if (tops.isEmpty()) {
            log->add("close: nothing open");
            return;
        }
        QWidget* top = tops[i % tops.size()];
        log->add("close " + describeWidget(top));
        top->close();
    }

    // Dialogs and menus that run their own loop: a few random keys, then
    // OK or Cancel. File dialogs are always cancelled: the run saves over
    // nothing and reads no folder the user chose.
    void answerStep()
    {
        if (answerBusy)
            return;
        QWidget* popup = QApplication::activePopupWidget();
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* target = popup ? popup : modal;
        if (!target)
            return;
        if (target != answering) {
            answering = target;
            answerKeys = answerRng.below(5);
            log->note("dialog " + describeWidget(target) + " '" + target->windowTitle().toStdString() + "'");
        }
        answerBusy = true;
        // queued, so that a dialog the answer opens gets its own answers
        QTimer::singleShot(0, target, [this, target] {
            answerBusy = false;
            answerOne(target);
        });
    }

    void answerOne(QWidget* target)
    {
        if (target != QApplication::activePopupWidget() && target != QApplication::activeModalWidget())
            return;
        if (qobject_cast<QMenu*>(target)) {
            if (answerRng.chance(50)) {
                log->note("menu: escape");
                target->close();
            } else {
                const int downs = answerRng.range(1, 6);
                log->note("menu: down x" + std::to_string(downs) + ", return");
                for (int i = 0; i < downs; ++i)
                    QTest::keyClick(target, Qt::Key_Down);
                QTest::keyClick(target, Qt::Key_Return);
            }
            return;
        }
        if (auto* files = qobject_cast<QFileDialog*>(target)) {
            log->note("file dialog: cancel");
            files->reject();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(target)) {
            const QList<QAbstractButton*> buttons = box->buttons();
            if (buttons.isEmpty()) {
                log->note("box: close");
                box->reject();
                return;
            }
            const int pick = answerRng.below(buttons.size());
            log->note("box: button " + std::to_string(pick));
            buttons[pick]->click();
            return;
        }
        if (answerKeys > 0) {
            --answerKeys;
            static const int keys[] = {Qt::Key_0, Qt::Key_1, Qt::Key_2, Qt::Key_5, Qt::Key_9, Qt::Key_Tab,
                                       Qt::Key_Up, Qt::Key_Down, Qt::Key_Space, Qt::Key_Backspace, Qt::Key_A};
            const int key = keys[answerRng.below(int(sizeof keys / sizeof keys[0]))];
            QWidget* focus = target->focusWidget() ? target->focusWidget() : target;
            log->note("dialog key " + describeKey(key, {}) + " on " + describeWidget(focus));
            QTest::keyClick(focus, Qt::Key(key));
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(target);
        const bool ok = answerRng.chance(55);
        log->note(std::string("dialog: ") + (ok ? "OK" : "Cancel"));
        if (!ok) {
            if (dialog)
                dialog->reject();
            else
                target->close();
            return;
        }
        if (auto* box = target->findChild<QDialogButtonBox*>()) {
            if (QPushButton* b = box->button(QDialogButtonBox::Ok)) {
                b->click();
                return;
            }
        }
        for (QPushButton* b : target->findChildren<QPushButton*>())
            if (b->isDefault() && b->isVisible() && b->isEnabled()) {
                b->click();
                return;
            }
        if (dialog)
            dialog->accept();
        else
            target->close();
    }
};

struct SeedRun {
    unsigned long long seed;
    int picture; // 0 indexed, 1 RGB, 2 RGBA, 3 bilevel
    int events = 0; // its own count of events, kept unless DESSINOVA_SESSION_EVENTS is set
};

int eventsPerSeed()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("DESSINOVA_SESSION_EVENTS", &ok);
    return ok && n > 0 ? n : 300;
}

std::vector<SeedRun> runs()
{
    const QByteArray env = qgetenv("DESSINOVA_SESSION_SEEDS");
    std::vector<SeedRun> out;
    if (!env.isEmpty()) {
        for (const QByteArray& s : env.split(',')) {
            const unsigned long long seed = s.trimmed().toULongLong();
            out.push_back({seed, int(seed % 4)});
        }
        return out;
    }
    // two runs on each kind of picture
    for (unsigned long long seed = 1; seed <= 8; ++seed)
        out.push_back({seed, int(seed % 4)});
    // A stroke with a pen of 631 at zoom 9 that once ran for minutes, its
    // pens built anew at every move.
    out.push_back({202, 202 % 4, 967});
#if !defined(DESSINOVA_ASAN)
    // An elliptic arc across a layer made 720 x 120960 in 100 tiles: every
    // tile placement it meets once held a row for every row of the layer
    // (the process grew past 18 GB, then 2.8 GB once only the placements
    // drawn into held their rows). About 6 s of CPU here, 20 s under the
    // sanitizers.
    out.push_back({50, 50 % 4});
#endif
    return out;
}

TEST(RandomSession, EverySeedRunsItsEventsThroughTheWindow)
{
    UrlSink urls;
    const QString folder = homeFolder();

    installCrashReport();
    previousHandler = qInstallMessageHandler(watchPainters);
    // A further window is a further process of the program, here of this
    // test, which would run every seed again on its own: noted instead.
    KanvoxAppManager::instance().setProcessStarter([](const QString&, const QStringList& arguments) {
        if (liveLog)
            liveLog->note("a new process asked for: " + arguments.join(QLatin1Char(' ')).toStdString());
    });
    struct Restore {
        ~Restore()
        {
            KanvoxAppManager::instance().setProcessStarter(nullptr);
            qInstallMessageHandler(previousHandler);
            liveLog = nullptr;
        }
    } restore;
    const int events = eventsPerSeed();
    const SlowReport slow = SlowReport::fromEnvironment();
    for (const SeedRun& run : runs()) {
        EventLog log;
        log.seed = run.seed;
        log.picture = run.picture;
        log.trace = qEnvironmentVariableIsSet("DESSINOVA_SESSION_TRACE");
        liveLog = &log;
        forgetEarlierRuns();
        // written again for every run: File Save may have saved over it
        const PristinePicture picture = PristinePicture::write(folder, run.picture);
        ASSERT_FALSE(picture.isNull()) << "picture " << run.picture;
        {
            toolstest::ManualTimers timers; // outlives the window's delayed commands
            std::unique_ptr<KanvoxApp, WindowDeleter> w(new KanvoxApp(nullptr, 1));
            w->setCommandTimerFactory(timers.factory());
            // The window the program would open for a brush: in this
            // process the manager, having none of its own, would build it
            // here, beside the session's.
            w->brushListPanel()->openWindow = [&log](const QString& path) {
                log.note("a new window asked for: " + path.toStdString());
            };
            w->resize(900, 700);
            w->show();
            QApplication::setActiveWindow(w.get());
            w->loadDocLoadDocAlreadyConfirmedSlot(picture.path);
            settle();
            ASSERT_NE(w->document()->currentLayer(), nullptr) << "seed " << run.seed;
            log.note("picture " + picture.path.toStdString() + ", depth " +
                     std::to_string(w->document()->currentLayer()->imageBuf.depth()));
            {
                Session session(w.get(), &timers, &log, run.seed, picture);
                ASSERT_GT(session.commandCount(), 100);
                ASSERT_GT(session.shortcutCount(), 50);
                painterWarnings.clear();
                const bool ownCount = run.events > 0 && !qEnvironmentVariableIsSet("DESSINOVA_SESSION_EVENTS");
                const int count = ownCount ? run.events : events;
                for (int i = 0; i < count && painterWarnings.isEmpty(); ++i)
                    slow.run(log, i + 1, [&session] { session.step(); });
                EXPECT_EQ(painterWarnings, QStringList()) << "seed " << run.seed << " after " << log.count << " events";
            }
            // whatever is open is closed with the window
            w->startShutdown();
        }
        settle();
        if (!painterWarnings.isEmpty())
            log.dump();
        liveLog = nullptr;
    }
}

// Once a save wrote a grown layer over the run's picture file, the fresh
// picture the run goes on with is still the small one it began with, and
// the file holds that picture again.
TEST(RandomSession, FreshPictureIsTheFirstOneAfterASaveOverItsFile)
{
    forgetEarlierRuns();
    const PristinePicture picture = PristinePicture::write(homeFolder(), 1);
    ASSERT_FALSE(picture.isNull());
    toolstest::ManualTimers timers;
    std::unique_ptr<KanvoxApp, WindowDeleter> w(new KanvoxApp(nullptr, 1));
    w->setCommandTimerFactory(timers.factory());
    w->resize(900, 700);
    w->show();
    // the grown layer saved over the picture and open, just over the limit
    QImage grown(1100, 1000, QImage::Format_RGB32);
    grown.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(grown.save(picture.path, "PNG"));
    w->loadDocLoadDocAlreadyConfirmedSlot(picture.path);
    settle();
    ASSERT_NE(w->document()->currentLayer(), nullptr);
    const KanvoxImage& opened = w->document()->currentLayer()->imageBuf;
    ASSERT_EQ(QSize(opened.width(), opened.height()), QSize(1100, 1000));

    EventLog log;
    {
        Session session(w.get(), &timers, &log, 1, picture);
        session.keepPictureSmall();
        ASSERT_NE(w->document()->currentLayer(), nullptr);
        const KanvoxImage& fresh = w->document()->currentLayer()->imageBuf;
        EXPECT_EQ(QSize(fresh.width(), fresh.height()), QSize(104, 68));
    }
    QFile f(picture.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == picture.bytes) << "the picture file is not the one first written";
    EXPECT_EQ(log.lines, (std::deque<std::string>{"   (fresh picture: the layer grew to 1100x1000)",
                                                  "   (the picture file, saved over, written again)"}));
    w->startShutdown();
}

} // namespace

#include "test_session.moc"
