#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "testsupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Run by hand, without the folders the test runner gives each program,
    // the window would keep its settings, history and brushes in the
    // user's own folders (and some tests empty them): give it fresh ones.
    std::unique_ptr<testsupport::TempDir> home;
    if (!std::getenv("XDG_CONFIG_HOME") || !std::getenv("XDG_DATA_HOME")) {
        home = std::make_unique<testsupport::TempDir>();
        setenv("XDG_CONFIG_HOME", home->file("config").c_str(), 1);
        setenv("XDG_DATA_HOME", home->file("data").c_str(), 1);
    }
    QApplication app(argc, argv);
    setConfigDefaults();
    wintest::loadTestMessages();
    return RUN_ALL_TESTS();
}
