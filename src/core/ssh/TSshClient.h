#pragma once
// The SSH client: the SSH transport beside the Telnet client (ITransport says
// what every transport promises). An interactive shell on a pseudo-terminal,
// so that the runner, the echo buffer, the log and the pane see what they see
// over Telnet. What is particular to it:
// - Open() connects TCP on the event loop as the Telnet client does (TTcpSocket,
//   the host's addresses, the deadline), then hands the socket to a session
//   thread (TSshSession) that runs libssh's blocking calls: key exchange, the
//   host key, authentication, the shell. Nothing of that blocks the event
//   loop; the deadline Timeout() covers all of it (a question put to the user
//   stops its clock until it is answered). Failures name the protocol.
// - Host keys are checked against $HOME/.ssh/known_hosts as OpenSSH keeps it
//   (hashed entries, "[host]:port" for other ports than 22). A key not known
//   goes to OnUnknownHostKey, which answers through AnswerHostKey(); without
//   that handler the open fails with the fingerprint and the ssh-keyscan line
//   that adds the key. A changed key always fails.
// - Authentication tries the agent (SSH_AUTH_SOCK), the keys id_ed25519,
//   id_ecdsa and id_rsa in $HOME/.ssh, then keyboard-interactive and password.
//   The password comes from SetPassword(), else from OnPasswordNeeded (answered
//   through AnswerPassword(), asked once per connection), else from the
//   environment variable VOLMARK_SSH_PASSWORD. It is never stored.
// - SendChar() sends the line end CR LF as CR alone, as a terminal's Enter
//   does (the pseudo-terminal turns CR into the line end; CR LF would make
//   two). Bytes queue for the session thread; what the server takes nothing
//   of for Timeout() ends the connection (OnError, then OnDisconnected).
// - The server's end of the channel (EOF, exit, close) is OnDisconnected after
//   every chunk before it.

#include "ssh/TSshSession.h"
#include "telnet/TTcpSocket.h"
#include "transport/ITransport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <exception>
#include <utility>
#include <vector>

#include <functional>
#include <memory>
#include <optional>

class TSshClient : public QObject, public ITransport {
    Q_OBJECT
public:
    explicit TSshClient(QObject* parent = nullptr);
    ~TSshClient() override;

    static constexpr int DefaultTimeout = 15000;

    void SetHost(const QString& host) override { FHost = host; }
    QString Host() const override { return FHost; }
    void SetPort(int port) override { FPort = port; }
    int Port() const override { return FPort; }
    void SetTimeout(int milliseconds) override { FTimeout = milliseconds; }
    int Timeout() const override { return FTimeout; }
    // The login; empty: the local user's name. Taken by the next Open().
    void SetUser(const QString& user) { FUser = user; }
    const QString& User() const { return FUser; }
    // The terminal type the pseudo-terminal announces ("dumb" when empty).
    void SetTerminal(const QByteArray& terminal) { FTerminal = terminal; }
    // The password of the next Open(); none: asked or taken from the
    // environment. Forgotten at the next Open().
    void SetPassword(const std::optional<QByteArray>& password) { FPassword = password; }

    void Open() override;
    void Close() override;
    bool Connected() const override { return FOpen; }
    bool Connecting() const override { return FConnecting; }
    void SendChar(char c) override;
    void SetReading(bool on) override;
    QString FailureText() const override { return FFailureText; }

    // A host key the known hosts do not hold: answer with AnswerHostKey().
    std::function<void(const TSshHostKey& key)> OnUnknownHostKey;
    void AnswerHostKey(bool accept);
    // A password is needed: answer with AnswerPassword() (none: refused).
    std::function<void()> OnPasswordNeeded;
    void AnswerPassword(const std::optional<QByteArray>& password);

    // The environment variable an unattended run takes the password from.
    static constexpr const char* PasswordVariable = "VOLMARK_SSH_PASSWORD";

private:
    void TcpDone(TTcpSocket::TConnect outcome);
    void SessionConnected();
    void SessionFailed(const QString& message);
    void HostKeyUnknown(const TSshHostKey& key);
    void SessionData(const QByteArray& chunk);
    void SessionSent(qint64 bytes);
    void SessionEnded(const QString& failure);
    void ScheduleDeliver();
    void Deliver();
    void EndConnection();
    void ReportError(std::exception_ptr error);
    void LetGo();
    void Fail(const QString& message);
    void ConnectTimedOut();
    void WriteStalled();

    // Marks a notification as running for the length of a scope; a delivery
    // wanted meanwhile is scheduled once the outermost one has returned.
    class TBusy {
    public:
        explicit TBusy(TSshClient& client) : FClient(client), FWas(client.FBusy)
        {
            FClient.FBusy = true;
        }
        ~TBusy()
        {
            FClient.FBusy = FWas;
            if (!FWas && std::exchange(FClient.FDeliverWanted, false))
                FClient.ScheduleDeliver();
        }
        TBusy(const TBusy&) = delete;
        TBusy& operator=(const TBusy&) = delete;

    private:
        TSshClient& FClient;
        bool FWas;
    };

    QString FHost;
    int FPort = 22;
    int FTimeout = DefaultTimeout;
    QString FUser;
    QByteArray FTerminal;
    std::optional<QByteArray> FPassword;

    std::unique_ptr<TTcpSocket> FSocket; // the TCP connect under way
    int FFd = -1;                        // the session's socket, for ending it
    std::shared_ptr<TSshLink> FLink;     // the session under way
    bool FOpen = false;
    bool FConnecting = false;
    bool FHeld = false;
    bool FBusy = false;
    bool FDeliverScheduled = false;
    bool FDeliverWanted = false;
    bool FReadingStopped = false; // a chunk's handling failed: nothing more is read
    quint64 FGeneration = 0;      // the open an event belongs to
    bool FLastCr = false;
    QString FFailureText;
    // What the session has received and the program has not taken yet, and
    // how it ended (after those chunks).
    std::vector<QByteArray> FChunks;
    std::optional<QString> FEnd;
    qint64 FUnsent = 0;
    QTimer FDeadline; // the open's deadline
    int FDeadlineLeft = 0;
    QTimer FWriteTimer; // runs while sent bytes wait for the server
};
