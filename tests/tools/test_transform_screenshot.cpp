// The resize dialog as the X server shows it in its three modes, and the
// transform frame of a rotated layer on the canvas.
#include "ToolsFixture.h"

#include "widgets/KanvoxStyle.h"
#include "screenshot.h"
#include "tools/DialogResize.h"
#include "tools/TransformTool.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Some pixel of the widget's screen area has this colour.
bool shows(const QImage &screen, const QWidget *w, QRgb colour)
{
    // Global coordinates index straight into the screen image. QRect's bottom() is top + height -
    // 1, so the loops run to it inclusively.
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (screen.valid(x, y) && (screen.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}

} // namespace

TEST(Screenshot, ResizeDialogModes)
{
    // The application takes ownership of the style, which stays set after this test ends.
    QApplication::setStyle(new KanvoxStyle(QStringLiteral("Fusion")));
    {
        // Declared before the dialog, which holds pointers into it and so has to be destroyed
        // first.
        toolstest::Rig rig;
        DialogResize dlg(&rig.doc, &rig.draw, nullptr);
        dlg.ShowDialog(rig.doc.mainLayer);
        int heights[3] = {};
        for (int mode = 0; mode < 3; ++mode) {
            dlg.setDialogMode(mode);
            // The three heights are compared at the end, so the dialog has to shrink or grow to
            // each mode's contents.
            dlg.adjustSize();
            ASSERT_TRUE(testsupport::showOnScreen(&dlg, 20, 20)) << mode;
            const QImage screen = testsupport::grabScreen();
            const QRect all(dlg.mapToGlobal(QPoint(0, 0)), dlg.size());
            EXPECT_FALSE(testsupport::saveScreenshot(screen.copy(all), "resize_dialog_mode" + QString::number(mode))
                             .isEmpty());
            heights[mode] = dlg.height();
            if (mode != 2) {
                // The open canvas lock shows its green body, the closed measure lock none.
                EXPECT_TRUE(shows(screen, dlg.pushButtonCanvasLock, qRgb(0x73, 0xd2, 0x16))) << mode;
                EXPECT_FALSE(shows(screen, dlg.pushButtonMeasureLock, qRgb(0x73, 0xd2, 0x16))) << mode;
            }
            // isVisible() is false for every child of a hidden window, so these checks come before
            // hide(). Mode 0 is expected to show both parts, mode 1 only the scale group, mode 2
            // only the rotation.
            EXPECT_EQ(dlg.groupBoxScale->isVisible(), mode != 2);
            EXPECT_EQ(dlg.widgetRotate->isVisible(), mode != 1);
            dlg.hide();
        }
        EXPECT_GT(heights[0], heights[1]);
        EXPECT_GT(heights[0], heights[2]);
    }
}

namespace {

double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    // Clamping measures points beyond an end to that end: for (13, 4) and the segment (0, 0)-(10,
    // 0), t is cut from 1.3 to 1 and the distance is 5. A segment of no length measures to a.
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / len2, 0.0, 1.0) : 0.0;
    const QPointF q = a + t * d - p;
    return std::hypot(q.x(), q.y());
}

} // namespace

