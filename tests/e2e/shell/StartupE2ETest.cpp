// The built program started in a fresh working folder: the folders and the
// log it makes there, and the log's opening and closing lines.
#include "LogEntries.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kLog = QStringLiteral("Log/Telnet.log");

// The program in the current (temporary) folder, as a person starts it
// without a display server.
class TVolmarkProcess {
public:
    // `display` sets variables over the environment of a start without a
    // display server (an empty value removes the variable).
    explicit TVolmarkProcess(const QStringList& arguments, bool withPlatform = true,
                             const std::map<QString, QString>& display = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (withPlatform)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const auto& [name, value] : display) {
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        FProcess.setProcessEnvironment(env);
        FProcess.setWorkingDirectory(QDir::currentPath());
        FProcess.start(QStringLiteral(VOLMARK_BINARY), arguments);
    }
    ~TVolmarkProcess()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }

    QProcess& Process() { return FProcess; }

    // Waits (up to a generous cap) until the log holds `text`.
    bool WaitForLog(const QByteArray& text)
    {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (QFileInfo::exists(kLog) && ReadFileBytes(kLog).contains(text))
                return true;
            if (FProcess.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
        }
        return false;
    }

    bool Finish() { return FProcess.waitForFinished(30000); }

private:
    QProcess FProcess;
};

TEST(Startup, InteractiveRunClosedBySigtermLogsInOrder)
{
    TTempWorkDir dir;
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("Log")));
    QByteArray old;
    for (int i = 1; i <= 5000; ++i)
        old += "old line " + QByteArray::number(i) + "\n";
    WriteFileBytes(kLog, old);

    // Two arguments: the window opens and the arguments are ignored.
    TVolmarkProcess volmark({QStringLiteral("one"), QStringLiteral("two")});
    ASSERT_TRUE(volmark.Process().waitForStarted(30000));
    ASSERT_TRUE(volmark.WaitForLog("  Started\r\n"))
        << volmark.Process().readAllStandardError().constData();

    // Before anything new was written the log kept its last 1000 lines.
    QByteArray kept;
    for (int i = 4001; i <= 5000; ++i)
        kept += "old line " + QByteArray::number(i) + "\r\n";
    EXPECT_TRUE(ReadFileBytes(kLog).startsWith(kept + QByteArray(51, '*') + "\r\n< App > "));

    volmark.Process().terminate(); // SIGTERM: closed as by the window's close box
    ASSERT_TRUE(volmark.Finish());
    EXPECT_EQ(volmark.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(volmark.Process().exitCode(), 0);

    for (const char* folder : {"Script", "Log", "State"})
        EXPECT_TRUE(QFileInfo(dir.FilePath(QString::fromLatin1(folder))).isDir()) << folder;
    const QByteArray log = ReadFileBytes(kLog);
    ASSERT_TRUE(log.startsWith(kept));
    EXPECT_EQ(LogEntries(log.mid(kept.size())), (QStringList{"***", "App/Started", "APP/Terminated",
                                                             "***", "DisConnect/DisConnected"}));
}

TEST(Startup, OneArgumentNeedsNoDisplayAndEnds)
{
    TTempWorkDir dir;
    TVolmarkProcess volmark({QStringLiteral("nightly")}, /*withPlatform=*/false);
    ASSERT_TRUE(volmark.Finish()) << "the unattended way must end by itself";
    EXPECT_EQ(volmark.Process().exitStatus(), QProcess::NormalExit);
    // There is no script "nightly" in the fresh folder: the run fails.
    EXPECT_EQ(volmark.Process().exitCode(), 255)
        << volmark.Process().readAllStandardError().constData();
    for (const char* folder : {"Script", "Log", "State"})
        EXPECT_TRUE(QFileInfo(QString::fromLatin1(folder)).isDir()) << folder;
    EXPECT_EQ(LogEntries(ReadFileBytes(kLog)),
              (QStringList{"***", "App/Started", "APP/TfrmVolmark.Create",
                           "RUN/ScriptFileName \"nightly.xml\"",
                           "ERROR/Скрипт \"nightly\" не существует!", "DisConnect/DisConnected",
                           "APP/frmVolmark.Free", "APP/Terminated", "***"}));
}

TEST(Startup, WindowWithoutUsableDisplaySaysSoAndLeavesNothing)
{
    // A display that is gone: a socket file its compositor left behind, and an
    // X display number nobody serves (as after ssh -X, or in tmux once X is
    // gone). The program must say so itself, not end in the toolkit's abort.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // A socket bound and closed again: its file stays, nobody listens on it.
    const QString staleWaylandFile = runtime.filePath(QStringLiteral("wayland-gone"));
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(staleWaylandFile);
        ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        ::close(fd);
        ASSERT_EQ(bound, 0);
    }
    int staleX = 1000;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(staleX)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(staleX)))
        ++staleX;
    const QString staleDisplay = QStringLiteral(":%1").arg(staleX);

    struct {
        const char* Label;
        QStringList Arguments;
        std::map<QString, QString> Display;
        QString Problem;
    } const cases[] = {
        {"nothing set", {}, {}, QStringLiteral("DISPLAY and WAYLAND_DISPLAY are not set")},
        {"nothing set, two arguments",
         {QStringLiteral("one"), QStringLiteral("two")},
         {},
         QStringLiteral("DISPLAY and WAYLAND_DISPLAY are not set")},
        {"stale X display",
         {},
         {{QStringLiteral("DISPLAY"), staleDisplay}},
         QStringLiteral("the X display \"%1\" cannot be opened").arg(staleDisplay)},
        {"stale Wayland display and stale X display, X asked for by name",
         {},
         {{QStringLiteral("DISPLAY"), staleDisplay},
          {QStringLiteral("WAYLAND_DISPLAY"), staleWaylandFile},
          {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland;xcb")}},
         QStringLiteral("the X display \"%1\" and the Wayland display \"%2\" cannot be opened")
             .arg(staleDisplay, staleWaylandFile)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        TTempWorkDir dir;
        TVolmarkProcess volmark(c.Arguments, /*withPlatform=*/false, c.Display);
        ASSERT_TRUE(volmark.Finish());
        EXPECT_EQ(volmark.Process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(volmark.Process().exitCode(), 255);
        const QString error = QString::fromLocal8Bit(volmark.Process().readAllStandardError());
        EXPECT_TRUE(error.endsWith(QLatin1Char('\n'))) << error.toStdString();
        EXPECT_EQ(error.count(QLatin1Char('\n')), 1) << error.toStdString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("volmark: no display to open the window on (") +
                                     c.Problem))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("\"volmark NAME\""))) << error.toStdString();
        EXPECT_TRUE(volmark.Process().readAllStandardOutput().isEmpty());
        EXPECT_EQ(
            QDir(dir.Path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList());
    }
}

TEST(Startup, LogThatCannotBeCreatedEndsTheProgramAtOnce)
{
    TTempWorkDir dir;
    WriteFileBytes(QStringLiteral("Log"), "a file where the folder belongs");
    TVolmarkProcess volmark({});
    ASSERT_TRUE(volmark.Finish());
    EXPECT_EQ(volmark.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(volmark.Process().exitCode(), 255);
    EXPECT_TRUE(QString::fromLocal8Bit(volmark.Process().readAllStandardError())
                    .contains(QStringLiteral("Не фозможно создать Log File")));
    EXPECT_EQ(ReadFileBytes(QStringLiteral("Log")), QByteArray("a file where the folder belongs"));
}

} // namespace
