#pragma once
// The unattended way of the program: with exactly one command-line argument
// the named script runs without a window being shown.

#include <QString>

// Runs the script `name` unattended and returns the process exit code (0, or
// 255 after a failure). Called by the program entry between the opening and
// the closing log lines.
int RunBatch(const QString& name);
