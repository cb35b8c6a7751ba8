// The one window double of the tests: every question a document, view,
// engine, tool, panel or browser asks of its window, answered from public
// fields a test sets, with logs of the calls a test reads. Header only and
// free of code of the program's libraries, so that a test links only the
// libraries it tests: what needs such code (a renderer) comes from a
// function the fixture gives.
#pragma once

#include "browser/BrowserHost.h"
#include "core/KanvoxAppBase.h"
#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "engine/EngineHost.h"
#include "panels/PanelHost.h"
#include "tools/EditToolHost.h"
#include "tools/ToolHost.h"
#include "view/ViewHost.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The shared option row: two boxes and nothing shown.
struct CommonRowDouble : ToolCommonProp {
    bool antialiasChecked = false;
    bool aspectDraw = false;
    bool isAntialiasChecked() const override { return antialiasChecked; }
    void showAspectDrawOption(bool) override {}
    void showThickLinesOption(bool) override {}
    void setAspectDraw(bool on) override { aspectDraw = on; }
    bool isAspectDrawChecked() const override { return aspectDraw; }
    QMetaObject::Connection connectSetAspectDraw(QObject *, std::function<void(bool)>) override { return {}; }
    void enableThickLines(bool) override {}
    bool isAntialiasActive() const override { return antialiasChecked; }
};

// The brush library's flags and mirror operations, logged.
struct BrushEditsDouble : ToolBrushEdits {
    bool stamp = false, clone = false;
    std::vector<std::string> calls;
    bool stampFlag() const override { return stamp; }
    bool cloneStyleFlag() const override { return clone; }
    void mirrorCurrentBrushX() override { calls.push_back("mirrorX"); }
    void mirrorCurrentBrushY() override { calls.push_back("mirrorY"); }
    void swapCurrentBrushHalves() override { calls.push_back("swap"); }
    void mirrorFlip(int d) override { calls.push_back("flip" + std::to_string(d)); }
};

