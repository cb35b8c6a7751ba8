#include "files/ui/ImportPageDialog.h"

#include "core/MessageCatalog.h"
#include "files/ui/LinkIcon.h"
#include "ui_ImportPageDialogUI.h"

#include <QBrush>
#include <QIcon>
#include <QListWidgetItem>
#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double cmPerInch = 2.54;
// Pixel dimensions below this change neither resolutions nor physical
// sizes: tiny sizes would give meaningless values.
constexpr int minDerivingPixels = 10;

// a / b; not a number (instead of a division by zero) when b is 0.
double divide(double a, double b)
{
    return b == 0.0 ? std::numeric_limits<double>::quiet_NaN() : a / b;
}

// Truncated towards zero within the pixel spin boxes' range; not a number
// gives 0.
int toPixels(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= double(ImportPageDialog::maxPixels))
        return ImportPageDialog::maxPixels;
    return int(v);
}

// Values that are not finite (from zero sizes or resolutions) are not taken.
void takeFinite(double &member, double v)
{
    if (std::isfinite(v))
        member = v;
}

// Holds the update lock for one scope; a lock already held stays held.
class UpdateLock {
public:
    explicit UpdateLock(bool &lock) : m_lock(lock), m_was(lock) { m_lock = true; }
    ~UpdateLock() { m_lock = m_was; }
    UpdateLock(const UpdateLock &) = delete;
    UpdateLock &operator=(const UpdateLock &) = delete;

private:
    bool &m_lock;
    bool m_was;
};

} // namespace

ImportPageDialog::ImportPageDialog(QWidget *parent, const char *name)
    : QDialog(parent), ui(new Ui::ImportPageDialogUI)
{
    setObjectName(QString::fromLatin1(name));
    ui->setupUi(this);
    UpdateLock lock(m_updateLock);
    setWindowTitle(getMessage(831));

    QListWidget *list = ui->listWidgetPages;
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(94, 94));
    list->setGridSize(QSize(118, 118));
    list->setSpacing(12);
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);

    ui->pushButtonUnlink->setIcon(linkButtonIcon());
    ui->pushButtonSelectAll->setText(getMessage(27));
    ui->labelXResolution->setText(getMessage(134));
    ui->labelYResolution->setText(getMessage(135));
    ui->labelTextWidth->setText(getMessage(23));
    ui->labelTextHeight->setText(getMessage(22));
    ui->labelTextPoints->setText(getMessage(183));
    ui->labelTextCm->setText(QStringLiteral("cm"));
    ui->pushButtonOK->setText(getMessage(3));
    ui->pushButtonCancel->setText(getMessage(5));

    ui->comboBox->clear();
    ui->comboBox->addItem(getMessage(196));
    ui->comboBox->addItem(getMessage(188));
    ui->doubleSpinBoxXResolution->setValue(m_xResolution);
    ui->doubleSpinBoxYResolution->setValue(m_yResolution);
}

ImportPageDialog::~ImportPageDialog()
{
    delete ui;
}

void ImportPageDialog::setXResolution(double dpi)
{
    {
        UpdateLock lock(m_updateLock);
        ui->doubleSpinBoxXResolution->setValue(dpi);
    }
    m_xResolution = dpi;
}

void ImportPageDialog::setYResolution(double dpi)
{
    {
        UpdateLock lock(m_updateLock);
        ui->doubleSpinBoxYResolution->setValue(dpi);
    }
    m_yResolution = dpi;
}

void ImportPageDialog::setPageSizes(const QList<QSize> &sizes)
{
    m_pageSizes = sizes;
    m_allPagesSameSize = std::all_of(sizes.begin(), sizes.end(), [&](const QSize &s) { return s == sizes.first(); });
}

void ImportPageDialog::setFileName(const QString &name)
{
    ui->importFilename->setText(name);
}

void ImportPageDialog::setPageIcons(const QList<QIcon> &icons)
{
    QListWidget *list = ui->listWidgetPages;
    const QString page = getMessage(832) + QLatin1Char(' ');
    for (const QIcon &icon : icons) {
        auto *item = new QListWidgetItem(icon, page + QString::number(list->count() + 1));
        item->setBackground(QBrush(Qt::white));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        list->addItem(item);
    }
    if (list->count() > 0)
        list->setCurrentRow(0, QItemSelectionModel::Select);
}

