// The colour tests share one application object and a private settings
// folder.
#include <QApplication>

#include <gtest/gtest.h>

#include "colour_test_env.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    colourtest::setUpEnvironment();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
