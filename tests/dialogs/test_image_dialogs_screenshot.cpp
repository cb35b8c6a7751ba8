// The new-image, colour count, colour reduction and colour remap dialogs as
// the X server shows them: texts where the controls are, disabled choices
// greyed, the remap rows in their colours, the palettes with the colours
// they offer.
#include "dialogs/ColNumDlg.h"
#include "dialogs/ColorRemapDialog.h"
#include "dialogs/NewFileDlg.h"
#include "dialogs/ReduceColorDlg.h"

#include "ImageDialogFixture.h"
#include "browser/IconViewDlg.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "panels/ColorPalette.h"
#include "panels/PenBrushUtil.h"
#include "widgets/SpinBoxTrampoline.h"
#include "screenshot.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTest>

using testsupport::countDark;
using testsupport::countNear;
using testsupport::onScreen;

namespace {

QRect screenRect(const QWidget *w)
{
    return onScreen(w, w->rect());
}

void expectText(const QImage &screen, const QWidget *w, int atLeast = 8)
{
    ASSERT_TRUE(screen.rect().contains(screenRect(w))) << w->objectName().toStdString();
    EXPECT_GE(countDark(screen, screenRect(w)), atLeast) << w->objectName().toStdString();
}

} // namespace

TEST(Screenshot, NewImageColourCountAndRemapDialogs)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    dialogtest::loadImageDialogMessages();

    KanvoxDoc doc;
    Layer *layer = dialogtest::makeIndexedLayer(doc, 40, 30, 200, 37);

    // New image: first run's choices, the transparent fill greyed.
    {
        PenBrushUtil colours(nullptr, nullptr, "colorPos", &doc);
        NewFileDlg d(nullptr, "new file dlg", false, &doc, &colours);
        ASSERT_TRUE(testsupport::showOnScreen(&d, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, QStringLiteral("new_image_dialog"));
        for (QWidget *w : std::initializer_list<QWidget *>{d.widthLabel, d.hightLabel, d.wid, d.hei, d.rbColorPalette,
                                                           d.rbTrueColor1, d.rbRGBA, d.rbFg, d.rbBg, d.rbWhite,
                                                           d.OkBtn, d.CancelBtn})
            expectText(screen, w);
        // Greyed text: no dark pixels, but not empty either.
        const QRect transparent = screenRect(d.rbTransparent);
        EXPECT_EQ(countDark(screen, transparent), 0);
        const QColor disabled = d.rbTransparent->palette().color(QPalette::Disabled, QPalette::WindowText);
        EXPECT_GT(countNear(screen, transparent, disabled.rgb(), 40), 4);
        // The group boxes stand one below the other.
        EXPECT_LT(d.gbSize->geometry().bottom(), d.gbColorDepth->geometry().top());
        EXPECT_LT(d.gbColorDepth->geometry().bottom(), d.gbFillType->geometry().top());
    }

    // Colour count on an indexed layer: counts shown, noise and dither not.
    {
        ColNumDlg d(nullptr, "color num dialog", &doc);
        d.showForCurrentLayer();
        ASSERT_TRUE(testsupport::showOnScreen(&d, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, QStringLiteral("color_count_dialog"));
        for (QWidget *w : std::initializer_list<QWidget *>{d.lbMaxUsedCol, d.sbMaxVal, d.lbUsedCol, d.lbNum, d.btnOk,
                                                           d.btnPreview, d.btnCancel})
            expectText(screen, w);
        EXPECT_FALSE(d.sbNoise->isVisible());
        EXPECT_FALSE(d.cbDither->isVisible());
        // Nothing drawn between the used-colour row and the buttons.
        const int below = d.lbNum->mapTo(&d, QPoint(0, d.lbNum->height())).y() + 8;
        const int above = d.btnOk->mapTo(&d, QPoint(0, 0)).y() - 8;
        if (above > below) {
            const QRect gap = onScreen(&d, QRect(10, below, d.width() - 20, above - below));
            EXPECT_EQ(countDark(screen, gap), 0);
        }
        d.close();
    }

    // Colour reduction with a loaded palette of three colours.
    {
        testsupport::TempDir dir;
        const QRgb loaded[] = {qRgb(230, 20, 20), qRgb(20, 200, 20), qRgb(20, 20, 230)};
        QImage paletteFile(3, 1, QImage::Format_Indexed8);
        paletteFile.setColorTable({loaded[0], loaded[1], loaded[2]});
        for (int x = 0; x < 3; ++x)
            paletteFile.setPixel(x, 0, uint(x));
        const QString path = QString::fromStdString(dir.file("palette.png"));
        ASSERT_TRUE(paletteFile.save(path, "PNG"));

        IconViewDlg browser(nullptr, nullptr, "iconViewDialog", &doc);
        ReduceColorDlg d(nullptr, nullptr, "reduce color dialog", &doc, &browser);
        d.showForCurrentLayer();
        d.loadPalette(path);
        ASSERT_TRUE(testsupport::showOnScreen(&d, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, QStringLiteral("reduce_color_dialog"));
        for (QWidget *w : std::initializer_list<QWidget *>{d.rbColor, d.rbBW, d.btnLoad, d.btnBrowse, d.btnOk,
                                                           d.btnPreview, d.btnCancel})
            expectText(screen, w);
        EXPECT_FALSE(d.sldBW->isVisible());
        EXPECT_FALSE(d.gbDither->isVisible());

        // The palette shows the loaded colours and none of the layer's.
        const QRect palette = screenRect(d.colorPalette()->viewport());
        for (QRgb c : loaded)
            EXPECT_GT(countNear(screen, palette, c, 2), 100) << std::hex << c;
        for (int i : {0, 3, 5, 10})
            EXPECT_EQ(countNear(screen, palette, layer->imageBuf.color(i), 1), 0) << i;
        // The clear button carries its icon.
        const QRect clear = screenRect(d.btnClear);
        const QRect centre(clear.center() - QPoint(8, 8), QSize(16, 16));
        const QRgb face = screen.pixel(clear.left() + 3, clear.center().y());
        EXPECT_GT(16 * 16 - countNear(screen, centre, face, 30), 20);
        d.close();
    }

    // Remap with two rows: 5 <- 7, 9 and 1 <- 2.
    {
        ColorRemapDialog d(nullptr, "color remap dialog", &doc);
        d.showForCurrentLayer();
        d.insertMainColor(5);
        d.insertNodeColor(0, 7);
        d.insertNodeColor(0, 9);
        d.insertMainColor(1);
        d.insertNodeColor(0, 2);
        ASSERT_TRUE(testsupport::showOnScreen(&d, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, QStringLiteral("color_remap_dialog"));

        QWidget *rows = d.remapView()->innerWidget();
        const auto colour = [&](int i) { return layer->imageBuf.color(i); };
        const int cell = ShowColorRemap::cellSize;
        struct Cell {
            int x, y, index;
        };
        // Main cells (inside their shading) and node cells.
        for (const Cell &c : {Cell{3, 3, 5}, Cell{3, 35, 1}, Cell{60, 0, 7}, Cell{90, 0, 9}, Cell{60, 32, 2}}) {
            const int inset = c.x == 3 ? cell - 6 : cell;
            const QRect r = onScreen(rows, QRect(c.x, c.y, inset, inset));
            ASSERT_TRUE(screen.rect().contains(r));
            EXPECT_GT(countNear(screen, r, colour(c.index), 2), inset * inset / 2) << c.index;
        }
        // No second node in the second row.
        const QRgb window = rows->palette().color(QPalette::Window).rgb();
        EXPECT_EQ(countNear(screen, onScreen(rows, QRect(90, 32, cell, cell)), window, 2), cell * cell);
        // The arrows: something other than the background.
        for (int y : {0, 32})
            EXPECT_GT(cell * cell - countNear(screen, onScreen(rows, QRect(30, y, 22, 22)), window, 2), 10);

        // The palette shows the colours in use except 7, 9 and 2.
        const QRect palette = screenRect(d.colorPalette()->viewport());
        for (int i : {7, 9, 2})
            EXPECT_EQ(countNear(screen, palette, colour(i), 1), 0) << i;
        for (int i : {0, 3, 5, 10})
            EXPECT_GT(countNear(screen, palette, colour(i), 1), 100) << i;
        expectText(screen, d.btnOk);
        d.close();
    }
}
