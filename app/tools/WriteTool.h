// The text tool: the font panel's text rendered into a new selection layer
// that can be dragged, inserted again in place and merged by a right click.
#pragma once

#include "tools/ToolBase.h"

#include <QPoint>
#include <QPointer>

class KanvoxDraw;
class TextFontSelect;
class ToolPenColours;

class WriteTool : public ToolBase {
    Q_OBJECT

public:
    // A null doc, drawOps or pen fails with qBadAlloc.
    WriteTool(ToolWindow *app, QWidget *panelParent, int kind, DrawOpSet *drawOps, KanvoxDoc *doc, KanvoxView *view,
              ToolPenColours *pen, PropObject *props);
    ~WriteTool() override;

    bool useAntiAlias() const;
    // The font panel, built the first time it is needed: filling its font
    // lists is slow and most runs never write text.
    TextFontSelect *panel();
    // The tool closeIt hands over to while a selection layer is current.
    void setSelectionTool(ToolBase *tool) { selectTool = tool; }
    void moveTextLayer(QPoint p);
    bool textLayerWasInserted() const { return textLayerInserted; }
    QPoint lastPressPoint() const { return lastPoint; }

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void enableCommonProperties(bool on) override;
    bool supportsAntialiasing() override { return true; }
    bool antialiasesItself() override { return true; }
    CanvasMode::AspectMode aspectMode() override { return CanvasMode::Native; }
    bool usesSpansImageSet() override { return true; }
    bool usesPixelImage() override { return false; }
    void onActivate() override;
    void onDeactivate() override;

signals:
    void setCursor(QCursor &cursor);
    void closeSig(ToolBase *tool);
    void useAntiAliasChanged(bool on);

public slots:
    void insertSlot();
    void closeIt();

private:
    bool selectionLayerCurrent() const;

    bool textLayerInserted = false;
    QPoint lastPoint{0, 0};
    QPointer<TextFontSelect> fontPanel;
    QPointer<QWidget> fontPanelParent;
    bool fontPanelMade = false;
    KanvoxDoc *doc = nullptr;
    KanvoxView *view = nullptr;
    bool leftPressed = false;
    bool moveArmed = false;
    QCursor moveCursor{Qt::SizeAllCursor};
    ToolPenColours *pen = nullptr;
    KanvoxDraw *draw = nullptr;
    ToolBase *selectTool = nullptr;
    // Identity of the layer the last insert made (0: none).
    uint64_t textLayerId = 0;
};
