// The print dialog: page values in millimetres and inches, repeat sizes and
// counts, the page's producers and what printing and previewing tell the user.
#include "files/ui/PrintDialog.h"

#include "PrintFixture.h"
#include "core/ConfigFile.h"
#include "document/Layer.h"
#include "files/ImageFiles.h"
#include "files/KanvoxImageIO.h"
#include "files/PrintDataProducer.h"
#include "files/ui/PrintProgressDialogs.h"
#include "files/ui/PrinterSelectDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <memory>

using namespace printtest;

namespace {

using ProducerList = QList<std::shared_ptr<PrintDataProducer>>;

class PrintDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loadMessages();
        loadSettings("#PRINTER_TYPE=TIFF\n");
    }
    // The stored rows print at xdpi x ydpi with the TIFF writer.
    void useResolution(PrintDialog &d, int xdpi, int ydpi)
    {
        PrinterSelectDialog *s = d.printerSelect();
        // The dialog stores rows of the writer's tables, not dpi values. A dpi the writer lacks
        // gives -1, and the assertions then leave just this helper, not the test that called it.
        s->printerRow = 5;
        s->densityXRow = resolutionRow(5, xdpi, false);
        s->densityYRow = resolutionRow(5, ydpi, true);
        ASSERT_GE(s->densityXRow, 0);
        ASSERT_GE(s->densityYRow, 0);
    }
    KanvoxDoc doc;
};

// Text that is empty or not a number counts as 0. In inches a value is rounded to three decimals
// when shown, so 203 mm becomes 7.992 and reads back as 7.992 * 25.4 = 202.9968 mm.
TEST_F(PrintDialogTest, PageValuesInMillimetresAndInches)
{
    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    EXPECT_EQ(d.edPageWid->text(), "203");
    EXPECT_EQ(d.edPageLeft->text(), "3");
    EXPECT_EQ(d.lbPrintWid->text(), "M121 (mm):");
    d.edPageWid->clear();
    EXPECT_EQ(d.getPageWidMM(), 0);
    d.edPageWid->setText("abc");
    EXPECT_EQ(d.getPageWidMM(), 0);

    // The unit is a global setting, so it is changed before the second dialog fills its fields and
    // put back afterwards.
    setMetricSystem(0);
    PrintDialog inches(nullptr, nullptr, "PrintDialog", &doc);
    EXPECT_EQ(inches.edPageWid->text(), "7.992");
    EXPECT_EQ(inches.edPageLeft->text(), "0.118");
    EXPECT_NEAR(inches.getPageWidMM(), 202.9968, 1e-9);
    EXPECT_EQ(inches.lbPrintWid->text(), "M121 (inch):");
    setMetricSystem(1);
}

// A limit lowers a value above it and leaves a smaller one alone: with 100 x 200 the width 203
// becomes 100 and the height 279 becomes 200, while the left border stays 3. Raising the limit to
// 300 does not bring 203 back.
TEST_F(PrintDialogTest, ValidatorsCapThePageAtThePrintableSize)
{
    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    d.setPageValidators(100, 200);
    EXPECT_EQ(d.edPageLeft->text(), "3");
    EXPECT_EQ(d.edPageWid->text(), "100");
    EXPECT_EQ(d.edPageHei->text(), "200");
    // Border and size of one direction share a single validator, so replacing it has to reach both
    // fields.
    EXPECT_EQ(d.edPageWid->validator(), d.edPageLeft->validator());
    EXPECT_EQ(d.edPageHei->validator(), d.edPageUp->validator());
    d.setPageValidators(300, 300);  // the old validators go
    EXPECT_EQ(d.edPageWid->text(), "100");

    setMetricSystem(0);
    PrintDialog inches(nullptr, nullptr, "PrintDialog", &doc);
    inches.setPageValidators(100, 500);
    EXPECT_EQ(inches.edPageWid->text(), QString::number(100 / 25.4));
    EXPECT_EQ(inches.edPageHei->text(), "10.984");
    setMetricSystem(1);

    // Full page: no borders, the largest printable size of the stored resolution.
    int offset = 0, width = 0, height = 0;
    d.printerSelect()->pageLimitsX(offset, width);
    d.printerSelect()->pageLimitsY(offset, height);
    ASSERT_GT(width, 0);
    d.setPageValidators(width, height);
    d.btnFullPage->click();
    EXPECT_EQ(d.getPageLeftMM(), 0);
    EXPECT_EQ(d.getPageUpMM(), 0);
    EXPECT_EQ(d.getPageWidMM(), width);
    EXPECT_EQ(d.getPageHeiMM(), height);
}

