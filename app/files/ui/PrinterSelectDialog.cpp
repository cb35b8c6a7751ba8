/*
 * Lets the user pick an output writer, its image type and two resolutions, and turns the confirmed
 * choice into an output path and page limits. Selecting a writer drives the rest: printerChanged
 * refills the three dependent lists, whose row signals update the text fields. Rows on screen are
 * provisional until storeSelection copies them into the four public row members, from which Close
 * restores the lists. Suffix and page limits use those confirmed rows, while the file tick, name
 * and folder are read from the widgets at call time.
 */
#include "files/ui/PrinterSelectDialog.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "files/ImageFiles.h"
#include "files/KanvoxImageIO.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>

#include <cmath>
#include <cstring>

namespace {

struct TypeText {
    int type;
    int message;
};
// Types 7 (RGBA) and 8 (CIE L*a*b*) have no row; the writers list them last.
const TypeText typeTexts[] = {{0, 139}, {1, 152}, {3, 141}};

QString itemText(QListWidget *list)
{
    QListWidgetItem *item = list->currentItem();
    return item ? item->text() : QString();
}

// trunc(value / dpi x 25.4) for a resolution in thousandths of dpi.
int toMillimetres(int64_t pixels, int resolution)
{
    // Integer division drops a fraction of a dpi; a resolution below 1000 becomes 0 and is caught
    // before it divides. 2550 pixels at 300000 give 2550 / 300 x 25.4 = 215.9, so 215.
    const double dpi = resolution / 1000;
    if (dpi < 1)
        return 0;
    return int(std::trunc(double(pixels) / dpi * 25.4));
}

// Offset and largest size of resolution row of the table, in millimetres.
void pageLimit(const ResolutionEntry *table, int count, int row, int offsetPixels, int &offset, int &largest)
{
    offset = largest = 0;
    if (!table || row < 0 || row >= count)
        return;
    largest = toMillimetres(table[row].maxSize, table[row].resolution);
    offset = toMillimetres(offsetPixels, table[row].resolution);
}

}  // namespace

int printImageTypeMessage(int type)
{
    for (const TypeText &t : typeTexts)
        if (t.type == type)
            return t.message;
    return 0;
}

PrinterSelectDialog::PrinterSelectDialog(KanvoxApp *window_, QWidget *parent, const char *name, KanvoxDoc *doc_)
    : QDialog(parent), window(window_)
{
    setObjectName(QString::fromUtf8(name ? name : ""));
    setupUi(this);

    setWindowTitle(getMessage(79));
    lbPrinter->setText(getMessage(132));
    lbPrintMode->setText(getMessage(133));
    lbDensityX->setText(getMessage(134));
    lbDensityY->setText(getMessage(135));
    cbPrintToFile->setText(getMessage(137));
    btnOK->setText(getMessage(3));
    btnClose->setText(getMessage(5));
    cbDir->addItem(QStringLiteral("/tmp"));
    cbDir->addItem(getMessage(204));

    doc = doc_;
    printerRow = 0;
    densityXRow = 0;

    connect(btnClose, &QPushButton::clicked, this, &PrinterSelectDialog::cancelBtnclicked);
    connect(btnOK, &QPushButton::clicked, this, &PrinterSelectDialog::okBtnClicked);
    connect(cbPrintToFile, &QCheckBox::toggled, this, &PrinterSelectDialog::setPrintToFile);
    connect(listPrinter, &QListWidget::currentRowChanged, this, &PrinterSelectDialog::printerChanged);
    connect(listPrintMode, &QListWidget::currentRowChanged, this, &PrinterSelectDialog::modeChanged);
    connect(listDensityX, &QListWidget::currentRowChanged, this, &PrinterSelectDialog::denXChanged);
    connect(listDensityY, &QListWidget::currentRowChanged, this, &PrinterSelectDialog::denYChanged);

    // The signals must be connected by now: selecting the writer row is what fills the other three
    // lists, and selectPrinter stores their rows straight after.
    fillPrinterList();
    selectPrinter(getPrinterType());
    // toggled fires only on a change, so a writer that leaves the tick as it was would not set the
    // enabled state of the folder and name fields.
    setPrintToFile(cbPrintToFile->isChecked());
}

KanvoxImageIO *PrinterSelectDialog::io() const
{
    return imageIOFor(window);
}

void PrinterSelectDialog::fillPrinterList()
{
    listPrinter->clear();
    KanvoxImageIO *imageIO = io();
    // Items are added by writer index, so a row of this list is passed on as the writer.
    for (int i = 0; i < imageIO->writerCount(); ++i)
        listPrinter->addItem(QStringLiteral("%1").arg(QString::fromLatin1(imageIO->writerName(i))));
}

void PrinterSelectDialog::fillModeList(int writer)
{
    listPrintMode->clear();
    uint8_t count = 0;
    const uint8_t *types = io()->writerImageTypes(writer, &count);
    // A type without a text adds no row, so a row equals its index in types only while such types
    // stand last: types 0, 1, 7 give rows 0 and 1.
    for (int i = 0; types && i < count; ++i)
        if (const int m = printImageTypeMessage(types[i]))
            listPrintMode->addItem(getMessage(m));
    listPrintMode->setCurrentRow(0);
}

namespace {

// One row per resolution of the table, in whole dpi; row 0 current.
void fillDensities(QListWidget *list, const ResolutionEntry *table, int count)
{
    list->clear();
    for (int i = 0; table && i < count; ++i)
        list->addItem(QStringLiteral("%1").arg(table[i].resolution / 1000));
    // In an empty list the current row stays -1, which storeSelection keeps and pageLimit answers
    // with zeros.
    list->setCurrentRow(0);
}

}  // namespace

