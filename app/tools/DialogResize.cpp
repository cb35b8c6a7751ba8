/*
 * Runs a form that ties together a picture's pixel size, physical measure and density, plus a
 * rotation angle. The arrays hold the actual values, index 0 for width and 1 for height, with
 * measure in millimetres and density per inch; the boxes show converted copies. An edit changes
 * its own pair, derives another according to the open locks, follows the linked ratios and calls
 * updateDisplays, with busy set so that values written by code do not return as edits. The form
 * may be built late, so methods callable before that go through ensureForm.
 */
#include "tools/DialogResize.h"

#include "core/ConfigFile.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "engine/KanvoxDraw.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <kprint.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Upper limit of the pixel, measure and density boxes. The rounding helpers clamp to it as well,
// so a huge quotient cannot overflow the conversion to int.
constexpr int kMaxPixels = 262140;

QString formText(const char *text)
{
    return QCoreApplication::translate("DialogResizeClass", text);
}

// Makes a two-state button whose icon follows its check mark. The three locks pass lock for off
// and lock-open for on, so a checked lock is an open one and its fields may be edited.
QPushButton *lockButton(QWidget *parent, const char *name, const char *off, const char *on, bool checked)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setCheckable(true);
    b->setChecked(checked);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // one.
    b->setAutoDefault(false);
    QIcon icon;
    icon.addPixmap(iconPixmapForName(off), QIcon::Normal, QIcon::Off);
    icon.addPixmap(iconPixmapForName(on), QIcon::Normal, QIcon::On);
    b->setIcon(icon);
    return b;
}

QPushButton *plainButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// Shared by the multiplier boxes and by setPixelSize, which has to clamp by itself while there are
// no boxes.
const int kMaxMultiplier = 99;

template <class Box>
Box *box(QWidget *parent, const char *name, double lo, double hi)
{
    auto *b = new Box(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setRange(lo, hi);
    // Typing reports one change when the entry is finished. With tracking on, typing 800 would run
    // the handlers for 8 and 80 first and recompute the other fields from them.
    b->setKeyboardTracking(false);
    return b;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text = QString())
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Floating-point noise next to an integer is that integer.
double snapToInteger(double v)
{
    // Truncation needs this most: a quotient of 599.9999999 that stands for 600 would otherwise
    // lose a pixel.
    const double r = std::round(v);
    return std::fabs(v - r) < 1e-6 ? r : v;
}

// Halves go up, so 2.5 gives 3. The result is kept between 1 and kMaxPixels, so a tiny quotient
// does not produce an empty picture.
int roundHalfUp(double v)
{
    v = std::floor(snapToInteger(v) + 0.5);
    return int(std::max(1.0, std::min(double(kMaxPixels), v)));
}

// Keeps the same limits but cuts the fraction: 7.9 gives 7, and 0.3 is lifted to 1.
int truncated(double v)
{
    v = std::trunc(snapToInteger(v));
    return int(std::max(1.0, std::min(double(kMaxPixels), v)));
}

} // namespace

