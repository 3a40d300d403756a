/*
 * Runs one SSH session on the calling thread. RunSshSession builds a TSessionRun, which opens the
 * session on the socket it is given, checks the host key, authenticates, opens a shell, and then
 * serves the channel until it ends. Every outcome reaches the client through TSshLink::Post as a
 * queued call of a TSshEvents handler. The two questions, host key and password, are posted first
 * and then waited for on the link's condition variable. While serving, the loop sends the bytes
 * taken from the link's Outgoing and reads output only while the link holds credits, sleeping in
 * poll on the wake eventfd and the session's socket.
 */
#include "ssh/TSshSession.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <libssh/libssh.h>

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

// ---------------------------------------------------------------- link

void TSshLink::Post(std::function<void()> what)
{
    // The lock is held across the test and the call, so Receiver cannot become null between them;
    // once it is null, every later event is dropped.
    const std::lock_guard lock(Mutex);
    if (Receiver)
        QMetaObject::invokeMethod(Receiver, std::move(what), Qt::QueuedConnection);
}

void TSshLink::Wake()
{
    // Both kinds of wait are served. notify_all releases a session waiting in AskHostKey or
    // Password for an answer, and the eventfd write makes the counter non-zero so that Serve's
    // poll returns.
    Changed.notify_all();
    if (WakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(WakeFd, &one, sizeof one);
    }
}

QString TSshHostKey::KeyscanLine() const
{
    // ssh-keyscan names the types short.
    QString type = Type;
    // For example, "ecdsa-sha2-nistp256" becomes "ecdsa", "rsa-sha2-512" and "ssh-rsa" become
    // "rsa", and "ssh-ed25519" becomes "ed25519"; any other name is kept as it is.
    if (type.startsWith(QLatin1String("ecdsa")))
        type = QStringLiteral("ecdsa");
    else if (type == QLatin1String("ssh-rsa") || type.startsWith(QLatin1String("rsa-sha2")))
        type = QStringLiteral("rsa");
    else if (type.startsWith(QLatin1String("ssh-")))
        type = type.mid(4);
    QString line = QStringLiteral("ssh-keyscan");
    // The port option appears only for ports other than 22. Host r1 on port 2222 with an ed25519
    // key gives "ssh-keyscan -p 2222 -t ed25519 r1 >> ~/.ssh/known_hosts".
    if (Port != 22)
        line += QStringLiteral(" -p %1").arg(Port);
    return line + QStringLiteral(" -t %1 %2 >> ~/.ssh/known_hosts").arg(type, Host);
}

namespace {

// The most one chunk of output holds.
constexpr int kReadSize = 256 * 1024;

// Owns the libssh session and channel of one run; it cannot be copied because its destructor
// releases both of them and the socket.
class TSessionRun {
public:
    TSessionRun(int fd, TSshSettings settings, std::shared_ptr<TSshLink> link,
                std::shared_ptr<TSshEvents> events)
        : FFd(fd), FSettings(std::move(settings)), FLink(std::move(link)),
          FEvents(std::move(events))
    {
    }
    // Releases in the reverse order of creation, the channel before its session. The socket is
    // closed exactly once on either path: by ssh_free when a session took it through
    // SSH_OPTIONS_FD, or directly when ssh_new failed.
    ~TSessionRun()
    {
        if (FChannel) {
            ssh_channel_close(FChannel);
            ssh_channel_free(FChannel);
        }
        if (FSession) {
            ssh_disconnect(FSession);
            ssh_free(FSession); // closes the socket it was given
        } else if (FFd >= 0) {
            ::close(FFd);
        }
    }
    TSessionRun(const TSessionRun&) = delete;
    TSessionRun& operator=(const TSessionRun&) = delete;

