// The command switch: numbered menu items, the measure panel's buttons and
// the one-line command slots all end here with an integer command id, and
// one table sends each id to the family of commands that runs it.
#include "mainwindow/ActionWithID.h"
#include "mainwindow/KanvoxAppCommandLink.h"

#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "tools/LayerMoveTool.h"
#include "tools/SelectTool.h"
#include "tools/LineTool.h"
#include "tools/TransformTool.h"
#include "view/KanvoxView.h"

#include <QAction>

namespace {

enum class Family { Filter, Geometry, Colour, View, Search, Help };

struct CommandRange {
    int firstId, lastId;
    Family family;
    // Runs also while a dialog protects the layer: it only shows something.
    bool viewOnly;
    // The repeat-last-filter commands run it again once it ran.
    bool remembered;
};

// Every id the switch knows; the others do nothing. Help ids run without a
// document, all others need a current layer.
const CommandRange kCommands[] = {
    {1, 1, Family::View, true, false},          // grid dialog
    {2, 2, Family::Colour, true, false},        // histogram
    {3, 3, Family::Filter, false, false},       // weave guess
    {4, 4, Family::Geometry, false, false},     // reduce to the content
    {5, 5, Family::Colour, false, false},       // to greyscale
    {8, 8, Family::Search, false, false},       // repeat search
    {9, 9, Family::Colour, false, false},       // grade colours
    {10, 40, Family::Filter, false, true},      // layer filters
    {41, 43, Family::Filter, false, true},      // contour remove, thin, prune
    {44, 63, Family::Geometry, false, true},    // duplicate X and Y
    {64, 65, Family::Search, false, false},     // image to SVG, PDF
    {66, 71, Family::Filter, false, true},      // coral
    {88, 113, Family::Geometry, false, true},   // multiply, scale, shrink, halve
    {114, 115, Family::Filter, false, true},    // mirror segment
    {116, 117, Family::Geometry, false, true},  // shrink X, Y
    {118, 118, Family::Help, true, false},      // licence
    {119, 119, Family::Search, false, false},   // exact repeat search
    {120, 132, Family::Filter, false, true},    // self-avoiding placement
    {150, 153, Family::Filter, false, true},    // marble, contour filter
    {154, 157, Family::Help, true, false},      // help documents, web site
    {158, 172, Family::Filter, false, true},    // colour gradient, random placement
    {180, 195, Family::Filter, false, true},    // space placement
    {199, 215, Family::Help, true, false},      // save settings, languages
    {220, 221, Family::Colour, false, false},   // equal colours
    {300, 303, Family::Geometry, false, true},  // diagonal mirrors
    {310, 314, Family::Geometry, false, false}, // borders from a selection
};

} // namespace

void KanvoxApp::menuActivated(QAction* action)
{
    if (auto* item = dynamic_cast<ActionWithID*>(action))
        menuActivated(item->id);
    else
        view->hideOutline();
}

void KanvoxApp::menuActivated(int id)
{
    view->hideOutline();
    const CommandRange* row = rowOfId(kCommands, id);
    if (!row)
        return;
    if (row->family == Family::Help) {
        commands->help.run(id);
        return;
    }
    if (!doc || !doc->currentLayer())
        return;
    if (!row->viewOnly && refusedWhileProtected())
        return;
    bool ran = true;
    switch (row->family) {
    case Family::Filter:
        ran = commands->filter.run(id);
        break;
    case Family::Geometry:
        ran = commands->geometry.run(id);
        break;
    case Family::Colour:
        ran = commands->colour.run(id);
        break;
    case Family::View:
        commands->view.showGridDialog();
        break;
    case Family::Search:
        if (id == 8 || id == 119)
            commands->geometry.findRepeat(id == 119);
        else
            commands->file.imageToVector(id == 65);
        break;
    case Family::Help:
        break;
    }
    if (ran && row->remembered)
        commands->filter.remember(id);
}

void KanvoxApp::applyFilterToCurrentLayer(uint32_t code, int fg, int bg, int x, int y, int n, bool option1,
                                          bool option2, bool option3)
{
    doc->applyLayerFilter(code, fg, bg, x, y, n, option1, option2, option3);
}

// ---- the window's answers to its commands ----

QString KanvoxApp::CommandLink::askOpenFileName(const QString& title, const QString& filter)
{
    w.chosenFileName = w.fileDialog_getOpenFileName(title, w.fileDialogDir, filter);
    return w.chosenFileName;
}

void KanvoxApp::CommandLink::showNamelessDocument(Layer* main)
{
    w.showMainLayer(main);
    w.documentChanged(w.unRedo && w.unRedo->isChanged());
}

ConfigWindowValues KanvoxApp::CommandLink::settingsToSave()
{
    ConfigWindowValues values;
    values.imageFolder = w.fileDialogDir.isEmpty() ? getImagePath() : w.fileDialogDir;
    values.rulerOn = w.rulerAction ? w.rulerAction->isChecked() : getRulerOn();
    values.gridShown = w.viewGridShown();
    values.width = w.windowSize().width();
    values.height = w.windowSize().height();
    values.keepColormap = w.keepOriginalCmap();
    values.integerView = w.integerView();
    values.penPreview = w.penPreviewAction ? w.penPreviewAction->isChecked() : getPaintPenPreview();
    return values;
}

void KanvoxApp::fillCommandPanels()
{
    CommandPanels& p = commands->panels;
    p.window = this;
    p.layerOwner = this;
    p.pen = penBrushUtil;
    p.toolBar = drawToolBar;
    p.drawInRepeat = drawInRepeat;
    p.horizontalRuler = horizontalRuler;
    p.verticalRuler = verticalRuler;
    p.layerMoveTool = layerMoveTool;
    p.measureTool = measureTool;
    p.transformTool = transformTool;
    p.resizeDlg = resizeDlg;
    p.brushListWidget = brushListWidget;
    p.browser = &iconViewDlg;
    p.reduceColorDlg = &reduceColorDlg;
    p.colorRemapDlg = &colorRemapDlg;
    p.multiplePasteDlg = &multiplePasteDlg;
    p.newFileDlg = &newFileDlg;
    p.gridPropDlg = &gridPropDlg;
    p.drawingInRepeatDlg = &drawingInRepeatDlg;
    p.pasteAction = editPasteAction;
    p.multiplePasteAction = editMultiplePasteAction;
    p.repeatDelimiterViewAction = repeatDelimiterViewAction;
    p.repeatModeAction = repeatModeAction;
}

HistogramDlg* KanvoxApp::histogramDialog() const
{
    return commands->colour.histogramDlg;
}

AxisParallelRect KanvoxApp::lastCutRectangle() const
{
    return commands->edit.lastCutRectangle();
}

int KanvoxApp::lastFilterCommand() const
{
    return commands->filter.lastCommand();
}
