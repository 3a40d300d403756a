#pragma once
// A real Telnet server for tests: GNU inetutils telnetd started by
// inetutils-inetd on a free loopback port through tools/telnetd/telnetd-ctl,
// running the simulated device tools/telnetd/device-shell (or another program)
// in place of login. Stopped again, with every session it started, when the
// object goes away.
//
// The device greets with "login:", then prompts "Router#"; see device-shell
// for its commands.

#include <QString>
#include <QTemporaryDir>

class TTelnetdServer {
public:
    // Starts the server; raises std::runtime_error with the tool's output when
    // it cannot. `program` empty means the simulated device.
    explicit TTelnetdServer(const QString& program = QString());
    ~TTelnetdServer();
    TTelnetdServer(const TTelnetdServer&) = delete;
    TTelnetdServer& operator=(const TTelnetdServer&) = delete;

    quint16 Port() const { return FPort; }
    static QString Host() { return QStringLiteral("127.0.0.1"); }

    // The control script and the simulated device, in the source tree.
    static QString ControlScript();
    static QString DeviceShell();

private:
    QTemporaryDir FState;
    quint16 FPort = 0;
};