TEST(Screenshot, TransformFrameOfRotatedLayer)
{
    {
        // At zoom 2 this document covers 260 x 220 view pixels, the size of the canvas rectangle
        // cut out below.
        toolstest::Rig rig(130, 110);
        ASSERT_TRUE(rig.doc.createNewLayer(toolstest::indexedImage(60, 40, 1), nullptr, 30, 30));
        QWidget top;
        auto *layout = new QHBoxLayout(&top);
        layout->setContentsMargins(0, 0, 0, 0);
        // The window becomes parent of a view that is a member of rig; this is undone at the end.
        rig.view.setParent(&top);
        layout->addWidget(&rig.view, 1);
        top.resize(300, 260);
        rig.view.applyZoom(2, 2, false, 0, 0);

        DialogResize dlg(&rig.doc, &rig.draw, nullptr);
        TransformTool tool(&rig.win, SelectionTool, &rig.doc, nullptr, &dlg);
        tool.setZoom(2, 2);
        tool.activate();
        dlg.changeAngle(30);
        tool.dialogTransform();
        // A dialog left open could cover the canvas in the grab.
        dlg.hide();
        ASSERT_TRUE(testsupport::showOnScreen(&top, 10, 10));

        const QImage screen = testsupport::grabScreen();
        const QPoint origin = rig.view.inner()->mapToGlobal(QPoint(0, 0));
        const QRect canvas(origin, QSize(260, 220));
        EXPECT_FALSE(testsupport::saveScreenshot(screen.copy(canvas), QStringLiteral("transform_frame_30")).isEmpty());
        const QRgb grey = 0x808080;
        auto isFrame = [&](QPointF p) {
            // Points are relative to the canvas origin and rounded to the nearest pixel; those off
            // the screen count as no frame.
            const QPoint q = origin + p.toPoint();
            return screen.valid(q) && (screen.pixel(q) & 0xffffffu) == grey;
        };

        // The layer's pixel area [30, 90) x [30, 70) turned clockwise by 30°
        // about its centre pixel (59, 49), in view pixels at zoom 2.
        const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
        auto turned = [&](double x, double y) {
            // With y pointing down, this form turns clockwise. The corner (30, 30) lies (-29, -19)
            // from the centre and lands at about (86.8, 36.1) in view pixels.
            return 2.0 * QPointF(59 + (x - 59) * c - (y - 49) * s, 49 + (x - 59) * s + (y - 49) * c);
        };
        const QPointF corner[4] = {turned(30, 30), turned(90, 30), turned(90, 70), turned(30, 70)};
        QPointF handles[8];
        for (int i = 0; i < 4; ++i) {
            handles[i] = corner[i];
            // Handles 4 to 7 are the middles of the top, right, bottom and left edges.
            handles[i + 4] = (corner[i] + corner[(i + 1) % 4]) / 2;
        }

        // Along each edge, away from the handles: the frame within 2 pixels,
        // none 7 pixels out on either side.
        for (int i = 0; i < 4; ++i) {
            const QPointF a = corner[i], b = corner[(i + 1) % 4];
            const QPointF d = b - a;
            const QPointF n = QPointF(-d.y(), d.x()) / std::hypot(d.x(), d.y());
            // The short edges are 80 view pixels long, so these points stay at least 16 pixels
            // from the handle centres at 0, 0.5 and 1.
            for (double t : {0.2, 0.3, 0.7, 0.8}) {
                const QPointF p = a + t * d;
                bool near = false;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        near = near || isFrame(p + QPointF(dx, dy));
                EXPECT_TRUE(near) << "edge " << i << " at " << t;
                EXPECT_FALSE(isFrame(p + 7 * n)) << "edge " << i << " at " << t;
                EXPECT_FALSE(isFrame(p - 7 * n)) << "edge " << i << " at " << t;
            }
        }
        // A handle's square outline at each corner and edge middle.
        for (int i = 0; i < 8; ++i) {
            int count = 0;
            for (int dy = -6; dy <= 6; ++dy)
                for (int dx = -6; dx <= 6; ++dx)
                    count += isFrame(handles[i] + QPointF(dx, dy));
            // A one-pixel line crossing this 13 x 13 window gives about 13 pixels, so the edge
            // alone cannot reach 24.
            EXPECT_GE(count, 24) << "handle " << i;
        }
        // Every frame pixel lies on an edge or in a handle: nothing is left
        // at the unturned rectangle.
        int stray = 0, frame = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                const QPointF p(x, y);
                if (!isFrame(p))
                    continue;
                ++frame;
                bool onEdge = false;
                for (int i = 0; i < 4 && !onEdge; ++i)
                    onEdge = distanceToSegment(p, corner[i], corner[(i + 1) % 4]) <= 2.5;
                for (int i = 0; i < 8 && !onEdge; ++i)
                    onEdge = std::abs(p.x() - handles[i].x()) <= 6 && std::abs(p.y() - handles[i].y()) <= 6;
                stray += !onEdge;
            }
        // Without this the stray check would also pass on a canvas with no frame at all.
        EXPECT_GT(frame, 200);
        EXPECT_EQ(stray, 0);
        tool.deactivate();
        // Destroyed before rig, the window would otherwise delete the view, which rig destroys
        // itself.
        rig.view.setParent(nullptr);
    }
}
