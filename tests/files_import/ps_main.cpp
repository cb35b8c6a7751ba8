// The rasteriser tests run with a private temporary folder whose path holds
// a "%", as a user's runtime folder may: the interpreter's output pattern
// must keep it a plain character.
#include <gtest/gtest.h>

#include "kplatform.h"

#include <QGuiApplication>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    char base[] = "/tmp/psloader-XXXXXX";
    if (!mkdtemp(base))
        return 2;
    const std::string runtime = std::string(base) + "/run%d";
    if (mkdir(runtime.c_str(), 0700) != 0)
        return 2;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int result;
    {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    kp_remove_tree(base);
    return result;
}
