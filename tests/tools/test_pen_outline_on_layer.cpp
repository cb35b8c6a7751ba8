// The pen outline of every painting tool on a floating layer (a layer away
// from the picture's corner and of its own size), on a picture whose pixels
// are not square and on a tiled picture: shown under the pointer moved
// without a button, followed when it moves again, and gone without a trace
// when the pointer leaves the view.
#include "ToolsFixture.h"
#include "brush_library_double.h"

#include "document/Layer.h"
#include "raster/PenFactories.h"
#include "tools/BSplineTool.h"
#include "tools/BezierTool.h"
#include "tools/BezierToolProp.h"
#include "tools/BrushTool.h"
#include "tools/BrushToolProp.h"
#include "tools/ElipArcTool.h"
#include "tools/LineTool.h"
#include "tools/RectTool.h"
#include "tools/StraightLineProp.h"
#include "tools/StraightLineTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace toolstest;

namespace {

// A 60 x 40 picture with a 23 x 17 floating layer whose corner is at
// (13, 7); the layer's pixels all differ from the outline's colour.
struct FloatingRig : Rig {
    testsupport::BrushLibraryDouble brushes;
    BrushToolProp brushPanel{"brushProp"};
    PropObject brushProps{&brushPanel};
    BezierToolProp bezierPanel;
    StraightLineProp linePanel{nullptr, "StraightLineProp"};
    PropObject lineProps{&linePanel};
    std::unique_ptr<ToolBase> tool;
    KanvoxImage untouched;
    QPoint corner{13, 7};
    int zoom = 1;

    // A picture with no floating layer, its main layer current, when
    // floating is false.
    FloatingRig(bool antialias, int depth, int zoom_, bool floating = true) : Rig(60, 40), zoom(zoom_)
    {
        if (depth != 8) {
            doc.newDoc(60, 40, depth, 0xff000000, 4);
            view.documentChangedSlot();
        }
        win.brushes = &brushes.library;
        draw.setFgColorIndx(1);
        draw.setBgColorIndx(2);
        doc.setAntialiasDraw(antialias);
        if (floating) {
            EXPECT_TRUE(doc.createLayerFromArea(corner.x(), corner.y(), 23, 17, SelectionLayer, Layer::RectangleG, false));
        }
        Layer *l = layer();
        EXPECT_EQ(l != doc.mainLayer, floating);
        const int bpp = l->imageBuf.depth() / 8;
        for (int y = 0; y < l->imageBuf.height(); ++y)
            for (int i = 0; i < l->imageBuf.width() * bpp; ++i)
                l->imageBuf.scanLine(y)[i] = l->origBuf.scanLine(y)[i] =
                    uint8_t(bpp == 1 ? 2 + (i + y) % 2 : 60 + (i + y) % 2 * 50);
        untouched = l->imageBuf.clone();
        if (!floating)
            corner = QPoint(0, 0);
        // the view and the tools at the zoom, as the window ties them
        view.applyZoom(zoom, zoom, false, 0, 0);
        ctrl.slotZoomChanged(zoom, zoom);
    }
    void use(std::unique_ptr<ToolBase> t)
    {
        tool = std::move(t);
        win.brush = dynamic_cast<BrushTool *>(tool.get()) ? tool.get() : nullptr;
        ctrl.setCurrentTool(tool.get(), false);
        ctrl.lineSizeChgSlot(QSize(5, 5));
        QEvent enter(QEvent::Enter);
        ctrl.enterEventSlot(&enter);
    }
    // A move without a button onto the middle of the picture's pixel p.
    void hover(QPoint p)
    {
        const int x = p.x() * zoom + zoom / 2, y = p.y() * zoom + zoom / 2;
        ctrl.mouseMoveSlot(mouse(QEvent::MouseMove, x, y));
        ctrl.flushMoves();
        timers.fireAll();
    }
    void leave()
    {
        QEvent e(QEvent::Leave);
        ctrl.leaveEventSlot(&e);
        timers.fireAll();
    }
    // The layer's pixels that differ from the untouched ones, in the
    // picture's coordinates.
    std::set<std::pair<int, int>> changed()
    {
        std::set<std::pair<int, int>> out;
        const KanvoxImage &now = layer()->imageBuf;
        const int bpp = now.depth() / 8;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                if (std::memcmp(now.scanLine(y) + x * bpp, untouched.scanLine(y) + x * bpp, size_t(bpp)) != 0)
                    out.insert({corner.x() + x, corner.y() + y});
        return out;
    }
    QRect changedBox()
    {
        QRect box;
        for (const auto &p : changed())
            box |= QRect(QPoint(p.first, p.second), QSize(1, 1));
        return box;
    }
};

struct ToolCase {
    const char *name;
    bool antialias;
    int depth;
    std::function<std::unique_ptr<ToolBase>(FloatingRig &)> make;
};

// Every tool that shows the pen outline, antialiased and not, 8-bit and RGB.
std::vector<ToolCase> outlineTools()
{
    const auto brush = [](FloatingRig &r) {
        return std::make_unique<BrushTool>(&r.win, &r.ops, PaintingTool, &r.brushProps, &r.doc);
    };
    return {
        {"brush", false, 8, brush},
        {"antialiased brush", true, 8, brush},
        // true colour: the canvas is finer than the layer's pixels
        {"antialiased brush, RGB", true, 24, brush},
        {"straight line", false, 8,
         [](FloatingRig &r) { return std::make_unique<StraightLineTool>(&r.win, &r.ops, &r.doc, &r.lineProps); }},
        {"polyline", false, 8,
         [](FloatingRig &r) {
             return std::make_unique<LineTool>(&r.win, &r.ops, &r.doc, PaintingTool, LineTool::PolylineMode, nullptr);
         }},
        {"rectangle", false, 8,
         [](FloatingRig &r) { return std::make_unique<RectTool>(&r.win, &r.ops, &r.doc, PaintingTool, 0, nullptr); }},
        {"elliptic arc", false, 8,
         [](FloatingRig &r) { return std::make_unique<ElipArcTool>(&r.win, &r.ops, &r.doc, PaintingTool, nullptr); }},
        {"B-spline", false, 8,
         [](FloatingRig &r) { return std::make_unique<BSplineTool>(&r.win, &r.ops, &r.doc, PaintingTool, nullptr); }},
        {"Bezier", false, 8,
         [](FloatingRig &r) { return std::make_unique<BezierTool>(&r.win, &r.ops, &r.doc, &r.bezierPanel, nullptr); }},
    };
}

} // namespace

