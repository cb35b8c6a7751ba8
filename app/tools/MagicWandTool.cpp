/*
 * Turns mouse clicks and arrow keys into pixel selections or layer moves, with moveMode deciding
 * which: 0 selects, 1 moves the floating layer. A press records button and position, a drag moves
 * the layer, and the release flattens, hands over to another tool or calls selectAt. That method
 * picks the source layer, allocates mask and lets seedFill or selectByColorInLayer set bits in it;
 * the returned box is then cut out and becomes a new layer or is combined with the current
 * selection. Both fills take colour, tolerance and index mode from reference(). Mask bits run
 * lowest bit first: pixel 10 of a row is bit 2 of byte 1.
 */
#include "tools/MagicWandTool.h"

#include "core/MessageCatalog.h"
#include "core/WaitCursor.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "image/MaskUtils.h"
#include "image/SelectByColor.h"
#include "widgets/MarginAndSpacing.h"
#include "widgets/SharedWidgets.h"
#include "widgets/SpinBoxTrampoline.h"
#include "tools/EditToolHost.h"
#include "tools/ToolsCtrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegion>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

MagicToolProp::~MagicToolProp() = default;

// ---- tool -------------------------------------------------------------------

MagicWandTool::MagicWandTool(ToolWindow *app_, DrawOpSet *ops, KanvoxDoc *doc_, int kind_, PropObject *props_)
    : SelectToolBase(app_, kind_, props_), doc(doc_), drawOpSet(ops)
{
    // The other methods use doc unchecked, so a null pointer has to stop construction here, before
    // the connection below.
    if (!doc || !drawOpSet)
        throw std::invalid_argument("MagicWandTool: no document or drawing operations");
    setIconAndName("select-continuous-area", tr("MagicWand Tool"));
    if (props) {
        setShowsProperties(true);
        // A panel made on first use is wired when it is made.
        props->whenBuilt([this](AbstractPropWidget *made) {
            // panel stays null without props, before the panel is built, or when the widget is of
            // another class. Code that reads options therefore calls needPanel() first and still
            // tests the pointer.
            panel = dynamic_cast<MagicToolProp *>(made->widget());
            if (panel)
                connect(panel, &MagicToolProp::selectWholeImage, this, &MagicWandTool::enableSelectByColor);
        });
    }
    connect(doc, &KanvoxDoc::layerChanged, this, &MagicWandTool::layerChangedSlot);
}

void MagicWandTool::layerChangedSlot(Layer *) { updateLayerState(); }

// Works the mode out afresh from the current layer, overwriting what a drag or a modifier left
// behind. A floating layer that is not resizeable gives 1, so the next press can drag it; a
// resizeable one, or a layer that does not float, gives 0.
void MagicWandTool::updateLayerState()
{
    const Layer *l = doc->currentLayer();
    if (isFloatingLayer(l)) {
        floatingLayerCurrent = true;
        moveMode = l->isResizeable ? 0 : 1;
    } else {
        floatingLayerCurrent = false;
        moveMode = 0;
    }
}

void MagicWandTool::updateCursor(bool modifiers, int x, int y)
{
    if (doc->pointVisible(x, y) && !modifiers) {
        emit setCursor(moveCursor);
        currentCursor = moveCursor;
    } else {
        emit unsetCursor();
        currentCursor = plainCursor;
    }
}

void MagicWandTool::onActivate() { updateLayerState(); }

void MagicWandTool::onDeactivate() { emit unsetCursor(); }

// ---- events -----------------------------------------------------------------

void MagicWandTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    if (!e || !e->event)
        return;
    lastX = toolTruncToInt(e->x / zoomX);
    lastY = toolTruncToInt(e->y / zoomY);
    const int m = combineModeFromModifiers(e->event->modifiers());
    // In mode 0 a left press anywhere counts. In mode 1 it must land on a visible point with no
    // modifier held, otherwise leftPressed stays false and the following moves drag nothing.
    bool accept = moveMode != 1;
    if (moveMode == 1)
        accept = m == 0 && doc->pointVisible(lastX, lastY);
    if (accept && e->event->button() == Qt::LeftButton) {
        // The layer itself is remembered, because the current layer may be a different one by the
        // time mouseReleased takes it out of the selection set again.
        layerInSelectionSet = doc->currentLayer();
        setLayerInSelectionSet(true, layerInSelectionSet);
        leftPressed = true;
        // The undo entry has to hold the state before the drag, so it is made at the press and not
        // at the first movement.
        if (floatingLayerCurrent)
            doc->putUndoStack(MoveLayer);
        return;
    }
    if (e->event->button() == Qt::RightButton)
        rightPressed = true;
}

void MagicWandTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    if (!e || !e->event)
        return;
    const QPoint at = eventPixel(*e);
    const int x = at.x(), y = at.y();
    const int m = combineModeFromModifiers(e->event->modifiers());
    if (m == 0) {
        if (moveMode == 1 && leftPressed) {
            // The offset is the last position minus the new one: going from column 10 to column 13
            // passes -3. lastX and lastY then follow the pointer, so the next event passes only
            // the further distance.
            const int dx = lastX - x, dy = lastY - y;
            if (dx || dy)
                doc->moveCurrentLayerAndRefresh(dx, dy, moveBorder());
            lastX = x;
            lastY = y;
        } else if (moveMode == 0 && leftPressed && floatingLayerCurrent) {
            // The first drag over a resizeable floating layer only switches to mode 1; movement
            // starts with the next event, still measured from the press position.
            moveMode = 1;
            doc->setCurrentLayerResizeable(false);
        }
    } else {
        // A held modifier asks for a combined selection. Mode 0 makes mousePressed accept such a
        // press, which it refuses in mode 1, and keeps the release from ending as a move.
        moveMode = 0;
    }
    updateCursor(m != 0, x, y);
}

void MagicWandTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    // This comes before the event check so that the layer leaves the selection set even when the
    // release carries no event. The member is cleared before the call, so the entry is undone
    // once.
    if (layerInSelectionSet) {
        Layer *l = layerInSelectionSet;
        layerInSelectionSet = nullptr;
        setLayerInSelectionSet(false, l);
    }
    if (!e || !e->event)
        return;
    const QPoint at = eventPixel(*e);
    const int x = at.x(), y = at.y();
    const int m = combineModeFromModifiers(e->event->modifiers());
    // Ends the painter passed in and those of the current layer. It is called ahead of flattening
    // and of selectAt, which change or replace layers that must not have an active painter on
    // them.
    const auto endPainter = [&] {
        if (painter)
            painter->end();
        if (ToolsCtrl *ctrl = toolsCtrl())
            ctrl->endLayerPainters(doc->currentLayer());
    };
    // With no modifier and a mode other than 0 the release ends a move, so no selection is made
    // from this point.
    if (m == 0 && moveMode != 0) {
        if (moveMode == 1) {
            // A right click beside the layer flattens it and selects the next index; other
            // releases in mode 1 offer the layer move tool, or null when there is no edit window.
            if (rightPressed && !doc->pointVisible(x, y)) {
                endPainter();
                doc->flattenCurrentLayer();
                doc->selectLayer(doc->currentIndex + 1);
            } else {
                EditToolWindow *w = editToolWindow(app);
                emit closeSig(w ? w->layerMoveTool() : nullptr);
            }
        }
        leftPressed = rightPressed = false;
        return;
    }
    // The modifier may have been pressed after the last mouse move, so the mode is dropped here as
    // well.
    if (m != 0)
        moveMode = 0;
    if (leftPressed) {
        endPainter();
        selectAt(x, y, m);
    } else if (rightPressed) {
        endPainter();
        doc->flattenCurrentLayer();
    }
    leftPressed = rightPressed = false;
}

void MagicWandTool::keyReleased(QKeyEvent *e, KanvoxQPainter *)
{
    // A key event is judged at lastX and lastY, the position of the last press or drag, shifted by
    // arrow moves since then.
    if (e)
        updateCursor(combineModeFromModifiers(e->modifiers()) != 0, lastX, lastY);
}

void MagicWandTool::keyPressed(QKeyEvent *e, KanvoxQPainter *)
{
    if (!e)
        return;
    updateCursor(combineModeFromModifiers(e->modifiers()) != 0, lastX, lastY);
    const int key = e->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down)
        return;
    // The main layer is not moved by arrows; they only scroll the view, with a step of 0.
    if (doc->currentLayerType() == MainLayer) {
        scrollForArrow(key, 0, false);
        return;
    }
    // The step of the keys held with this press.
    const int step = arrowStep(e->modifiers());
    int dx = 0, dy = 0;
    arrowOffsets(key, step, dx, dy);
    const int border = moveBorder();
    // Later arrows of a series come through here and add no undo entry; the entry made when the
    // mode switched below covers them.
    if (moveMode == 1) {
        doc->moveCurrentLayerAndRefresh(dx, dy, border);
        lastX += dx;
        lastY += dy;
        setLayerInSelectionSet(false, doc->currentLayer());
    } else if (floatingLayerCurrent) {
        // The first arrow on a floating layer that is not yet in mode 1 does what press and drag
        // do with the mouse: into the selection set, undo entry before the move, mode 1, then out
        // of the set again.
        setLayerInSelectionSet(true, doc->currentLayer());
        doc->putUndoStack(MoveLayer);
        moveMode = 1;
        if (dx || dy)
            doc->moveCurrentLayerAndRefresh(dx, dy, border);
        lastX += dx;
        lastY += dy;
        setLayerInSelectionSet(false, doc->currentLayer());
    }
    scrollForArrow(key, step, true);
}

// ---- selection --------------------------------------------------------------