// Creates and lays out the widgets; buildForm adds most texts and the list entries. The object
// names are more than labels: connectSlotsByName matches them with the on_ slots, so a widget
// renamed here loses its handler unless the slot is renamed too.
void DialogResizeClass::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("DialogResizeClass"));
    dialog->resize(600, 400);
    dialog->setMaximumSize(600, 400);
    auto *main = new QVBoxLayout(dialog);

    groupBoxScale = new QGroupBox(dialog);
    groupBoxScale->setObjectName(QStringLiteral("groupBoxScale"));
    auto *grid = new QGridLayout(groupBoxScale);
    lbNewWid = makeLabel(groupBoxScale, "lbNewWid");
    lbNewHei = makeLabel(groupBoxScale, "lbNewHei");
    sbWid = box<SpinBoxTrampoline>(groupBoxScale, "sbWid", 1, kMaxPixels);
    sbHei = box<SpinBoxTrampoline>(groupBoxScale, "sbHei", 1, kMaxPixels);
    lbNewWid->setBuddy(sbWid);
    lbNewHei->setBuddy(sbHei);
    labelPx = makeLabel(groupBoxScale, "labelPx");
    // Canvas and density start open and measure closed. One closed lock out of three is the state
    // coupleLocks expects and keeps.
    pushButtonCanvasLock = lockButton(groupBoxScale, "pushButtonCanvasLock", "lock", "lock-open", true);
    lbNewWid_2 = makeLabel(groupBoxScale, "lbNewWid_2");
    lbNewHei_2 = makeLabel(groupBoxScale, "lbNewHei_2");
    sbWidMeasure = box<DoubleSpinBoxTrampoline>(groupBoxScale, "sbWidMeasure", 0.01, kMaxPixels);
    sbHeiMeasure = box<DoubleSpinBoxTrampoline>(groupBoxScale, "sbHeiMeasure", 0.01, kMaxPixels);
    cbTypeMeasure = new QComboBox(groupBoxScale);
    cbTypeMeasure->setObjectName(QStringLiteral("cbTypeMeasure"));
    pushButtonMeasureLock = lockButton(groupBoxScale, "pushButtonMeasureLock", "lock", "lock-open", false);
    lbNewWid_3 = makeLabel(groupBoxScale, "lbNewWid_3");
    lbNewHei_3 = makeLabel(groupBoxScale, "lbNewHei_3");
    sbWidDensity = box<DoubleSpinBoxTrampoline>(groupBoxScale, "sbWidDensity", 0.01, kMaxPixels);
    sbHeiDensity = box<DoubleSpinBoxTrampoline>(groupBoxScale, "sbHeiDensity", 0.01, kMaxPixels);
    for (DoubleSpinBoxTrampoline *b : {sbWidMeasure, sbHeiMeasure, sbWidDensity, sbHeiDensity})
        b->setDecimals(2);
    cbTypeDensity = new QComboBox(groupBoxScale);
    cbTypeDensity->setObjectName(QStringLiteral("cbTypeDensity"));
    pushButtonDensityLock = lockButton(groupBoxScale, "pushButtonDensityLock", "lock", "lock-open", true);
    pushButtonUnlink = lockButton(groupBoxScale, "pushButtonUnlink", "link", "link_break", false);
    lbOrigxy = makeLabel(groupBoxScale, "lbOrigxy");
    lbOldWid = makeLabel(groupBoxScale, "lbOldWid");
    lbOrigy = makeLabel(groupBoxScale, "lbOrigy");
    lbOldHei = makeLabel(groupBoxScale, "lbOldHei");
    labelSystem = makeLabel(groupBoxScale, "labelSystem");
    sbSystemX = box<SpinBoxTrampoline>(groupBoxScale, "sbSystemX", 1, kMaxMultiplier);
    sbSystemY = box<SpinBoxTrampoline>(groupBoxScale, "sbSystemY", 1, kMaxMultiplier);

    grid->addWidget(lbNewWid, 0, 0);
    grid->addWidget(sbWid, 0, 1);
    grid->addWidget(lbNewHei, 0, 2);
    grid->addWidget(sbHei, 0, 3);
    grid->addWidget(labelPx, 0, 4);
    grid->addWidget(pushButtonCanvasLock, 0, 5);
    grid->addWidget(pushButtonUnlink, 0, 6, 3, 1);
    grid->addWidget(lbNewWid_2, 1, 0);
    grid->addWidget(sbWidMeasure, 1, 1);
    grid->addWidget(lbNewHei_2, 1, 2);
    grid->addWidget(sbHeiMeasure, 1, 3);
    grid->addWidget(cbTypeMeasure, 1, 4);
    grid->addWidget(pushButtonMeasureLock, 1, 5);
    grid->addWidget(lbNewWid_3, 2, 0);
    grid->addWidget(sbWidDensity, 2, 1);
    grid->addWidget(lbNewHei_3, 2, 2);
    grid->addWidget(sbHeiDensity, 2, 3);
    grid->addWidget(cbTypeDensity, 2, 4);
    grid->addWidget(pushButtonDensityLock, 2, 5);
    grid->addWidget(lbOrigxy, 3, 0);
    grid->addWidget(lbOldWid, 3, 1);
    grid->addWidget(lbOrigy, 3, 2);
    grid->addWidget(lbOldHei, 3, 3);
    grid->addWidget(labelSystem, 4, 0);
    grid->addWidget(sbSystemX, 4, 1);
    grid->addWidget(sbSystemY, 4, 3);
    main->addWidget(groupBoxScale);

    groupBoxResizeDirection = new QGroupBox(dialog);
    groupBoxResizeDirection->setObjectName(QStringLiteral("groupBoxResizeDirection"));
    auto *dirs = new QHBoxLayout(groupBoxResizeDirection);
    // A button group is exclusive by default, so checking one direction unchecks the former one.
    auto *exclusive = new QButtonGroup(groupBoxResizeDirection);
    struct Dir {
        QPushButton **button;
        const char *name, *icon;
    };
    // Each entry points at the member that will hold the button, so the loop can create the widget
    // and fill in the member together.
    const Dir directions[] = {{&pushButtonResizeContent, "pushButtonResizeContent", "resizeCanvasContents"},
                              {&pushButtonCenter, "pushButtonCenter", "resizeCanvasCenter"},
                              {&pushButtonBL, "pushButtonBL", "resizeCanvasLowerLeft"},
                              {&pushButtonBR, "pushButtonBR", "resizeCanvasLowerRight"},
                              {&pushButtonUR, "pushButtonUR", "resizeCanvasUpperRight"},
                              {&pushButtonUL, "pushButtonUL", "resizeCanvasUpperLeft"}};
    for (const Dir &d : directions) {
        QPushButton *b = plainButton(groupBoxResizeDirection, d.name);
        b->setCheckable(true);
        b->setIcon(QIcon(iconPixmapForName(d.icon)));
        b->setIconSize(QSize(22, 22));
        exclusive->addButton(b);
        dirs->addWidget(b);
        *d.button = b;
    }
    pushButtonResizeContent->setChecked(true);
    dirs->addStretch();
    main->addWidget(groupBoxResizeDirection);

    widgetRotate = new QWidget(dialog);
    widgetRotate->setObjectName(QStringLiteral("widgetRotate"));
    auto *rot = new QVBoxLayout(widgetRotate);
    rot->setContentsMargins(0, 0, 0, 0);
    auto *rotRow = new QHBoxLayout;
    labelAngle = makeLabel(widgetRotate, "labelAngle");
    doubleSpinBoxAngle = box<DoubleSpinBoxTrampoline>(widgetRotate, "doubleSpinBoxAngle", 0, 360);
    doubleSpinBoxAngle->setDecimals(2);
    doubleSpinBoxAngle->setMinimumWidth(91);
    rotRow->addWidget(labelAngle);
    rotRow->addWidget(doubleSpinBoxAngle);
    // Each number serves as the caption and as the end of the object name: 45 yields btnRotate45,
    // the name on_btnRotate45_clicked needs.
    static const char *const angles[8] = {"0", "45", "90", "135", "180", "225", "270", "315"};
    for (int i = 0; i < 8; ++i) {
        btnRotate[i] = plainButton(widgetRotate, QByteArray("btnRotate").append(angles[i]).constData());
        btnRotate[i]->setText(formText(angles[i]));
        btnRotate[i]->setMaximumWidth(40);
        rotRow->addWidget(btnRotate[i]);
    }
    rot->addLayout(rotRow);
    horizontalSliderAngle = new QSlider(Qt::Horizontal, widgetRotate);
    horizontalSliderAngle->setObjectName(QStringLiteral("horizontalSliderAngle"));
    horizontalSliderAngle->setRange(0, 360);
    rot->addWidget(horizontalSliderAngle);
    main->addWidget(widgetRotate);

    auto *filterRow = new QHBoxLayout;
    label = makeLabel(dialog, "label");
    comboBoxFilter = new QComboBox(dialog);
    comboBoxFilter->setObjectName(QStringLiteral("comboBoxFilter"));
    filterRow->addWidget(label);
    filterRow->addWidget(comboBoxFilter);
    filterRow->addStretch();
    main->addLayout(filterRow);

    auto *buttons = new QHBoxLayout;
    pushButton = plainButton(dialog, "pushButton");
    pushButtonReset = plainButton(dialog, "pushButtonReset");
    pushButtonClose = plainButton(dialog, "pushButtonClose");
    buttons->addStretch();
    buttons->addWidget(pushButton);
    buttons->addWidget(pushButtonReset);
    buttons->addWidget(pushButtonClose);
    main->addLayout(buttons);
}

