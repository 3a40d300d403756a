/*
 * Builds the program icon from compiled-in images of eight fixed sizes and installs it
 * application-wide, together with the desktop entry name.
 */
#include "TProgramIcon.h"

#include <QGuiApplication>

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(
            QStringLiteral(":/icons/%1/%2.png").arg(size).arg(QLatin1String(kDesktopEntryName)),
            QSize(size, size));
    return icon;
}

void ApplyProgramIdentity()
{
    QGuiApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QLatin1String(kDesktopEntryName));
}
