// Random edit sequences on the real window: every command that records an
// undo step, on 8-, 24- and 32-bit main layers with floating layers of
// mixed depths. Each sequence is undone step by step back to the start and
// redone to the end; after every step every layer must be byte for byte
// what it was (type, rectangle, geometry, mask, marks, tiles, colour table,
// pixels). A failing sequence is printed as its seed and step list.
//
// UNDO_SEQUENCES=n runs n sequences instead of the fixed CI set (12 of 30
// steps, 3 of 60 and the kept ones below);
// UNDO_SEQUENCE_SEED=s runs the one sequence of seed s; UNDO_SEQUENCES_ALL=1
// also runs a command switched off in the table while a fault of its is
// open (none is now); UNDO_SEQUENCE_STEPS=n makes sequences of n steps (30);
// UNDO_SEQUENCE_SHRINK=1 also prints each failing sequence cut down to the
// fewest steps that still fail the same way.
#include "UndoTestUtil.h"
#include "WindowTestUtil.h"

#include "ToolsFixture.h"

#include "dialogs/LayerSelDlg.h"
#include "document/KanvoxClipboard.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/ColPaletteDlg.h"
#include "panels/CommonProp.h"
#include "panels/PenBrushUtil.h"
#include "tools/DrawToolBar.h"
#include "tools/FreeTransformTool.h"
#include "tools/MeasureToolProp.h"
#include "tools/ToolsCtrl.h"
#include "tools/TransformDialogs.h"
#include "view/KanvoxView.h"

#include "kplatform.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPainter>

#include "test_rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using toolstest::mouse;
using wintest::settle;

namespace {

using testsupport::Rng;

using WindowPtr = std::unique_ptr<KanvoxApp, wintest::WindowDeleter>;

// The shown window over a new document.
struct Session {
    toolstest::ManualTimers timers; // outlives the window's delayed commands
    WindowPtr w;

    Session(int depth, int width, int height)
    {
        w.reset(new KanvoxApp(nullptr, 1));
        w->resize(900, 700);
        w->show();
        w->setCommandTimerFactory(timers.factory());
        w->document()->newDoc(width, height, depth, qRgb(250, 250, 240), 6);
        w->canvasView()->documentChangedSlot();
        settle();
    }
    KanvoxDoc *doc() const { return w->document(); }
    Layer *layer() const { return doc()->currentLayer(); }
    KanvoxUnRedo *store() const { return w->undoStore(); }
    ToolBase *tool(const char *name) const { return w->namedTool(name); }
    MeasureToolProp *measure() const { return w->measureOptions(); }

    void use(const char *name)
    {
        w->toolBar()->selectTool(tool(name), true);
        settle();
    }
    // A drag through the view's signals, the controller's delayed moves
    // delivered after each one.
    void drag(QPoint a, QPoint b, int moves = 5, Qt::MouseButton button = Qt::LeftButton)
    {
        KanvoxView *view = w->canvasView();
        emit view->mousePressSig(mouse(QEvent::MouseButtonPress, a.x(), a.y(), button));
        timers.fireAll();
        for (int i = 1; i <= moves; ++i) {
            const QPoint p = a + (b - a) * i / moves;
            emit view->mouseMoveSig(mouse(QEvent::MouseMove, p.x(), p.y(), button));
            timers.fireAll();
        }
        emit view->mouseReleaseSig(mouse(QEvent::MouseButtonRelease, b.x(), b.y(), button));
        timers.fireAll();
        settle();
    }
    void click(QPoint p, Qt::MouseButton button = Qt::LeftButton) { drag(p, p, 0, button); }
    // A drag that starts where the pointer rested, so that the tool knows
    // what lies under it (an edge, a handle, a corner).
    void dragFromRest(QPoint a, QPoint b)
    {
        emit w->canvasView()->mouseMoveSig(mouse(QEvent::MouseMove, a.x(), a.y()));
        timers.fireAll();
        drag(a, b);
    }
};

// Everything an undo must give back, layer by layer.
std::string state(const KanvoxDoc &doc)
{
    std::ostringstream os;
    os << undotest::documentSnapshot(doc);
    for (int i = 0; i < doc.count; ++i) {
        const Layer *l = doc.layers[i];
        os << "layer " << i << " tile offsets " << l->tileOffx.numerator << '/' << l->tileOffx.denominator << ' '
           << l->tileOffy.numerator << '/' << l->tileOffy.denominator << '\n';
    }
    return os.str();
}

// The lines in which two states differ (the first few), both versions.
std::string differences(const std::string &want, const std::string &got)
{
    std::istringstream a(want), b(got);
    std::string la, lb, out;
    for (int n = 1, shown = 0; shown < 6; ++n) {
        const bool ha = bool(std::getline(a, la)), hb = bool(std::getline(b, lb));
        if (!ha && !hb)
            break;
        if (la == lb && ha == hb)
            continue;
        out += "\n  line " + std::to_string(n) + "\n   want: " + (ha ? la : "(none)") + "\n   got:  " +
               (hb ? lb : "(none)");
        ++shown;
    }
    return out;
}

// Each draw is a statement of its own: the order of a call's arguments is
// the compiler's, and a seed must make the same sequence with any of them.
// The kept seeds below were found drawing y before x and blue first.

// A step of at most the given sizes; y is drawn first.
QPoint offsetIn(Rng &r, int x0, int x1, int y0, int y1)
{
    const int y = r.range(y0, y1);
    const int x = r.range(x0, x1);
    return QPoint(x, y);
}

QPoint pointIn(Rng &r, const QRect &area)
{
    return offsetIn(r, area.left(), area.right(), area.top(), area.bottom());
}

QRgb randomRgb(Rng &r)
{
    const int blue = r.below(256);
    const int green = r.below(256);
    const int red = r.below(256);
    return qRgb(red, green, blue);
}

QString pt(QPoint p)
{
    return QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y());
}

