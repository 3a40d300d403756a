#pragma once
// Where a script run stands at a line of the script (TRunEngine's
// LineStateChanged): the command pane shows it as marks.

enum class TRunMark {
    Started,      // a run begins: the marks of an earlier run go
    Waiting,      // the runner waits for this line's expected text
    Sent,         // this line's command has been sent
    Terminator,   // the run ended on this line's terminator
    StopLine,     // the run ended on this stop line
    Completed,    // every line has been sent; the index is the line count
    Disconnected, // the connection ended while the run stood at this line
    Stopped,      // the run was stopped (Stop script, Connect) at this line
    Failed        // a failure text arrived while the run stood at this line
};
