/*
 * Two spin boxes hold the size, and m_aspect, height divided by width, ties them together. An edit
 * in one box reaches its valueChanged slot, which computes the other box from m_aspect while the
 * two are linked. m_updateLock marks changes made by the code itself, so that the slots ignore
 * them. setImage supplies the first ratio, and imageWidth and imageHeight give the result straight
 * from the boxes.
 */
#include "files/ui/ImportSVGDialog.h"

#include "core/MessageCatalog.h"
#include "files/ui/LinkedSize.h"
#include "ui_ImportSVGDialogUI.h"

#include <QPixmap>

#include <cmath>

namespace {

int toPixels(float v)
{
    return truncateToRange(v, ImportSVGDialog::maxPixels);
}

} // namespace

ImportSVGDialog::ImportSVGDialog(QWidget *parent) : QDialog(parent), ui(new Ui::ImportSVGDialogUI)
{
    ui->setupUi(this);
    // setMaximum can clamp a box's value and emit valueChanged, so the lock keeps the slots idle
    // until both limits are set.
    m_updateLock = true;
    setWindowTitle(getMessage(831));
    ui->pushButtonUnlink->setIcon(linkButtonIcon());
    ui->label->setText(getMessage(23));
    ui->label_3->setText(getMessage(183));
    ui->label_2->setText(getMessage(22));
    ui->label_5->setText(getMessage(183));
    ui->pushButtonOK->setText(getMessage(3));
    ui->pushButtonCancel->setText(getMessage(5));
    ui->spinBoxWidth->setMaximum(maxPixels);
    ui->spinBoxHeight->setMaximum(maxPixels);
    m_updateLock = false;
}

ImportSVGDialog::~ImportSVGDialog()
{
    delete ui;
}

void ImportSVGDialog::setImageWidth(int width)
{
    m_updateLock = true;
    ui->spinBoxWidth->setValue(width);
    m_updateLock = false;
    // Read back rather than copied from the argument, because the spin box clamps to its range:
    // 300000 is stored as 262140.
    m_width = ui->spinBoxWidth->value();
}

void ImportSVGDialog::setImageHeight(int height)
{
    m_updateLock = true;
    ui->spinBoxHeight->setValue(height);
    m_updateLock = false;
    m_height = ui->spinBoxHeight->value();
}

void ImportSVGDialog::setImage(const QPixmap &preview, int width, int height)
{
    ui->labelImage->setPixmap(preview);
    takeAspect(width, height);
}

void ImportSVGDialog::setFileName(const QString &name)
{
    ui->importFilename->setText(name);
}

int ImportSVGDialog::imageWidth() const
{
    return ui->spinBoxWidth->value();
}

int ImportSVGDialog::imageHeight() const
{
    return ui->spinBoxHeight->value();
}

bool ImportSVGDialog::linked() const
{
    return !ui->pushButtonUnlink->isChecked();
}

// A ratio that is not a finite number (a width of 0) is not taken.
void ImportSVGDialog::takeAspect(int width, int height)
{
    if (width == 0)
        return;
    const float aspect = float(height) / float(width);
    if (std::isfinite(aspect))
        m_aspect = aspect;
}

void ImportSVGDialog::on_pushButtonOK_clicked()
{
    accept();
}

void ImportSVGDialog::on_pushButtonCancel_clicked()
{
    reject();
}

void ImportSVGDialog::on_spinBoxWidth_valueChanged(int value)
{
    if (m_updateLock)
        return;
    m_updateLock = true;
    m_width = value;
    if (linked()) {
        // With m_aspect 0.5 a width of 300 gives a height of 150. The lock is still held, so
        // setValue does not start the height slot, which would compute the width again from the
        // truncated height.
        m_height = toPixels(float(m_width) * m_aspect);
        ui->spinBoxHeight->setValue(m_height);
    }
    m_updateLock = false;
}

void ImportSVGDialog::on_spinBoxHeight_valueChanged(int value)
{
    if (m_updateLock)
        return;
    m_updateLock = true;
    m_height = value;
    if (linked()) {
        // an aspect of 0 (a drawing of no height) leaves the width alone
        if (m_aspect != 0.0f)
            m_width = toPixels(float(m_height) / m_aspect);
        ui->spinBoxWidth->setValue(m_width);
    }
    m_updateLock = false;
}

void ImportSVGDialog::on_pushButtonUnlink_toggled(bool checked)
{
    // Linking again adopts the current sizes, so 400 x 100 gives a ratio of 0.25 from here on.
    if (!checked)
        takeAspect(m_width, m_height);
}
