// `volmark NAME` over SSH end to end: the built program against a real sshd
// (its own configuration, host key and authorized keys in a temporary folder)
// that runs the simulated device for every session, with the user's keys,
// known_hosts and a real ssh-agent in a temporary home folder.

#include "../batch/BatchFixture.h"

#include "TSshdServer.h"
#include "common/TProtocol.h"
#include "store/TScriptLibrary.h"

#include <pwd.h>
#include <unistd.h>

#include <optional>

namespace {

// A default-constructed cipher key, handed to every WriteScript call in this file.
const TCipherKey kNoKey{};

// Name of the account the tests run as, taken from the passwd entry of the real user id; an empty
// string when getpwuid finds no entry. It is the login user of every SSH script and part of the
// expected authentication error.
QString LocalUser()
{
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// Fixture that gives each SSH test a private home and a fresh sshd. The constructor saves HOME,
// SSH_AUTH_SOCK and the password variable, then points or clears them so the run sees only what
// the test sets up. The destructor puts them back.
class SshRun : public BatchRun {
protected:
    SshRun()
        : FHome(qgetenv("HOME")), FAgentSocket(qgetenv("SSH_AUTH_SOCK")),
          FPassword(qgetenv(TSshClientPasswordVariable))
    {
        // The .ssh folder is made first and limited to owner read, write and execute, the way
        // OpenSSH keeps ~/.ssh.
        QDir().mkpath(SshDir());
        QFile::setPermissions(SshDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
        // Code that finds ~/.ssh through HOME lands in SshDir() instead of the real home of the
        // person running the tests.
        qputenv("HOME", Home().toLocal8Bit());
        // With no agent socket and no password in the environment, a developer's own agent or
        // saved password cannot make a login succeed. Tests that want an agent set the socket
        // themselves.
        qunsetenv("SSH_AUTH_SOCK");
        qunsetenv(TSshClientPasswordVariable);
        // The key the server admits.
        MakeSshKey(Work.FilePath(QStringLiteral("admitted")));
        // At start authorized_keys holds only admitted.pub; Logins rewrites it per case and
        // restores it before the next.
        WriteFileBytes(Work.FilePath(QStringLiteral("authorized_keys")),
                       ReadFileBytes(Work.FilePath(QStringLiteral("admitted.pub"))));
        // The server is constructed last, because it is given the authorized_keys file, which must
        // already exist.
        Server.emplace(Work.FilePath(QStringLiteral("authorized_keys")));
    }
    // The server goes first, while the temporary folder is still there. Then the saved environment
    // is restored: SSH_AUTH_SOCK is removed if it was empty, and the password variable is set
    // again only if it had a value.
    ~SshRun() override
    {
        Server.reset();
        qputenv("HOME", FHome);
        if (FAgentSocket.isEmpty())
            qunsetenv("SSH_AUTH_SOCK");
        else
            qputenv("SSH_AUTH_SOCK", FAgentSocket);
        if (!FPassword.isEmpty())
            qputenv(TSshClientPasswordVariable, FPassword);
    }

    // Environment variable the fixture clears for the test's lifetime and restores afterwards.
    static constexpr const char* TSshClientPasswordVariable = "VOLMARK_SSH_PASSWORD";

    // All paths live under the fixture's temporary Work folder, so nothing outside it is read or
    // written.
    QString Home() const { return Work.FilePath(QStringLiteral("home")); }
    QString SshDir() const { return Work.FilePath(QStringLiteral("home/.ssh")); }
    QString KnownHosts() const { return SshDir() + QStringLiteral("/known_hosts"); }
    // The known_hosts line of the server's key as OpenSSH writes it.
    QByteArray KnownLine(quint16 port) const
    {
        return QStringLiteral("[%1]:%2 %3\n")
            .arg(TSshdServer::Host())
            .arg(port)
            .arg(Server->HostPublicKey())
            .toLatin1();
    }
    // Overwrites known_hosts with the single line for the server's current port.
    void KnowServer() { WriteFileBytes(KnownHosts(), KnownLine(Server->Port())); }
    // The admitted key as the user's own key file.
    void UseAdmittedKeyFile()
    {
        // QFile::copy does not overwrite an existing file, so callers must remove id_ed25519 first
        // (Logins does, in every case).
        QFile::copy(Work.FilePath(QStringLiteral("admitted")),
                    SshDir() + QStringLiteral("/id_ed25519"));
    }

    void WriteSshScript(const QString& name, const QStringList& lines)
    {
        // The script is for the server's host and port, uses the SSH protocol and logs in as the
        // local account.
        TScriptLibrary().WriteScript(name, TSshdServer::Host(), Server->Port(), lines, false,
                                     kNoKey, TCharset(), TProtocol(TProtocol::TId::Ssh),
                                     LocalUser());
    }

    // Held in an optional so it can be built only after authorized_keys is written, and torn down
    // first in the destructor.
    std::optional<TSshdServer> Server;

private:
    // qgetenv gives an empty array both for an unset and for an empty variable, so the destructor
    // cannot tell them apart.
    QByteArray FHome;
    QByteArray FAgentSocket;
    QByteArray FPassword;
};

// The shortest useful script: log in, run one command, exit. Enough to show whether the connection
// and login got through.
QStringList LoginAndExit()
{
    return {QStringLiteral("login:<?>admin"), QStringLiteral("Router#<?>show terminal"),
            QStringLiteral("Router#<?>exit")};
}

// The same twenty lines against the simulated device over Telnet (telnetd)
// and over SSH (sshd): the log is the same entry for entry and byte for byte,
// apart from the connect entry, which says SSH.
TEST_F(SshRun, SameScriptSameLogAsOverTelnet)
{
    // The Telnet server lives for the whole test, so the Telnet run can reach it.
    TTelnetdServer telnetd;
    // Host key and key file are in place before either run, so the SSH run needs nothing more.
    KnowServer();
    UseAdmittedKeyFile();
    const QStringList lines = {
        QStringLiteral("login:<?>admin"),
        QStringLiteral("Router#<?>terminal length 0"),
        QStringLiteral("Router#<?>show version"),
        QStringLiteral("Router#<?>show terminal"),
        QStringLiteral("Router#<?>echo one"),
        QStringLiteral("Router#<?>echo two words"),
        QStringLiteral("Router#<?>show lines 3"),
        QStringLiteral("Router#<?>no such command"),
        QStringLiteral("Router#<?>echo tab\\there"),
        QStringLiteral("Router#<?>show terminal"),
        QStringLiteral("Router#<?>echo no errors"),
        QStringLiteral("Router#<?>show lines 12"),
        QStringLiteral("Router#<?>echo a<b>c"),
        QStringLiteral("Router#<?>show version"),
        QStringLiteral("Router#<?>echo 100%"),
        QStringLiteral("Router#<?>show interfaces"),
        QStringLiteral("Invalid input<?>echo after the error"),
        QStringLiteral("Router#<?>echo last but two"),
        QStringLiteral("Router#<?>echo last but one"),
        QStringLiteral("Router#<?>exit"),
    };
    // Keeps the list in step with the twenty lines the test promises.
    ASSERT_EQ(lines.size(), 20);

    // Both runs use the script name "device"; WriteSshScript later replaces this Telnet version.
    TScriptLibrary().WriteScript(QStringLiteral("device"), TTelnetdServer::Host(), telnetd.Port(),
                                 lines, false, kNoKey);
    const TBatchOutcome telnet = Run(QStringLiteral("device"));
    ASSERT_TRUE(telnet.Finished) << telnet.Describe();
    ASSERT_EQ(telnet.ExitStatus, 0) << telnet.Describe();
    // The Telnet outcome already holds its log. Removing the file makes the SSH run start a new
    // log instead of adding to this one.
    QFile::remove(QStringLiteral("Log/Telnet.log"));

    WriteSshScript(QStringLiteral("device"), lines);
    const TBatchOutcome ssh = Run(QStringLiteral("device"));
    ASSERT_TRUE(ssh.Finished) << ssh.Describe();
    ASSERT_EQ(ssh.ExitStatus, 0) << ssh.Describe();

    EXPECT_TRUE(telnet.HasEntry(QStringLiteral("Connect"), QStringLiteral("Connected")));
    EXPECT_TRUE(ssh.HasEntry(QStringLiteral("Connect"), QStringLiteral("Connected (SSH)")));
    // With times removed, the only expected difference is the connect text. Checking that it
    // occurs exactly once makes sure the replace below changes one entry and nothing else.
    QByteArray sshLog = LogWithoutTimes(ssh.Log);
    EXPECT_EQ(sshLog.count("Connected (SSH)"), 1);
    sshLog.replace("Connected (SSH)", "Connected");
    EXPECT_EQ(QString::fromUtf8(sshLog), QString::fromUtf8(LogWithoutTimes(telnet.Log)));
    // Shows that the device really answered over SSH, not only that both logs are equally empty.
    EXPECT_TRUE(ssh.Log.contains("Router#echo last but one\r\nlast but one\r\n")) << ssh.Describe();
    EXPECT_TRUE(ssh.Log.contains("Terminal type is dumb\r\n")) << ssh.Describe();
}

// Host keys as OpenSSH keeps them: a known key (plain or hashed) connects; a
// key that is not known, or known only for another port, ends the run with
// 255 and the fingerprint and the ssh-keyscan line that adds it (and that
// line does); a changed key is refused. known_hosts is never written by an
// unattended run.
TEST_F(SshRun, HostKeyStates)
{
    // The key file is fixed for every case, so only known_hosts changes between them.
    UseAdmittedKeyFile();
    WriteSshScript(QStringLiteral("device"), LoginAndExit());
    const quint16 port = Server->Port();
    // A freshly made key, unrelated to the server's. The "changed" case files it under the
    // server's address and port.
    const QByteArray otherKey = [&] {
        MakeSshKey(Work.FilePath(QStringLiteral("other")));
        return ReadFileBytes(Work.FilePath(QStringLiteral("other.pub"))).trimmed();
    }();
    enum class TExpect { Connects, Unknown, Changed };
    const struct {
        const char* Name;
        std::function<void()> Prepare;
        TExpect Expect;
    } cases[] = {
        {"known", [&] { KnowServer(); }, TExpect::Connects},
        {"hashed entry",
         [&] {
             KnowServer();
             // ssh-keygen -H hashes the host names in known_hosts; the assertion checks that the
             // plain address is gone.
             RunOpenSshTool(QStringLiteral("ssh-keygen"),
                            {QStringLiteral("-H"), QStringLiteral("-f"), KnownHosts()});
             ASSERT_FALSE(ReadFileBytes(KnownHosts()).contains("127.0.0.1"));
         },
         TExpect::Connects},
        {"no known_hosts", [&] { QFile::remove(KnownHosts()); }, TExpect::Unknown},
        {"known for another port only",
         [&] { WriteFileBytes(KnownHosts(), KnownLine(port == 2222 ? 2223 : 2222)); },
         TExpect::Unknown},
        {"changed",
         [&] {
             WriteFileBytes(KnownHosts(), QStringLiteral("[127.0.0.1]:%1 ").arg(port).toLatin1() +
                                              otherKey + "\n");
         },
         TExpect::Changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts with an empty log, so the checks see only that run's entries.
        QFile::remove(QStringLiteral("Log/Telnet.log"));
        c.Prepare();
        // Taken after Prepare, so the comparison shows only what the run itself wrote to
        // known_hosts.
        const QByteArray knownBefore =
            QFileInfo::exists(KnownHosts()) ? ReadFileBytes(KnownHosts()) : QByteArray();
        const TBatchOutcome run = Run(QStringLiteral("device"));
        ASSERT_TRUE(run.Finished) << run.Describe();
        const QByteArray knownAfter =
            QFileInfo::exists(KnownHosts()) ? ReadFileBytes(KnownHosts()) : QByteArray();
        EXPECT_EQ(knownAfter, knownBefore);
        if (c.Expect == TExpect::Connects) {
            EXPECT_EQ(run.ExitStatus, 0) << run.Describe();
            EXPECT_TRUE(run.Log.contains("Terminal type is dumb")) << run.Describe();
            continue;
        }
        // Unknown and changed keys share these checks: exit 255, no connect entry, and the
        // fingerprint both on standard error and in an ERROR log entry.
        EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
        EXPECT_FALSE(run.HasEntry(QStringLiteral("Connect"), QStringLiteral("Connected (SSH)")))
            << run.Describe();
        EXPECT_TRUE(run.StandardError.contains(Server->HostFingerprint())) << run.Describe();
        const QString keyscan =
            QStringLiteral("ssh-keyscan -p %1 -t ed25519 127.0.0.1 >> ~/.ssh/known_hosts")
                .arg(port);
        bool logged = false;
        for (const TLogEntry& e : run.Entries)
            logged = logged || (e.Tag == QLatin1String("ERROR") &&
                                e.Text.contains(Server->HostFingerprint()));
        EXPECT_TRUE(logged) << run.Describe();
        // A changed key gets a warning but no keyscan line, since appending it would not replace
        // the old entry.
        if (c.Expect == TExpect::Changed) {
            EXPECT_TRUE(run.StandardError.contains(QStringLiteral("HAS CHANGED")))
                << run.Describe();
            EXPECT_FALSE(run.StandardError.contains(keyscan)) << run.Describe();
            continue;
        }
        EXPECT_TRUE(run.StandardError.contains(QStringLiteral("is not known"))) << run.Describe();
        EXPECT_TRUE(run.StandardError.contains(keyscan)) << run.Describe();
        // The line it proposes adds the key: the next run connects.
        RunOpenSshTool(QStringLiteral("sh"), {QStringLiteral("-c"), keyscan});
        QFile::remove(QStringLiteral("Log/Telnet.log"));
        const TBatchOutcome again = Run(QStringLiteral("device"));
        EXPECT_EQ(again.ExitStatus, 0) << again.Describe();
    }
}

// The logins a real server and a real agent give: the agent, the key file,
// an encrypted key through the agent; and a failure that names the methods
// tried, as an ERROR entry and with 255.
TEST_F(SshRun, Logins)
{
    // The host is known in every case, so only the login method varies.
    KnowServer();
    WriteSshScript(QStringLiteral("device"), LoginAndExit());
    const QString keyFile = SshDir() + QStringLiteral("/id_ed25519");
    const struct {
        const char* Name;
        std::function<void(TSshAgent& agent)> Prepare;
        bool UseAgent;
        const char* Tried; // nullptr: the login succeeds
    } cases[] = {
        {"key file", [&](TSshAgent&) { UseAdmittedKeyFile(); }, false, nullptr},
        {"agent", [&](TSshAgent& agent) { agent.Add(Work.FilePath(QStringLiteral("admitted"))); },
         true, nullptr},
        {"encrypted key through the agent",
         [&](TSshAgent& agent) {
             // The encrypted key replaces the admitted one in authorized_keys, so only this key,
             // unlocked by the agent, can log in.
             MakeSshKey(keyFile, QStringLiteral("secret words"));
             WriteFileBytes(Work.FilePath(QStringLiteral("authorized_keys")),
                            ReadFileBytes(keyFile + QStringLiteral(".pub")));
             agent.Add(keyFile, QStringLiteral("secret words"));
         },
         true, nullptr},
        {"encrypted key without the agent",
         [&](TSshAgent&) {
             // The same encrypted key with no agent. The program can use no method, so the failure
             // lists none.
             MakeSshKey(keyFile, QStringLiteral("secret words"));
             WriteFileBytes(Work.FilePath(QStringLiteral("authorized_keys")),
                            ReadFileBytes(keyFile + QStringLiteral(".pub")));
         },
         false, "methods tried: none"},
        {"keys the server does not admit",
         [&](TSshAgent& agent) {
             // Neither the agent's key nor the key file is admitted; the message must name both
             // attempts.
             MakeSshKey(keyFile);
             MakeSshKey(Work.FilePath(QStringLiteral("stranger")));
             agent.Add(Work.FilePath(QStringLiteral("stranger")));
         },
         true, "methods tried: agent, publickey (id_ed25519)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Reset before Prepare on every pass: fresh log, no key file, authorized_keys back to
        // admitted.pub. Each case then starts from the same state whatever the previous case left.
        QFile::remove(QStringLiteral("Log/Telnet.log"));
        QFile::remove(keyFile);
        QFile::remove(keyFile + QStringLiteral(".pub"));
        WriteFileBytes(Work.FilePath(QStringLiteral("authorized_keys")),
                       ReadFileBytes(Work.FilePath(QStringLiteral("admitted.pub"))));
        // A new agent per case, ended when the iteration ends.
        TSshAgent agent;
        c.Prepare(agent);
        // Cases without the agent unset the socket, even though an agent is running, so the
        // program cannot find it.
        if (c.UseAgent)
            qputenv("SSH_AUTH_SOCK", agent.Socket().toLocal8Bit());
        else
            qunsetenv("SSH_AUTH_SOCK");
        const TBatchOutcome run = Run(QStringLiteral("device"));
        ASSERT_TRUE(run.Finished) << run.Describe();
        if (!c.Tried) {
            EXPECT_EQ(run.ExitStatus, 0) << run.Describe();
            EXPECT_TRUE(run.Log.contains("Terminal type is dumb")) << run.Describe();
            continue;
        }
        EXPECT_EQ(run.ExitStatus, 255) << run.Describe();
        const QString expected =
            QStringLiteral("SSH: authentication of user \"%1\" at 127.0.0.1 port %2 failed; %3")
                .arg(LocalUser())
                .arg(Server->Port())
                .arg(QLatin1String(c.Tried));
        bool logged = false;
        for (const TLogEntry& e : run.Entries)
            logged = logged || (e.Tag == QLatin1String("ERROR") && e.Text.startsWith(expected));
        EXPECT_TRUE(logged) << expected.toStdString() << "\n" << run.Describe();
        EXPECT_TRUE(run.StandardError.contains(expected)) << run.Describe();
    }
}

} // namespace
