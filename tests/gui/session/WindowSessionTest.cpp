// The main window's Telnet session, driven as a person would: actions, keys in
// the command line, the script pane, against a server the test controls.

#include "OutputCases.h"
#include "QStringPrinter.h"
#include "TAppErrors.h"
#include "TEventWait.h"
#include "TFakeTelnetServer.h"
#include "TLegacyPane.h"
#include "TOutputView.h"
#include "TestSupport.h"
#include "TfrmVolmark.h"
#include "WindowSessionFixture.h"
#include "gui/MainWindowUi.h"
#include "log/TLogFile.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

class WindowSession : public TWindowSessionFixture {
protected:
    // The Connect action; returns once the connection is made.
    void Connect()
    {
        Ui(*Window).acConnect->trigger();
        ASSERT_TRUE(Server.WaitForClient());
        ASSERT_TRUE(WaitUntil([this] { return Window->Engine().Connected(); }));
    }

    void Type(const QString& text)
    {
        QTest::keyClicks(Ui(*Window).edtSendCommand, text);
        QTest::keyClick(Ui(*Window).edtSendCommand, Qt::Key_Return);
    }

    QByteArray Wire(qsizetype count)
    {
        Server.WaitForReceived(count);
        return Server.Received();
    }

    QStringList PaneLines() const
    {
        return Window->Engine().Output().Text().split(QLatin1Char('\n'));
    }

    // The log, once an unfinished output line that it holds back is written.
    static QByteArray Log()
    {
        LogFile().Flush();
        return ReadFileBytes(QStringLiteral("Log/Telnet.log"));
    }
};

TEST_F(WindowSession, ConnectAndDisconnectThroughTheActions)
{
    EXPECT_EQ(Ui(*Window).StatusPanel(0)->text(), QStringLiteral("DisConnected"));
    EXPECT_FALSE(Ui(*Window).acDisconnect->isEnabled());
    EXPECT_FALSE(Ui(*Window).acSendCommand->isEnabled());

    Connect();
    EXPECT_EQ(Ui(*Window).StatusPanel(0)->text(), QStringLiteral("Connected"));
    EXPECT_FALSE(Ui(*Window).acConnect->isEnabled());
    EXPECT_TRUE(Ui(*Window).acDisconnect->isEnabled());
    EXPECT_TRUE(Ui(*Window).acSendCommand->isEnabled());

    Ui(*Window).acDisconnect->trigger();
    EXPECT_EQ(Ui(*Window).StatusPanel(0)->text(), QStringLiteral("DisConnected"));
    EXPECT_TRUE(Ui(*Window).acConnect->isEnabled());
    EXPECT_FALSE(Ui(*Window).acDisconnect->isEnabled());
    EXPECT_FALSE(Ui(*Window).acSendCommand->isEnabled());
    EXPECT_TRUE(Server.WaitForClientClosed());
    EXPECT_TRUE(Log().contains("DisConnected"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(WindowSession, RefusedConnectGoesToTheErrorHandler)
{
    Server.StopListening();
    Ui(*Window).acConnect->trigger();
    ASSERT_TRUE(WaitUntil([this] { return !Errors.isEmpty(); })) << "the connect ends on its own";
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors.first().contains(QStringLiteral("refused"), Qt::CaseInsensitive));
    EXPECT_EQ(Ui(*Window).StatusPanel(0)->text(), QStringLiteral("DisConnected"));
}

TEST_F(WindowSession, ChunksAreSplitIntoPaneLines)
{
    Connect();
    ASSERT_TRUE(Chunk("abc\r"));
    ASSERT_TRUE(Chunk("\ndef\r\n"));
    ASSERT_TRUE(Chunk("x\ny"));
    ASSERT_TRUE(Chunk("caf\xc3"));
    ASSERT_TRUE(Chunk("\xa9"));
    // A lone LF stays in its output line (log, echo buffer) but breaks the
    // line on the screen as a line end does; an LF right after a line end
    // (here in the next read) adds no second one.
    EXPECT_EQ(PaneLines(), QStringList({"abc", "def", "x", "y" + QString::fromUtf8("café")}));
    // Panel 1 follows within a frame.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Ui(*Window).StatusPanel(1)->text() == QString::fromUtf8("\xc3\xa9"); }, 5000));
    EXPECT_TRUE(Log().endsWith("abc\r\n\ndef\r\nx\nycaf\xc3\xa9"));

    // Connecting again (the action is greyed while connected; enabled here
    // by hand) closes the old connection and clears the pane.
    Ui(*Window).acConnect->setEnabled(true);
    Ui(*Window).acConnect->trigger();
    ASSERT_TRUE(Server.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return Window->Engine().Connected(); }));
    EXPECT_EQ(Window->Engine().Output().Text(), QString());
    EXPECT_EQ(Server.Connections(), 2);
}

