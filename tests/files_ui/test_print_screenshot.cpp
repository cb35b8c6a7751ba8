// The print dialog (millimetres and inches), the printer selection, the
// progress window and the preview as the X server shows them.
#include "files/ui/PrintDialog.h"
#include "files/ui/PrintProgressDialogs.h"
#include "files/ui/PrinterSelectDialog.h"

#include "PrintFixture.h"
#include "core/ConfigFile.h"
#include "document/Layer.h"
#include "files/PrintDataProducer.h"
#include "screenshot.h"
#include "ViewTestUtil.h"
#include "view/KanvoxView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>

#include <initializer_list>
#include <memory>

using testsupport::countDark;
using testsupport::countNear;
using testsupport::onScreen;

namespace {

// Maps the widget's own rectangle to screen coordinates, the ones a grabbed screen image is
// indexed with.
QRect screenRect(const QWidget *w)
{
    return onScreen(w, w->rect());
}

// Each widget must lie wholly on the screen and show at least 8 dark pixels, which an empty or
// unpainted one would not. The ASSERT returns from this helper only: the remaining widgets are
// skipped, but the calling test goes on.
void expectText(const QImage &screen, std::initializer_list<QWidget *> widgets)
{
    for (QWidget *w : widgets) {
        ASSERT_TRUE(screen.rect().contains(screenRect(w))) << w->objectName().toStdString();
        EXPECT_GE(countDark(screen, screenRect(w)), 8) << w->objectName().toStdString();
    }
}

TEST(Screenshot, PrintDialogs)
{
    // Fixing the style keeps colours and geometry from depending on the desktop's default style,
    // since the checks below count pixels.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    printtest::loadSettings("#PRINTER_TYPE=TIFF\n");

    KanvoxDoc doc;
    printtest::makeMainLayer(doc, 200, 100, 8, 100, "/pictures/rose.png");

    // The unit system is a global setting, so it is set before the dialog is built, and metric is
    // put back after the loop for whatever runs next.
    for (bool metric : {true, false}) {
        setMetricSystem(metric ? 1 : 0);
        PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
        d.setDocumentName();
        ASSERT_TRUE(testsupport::showOnScreen(&d, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, metric ? QStringLiteral("print_dialog_mm")
                                                   : QStringLiteral("print_dialog_inch"));
        expectText(screen, {d.lbPrinter0, d.lbPrinter1, d.lbLeftBorder, d.edPageLeft, d.edPageWid, d.edPageHei,
                            d.lbZoom, d.lbRepeatWid1, d.lbRepeatHei1, d.cbFitToPage, d.cbTitle, d.cbUsedCol,
                            d.btnOK, d.btnPreview, d.btnClose, d.btnSetup});
        // Both texts describe the same width: 203 mm / 25.4 = 7.992 inch.
        EXPECT_EQ(d.edPageWid->text(), metric ? "203" : "7.992");
        // The four groups stand one below the other.
        EXPECT_LT(d.gbPrinterInfo->geometry().bottom(), d.gbPrintSize->geometry().top());
        EXPECT_LT(d.gbPrintSize->geometry().bottom(), d.gbImgSize->geometry().top());
        EXPECT_LT(d.gbImgSize->geometry().bottom(), d.gbProp->geometry().top());

        // The selection dialog is reached through the print dialog and is checked in the metric
        // pass only. It must be closed before `d`, and the grab is taken while it is on top at the
        // same screen corner.
        if (metric) {
            PrinterSelectDialog *s = d.printerSelect();
            ASSERT_TRUE(testsupport::showOnScreen(s, 0, 0));
            const QImage sel = testsupport::grabScreen();
            testsupport::saveScreenshot(sel, QStringLiteral("printer_select_dialog"));
            expectText(sel, {s->edPrinter, s->edPrintMode, s->edDensityX, s->cbPrintToFile, s->btnOK});
            // Eight writer names in the first list, the six TIFF resolutions.
            EXPECT_GE(countDark(sel, screenRect(s->listPrinter->viewport())), 8 * 8);
            // The floor is again 8 dark pixels per entry: 64 for the eight writers above, 48 for
            // the six resolutions here.
            EXPECT_GE(countDark(sel, screenRect(s->listDensityX->viewport())), 6 * 8);
            s->close();
        }
        d.close();
    }
    setMetricSystem(1);

    // Progress halfway through a job.
    {
        // No print runs in this block, so the image content does not matter; the part height of
        // 1000 sets the bar's range.
        KanvoxImage img;
        img.create(10, 10, 8);
        QList<std::shared_ptr<PrintDataProducer>> list{std::make_shared<PrintDataProducerImage>(
            nullptr, img, 10, 1000, 10, 10, 250, 1, false)};
        ShowProgressDialog p(nullptr, "progress dlg", list);
        // 500 of 1000 rows, set by hand in place of a running job.
        p.pbar->setValue(500);
        ASSERT_TRUE(testsupport::showOnScreen(&p, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, QStringLiteral("print_progress"));
        expectText(screen, {p.btnCancel});
        // The fill colour is read from the bar's own palette, and the tolerance of 40 below lets
        // shaded pixels count as filled too.
        const QRgb bar = p.pbar->palette().color(QPalette::Highlight).rgb();
        const QRect r = screenRect(p.pbar);
        const int filled = countNear(screen, r, bar, 40);
        // The wide limits leave room for the frame, shading and any text on the bar, yet an empty
        // or a full bar fails. For a bar of 400 x 20 pixels, 8000 in all, the count must lie
        // between 1600 and 6400.
        EXPECT_GT(filled, r.width() * r.height() / 5);
        EXPECT_LT(filled, r.width() * r.height() * 4 / 5);
        p.close();
    }

    // The preview of a red and blue page.
    {
        // Declared before the preview, so it is destroyed after it and outlives the dialog that
        // points to it.
        viewtest::FakeWindow window;  // gives the canvas its renderer
        PreviewDialog preview(nullptr, &window, nullptr, "Print preview");
        KanvoxImage page;
        page.create(200, 150, 24);
        // Two halves of 100 x 150 pixels, pure red on the left and pure blue on the right, so
        // swapped or lost colour channels would show up in the counts.
        page.fillRect(0, 0, 100, 150, 0xFFFF0000u);
        page.fillRect(100, 0, 100, 150, 0xFF0000FFu);
        preview.setImage(page);
        ASSERT_TRUE(testsupport::showOnScreen(&preview, 0, 0));
        const QImage screen = testsupport::grabScreen();
        testsupport::saveScreenshot(screen, QStringLiteral("print_preview"));
        const QRect view = screenRect(preview.imgView);
        // Each half has 15000 pixels at full size. Asking for more than 5000 near the exact colour
        // allows for some scaling or cropping in the view.
        EXPECT_GT(countNear(screen, view, 0xFFFF0000u, 8), 5000);
        EXPECT_GT(countNear(screen, view, 0xFF0000FFu, 8), 5000);
        expectText(screen, {preview.btnClose});
        preview.closeWin();
    }
}

}  // namespace
