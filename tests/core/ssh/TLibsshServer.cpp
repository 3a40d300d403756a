/*
 * A single-connection SSH server for tests, built on libssh's server mode. The constructor binds a
 * loopback listener on a port the system picks, makes an Ed25519 host key and its known_hosts
 * line, and only then starts Serve on a thread. Serve accepts one client and answers login and
 * channel messages until a shell is requested. It then echoes each CR-ended line with the prompt
 * until "exit", end of input or a stop. Serve records what the client did under FMutex or in
 * atomics, and the test reads it through the getters. The destructor sets FStop, shuts the
 * listener down and joins the thread.
 */
#include "TLibsshServer.h"

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

// The message API of libssh's server mode is what this small server needs;
// its newer callback API would only make it longer.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

TLibsshServer::TLibsshServer(TOptions options) : FOptions(std::move(options))
{
    // address stays zero apart from family and host, so port 0 lets the kernel choose a free port;
    // getsockname reads that port back.
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Any failure throws before the key or the thread exists.
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(FListener, 4) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    // getsockname gives the port in network byte order.
    FPort = ntohs(address.sin_port);

    // A new key for every server, so each server's known_hosts line differs.
    ssh_key key = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK)
        throw std::runtime_error("cannot make a host key");
    FKey = key;
    char* base64 = nullptr;
    ssh_pki_export_pubkey_base64(key, &base64);
    FKnownLine = QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 %2\n")
                     .arg(FPort)
                     .arg(QString::fromLatin1(base64))
                     .toLatin1();
    ssh_string_free_char(base64);
    // Started last, because Serve reads FListener, FKey and FOptions.
    FThread = std::thread([this] { Serve(); });
}

TLibsshServer::~TLibsshServer()
{
    // Serve checks FStop between its 100 ms waits, so the join below returns shortly after this.
    FStop = true;
    ::shutdown(FListener, SHUT_RDWR);
    if (FThread.joinable())
        FThread.join();
    ::close(FListener);
    // Frees only the server's key, since the bind in Serve was given a copy.
    ssh_key_free(static_cast<ssh_key>(FKey));
}

QStringList TLibsshServer::Logins() const
{
    // The getters return copies taken under the lock, because Serve writes these members on its
    // own thread.
    const std::lock_guard lock(FMutex);
    return FLogins;
}

QByteArray TLibsshServer::Terminal() const
{
    const std::lock_guard lock(FMutex);
    return FTerminal;
}

QByteArray TLibsshServer::Received() const
{
    const std::lock_guard lock(FMutex);
    return FReceived;
}

void TLibsshServer::Note(const QString& login)
{
    const std::lock_guard lock(FMutex);
    FLogins << login;
}

