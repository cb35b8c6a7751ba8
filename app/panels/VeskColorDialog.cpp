/*
 * Builds and runs a colour chooser in which two colour tables, a hue and saturation field, a
 * luminance strip and a colour shower stay in step. A change in one control is passed to the
 * others, then announced through colorChgSig, which the dialog forwards as colorChg. The shower
 * holds the current colour, so it has to be up to date before anything is announced. All dialogs
 * share the static tables: building a dialog fills them once, then loads the custom colours from
 * the settings, and destroying it writes those back. Cancel sends back an earlier colour only if
 * colorChgSlot supplied one.
 */
#include "panels/VeskColorDialog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include "core/MessageCatalog.h"
#include "panels/ColorDialogPrivate.h"
#include "panels/ColorPickers.h"
#include "panels/ColorWells.h"
#include "widgets/MarginAndSpacing.h"

namespace colordialog {

using VBox = MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>;
using HBox = MarginAndSpacing<QHBoxLayout, 0, 0, 0, 0, 0, 0>;

// Both tables run down the columns: a cell's index is row + rows * column, with 6 rows here and 2
// in the custom table.
static QRgb g_standard[standardColorCount];
static QRgb g_custom[customColorCount];
static bool g_tablesFilled = false;

QRgb* standardColors()
{
    return g_standard;
}

QRgb* customColors()
{
    return g_custom;
}

void fillColorTables()
{
    // Without this check a second dialog would turn the custom colours back to white.
    if (g_tablesFilled)
        return;
    g_tablesFilled = true;
    // Red and green take 0, 85, 170 and 255, blue takes 0, 127 and 255, which gives 48 colours.
    // For g = 1, r = 2, b = 1 the index is 12 + 6 + 1 = 19, holding (170, 85, 127) and shown at
    // row 1, column 3.
    for (int g = 0; g < 4; ++g)
        for (int r = 0; r < 4; ++r)
            for (int b = 0; b < 3; ++b)
                g_standard[12 * g + 3 * r + b] = qRgb(r * 85, g * 85, b * 255 / 2);
    for (QRgb& c : g_custom)
        c = qRgb(255, 255, 255);
}

static QSize primaryScreenSize()
{
    // With no screen the size is invalid, which the layout code takes as room enough for the full
    // dialog.
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? QSize() : screens.first()->geometry().size();
}

static ScreenSizeFunction g_screenSize = primaryScreenSize;

void setScreenSizeFunction(ScreenSizeFunction f)
{
    // Null brings back the default, so firstScreenSize always has a function to call.
    g_screenSize = f ? f : primaryScreenSize;
}

QSize firstScreenSize()
{
    return g_screenSize();
}

static QString g_storeFile;

void setCustomColorStoreFile(const QString& path)
{
    g_storeFile = path;
}

std::unique_ptr<QSettings> openCustomColorStore()
{
    if (!g_storeFile.isEmpty())
        return std::make_unique<QSettings>(g_storeFile, QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("Selvik"), QStringLiteral("Dessinova"));
}

static QString customKey(int i)
{
    // Reading and writing share this key. Changing it would leave colours already stored unread.
    return QStringLiteral("/Qt/customColors/%1").arg(i);
}

void readCustomColors()
{
    const std::unique_ptr<QSettings> store = openCustomColorStore();
    for (int i = 0; i < customColorCount; ++i) {
        const QString key = customKey(i);
        // A slot with no stored value keeps the colour it has, white after the first fill.
        if (store->contains(key))
            g_custom[i] = store->value(key).toUInt(); // 0 when unreadable
    }
}

void writeCustomColors()
{
    const std::unique_ptr<QSettings> store = openCustomColorStore();
    for (int i = 0; i < customColorCount; ++i)
        store->setValue(customKey(i), uint(g_custom[i]));
    // Writes now, so that status reports a failed write while it can still be logged. Left to the
    // destructor, the failure would come after the check.
    store->sync();
    if (store->status() != QSettings::NoError)
        qWarning("VeskColorDialog::~VeskColorDialog: custom colours not stored in %s",
                 qPrintable(store->fileName()));
}

QColorDialogPrivate::QColorDialogPrivate(VeskColorDialog* dialog) : QObject(dialog)
{
    const QSize screen = firstScreenSize();
    // Either side being short is enough: 640 by 320 is compact because 320 is below 350. A compact
    // dialog has no wells and no add button.
    compact = screen.isValid() && (screen.width() < 480 || screen.height() < 350);

    auto* topLay = new VBox(dialog);
    auto* mainLay = new HBox();
    topLay->addLayout(mainLay);

    fillColorTables();
    QVBoxLayout* leftLay = nullptr;
    if (!compact) {
        leftLay = new VBox();
        mainLay->addLayout(leftLay);

        auto* basicLabel = new QLabel(getMessage(629), dialog);
        basicLabel->setObjectName(QStringLiteral("qt_basiccolors_lbl"));
        standard = new QColorWell(dialog, 6, 8, g_standard);
        standard->setCellWidth(28);
        standard->setCellHeight(24);
        basicLabel->setBuddy(standard);
        connect(standard, &QWellArray::selected, this, &QColorDialogPrivate::newStandard);
        leftLay->addWidget(basicLabel);
        leftLay->addWidget(standard);
        leftLay->addStretch();

        auto* customLabel = new QLabel(getMessage(630), dialog);
        customLabel->setObjectName(QStringLiteral("qt_custcolors_lbl"));
        custom = new QColorWell(dialog, 2, 8, g_custom);
        custom->setCellWidth(28);
        custom->setCellHeight(24);
        custom->setAcceptDrops(true);
        custom->viewport()->setAcceptDrops(true);
        customLabel->setBuddy(custom);
        connect(custom, &QWellArray::selected, this, &QColorDialogPrivate::newCustom);
        leftLay->addWidget(customLabel);
        leftLay->addWidget(custom);

        auto* defineButton = new QPushButton(getMessage(631), dialog);
        defineButton->setObjectName(QStringLiteral("qt_def_custcolors_lbl"));
        defineButton->setEnabled(false);
        leftLay->addWidget(defineButton);
    } else {
        setPickerFieldSize(QSize(150, 100));
    }

    auto* rightLay = new VBox();
    mainLay->addLayout(rightLay);
    auto* pickLay = new HBox();
    rightLay->addLayout(pickLay);
    auto* fieldLay = new VBox();
    pickLay->addLayout(fieldLay);

    cp = new QColorPicker(dialog, "qt_colorpicker");
    cp->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    fieldLay->addSpacing(3);
    fieldLay->addWidget(cp);
    fieldLay->addSpacing(3);
    lp = new QColorLuminancePicker(dialog, "qt_luminance_picker");
    lp->setFixedWidth(20);
    pickLay->addWidget(lp);

    // The field knows only hue and saturation, so it reports to the strip, whose newHsv then
    // brings all three values here.
    connect(cp, &QColorPicker::newCol, lp, qOverload<int, int>(&QColorLuminancePicker::setCol));
    connect(lp, &QColorLuminancePicker::newHsv, this, &QColorDialogPrivate::newHsv);

    rightLay->addStretch();
    cs = new QColorShower(dialog, "qt_colorshower");
    connect(cs, &QColorShower::newCol, this, &QColorDialogPrivate::newColorTypedIn);
    rightLay->addWidget(cs);

    if (!compact) {
        auto* addButton = new QPushButton(getMessage(632), dialog);
        addButton->setObjectName(QStringLiteral("qt_add_btn"));
        connect(addButton, &QPushButton::clicked, this, &QColorDialogPrivate::addCustom);
        rightLay->addWidget(addButton);
    }

    // OK and Cancel go below the wells, or in the right column when compact, where leftLay is
    // null.
    auto* buttons = new HBox();
    (compact ? rightLay : leftLay)->addLayout(buttons);
    auto* ok = new QPushButton(getMessage(3), dialog);
    ok->setObjectName(QStringLiteral("qt_ok_btn"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, dialog, &VeskColorDialog::accept);
    buttons->addWidget(ok);
    auto* cancel = new QPushButton(getMessage(5), dialog);
    cancel->setObjectName(QStringLiteral("qt_cancel_btn"));
    connect(cancel, &QPushButton::clicked, dialog, &VeskColorDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch();
}

void QColorDialogPrivate::newStandard(int row, int column)
{
    // Clearing a well uses -1 for row and column. Such a cell stops here, so it changes no colour
    // and reads nothing outside the table.
    if (row < 0 || column < 0 || row >= 6 || column >= 8)
        return;
    const QRgb c = g_standard[row + 6 * column];
    // newColorTypedIn does not touch the shower, so it is set first. Listeners that call color()
    // during the signal then get the new colour.
    cs->setRgb(c);
    newColorTypedIn(c);
    // Takes the mark off the other well, so that only the table last picked from shows one.
    if (custom)
        custom->chooseCell(-1, -1);
}

void QColorDialogPrivate::newCustom(int row, int column)
{
    if (row < 0 || column < 0 || row >= 2 || column >= 8)
        return;
    const int i = row + 2 * column;
    const QRgb c = g_custom[i];
    cs->setRgb(c);
    newColorTypedIn(c);
    // The picked cell is also the one addCustom overwrites next: row 1, column 3 gives slot 1 + 2
    // * 3 = 7.
    nextCust = i;
    if (standard)
        standard->chooseCell(-1, -1);
}

// Expects the shower to hold rgb already. The signal carries rgb itself, not a value rebuilt from
// HSV, so rounding cannot alter it.
void QColorDialogPrivate::newColorTypedIn(QRgb rgb)
{
    int h, s, v;
    QColor(rgb).getHsv(&h, &s, &v);
    cp->setCol(h, s);
    lp->setCol(h, s, v);
    emit colorChgSig(rgb);
}

void QColorDialogPrivate::newHsv(int h, int s, int v)
{
    // Comes first because the colour announced below is read back from the shower.
    cs->showHsv(h, s, v);
    cp->setCol(h, s);
    lp->setCol(h, s, v);
    emit colorChgSig(cs->currentColor());
}

void QColorDialogPrivate::addCustom()
{
    g_custom[nextCust] = cs->currentColor();
    if (custom) {
        // The table is written directly, without telling the well, so a repaint has to be
        // requested.
        custom->update();
        custom->viewport()->update();
    }
    // After the last slot it starts again at 0 and overwrites.
    nextCust = (nextCust + 1) % customColorCount;
}

void QColorDialogPrivate::setCurColorSlot(QRgb rgb)
{
    // Kept for reject, which announces it if the dialog is cancelled. Nothing is emitted here, so
    // a caller passing on its own colour gets no echo.
    restoreColor = rgb;
    restorePending = true;
    int h, s, v;
    QColor(rgb).getHsv(&h, &s, &v);
    cs->showHsv(h, s, v);
    cp->setCol(h, s);
    lp->setCol(h, s, v);
    // Set last, so the exact rgb replaces the one showHsv worked out from rounded HSV values.
    cs->setRgb(rgb);
}

} // namespace colordialog

using namespace colordialog;

VeskColorDialog::VeskColorDialog(QWidget* parent, const char* name, bool modal)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint)
{
    registerRgbType();
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setSizeGripEnabled(false);
    setWindowTitle(getMessage(610));
    d = new QColorDialogPrivate(this);
    connect(d, &QColorDialogPrivate::colorChgSig, this, &VeskColorDialog::colorChg);
    // Must follow the creation of d, which fills the custom table with white the first time and
    // would wipe out colours loaded earlier.
    readCustomColors();
}

VeskColorDialog::~VeskColorDialog()
{
    // Runs whichever way the dialog was closed, so custom colours added before a Cancel are kept.
    writeCustomColors();
}

QColor VeskColorDialog::getColor(const QColor& initial, QWidget* parent, const char* name)
{
    QPointer<VeskColorDialog> dlg = new VeskColorDialog(parent, name, true);
    dlg->setWindowTitle(QCoreApplication::translate("QColorDialog", "Select color"));
    // Sets the editors for any colour. selectColor then marks a cell only if a table holds that
    // colour.
    dlg->setColor(initial);
    dlg->selectColor(initial);
    const int result = dlg->exec();
    if (!dlg) // its parent went while it ran
        return QColor();
    const QColor chosen = result == QDialog::Accepted ? dlg->color() : QColor();
    delete dlg;
    return chosen;
}

QColor VeskColorDialog::color() const
{
    return QColor(d->cs->currentColor());
}

void VeskColorDialog::setColor(const QColor& c)
{
    // Unlike colorChgSlot, this announces the colour through colorChg and stores nothing for
    // Cancel to restore.
    d->cs->setRgb(c.rgb());
    d->newColorTypedIn(c.rgb());
}

bool VeskColorDialog::selectColor(const QColor& c)
{
    if (d->compact)
        return false;
    // rgb() gives an opaque value and the comparison includes alpha, so a custom slot that was
    // read as 0 never matches.
    const QRgb col = c.rgb();
    struct Table {
        QColorWell* well;
        const QRgb* colors;
        int rows;
        void (QColorDialogPrivate::*choose)(int, int);
    };
    const Table tables[] = {{d->standard, standardColors(), 6, &QColorDialogPrivate::newStandard},
                            {d->custom, customColors(), 2, &QColorDialogPrivate::newCustom}};
    // The standard table is searched first, so a colour in both is marked there. White, for
    // instance, is found at row 5, column 7, even while custom slots are white.
    for (const Table& t : tables)
        for (int row = 0; row < t.rows; ++row)
            for (int column = 0; column < 8; ++column)
                if (t.colors[row + column * t.rows] == col) {
                    (d->*t.choose)(row, column);
                    t.well->moveCursorTo(row, column);
                    t.well->chooseCell(row, column);
                    t.well->setFocus();
                    return true;
                }
    return false;
}

void VeskColorDialog::colorChgSlot(QRgb rgb)
{
    d->setCurColorSlot(rgb);
}

void VeskColorDialog::accept()
{
    // The new colour stands, so a later reject has nothing to send back.
    d->restorePending = false;
    QDialog::accept();
}

void VeskColorDialog::reject()
{
    if (d->restorePending) {
        emit colorChg(d->restoreColor);
        // Cleared after the signal, so a listener that answers through colorChgSlot leaves nothing
        // pending either.
        d->restorePending = false;
    }
    QDialog::reject();
}