QList<int> ImportPageDialog::selectedPages() const
{
    QList<int> rows;
    const QList<QListWidgetItem *> items = ui->listWidgetPages->selectedItems();
    for (QListWidgetItem *item : items)
        rows << ui->listWidgetPages->row(item);
    return rows;
}

int ImportPageDialog::imageWidth() const
{
    return ui->spinBoxWidth->value();
}

int ImportPageDialog::imageHeight() const
{
    return ui->spinBoxHeight->value();
}

bool ImportPageDialog::pageHasDialogSize(int i) const
{
    return i >= 0 && m_sizeControlsShown && i < m_pageSizes.size() && m_pageSizes.at(i) == m_dialogPageSize;
}

bool ImportPageDialog::linked() const
{
    return !ui->pushButtonUnlink->isChecked();
}

double ImportPageDialog::inUnit(double dpi) const
{
    return ui->comboBox->currentIndex() == 0 ? dpi : dpi / cmPerInch;
}

void ImportPageDialog::showResolutions(bool x, bool y)
{
    UpdateLock lock(m_updateLock);
    if (x)
        ui->doubleSpinBoxXResolution->setValue(inUnit(m_xResolution));
    if (y)
        ui->doubleSpinBoxYResolution->setValue(inUnit(m_yResolution));
}

void ImportPageDialog::setDialogPageSize(const QSize &points)
{
    m_dialogPageSize = points;
    m_heightCm = points.height() / m_pageUnitsPerInchY * cmPerInch;
    m_widthCm = points.width() / m_pageUnitsPerInchX * cmPerInch;
    m_pixelHeight = toPixels(m_heightCm * m_yResolution / cmPerInch);
    m_pixelWidth = toPixels(m_widthCm * m_xResolution / cmPerInch);
    UpdateLock lock(m_updateLock);
    ui->spinBoxWidth->setValue(m_pixelWidth);
    ui->spinBoxHeight->setValue(m_pixelHeight);
}

void ImportPageDialog::captureLinkRatios()
{
    takeFinite(m_resolutionRatio, divide(m_yResolution, m_xResolution));
    takeFinite(m_sizeRatio, divide(m_pixelHeight, m_pixelWidth));
}

void ImportPageDialog::showPhysicalSize()
{
    ui->labelWidthCm->setText(QString::number(m_widthCm, 'f', 2));
    ui->labelHeightCm->setText(QString::number(m_heightCm, 'f', 2));
}

void ImportPageDialog::on_listWidgetPages_itemSelectionChanged()
{
    QList<int> rows = selectedPages();
    std::sort(rows.begin(), rows.end());
    const int candidate = rows.isEmpty() ? 0 : rows.first();
    m_sizeControlsShown = rows.isEmpty() ? m_allPagesSameSize : true;
    // a page without a size (the import gave fewer sizes than pages) has
    // nothing to show
    if (candidate >= m_pageSizes.size())
        m_sizeControlsShown = false;

    QWidget *const sizeControls[] = {ui->spinBoxWidth,    ui->spinBoxHeight,   ui->labelWidthCm,
                                     ui->labelHeightCm,   ui->labelTextWidth,  ui->labelTextHeight,
                                     ui->labelTextPoints, ui->labelTextCm,     ui->pushButtonUnlink};
    for (QWidget *w : sizeControls)
        w->setVisible(m_sizeControlsShown);
    if (!m_sizeControlsShown)
        return;
    setDialogPageSize(m_pageSizes.at(candidate));
    captureLinkRatios();
    showPhysicalSize();
}

void ImportPageDialog::on_pushButtonSelectAll_clicked()
{
    for (int row = 0; row < ui->listWidgetPages->count(); ++row)
        ui->listWidgetPages->setCurrentRow(row, QItemSelectionModel::Select);
}

void ImportPageDialog::on_pushButtonOK_clicked()
{
    if (ui->listWidgetPages->selectedItems().isEmpty()) {
        QMessageBox::information(this, getMessage(9), getMessage(830), QMessageBox::Ok);
        return;
    }
    accept();
}

void ImportPageDialog::on_pushButtonCancel_clicked()
{
    reject();
}