TEST(PenOutlineOnAFloatingLayer, FollowsThePointerAndLeavesNothingBehind)
{
    const std::vector<ToolCase> tools = outlineTools();
    for (const ToolCase &c : tools) {
        for (int zoom : {1, 10}) {
            const std::string what = std::string(c.name) + ", zoom " + std::to_string(zoom);
            FloatingRig rig(c.antialias, c.depth, zoom);
            rig.use(c.make(rig));
            ASSERT_EQ(rig.layer()->antialiasDraw, c.antialias) << what;
            // two places on the layer, the second partly over its right edge
            for (QPoint at : {QPoint(21, 14), QPoint(34, 18)}) {
                rig.hover(at);
                const QRect box = rig.changedBox();
                EXPECT_FALSE(box.isEmpty()) << what << " at " << at.x() << "," << at.y();
                EXPECT_TRUE(QRect(at - QPoint(3, 3), QSize(7, 7)).contains(box))
                    << what << " at " << at.x() << "," << at.y() << ": outline in " << box.x() << "," << box.y()
                    << " " << box.width() << "x" << box.height();
            }
            rig.leave();
            EXPECT_TRUE(rig.changedBox().isEmpty()) << what << ": left behind in " << rig.changedBox().x() << ","
                                                    << rig.changedBox().y();
        }
    }
}

// The outline on a picture whose pixels are twice as wide as high, where the
// pen is drawn at the pixels' aspect, and on a picture of 2 x 1 tiles (the
// second one mirrored or not), whose one image shows the outline wherever
// the pointer is over a tile: around the pointer, over the edge of a tile on
// the far side, and gone when the pointer leaves.
TEST(PenOutlineOnAFloatingLayer, FollowsThePointerAtAPixelAspectAndOverTiles)
{
    enum Picture { Aspect, Tiled, Mirrored };
    const char *const names[] = {", aspect 2:1", ", tiled", ", second tile mirrored"};
    for (const ToolCase &c : outlineTools()) {
        for (Picture picture : {Aspect, Tiled, Mirrored}) {
            for (int zoom : {1, 10}) {
                const std::string what = std::string(c.name) + names[picture] + ", zoom " + std::to_string(zoom);
                FloatingRig rig(c.antialias, c.depth, zoom, picture == Aspect);
                QSize reach(3, 3); // from the pointer to the outline's far side
                if (picture == Aspect) {
                    rig.doc.setAspectRatio(2.0, 1.0);
                    rig.ctrl.slotAspectChanged(2.0, 1.0);
                    reach = QSize(6, 3);
                } else {
                    rig.doc.mainLayer->setTiles(2, 1, Fraction(), Fraction(), 0, 0);
                    rig.doc.mainLayer->tileList[1].mirrorHor = picture == Mirrored;
                    rig.view.documentChangedSlot();
                    rig.view.applyZoom(zoom, zoom, false, 0, 0);
                }
                rig.use(c.make(rig));
                ASSERT_EQ(rig.layer()->antialiasDraw, c.antialias) << what;
                // on the layer, on its right edge, and for the tiles in the
                // second tile and over the picture's right edge
                std::vector<QPoint> places{QPoint(21, 14), QPoint(34, 18)};
                if (picture != Aspect)
                    places.insert(places.end(), {QPoint(79, 20), QPoint(119, 20)});
                const int tileW = rig.untouched.width(), tileH = rig.untouched.height();
                for (QPoint at : places) {
                    const std::string where = what + " at " + std::to_string(at.x()) + "," + std::to_string(at.y());
                    rig.hover(at);
                    std::set<std::pair<int, int>> allowed;
                    for (int y = at.y() - reach.height(); y <= at.y() + reach.height(); ++y)
                        for (int x = at.x() - reach.width(); x <= at.x() + reach.width(); ++x)
                            if (picture == Aspect) {
                                allowed.insert({x, y});
                            } else {
                                // the image pixel a picture pixel shows, the
                                // picture repeating on every side
                                const int m = (x % (2 * tileW) + 2 * tileW) % (2 * tileW);
                                const int ix = m < tileW ? m : picture == Mirrored ? 2 * tileW - 1 - m : m - tileW;
                                allowed.insert({ix, (y % tileH + tileH) % tileH});
                            }
                    const std::set<std::pair<int, int>> changed = rig.changed();
                    EXPECT_FALSE(changed.empty()) << where;
                    for (const auto &p : changed)
                        if (!allowed.count(p)) {
                            ADD_FAILURE() << where << ": outline at " << p.first << "," << p.second;
                            break;
                        }
                    // over the right edge the outline goes on at the tile's left
                    if (at.x() == 119 && !changed.empty()) {
                        EXPECT_LT(std::min_element(changed.begin(), changed.end())->first, 3) << where;
                    }
                }
                rig.leave();
                EXPECT_TRUE(rig.changed().empty()) << what << ": left behind in " << rig.changedBox().x() << ","
                                                   << rig.changedBox().y();
            }
        }
    }
}

