// The colour-map panel as the X server shows it: a 40-colour layer with
// protected, transparent and grey entries and the used marking on.
#include "colormap_test_env.h"

#include "core/IconPath.h"
#include "panels/ColPaletteDlg.h"
#include "screenshot.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace cmaptest;

TEST(Screenshot, ColourMapPanel)
{
    setUpEnvironment();
    QApplication::setStyle(QStringLiteral("Fusion"));

    auto colours = ramp(40);
    colours[5] = qRgb(50, 50, 50);
    colours[6] = qRgb(200, 200, 200);
    auto doc = indexedDoc(colours, 20, 10);
    Layer* l = doc->mainLayer;
    for (int i = 0; i < 20; ++i)
        setPixel(l, i, 0, i);
    l->protectedColors[2] = 1;
    l->transColors[3] = 1;
    l->transColors[6] = 1;
    ColPaletteDlg dlg(nullptr, "ColorPalette", doc.get());
    dlg.layerChangedSlot(l);
    dlg.showUsedColors();
    ASSERT_TRUE(testsupport::showOnScreen(&dlg, 20, 20));

    const QImage screen = testsupport::grabScreen();
    EXPECT_FALSE(testsupport::saveScreenshot(screen, QStringLiteral("colour_map_panel")).isEmpty());
    ColorPaletteImage* g = dlg.colorP;
    auto at = [&](int k, QPoint offset) {
        return screen.pixel(g->innerWidget()->mapToGlobal(g->cellRect(k).topLeft() + offset)) & 0xffffff;
    };
    // the cell fill away from number and mark; the grey lines between cells
    for (int k : {0, 7, 12, 24})
        EXPECT_EQ(at(k, QPoint(g->cellWidth() - 3, g->cellHeight() - 3)), colours[size_t(k)] & 0xffffff) << k;
    EXPECT_EQ(at(1, QPoint(-1, 5)), 0x808080u);
    // marks sit 5 pixels into their cells
    const QImage lock(iconPathForName("lock-16"));
    const QImage checker(iconPathForName("transparency-16"));
    EXPECT_EQ(at(3, QPoint(5, 5)), checker.pixel(0, 0) & 0xffffff);
    EXPECT_EQ(at(3, QPoint(9, 5)), checker.pixel(4, 0) & 0xffffff);
    bool lockShown = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            lockShown |= qAlpha(lock.pixel(x, y)) == 255 && at(2, QPoint(5 + x, 5 + y)) == (lock.pixel(x, y) & 0xffffff) &&
                         (lock.pixel(x, y) & 0xffffff) != (colours[2] & 0xffffff);
    EXPECT_TRUE(lockShown);
    // all five buttons are on for an indexed layer
    for (QPushButton* b : {dlg.btnRefresh, dlg.btnRemove, dlg.btnMerge, dlg.btnPlus, dlg.btnMinus})
        EXPECT_TRUE(b->isEnabled());
}