    void Run()
    {
        QString failure;
        // A failed open posts ConnectFailed only while the client still holds the session. On
        // success, Connected is posted before Serve starts, so in the queue it comes ahead of
        // every Data or Ended event from this thread.
        if (!Open(failure)) {
            if (!Abandoned())
                FLink->Post([events = FEvents, failure] { events->ConnectFailed(failure); });
            return;
        }
        FLink->Post([events = FEvents] { events->Connected(); });
        Serve();
    }

private:
    bool Abandoned()
    {
        // Read under the mutex because the client sets Abandoned from its own thread.
        const std::lock_guard lock(FLink->Mutex);
        return FLink->Abandoned;
    }

    QString Where() const
    {
        // For example, host r1 on port 2222 gives "r1 port 2222"; every message names the place
        // this way.
        return QStringLiteral("%1 port %2").arg(FSettings.Host).arg(FSettings.Port);
    }

    QString LibraryError() const
    {
        const QString text = QString::fromUtf8(ssh_get_error(FSession)).trimmed();
        // An empty error text from libssh is replaced by "connection lost", so a message never
        // ends in nothing.
        return text.isEmpty() ? QStringLiteral("connection lost") : text;
    }

    QString ConnectFailure(const QString& why) const
    {
        return QStringLiteral("SSH: cannot connect to %1: %2").arg(Where(), why);
    }

    bool Open(QString& failure)
    {
        FSession = ssh_new();
        if (!FSession) {
            failure = ConnectFailure(QStringLiteral("out of memory"));
            return false;
        }
        const QByteArray host = FSettings.Host.toUtf8();
        const unsigned int port = static_cast<unsigned int>(FSettings.Port);
        const long timeout = FSettings.TimeoutSeconds;
        const bool no = false;
        const QByteArray sshDir = QFile::encodeName(FSettings.SshFolder);
        const QByteArray knownHosts = QFile::encodeName(FSettings.SshFolder + "/known_hosts");
        // Hands over the socket the client already connected, so ssh_connect runs the protocol on
        // it instead of opening a connection of its own; from here on the session owns the socket.
        ssh_options_set(FSession, SSH_OPTIONS_FD, &FFd);
        ssh_options_set(FSession, SSH_OPTIONS_HOST, host.constData());
        ssh_options_set(FSession, SSH_OPTIONS_PORT, &port);
        // libssh takes this timeout in whole seconds, as a long.
        ssh_options_set(FSession, SSH_OPTIONS_TIMEOUT, &timeout);
        // What reaches a device is what the script says: no ~/.ssh/config.
        ssh_options_set(FSession, SSH_OPTIONS_PROCESS_CONFIG, &no);
        // SSH_DIR and KNOWNHOSTS point libssh at SshFolder, so the known hosts that are checked
        // and updated are the file in that folder.
        ssh_options_set(FSession, SSH_OPTIONS_SSH_DIR, sshDir.constData());
        ssh_options_set(FSession, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
        // With no user, the option is left unset and libssh falls back to the local user.
        if (!FSettings.User.isEmpty()) {
            const QByteArray user = FSettings.User.toUtf8();
            ssh_options_set(FSession, SSH_OPTIONS_USER, user.constData());
        }
        if (ssh_connect(FSession) != SSH_OK) {
            failure = ConnectFailure(LibraryError());
            return false;
        }
        // Abandoned is checked on both sides of the host key check because that check may wait for
        // the user. A client that let go meanwhile ends the run with no failure posted.
        if (Abandoned() || !CheckHostKey(failure) || Abandoned())
            return false;
        if (!Authenticate(failure) || Abandoned())
            return false;
        // The shell comes last, so a Connected event means the host key was checked, the user
        // authenticated and the pseudo-terminal granted.
        return OpenShell(failure);
    }

    // ---- host key, as OpenSSH keeps them in known_hosts ----------------------

    bool CheckHostKey(QString& failure)
    {
        ssh_key key = nullptr;
        if (ssh_get_server_publickey(FSession, &key) != SSH_OK) {
            failure = ConnectFailure(LibraryError());
            return false;
        }
        // The type and fingerprint are taken before the verdict, so both the changed-key refusal
        // and the question to the user can show them. If hashing fails, the fingerprint stays
        // empty.
        TSshHostKey shown;
        shown.Host = FSettings.Host;
        shown.Port = FSettings.Port;
        shown.Type = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
        unsigned char* hash = nullptr;
        size_t length = 0;
        if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
            char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
            shown.Fingerprint = QString::fromLatin1(text);
            ssh_string_free_char(text);
            ssh_clean_pubkey_hash(&hash);
        }
        ssh_key_free(key);

        // NOT_FOUND (no known_hosts file) and UNKNOWN (key not recorded) both go to the user.
        // CHANGED and OTHER (a key of another type on record) are refused without asking. ERROR
        // falls through to the library's message.
        switch (ssh_session_is_known_server(FSession)) {
        case SSH_KNOWN_HOSTS_OK:
            return true;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            failure = QStringLiteral(
                          "SSH: WARNING: THE HOST KEY OF %1 HAS CHANGED! Someone could be "
                          "eavesdropping on you right now (man-in-the-middle attack), or the "
                          "device's key has been replaced. The %2 key sent is %3. The connection "
                          "is refused. If the change is expected, remove the old key from %4 "
                          "(ssh-keygen -R %5) and connect again.")
                          .arg(Where(), shown.Type, shown.Fingerprint,
                               QDir::toNativeSeparators(FSettings.SshFolder + "/known_hosts"),
                               KnownHostsName());
            return false;
        case SSH_KNOWN_HOSTS_NOT_FOUND:
        case SSH_KNOWN_HOSTS_UNKNOWN:
            return AskHostKey(shown, failure);
        case SSH_KNOWN_HOSTS_ERROR:
            break;
        }
        failure = ConnectFailure(LibraryError());
        return false;
    }

