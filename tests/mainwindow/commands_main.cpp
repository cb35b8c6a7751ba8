/*
 * Runs the command tests with default settings and test messages in place before the clipboard is
 * set up, and cleans the clipboard up while the application object still exists.
 */
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "document/KanvoxClipboard.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    setConfigDefaults();
    wintest::loadTestMessages();
    KanvoxClipboard::init();
    const int result = RUN_ALL_TESTS();
    KanvoxClipboard::cleanup();
    return result;
}
