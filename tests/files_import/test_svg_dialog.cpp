// The drawing size dialog: width and height linked in single precision
// by the drawing's aspect ratio, and taken anew on relinking.
#include "files/ui/ImportSVGDialog.h"

#include "dialog_test_util.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>

#include <string>
#include <vector>

namespace {

// Finds the widgets by object name. The dialog owns them, so the form is valid only as long as the
// dialog; a wrong name gives a null pointer.
struct SvgForm {
    explicit SvgForm(ImportSVGDialog &d)
        : width(d.findChild<QSpinBox *>(QStringLiteral("spinBoxWidth"))),
          height(d.findChild<QSpinBox *>(QStringLiteral("spinBoxHeight"))),
          unlink(d.findChild<QPushButton *>(QStringLiteral("pushButtonUnlink"))),
          ok(d.findChild<QPushButton *>(QStringLiteral("pushButtonOK"))),
          image(d.findChild<QLabel *>(QStringLiteral("labelImage")))
    {
    }
    QSpinBox *width, *height;
    QPushButton *unlink, *ok;
    QLabel *image;
};

// Filled as the import fills it.
void fill(ImportSVGDialog &d, int w, int h)
{
    QPixmap preview(200, 200);
    preview.fill(Qt::green);
    d.setImageWidth(w);
    d.setImageHeight(h);
    d.setImage(preview, w, h);
    d.setFileName(QStringLiteral("motif.svg"));
}

// Each step changes one widget, then both fields are checked, so a linked change that bounced back
// would show: height 1000 gives width 1333, and 1333 * 0.75 would turn the height into 999.
TEST(SvgDialog, LinkedDimensionsFollowTheAspectRatio)
{
    importtest::loadMessages();
    // 'w' / 'h' a typed dimension, 'l' the link button checked (1) or not
    struct Step {
        // For 'l' the value 1 checks the button, which breaks the link; 0 restores it and takes a
        // changed ratio from the fields.
        char what;
        int value;
        int width, height; // shown afterwards
    };
    struct Case {
        int w, h;
        std::vector<Step> steps;
    };
    // The ratio is height / width and results are cut, not rounded: 1234 * 0.75 = 925.5 gives 925.
    // A 0x0 or 0x600 drawing counts as square. With 800x0 the ratio is 0, so a typed width gives
    // height 0 and a typed height leaves the width alone, until relinking at 100 by 50 takes 0.5.
    const Case cases[] = {
        {800, 600, {{'w', 1000, 1000, 750}, {'h', 1000, 1333, 1000}, {'w', 1234, 1234, 925}}},
        {300, 100, {{'w', 1000, 1000, 333}, {'h', 100, 300, 100}}},
        // unlinked each changes alone; relinking takes 300 / 800
        {800, 600, {{'l', 1, 800, 600}, {'h', 300, 800, 300}, {'w', 900, 900, 300}, {'w', 800, 800, 300},
                    {'l', 0, 800, 300}, {'w', 400, 400, 150}}},
        // relinking without a change keeps 0.75
        {800, 600, {{'w', 400, 400, 300}, {'l', 1, 400, 300}, {'l', 0, 400, 300}, {'w', 1000, 1000, 750}}},
        // no threshold: small values pass on too
        {800, 600, {{'w', 1, 1, 0}, {'h', 3, 4, 3}}},
        // a linked dimension beyond the range stops at the range
        {10, 20000, {{'w', 200, 200, 262140}}},
        // drawings without a usable size
        {0, 0, {{'w', 100, 100, 100}, {'h', 50, 50, 50}}},
        {0, 600, {{'w', 100, 100, 100}}},
        {800, 0, {{'w', 100, 100, 0}, {'h', 50, 100, 50}, {'l', 1, 100, 50}, {'l', 0, 100, 50}, {'w', 200, 200, 100}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ImportSVGDialog d;
        SvgForm f(d);
        fill(d, c.w, c.h);
        // Filling must leave both sizes as given, without one field driving the other.
        EXPECT_EQ(f.width->value(), c.w);
        EXPECT_EQ(f.height->value(), c.h);
        for (const Step &s : c.steps) {
            SCOPED_TRACE(std::string(1, s.what) + std::to_string(s.value));
            if (s.what == 'w')
                f.width->setValue(s.value);
            else if (s.what == 'h')
                f.height->setValue(s.value);
            else
                f.unlink->setChecked(s.value != 0);
            EXPECT_EQ(f.width->value(), s.width);
            EXPECT_EQ(f.height->value(), s.height);
        }
        // The click works although the dialog is never shown. The getters must then give what the
        // fields hold, even where the link or the range has altered it.
        f.ok->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.imageWidth(), f.width->value());
        EXPECT_EQ(d.imageHeight(), f.height->value());
    }
}

TEST(SvgDialog, Form)
{
    importtest::loadMessages();
    ImportSVGDialog d;
    SvgForm f(d);
    fill(d, 800, 600);
    EXPECT_EQ(d.objectName(), "ImportSVGDialog");
    EXPECT_EQ(d.windowTitle(), "M831");
    EXPECT_EQ(d.windowModality(), Qt::WindowModal);
    EXPECT_EQ(d.maximumSize(), QSize(1000, 500));
    // This is also where a linked height of 200 * 2000 = 400000 stops in the test above.
    EXPECT_EQ(f.width->maximum(), 262140);
    EXPECT_EQ(f.height->maximum(), 262140);
    EXPECT_TRUE(f.unlink->isCheckable() && f.unlink->isFlat() && !f.unlink->isChecked());
    EXPECT_FALSE(f.unlink->icon().pixmap(22, QIcon::Normal, QIcon::On).isNull());
    EXPECT_TRUE(f.ok->isDefault());
    EXPECT_FALSE(f.ok->autoDefault());
    EXPECT_EQ(f.image->pixmap(Qt::ReturnByValue).size(), QSize(200, 200));
    EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("importFilename"))->text(), "motif.svg");
    // The texts from loadMessages() start with M, so this tells that each label was filled from
    // the catalogue.
    for (const char *name : {"label", "label_2", "label_3", "label_5"})
        EXPECT_TRUE(d.findChild<QLabel *>(QString::fromLatin1(name))->text().startsWith('M')) << name;
}

} // namespace
