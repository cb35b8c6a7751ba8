/*
 * Passes the command line to runDessinova and returns its result as exit code.
 */
#include "mainwindow/StartUp.h"

int main(int argc, char** argv)
{
    return runDessinova(argc, argv);
}
