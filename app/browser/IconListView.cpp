#include "browser/IconListView.h"

#include "browser/BrowserHost.h"
#include "browser/IconList.h"

#include "core/ConfigFile.h"
#include "core/DeferredExecution.h"
#include "core/KanvoxAppBase.h"
#include "core/MessageCatalog.h"
#include "core/ReaderWriterMutex.h"
#include "core/UiHooks.h"
#include "files/KanvoxImageIO.h"
#include "view/KanvoxIconIO.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

IconListView::IconListView(QWidget *parent, const char *name) : ScrollAreaWithContentsOverrides(parent)
{
    init(name);
}

IconListView::IconListView(BrowserWindow *app_, QWidget *parent, const char *name)
    : ScrollAreaWithContentsOverrides(parent), app(app_)
{
    init(name);
}

IconListView::~IconListView() = default;

void IconListView::init(const char *name)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    toolTipRequest = std::make_shared<std::atomic<std::uint64_t>>(0);
    cellW = cellH = getBrowseIconSize() + 2;
    setAttribute(Qt::WA_StaticContents);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    inner = new ScrollAreaInnerWidget<IconListView>(this);
    inner->setAttribute(Qt::WA_OpaquePaintEvent);
    inner->setFocusPolicy(Qt::StrongFocus);
    inner->setMouseTracking(true);
    setWidget(inner);
}

void IconListView::setKanvoxApp(BrowserWindow *app_)
{
    app = app_;
}

void IconListView::post(std::function<void()> fn)
{
    QPointer<IconListView> self(this);
    auto step = [self, fn] {
        if (self)
            fn();
    };
    // Bound to the window: dropped once it starts to shut down.
    if (app)
        KanvoxAppBase::executeFromMainLoop(step, KanvoxNormalPriority, app->appBase());
    else
        executeFromMainLoop(step, KanvoxNormalPriority);
}

void IconListView::setIconList(IconList *list)
{
    if (iconList)
        disconnect(iconList, &IconList::selectedIconChanged, this, &IconListView::selectedIconChangedSlot);
    if (!list)
        return;
    iconList = list;
    hasIconList = true;
    updateLayout(false);
    connect(iconList, &IconList::selectedIconChanged, this, &IconListView::selectedIconChangedSlot);
}

void IconListView::selectedIconChangedSlot(int index)
{
    emit selectedIconChanged(index);
}

// ---- layout ----------------------------------------------------------------------

void IconListView::updateLayout(bool force)
{
    if (!hasIconList || !iconList)
        return;
    QPointer<IconListView> self(this);
    iconList->mutex().runOrScheduleForWriteAccess([self, force] {
        if (self)
            self->layoutNow(force);
    });
}

void IconListView::layoutNow(bool force)
{
    const int before = iconList->columns();
    const int requested = std::max(1, width() / std::max(1, cellW));
    iconList->layoutItems(requested, cellW, cellH);
    contentsW = iconList->columns() * iconList->cellWidth();
    contentsH = (iconList->cellHeight() + iconList->textHeight()) * iconList->rows();
    inner->resize(contentsW, contentsH);
    inner->show();
    if (before != requested || contentsCleared || force)
        inner->repaint();
    toolTipIndex = -1;
    contentsCleared = false;
}

void IconListView::setupContentsNonblocking(bool)
{
    if (!hasIconList || !iconList)
        return;
    ReaderWriterMutex &lock = iconList->mutex();
    if (lock.tryLockWrite()) {
        layoutNow(false);
        lock.unlockWrite();
        layoutPending = false;
        return;
    }
    if (layoutPending || !app || !QCoreApplication::instance())
        return;
    layoutPending = true;
    QPointer<IconListView> self(this);
    KanvoxAppBase::executeInMainThreadDelayed(
        20,
        [self] {
            if (!self || !self->layoutPending)
                return;
            self->setupContentsNonblocking(false);
            if (self)
                self->layoutPending = false;
        },
        app->appBase());
}