// Some colour in the current layer's terms: an index on indexed layers.
void chooseColours(Session &s, Rng &r)
{
    const KanvoxImage &img = s.layer()->imageBuf;
    const int n = std::max(1, img.numColors());
    const int fg = r.below(n), bg = r.below(n);
    const QRgb fgc = img.type() == CMAP ? img.color(fg) : randomRgb(r);
    const QRgb bgc = img.type() == CMAP ? img.color(bg) : randomRgb(r);
    s.w->penBrushPanel()->setBgFgIndxCol(fg, fgc, bg, bgc);
}

// A floating layer's picture: blocks of colour, with its own table when
// indexed.
KanvoxImage floatingImage(Rng &r, int depth, int w, int h)
{
    KanvoxImage img;
    img.create(w, h, depth);
    if (depth == 8) {
        const int n = r.range(3, 9);
        std::vector<QRgb> table;
        for (int i = 0; i < n; ++i)
            table.push_back(randomRgb(r));
        img.setColorTable(table.data(), n);
    }
    const int bpp = depth / 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = img.scanLine(y) + x * bpp;
            const int block = (x / 4 + y / 3) % 5;
            if (depth == 8)
                p[0] = uint8_t((block + y / 5) % std::max(1, img.numColors()));
            else
                for (int c = 0; c < bpp; ++c)
                    p[c] = uint8_t(40 * block + 17 * c + (c == 3 ? 100 : 0));
        }
    return img;
}

// ---- the commands ----------------------------------------------------------

std::set<int> kindsSeen; // kinds of record made, over every sequence of the run

// One command as its caller runs it; false when it does not apply now.
// The text describes what was done, for the step list.
struct Command {
    const char *name;
    bool on; // switched off while the fault named beside it is open
    std::function<bool(Session &, Rng &, QString &)> run;
};

bool onFloating(Session &s)
{
    return s.doc()->currentIndex > 0 && s.layer();
}

bool indexed(Session &s)
{
    return s.layer() && s.layer()->imageBuf.type() == CMAP;
}

bool transformable(Session &s)
{
    return s.layer()->pos.width() >= 4 && s.layer()->pos.height() >= 4;
}

QRect docArea(Session &s)
{
    return QRect(0, 0, s.doc()->mainLayer->pos.width(), s.doc()->mainLayer->pos.height());
}

// A rectangle dragged with the select tool.
bool selectRectangle(Session &s, Rng &r, QString &d)
{
    s.use("selectTool");
    const QPoint a = pointIn(r, docArea(s).adjusted(0, 0, -8, -8));
    const QPoint b = a + offsetIn(r, 4, 30, 4, 24);
    s.drag(a, b);
    d = pt(a) + "-" + pt(b);
    return true;
}

// A one-click tool clicked on the current layer.
Command clickTool(const char *name, const char *tool)
{
    return {name, true, [tool](Session &s, Rng &r, QString &d) {
                s.use(tool);
                const QPoint p = pointIn(r, s.layer()->pos & docArea(s));
                s.click(p);
                d = pt(p);
                return true;
            }};
}

// A painting tool dragged across the current layer.
Command paint(const char *name, const char *tool, bool on = true)
{
    return {name, on, [tool](Session &s, Rng &r, QString &d) {
                chooseColours(s, r);
                s.w->commonOptions()->antialiasBox()->setChecked(r.chance(50));
                s.use(tool);
                const QRect area = s.layer()->pos.adjusted(-3, -3, 3, 3) & docArea(s);
                const QPoint a = pointIn(r, area), b = pointIn(r, area);
                s.drag(a, b);
                d = QStringLiteral("%1 %2-%3 aa %4")
                        .arg(tool)
                        .arg(pt(a), pt(b))
                        .arg(s.w->commonOptions()->antialiasBox()->isChecked());
                return true;
            }};
}