// The image has 1000x500 pixels at 100 dpi, so at 300 dpi one repeat is 3000x1500. The page of 203
// x 279 mm has 203 / 25.4 * 300 = 2397 by 3295 pixels, cut to whole ones. The counts are page over
// repeat, cut to three decimals: 2397 / 3000 = 0.799 and 3295 / 1500 = 2.196.
TEST_F(PrintDialogTest, RepeatSizesAndCounts)
{
    makeMainLayer(doc, 1000, 500, 8, 100);
    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    useResolution(d, 300, 300);
    d.setPageWidMM(203);
    d.setPageHeiMM(279);
    // Fitting scales the repeat to the page width, 2397, and its height to 2397 / 2 = 1198. One
    // repeat shortens the page to the repeat but does not widen it, so the width stays 2397 beside
    // a repeat of 3000. Landscape turns the image, which swaps 3000 and 1500.
    struct {
        const char *what;
        bool fit, one, landscape;
        int pageW, pageH, repW, repH;
        const char *across, *down;
    } cases[] = {
        {"plain", false, false, false, 2397, 3295, 3000, 1500, "0.799", "2.196"},
        {"fit", true, false, false, 2397, 3295, 2397, 1198, "1", "2.75"},
        {"fit, one repeat", true, true, false, 2397, 1198, 2397, 1198, "1", "1"},
        {"one repeat", false, true, false, 2397, 1500, 3000, 1500, "0.799", "1"},
        {"landscape", false, false, true, 2397, 3295, 1500, 3000, "1.598", "1.098"},
    };
    for (const auto &c : cases) {
        d.cbFitToPage->setChecked(c.fit);
        d.cbOneRepeat->setChecked(c.one);
        d.cbLandscape->setChecked(c.landscape);
        // The page size goes in and comes back changed with one repeat, so each case starts from
        // the full page.
        int pageW = 2397, pageH = 3295, repW = 0, repH = 0;
        d.computePrintSize(doc.currentLayer()->imageBuf, 300, 300, pageW, pageH, repW, repH);
        EXPECT_EQ(pageW, c.pageW) << c.what;
        EXPECT_EQ(pageH, c.pageH) << c.what;
        EXPECT_EQ(repW, c.repW) << c.what;
        EXPECT_EQ(repH, c.repH) << c.what;
        d.calcRepeatInfo();
        EXPECT_EQ(d.lbRepeatWid1->text(), c.across) << c.what;
        EXPECT_EQ(d.lbRepeatHei1->text(), c.down) << c.what;
    }
    d.cbFitToPage->setChecked(true);
    // isHidden() looks at the widget's own state; isVisible() would be false throughout, as the
    // dialog is never shown.
    EXPECT_TRUE(d.sbZoom->isHidden());
    EXPECT_TRUE(d.lbZoom->isHidden());
    d.cbFitToPage->setChecked(false);
    EXPECT_FALSE(d.sbZoom->isHidden());
}

TEST_F(PrintDialogTest, ImageResolutionZoomAndTinyRepeats)
{
    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    KanvoxImage img;
    img.create(1000, 500, 8);
    img.setResolution(0, 0);  // sized as 100 dpi
    int pageW = 2397, pageH = 3295, repW = 0, repH = 0;
    d.computePrintSize(img, 300, 300, pageW, pageH, repW, repH);
    EXPECT_EQ(repW, 3000);
    EXPECT_EQ(repH, 1500);
    d.sbZoom->setValue(50);
    d.computePrintSize(img, 300, 300, pageW, pageH, repW, repH);
    EXPECT_EQ(repW, 1500);
    // A repeat that would truncate to nothing prints one pixel wide.
    KanvoxImage dot;
    dot.create(1, 1, 8);
    dot.setResolution(600000, 600000);
    d.sbZoom->setValue(1);
    // One pixel at 600 dpi, printed at 100 dpi and 1 percent, comes to 100 / 600 * 0.01, about
    // 0.0017, which would be cut to 0.
    d.computePrintSize(dot, 100, 100, pageW, pageH, repW, repH);
    EXPECT_EQ(repW, 1);
    EXPECT_EQ(repH, 1);
}

