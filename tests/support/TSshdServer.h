#pragma once
// A real SSH server for tests: OpenSSH's sshd on a free loopback port, started
// through tools/sshd/sshd-ctl with its own configuration, host key and
// authorized keys in a temporary folder, running the simulated device
// (tools/telnetd/device-shell) as a forced command for every session. Stopped,
// with its sessions, when the object goes away. Beside it the other real
// OpenSSH parts a test needs: ssh-keygen and ssh-agent.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TSshdServer {
public:
    // Starts the server admitting the public keys of the file `authorizedKeys`;
    // raises std::runtime_error with the tool's output when it cannot.
    explicit TSshdServer(const QString& authorizedKeys, const QString& program = QString());
    ~TSshdServer();
    TSshdServer(const TSshdServer&) = delete;
    TSshdServer& operator=(const TSshdServer&) = delete;

    quint16 Port() const { return FPort; }
    static QString Host() { return QStringLiteral("127.0.0.1"); }
    // The server's host key, public half ("ssh-ed25519 AAAA... comment").
    QString HostPublicKey() const;
    // Its SHA256 fingerprint as OpenSSH prints it ("SHA256:...").
    QString HostFingerprint() const;

    static QString ControlScript();

private:
    QTemporaryDir FState;
    quint16 FPort = 0;
};

// Runs an OpenSSH tool to its end; raises std::runtime_error when it fails.
// Returns its standard output.
QByteArray RunOpenSshTool(const QString& program, const QStringList& arguments,
                          const QStringList& environment = {});

// Makes an ed25519 key pair at `path` and `path`.pub (`passphrase` empty: not
// encrypted).
void MakeSshKey(const QString& path, const QString& passphrase = QString());

// A real ssh-agent on a socket of its own, stopped when the object goes.
class TSshAgent {
public:
    TSshAgent();
    ~TSshAgent();
    TSshAgent(const TSshAgent&) = delete;
    TSshAgent& operator=(const TSshAgent&) = delete;

    QString Socket() const { return FSocket; }
    // Adds a private key (ssh-add), with its passphrase when it has one.
    void Add(const QString& keyPath, const QString& passphrase = QString());

private:
    QTemporaryDir FDir;
    QString FSocket;
    qint64 FPid = 0;
};
