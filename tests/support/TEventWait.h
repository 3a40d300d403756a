#pragma once
// Waiting in tests without fixed sleeps: the event loop runs until a
// condition holds or a generous time limit passes.

#include <functional>

// Makes sure a QCoreApplication exists (GUI tests already have their own
// QApplication), so sockets and queued calls work in core tests.
void EnsureCoreApplication();

// Runs the event loop until `condition` is true; false when `timeoutMs`
// passed first.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