// The result is not simply the smaller of the two: 2880x720 prints at 720, but 600x300 stays at
// 600. A horizontal value below the vertical one, as in 720x1440, is kept too.
TEST_F(PrintDialogTest, SquarePrintingResolutions)
{
    const struct {
        int x, y, used;
    } pairs[] = {{1440, 720, 720}, {2880, 720, 720}, {2880, 1440, 1440}, {5760, 2880, 2880}, {600, 300, 600},
                 {720, 1440, 720}};
    for (const auto &p : pairs)
        EXPECT_EQ(PrintDialog::usedXResolution(p.x, p.y), p.used) << p.x << "x" << p.y;
}

// Heights are cut to whole pixels one by one: 7 mm at 300 dpi is 82.7, so 82, and the image keeps
// (279 - 14) / 25.4 * 300 = 3129. The three add up to 3293, two less than the 3295 of the
// undivided page.
TEST_F(PrintDialogTest, ProducersOfThePage)
{
    makeMainLayer(doc, 640, 480, 8, 100, "/pictures/rose.png");
    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    EXPECT_EQ(PrintDialog::titleText(doc.mainLayer->imageBuf), "rose.png  640x480");
    d.setPageWidMM(203);
    d.setPageHeiMM(279);
    d.printerSelect()->cbPrintToFile->setChecked(false);

    ProducerList plain;
    int left = -1, up = -1;
    ASSERT_TRUE(d.buildProducers(300, 300, 250, 1, plain, left, up));
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0]->height, 3295);
    EXPECT_EQ(left, 35);  // 3 mm at 300 dpi
    EXPECT_EQ(up, 35);

    // Title and used colours take 7 mm each from the image's height.
    d.cbTitle->setChecked(true);
    d.cbUsedCol->setChecked(true);
    ProducerList both;
    ASSERT_TRUE(d.buildProducers(300, 300, 250, 1, both, left, up));
    ASSERT_EQ(both.size(), 3);
    EXPECT_EQ(both[0]->height, 82);
    EXPECT_EQ(both[1]->height, int(std::trunc((279 - 14) / 25.4 * 300)));
    EXPECT_EQ(both[2]->height, 82);
    for (const auto &p : both) {
        EXPECT_EQ(p->width, 2397);
        EXPECT_EQ(p->type, 1);
    }
    // The caption bands print in the image's colours: every band goes out.
    useRecordingWriter();
    KanvoxImageIO *io = imageIOFor(nullptr);
    // The resolution is in thousandths of a dpi. The start must announce the height of all three
    // producers together, and the bands must add up to the same number.
    EXPECT_TRUE(io->printFile(recordingWriter, &both, 1, 300000, 300000, left, up));
    EXPECT_EQ(recording.initHeight, 82 + 3129 + 82);
    EXPECT_EQ(recording.endStatus, 0);
    int rows = 0;
    for (const RecordedBand &b : recording.bands)
        rows += b.rowCount;
    EXPECT_EQ(rows, 82 + 3129 + 82);
}

