// The transform tool on a real document: straighten line, handles, rotation,
// hover, undo values and its reactions to document events.
#include "ToolsFixture.h"

#include "file_size_limit.h"
#include "record_writes_released.h"
#include "memory_double.h"
#include "document/KanvoxUnRedo.h"
#include "document/UndoFiles.h"
#include "document/undo/LayerDataUnit.h"
#include "image/RowBands.h"
#include "widgets/SpinBoxTrampoline.h"
#include "tools/DialogResize.h"
#include "tools/TransformTool.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

using namespace toolstest;

namespace {

constexpr double kPi = 3.141592653589793;

// Counts the re-applications after layer changes.
class CountingTransformTool : public TransformTool {
public:
    using TransformTool::TransformTool;
    std::vector<std::pair<QSize, int>> calls;
    void transformLayer(int w, int h, int interpolation) override
    {
        calls.emplace_back(QSize(w, h), interpolation);
        TransformTool::transformLayer(w, h, interpolation);
    }
};

struct ToolRig {
    Rig rig;
    DialogResize dlg{&rig.doc, &rig.draw, nullptr};
    CountingTransformTool tool{&rig.win, SelectionTool, &rig.doc, nullptr, &dlg};
    Layer *floating = nullptr;

    // With floating, a 40 x 30 layer at (20, 20) is current.
    explicit ToolRig(bool withFloating)
    {
        if (withFloating) {
            EXPECT_TRUE(rig.doc.createNewLayer(indexedImage(40, 30, 1), nullptr, 20, 20));
            floating = rig.doc.currentLayer();
        }
    }
    void hover(QPoint image, double zoom)
    {
        tool.setZoom(zoom, zoom);
        tool.mouseMoved(mouse(QEvent::MouseMove, int(image.x() * zoom), int(image.y() * zoom)), nullptr);
    }
    void drag(QPoint from, QPoint to)
    {
        tool.setZoom(1, 1);
        tool.mouseMoved(mouse(QEvent::MouseMove, from.x(), from.y()), nullptr);
        tool.mousePressed(mouse(QEvent::MouseButtonPress, from.x(), from.y(), Qt::LeftButton), nullptr);
        tool.mouseMoved(mouse(QEvent::MouseMove, to.x(), to.y(), Qt::LeftButton), nullptr);
    }
};

// An undo store wired to the rig as the window wires it.
struct UndoRig {
    struct Panel : UndoColorPanel {
        QRgb colorAt(int) override { return 0; }
        void setColorPos(int) override {}
        void setColorWithoutUndo(QRgb) override {}
    } panel;
    testsupport::TestWindow win;
    KanvoxUnRedo store;

    explicit UndoRig(ToolRig &r) : store(&win, &r.rig.doc, &r.tool, &panel)
    {
        store.newDocSlot();
        QObject::connect(&r.tool, &TransformTool::putUndoStack, &store, &KanvoxUnRedo::putTransformData);
    }
};

// A picture of noise committed, with the undo store wired as the window
// wires it: a floating 160 x 120 RGB layer at (10, 10) on the 200 x 150
// main layer, or the main layer itself.
struct NoiseRig {
    ToolRig r{false};
    UndoRig u{r};
    bool onMain;
    Layer *l = nullptr;
    std::vector<uint8_t> before;

