// A randomised sweep through the real window (1600 x 1000): every tool of
// the tool bar, picked by its button, on 4000 x 3000 RGB, RGBA and 8-bit
// pictures, at pen sizes 1, 31, 255 and 999, with every pen shape the pen
// panel offers, at zoom 1 and 10 and fitted to the window. Each sample
// picks its conditions from its own generator, seeded by the run's seed and
// the sample's number, so one sample replays alone; the tools come in
// rounds, each round in an order of its own, so that a short run still
// meets every tool.
//
// A sample is: its window brought to the front with the keyboard focus on
// its canvas (an event of its own, not the tool button's), the tool's
// button, the pen size, the pen shape and the view set through the
// window's own controls, then the pen preview under a
// pointer moved without a button, one or two drags with the left button
// (press, moves, release), perhaps a right click, and the work the window
// had left for its timers. Mouse events go to the canvas as a user's would;
// after each the event loop runs until nothing is posted, and a move the
// tool controller holds back is drawn then, as its timer would. An event's
// time is the wall time the main thread spent on it (its own CPU time is
// printed beside). Once an event of a sample takes over a second of the
// main thread's CPU, the sample goes straight to its release: the slowest
// event is then known.
//
// Prints, per tool, the number of events, the median event, the slowest
// event with its conditions and the flags that replay the run up to it (a
// slowest event may owe its time to what earlier samples left: a pending
// curve of a tool a one-shot tool handed back). The tool-button event also
// ends the tool before.
//   --seed=N         the run's seed (default 1)
//   --budget=S       seconds of sampling before the run stops (default 540)
//   --samples=N      at most N samples
//   --sample=N       sample N alone (a replay)
//   --from=N         start at sample N (with --samples=M: samples N to M-1,
//                    a slow event with the tool the samples before left)
//   --digest         the three pictures' digests at the end (to compare builds)
//   --events         every event on a line of its own at the end: sample,
//                    tool, event, wall and CPU ms, conditions (to compare
//                    kinds of events)
//   --screens        after each sample, a digest of the canvas as the screen
//                    shows it, once its pending refreshes are painted (to
//                    compare builds; under QT_QPA_PLATFORM=xcb the X
//                    server's pixels, the windows side by side)
//   --check-screens  after each sample, the canvas as the screen shows it
//                    against a fresh paint of it: prints the pixels that
//                    differ and their box (a refresh that covered less than
//                    what changed); the marching ants hold still
//   --focus-repaint  the canvas repaints its whole area when it takes or
//                    loses the focus, as it once did (to compare the cost;
//                    with --check-screens the whole repaint hides stale
//                    areas)
//   --see-through    the RGBA picture has see-through stripes and the grid
//                    shows from zoom 3 (with --screens: the checkerboard and
//                    the grid on screen)
//   --corners        instead of drawing conditions at random, go through
//                    every combination of the tools that draw with the pen,
//                    pen size, pen shape, view and picture in a fixed order
//                    (see Corner below), each sample with the most events the
//                    random sweep gives one: four preview moves, two drags of
//                    six moves, a right click. Sample numbers stay those of
//                    the whole order whatever the filters, so --from,
//                    --samples and --sample draw the same conditions; the
//                    run ends with the order unless --budget is given.
//                    Samples 0 to 1637 are pens 255 and 999, the rest the
//                    quick pass at pens 1 and 31. Prints each tool's slowest
//                    event per pen size and every event over 100 ms with the
//                    flags that replay it (the samples of its picture up to
//                    it, which leave the window as the whole pass had it).
//   --tools=A,B      with --corners: only these tools (names as printed)
//   --pens=N,M       with --corners: only these pen sizes (1, 31, 255, 999)
//   --shapes=A,B     with --corners: only these shapes (names as printed)
//   --views=A,B      with --corners: only these views (zoom1, zoom10, fitted)
//   --pictures=A,B   with --corners: only these pictures (RGB, RGBA, 8-bit)
// Google Benchmark's own flags follow.
#include "StepTiming.h"

#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/KanvoxTools.h"
#include "panels/PenBrushSet.h"
#include "panels/PenBrushUtil.h"
#include "tools/DrawToolBar.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"
#include "widgets/KanvoxIconCombobox.h"
#include "widgets/SpinBoxTrampoline.h"

#include <kplatform.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kPenSizes[] = {1, 31, 255, 999};
constexpr int kShapeEntries = 7; // the pen panel's shape entries
constexpr double kCutMs = 1000;  // main-thread CPU past which a sample goes to its release

