/*
 * Drives real OpenSSH processes for tests. TSshdServer runs the control script with start and stop
 * against its own temporary folder and reads the port that start prints. RunOpenSshTool runs one
 * tool to its end with extra environment settings and turns failure into std::runtime_error;
 * MakeSshKey and TSshAgent build on it. TSshAgent keeps a foreground ssh-agent on a socket in its
 * own folder. The destructors stop the processes before the temporary folders are destroyed.
 */
#include "TSshdServer.h"

#include "TEventWait.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <stdexcept>

QString TSshdServer::ControlScript()
{
    return QStringLiteral(VOLMARK_TOOLS_DIR "/sshd/sshd-ctl");
}

TSshdServer::TSshdServer(const QString& authorizedKeys, const QString& program)
{
    if (!FState.isValid())
        throw std::runtime_error("cannot make a folder for sshd");
    // Arguments are start, the state folder, the authorized keys file and, when given, a program.
    QStringList args{QStringLiteral("start"), FState.path(), authorizedKeys};
    if (!program.isEmpty())
        args << program;
    QProcess ctl;
    ctl.start(ControlScript(), args);
    if (!ctl.waitForFinished(60000) || ctl.exitStatus() != QProcess::NormalExit ||
        ctl.exitCode() != 0) {
        ctl.kill();
        throw std::runtime_error("sshd-ctl start failed: " +
                                 QString::fromLocal8Bit(ctl.readAllStandardError()).toStdString());
    }
    bool ok = false;
    // The script's standard output must be only the port number; anything else, or 0, counts as
    // failure.
    FPort = static_cast<quint16>(
        QString::fromLatin1(ctl.readAllStandardOutput()).trimmed().toUInt(&ok));
    if (!ok || FPort == 0) {
        // Stops whatever the script started before throwing, since the destructor does not run
        // when the constructor throws.
        QProcess::execute(ControlScript(), {QStringLiteral("stop"), FState.path()});
        throw std::runtime_error("sshd-ctl start printed no port");
    }
}

TSshdServer::~TSshdServer()
{
    QProcess ctl;
    ctl.start(ControlScript(), {QStringLiteral("stop"), FState.path()});
    ctl.waitForFinished(30000);
}

QString TSshdServer::HostPublicKey() const
{
    QFile file(FState.filePath(QStringLiteral("host_ed25519_key.pub")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                          : QString();
}

QString TSshdServer::HostFingerprint() const
{
    // "256 SHA256:... comment (ED25519)"
    const QByteArray out = RunOpenSshTool(
        QStringLiteral("ssh-keygen"),
        {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
         FState.filePath(QStringLiteral("host_ed25519_key.pub"))});
    // Takes the second space-separated field; when the output has fewer fields, value() gives an
    // empty string.
    return QString::fromLatin1(out).split(u' ').value(1);
}

QByteArray RunOpenSshTool(const QString& program, const QStringList& arguments,
                          const QStringList& environment)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& setting : environment)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    tool.setProcessEnvironment(env);
    // Standard input is the null device, so a tool that would prompt reads end of file instead of
    // waiting.
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        tool.kill();
        throw std::runtime_error(program.toStdString() + " failed: " +
                                 QString::fromLocal8Bit(tool.readAllStandardError()).toStdString());
    }
    return tool.readAllStandardOutput();
}

void MakeSshKey(const QString& path, const QString& passphrase)
{
    // Old files are removed first, since ssh-keygen would otherwise ask whether to overwrite them.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    RunOpenSshTool(QStringLiteral("ssh-keygen"),
                   {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                    QStringLiteral("-N"), passphrase, QStringLiteral("-C"),
                    QStringLiteral("volmark-test"), QStringLiteral("-f"), path});
}

TSshAgent::TSshAgent()
{
    if (!FDir.isValid())
        throw std::runtime_error("cannot make a folder for ssh-agent");
    FSocket = FDir.filePath(QStringLiteral("agent.sock"));
    // In the foreground (-D), so that it is this object's own process.
    QProcess agent;
    agent.setProgram(QStringLiteral("ssh-agent"));
    agent.setArguments({QStringLiteral("-D"), QStringLiteral("-a"), FSocket});
    agent.setStandardOutputFile(QProcess::nullDevice());
    agent.setStandardInputFile(QProcess::nullDevice());
    if (!agent.startDetached(&FPid))
        throw std::runtime_error("cannot start ssh-agent");
    // The agent is ready once the socket file exists; startDetached returns before the agent has
    // made it.
    if (!WaitUntil([&] { return QFileInfo::exists(FSocket); }, 30000))
        throw std::runtime_error("ssh-agent made no socket");
}

TSshAgent::~TSshAgent()
{
    if (FPid <= 0)
        return;
    // Gone before its folder is removed: it removes its socket as it ends.
    ::kill(static_cast<pid_t>(FPid), SIGTERM);
    // kill with signal 0 fails once the process is gone, which ends the wait.
    WaitUntil([&] { return ::kill(static_cast<pid_t>(FPid), 0) != 0; }, 10000);
}

void TSshAgent::Add(const QString& keyPath, const QString& passphrase)
{
    if (passphrase.isEmpty()) {
        // Without a passphrase the key is added directly, with only SSH_AUTH_SOCK pointing at this
        // agent.
        RunOpenSshTool(QStringLiteral("ssh-add"), {keyPath},
                       {QStringLiteral("SSH_AUTH_SOCK=") + FSocket});
        return;
    }
    // ssh-add asks through SSH_ASKPASS when it has no terminal.
    const QString askpass = FDir.filePath(QStringLiteral("askpass"));
    QFile script(askpass);
    if (!script.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the askpass program");
    script.write("#!/bin/sh\nprintf '%s\\n' \"$VOLMARK_TEST_PASSPHRASE\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // setsid -w runs ssh-add in a new session with no controlling terminal and waits for it.
    // SSH_ASKPASS_REQUIRE=force makes ssh-add use the askpass script, which prints the passphrase
    // taken from the environment.
    RunOpenSshTool(
        QStringLiteral("setsid"), {QStringLiteral("-w"), QStringLiteral("ssh-add"), keyPath},
        {QStringLiteral("SSH_AUTH_SOCK=") + FSocket, QStringLiteral("SSH_ASKPASS=") + askpass,
         QStringLiteral("SSH_ASKPASS_REQUIRE=force"), QStringLiteral("DISPLAY=:0"),
         QStringLiteral("VOLMARK_TEST_PASSPHRASE=") + passphrase});
}