void MagicWandTool::selectAt(int x, int y, int c)
{
    Layer *cur = doc->currentLayer();
    if (!cur)
        return;
    Layer *L = nullptr;
    // On a floating layer a plain click first flattens it and reads whatever layer is current
    // afterwards. With a combine mode the floating selection must survive, so the colours come
    // from the main layer beneath it.
    if (isFloatingLayer(cur)) {
        if (c != 0) {
            L = doc->mainLayer;
        } else {
            doc->flattenCurrentLayer();
            L = doc->currentLayer();
        }
    } else {
        L = doc->mainLayer;
    }
    if (!L)
        return;
    const KanvoxImage &img = L->imageBuf;
    const QRect R = L->pos;
    if (img.isNull() || R.isEmpty())
        return;
    // The fills work relative to the layer's rectangle: a click at 120 on a layer whose left edge
    // is at 100 becomes column 20.
    const int lx = x - R.left(), ly = y - R.top();
    // The mask covers the layer's rectangle and not its image, since a tiled layer shows its image
    // repeatedly. It must start cleared, because a set bit means the pixel is already taken.
    mask = newMonoMask(R.width(), R.height());
    mask.fill(0);
    const QRect B = wholeImage ? selectByColorInLayer(lx, ly, L, R, img) : seedFill(lx, ly, L, R, img);
    // The selection copies its box twice and its outline is traced and
    // painted: a large box keeps the wait cursor up until that is done.
    std::optional<WaitCursor> wait;
    // The product is formed in 64 bits, as a box of 65536 by 65536 would overflow an int. The max
    // calls keep an empty box at 0.
    if (int64_t(std::max(B.width(), 0)) * std::max(B.height(), 0) >= waitCursorPixels)
        wait.emplace();
    // Each paint dashes the whole outline: a long one is painted under the
    // wait cursor too.
    const auto refreshSelection = [&] {
        // The outline's length is known only once the selection exists, so it is checked here and
        // not along with the box. The cursor object lives until selectAt returns.
        const Layer *now = doc->currentLayer();
        if (!wait && now && now->numBoundSeg >= waitCursorSegments)
            wait.emplace();
        doc->refreshLayer();
    };
    // The empty rectangle of a failed fill has right = left - 1 and is dropped here, leaving
    // layers and undo stack untouched.
    if (B.left() <= B.right() && B.top() <= B.bottom()) {
        const QImage sub = cutMonoMask(mask, B);
        if (!sub.isNull()) {
            // the selection lies over the source layer's pixels
            const QRect area = B.translated(R.topLeft());
            if (c >= 1 && c <= 3) {
                Layer *now = doc->currentLayer();
                // Combining needs a current selection layer that has not been moved. Otherwise the
                // click does nothing, and no undo entry is made.
                if (now && now->type == SelectionLayer && !now->moved) {
                    doc->putUndoStack(ChangeLayerImage);
                    doc->setSelectionFromRegion(c, regionOfMask(sub, area.left(), area.top()));
                    refreshSelection();
                }
            } else if (c == 0) {
                // Here the undo entry follows the change, since CreateLayer is recorded only when
                // a layer was really made; a failure just beeps.
                if (doc->createLayerFromMainLayerArea(&sub, area)) {
                    // the new selection moves on the next press; placing it
                    // over its area is no move of the user's
                    doc->setCurrentLayerResizeable(false);
                    if (Layer *made = doc->currentLayer(); made && made->moved)
                        made->setMovedStatus(false);
                    // Reads the new layer's state so that moveMode is right for the next press.
                    updateLayerState();
                    doc->putUndoStack(CreateLayer);
                    refreshSelection();
                } else {
                    QApplication::beep();
                }
            }
        }
    }
    mask = QImage();
}

struct MagicWandTool::Reference {
    // The defaults of -1 switch things off: a below 0 leaves alpha out of the sum, borderIndex
    // below 0 selects the colour test over the index test.
    int r = 0, g = 0, b = 0, a = -1, T = 0, borderIndex = -1;
    int px = 0, py = 0;
};

namespace {

// The colour test's answer for each index of an 8-bit picture with a
// colour table (its reference has no alpha).
template <class Ref>
void answersPerIndex(const KanvoxImage &img, const Ref &ref, bool ok[256])
{
    const QRgb *table = img.colorTable();
    const int n = std::min(img.numColors(), 256);
    for (int i = 0; i < 256; ++i) {
        if (ref.borderIndex >= 0) {
            ok[i] = i != ref.borderIndex;
        } else {
            // Indexes beyond the colour table count as opaque black, so a stray byte value still
            // gets a defined answer.
            const QRgb q = i < n ? table[i] : 0xff000000u;
            const int d = std::abs(qRed(q) - ref.r) + std::abs(qGreen(q) - ref.g) + std::abs(qBlue(q) - ref.b);
            ok[i] = d <= ref.T;
        }
    }
}

// The colour test of image pixel px of row py (inside the image), read
// from the row's bytes where the image type allows.
template <class Ref>
struct ImagePixelTest {
    // img has to stay the first member: the initialisers of direct, indexed and bpp below read it,
    // and members are initialised in the order they are declared.
    const KanvoxImage &img;
    const Ref &ref;
    const bool direct = img.type() == TRUE_COL || img.type() == RGBA;
    const bool indexed = img.depth() == 8 && img.colorTable();
    const int bpp = img.type() == RGBA ? 4 : 3;
    // one answer per index
    bool ok[256];