DialogResize::DialogResize(KanvoxDoc *doc_, KanvoxDraw *draw_, QWidget *parent, bool formOnFirstUse)
    : QDialog(parent), doc(doc_), draw(draw_)
{
    setObjectName(QStringLiteral("DialogResizeClass"));
    // The dialog filters its own events, so eventFilter sees a key press before QDialog handles
    // it.
    installEventFilter(this);
    setWindowTitle(getMessage(667));
    connect(this, &QDialog::rejected, this, &DialogResize::closeSig);
    // With formOnFirstUse there are no boxes to fill yet, so updateDisplays just hands the
    // multipliers to setSystemPlib. The widgets are then made by the first ensureForm.
    if (formOnFirstUse)
        updateDisplays(false);
    else
        buildForm();
}

// buildForm leaves busy false, so the methods that set busy call this first. In the other order a
// late build would drop their guard.
void DialogResize::ensureForm()
{
    if (!formBuilt)
        buildForm();
}

void DialogResize::setVisible(bool visible)
{
    // Hiding needs no widgets, so it does not cause a build.
    if (visible)
        ensureForm();
    QDialog::setVisible(visible);
}

void DialogResize::buildForm()
{
    // Set before the work is done: updateEnabledStates below calls ensureForm, which would
    // otherwise start building again without end, and updateDisplays would skip the boxes.
    formBuilt = true;
    setupUi(this);
    busy = true;
    // Carries over multipliers that setPixelSize stored before there were boxes.
    sbSystemX->setValue(multipliers[0]);
    sbSystemY->setValue(multipliers[1]);
    busy = false;
    lbNewWid->setText(getMessage(23) + ":");
    lbNewHei->setText(getMessage(22) + ":");
    lbNewWid_2->setText(getMessage(23) + ":");
    lbNewHei_2->setText(getMessage(22) + ":");
    lbNewWid_3->setText(getMessage(622) + " " + getMessage(23) + ":");
    lbNewHei_3->setText(getMessage(622) + " " + getMessage(22) + ":");
    labelPx->setText(getMessage(839));
    // The order is fixed by measureToMm and mmToShown, which tell the units apart by index.
    cbTypeMeasure->addItems({formText("mm"), formText("cm"), formText("inches"), formText("%")});
    cbTypeDensity->addItems({getMessage(196), getMessage(188)});
    // Index 1 is the per-centimetre entry that densityPerCm tests for.
    cbTypeDensity->setCurrentIndex(getMetricSystem() ? 1 : 0);
    lbOrigxy->setText(getMessage(620) + ":");
    lbOrigy->setText(getMessage(22) + ":");
    labelSystem->setText(getMessage(619));
    labelAngle->setText(getMessage(50));
    label->setText(getMessage(661) + ":");
    comboBoxFilter->addItems({getMessage(737), getMessage(719), getMessage(720)});
    pushButton->setText(getMessage(3));
    pushButtonReset->setText(getMessage(625));
    pushButtonClose->setText(getMessage(86));
    // Connected by name from here on, so the set-up above reaches no handler.
    QMetaObject::connectSlotsByName(this);
    // These six share one handler whose name does not follow the on_ pattern, so connecting by
    // name does not reach them.
    for (QPushButton *b : {pushButtonResizeContent, pushButtonCenter, pushButtonBL, pushButtonBR, pushButtonUR,
                           pushButtonUL})
        connect(b, &QPushButton::clicked, this, &DialogResize::ResizeTypeChanged);
    updateDisplays(false);
    updateEnabledStates();
}

// ---- conversions ------------------------------------------------------------

int DialogResize::multiplierX() const
{
    return multipliers[0];
}

int DialogResize::multiplierY() const
{
    return multipliers[1];
}