// A server that never ends its line: the pane breaks the line on the screen
// every 8192 characters (never inside a character) and loses nothing.
TEST_F(WindowSession, EndlessLineIsShownInBoundedPieces)
{
    Connect();
    const QByteArray smiley("\xf0\x9f\x98\x80");
    ASSERT_TRUE(Chunk(QByteArray(8191, 'a') + smiley.left(2)));
    ASSERT_TRUE(Chunk(smiley.mid(2) + QByteArray(20000, 'b')));
    const QStringList lines = PaneLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QString(8191, QLatin1Char('a')));
    EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8(smiley)));
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 8192);
    EXPECT_EQ(lines.join(QString()), QString(8191, QLatin1Char('a')) + QString::fromUtf8(smiley) +
                                         QString(20000, QLatin1Char('b')));
}

TEST_F(WindowSession, TypedCommandGoesOutWithItsEscapes)
{
    Connect();
    Ui(*Window).edtSendCommand->setFocus();
    Type(QStringLiteral("show \\x41\\t"));
    EXPECT_EQ(Wire(10), QByteArray("show A\t\r\n\n"));
    EXPECT_TRUE(Ui(*Window).edtSendCommand->text().isEmpty());
    EXPECT_TRUE(Ui(*Window).edtSendCommand->hasFocus());
    EXPECT_TRUE(Log().contains("  show \\x41\\t\r\n"));

    // After the server's first Telnet command a CR goes out alone.
    ASSERT_TRUE(Chunk(QByteArray("\xff\xfb\x01", 3)));          // WILL ECHO
    EXPECT_EQ(Wire(13).mid(10), QByteArray("\xff\xfd\x01", 3)); // DO ECHO
    Server.ClearReceived();
    Type(QStringLiteral("next"));
    EXPECT_EQ(Wire(6), QByteArray("next\r\n"));
}

TEST_F(WindowSession, UndecodableCommandIsReportedAndKept)
{
    Connect();
    Type(QStringLiteral("bad \\400"));
    EXPECT_EQ(Errors, QStringList{QStringLiteral("Numeric constant too large.")});
    EXPECT_EQ(Ui(*Window).edtSendCommand->text(), QStringLiteral("bad \\400"));
    EXPECT_TRUE(Server.Received().isEmpty());
}

// The script's first command goes out at the connect and cannot be decoded:
// the connection is dropped at once, and the window says so and lets the
// user connect again.
TEST_F(WindowSession, DroppedConnectionShowsTheDisconnectedState)
{
    Ui(*Window).mmCommand->setPlainText(QStringLiteral("<?>show \\400\n"));
    Ui(*Window).mmCommand->setFocus();
    QTest::keyClick(Ui(*Window).mmCommand, Qt::Key_Return, Qt::ControlModifier); // Run
    ASSERT_TRUE(Server.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return !Errors.isEmpty(); }));
    EXPECT_EQ(Errors, QStringList{QStringLiteral("Numeric constant too large.")});
    EXPECT_TRUE(Server.WaitForClientClosed());
    EXPECT_FALSE(Window->Engine().Connected());
    EXPECT_EQ(Ui(*Window).StatusPanel(0)->text(), QStringLiteral("DisConnected"));
    EXPECT_TRUE(Ui(*Window).acConnect->isEnabled());
    EXPECT_TRUE(Ui(*Window).btnConnect->isEnabled());
    EXPECT_FALSE(Ui(*Window).acDisconnect->isEnabled());
    EXPECT_FALSE(Ui(*Window).acSendCommand->isEnabled());
    EXPECT_TRUE(Server.Received().isEmpty());

    // Connect works again, as after any disconnect (the connect runs the
    // pane's first line once more, so that line goes first).
    Errors.clear();
    Ui(*Window).mmCommand->setPlainText(QString());
    Ui(*Window).btnConnect->click();
    ASSERT_TRUE(Server.WaitForClient());
    EXPECT_EQ(Ui(*Window).StatusPanel(0)->text(), QStringLiteral("Connected"));
    EXPECT_TRUE(Ui(*Window).acDisconnect->isEnabled());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(WindowSession, EscapeAndEnterOnlyWhileConnected)
{
    Type(QStringLiteral("offline"));
    EXPECT_EQ(Ui(*Window).edtSendCommand->text(), QStringLiteral("offline"));
    EXPECT_FALSE(Log().contains("SendCommand"));

    Connect();
    QTest::keyClick(Ui(*Window).edtSendCommand, Qt::Key_Escape);
    EXPECT_EQ(Wire(1), QByteArray("\x1b"));
    EXPECT_EQ(Ui(*Window).edtSendCommand->text(), QStringLiteral("offline"));
}

