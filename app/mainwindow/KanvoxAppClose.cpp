// The end of a window: closing its frame, then its destruction once the
// registry has scheduled it.
#include "mainwindow/KanvoxAppCommandLink.h"
#include "mainwindow/KanvoxAppHost.h"

#include "browser/BrowserHost.h"
#include "core/DeferredExecution.h"
#include "document/AutoSaver.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"
#include "files/KanvoxImageIO.h"
#include "files/KanvoxImageUtil.h"
#include "document/KanvoxBrushList.h"
#include "view/KanvoxIO.h"

#include <QCloseEvent>
#include <QMenu>
#include <QSettings>

void KanvoxApp::closeEvent(QCloseEvent* event)
{
    if (!mayClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    event->accept();
    {
        QSettings settings(QStringLiteral("Selvik"), QStringLiteral("Dessinova"));
        settings.setValue(QStringLiteral("geometry"), saveGeometry());
    }
    delete unRedo;
    unRedo = nullptr;
    showDocCaption();
}

void KanvoxApp::startShutdown()
{
    KanvoxAppBase::startShutdown();
}

KanvoxApp::~KanvoxApp()
{
    // Hidden while the window is still whole: the panels' hide events
    // reach the document and the engine, which call back into the window.
    hide();
    delete autoSaver;
    autoSaver = nullptr;
    // A window deleted outside the registry drops its deferred work too.
    KanvoxAppBase::startShutdown();
    emit shutdownStartedSig();

    // In this order. The undo store is gone already when the frame was closed.
    handOver(unRedo);
    handOverTools();
    handOver(doc);
    handOver(draw);
    handOver(drawInRepeat);
    handOverToolsCtrl();
    handOver(renderer);
    handOver(brushList);
    // The window's answers go after every part that asks them.
    handOver(host);
    handOver(imageIOObject);
    handOver(imageUtil);

    cancelPendingCommands();

    // The menus have no parent; the recent-file submenus go with fileMenu.
    for (QMenu* m : namedMenus())
        if (m != recentFilesMenu && m != recentLayersMenu)
            delete m;
}