// Each refusal shows one message and returns false. The answerer has to exist before the first
// call, since the message box would otherwise wait for a click.
TEST_F(PrintDialogTest, PagesThatCannotPrintAreRefused)
{
    makeMainLayer(doc, 64, 48, 8, 100);
    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    d.printerSelect()->cbPrintToFile->setChecked(false);
    ModalAnswerer answer;
    ProducerList list;
    int left = 0, up = 0;

    d.edPageWid->clear();
    EXPECT_FALSE(d.buildProducers(300, 300, 250, 1, list, left, up));
    d.setPageWidMM(100);
    d.setPageHeiMM(10);
    d.cbTitle->setChecked(true);
    d.cbUsedCol->setChecked(true);  // 14 mm of bands on a 10 mm page
    EXPECT_FALSE(d.buildProducers(300, 300, 250, 1, list, left, up));
    d.setPageHeiMM(100);
    d.printerSelect()->cbPrintToFile->setChecked(true);
    d.printerSelect()->setFileName(QString());
    EXPECT_FALSE(d.buildProducers(300, 300, 250, 1, list, left, up));
    EXPECT_TRUE(list.isEmpty());

    makeMainLayer(doc, 64, 48, 24, 100);
    d.printerSelect()->cbPrintToFile->setChecked(false);
    EXPECT_FALSE(d.buildProducers(300, 300, 250, 1, list, left, up));
    // The order follows the calls: no width, bands taller than the page, no file name, and a
    // 24-bit image while the box for used colours is still checked.
    EXPECT_EQ(answer.texts, (QStringList{"M125", "M125", "M709", "M128"}));
    EXPECT_EQ(answer.titles.first(), "M132");
}

// A queue name runs from the start of the line to the first | or :, with blanks trimmed. Comments
// and lines without a colon are left out, while :x counts and gives an empty name. A missing file
// is passed over, and the list is cleared on each call, so the second call leaves it empty.
TEST_F(PrintDialogTest, PrintcapQueues)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("printcap"), std::string("# lp:\n"
                                                             "lp|Laser printer:rm=host:\n"
                                                             "no colon here\n"
                                                             "  colour:rm=host:  \n"
                                                             ":x\n"));
    QStringList names;
    const QString missing = QString::fromStdString(dir.file("none"));
    PrintDialog::readPrintcapPrinters(names, {missing, QString::fromStdString(dir.file("printcap"))});
    EXPECT_EQ(names, (QStringList{"lp", "colour", ""}));
    PrintDialog::readPrintcapPrinters(names, {missing});
    EXPECT_TRUE(names.isEmpty());

    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    d.cbType->clear();
    d.cbType->addItems({"lp", "colour"});
    d.selectPrinterQueue("colour");
    EXPECT_EQ(d.cbType->currentIndex(), 1);
    d.selectPrinterQueue("unknown");
    EXPECT_EQ(d.cbType->currentIndex(), 0);
}

// The title box and the number of copies are changed first so that the test sees them reset to
// unchecked and 1. The used colours are hidden for this 24-bit image, and the proposed file name
// drops the folder.
TEST_F(PrintDialogTest, FilePrintPreparesTheDialog)
{
    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    d.setDocumentName();  // no current layer yet
    EXPECT_FALSE(d.isVisible());

    makeMainLayer(doc, 64, 48, 24, 100, "/pictures/rose.png");
    d.cbTitle->setChecked(true);
    d.sbNumPrints->setValue(5);
    d.setDocumentName();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.numPrints(), 1);
    EXPECT_FALSE(d.cbTitle->isChecked());
    EXPECT_TRUE(d.cbUsedCol->isHidden());
    EXPECT_EQ(d.printerSelect()->edFilename->text(), "rose.png");
    EXPECT_EQ(d.lbPrinter1->text(), "TIFF");
    EXPECT_TRUE(d.lbFilename1->isHidden());
    d.close();
}

// The desktop folder of the output files is a folder of the test while it lives.
class DesktopFolder {
public:
    explicit DesktopFolder(testsupport::TempDir &dir) : old(qgetenv("XDG_CONFIG_HOME")), path(dir.file("desk"))
    {
        QDir().mkpath(QString::fromStdString(path));
        QDir().mkpath(QString::fromStdString(dir.file("config")));
        // Qt looks up the desktop folder in user-dirs.dirs below XDG_CONFIG_HOME, so both the file
        // and the variable have to be in place before the folder is asked for.
        testsupport::writeFile(dir.file("config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"" + path + "\"\n");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file("config")));
    }
    ~DesktopFolder() { qputenv("XDG_CONFIG_HOME", old); }
    QByteArray old;
    std::string path;
};