    ImagePixelTest(const KanvoxImage &i, const Ref &r) : img(i), ref(r)
    {
        if (indexed)
            answersPerIndex(img, ref, ok);
    }
    bool operator()(const uchar *row, int px, int py) const
    {
        // The index test reads one byte per pixel, which holds because reference() sets
        // borderIndex only for images of depth 8.
        if (ref.borderIndex >= 0)
            return row[px] != ref.borderIndex;
        if (indexed)
            return ok[row[px]];
        int d;
        if (direct) {
            const uchar *p = row + int64_t(px) * bpp;
            d = std::abs(p[0] - ref.r) + std::abs(p[1] - ref.g) + std::abs(p[2] - ref.b);
            if (ref.a >= 0)
                d += std::abs(p[3] - ref.a);
        } else {
            const QRgb q = img.pixel(px, py);
            d = std::abs(qRed(q) - ref.r) + std::abs(qGreen(q) - ref.g) + std::abs(qBlue(q) - ref.b);
            if (ref.a >= 0)
                d += std::abs(qAlpha(q) - ref.a);
        }
        return d <= ref.T;
    }
};

// The colour test's answers for a tiled layer's image, one bit a pixel,
// worked out for a whole image row the first time a row is read: a repeat
// shows each image pixel many times. A spare byte a row lets eight answers
// be read with one 16-bit load. tests counts the pixels tested.
template <class Ref>
class ImageAnswers {
public:
    // A row has iw / 8 + 2 bytes: 10 pixels need 2 and get 3. The member order matters, as abpl is
    // computed from iw and bits is sized from abpl.
    ImageAnswers(const KanvoxImage &img, const Ref &ref, int64_t &tests)
        : near(img, ref), img(img), tests(tests), iw(std::max(img.width(), 0)), abpl(int64_t(iw) / 8 + 2),
          bits(size_t(abpl) * size_t(std::max(img.height(), 0)), 0), answered(size_t(std::max(img.height(), 0)), 0)
    {
    }
    // py inside the image
    const uchar *row(int py)
    {
        if (!answered[size_t(py)])
            answer(py);
        // The pointer stays valid while other rows are answered, because bits is never resized
        // after construction.
        return bits.data() + py * abpl;
    }

private:
    const ImagePixelTest<Ref> near;
    const KanvoxImage &img;
    int64_t &tests;
    const int iw;
    const int64_t abpl;
    std::vector<uchar> bits, answered;

    void answer(int py)
    {
        uchar *a = bits.data() + py * abpl;
        answered[size_t(py)] = 1;
        const uchar *pixels = img.scanLine(py);
        for (int px = 0; px < iw; ++px)
            if (near(pixels, px, py))
                a[px >> 3] |= uchar(1u << (px & 7));
        tests += iw;
    }
};

} // namespace

// Fills ref from the pixel under the seed and returns false when the seed lies outside the layer's
// rectangle or maps outside the image, so callers that continue have a valid image pixel.
bool MagicWandTool::reference(int lx, int ly, Layer *L, const QRect &R, const KanvoxImage &img, bool indexMode,
                              Reference &ref)
{
    if (lx < 0 || ly < 0 || lx >= R.width() || ly >= R.height())
        return false;
    const QPoint p = DrawOpSet::layerPointToLayerImagePoint(L, lx, ly);
    if (p.x() < 0 || p.y() < 0 || p.x() >= img.width() || p.y() >= img.height())
        return false;
    ref.px = p.x();
    ref.py = p.y();
    const QRgb q = img.pixel(p.x(), p.y());
    ref.r = qRed(q);
    ref.g = qGreen(q);
    ref.b = qBlue(q);
    ref.a = img.type() == RGBA ? qAlpha(q) : -1;
    needPanel();
    // The tolerance is meant per channel but tested on the sum. A setting of 10 gives 30:
    // differences of 30, 0 and 0 pass, while 11, 11 and 11 add up to 33 and fail. For RGBA the
    // alpha difference counts towards the same 30.
    ref.T = 3 * (panel ? panel->tolerance() : 0);
    ref.borderIndex = indexMode && img.depth() == 8 ? L->bgNum : -1;
    return true;
}

