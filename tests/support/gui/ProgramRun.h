#pragma once
// The program's interactive way inside the test process, bounded in time.

#include <QStringList>

// Runs RunProgram(arguments) and returns its exit code. A run that has not
// ended after a generous cap fails the test, and its main window is closed so
// that the run ends after all.
int RunProgramWithCap(const QStringList& arguments);