const char *const kShapeNames[] = {"circle", "square", "diamond", "slanted", "back-slanted", "horizontal", "vertical"};

struct PictureKind {
    const char *name;
    int depth;
};
const PictureKind kPictures[] = {{"RGB", 24}, {"RGBA", 32}, {"8-bit", 8}};

enum View { Zoom1, Zoom10, Fitted };
const char *const kViewNames[] = {"zoom 1", "zoom 10", "fitted"};
const char *const kViewFlags[] = {"zoom1", "zoom10", "fitted"}; // in --views

// The tools by their place on the tool bar.
struct ToolName {
    const char *name;
    int place;
};
const ToolName kTools[] = {
#define DSN_SWEEP_TOOL(type, member, place, message, key, mark) {#member, place},
    DSN_WINDOW_TOOLS(DSN_SWEEP_TOOL)
#undef DSN_SWEEP_TOOL
};
constexpr int kToolCount = int(std::size(kTools));

// The tools that draw with the pen, in the order the corner pass takes
// them; all but the last two are offered the pen shapes.
const char *const kCornerTools[] = {"straightLineTool", "polylineTool", "elipArcTool", "bSplineTool",
                                    "bezierTool",       "circleTool",   "ellipseTool", "rectTool",
                                    "squareTool",       "brushTool",    "airbrushTool", "smudgeTool",
                                    "stitchTool"};
constexpr int kCornerToolCount = int(std::size(kCornerTools));
constexpr int kCornerShapeTools = 11;
// The large pens first: the samples below kCornerMainSamples are the full
// pass, the rest the quick pass at the small sizes.
constexpr int kCornerPens[] = {255, 999, 1, 31};
constexpr long kCornerBlock = 3 * kCornerToolCount * kShapeEntries; // one pen size on one picture
constexpr long kCornerSamples = long(std::size(kCornerPens)) * 3 * kCornerBlock;
constexpr long kCornerMainSamples = kCornerSamples / 2;

// One combination of the corner pass. Sample n, from the outermost: pen
// size, picture, view, tool, shape entry; one window and view are kept for
// a run of tools and shapes. Each block of one pen size on one picture
// starts from a fresh picture fitted to the window, the brush tool and the
// generator the tools draw their random points from seeded anew, so that
// what a block meets does not hang on how much the blocks before painted.
// Each picture has a window of its own that only its samples touch: a run
// of the pass with only that picture replays a sample as the whole pass
// drew it.
struct Corner {
    int pen;        // index into kCornerPens
    int picture;    // index into kPictures
    View view;
    int tool;       // index into kCornerTools
    int shapeEntry; // 0..6
};

Corner cornerOf(long n)
{
    Corner c{};
    c.shapeEntry = int(n % kShapeEntries);
    n /= kShapeEntries;
    c.tool = int(n % kCornerToolCount);
    n /= kCornerToolCount;
    c.view = View(n % 3);
    n /= 3;
    c.picture = int(n % 3);
    c.pen = int(n / 3);
    return c;
}

// A pen of one pixel and the tools not offered the shapes draw the same
// whatever the shape entry: only its first entry is a sample of its own.
bool cornerRepeats(const Corner &c)
{
    return c.shapeEntry > 0 && (kCornerPens[c.pen] == 1 || c.tool >= kCornerShapeTools);
}

struct Options {
    unsigned long long seed = 1;
    double budget = 540;
    bool budgetGiven = false;
    bool corners = false;
    // the corner pass's filters (indexes into the corner pass's lists),
    // empty for all
    std::vector<int> tools, pens, shapes, views, pictures;
    long samples = -1;
    long only = -1;
    long from = 0;
    bool digest = false;
    bool events = false;
    bool screens = false;
    bool checkScreens = false;
    bool focusRepaint = false;
    bool seeThrough = false;
};

struct Conditions {
    int tool = 0; // index into kTools
    int picture = 0;
    int pen = 1;
    int shapeEntry = 0;
    View view = Zoom1;
    // what the window then had
    int shape = 0;
    bool shapeOffered = false;
    QSize lineSize;
    double zoom = 1;
    std::string before; // the tool the tool button ended
};

constexpr int kWindowFocus = -3; // the event that brings a sample's window and canvas to the front

struct Event {
    long sample;
    int tool; // -1: a setting before the tool's events; or kWindowFocus
    std::string kind;
    double wallMs, cpuMs;
    std::string conditions;
};

