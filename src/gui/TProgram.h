#pragma once
// The program entry after the static start-up and the application object.

#include <QStringList>

// With exactly one argument runs the unattended way (RunUnattended, which
// writes the same opening and closing lines). Otherwise writes the separator
// line and "App" / "Started", creates the main window, shows
// it and runs the message loop until the window is closed or the application
// is asked to terminate (a request made while the window is created means it
// is never shown). Then "APP" / "Terminated" and the separator line; the main
// window is destroyed after them, so its disconnect entry comes last.
// `arguments` excludes the program's own name. Returns the exit code.
int RunProgram(const QStringList& arguments);