void IconListView::clearContents()
{
    inner->resize(0, 0);
    inner->show();
    inner->repaint();
    contentsCleared = true;
    toolTipIndex = -1;
}

void IconListView::repaintContents()
{
    inner->repaint();
}

void IconListView::resizeEvent(QResizeEvent *event)
{
    ScrollAreaWithContentsOverrides::resizeEvent(event);
    setupContentsNonblocking(false);
}

// ---- current item ------------------------------------------------------------------

QRect IconListView::currentArea()
{
    IconItem *it = iconList->item(iconList->currentIndex());
    return it ? (it->iconRect() | it->textRect()) : QRect();
}

void IconListView::changeSelected(int index, bool ensure)
{
    if (!hasIconList || !iconList)
        return;
    QPointer<IconListView> self(this);
    iconList->mutex().runOrScheduleForReadAccess([self, index, ensure] {
        if (!self)
            return;
        const QRect oldArea = self->currentArea();
        self->iconList->setSelectedIcon(index, false);
        const QRect newArea = self->currentArea();
        if (!newArea.isNull()) {
            self->inner->repaint(newArea);
            if (ensure)
                self->ensureVisible(newArea.left(), newArea.bottom(), 50, 50);
        }
        if (!oldArea.isNull())
            self->inner->repaint(oldArea);
        self->post([self] { emit self->iconSelectionChanged(); });
    });
}

void IconListView::selectPreviousRow()
{
    if (iconList)
        changeSelected(iconList->currentIndex() - iconList->columns(), true);
}

void IconListView::selectNextRow()
{
    if (iconList)
        changeSelected(iconList->currentIndex() + iconList->columns(), true);
}

void IconListView::selectPrevious()
{
    if (iconList)
        changeSelected(iconList->currentIndex() - 1, true);
}

void IconListView::selectNext()
{
    if (iconList)
        changeSelected(iconList->currentIndex() + 1, true);
}

void IconListView::pageMove(int direction)
{
    if (!hasIconList || !iconList)
        return;
    QPointer<IconListView> self(this);
    iconList->mutex().runOrScheduleForReadAccess([self, direction] {
        if (!self)
            return;
        IconItem *first = self->iconList->item(0);
        if (!first)
            return;
        const int rowH = std::max(1, (first->iconRect() | first->textRect()).height());
        const int perPage = std::max(1, self->viewport()->height() / rowH);
        self->changeSelected(self->iconList->currentIndex() + direction * perPage * self->iconList->columns(), true);
    });
}

void IconListView::pageUp()
{
    pageMove(-1);
}

void IconListView::pageDown()
{
    pageMove(1);
}

// ---- painting ----------------------------------------------------------------------

void IconListView::drawContents(QPainter *painter, const QRect &rect)
{
    if (!iconList) {
        painter->fillRect(rect, Qt::white);
        return;
    }
    ReaderWriterMutex &lock = iconList->mutex();
    if (!lock.tryLockRead()) {
        pendingRegion += rect;
        QPointer<IconListView> self(this);
        lock.runOrScheduleForReadAccess([self] {
            if (self)
                self->inner->update(self->pendingRegion.boundingRect());
        });
        return;
    }
    if (rect.isValid())
        pendingRegion += rect;
    const QRect area = pendingRegion.boundingRect();
    pendingRegion = QRegion();
    if (!area.isEmpty()) {
        QToolTip::showText(QPoint(0, 0), QString());
        painter->setBackground(QBrush(Qt::white));
        if (area.left() <= contentsW && area.top() <= contentsH && hasIconList) {
            if (KanvoxIconIO *r = iconList->iconRenderer())
                r->drawCells(iconList, inner, painter, QFontMetrics(font()), area);
            if (area.right() >= contentsW)
                painter->fillRect(QRect(QPoint(contentsW, area.top()), area.bottomRight()), Qt::white);
            if (area.bottom() >= contentsH)
                painter->fillRect(QRect(QPoint(area.left(), contentsH), area.bottomRight()), Qt::white);
        } else {
            painter->fillRect(area, Qt::white);
        }
    }
    lock.unlockRead();
}