// A panel or tool slot of the measure panel's layer shifts.
Command measureCommand(const char *name, void (MeasureToolProp::*slot)(), bool on = true)
{
    return {name, on, [slot](Session &s, Rng &r, QString &d) {
                MeasureToolProp *m = s.measure();
                if (!m)
                    return false;
                m->xBox->setValue(r.range(1, 12));
                m->yBox->setValue(r.range(1, 12));
                m->valueBox->setValue(r.range(1, 6));
                (m->*slot)();
                settle();
                d = QStringLiteral("x %1 y %2 value %3").arg(m->xBox->value()).arg(m->yBox->value()).arg(m->valueBox->value());
                return true;
            }};
}

// A document command that announces its record the way the window does
// before it changes the current layer.
Command recorded(const char *name, LayerChangeType type, std::function<bool(Session &, Rng &, QString &)> body,
                 bool on = true)
{
    return {name, on, [type, body](Session &s, Rng &r, QString &d) {
                if (!s.layer())
                    return false;
                s.doc()->putUndoStack(type);
                return body(s, r, d);
            }};
}

std::vector<Command> commands()
{
    std::vector<Command> c;
    // Strokes and shapes: image-data records.
    c.push_back(paint("brush", "brushTool"));
    c.push_back(paint("line", "straightLineTool"));
    c.push_back(paint("rectangle", "rectTool"));
    c.push_back(paint("ellipse", "ellipseTool"));
    c.push_back(paint("circle", "circleTool"));
    c.push_back(paint("airbrush", "airbrushTool"));
    c.push_back({"fill", true, [](Session &s, Rng &r, QString &d) {
                     chooseColours(s, r);
                     s.w->commonOptions()->antialiasBox()->setChecked(r.chance(50));
                     s.use("fillTool");
                     const QPoint p = pointIn(r, s.layer()->pos & docArea(s));
                     s.click(p);
                     d = pt(p) + (s.w->commonOptions()->antialiasBox()->isChecked() ? " aa 1" : " aa 0");
                     return true;
                 }});
    // Selections: a new selection layer, its move, its edge and its
    // redefinition.
    c.push_back({"select new", true, [](Session &s, Rng &r, QString &d) {
                     return s.doc()->currentIndex == 0 && selectRectangle(s, r, d);
                 }});
    c.push_back({"select move", true, [](Session &s, Rng &r, QString &d) {
                     if (!onFloating(s) || s.layer()->pos.width() < 3 || s.layer()->pos.height() < 3)
                         return false;
                     s.use("selectTool");
                     const QPoint a = s.layer()->pos.center();
                     const QPoint b = a + offsetIn(r, -15, 15, -15, 15);
                     s.drag(a, b);
                     d = pt(a) + "-" + pt(b);
                     return true;
                 }});
    c.push_back({"select edge drag", true, [](Session &s, Rng &r, QString &d) {
                     if (!onFloating(s) || s.layer()->type != SelectionLayer || s.layer()->pos.height() < 6)
                         return false;
                     s.use("selectTool");
                     const QRect p = s.layer()->pos;
                     const QPoint a(p.right(), p.center().y());
                     const QPoint b = a + QPoint(-r.range(1, std::max(1, p.width() - 2)), 0);
                     s.dragFromRest(a, b);
                     d = pt(a) + "-" + pt(b);
                     return true;
                 }});
    c.push_back({"select redefine", true, [](Session &s, Rng &r, QString &d) {
                     return onFloating(s) && s.layer()->type == SelectionLayer && !s.layer()->moved &&
                            selectRectangle(s, r, d);
                 }});
    // Cuts, mirrors, flips, explode and the drop of a floating layer.
    c.push_back(clickTool("cut horizontal", "horizontalCutTool"));
    c.push_back(clickTool("cut vertical", "verticalCutTool"));
    for (const char *t : {"mirrorXTool", "mirrorYTool", "mirrorFlipTool", "explodeTool"})
        c.push_back({t, true, [t](Session &s, Rng &r, QString &d) {
                         const bool alt = r.chance(30);
                         s.tool(t)->doAction(alt);
                         settle();
                         d = alt ? "alternative" : "";
                         return true;
                     }});
    c.push_back({"unselect (flatten)", true, [](Session &s, Rng &, QString &) {
                     if (!onFloating(s))
                         return false;
                     s.tool("unselectTool")->doAction(false);
                     settle();
                     return true;
                 }});
    c.push_back({"diagonal mirror", true, [](Session &s, Rng &r, QString &d) {
                     chooseColours(s, r);
                     const int v = r.below(4);
                     s.doc()->mirrorDiagonalCurrentLayer(v);
                     d = QString::number(v);
                     return true;
                 }});
    c.push_back({"halve", true, [](Session &s, Rng &r, QString &d) {
                     const int op = r.chance(50) ? 112 : 113;
                     s.doc()->halveCurrentLayer(op);
                     d = QString::number(op);
                     return true;
                 }});
    // Layers: a new floating layer of any depth, delete, swap with the
    // main layer, merge, choice of the current layer, paste.
    c.push_back({"new layer", true, [](Session &s, Rng &r, QString &d) {
                     const int depths[] = {8, 24, 32};
                     const int depth = depths[r.below(3)];
                     const int w = r.range(6, 30), h = r.range(6, 24);
                     const QPoint at = pointIn(r, docArea(s).adjusted(-w / 2, -h / 2, 0, 0));
                     const KanvoxImage img = floatingImage(r, depth, w, h);
                     QImage mask;
                     const bool masked = r.chance(40);
                     if (masked) {
                         mask = QImage(w, h, QImage::Format_MonoLSB);
                         mask.fill(0);
                         QPainter p(&mask);
                         p.setPen(Qt::color1);
                         p.setBrush(Qt::color1);
                         p.drawEllipse(0, 0, w - 1, h - 1);
                     }
                     if (!s.doc()->createNewLayer(img, masked ? &mask : nullptr, at.x(), at.y()))
                         return false;
                     s.doc()->putUndoStack(CreateLayer);
                     d = QStringLiteral("%1-bit %2x%3 at %4%5").arg(depth).arg(w).arg(h).arg(pt(at), masked ? " masked" : "");
                     return true;
                 }});
    c.push_back({"delete layer", true, [](Session &s, Rng &, QString &) {
                     if (!onFloating(s))
                         return false;
                     s.doc()->putUndoStack(DeleteLayer);
                     s.doc()->deleteLayer(s.doc()->currentIndex);
                     return true;
                 }});
    c.push_back({"pick layer", true, [](Session &s, Rng &r, QString &d) {
                     if (s.doc()->count < 2)
                         return false;
                     const int i = r.below(s.doc()->count);
                     s.w->layerList()->pickLayer(i);
                     d = QString::number(i);
                     return true;
                 }});
    c.push_back({"paste", true, [](Session &s, Rng &r, QString &d) {
                     KanvoxClipboard::putToClipboard(s.layer());
                     const QPoint at = pointIn(r, docArea(s));
                     if (!KanvoxClipboard::getFromClipboard(s.doc(), at.x(), at.y()))
                         return false;
                     d = pt(at);
                     return true;
                 }});
    // Colours: one entry, the palette's own commands, colour operations.
    c.push_back({"colour entry", true, [](Session &s, Rng &r, QString &d) {
                     if (!indexed(s))
                         return false;
                     const int i = r.below(s.layer()->imageBuf.numColors());
                     s.w->colorMapPanel()->setColorPos(i);
                     s.w->colorMapPanel()->setColor(randomRgb(r), true);
                     d = QString::number(i);
                     return true;
                 }});
    c.push_back({"marks", true, [](Session &s, Rng &r, QString &d) {
                     if (!indexed(s))
                         return false;
                     // A double click on a cell steps its marks on.
                     ColorPaletteImage *cells = s.w->colorMapPanel()->colorPalette();
                     const int i = r.below(s.layer()->imageBuf.numColors());
                     const int columns = std::max(1, cells->numColumns());
                     cells->selectCell(Qt::LeftButton, i % columns, i / columns, true);
                     d = QString::number(i);
                     return true;
                 }});
    c.push_back({"invert protected", true, [](Session &s, Rng &, QString &) {
                     if (!indexed(s))
                         return false;
                     s.doc()->invertProtectedColors();
                     return true;
                 }});
    c.push_back({"invert transparent", true, [](Session &s, Rng &, QString &) {
                     if (!indexed(s))
                         return false;
                     s.doc()->invertTransparentColors();
                     return true;
                 }});
    c.push_back({"compact colours", true, [](Session &s, Rng &, QString &) {
                     s.w->colorMapPanel()->removeUnusedColors();
                     return true;
                 }});
    c.push_back({"merge equal colours", true, [](Session &s, Rng &, QString &) {
                     s.w->colorMapPanel()->mergeColors();
                     return true;
                 }});
    c.push_back({"add colour", true, [](Session &s, Rng &, QString &) {
                     s.w->colorMapPanel()->addColor();
                     return true;
                 }});
    c.push_back({"colour operation", true, [](Session &s, Rng &r, QString &d) {
                     const int code = r.below(16);
                     s.doc()->colorOp(code);
                     d = QString::number(code);
                     return true;
                 }});
    c.push_back({"swap colours", true, [](Session &s, Rng &r, QString &d) {
                     if (!indexed(s))
                         return false;
                     const int n = s.layer()->imageBuf.numColors();
                     const int i = r.below(n), j = r.below(n);
                     s.doc()->swapColors(i, j);
                     d = QStringLiteral("%1 %2").arg(i).arg(j);
                     return true;
                 }});
    // Filters: tilts, shears, moves, split and join from the measure panel;
    // contour and despeckle as the filter commands run them.
    c.push_back(measureCommand("tilt left", &MeasureToolProp::tiltLeftClicked));
    c.push_back(measureCommand("tilt right", &MeasureToolProp::tiltRightClicked));
    c.push_back(measureCommand("tilt down", &MeasureToolProp::tiltDownClicked));
    c.push_back(measureCommand("tilt up", &MeasureToolProp::tiltUpClicked));
    c.push_back(measureCommand("move left", &MeasureToolProp::moveLeftClicked));
    c.push_back(measureCommand("move right", &MeasureToolProp::moveRightClicked));
    c.push_back(measureCommand("move up", &MeasureToolProp::moveUpClicked));
    c.push_back(measureCommand("move down", &MeasureToolProp::moveDownClicked));
    c.push_back(measureCommand("split horizontal", &MeasureToolProp::splitHorizontalClicked));
    c.push_back(measureCommand("split vertical", &MeasureToolProp::splitVerticalClicked));
    c.push_back(measureCommand("join horizontal", &MeasureToolProp::joinHorizontalClicked));
    c.push_back(measureCommand("join vertical", &MeasureToolProp::joinVerticalClicked));
    c.push_back(recorded("contour average", ChangeLayerImage, [](Session &s, Rng &r, QString &d) {
        const int a = r.range(1, 3), b = r.range(1, 3);
        s.doc()->contourAverage(a, b);
        d = QStringLiteral("%1 %2").arg(a).arg(b);
        return true;
    }));
    c.push_back(recorded("despeckle", ChangeLayerImage, [](Session &s, Rng &r, QString &d) {
        const int a = r.range(1, 4), b = r.range(1, 4);
        s.doc()->contourDespeckle(a, b);
        d = QStringLiteral("%1 %2").arg(a).arg(b);
        return true;
    }));
    // Rows and columns inserted or removed, as the insert/remove tool does.
    c.push_back({"insert/remove pixels", true, [](Session &s, Rng &r, QString &d) {
                     Layer *l = s.layer();
                     const bool columns = r.chance(50), insert = r.chance(50);
                     const int size = columns ? l->imageBuf.width() : l->imageBuf.height();
                     if (size < 4)
                         return false;
                     const int pos = r.below(size - 2), num = r.range(1, std::min(5, size - pos - 1));
                     auto *tool = qobject_cast<InsertRemovePixelsTool *>(s.tool("insertRemovePixelsTool"));
                     emit tool->putUndo(columns, pos, num, insert);
                     if (columns)
                         l->insertRemoveColumns(pos, num, insert, true, false, nullptr);
                     else
                         l->insertRemoveRows(pos, num, insert, true, false, nullptr);
                     s.doc()->emitLayerChanged(true, l == s.doc()->mainLayer);
                     d = QStringLiteral("%1 %2 at %3 x%4").arg(insert ? "insert" : "remove", columns ? "columns" : "rows")
                             .arg(pos)
                             .arg(num);
                     return true;
                 }});
    // The transform tools: a drag of the layer or a corner, ended by the
    // switch to another tool.
    c.push_back({"transform", true, [](Session &s, Rng &r, QString &d) {
                     const QRect p = s.layer()->pos;
                     if (!transformable(s))
                         return false;
                     s.use("transformTool");
                     const bool corner = r.chance(50);
                     const QPoint a = corner ? p.bottomRight() : p.center();
                     const QPoint b = a + offsetIn(r, -6, 10, -6, 10);
                     s.dragFromRest(a, b);
                     s.use("brushTool");
                     d = QStringLiteral("%1 %2-%3").arg(corner ? "corner" : "inside", pt(a), pt(b));
                     return true;
                 }});
    c.push_back({"free transform", true, [](Session &s, Rng &r, QString &d) {
                     const QRect p = s.layer()->pos;
                     if (!transformable(s))
                         return false;
                     s.use("freeTransformTool");
                     const QPoint a = p.topLeft();
                     const QPoint b = a + offsetIn(r, -5, 5, -5, 5);
                     s.dragFromRest(a, b);
                     // The dialog's OK.
                     qobject_cast<FreeTransformTool *>(s.tool("freeTransformTool"))->finalizeTransformAndClose();
                     settle();
                     s.use("brushTool");
                     d = pt(a) + "-" + pt(b);
                     return true;
                 }});
    // The Bezier tool's own steps while a curve is drawn, then the curve.
    c.push_back({"bezier", true, [](Session &s, Rng &r, QString &d) {
                     chooseColours(s, r);
                     s.w->commonOptions()->antialiasBox()->setChecked(r.chance(50));
                     d = s.w->commonOptions()->antialiasBox()->isChecked() ? "aa 1 " : "aa 0 ";
                     s.use("bezierTool");
                     const QRect area = s.layer()->pos & docArea(s);
                     for (int i = 0; i < 4; ++i) {
                         const QPoint p = pointIn(r, area);
                         s.click(p);
                         d += pt(p);
                     }
                     // Its steps live only while the curve is edited.
                     for (const UnRedoEntryPtr &e : s.store()->undoStack)
                         kindsSeen.insert(e->kind);
                     s.use("brushTool");
                     return true;
                 }});
    // Edit, Scale: the floating layer becomes the main layer.
    c.push_back({"crop to selection", true, [](Session &s, Rng &, QString &d) {
                     if (!onFloating(s))
                         return false;
                     d = QStringLiteral("layer %1").arg(s.doc()->currentIndex);
                     s.w->slotEditScale();
                     settle();
                     return true;
                 }});
    // The main layer's repeat, as the repeat dialog sets it.
    c.push_back({"tiling", true, [](Session &s, Rng &r, QString &d) {
                     const int tx = r.range(1, 3), ty = r.range(1, 3);
                     const Fraction off{r.below(2), 2};
                     s.store()->putTileData();
                     s.doc()->setMainLayerTiling(tx, ty, off, Fraction{0, 1}, false);
                     d = QStringLiteral("%1x%2 offset %3/2").arg(tx).arg(ty).arg(off.numerator);
                     return true;
                 }});
    return c;
}

