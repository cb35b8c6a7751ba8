// The resize dialog: pixels, measures and densities kept consistent by the
// locks and the link, the angle part, OK and the view scale factors.
#include "ToolsFixture.h"

#include "core/ConfigFile.h"
#include "widgets/SpinBoxTrampoline.h"
#include "tools/DialogResize.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace toolstest;

namespace {

// Rig comes before the dialog because the dialog is built with pointers to its document and draw
// object, and members are destroyed in reverse order, so the dialog goes first. Each test makes
// its own DialogRig, so no lock, link or size carries over from one case to the next.
struct DialogRig {
    Rig rig;
    DialogResize dlg{&rig.doc, &rig.draw, nullptr};
    // A 200 x 150 main layer at dpi x dpi.
    explicit DialogRig(int dpiX = 100000, int dpiY = 100000)
    {
        // The resolution is set in thousandths of a dpi, so 100000 reads back as a density of
        // 100.0. It has to be set before ShowDialog, which loads its sizes and densities from the
        // layer.
        rig.doc.mainLayer->imageBuf.setResolution(dpiX, dpiY);
        dlg.ShowDialog(rig.doc.mainLayer);
    }
    // A checked button means that its quantity is open to editing: the matching spin box is
    // enabled exactly when the button is checked. setChecked does not emit clicked, so a
    // combination can be put in place without the coupling that a real click sets off.
    void setLocks(bool c, bool m, bool d)
    {
        dlg.pushButtonCanvasLock->setChecked(c);
        dlg.pushButtonMeasureLock->setChecked(m);
        dlg.pushButtonDensityLock->setChecked(d);
    }
};

} // namespace

TEST(ResizeDialog, LinkedWidthEditFollowsByTheOpenLock)
{
    {
        // Measure open: both measures double, the density stays.
        DialogRig r;
        r.dlg.pushButtonMeasureLock->click();
        ASSERT_TRUE(r.dlg.pushButtonMeasureLock->isChecked());
        ASSERT_FALSE(r.dlg.pushButtonDensityLock->isChecked());
        QSignalSpy ok(&r.dlg, &DialogResize::okClicked);
        r.dlg.sbWid->setValue(400);
        // The linked height changes too, but the edit must be announced once, not once per axis.
        EXPECT_EQ(ok.count(), 1);
        EXPECT_EQ(r.dlg.newSize[1], 300);
        EXPECT_EQ(r.dlg.sbHei->value(), 300);
        // 200 pixels at 100 dpi are 2 inches, or 50.8 mm, and 150 pixels are 38.1 mm. With the
        // density held, doubling the pixels doubles both.
        EXPECT_NEAR(r.dlg.measure[0], 2 * 50.8, 1e-3);
        EXPECT_NEAR(r.dlg.measure[1], 2 * 38.1, 1e-3);
        EXPECT_DOUBLE_EQ(r.dlg.density[0], 100.0);
        EXPECT_DOUBLE_EQ(r.dlg.density[1], 100.0);
    }
    {
        // Measure locked, density open: the measure stays, the density follows.
        DialogRig r;
        r.dlg.sbWid->setValue(400);
        EXPECT_NEAR(r.dlg.measure[0], 50.8, 1e-3);
        // 400 pixels on the unchanged 50.8 mm, which is 2 inches, give 200 dpi. The height follows
        // through the link, so its density doubles as well.
        EXPECT_NEAR(r.dlg.density[0], 200.0, 1e-3);
        EXPECT_NEAR(r.dlg.density[1], 200.0, 1e-3);
        EXPECT_NEAR(r.dlg.sbWidDensity->value(), 200.0, 1e-2);
    }
}

TEST(ResizeDialog, DensityPerCentimetreIsStoredPerInch)
{
    DialogRig r;
    // Index 1 switches only the displayed unit: 100 dpi shows as 39.37 per centimetre, and an
    // entry of 50 is kept as 50 * 2.54 = 127 per inch.
    r.dlg.cbTypeDensity->setCurrentIndex(1);
    EXPECT_NEAR(r.dlg.sbWidDensity->value(), 100.0 / 2.54, 0.01);
    r.dlg.sbWidDensity->setValue(50);
    EXPECT_NEAR(r.dlg.density[0], 127.0, 1e-9);
    EXPECT_NEAR(r.dlg.sbWidDensity->value(), 50.0, 1e-9);
}