// ---- mouse ---------------------------------------------------------------------------

void IconListView::contentsMousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const Qt::MouseButton button = event->button();
    if (!hasIconList || !iconList)
        return;
    QPointer<IconListView> self(this);
    iconList->mutex().runOrScheduleForReadAccess([self, pos, modifiers, button] {
        if (!self)
            return;
        IconList *list = self->iconList;
        const int column = pos.x() / std::max(1, self->cellW);
        const int row = pos.y() / std::max(1, self->cellH + list->textHeight());
        // A press right of the last column is outside every cell.
        if (pos.x() < 0 || pos.y() < 0 || column >= list->columns())
            return;
        const int index = column + row * list->columns();
        if (!list->isValidMove(index, 0))
            return;
        self->changeSelected(index, false);
        if (modifiers == Qt::ControlModifier || button == Qt::MiddleButton) {
            self->post([self] { emit self->openImageWithDessinova(); });
        } else if (button == Qt::RightButton) {
            self->post([self] { emit self->openPreview(); });
        } else if (getRenameByClickOnFilename()) {
            IconItem *it = list->item(list->currentIndex());
            if (!it)
                return;
            QRect caption = it->textRect();
            caption.setRight(caption.left() + caption.width() / 2 - 1);
            if (caption.contains(pos))
                emit self->renameImageSig();
        }
    });
}

void IconListView::contentsMouseDoubleClickEvent(QMouseEvent *)
{
    if (!iconList || !iconList->mutex().tryLockRead())
        return;
    const bool ok = hasIconList;
    iconList->mutex().unlockRead();
    if (ok)
        emit iconSelected();
}

void IconListView::contentsMouseMoveEvent(QMouseEvent *event)
{
    if (!iconList || !iconList->mutex().tryLockRead())
        return;
    const int index = iconList->itemAt(event->pos().x(), event->pos().y());
    if (index < 0) {
        inner->setToolTip(QString());
    } else if (index != toolTipIndex) {
        toolTipIndex = index;
        setToolTip(index);
    }
    iconList->mutex().unlockRead();
}

// ---- tooltip ----------------------------------------------------------------------------