// The general test for one pixel, used where the image has no faster path. It maps the layer point
// to the image, compares colour or index, and last rejects pixels whose mask bit is already set.
bool MagicWandTool::isFillCandidate(Layer *L, int x, int y, int r, int g, int b, int a, int T, int borderIndex,
                                    const KanvoxImage &img)
{
    if (x < 0 || y < 0 || x >= L->pos.width() || y >= L->pos.height())
        return false;
    if (L->useTiles)
        ++tileLookups;
    const QPoint p = DrawOpSet::layerPointToLayerImagePoint(L, x, y);
    if (p.x() < 0 || p.y() < 0 || p.x() >= img.width() || p.y() >= img.height())
        return false;
    if (borderIndex < 0) {
        const QRgb q = img.pixel(p.x(), p.y());
        int d = std::abs(qRed(q) - r) + std::abs(qGreen(q) - g) + std::abs(qBlue(q) - b);
        if (a >= 0)
            d += std::abs(qAlpha(q) - a);
        if (d > T)
            return false;
    } else if (img.scanLine(p.y())[p.x()] == borderIndex) {
        return false;
    }
    return !(mask.constScanLine(y)[x >> 3] >> (x & 7) & 1);
}

void MagicWandTool::markPixel(Layer *, int x, int y)
{
    mask.scanLine(y)[x >> 3] |= uchar(1u << (x & 7));
}

// Scan-line fill over columns 0 to W - 1 and rows 0 to H - 1, with e = 1 for eight-way and 0 for
// four-way. Each popped segment names a parent span and the direction of the row to explore. Runs
// found there push segments onward, and back towards the parent row where they reach past its
// span. The result is the bits in mask plus their bounding box; termination rests on test refusing
// pixels that are already taken.
template <class Test, class Eight, class Wide>
QRect MagicWandTool::runSeedFill(int lx, int ly, int W, int H, int e, Test &&test, Eight &&eight, Wide &&wide)
{
    const auto candidate = [&](int x, int y) {
        ++pixelTests;
        return test(x, y);
    };
    uchar *bits = mask.bits();
    const int bpl = mask.bytesPerLine();
    // The box starts inside out, so the first run sets all four sides and maxX still at -1 means
    // that nothing was taken.
    int minX = W, minY = H, maxX = -1, maxY = -1;
    const auto fill = [&](int x, int y) { bits[int64_t(y) * bpl + (x >> 3)] |= uchar(1u << (x & 7)); };
    // the eight pixels of x's mask byte, untaken and all candidates
    const auto fillEight = [&](int x, int y) {
        uchar &m = bits[int64_t(y) * bpl + (x >> 3)];
        // The byte must be wholly clear: test also refuses taken pixels, while eight looks at
        // colour alone. A partly taken byte falls back to single pixels.
        if (m || !eight(x & ~7, y))
            return false;
        m = 0xFF;
        return true;
    };
    // the 64 pixels of x's mask word (x a multiple of 64, the word inside
    // the row), untaken and all candidates
    const auto fillWide = [&](int x, int y) {
        uchar *m = bits + int64_t(y) * bpl + (x >> 3);
        uint64_t word;
        std::memcpy(&word, m, 8);
        if (word || !wide(x, y))
            return false;
        std::memset(m, 0xFF, 8);
        return true;
    };
    // the box grows by whole runs, a..b of row y
    const auto taken = [&](int y, int a, int b) {
        // A run may be empty, when the first column tried is no candidate; it must not widen the
        // box.
        if (a > b)
            return;
        minX = std::min(minX, a);
        maxX = std::max(maxX, b);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };
    // A segment is pushed only when the row it explores lies in the layer,
    // and only its columns inside the row: the eight-way spans reach one
    // column beyond the run on either side.
    const auto push = [&](int y, int xl, int xr, int dy) {
        xl = std::max(xl, 0);
        xr = std::min(xr, W - 1);
        if (xl <= xr && y + dy >= 0 && y + dy < H)
            stack.push_back({y, xl, xr, dy});
    };
    stack.clear();
    // The second push is popped first and explores the seed's own row, going up. The first covers
    // the pixel below the seed, which that pass would not reach, as it returns downwards only
    // outside the parent span.
    push(ly, lx, lx, 1);
    push(ly + 1, lx, lx, -1);
    while (!stack.empty()) {
        const WandSegment s = stack.back();
        stack.pop_back();
        const int x1 = s.xl, x2 = s.xr, dy = s.dy;
        const int y = s.y + dy;
        int x = x1;
        // Both are declared ahead of the goto without a value, since a jump may not enter a scope
        // past an initialised declaration.
        int l, from;
        while (x >= 0) {
            // Going left, a block is tried only from its last column: at x = 127 the word 64..127
            // can be taken whole, and x goes on at 63.
            if ((x & 63) == 63 && fillWide(x - 63, y)) {
                x -= 64;
                continue;
            }
            if ((x & 7) == 7 && fillEight(x, y)) {
                x -= 8;
                continue;
            }
            if (!candidate(x, y))
                break;
            fill(x, y);
            --x;
        }
        taken(y, x + 1, x1);
        // The first column itself failed, so there is no run to extend; the scan looks for the
        // next candidate up to x2.
        if (x == x1) {
            x = x1 + 1;
            goto skip;
        }
        l = x + 1;
        // The run grew left past the parent span, so the parent row is explored there too. With x1
        // = 10 and l = 7 four-way pushes 7..9. Eight-way widens that to 6..10, and pushes even
        // without growth, to reach the diagonal neighbour.
        if (l < x1 + e)
            push(y, l - e, x1 - 1 + e, -dy);
        x = x1 + 1;
        for (;;) {
            from = x;
            while (x < W) {
                if ((x & 63) == 0 && x + 63 < W && fillWide(x, y)) {
                    x += 64;
                    continue;
                }
                if ((x & 7) == 0 && x + 7 < W && fillEight(x, y)) {
                    x += 8;
                    continue;
                }
                if (!candidate(x, y))
                    break;
                fill(x, y);
                ++x;
            }
            taken(y, from, x - 1);
            // The whole run is carried on in the same direction, one column wider on each side for
            // eight-way.
            push(y, l - e, x - 1 + e, dy);
            // The same return on the right: with x2 = 12 and a run ending at 15, x is 16 and
            // four-way pushes 13..15, eight-way 12..16.
            if (x > x2 + 1 - e)
                push(y, x2 + 1 - e, x - 1 + e, -dy);
            // Column x has just failed or lies past the row, so it need not be tested again.
            ++x;
        skip:
            // pixels already taken are no candidates: a taken mask byte is
            // passed at once
            while (x <= x2) {
                if ((x & 7) == 0 && x + 7 <= x2 && bits[int64_t(y) * bpl + (x >> 3)] == 0xFF) {
                    x += 8;
                    continue;
                }
                if (candidate(x, y))
                    break;
                ++x;
            }
            if (x > x2)
                break;
            l = x;
        }
    }
    // clear() keeps the capacity; shrink_to_fit asks for the memory of a large fill to be given
    // back.
    stack.clear();
    stack.shrink_to_fit();
    if (maxX < 0)
        return QRect();
    // Both corners are inclusive, so columns 3 to 7 make a width of 5.
    return QRect(QPoint(std::max(minX, 0), std::max(minY, 0)), QPoint(maxX, maxY));
}

