// The printer selection dialog: writer, mode and resolution lists from the
// writer table, the print-to-file rule, OK and Close.
#include "files/ui/PrinterSelectDialog.h"

#include "PrintFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>

using namespace printtest;

namespace {

// Returns the item texts in display order, so that a whole list can be compared with one expected
// value.
QStringList rows(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Only the messages are loaded here. Each test loads its own settings, and must do so before it
// builds the dialog, because the configured writer is picked in the constructor.
class PrinterSelect : public ::testing::Test {
protected:
    void SetUp() override { loadMessages(); }
};

TEST_F(PrinterSelect, TheConfiguredWriterIsSelectedAtConstruction)
{
    {
        loadSettings();  // PRINTER_TYPE PostScript names no writer
        PrinterSelectDialog d(nullptr, nullptr, "Printer select dialog", nullptr);
        // A configured name that matches no writer falls back to the first row, PNG.
        EXPECT_EQ(d.printerRow, 0);
        EXPECT_EQ(d.edPrinter->text(), "PNG");
        // For this writer, printing to a file is not a choice: the box is checked and locked, and
        // the file name can be edited at once.
        EXPECT_TRUE(d.cbPrintToFile->isChecked());
        EXPECT_FALSE(d.cbPrintToFile->isEnabled());
        EXPECT_TRUE(d.edFilename->isEnabled());
        EXPECT_EQ(rows(d.listPrinter),
                  (QStringList{"PNG", "GIF", "JPEG", "WebP", "PDF", "TIFF", "BMP", "PbmPlus"}));
    }
    {
        loadSettings("#PRINTER_TYPE=TIFF\n");
        PrinterSelectDialog d(nullptr, nullptr, "Printer select dialog", nullptr);
        EXPECT_EQ(d.printerRow, 5);
        // TIFF leaves the choice open. The box starts unchecked, and while it is, folder and file
        // name stay disabled.
        EXPECT_FALSE(d.cbPrintToFile->isChecked());
        EXPECT_TRUE(d.cbPrintToFile->isEnabled());
        EXPECT_FALSE(d.cbDir->isEnabled());
        EXPECT_FALSE(d.edFilename->isEnabled());
        EXPECT_EQ(d.cbDir->itemText(0), "/tmp");
        EXPECT_EQ(d.cbDir->itemText(1), "M204");
    }
}

TEST_F(PrinterSelect, ListsFollowTheChosenWriter)
{
    loadSettings();
    PrinterSelectDialog d(nullptr, nullptr, "Printer select dialog", nullptr);
    // The cases run in order on one dialog, so each also tests the change from the one before.
    // JPEG checks and locks the box; going on to TIFF must uncheck and unlock it again, and GIF at
    // the end must lock it once more.
    struct {
        int row;
        QStringList modes;
        bool toFile, fileEnabled;
    } cases[] = {
        {2, {"M141"}, true, false},                  // JPEG
        {5, {"M141", "M152", "M139"}, false, true},  // TIFF
        {7, {"M141", "M139"}, false, true},          // PbmPlus
        {1, {"M152", "M139"}, true, false},          // GIF
    };
    for (const auto &c : cases) {
        d.listPrinter->setCurrentRow(c.row);
        EXPECT_EQ(rows(d.listPrintMode), c.modes) << c.row;
        // A change of writer also selects the first mode of the new list.
        EXPECT_EQ(d.edPrintMode->text(), c.modes[0]) << c.row;
        EXPECT_EQ(d.cbPrintToFile->isChecked(), c.toFile) << c.row;
        EXPECT_EQ(d.cbPrintToFile->isEnabled(), c.fileEnabled) << c.row;
    }
    // PbmPlus: six resolutions from 100 to 600 dpi.
    d.listPrinter->setCurrentRow(7);
    EXPECT_EQ(rows(d.listDensityX).size(), 6);
    EXPECT_EQ(rows(d.listDensityX).first(), "100");
    EXPECT_EQ(rows(d.listDensityX).last(), "600");
    EXPECT_EQ(d.edDensityX->text(), "100");
}

TEST_F(PrinterSelect, CloseRestoresTheStoredListsOnly)
{
    loadSettings("#PRINTER_TYPE=TIFF\n");
    PrinterSelectDialog d(nullptr, nullptr, "Printer select dialog", nullptr);
    // Four changes are made without OK. Close takes back the two list rows, while the file box and
    // the name are not part of what is restored.
    d.listDensityX->setCurrentRow(2);
    d.listPrintMode->setCurrentRow(1);
    d.cbPrintToFile->setChecked(true);
    d.edFilename->setText("kept.tif");
    d.btnClose->click();
    EXPECT_EQ(d.listDensityX->currentRow(), 0);
    EXPECT_EQ(d.listPrintMode->currentRow(), 0);
    EXPECT_TRUE(d.cbPrintToFile->isChecked());
    EXPECT_EQ(d.edFilename->text(), "kept.tif");

    // Another writer chosen and thrown away: TIFF's lists come back.
    int changes = 0;
    QObject::connect(&d, &PrinterSelectDialog::dataChanged, [&] { ++changes; });
    // JPEG has a single mode. Finding three modes after Close shows that the lists were filled
    // again for TIFF, not merely that the writer's row was moved back.
    d.listPrinter->setCurrentRow(2);
    d.btnClose->click();
    EXPECT_EQ(d.listPrinter->currentRow(), 5);
    EXPECT_EQ(rows(d.listPrintMode).size(), 3);
    EXPECT_EQ(d.edPrinter->text(), "TIFF");
    EXPECT_EQ(changes, 0);

    // OK stores the lists and announces them.
    d.listPrinter->setCurrentRow(7);
    // The writer is chosen first, since changing it refills the dependent lists and would drop a
    // resolution row picked earlier.
    d.listDensityY->setCurrentRow(3);
    d.btnOK->click();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(d.printerRow, 7);
    EXPECT_EQ(d.densityYRow, 3);
}

TEST_F(PrinterSelect, OkWithoutAFileNameAsksForOne)
{
    loadSettings();
    PrinterSelectDialog d(nullptr, nullptr, "Printer select dialog", nullptr);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d, 120000));
    // JPEG always goes to a file, so the empty name below cannot be accepted.
    d.listPrinter->setCurrentRow(2);
    d.edFilename->clear();
    d.btnOK->setFocus();
    // Must exist before the click: the message box opens while click() is still running, and the
    // test could not answer it from the next line.
    ModalAnswerer answer;
    d.btnOK->click();
    EXPECT_EQ(answer.texts, QStringList{"M709"});
    EXPECT_EQ(answer.titles, QStringList{"M132"});
    EXPECT_TRUE(d.isVisible());
    // Row 2 is selected in the list, but the stored row is still 0, so the refused OK left the
    // confirmed state alone.
    EXPECT_EQ(d.printerRow, 0);  // nothing stored
    EXPECT_EQ(d.focusWidget(), d.edFilename);
}