// ---- one sequence ------------------------------------------------------------

struct Step {
    QString text;
    std::string before, after;
    size_t records = 0; // on the undo stack before the step
    int presses = 0;    // undos that took the step back
};

// A step as drawn: its command and the generator as the command found it,
// so that any subset of a sequence can be run again.
struct Planned {
    const Command *command;
    Rng rng;
};

struct Outcome {
    std::string fault;   // empty when the sequence comes back exactly
    std::string kind;    // what went wrong and in which command, to compare faults
    std::vector<Planned> plan;
};

std::string stepList(uint64_t seed, int depth, const std::vector<Step> &steps)
{
    std::ostringstream os;
    os << "seed " << seed << ", " << depth << "-bit main layer:\n";
    for (size_t i = 0; i < steps.size(); ++i)
        os << "  " << i + 1 << ". " << steps[i].text.toStdString() << '\n';
    return os.str();
}

const std::vector<Command> &commandTable()
{
    static const std::vector<Command> table = commands();
    return table;
}

// Runs the sequence of the seed, drawn afresh or, with replay, the steps
// given (each skipped when it does not apply any more).
Outcome runSequence(uint64_t seed, int length, const std::vector<Planned> *replay = nullptr)
{
    Rng r(seed);
    kp_srand(unsigned(seed));
    const int depths[] = {8, 24, 32};
    const int depth = depths[r.below(3)];
    const int height = r.range(30, 70);
    const int width = r.range(40, 90);
    Session s(depth, width, height);
    // A refused command says why in a message box: closed as it comes.
    // Other dialogs are left to the commands that answer them.
    wintest::ModalAnswerer answerer([](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->close();
    });
    std::vector<const Command *> enabled;
    const bool all = std::getenv("UNDO_SEQUENCES_ALL") != nullptr;
    for (const Command &c : commandTable())
        if (c.on || all)
            enabled.push_back(&c);
    const Command *newLayer = nullptr;
    for (const Command *c : enabled)
        if (std::string(c->name) == "new layer")
            newLayer = c;

    Outcome out;
    std::vector<Step> steps;
    auto fail = [&](const std::string &what, size_t step, const std::string &detail) {
        out.kind = what + " " + out.plan[step].command->name;
        out.fault = stepList(seed, depth, steps) + what + " of step " + std::to_string(step + 1) + detail;
        return out;
    };
    int attempts = 0;
    size_t next = 0;
    while (replay ? next < replay->size() : int(steps.size()) < length && attempts++ < length * 20) {
        if (!s.layer())
            break;
        Planned p{nullptr, r};
        if (replay) {
            p = (*replay)[next++];
        } else {
            // The first steps give the document its floating layers.
            p.command = steps.size() < 2 && newLayer ? newLayer : enabled[size_t(r.below(int(enabled.size())))];
            p.rng = r;
        }
        const Command *c = p.command;
        Rng used = p.rng;
        const std::string before = state(*s.doc());
        const size_t records = s.store()->undoStack.size();
        const KanvoxUnRedo *store = s.store();
        QString detail;
        const int layerIndex = s.doc()->currentIndex;
        const bool ran = c->run(s, used, detail);
        if (!replay)
            r = used;
        if (!ran)
            continue;
        settle();
        const std::string after = state(*s.doc());
        const bool recorded = store->undoStack.size() != records || !store->redoStack.empty();
        Step step{QStringLiteral("%1 on layer %2 %3").arg(c->name).arg(layerIndex).arg(detail), before, after,
                  records};
        if (!recorded && before == after)
            continue; // nothing done, nothing recorded
        steps.push_back(step);
        out.plan.push_back(p);
        if (!recorded || store->undoStack.size() <= records)
            return fail("recording", steps.size() - 1,
                        " changed the document and recorded no undo step: " + differences(before, after));
        for (size_t i = records; i < store->undoStack.size(); ++i)
            kindsSeen.insert(store->undoStack[i]->kind);
    }

    // Back to the start, one undo per step. The select tool makes the
    // layer under the pointer current as it passes, and each such choice
    // is an undo step of its own: those are undone with the step. A crop
    // records the floating layer's place and then the main layer, two
    // steps.
    for (int i = int(steps.size()) - 1; i >= 0; --i) {
        Step &step = steps[size_t(i)];
        const std::string name = out.plan[size_t(i)].command->name;
        const bool picksUnderPointer = name.rfind("select", 0) == 0;
        const int allowed = name == "crop to selection" ? 2 : 1;
        int edits = 0;
        do {
            const size_t before = s.store()->undoStack.size();
            if (before && s.store()->undoStack.back()->kind != LayerNum)
                ++edits;
            s.w->slotEditUndo();
            settle();
            ++step.presses;
            if (s.store()->undoStack.size() >= before)
                break; // nothing undone
        } while (s.store()->undoStack.size() > step.records);
        if (edits > allowed || (!picksUnderPointer && step.presses > allowed))
            return fail("undo", size_t(i), " took " + std::to_string(step.presses) + " undos");
        const std::string now = state(*s.doc());
        if (now != step.before)
            return fail("undo", size_t(i), " did not give back the document before it: " + differences(step.before, now));
    }
    if (!s.store()->undoStack.empty()) {
        out.kind = "records left";
        out.fault = stepList(seed, depth, steps) + "records left on the undo stack after undoing every step";
        return out;
    }
    // And forward to the end.
    for (size_t i = 0; i < steps.size(); ++i) {
        for (int n = 0; n < steps[i].presses; ++n) {
            s.w->slotEditRedo();
            settle();
        }
        const std::string now = state(*s.doc());
        if (now != steps[i].after)
            return fail("redo", i, " did not make the document after it: " + differences(steps[i].after, now));
    }
    return out;
}