namespace {

// Whether the N bytes at p and q are the same, as whole words: a library
// call per eight pixels costs more than the comparison.
template <int N>
bool sameBytes(const uchar *p, const uchar *q)
{
    static_assert(N % 8 == 0, "whole words");
    uint64_t diff = 0;
    for (int k = 0; k < N; k += 8) {
        uint64_t a, b;
        // Copying into a word avoids unaligned reads, as pixel addresses need not be multiples of
        // eight.
        std::memcpy(&a, p + k, 8);
        std::memcpy(&b, q + k, 8);
        diff |= a ^ b;
    }
    return diff == 0;
}

} // namespace

QRect MagicWandTool::seedFill(int lx, int ly, Layer *L, const QRect &R, const KanvoxImage &img)
{
    if (mask.isNull())
        return QRect();
    Reference ref;
    needPanel();
    if (!reference(lx, ly, L, R, img, panel && panel->indexBorder(), ref))
        return QRect();
    // A seed on the border index belongs to no area: the fill would start
    // from its neighbour below.
    if (ref.borderIndex >= 0 && img.scanLine(ref.py)[ref.px] == ref.borderIndex)
        return QRect();
    const int e = panel && panel->eightWay() ? 1 : 0;
    const int W = std::min(R.width(), mask.width()), H = std::min(R.height(), mask.height());
    // This pointer must show the bits that runSeedFill sets through mask.bits(). That holds only
    // while mask has no second holder, since bits() would detach a shared image and leave this one
    // on the old data.
    const uchar *vis = mask.constBits();
    const int vbpl = mask.bytesPerLine();
    const auto visited = [vis, vbpl](int x, int y) { return vis[int64_t(y) * vbpl + (x >> 3)] >> (x & 7) & 1; };
    // no colour test of eight or 64 pixels at once
    const auto noEight = [](int, int) { return false; };
    if (L->useTiles) {
        // The tile under a pixel is looked up once per run of its row that
        // shows one tile: along the run the image column steps by one.
        const int ox = L->pos.left(), oy = L->pos.top();
        // An empty range, low above high, forces a look-up on the first call.
        int runY = -1, runX = 0;
        int64_t runLo = 1, runHi = 0;
        TileRowRun run;
        const auto follow = [&](int x, int y) {
            if (y != runY || x < runLo || x > runHi) {
                ++tileLookups;
                run = mapMainLayerRowRunToTile(L, x + ox, y + oy);
                runY = y;
                runX = x;
                runLo = int64_t(run.lo) - ox;
                runHi = int64_t(run.hi) - ox;
            }
        };
        const int iw = img.width(), ih = img.height();
        ImageAnswers<Reference> answers(img, ref, colourTests);
        // Whether the n pixels x..x + n - 1 of row y lie in one run and show
        // image columns first..first + n - 1 (in either order) of a row
        // inside the image.
        const auto imageSpan = [&](int x, int y, int n, int &first) {
            follow(x, y);
            if (x + n - 1 > runHi || x + n - 1 >= W)
                return false;
            // Only the two ends matter, as the columns between them are consecutive. With px = 17,
            // n = 8 and a step of -1 the other end is 10, so first is 10.
            const int px = run.xi + run.step * (x - runX);
            first = std::min(px, px + (n - 1) * run.step);
            return first >= 0 && first + n - 1 < iw && run.yi >= 0 && run.yi < ih;
        };
        return runSeedFill(
            lx, ly, W, H, e,
            [&](int x, int y) {
                if (visited(x, y))
                    return false;
                follow(x, y);
                const int px = run.xi + run.step * (x - runX), py = run.yi;
                if (px < 0 || py < 0 || px >= iw || py >= ih)
                    return false;
                return (answers.row(py)[px >> 3] >> (px & 7) & 1) != 0;
            },
            [&](int x, int y) {
                int first;
                if (!imageSpan(x, y, 8, first))
                    return false;
                // the answers of image columns first..first + 7, in either
                // order of the run
                const uchar *a = answers.row(run.yi) + (first >> 3);
                // With first = 10 the load starts at byte 1 and is shifted by 2, giving columns
                // 10..17. Their order is irrelevant, because all eight must pass.
                return ((unsigned(a[0]) | unsigned(a[1]) << 8) >> (first & 7) & 0xFFu) == 0xFFu;
            },
            [&](int x, int y) {
                int first;
                if (!imageSpan(x, y, 64, first))
                    return false;
                // image columns first..first + 63: nine answer bytes
                const uchar *a = answers.row(run.yi) + (first >> 3);
                uint64_t lo;
                std::memcpy(&lo, a, 8);
                const int shift = first & 7;
                // A shift of 0 is kept apart because shifting a 64-bit value by 64 is undefined.
                // Otherwise the ninth byte supplies the top bits: for a shift of 3, its lowest
                // three.
                const uint64_t all = shift ? lo >> shift | uint64_t(a[8]) << (64 - shift) : lo;
                return all == ~uint64_t(0);
            });
    }
    // Untiled: layer points are image points; only the image's part of the
    // rectangle can be filled.
    // The fill keeps to columns 0..iw - 1 and rows 0..ih - 1: the tests
    // below need no bounds of their own.
    const int iw = std::min(W, img.width()), ih = std::min(H, img.height());
    const uchar *pix = img.scanLine(0);
    const int64_t pbpl = img.bytesPerLine();
    if (img.depth() == 8 && img.colorTable()) {
        // one answer per index
        bool ok[256];
        answersPerIndex(img, ref, ok);
        return runSeedFill(
            lx, ly, iw, ih, e, [&](int x, int y) { return !visited(x, y) && ok[pix[y * pbpl + x]]; },
            [&](int x, int y) {
                // The mask is not consulted here, since fillEight has already found the whole byte
                // clear.
                const uchar *p = pix + y * pbpl + x;
                bool all = true;
                for (int k = 0; k < 8; ++k)
                    all &= ok[p[k]];
                return all;
            },
            noEight);
    }
    if (img.type() == TRUE_COL || img.type() == RGBA) {
        const int bpp = img.type() == RGBA ? 4 : 3;
        const auto near = [&](const uchar *p) {
            int d = std::abs(p[0] - ref.r) + std::abs(p[1] - ref.g) + std::abs(p[2] - ref.b);
            if (ref.a >= 0)
                d += std::abs(p[3] - ref.a);
            return d <= ref.T;
        };
        // No tolerance: eight pixels are compared with the reference's bytes
        // eight times over.
        uchar same[32];
        for (int k = 0; k < 8; ++k) {
            uchar *q = same + k * bpp;
            q[0] = uchar(ref.r);
            q[1] = uchar(ref.g);
            q[2] = uchar(ref.b);
            if (bpp == 4)
                q[3] = uchar(ref.a);
        }
        // With a tolerance of 0 the summed difference passes only for identical bytes, so
        // comparing words gives the same answer as near.
        const bool exact = ref.T == 0 && (bpp == 3 || ref.a >= 0);
        return runSeedFill(
            lx, ly, iw, ih, e,
            [&](int x, int y) { return !visited(x, y) && near(pix + y * pbpl + int64_t(x) * bpp); },
            [&](int x, int y) {
                const uchar *p = pix + y * pbpl + int64_t(x) * bpp;
                if (exact)
                    return bpp == 4 ? sameBytes<32>(p, same) : sameBytes<24>(p, same);
                bool all = true;
                for (int k = 0; k < 8; ++k)
                    all &= near(p + k * bpp);
                return all;
            },
            noEight);
    }
    return runSeedFill(
        lx, ly, iw, ih, e,
        [&](int x, int y) {
            return isFillCandidate(L, x, y, ref.r, ref.g, ref.b, ref.a, ref.T, ref.borderIndex, img);
        },
        noEight, noEight);
}

