/*
 * Asks for the size, depth and fill of a new picture and hands the confirmed choice to the
 * document as a new image or a new layer. Both runs share runForSize, which refreshes the
 * controls, runs the dialog, remembers the sizes and turns down a size that is zero or does not
 * fit in memory. The radio groups are built from tables of member pointers, object names and ids,
 * and those ids are what the depth and fill are later derived from. Clicks keep the stored ids
 * current while the dialog is open, and each run reads them again from the groups first.
 */
#include "dialogs/NewFileDlg.h"

#include "core/MemoryBudget.h"
#include "core/MessageCatalog.h"
#include "core/OutOfMemoryWarning.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "image/KanvoxImage.h"
#include "panels/PenBrushUtil.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <iterator>
#include <new>

namespace {

// Colours of a new 8-bit image: entry 0 the fill, the rest random.
constexpr int newImageColors = 15;
// QRgb is laid out as 0xAARRGGBB, so this is white with full alpha.
constexpr QRgb whiteFill = 0xFFFFFFFF;
// Alpha 0, for which the depth must be 32 bits.
constexpr QRgb transparentFill = 0x00000000;

// The member pointer lets one builder fill the named fields of the ui class.
struct RadioEntry {
    QRadioButton *Ui::NewFileDialogUI::*button;
    const char *name;
    int id;
};

// The order here is the order in the box. The id is what checkedId() and idClicked report.
constexpr RadioEntry depthButtons[] = {
    {&Ui::NewFileDialogUI::rbColorPalette, "rbColorPalette", NewFileDlg::depthIndexed},
    {&Ui::NewFileDialogUI::rbTrueColor1, "rbTrueColor1", NewFileDlg::depthRgb},
    {&Ui::NewFileDialogUI::rbRGBA, "rbRGBA", NewFileDlg::depthRgba},
};

constexpr RadioEntry fillButtons[] = {
    {&Ui::NewFileDialogUI::rbFg, "rbFg", NewFileDlg::fillForeground},
    {&Ui::NewFileDialogUI::rbBg, "rbBg", NewFileDlg::fillBackground},
    {&Ui::NewFileDialogUI::rbWhite, "rbWhite", NewFileDlg::fillWhite},
    {&Ui::NewFileDialogUI::rbTransparent, "rbTransparent", NewFileDlg::fillTransparent},
};

// Texts of the radio buttons by object name.
struct ButtonText {
    QRadioButton *Ui::NewFileDialogUI::*button;
    int message;
};

// Covers the buttons of both groups. A button added to the tables above needs an entry here too,
// or it shows no text.
constexpr ButtonText radioTexts[] = {
    {&Ui::NewFileDialogUI::rbColorPalette, 612}, {&Ui::NewFileDialogUI::rbTrueColor1, 613},
    {&Ui::NewFileDialogUI::rbRGBA, 848},         {&Ui::NewFileDialogUI::rbFg, 615},
    {&Ui::NewFileDialogUI::rbBg, 616},           {&Ui::NewFileDialogUI::rbWhite, 199},
    {&Ui::NewFileDialogUI::rbTransparent, 89},
};

// Builds a titled box with one exclusive group of buttons. The box is returned for the caller to
// place, and the group comes back through the reference; both are children of the dialog, so Qt
// deletes them with it.
QGroupBox *radioGroup(Ui::NewFileDialogUI *ui, QDialog *dialog, const char *name, const RadioEntry *entries, int n,
                      QButtonGroup *&group, const char *groupName)
{
    auto *box = new QGroupBox(dialog);
    box->setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(box);
    group = new QButtonGroup(dialog);
    group->setObjectName(QString::fromLatin1(groupName));
    group->setExclusive(true);
    for (int i = 0; i < n; ++i) {
        auto *b = new QRadioButton(box);
        b->setObjectName(QString::fromLatin1(entries[i].name));
        ui->*(entries[i].button) = b;
        // The explicit id replaces the negative one that QButtonGroup would assign by itself.
        group->addButton(b, entries[i].id);
        layout->addWidget(b);
    }
    return box;
}

} // namespace

