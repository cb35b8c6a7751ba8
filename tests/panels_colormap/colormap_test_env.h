// Messages, settings, beeps and small documents for the colour-map tests.
#pragma once

#include "document/KanvoxDoc.h"

#include <QImage>
#include <QRgb>

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace cmaptest {

// The tests' own message file and a private settings folder; call before
// the application object exists.
void setUpEnvironment();
// ICON_ZOOM through the configuration file, as the program reads it.
void setIconZoom(int zoom);
// Beeps since the last reset.
int beeps();
void resetBeeps();

// A document whose main layer is a w x h indexed image of these colours,
// every pixel index 0.
std::unique_ptr<KanvoxDoc> indexedDoc(const std::vector<QRgb>& colours, int w = 8, int h = 6);
// n distinct colours.
std::vector<QRgb> ramp(int n);
// Puts the colour table (and a pixel) on both images of the layer.
void setTable(Layer* layer, const std::vector<QRgb>& colours);
void setPixel(Layer* layer, int x, int y, int index);

// The widget as it paints itself.
QImage render(QWidget* w);

} // namespace cmaptest
