#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "mainwindow/KanvoxAppManager.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    setConfigDefaults();
    wintest::loadTestMessages();
    // A registered window for the whole run: quitting a tested window then
    // never ends the event loops that later boxes run in.
    KanvoxAppManager::instance().openWindow(QString(), false);
    const int result = RUN_ALL_TESTS();
    KanvoxAppManager::instance().closeAll();
    return result;
}