    explicit NoiseRig(bool onMain_) : onMain(onMain_)
    {
        KanvoxImage img;
        if (onMain)
            img = r.rig.doc.mainLayer->imageBuf;
        else
            img.create(160, 120, 24);
        const int rowBytes = img.width() * img.depth() / 8;
        for (int y = 0; y < img.height(); ++y)
            for (int i = 0; i < rowBytes; ++i) {
                uint32_t h = (uint32_t(y) * 40503u + uint32_t(i)) * 2654435761u;
                h ^= h >> 13;
                img.scanLine(y)[i] = uint8_t(h * 2246822519u >> 24) % (onMain ? 4 : 256);
            }
        if (!onMain)
            EXPECT_TRUE(r.rig.doc.createNewLayer(img, nullptr, 10, 10));
        l = r.rig.doc.currentLayer();
        l->origBuf = l->imageBuf.clone();
        u.store.clearStack(Undo);
        before = imageBytes(l->origBuf);
    }
    // The tool's first step, which records the layer: on a floating layer
    // the activation (the dialog takes the layer's size), then a width
    // typed; on the main layer the press of a straighten line, then its
    // release.
    void firstStep()
    {
        r.tool.activate();
        if (!onMain) {
            r.dlg.sbWid->setValue(200);
            return;
        }
        r.drag(QPoint(50, 50), QPoint(52, 10));
        r.tool.mouseReleased(mouse(QEvent::MouseButtonRelease, 52, 10, Qt::LeftButton), nullptr);
    }
    // The layer record's file, once written.
    std::string recordFile()
    {
        u.store.settleWrites(Undo);
        for (const UnRedoEntryPtr &e : u.store.undoStack)
            if (const auto *d = e->as<LayerUndoData>()) {
                std::ifstream in(localPath(d->fileName), std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(in), {});
            }
        return std::string();
    }
};

} // namespace

TEST(TransformTool, StraightenLineAngles)
{
    ToolRig r(false);
    struct Case {
        QPoint from, to;
        int sign; // 0 zero, -1 negative, 1 positive
    } cases[] = {
        {{10, 10}, {60, 10}, 0},  {{10, 10}, {10, 60}, 0},  {{10, 10}, {40, 40}, 0},  {{10, 10}, {40, -20}, 0},
        {{50, 50}, {52, 10}, -1}, {{52, 10}, {50, 50}, -1}, // upward, slightly right; and back
        {{50, 50}, {90, 48}, 1},  {{90, 48}, {50, 50}, 1},  // rightward, slightly up; and back
    };
    for (const Case &c : cases) {
        r.tool.startPos = c.from;
        r.tool.straightenAngle(c.to);
        const double a = r.tool.straightenDeg;
        if (c.sign == 0)
            EXPECT_EQ(a, 0.0) << c.to.x() << "," << c.to.y();
        else
            EXPECT_TRUE(c.sign < 0 ? (a < 0 && a > -5) : (a > 0 && a < 5)) << a;
    }
    EXPECT_NEAR(r.tool.straightenDeg, std::atan2(2.0, 40.0) * 180 / kPi, 1e-9);
}

TEST(TransformTool, MainLayerOffersOnlyTheStraightenLineAndRotatesOnRelease)
{
    ToolRig r(false);
    r.tool.activate();
    EXPECT_TRUE(r.tool.mainLayerMode);
    r.hover(QPoint(0, 0), 1); // on a corner: no handle for the main layer
    EXPECT_EQ(r.tool.dragMode, DragStraighten);
    r.drag(QPoint(50, 50), QPoint(52, 10));
    r.tool.mouseReleased(mouse(QEvent::MouseButtonRelease, 52, 10, Qt::LeftButton), nullptr);
    const double expected = 360.0 - std::atan2(2.0, 40.0) * 180 / kPi;
    EXPECT_NEAR(r.dlg.angle(), expected, 0.01);
    // The rotated main layer is larger than before.
    EXPECT_GT(r.rig.doc.mainLayer->imageBuf.width(), 200);
    r.tool.deactivate();
}

TEST(TransformTool, LinkedCornerHandlesMoveDiagonally)
{
    ToolRig r(true);
    r.tool.activate();
    ASSERT_FALSE(r.tool.mainLayerMode);
    ASSERT_TRUE(r.dlg.aspectLinked());
    const QPolygon before = r.tool.scaledCorners;
    r.drag(before[0], before[0] + QPoint(5, 2)); // top: by dx
    ASSERT_EQ(r.tool.handle, 0);
    EXPECT_EQ(r.tool.scaledCorners[0], before[0] + QPoint(5, 5));
    EXPECT_EQ(r.tool.scaledCorners[1].y(), before[1].y() + 5);
    EXPECT_EQ(r.tool.scaledCorners[3].x(), before[3].x() + 5);
    EXPECT_DOUBLE_EQ(r.tool.scaleX, 35.0 / 40.0);
    r.tool.mouseReleased(mouse(QEvent::MouseButtonRelease, 0, 0, Qt::LeftButton), nullptr);

    const QPolygon now = r.tool.scaledCorners;
    r.tool.lastPos = r.tool.outline[2];
    r.tool.handle = 2;
    r.tool.handleDrag(r.tool.outline[2] + QPoint(3, 4)); // bottom: by dy
    EXPECT_EQ(r.tool.scaledCorners[2], now[2] + QPoint(4, 4));
    r.tool.deactivate();
}