// The fewest steps of a failing sequence that still fail the same way:
// runs of steps are left out, longest first, while the fault stays.
Outcome shrink(uint64_t seed, const Outcome &failed)
{
    Outcome best = failed;
    for (size_t chunk = std::max<size_t>(1, best.plan.size() / 2);; chunk /= 2) {
        for (size_t at = 0; at < best.plan.size();) {
            std::vector<Planned> fewer = best.plan;
            fewer.erase(fewer.begin() + long(at), fewer.begin() + long(std::min(fewer.size(), at + chunk)));
            Outcome o = runSequence(seed, 0, &fewer);
            if (!o.fault.empty() && o.kind == failed.kind)
                best = o;
            else
                at += chunk;
        }
        if (chunk == 1)
            return best;
    }
}

// Sequences that once failed (seed, steps): a diagonal mirror redone on a
// cropped layer; a merge redone while the main layer was current; columns
// removed from a masked layer whose crop was pending; select-tool drags of
// a layer the pointer had just made current (a move, then an edge); an edge
// drag that picked another layer under the pointer first; a paste over a
// layer repeated wider than its image.
const std::pair<uint64_t, int> kKeptSequences[] = {{1030, 60}, {1083, 60}, {1193, 60}, {1109, 60},
                                                   {1223, 60}, {1100, 60}, {1178, 60}};