    QString KnownHostsName() const
    {
        // Names the entry the way ssh-keygen -R expects it: "r1" on port 22, "'[r1]:2222'"
        // otherwise, quoted so a shell takes the brackets literally.
        return FSettings.Port == 22
                   ? FSettings.Host
                   : QStringLiteral("'[%1]:%2'").arg(FSettings.Host).arg(FSettings.Port);
    }

    bool AskHostKey(const TSshHostKey& shown, QString& failure)
    {
        // The question is posted first. The thread then sleeps until the client stores
        // HostKeyAnswer and wakes the link, or until it lets go.
        FLink->Post([events = FEvents, shown] { events->HostKeyUnknown(shown); });
        std::unique_lock lock(FLink->Mutex);
        FLink->Changed.wait(lock, [&] { return FLink->Abandoned || FLink->HostKeyAnswer; });
        if (FLink->Abandoned)
            return false;
        const bool accepted = *FLink->HostKeyAnswer;
        // The mutex is released before any further libssh call, so the client thread never waits
        // on file or network work done here.
        lock.unlock();
        if (!accepted) {
            failure =
                QStringLiteral("SSH: the host key of %1 is not known: %2 %3. If it is the device's "
                               "key, add it to known_hosts with: %4")
                    .arg(Where(), shown.Type, shown.Fingerprint, shown.KeyscanLine());
            return false;
        }
        // An accepted key is written to known_hosts, so the next connection finds it as
        // SSH_KNOWN_HOSTS_OK.
        if (ssh_session_update_known_hosts(FSession) != SSH_OK) {
            failure = ConnectFailure(LibraryError());
            return false;
        }
        return true;
    }

    // ---- authentication -------------------------------------------------------