TEST(TransformTool, RotationPastHalfTurnWraps)
{
    ToolRig r(true);
    r.tool.activate();
    r.tool.angle = kPi - 0.01;
    r.tool.rebuildMatrices();
    const QPoint c = r.tool.centre;
    r.tool.lastPos = c + QPoint(100, 0);
    r.tool.disconnectDialog(); // the tool's own angle, before the dialog step takes the box value
    r.tool.rotateDrag(c + QPoint(100, 5)); // clockwise by atan(0.05)
    const double expected = kPi - 0.01 + std::atan2(5.0, 100.0) - 2 * kPi;
    EXPECT_NEAR(r.tool.angle, expected, 1e-9);
    EXPECT_NEAR(r.dlg.angle(), expected * 180 / kPi + 360, 0.01);
    r.tool.deactivate();
}

TEST(TransformTool, HoverGrabDistanceFollowsZoom)
{
    struct Case {
        double zoom;
        int distance;
        bool grabbed;
    } cases[] = {{4, 3, true}, {4, 4, false}, {5, 1, true}, {5, 2, false}, {10, 0, true}, {10, 1, false}};
    for (const Case &c : cases) {
        ToolRig r(true);
        r.tool.activate();
        r.hover(r.tool.outline[1] + QPoint(0, c.distance), c.zoom);
        EXPECT_EQ(r.tool.handle == 1, c.grabbed) << c.zoom << " " << c.distance;
        EXPECT_EQ(r.tool.dragMode, c.grabbed ? DragHandle : DragMove);
        r.tool.deactivate();
    }
}

TEST(TransformTool, HandleCursorFollowsTheAngle)
{
    struct Case {
        int handle;
        double degrees;
        Qt::CursorShape shape;
    } cases[] = {
        {0, 0, Qt::SizeFDiagCursor}, {1, 0, Qt::SizeBDiagCursor}, {4, 0, Qt::SizeVerCursor},
        {5, 0, Qt::SizeHorCursor},   {0, 45, Qt::SizeVerCursor},  {4, 45, Qt::SizeBDiagCursor},
        {5, -30, Qt::SizeBDiagCursor}, {2, 90, Qt::SizeBDiagCursor},
    };
    for (const Case &c : cases) {
        ToolRig r(true);
        r.tool.activate();
        r.tool.angle = c.degrees * kPi / 180;
        r.tool.rebuildMatrices();
        const QPolygon &o = r.tool.outline;
        const QPoint at = c.handle < 4 ? o[c.handle]
                                       : QPoint((o[c.handle - 4].x() + o[(c.handle - 3) % 4].x()) / 2,
                                                (o[c.handle - 4].y() + o[(c.handle - 3) % 4].y()) / 2);
        QCursor shown;
        QObject::connect(&r.tool, &TransformTool::setCursor, [&](const QCursor &k) { shown = k; });
        r.hover(at, 10);
        EXPECT_EQ(r.tool.handle, c.handle);
        EXPECT_EQ(shown.shape(), c.shape) << c.handle << " at " << c.degrees;
        r.tool.deactivate();
    }
}

