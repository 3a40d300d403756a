/*
 * Starts and stops a telnetd instance through the control script, keeping the script's state in a
 * temporary folder that the object owns. The constructor runs "start" with that folder and an
 * optional program, waits for the script to finish and reads the port it prints. The destructor
 * runs "stop" on the same folder.
 */
#include "TTelnetdServer.h"

#include <QProcess>
#include <stdexcept>

QString TTelnetdServer::ControlScript()
{
    return QStringLiteral(VOLMARK_TOOLS_DIR "/telnetd/telnetd-ctl");
}

QString TTelnetdServer::DeviceShell()
{
    return QStringLiteral(VOLMARK_TOOLS_DIR "/telnetd/device-shell");
}

TTelnetdServer::TTelnetdServer(const QString& program)
{
    // The script is handed this folder, so it must exist before anything is started.
    if (!FState.isValid())
        throw std::runtime_error("cannot make a folder for telnetd");
    QStringList args{QStringLiteral("start"), FState.path()};
    if (!program.isEmpty())
        args << program;
    QProcess ctl;
    ctl.start(ControlScript(), args);
    // A timeout, a crash and a nonzero exit all count as failure; kill ends a script still running
    // after the 60-second wait.
    if (!ctl.waitForFinished(60000) || ctl.exitStatus() != QProcess::NormalExit ||
        ctl.exitCode() != 0) {
        ctl.kill();
        throw std::runtime_error("telnetd-ctl start failed: " +
                                 QString::fromLocal8Bit(ctl.readAllStandardError()).toStdString());
    }
    bool ok = false;
    // Standard output must hold just the port: "40123\n", once trimmed, gives 40123.
    FPort = static_cast<quint16>(
        QString::fromLatin1(ctl.readAllStandardOutput()).trimmed().toUInt(&ok));
    if (!ok || FPort == 0) {
        // The destructor does not run when a constructor throws, so whatever the script started is
        // stopped here.
        QProcess::execute(ControlScript(), {QStringLiteral("stop"), FState.path()});
        throw std::runtime_error("telnetd-ctl start printed no port");
    }
}

TTelnetdServer::~TTelnetdServer()
{
    QProcess ctl;
    ctl.start(ControlScript(), {QStringLiteral("stop"), FState.path()});
    // The result is ignored, since a destructor cannot report a failure by throwing.
    ctl.waitForFinished(30000);
}
