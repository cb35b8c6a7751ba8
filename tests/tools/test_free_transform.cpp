// The free transform tool: start corners, corner grabbing, moving the whole
// quadrilateral, skipped concave warps, and cancelling or keeping a live
// distortion through the undo store.
#include "ToolsFixture.h"

#include "core/MessageCatalog.h"
#include "document/KanvoxUnRedo.h"
#include "document/UndoFiles.h"
#include "document/UndoRecords.h"
#include "image/ImageTransform.h"
#include "image/RowBands.h"
#include "tools/FreeTransformTool.h"

#include "heap_peak.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace toolstest;

namespace {

KanvoxImage rgbImage(int w, int h)
{
    KanvoxImage img;
    img.create(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = img.scanLine(y) + 3 * x;
            p[0] = uint8_t(x * 20);
            p[1] = uint8_t(y * 20);
            p[2] = 77;
        }
    return img;
}

std::vector<uint8_t> bytes(const KanvoxImage &img)
{
    return imageBytes(img);
}

struct FreeRig {
    Rig rig;
    FreeTransformDialog dlg{nullptr, "FreeTransform dialog"};
    FreeTransformTool tool{&rig.win, SelectionTool, &rig.doc, &dlg, nullptr};
    SilentUndoPanel panel;
    testsupport::TestWindow undoWin;
    KanvoxUnRedo store{&undoWin, &rig.doc, nullptr, &panel};
    Layer *moved = nullptr;

    // With a moved layer: a side x side layer at (10, 10).
    FreeRig(int w, int h, bool withMoved, int side = 10) : rig(w, h)
    {
        store.newDocSlot();
        rig.win.undoHook = [this](int kind) { store.undoUpToKind(kind); };
        if (withMoved) {
            EXPECT_TRUE(rig.doc.createNewLayer(rgbImage(side, side), nullptr, 10, 10));
            moved = rig.doc.currentLayer();
            moved->moved = true;
        }
        tool.setZoom(1, 1);
    }
    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        tool.mousePressed(mouse(QEvent::MouseButtonPress, p.x(), p.y(), b), nullptr);
    }
    void move(QPoint p) { tool.mouseMoved(mouse(QEvent::MouseMove, p.x(), p.y(), Qt::LeftButton), nullptr); }
    // The current layer painted and committed, the tool active with its
    // first corner at corner0.
    void startWith(QPoint corner0)
    {
        Layer *l = rig.doc.currentLayer();
        for (int y = 0; y < l->imageBuf.height(); ++y)
            for (int x = 0; x < l->imageBuf.width(); ++x)
                l->imageBuf.setPixel(x, y, uint32_t((x * 7 + y * 3) % 16));
        l->origBuf = l->imageBuf.clone();
        tool.activate();
        tool.corners[0] = corner0;
    }
    // The commit made step by step, its record written first; false with
    // no map for the corners.
    bool commitAfterItsRecord()
    {
        QRect b;
        QTransform map;
        if (!tool.warpFor(b, map))
            return false;
        rig.doc.putUndoStack(FreeTransformLayer);
        rig.doc.prepareFreeTransform();
        rig.doc.resampleCurrentLayer(b.x(), b.y(), b.width(), b.height(), map, true, true);
        return true;
    }
};

} // namespace

TEST(FreeTransform, StartCornersByMode)
{
    {
        FreeRig r(100, 50, false);
        r.tool.activate();
        EXPECT_EQ(r.tool.warpMode, PerspectiveCorrection);
        const QPoint want[4] = {{0, 0}, {99, 0}, {99, 49}, {0, 49}};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r.tool.corners[i], want[i]) << i;
        EXPECT_TRUE(r.dlg.isVisible());
        EXPECT_EQ(r.tool.toolTip(), getMessage(736) + "   Shift+U");
        r.tool.deactivate();
        EXPECT_FALSE(r.dlg.isVisible());
    }
    {
        FreeRig r(100, 50, true);
        r.tool.activate();
        EXPECT_EQ(r.tool.warpMode, FreeDistortion);
        const QPoint want[4] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r.tool.corners[i], want[i]) << i;
        EXPECT_EQ(r.tool.quadBounds(0), r.moved->pos);
        EXPECT_FALSE(r.dlg.isVisible());
        EXPECT_EQ(r.tool.toolTip(), getMessage(298) + "   Shift+U");
        r.tool.deactivate();
    }
}