// Pixels are mm / 25.4 * dpi. The width is rounded to the nearest pixel and the height is cut
// down, yet a height of 100 mm at 254 dpi must give 1000 even if the floating-point product falls
// a hair short.
TEST(ResizeDialog, MeasureEditsRoundWidthTruncateHeightWithoutFloatNoise)
{
    struct Case {
        int dpi;
        bool width;
        double mm;
        int pixels;
    } cases[] = {
        {100, true, 50.65, 199},  // 199.41
        {100, true, 50.75, 200},  // 199.80 rounds
        {100, false, 38.35, 150}, // 150.98 truncates
        {254, false, 100.0, 1000}, // 999.999.. is 1000
        {254, true, 100.0, 1000},
    };
    for (const Case &c : cases) {
        DialogRig r(c.dpi * 1000, c.dpi * 1000);
        // Pixels and measure are open and the density is fixed, so a measure edit has to change
        // the pixel count.
        r.setLocks(true, true, false);
        // With the link off, the other axis must keep its original 200 or 150 pixels, which the
        // last check of the loop verifies.
        r.dlg.pushButtonUnlink->setChecked(true);
        if (c.width)
            r.dlg.sbWidMeasure->setValue(c.mm);
        else
            r.dlg.sbHeiMeasure->setValue(c.mm);
        EXPECT_EQ(r.dlg.newSize[c.width ? 0 : 1], c.pixels) << c.dpi << " " << c.mm;
        EXPECT_EQ(r.dlg.newSize[c.width ? 1 : 0], c.width ? 150 : 200) << "unlinked axis kept";
    }
}

// When the other two locks differ, both take the opposite of the clicked button's new state: from
// open, open, closed, a click on canvas closes it and leaves measure and density open. When they
// agree, just one of them flips. In each row at least one lock ends up open and one closed.
TEST(ResizeDialog, LockClicksCoupleTheOtherLocks)
{
    struct Case {
        bool c, m, d;
        int clicked; // 0 canvas, 1 measure, 2 density
        bool ec, em, ed, linked;
    } cases[] = {
        // The other two agree: one follows.
        {true, false, false, 0, false, true, false, true},
        {true, false, true, 1, true, true, false, true},
        {true, true, false, 2, true, false, true, true},
        // They differ: both follow.
        {true, true, false, 0, false, true, true, true},
        {false, false, true, 1, false, true, false, true},
        {true, false, false, 2, false, false, true, true},
    };
    for (const Case &k : cases) {
        DialogRig r;
        r.setLocks(k.c, k.m, k.d);
        r.dlg.pushButtonUnlink->setChecked(true);
        QPushButton *b[3] = {r.dlg.pushButtonCanvasLock, r.dlg.pushButtonMeasureLock, r.dlg.pushButtonDensityLock};
        // click() toggles the button and emits clicked, so the coupling runs here, unlike in
        // setLocks.
        b[k.clicked]->click();
        const std::string at = std::to_string(k.c) + std::to_string(k.m) + std::to_string(k.d) + " click " +
                               std::to_string(k.clicked);
        EXPECT_EQ(b[0]->isChecked(), k.ec) << at;
        EXPECT_EQ(b[1]->isChecked(), k.em) << at;
        EXPECT_EQ(b[2]->isChecked(), k.ed) << at;
        // Only a density click with the others agreeing switches the link on.
        EXPECT_EQ(r.dlg.aspectLinked(), k.clicked == 2 && k.c == k.m) << at;
        EXPECT_EQ(r.dlg.sbWid->isEnabled(), k.ec) << at;
        EXPECT_EQ(r.dlg.sbWidMeasure->isEnabled(), k.em) << at;
        EXPECT_EQ(r.dlg.sbWidDensity->isEnabled(), k.ed) << at;
    }
}

