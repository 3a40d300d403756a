// Where a script run stands, as the command pane shows it: lines sent, the
// line waited for, how the run ended; Stop script; edits during a run; and
// the pane text of a device that speaks another character set.

#include "QStringPrinter.h"
#include "TAppErrors.h"
#include "TEventWait.h"
#include "TFakeTelnetServer.h"
#include "TOutputView.h"
#include "TRunMarks.h"
#include "TestSupport.h"
#include "TfrmScriptSettings.h"
#include "TfrmVolmark.h"
#include "WindowSessionFixture.h"
#include "gui/MainWindowUi.h"
#include "gui/ModalDriver.h"
#include "log/TLogFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

namespace {

using M = std::optional<TRunMark>;
constexpr M None = std::nullopt;

class RunMarks : public TWindowSessionFixture {
protected:
    // The script typed into the pane, then Ctrl+Enter as a person would run it.
    void Run(const QString& script)
    {
        Ui(*Window).mmCommand->setPlainText(script);
        Ui(*Window).mmCommand->setFocus();
        QTest::keyClick(Ui(*Window).mmCommand, Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(Server.WaitForClient());
        ASSERT_TRUE(WaitUntil([this] { return Window->Engine().Connected(); }));
    }

    // The mark of every line of the pane, as the extra selections show it
    // (and as the marks report it: the two must agree).
    QList<M> Marks() const
    {
        const QTextDocument* doc = Ui(*Window).mmCommand->document();
        QList<M> marks(doc->blockCount(), None);
        for (const QTextEdit::ExtraSelection& s : Ui(*Window).mmCommand->extraSelections()) {
            const QVariant mark = s.format.property(TRunMarks::MarkProperty);
            if (mark.isValid() && (!marks[s.cursor.blockNumber()] ||
                                   *marks[s.cursor.blockNumber()] == TRunMark::Sent))
                marks[s.cursor.blockNumber()] = static_cast<TRunMark>(mark.toInt());
        }
        for (int i = 0; i < marks.size(); ++i)
            EXPECT_EQ(Ui(*Window).RunMarks->MarkOf(i), marks[i]) << "line " << i;
        return marks;
    }

    // Types into the command pane at the start of line `line`.
    void TypeAtLine(int line, const QString& text)
    {
        QTextCursor cursor(Ui(*Window).mmCommand->document()->findBlockByNumber(line));
        Ui(*Window).mmCommand->setTextCursor(cursor);
        Ui(*Window).mmCommand->setFocus();
        QTest::keyClicks(Ui(*Window).mmCommand, text);
    }
};

// A run through to a stop line: sent lines greyed, the waited-for line
// highlighted, the stop line marked as the end; the pane's text is what it
// was, so a save after the run writes the same script.
TEST_F(RunMarks, RunEndingOnAStopLine)
{
    const QString script = QStringLiteral("login:<?>admin\n#<?>show version\n#\n#<?>never sent\n");
    EXPECT_FALSE(Ui(*Window).acStopScript->isEnabled());
    Run(script);
    EXPECT_TRUE(Ui(*Window).acStopScript->isEnabled());
    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Waiting, None, None, None, None}));

    ASSERT_TRUE(Chunk("login: "));
    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Sent, TRunMark::Waiting, None, None, None}));
    ASSERT_TRUE(Chunk("admin\r\nRouter#"));
    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Sent, TRunMark::Sent, TRunMark::Waiting, None, None}));
    ASSERT_TRUE(Chunk("show version\r\nVersion 1\r\nRouter#"));
    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Sent, TRunMark::Sent, TRunMark::StopLine, None, None}));

    // More output changes nothing; the server's close does not replace how
    // the run ended.
    ASSERT_TRUE(Chunk("\r\nRouter#"));
    Server.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return !Window->Engine().Connected(); }));
    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Sent, TRunMark::Sent, TRunMark::StopLine, None, None}));
    EXPECT_EQ(Ui(*Window).mmCommand->toPlainText(), script);
    EXPECT_EQ(TRunMarks::Describe(TRunMark::StopLine),
              QStringLiteral("Скрипт завершён: стоп-строка"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

// A run that ends with the connection: the line it waited at says so. A new
// run starts with a clean pane.
TEST_F(RunMarks, DisconnectMarksTheLineWaitedAt)
{
    Run(QStringLiteral("login:<?>admin\n#<?>show version"));
    ASSERT_TRUE(Chunk("login: "));
    Server.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return !Window->Engine().Connected(); }));
    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Sent, TRunMark::Disconnected}));

    Ui(*Window).acRun->trigger();
    ASSERT_TRUE(Server.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return Window->Engine().Connected(); }));
    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Waiting, None}));
}

