#include "TDisplayCheck.h"

#include <QtGlobal>

#include <cstdio>

bool DisplayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

QString NoDisplayMessage()
{
    return QStringLiteral(
        "volmark: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
        "to run a stored script without a window, start \"volmark NAME\" in its working folder");
}

bool RequireDisplay()
{
    if (DisplayAvailable())
        return true;
    std::fprintf(stderr, "%s\n", NoDisplayMessage().toLocal8Bit().constData());
    std::fflush(stderr);
    return false;
}
