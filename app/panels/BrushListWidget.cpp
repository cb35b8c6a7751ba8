/*
 * Shows the brush library as an icon grid and keeps grid, library and current layer in step. A
 * rebuild runs as a chain of steps: the selection is read under read access, the library reloads
 * its folder, and under write access the selection is restored and the brush prepared for the
 * layer. Any step may run later, so each holds a guarded pointer and stops once the panel is gone.
 * User input is stored in the library, where there is one, and passed on as signals to the window.
 */
#include "panels/BrushListWidget.h"

#include "browser/BrowserHost.h"
#include "browser/IconList.h"
#include "browser/IconListView.h"
#include "core/ConfigFile.h"
#include "core/DeferredExecution.h"
#include "core/FileIcon.h"
#include "core/IconPath.h"
#include "core/KanvoxAppBase.h"
#include "core/MessageCatalog.h"
#include "core/ReaderWriterMutex.h"
#include "document/KanvoxBrushList.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "widgets/MarginAndSpacing.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

BrushListWidget::BrushListWidget(BrowserWindow *app_, QWidget *parent, const char *name, KanvoxDoc *doc_,
                                 KanvoxBrushList *brushList, IconList *iconList)
    : QWidget(parent), doc(doc_), app(app_), brushes(brushList), icons(iconList)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    if (!brushes && doc)
        brushes = doc->brushList();
    // Without an icon list the library is dropped too. The other methods rely on this: they test
    // brushes alone and then use icons.
    if (!icons)
        brushes = nullptr;
    setupUi(this);
    setStyleSheet(QStringLiteral("QSpinBox {margin-top: 0px; margin-bottom: 0px; padding-top: -1px; "
                                 "padding-bottom: -1px;}QPushButton {padding-top: 0px; padding-bottom: 0px;}"));
    for (QWidget *w : std::initializer_list<QWidget *>{lbOffset, lbOffX, lbOffY, sbOffX, sbOffY, cbAbs, cbKeep})
        applyMarginAndSpacing(w, 0, 0, 0, 0, 0, 0);
    for (QWidget *w : std::initializer_list<QWidget *>{cbAbs, cbKeep})
        w->setStyleSheet(QStringLiteral("QCheckBox { padding-top: -2px; padding-bottom: -1px; }"));

    cbKeep->setText(getMessage(823));
    // Set before toggled is connected below, so showing the stored setting does not run setKeep.
    cbKeep->setChecked(getPaintKeepLayerBrush());
    lbOffset->setText(getMessage(100) + QLatin1Char(':'));
    cbAbs->setText(getMessage(146));
    // Each row holds a button, the message number of its tool tip and the name of its icon.
    struct Button {
        QPushButton *button;
        int tip;
        const char *icon;
    } const buttons[] = {{btnOpen, 731, "document-open"}, {btnBrowse, 657, "document-browse"},
                         {btnDelete, 732, "edit-delete"},  {btnBL, 725, "1leftarrow"},
                         {btnLB, 724, "1rightarrow"},      {btnOpenWithPaint, 827, "Dessinova6-22"}};
    for (const Button &b : buttons) {
        b.button->setToolTip(getMessage(b.tip));
        b.button->setIcon(fileIcon(iconPathForName(b.icon)));
    }

    iconViewList = new IconListView(app, this, "iconViewList2");
    iconViewList->setMinimumSize(100, 20);
    iconViewList->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    // Placed at the top with stretch 1, so that the grid takes the spare height.
    vboxLayout->insertWidget(0, iconViewList, 1);
    if (brushes)
        iconViewList->setIconList(icons);
    sbOffX->setMaximum(262140);
    sbOffY->setMaximum(262140);

    if (brushes) {
        connect(brushes, &KanvoxBrushList::listIsChanged, this, &BrushListWidget::updateBrushListSlot);
        connect(brushes, &KanvoxBrushList::currentBrushIsChanged, this, &BrushListWidget::currentBrushIsChangedSlot);
    }
    // Slots run in the order of connection: the brush is prepared for the layer before the window
    // hears of the new selection.
    connect(iconViewList, &IconListView::iconSelectionChanged, this, &BrushListWidget::updateIconData);
    connect(iconViewList, &IconListView::iconSelectionChanged, this, &BrushListWidget::iconSelectionChangedSlot);
    connect(iconViewList, &IconListView::selectedIconChanged, this, &BrushListWidget::selectedIconChangedSlot);
    connect(iconViewList, &IconListView::deleteImageSig, this, &BrushListWidget::removeBrush);
    if (doc)
        connect(doc, &KanvoxDoc::layerChanged, this, &BrushListWidget::layerChangedSlot);
    connect(btnDelete, &QPushButton::clicked, this, &BrushListWidget::removeBrush);
    connect(btnOpen, &QPushButton::clicked, this, &BrushListWidget::loadFileBrush);
    connect(btnBrowse, &QPushButton::clicked, this, &BrushListWidget::browseFileBrush);
    connect(btnBL, &QPushButton::clicked, this, &BrushListWidget::brushToLayerSig);
    connect(btnLB, &QPushButton::clicked, this, &BrushListWidget::layerToBrushSig);
    connect(btnOpenWithPaint, &QPushButton::clicked, this, &BrushListWidget::openWithPaintBtnClicked);
    connect(sbOffX, QOverload<int>::of(&QSpinBox::valueChanged), this, &BrushListWidget::setOffsetX);
    connect(sbOffY, QOverload<int>::of(&QSpinBox::valueChanged), this, &BrushListWidget::setOffsetY);
    connect(cbAbs, &QCheckBox::toggled, this, &BrushListWidget::setAbsOffset);
    connect(cbKeep, &QCheckBox::toggled, this, &BrushListWidget::setKeep);

    // The timer starts once the first rebuild has completed, so no tick falls into it. Without a
    // library the completion does not run and there is no timer.
    QPointer<BrushListWidget> self(this);
    updateBrushListInternal(true, [self] {
        if (!self || self->timer)
            return;
        self->timer = new QTimer(self);
        connect(self->timer, &QTimer::timeout, self, &BrushListWidget::updateBrushListTimerActionSlot);
        self->timer->start(getBrushListUpdateInterval());
    });
}

