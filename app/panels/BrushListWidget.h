// The brush list panel: the brush library as an icon grid, with buttons to
// delete, make and load brushes, the tiling offsets and the keep flag. The
// grid follows the brush folder, looked at once a second.
#pragma once

#include <QWidget>

#include <functional>

#include "ui_BrushSelectDialogUI.h"

class BrowserWindow;
class IconList;
class IconListView;
class KanvoxBrushList;
class KanvoxDoc;
class Layer;
class QTimer;

class BrushListWidget : public QWidget, public Ui::BrushSelectDialogUI {
    Q_OBJECT
public:
    // icons is the library's icon list (BrushIcons::list).
    BrushListWidget(BrowserWindow *app, QWidget *parent, const char *name, KanvoxDoc *doc,
                    KanvoxBrushList *brushList, IconList *icons);
    ~BrushListWidget() override;

    // What the panel asks of its window; unset: no rubber band is pending
    // and nothing opens. A shape tool's rubber band waits to be committed:
    std::function<bool()> rubberBandPending;
    // Opens the file in a window of its own (a new process when one is
    // open); the path is absolute and travels as one argument.
    std::function<void(const QString &)> openWindow;

    IconListView *iconView() const { return iconViewList; }
    IconList *iconList() const { return icons; }
    QTimer *updateTimer() const { return timer; }
    void updateBrushList(std::function<void()> completion);
    void refreshBrushList();
    void selectPreviousPage();
    void selectNextPage();

signals:
    void loadFileBrush();
    void browseFileBrush();
    void brushToLayerSig();
    void layerToBrushSig();
    void currentBrushIsChanged();
    void selectedIconChanged(int index);
    void iconSelectionChangedSig();
    void offsetXChangedSig(int value);
    void offsetYChangedSig(int value);
    void absOffsetChangedSig(bool on);
    void keepChangedSig(bool on);

public slots:
    void updateBrushListSlot();
    void updateBrushListKeepSelectionSlot();
    void updateBrushListTimerActionSlot();
    void currentBrushIsChangedSlot();
    void selectedIconChangedSlot(int index);
    void iconSelectionChangedSlot();
    void removeBrush();
    void setOffsetX(int value);
    void setOffsetY(int value);
    void setAbsOffset(bool on);
    void setKeep(bool on);
    void openWithPaintBtnClicked();
    void updateIconData();
    void updateIconDataForceReload();
    void layerChangedSlot(Layer *layer);

private:
    void updateBrushListInternal(bool keepSelection, std::function<void()> completion);
    void rebuildKeeping(int lineHeight, bool keepSelection, int index, const QString &name, const QString &path,
                        std::function<void()> completion);
    void prepareForCurrentLayer(bool reload);

    IconListView *iconViewList = nullptr;
    KanvoxDoc *doc;
    BrowserWindow *app;
    KanvoxBrushList *brushes;
    IconList *icons;
    QTimer *timer = nullptr;
};
