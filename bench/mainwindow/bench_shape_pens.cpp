// The drag tools with large pens in the real window (1600 x 1000) on a
// 4000 x 3000 picture, at 100 %, zoomed in or fitted to the window: the
// tenth move of a drag (a press and nine moves before it, untimed; the
// curve and polyline tools take three points by clicks first), the pen preview under a pointer moved without a
// button, each on the RGB and the RGBA picture beside the same on the
// 8-bit picture. Before any timing every case draws its drag on the three
// pictures and the shapes they drew must agree (the RGBA picture's as the
// RGB one's): the pixels fully drawn on the RGB picture
// (drawn antialiased) are drawn on the 8-bit one, and those drawn on the
// 8-bit picture are drawn, at least in part, on the RGB one or beside it.
// A pen preview, which lives in the layer's image until the pointer leaves,
// must be the one a single move to its point draws afresh, and the RGB
// and RGBA outlines must lie along the 8-bit one.
//
// With DESSINOVA_SHAPE_PENS_DIGESTS=1 it prints digests of the picture
// along a drag of the line, the brush and each curve tool at pens 1, 31,
// 255 and 999 in every pen shape on the RGB and the 8-bit picture
// (DESSINOVA_SHAPE_PENS_TOOL, _SHAPE
// and _DEPTH: one tool's, one pen shape's, one picture's alone; depth 32
// for an RGBA picture; DESSINOVA_SHAPE_PENS_ZOOM: the view's zoom, 1 by
// default), to compare builds.
// With DESSINOVA_SHAPE_PENS_SCREEN=1 it prints digests of what the window
// shows after each move of a drag of every drag tool (pens 1, 31, 255, 999;
// zoom 1, 10 and fitted; RGB, RGBA and 8-bit), to compare builds.
// With DESSINOVA_SHAPE_PENS_EVENTS=1 the program instead prints the time of
// every event of each case's drag (press, ten moves, release; wall time,
// then after the digest main-thread CPU time), for
// profiling one case under perf with --benchmark_filter's case name given
// as DESSINOVA_SHAPE_PENS_CASE. DESSINOVA_SHAPE_PENS_DEPTH=8, 24 or 32 keeps
// the events and the benchmark to the 8-bit, the RGB or the RGBA picture's
// drag (the 8-bit scene is made for the shape check all the same).
// DESSINOVA_SHAPE_PENS_CASE, a list of case names split by commas, also
// keeps the benchmark to those cases' scenes, which each take seconds to
// set up.
// With DESSINOVA_SHAPE_PENS_PERF_CTL and DESSINOVA_SHAPE_PENS_PERF_ACK
// naming the control and acknowledgement fifos of `perf record --control`
// (started with -D -1), only the timed tenth moves are sampled.
#include "DrawWindow.h"

#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/PenBrushUtil.h"
#include "raster/PenShape.h"
#include "tools/ToolBase.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include "StepTiming.h"

#include <kplatform.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kMoves = 10;

struct Case {
    const char *name;
    const char *tool;
    int pen;
    PenShape shape;
    double zoom; // 0: the picture fitted to the window
    bool preview; // hovering moves instead of a drag
    // The arc's first end far off the view, near the picture's lower left
    // corner (clicked at another zoom): an arc across the whole picture.
    bool farEnd = false;
};