    std::optional<QByteArray> Password()
    {
        // No new question is posted once a password is held, once the question has been asked, or
        // when asking is off. In those cases the held password wins, and otherwise the one from
        // the settings is returned, which may be none.
        if (FPassword || FPasswordAsked || !FSettings.AskPassword)
            return FPassword ? FPassword : FSettings.Password;
        FPasswordAsked = true;
        // FPasswordAsked is set before posting, so a run asks at most once, and the
        // keyboard-interactive and password steps share the answer.
        FLink->Post([events = FEvents] { events->PasswordNeeded(); });
        std::unique_lock lock(FLink->Mutex);
        FLink->Changed.wait(lock, [&] { return FLink->Abandoned || FLink->PasswordAnswer; });
        // If the wait ends because the client let go, FPassword stays empty and the caller sees no
        // password.
        if (!FLink->Abandoned)
            FPassword = *FLink->PasswordAnswer;
        return FPassword;
    }

    bool Authenticate(QString& failure)
    {
        QStringList tried;
        bool noPassword = false;
        // The none method is tried first. A server may accept it outright, and the methods list
        // read by ssh_userauth_list afterwards reflects what the server offers.
        int result = ssh_userauth_none(FSession, nullptr);
        const auto methods = [&] { return ssh_userauth_list(FSession, nullptr); };
        const auto done = [&] { return result == SSH_AUTH_SUCCESS; };

        // Each later step runs only if nothing has succeeded yet, the last result is not
        // SSH_AUTH_ERROR and the server offers that step's method. The agent also needs
        // SSH_AUTH_SOCK to be set.
        if (!done() && result != SSH_AUTH_ERROR && (methods() & SSH_AUTH_METHOD_PUBLICKEY) &&
            !qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK")) {
            tried << QStringLiteral("agent");
            result = ssh_userauth_agent(FSession, nullptr);
        }
        // Keys are tried in this order. Files that are absent or fail to import are skipped and
        // left out of tried, so a failure message names only the keys actually offered.
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
            if (done() || result == SSH_AUTH_ERROR || !(methods() & SSH_AUTH_METHOD_PUBLICKEY))
                break;
            const QString path = FSettings.SshFolder + u'/' + QLatin1String(name);
            if (!QFileInfo(path).isFile())
                continue;
            ssh_key key = nullptr;
            // An encrypted key is left to the agent: no passphrase is asked.
            if (ssh_pki_import_privkey_file(QFile::encodeName(path).constData(), nullptr, nullptr,
                                            nullptr, &key) != SSH_OK)
                continue;
            tried << QStringLiteral("publickey (%1)").arg(QLatin1String(name));
            result = ssh_userauth_publickey(FSession, nullptr, key);
            ssh_key_free(key);
        }
        // keyboard-interactive runs before password. Either may ask the user, but Password() asks
        // only once, so the second step reuses the answer.
        if (!done() && result != SSH_AUTH_ERROR && (methods() & SSH_AUTH_METHOD_INTERACTIVE)) {
            if (const std::optional<QByteArray> password = Password()) {
                tried << QStringLiteral("keyboard-interactive");
                result = KeyboardInteractive(*password);
            } else {
                noPassword = true;
            }
        }
        // Abandoned is checked here because Password() above may have waited for the user.
        if (!done() && result != SSH_AUTH_ERROR && !Abandoned() &&
            (methods() & SSH_AUTH_METHOD_PASSWORD)) {
            if (const std::optional<QByteArray> password = Password()) {
                tried << QStringLiteral("password");
                result = ssh_userauth_password(FSession, nullptr, password->constData());
            } else {
                noPassword = true;
            }
        }
        if (done())
            return true;
        // SSH_AUTH_ERROR is reported with libssh's own text. A denied or partial result falls to
        // the message that lists the methods tried.
        if (result == SSH_AUTH_ERROR) {
            failure = ConnectFailure(LibraryError());
            return false;
        }
        // For example, with no user set, USER=ops, no key files present and the password refused,
        // the message is: SSH: authentication of user "ops" at r1 port 22 failed; methods tried:
        // password.
        const QString user =
            FSettings.User.isEmpty() ? qEnvironmentVariable("USER") : FSettings.User;
        failure =
            QStringLiteral("SSH: authentication of user \"%1\" at %2 failed; methods tried: %3")
                .arg(user, Where(), tried.isEmpty() ? QStringLiteral("none") : tried.join(u", "));
        // The hint is added when a password step was reached but no password could be had, so an
        // unattended run learns where the password is taken from.
        if (noPassword)
            failure += QStringLiteral("; no password was given (an unattended run takes it from "
                                      "the environment variable VOLMARK_SSH_PASSWORD)");
        return false;
    }

