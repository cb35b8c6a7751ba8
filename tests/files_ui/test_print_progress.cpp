// The progress window of a print job and the preview window.
#include "files/ui/PrintProgressDialogs.h"

#include "PrintFixture.h"
#include "files/ImageFiles.h"
#include "files/KanvoxImageIO.h"
#include "files/PrintDataProducer.h"
#include "view/KanvoxView.h"

#include <gtest/gtest.h>

#include <QApplication>

using namespace printtest;

namespace {

using ProducerList = QList<std::shared_ptr<PrintDataProducer>>;

// Every pixel holds index 1, so with this two-entry table the whole 8-bit image is white. It is
// returned by value and owns its own pixel data.
KanvoxImage indexed(int w, int h)
{
    KanvoxImage img;
    img.create(w, h, 8);
    const QRgb table[2] = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    img.setColorTable(table, 2);
    img.fill(1);
    return img;
}

// Makes a job part 40 wide and `height` rows high that is sent in bands of at most 250 rows. A
// height of 82 gives one band, and 1000 gives four.
std::shared_ptr<PrintDataProducer> producer(const KanvoxImage &img, int height)
{
    return std::make_shared<PrintDataProducerImage>(nullptr, img, 40, height, img.width(), img.height(), 250, 1,
                                                    false);
}

class PrintProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        loadMessages();
        loadSettings();
        useRecordingWriter();
    }
};

TEST_F(PrintProgress, TheBarFollowsEveryBand)
{
    const KanvoxImage img = indexed(10, 10);
    ProducerList list{producer(img, 82), producer(img, 1000)};
    ShowProgressDialog progress(nullptr, "progress dlg", list);
    EXPECT_EQ(progress.windowTitle(), "M130");
    // The range is the sum of the part heights, 82 + 1000, so one bar covers the whole list rather
    // than restarting for each part.
    EXPECT_EQ(progress.pbar->maximum(), 1082);
    EXPECT_EQ(progress.pbar->minimum(), 0);
    progress.show();
    EXPECT_EQ(QApplication::activeModalWidget(), &progress);
    ASSERT_TRUE(imageIOFor(nullptr)->printFile(recordingWriter, &list, 1, 100000, 100000, 0, 0));
    EXPECT_EQ(progress.pbar->value(), 1082);
    EXPECT_EQ(recording.bands.size(), 5u);  // 82, then 4 x 250
}

TEST_F(PrintProgress, CancelStopsTheJobAtTheNextBand)
{
    const KanvoxImage img = indexed(10, 10);
    auto first = producer(img, 1000);
    ProducerList list{first};
    ShowProgressDialog progress(nullptr, "progress dlg", list);
    int bands = 0;
    // The click comes from inside the first band's signal, while printFile is still running. The
    // counter makes it happen once only.
    QObject::connect(first.get(), &PrintDataProducer::setProgress, [&](std::shared_ptr<PrintDataProducer>) {
        if (++bands == 1)
            progress.btnCancel->click();
    });
    EXPECT_FALSE(imageIOFor(nullptr)->printFile(recordingWriter, &list, 1, 100000, 100000, 0, 0));
    EXPECT_TRUE(progress.cancelled());
    EXPECT_EQ(first->status, 1);
    // The band in progress is finished and counted, 250 of 1000 rows. The job then stops before a
    // second band reaches the writer, which is told of the cancel through its end status.
    EXPECT_EQ(progress.pbar->value(), 250);
    EXPECT_EQ(recording.bands.size(), 1u);
    EXPECT_EQ(recording.endStatus, 1);
}

TEST_F(PrintProgress, PreviewKeepsItsImageUntilClose)
{
    PreviewDialog preview(nullptr, nullptr, nullptr, "Print preview");
    EXPECT_EQ(preview.windowTitle(), "M158");
    EXPECT_EQ(preview.btnClose->text(), "M86");
    EXPECT_TRUE(preview.shownImage().isNull());

    KanvoxImage page = indexed(30, 20);
    preview.setImage(page);
    EXPECT_EQ(preview.shownImage().data(), page.data());  // shared, not copied
    // A null image does not clear the preview; the page set before stays.
    preview.setImage(KanvoxImage());
    EXPECT_EQ(preview.shownImage().data(), page.data());
    preview.show();
    // One reference belongs to `page` here and one to the dialog, so showing the window takes no
    // further reference.
    EXPECT_EQ(page.data()->refCount, 2);

    preview.btnClose->click();
    EXPECT_FALSE(preview.isVisible());
    EXPECT_TRUE(preview.shownImage().isNull());
    EXPECT_EQ(page.data()->refCount, 1);  // released

    // Closing does not end the dialog's use: it accepts a new image afterwards.
    KanvoxImage next = indexed(8, 8);
    preview.setImage(next);
    EXPECT_EQ(preview.shownImage().data(), next.data());
}

}  // namespace
