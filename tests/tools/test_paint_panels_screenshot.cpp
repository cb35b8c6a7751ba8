// The brush and fill option panels as the X server shows them; the fill
// panel with the boxes that whole image disables.
#include "widgets/KanvoxStyle.h"
#include "widgets/SpinBoxTrampoline.h"
#include "screenshot.h"
#include "tools/FillTool.h"
#include "tools/BrushToolProp.h"
#include "tools/FillToolProp.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The darkest grey level inside a widget's rectangle on the screen.
int darkest(const QImage &screen, const QWidget *w)
{
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    int d = 255;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            d = std::min(d, qGray(screen.pixel(x, y)));
    return d;
}

} // namespace

TEST(Screenshot, BrushAndFillPanels)
{
    QApplication::setStyle(new KanvoxStyle(QStringLiteral("Fusion")));
    {
        QWidget top;
        auto *layout = new QVBoxLayout(&top);
        auto *brush = new BrushToolProp("brushProp", &top);
        auto *fill = new FillToolProp("fillProp", &top);
        layout->addWidget(brush);
        layout->addWidget(fill);
        PropObject props(fill);
        FillTool tool(nullptr, nullptr, nullptr, PaintingTool, &props); // disables the boxes
        brush->setStampModeChecked(true);
        fill->setTolerance(12);
        fill->wholeImageBox->setChecked(true);
        ASSERT_FALSE(fill->toBorderBox->isEnabled());
        ASSERT_FALSE(fill->eightWayBox->isEnabled());
        top.resize(200, 160);
        ASSERT_TRUE(testsupport::showOnScreen(&top, 20, 20));
        const QImage screen = testsupport::grabScreen();
        EXPECT_FALSE(testsupport::saveScreenshot(screen.copy(QRect(top.mapToGlobal(QPoint(0, 0)), top.size())),
                                                 "brush-fill-panels")
                         .isEmpty());
        // disabled boxes are drawn lighter than the enabled one
        EXPECT_GT(darkest(screen, fill->toBorderBox), darkest(screen, fill->wholeImageBox));
        EXPECT_GT(darkest(screen, fill->eightWayBox), darkest(screen, fill->wholeImageBox));
        EXPECT_LT(darkest(screen, brush->stampCheckBox()), 128); // the checked stamp box
        EXPECT_LT(darkest(screen, fill->toleranceBox), 128);
    }
}
