// The rectangle, straight-line and measure panels as the X server shows
// them, with a left-to-right and a right-to-left message file.
#include "core/MessageCatalog.h"
#include "widgets/KanvoxStyle.h"
#include "screenshot.h"
#include "testsupport.h"
#include "tools/MeasureToolProp.h"
#include "tools/RectTool.h"
#include "tools/StraightLineTool.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// The apply icon's green among the button's pixels.
bool showsGreen(const QImage &screen, QWidget *w)
{
    // The screenshot covers the whole screen, so the widget's own origin is first turned into
    // screen coordinates. The same mapping is used in shotOf, and both need the window to be
    // showing when the screen is grabbed.
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c(screen.pixel(x, y));
            // A loose colour range rather than one exact value, so shaded or blended icon pixels
            // still count. Grey cannot pass: green above 110 with blue below 60 rules out equal
            // channels.
            if (c.green() > 110 && c.red() < 120 && c.blue() < 60)
                return true;
        }
    return false;
}

// Cuts one widget out of the screen image, so the result holds what was really displayed there,
// not a separate rendering of the widget.
QImage shotOf(const QImage &screen, QWidget *w)
{
    return screen.copy(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
}

// What one run leaves behind for comparison after its window is gone: pictures and texts of two
// labels that depend on the reading direction.
struct Shot {
    QImage rectLabel, measureX;
    QString rectLabelText, measureXText;
};

// The catalogue is replaced before the panels are built, so that their labels are made under the
// given messages.
Shot showPanels(const std::string &messages, const char *name)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("test.msg"), messages);
    MessageCatalog::clear();
    EXPECT_TRUE(MessageCatalog::loadFile(QString::fromStdString(dir.file("test.msg"))));

    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *rect = new RectProp(&window, "RectToolProp");
    auto *line = new StraightLineProp(&window, "StraightLineProp");
    auto *measure = new MeasureToolProp(nullptr, nullptr, &window, "measureProp");
    row->addWidget(rect);
    row->addWidget(line);
    row->addWidget(measure);
    rect->x1Box->setValue(11);
    rect->x2Box->setValue(21);
    // From (1,1) to (11,11) is 10 by 10, so the length is the root of 200, about 14.14, and the
    // box is expected to show 14.
    line->x1Box->setValue(1);
    line->y1Box->setValue(1);
    line->x2Box->setValue(11);
    line->y2Box->setValue(11);
    measure->showMeasurement(100, 0, 100000, 100000);
    Shot s;
    EXPECT_TRUE(testsupport::showOnScreen(&window, 10, 10));
    const QImage screen = testsupport::grabScreen();
    EXPECT_FALSE(testsupport::saveScreenshot(shotOf(screen, &window), name).isEmpty());

    EXPECT_TRUE(showsGreen(screen, rect->applyButton)) << name;
    EXPECT_TRUE(showsGreen(screen, line->applyButton)) << name;
    EXPECT_EQ(shotOf(screen, measure->tiltRightButton).size(), measure->tiltRightButton->size());
    EXPECT_EQ(measure->lengthLabel->text(), QStringLiteral("101"));
    EXPECT_EQ(line->lengthBox->value(), 14);
    EXPECT_EQ(rect->widthBox->value(), 10);
    QLabel *x1 = nullptr;
    // Matching on the bare X1 finds the label in both directions, as "X1:" or as ":X1".
    for (QLabel *l : rect->findChildren<QLabel *>())
        if (l->text().contains(QLatin1String("X1")))
            x1 = l;
    EXPECT_NE(x1, nullptr);
    // ASSERT_NE cannot be used in a function that returns a value, so a missing label is recorded
    // above and guarded against here.
    if (x1) {
        s.rectLabel = shotOf(screen, x1);
        s.rectLabelText = x1->text();
    }
    s.measureX = shotOf(screen, measure->xLabel);
    s.measureXText = measure->xLabel->text();
    // a read-out shows dark text on the panel
    const QImage value = shotOf(screen, measure->cmLabel);
    bool dark = false;
    for (int y = 0; y < value.height(); ++y)
        for (int x = 0; x < value.width(); ++x)
            dark |= qGray(value.pixel(x, y)) < 80;
    EXPECT_TRUE(dark) << name;
    return s;
}

} // namespace

TEST(Screenshot, ShapePanels)
{
    QApplication::setStyle(new KanvoxStyle(QStringLiteral("Fusion")));
    // Each message is a line with # and its number followed by a line of text. Message 0, put in
    // front below, selects the direction: 0 for left to right, 1 for right to left.
    const std::string texts = "#22\nHeight\n#23\nWidth\n#46\nHorizontal\n#47\nVertical\n#50\nAngle\n"
                              "#642\nLength\n#713\nPixels\n#781\nFrom centre\n#788\nN:\n";
    const Shot ltr = showPanels("#0\n0\n" + texts, "shape_panels");
    const Shot rtl = showPanels("#0\n1\n" + texts, "shape_panels_rtl");
    EXPECT_EQ(ltr.rectLabelText, QStringLiteral("X1:"));
    EXPECT_EQ(rtl.rectLabelText, QStringLiteral(":X1"));
    EXPECT_EQ(ltr.measureXText, QStringLiteral("X:"));
    EXPECT_EQ(rtl.measureXText, QStringLiteral(":X"));
    EXPECT_NE(ltr.rectLabel, rtl.rectLabel) << "the label reads differently on screen";
    EXPECT_NE(ltr.measureX, rtl.measureX);
    // The catalogue is shared by the whole process, so it is emptied for the tests that follow.
    MessageCatalog::clear();
}