// Stop script (Alt+T) ends the run where it stands and keeps the connection:
// further output sends nothing, and the engineer goes on by hand.
TEST_F(RunMarks, StopScriptKeepsTheConnection)
{
    Run(QStringLiteral("login:<?>admin\n#<?>show version\n#<?>&&&"));
    ASSERT_TRUE(Chunk("login: "));
    ASSERT_TRUE(Server.WaitForReceived(8));
    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Sent, TRunMark::Waiting, None}));

    Ui(*Window).edtSendCommand->setFocus();
    QTest::keyClick(Ui(*Window).edtSendCommand, Qt::Key_T, Qt::AltModifier);
    EXPECT_FALSE(Window->Engine().Running());
    EXPECT_FALSE(Ui(*Window).acStopScript->isEnabled());
    EXPECT_TRUE(Window->Engine().Connected());
    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Sent, TRunMark::Stopped, None}));
    EXPECT_TRUE(Ui(*Window).edtSendCommand->text().isEmpty()) << "the key typed nothing";
    EXPECT_TRUE(
        ReadFileBytes(QStringLiteral("Log/Telnet.log")).contains("  Stop execute script\r\n"));

    ASSERT_TRUE(Chunk("Router#"));
    QTest::keyClicks(Ui(*Window).edtSendCommand, QStringLiteral("exit"));
    QTest::keyClick(Ui(*Window).edtSendCommand, Qt::Key_Return);
    ASSERT_TRUE(Server.WaitForText("exit\r\n"));
    EXPECT_EQ(Server.Received(), QByteArray("admin\r\n\nexit\r\n\n")) << "no scripted command";
    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Sent, TRunMark::Stopped, None}));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

// Edits during a run: a mark stays on its line when others change, an edited
// line loses its mark, and the highlight is always on the line the runner
// looks at next, which a line inserted above shifts.
TEST_F(RunMarks, EditsDuringARun)
{
    Run(QStringLiteral("a><?>1\nb><?>2\nc><?>3"));
    ASSERT_TRUE(Chunk("a>"));
    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Sent, TRunMark::Waiting, None}));

    TypeAtLine(2, QStringLiteral("x")); // below the line waited for
    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Sent, TRunMark::Waiting, None}));

    TypeAtLine(0, QStringLiteral("new<?>0")); // a line above everything
    QTest::keyClick(Ui(*Window).mmCommand, Qt::Key_Return);
    EXPECT_EQ(Window->Engine().CommandIndex(), 1);
    // Line 1 is now the sent "a" line, and the runner's next line as well.
    EXPECT_EQ(Marks(), (QList<M>{None, TRunMark::Waiting, None, None}));
    ASSERT_TRUE(Server.WaitForReceived(4));
    ASSERT_TRUE(Chunk("\r\na>"));
    ASSERT_TRUE(Server.WaitForReceived(8));
    EXPECT_EQ(Server.Received(), QByteArray("1\r\n\n1\r\n\n")) << "the runner went by the number";
    EXPECT_EQ(Marks(), (QList<M>{None, TRunMark::Sent, TRunMark::Waiting, None}));

    TypeAtLine(1, QStringLiteral("z")); // the sent line itself
    EXPECT_EQ(Marks(), (QList<M>{None, None, TRunMark::Waiting, None}));

    // The whole text replaced: nothing of the old marks stays, the runner's
    // line is highlighted.
    Ui(*Window).mmCommand->setPlainText(QStringLiteral("p<?>1\nq<?>2\nr<?>3\ns<?>4"));
    EXPECT_EQ(Marks(), (QList<M>{None, None, TRunMark::Waiting, None}));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

