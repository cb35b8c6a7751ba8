// The window's answers to its commands' call-backs, for the window's own
// sources.
#pragma once

#include "mainwindow/KanvoxApp.h"
#include "mainwindow/commands/WindowCommands.h"

// Nested in KanvoxApp so that it may use the window's private members, while code holding a
// CommandCalls sees only that interface. It keeps no state beyond the window reference.
class KanvoxApp::CommandLink final : public CommandCalls {
public:
    explicit CommandLink(KanvoxApp& window) : w(window) {}

    bool refusedWhileProtected() override { return w.refusedWhileProtected(); }
    bool refusedAsIrregularFile(const QString& path) override { return w.refusedAsIrregularFile(path); }
    void beep() override { w.beep(); }
    void showWarning(const QString& title, const QString& text, const QString& button) override
    {
        w.showWarning(title, text, button);
    }
    QString askOpenFileName(const QString& title, const QString& filter) override;
    QString fileFolder() const override { return w.fileDialogDir; }
    // Writes the window's own fileDialogDir, so a folder set by one command is where the next
    // askOpenFileName() starts.
    void setFileFolder(const QString& folder) override { w.fileDialogDir = folder; }
    // Goes through the command switch, so the id gets the same layer and protection tests as a
    // menu item.
    void runCommand(int id) override { w.menuActivated(id); }
    void applyFilter(uint32_t code, int fg, int bg, int x, int y, int n, bool option1, bool option2,
                     bool option3) override
    {
        w.applyFilterToCurrentLayer(code, fg, bg, x, y, n, option1, option2, option3);
    }
    MeasureToolProp* measurePanel() override { return w.measureOptions(); }
    void enableFollowingProtection(QAction* action, bool on) override { w.setEnabledFollowingProtection(action, on); }
    void setRepeatMode(bool on) override { w.setRepeatMode(on); }
    bool equalColoursFound(bool quiet) override { return w.checkImageEqualColors(quiet); }
    bool mayDropDocument() override { return w.mayClose(); }
    void importAsDocument(const QString& path) override { w.importDocSlot(path, false); }
    void showNamelessDocument(Layer* main) override;
    ConfigWindowValues settingsToSave() override;

private:
    // Not owned: the window has to outlive this object.
    KanvoxApp& w;
};
