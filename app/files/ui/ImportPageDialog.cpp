/*
 * Keeps pixel size, resolution and centimetres of one page in step while the user edits either of
 * the first two. Selecting pages picks the dialog page and computes its sizes; edits in the spin
 * boxes then go through resolutionTyped or pixelsTyped, which serve both axes by taking them as an
 * own and an other Axis. Spin boxes also signal when code sets them, so such writes happen under
 * m_updateLock, and both handlers return at once while it is set. Resolutions are stored in dots
 * per inch and converted only for display and input.
 */
#include "files/ui/ImportPageDialog.h"

#include "core/MessageCatalog.h"
#include "files/ui/LinkedSize.h"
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
    // Where the result goes to takeFinite, a zero divisor thus leaves the old value in place.
    return b == 0.0 ? std::numeric_limits<double>::quiet_NaN() : a / b;
}

int toPixels(double v)
{
    return truncateToRange(v, ImportPageDialog::maxPixels);
}

// The other axis' value from this one's in the ratio of the link: the
// ratios are Y over X.
double linkedValue(double own, double ratio, bool ownIsX)
{
    // With a ratio of 2, an X of 150 gives a Y of 300, and a Y of 300 gives an X of 150.
    return ownIsX ? own * ratio : divide(own, ratio);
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
    // Restoring instead of clearing matters when locks nest: filling the unit box in the
    // constructor runs showResolutions, whose lock ends while the constructor still needs its own.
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
    // setupUi has connected the on_ slots by name, so the box changes below already reach them.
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
        // With the slot locked out, the member below gets dpi itself and not the value the box
        // rounds or clamps it to. The pixel size is not recomputed here; that waits for the next
        // selection change or resolution edit.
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
    // An empty list counts as all the same size; the comparison, and with it first(), is then not
    // run.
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
        // Numbering goes on from the items already there, as the list is not cleared first.
        auto *item = new QListWidgetItem(icon, page + QString::number(list->count() + 1));
        item->setBackground(QBrush(Qt::white));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        list->addItem(item);
    }
    // Selecting the row runs the selection slot at once, and that reads m_pageSizes. setPageSizes
    // has to be called before, or the size controls stay hidden until the selection changes again.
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
    // m_dialogPageSize keeps its last value while the controls are hidden, which is why their
    // state is tested as well.
    return i >= 0 && m_sizeControlsShown && i < m_pageSizes.size() && m_pageSizes.at(i) == m_dialogPageSize;
}

bool ImportPageDialog::linked() const
{
    // The button is checked while the axes are not linked.
    return !ui->pushButtonUnlink->isChecked();
}

double ImportPageDialog::inUnit(double dpi) const
{
    // Entry 0 is dots per inch, the other dots per centimetre: 300 dpi is shown as about 118.11.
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
    m_sizeEdited = false;
    // Centimetres come first because the pixel counts are derived from them. A width of 595 points
    // is 20.99 cm, which at 300 dpi makes 2479.17 and so 2479 pixels.
    m_heightCm = points.height() / m_pageUnitsPerInchY * cmPerInch;
    m_widthCm = points.width() / m_pageUnitsPerInchX * cmPerInch;
    m_pixelHeight = toPixels(m_heightCm * m_yResolution / cmPerInch);
    m_pixelWidth = toPixels(m_widthCm * m_xResolution / cmPerInch);
    // Without the lock these writes would arrive in pixelsTyped as if typed, set m_sizeEdited and
    // derive the resolution anew from truncated pixels.
    UpdateLock lock(m_updateLock);
    ui->spinBoxWidth->setValue(m_pixelWidth);
    ui->spinBoxHeight->setValue(m_pixelHeight);
}

void ImportPageDialog::captureLinkRatios()
{
    // Taken when a dialog page is set or the link is closed, not at each edit, so that truncated
    // pixel counts cannot make the ratios drift.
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
    // Sorted because the list need not report rows in page order, and the lowest selected page is
    // wanted.
    std::sort(rows.begin(), rows.end());
    const int candidate = rows.isEmpty() ? 0 : rows.first();
    // With nothing selected page 1 stands in for all pages, which is only meaningful when they
    // share one size.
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
    // Replaces a typed pixel size by one proposed from the current resolution, at every selection
    // change that shows the controls.
    setDialogPageSize(m_pageSizes.at(candidate));
    captureLinkRatios();
    showPhysicalSize();
}