// Gives millimetres: 600 pixels at 300 per inch make 50.8, and 101.6 with a multiplier of 2. A
// density that is zero, negative or not a number leaves the stored measure in force instead of
// dividing by it.
double DialogResize::measureFromPixels(int pixels, double dens, int axis) const
{
    if (!(dens > 0))
        return measure[axis];
    const int m = axis == 0 ? multiplierX() : multiplierY();
    return double(float(pixels) / float(dens)) * 25.4 * m;
}

// The same relation solved for density: 600 pixels over 50.8 mm give 300 per inch. A measure that
// is not positive returns the stored density.
double DialogResize::densityFromPixels(int pixels, double meas, int axis) const
{
    if (!(meas > 0))
        return density[axis];
    const int m = axis == 0 ? multiplierX() : multiplierY();
    return double(float(pixels) / float(meas)) * 25.4 * m;
}

// Solves for pixels and leaves the result unrounded; callers choose roundHalfUp or truncated.
double DialogResize::pixelsFromMeasure(double meas, double dens, int axis) const
{
    const int m = axis == 0 ? multiplierX() : multiplierY();
    return meas * dens / (m * 25.4);
}

bool DialogResize::densityPerCm() const
{
    return cbTypeDensity->currentIndex() == 1;
}

// Percentages refer to the loaded measure, not the current one: 50 with an original of 80 mm gives
// 40 mm.
double DialogResize::measureToMm(double shown, int axis) const
{
    switch (cbTypeMeasure->currentIndex()) {
    case 1:
        return shown * 10.0;
    case 2:
        return shown * 25.4;
    case 3:
        return shown / 100.0 * origMeasure[axis];
    default:
        return shown;
    }
}

double DialogResize::mmToShown(double mm, int axis) const
{
    switch (cbTypeMeasure->currentIndex()) {
    case 1:
        return mm / 10.0;
    case 2:
        return mm / 25.4;
    case 3:
        // With no original measure to compare against, 100 percent is shown and the division is
        // avoided.
        return origMeasure[axis] > 0 ? double(float(mm)) / origMeasure[axis] * 100.0 : 100.0;
    default:
        return mm;
    }
}

// ---- edits ------------------------------------------------------------------

void DialogResize::setNewWidth(int w)
{
    ensureForm();
    busy = true;
    newSize[0] = std::max(1, w);
    const bool linked = aspectLinked();
    // pixelRatio is width over height, so the height follows by division: for a picture of 800 by
    // 600, a new width of 400 gives 300.
    if (linked && pixelRatio > 0)
        newSize[1] = roundHalfUp(newSize[0] / pixelRatio);
    // One other pair absorbs the change. An open measure lock recomputes the measure and keeps the
    // density, so 1200 pixels at 300 per inch become 101.6 mm; otherwise an open density lock
    // recomputes the density and keeps the measure.
    if (pushButtonMeasureLock->isChecked()) {
        measure[0] = measureFromPixels(newSize[0], density[0], 0);
        if (linked && measureRatio > 0)
            measure[1] = measure[0] / measureRatio;
    } else if (pushButtonDensityLock->isChecked()) {
        density[0] = densityFromPixels(newSize[0], measure[0], 0);
        if (linked && densityRatio > 0)
            density[1] = density[0] / densityRatio;
    }
    updateDisplays(false);
    busy = false;
    // Sent after each change of size here and not just for the confirming button, so listeners
    // must take it as news of changed values, not as the end of the dialog.
    emit okClicked();
}

// Works like setNewWidth with the height leading. The ratio multiplies here, so it needs no test
// for zero: 300 at a ratio of 4:3 gives a width of 400.
void DialogResize::setNewHeight(int h)
{
    ensureForm();
    busy = true;
    newSize[1] = std::max(1, h);
    const bool linked = aspectLinked();
    if (linked)
        newSize[0] = roundHalfUp(newSize[1] * pixelRatio);
    if (pushButtonMeasureLock->isChecked()) {
        measure[1] = measureFromPixels(newSize[1], density[1], 1);
        if (linked)
            measure[0] = measure[1] * measureRatio;
    } else if (pushButtonDensityLock->isChecked()) {
        density[1] = densityFromPixels(newSize[1], measure[1], 1);
        if (linked)
            density[0] = density[1] * densityRatio;
    }
    updateDisplays(false);
    busy = false;
    emit okClicked();
}

void DialogResize::on_sbWid_valueChanged(int value)
{
    // While busy is set the value comes from updateDisplays or other code and is already stored,
    // so it must not be treated as an edit.
    if (!busy)
        setNewWidth(value);
}

void DialogResize::on_sbHei_valueChanged(int value)
{
    if (!busy)
        setNewHeight(value);
}

void DialogResize::on_sbWidMeasure_valueChanged(double value)
{
    if (busy)
        return;
    busy = true;
    const bool linked = aspectLinked();
    // Stored in millimetres whatever unit is shown, so the conversions below need not know the
    // unit.
    measure[0] = measureToMm(value, 0);
    if (linked && measureRatio > 0)
        measure[1] = measure[0] / measureRatio;
    // An open canvas lock lets the pixels follow: 101.6 mm at 300 per inch become 1200. With the
    // canvas closed the pixel count is kept and the density changes instead.
    if (pushButtonCanvasLock->isChecked()) {
        newSize[0] = roundHalfUp(pixelsFromMeasure(measure[0], density[0], 0));
        if (linked && pixelRatio > 0)
            newSize[1] = roundHalfUp(newSize[0] / pixelRatio);
    } else if (pushButtonDensityLock->isChecked()) {
        density[0] = densityFromPixels(newSize[0], measure[0], 0);
        if (linked && densityRatio > 0)
            density[1] = density[0] / densityRatio;
    }
    updateDisplays(false);
    busy = false;
}