void Ui::NewFileDialogUI::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("NewFileDialogUI"));
    dialog->resize(162, 296);
    auto *layout = new QVBoxLayout(dialog);

    gbSize = new QGroupBox(dialog);
    gbSize->setObjectName(QStringLiteral("gbSize"));
    sizeLayout = new QFormLayout(gbSize);
    widthLabel = new QLabel(gbSize);
    widthLabel->setObjectName(QStringLiteral("widthLabel"));
    widthLabel->setWordWrap(false);
    wid = new QSpinBox(gbSize);
    wid->setObjectName(QStringLiteral("wid"));
    // The minimum stays at the QSpinBox default of 0, so 0 can be entered. prepareControls and
    // runForSize both give that value a meaning.
    wid->setMaximum(NewFileDlg::maxSize);
    hightLabel = new QLabel(gbSize);
    hightLabel->setObjectName(QStringLiteral("hightLabel"));
    hightLabel->setWordWrap(false);
    hei = new QSpinBox(gbSize);
    hei->setObjectName(QStringLiteral("hei"));
    hei->setMaximum(NewFileDlg::maxSize);
    sizeLayout->addRow(widthLabel, wid);
    sizeLayout->addRow(hightLabel, hei);
    layout->addWidget(gbSize);

    gbColorDepth = radioGroup(this, dialog, "gbColorDepth", depthButtons, int(std::size(depthButtons)), bgColorDepth,
                              "bgColorDepth");
    rbColorPalette->setChecked(true);
    layout->addWidget(gbColorDepth);

    gbFillType =
        radioGroup(this, dialog, "gbFillType", fillButtons, int(std::size(fillButtons)), bgFillType, "bgFillType");
    rbWhite->setChecked(true);
    // Matches the indexed depth checked above, which has no alpha. colorDepthSlot enables the
    // button when the depth changes.
    rbTransparent->setEnabled(false);
    layout->addWidget(gbFillType);

    auto *buttons = new QHBoxLayout;
    OkBtn = new QPushButton(dialog);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(dialog);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
}

NewFileDlg::NewFileDlg(QWidget *parent, const char *name, bool modal, KanvoxDoc *doc_, PenBrushUtil *penBrushUtil_)
    : QDialog(parent), doc(doc_), penBrushUtil(penBrushUtil_)
{
    // Tested before any control is built, because fillColor uses the pointer without a check.
    if (!penBrushUtil)
        throw std::bad_alloc();
    setupUi(this);
    // Has to follow setupUi, which sets an object name of its own.
    setObjectName(QString::fromLatin1(name ? name : "NewFileDialogUI"));
    setModal(modal);

    connect(OkBtn, &QPushButton::clicked, this, &NewFileDlg::okBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &NewFileDlg::cancelBtnClick);
    // idClicked is sent for user clicks only, not for setChecked(), so code that checks a button
    // must update the stored id itself.
    connect(bgColorDepth, &QButtonGroup::idClicked, this, &NewFileDlg::colorDepthSlot);
    connect(bgFillType, &QButtonGroup::idClicked, this, &NewFileDlg::colorFillType);

    setWindowTitle(getMessage(10));
    gbSize->setTitle(getMessage(167) + QStringLiteral(" (") + getMessage(839) + QLatin1Char(')'));
    // Width is message 23 and height 22 in the catalogue.
    widthLabel->setText(getMessage(23) + QLatin1Char(':'));
    hightLabel->setText(getMessage(22) + QLatin1Char(':'));
    gbColorDepth->setTitle(getMessage(611));
    gbFillType->setTitle(getMessage(614));
    for (const ButtonText &t : radioTexts)
        (this->*(t.button))->setText(getMessage(t.message));
    OkBtn->setText(getMessage(3));
    CancelBtn->setText(getMessage(5));

    // Both boxes still hold 0 here, so they take the remembered 1200 and 800.
    prepareControls();
}