TEST_F(PrintDialogTest, PrintingIntoAFileNamedLikeThePicture)
{
    testsupport::TempDir dir;
    DesktopFolder desk(dir);
    // Stops the test if the redirection failed, before anything could be written to the real
    // desktop.
    ASSERT_EQ(PrinterSelectDialog::desktopFolder().toStdString(), desk.path);
    const std::string picture = desk.path + "/design.png", pdf = desk.path + "/design.pdf";
    ASSERT_TRUE(testsupport::writeFile(picture, std::string("the picture")));
    makeMainLayer(doc, 64, 48, 8, 100, QString::fromStdString(picture));
    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    d.setDocumentName();  // proposes design.png
    d.setPageWidMM(20);
    d.setPageHeiMM(20);
    PrinterSelectDialog *s = d.printerSelect();
    // Repeats the print with another writer row: 4 writes PDF and 0 PNG. The dialog is shown again
    // each time because a finished print closes it.
    auto printWith = [&](int writer, bool replace) {
        s->printerRow = writer;
        s->densityXRow = s->densityYRow = 0;
        s->cbPrintToFile->setChecked(true);
        s->cbDir->setCurrentIndex(1);
        d.show();
        // The answerer is a QObject and cannot be copied, so it is returned by pointer; the caller
        // reads its records after the print is over.
        auto answer = std::make_unique<ModalAnswerer>([replace](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && replace)
                box->button(QMessageBox::Ok)->click();
            else
                w->close();
        });
        d.doPrint();
        return answer;
    };
    auto begins = [](const std::string &path, const std::string &text) {
        const std::vector<unsigned char> b = testsupport::readFile(path);
        // The length is checked first, as std::equal would read past the end of a shorter file.
        return b.size() >= text.size() && std::equal(text.begin(), text.end(), b.begin());
    };

    auto holds = [](const std::string &path, const std::string &text) {
        const std::vector<unsigned char> b = testsupport::readFile(path);
        return std::string(b.begin(), b.end()).find(text) != std::string::npos;
    };

    // PDF: design.pdf beside the picture, no question; the page is kept
    // losslessly.
    auto answer = printWith(4, false);
    EXPECT_TRUE(answer->texts.isEmpty());
    EXPECT_TRUE(begins(pdf, "%PDF-"));
    EXPECT_TRUE(holds(pdf, "/FlateDecode"));
    EXPECT_TRUE(begins(picture, "the picture"));
    EXPECT_FALSE(d.isVisible());

    // PNG names the picture itself: asked, refused, nothing written and the
    // dialog stays open.
    answer.reset();  // one answerer at a time
    answer = printWith(0, false);
    EXPECT_EQ(answer->titles.value(0), "M9");
    EXPECT_EQ(answer->texts, QStringList{"design.png\nM505"});
    EXPECT_EQ(testsupport::readFile(picture).size(), 11u);
    EXPECT_TRUE(d.isVisible());

    // An existing output is replaced once the user agrees; with the setting
    // for photographs the RGB page goes in as JPEG.
    loadSettings("#PRINTER_TYPE=TIFF\n#PRINT_PDF_JPEG=1\n");
    ASSERT_TRUE(testsupport::writeFile(pdf, std::string("old print")));
    // printWith() makes its answerer before the assignment drops the old one. Without the reset
    // both timers would act on the same window.
    answer.reset();
    answer = printWith(4, true);
    EXPECT_EQ(answer->texts, QStringList{"design.pdf\nM505"});
    EXPECT_TRUE(begins(pdf, "%PDF-"));
    EXPECT_TRUE(holds(pdf, "/DCTDecode"));
    EXPECT_TRUE(begins(picture, "the picture"));
    // Hidden files are counted too, so a temporary file left by a print would show beside the
    // picture and the PDF.
    EXPECT_EQ(QDir(QString::fromStdString(desk.path)).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

#ifdef FAKE_TOOL
// The exit status of the print command decides the message: 0 gives M123, 1 gives M125. In both
// cases the dialog closes and no progress window is left among its children.
TEST_F(PrintDialogTest, PrintingReportsTheOutcome)
{
    testsupport::TempDir dir;
    loadSettings(std::string("#PRINTER_TYPE=TIFF\n#PRINT_COMMAND=") + FAKE_TOOL + " -o raw -Plp -#%d\n");
    makeMainLayer(doc, 64, 48, 8, 100);
    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    useResolution(d, 100, 100);
    d.setPageWidMM(20);
    d.setPageHeiMM(20);
    setenv("FAKE_TOOL_LOG", dir.file("args").c_str(), 1);
    struct {
        const char *status;
        const char *message;
    } runs[] = {{"0", "M123"}, {"1", "M125"}};
    for (const auto &r : runs) {
        setenv("FAKE_TOOL_STATUS", r.status, 1);
        d.show();
        ModalAnswerer answer;
        d.doPrint();
        EXPECT_EQ(answer.texts, QStringList{r.message}) << r.status;
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.findChildren<ShowProgressDialog *>().size(), 0);
    }
    unsetenv("FAKE_TOOL_STATUS");
    unsetenv("FAKE_TOOL_LOG");
}
#endif