const char *eventToolLabel(int tool)
{
    return tool == -1            ? "(settings)"
           : tool == kWindowFocus ? "(window focus)"
           : tool < 0             ? "(off the bar)"
                                  : kTools[tool].name;
}

std::string describe(const Conditions &c)
{
    char zoom[32];
    std::snprintf(zoom, sizeof zoom, "%.3g", c.zoom);
    return std::string(kPictures[c.picture].name) + ", pen " + std::to_string(c.lineSize.width()) + "x" +
           std::to_string(c.lineSize.height()) + " " + (c.shapeOffered ? kShapeNames[c.shape % 7] : "(no shape)") +
           ", " + kViewNames[c.view] + " (" + zoom + ")" + (c.before.empty() ? "" : ", after " + c.before);
}

// A photo-like picture: gradients crossed by stripes, a palette's worth of
// bands on the 8-bit picture, so that fills and the magic wand meet edges.
void paintPicture(KanvoxImage &img, bool seeThrough)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            if (img.depth() == 8) {
                img.setPixel(x, y, uint32_t((x / 97 + y / 61) % 4));
            } else {
                const uint32_t r = uint32_t(x * 255 / kWidth), g = uint32_t(y * 255 / kHeight);
                const uint32_t b = ((x + y) / 50) % 2 ? 230u : 40u;
                const uint32_t a = seeThrough && img.depth() == 32 ? uint32_t(x / 40 % 3 * 127) : 255u;
                img.setPixel(x, y, a << 24 | r << 16 | g << 8 | b);
            }
        }
}

// Closes whatever modal dialog or popup an event opens, as soon as the
// dialog's own event loop runs.
class DialogCloser : public QObject {
public:
    DialogCloser()
    {
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [] {
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            if (QWidget *modal = QApplication::activeModalWidget()) {
                if (auto *d = qobject_cast<QDialog *>(modal))
                    d->reject();
                else
                    modal->close();
            }
        });
        timer.start();
    }

private:
    QTimer timer;
};

struct Window {
    std::unique_ptr<KanvoxApp> win{new KanvoxApp(nullptr, 1)};
    int depth;
    bool seeThrough;

    Window(int d, bool see) : depth(d), seeThrough(see)
    {
        win->resize(1600, 1000);
        win->show();
        QApplication::setActiveWindow(win.get());
        freshPicture();
    }
    ~Window() { win->startShutdown(); }
    KanvoxView *view() const { return win->canvasView(); }
    QWidget *canvas() const { return view()->inner(); }
    ToolsCtrl *ctrl() const { return win->toolController(); }
    void freshPicture()
    {
        KanvoxDoc *doc = win->document();
        doc->newDoc(kWidth, kHeight, depth, 0xff000000, depth == 8 ? 16 : 0);
        paintPicture(doc->currentLayer()->imageBuf, seeThrough);
        doc->refreshLayer();
        view()->documentChangedSlot();
        win->undoStore()->undoStack.clear();
        settle();
    }
    // A sample that grew, cut or changed the picture's kind leaves a fresh one.
    void keepPicture()
    {
        Layer *l = win->document()->currentLayer();
        if (!l || l->imageBuf.width() != kWidth || l->imageBuf.height() != kHeight || l->imageBuf.depth() != depth ||
            win->document()->count != 1)
            freshPicture();
    }
    bool waiting() const { return win->pendingCommandCount() > 0 || ctrl()->timersRunning(); }
    void settle()
    {
        for (int round = 0; round < 1000 && waiting(); ++round)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
};

class Sweep {
public:
    explicit Sweep(const Options &o) : opt(o) {}

    void run()
    {
        QElapsedTimer clock;
        clock.start();
        std::vector<int> order;
        for (long n = opt.only >= 0 ? opt.only : opt.from;; ++n) {
            if (opt.only >= 0 && n > opt.only)
                break;
            if (opt.samples >= 0 && n >= opt.samples)
                break;
            if (opt.corners && n >= kCornerSamples)
                break;
            if (opt.only < 0 && (!opt.corners || opt.budgetGiven) && double(clock.elapsed()) / 1000 > opt.budget)
                break;
            if (opt.corners && !cornerRuns(n))
                continue;
            sample(n);
            ++samples;
        }
        seconds = double(clock.elapsed()) / 1000;
    }