TEST_F(WindowSession, HistoryKeys)
{
    Connect();
    Type(QStringLiteral("a"));
    Type(QStringLiteral("b"));
    QLineEdit* field = Ui(*Window).edtSendCommand;
    const QList<QPair<Qt::Key, const char*>> steps = {
        {Qt::Key_Up, "a"}, {Qt::Key_Up, "a"}, {Qt::Key_Down, "b"}, {Qt::Key_Down, "b"}};
    for (const auto& [key, shown] : steps) {
        QTest::keyClick(field, key);
        EXPECT_EQ(field->text(), QString::fromLatin1(shown));
    }
    EXPECT_EQ(Window->Engine().History(), QStringList({"a", "b"}));
}

TEST_F(WindowSession, RunOfASmallScript)
{
    Ui(*Window).mmCommand->setPlainText(QStringLiteral("login:<?>admin\n#<?>show version\n"));
    Ui(*Window).acRun->trigger();
    ASSERT_TRUE(Server.WaitForClient());
    ASSERT_TRUE(Chunk("User Access Verification\r\n\r\nlogin: "));
    EXPECT_EQ(Wire(8), QByteArray("admin\r\n\n"));
    ASSERT_TRUE(Chunk("admin\r\nRouter#"));
    EXPECT_EQ(Wire(22), QByteArray("admin\r\n\nshow version\r\n\n"));
    EXPECT_EQ(Window->Engine().CommandIndex(), 2);
    EXPECT_TRUE(Log().contains("<Run>") || Log().contains("< Run >"));
    EXPECT_EQ(PaneLines().last(), QStringLiteral("Router#"));

    // Editing the pane during the run takes effect at the next step.
    Ui(*Window).mmCommand->setPlainText(
        QStringLiteral("login:<?>admin\n#<?>show version\n#<?>exit"));
    ASSERT_TRUE(Chunk("\r\nVersion 1.0\r\nRouter#"));
    EXPECT_EQ(Wire(28), QByteArray("admin\r\n\nshow version\r\n\nexit\r\n\n"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(WindowSession, ErrorWhileHandlingOutputReachesTheErrorHandler)
{
    Ui(*Window).mmCommand->setPlainText(QStringLiteral("#<?>\\777"));
    Ui(*Window).acRun->trigger();
    ASSERT_TRUE(Server.WaitForClient());
    ASSERT_TRUE(Chunk("Router#"));
    EXPECT_EQ(Errors, QStringList{QStringLiteral("Numeric constant too large.")});
    EXPECT_TRUE(Window->Engine().Connected());
}

TEST_F(WindowSession, SigUsr1Disconnects)
{
    Connect();
    ::raise(SIGUSR1);
    ASSERT_TRUE(WaitUntil([this] { return !Window->Engine().Connected(); }));
    EXPECT_EQ(Ui(*Window).StatusPanel(0)->text(), QStringLiteral("DisConnected"));
    EXPECT_TRUE(Server.WaitForClientClosed());

    // With nothing connected it still disconnects, so the log gets the entry.
    const qsizetype entries = Log().count("DisConnected");
    ::raise(SIGUSR1);
    ASSERT_TRUE(WaitUntil([&] { return Log().count("DisConnected") == entries + 1; }));
}

TEST_F(WindowSession, DestroyingTheWindowDisconnects)
{
    Connect();
    Window.reset();
    frmVolmark = nullptr;
    EXPECT_TRUE(Log().endsWith("  DisConnected\r\n"));
    EXPECT_TRUE(Server.WaitForClientClosed());
    ::raise(SIGUSR1); // with no window the signal is ignored
    WaitUntil([] { return false; }, 50);
}

TEST_F(WindowSession, UnattendedQuitRequestIsSignalled)
{
    int quits = 0;
    QObject receiver; // ends the connection with the test's locals
    QObject::connect(Window.get(), &TfrmVolmark::QuitRequested, &receiver, [&] { ++quits; });
    Window->Engine().SetBatchMode(true);
    Ui(*Window).mmCommand->setPlainText(QStringLiteral("#<?>&&&"));
    Ui(*Window).acRun->trigger();
    ASSERT_TRUE(Server.WaitForClient());
    ASSERT_TRUE(Chunk("Router#"));
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(Log().contains("DoCommand_WM_QUIT1"));
}

// The runner sees the pane's lines as the pane holds them: a final line end
// starts no further line, so after the last command the short time-out of an
// unattended run applies.
TEST_F(WindowSession, FinalLineEndStartsNoScriptLine)
{
    Window->Engine().SetBatchMode(true);
    Ui(*Window).mmCommand->setPlainText(QStringLiteral("<?>hello\n"));
    Ui(*Window).acRun->trigger();
    ASSERT_TRUE(Server.WaitForClient());
    EXPECT_EQ(Wire(8), QByteArray("hello\r\n\n"));
    ASSERT_TRUE(Chunk("hello\r\n"));
    EXPECT_EQ(Window->Engine().TimeoutInterval(), 2500);
    EXPECT_TRUE(Window->Engine().TimeoutActive());
    Window->Engine().SetBatchMode(false); // no quit pause when the window goes
}

// The output pane for recorded chunk sequences: the text it shows and copies
// is the text the pane always showed (built piece by piece, TLegacyPane),
// except where a line's CR and LF came in two reads or a device ends its
// lines LF CR: there it shows one line end, not two.
class WindowOutputPane : public WindowSession, public ::testing::WithParamInterface<TPaneCase> {};

TEST_P(WindowOutputPane, ShowsWhatThePaneShowed)
{
    const TPaneCase& c = GetParam();
    Connect();
    TLegacyPane legacy;
    for (const QByteArray& chunk : c.Chunks) {
        legacy.Chunk(chunk);
        if (chunk.isEmpty())
            continue; // nothing goes over the wire
        QByteArray wire = chunk;
        wire.replace("\xff", "\xff\xff"); // a data byte 255 goes as IAC IAC
        ASSERT_TRUE(Chunk(wire));
    }
    const QString text = Window->Engine().Output().Text();
    EXPECT_EQ(text, c.Lines.join(QLatin1Char('\n')));
    if (!c.Mended) {
        EXPECT_EQ(text, legacy.Text());
    }
    // The pane shows the store's lines; copied, a line the store cut for its
    // length is the one line received.
    QString received;
    for (qsizetype i = 0; i < c.Lines.size(); ++i)
        received += (i > 0 && !Window->Engine().Output().Continued(i - 1) ? "\n" : "") + c.Lines[i];
    Ui(*Window).mmLog->Refresh();
    Ui(*Window).mmLog->SelectAll();
    EXPECT_TRUE(Ui(*Window).mmLog->SelectedText() == received);
}

INSTANTIATE_TEST_SUITE_P(Chunks, WindowOutputPane, ::testing::ValuesIn(kPaneCases),
                         [](const auto& p) { return std::string(p.param.Name); });

// A switch of the character set shows everything already received in the
// new set at once: every line on screen and status panel 1. A single-byte set
// keeps no bytes back for the next piece, as UTF-8 does with an unfinished
// character.
TEST_F(WindowSession, CharsetSwitchRedrawsThePaneAndThePanel)
{
    QStringEncoder koi8("KOI8-R");
    const auto inKoi8 = [&](const QString& text) { return QByteArray(koi8.encode(text)); };
    Connect();
    ASSERT_TRUE(Chunk(inKoi8(QStringLiteral("Версия 1\r\nМаршрутизатор#\r\nИмя:"))));
    TOutputView* pane = Ui(*Window).mmLog;
    pane->Refresh();
    pane->viewport()->repaint();
    const QString asUtf8 = QString::fromUtf8(inKoi8(QStringLiteral("Версия 1")));
    ASSERT_EQ(pane->DrawnText(0), asUtf8) << "drawn in UTF-8 first";

    Ui(*Window).acCharsets[2]->trigger(); // KOI8-R
    const QStringList lines = {QStringLiteral("Версия 1"), QStringLiteral("Маршрутизатор#"),
                               QStringLiteral("Имя:")};
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < lines.size(); ++i)
                if (pane->DrawnText(i) != lines[i])
                    return false;
            return true;
        },
        5000))
        << "every line on screen drawn again";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Ui(*Window).StatusPanel(1)->text() == QStringLiteral("Имя:"); }, 5000))
        << Ui(*Window).StatusPanel(1)->text().toStdString();

    // A piece that ends in a byte UTF-8 would take for the start of a
    // character: in KOI8-R it is a whole letter, shown with its own piece only.
    ASSERT_TRUE(Chunk(inKoi8(QStringLiteral("\r\nпр"))));
    ASSERT_TRUE(Chunk(inKoi8(QStringLiteral("Маршрутизатор#"))));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Ui(*Window).StatusPanel(1)->text() == QStringLiteral("Маршрутизатор#"); },
        5000))
        << Ui(*Window).StatusPanel(1)->text().toStdString();
    EXPECT_EQ(PaneLines().last(), QStringLiteral("прМаршрутизатор#"));

    // Back to UTF-8: the pane and the panel show the bytes as UTF-8 again.
    Ui(*Window).acCharsets[0]->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->DrawnText(0) == asUtf8; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Ui(*Window).StatusPanel(1)->text() ==
                   QString::fromUtf8(inKoi8(QStringLiteral("Маршрутизатор#")));
        },
        5000));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

} // namespace