void DialogResize::on_sbHeiMeasure_valueChanged(double value)
{
    if (busy)
        return;
    busy = true;
    const bool linked = aspectLinked();
    measure[1] = measureToMm(value, 1);
    if (linked)
        measure[0] = measure[1] * measureRatio;
    if (pushButtonCanvasLock->isChecked()) {
        // The fraction is cut after snapping, so 50.8 mm at 300 per inch give 600 even if the
        // division lands a hair below.
        newSize[1] = truncated(pixelsFromMeasure(measure[1], density[1], 1));
        if (linked)
            newSize[0] = roundHalfUp(newSize[1] * pixelRatio);
    } else if (pushButtonDensityLock->isChecked()) {
        density[1] = densityFromPixels(newSize[1], measure[1], 1);
        if (linked)
            density[0] = density[1] * densityRatio;
    }
    updateDisplays(false);
    busy = false;
}

void DialogResize::on_sbWidDensity_valueChanged(double value)
{
    if (busy)
        return;
    busy = true;
    const bool linked = aspectLinked();
    // Density is stored per inch: an entry of 100 per centimetre becomes 254.
    density[0] = densityPerCm() ? value * 2.54 : value;
    if (linked && densityRatio > 0)
        density[1] = density[0] / densityRatio;
    // With the measure open the pixels stay and the physical size changes: 600 pixels taken from
    // 300 to 150 per inch grow from 50.8 to 101.6 mm. With it closed, the pixels are recomputed
    // for the unchanged measure.
    if (pushButtonMeasureLock->isChecked()) {
        measure[0] = measureFromPixels(newSize[0], density[0], 0);
        if (linked && measureRatio > 0)
            measure[1] = measure[0] / measureRatio;
    } else if (pushButtonCanvasLock->isChecked()) {
        newSize[0] = roundHalfUp(pixelsFromMeasure(measure[0], density[0], 0));
        if (linked && pixelRatio > 0)
            newSize[1] = truncated(newSize[0] / pixelRatio);
    }
    updateDisplays(false);
    busy = false;
}

void DialogResize::on_sbHeiDensity_valueChanged(double value)
{
    if (busy)
        return;
    busy = true;
    const bool linked = aspectLinked();
    density[1] = densityPerCm() ? value * 2.54 : value;
    // The height leads here, so the width's density follows by multiplication before either is
    // used below.
    if (linked)
        density[0] = density[1] * densityRatio;
    if (pushButtonMeasureLock->isChecked()) {
        measure[1] = measureFromPixels(newSize[1], density[1], 1);
        if (linked)
            measure[0] = measure[1] * measureRatio;
    } else if (pushButtonCanvasLock->isChecked()) {
        newSize[1] = truncated(pixelsFromMeasure(measure[1], density[1], 1));
        if (linked)
            newSize[0] = truncated(newSize[1] * pixelRatio);
    }
    updateDisplays(false);
    busy = false;
}

void DialogResize::on_cbTypeMeasure_currentIndexChanged(int)
{
    // A new unit changes no stored value. The refresh is forced because a plain one skips the
    // boxes of a closed lock, which would go on showing the old unit.
    if (!busy)
        updateDisplays(true);
}

void DialogResize::on_cbTypeDensity_currentIndexChanged(int)
{
    if (!busy)
        updateDisplays(true);
}

void DialogResize::on_sbSystemX_valueChanged(int value)
{
    // Stored ahead of the busy test, so a multiplier set by code is kept even when the refresh is
    // left out.
    multipliers[0] = value;
    if (!busy)
        updateDisplays(true);
}

void DialogResize::on_sbSystemY_valueChanged(int value)
{
    multipliers[1] = value;
    if (!busy)
        updateDisplays(true);
}

// Copies the stored values into the boxes. Without force, the measure and density pairs are
// rewritten only while their lock is open, since edits do not recompute a closed pair; loading,
// resetting and unit changes pass force to rewrite them all.
void DialogResize::updateDisplays(bool force)
{
    if (!formBuilt) {
        setSystemPlib(multiplierX(), multiplierY());
        return;
    }
    busy = true;
    sbWid->setValue(newSize[0]);
    sbHei->setValue(newSize[1]);
    if (force || pushButtonMeasureLock->isChecked()) {
        sbWidMeasure->setValue(mmToShown(measure[0], 0));
        sbHeiMeasure->setValue(mmToShown(measure[1], 1));
    }
    if (force || pushButtonDensityLock->isChecked()) {
        const double k = densityPerCm() ? 2.54 : 1.0;
        sbWidDensity->setValue(density[0] / k);
        sbHeiDensity->setValue(density[1] / k);
    }
    // busy ends up false even if the caller had set it, so widget changes that have to stay silent
    // must come before a call to this method.
    busy = false;
    setSystemPlib(multiplierX(), multiplierY());
}

// ---- locks, link and resize kind --------------------------------------------

