// Whether the window may open: the platform the toolkit will use, and whether
// the display server that platform needs answers.
#include "startup/TDisplayCheck.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The variables that the display check or these tests touch. The fixture saves and clears all of
// them, so each test starts with none set, whatever the machine's session has.
const char* const kVariables[] = {"DISPLAY",         "WAYLAND_DISPLAY",  "QT_QPA_PLATFORM",
                                  "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "XAUTHORITY",
                                  "WAYLAND_SOCKET"};

// Sets (or, for nullptr, unsets) an environment variable.
void SetVariable(const char* name, const char* value)
{
    if (value)
        qputenv(name, value);
    else
        qunsetenv(name);
}

// Clears the display variables for one test and puts them back after it.
class DisplayCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kVariables) {
            // WasSet is kept apart from Value, so TearDown unsets a variable that was unset
            // instead of setting it empty.
            FSaved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qunsetenv(name);
        }
    }
    void TearDown() override
    {
        for (const TSaved& s : FSaved)
            SetVariable(s.Name, s.WasSet ? s.Value.constData() : nullptr);
    }

private:
    struct TSaved {
        const char* Name;
        bool WasSet;
        QByteArray Value;
    };
    std::vector<TSaved> FSaved;
};

// A Unix stream socket bound at `path`; listening (a live compositor) or
// closed again at once (the file a compositor that died leaves behind).
class TUnixSocket {
public:
    // Binds with the whole sockaddr_un; the zeroed remainder ends the path.
    TUnixSocket(const QString& path, bool listening)
    {
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
        // True only when the socket is made and bound, and, for a listening socket, listen
        // succeeds too.
        FBound = FFd >= 0 &&
                 ::bind(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                 (!listening || ::listen(FFd, 4) == 0);
        // Closing the bound, non-listening socket leaves its file behind, and connecting to that
        // file is refused.
        if (!listening)
            Close();
    }
    ~TUnixSocket() { Close(); }
    TUnixSocket(const TUnixSocket&) = delete;
    TUnixSocket& operator=(const TUnixSocket&) = delete;

    bool Bound() const { return FBound; }

private:
    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }
    int FFd = -1;
    bool FBound = false;
};

// A display number that no X server on this machine uses (no socket file and
// no lock file), away from the numbers desktops and xvfb-run take.
int UnusedXDisplayNumber()
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // bounded(5000) gives 0 to 4999, so the numbers tried run from 1000 to 5999.
        const int number = 1000 + static_cast<int>(QRandomGenerator::global()->bounded(5000));
        // A number counts as free only when neither the X socket file nor the lock file exists.
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return number;
    }
    // -1 after 1000 taken numbers.
    return -1;
}

// Xvfb on a display of its own that lets in only clients holding the cookie in
// CookieFile() (as a desktop session's X server does). It keeps running when
// its last client leaves (-noreset), as a desktop's server does while its
// window manager is connected.
class TXvfb {
public:
    TXvfb()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString xauth = QStandardPaths::findExecutable(QStringLiteral("xauth"));
        if (xvfb.isEmpty() || xauth.isEmpty() || !FDir.isValid())
            return;
        // Up to five numbers are tried. Another server can take a number between the check and
        // Xvfb's start, and Xvfb then reports nothing.
        for (int attempt = 0; attempt < 5 && FDisplay.isEmpty(); ++attempt) {
            const int number = UnusedXDisplayNumber();
            const QString display = QStringLiteral(":%1").arg(number);
            // Removing the file first leaves the cookie file holding only this attempt's entry.
            QFile::remove(CookieFile());
            // Two random 64-bit values in hex, each padded to 16 digits: a 32-digit cookie.
            const QString cookie = QString::number(QRandomGenerator::global()->generate64(), 16)
                                       .rightJustified(16, u'0') +
                                   QString::number(QRandomGenerator::global()->generate64(), 16)
                                       .rightJustified(16, u'0');
            QProcess cookieTool;
            cookieTool.start(xauth, {QStringLiteral("-q"), QStringLiteral("-f"), CookieFile(),
                                     QStringLiteral("add"), display,
                                     QStringLiteral("MIT-MAGIC-COOKIE-1"), cookie});
            // xauth failing, or taking over 30 s, ends the constructor with Display empty.
            if (!cookieTool.waitForFinished(30000) || cookieTool.exitCode() != 0)
                return;
            // -auth admits only clients holding the cookie, and -nolisten tcp keeps the server on
            // its Unix socket. -displayfd 1 makes Xvfb write its display number to standard output
            // once it is ready.
            FServer.start(xvfb, {display, QStringLiteral("-auth"), CookieFile(),
                                 QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                 QStringLiteral("-noreset"), QStringLiteral("-displayfd"),
                                 QStringLiteral("1")});
            // Xvfb writes its display number once it accepts clients.
            while (FServer.waitForReadyRead(30000)) {
                // The number written must be the one asked for; for example, display ":1234"
                // expects "1234" once trimmed.
                if (FServer.readAllStandardOutput().trimmed() == QByteArray::number(number)) {
                    FDisplay = display.toLocal8Bit();
                    break;
                }
            }
            // Without the number, the process is stopped before the next attempt.
            if (FDisplay.isEmpty())
                Stop();
        }
    }
    ~TXvfb() { Stop(); }
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;

    // Empty when Xvfb (or xauth) is not installed or did not start.
    QByteArray Display() const { return FDisplay; }
    QString CookieFile() const { return FDir.filePath(QStringLiteral("cookie")); }

