// The wand panel with the selection panel, the clean-up panel and the
// spray and stitch forms as the X server shows them.
#include "widgets/KanvoxStyle.h"
#include "screenshot.h"
#include "tools/CleanupTool.h"
#include "tools/MagicWandTool.h"
#include "tools/SprayStitchForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Pixels of the widget on the screen that differ from the window colour.
int inkIn(const QImage &screen, QWidget *w, QColor background)
{
    // Maps the widget to global coordinates and uses them directly as pixel positions in the grab,
    // so the grab has to start at the global origin with one image pixel per widget unit.
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    int n = 0;
    // QRect's bottom and right are the last row and column inside, hence the inclusive
    // comparisons.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += QColor(screen.pixel(x, y)) != background;
    return n;
}

// Counts pixels with a lightness below 100 on Qt's scale of 0 to 255. Dark label text counts too,
// so a mark is best judged against a similar widget without one.
int darkIn(const QImage &screen, QWidget *w)
{
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += QColor(screen.pixel(x, y)).lightness() < 100;
    return n;
}

} // namespace

TEST(Screenshot, EditToolPanels)
{
    // Set before any widget is made, so that all are built and measured in this style;
    // QApplication takes ownership of it.
    QApplication::setStyle(new KanvoxStyle(QStringLiteral("Fusion")));
    {
        // The layouts reparent the panels to this stack window, which deletes them at the end of
        // the block. The two form structs merely hold pointers to controls inside their widgets.
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *wandColumn = new QVBoxLayout;
        auto *selectProp = new QLabel(QStringLiteral("selection options"));
        auto *wand = new MagicToolProp(nullptr, "magicWandProp", selectProp);
        wandColumn->addWidget(selectProp);
        wandColumn->addWidget(wand);
        row->addLayout(wandColumn);
        auto *cleanup = new CleanupProp(nullptr, "cleanupProp");
        cleanup->cbBorder->setChecked(true);
        row->addWidget(cleanup);
        auto *spray = new QWidget;
        SprayPropWidgetUI sprayUi;
        sprayUi.setupUi(spray);
        sprayUi.cbFromCenter->setChecked(true);
        row->addWidget(spray);
        auto *stitch = new QWidget;
        StitchPropWidgetUI stitchUi;
        stitchUi.setupUi(stitch);
        // Checked for the comparison below, where rbUp serves as the unchecked partner.
        stitchUi.rbUpDown2->setChecked(true);
        row->addWidget(stitch);
        wand->showWidget();
        ASSERT_TRUE(testsupport::showOnScreen(&window, 20, 20));
        const QImage screen = testsupport::grabScreen();
        const QRect all(window.mapToGlobal(QPoint(0, 0)), window.size());
        EXPECT_FALSE(testsupport::saveScreenshot(screen.copy(all), "edit_tool_panels").isEmpty());

        const QColor bg = window.palette().color(QPalette::Window);
        // every panel drew its controls
        for (QWidget *w : {static_cast<QWidget *>(wand), static_cast<QWidget *>(selectProp),
                           static_cast<QWidget *>(cleanup), spray, stitch})
            EXPECT_GT(inkIn(screen, w, bg), 50) << w->objectName().toStdString();
        // a checked box or button shows its dark mark, an unchecked one none
        EXPECT_GT(darkIn(screen, cleanup->cbBorder), darkIn(screen, cleanup->cbSmooth) + 5);
        EXPECT_GT(darkIn(screen, stitchUi.rbUpDown2), darkIn(screen, stitchUi.rbUp) + 5);
        // This box has no unchecked partner in the comparison, so it is held to a fixed count.
        EXPECT_GT(darkIn(screen, sprayUi.cbFromCenter), 5);
    }
}
