// The text entry dialog above a row of icon selectors, as the X server
// shows them.
#include <QApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QToolButton>

#include <gtest/gtest.h>

#include "core/MessageCatalog.h"
#include "widgets/EnterTextDialog.h"
#include "widgets/KanvoxIconCombobox.h"
#include "widgets/KanvoxStyle.h"
#include "widgets/SharedWidgets.h"
#include "screenshot.h"
#include "testsupport.h"

namespace {

using testsupport::countNear;

// Loads an icon from the tree named by an environment variable. A file that cannot be read gives a
// null pixmap and hence an icon without sizes, which the test checks before using it.
QIcon iconFile(const char* name)
{
    return QIcon(QPixmap(qEnvironmentVariable("DESSINOVA_BINARY_DIR") +
                         QStringLiteral("/bin/common/icons/%1.png").arg(QLatin1String(name))));
}

int countDark(const QImage& image, const QRect& r)
{
    return testsupport::countDark(image, r, 100);
}

} // namespace

TEST(Screenshot, TextEntryDialogAndIconSelectors)
{
    // QApplication takes ownership of the style. It is set before the widgets exist, so they are
    // laid out and painted with it from the start.
    QApplication::setStyle(new KanvoxStyle(QStringLiteral("Fusion")));

    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("kanvox.eng.msg"), std::string("#3\nOK\n#5\nCancel\n")));
    // Loaded ahead of the dialog's construction, so that the button texts are available when it is
    // built.
    ASSERT_TRUE(MessageCatalog::loadFile(QString::fromStdString(dir.file("kanvox.eng.msg"))));

    // Non-modal, so the test keeps control after showing it and can put a second window on the
    // screen.
    EnterTextDialog dialog(nullptr, "enterTextDlg", false);
    dialog.setWindowTitle(QStringLiteral("Rename"));
    dialog.lbInfo->setText(QStringLiteral("New name of the design"));
    dialog.lbText->setText(QStringLiteral("Name:"));
    dialog.leText->setText(QStringLiteral("paisley-07"));
    ASSERT_TRUE(testsupport::showOnScreen(&dialog, 20, 20));

    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    // The null fills up the sets of two, and the loop below stops at it. This gives selectors with
    // two entries as well as one with three, which has a menu.
    const char* const sets[][3] = {{"go-previous", "go-next", nullptr},
                                   {"go-up", "go-down", "list-add"},
                                   {"list-add", "list-remove", nullptr}};
    std::vector<KanvoxIconCombobox*> boxes;
    for (const auto& set : sets) {
        // The row is the parent and deletes the boxes; the vector merely remembers them for the
        // checks.
        auto* box = new KanvoxIconCombobox(&row);
        for (int i = 0; i < 3 && set[i]; ++i) {
            const QIcon icon = iconFile(set[i]);
            ASSERT_FALSE(icon.availableSizes().isEmpty()) << set[i];
            box->addItem(icon, QString::fromLatin1(set[i]), i);
        }
        layout->addWidget(box);
        boxes.push_back(box);
    }
    layout->addStretch();
    // The row starts 20 pixels below the dialog's height so that it does not cover it; the checks
    // below read pixels by screen position.
    ASSERT_TRUE(testsupport::showOnScreen(&row, 20, 20 + dialog.height() + 20));

    // One grab, taken after both windows are up, serves all the checks below.
    const QImage screen = testsupport::grabScreen();
    ASSERT_EQ(screen.size(), QSize(1024, 768));
    EXPECT_FALSE(testsupport::saveScreenshot(screen, QStringLiteral("enter_text_dialog")).isEmpty());

    // Turns a widget's area into screen coordinates, which are also the pixel coordinates in the
    // grabbed image.
    auto onScreen = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    // Text in the information line, the label, the line edit and the buttons.
    for (QWidget* w : std::initializer_list<QWidget*>{dialog.lbInfo, dialog.lbText, dialog.leText, dialog.btnOK,
                                                      dialog.btnCancel})
        EXPECT_GT(countDark(screen, onScreen(w)), 20) << w->objectName().toStdString();
    // Buttons at the right end of the bottom row, OK first.
    EXPECT_LT(onScreen(dialog.btnOK).left(), onScreen(dialog.btnCancel).left());
    // Comparing the top of one with the bottom of the other demands that the button lies wholly
    // below the line edit, not just lower.
    EXPECT_GT(onScreen(dialog.btnOK).top(), onScreen(dialog.leText).bottom());

    for (KanvoxIconCombobox* box : boxes) {
        auto* button = box->findChild<QToolButton*>();
        const QRect r = onScreen(button);
        EXPECT_LE(r.width(), 26);
        EXPECT_LE(r.height(), 26);
        // The icon's blue fill, and the corner mark in the lower right.
        EXPECT_GT(countNear(screen, r, qRgb(0x34, 0x65, 0xa4), 8), 20);
        const QRgb background = button->palette().color(QPalette::Window).rgb();
        // Passing the background twice shrinks the colour segment to a point, so the result is the
        // cube corner farthest from the background.
        const QRgb mark = contrastingColor(background, background);
        // QRect::right() and bottom() are the last pixels inside, so this samples one pixel in
        // from the corner. The mask drops alpha and compares the colour channels alone.
        EXPECT_EQ(screen.pixel(r.right() - 1, r.bottom() - 1) & 0xffffff, mark & 0xffffff);
    }
    MessageCatalog::clear();
}