// Random sequences twice as long, a few seeds: faults that take many steps
// to build up.
const int kLongSequenceSteps = 60;
const uint64_t kLongSequenceSeeds[] = {2000, 2001, 2002};

int envInt(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

} // namespace

// In move mode the pointer makes the layer under it current, and that pick
// is recorded; dragging that layer then is one undo step with the pick, so
// that the next undo reaches the edit made before (here the drag of the
// other layer) instead of only choosing the old layer again.
TEST(UndoSelectDrag, PickOfTheLayerUnderThePointerAndItsMoveAreOneUndoStep)
{
    Session s(24, 80, 50);
    Rng r(7);
    KanvoxDoc *doc = s.doc();
    for (const QPoint at : {QPoint(5, 5), QPoint(40, 20)}) {
        ASSERT_TRUE(doc->createNewLayer(floatingImage(r, 24, 16, 12), nullptr, at.x(), at.y()));
        doc->putUndoStack(CreateLayer);
    }
    ASSERT_EQ(doc->currentIndex, 2);
    s.use("selectTool");
    const std::string start = state(*doc);
    const QPoint b = doc->layers[2]->pos.center();
    s.dragFromRest(b, b + QPoint(3, 2)); // moves the current layer; the tool is now in move mode
    const std::string movedB = state(*doc);
    ASSERT_NE(movedB, start);

    const QPoint a = doc->layers[1]->pos.center();
    s.dragFromRest(a, a + QPoint(4, 3));
    ASSERT_EQ(doc->currentIndex, 1) << "the hover made the layer under the pointer current";
    const std::string movedA = state(*doc);
    ASSERT_NE(movedA, movedB);

    s.w->slotEditUndo();
    settle();
    EXPECT_EQ(state(*doc), movedB) << differences(movedB, state(*doc));
    EXPECT_EQ(doc->currentIndex, 2);
    s.w->slotEditRedo();
    settle();
    EXPECT_EQ(state(*doc), movedA) << differences(movedA, state(*doc));
    EXPECT_EQ(doc->currentIndex, 1);
    s.w->slotEditUndo();
    s.w->slotEditUndo();
    settle();
    EXPECT_EQ(state(*doc), start) << differences(start, state(*doc));
}