TEST(FreeTransform, CornerGrabDistanceGrowsWhenZoomedOut)
{
    FreeRig r(100, 50, false);
    r.tool.activate();
    struct Case {
        double zoom;
        int distance;
        int hit;
    } cases[] = {{1, 10, 0}, {1, 11, -2}, {0.5, 10, 0}, {0.5, 11, -2}, {0.25, 20, 0}, {0.25, 21, -2}};
    for (const Case &c : cases) {
        r.tool.setZoom(c.zoom, c.zoom);
        EXPECT_EQ(r.tool.hitCorner(QPoint(c.distance, 0)), c.hit) << c.zoom << " " << c.distance;
    }
    // The nearer of two corners wins.
    r.tool.corners[1] = QPoint(8, 0);
    EXPECT_EQ(r.tool.hitCorner(QPoint(6, 0)), 1);
    r.tool.deactivate();
}

TEST(FreeTransform, DragInsideAMovedLayerMovesTheQuadrilateral)
{
    FreeRig r(100, 50, true, 30);
    r.tool.activate();
    const std::vector<uint8_t> before = bytes(r.moved->imageBuf);
    r.press(QPoint(25, 25));
    EXPECT_EQ(r.tool.grab, -1);
    r.move(QPoint(28, 27));
    const QPoint want[4] = {{13, 12}, {43, 12}, {43, 42}, {13, 42}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.tool.corners[i], want[i]) << i;
    EXPECT_EQ(r.moved->pos, QRect(13, 12, 30, 30));
    EXPECT_EQ(bytes(r.moved->imageBuf), before) << "a pure move keeps the pixels";
    r.press(QPoint(0, 0), Qt::RightButton);
    r.tool.deactivate();
}

TEST(FreeTransform, ConcaveQuadrilateralLeavesTheLayer)
{
    FreeRig r(100, 50, true);
    r.tool.activate();
    r.press(QPoint(20, 20)); // corner 2
    ASSERT_EQ(r.tool.grab, 2);
    const QRect pos = r.moved->pos;
    const std::vector<uint8_t> before = bytes(r.moved->imageBuf);
    r.move(QPoint(12, 12)); // corner 2 inside the triangle of the others
    EXPECT_EQ(r.moved->pos, pos);
    EXPECT_EQ(bytes(r.moved->imageBuf), before);
    r.tool.deactivate();
}

// The OK of a quadrilateral that has no map takes the transform back and
// ends it: the layer is as before, and later records are undone again.
TEST(FreeTransform, SkippedFinalWarpLeavesUndoWorking)
{
    FreeRig r(100, 50, true);
    const std::vector<uint8_t> before = bytes(r.moved->imageBuf);
    const size_t records = r.store.undoStack.size();
    r.tool.activate();
    r.press(QPoint(20, 20));
    r.move(QPoint(30, 26)); // a stretch shown
    ASSERT_NE(bytes(r.moved->imageBuf), before);
    r.press(QPoint(30, 26));
    r.move(QPoint(12, 12)); // concave
    r.tool.finalizeTransformAndClose();
    r.tool.deactivate();
    EXPECT_EQ(r.rig.doc.freeTransformState, 0);
    Layer *l = r.rig.doc.currentLayer();
    ASSERT_TRUE(l);
    EXPECT_EQ(bytes(l->imageBuf), before);
    EXPECT_EQ(bytes(l->origBuf), before);
    EXPECT_EQ(r.store.undoStack.size(), records);
    const QRect pos = l->pos;
    r.rig.doc.putUndoStack(MoveLayer);
    r.rig.doc.moveCurrentLayerTo(pos.left() + 7, pos.top() + 3);
    ASSERT_NE(l->pos, pos);
    r.store.undoStep();
    EXPECT_EQ(l->pos, pos);
}

