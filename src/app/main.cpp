// Volmark: the static start-up, then the program entry.
#include "TBatchRun.h"
#include "TProgram.h"
#include "common/TErrors.h"
#include "startup/TDisplayCheck.h"
#include "startup/TStartup.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // The command line is the program's own: the toolkit sees none of it, so
    // a script name that looks like a toolkit option is still a script name.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // The window needs a display; without one, say so before anything is
    // created in the current folder.
    if (arguments.size() != 1 && !RequireDisplay())
        return 255;
    // Exactly one argument is the unattended way, which needs no display.
    if (arguments.size() == 1 && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (arguments.size() == 1)
        TBatchRun::QuietToolkitNotices();
    try {
        StaticStartup();
        int appArgc = 1;
        char* appArgv[] = {argv[0], nullptr};
        QApplication app(appArgc, appArgv);
        return RunProgram(arguments);
    } catch (const EVolmarkError& e) {
        std::fprintf(stderr, "volmark: %s\n", e.what());
        return 255;
    }
}