void IconListView::setToolTip(int index)
{
    const std::uint64_t request = ++*toolTipRequest;
    inner->setToolTip(QString());
    if (!iconList || !iconList->mutex().tryLockRead())
        return;
    struct Release {
        ReaderWriterMutex &m;
        ~Release() { m.unlockRead(); }
    } release{iconList->mutex()};
    IconItem *it = iconList->item(index);
    if (!it)
        return;
    if (it->kind() == IconItemFolder) {
        const QString name = it->name();
        std::shared_ptr<std::atomic<std::uint64_t>> counter = toolTipRequest;
        QPointer<QWidget> target(inner);
        it->countFilesInBackground([counter, request, name, target](int subFolders, int files) {
            // A newer request makes this answer stale.
            if (counter->load() != request)
                return;
            QString text = name;
            if (subFolders != 0)
                text += QStringLiteral("\n%1 %2").arg(getMessage(113)).arg(subFolders);
            if (files != 0)
                text += QStringLiteral("\n%1 %2").arg(getMessage(114)).arg(files);
            executeFromMainLoop(
                [counter, request, target, text] {
                    if (target && counter->load() == request)
                        target->setToolTip(text);
                },
                KanvoxNormalPriority);
        });
        return;
    }
    if (it->kind() != IconItemImage || !it->record)
        return;
    const imageInfo *r = it->record;
    QString text = it->name();
    if (r->subDirIndex != 0)
        text += QStringLiteral("\n%1").arg(it->subFolderText());
    text += QStringLiteral("\n%1").arg(it->detailText(true));
    if (r->loader != kVectorLoader) {
        const int xr = r->xResolution, yr = r->yResolution;
        if (xr != 0 && yr != 0) {
            if (xr == yr)
                text += QStringLiteral("\n%1 dpi, %2 %3/cm")
                            .arg(xr / 1000)
                            .arg(int(yr / 2540.0))
                            .arg(getMessage(839));
            else
                text += QStringLiteral("\n%1x%2 dpi, %3x%4 %5/cm")
                            .arg(xr / 1000)
                            .arg(yr / 1000)
                            .arg(int(xr / 2540.0))
                            .arg(int(yr / 2540.0))
                            .arg(getMessage(839));
            text += QString::asprintf("\n%.1f x %.1f cm", r->width * 2540.0 / xr, r->height * 2540.0 / yr);
            text += QString::asprintf("\n%.1f x %.1f in", r->width * 1000.0 / xr, r->height * 1000.0 / yr);
        }
        if (r->imageType != 0 && (r->repeatX != 0 || r->repeatY != 0)) {
            text += QStringLiteral("\n%1").arg(getMessage(853));
            if (r->repeatX != 0)
                text += QStringLiteral(" X %1%").arg(r->repeatX);
            if (r->repeatY != 0)
                text += QStringLiteral(" Y %1%").arg(r->repeatY);
        }
    }
    text += QStringLiteral("\n%1\n%2").arg(it->fileSizeText(), it->dateText());
    QString folder = app ? app->browserFolder() : QString();
    if (folder.isEmpty())
        folder = iconList->currentFolder();
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    QString path = folder + QLatin1Char('/');
    if (iconList->includesSubDirs() && r->subDirIndex != 0)
        path += it->subFolderText() + QLatin1Char('/');
    path += it->name();
    {
        KanvoxImageIO io(nullptr);
        int w = 0, h = 0;
        uint8_t loader = r->loader, firstPart = 0;
        const char *desc = io.identifyImageFile(path.toLocal8Bit().constData(), &w, &h, &loader, &firstPart);
        if (desc && *desc) {
            it->record->loader = loader;
            text += QLatin1Char('\n') + QString::fromLocal8Bit(desc);
        }
    }
    inner->setToolTip(text);
}

// ---- keys -------------------------------------------------------------------------------

void IconListView::keyPressEvent(QKeyEvent *event)
{
    if (!iconList) {
        ScrollAreaWithContentsOverrides::keyPressEvent(event);
        return;
    }
    ReaderWriterMutex &lock = iconList->mutex();
    auto whenFree = [&](bool needList, void (IconListView::*sig)()) {
        if (lock.tryLockRead()) {
            const bool ok = !needList || hasIconList;
            lock.unlockRead();
            if (ok) {
                emit(this->*sig)();
                return;
            }
        }
        ScrollAreaWithContentsOverrides::keyPressEvent(event);
    };
    const int current = iconList->currentIndex();
    const int columns = iconList->columns();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: whenFree(true, &IconListView::iconSelected); return;
    case Qt::Key_Delete: whenFree(false, &IconListView::deleteImageSig); return;
    case Qt::Key_Period: whenFree(false, &IconListView::compressImageSig); return;
    case Qt::Key_Left: changeSelected(current - 1, true); return;
    case Qt::Key_Right: changeSelected(current + 1, true); return;
    case Qt::Key_Up: changeSelected(current - columns, true); return;
    case Qt::Key_Down: changeSelected(current + columns, true); return;
    case Qt::Key_PageUp: pageUp(); return;
    case Qt::Key_PageDown: pageDown(); return;
    default: break;
    }
    const QString t = event->text();
    if (t.size() == 1 && t[0].unicode() < 128 && t[0].isLetterOrNumber()) {
        const int found = iconList->findByInitial(char(t[0].unicode()));
        if (found < 0)
            beep();
        else
            changeSelected(found, true);
        return;
    }
    ScrollAreaWithContentsOverrides::keyPressEvent(event);
}
