// A page printed with the PDF writer and no converter is a one-page PDF of
// the page's size.
#include "files/KanvoxImageIO.h"
#include "files/PrintDataProducer.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <poppler-qt5.h>

#include <memory>

namespace {

TEST(PrintPdf, OnePageOfThePageSize)
{
    testsupport::TempDir dir;
    KanvoxImageIO io;
    const int pdf = io.writerIndex("PDF");
    ASSERT_GE(pdf, 0);
    setJpegToPDFCommandPlib("");

    KanvoxImage img;
    img.create(20, 10, 24);
    img.fill(0xFF3366AAu);
    // A title band of 30 rows over 150 rows of repeats, 300 wide at 100 dpi.
    auto band = std::make_shared<PrintDataProducerImage>(nullptr, img, 300, 30, 20, 10, 250, 3, false);
    auto repeats = std::make_shared<PrintDataProducerImage>(nullptr, img, 300, 150, 20, 10, 250, 3, false);
    const QString path = QString::fromStdString(dir.file("page.pdf"));
    for (auto &p : {band, repeats}) {
        p->printToFile = true;
        p->outputFileName = path;
    }
    QList<std::shared_ptr<PrintDataProducer>> list{band, repeats};
    ASSERT_TRUE(io.printFile(pdf, &list, 1, 100000, 100000, 0, 0));

    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(path));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 1);
    std::unique_ptr<Poppler::Page> page(doc->page(0));
    ASSERT_TRUE(page);
    // Points: 300 x 180 pixels at 100 dpi.
    EXPECT_NEAR(page->pageSizeF().width(), 300 * 0.72, 0.01);
    EXPECT_NEAR(page->pageSizeF().height(), 180 * 0.72, 0.01);
}

}  // namespace
