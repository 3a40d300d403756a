// volmark-script: the stored scripts of Volmark's working folder from the
// shell. No display, no window, no session log.
#include "TScriptCommand.h"
#include "common/TProgramFile.h"
#include "lang/TLanguageModule.h"
#include "startup/TStartup.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    IgnoreWriteSignals();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    // The application object only tells where the program file is (for the
    // version data); it sees none of the arguments.
    int appArgc = 1;
    char* appArgv[] = {argv[0], nullptr};
    QCoreApplication app(appArgc, appArgv);

    // The command speaks English; the program's own texts that it passes on
    // (a name or a character that cannot be stored) follow through the
    // program's English module beside it, when it is there.
    SetLanguageModuleBase(QFileInfo(ProgramFilePath()).path() + QStringLiteral("/volmark"));
    LoadLanguageModule(1033);

    QFile in;
    QFile out;
    QFile err;
    // Unbuffered: a password line is read from the terminal without waiting
    // for more.
    if (!in.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !out.open(stdout, QIODevice::WriteOnly) ||
        !err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        std::fputs("volmark-script: the standard streams cannot be opened\n", stderr);
        return TScriptCommand::ExitFailure;
    }
    TScriptCommand command(QCoreApplication::applicationFilePath(),
                           ::isatty(STDIN_FILENO) ? STDIN_FILENO : -1);
    return command.Run(arguments, in, out, err);
}