// Choosing an anchor button switches from scaling the content to resizing the canvas. Pixels and
// measure are then open together while the density, its unit and the filter cannot be edited.
TEST(ResizeDialog, CanvasResizeButtonsLockPixelsAndMeasure)
{
    DialogRig r;
    QSignalSpy ok(&r.dlg, &DialogResize::okClicked);
    r.dlg.pushButtonBL->click();
    EXPECT_EQ(ok.count(), 1);
    EXPECT_FALSE(r.dlg.resizeContent());
    EXPECT_EQ(r.dlg.canvasAnchor(), 1);
    EXPECT_TRUE(r.dlg.pushButtonCanvasLock->isChecked());
    EXPECT_TRUE(r.dlg.pushButtonMeasureLock->isChecked());
    EXPECT_FALSE(r.dlg.pushButtonDensityLock->isChecked());
    EXPECT_FALSE(r.dlg.pushButtonDensityLock->isEnabled());
    EXPECT_FALSE(r.dlg.sbWidDensity->isEnabled());
    EXPECT_FALSE(r.dlg.cbTypeDensity->isEnabled());
    EXPECT_FALSE(r.dlg.comboBoxFilter->isEnabled());
    EXPECT_TRUE(r.dlg.sbWidMeasure->isEnabled());
    r.dlg.pushButtonResizeContent->click();
    EXPECT_TRUE(r.dlg.resizeContent());
    EXPECT_EQ(r.dlg.canvasAnchor(), 0);
    EXPECT_TRUE(r.dlg.comboBoxFilter->isEnabled());
    EXPECT_TRUE(r.dlg.pushButtonDensityLock->isEnabled());
    // The density lock button can be used again, but it is still unchecked, so the density box
    // stays disabled until the lock is opened.
    EXPECT_FALSE(r.dlg.sbWidDensity->isEnabled());
}

TEST(ResizeDialog, ReturnAndEnterNeitherCloseNorPressOk)
{
    DialogRig r;
    r.dlg.show();
    QSignalSpy ok(&r.dlg, &DialogResize::okClicked);
    QSignalSpy closed(&r.dlg, &DialogResize::closeSig);
    // Return in a QDialog can press a default button even when a spin box has the focus, so two
    // boxes and the OK button itself are tried. The list type is spelled out because the three
    // pointers have different types.
    for (QWidget *w : std::initializer_list<QWidget *>{r.dlg.sbWid, r.dlg.doubleSpinBoxAngle, r.dlg.pushButton}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter);
    }
    EXPECT_TRUE(r.dlg.isVisible());
    EXPECT_EQ(ok.count(), 0);
    EXPECT_EQ(closed.count(), 0);
}

TEST(ResizeDialog, AngleSliderBoxAndWrap)
{
    DialogRig r;
    QSignalSpy ok(&r.dlg, &DialogResize::okClicked);
    // A user drag: sliderMoved and valueChanged both arrive.
    r.dlg.horizontalSliderAngle->setSliderDown(true);
    // Moving a slider that is held down emits sliderMoved and, with tracking on, valueChanged. The
    // single okClicked below shows that the pair counts as one change.
    r.dlg.horizontalSliderAngle->setSliderPosition(90);
    r.dlg.horizontalSliderAngle->setSliderDown(false);
    EXPECT_DOUBLE_EQ(r.dlg.angle(), 90.0);
    EXPECT_EQ(ok.count(), 1);
    // Angles wrap into one turn: -90 becomes 270, and 270 + 100 = 370 becomes 10.
    r.dlg.changeAngle(-90);
    EXPECT_DOUBLE_EQ(r.dlg.angle(), 270.0);
    EXPECT_EQ(r.dlg.horizontalSliderAngle->value(), 270);
    r.dlg.rotateAngleBy(100);
    EXPECT_DOUBLE_EQ(r.dlg.angle(), 10.0);
}