const Case kCases[] = {
    {"square_999", "squareTool", 999, PenShapeCircle, 1, false},
    {"square_255", "squareTool", 255, PenShapeCircle, 1, false},
    {"rectangle_999", "rectTool", 999, PenShapeCircle, 1, false},
    {"rectangle_255", "rectTool", 255, PenShapeCircle, 1, false},
    {"circle_999", "circleTool", 999, PenShapeCircle, 1, false},
    {"circle_255", "circleTool", 255, PenShapeCircle, 1, false},
    {"ellipse_999", "ellipseTool", 999, PenShapeCircle, 1, false},
    {"ellipse_255", "ellipseTool", 255, PenShapeCircle, 1, false},
    {"bezier_999", "bezierTool", 999, PenShapeCircle, 1, false},
    {"bezier_255", "bezierTool", 255, PenShapeCircle, 1, false},
    {"arc_999", "elipArcTool", 999, PenShapeCircle, 1, false},
    {"arc_255", "elipArcTool", 255, PenShapeCircle, 1, false},
    {"line_diamond_999_zoom10", "straightLineTool", 999, PenShapeDiamond, 10, false},
    {"line_slanted_999_zoom10", "straightLineTool", 999, PenShapeSlantedLine, 10, false},
    {"brush_diamond_999_zoom10", "brushTool", 999, PenShapeDiamond, 10, false},
    {"brush_slanted_999_zoom10", "brushTool", 999, PenShapeSlantedLine, 10, false},
    {"line_slanted_999", "straightLineTool", 999, PenShapeSlantedLine, 1, false},
    {"line_backslanted_255", "straightLineTool", 255, PenShapeBackSlantedLine, 1, false},
    {"line_slanted_999_fitted", "straightLineTool", 999, PenShapeSlantedLine, 0, false},
    {"brush_backslanted_999", "brushTool", 999, PenShapeBackSlantedLine, 1, false},
    {"circle_slanted_999", "circleTool", 999, PenShapeSlantedLine, 1, false},
    {"circle_slanted_999_fitted", "circleTool", 999, PenShapeSlantedLine, 0, false},
    {"circle_backslanted_255", "circleTool", 255, PenShapeBackSlantedLine, 1, false},
    {"ellipse_slanted_999", "ellipseTool", 999, PenShapeSlantedLine, 1, false},
    {"arc_backslanted_999", "elipArcTool", 999, PenShapeBackSlantedLine, 1, false},
    {"arc_backslanted_999_zoom10", "elipArcTool", 999, PenShapeBackSlantedLine, 10, false, true},
    {"bezier_slanted_999", "bezierTool", 999, PenShapeSlantedLine, 1, false},
    {"bezier_backslanted_255", "bezierTool", 255, PenShapeBackSlantedLine, 1, false},
    {"bspline_slanted_999", "bSplineTool", 999, PenShapeSlantedLine, 1, false},
    {"preview_diamond_999_zoom10", "brushTool", 999, PenShapeDiamond, 10, true},
    {"preview_circle_999", "brushTool", 999, PenShapeCircle, 1, true},
    {"bspline_999", "bSplineTool", 999, PenShapeCircle, 1, false},
    {"bspline_999_fitted", "bSplineTool", 999, PenShapeCircle, 0, false},
    {"brush_999", "brushTool", 999, PenShapeCircle, 1, false},
    {"polyline_255_fitted", "polylineTool", 255, PenShapeCircle, 0, false},
};

struct Scene : drawwindow::DrawWindow {
    const Case &c;
    std::vector<QPoint> points; // contents points: the press, then the moves

