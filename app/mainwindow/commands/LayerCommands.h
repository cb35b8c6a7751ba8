// The layer commands: new, load, save and flatten, and the exchange of
// layers and brushes with the brush library.
#pragma once

#include "mainwindow/commands/CommandContext.h"

class LayerCommands {
public:
    explicit LayerCommands(const CommandContext& context);

    // The new-layer dialog; the layer it makes is recorded.
    void newLayer();
    // Load Layer and Load Brush: the open dialog, then the load of the
    // chosen file; the next dialog starts in its folder.
    void chooseLayerFile();
    void chooseBrushFile();
    // The file as a layer at the centre of the visible part of the view.
    void loadLayerFile(const QString& path);
    // The file as a brush of the library; a warning when it does not load.
    void loadBrushFile(const QString& path);
    void saveLayer();
    void flatten();
    // The current layer into the brush library; it leaves the document
    // unless the library keeps it.
    void layerToBrush();
    // The current brush as a layer, once the library's icons may be written.
    void brushToLayer();

private:
    void openLayerFile(void (LayerCommands::*load)(const QString&));
    void placeBrush();

    CommandContext c;
};