    int KeyboardInteractive(const QByteArray& password)
    {
        // Every prompt that does not echo is the password's; a server that
        // asks again after it has had the password has refused it.
        int result = ssh_userauth_kbdint(FSession, nullptr, nullptr);
        // At most 8 rounds. A server still asking after the eighth is counted as SSH_AUTH_DENIED,
        // so the loop always ends.
        for (int round = 0; result == SSH_AUTH_INFO && round < 8; ++round) {
            const int prompts = ssh_userauth_kbdint_getnprompts(FSession);
            for (int i = 0; i < prompts; ++i) {
                char echo = 0;
                ssh_userauth_kbdint_getprompt(FSession, static_cast<unsigned int>(i), &echo);
                // An echoed prompt is taken as a request for the login and answered with the
                // configured user name, which is empty when none was set.
                const QByteArray answer = echo ? FSettings.User.toUtf8() : password;
                ssh_userauth_kbdint_setanswer(FSession, static_cast<unsigned int>(i),
                                              answer.constData());
            }
            result = ssh_userauth_kbdint(FSession, nullptr, nullptr);
        }
        return result == SSH_AUTH_INFO ? SSH_AUTH_DENIED : result;
    }

    // ---- the shell --------------------------------------------------------------

    bool OpenShell(QString& failure)
    {
        FChannel = ssh_channel_new(FSession);
        // "dumb" is used when no type was set; columns and rows come from the settings (80 by 24
        // unless changed).
        const QByteArray terminal =
            FSettings.Terminal.isEmpty() ? QByteArray("dumb") : FSettings.Terminal;
        // Each request is made only if the one before it succeeded. Any failure gives one message
        // starting "no shell:", and a channel that was created is still freed by the destructor.
        if (!FChannel || ssh_channel_open_session(FChannel) != SSH_OK ||
            ssh_channel_request_pty_size(FChannel, terminal.constData(), FSettings.Columns,
                                         FSettings.Rows) != SSH_OK ||
            ssh_channel_request_shell(FChannel) != SSH_OK) {
            failure = ConnectFailure(QStringLiteral("no shell: ") + LibraryError());
            return false;
        }
        return true;
    }

    // ---- the connection ----------------------------------------------------------

    void Ended(const QString& failure)
    {
        // All posts come from this thread through one queue, so every Data event posted earlier
        // reaches the client before Ended does.
        FLink->Post([events = FEvents, failure] { events->Ended(failure); });
    }

