// The colour-map tests share one application object.
#include <QApplication>

#include <gtest/gtest.h>

#include "colormap_test_env.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    cmaptest::setUpEnvironment();
    QApplication app(argc, argv);
    // Registering the name lets QSignalSpy record signal arguments that are declared as QRgb.
    qRegisterMetaType<QRgb>("QRgb");
    QApplication::setStyle(QStringLiteral("Fusion"));
    return RUN_ALL_TESTS();
}
