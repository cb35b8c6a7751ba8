// The window hands the colour picked in its colour-map panel to the colour
// remap dialog as a main colour, only while that dialog is open for a layer.
#include "WindowTestUtil.h"

#include "dialogs/ColorRemapDialog.h"
#include "document/KanvoxDoc.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/ColPaletteDlg.h"

#include <gtest/gtest.h>

#include <memory>

using namespace wintest;

TEST(ColourDialogs, PanelColourBecomesARemapRowWhileTheDialogIsOpen)
{
    std::unique_ptr<KanvoxApp, WindowDeleter> w(new KanvoxApp(nullptr, 1));
    w->document()->newDoc(10, 10, 8, 0xffffffff, 16);
    ColorRemapDialog *remap = w->colorRemapDialog();
    ASSERT_NE(remap, nullptr);
    ColPaletteDlg *panel = w->colorMapPanel();
    ASSERT_NE(panel, nullptr);

    emit panel->colorChanged(0xff000000, 5);
    EXPECT_TRUE(remap->remapView()->isEmpty());

    remap->showForCurrentLayer();
    emit panel->colorChanged(0xff000000, 5);
    ASSERT_EQ(remap->remapView()->rows().size(), 1);
    EXPECT_EQ(remap->remapView()->rows().at(0)->mainColor, 5);

    remap->close();
    emit panel->colorChanged(0xff000000, 6);
    EXPECT_EQ(remap->remapView()->rows().size(), 1);
}
