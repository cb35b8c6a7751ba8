// A small first screen gives the compact dialog, and shrinks the field for
// every later dialog of the process.
#include <QPushButton>

#include <gtest/gtest.h>

#include "colour_test_env.h"
#include "panels/ColorDialogPrivate.h"
#include "panels/ColorPickers.h"
#include "panels/ColorWells.h"
#include "panels/VeskColorDialog.h"

using namespace colordialog;

namespace {

// Low enough to bring up the compact dialog; the width of 800 is kept while the height is cut to
// 340.
QSize smallScreen()
{
    return QSize(800, 340);
}

// A default QSize is invalid and stands for having no screen; it must lead to the normal form, not
// the compact one.
QSize noScreen()
{
    return QSize();
}

} // namespace

TEST(CompactDialog, SmallScreenDropsTheWellsAndShrinksTheField)
{
    colourtest::resetCustomColours();
    // The shrunken field size lasts for the process, so this holds only if no compact dialog has
    // been built before.
    EXPECT_EQ(pickerFieldSize(), QSize(220, 200));
    setScreenSizeFunction(smallScreen);
    {
        VeskColorDialog dlg(nullptr, "compact", false);
        auto* d = dlg.findChild<QColorDialogPrivate*>();
        EXPECT_TRUE(d->compact);
        EXPECT_TRUE(dlg.findChildren<QColorWell*>().isEmpty());
        EXPECT_FALSE(dlg.findChild<QPushButton*>(QStringLiteral("qt_add_btn")));
        EXPECT_TRUE(dlg.findChild<QPushButton*>(QStringLiteral("qt_ok_btn")));
        EXPECT_TRUE(dlg.findChild<QPushButton*>(QStringLiteral("qt_cancel_btn")));
        // Black and white are standard entries, but without wells there is no cell to select, so
        // even they return false.
        EXPECT_FALSE(dlg.selectColor(QColor(0, 0, 0)));
        EXPECT_FALSE(dlg.selectColor(QColor(255, 255, 255)));
        dlg.show();
        EXPECT_EQ(d->cp->size(), QSize(150, 100));
        dlg.setColor(QColor(0, 0, 255));
        EXPECT_EQ(dlg.color(), QColor(0, 0, 255));
    }
    // the normal form on a large or missing screen, still with the small field
    for (ScreenSizeFunction f : {static_cast<ScreenSizeFunction>(nullptr), noScreen}) {
        setScreenSizeFunction(f);
        VeskColorDialog dlg(nullptr, "later", false);
        auto* d = dlg.findChild<QColorDialogPrivate*>();
        EXPECT_FALSE(d->compact);
        EXPECT_EQ(dlg.findChildren<QColorWell*>().size(), 2);
        dlg.show();
        EXPECT_EQ(d->cp->size(), QSize(150, 100));
        // Hue 180 lies halfway along 149 steps, 74.5 cut to 74; the full 220-pixel field gives
        // 109.
        EXPECT_EQ(QColorPicker::pointOf(180, 255), QPoint(74, 0));
    }
    // The screen size function is shared by the process, so it is put back for later tests.
    setScreenSizeFunction(nullptr);
    colourtest::resetCustomColours();
}
