#pragma once
// The script lines the runner steps through, wherever they are kept: the
// loaded script's lines (TRunEngine keeps them itself), or a pane a person
// edits while the run goes on.

#include <QString>

class IRunLines {
public:
    virtual ~IRunLines() = default;
    // The lines, numbered from 0, as they are now.
    virtual int Count() const = 0;
    virtual QString Line(int index) const = 0;
    // A number that changes whenever the lines do, so the runner may keep
    // what it has read until then; -1: no such number, the runner reads the
    // lines at every step.
    virtual qint64 Revision() const { return -1; }
};