    void report() const;
    void cornerReport() const;
    std::string replay(long n) const;
    void digests() const;
    const std::vector<Event> &events() const { return log; }
    long sampleCount() const { return samples; }
    long staleSampleCount() const { return staleSamples; }
    double runSeconds() const { return seconds; }

private:
    Options opt;
    std::vector<Event> log;
    std::unique_ptr<Window> windows[3];
    long samples = 0;
    long staleSamples = 0; // with --check-screens
    long perPicture[3] = {};
    long cornerBlockOf[3] = {-1, -1, -1}; // the corner block each window last drew
    double seconds = 0;

    // The tool of sample n: the tools in rounds, each round shuffled by the
    // run's seed and its number.
    int toolOf(long n) const
    {
        std::vector<int> order(kToolCount);
        for (int i = 0; i < kToolCount; ++i)
            order[size_t(i)] = i;
        std::seed_seq s{uint32_t(opt.seed), uint32_t(opt.seed >> 32), uint32_t(n / kToolCount), 0x70015u};
        std::mt19937 g(s);
        std::shuffle(order.begin(), order.end(), g);
        return order[size_t(n % kToolCount)];
    }

    Window &window(int picture)
    {
        if (!windows[picture]) {
            windows[picture] = std::make_unique<Window>(kPictures[picture].depth, opt.seeThrough);
            if (opt.screens) {
                windows[picture]->win->move(picture * 1610, 0);
                // The colour highlights and blinks end at once instead of
                // on the clock.
                windows[picture]->view()->setScheduler([](int, std::function<void()> fn) { fn(); });
            }
            if (opt.seeThrough)
                windows[picture]->view()->showGrid(true);
            if (opt.focusRepaint)
                windows[picture]->view()->setRepaintOnFocusChange(true);
            // The marching ants hold still: their steps repaint the whole
            // selection and would hide what a refresh left behind there.
            if (opt.checkScreens)
                windows[picture]->win->document()->marchingAntsTimer->stop();
        }
        return *windows[picture];
    }

    // Runs f, then the event loop until nothing is posted; wall and thread
    // CPU time of it all in ms.
    template <class F>
    std::pair<double, double> timed(F f)
    {
        const double cpu0 = steptiming::threadCpuSeconds();
        QElapsedTimer t;
        t.start();
        f();
        QCoreApplication::processEvents();
        return {double(t.nsecsElapsed()) / 1e6, (steptiming::threadCpuSeconds() - cpu0) * 1000};
    }

    // The index of the window's current tool; -2 for one not on the bar.
    static int currentTool(const Window &w)
    {
        const ToolBase *t = w.ctrl()->currentTool();
        for (int i = 0; i < kToolCount; ++i)
            if (w.win->namedTool(kTools[i].name) == t)
                return i;
        return -2;
    }

    static int toolNamed(const char *name)
    {
        for (int i = 0; i < kToolCount; ++i)
            if (!std::strcmp(kTools[i].name, name))
                return i;
        std::fprintf(stderr, "no tool %s on the bar\n", name);
        std::abort();
    }

    static bool allowed(const std::vector<int> &filter, int value)
    {
        return filter.empty() || std::find(filter.begin(), filter.end(), value) != filter.end();
    }

    // Whether the corner pass draws sample n.
    bool cornerRuns(long n) const
    {
        const Corner k = cornerOf(n);
        return !cornerRepeats(k) && allowed(opt.tools, k.tool) && allowed(opt.pens, k.pen) &&
               allowed(opt.shapes, k.shapeEntry) && allowed(opt.views, int(k.view)) &&
               allowed(opt.pictures, k.picture);
    }

    void note(long n, int tool, const std::string &kind, std::pair<double, double> ms, const Conditions &c)
    {
        log.push_back({n, tool, kind, ms.first, ms.second, describe(c)});
    }

    static void move(QWidget *canvas, QPoint p, Qt::MouseButtons buttons)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(canvas->mapToGlobal(p)), Qt::NoButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(canvas, &e);
    }

    void setView(Window &w, View v)
    {
        if (v == Fitted)
            w.win->action("fitToWindowAction")->trigger();
        else
            w.view()->scale(v == Zoom10 ? 10 : 1, v == Zoom10 ? 10 : 1, true, 0, 0);
    }

