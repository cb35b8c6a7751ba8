#include "dialogs/LayerSelDlg.h"

#include "document/KanvoxDoc.h"

namespace {

// The record first, then the switch.
template <class W>
void pick(W *widget, KanvoxDoc *doc, int index)
{
    if (!doc || index == doc->currentIndex || !doc->getLayer(index))
        return;
    emit widget->putLayerNum(doc->currentIndex);
    doc->selectLayer(index);
}

} // namespace

LayerSelDlg::LayerSelDlg(QWidget *parent, const char *name, KanvoxDoc *doc_) : QWidget(parent), doc(doc_)
{
    setObjectName(QString::fromLatin1(name));
}

void LayerSelDlg::pickLayer(int index)
{
    pick(this, doc, index);
}

void LayerSelDlg::refreshLayerTab(Layer *)
{
    update();
}

void LayerSelDlg::removeLayerSlot(int)
{
    update();
}

LayerSelSimpleWid::LayerSelSimpleWid(QWidget *parent, const char *name, KanvoxDoc *doc_) : QWidget(parent), doc(doc_)
{
    setObjectName(QString::fromLatin1(name));
    hide();
}

void LayerSelSimpleWid::pickLayer(int index)
{
    pick(this, doc, index);
}

void LayerSelSimpleWid::newLayerSlot(Layer *)
{
    followCount();
}

void LayerSelSimpleWid::removeLayerSlot(int)
{
    followCount();
}

void LayerSelSimpleWid::followCount()
{
    setVisible(doc && doc->count >= 2);
}