    Scene(const Case &cs, int d) : DrawWindow(kWidth, kHeight, d, cs.tool, cs.pen), c(cs)
    {
        ctrl->penShapeChangedSlot(c.shape);
        if (c.zoom == 0)
            view->fitToWindow(false);
        else if (c.zoom != 1)
            view->scale(c.zoom, c.zoom, true, 0, 0);
        QEvent enter(QEvent::Enter);
        ctrl->enterEventSlot(&enter);
        settle();
        // A drag across the visible part of the picture, growing as it goes.
        const QPoint o(view->contentsX(), view->contentsY());
        points.push_back(o + QPoint(300, 200));
        for (int i = 1; i <= kMoves; ++i)
            points.push_back(o + QPoint(300 + 110 * i, 200 + 65 * i));
    }
    // The refresh a move left waiting for the view's timer, painted now.
    void paintPending() { view->refresh_scheduled_region(); }
    void click(QPoint p)
    {
        send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    bool arc() const { return !std::strcmp(c.tool, "elipArcTool"); }
    bool bezier() const { return !std::strcmp(c.tool, "bezierTool"); }
    // Tools that take a point at each press and end at a right click.
    bool clicked() const { return !std::strcmp(c.tool, "bSplineTool") || !std::strcmp(c.tool, "polylineTool"); }
    // The press (after the arc's two clicks; after the Bezier curve's first
    // anchor dragged out to its second, where the drag pulls its handle).
    void begin()
    {
        if (c.preview)
            return;
        if (arc()) {
            click(c.farEnd ? QPoint(int(150 * c.zoom), int(2900 * c.zoom)) : points[0]);
            click(points[0] + QPoint(900, 0));
        }
        if (bezier()) {
            send(QEvent::MouseButtonPress, points[0] + QPoint(0, 500), Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseMove, points[0] + QPoint(900, 450), Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, points[0] + QPoint(900, 450), Qt::LeftButton, Qt::NoButton);
        }
        if (clicked()) {
            click(points[0] + QPoint(0, 500));
            click(points[0] + QPoint(900, 450));
            click(points[0] + QPoint(100, 50));
        }
        send(QEvent::MouseButtonPress, points[0], Qt::LeftButton, Qt::LeftButton);
    }
    void move(int i)
    {
        send(QEvent::MouseMove, points[size_t(i)], Qt::NoButton, c.preview ? Qt::NoButton : Qt::LeftButton);
    }
    void end()
    {
        if (!c.preview)
            send(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
        if (clicked()) {
            send(QEvent::MouseButtonPress, points.back(), Qt::RightButton, Qt::RightButton);
            send(QEvent::MouseButtonRelease, points.back(), Qt::RightButton, Qt::NoButton);
        }
        if (bezier()) {
            // A right click ends the drawing, another one draws the curve.
            send(QEvent::MouseButtonPress, points.back(), Qt::RightButton, Qt::RightButton);
            send(QEvent::MouseButtonRelease, points.back(), Qt::RightButton, Qt::NoButton);
            send(QEvent::MouseButtonPress, points.back(), Qt::RightButton, Qt::RightButton);
            send(QEvent::MouseButtonRelease, points.back(), Qt::RightButton, Qt::NoButton);
        }
        settle();
    }
    void undoAll()
    {
        KanvoxDoc *doc = win->document();
        Layer *l = doc->currentLayer();
        KanvoxImage &img = l->imageBuf;
        img.fill(depth == 8 ? 0u : 0xff000000u);
        win->undoStore()->undoStack.clear();
        doc->refreshLayer();
        settle();
    }
    // Per pixel: 0 untouched, 1 partly drawn (an antialiased edge), 2 drawn.
    std::vector<uint8_t> drawn() const
    {
        const KanvoxImage &img = win->document()->currentLayer()->imageBuf;
        std::vector<uint8_t> out;
        out.reserve(size_t(img.width()) * size_t(img.height()));
        for (int y = 0; y < img.height(); ++y) {
            const uint8_t *row = img.scanLine(y);
            for (int x = 0; x < img.width(); ++x) {
                if (depth == 8) {
                    out.push_back(row[x] != 0 ? 2 : 0);
                } else {
                    const QRgb v = img.rgbPixel(x, y) & 0xffffff;
                    out.push_back(v == 0xffffff ? 2 : v != 0 ? 1 : 0);
                }
            }
        }
        return out;
    }
};

// The RGB picture is drawn antialiased: its fully drawn pixels must be
// drawn on the 8-bit picture, and what the 8-bit picture has drawn must be
// drawn, at least in part, on the RGB one or beside it. The 8-bit picture
// rounds the curve's points and the pen to whole pixels, the RGB one to a
// sixteenth: where both roundings push an edge outwards by half a pixel,
// the 8-bit edge can stand a pixel beyond any coverage of the RGB one (the
// ellipse at pen 999 has two such pixels, at the ends of one row). A
// slanted-line pen is a staircase of whole pixels on the 8-bit picture and
// leaves single pixels between its stamps where the walk steps across the
// slant; the sixteenth-pixel staircase of the RGB picture fills them: there
// a fully drawn RGB pixel need only be beside a drawn 8-bit one.
bool sameShape(const std::vector<uint8_t> &rgb, const std::vector<uint8_t> &indexed, bool slanted, size_t &full,
               size_t &part)
{
    full = part = 0;
    if (rgb.size() != indexed.size() || rgb.size() != size_t(kWidth) * kHeight)
        return false;
    auto near = [](const std::vector<uint8_t> &v, size_t i, uint8_t least) {
        const int x = int(i % kWidth), y = int(i / kWidth);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && nx < kWidth && ny >= 0 && ny < kHeight && v[size_t(ny) * kWidth + size_t(nx)] >= least)
                    return true;
            }
        return false;
    };
    for (size_t i = 0; i < rgb.size(); ++i) {
        full += rgb[i] == 2;
        part += rgb[i] == 1;
        if (rgb[i] == 2 && indexed[i] != 2 && !(slanted && near(indexed, i, 2)))
            return false;
        if (indexed[i] == 2 && rgb[i] == 0 && !near(rgb, i, 1))
            return false;
    }
    return full > 0;
}