int NewFileDlg::depthOfId(int id)
{
    return id == depthIndexed ? 8 : id == depthRgb ? 24 : 32;
}

QRgb NewFileDlg::fillColor() const
{
    switch (fillTypeId) {
    case fillForeground:
        // The alpha byte is forced to full: 0x00336699 becomes 0xff336699.
        return penBrushUtil->fgColor() | 0xff000000u;
    case fillBackground:
        return penBrushUtil->bgColor() | 0xff000000u;
    case fillTransparent:
        return transparentFill;
    // Also reached by the -1 that checkedId() gives when no button is checked.
    default:
        return whiteFill;
    }
}

void NewFileDlg::prepareControls()
{
    // Read from the groups, so a button checked by code rather than by a click counts as well.
    colorDepthId = bgColorDepth->checkedId();
    fillTypeId = bgFillType->checkedId();
    if (wid->value() == 0)
        wid->setValue(lastWidthValue);
    if (hei->value() == 0)
        hei->setValue(lastHeightValue);
}

bool NewFileDlg::runForSize()
{
    prepareControls();
    const int answer = exec();
    // Stored before the answer is looked at, so a cancelled run remembers its sizes too.
    lastWidthValue = wid->value();
    lastHeightValue = hei->value();
    // A size of 0 makes nothing: the document keeps what it has.
    if (answer != QDialog::Accepted || !doc || lastWidthValue <= 0 || lastHeightValue <= 0)
        return false;
    // The layer holds its picture twice (working and committed), beside
    // what the document holds until the new one is made; a size the
    // machine cannot give is refused before anything is allocated for it.
    const int d = depth();
    // The row length depends on the type that goes with the depth: 8 bits is CMAP, 32 is RGBA and
    // 24 is TRUE_COL.
    const int64_t row = KanvoxImageData::bytesPerLineFor(d == 8 ? CMAP : d == 32 ? RGBA : TRUE_COL, lastWidthValue);
    // A row of 4800 bytes at height 800 asks for 2 * 4800 * 800 = 7,680,000 bytes. The product is
    // taken in 64 bits because large sizes exceed int, and a negative row length is passed on as
    // -1.
    if (!memorybudget::fits(row < 0 ? -1 : 2 * row * lastHeightValue)) {
        // The window the document's pictures warn over.
        const Layer *main = doc->mainLayer;
        showOutOfMemoryWarning(main ? main->imageBuf.owner() : nullptr);
        return false;
    }
    return true;
}

void NewFileDlg::execNewFile()
{
    // The remembered sizes are the ones just confirmed, since runForSize stores them before it
    // returns true.
    if (runForSize())
        doc->newDoc(lastWidthValue, lastHeightValue, depth(), fillColor(), newImageColors);
}

int NewFileDlg::execNewLayer()
{
    // 0 covers a cancelled dialog, a refused size and, below, a layer the document did not create.
    if (!runForSize())
        return 0;
    return doc->createBlankLayer(lastWidthValue, lastHeightValue, depth(), fillColor(), newImageColors) ? 1 : 0;
}

void NewFileDlg::okBtnClick()
{
    accept();
}

void NewFileDlg::cancelBtnClick()
{
    reject();
}

void NewFileDlg::colorDepthSlot(int id)
{
    colorDepthId = id;
    // Disabling a button does not uncheck it, so a checked transparent fill still has to be
    // replaced below.
    rbTransparent->setEnabled(id == depthRgba);
    // An image without alpha is never filled transparent.
    if (id != depthRgba && bgFillType->checkedId() == fillTransparent) {
        // The exclusive group unchecks the transparent button. No idClicked follows, so fillTypeId
        // is set by hand. Going back to RGBA later keeps white.
        rbWhite->setChecked(true);
        fillTypeId = fillWhite;
    }
}

void NewFileDlg::colorFillType(int id)
{
    fillTypeId = id;
}