void TLibsshServer::Serve()
{
    pollfd listening{FListener, POLLIN, 0};
    // Waits for a client in 100 ms steps, so a destruction without any client still ends the
    // thread.
    while (!FStop && ::poll(&listening, 1, 100) == 0) {
    }
    if (FStop)
        return;
    // Only one client is ever accepted; the listener stays open but nothing else is taken from it.
    const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    ssh_bind bind = ssh_bind_new();
    // The bind owns the key it is given: a copy of the server's.
    char* secret = nullptr;
    ssh_key copy = nullptr;
    // The copy is made by exporting the private key as base64 and importing it again.
    ssh_pki_export_privkey_base64(static_cast<ssh_key>(FKey), nullptr, nullptr, nullptr, &secret);
    ssh_pki_import_privkey_base64(secret, nullptr, nullptr, nullptr, &copy);
    ssh_string_free_char(secret);
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, copy);
    ssh_session session = ssh_new();
    // SSH_OPTIONS_TIMEOUT takes seconds: 30 s for the session's blocking calls.
    const long timeout = 30;
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_channel channel = nullptr;
    // With both options on, the mask is INTERACTIVE | PASSWORD. It is announced after key exchange
    // and again with each refused login request.
    const int methods = (FOptions.KeyboardInteractive ? SSH_AUTH_METHOD_INTERACTIVE : 0) |
                        (FOptions.Password ? SSH_AUTH_METHOD_PASSWORD : 0);
    if (ssh_bind_accept_fd(bind, session, fd) == SSH_OK &&
        ssh_handle_key_exchange(session) == SSH_OK) {
        ssh_set_auth_methods(session, methods);
        bool authenticated = false;
        bool shell = false;
        // Handles one message at a time until a shell is accepted. A null message, from an error
        // or a client that left, ends the loop without a shell.
        while (!shell && !FStop) {
            ssh_message message = ssh_message_get(session);
            if (!message)
                break;
            const int type = ssh_message_type(message);
            const int subtype = ssh_message_subtype(message);
            bool handled = false;
            if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_PASSWORD &&
                FOptions.Password) {
                // Every password attempt is recorded, right or wrong. A wrong one stays unhandled
                // and gets the default refusal below.
                const QByteArray given = ssh_message_auth_password(message);
                Note(QStringLiteral("password:") + QString::fromUtf8(given));
                if (given == FOptions.Secret) {
                    ssh_message_auth_reply_success(message, 0);
                    authenticated = handled = true;
                }
            } else if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_INTERACTIVE &&
                       FOptions.KeyboardInteractive) {
                // Keyboard-interactive takes two messages. The first asks for one "Password: "
                // prompt with echo off. The second carries the answers, and a missing answer is
                // recorded as an empty one.
                if (!ssh_message_auth_kbdint_is_response(message)) {
                    const char* prompts[] = {"Password: "};
                    char echo[] = {0};
                    ssh_message_auth_interactive_request(message, "", "", 1, prompts, echo);
                    handled = true;
                } else {
                    const QByteArray given =
                        ssh_userauth_kbdint_getnanswers(session) > 0
                            ? QByteArray(ssh_userauth_kbdint_getanswer(session, 0))
                            : QByteArray();
                    Note(QStringLiteral("keyboard-interactive:") + QString::fromUtf8(given));
                    if (given == FOptions.Secret) {
                        ssh_message_auth_reply_success(message, 0);
                        authenticated = handled = true;
                    }
                }
            } else if (type == SSH_REQUEST_AUTH) {
                // Public-key attempts are only recorded, then refused by the default reply.
                if (subtype == SSH_AUTH_METHOD_PUBLICKEY)
                    Note(QStringLiteral("publickey"));
            } else if (authenticated && type == SSH_REQUEST_CHANNEL_OPEN &&
                       subtype == SSH_CHANNEL_SESSION) {
                // A session channel is accepted only after a successful login.
                channel = ssh_message_channel_request_open_reply_accept(message);
                handled = channel != nullptr;
            } else if (channel && type == SSH_REQUEST_CHANNEL &&
                       subtype == SSH_CHANNEL_REQUEST_PTY) {
                {
                    const std::lock_guard lock(FMutex);
                    // The type is stored under the lock because Terminal reads it from the test's
                    // thread; the width goes into an atomic.
                    FTerminal = ssh_message_channel_request_pty_term(message);
                }
                FColumns = ssh_message_channel_request_pty_width(message);
                ssh_message_channel_request_reply_success(message);
                handled = true;
            } else if (channel && type == SSH_REQUEST_CHANNEL &&
                       subtype == SSH_CHANNEL_REQUEST_SHELL) {
                ssh_message_channel_request_reply_success(message);
                handled = shell = true;
            }
            if (!handled) {
                // Refusing a login request this way tells the client which methods it may still
                // try.
                if (type == SSH_REQUEST_AUTH)
                    ssh_message_auth_set_methods(message, methods);
                ssh_message_reply_default(message);
            }
            ssh_message_free(message);
        }
        if (shell) {
            // The shell greets with the prompt before reading anything.
            ssh_channel_write(channel, FOptions.Prompt.constData(),
                              static_cast<uint32_t>(FOptions.Prompt.size()));
            QByteArray line;
            char buffer[4096];
            while (!FStop) {
                // Never reading lets the channel window fill, so the client's sends stall. FStop
                // is still checked every 20 ms.
                if (FOptions.StopsReading) {
                    ::usleep(20000);
                    continue;
                }
                // Waits up to 100 ms per read, so FStop is seen. An error, or no data with EOF,
                // ends the shell; no data without EOF tries again.
                const int n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 100);
                if (n == SSH_ERROR || (n == 0 && ssh_channel_is_eof(channel)))
                    break;
                if (n <= 0)
                    continue;
                {
                    const std::lock_guard lock(FMutex);
                    // Received keeps the raw bytes, while line buffers a command until its CR
                    // arrives.
                    FReceived.append(buffer, n);
                }
                line.append(buffer, n);
                qsizetype end;
                bool exit = false;
                // Each CR ends one command. For example, "hello\rexit\r" in one read answers
                // "hello\r\nRouter#", then "exit\r\nBye.\r\n". An LF would stay at the start of
                // the next command.
                while ((end = line.indexOf('\r')) >= 0) {
                    const QByteArray command = line.left(end);
                    line.remove(0, end + 1);
                    const QByteArray answer = command == "exit"
                                                  ? QByteArray("exit\r\nBye.\r\n")
                                                  : command + "\r\n" + FOptions.Prompt;
                    ssh_channel_write(channel, answer.constData(),
                                      static_cast<uint32_t>(answer.size()));
                    exit = exit || command == "exit";
                }
                // The session ends only after every complete line of this read has been answered.
                if (exit)
                    break;
            }
            // EOF and close let the client see the session end.
            ssh_channel_send_eof(channel);
            ssh_channel_close(channel);
        }
    }
    if (channel)
        ssh_channel_free(channel);
    ssh_disconnect(session);
    ssh_free(session);
    ssh_bind_free(bind);
    // Set only after every libssh object is freed; SessionEnded reads it.
    FEnded = true;
}