// Whether some pixel within reach of pixel i (in rows and columns) is at
// least least.
bool within(const std::vector<uint8_t> &v, size_t i, uint8_t least, int reach)
{
    const int x = int(i % kWidth), y = int(i / kWidth);
    for (int ny = std::max(0, y - reach); ny <= std::min(kHeight - 1, y + reach); ++ny)
        for (int nx = std::max(0, x - reach); nx <= std::min(kWidth - 1, x + reach); ++nx)
            if (v[size_t(ny) * kWidth + size_t(nx)] >= least)
                return true;
    return false;
}

// The pen outline on the RGB picture is an antialiased band about two
// pixels wide, on the 8-bit picture a line of whole pixels: each pixel of
// the 8-bit line has RGB coverage beside it, and each pixel the RGB band
// touches lies within two pixels of the 8-bit line.
bool sameOutline(const std::vector<uint8_t> &rgb, const std::vector<uint8_t> &indexed, size_t &touched,
                 size_t &lined)
{
    touched = lined = 0;
    if (rgb.size() != indexed.size() || rgb.size() != size_t(kWidth) * kHeight)
        return false;
    for (size_t i = 0; i < rgb.size(); ++i) {
        touched += rgb[i] != 0;
        lined += indexed[i] == 2;
        if (indexed[i] == 2 && !within(rgb, i, 1, 1))
            return false;
        if (rgb[i] != 0 && !within(indexed, i, 2, 2))
            return false;
    }
    return touched > 0 && lined > 0;
}

void drag(Scene &s)
{
    s.begin();
    for (int i = 1; i <= kMoves; ++i)
        s.move(i);
    s.end();
}

// The scenes of every case, made once each.
std::vector<std::unique_ptr<Scene>> &scenes()
{
    static std::vector<std::unique_ptr<Scene>> all;
    return all;
}

// Sampling by a perf record that waits on its control fifo, switched on
// and off around what is timed; nothing when no fifo is named.
class PerfControl {
public:
    PerfControl()
    {
        const QByteArray ctl = qgetenv("DESSINOVA_SHAPE_PENS_PERF_CTL"), ack = qgetenv("DESSINOVA_SHAPE_PENS_PERF_ACK");
        if (ctl.isEmpty() || ack.isEmpty())
            return;
        m_ctl = ::open(ctl.constData(), O_WRONLY);
        m_ack = ::open(ack.constData(), O_RDONLY);
    }
    ~PerfControl()
    {
        if (m_ctl >= 0)
            ::close(m_ctl);
        if (m_ack >= 0)
            ::close(m_ack);
    }
    PerfControl(const PerfControl &) = delete;
    PerfControl &operator=(const PerfControl &) = delete;
    void enable() { command("enable\n"); }
    void disable() { command("disable\n"); }

private:
    void command(const char *text)
    {
        if (m_ctl < 0 || m_ack < 0)
            return;
        if (::write(m_ctl, text, std::strlen(text)) < 0)
            return;
        char reply[8];
        if (::read(m_ack, reply, sizeof reply) < 0)
            return;
    }
    int m_ctl = -1, m_ack = -1;
};

PerfControl &perfControl()
{
    static PerfControl control;
    return control;
}

// The three scenes of case index: RGB, 8-bit, RGBA.
constexpr size_t kDepths = 3;

Scene &sceneFor(size_t index, int depth)
{
    return *scenes()[kDepths * index + (depth == 8 ? 1 : depth == 32 ? 2 : 0)];
}

