#pragma once
// What an unattended run that failed prints on standard error: a few lines
// that let an engineer act without opening the shared log. The log itself is
// not changed by it. The line's command is given by its length only: it may
// be a password, and the report is read where the log is not (cron mail, a
// fleet tool's output).
//
//   volmark: script "backup" failed (exit status 255)
//     script:   /srv/volmark/Script/backup.xml
//     server:   10.0.0.1 port 23
//     ended by: no output for 15000 ms (time-out)
//     line:     3 of 7: expected "Router#", command of 19 characters
//     received: "Router>"

#include <QString>
#include <QStringList>

struct TFailureReport {
    QString ScriptName;
    QString ScriptPath;  // the file looked for (absolute)
    bool Loaded = false; // the script was read: server and lines are known
    QString Host;
    int Port = 0;
    // Why the run failed, the first cause first; the same text is kept once.
    QStringList Reasons;
    // The script line reached (index from 0; LineCount when past the last).
    int LineIndex = 0;
    int LineCount = 0;
    QString ExpectedEcho;
    qsizetype CommandLength = 0; // in characters
    bool Connected = false;      // a connection had been made
    QString LastReceived;

    void AddReason(const QString& reason);

    // The report's lines, each ending in a line feed. Texts from the script
    // and from the server are quoted, with control characters written as
    // escapes, so nothing they hold can upset the terminal.
    QString Text() const;

    // A text in double quotes, with \, " and control characters escaped.
    static QString Quoted(const QString& text);
};