#ifdef FAKE_TOOL
TEST_F(PrintDialogTest, CancelInTheProgressWindowFailsThePrint)
{
    testsupport::TempDir dir;
    loadSettings(std::string("#PRINTER_TYPE=TIFF\n#PRINT_COMMAND=") + FAKE_TOOL + " -Plp\n");
    setenv("FAKE_TOOL_LOG", dir.file("args").c_str(), 1);
    makeMainLayer(doc, 64, 48, 8, 100);
    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    useResolution(d, 300, 300);
    d.setPageWidMM(50);
    d.setPageHeiMM(50);  // 590 rows: three bands
    // A stand-in for the main window: clicks go through the window system,
    // which keeps them from windows an application-modal window blocks.
    QWidget mainWindow;
    QPushButton save(QStringLiteral("Save"), &mainWindow);
    save.setGeometry(0, 0, 80, 30);
    mainWindow.resize(100, 40);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow, 120000));
    int saves = 0;
    QObject::connect(&save, &QPushButton::clicked, [&] { ++saves; });
    auto clickSave = [&] {
        QTest::mouseClick(mainWindow.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 15));
        QCoreApplication::processEvents();
    };
    QStringList seen;
    ModalAnswerer answer([&](QWidget *w) {
        if (auto *progress = qobject_cast<ShowProgressDialog *>(w)) {
            seen << (progress->windowModality() == Qt::ApplicationModal ? "modal" : "modeless");
            clickSave();
            progress->btnCancel->click();
        } else {
            w->close();
        }
    });
    d.doPrint();
    EXPECT_EQ(seen.value(0), "modal");
    EXPECT_EQ(saves, 0);  // the main window got nothing while the job ran
    EXPECT_EQ(answer.texts, QStringList{"M125"});
    // The same click now arrives, which shows that it was blocked during the job and not merely
    // aimed wrongly.
    clickSave();
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("args"))));  // nothing handed on
    unsetenv("FAKE_TOOL_LOG");
}
#endif

