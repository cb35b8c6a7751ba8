// The tool option panels below the pen and colour panel, in the form the
// main window builds and shows them. Each tool's issue replaces its panel
// here by the real one under the same name and constructor; the window
// shows and hides them only through QWidget.
#pragma once

#include "tools/PaintToolPanels.h"
#include "tools/SelectProp.h"
#include "tools/SprayStitchPanels.h"

#include <QWidget>

class KanvoxDoc;
class Layer;

// A panel with just its object name; the base of the plain forms below.
class OptionPanel : public QWidget {
    Q_OBJECT

public:
    explicit OptionPanel(const char *name, QWidget *parent = nullptr);
};
