// What the window's commands work on: the window's parts, the panels, tools
// and dialogs they read or show, and the few call-backs only the window
// answers.
#pragma once

#include "core/ConfigFile.h"
#include "core/OnFirstUse.h"
#include "mainwindow/WindowParts.h"

#include <QString>

#include <cstddef>
#include <cstdint>

class ColorRemapDialog;
class BrushListWidget;
class DialogResize;
class DrawOpSet;
class DrawToolBar;
class DrawingInRepeatDlg;
class GridPropDlg;
class IconViewDlg;
class KanvoxApp;
class Layer;
class MeasureToolProp;
class MultiplePasteDlg;
class NewFileDlg;
class PenBrushUtil;
class QAction;
class QWidget;
class ReduceColorDlg;
class Ruler;
class ToolBase;

// The window's widgets the commands use; the window fills it once its
// widgets and tools exist. The dialog holders are the window's, made on
// first use.
struct CommandPanels {
    // Parent of the boxes a command shows.
    QWidget* window = nullptr;
    // The owner a layer made outside the document is given.
    KanvoxApp* layerOwner = nullptr;
    PenBrushUtil* pen = nullptr;
    DrawToolBar* toolBar = nullptr;
    DrawOpSet* drawInRepeat = nullptr;
    Ruler* horizontalRuler = nullptr;
    Ruler* verticalRuler = nullptr;
    ToolBase* layerMoveTool = nullptr;
    ToolBase* measureTool = nullptr;
    ToolBase* transformTool = nullptr;
    DialogResize* resizeDlg = nullptr;
    BrushListWidget* brushListWidget = nullptr;
    const OnFirstUse<IconViewDlg>* browser = nullptr;
    const OnFirstUse<ReduceColorDlg>* reduceColorDlg = nullptr;
    const OnFirstUse<ColorRemapDialog>* colorRemapDlg = nullptr;
    const OnFirstUse<MultiplePasteDlg>* multiplePasteDlg = nullptr;
    const OnFirstUse<NewFileDlg>* newFileDlg = nullptr;
    const OnFirstUse<GridPropDlg>* gridPropDlg = nullptr;
    const OnFirstUse<DrawingInRepeatDlg>* drawingInRepeatDlg = nullptr;
    QAction* pasteAction = nullptr;
    QAction* multiplePasteAction = nullptr;
    QAction* repeatDelimiterViewAction = nullptr;
    QAction* repeatModeAction = nullptr;
};

// What a command asks of its window.
class CommandCalls {
public:
    // True when a dialog protects the current layer and the command must
    // stop; the window has beeped.
    virtual bool refusedWhileProtected() = 0;
    // True when path is there but no plain file; the window has warned.
    virtual bool refusedAsIrregularFile(const QString& path) = 0;
    virtual void beep() = 0;
    virtual void showWarning(const QString& title, const QString& text, const QString& button) = 0;
    // The window's open dialog at its file folder; the answer is also the
    // window's chosen file (empty when cancelled).
    virtual QString askOpenFileName(const QString& title, const QString& filter) = 0;
    // The folder the file dialogs and the browser start in.
    virtual QString fileFolder() const = 0;
    virtual void setFileFolder(const QString& folder) = 0;
    // The command switch as the window runs it.
    virtual void runCommand(int id) = 0;
    // The filters' one way to the document's layer filter.
    virtual void applyFilter(uint32_t code, int fg, int bg, int x, int y, int n, bool option1, bool option2,
                             bool option3) = 0;
    // The measure panel, made if it waits for its first use.
    virtual MeasureToolProp* measurePanel() = 0;
    // Enables or disables, never enabling what layer protection turned off.
    virtual void enableFollowingProtection(QAction* action, bool on) = 0;
    virtual void setRepeatMode(bool on) = 0;
    // True when a colour-table entry repeats an earlier one; unless quiet a
    // warning lists them.
    virtual bool equalColoursFound(bool quiet) = 0;
    // The unsaved-changes question before the document is replaced.
    virtual bool mayDropDocument() = 0;
    // The vector file as the new document.
    virtual void importAsDocument(const QString& path) = 0;
    // Shows the document's new main layer, which has no file of its own.
    virtual void showNamelessDocument(Layer* main) = 0;
    // The window's settings as the configuration file keeps them.
    virtual ConfigWindowValues settingsToSave() = 0;

protected:
    ~CommandCalls() = default;
};

// One family's view of its window.
struct CommandContext {
    const WindowParts& parts;
    const CommandPanels& panels;
    CommandCalls& calls;
};

// The row of a table of id ranges (firstId to lastId) that holds id; null
// when none does.
template <class Row, std::size_t N>
const Row* rowOfId(const Row (&rows)[N], int id)
{
    for (const Row& r : rows)
        if (id >= r.firstId && id <= r.lastId)
            return &r;
    return nullptr;
}