void ImportPageDialog::on_pushButtonSelectAll_clicked()
{
    // Select adds the row to the selection without clearing the others.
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

ImportPageDialog::Axis ImportPageDialog::xAxis()
{
    // The struct holds references, so handlers that take an Axis by value still change the
    // dialog's own members.
    return {m_pixelWidth, m_xResolution, m_widthCm, ui->spinBoxWidth, ui->doubleSpinBoxXResolution};
}

ImportPageDialog::Axis ImportPageDialog::yAxis()
{
    return {m_pixelHeight, m_yResolution, m_heightCm, ui->spinBoxHeight, ui->doubleSpinBoxYResolution};
}

void ImportPageDialog::resolutionTyped(Axis own, Axis other, bool ownIsX, double value)
{
    if (m_updateLock)
        return;
    UpdateLock lock(m_updateLock);
    m_sizeEdited = false; // the size follows the resolution again
    own.resolution = ui->comboBox->currentIndex() == 0 ? value : value * cmPerInch;
    if (linked()) {
        takeFinite(other.resolution, linkedValue(own.resolution, m_resolutionRatio, ownIsX));
        other.resolutionBox->setValue(inUnit(other.resolution));
    }
    // Both axes are recomputed even when not linked. This also replaces a pixel count below
    // minDerivingPixels, which had left the resolution unchanged when typed.
    for (Axis *a : {&own, &other}) {
        a->pixels = toPixels(a->resolution * a->cm / cmPerInch);
        a->pixelBox->setValue(a->pixels);
    }
}

void ImportPageDialog::pixelsTyped(Axis own, Axis other, bool ownIsX, int value)
{
    if (m_updateLock)
        return;
    UpdateLock lock(m_updateLock);
    m_sizeEdited = true;
    own.pixels = value;
    // Typing 1500 can pass through 1 on the way; such a value is stored as the pixel count, but
    // nothing is derived from it.
    const bool deriving = own.pixels >= minDerivingPixels;
    if (linked() && deriving) {
        other.pixels = toPixels(linkedValue(own.pixels, m_sizeRatio, ownIsX));
        other.pixelBox->setValue(other.pixels);
    }
    // The centimetres are held fixed: 1000 pixels over 25.4 cm give 100 dpi.
    if (deriving)
        takeFinite(own.resolution, divide(own.pixels * cmPerInch, own.cm));
    own.resolutionBox->setValue(inUnit(own.resolution));
    if (linked() && deriving) {
        // Derived from the whole pixel count just set, not from m_resolutionRatio, so that pixels,
        // resolution and centimetres of this axis agree.
        takeFinite(other.resolution, divide(other.pixels * cmPerInch, other.cm));
        other.resolutionBox->setValue(inUnit(other.resolution));
    }
    // the physical size of the (possibly truncated) pixel size
    for (Axis *a : {&own, &other})
        if (a->pixels >= minDerivingPixels)
            takeFinite(a->cm, divide(a->pixels, a->resolution) * cmPerInch);
    // When not linked, the other axis keeps its resolution and its centimetres follow its whole
    // pixel count: 21 cm at 100 dpi was cut to 826 pixels and now shows as 20.98.
    showPhysicalSize();
}

void ImportPageDialog::on_doubleSpinBoxXResolution_valueChanged(double value)
{
    resolutionTyped(xAxis(), yAxis(), true, value);
}

void ImportPageDialog::on_doubleSpinBoxYResolution_valueChanged(double value)
{
    resolutionTyped(yAxis(), xAxis(), false, value);
}

void ImportPageDialog::on_comboBox_currentIndexChanged(int)
{
    // Only the display changes; the stored values stay as they are, so switching units back and
    // forth loses no precision.
    showResolutions(true, true);
}

void ImportPageDialog::on_spinBoxWidth_valueChanged(int value)
{
    pixelsTyped(xAxis(), yAxis(), true, value);
}

void ImportPageDialog::on_spinBoxHeight_valueChanged(int value)
{
    pixelsTyped(yAxis(), xAxis(), false, value);
}