void PrinterSelectDialog::fillDensityXList(int writer)
{
    uint8_t count = 0;
    const ResolutionEntry *r = io()->writerXResolutions(writer, &count);
    fillDensities(listDensityX, r, count);
}

void PrinterSelectDialog::fillDensityYList(int writer)
{
    uint8_t count = 0;
    const ResolutionEntry *r = io()->writerYResolutions(writer, &count);
    fillDensities(listDensityY, r, count);
}

void PrinterSelectDialog::printerChanged(int row)
{
    edPrinter->setText(itemText(listPrinter));
    fillModeList(row);
    fillDensityXList(row);
    fillDensityYList(row);
    // PNG, GIF, JPEG and WebP always write into a file.
    const bool fileOnly = row >= 0 && row <= 3;
    // A move to a row past 3 unticks the box, even if the user had ticked it for the previous
    // writer.
    cbPrintToFile->setChecked(fileOnly);
    cbPrintToFile->setEnabled(!fileOnly);
}

void PrinterSelectDialog::modeChanged(int)
{
    edPrintMode->setText(itemText(listPrintMode));
}

void PrinterSelectDialog::denXChanged(int)
{
    edDensityX->setText(itemText(listDensityX));
}

void PrinterSelectDialog::denYChanged(int)
{
    edDensityY->setText(itemText(listDensityY));
}

void PrinterSelectDialog::cancelBtnclicked()
{
    close();
    // The writer comes first because a change of its row puts the other three lists back to row 0,
    // which would undo rows restored earlier. With the same writer they still hold its entries.
    if (listPrinter->currentRow() != printerRow)
        listPrinter->setCurrentRow(printerRow);  // refills the other lists
    listPrintMode->setCurrentRow(modeRow);
    listDensityX->setCurrentRow(densityXRow);
    listDensityY->setCurrentRow(densityYRow);
}

void PrinterSelectDialog::okBtnClicked()
{
    if (cbPrintToFile->isChecked() && edFilename->text().isEmpty()) {
        QMessageBox::information(this, getMessage(132), getMessage(709), getMessage(3));
        edFilename->setFocus();
        // Leaves before storeSelection, so the dialog stays open and the confirmed rows keep their
        // values.
        return;
    }
    storeSelection();
    close();
}

void PrinterSelectDialog::setPrintToFile(bool on)
{
    cbDir->setEnabled(on);
    edFilename->setEnabled(on);
}

void PrinterSelectDialog::storeSelection()
{
    printerRow = listPrinter->currentRow();
    modeRow = listPrintMode->currentRow();
    densityXRow = listDensityX->currentRow();
    densityYRow = listDensityY->currentRow();
    emit dataChanged();
}

void PrinterSelectDialog::selectPrinter(const QString &name)
{
    int row = printerRow;
    // Without a match the row stays at printerRow; among equal names the last one wins.
    for (int i = 0; i < listPrinter->count(); ++i)
        if (listPrinter->item(i)->text() == name)
            row = i;
    listPrinter->setCurrentRow(row);
    storeSelection();
}

bool PrinterSelectDialog::isPrintToFile() const
{
    return cbPrintToFile->isChecked();
}

void PrinterSelectDialog::setFileName(const QString &name)
{
    edFilename->setText(name);
}

QString PrinterSelectDialog::desktopFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Qt may name a desktop folder that does not exist, hence the second test.
    if (!desktop.isEmpty() && QDir(desktop).exists())
        return desktop;
    return QDir::homePath();
}

QString PrinterSelectDialog::withWriterSuffix(const QString &name, int writer)
{
    const char *suffix = getPrintFileSuffix(writer);
    if (!suffix || name.isEmpty())
        return name;
    QByteArray buffer = QFile::encodeName(name);
    const int length = buffer.size();
    // Counted in encoded bytes, not characters, plus 2 for the separator and the terminator:
    // "design" and a three-letter suffix need 6 + 3 + 2 = 11.
    buffer.resize(length + int(std::strlen(suffix)) + 2);
    // resize leaves the added bytes unset, so the name is ended here before it is used as a C
    // string.
    buffer[length] = '\0';
    fixFilenameSuffix(buffer.data(), '.', suffix);
    return QFile::decodeName(buffer.constData());
}

bool PrinterSelectDialog::outputFileName(QString &path) const
{
    // The picture's own name is proposed: the writer's suffix keeps a PDF
    // or TIFF print from taking the place of design.png.
    const QString name = withWriterSuffix(edFilename->text(), printerRow);
    if (name.isEmpty())
        return false;
    // Relies on the order in which the constructor adds the entries, /tmp being entry 0.
    if (cbDir->currentIndex() == 0)
        path = QStringLiteral("/tmp/%1").arg(name);
    else
        path = QStringLiteral("%1/%2").arg(desktopFolder(), name);
    return true;
}

void PrinterSelectDialog::pageLimitsX(int &offset, int &largest) const
{
    uint8_t count = 0;
    const ResolutionEntry *r = io()->writerXResolutions(printerRow, &count);
    pageLimit(r, count, densityXRow, io()->writerXOffset(printerRow), offset, largest);
}

void PrinterSelectDialog::pageLimitsY(int &offset, int &largest) const
{
    uint8_t count = 0;
    const ResolutionEntry *r = io()->writerYResolutions(printerRow, &count);
    pageLimit(r, count, densityYRow, io()->writerYOffset(printerRow), offset, largest);
}
