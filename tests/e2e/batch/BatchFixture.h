#pragma once
// Unattended runs of the built program: `volmark NAME` in a temporary working
// folder, with no display, against a real telnetd (or a socket that never
// answers, or no server at all). A test writes the script files, runs the
// binary and looks at what a caller would see: the exit status, standard
// error and the session log.

#include "QStringPrinter.h"
#include "TEventWait.h"
#include "TTelnetdServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QStringList>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <ostream>

// Closing entries of a run, as LastEntries() gives them, and the line that
// ends the log of every run.
inline const QString kQuitOnDisconnect = QStringLiteral("App/WM_QUIT on IdTelnetDisconnected");
inline const QString kDisconnected = QStringLiteral("DisConnect/DisConnected");
inline const QString kFree = QStringLiteral("APP/frmVolmark.Free");
inline const QString kTerminated = QStringLiteral("APP/Terminated");
inline const QByteArray kAsterisks(51, '*');

// One entry of the session log: its tag and its text.
struct TLogEntry {
    QString Tag;
    QString Text;
    bool operator==(const TLogEntry&) const = default;
};

inline void PrintTo(const TLogEntry& e, std::ostream* os)
{
    *os << "<" << e.Tag.toStdString() << "> " << e.Text.toStdString();
}

// The outcome of one run of the binary.
struct TBatchOutcome {
    bool Finished = false;
    int ExitStatus = -1;
    QString StandardError;
    QByteArray Log;           // the whole session log, as bytes
    QList<TLogEntry> Entries; // its entries, in order
    QStringList LastEntries(int count) const
    {
        QStringList list;
        for (qsizetype i = qMax<qsizetype>(0, Entries.size() - count); i < Entries.size(); ++i)
            list << Entries[i].Tag + QLatin1Char('/') + Entries[i].Text;
        return list;
    }
    bool HasEntry(const QString& tag, const QString& text) const
    {
        return Entries.contains(TLogEntry{tag, text});
    }
    bool HasTag(const QString& tag) const
    {
        for (const TLogEntry& e : Entries)
            if (e.Tag == tag)
                return true;
        return false;
    }
    // Everything a failed assertion should show.
    std::string Describe() const
    {
        return "exit status " + std::to_string(ExitStatus) + "\nstderr:\n" +
               StandardError.toStdString() + "\nlog:\n" + QString::fromUtf8(Log).toStdString();
    }
};

// The entries of a session log: a heading "< tag > date time" followed by the
// line "  text". Output of the server between entries is skipped; output that
// did not end its line (a prompt) stands before the heading on its line.
inline QList<TLogEntry> ParseLogEntries(const QByteArray& log)
{
    static const QRegularExpression heading(QStringLiteral("< (\\S+) > [^<>]*$"));
    const QStringList lines = QString::fromUtf8(log).split(QStringLiteral("\r\n"));
    QList<TLogEntry> entries;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch m = heading.match(lines[i]);
        if (m.hasMatch() && lines[i + 1].startsWith(QStringLiteral("  "))) {
            entries.append({m.captured(1), lines[i + 1].mid(2)});
            ++i;
        }
    }
    return entries;
}

// A script file as the program stores it: host, port and the command pane's
// lines in a parameter document.
inline QByteArray ScriptDocument(const QString& host, int port, const QStringList& lines)
{
    auto attr = [](QString v) {
        v.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
        v.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
        v.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
        v.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
        return v;
    };
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"
                                 "<TISParams Section=\"Main\">\r\n");
    xml += QStringLiteral("  <TISParam Name=\"ServerName\" Value=\"%1\"/>\r\n").arg(attr(host));
    xml += QStringLiteral("  <TISParam Name=\"ServerPort\" Value=\"%1\"/>\r\n").arg(port);
    xml += QStringLiteral("  <TISParams Section=\"Lines\">\r\n");
    for (qsizetype i = 0; i < lines.size(); ++i)
        xml += QStringLiteral("    <TISParam Name=\"Line%1\" Value=\"%2\"/>\r\n")
                   .arg(i)
                   .arg(attr(lines[i]));
    xml += QStringLiteral("  </TISParams>\r\n</TISParams>\r\n");
    QStringEncoder cp1251("windows-1251");
    return cp1251.encode(xml);
}

class BatchRun : public ::testing::Test {
protected:
    BatchRun()
    {
        EnsureCoreApplication();
        QDir().mkpath(Work.FilePath(QStringLiteral("Script")));
    }

    // Writes Script/<fileName> holding a script for host:port.
    void WriteScript(const QString& fileName, const QString& host, int port,
                     const QStringList& lines)
    {
        WriteFileBytes(Work.FilePath(QStringLiteral("Script/") + fileName),
                       ScriptDocument(host, port, lines));
    }

    // Runs the binary with one argument in the working folder, without a
    // display (and without QT_QPA_PLATFORM: the program picks its own).
    TBatchOutcome Run(const QString& argument, int timeoutMs = 120000)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(Work.Path());
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(VOLMARK_BINARY), {argument});
        TBatchOutcome outcome;
        outcome.Finished = process.waitForFinished(timeoutMs);
        if (!outcome.Finished) {
            process.kill();
            process.waitForFinished();
        }
        outcome.ExitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.StandardError = QString::fromLocal8Bit(process.readAllStandardError());
        const QString log = Work.FilePath(QStringLiteral("Log/Telnet.log"));
        if (QFile::exists(log))
            outcome.Log = ReadFileBytes(log);
        outcome.Entries = ParseLogEntries(outcome.Log);
        return outcome;
    }

    // A loopback port that nobody listens on.
    static quint16 UnusedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

    TTempWorkDir Work;
};
