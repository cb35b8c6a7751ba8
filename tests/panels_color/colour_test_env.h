// Messages and a private settings folder for the colour dialog tests.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

class QMimeData;
class QWidget;

namespace colourtest {

// Points XDG_CONFIG_HOME at a fresh folder and loads the tests' own
// message file; call before the application object exists.
void setUpEnvironment();
// The folder holding the program's settings store.
QString configHome();
QString storeFile();
// Every custom colour white and no stored file.
void resetCustomColours();

// Sends a drag-enter and a drop of mime at pos to w; whether the drop was
// accepted.
bool dropOn(QWidget* w, const QPoint& pos, const QMimeData* mime);

} // namespace colourtest
