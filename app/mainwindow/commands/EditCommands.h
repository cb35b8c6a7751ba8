// The Edit menu's clipboard and selection commands and the following of
// the system clipboard.
#pragma once

#include "core/Geometry.h"
#include "mainwindow/commands/CommandContext.h"

#include <QPoint>

class KanvoxView;
class RepeatLayerOneDirectionDlg;

// Where a layer from outside the document puts its top-left corner: the
// centre of the visible part of the view.
QPoint visibleCentre(KanvoxView* view);
// The floating current layer replaces the main layer (crop).
void floatingLayerToMainLayer(const WindowParts& parts);

class EditCommands {
public:
    explicit EditCommands(const CommandContext& context);

    void copy();
    void cut();
    void paste();
    // The system clipboard changed: an image from outside is read before
    // the clipboard folder by the next paste.
    void clipboardChanged();
    void duplicate();
    void selectAll();
    void deleteLayer();
    void clear();
    // The floating current layer becomes the main layer; a beep without one.
    void scale();
    // The main layer outside the current selection becomes the selection.
    void invertLayer();
    void selectByColour(bool protectedColours);
    void multiplePaste();
    void repeatLayerOneDirection();

    // Set once Copy or Cut offered something to paste.
    bool pasteOffered() const { return pasteEnabled; }
    // The area the last Cut cleared; a paste of its size goes back there.
    AxisParallelRect lastCutRectangle() const { return lastCutRect; }

    OnFirstUse<RepeatLayerOneDirectionDlg> repeatLayerOneDirectionDlg;

private:
    // The current layer when no dialog protects it and it is the main layer
    // (main) or a floating one (not main); null, after the refusal's beep
    // if protected, otherwise.
    Layer* unprotectedLayer(bool main);

    CommandContext c;
    bool pasteEnabled = false;
    AxisParallelRect lastCutRect{0, 0, -1, -1};
};