TEST(TransformTool, ResizeModeOffersNoRotation)
{
    ToolRig r(true);
    r.dlg.setDialogMode(ResizeOnly);
    r.tool.activate();
    EXPECT_FALSE(r.tool.canRotate);
    EXPECT_EQ(r.dlg.mode(), ResizeOnly);
    QSignalSpy unset(&r.tool, &TransformTool::unsetCursor);
    r.hover(QPoint(40, 35), 1); // inside
    EXPECT_EQ(r.tool.dragMode, DragMove);
    r.hover(QPoint(150, 120), 1); // far outside
    EXPECT_EQ(r.tool.dragMode, DragMove);
    EXPECT_EQ(unset.count(), 1);
    r.tool.deactivate();
}

// A release writes the new size and angle back to the dialog, which reports
// them as dialog steps (the width, the height, perhaps the angle). Each
// step keeps its undo record, but the layer is resampled again only once,
// for the last step, and only for a picture another than the release's:
// unlinked, the dialog takes the dragged 47 x 35 as it is; linked, it
// rounds the height it derives from the width and the width it derives
// from the height, and ends at 47 x 35 where the drag made 45 x 35. Either
// way the layer is the picture the dialog's final values give.
TEST(TransformTool, ReleaseWriteBackResamplesOnlyForAnotherPicture)
{
    struct Case {
        bool linked;
        QPoint by;
        size_t resamplings;
    };
    for (const Case &k : {Case{true, QPoint(7, 5), 1}, Case{false, QPoint(7, 5), 0}}) {
        const bool linked = k.linked;
        SCOPED_TRACE(linked ? "linked" : "not linked");
        ToolRig r(true);
        UndoRig u(r);
        r.dlg.pushButtonUnlink->setChecked(!linked);
        r.tool.activate();
        const QPolygon c = r.tool.scaledCorners;
        r.drag(c[2], c[2] + k.by);
        ASSERT_EQ(r.tool.handle, 2);
        r.tool.calls.clear();
        const size_t records = u.store.undoStack.size();
        r.tool.mouseReleased(mouse(QEvent::MouseButtonRelease, 0, 0, Qt::LeftButton), nullptr);
        EXPECT_EQ(r.tool.calls.size(), k.resamplings);
        EXPECT_EQ(u.store.undoStack.size() - records, 2u) << "a record for each step of the write-back";
        const Layer *l = r.rig.doc.currentLayer();
        EXPECT_EQ(QSize(l->imageBuf.width(), l->imageBuf.height()),
                  QSize(r.dlg.newSize[0], r.dlg.newSize[1]));
        const KanvoxImage made = l->imageBuf.clone();
        r.tool.transformLayer(r.dlg.newSize[0], r.dlg.newSize[1], r.tool.interpolationMode());
        EXPECT_TRUE(l->imageBuf == made);
        r.tool.deactivate();
    }
}

// The release writes its size back to the dialog before it resamples, so
// the layer is resampled once per release, linked aspect or not, and ends
// as the dialog's values make it; so is the main layer the straighten line
// turns, whose angle goes to the dialog first. A resampling is counted by
// the bands of rows it hands to other threads.
TEST(TransformTool, AReleaseResamplesTheLayerOnce)
{
    rowbands::setThreadCount(2);
    struct Case {
        const char *name;
        bool floating, linked;
    };
    for (const Case &k : {Case{"handle, linked", true, true}, Case{"handle, not linked", true, false},
                          Case{"straighten line", false, true}}) {
        SCOPED_TRACE(k.name);
        ToolRig r(k.floating);
        r.dlg.pushButtonUnlink->setChecked(!k.linked);
        r.tool.activate();
        QPoint to;
        if (k.floating) {
            const QPolygon c = r.tool.scaledCorners;
            to = c[2] + QPoint(7, 5);
            r.drag(c[2], to);
            ASSERT_EQ(r.tool.handle, 2);
        } else {
            to = QPoint(52, 10);
            r.drag(QPoint(50, 50), to);
            ASSERT_EQ(r.tool.dragMode, DragStraighten);
        }
        const int64_t before = rowbands::bandsRunElsewhere();
        r.tool.mouseReleased(mouse(QEvent::MouseButtonRelease, to.x(), to.y(), Qt::LeftButton), nullptr);
        const int64_t release = rowbands::bandsRunElsewhere() - before;
        const Layer *l = r.rig.doc.currentLayer();
        if (k.floating)
            EXPECT_EQ(QSize(l->imageBuf.width(), l->imageBuf.height()), QSize(r.dlg.newSize[0], r.dlg.newSize[1]));
        else
            EXPECT_GT(l->imageBuf.width(), 200) << "turned";
        const KanvoxImage made = l->imageBuf.clone();
        const int64_t again = rowbands::bandsRunElsewhere();
        r.tool.transformLayer(r.dlg.newSize[0], r.dlg.newSize[1], r.tool.interpolationMode());
        const int64_t one = rowbands::bandsRunElsewhere() - again;
        EXPECT_GT(one, 0);
        EXPECT_EQ(release, one);
        EXPECT_TRUE(l->imageBuf == made);
        r.tool.deactivate();
    }
    rowbands::setThreadCount(0);
}

