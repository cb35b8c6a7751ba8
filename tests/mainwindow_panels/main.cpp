/*
 * Runs the registered tests under one shared QApplication.
 */
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // GoogleTest has already taken its own flags out of argv.
    QApplication app(argc, argv);
    setConfigDefaults();
    wintest::loadTestMessages();
    return RUN_ALL_TESTS();
}