// The antialiased brush's outline on a true-colour picture is one pen,
// stamped wherever the pointer hovers: it is built when the pen changes
// (size, shape, the pixels' aspect), not at every move. The outlines drawn
// with it must be the ones drawn with the settings taken in the other
// order, where every change builds its pen anew.
TEST(PenOutlineOnAFloatingLayer, AHoveringPenBuildsItsOutlineOnceForEachPen)
{
    struct Setting {
        int size;
        PenShape shape;
        double aspect;
    };
    const Setting settings[] = {
        {5, PenShapeDiamond, 1}, {9, PenShapeDiamond, 1}, {9, PenShapeCircle, 1},
        {9, PenShapeCircle, 2},  {9, PenShapeSlantedLine, 2}, {5, PenShapeDiamond, 1},
    };
    const QPoint places[] = {QPoint(21, 14), QPoint(22, 14), QPoint(30, 20), QPoint(34, 18)};
    using Outline = std::set<std::pair<int, int>>;
    // The outline at each place under each setting, and the outline pens
    // built for each setting.
    auto run = [&](bool reversed, std::vector<std::vector<Outline>> &outlines, std::vector<uint64_t> &builds) {
        FloatingRig rig(true, 24, 10);
        rig.use(std::make_unique<BrushTool>(&rig.win, &rig.ops, PaintingTool, &rig.brushProps, &rig.doc));
        // a pen of none of the settings first
        rig.ctrl.lineSizeChgSlot(QSize(3, 3));
        rig.ctrl.penShapeChangedSlot(PenShapeSquare);
        rig.hover(places[0]);
        const size_t n = std::size(settings);
        outlines.assign(n, {});
        builds.assign(n, 0);
        for (size_t k = 0; k < n; ++k) {
            const size_t i = reversed ? n - 1 - k : k;
            const Setting &s = settings[i];
            rig.doc.setAspectRatio(s.aspect, 1.0);
            rig.ctrl.slotAspectChanged(s.aspect, 1.0);
            rig.ctrl.lineSizeChgSlot(QSize(s.size, s.size));
            rig.ctrl.penShapeChangedSlot(s.shape);
            const uint64_t before = SpansPen::outlinePensBuilt();
            for (QPoint at : places) {
                rig.hover(at);
                outlines[i].push_back(rig.changed());
            }
            builds[i] = SpansPen::outlinePensBuilt() - before;
        }
        rig.leave();
    };
    std::vector<std::vector<Outline>> forward, backward;
    std::vector<uint64_t> forwardBuilds, backwardBuilds;
    run(false, forward, forwardBuilds);
    run(true, backward, backwardBuilds);
    for (size_t i = 0; i < std::size(settings); ++i) {
        SCOPED_TRACE(testing::Message() << "pen " << settings[i].size << ", shape " << settings[i].shape << ", aspect "
                                        << settings[i].aspect);
        EXPECT_EQ(forwardBuilds[i], 1u);
        EXPECT_EQ(backwardBuilds[i], 1u);
        for (size_t p = 0; p < std::size(places); ++p) {
            EXPECT_FALSE(forward[i][p].empty()) << "place " << p;
            EXPECT_EQ(forward[i][p], backward[i][p]) << "place " << p;
        }
    }
}