BrushListWidget::~BrushListWidget()
{
    // The timer is also a child of the panel; deleting it here takes it off the parent's list, so
    // it is not deleted twice.
    delete timer;
    timer = nullptr;
}

// First step of a rebuild. With keepSelection the selected brush is found again afterwards by name
// and path, as its index may have changed. Without a library it returns at once and the completion
// is not called.
void BrushListWidget::updateBrushListInternal(bool keepSelection, std::function<void()> completion)
{
    if (!brushes)
        return;
    const int lineHeight = QFontMetrics(QFont(getFontXft())).height();
    IconList *list = icons;
    QPointer<BrushListWidget> self(this);
    // The selection to keep is read under the list's hold: a load running
    // for an earlier rebuild rewrites the items it would be read from.
    list->mutex().runOrScheduleForReadAccess([self, list, lineHeight, keepSelection, completion] {
        // Checked again because access may be granted later, after the panel has gone.
        if (!self || !self->brushes)
            return;
        const int index = list->currentIndex();
        const QString name = list->itemName(index);
        const QString path = list->itemPath(index);
        // Name and path are copies, so they still describe the old selection after the load has
        // replaced the items.
        self->rebuildKeeping(lineHeight, keepSelection, index, name, path, completion);
    });
}

// Second part of a rebuild: the library loads the folder, and the step given to it asks for write
// access to finish the grid. The layout is updated before the selection is set, and the brush is
// prepared last, so that it follows the restored selection.
void BrushListWidget::rebuildKeeping(int lineHeight, bool keepSelection, int index, const QString &name,
                                     const QString &path, std::function<void()> completion)
{
    IconList *list = icons;
    QPointer<BrushListWidget> self(this);
    brushes->updateBrushList(lineHeight, false, keepSelection, [self, list, index, name, path, keepSelection,
                                                                 completion] {
        if (!self)
            return;
        // After the load has given the hold back.
        list->mutex().runOrScheduleForWriteAccess([self, list, index, name, path, keepSelection, completion] {
            if (!self)
                return;
            self->iconViewList->updateLayout(true);
            if (keepSelection) {
                int found = -1;
                // The old index is tried first, then the whole list. If brush 5 moved to 6 because
                // a file was added before it, the path at 5 differs and the search finds 6; if it
                // was deleted, found stays -1 and icon 0 is selected.
                if (index >= 0 && index < list->count() && list->itemPath(index) == path) {
                    found = index;
                } else {
                    for (int i = 0; i < list->count() && found < 0; ++i)
                        if (list->itemName(i) == name && list->itemPath(i) == path)
                            found = i;
                }
                list->setSelectedIcon(found < 0 ? 0 : found, false);
            }
            self->prepareForCurrentLayer(false);
            if (completion) {
                // The completion is put off to the main loop instead of being called inside the
                // write access step, and the panel is checked once more when it runs.
                auto step = [self, completion] {
                    if (self)
                        completion();
                };
                if (self->app)
                    KanvoxAppBase::executeFromMainLoop(step, KanvoxNormalPriority, self->app->appBase());
                else
                    executeFromMainLoop(step, KanvoxNormalPriority);
            }
        });
    });
}