private:
    // Asks the process to end, and kills it if it has not ended after 10 s.
    void Stop()
    {
        if (FServer.state() != QProcess::NotRunning) {
            FServer.terminate();
            if (!FServer.waitForFinished(10000)) {
                FServer.kill();
                FServer.waitForFinished(10000);
            }
        }
    }
    QTemporaryDir FDir;
    QProcess FServer;
    QByteArray FDisplay;
};

// In each display field, nullptr unsets the variable and "" sets it empty.
struct TCase {
    const char* Label;
    const char* Display;
    const char* Wayland;
    const char* Platform;
    const char* SessionType;
    // Empty: a display is usable; otherwise the reason the message gives.
    QString Problem;
};

// Sets the four variables for each case and leaves XDG_RUNTIME_DIR and XAUTHORITY as the test set
// them. DisplayAvailable and RequireDisplay must both be true exactly when DisplayProblem is
// empty.
void ExpectCases(const std::vector<TCase>& cases)
{
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        SetVariable("DISPLAY", c.Display);
        SetVariable("WAYLAND_DISPLAY", c.Wayland);
        SetVariable("QT_QPA_PLATFORM", c.Platform);
        SetVariable("XDG_SESSION_TYPE", c.SessionType);
        EXPECT_EQ(DisplayProblem(), c.Problem);
        const bool usable = c.Problem.isEmpty();
        EXPECT_EQ(DisplayAvailable(), usable);
        EXPECT_EQ(RequireDisplay(), usable);
    }
}

} // namespace

TEST_F(DisplayCheck, PlatformsFollowQtQpaPlatformOrTheToolkitsDefault)
{
    // With QT_QPA_PLATFORM unset by the fixture, the toolkit's default order is wayland, then xcb.
    EXPECT_EQ(WindowPlatforms(), (QStringList{"wayland", "xcb"}));
    qputenv("QT_QPA_PLATFORM", "");
    EXPECT_EQ(WindowPlatforms(), (QStringList{"wayland", "xcb"}));
    // The list is split at ';', empty entries are dropped, and so is everything after ':'; names
    // are lowercased. So "XCB:foo=1;;Offscreen" gives xcb, offscreen.
    qputenv("QT_QPA_PLATFORM", "XCB:foo=1;;Offscreen");
    EXPECT_EQ(WindowPlatforms(), (QStringList{"xcb", "offscreen"}));
}