// A floating layer whose rectangle was widened (its repeat not yet made
// into pixels) taken up by the transform tool while another layer was the
// last to change: the repeat made into pixels and the drag are one undo
// step that gives back the widened layer.
TEST(UndoTransformDrag, LayerWithAPendingResizeComesBackInOneUndo)
{
    Session s(24, 80, 50);
    Rng r(11);
    KanvoxDoc *doc = s.doc();
    ASSERT_TRUE(doc->createNewLayer(floatingImage(r, 24, 16, 12), nullptr, 10, 10));
    doc->putUndoStack(CreateLayer);
    doc->putUndoStack(ChangeLayerRect);
    doc->adjustCurrentLayerRect(0, 0, 6, 0);
    settle();
    ASSERT_NE(s.layer()->pos.width(), s.layer()->imageBuf.width());
    emit doc->layerChanged(doc->mainLayer);
    const std::string start = state(*doc);
    const size_t records = s.store()->undoStack.size();

    s.use("transformTool");
    const QPoint c = s.layer()->pos.center();
    s.dragFromRest(c, c + QPoint(5, 3));
    s.use("brushTool");
    ASSERT_NE(state(*doc), start);
    ASSERT_GT(s.store()->undoStack.size(), records);

    s.w->slotEditUndo();
    settle();
    EXPECT_EQ(state(*doc), start) << differences(start, state(*doc));
}