void DialogResize::coupleLocks(int clicked)
{
    ensureForm();
    QPushButton *c = pushButtonCanvasLock, *m = pushButtonMeasureLock, *d = pushButtonDensityLock;
    // The clicked button has already switched; the others are set so that one lock stays closed
    // and two open. With canvas and density open, closing canvas opens measure, and opening canvas
    // again closes measure. setChecked emits no clicked signal, so the lock handlers do not set
    // each other off.
    switch (clicked) {
    case 0:
        if (m->isChecked() != d->isChecked())
            d->setChecked(!c->isChecked());
        m->setChecked(!c->isChecked());
        break;
    case 1:
        if (d->isChecked() != c->isChecked())
            c->setChecked(!m->isChecked());
        d->setChecked(!m->isChecked());
        break;
    case 2:
        // Canvas and measure are both open when density has just been opened, so measure closes.
        // The axes are linked again as well, and a link button that was checked then takes fresh
        // ratios through its toggled handler.
        if (c->isChecked() == m->isChecked()) {
            m->setChecked(!d->isChecked());
            pushButtonUnlink->setChecked(false);
        } else {
            c->setChecked(!d->isChecked());
            m->setChecked(!d->isChecked());
        }
        break;
    default:
        break;
    }
}

void DialogResize::updateEnabledStates()
{
    ensureForm();
    const bool c = pushButtonCanvasLock->isChecked(), m = pushButtonMeasureLock->isChecked(),
               d = pushButtonDensityLock->isChecked();
    // Checked means open, so each state can be used directly as the enabled flag of its fields.
    sbWid->setEnabled(c);
    sbHei->setEnabled(c);
    sbWidMeasure->setEnabled(m);
    sbHeiMeasure->setEnabled(m);
    sbWidDensity->setEnabled(d);
    sbHeiDensity->setEnabled(d);
    comboBoxFilter->setEnabled(pushButtonResizeContent->isChecked());
}

void DialogResize::on_pushButtonCanvasLock_clicked()
{
    coupleLocks(0);
    updateEnabledStates();
}

void DialogResize::on_pushButtonMeasureLock_clicked()
{
    coupleLocks(1);
    updateEnabledStates();
}

void DialogResize::on_pushButtonDensityLock_clicked()
{
    coupleLocks(2);
    updateEnabledStates();
}

void DialogResize::on_pushButtonUnlink_toggled(bool checked)
{
    if (checked)
        return;
    // Linking again takes the ratios from the current values, so proportions set while unlinked
    // are the ones kept from now on. A measure or density of zero for the height leaves the former
    // ratio in place.
    pixelRatio = double(float(newSize[0]) / float(std::max(1, newSize[1])));
    if (measure[1] > 0)
        measureRatio = measure[0] / measure[1];
    if (density[1] > 0)
        densityRatio = density[0] / density[1];
}

void DialogResize::ResizeTypeChanged()
{
    // A choice other than the content button fixes the density: pixels and measure are open for
    // editing, while the density fields and the filter are switched off. The locks set here again
    // leave exactly one closed.
    if (!pushButtonResizeContent->isChecked()) {
        pushButtonCanvasLock->setChecked(true);
        pushButtonMeasureLock->setChecked(true);
        pushButtonDensityLock->setChecked(false);
        for (QWidget *w : std::initializer_list<QWidget *>{sbWid, sbHei, sbWidMeasure, sbHeiMeasure, cbTypeMeasure})
            w->setEnabled(true);
        for (QWidget *w : std::initializer_list<QWidget *>{pushButtonDensityLock, sbWidDensity, sbHeiDensity,
                                                           cbTypeDensity, comboBoxFilter})
            w->setEnabled(false);
    } else {
        for (QWidget *w : std::initializer_list<QWidget *>{pushButtonDensityLock, cbTypeDensity, comboBoxFilter})
            w->setEnabled(true);
        sbWidDensity->setEnabled(false);
        sbHeiDensity->setEnabled(false);
    }
    emit okClicked();
}

// ---- angle --------------------------------------------------------------------

void DialogResize::changeAngle(double degrees)
{
    ensureForm();
    // One full turn is added, so -90 becomes 270; the box has no negative range.
    if (degrees < 0)
        degrees += 360.0;
    // The slider knows whole degrees only. busy keeps its handler from writing the rounded value
    // back: 22.5 puts the slider at 23, and the box has to keep 22.5.
    busy = true;
    doubleSpinBoxAngle->setValue(degrees);
    horizontalSliderAngle->setValue(int(std::floor(degrees + 0.5)));
    busy = false;
}

void DialogResize::rotateAngleBy(double degrees)
{
    ensureForm();
    // The full turn added before fmod keeps a step back below zero positive: 10 less 30 gives 340,
    // while 350 plus 20 gives 10.
    doubleSpinBoxAngle->setValue(std::fmod(doubleSpinBoxAngle->value() + degrees + 360.0, 360.0));
}

double DialogResize::angle() const
{
    // The angle lives in the widget and not in a member, so even this const getter may have to
    // build the form.
    const_cast<DialogResize *>(this)->ensureForm();
    return doubleSpinBoxAngle->value();
}

void DialogResize::on_doubleSpinBoxAngle_valueChanged(double)
{
    // Does not look at busy, so an angle set by code reaches the listeners as well.
    emit okClicked();
}

void DialogResize::on_horizontalSliderAngle_sliderMoved(int value)
{
    if (busy)
        return;
    busy = true;
    doubleSpinBoxAngle->setValue(value);
    busy = false;
}

// Also covers changes that are no drag, such as those made with the keyboard. When a drag brings
// both signals, the second sets the value already there and changes nothing.
void DialogResize::on_horizontalSliderAngle_valueChanged(int value)
{
    on_horizontalSliderAngle_sliderMoved(value);
}