TEST(TransformTool, OneLayerRecordPerActivation)
{
    ToolRig r(true);
    int records = 0;
    QObject::connect(&r.rig.doc, &KanvoxDoc::putUndoStackSig, [&](Layer *, LayerChangeType t, auto) {
        if (t == ChangeLayerImage)
            ++records;
    });
    r.tool.activate();
    r.dlg.sbWid->setValue(60);
    r.dlg.sbWid->setValue(80);
    r.dlg.changeAngle(10);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(r.rig.doc.currentLayer()->imageBuf.width() > 80, true); // scaled 2x then turned
    r.tool.deactivate();
    r.tool.activate();
    r.dlg.sbWid->setValue(50);
    EXPECT_EQ(records, 2);
    r.tool.deactivate();
}

TEST(TransformTool, UndoStoreReplaysTransformValues)
{
    ToolRig r(true);
    UndoRig u(r);
    KanvoxUnRedo &store = u.store;
    r.tool.activate();
    store.clearStack(Undo);
    r.dlg.sbWid->setValue(80); // linked: 80 x 60
    Layer *l = r.rig.doc.currentLayer();
    ASSERT_EQ(l->imageBuf.width(), 80);
    ASSERT_EQ(l->imageBuf.height(), 60);
    const size_t recorded = store.undoStack.size();
    store.undoStep();
    EXPECT_EQ(l->imageBuf.width(), 40);
    EXPECT_EQ(l->imageBuf.height(), 30);
    EXPECT_EQ(r.dlg.newSize[0], 40) << "the dialog shows the undone size";
    EXPECT_DOUBLE_EQ(r.tool.scaleX, 1.0);
    EXPECT_EQ(store.undoStack.size(), recorded - 1) << "the write-back records nothing";
    store.redoStep();
    EXPECT_EQ(l->imageBuf.width(), 80);
    EXPECT_DOUBLE_EQ(r.tool.scaleX, 2.0);
    double sx, sy, a;
    int w, h;
    r.tool.undoParams(sx, sy, a, w, h);
    EXPECT_EQ(QSize(w, h), QSize(80, 60));
    r.tool.deactivate();
}

// A size typed into the dialog is applied with the next arrow key (or as
// the box is left); one whose picture the memory cannot hold is refused
// before anything is recorded or made: the layer keeps its size, the window
// warns once, the dialog shows the layer's size again, and the next arrow
// key goes on from there.
TEST(TransformTool, TypedSizeBeyondTheMemoryIsRefusedWithAWarning)
{
    ToolRig r(true);
    int records = 0;
    QObject::connect(&r.rig.doc, &KanvoxDoc::putUndoStackSig, [&](Layer *, LayerChangeType, auto) { ++records; });
    r.tool.activate();
    Layer *l = r.rig.doc.currentLayer();
    const testsupport::TestMemory memory(1 << 20);
    r.dlg.sbWid->setValue(400); // linked: 400 x 300, a byte a pixel
    ASSERT_EQ(QSize(l->imageBuf.width(), l->imageBuf.height()), QSize(400, 300));
    ASSERT_EQ(records, 1);
    QTest::keyClick(r.dlg.sbWid, Qt::Key_End);
    QTest::keyClick(r.dlg.sbWid, Qt::Key_0);
    QTest::keyClick(r.dlg.sbWid, Qt::Key_Up); // 4001 x 3001: 12 MB
    EXPECT_EQ(QSize(l->imageBuf.width(), l->imageBuf.height()), QSize(400, 300));
    EXPECT_EQ(testsupport::TestMemory::warnings(), 1);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(r.dlg.sbWid->value(), 400);
    EXPECT_EQ(r.dlg.sbHei->value(), 300);
    QTest::keyClick(r.dlg.sbWid, Qt::Key_Up);
    EXPECT_EQ(l->imageBuf.width(), 401);
    EXPECT_EQ(testsupport::TestMemory::warnings(), 1);
    r.tool.deactivate();
}