    void Serve()
    {
        // One buffer of kReadSize (256 KiB) is reused for every chunk; each chunk is copied into
        // its own QByteArray when it is posted.
        std::vector<char> buffer(kReadSize);
        for (;;) {
            if (FLink->WakeFd >= 0) {
                std::uint64_t count = 0;
                // Reading the eventfd resets its counter to zero, so wakes that came in during
                // this turn count as one, and poll does not return again at once because of them.
                [[maybe_unused]] const ssize_t n = ::read(FLink->WakeFd, &count, sizeof count);
            }
            QByteArray outgoing;
            bool canRead = false;
            {
                const std::lock_guard lock(FLink->Mutex);
                if (FLink->Abandoned)
                    return;
                // Outgoing is swapped out whole under the mutex, so bytes the client adds later go
                // into an empty buffer and are sent on the next turn, in order. The credit count
                // is read under the same lock.
                outgoing.swap(FLink->Outgoing);
                canRead = FLink->Credits > 0;
            }
            // ssh_channel_write may take only part of the data. The loop goes on from where it
            // stopped until everything is sent or a negative result ends the session.
            for (qsizetype from = 0; from < outgoing.size();) {
                const int n = ssh_channel_write(FChannel, outgoing.constData() + from,
                                                static_cast<uint32_t>(outgoing.size() - from));
                if (n < 0) {
                    if (!Abandoned())
                        Ended(QStringLiteral("SSH: cannot send to %1: %2")
                                  .arg(Where(), LibraryError()));
                    return;
                }
                from += n;
            }
            if (!outgoing.isEmpty())
                FLink->Post([events = FEvents, sent = outgoing.size()] { events->Sent(sent); });
            while (canRead) {
                // What the channel holds now goes as one chunk: a device on a
                // terminal arrives in packets of a few KB (one terminal read
                // each), and every chunk costs a turn of the event loop.
                int filled = 0;
                int n = 0;
                // Gathers non-blocking reads until the buffer is full or the channel has nothing
                // more. If data was gathered, an error or EOF that follows it is met on the next
                // pass.
                while (filled < kReadSize) {
                    n = ssh_channel_read_nonblocking(FChannel, buffer.data() + filled,
                                                     static_cast<uint32_t>(kReadSize - filled), 0);
                    if (n <= 0)
                        break;
                    filled += n;
                }
                // When the output stream is empty and there was no error, the error stream (fourth
                // argument 1) is read once, so stderr output arrives as a chunk too.
                if (filled == 0 && n == 0)
                    n = ssh_channel_read_nonblocking(FChannel, buffer.data(), kReadSize, 1);
                else if (filled > 0)
                    n = filled;
                if (n > 0) {
                    FLink->Post([events = FEvents, chunk = QByteArray(buffer.data(), n)] {
                        events->Data(chunk);
                    });
                    const std::lock_guard lock(FLink->Mutex);
                    // Each posted chunk uses one credit. At zero, reading stops and the socket is
                    // left out of poll until the client returns credits and wakes the link; with 4
                    // credits, four chunks can be posted before any of them is taken.
                    canRead = --FLink->Credits > 0;
                    continue;
                }
                // EOF or a closed channel is the server's orderly end, reported as Ended with an
                // empty failure.
                if (n == SSH_EOF || ssh_channel_is_eof(FChannel) ||
                    ssh_channel_is_closed(FChannel)) {
                    Ended(QString());
                    return;
                }
                if (n == SSH_ERROR) {
                    if (!Abandoned())
                        Ended(QStringLiteral("SSH: connection to %1 failed: %2")
                                  .arg(Where(), LibraryError()));
                    return;
                }
                break; // nothing there yet
            }
            // poll ignores the entry with fd -1, so without credits only a wake ends the sleep.
            // The timeout of -1 waits without limit, and EINTR simply starts the next turn.
            pollfd fds[2] = {{FLink->WakeFd, POLLIN, 0},
                             {canRead ? ssh_get_fd(FSession) : -1, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                Ended(QStringLiteral("SSH: connection to %1 failed: %2")
                          .arg(Where(), QString::fromLocal8Bit(strerror(errno))));
                return;
            }
        }
    }

    int FFd;
    TSshSettings FSettings;
    std::shared_ptr<TSshLink> FLink;
    std::shared_ptr<TSshEvents> FEvents;
    ssh_session FSession = nullptr;
    ssh_channel FChannel = nullptr;
    std::optional<QByteArray> FPassword;
    bool FPasswordAsked = false;
};

} // namespace

void RunSshSession(int fd, TSshSettings settings, const std::shared_ptr<TSshLink>& link,
                   std::shared_ptr<TSshEvents> events)
{
    {
        // The run is scoped so that its destructor has already closed the socket and freed the
        // session before Finished is set and waiters are notified.
        TSessionRun run(fd, std::move(settings), link, std::move(events));
        run.Run();
    }
    const std::lock_guard lock(link->Mutex);
    link->Finished = true;
    link->Changed.notify_all();
}
