// The colour dialog in its normal form, as the X server shows it.
#include <QApplication>

#include <gtest/gtest.h>

#include "colour_test_env.h"
#include "panels/ColorWells.h"
#include "panels/VeskColorDialog.h"
#include "screenshot.h"
#include "screenshot_checks.h"

using namespace colordialog;

TEST(Screenshot, NormalColourDialog)
{
    colourtest::setUpEnvironment();
    QApplication::setStyle(QStringLiteral("Fusion"));

    colourtest::resetCustomColours();
    // Set before the dialog is built. Custom colours are stored by column with two rows, so entry
    // 2 = 0 + 2 * 1 appears at row 0, column 1, and entry 3 below it stays white after the reset.
    customColors()[2] = qRgb(200, 30, 90);
    VeskColorDialog dlg(nullptr, "colourDlg", false);
    auto* d = dlg.findChild<QColorDialogPrivate*>();
    ASSERT_FALSE(d->compact);
    const QColor chosen(0, 0, 127);
    dlg.setColor(chosen);
    // True means the colour was found among the cells. The outline is later looked for at row 1,
    // column 0, which is entry 1 of the standard table.
    ASSERT_TRUE(dlg.selectColor(chosen));
    ASSERT_TRUE(testsupport::showOnScreen(&dlg, 20, 20));

    const QImage screen = testsupport::grabScreen();
    ASSERT_EQ(screen.size(), QSize(1024, 768));
    EXPECT_FALSE(testsupport::saveScreenshot(screen, QStringLiteral("colour_dialog_normal")).isEmpty());

    auto cellPixel = [&](QColorWell* well, int row, int column) {
        // Samples the middle of a 28 x 24 cell in screen coordinates; the mask drops the alpha
        // byte before comparing.
        return screen.pixel(well->viewport()->mapToGlobal(QPoint(column * 28 + 14, row * 24 + 12))) & 0xffffff;
    };
    // The standard table also runs down the columns, six rows each: row 2, column 3 shows entry 2
    // + 6 * 3 = 20.
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 8; ++column)
            EXPECT_EQ(cellPixel(d->standard, row, column), standardColors()[row + 6 * column] & 0xffffff);
    EXPECT_EQ(cellPixel(d->custom, 0, 1), qRgb(200, 30, 90) & 0xffffff);
    EXPECT_EQ(cellPixel(d->custom, 1, 1), 0xffffffu);
    // the chosen standard cell is outlined
    EXPECT_EQ(screen.pixel(d->standard->viewport()->mapToGlobal(QPoint(2, 24 + 12))) & 0xffffff, 0u);
    EXPECT_EQ(d->cp->size(), QSize(220, 200));
    colourtest::expectPickers(screen, d, chosen.rgb());
}