// A hovering preview leaves its outline in the layer's image until the
// pointer leaves the view. After the moves, the outline on each picture
// must be the one a single move to the last point draws on a view the
// pointer has just entered, byte for byte, and the RGB and RGBA outlines
// must lie along the 8-bit one.
bool samePreviews(size_t index)
{
    const Case &c = kCases[index];
    std::vector<uint8_t> indexedDrawn;
    for (int depth : {8, 24, 32}) {
        if (!scenes()[kDepths * index + (depth == 8 ? 1 : depth == 32 ? 2 : 0)])
            continue;
        Scene &s = sceneFor(index, depth);
        const char *side = depth == 8 ? "8-bit" : depth == 32 ? "RGBA" : "RGB";
        drag(s);
        const uint64_t moved = s.pictureDigest();
        const std::vector<uint8_t> drawn = s.drawn();
        // The pointer leaves from elsewhere, so that coming back to the
        // last point is a move.
        QEvent leave(QEvent::Leave), enter(QEvent::Enter);
        s.move(1);
        s.paintPending();
        s.ctrl->leaveEventSlot(&leave);
        s.settle();
        s.ctrl->enterEventSlot(&enter);
        s.move(kMoves);
        s.paintPending();
        s.settle();
        const uint64_t fresh = s.pictureDigest();
        s.ctrl->leaveEventSlot(&leave);
        s.settle();
        s.ctrl->enterEventSlot(&enter);
        s.undoAll();
        if (moved != fresh) {
            std::fprintf(stderr, "%s: the %s preview after the moves is not the one drawn afresh\n", c.name, side);
            return false;
        }
        if (depth == 8) {
            indexedDrawn = drawn;
            continue;
        }
        size_t touched = 0, lined = 0;
        if (!sameOutline(drawn, indexedDrawn, touched, lined)) {
            std::fprintf(stderr, "%s: the %s and the 8-bit previews showed different outlines\n", c.name, side);
            return false;
        }
        std::printf("%s: %zu pixels on the 8-bit outline, %zu touched on the %s one\n", c.name, lined, touched,
                    side);
    }
    return true;
}

// The move and its paint: a move within the view's flush age leaves its
// paint to the refresh timer, which is paid here alike. A function of its
// own, for a profiler to count it alone (callgrind --toggle-collect).
__attribute__((noinline)) void timedMove(Scene &s)
{
    s.move(kMoves);
    s.paintPending();
}

void TenthMove(benchmark::State &state, size_t index, int depth)
{
    Scene &s = sceneFor(index, depth);
    for (auto _ : state) {
        state.PauseTiming();
        s.begin();
        for (int i = 1; i < kMoves; ++i) {
            s.move(i);
            s.paintPending();
        }
        state.ResumeTiming();
        perfControl().enable();
        timedMove(s);
        perfControl().disable();
        state.PauseTiming();
        s.end();
        s.undoAll();
        state.ResumeTiming();
    }
}

uint64_t pictureDigest(const Scene &s)
{
    return s.pictureDigest();
}

// Digests of the picture while a drag is drawn (after its third move and
// its last), once it is drawn, once undone and once redone, for the line,
// the brush and every curve tool, pen size and pen shape, to compare
// builds by (DESSINOVA_SHAPE_PENS_ZOOM: at that zoom, 0 fitted).
void printDigests()
{
    const char *tools[] = {"circleTool",   "ellipseTool", "elipArcTool", "bezierTool",       "bSplineTool",
                           "polylineTool", "brushTool",   "squareTool",  "straightLineTool", "measureTool"};
    const QByteArray only = qgetenv("DESSINOVA_SHAPE_PENS_TOOL");
    const int onlyDepth = qEnvironmentVariableIntValue("DESSINOVA_SHAPE_PENS_DEPTH");
    bool shapeGiven = false;
    const int onlyShape = qEnvironmentVariableIntValue("DESSINOVA_SHAPE_PENS_SHAPE", &shapeGiven);
    const QByteArray zoomText = qgetenv("DESSINOVA_SHAPE_PENS_ZOOM");
    const double zoom = zoomText.isEmpty() ? 1.0 : zoomText.toDouble();
    for (const char *tool : tools) {
        if (!only.isEmpty() && only != tool)
            continue;
        for (int pen : {1, 31, 255, 999}) {
            for (int shape = PenShapeCircle; shape <= PenShapeVerticalLine; ++shape) {
                if (shapeGiven && shape != onlyShape)
                    continue;
                for (int depth : {24, 8, 32}) {
                    if (onlyDepth ? depth != onlyDepth : depth == 32)
                        continue;
                    const Case c{tool, tool, pen, PenShape(shape), zoom, false};
                    Scene s(c, depth);
                    std::string line = std::string(tool) + " pen " + std::to_string(pen) + " shape " +
                                       std::to_string(shape) +
                                       (depth == 8 ? " 8-bit:" : depth == 32 ? " RGBA:" : " RGB:");
                    s.begin();
                    for (int i = 1; i <= kMoves; ++i) {
                        s.move(i);
                        if (i == 3 || i == kMoves) {
                            // What the move left for the timers (the brush's) is drawn first.
                            s.settle();
                            line += " " + std::to_string(pictureDigest(s));
                        }
                    }
                    s.end();
                    line += " drawn " + std::to_string(pictureDigest(s));
                    s.win->slotEditUndo();
                    s.settle();
                    line += " undone " + std::to_string(pictureDigest(s));
                    s.win->slotEditRedo();
                    s.settle();
                    line += " redone " + std::to_string(pictureDigest(s));
                    std::printf("%s\n", line.c_str());
                    std::fflush(stdout);
                }
            }
        }
    }
}