void ImportPageDialog::on_pushButtonUnlink_toggled(bool checked)
{
    if (!checked)
        captureLinkRatios();
}

void ImportPageDialog::on_doubleSpinBoxXResolution_valueChanged(double value)
{
    if (m_updateLock)
        return;
    UpdateLock lock(m_updateLock);
    m_xResolution = ui->comboBox->currentIndex() == 0 ? value : value * cmPerInch;
    if (linked()) {
        m_yResolution = m_xResolution * m_resolutionRatio;
        ui->doubleSpinBoxYResolution->setValue(inUnit(m_yResolution));
    }
    m_pixelWidth = toPixels(m_xResolution * m_widthCm / cmPerInch);
    m_pixelHeight = toPixels(m_yResolution * m_heightCm / cmPerInch);
    ui->spinBoxWidth->setValue(m_pixelWidth);
    ui->spinBoxHeight->setValue(m_pixelHeight);
}

void ImportPageDialog::on_doubleSpinBoxYResolution_valueChanged(double value)
{
    if (m_updateLock)
        return;
    UpdateLock lock(m_updateLock);
    m_yResolution = ui->comboBox->currentIndex() == 0 ? value : value * cmPerInch;
    if (linked()) {
        takeFinite(m_xResolution, divide(m_yResolution, m_resolutionRatio));
        ui->doubleSpinBoxXResolution->setValue(inUnit(m_xResolution));
    }
    m_pixelWidth = toPixels(m_xResolution * m_widthCm / cmPerInch);
    m_pixelHeight = toPixels(m_yResolution * m_heightCm / cmPerInch);
    ui->spinBoxWidth->setValue(m_pixelWidth);
    ui->spinBoxHeight->setValue(m_pixelHeight);
}

void ImportPageDialog::on_comboBox_currentIndexChanged(int)
{
    showResolutions(true, true);
}

void ImportPageDialog::on_spinBoxWidth_valueChanged(int value)
{
    if (m_updateLock)
        return;
    UpdateLock lock(m_updateLock);
    m_pixelWidth = value;
    const bool deriving = m_pixelWidth >= minDerivingPixels;
    if (linked() && deriving) {
        m_pixelHeight = toPixels(m_pixelWidth * m_sizeRatio);
        ui->spinBoxHeight->setValue(m_pixelHeight);
    }
    if (deriving)
        takeFinite(m_xResolution, divide(m_pixelWidth * cmPerInch, m_widthCm));
    ui->doubleSpinBoxXResolution->setValue(inUnit(m_xResolution));
    if (linked() && deriving) {
        takeFinite(m_yResolution, divide(m_pixelHeight * cmPerInch, m_heightCm));
        ui->doubleSpinBoxYResolution->setValue(inUnit(m_yResolution));
    }
    if (deriving)
        takeFinite(m_widthCm, divide(m_pixelWidth, m_xResolution) * cmPerInch);
    if (m_pixelHeight >= minDerivingPixels)
        takeFinite(m_heightCm, divide(m_pixelHeight, m_yResolution) * cmPerInch);
    showPhysicalSize();
}

void ImportPageDialog::on_spinBoxHeight_valueChanged(int value)
{
    if (m_updateLock)
        return;
    UpdateLock lock(m_updateLock);
    m_pixelHeight = value;
    const bool deriving = m_pixelHeight >= minDerivingPixels;
    if (linked() && deriving) {
        m_pixelWidth = toPixels(divide(m_pixelHeight, m_sizeRatio));
        ui->spinBoxWidth->setValue(m_pixelWidth);
    }
    if (deriving)
        takeFinite(m_yResolution, divide(m_pixelHeight * cmPerInch, m_heightCm));
    ui->doubleSpinBoxYResolution->setValue(inUnit(m_yResolution));
    if (linked() && deriving) {
        takeFinite(m_xResolution, divide(m_pixelWidth * cmPerInch, m_widthCm));
        ui->doubleSpinBoxXResolution->setValue(inUnit(m_xResolution));
    }
    if (m_pixelWidth >= minDerivingPixels)
        takeFinite(m_widthCm, divide(m_pixelWidth, m_xResolution) * cmPerInch);
    if (deriving)
        takeFinite(m_heightCm, divide(m_pixelHeight, m_yResolution) * cmPerInch);
    showPhysicalSize();
}