void BrushListWidget::updateBrushList(std::function<void()> completion)
{
    updateBrushListInternal(true, std::move(completion));
}

// Rebuilds without restoring the old selection, and with no completion to queue.
void BrushListWidget::refreshBrushList()
{
    updateBrushListInternal(false, nullptr);
}

void BrushListWidget::updateBrushListSlot()
{
    // An empty function still counts as a completion, so a step that does nothing is queued;
    // nullptr queues none.
    updateBrushListInternal(false, [] {});
}

void BrushListWidget::updateBrushListKeepSelectionSlot()
{
    updateBrushList([] {});
}

void BrushListWidget::updateBrushListTimerActionSlot()
{
    // The rubber band is asked about before the folder, so a tick skipped for it does not look at
    // the folder and leaves the change for a later tick. An unset callback counts as no band.
    if (!brushes || (rubberBandPending && rubberBandPending()))
        return;
    // An unchanged folder is not read again.
    if (!brushes->folderChangedSinceLastLook())
        return;
    updateBrushListInternal(true, nullptr);
}

void BrushListWidget::currentBrushIsChangedSlot()
{
    // The signal below does not wait for the rebuild, so its receivers may run while the grid
    // still shows the old items.
    updateBrushListInternal(true, nullptr);
    emit currentBrushIsChanged();
}

void BrushListWidget::selectedIconChangedSlot(int index)
{
    emit selectedIconChanged(index);
}

void BrushListWidget::iconSelectionChangedSlot()
{
    emit iconSelectionChangedSig();
}

// Reached from the delete button and from the grid's own delete signal; both remove the library's
// current choice, and the grid is then laid out again.
void BrushListWidget::removeBrush()
{
    if (!brushes)
        return;
    brushes->removeBrush();
    iconViewList->updateLayout(true);
}

// Like the other setters below, it stores the value before emitting, so receivers find the library
// up to date. The signal goes out without a library as well.
void BrushListWidget::setOffsetX(int value)
{
    if (brushes)
        brushes->offsetX = value;
    emit offsetXChangedSig(value);
}

void BrushListWidget::setOffsetY(int value)
{
    if (brushes)
        brushes->offsetY = value;
    emit offsetYChangedSig(value);
}

void BrushListWidget::setAbsOffset(bool on)
{
    if (brushes)
        brushes->absoluteOffset = on;
    emit absOffsetChangedSig(on);
}

void BrushListWidget::setKeep(bool on)
{
    if (brushes)
        brushes->keepLayerBrush = on;
    // Also written to the settings, from which the constructor sets the check box.
    setPaintKeepLayerBrush(on);
    emit keepChangedSig(on);
}

void BrushListWidget::openWithPaintBtnClicked()
{
    if (!brushes || !brushes->brushesAvailable() || !openWindow)
        return;
    const QString path = brushes->currentBrushPath();
    // An empty path opens nothing. A relative one is resolved here against this process's working
    // directory, which the receiver then need not share.
    if (!path.isEmpty())
        openWindow(QFileInfo(path).absoluteFilePath());
}

// Hands the current layer's colour count and colour table to the library, so that the brush is
// prepared for that layer. Without a library, a document or a current layer it does nothing.
void BrushListWidget::prepareForCurrentLayer(bool reload)
{
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    if (!brushes || !layer)
        return;
    brushes->prepareBrushForLayer(layer->imageBuf.numColors(), layer->imageBuf.colorTable(), reload);
}

void BrushListWidget::updateIconData()
{
    prepareForCurrentLayer(false);
}

void BrushListWidget::updateIconDataForceReload()
{
    prepareForCurrentLayer(true);
}

// The layer passed in is ignored: the preparation asks the document for its current layer. The
// brush image is requested before that.
void BrushListWidget::layerChangedSlot(Layer *)
{
    if (!brushes)
        return;
    brushes->currentBrushImage(true);
    prepareForCurrentLayer(false);
}

void BrushListWidget::selectPreviousPage()
{
    iconViewList->pageUp();
}

void BrushListWidget::selectNextPage()
{
    iconViewList->pageDown();
}
