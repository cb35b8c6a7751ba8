// Runs last: ending the last window ends the application's event loops.
#include "WindowTestUtil.h"

#include "mainwindow/KanvoxApp.h"
#include "mainwindow/KanvoxAppManager.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

using namespace wintest;

TEST(WindowRegistryAtEnd, FurtherWindowsAreNewProcesses)
{
    configure({"#OPEN_WITH_BROWSE=0"});
    KanvoxAppManager& manager = KanvoxAppManager::instance();
    QList<QStringList> started;
    QString startedProgram;
    manager.setProcessStarter([&](const QString& program, const QStringList& args) {
        startedProgram = program;
        started << args;
    });
    manager.openWindow(QString(), false);
    ASSERT_EQ(manager.windowCount(), 1);
    EXPECT_TRUE(started.isEmpty());
    manager.openWindow(QString(), false);
    manager.openWindow("relative.png", false);
    EXPECT_EQ(manager.windowCount(), 1);
    ASSERT_EQ(started.size(), 2);
    EXPECT_EQ(started[0], QStringList({QString()}));
    EXPECT_EQ(started[1], QStringList({QFileInfo("relative.png").absoluteFilePath()}));
    EXPECT_EQ(startedProgram, QCoreApplication::applicationFilePath());
    manager.closeAll();
    EXPECT_EQ(manager.windowCount(), 0);
    // The last window asks the loop to quit: a loop takes that request.
    QTimer guard; // ends the loop should the request be missing
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    guard.start(120000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    settle();
    manager.setProcessStarter(nullptr);
}

