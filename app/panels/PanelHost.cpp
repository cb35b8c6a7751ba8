/*
 * Finds the panels' window interface behind a QObject; otherwise gives null.
 */
#include "panels/PanelHost.h"

#include <QObject>

PanelWindow *panelWindowOf(QObject *app)
{
    return dynamic_cast<PanelWindow *>(app);
}
