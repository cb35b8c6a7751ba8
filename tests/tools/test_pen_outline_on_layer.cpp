// The pen outline of every painting tool on a floating layer (a layer away
// from the picture's corner and of its own size): shown under the pointer
// moved without a button, followed when it moves again, and gone without a
// trace when the pointer leaves the view.
#include "ToolsFixture.h"
#include "brush_library_double.h"

#include "document/Layer.h"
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

#include <cstring>
#include <functional>
#include <memory>
#include <string>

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
    const QPoint corner{13, 7};
    int zoom = 1;

    FloatingRig(bool antialias, int depth, int zoom_) : Rig(60, 40), zoom(zoom_)
    {
        if (depth != 8) {
            doc.newDoc(60, 40, depth, 0xff000000, 4);
            view.documentChangedSlot();
        }
        win.brushes = &brushes.library;
        draw.setFgColorIndx(1);
        draw.setBgColorIndx(2);
        doc.setAntialiasDraw(antialias);
        EXPECT_TRUE(doc.createLayerFromArea(corner.x(), corner.y(), 23, 17, SelectionLayer, Layer::RectangleG, false));
        Layer *l = layer();
        EXPECT_NE(l, doc.mainLayer);
        const int bpp = l->imageBuf.depth() / 8;
        for (int y = 0; y < l->imageBuf.height(); ++y)
            for (int i = 0; i < l->imageBuf.width() * bpp; ++i)
                l->imageBuf.scanLine(y)[i] = l->origBuf.scanLine(y)[i] =
                    uint8_t(bpp == 1 ? 2 + (i + y) % 2 : 60 + (i + y) % 2 * 50);
        untouched = l->imageBuf.clone();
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
    // The box of the layer's pixels that differ from the untouched ones, in
    // the picture's coordinates.
    QRect changedBox()
    {
        QRect box;
        const KanvoxImage &now = layer()->imageBuf;
        const int bpp = now.depth() / 8;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                if (std::memcmp(now.scanLine(y) + x * bpp, untouched.scanLine(y) + x * bpp, size_t(bpp)) != 0)
                    box |= QRect(corner + QPoint(x, y), QSize(1, 1));
        return box;
    }
};

struct ToolCase {
    const char *name;
    bool antialias;
    int depth;
    std::function<std::unique_ptr<ToolBase>(FloatingRig &)> make;
};

} // namespace

TEST(PenOutlineOnAFloatingLayer, FollowsThePointerAndLeavesNothingBehind)
{
    const auto brush = [](FloatingRig &r) {
        return std::make_unique<BrushTool>(&r.win, &r.ops, PaintingTool, &r.brushProps, &r.doc);
    };
    const ToolCase tools[] = {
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