TEST(UndoSequences, EverySequenceComesBackByteForByte)
{
    KanvoxClipboard::init();
    const int length = envInt("UNDO_SEQUENCE_STEPS", 30);
    // Sequences as (seed, steps); the fixed set also keeps longer ones that
    // once found a fault.
    std::vector<std::pair<uint64_t, int>> seeds;
    if (const char *one = std::getenv("UNDO_SEQUENCE_SEED"); one && *one) {
        seeds.emplace_back(std::strtoull(one, nullptr, 10), length);
    } else {
        const int n = envInt("UNDO_SEQUENCES", 12);
        for (int i = 0; i < n; ++i)
            seeds.emplace_back(uint64_t(1000 + i), length);
        if (!std::getenv("UNDO_SEQUENCES")) {
            for (const uint64_t seed : kLongSequenceSeeds)
                seeds.emplace_back(seed, kLongSequenceSteps);
            for (const auto &kept : kKeptSequences)
                seeds.push_back(kept);
        }
    }
    int failed = 0;
    const bool shrinking = envInt("UNDO_SEQUENCE_SHRINK", 0) != 0;
    for (const auto &[seed, steps] : seeds) {
        const Outcome o = runSequence(seed, steps);
        if (!o.fault.empty()) {
            ++failed;
            ADD_FAILURE() << o.fault;
            if (shrinking)
                ADD_FAILURE() << "shortened:\n" << shrink(seed, o).fault;
        }
    }
    EXPECT_EQ(failed, 0) << "of " << seeds.size() << " sequences";
    // With the whole table on, the fixed set reaches every kind of record
    // but the groups of the engine's region records, which none of these
    // commands makes.
    const std::vector<Command> table = commands();
    const bool whole = std::getenv("UNDO_SEQUENCES_ALL") ||
                       std::all_of(table.begin(), table.end(), [](const Command &c) { return c.on; });
    if (seeds.size() >= 12 && whole) {
        std::string missing;
        for (int k = ImageData; k <= FreeTransformData; ++k)
            if (k != ImageDataGroup && !kindsSeen.count(k))
                missing += std::string(" ") + unRedoKindName(k);
        EXPECT_EQ(missing, "") << "kinds of record no sequence made";
    }
}