// A handle pulled so far that the picture would not fit the memory is
// refused on the release, with the warning a typed size gets: the layer
// keeps its size and the outline its place; the next drag goes on from there.
TEST(TransformTool, HandleDragBeyondTheMemoryIsRefusedWithAWarning)
{
    ToolRig r(true);
    r.tool.activate();
    Layer *l = r.rig.doc.currentLayer();
    const testsupport::TestMemory memory(1 << 20);
    const QPolygon before = r.tool.scaledCorners;
    r.drag(before[2], before[2] + QPoint(0, 1400)); // linked: 1440 x 1430, 2 MB
    ASSERT_EQ(r.tool.handle, 2);
    r.tool.mouseReleased(mouse(QEvent::MouseButtonRelease, 0, 0, Qt::LeftButton), nullptr);
    EXPECT_EQ(QSize(l->imageBuf.width(), l->imageBuf.height()), QSize(40, 30));
    EXPECT_EQ(testsupport::TestMemory::warnings(), 1);
    EXPECT_EQ(r.tool.scaledCorners, before);
    EXPECT_DOUBLE_EQ(r.tool.scaleX, 1.0);
    EXPECT_DOUBLE_EQ(r.tool.scaleY, 1.0);
    // A drag that fits gives what it gives on a fresh tool.
    ToolRig fresh(true);
    fresh.tool.activate();
    for (ToolRig *t : {&r, &fresh}) {
        t->drag(before[2], before[2] + QPoint(0, 40));
        t->tool.mouseReleased(mouse(QEvent::MouseButtonRelease, 0, 0, Qt::LeftButton), nullptr);
    }
    const KanvoxImage &grown = fresh.rig.doc.currentLayer()->imageBuf;
    ASSERT_GT(grown.height(), 30);
    EXPECT_EQ(QSize(l->imageBuf.width(), l->imageBuf.height()), QSize(grown.width(), grown.height()));
    EXPECT_EQ(r.tool.scaledCorners, fresh.tool.scaledCorners);
    EXPECT_EQ(testsupport::TestMemory::warnings(), 1);
    fresh.tool.deactivate();
    r.tool.deactivate();
}

// A layer whose rectangle shows part of its image becomes that part when the
// tool takes it up; undone, the transform gives back the whole image and the
// rectangle in one step.
TEST(TransformTool, ResizeOnTakingUpIsPartOfTheTransformStep)
{
    ToolRig r(true);
    UndoRig u(r);
    KanvoxUnRedo &store = u.store;
    Layer *l = r.floating;
    l->setMovedStatus(true);
    r.rig.doc.setCurrentLayerRect(QRect(20, 20, 25, 30));
    store.clearStack(Undo);
    const QRect pos = l->pos;
    ASSERT_EQ(pos.width(), 25);
    ASSERT_EQ(l->imageBuf.width(), 40);
    r.tool.activate();
    ASSERT_EQ(l->imageBuf.width(), 25);
    r.dlg.sbWid->setValue(50);
    r.tool.deactivate();
    ASSERT_EQ(l->imageBuf.width(), 50);
    store.undoStep();
    EXPECT_EQ(l->pos, pos);
    EXPECT_EQ(l->imageBuf.width(), 40);
    EXPECT_TRUE(store.undoStack.empty());
    store.redoStep();
    EXPECT_EQ(l->imageBuf.width(), 50);
}