// What the window shows (the view's part of its backing store) after each
// move of a drag of every drag tool at pens 1, 31, 255 and 999, at zoom 1,
// 10 and fitted, on the RGB, RGBA and 8-bit picture, as digests to compare
// builds by; the refresh waiting for its timer is painted first.
void printScreenDigests()
{
    const char *tools[] = {"circleTool", "ellipseTool", "elipArcTool", "bezierTool", "rectTool", "straightLineTool"};
    const QByteArray only = qgetenv("DESSINOVA_SHAPE_PENS_TOOL");
    for (const char *tool : tools) {
        if (!only.isEmpty() && only != tool)
            continue;
        for (int depth : {24, 32, 8}) {
            const Case c{tool, tool, 1, PenShapeCircle, 1, false};
            Scene s(c, depth);
            for (double zoom : {1.0, 10.0, 0.0}) {
                if (zoom == 0)
                    s.view->fitToWindow(false);
                else
                    s.view->scale(zoom, zoom, true, 0, 0);
                for (int pen : {1, 31, 255, 999}) {
                    s.ctrl->lineSizeChgSlot(QSize(pen, pen));
                    s.settle();
                    std::string line = std::string(tool) + " depth " + std::to_string(depth) + " zoom " +
                                       std::to_string(zoom) + " pen " + std::to_string(pen) + ":";
                    QWidget *inner = s.view->inner();
                    auto shown = [&] {
                        s.view->refresh_scheduled_region();
                        QCoreApplication::processEvents();
                        const QPoint at = inner->mapTo(inner->window(), QPoint(0, 0));
                        const QImage img = inner->window()
                                               ->windowHandle()
                                               ->screen()
                                               ->grabWindow(inner->window()->winId(), at.x(), at.y(),
                                                            inner->width(), inner->height())
                                               .toImage()
                                               .convertToFormat(QImage::Format_RGB32);
                        // The same widget painted anew, all of it.
                        const QImage full = inner->grab().toImage().convertToFormat(QImage::Format_RGB32);
                        uint64_t digest = 1469598103934665603ull;
                        int64_t stale = 0;
                        for (int y = 0; y < img.height(); ++y) {
                            const uint32_t *row = reinterpret_cast<const uint32_t *>(img.constScanLine(y));
                            const uint32_t *fresh = y < full.height()
                                                        ? reinterpret_cast<const uint32_t *>(full.constScanLine(y))
                                                        : nullptr;
                            for (int x = 0; x < img.width(); ++x) {
                                digest ^= row[x] & 0xffffffu;
                                digest *= 1099511628211ull;
                                stale += !fresh || x >= full.width() || ((row[x] ^ fresh[x]) & 0xffffffu) != 0;
                            }
                        }
                        line += " " + std::to_string(digest) + (stale ? "/stale" + std::to_string(stale) : "");
                    };
                    s.begin();
                    for (int i = 1; i <= kMoves; ++i) {
                        s.move(i);
                        shown();
                    }
                    s.end();
                    shown();
                    s.undoAll();
                    std::printf("%s\n", line.c_str());
                    std::fflush(stdout);
                }
            }
        }
    }
}

