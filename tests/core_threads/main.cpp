// The thread tests share one application object, made before the first
// test and kept to the end. What happens with no application object, or
// to events still queued when it goes, is tested in
// test_application_lifetime.cpp, a program of its own.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