TEST(TransformTool, DeleteRecordOfTheLayerEndsTheTool)
{
    ToolRig r(true);
    r.tool.activate();
    QSignalSpy ended(&r.tool, &ToolBase::ended);
    r.rig.doc.putUndoStack(DeleteLayer);
    EXPECT_FALSE(r.tool.toolActive);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(r.rig.doc.transforming);
}

TEST(TransformTool, LayerChangeReappliesOnceWithTheChosenFilter)
{
    ToolRig r(true);
    // A second connection by the window must not double the work.
    QObject::connect(&r.rig.doc, &KanvoxDoc::layerChanged, &r.tool, &TransformTool::layerChangedSlot,
                     Qt::UniqueConnection);
    r.tool.activate();
    r.dlg.comboBoxFilter->setCurrentIndex(1);
    r.tool.calls.clear();
    emit r.rig.doc.layerChanged(r.floating);
    ASSERT_EQ(r.tool.calls.size(), 1u);
    EXPECT_EQ(r.tool.calls[0].first, QSize(0, 0));
    EXPECT_EQ(r.tool.calls[0].second, 3);
    r.tool.deactivate();
}

// The straighten line on the main layer: the image is recorded before the
// press's values, so that one undo after the tool gives back the image and
// leaves no record behind.
TEST(TransformTool, MainLayerStraightenIsOneUndoStep)
{
    ToolRig r(false);
    UndoRig u(r);
    KanvoxUnRedo &store = u.store;
    const KanvoxImage before = r.rig.doc.mainLayer->imageBuf.clone();
    r.tool.activate();
    r.drag(QPoint(50, 50), QPoint(52, 10));
    r.tool.mouseReleased(mouse(QEvent::MouseButtonRelease, 52, 10, Qt::LeftButton), nullptr);
    r.tool.deactivate();
    ASSERT_NE(r.rig.doc.mainLayer->imageBuf.width(), before.width());
    store.undoStep();
    const KanvoxImage &now = r.rig.doc.mainLayer->imageBuf;
    ASSERT_EQ(QSize(now.width(), now.height()), QSize(before.width(), before.height()));
    for (int y = 0; y < now.height(); ++y)
        ASSERT_EQ(std::memcmp(now.scanLine(y), before.scanLine(y), size_t(now.bytesPerLine())), 0) << "row " << y;
    EXPECT_TRUE(store.undoStack.empty()) << store.undoStack.size() << " records left";
    store.redoStep();
    EXPECT_GT(r.rig.doc.mainLayer->imageBuf.width(), 200);
}

// The first step of the tool records the whole layer (tens of megabytes on
// a photo) under the wait cursor, whether a press or a size typed into the
// dialog; the later steps record only their values.
TEST(TransformTool, TheLayersRecordIsWrittenUnderTheWaitCursor)
{
    for (bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed size" : "press");
        ToolRig r(true);
        std::vector<bool> waiting;
        QObject::connect(&r.rig.doc, &KanvoxDoc::putUndoStackSig, [&](Layer *, LayerChangeType, auto) {
            const QCursor *c = QGuiApplication::overrideCursor();
            waiting.push_back(c && c->shape() == Qt::WaitCursor);
        });
        r.tool.activate();
        if (typed) {
            r.dlg.sbWid->setValue(44);
        } else {
            const QPolygon c = r.tool.scaledCorners;
            r.drag(c[2], c[2] + QPoint(3, 2));
        }
        EXPECT_EQ(waiting, std::vector<bool>{true});
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        r.tool.deactivate();
    }
}

