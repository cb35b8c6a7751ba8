// On an 800 x 340 screen the colour dialog is compact.
#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include "colour_test_env.h"
#include "panels/ColorWells.h"
#include "panels/VeskColorDialog.h"
#include "screenshot.h"
#include "screenshot_checks.h"

using namespace colordialog;

// The dialog picks its form while it is being built, so the small screen must already be in place
// when the constructor runs.
TEST(Screenshot, CompactColourDialog)
{
    colourtest::setUpEnvironment();
    QApplication::setStyle(QStringLiteral("Fusion"));

    VeskColorDialog dlg(nullptr, "colourDlg", false);
    auto* d = dlg.findChild<QColorDialogPrivate*>();
    ASSERT_TRUE(d->compact);
    // The compact form creates no wells at all, so colours are checked through the pickers only.
    EXPECT_TRUE(dlg.findChildren<QColorWell*>().isEmpty());
    const QColor chosen(40, 160, 90);
    dlg.setColor(chosen);
    ASSERT_TRUE(testsupport::showOnScreen(&dlg, 10, 10));

    const QImage screen = testsupport::grabScreen();
    ASSERT_EQ(screen.size(), QSize(800, 340));
    EXPECT_FALSE(testsupport::saveScreenshot(screen, QStringLiteral("colour_dialog_compact")).isEmpty());
    EXPECT_EQ(d->cp->size(), QSize(150, 100));
    EXPECT_LE(dlg.frameGeometry().bottom(), 340);
    colourtest::expectPickers(screen, d, chosen.rgb());
    auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("qt_ok_btn"));
    // mapToGlobal brings both top edges into screen coordinates, so widgets with different parents
    // can be compared.
    EXPECT_GT(ok->mapToGlobal(QPoint(0, 0)).y(), d->cs->mapToGlobal(QPoint(0, 0)).y());

    // This dialog is never shown, so its 150 x 100 minimum must come from construction alone.
    VeskColorDialog later(nullptr, "later", false);
    EXPECT_EQ(later.findChild<QColorDialogPrivate*>()->cp->minimumSize(), QSize(150, 100));
}