// The two panes show text in the system's fixed-width font at the window's
// size, and a device's Cyrillic in its own set reads as Cyrillic.
TEST_F(RunMarks, PanesFixedWidthAndCharsetReadable)
{
    for (QWidget* pane :
         std::initializer_list<QWidget*>{Ui(*Window).mmCommand, Ui(*Window).mmLog}) {
        EXPECT_EQ(pane->font().family(),
                  QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        EXPECT_EQ(pane->font().pixelSize(), Window->font().pixelSize());
    }
    EXPECT_NE(Ui(*Window).edtServer->font().family(), Ui(*Window).mmLog->font().family());

    Ui(*Window).acCharsets[3]->trigger(); // CP866
    Run(QStringLiteral("Да#<?>нет"));
    ASSERT_TRUE(Chunk("\x82\xa5\xe0\xe1\xa8\xef 1\r\n\x84\xa0#"));
    ASSERT_TRUE(Server.WaitForText("\xad\xa5\xe2\r\n"));
    EXPECT_EQ(Window->Engine().Output().Text(), QStringLiteral("Версия 1\nДа#"));
}

// The actions follow the run state: Stop script is enabled only while a run
// goes on an open connection, whatever ended it; Connect, Disconnect and Send
// follow the connection. After each ending Alt+T does nothing at all, and a
// connection by hand after a run clears its marks.
enum class TEnding {
    Terminator,
    StopLine,
    EveryLineSent,
    ConnectionDropped,
    DisconnectByHand,
    StopByHand
};

struct TEndingCase {
    const char* Name;
    QString Script;
    TEnding Ending;
    M EndMark;      // the mark of line 1 after the ending
    bool Connected; // after the ending
};

const TEndingCase kEndings[] = {
    {"Terminator", QStringLiteral("login:<?>admin\n#<?>&&&"), TEnding::Terminator,
     TRunMark::Terminator, true},
    {"StopLine", QStringLiteral("login:<?>admin\n#"), TEnding::StopLine, TRunMark::StopLine, true},
    {"EveryLineSent", QStringLiteral("login:<?>admin\n#<?>show version"), TEnding::EveryLineSent,
     TRunMark::Completed, true},
    {"ConnectionDropped", QStringLiteral("login:<?>admin\n#<?>show version"),
     TEnding::ConnectionDropped, TRunMark::Disconnected, false},
    {"DisconnectByHand", QStringLiteral("login:<?>admin\n#<?>show version"),
     TEnding::DisconnectByHand, TRunMark::Disconnected, false},
    {"StopByHand", QStringLiteral("login:<?>admin\n#<?>show version"), TEnding::StopByHand,
     TRunMark::Stopped, true},
};

class RunEndings : public RunMarks, public ::testing::WithParamInterface<TEndingCase> {
protected:
    // The four actions that follow the connection and the run.
    std::array<bool, 4> Enabled() const
    {
        return {Ui(*Window).acConnect->isEnabled(), Ui(*Window).acDisconnect->isEnabled(),
                Ui(*Window).acSendCommand->isEnabled(), Ui(*Window).acStopScript->isEnabled()};
    }
    void Key(Qt::Key key)
    {
        Ui(*Window).edtSendCommand->setFocus();
        QTest::keyClick(Ui(*Window).edtSendCommand, key, Qt::AltModifier);
    }
    static qsizetype StopEntries()
    {
        return ReadFileBytes(QStringLiteral("Log/Telnet.log")).count("  Stop execute script\r\n");
    }
};

TEST_P(RunEndings, StopScriptOnlyWhileARunGoes)
{
    const TEndingCase& c = GetParam();
    using A = std::array<bool, 4>; // Connect, Disconnect, Send, Stop script
    EXPECT_EQ(Enabled(), (A{true, false, false, false})) << "before any run";
    Run(c.Script);
    EXPECT_EQ(Enabled(), (A{false, true, true, true})) << "waiting for the first prompt";
    ASSERT_TRUE(Chunk("login: "));
    ASSERT_TRUE(Server.WaitForReceived(8));
    EXPECT_EQ(Enabled(), (A{false, true, true, true})) << "a line sent, the next one waited for";

    switch (c.Ending) {
    case TEnding::Terminator:
    case TEnding::StopLine:
        ASSERT_TRUE(Chunk("admin\r\nRouter#"));
        break;
    case TEnding::EveryLineSent:
        ASSERT_TRUE(Chunk("admin\r\nRouter#"));
        ASSERT_TRUE(Server.WaitForText("show version\r\n"));
        break;
    case TEnding::ConnectionDropped:
        Server.CloseClient();
        ASSERT_TRUE(WaitUntil([this] { return !Window->Engine().Connected(); }));
        break;
    case TEnding::DisconnectByHand:
        Key(Qt::Key_D);
        ASSERT_TRUE(WaitUntil([this] { return !Window->Engine().Connected(); }));
        break;
    case TEnding::StopByHand:
        Key(Qt::Key_T);
        break;
    }
    const bool connected = c.Connected;
    EXPECT_EQ(Enabled(), (A{!connected, connected, connected, false}));
    const QList<M> marks = Marks();
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[1], c.EndMark);

    const qsizetype stops = StopEntries();
    EXPECT_EQ(stops, c.Ending == TEnding::StopByHand ? 1 : 0);
    Key(Qt::Key_T);
    EXPECT_EQ(StopEntries(), stops) << "Alt+T after the end does nothing";
    EXPECT_EQ(Marks(), marks);
    EXPECT_TRUE(Ui(*Window).edtSendCommand->text().isEmpty()) << "the key typed nothing";

    // A connection by hand afterwards starts afresh: the run's marks go.
    if (!connected) {
        Key(Qt::Key_C);
        ASSERT_TRUE(Server.WaitForClient());
        ASSERT_TRUE(WaitUntil([this] { return Window->Engine().Connected(); }));
        EXPECT_EQ(Enabled(), (A{false, true, true, false}));
        EXPECT_EQ(Marks(), (QList<M>{None, None}));
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Endings, RunEndings, ::testing::ValuesIn(kEndings),
                         [](const auto& p) { return std::string(p.param.Name); });

// With VOLMARK_SCREENSHOT_DIR set (on a real display, such as Xvfb with
// QT_QPA_PLATFORM=xcb), a picture of `window` for a person to look at.
void Picture(QWidget& window, const char* name)
{
    const QString folder = qEnvironmentVariable("VOLMARK_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QApplication::processEvents();
    window.grab().save(QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".png")));
}

