/*
 * Exercises a set of small helpers that hardly depend on one another: margin templates, colour
 * geometry, labels, style metrics, and the beep and icon path functions. Colour results are
 * compared with a slow sampling search written here as an independent reference. The configuration
 * and the beep hook are process-wide, so the tests that change them put them back at the end.
 */
#include <climits>
#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ConfigFile.h"
#include "core/IconPath.h"
#include "core/UiHooks.h"
#include "widgets/KanvoxStyle.h"
#include "widgets/SharedWidgets.h"
#include "testsupport.h"

TEST(MarginAndSpacing, ContentsMarginsWinOnWidgetsAndLayouts)
{
    using Layout = MarginAndSpacing<QHBoxLayout, 10, 6, 1, 2, 3, 4>;
    // Of the arguments 10, 6, 1, 2, 3, 4 the last four become the contents margins and 6 the
    // spacing. The leading 10 shows up in neither.
    Layout layout;
    EXPECT_EQ(layout.contentsMargins(), QMargins(1, 2, 3, 4));
    EXPECT_EQ(layout.spacing(), 6);

    struct WithLayout : QWidget {
        // The layout is made in the base constructor, so it already exists when the wrapping
        // template applies margins and spacing to it.
        WithLayout() { new QVBoxLayout(this); }
    };
    MarginAndSpacing<WithLayout, 11, 5, 4, 3, 2, 1> widget;
    EXPECT_EQ(widget.contentsMargins(), QMargins(4, 3, 2, 1));
    EXPECT_EQ(widget.layout()->contentsMargins(), QMargins(4, 3, 2, 1));
    EXPECT_EQ(widget.layout()->spacing(), 5);

    // Constructor arguments pass through: a layout installed on its parent.
    QWidget parent;
    // The parent owns the layout once it is installed, so it is not deleted here.
    auto* onParent = new MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>(&parent);
    EXPECT_EQ(parent.layout(), onParent);
    EXPECT_EQ(onParent->contentsMargins(), QMargins(0, 0, 0, 0));

    VerticalyAlignedWidget column(nullptr, "column");
    auto* label = new QLabel;
    column.addWidget(label);
    EXPECT_EQ(column.objectName(), QStringLiteral("column"));
    // Here layout is a member of the widget, not a call to QWidget::layout().
    EXPECT_EQ(column.layout->indexOf(label), 0);
    EXPECT_EQ(column.layout->spacing(), 0);
}

