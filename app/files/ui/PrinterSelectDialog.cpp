#include "files/ui/PrinterSelectDialog.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "files/ImageFiles.h"
#include "files/KanvoxImageIO.h"

#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>

#include <cmath>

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
    const double dpi = resolution / 1000;
    if (dpi < 1)
        return 0;
    return int(std::trunc(double(pixels) / dpi * 25.4));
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

    fillPrinterList();
    selectPrinter(getPrinterType());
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
    for (int i = 0; i < imageIO->writerCount(); ++i)
        listPrinter->addItem(QStringLiteral("%1").arg(QString::fromLatin1(imageIO->writerName(i))));
}

void PrinterSelectDialog::fillModeList(int writer)
{
    listPrintMode->clear();
    uint8_t count = 0;
    const uint8_t *types = io()->writerImageTypes(writer, &count);
    for (int i = 0; types && i < count; ++i)
        if (const int m = printImageTypeMessage(types[i]))
            listPrintMode->addItem(getMessage(m));
    listPrintMode->setCurrentRow(0);
}

void PrinterSelectDialog::fillDensityXList(int writer)
{
    listDensityX->clear();
    uint8_t count = 0;
    const ResolutionEntry *r = io()->writerXResolutions(writer, &count);
    for (int i = 0; r && i < count; ++i)
        listDensityX->addItem(QStringLiteral("%1").arg(r[i].resolution / 1000));
    listDensityX->setCurrentRow(0);
}

void PrinterSelectDialog::fillDensityYList(int writer)
{
    listDensityY->clear();
    uint8_t count = 0;
    const ResolutionEntry *r = io()->writerYResolutions(writer, &count);
    for (int i = 0; r && i < count; ++i)
        listDensityY->addItem(QStringLiteral("%1").arg(r[i].resolution / 1000));
    listDensityY->setCurrentRow(0);
}

void PrinterSelectDialog::printerChanged(int row)
{
    edPrinter->setText(itemText(listPrinter));
    fillModeList(row);
    fillDensityXList(row);
    fillDensityYList(row);
    // PNG, GIF, JPEG and WebP always write into a file.
    const bool fileOnly = row >= 0 && row <= 3;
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
    if (!desktop.isEmpty() && QDir(desktop).exists())
        return desktop;
    return QDir::homePath();
}

bool PrinterSelectDialog::outputFileName(QString &path) const
{
    const QString name = edFilename->text();
    if (name.isEmpty())
        return false;
    if (cbDir->currentIndex() == 0)
        path = QStringLiteral("/tmp/%1").arg(name);
    else
        path = QStringLiteral("%1/%2").arg(desktopFolder(), name);
    return true;
}

void PrinterSelectDialog::pageLimitsX(int &offset, int &largest) const
{
    KanvoxImageIO *imageIO = io();
    uint8_t count = 0;
    const ResolutionEntry *r = imageIO->writerXResolutions(printerRow, &count);
    offset = largest = 0;
    if (!r || densityXRow < 0 || densityXRow >= count)
        return;
    largest = toMillimetres(r[densityXRow].maxSize, r[densityXRow].resolution);
    offset = toMillimetres(imageIO->writerXOffset(printerRow), r[densityXRow].resolution);
}

void PrinterSelectDialog::pageLimitsY(int &offset, int &largest) const
{
    KanvoxImageIO *imageIO = io();
    uint8_t count = 0;
    const ResolutionEntry *r = imageIO->writerYResolutions(printerRow, &count);
    offset = largest = 0;
    if (!r || densityYRow < 0 || densityYRow >= count)
        return;
    largest = toMillimetres(r[densityYRow].maxSize, r[densityYRow].resolution);
    offset = toMillimetres(imageIO->writerYOffset(printerRow), r[densityYRow].resolution);
}