TEST(FreeTransform, SwitchingToolsUndoesTheDistortionRightClickKeepsIt)
{
    for (bool keep : {false, true}) {
        FreeRig r(100, 50, true);
        const std::vector<uint8_t> before = bytes(r.moved->imageBuf);
        r.tool.activate();
        r.press(QPoint(20, 20));
        r.move(QPoint(30, 26)); // stretch to the lower right
        ASSERT_EQ(r.moved->pos, QRect(10, 10, 20, 16));
        ASSERT_EQ(r.store.undoStack.back()->kind, FreeTransformData);
        if (keep)
            r.press(QPoint(30, 26), Qt::RightButton);
        r.tool.deactivate();
        Layer *l = r.rig.doc.currentLayer();
        ASSERT_TRUE(l);
        if (keep) {
            EXPECT_EQ(l->pos, QRect(10, 10, 20, 16));
            EXPECT_EQ(bytes(l->origBuf), bytes(l->imageBuf)) << "committed";
        } else {
            EXPECT_EQ(l->pos, QRect(10, 10, 10, 10));
            EXPECT_EQ(bytes(l->imageBuf), before);
        }
        EXPECT_EQ(r.rig.doc.freeTransformState, 0);
    }
}

TEST(FreeTransform, PerspectiveOkStraightensIntoTheGrownBounds)
{
    FreeRig r(40, 30, false);
    r.tool.activate();
    r.tool.corners[0] = QPoint(10, 5);
    r.tool.finalizeTransformAndClose();
    // The bounds (0, 0)-(39, 29) grown by 5 on each side, inclusive.
    EXPECT_EQ(r.rig.doc.mainLayer->imageBuf.width(), 49);
    EXPECT_EQ(r.rig.doc.mainLayer->imageBuf.height(), 39);
    r.tool.deactivate();
}

// The main layer's commit begins its warp before the record and takes it
// after: the record holds the picture as it was (its undo gives it back
// byte for byte) and the layer is what a warp after the record makes. Every
// commit writes its record under the wait cursor, as it warps. A
// moved layer's distortion (its resize and mask come after the record; a
// commit with no drag before it changes nothing) and a quadrilateral with no
// map begin nothing.
TEST(FreeTransform, TheMainLayersCommitIsWarpedWhileItsRecordIsWritten)
{
    rowbands::setThreadCount(3);
    struct Case {
        const char *name;
        bool moved;
        QPoint corner0;
        int64_t ahead;
        bool changes;
    };
    for (const Case &k : {Case{"main layer", false, QPoint(12, 6), 1, true},
                          Case{"moved layer", true, QPoint(13, 12), 0, false},
                          Case{"no map", false, QPoint(60, 40), 0, false}}) {
        SCOPED_TRACE(k.name);
        FreeRig r(60, 40, k.moved, 20), plain(60, 40, k.moved, 20);
        for (FreeRig *f : {&r, &plain})
            f->startWith(k.corner0);
        const std::vector<uint8_t> before = bytes(r.rig.doc.currentLayer()->imageBuf);
        int64_t begunAtRecord = -1;
        bool waitingAtRecord = false;
        const int64_t begun = WarpAhead::started();
        QObject::connect(&r.rig.doc, &KanvoxDoc::putUndoStackSig, [&](Layer *, LayerChangeType, auto) {
            begunAtRecord = WarpAhead::started() - begun;
            const QCursor *c = QGuiApplication::overrideCursor();
            waitingAtRecord = c && c->shape() == Qt::WaitCursor;
        });
        r.tool.finalizeTransform();
        EXPECT_EQ(begunAtRecord, k.ahead);
        EXPECT_TRUE(waitingAtRecord);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(WarpAhead::started() - begun, k.ahead);
        // the same commit warped after its record
        plain.commitAfterItsRecord();
        const Layer *made = r.rig.doc.currentLayer(), *expected = plain.rig.doc.currentLayer();
        EXPECT_EQ(made->pos, expected->pos);
        EXPECT_EQ(bytes(made->imageBuf), bytes(expected->imageBuf));
        EXPECT_EQ(bytes(made->origBuf), bytes(expected->origBuf));
        if (k.changes) {
            EXPECT_NE(bytes(made->imageBuf), before);
            r.store.undoStep();
            EXPECT_EQ(bytes(r.rig.doc.currentLayer()->imageBuf), before);
        }
        r.tool.deactivate();
        plain.tool.deactivate();
    }
    rowbands::setThreadCount(0);
}