// The script settings from the Scripts menu, a secret asked for at Run in a
// masked prompt, and a failure text: the secret's value goes out and shows
// nowhere else; the failure text stops the run, marks its line red with the
// text in the tool tip, and the connection stays open.
TEST_F(RunMarks, SecretPromptAndFailureTextMark)
{
    auto* settings = Window->findChild<QAction*>(QStringLiteral("acScriptSettings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(WithModal<TfrmScriptSettings>([settings] { settings->trigger(); },
                                              [](TfrmScriptSettings& dialog) {
                                                  dialog.mmFailTexts->setPlainText(
                                                      QStringLiteral("% Invalid"));
                                                  dialog.edtSecrets->setText(QStringLiteral("PW"));
                                                  dialog.spnedtTimeout->setValue(30);
                                                  Picture(dialog, "script-settings");
                                                  dialog.btnOk->click();
                                              }));

    Ui(*Window).mmCommand->setPlainText(
        QStringLiteral("Password:<?>${PW}\n#<?>show x\n#<?>show y"));
    ASSERT_TRUE(WithModal<QInputDialog>([this] { Ui(*Window).acRun->trigger(); },
                                        [](QInputDialog& ask) {
                                            EXPECT_EQ(ask.textEchoMode(), QLineEdit::Password);
                                            EXPECT_TRUE(ask.labelText().contains(u"PW"));
                                            ask.setTextValue(QStringLiteral("Pa55-word"));
                                            Picture(ask, "secret-prompt");
                                            ask.accept();
                                        }));
    ASSERT_TRUE(Server.WaitForClient());
    ASSERT_TRUE(WaitUntil([this] { return Window->Engine().Connected(); }));
    ASSERT_TRUE(Chunk("Password: "));
    ASSERT_TRUE(Server.WaitForText("Pa55-word\r\n"));
    ASSERT_TRUE(Chunk("\r\n#"));
    ASSERT_TRUE(Server.WaitForText("show x\r\n"));
    ASSERT_TRUE(Chunk("show x\r\n% Invalid input detected\r\n#"));

    EXPECT_EQ(Marks(), (QList<M>{TRunMark::Sent, TRunMark::Sent, TRunMark::Failed}));
    EXPECT_EQ(Ui(*Window).RunMarks->ToolTipOf(2),
              QStringLiteral("Скрипт прерван: получен текст ошибки \"% Invalid\""));
    EXPECT_FALSE(Window->Engine().Running());
    EXPECT_TRUE(Window->Engine().Connected());
    EXPECT_FALSE(Server.Received().contains("show y"));
    Picture(*Window, "failure-text-mark");
    const QByteArray log = ReadFileBytes(QStringLiteral("Log/Telnet.log"));
    EXPECT_TRUE(log.contains("  Failure text \"% Invalid\" received at line 3 of 3\r\n"));
    EXPECT_FALSE(log.contains("Pa55-word"));
    EXPECT_FALSE(Window->Engine().History().join(u'\n').contains(u"Pa55-word"));
    EXPECT_FALSE(Window->Engine().HasSecretValues());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

} // namespace
