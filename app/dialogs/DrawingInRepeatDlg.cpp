#include "dialogs/DrawingInRepeatDlg.h"

#include "document/KanvoxDoc.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QSpinBox>

DrawingInRepeatDlg::DrawingInRepeatDlg(QWidget *parent, QObject *, const char *name, KanvoxDoc *doc_)
    : QDialog(parent), doc(doc_)
{
    setObjectName(QString::fromLatin1(name));
    auto *form = new QFormLayout(this);
    sbRepTimesWid = new QSpinBox(this);
    sbRepTimesWid->setObjectName(QStringLiteral("sbRepTimesWid"));
    sbRepTimesHei = new QSpinBox(this);
    sbRepTimesHei->setObjectName(QStringLiteral("sbRepTimesHei"));
    for (QSpinBox *box : {sbRepTimesWid, sbRepTimesHei}) {
        box->setRange(1, 4096);
        box->setValue(1);
    }
    cbPreview = new QCheckBox(this);
    cbPreview->setObjectName(QStringLiteral("cbPreview"));
    form->addRow(QStringLiteral("X"), sbRepTimesWid);
    form->addRow(QStringLiteral("Y"), sbRepTimesHei);
    form->addRow(cbPreview);
}

void DrawingInRepeatDlg::applyTilingOnly()
{
    Layer *main = doc ? doc->mainLayer : nullptr;
    if (!main)
        return;
    int32_t tx = 1, ty = 1;
    Fraction ox, oy;
    main->getTileConfig(tx, ty, ox, oy);
    doc->setMainLayerTiling(sbRepTimesWid->value(), sbRepTimesHei->value(), ox, oy, false);
}

void DrawingInRepeatDlg::okBtnClicked()
{
    applyTilingOnly();
    accept();
}

void DrawingInRepeatDlg::loadRepeatImageSlot(const QString &)
{
}

void DrawingInRepeatDlg::showDialog()
{
    Layer *main = doc ? doc->mainLayer : nullptr;
    if (main) {
        int32_t tx = 1, ty = 1;
        Fraction ox, oy;
        main->getTileConfig(tx, ty, ox, oy);
        sbRepTimesWid->setValue(tx);
        sbRepTimesHei->setValue(ty);
    }
    show();
}
