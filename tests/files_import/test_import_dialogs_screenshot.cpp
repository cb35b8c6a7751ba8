// The page and drawing size dialogs as the X server shows them: the page
// previews in the list, the size rows with their texts and the link
// button, the drawing's preview beside its size.
#include "files/ui/ImportPDFDialog.h"
#include "files/ui/ImportSVGDialog.h"

#include "dialog_test_util.h"
#include "screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>

#include <initializer_list>

using testsupport::countDark;
using testsupport::countNear;
using testsupport::onScreen;

namespace {

// Text or outlines inside the widget.
void expectText(const QImage &screen, const QWidget *w)
{
    const QRect r = onScreen(w);
    ASSERT_TRUE(screen.rect().contains(r)) << w->objectName().toStdString();
    EXPECT_GE(countDark(screen, r), 8) << w->objectName().toStdString();
}

template <class T> T *child(QWidget &d, const char *name)
{
    T *w = d.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

} // namespace

TEST(Screenshot, PageAndDrawingSizeDialogs)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    importtest::loadMessages();

    // Two pages: a red A4 and a blue Letter page.
    {
        QImage red(595, 842, QImage::Format_RGB32), blue(612, 792, QImage::Format_RGB32);
        red.fill(Qt::red);
        blue.fill(Qt::blue);
        ImportPDFDialog d;
        d.setXResolution(72);
        d.setYResolution(72);
        d.setPageSizes({red.size(), blue.size()});
        d.setFileName(QStringLiteral("two pages.pdf"));
        d.setPagePreviews({red, blue});
        ASSERT_TRUE(testsupport::showOnScreen(&d, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, QStringLiteral("import_pdf_dialog"));

        auto *list = child<QListWidget>(d, "listWidgetPages");
        const QRect listRect = onScreen(list->viewport());
        // each icon is about 66 x 94 pixels; page 1, selected, is shown
        // tinted by the selection colour but still red
        EXPECT_GT(countNear(screen, listRect, qRgb(0, 0, 255), 40), 2000);
        int reddish = 0;
        for (int y = listRect.top(); y <= listRect.bottom(); ++y)
            for (int x = listRect.left(); x <= listRect.right(); ++x) {
                const QColor c(screen.pixel(x, y));
                reddish += c.red() > c.green() + 80 && c.red() > c.blue() + 80;
            }
        EXPECT_GT(reddish, 2000);
        // the red page lies left of the blue one
        const QRect first = onScreen(list->viewport(), list->visualItemRect(list->item(0)));
        const QRect second = onScreen(list->viewport(), list->visualItemRect(list->item(1)));
        EXPECT_LT(first.right(), second.left());
        EXPECT_EQ(countNear(screen, first, qRgb(0, 0, 255), 40), 0);
        for (const char *n : {"importFilename", "labelXResolution", "labelYResolution", "labelTextWidth",
                              "labelTextHeight", "labelWidthCm", "labelHeightCm", "labelTextCm", "pushButtonSelectAll",
                              "pushButtonOK", "pushButtonCancel", "spinBoxWidth", "doubleSpinBoxXResolution"})
            expectText(screen, child<QWidget>(d, n));
        // the link icon: drawn, not the button's plain background
        auto *unlink = child<QPushButton>(d, "pushButtonUnlink");
        const QRect link = onScreen(unlink);
        const QRgb plain = unlink->palette().color(QPalette::Button).rgb();
        EXPECT_GT(link.width() * link.height() - countNear(screen, link, plain, 12), 20);
        d.close();
    }

    // An 800 x 600 drawing with its green preview.
    {
        QPixmap preview(200, 200);
        preview.fill(Qt::white);
        QPainter(&preview).fillRect(0, 25, 200, 150, QColor(0, 200, 0));
        ImportSVGDialog d;
        d.setImageWidth(800);
        d.setImageHeight(600);
        d.setImage(preview, 800, 600);
        d.setFileName(QStringLiteral("motif.svg"));
        ASSERT_TRUE(testsupport::showOnScreen(&d, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, QStringLiteral("import_svg_dialog"));
        const QRect image = onScreen(child<QLabel>(d, "labelImage"));
        EXPECT_GT(countNear(screen, image, qRgb(0, 200, 0), 20), 200 * 150 * 9 / 10);
        for (const char *n : {"importFilename", "label", "label_2", "label_3", "label_5", "spinBoxWidth",
                              "spinBoxHeight", "pushButtonOK", "pushButtonCancel"})
            expectText(screen, child<QWidget>(d, n));
        // the size rows stand beside the preview
        EXPECT_LT(image.right(), onScreen(child<QWidget>(d, "spinBoxWidth")).left());
        d.close();
    }
}