class TestWindow : public QObject,
                   public KanvoxAppBase,
                   public DocumentWindow,
                   public EngineWindow,
                   public BrowserWindow,
                   public PanelWindow,
                   public SelectWindow,
                   public EditToolWindow {
public:
    // ---- the document's questions
    QRgb background = 0xffffffff;
    // The current tool: tool or current; what it needs of the canvas.
    bool tool = false, needsPixel = false, needsSpans = false;
    // A fixture with a tool controller answers from its current tool.
    std::function<bool()> toolShown, toolNeedsPixel, toolNeedsSpans;
    std::vector<std::string> queries; // "tool", "pixel", "spans" in order of asking
    int layerOps = 0;                 // layer-list changes of the documents that follow the window
    std::vector<std::string> warnings; // "title|text|button"
    std::vector<std::string> dialogs;  // "title|folder|file|preselected"
    std::vector<std::string> overwriteAsked;
    int beeps = 0;
    QString answer;       // the save dialog's path; empty: cancelled
    QString answerFilter; // the filter chosen; empty: the preselected one
    bool overwriteOk = false;
    QString documentTitle;
    int transparencyMode = 0;

    // ---- the view's questions
    bool antialias = false;
    std::map<const Layer *, int> modes;
    KanvoxView *main = nullptr; // else the tools' view
    int windowKeys = 0;
    // The renderer; made on first use by makeRenderer when that is given.
    KanvoxIO *renderer = nullptr;
    std::function<std::shared_ptr<KanvoxIO>(TestWindow &)> makeRenderer;
    // What a dialog's private document is given as its window.
    DocumentWindow *privateDocuments = this;

    // ---- the browser's
    QString folder;

    // ---- the panels'
    // The current tool, as the tools and panels ask it.
    ToolBase *current = nullptr;
    KanvoxDoc *doc = nullptr;
    // The option row the panels and tools are given; null: the plain row.
    ToolCommonProp *commonPanel = nullptr;
    bool textAntialias = false;
    std::map<PanelTool, ToolBase *> tools;

    // ---- the tools'
    bool crosshair = false;
    bool preview = true;
    CommonRowDouble common;
    ToolsCtrl *ctrl = nullptr;
    DrawOpSet *ops = nullptr;
    KanvoxDraw *draw = nullptr;
    KanvoxView *view = nullptr;
    ToolBase *brush = nullptr;
    // The brush library the tools and panels ask for (a test builds one
    // with BrushLibraryDouble); null: none.
    KanvoxBrushList *brushes = nullptr;
    SelectWindow *select = nullptr;
    ToolBase *moveTool = nullptr;
    std::function<void(int)> undoHook;
    // The editing tools' window: null, or this.
    EditToolWindow *edit = nullptr;
    ToolBrushEdits *brushEdit = nullptr;
    bool withBrushes = true;
    bool transformCurrent = false;
    std::vector<int> dialogTurns;
    std::set<Layer *> selectionSet;
    int selectionSetCalls = 0;
    std::vector<std::string> calls; // the selection commands: "align<where>", "x<v>", "y<v>"

    // Runs what the documents asked to run at the window's shut-down.
    void shutdownStartedSig()
    {
        auto now = shutdownSteps;
        for (auto &s : now)
            if (s.first)
                s.second();
    }

    // DocumentWindow
    KanvoxApp *imageOwner() override { return nullptr; }
    void followLayerList(KanvoxDoc *d) override
    {
        connect(d, &KanvoxDoc::newLayerSig, this, [this] { ++layerOps; });
        connect(d, &KanvoxDoc::removeLayer, this, [this] { ++layerOps; });
        connect(d, &KanvoxDoc::layerSelected, this, [this] { ++layerOps; });
    }
    QMetaObject::Connection connectShutdownStarted(QObject *context, std::function<void()> fn) override
    {
        shutdownSteps.emplace_back(QPointer<QObject>(context), std::move(fn));
        return {};
    }
    QRgb bgColorRgb() const override { return background; }
    void *imageOps() override { return nullptr; }
    bool hasCurrentTool() override
    {
        queries.push_back("tool");
        return toolShown ? toolShown() : tool || current;
    }
    bool currentToolNeedsPixelImage() override
    {
        queries.push_back("pixel");
        return toolNeedsPixel ? toolNeedsPixel() : needsPixel;
    }
    bool currentToolNeedsSpansImageSet() override
    {
        queries.push_back("spans");
        return toolNeedsSpans ? toolNeedsSpans() : needsSpans;
    }
    void showWarning(const QString &title, const QString &text, const QString &button) override
    {
        warnings.push_back((title + "|" + text + "|" + button).toStdString());
    }
    QString getSaveFileName(const QString &title, const QString &dir, const QString &file, const QString &,
                            QString *selected) override
    {
        dialogs.push_back((title + "|" + dir + "|" + file + "|" + *selected).toStdString());
        if (!answerFilter.isEmpty())
            *selected = answerFilter;
        return answer;
    }
    bool askOverwriteOk(const QString &fileName) override
    {
        overwriteAsked.push_back(fileName.toStdString());
        return overwriteOk;
    }
    QString documentName() const override { return documentTitle; }
    int selectTransparencyMode() const override { return transparencyMode; }
    void beep() override { ++beeps; }

    // EngineWindow, ViewWindow and BrowserWindow
    bool crosshairView() const override { return crosshair; }
    KanvoxIO *viewRenderer() override
    {
        if (!renderer && makeRenderer) {
            madeRenderer = makeRenderer(*this);
            renderer = madeRenderer.get();
        }
        return renderer;
    }
    bool antialiasView() const override { return antialias; }
    int viewTransparencyMode(Layer *l) override
    {
        auto it = modes.find(l);
        return it == modes.end() ? 0 : it->second;
    }
    KanvoxView *mainView() override { return main ? main : view; }
    void windowKeyPressEvent(QKeyEvent *) override { ++windowKeys; }
    QWidget *centralContainer() override { return nullptr; }
    DocumentWindow *documentWindow() override { return privateDocuments; }
    KanvoxAppBase *appBase() override { return this; }
    QString browserFolder() const override { return folder; }

    // PanelWindow
    ToolBase *panelTool(PanelTool which) override
    {
        auto it = tools.find(which);
        return it == tools.end() ? nullptr : it->second;
    }
    bool panelTextToolAntialias() override { return textAntialias; }
    ViewWindow *panelViewWindow() override { return this; }
    DocumentWindow *panelDocumentWindow() override { return privateDocuments; }
    EngineWindow *panelEngineWindow() override { return this; }

    // ToolWindow, which PanelWindow takes in
    ToolsCtrl *toolsCtrl() override { return ctrl; }
    ToolBase *currentTool() override { return current; }
    KanvoxDoc *document() override { return doc; }
    DrawOpSet *drawOpSet() override { return ops; }
    KanvoxDraw *engine() override { return draw; }
    ToolCommonProp *commonProp() override { return commonPanel ? commonPanel : &common; }
    KanvoxBrushList *toolBrushList() override { return brushes; }
    ToolBase *brushTool() override { return brush; }
    bool penPreview() const override { return preview; }
    SelectWindow *selectWindow() override { return select; }
    EditToolWindow *editWindow() override { return edit; }
    ToolBase *layerMoveTool() override { return moveTool; }
    void undoAndIncluding(int kind) override
    {
        if (undoHook)
            undoHook(kind);
    }

    // SelectWindow
    void setLayerInSelectionSet(bool add, Layer *layer) override
    {
        ++selectionSetCalls;
        if (add)
            selectionSet.insert(layer);
        else
            selectionSet.erase(layer);
    }
    void alignLayer(int where) override { calls.push_back("align" + std::to_string(where)); }
    void setLayerXPosition(int v) override { calls.push_back("x" + std::to_string(v)); }
    void setLayerYPosition(int v) override { calls.push_back("y" + std::to_string(v)); }

    // EditToolWindow
    ToolBrushEdits *brushEdits() override { return withBrushes ? brushEdit : nullptr; }
    bool isTransformToolCurrent() override { return transformCurrent; }
    void rotateTransformDialogBy(int degrees) override { dialogTurns.push_back(degrees); }
    void *imageOperations() override { return nullptr; }

private:
    std::shared_ptr<KanvoxIO> madeRenderer;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> shutdownSteps;
};

} // namespace testsupport
