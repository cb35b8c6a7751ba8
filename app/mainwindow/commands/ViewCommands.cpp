/*
 * Carries out the view commands by passing each one on to the view, the rulers or a dialog reached
 * through the shared command context. The dialogs are fetched through a pointer to a pointer at
 * the moment of use, so a command works with the dialog that is set then. Grid settings flow from
 * the dialog's widgets to the view and then to the configuration.
 */
#include "mainwindow/commands/ViewCommands.h"

#include "dialogs/DrawingInRepeatDlg.h"
#include "core/ConfigFile.h"
#include "view/GridPropDlg.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"

#include <QAction>
#include <QSpinBox>

ViewCommands::ViewCommands(const CommandContext& context) : c(context)
{
}

void ViewCommands::showRulers(bool on)
{
    c.panels.verticalRuler->setVisible(on);
    c.panels.horizontalRuler->setVisible(on);
}

void ViewCommands::showGridDialog()
{
    GridPropDlg* dialog = *c.panels.gridPropDlg;
    dialog->show();
    dialog->activateWindow();
}

void ViewCommands::showRepeatDialog()
{
    // A refusal ends the command before the dialog is fetched and before the delimiter view action
    // is enabled.
    if (c.calls.refusedWhileProtected())
        return;
    DrawingInRepeatDlg* dialog = *c.panels.drawingInRepeatDlg;
    dialog->showDialog();
    dialog->activateWindow();
    c.panels.repeatDelimiterViewAction->setEnabled(true);
}

void ViewCommands::applyGridSettings()
{
    GridPropDlg* dialog = *c.panels.gridPropDlg;
    auto* w = dialog->findChild<QSpinBox*>(QStringLiteral("sbWid"));
    auto* h = dialog->findChild<QSpinBox*>(QStringLiteral("sbHei"));
    // The boxes are found by object name; one that is not found counts as 8.
    const int gw = w ? w->value() : 8, gh = h ? h->value() : 8;
    c.parts.view->setGridColor(uchar(dialog->gridColor));
    c.parts.view->setGridSize(gw, gh);
    c.parts.view->refresh(-1, -1, -1, -1);
    setImageMeshThick1(gw);
    setImageMeshThick2(gh);
}

void ViewCommands::removeGuides()
{
    c.panels.horizontalRuler->removeGuides(true);
    c.panels.verticalRuler->removeGuides(true);
}

void ViewCommands::zoomIn()
{
    c.parts.view->scaleUp(-1, -1, false);
}

void ViewCommands::zoomOut()
{
    c.parts.view->scaleDown(-1, -1, false);
}

void ViewCommands::fitToWindow()
{
    c.parts.view->fitToWindow(true);
}
