// File Print and the window's image utility.
#include "WindowTestUtil.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "files/ui/PrintDialog.h"
#include "image/LayerFilter.h"
#include "mainwindow/KanvoxApp.h"

#include <gtest/gtest.h>

#include <memory>

using namespace wintest;

namespace {

TEST(WindowPrint, FilePrintShowsThePreparedPrintDialog)
{
    loadTestMessages();
    std::unique_ptr<KanvoxApp, WindowDeleter> w(new KanvoxApp(nullptr, 1));
    settle();

    // The layers' filter host: made once, never null afterwards.
    void *ops = w->imageOps();
    ASSERT_NE(ops, nullptr);
    EXPECT_EQ(w->imageOps(), ops);
    int tx = 0, ty = 0;
    EXPECT_FALSE(static_cast<LayerFilterHost *>(ops)->currentLayerTileCounts(tx, ty));  // no image yet
    w->document()->newDoc(64, 48, 8, 0xffffffff, 4);
    ASSERT_TRUE(w->document()->currentLayer());
    EXPECT_TRUE(static_cast<LayerFilterHost *>(ops)->currentLayerTileCounts(tx, ty));
    EXPECT_EQ(tx, w->document()->currentLayer()->tilex);

    // The dialog is built when File Print first needs it.
    EXPECT_EQ(w->findChild<PrintDialog *>("PrintDialog"), nullptr);
    w->slotFilePrint();
    auto *dialog = w->findChild<PrintDialog *>("PrintDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->sbNumPrints->setValue(4);
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    // Each File Print prepares the dialog again.
    w->slotFilePrint();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->numPrints(), 1);
    dialog->close();
}

}  // namespace
