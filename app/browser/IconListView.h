// The icon grid over an IconList: cells of equal size, folders first, with
// keyboard and mouse selection and tooltips. Never waits for the list's lock.
#pragma once

#include "view/ScrollAreaWithContents.h"

#include <QRegion>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class BrowserWindow;
class IconList;

class IconListView : public ScrollAreaWithContentsOverrides {
    Q_OBJECT
public:
    IconListView(QWidget *parent, const char *name);
    IconListView(BrowserWindow *app, QWidget *parent, const char *name);
    ~IconListView() override;

    void setKanvoxApp(BrowserWindow *app);
    void setIconList(IconList *list);
    void updateLayout(bool force);
    void setupContentsNonblocking(bool unused);
    void clearContents();
    void repaintContents();

    void changeSelected(int index, bool ensureVisible);
    void selectPreviousRow();
    void selectNextRow();
    void pageUp();
    void pageDown();
    void selectPrevious();
    void selectNext();

    void emitDeleteImage() { emit deleteImageSig(); }
    void emitRenameImage() { emit renameImageSig(); }
    void emitCompressImage() { emit compressImageSig(); }

    using QWidget::setToolTip;
    // Builds the tooltip of an item on the contents widget.
    void setToolTip(int index);

    QWidget *contentsWidget() const { return inner; }
    int contentsWidth() const { return contentsW; }
    int contentsHeight() const { return contentsH; }
    int cellWidth() const { return cellW; }
    int cellHeight() const { return cellH; }
    bool isLayoutPending() const { return layoutPending; }

signals:
    void iconSelected();
    void openImageWithDessinova();
    void openPreview();
    void deleteImageSig();
    void renameImageSig();
    void compressImageSig();
    void iconSelectionChanged();
    void selectedIconChanged(int index);

public slots:
    void selectedIconChangedSlot(int index);

    // Contents operations, called by the contents widget.
    void drawContents(QPainter *painter, const QRect &rect) override;
    void contentsMousePressEvent(QMouseEvent *event) override;
    void contentsMouseMoveEvent(QMouseEvent *event) override;
    void contentsMouseDoubleClickEvent(QMouseEvent *event) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void init(const char *name);
    void layoutNow(bool force);
    void pageMove(int direction);
    // Runs fn later on the GUI thread while this view lives.
    void post(std::function<void()> fn);
    QRect currentArea();

    BrowserWindow *app = nullptr;
    IconList *iconList = nullptr;
    QWidget *inner = nullptr;
    int contentsW = 0, contentsH = 0;
    int cellW = 0, cellH = 0;
    bool hasIconList = false;
    int toolTipIndex = -1;
    bool contentsCleared = false;
    // Shared with folder counts that may outlive the view.
    std::shared_ptr<std::atomic<std::uint64_t>> toolTipRequest;
    bool layoutPending = false;
    QRegion pendingRegion;
};
