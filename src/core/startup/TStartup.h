#pragma once
// What every run of the program does first, before the application object
// exists: the working folders and the session log.

#include <QString>

// True when a folder of that name exists; otherwise tries to create it (one
// level only, no parent folders, mode 0700) and returns whether that worked.
bool EnsureFolder(const QString& name);

// The static start-up, in this order: the folders "Script", "Log" and "State"
// in the current directory (results not examined); LogFile on "Log/Telnet.log"
// trimmed to its last 1000 lines (unless another process shares it); an
// interrupted password change completed or undone (State/Transaction.*).
// Raises EInOutError when the log
// cannot be created or trimmed or the change cannot be completed; the
// program then ends before any window exists.
void StaticStartup();

// Keeps the memory of large buffers (socket reads, output segments) with the
// process once freed, so the next one of the same size is not mapped and
// faulted in anew: a flood of output otherwise spends a good part of its time
// in page faults. Call first thing in main().
void KeepFreedBuffersMapped();

// Ignores SIGXFSZ and SIGPIPE for the whole process, so a write beyond a
// file-size limit (ulimit -f) or into a closed pipe (standard error read by
// a process that went away) fails with EFBIG or EPIPE and takes the ordinary
// error path: the failure is reported where it can be and the temporary
// files are removed, instead of the process dying without a word. Call first
// thing in main(), in every program.
void IgnoreWriteSignals();

// Name of the session log, relative to the current directory.
inline const char kLogFileName[] = "Log/Telnet.log";
// Mode of every folder the program creates.
inline constexpr unsigned kNewFolderMode = 0700;
// Number of lines the session log keeps at each start.
inline constexpr int kLogKeepLines = 1000;

// The log's separator line, written at the start and at the end of each run.
inline const char kSeparatorLine[] = "***************************************************";
