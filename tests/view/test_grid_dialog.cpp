// The grid dialog: colour buttons, sizes from the resolution.
#include "view/GridPropDlg.h"

#include "ViewTestUtil.h"

#include "core/ConfigFile.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace viewtest;

// Checks that GridPropDlg turns its colour buttons into a grey value and, in unit mode, takes its
// sizes from the document's resolution. The grid unit is a setting outside the dialog, so it is
// set before each dialog is built.
TEST(GridDialog, ColourButtonsSetTheGrey)
{
    setImageGridUnit(0);
    GridPropDlg dlg(nullptr, "gridProperties");
    QSignalSpy ok(&dlg, &GridPropDlg::okBtnClicked);
    EXPECT_EQ(dlg.gridColor, 0);
    dlg.rbWhite->click();
    EXPECT_EQ(dlg.gridColor, 255);
    dlg.rbGrey->click();
    EXPECT_EQ(dlg.gridColor, 127);
    dlg.sbWid->setValue(12);
    // Two clicks and one new width: each change sends the signal by itself.
    EXPECT_EQ(ok.count(), 3);
    EXPECT_TRUE(dlg.sbWid->isEnabled());
}

TEST(GridDialog, UnitModeTakesTheResolution)
{
    FakeWindow win;
    KanvoxDoc doc{&win};
    ASSERT_TRUE(doc.createNewLayer(indexedImage(4, 4, {0xFF000000}, [](int, int) { return 0; }), nullptr, 0, 0));
    struct Case {
        int dpi;
        bool metric;
        int expected;
    };
    // 254 dots an inch are 254 / 2.54 = 100 a centimetre. 1 and 600 end at the limits, 2 and 100.
    for (const Case &c : {Case{254, true, 100}, Case{72, false, 72}, Case{1, false, 2}, Case{600, false, 100}}) {
        doc.mainLayer->imageBuf.setResolution(c.dpi * 1000, c.dpi * 1000);
        setMetricSystem(c.metric);
        setImageGridUnit(0);
        GridPropDlg dlg(nullptr, "gridProperties", &doc);
        dlg.gridUnit->setChecked(true);
        EXPECT_FALSE(dlg.sbWid->isEnabled());
        EXPECT_EQ(dlg.sbWid->value(), c.expected) << c.dpi;
        EXPECT_EQ(dlg.sbHei->value(), c.expected) << c.dpi;
    }
    // Both settings outlive the dialogs and would reach later tests.
    setImageGridUnit(0);
    setMetricSystem(1);
}