    // The canvas as the screen shows it, once its pending refreshes are
    // painted.
    static QImage screenOf(Window &w)
    {
        w.view()->flushPendingRefresh();
        QCoreApplication::processEvents();
        QWidget *canvas = w.canvas();
        // The marching ants move with the clock: drawn at their first step.
        KanvoxDoc *doc = w.win->document();
        if (doc->count > 1 && doc->marchingAntsPhase != 0) {
            doc->marchingAntsPhase = 0;
            canvas->repaint();
            QCoreApplication::processEvents();
        }
        const QPoint at = canvas->mapTo(w.win.get(), QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(w.win->winId(), at.x(), at.y(), canvas->width(), canvas->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // The screen against a fresh paint of the whole canvas.
    void checkScreen(long n, int picture, Window &w, const Conditions &c)
    {
        const QImage shot = screenOf(w);
        const QImage fresh = w.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (fresh.size() != shot.size()) {
            std::printf("stale %ld %s: screen %dx%d, fresh paint %dx%d\n", n, kPictures[picture].name, shot.width(),
                        shot.height(), fresh.width(), fresh.height());
            ++staleSamples;
            return;
        }
        long differ = 0;
        QRect box;
        for (int y = 0; y < shot.height(); ++y) {
            const QRgb *a = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
            const QRgb *b = reinterpret_cast<const QRgb *>(fresh.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x)
                if ((a[x] ^ b[x]) & 0xFFFFFFu) {
                    ++differ;
                    box |= QRect(x, y, 1, 1);
                }
        }
        staleSamples += differ > 0;
        if (differ)
            std::printf("stale %ld %s %ld px, box %d,%d %dx%d; %s, %s\n", n, kPictures[picture].name, differ,
                        box.x(), box.y(), box.width(), box.height(), kTools[c.tool].name, describe(c).c_str());
    }

    // FNV-1a over the canvas's pixels on the screen.
    static void printScreen(long n, int picture, Window &w)
    {
        const QImage shot = screenOf(w);
        uint64_t d = 1469598103934665603ull;
        for (int y = 0; y < shot.height(); ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x) {
                d ^= row[x] & 0xFFFFFFu;
                d *= 1099511628211ull;
            }
        }
        std::printf("screen %ld %s %dx%d %016llx\n", n, kPictures[picture].name, shot.width(), shot.height(),
                    static_cast<unsigned long long>(d));
    }

    void sample(long n)
    {
        std::seed_seq s{uint32_t(opt.seed), uint32_t(opt.seed >> 32), uint32_t(n), opt.corners ? 0xc0e5u : 0x5a3e1u};
        std::mt19937 g(s);
        g.discard(64);
        auto below = [&g](int k) { return std::uniform_int_distribution<int>(0, k - 1)(g); };
        // How many of a kind of event: lo + below(span) at random, the most
        // in the corner pass.
        auto count = [&](int lo, int span) { return opt.corners ? lo + span - 1 : lo + below(span); };
        Conditions c;
        if (opt.corners) {
            const Corner k = cornerOf(n);
            c.tool = toolNamed(kCornerTools[k.tool]);
            c.picture = k.picture;
            c.pen = kCornerPens[k.pen];
            c.shapeEntry = k.shapeEntry;
            c.view = k.view;
        } else {
            c.tool = toolOf(n);
            c.picture = below(3);
            c.pen = kPenSizes[below(4)];
            c.shapeEntry = below(kShapeEntries);
            c.view = View(below(3));
        }
        Window &w = window(c.picture);
        ++perPicture[c.picture];
        if (opt.corners && cornerBlockOf[c.picture] != n / kCornerBlock) {
            cornerBlockOf[c.picture] = n / kCornerBlock;
            QTest::mouseClick(w.win->toolBar()->buttons[kTools[toolNamed("brushTool")].place], Qt::LeftButton);
            w.settle();
            w.freshPicture();
            setView(w, Fitted);
            w.settle();
            kp_srand(unsigned(opt.seed * 7919 + unsigned(n / kCornerBlock)));
        }
        w.keepPicture();
        const std::string toolName = kTools[c.tool].name;
        const bool unRedo = toolName == "undoTool" || toolName == "redoTool";
        if (!unRedo)
            w.win->undoStore()->undoStack.clear();
        DrawToolBar *bar = w.win->toolBar();
        PenBrushSet *pens = w.win->penBrushPanel()->penBrushSet();
        auto fill = [&] {
            c.shape = pens->penShape();
            c.shapeOffered = pens->penShapeBox()->isVisibleTo(pens);
            c.lineSize = pens->lineSize();
            c.zoom = w.view()->zoomX;
        };
        fill();
        // Bringing the picture's window to the front and the keyboard focus
        // back to its canvas repaints what they change: an event of its own,
        // so that the tool button's time is what the button costs.
        note(n, kWindowFocus, "window focus", timed([&] {
                 QApplication::setActiveWindow(w.win.get());
                 w.canvas()->setFocus();
             }),
             c);
        // The tool's button, then the settings, each an event of its own.
        QAbstractButton *button = bar->buttons[kTools[c.tool].place];
        const int before = currentTool(w);
        c.before = before >= 0 ? kTools[before].name : "";
        note(n, c.tool, "tool button", timed([&] { QTest::mouseClick(button, Qt::LeftButton); }), c);
        note(n, -1, "pen size", timed([&] { pens->xSpinBox()->setValue(c.pen); }), c);
        fill();
        note(n, -1, "pen shape", timed([&] { pens->penShapeBox()->setCurrentIndex(c.shapeEntry); }), c);
        fill();
        note(n, -1, "view", timed([&] {
                 setView(w, c.view);
                 w.settle();
             }),
             c);
        fill();

        // Points on the canvas, a walk that grows as it goes.
        QWidget *canvas = w.canvas();
        const QSize area = canvas->size();
        auto clampTo = [&area](QPoint p) {
            return QPoint(std::clamp(p.x(), 4, std::max(4, area.width() - 5)),
                          std::clamp(p.y(), 4, std::max(4, area.height() - 5)));
        };
        QPoint p = clampTo(QPoint(below(std::max(1, area.width())), below(std::max(1, area.height()))));
        auto step = [&] {
            p = clampTo(p + QPoint(below(361) - 180, below(241) - 120));
            return p;
        };
        bool cut = false;
        // An event on the canvas, under the tool current when it is sent (a
        // one-shot tool has handed back the tool before it).
        auto canvasEvent = [&](const char *kind, auto send) {
            const int tool = currentTool(w);
            const std::pair<double, double> ms = timed(send);
            note(n, tool, kind, ms, c);
            cut = cut || ms.second > kCutMs;
        };
        auto moveEvent = [&](const char *kind, Qt::MouseButtons held) {
            const QPoint at = step();
            canvasEvent(kind, [&] {
                move(canvas, at, held);
                w.ctrl()->flushMoves();
            });
        };
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(canvas, &enter);
        const int hovers = count(2, 3);
        for (int i = 0; i < hovers && !cut; ++i)
            moveEvent("preview move", Qt::NoButton);
        const int drags = count(1, 2);
        for (int d = 0; d < drags && !cut; ++d) {
            const QPoint at = step();
            canvasEvent("press", [&] { QTest::mousePress(canvas, Qt::LeftButton, {}, at); });
            const int moves = count(2, 5);
            for (int i = 0; i < moves && !cut; ++i)
                moveEvent("move", Qt::LeftButton);
            canvasEvent("release", [&] { QTest::mouseRelease(canvas, Qt::LeftButton, {}, p); });
        }
        if (!cut && (opt.corners || below(10) < 4)) {
            const QPoint at = step();
            canvasEvent("right press", [&] { QTest::mousePress(canvas, Qt::RightButton, {}, at); });
            canvasEvent("right release", [&] { QTest::mouseRelease(canvas, Qt::RightButton, {}, at); });
        }
        // What the window left for its timers, in main-thread CPU time.
        const double cpu0 = steptiming::threadCpuSeconds();
        const int lastTool = currentTool(w);
        w.settle();
        const double cpu = (steptiming::threadCpuSeconds() - cpu0) * 1000;
        note(n, lastTool, "delayed work (CPU)", {cpu, cpu}, c);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(canvas, &leave);
        QCoreApplication::processEvents();
        if (opt.screens)
            printScreen(n, c.picture, w);
        if (opt.checkScreens)
            checkScreen(n, c.picture, w, c);
        // every event of the sample under the conditions it set
        for (auto e = log.rbegin(); e != log.rend() && e->sample == n; ++e)
            e->conditions = describe(c);
    }
};

// The flags that replay the run up to sample n; in the corner pass the
// samples of its picture up to it.
std::string Sweep::replay(long n) const
{
    char flags[96];
    if (opt.corners)
        std::snprintf(flags, sizeof flags, "--corners --pictures=%s --samples=%ld", kPictures[cornerOf(n).picture].name,
                      n + 1);
    else
        std::snprintf(flags, sizeof flags, "--seed=%llu --samples=%ld", opt.seed, n + 1);
    return flags;
}

// Each tool's slowest event at each pen size, then every event over 100 ms.
void Sweep::cornerReport() const
{
    std::printf("\n%-24s %5s %6s %9s %9s  %-20s %s\n", "tool", "pen", "events", "slowest", "its CPU", "event",
                "conditions; replay");
    for (const char *name : kCornerTools) {
        const int tool = toolNamed(name);
        for (int pen : kCornerPens) {
            const Event *worst = nullptr;
            long count = 0;
            for (const Event &e : log) {
                if (e.tool != tool || kCornerPens[cornerOf(e.sample).pen] != pen)
                    continue;
                ++count;
                if (!worst || e.wallMs > worst->wallMs)
                    worst = &e;
            }
            if (worst)
                std::printf("%-24s %5d %6ld %7.1fms %7.1fms  %-20s %s; %s\n", name, pen, count, worst->wallMs,
                            worst->cpuMs, worst->kind.c_str(), worst->conditions.c_str(),
                            replay(worst->sample).c_str());
        }
    }
    int over = 0;
    std::printf("\nevents over 100 ms (sample, tool, event, wall, CPU, conditions; replay):\n");
    for (const Event &e : log)
        if (e.wallMs > 100) {
            ++over;
            std::printf("over %ld\t%s\t%s\t%.1f\t%.1f\t%s; %s\n", e.sample,
                        eventToolLabel(e.tool),
                        e.kind.c_str(), e.wallMs, e.cpuMs, e.conditions.c_str(), replay(e.sample).c_str());
        }
    std::printf("\n%zu events in %ld samples of the corner pass (%ld RGB, %ld RGBA, %ld 8-bit), %.0f s; %d events "
                "over 100 ms. The full pass is samples 0 to %ld, the quick pass at pens 1 and 31 %ld to %ld.\n",
                log.size(), samples, perPicture[0], perPicture[1], perPicture[2], seconds, over,
                kCornerMainSamples - 1, kCornerMainSamples, kCornerSamples - 1);
}

void Sweep::report() const
{
    std::map<int, std::vector<const Event *>> byTool;
    for (const Event &e : log)
        byTool[e.tool].push_back(&e);
    std::printf("\n%-24s %6s %9s %11s %9s  %-20s %s\n", "tool", "events", "median", "slowest", "its CPU", "event",
                "conditions; replay");
    int over = 0;
    for (const Event &e : log)
        over += e.wallMs > 100;
    // tool-bar order, the settings last
    std::vector<int> rows;
    for (int place = 0; place < kToolCount; ++place)
        for (int t = 0; t < kToolCount; ++t)
            if (kTools[t].place == place && byTool.count(t))
                rows.push_back(t);
    for (int t : {-2, -1, kWindowFocus})
        if (byTool.count(t))
            rows.push_back(t);
    for (int t : rows) {
        const std::vector<const Event *> &es = byTool.at(t);
        std::vector<double> walls;
        const Event *worst = es.front();
        for (const Event *e : es) {
            walls.push_back(e->wallMs);
            if (e->wallMs > worst->wallMs)
                worst = e;
        }
        std::printf("%-24s %6zu %7.1fms %9.1fms %7.1fms  %-20s %s; %s\n",
                    t == -1 ? "(pen size, shape, view)" : t == -2 ? "(no tool of the bar)" : eventToolLabel(t), es.size(),
                    steptiming::median(walls), worst->wallMs, worst->cpuMs, worst->kind.c_str(),
                    worst->conditions.c_str(), replay(worst->sample).c_str());
    }
    if (opt.corners) {
        cornerReport();
        return;
    }
    std::printf("\n%zu events in %ld samples (%ld RGB, %ld RGBA, %ld 8-bit), %.0f s; %d events over 100 ms. "
                "Replay the run up to a slowest event with bench_mainwindow_sweep and its flags above (the "
                "window as it was then), sample N alone with --seed=%llu --sample=N\n",
                log.size(), samples, perPicture[0], perPicture[1], perPicture[2], seconds, over, opt.seed);
}

// FNV-1a over each picture's pixels as colours.
void Sweep::digests() const
{
    for (int i = 0; i < 3; ++i) {
        if (!windows[i])
            continue;
        const KanvoxImage &img = windows[i]->win->document()->currentLayer()->imageBuf;
        uint64_t d = 1469598103934665603ull;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                d ^= img.depth() == 8 ? img.scanLine(y)[x] : img.rgbPixel(x, y);
                d *= 1099511628211ull;
            }
        std::printf("digest %s %dx%d %016llx\n", kPictures[i].name, img.width(), img.height(),
                    static_cast<unsigned long long>(d));
    }
}

Sweep *theSweep = nullptr;

void SweepRun(benchmark::State &state)
{
    for (auto _ : state) {
        theSweep->run();
        state.SetIterationTime(theSweep->runSeconds());
    }
    double slowest = 0;
    int over = 0;
    for (const Event &e : theSweep->events()) {
        slowest = std::max(slowest, e.wallMs);
        over += e.wallMs > 100;
    }
    state.counters["events"] = double(theSweep->events().size());
    state.counters["samples"] = double(theSweep->sampleCount());
    state.counters["slowest_ms"] = slowest;
    state.counters["over_100ms"] = over;
}

// A comma-separated list of a filter flag: the indexes below count whose
// name is a word of it (a word no index has ends the program).
template <class Name>
std::vector<int> listOf(const char *text, const char *what, int count, Name name)
{
    auto find = [&](const std::string &word) {
        for (int i = 0; i < count; ++i)
            if (word == name(i))
                return i;
        return -1;
    };
    std::vector<int> out;
    std::string word;
    for (const char *p = text;; ++p) {
        if (*p && *p != ',') {
            word += *p;
            continue;
        }
        const int v = find(word);
        if (v < 0) {
            std::fprintf(stderr, "no %s \"%s\" in the corner pass\n", what, word.c_str());
            std::exit(2);
        }
        out.push_back(v);
        word.clear();
        if (!*p)
            break;
    }
    return out;
}

// Takes the sweep's own flags out of argv.
Options parseOptions(int &argc, char **argv)
{
    Options o;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        auto value = [a](const char *flag) -> const char * {
            const size_t n = std::strlen(flag);
            return std::strncmp(a, flag, n) == 0 ? a + n : nullptr;
        };
        if (const char *v = value("--seed="))
            o.seed = std::strtoull(v, nullptr, 10);
        else if (const char *v = value("--budget=")) {
            o.budget = std::strtod(v, nullptr);
            o.budgetGiven = true;
        } else if (!std::strcmp(a, "--corners"))
            o.corners = true;
        else if (const char *v = value("--tools="))
            o.tools = listOf(v, "tool", kCornerToolCount, [](int i) { return std::string(kCornerTools[i]); });
        else if (const char *v = value("--pens="))
            o.pens = listOf(v, "pen size", int(std::size(kCornerPens)),
                            [](int i) { return std::to_string(kCornerPens[i]); });
        else if (const char *v = value("--shapes="))
            o.shapes = listOf(v, "shape", kShapeEntries, [](int i) { return std::string(kShapeNames[i]); });
        else if (const char *v = value("--views="))
            o.views = listOf(v, "view", 3, [](int i) { return std::string(kViewFlags[i]); });
        else if (const char *v = value("--pictures="))
            o.pictures = listOf(v, "picture", 3, [](int i) { return std::string(kPictures[i].name); });
        else if (const char *v = value("--samples="))
            o.samples = std::strtol(v, nullptr, 10);
        else if (const char *v = value("--from="))
            o.from = std::strtol(v, nullptr, 10);
        else if (const char *v = value("--sample="))
            o.only = std::strtol(v, nullptr, 10);
        else if (!std::strcmp(a, "--digest"))
            o.digest = true;
        else if (!std::strcmp(a, "--events"))
            o.events = true;
        else if (!std::strcmp(a, "--screens"))
            o.screens = true;
        else if (!std::strcmp(a, "--check-screens"))
            o.checkScreens = true;
        else if (!std::strcmp(a, "--focus-repaint"))
            o.focusRepaint = true;
        else if (!std::strcmp(a, "--see-through"))
            o.seeThrough = true;
        else
            argv[out++] = argv[i];
    }
    argc = out;
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const Options options = parseOptions(argc, argv);
    QApplication app(argc, argv);
    setConfigDefaults();
    DialogCloser closer;
    benchmark::Initialize(&argc, argv);
    {
        Sweep sweep(options);
        theSweep = &sweep;
        benchmark::RegisterBenchmark("Sweep", SweepRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
        benchmark::RunSpecifiedBenchmarks();
        sweep.report();
        if (options.checkScreens)
            std::printf("%ld of %ld samples left the screen unlike a fresh paint\n", sweep.staleSampleCount(),
                        sweep.sampleCount());
        if (options.digest)
            sweep.digests();
        if (options.events)
            for (const Event &e : sweep.events())
                std::printf("event %ld\t%s\t%s\t%.2f\t%.2f\t%s\n", e.sample,
                            eventToolLabel(e.tool),
                            e.kind.c_str(), e.wallMs, e.cpuMs, e.conditions.c_str());
        theSweep = nullptr;
    }
    QCoreApplication::processEvents();
    return 0;
}
