#include "dialogs/NewFileDlg.h"

#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Colours of a new 8-bit image: entry 0 the fill, the rest random.
constexpr int newImageColors = 15;
constexpr QRgb whiteFill = 0xFFFFFFFF;

} // namespace

NewFileDlg::NewFileDlg(QWidget *parent, const char *name, bool modal, KanvoxDoc *doc_, PenBrushUtil *penBrushUtil_)
    : QDialog(parent), doc(doc_), penBrushUtil(penBrushUtil_)
{
    setObjectName(QString::fromLatin1(name ? name : "NewFileDialogUI"));
    setModal(modal);
    setWindowTitle(getMessage(10));

    auto *layout = new QVBoxLayout(this);
    auto *gbSize = new QGroupBox(this);
    gbSize->setObjectName(QStringLiteral("gbSize"));
    auto *form = new QFormLayout(gbSize);
    wid = new QSpinBox(gbSize);
    wid->setObjectName(QStringLiteral("wid"));
    wid->setMaximum(maxSize);
    hei = new QSpinBox(gbSize);
    hei->setObjectName(QStringLiteral("hei"));
    hei->setMaximum(maxSize);
    form->addRow(getMessage(23) + QLatin1Char(':'), wid);
    form->addRow(getMessage(22) + QLatin1Char(':'), hei);
    layout->addWidget(gbSize);

    auto *gbColorDepth = new QGroupBox(getMessage(611), this);
    gbColorDepth->setObjectName(QStringLiteral("gbColorDepth"));
    auto *depthLayout = new QVBoxLayout(gbColorDepth);
    bgColorDepth = new QButtonGroup(this);
    bgColorDepth->setObjectName(QStringLiteral("bgColorDepth"));
    struct DepthButton {
        const char *name;
        int message;
    };
    static const DepthButton depthButtons[] = {{"rbColorPalette", 612}, {"rbTrueColor1", 613}, {"rbRGBA", 848}};
    for (int id = 0; id < 3; ++id) {
        auto *b = new QRadioButton(getMessage(depthButtons[id].message), gbColorDepth);
        b->setObjectName(QString::fromLatin1(depthButtons[id].name));
        bgColorDepth->addButton(b, id);
        depthLayout->addWidget(b);
    }
    bgColorDepth->button(0)->setChecked(true);
    layout->addWidget(gbColorDepth);

    auto *buttons = new QHBoxLayout;
    OkBtn = new QPushButton(getMessage(3), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(getMessage(5), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    connect(OkBtn, &QPushButton::clicked, this, &NewFileDlg::okBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &NewFileDlg::cancelBtnClick);
    connect(bgColorDepth, &QButtonGroup::idClicked, this, &NewFileDlg::colorDepthSlot);
    prepareControls();
}

int NewFileDlg::depthOfId(int id)
{
    return id == 0 ? 8 : id == 1 ? 24 : 32;
}

void NewFileDlg::prepareControls()
{
    colorDepthId = bgColorDepth->checkedId();
    if (wid->value() == 0)
        wid->setValue(lastWidthValue);
    if (hei->value() == 0)
        hei->setValue(lastHeightValue);
}

void NewFileDlg::execNewFile()
{
    prepareControls();
    const int answer = exec();
    lastWidthValue = wid->value();
    lastHeightValue = hei->value();
    if (answer != QDialog::Accepted || !doc)
        return;
    doc->newDoc(lastWidthValue, lastHeightValue, depthOfId(colorDepthId), whiteFill, newImageColors);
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
}