TEST(ResizeDialog, OkWritesTruncatedResolutionAndCloses)
{
    DialogRig r;
    r.dlg.show();
    r.dlg.setDialogMode(2);
    // The densities are written straight into the array, past the spin boxes, so the extra
    // decimals reach OK unchanged.
    r.dlg.density[0] = 123.4567;
    r.dlg.density[1] = 99.9999;
    QSignalSpy ok(&r.dlg, &DialogResize::okClicked);
    QSignalSpy closed(&r.dlg, &DialogResize::closeSig);
    r.dlg.pushButton->click();
    EXPECT_EQ(ok.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(r.dlg.isVisible());
    EXPECT_EQ(r.dlg.mode(), 0);
    // 123.4567 * 1000 is cut to 123456, and 99.9999 gives 99999 where rounding would give 100000.
    // One check reads imageBuf and the other origBuf, so both images must receive the resolution.
    EXPECT_EQ(r.rig.doc.mainLayer->imageBuf.xResolution(), 123456);
    EXPECT_EQ(r.rig.doc.mainLayer->origBuf.yResolution(), 99999);
}

TEST(ResizeDialog, ScaleFactorsInBothViews)
{
    DialogRig r(100000, 200000);
    double fx = 0, fy = 0;
    // The integer view keeps the denser axis at 1 and enlarges the other by the ratio of the
    // densities, here 200 / 100 = 2.
    r.dlg.setIntegerView(true);
    r.dlg.scaleFactors(fx, fy, false);
    EXPECT_DOUBLE_EQ(fx, 2.0);
    EXPECT_DOUBLE_EQ(fy, 1.0);
    // The unit divides the horizontal density: 100 / 4 = 25, and 200 / 25 = 8.
    r.dlg.sbSystemX->setValue(4); // 25 dpi per unit against 200
    r.dlg.scaleFactors(fx, fy, false);
    EXPECT_DOUBLE_EQ(fx, 8.0);
    EXPECT_DOUBLE_EQ(fy, 1.0);

    r.dlg.setIntegerView(false);
    r.dlg.sbSystemX->setValue(1);
    const double sx = getScreenXDpi() / 100000.0, sy = getScreenYDpi() / 200000.0;
    r.dlg.scaleFactors(fx, fy, false);
    EXPECT_DOUBLE_EQ(fx, sx);
    EXPECT_DOUBLE_EQ(fy, sy);
    // With the last argument true, both factors are raised together until the smaller is at least
    // 1, and their ratio is kept. The 1e-12 allows for floating-point error.
    r.dlg.scaleFactors(fx, fy, true);
    EXPECT_GE(std::min(fx, fy), 1.0 - 1e-12);
    EXPECT_NEAR(fx / fy, sx / sy, 1e-9);

    // A density of zero cannot serve as a divisor, so both factors fall back to 1.
    r.dlg.density[0] = 0;
    r.dlg.scaleFactors(fx, fy, true);
    EXPECT_EQ(fx, 1.0);
    EXPECT_EQ(fy, 1.0);
}

TEST(ResizeDialog, LoadsALayerAndRefusesNone)
{
    Rig rig;
    rig.doc.mainLayer->imageBuf.setResolution(0, 0); // no resolution: 100 dpi
    DialogResize dlg(&rig.doc, &rig.draw, nullptr);
    dlg.ShowDialog(rig.doc.mainLayer);
    EXPECT_EQ(dlg.origSize[0], 200);
    EXPECT_EQ(dlg.origSize[1], 150);
    EXPECT_DOUBLE_EQ(dlg.density[0], 100.0);
    EXPECT_EQ(dlg.lbOldWid->text(), QStringLiteral("200"));
    // The lower limits keep a zero width or density from being entered in these boxes.
    EXPECT_GE(dlg.sbWid->minimum(), 1);
    EXPECT_GE(dlg.sbWidDensity->minimum(), 0.01);

    // 77 is a marker: if ShowDialog(nullptr) loaded or reset anything, the value would be lost.
    dlg.newSize[0] = 77;
    testing::internal::CaptureStderr();
    dlg.ShowDialog(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DialogResize: mainLayer is null!\n");
    EXPECT_EQ(dlg.newSize[0], 77);
}