void DialogResize::rotateButton(int degrees)
{
    // busy covers both calls, so the slider's handler does not set the box a second time.
    busy = true;
    doubleSpinBoxAngle->setValue(degrees);
    horizontalSliderAngle->setValue(degrees);
    busy = false;
}

void DialogResize::on_btnRotate0_clicked() { rotateButton(0); }
void DialogResize::on_btnRotate45_clicked() { rotateButton(45); }
void DialogResize::on_btnRotate90_clicked() { rotateButton(90); }
void DialogResize::on_btnRotate135_clicked() { rotateButton(135); }
void DialogResize::on_btnRotate180_clicked() { rotateButton(180); }
void DialogResize::on_btnRotate225_clicked() { rotateButton(225); }
void DialogResize::on_btnRotate270_clicked() { rotateButton(270); }
void DialogResize::on_btnRotate315_clicked() { rotateButton(315); }

// ---- mode, size and loading -----------------------------------------------------

void DialogResize::setDialogMode(int mode)
{
    ensureForm();
    dialogMode = mode;
    static const int titles[3] = {667, 606, 85};
    // A mode outside 0 to 2 has no title in the table, so the visible groups and the title stay as
    // they are.
    if (mode < 0 || mode > 2)
        return;
    groupBoxScale->setVisible(mode != RotateOnly);
    groupBoxResizeDirection->setVisible(mode != RotateOnly);
    widgetRotate->setVisible(mode != ResizeOnly);
    setWindowTitle(getMessage(titles[mode]));
}

int DialogResize::filterIndex() const
{
    const_cast<DialogResize *>(this)->ensureForm();
    return comboBoxFilter->currentIndex();
}

bool DialogResize::resizeContent() const
{
    const_cast<DialogResize *>(this)->ensureForm();
    return pushButtonResizeContent->isChecked();
}

void DialogResize::setResizeContent(bool on)
{
    ensureForm();
    pushButtonResizeContent->setChecked(on);
}

void DialogResize::setResizeContentAndUpdate(bool on)
{
    setResizeContent(on);
    ResizeTypeChanged();
}

// The result is the position in the list: centre, lower left, lower right, upper right, upper
// left. It is also 0 when the content button is checked, so ask resizeContent() before taking 0
// for the centre.
int DialogResize::canvasAnchor() const
{
    const_cast<DialogResize *>(this)->ensureForm();
    const QPushButton *order[5] = {pushButtonCenter, pushButtonBL, pushButtonBR, pushButtonUR, pushButtonUL};
    for (int i = 0; i < 5; ++i)
        if (order[i]->isChecked())
            return i;
    return 0;
}

bool DialogResize::aspectLinked() const
{
    const_cast<DialogResize *>(this)->ensureForm();
    return !pushButtonUnlink->isChecked();
}

// Makes the given size both the current and the original one, so Reset comes back to it.
void DialogResize::setLayerSize(int w, int h)
{
    ensureForm();
    newSize[0] = origSize[0] = w;
    newSize[1] = origSize[1] = h;
    pixelRatio = double(float(w) / float(std::max(1, h)));
    updateDisplays(false);
}

// With the axes linked the height has the last word: 400 by 200 at a ratio of 4:3 first gives 400
// by 300 and then 267 by 200. A call made while busy is dropped.
void DialogResize::changeSize(int w, int h)
{
    if (!busy)
        setNewWidth(w);
    if (!busy)
        setNewHeight(h);
}

void DialogResize::setPixelSize(int mx, int my)
{
    // The boxes clamp to their range and store the values through their own handlers, so the form
    // needs no further step here.
    if (formBuilt) {
        sbSystemX->setValue(mx);
        sbSystemY->setValue(my);
    } else {
        // As the multiplier boxes would take them.
        const int x = std::clamp(mx, 1, kMaxMultiplier), y = std::clamp(my, 1, kMaxMultiplier);
        const bool changed = x != multipliers[0] || y != multipliers[1];
        multipliers[0] = x;
        multipliers[1] = y;
        // Acts like a box, which reports a value only when it differs from the former one.
        if (changed && !busy)
            updateDisplays(true);
    }
    double fx = 1, fy = 1;
    scaleFactors(fx, fy, false);
    emit scaleFactor(fx, fy);
}

void DialogResize::scaleFactors(double &fx, double &fy, bool keepAtLeastOne) const
{
    fx = fy = 1.0;
    const int mx = multiplierX(), my = multiplierY();
    if (!(density[0] > 0) || !(density[1] > 0))
        return;
    // Compares the densities after enlargement and stretches the axis with the lower one: 100
    // across and 200 down give fx = 2 and fy = 1. Neither factor falls below 1 in this branch.
    if (integerView) {
        const double ax = density[0] / mx, ay = density[1] / my;
        if (ay > ax)
            fx = ay / ax;
        else
            fy = ax / ay;
        return;
    }
    // Screen density over picture density. The 1000 puts the picture on the scale of the screen
    // value: 96000 against 100 per inch with a multiplier of 1 gives 0.96.
    fx = getScreenXDpi() * double(mx) / (density[0] * 1000.0);
    fy = getScreenYDpi() * double(my) / (density[1] * 1000.0);
    if (!keepAtLeastOne || !(fx > 0) || !(fy > 0))
        return;
    // Both steps scale the two factors together, so their proportion survives: 0.5 and 0.25 become
    // 1 and 0.5, then 2 and 1.
    if (fx < 1) {
        fy = fy / fx;
        fx = 1;
    }
    if (fy < 1) {
        fx = fx / fy;
        fy = 1;
    }
}