// A spooler that never ends: the window goes on handling events while it
// runs, Cancel in the progress window ends it, and so does the time limit,
// counted on a clock the test moves.
TEST_F(PrintDialogTest, AHangingPrintCommandCanBeStopped)
{
    testsupport::TempDir dir;
    const std::string spooler = dir.file("spooler"), started = dir.file("started");
    // The script writes its process number to a second file and renames it, so the started file is
    // never seen half written. exec lets sleep take over the shell's process, so that number stays
    // the one of the running command.
    ASSERT_TRUE(testsupport::writeFile(spooler, "#!/bin/sh\necho $$ > '" + started + ".new' && mv '" + started + ".new' '" + started +
                                                "'\nexec sleep 100000\n"));
    ASSERT_EQ(chmod(spooler.c_str(), 0700), 0);
    loadSettings("#PRINTER_TYPE=TIFF\n#PRINT_COMMAND=" + spooler + " -Plp\n#PRINT_COMMAND_TIMEOUT=60\n");
    makeMainLayer(doc, 64, 48, 8, 100);
    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    useResolution(d, 100, 100);
    d.setPageWidMM(20);
    d.setPageHeiMM(20);
    // Milliseconds: one step of 60000 below uses up the 60 seconds of the setting without any
    // waiting.
    int64_t now = 0;
    d.setCommandClock([&] { return now; });

    struct Run {
        bool cancel;
        QString message;
    } runs[] = {{true, "M125"}, {false, QString::fromStdString("M590\n" + spooler)}};
    for (const Run &r : runs) {
        SCOPED_TRACE(r.cancel ? "cancel" : "time limit");
        // A file from the first run would pass for a started spooler in the second.
        std::remove(started.c_str());
        int eventsWhileRunning = 0;
        ModalAnswerer answer([&](QWidget *w) {
            auto *progress = qobject_cast<ShowProgressDialog *>(w);
            if (!progress) {
                w->close();
                return;
            }
            if (!QFile::exists(QString::fromStdString(started)))
                return;  // the page is still being written or the spooler starting
            // Only ticks of the answerer's timer get here, so a count above 0 shows that events
            // were handled while the command ran.
            ++eventsWhileRunning;
            if (r.cancel)
                progress->btnCancel->click();
            else
                now += 60000;
        });
        d.show();
        d.doPrint();
        EXPECT_GE(eventsWhileRunning, 1);
        EXPECT_EQ(answer.texts, QStringList{r.message});
        EXPECT_FALSE(d.isVisible());
        // The spooler is gone, not left behind.
        const std::vector<unsigned char> pid = testsupport::readFile(started);
        ASSERT_FALSE(pid.empty());
        const pid_t spool = pid_t(std::stol(std::string(pid.begin(), pid.end())));
        // Signal 0 sends nothing and only asks whether the process exists. ESRCH also requires
        // that the ended child has been waited for, as a zombie would still be found.
        EXPECT_EQ(kill(spool, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

// At 100 dpi the page has 118x39 pixels and the borders 11 and 23, each cut to whole pixels, so
// the picture is 129x62. The two points checked first lie in the left and the upper border and
// must be white.
TEST_F(PrintDialogTest, PreviewComposesThePageAtScreenResolution)
{
    loadSettings("#SCREEN_X_DPI=100000 100000\n#SCREEN_Y_DPI=100000 100000\n");
    makeMainLayer(doc, 20, 10, 24, 100);
    PrintDialog d(nullptr, nullptr, "PrintDialog", &doc);
    d.setPageLeftMM(3);   // 11 px at 100 dpi
    d.setPageUpMM(6);     // 23 px
    d.setPageWidMM(30);   // 118 px
    d.setPageHeiMM(10);   // 39 px
    d.printerSelect()->cbPrintToFile->setChecked(false);
    d.doPreview();
    const KanvoxImage page = d.previewDialog()->shownImage();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.width(), 11 + 118);
    EXPECT_EQ(page.height(), 23 + 39);
    EXPECT_EQ(page.pixel(5, 40), 0xFFFFFFFFu);
    EXPECT_EQ(page.pixel(60, 10), 0xFFFFFFFFu);
    const KanvoxImage &img = doc.mainLayer->imageBuf;
    // Image and screen both have 100 dpi, so pixels map one to one and the 20x10 image repeats.
    // The points take the corners and both sides of the first seam: x 117 must show column 17, y
    // 38 row 8.
    for (int y : {0, 9, 38})
        for (int x : {0, 19, 20, 117})
            EXPECT_EQ(page.pixel(11 + x, 23 + y), img.pixel(x % 20, y % 10)) << x << "," << y;
    EXPECT_TRUE(d.previewDialog()->isVisible());
    // The preview is closed first, or the last check would find the old window still visible.
    d.previewDialog()->closeWin();

    // An empty file name while printing into a file: no preview.
    d.printerSelect()->cbPrintToFile->setChecked(true);
    d.printerSelect()->setFileName(QString());
    ModalAnswerer answer;
    d.doPreview();
    EXPECT_EQ(answer.texts, QStringList{"M709"});
    EXPECT_FALSE(d.previewDialog()->isVisible());
}

}  // namespace
