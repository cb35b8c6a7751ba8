// The dialogs filled from real documents: a PDF written by the toolkit and
// read by the PDF library, an SVG drawing through the toolkit's renderer
// (the import itself reads drawings through its SVG reader module).
#include "files/ui/ImportPDFDialog.h"
#include "files/ui/ImportSVGDialog.h"

#include "dialog_test_util.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <poppler-qt5.h>

#include <QImage>
#include <QListWidget>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QSpinBox>
#include <QSvgRenderer>

#include <memory>

namespace {

TEST(ImportRealData, PdfPagesGiveTheirSizesAndPreviews)
{
    importtest::loadMessages();
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("two pages.pdf"));
    {
        // The inner block ends the painter first and then the writer, which completes the PDF
        // before it is loaded below.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        p.fillRect(QRect(0, 0, writer.width() / 2, writer.height() / 2), Qt::red);
        // The new size must be set before newPage() to apply to page 2. The writer's width and
        // height then describe Letter, so the blue rectangle is a quarter of that page.
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.newPage();
        p.fillRect(QRect(0, 0, writer.width() / 2, writer.height() / 2), Qt::blue);
    }
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(path));
    ASSERT_TRUE(doc && !doc->isLocked());
    ASSERT_EQ(doc->numPages(), 2);
    QList<QSize> sizes;
    QList<QImage> previews;
    for (int i = 0; i < doc->numPages(); ++i) {
        // The library hands over ownership of each page, hence the smart pointer. The document is
        // declared earlier and so outlives its pages.
        std::unique_ptr<Poppler::Page> page(doc->page(i));
        ASSERT_TRUE(page);
        sizes << page->pageSize();
        // A PDF point is 1/72 inch, so 72 dpi gives one pixel per point and the image size equals
        // the page size.
        previews << page->renderToImage(72, 72);
    }
    ASSERT_EQ(sizes, QList<QSize>({QSize(595, 842), QSize(612, 792)}));
    EXPECT_EQ(previews[0].size(), QSize(595, 842));
    EXPECT_EQ(previews[1].size(), QSize(612, 792));
    // the red quarter of page 1, the blue one of page 2
    EXPECT_EQ(QColor(previews[0].pixel(100, 100)), QColor(Qt::red));
    // The blue quarter reaches to about 306 x 396 pixels at this resolution, so (100, 100) lies
    // well inside it.
    EXPECT_EQ(QColor(previews[1].pixel(100, 100)), QColor(Qt::blue));

    ImportPDFDialog d;
    d.setXResolution(72);
    d.setYResolution(72);
    d.setPageSizes(sizes);
    d.setFileName(QStringLiteral("two pages.pdf"));
    d.setPagePreviews(previews);
    importtest::PageForm f(d);
    ASSERT_EQ(f.list->count(), 2);
    EXPECT_FALSE(f.list->item(1)->icon().isNull());
    EXPECT_FALSE(d.allPagesSameSize());
    // The sizes differ, so the dialog shows the selected page, which is page 1 after filling.
    EXPECT_EQ(d.imageWidth(), 595);
    EXPECT_EQ(d.imageHeight(), 842);
    // The lowest selected page supplies the size. Without clearing, page 1 would stay selected and
    // the width would remain 595.
    f.list->clearSelection();
    f.list->setCurrentRow(1, QItemSelectionModel::Select);
    EXPECT_EQ(d.imageWidth(), 612);
    EXPECT_EQ(d.imageHeight(), 792);
    // The index counts from 0, so 1 is the Letter page now shown.
    EXPECT_TRUE(d.pageHasDialogSize(1));
    EXPECT_FALSE(d.pageHasDialogSize(0));
}

TEST(ImportRealData, SvgDefaultSizeFillsTheSizeDialog)
{
    importtest::loadMessages();
    testsupport::TempDir dir;
    const std::string path = dir.file("motif.svg");
    ASSERT_TRUE(testsupport::writeFile(path, "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600'>"
                                             "<rect width='800' height='600' fill='#00ff00'/></svg>\n"));
    QSvgRenderer renderer(QString::fromStdString(path));
    ASSERT_TRUE(renderer.isValid());
    const QSize size = renderer.defaultSize();
    ASSERT_EQ(size, QSize(800, 600));
    QPixmap preview(200, 200);
    preview.fill(Qt::white);
    {
        QPainter p(&preview);
        // 800 x 600 scaled by a quarter is 200 x 150. An offset of 25 centres it in the 200 pixel
        // square, and the block ends the painter before the pixmap is passed on.
        renderer.render(&p, QRectF(0, 25, 200, 150));
    }
    ImportSVGDialog d;
    d.setImageWidth(size.width());
    d.setImageHeight(size.height());
    d.setImage(preview, size.width(), size.height());
    d.setFileName(QStringLiteral("motif.svg"));
    auto *width = d.findChild<QSpinBox *>(QStringLiteral("spinBoxWidth"));
    auto *height = d.findChild<QSpinBox *>(QStringLiteral("spinBoxHeight"));
    EXPECT_EQ(width->value(), 800);
    EXPECT_EQ(height->value(), 600);
    width->setValue(1000);
    // Height follows width in the drawing's own ratio: 1000 * 600 / 800 = 750.
    EXPECT_EQ(d.imageHeight(), 750);
}

} // namespace
