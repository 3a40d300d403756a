// Volmark: the program entry.
//
// With exactly one argument the named script runs unattended, here, on a
// QCoreApplication with QtCore only: no GUI library is loaded,
// no display is needed. Any other command line opens the window, which lives
// in the window module beside the program file (libvolmark-window.so, found
// beside the program's real path) and is loaded only then. "--help", "-h",
// "--version" and "-V" print their text and touch nothing.
#include "batch/TBatchRun.h"
#include "common/TErrors.h"
#include "startup/TDisplayCheck.h"
#include "startup/TStartup.h"
#include "version/TgsFileVersionInfo.h"

#include <QCoreApplication>
#include <QString>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

const char kWindowModule[] = "libvolmark-window.so";
// The module's entry: builds the application object and runs the program
// entry's other ways; returns the exit status.
const char kWindowEntry[] = "VolmarkWindowMain";
using TWindowMain = int (*)(int argc, char** argv);

const char kUsage[] =
    "Usage: volmark            open the window\n"
    "       volmark NAME       run the script NAME (Script/NAME.xml in the current folder)\n"
    "                          unattended\n"
    "       volmark --help     show this text (also -h)\n"
    "       volmark --version  show the version (also -V)\n"
    "\n"
    "The working folders Script, State and Log are those of the current folder.\n"
    "An unattended run ends with exit status 0, or with 255 after a failure, which\n"
    "it then describes on standard error; Log/Telnet.log holds the whole session.\n";

bool IsArgument(const char* argument, const char* longName, const char* shortName)
{
    return std::strcmp(argument, longName) == 0 || std::strcmp(argument, shortName) == 0;
}

int PrintVersion()
{
    try {
        TgsFileVersionInfo info;
        info.SetFileName(QStringLiteral("/proc/self/exe"));
        const QByteArray text = (info.ProductName() + QLatin1Char(' ') + info.FileVersion() +
                                 QLatin1Char('\n') + info.LegalCopyright() + QLatin1Char('\n'))
                                    .toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 255;
    } catch (const EVolmarkError& e) {
        std::fprintf(stderr, "volmark: %s\n", e.what());
        return 255;
    }
}

// The folder of the program file, its symbolic links resolved.
std::string ProgramFolder()
{
    char path[PATH_MAX];
    if (!::realpath("/proc/self/exe", path))
        return ".";
    std::string folder(path);
    const std::string::size_type slash = folder.rfind('/');
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

int RunWindow(int argc, char** argv)
{
    const std::string module = ProgramFolder() + "/" + kWindowModule;
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "volmark: the window cannot be opened: %s\n", ::dlerror());
        return 255;
    }
    auto entry = reinterpret_cast<TWindowMain>(::dlsym(handle, kWindowEntry));
    if (!entry) {
        std::fprintf(stderr, "volmark: the window cannot be opened: %s\n", ::dlerror());
        return 255;
    }
    try {
        StaticStartup();
    } catch (const EVolmarkError& e) {
        std::fprintf(stderr, "volmark: %s\n", e.what());
        return 255;
    }
    // The module stays loaded to the end: the window's objects may have left
    // work for the process's own clean-up.
    return entry(argc, argv);
}

int RunUnattendedWay(char* programName, const char* name)
{
    try {
        StaticStartup();
        // The command line is the program's own: Qt sees none of it, so a
        // script name that looks like a Qt option is still a script name.
        int appArgc = 1;
        char* appArgv[] = {programName, nullptr};
        QCoreApplication app(appArgc, appArgv);
        return RunUnattended(QString::fromLocal8Bit(name));
    } catch (const EVolmarkError& e) {
        std::fprintf(stderr, "volmark: %s\n", e.what());
        return 255;
    }
}

} // namespace

int main(int argc, char** argv)
{
    IgnoreWriteSignals();
    KeepFreedBuffersMapped();
    if (argc == 2 && IsArgument(argv[1], "--help", "-h"))
        return std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 255;
    if (argc == 2 && IsArgument(argv[1], "--version", "-V"))
        return PrintVersion();
    if (argc == 2)
        return RunUnattendedWay(argv[0], argv[1]);
    // The window needs a display; without one, say so before anything is
    // created in the current folder.
    if (!RequireDisplay())
        return 255;
    return RunWindow(argc, argv);
}