void DialogResize::loadDensities()
{
    const Layer *main = doc ? doc->mainLayer : nullptr;
    // The image holds its resolution in thousandths, so 300000 means 300 per inch. It is read from
    // the main layer, whichever layer is being loaded.
    int rx = main ? main->imageBuf.xResolution() : 0;
    int ry = main ? main->imageBuf.yResolution() : 0;
    // No resolution counts as 100 dpi.
    origDensity[0] = density[0] = rx > 0 ? rx / 1000.0 : 100.0;
    origDensity[1] = density[1] = ry > 0 ? ry / 1000.0 : 100.0;
    densityRatio = density[0] / density[1];
}

void DialogResize::showLoadedSize(int w, int h)
{
    origSize[0] = newSize[0] = w;
    origSize[1] = newSize[1] = h;
    // h must not be zero; ShowDialog passes the size from loadFromLayer, which is at least 1 each
    // way.
    pixelRatio = double(float(w) / float(h));
    lbOldWid->setText(QString::number(w));
    lbOldHei->setText(QString::number(h));
    updateDisplays(true);
}

QSize DialogResize::loadFromLayer(const Layer *layer)
{
    // The densities have to be in place before the measures, which are computed from them.
    loadDensities();
    // An empty image counts as 1 by 1, so the ratios built from these sizes do not divide by zero.
    const int w = std::max(1, layer->imageBuf.width()), h = std::max(1, layer->imageBuf.height());
    origMeasure[0] = measure[0] = measureFromPixels(w, density[0], 0);
    origMeasure[1] = measure[1] = measureFromPixels(h, density[1], 1);
    measureRatio = measure[0] / measure[1];
    origSize[0] = newSize[0] = w;
    origSize[1] = newSize[1] = h;
    double fx = 1, fy = 1;
    scaleFactors(fx, fy, false);
    emit scaleFactor(fx, fy);
    emit scaleFactorChanged();
    return QSize(w, h);
}

// Fills the form from the layer and sets the angle back to 0; making the window visible is left to
// the caller.
void DialogResize::ShowDialog(Layer *layer)
{
    if (!layer) {
        std::fprintf(stderr, "DialogResize: mainLayer is null!\n");
        return;
    }
    ensureForm();
    changeAngle(0);
    busy = true;
    const QSize size = loadFromLayer(layer);
    showLoadedSize(size.width(), size.height());
    // The density was read from the main layer, so for another layer its lock is closed, and
    // pixels and measure are left open.
    if (!doc || layer != doc->mainLayer) {
        pushButtonDensityLock->setChecked(false);
        pushButtonMeasureLock->setChecked(true);
        pushButtonCanvasLock->setChecked(true);
        updateEnabledStates();
    }
    busy = false;
}

void DialogResize::layerChangedSlot(Layer *layer)
{
    // Other layers are ignored. For the main layer the stored values are reloaded and new scale
    // factors sent, none of which needs widgets, so a form not yet built stays that way.
    if (!layer || !doc || layer != doc->mainLayer)
        return;
    busy = true;
    loadFromLayer(layer);
    busy = false;
}

void DialogResize::Reset()
{
    ensureForm();
    newSize[0] = origSize[0];
    newSize[1] = origSize[1];
    measure[0] = origMeasure[0];
    measure[1] = origMeasure[1];
    density[0] = origDensity[0];
    density[1] = origDensity[1];
    busy = true;
    // The ratios are taken again from the restored values, since linking the axes after separate
    // edits may have changed them.
    pixelRatio = double(float(origSize[0]) / float(std::max(1, origSize[1])));
    if (measure[1] > 0)
        measureRatio = measure[0] / measure[1];
    if (density[1] > 0)
        densityRatio = density[0] / density[1];
    horizontalSliderAngle->setTracking(true);
    // These come before updateDisplays, which clears busy; the slider's handler is thus still held
    // back. The box reports its own change regardless.
    horizontalSliderAngle->setValue(0);
    doubleSpinBoxAngle->setValue(0);
    updateDisplays(true);
    busy = false;
    emit okClicked();
}

void DialogResize::on_pushButtonReset_clicked()
{
    Reset();
}

void DialogResize::on_pushButton_clicked()
{
    // Listeners run first, while the form still has its values and its mode; the new resolution is
    // written to the main layer after they return.
    emit okClicked();
    if (doc && doc->mainLayer) {
        // Back to the image's thousandths, with any further fraction cut: 72.5 per inch is stored
        // as 72500.
        const int rx = int(density[0] * 1000), ry = int(density[1] * 1000);
        doc->mainLayer->imageBuf.setResolution(rx, ry);
        doc->mainLayer->origBuf.setResolution(rx, ry);
    }
    hide();
    // hide() emits no rejected signal, so closeSig is sent by hand. Escape gets there through the
    // connection made in the constructor.
    emit closeSig();
    setDialogMode(0);
    if (draw)
        draw->resetGlobalMaxRefs();
}

void DialogResize::on_pushButtonClose_clicked()
{
    hide();
    emit closeSig();
    // Mode 0 is restored on closing, so a mode set for one use does not carry over to the next.
    setDialogMode(0);
}

bool DialogResize::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Both keys end here, so finishing a number with Enter does not go on to QDialog, which
        // would look for a default button to press.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