namespace {

double distance(const double a[3], const double b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The farthest corner by sampling the segment finely.
QRgb bruteContrast(QRgb a, QRgb b)
{
    // Channels are scaled by the usual luma weights before measuring, so a difference in green
    // counts most and one in blue least.
    const double w[3] = {0.2989, 0.587, 0.114};
    const double A[3] = {qRed(a) * w[0], qGreen(a) * w[1], qBlue(a) * w[2]};
    const double B[3] = {qRed(b) * w[0], qGreen(b) * w[1], qBlue(b) * w[2]};
    const QRgb corners[8] = {0xff000000, 0xff0000ff, 0xff00ff00, 0xff00ffff,
                             0xffff0000, 0xffff00ff, 0xffffff00, 0xffffffff};
    QRgb best = 0xff000000;
    double bestD = 0;
    for (QRgb c : corners) {
        const double P[3] = {qRed(c) * w[0], qGreen(c) * w[1], qBlue(c) * w[2]};
        double d = std::numeric_limits<double>::max();
        // Takes 4001 points including both ends. If a and b are equal, all samples fall on the
        // same point and d is the plain distance to it.
        for (int i = 0; i <= 4000; ++i) {
            const double t = i / 4000.0;
            const double Q[3] = {A[0] + t * (B[0] - A[0]), A[1] + t * (B[1] - A[1]), A[2] + t * (B[2] - A[2])};
            d = std::min(d, distance(P, Q));
        }
        // The margin makes ties independent of rounding: the corner listed first stays. From black
        // to white, green and magenta are equally far by symmetry, and green is kept because it
        // comes earlier, so the order of the corners matters.
        if (d > bestD + 1e-6) {
            bestD = d;
            best = c;
        }
    }
    return best;
}

} // namespace

TEST(Colours, ContrastingColor)
{
    // With equal ends the answer for a pure corner colour is the opposite corner: white gives
    // black, yellow gives blue.
    EXPECT_EQ(contrastingColor(0xffffffff, 0xffffffff), 0xff000000u);
    EXPECT_EQ(contrastingColor(0xff000000, 0xff000000), 0xffffffffu);
    EXPECT_EQ(contrastingColor(0xffffff00, 0xffffff00), 0xff0000ffu);
    const QRgb pairs[][2] = {{0xff000000, 0xffffffff}, {0xffff0000, 0xff00ffff}, {0xff808080, 0xff808080},
                             {0xff102030, 0xffe0d0c0}, {0xffff8000, 0xff0080ff}, {0xffc0c0c0, 0xff404040},
                             {0x00ffffff, 0x00ffffff}};
    for (const auto& p : pairs) {
        const QRgb got = contrastingColor(p[0], p[1]);
        EXPECT_EQ(got, bruteContrast(p[0], p[1])) << std::hex << p[0] << " " << p[1];
        // The last pair has alpha 0, yet the result must be opaque; the input alpha is not carried
        // over.
        EXPECT_EQ(qAlpha(got), 255);
    }
}

TEST(Colours, PointSegmentDistance)
{
    // Both ends coincide, a case where projecting onto the segment would divide by a zero length.
    // The distance is that of two points: (3, 4, 0) gives 5.
    const double A[3] = {1, 2, 3}, B[3] = {1, 2, 3};
    const double P[3] = {4, 6, 3};
    EXPECT_DOUBLE_EQ(pointSegmentDistance(P, A, B), 5.0);
    const double C[3] = {0, 0, 0}, D[3] = {10, 0, 0};
    // The first and last points project outside the segment, so the nearest end counts: (-3, 4)
    // and (3, 4) both give 5, where the endless line would give 4. The middle one projects to x =
    // 5 and is 2 away.
    const double before[3] = {-3, 4, 0}, over[3] = {5, 0, 2}, after[3] = {13, 0, 4};
    EXPECT_DOUBLE_EQ(pointSegmentDistance(before, C, D), 5.0);
    EXPECT_DOUBLE_EQ(pointSegmentDistance(over, C, D), 2.0);
    EXPECT_DOUBLE_EQ(pointSegmentDistance(after, C, D), 5.0);
}

TEST(Colours, CornerMarkOnTheButton)
{
    QPushButton button;
    button.resize(45, 45);
    QPalette pal = button.palette();
    pal.setColor(QPalette::Window, Qt::white);
    button.setPalette(pal);
    EXPECT_EQ(widgetBackgroundColor(&button), QColor(Qt::white));
    QImage image(45, 45, QImage::Format_RGB32);
    image.fill(Qt::white);
    struct Marked : QPushButton {
        // Replaces the button's own painting, so nothing but the mark reaches the image.
        void paintEvent(QPaintEvent*) override { paintCornerMark(this, 0, 0, 0); }
    } marked;
    marked.resize(45, 45);
    marked.setPalette(pal);
    // Empty flags leave out the window background and the children, so the white fill of the image
    // stays wherever the mark does not paint.
    marked.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // k = 45 / 4.5 = 10: the triangle (44,35) (44,44) (35,44).
    EXPECT_EQ(image.pixel(43, 43), 0xff000000u);
    // The slanted edge follows x + y = 79. This pixel sums to 80 and is inside, (38,38) sums to 76
    // and is outside, and (30,44) lies left of the triangle.
    EXPECT_EQ(image.pixel(43, 37), 0xff000000u);
    EXPECT_EQ(image.pixel(38, 38), 0xffffffffu);
    EXPECT_EQ(image.pixel(30, 44), 0xffffffffu);
}

TEST(Labels, ClickableLabelAndLayerNameEdit)
{
    ClickableLabel label;
    label.show();
    QSignalSpy clicked(&label, &ClickableLabel::clickedLeft);
    QTest::mouseClick(&label, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);

    // A line edit normally keeps a left press to itself. Counting presses in the parent shows that
    // this one passes it on.
    struct Parent : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } parent;
    auto* edit = new LayerNameEdit(&parent);
    edit->setText(QStringLiteral("Layer 1"));
    parent.show();
    QTest::mousePress(edit, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(edit, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(parent.presses, 1);
}

TEST(Style, SmallIconSize)
{
    testsupport::TempDir dir;
    struct Case {
        const char* config;
        int recentFile;
    };
    // The division is whole-numbered, 64 / 3 = 21, and a divisor of 0 leaves the size at 64
    // undivided.
    const Case cases[] = {{"#BROWSE_ICON_SIZE=64\n#DIVIDE_RECENT_FILES_ICON=3\n", 21},
                          {"#BROWSE_ICON_SIZE=64\n#DIVIDE_RECENT_FILES_ICON=0\n", 64}};
    KanvoxStyle style;
    QWidget recent, plain;
    // This dynamic property is what sets the two widgets apart; without it, or without a widget,
    // the metric stays 22.
    recent.setProperty("recentFileItem", true);
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::writeFile(dir.file(".selvik"), std::string(c.config)));
        // Resets the settings before each file is read, so no value from the previous case carries
        // over.
        setConfigDefaults();
        ASSERT_TRUE(readConfigFile(QString::fromStdString(dir.file(".selvik"))));
        EXPECT_EQ(style.pixelMetric(QStyle::PM_SmallIconSize, nullptr, &recent), c.recentFile) << c.config;
        EXPECT_EQ(style.pixelMetric(QStyle::PM_SmallIconSize, nullptr, &plain), 22);
        EXPECT_EQ(style.pixelMetric(QStyle::PM_SmallIconSize), 22);
    }
    // Metrics other than the small icon size come from the base style, even for a marked widget.
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ButtonMargin, nullptr, &recent),
              style.baseStyle()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &recent));
    setConfigDefaults();
}

TEST(CoreHooks, BeepAndIconPath)
{
    int beeps = 0;
    // The hook refers to a local counter, so the previous hook has to be restored before this
    // function ends.
    BeepHook old = setBeepHook([&] { ++beeps; });
    beep();
    beep();
    EXPECT_EQ(beeps, 2);
    setBeepHook(old);

    // The path is composed even though no such icon exists, so getting one back does not mean the
    // file is there.
    const QString path = iconPathForName("no-such-icon");
    EXPECT_EQ(path, QCoreApplication::applicationDirPath() + QStringLiteral("/common/icons/no-such-icon.png"));
    // A name of PATH_MAX characters leaves no room for the directory and suffix, and the answer is
    // an empty string.
    const std::string longName(PATH_MAX, 'x');
    EXPECT_TRUE(iconPathForName(longName.c_str()).isEmpty());
}