TEST_F(PrinterSelect, OutputPathsAndPageLimits)
{
    loadSettings();
    PrinterSelectDialog d(nullptr, nullptr, "Printer select dialog", nullptr);
    QString path = "unchanged";
    d.edFilename->clear();
    // Without a name the call fails and leaves the caller's string as it was.
    EXPECT_FALSE(d.outputFileName(path));
    EXPECT_EQ(path, "unchanged");
    d.setFileName("rose.png");
    ASSERT_TRUE(d.outputFileName(path));
    EXPECT_EQ(path, "/tmp/rose.png");
    // Row 0 is the configured folder and row 1 the desktop.
    d.cbDir->setCurrentIndex(1);
    ASSERT_TRUE(d.outputFileName(path));
    EXPECT_EQ(path, PrinterSelectDialog::desktopFolder() + "/rose.png");

    // The name takes the confirmed writer's suffix, so that a print never
    // lands on the picture it was proposed from.
    const struct {
        int writer;
        const char *name, *path;
    } suffixes[] = {
        {4, "rose.png", "/tmp/rose.pdf"},      {5, "rose.tiff", "/tmp/rose.tif"}, {2, "photo.jpeg", "/tmp/photo.jpg"},
        {6, "scan.001", "/tmp/scan.001.bmp"}, {7, "design", "/tmp/design.pbm"}, {0, "rose.png", "/tmp/rose.png"},
        {99, "rose.png", "/tmp/rose.png"},
    };
    d.cbDir->setCurrentIndex(0);
    for (const auto &c : suffixes) {
        // Writes the confirmed row directly, as OK would, without touching the list. It comes
        // before the name is set and read, so both steps see the right writer.
        d.printerRow = c.writer;
        d.setFileName(c.name);
        ASSERT_TRUE(d.outputFileName(path));
        EXPECT_EQ(path, c.path) << c.writer << " " << c.name;
    }
    d.printerRow = 0;

    // Largest size and offset at the stored resolution, in whole millimetres.
    int offset = -1, largest = -1;
    d.pageLimitsX(offset, largest);
    EXPECT_GT(largest, 0);
    EXPECT_GE(offset, 0);
    // The limits come from the stored row, not from the list selection. An invalid row must give 0
    // rather than leave the earlier size standing.
    d.densityXRow = 99;  // no such row
    d.pageLimitsX(offset, largest);
    EXPECT_EQ(largest, 0);
}

}  // namespace