// Tests every pixel of the layer's rectangle against the reference, connected or not. There is no
// spreading, so the mask serves only as output and the order of rows is free.
QRect MagicWandTool::selectByColorInLayer(int lx, int ly, Layer *L, const QRect &R, const KanvoxImage &img)
{
    if (mask.isNull())
        return QRect();
    Reference ref;
    // Index mode is off here: the panel's border option has no effect on selecting by colour.
    if (!reference(lx, ly, L, R, img, false, ref))
        return QRect();
    const int W = std::min(R.width(), mask.width()), H = std::min(R.height(), mask.height());
    uchar *bits = mask.bits();
    const int bpl = mask.bytesPerLine();
    const bool direct = !L->useTiles;
    // An untiled layer shows its image once, so the loops stop at the image's edge and mask bits
    // beyond it stay clear.
    const int iw = direct ? std::min(W, img.width()) : W, ih = direct ? std::min(H, img.height()) : H;
    if (direct && img.depth() == 8 && img.colorTable()) {
        // Entries are exactly 0 or 1, which the shifts below depend on: if only pixels 0 and 3 of
        // eight match, the byte becomes 1 + 8 = 9.
        uchar ok[256];
        const QRgb *table = img.colorTable();
        const int n = std::min(img.numColors(), 256);
        for (int i = 0; i < 256; ++i) {
            const QRgb q = i < n ? table[i] : 0xff000000u;
            ok[i] = std::abs(qRed(q) - ref.r) + std::abs(qGreen(q) - ref.g) + std::abs(qBlue(q) - ref.b) <= ref.T;
        }
        // Eight pixels make one mask byte, without branches.
        for (int y = 0; y < ih; ++y) {
            const uchar *p = img.scanLine(y);
            uchar *m = bits + int64_t(y) * bpl;
            int x = 0;
            for (; x + 8 <= iw; x += 8, p += 8)
                m[x >> 3] |= uchar(ok[p[0]] | ok[p[1]] << 1 | ok[p[2]] << 2 | ok[p[3]] << 3 | ok[p[4]] << 4 |
                                   ok[p[5]] << 5 | ok[p[6]] << 6 | ok[p[7]] << 7);
            // The columns left over when the width is no multiple of 8: for 20 columns, the last
            // 4.
            for (; x < iw; ++x, ++p)
                m[x >> 3] |= uchar(ok[*p] << (x & 7));
        }
    } else if (direct && (img.type() == TRUE_COL || img.type() == RGBA)) {
        const int bpp = img.type() == RGBA ? 4 : 3;
        for (int y = 0; y < ih; ++y) {
            const uchar *p = img.scanLine(y);
            uchar *m = bits + int64_t(y) * bpl;
            for (int x = 0; x < iw; ++x, p += bpp) {
                int d = std::abs(p[0] - ref.r) + std::abs(p[1] - ref.g) + std::abs(p[2] - ref.b);
                if (ref.a >= 0)
                    d += std::abs(p[3] - ref.a);
                if (d <= ref.T)
                    m[x >> 3] |= uchar(1u << (x & 7));
            }
        }
    } else if (L->useTiles) {
        // Each row is read by runs that show one tile, as the seed fill
        // reads it: along a run the image column steps by one.
        const int ox = L->pos.left(), oy = L->pos.top();
        const int imgW = img.width(), imgH = img.height();
        ImageAnswers<Reference> answers(img, ref, colourTests);
        for (int y = 0; y < ih; ++y) {
            uchar *m = bits + int64_t(y) * bpl;
            for (int x = 0; x < iw;) {
                ++tileLookups;
                const TileRowRun run = mapMainLayerRowRunToTile(L, x + ox, y + oy);
                // The run may reach beyond the layer's rectangle, so it is cut at the last column.
                // With iw = 100, runs ending at 63 and 127 are read as 0..63 and 64..99.
                const int end = int(std::min<int64_t>(int64_t(run.hi) - ox, iw - 1));
                const int py = run.yi;
                // A run that maps to no image row is skipped, leaving its pixels unselected.
                if (py >= 0 && py < imgH) {
                    const uchar *a = answers.row(py);
                    for (int c = x, px = run.xi; c <= end; ++c, px += run.step)
                        if (px >= 0 && px < imgW && (a[px >> 3] >> (px & 7) & 1))
                            m[c >> 3] |= uchar(1u << (c & 7));
                }
                x = end + 1;
            }
        }
    } else {
        // Remaining image types go pixel by pixel; the mask test inside isFillCandidate never
        // refuses here, as each pixel is visited once.
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < iw; ++x)
                if (isFillCandidate(L, x, y, ref.r, ref.g, ref.b, ref.a, ref.T, -1, img))
                    markPixel(L, x, y);
    }
    // The whole rectangle is returned, not the tight box of the matches, so selectAt cuts and
    // measures the full layer area in this mode.
    return QRect(0, 0, W, H);
}
