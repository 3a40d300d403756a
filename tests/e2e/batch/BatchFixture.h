#pragma once
// Unattended runs of the built program: `volmark NAME` in a temporary working
// folder, with no display, against a real telnetd (or a socket that never
// answers, or no server at all). A test writes the script files, runs the
// binary and looks at what a caller would see: the exit status, standard
// error and the session log.

#include "LogEntries.h"
#include "QStringPrinter.h"
#include "TEventWait.h"
#include "TTelnetdServer.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringEncoder>
#include <QStringList>
#include <QTcpServer>
#include <QThread>

#include <functional>

#include <csignal>

#include <gtest/gtest.h>

// Closing entries of a run, as LastEntries() gives them, and the line that
// ends the log of every run.
inline const QString kQuitOnDisconnect = QStringLiteral("App/WM_QUIT on IdTelnetDisconnected");
inline const QString kDisconnected = QStringLiteral("DisConnect/DisConnected");
inline const QString kFree = QStringLiteral("APP/frmVolmark.Free");
inline const QString kTerminated = QStringLiteral("APP/Terminated");
inline const QByteArray kAsterisks(51, '*');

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

// A run of the binary, `volmark` with `arguments` in the working folder
// `workDir`, without a display (and without QT_QPA_PLATFORM: the program picks
// its own). A test may watch it while it runs; it is killed if it is still
// running when this goes.
class TRunningVolmark {
public:
    // `childSetup` runs in the child before the program starts (limits, ...).
    TRunningVolmark(const QString& workDir, const QStringList& arguments,
                    std::function<void()> childSetup = {})
        : FLog(workDir + QStringLiteral("/Log/Telnet.log"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        FProcess.setProcessEnvironment(env);
        FProcess.setWorkingDirectory(workDir);
        FProcess.setStandardInputFile(QProcess::nullDevice());
        if (childSetup)
            FProcess.setChildProcessModifier(childSetup);
        FProcess.start(QStringLiteral(VOLMARK_BINARY), arguments);
        FProcess.waitForStarted(30000);
    }
    ~TRunningVolmark()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }
    TRunningVolmark(const TRunningVolmark&) = delete;
    TRunningVolmark& operator=(const TRunningVolmark&) = delete;

    // Waits (up to a generous cap) until the log holds `text` after what it
    // held at `from`.
    bool WaitForLog(const QByteArray& text, qsizetype from = 0)
    {
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            if (QFileInfo::exists(FLog) && ReadFileBytes(FLog).indexOf(text, from) >= 0)
                return true;
            if (FProcess.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
        }
        return false;
    }

    // The shared objects the process has mapped.
    QByteArray Maps() const
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(FProcess.processId()));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    }

    void Signal(int signo) { ::kill(static_cast<pid_t>(FProcess.processId()), signo); }

    // Waits for the end of the run (killing it after `timeoutMs`) and tells
    // what a caller would see.
    TBatchOutcome Finish(int timeoutMs = 60000)
    {
        TBatchOutcome outcome;
        outcome.Finished = FProcess.waitForFinished(timeoutMs);
        if (!outcome.Finished) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
        outcome.ExitStatus =
            FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
        outcome.StandardError = QString::fromLocal8Bit(FProcess.readAllStandardError());
        if (QFileInfo(FLog).isFile()) // never a FIFO that a test planted
            outcome.Log = ReadFileBytes(FLog);
        outcome.Entries = ParseLogEntries(outcome.Log);
        return outcome;
    }

private:
    QString FLog;
    QProcess FProcess;
};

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

    // Runs the binary with one argument in the working folder to its end.
    TBatchOutcome Run(const QString& argument, int timeoutMs = 120000)
    {
        return TRunningVolmark(Work.Path(), {argument}).Finish(timeoutMs);
    }

    // Writes Script/router.xml, logging in as admin on a loopback port that
    // nobody listens on; returns that port.
    quint16 WriteRefusedScript()
    {
        const quint16 port = UnusedPort();
        WriteScript(QStringLiteral("router.xml"), QStringLiteral("127.0.0.1"), port,
                    {QStringLiteral("login:<?>admin")});
        return port;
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

// Runs against the simulated device (login:, then the prompt Router#) that a
// real telnetd serves.
class BatchRunDevice : public BatchRun {
protected:
    void WriteDeviceScript(const QString& fileName, const QStringList& lines)
    {
        WriteScript(fileName, TTelnetdServer::Host(), Device.Port(), lines);
    }

    TTelnetdServer Device;
};
