#pragma once
// One SSH session on a thread of its own, for the SSH client (TSshClient):
// libssh's blocking calls (key exchange, host key, authentication, the shell
// on a pseudo-terminal, then reading and writing) run there, never on the
// event loop. The client's thread and this one meet only in TSshLink: the
// session posts what happens to the client's thread, and takes from the link
// what to send, how much more it may read and the answers to its questions.
//
// A session runs on a TCP socket the client has connected (and given it);
// the client ends it at any moment by shutting that socket down, which makes
// whatever libssh call is under way return.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What the session needs to know, fixed when it starts.
struct TSshSettings {
    QString Host;
    int Port = 22;
    QString User;        // empty: the local user's name
    QByteArray Terminal; // the terminal type the pseudo-terminal announces
    int Columns = 80;
    int Rows = 24;
    QString SshFolder; // $HOME/.ssh: the keys and known_hosts
    int TimeoutSeconds = 15;
    bool AskPassword = false;           // a password is asked for through the link
    std::optional<QByteArray> Password; // the password when it is known beforehand
};

// A host key the known hosts do not hold, as the user is shown it.
struct TSshHostKey {
    QString Host;
    int Port = 22;
    QString Type;        // "ssh-ed25519", ...
    QString Fingerprint; // "SHA256:..."
    // The command that adds the key to known_hosts.
    QString KeyscanLine() const;
};

// What the two threads share. Every member is guarded by Mutex.
struct TSshLink {
    std::mutex Mutex;
    std::condition_variable Changed; // the session waits on it for answers
    QObject* Receiver = nullptr;     // the client; null once it has let go
    int WakeFd = -1;                 // an eventfd that wakes the session's poll
    bool Abandoned = false;          // the client has let go of the session
    bool Finished = false;           // the session's thread has ended
    QByteArray Outgoing;             // bytes to send, in order
    int Credits = 0;                 // chunks the session may still post unread
    static constexpr int InitialCredits = 4;
    std::optional<std::optional<QByteArray>> PasswordAnswer; // given: none = refused
    std::optional<bool> HostKeyAnswer;                       // given: accept or not

    // Runs `what` on the receiver's thread, unless the client has let go.
    void Post(std::function<void()> what);
    // Wakes the session (new bytes, credits, an answer, the end).
    void Wake();
};

// What the session tells the client, on the client's thread.
struct TSshEvents {
    std::function<void()> Connected;
    std::function<void(const QString& message)> ConnectFailed;
    std::function<void(const TSshHostKey& key)> HostKeyUnknown; // answer: HostKeyAnswer
    std::function<void()> PasswordNeeded;                       // answer: PasswordAnswer
    std::function<void(const QByteArray& chunk)> Data;
    std::function<void(qint64 bytes)> Sent;
    // The connection has ended: failure empty for the server's orderly end
    // (EOF, exit or close of the channel).
    std::function<void(const QString& failure)> Ended;
};

// Runs one session to its end on the calling thread: the socket `fd` is the
// session's own (closed at the end).
void RunSshSession(int fd, TSshSettings settings, const std::shared_ptr<TSshLink>& link,
                   std::shared_ptr<TSshEvents> events);