// A commit's committed picture is written beside its warp's rows, not
// copied from the warp afterwards: neither the main layer's commit (its warp
// begun ahead) nor a moved layer's distortion copies a picture, and the
// layer's two pictures are equal, record and all, in buffers of their own.
TEST(FreeTransform, TheCommitCopiesNoPictureAfterItsWarp)
{
    struct Case {
        const char *name;
        bool moved;
        QPoint corner0;
    };
    for (const Case &k : {Case{"main layer", false, QPoint(12, 6)}, Case{"moved layer", true, QPoint(13, 12)}}) {
        SCOPED_TRACE(k.name);
        FreeRig r(60, 40, k.moved, 20);
        r.startWith(k.corner0);
        if (k.moved) {
            r.press(QPoint(30, 30));
            r.move(QPoint(25, 33));
        }
        const int64_t copies = picturesCopied();
        r.tool.finalizeTransform();
        EXPECT_EQ(picturesCopied() - copies, 0);
        const Layer *l = r.rig.doc.currentLayer();
        EXPECT_EQ(l->origBuf, l->imageBuf);
        EXPECT_NE(l->origBuf.data(), l->imageBuf.data());
        EXPECT_NE(l->origBuf.bits(), l->imageBuf.bits());
        r.tool.deactivate();
    }
}

// The main layer's commit pushes its record and leaves its writing to
// another thread, from the picture the warp replaced: held there, the
// commit still ends, with the layer a commit warped after its written
// record makes, and with no more heap than the warp's picture beside the
// two it had. Released, the undo gives the
// picture back byte for byte. Without a warp begun ahead (a moved layer's
// distortion, recorded at its press) the record is written here, as before.
TEST(FreeTransform, TheMainLayersCommitWritesItsRecordOffTheCallingThread)
{
    struct Case {
        const char *name;
        bool moved;
        QPoint corner0;
    };
    for (const Case &k : {Case{"main layer", false, QPoint(40, 20)}, Case{"moved layer", true, QPoint(13, 12)}}) {
        SCOPED_TRACE(k.name);
        FreeRig r(1200, 800, k.moved, 120), plain(1200, 800, k.moved, 120);
        for (FreeRig *f : {&r, &plain})
            f->startWith(k.corner0);
        const std::vector<uint8_t> before = bytes(r.rig.doc.currentLayer()->origBuf);
        const int64_t picture = int64_t(before.size());
        holdUndoRecordWrites(!k.moved);
        const int64_t here = undoRecordBytesWrittenHere();
        if (k.moved)
            for (FreeRig *f : {&r, &plain}) {
                f->press(QPoint(130, 130));
                f->move(QPoint(125, 133));
            }
        heappeak::start();
        r.tool.finalizeTransform();
        const long long peak = heappeak::stop();
        const int64_t written = undoRecordBytesWrittenHere() - here;
        if (k.moved) {
            EXPECT_GE(written, 2 * picture);
            plain.tool.finalizeTransform();
        } else {
            EXPECT_LT(written, 4096);
            // the warp, its mask and the mask kept for the undo
            EXPECT_LT(peak, picture + picture / 2);
            ASSERT_TRUE(plain.commitAfterItsRecord());
        }
        const Layer *made = r.rig.doc.currentLayer(), *expected = plain.rig.doc.currentLayer();
        EXPECT_EQ(made->pos, expected->pos);
        EXPECT_EQ(bytes(made->imageBuf), bytes(expected->imageBuf));
        EXPECT_EQ(bytes(made->origBuf), bytes(expected->origBuf));
        EXPECT_NE(made->origBuf.data(), made->imageBuf.data());
        holdUndoRecordWrites(false);
        r.store.undoStep();
        EXPECT_EQ(bytes(r.rig.doc.currentLayer()->imageBuf), before);
        r.tool.deactivate();
        plain.tool.deactivate();
    }
}