double ms(QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Every event of one drag, timed; after the digest, each event's
// main-thread CPU time in the same order.
void printEvents(Scene &s)
{
    QElapsedTimer t;
    std::string line = std::string(s.c.name) + (s.depth == 8 ? " 8-bit:" : s.depth == 32 ? " RGBA:" : " RGB:");
    std::string cpu = " cpu";
    double c0 = steptiming::threadCpuSeconds();
    auto cpuMs = [&] {
        const double c = steptiming::threadCpuSeconds();
        const double d = (c - c0) * 1000;
        c0 = c;
        return std::to_string(d);
    };
    t.start();
    s.begin();
    line += " press " + std::to_string(ms(t));
    cpu += " press " + cpuMs();
    for (int i = 1; i <= kMoves; ++i) {
        t.restart();
        c0 = steptiming::threadCpuSeconds();
        s.move(i);
        s.paintPending();
        line += " " + std::to_string(ms(t));
        cpu += " " + cpuMs();
    }
    t.restart();
    c0 = steptiming::threadCpuSeconds();
    s.end();
    line += " release " + std::to_string(ms(t));
    cpu += " release " + cpuMs();
    // What the drag left, to compare builds by.
    line += " digest " + std::to_string(pictureDigest(s)) + cpu;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    s.undoAll();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setConfigDefaults();
    if (qEnvironmentVariableIntValue("DESSINOVA_SHAPE_PENS_SCREEN") == 1) {
        printScreenDigests();
        return 0;
    }
    if (qEnvironmentVariableIntValue("DESSINOVA_SHAPE_PENS_DIGESTS") == 1) {
        printDigests();
        return 0;
    }
    const QList<QByteArray> only = qgetenv("DESSINOVA_SHAPE_PENS_CASE").split(',');
    const bool events = qEnvironmentVariableIntValue("DESSINOVA_SHAPE_PENS_EVENTS") == 1;
    const int onlyDepth = qEnvironmentVariableIntValue("DESSINOVA_SHAPE_PENS_DEPTH");
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case &c = kCases[i];
        if (!only.contains(QByteArray()) && !only.contains(c.name)) {
            for (size_t k = 0; k < kDepths; ++k)
                scenes().emplace_back();
            continue;
        }
        const bool withRgb = !onlyDepth || onlyDepth == 24, withIndexed = !onlyDepth || onlyDepth == 8,
                   withRgba = !onlyDepth || onlyDepth == 32;
        for (int depth : {24, 8, 32}) {
            const bool wanted = depth == 24 ? withRgb : depth == 8 ? withIndexed : withRgba;
            // The shapes are compared with the 8-bit drag, which is always made.
            if (wanted || depth == 8)
                scenes().push_back(std::make_unique<Scene>(c, depth));
            else
                scenes().emplace_back();
        }
        Scene &indexed = sceneFor(i, 8);
        if (events) {
            for (int depth : {24, 8, 32})
                if (scenes()[kDepths * i + (depth == 8 ? 1 : depth == 32 ? 2 : 0)] &&
                    (depth != 8 || withIndexed))
                    printEvents(sceneFor(i, depth));
            continue;
        }
        if (c.preview) {
            if (!samePreviews(i)) {
                scenes().clear(); // the windows go before the application
                return 1;
            }
        } else {
            drag(indexed);
            const std::vector<uint8_t> indexedDrawn = indexed.drawn();
            for (int depth : {24, 32}) {
                if (!scenes()[kDepths * i + (depth == 32 ? 2 : 0)])
                    continue;
                Scene &s = sceneFor(i, depth);
                drag(s);
                size_t full = 0, part = 0;
                const bool slanted = c.shape == PenShapeSlantedLine || c.shape == PenShapeBackSlantedLine;
                if (!sameShape(s.drawn(), indexedDrawn, slanted, full, part)) {
                    std::fprintf(stderr, "%s: the %s and the 8-bit drags drew different shapes\n", c.name,
                                 depth == 32 ? "RGBA" : "RGB");
                    scenes().clear(); // the windows go before the application
                    return 1;
                }
                std::printf("%s: %zu pixels drawn on both, %zu more in part on the %s picture\n", c.name, full, part,
                            depth == 32 ? "RGBA" : "RGB");
                s.undoAll();
            }
            indexed.undoAll();
        }
        for (int depth : {24, 8, 32}) {
            if (depth == 8 ? !withIndexed : !scenes()[kDepths * i + (depth == 32 ? 2 : 0)])
                continue;
            const char *side = depth == 8 ? "/8bit" : depth == 32 ? "/rgba" : "/rgb";
            benchmark::RegisterBenchmark((std::string(c.name) + side).c_str(), TenthMove, i, depth)
                ->Unit(benchmark::kMillisecond);
        }
    }
    if (events) {
        scenes().clear();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    scenes().clear();
    return 0;
}
