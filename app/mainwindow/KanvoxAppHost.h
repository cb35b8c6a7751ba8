// The window's answers to the host interfaces of its parts, for the window's
// own sources. One object answers every part: the document, the engine, the
// view and its renderers, the browser and the brush library's icon list, the
// autosaver, the tools and the panels each hold it as the interface they
// were built with, and every question has one answer here. The panels'
// interface takes in the tools' one.
#pragma once

#include "mainwindow/KanvoxApp.h"

#include "browser/BrowserHost.h"
#include "document/AutoSaver.h"
#include "document/DocumentHost.h"
#include "engine/EngineHost.h"
#include "panels/PanelHost.h"
#include "tools/EditToolHost.h"
#include "tools/ToolHost.h"
#include "tools/ToolPenColours.h"

class IconList;

class KanvoxApp::Host final : public DocumentWindow,
                              public EngineWindow,
                              public BrowserWindow,
                              public AutoSaveWindow,
                              public SelectWindow,
                              public EditToolWindow,
                              public ToolBrushEdits,
                              public ToolPenColours,
                              public PanelWindow {
public:
    explicit Host(KanvoxApp& window) : w(window) {}

    // The brush library's icon list, owned by the library.
    IconList* brushIcons = nullptr;

    // The window and its shut-down (documents, views, browser, tools).
    KanvoxApp* imageOwner() override { return &w; }
    KanvoxAppBase* appBase() override { return &w; }
    bool isShutdownStarted() const override { return w.isShutdownStarted(); }
    QMetaObject::Connection connectShutdownStarted(QObject* context, std::function<void()> fn) override;
    void followLayerList(KanvoxDoc* document) override;

    // Questions and boxes; a window made for a test or a benchmark may
    // answer them itself.
    void showWarning(const QString& title, const QString& text, const QString& button) override
    {
        w.showWarning(title, text, button);
    }
    QString getSaveFileName(const QString& title, const QString& folder, const QString& file,
                            const QString& filters, QString* selectedFilter) override
    {
        return w.getSaveFileName(title, folder, file, filters, selectedFilter);
    }
    bool askOverwriteOk(const QString& path) override { return w.askOverwriteOk(path); }
    void beep() override { w.beep(); }
    void autosaveRefused(const QString& folder) override { w.autosaveRefused(folder); }

    // The document's and the autosaver's questions.
    QString documentName() const override;
    QRgb bgColorRgb() const override { return w.bgColorRgb(); }
    void* imageOps() override { return w.imageOps(); }
    int selectTransparencyMode() const override { return w.selectTransparencyMode(); }
    bool hasCurrentTool() override { return currentTool(); }
    bool currentToolNeedsPixelImage() override;
    bool currentToolNeedsSpansImageSet() override;
    KanvoxDoc* autosaveDocument() override { return w.doc; }
    QString autosaveFileName() const override { return w.captionFileName; }

    // The view, its renderers and the browser.
    KanvoxIO* viewRenderer() override { return w.viewRenderer(); }
    bool antialiasView() const override { return w.antialiasView(); }
    int viewTransparencyMode(Layer* layer) override { return w.viewTransparencyMode(layer); }
    KanvoxView* mainView() override { return w.view; }
    void windowKeyPressEvent(QKeyEvent* event) override { w.windowKeyPressEvent(event); }
    QWidget* centralContainer() override { return w.centralWidget; }
    DocumentWindow* documentWindow() override { return this; }
    QString browserFolder() const override { return QString(); }

    // The tools.
    bool crosshairView() const override { return w.crosshairViewFlag; }
    ToolsCtrl* toolsCtrl() override { return w.toolsCtrl; }
    ToolBase* currentTool() override;
    KanvoxDoc* document() override { return w.doc; }
    DrawOpSet* drawOpSet() override { return w.drawInRepeat; }
    KanvoxDraw* engine() override { return w.draw; }
    ToolCommonProp* commonProp() override;
    KanvoxBrushList* toolBrushList() override { return w.brushList; }
    ToolBase* brushTool() override;
    bool penPreview() const override;
    SelectWindow* selectWindow() override { return this; }
    EditToolWindow* editWindow() override { return this; }
    ToolBase* layerMoveTool() override;
    void undoAndIncluding(int kind) override { w.slotEditUndoAndIncluding(kind); }

    // The selection tools and the select panel.
    void setLayerInSelectionSet(bool in, Layer* layer) override { w.setLayerInSelectionSet(in, layer); }
    void alignLayer(int kind) override { w.alignLayer(kind); }
    void setLayerXPosition(int v) override { w.setCurrentLayerPosX(v); }
    void setLayerYPosition(int v) override { w.setCurrentLayerPosY(v); }

    // The layer editing tools; the brush edits only with a brush library.
    ToolBrushEdits* brushEdits() override { return w.brushList ? this : nullptr; }
    bool isTransformToolCurrent() override { return w.isTransformToolActive(); }
    void rotateTransformDialogBy(int degrees) override;
    void* imageOperations() override { return w.imageOps(); }
    bool stampFlag() const override;
    bool cloneStyleFlag() const override;
    void mirrorCurrentBrushX() override;
    void mirrorCurrentBrushY() override;
    void swapCurrentBrushHalves() override;
    void mirrorFlip(int direction) override;

    // The pen colours of the pen and brush panel.
    QRgb fgColor() const override;
    QRgb bgColor() const override;
    int fgIndex() const override;
    int bgIndex() const override;
    bool fgTransparent() const override;
    bool bgTransparent() const override;
    void setBgFgIndxCol(int fgIdx, QRgb fgCol, int bgIdx, QRgb bgCol) override;

    // The pen, colour and option panels.
    ToolBase* panelTool(PanelTool which) override;
    bool panelTextToolAntialias() override;
    ViewWindow* panelViewWindow() override { return this; }
    DocumentWindow* panelDocumentWindow() override { return this; }
    EngineWindow* panelEngineWindow() override { return this; }

private:
    KanvoxApp& w;
};
