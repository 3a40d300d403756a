// The window module's entry: the program loads it for every command line
// that is not the unattended way (no argument, or two or more), after the
// static start-up.
#include "TProgram.h"
#include "common/TErrors.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

extern "C" __attribute__((visibility("default"))) int VolmarkWindowMain(int argc, char** argv)
{
    // The command line is the program's own: Qt sees none of it.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    try {
        int appArgc = 1;
        char* appArgv[] = {argv[0], nullptr};
        QApplication app(appArgc, appArgv);
        return RunProgram(arguments);
    } catch (const EVolmarkError& e) {
        std::fprintf(stderr, "volmark: %s\n", e.what());
        return 255;
    }
}