// The tool's first step (the activation on a floating layer, the press of
// a straighten line on the main layer) pushes the layer's record and
// leaves its writing to a thread of its own: held there, the steps end
// having written none of it, with the layer resampled. What comes next
// waits for the write: the undo, or the tool's end (which then commits the
// transformed picture). The file is the one the steps leave when they
// write the record themselves, the undo gives the picture back byte for
// byte, and the redo gives what it gives after such steps.
TEST(TransformTool, TheFirstStepsRecordIsWrittenAfterTheStepOnAThreadOfItsOwn)
{
    struct Case {
        const char *name;
        bool onMain, endTheTool;
    };
    for (const Case &k : {Case{"floating layer", false, false}, Case{"straighten line", true, false},
                          Case{"floating layer, the tool ended", false, true}}) {
        SCOPED_TRACE(k.name);
        NoiseRig n(k.onMain), plain(k.onMain);
        LayerRecordsWrittenLater::setOn(false);
        plain.firstStep();
        LayerRecordsWrittenLater::setOn(true);

        holdUndoRecordWrites(true);
        const int64_t here = undoRecordBytesWrittenHere();
        n.firstStep();
        EXPECT_LT(undoRecordBytesWrittenHere() - here, 4096);
        const std::vector<uint8_t> made = imageBytes(n.l->imageBuf);
        EXPECT_EQ(made, imageBytes(plain.l->imageBuf));
        EXPECT_NE(QSize(n.l->imageBuf.width(), n.l->imageBuf.height()), QSize(n.l->origBuf.width(), n.l->origBuf.height()));
        EXPECT_EQ(imageBytes(n.l->origBuf), n.before);
        {
            ReleaseWhenAwaited release;
            if (k.endTheTool) {
                n.r.tool.deactivate();
                EXPECT_EQ(imageBytes(n.l->origBuf), made);
                plain.r.tool.deactivate();
                EXPECT_EQ(n.recordFile(), plain.recordFile());
            } else {
                n.u.store.undoUpToKind(LayerData);
            }
            EXPECT_TRUE(release.end());
        }
        holdUndoRecordWrites(false);
        // Undone and done again as the record written here gives it.
        if (k.endTheTool)
            n.u.store.undoUpToKind(LayerData);
        plain.u.store.undoUpToKind(LayerData);
        EXPECT_EQ(imageBytes(n.r.rig.doc.currentLayer()->imageBuf), n.before);
        EXPECT_EQ(imageBytes(n.r.rig.doc.currentLayer()->origBuf), n.before);
        for (NoiseRig *x : {&n, &plain})
            while (!x->u.store.isStackEmpty(Redo))
                x->u.store.redoStep();
        EXPECT_EQ(imageBytes(n.r.rig.doc.currentLayer()->imageBuf), imageBytes(plain.r.rig.doc.currentLayer()->imageBuf));
        n.r.tool.deactivate();
        plain.r.tool.deactivate();
    }
}

// A record that cannot be written once the step has handed it over leaves
// the stack, with a line on the error stream, and no file: the layer stays
// transformed, an undo takes nothing back to a wrong picture, and the next
// activation records again. A save made meanwhile counts the stack without
// it: the document is not shown as changed.
TEST(TransformTool, ARecordThatCannotBeWrittenAfterTheStepLeavesTheStack)
{
    NoiseRig n(false);
    testing::internal::CaptureStderr();
    {
        testsupport::FileSizeLimit limit(4096);
        n.firstStep();
        n.u.store.setSaved();
        EXPECT_FALSE(n.u.store.isStackEmpty(Undo)) << "the values stay";
        EXPECT_FALSE(n.u.store.isChanged());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not be written"), std::string::npos) << err;
    for (const UnRedoEntryPtr &e : n.u.store.undoStack)
        EXPECT_NE(e->kind, LayerData);
    const std::vector<uint8_t> made = imageBytes(n.l->imageBuf);
    EXPECT_EQ(n.l->imageBuf.width(), 200);
    n.r.tool.deactivate();
    EXPECT_EQ(imageBytes(n.l->origBuf), made);
    n.u.store.undoUpToKind(LayerData);
    EXPECT_EQ(imageBytes(n.r.rig.doc.currentLayer()->origBuf), made);
    n.r.tool.activate();
    EXPECT_FALSE(n.recordFile().empty());
    n.r.tool.deactivate();
}