TEST_F(DisplayCheck, AsksTheWaylandCompositorAndTheXServerTheVariablesName)
{
    QTemporaryDir runtimeDir;
    ASSERT_TRUE(runtimeDir.isValid());
    // A relative WAYLAND_DISPLAY such as "wayland-live" names a socket in this folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    TUnixSocket live(runtimeDir.filePath(QStringLiteral("wayland-live")), /*listening=*/true);
    TUnixSocket stale(runtimeDir.filePath(QStringLiteral("wayland-stale")), /*listening=*/false);
    ASSERT_TRUE(live.Bound() && stale.Bound());
    const QByteArray liveAbsolute = QFile::encodeName(runtimeDir.filePath("wayland-live"));
    // A number no X server uses, for example ":2345", stands for an X server that is gone.
    const QByteArray staleX = ":" + QByteArray::number(UnusedXDisplayNumber());
    const QString staleXName = QString::fromLatin1(staleX);

    // The message names only displays the chosen platforms need. With "xcb" alone and a live
    // compositor, the message is still "DISPLAY is not set". A newline in a name is shown as "?",
    // which keeps the message on one line.
    ExpectCases({
        {"ssh without forwarding, cron, a container", nullptr, nullptr, nullptr, nullptr,
         "DISPLAY and WAYLAND_DISPLAY are not set"},
        {"set but empty is unset", "", "", "", nullptr, "DISPLAY and WAYLAND_DISPLAY are not set"},
        {"X gone (tmux, ssh -X closed)", staleX.constData(), nullptr, nullptr, nullptr,
         QStringLiteral("the X display \"%1\" cannot be opened, WAYLAND_DISPLAY is not set")
             .arg(staleXName)},
        {"X display that cannot be parsed", "no-colon", nullptr, nullptr, nullptr,
         "the X display \"no-colon\" cannot be opened, WAYLAND_DISPLAY is not set"},
        {"control characters stay on the line", "a\nb", nullptr, "xcb", nullptr,
         "the X display \"a?b\" cannot be opened"},
        {"live compositor", nullptr, "wayland-live", nullptr, nullptr, ""},
        {"live compositor by absolute path", nullptr, liveAbsolute.constData(), nullptr, nullptr,
         ""},
        {"live compositor, X gone", staleX.constData(), "wayland-live", nullptr, "wayland", ""},
        {"compositor gone, its socket left", nullptr, "wayland-stale", nullptr, nullptr,
         "the Wayland display \"wayland-stale\" cannot be opened, DISPLAY is not set"},
        {"no compositor at that name", nullptr, "wayland-none", nullptr, nullptr,
         "the Wayland display \"wayland-none\" cannot be opened, DISPLAY is not set"},
        {"both gone", staleX.constData(), "wayland-stale", nullptr, nullptr,
         QStringLiteral("the X display \"%1\" and the Wayland display \"wayland-stale\" "
                        "cannot be opened")
             .arg(staleXName)},
        {"platform chosen on purpose needs no display", nullptr, nullptr, "offscreen", nullptr, ""},
        {"minimal too", staleX.constData(), nullptr, "minimal", nullptr, ""},
        {"the toolkit falls back along the list", staleX.constData(), nullptr, "xcb;offscreen",
         nullptr, ""},
        {"only X asked for", nullptr, "wayland-live", "xcb", nullptr, "DISPLAY is not set"},
        {"only Wayland asked for", nullptr, "wayland-stale", "wayland-egl", nullptr,
         "the Wayland display \"wayland-stale\" cannot be opened"},
        {"a list of nothing", nullptr, nullptr, ";", nullptr, "QT_QPA_PLATFORM names no platform"},
    });

    // A relative name means nothing without XDG_RUNTIME_DIR.
    qunsetenv("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR a relative name cannot be found, while the absolute path still
    // reaches the live socket.
    EXPECT_FALSE(WaylandDisplayAnswers("wayland-live"));
    EXPECT_TRUE(WaylandDisplayAnswers(liveAbsolute));
}

TEST_F(DisplayCheck, XServerMustLetTheSessionIn)
{
    TXvfb xvfb;
    if (xvfb.Display().isEmpty())
        GTEST_SKIP() << "Xvfb and xauth are needed (tools/setup.sh installs them)";
    const QByteArray display = xvfb.Display();

    // With XAUTHORITY pointing at the cookie file, this process holds the cookie the server asks
    // for.
    qputenv("XAUTHORITY", QFile::encodeName(xvfb.CookieFile()));
    EXPECT_TRUE(XDisplayAnswers(display));
    ExpectCases({{"the session's X server", display.constData(), nullptr, nullptr, nullptr, ""},
                 {"X with a stale Wayland variable", display.constData(), "wayland-none", nullptr,
                  nullptr, ""}});

    // As under sudo: the server is there, the cookie is not.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString noCookie = home.filePath(QStringLiteral("Xauthority"));
    // An empty authority file: the server is reachable but refuses this client.
    QFile(noCookie).open(QIODevice::WriteOnly);
    qputenv("XAUTHORITY", QFile::encodeName(noCookie));
    EXPECT_FALSE(XDisplayAnswers(display));
    qputenv("DISPLAY", display);
    qunsetenv("WAYLAND_DISPLAY");
    // DisplayProblem reports a refused X server the same way as one that is gone.
    EXPECT_EQ(DisplayProblem(),
              QStringLiteral("the X display \"%1\" cannot be opened, WAYLAND_DISPLAY is not set")
                  .arg(QString::fromLatin1(display)));
}

TEST(NoDisplayMessage, IsOneLineThatNamesTheProblemAndShowsTheUnattendedWay)
{
    // The reason goes in parentheses inside a fixed one-line message that also names the
    // windowless way to run.
    const QString message =
        NoDisplayMessage(QStringLiteral("DISPLAY and WAYLAND_DISPLAY are not set"));
    EXPECT_EQ(message,
              QStringLiteral("volmark: no display to open the window on (DISPLAY and "
                             "WAYLAND_DISPLAY are not set); to run a stored script without a "
                             "window, start \"volmark NAME\" in its working folder"));
}
