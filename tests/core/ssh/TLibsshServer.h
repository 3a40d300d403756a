#pragma once
// An SSH server inside the test, on libssh's server mode, for what a real
// sshd does not easily give: keyboard-interactive and password logins with a
// password of the test's choosing, and a shell that stops reading. It serves
// one connection on a free loopback port, on a thread of its own, and says
// what the client did: the logins it tried, the pseudo-terminal it asked for,
// the bytes it sent.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

class TLibsshServer {
public:
    struct TOptions {
        bool KeyboardInteractive = true;
        bool Password = true;
        QByteArray Secret = "s3cret";
        // The shell greets with this, then echoes what it receives, line by
        // line, with the prompt after each; "exit" ends the session.
        QByteArray Prompt = "Router#";
        bool StopsReading = false; // the shell never reads
    };
    explicit TLibsshServer(TOptions options);
    ~TLibsshServer();
    TLibsshServer(const TLibsshServer&) = delete;
    TLibsshServer& operator=(const TLibsshServer&) = delete;

    quint16 Port() const { return FPort; }
    // The server's host key as a known_hosts line for its port.
    QByteArray KnownHostsLine() const { return FKnownLine; }

    // What the client did, as the server saw it.
    QStringList Logins() const;  // "keyboard-interactive:ANSWER", "password:TEXT", ...
    QByteArray Terminal() const; // the pseudo-terminal's type
    int Columns() const { return FColumns; }
    QByteArray Received() const; // bytes of the shell's input
    bool SessionEnded() const { return FEnded; }

private:
    void Serve();
    void Note(const QString& login);

    TOptions FOptions;
    int FListener = -1;
    quint16 FPort = 0;
    QByteArray FKnownLine;
    void* FKey = nullptr; // ssh_key
    mutable std::mutex FMutex;
    QStringList FLogins;
    QByteArray FTerminal;
    QByteArray FReceived;
    std::atomic<int> FColumns{0};
    std::atomic<bool> FEnded{false};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
