// The session's character set: what the pane shows of received bytes, which
// expected texts match them, and which bytes a command puts on the wire. The
// log keeps the bytes as they came.

#include "SessionFixture.h"
#include "log/TLogFile.h"

#include "common/TCharset.h"
#include "common/TErrors.h"

namespace {

// One device speaking Cyrillic in a single-byte set: its prompt "Да#", the
// command "нет", and a reply line "Версия 1", each as that set's bytes.
struct TCyrillicCase {
    const char* Name;
    TCharset::TId Id;
    QByteArray Prompt;
    QByteArray Command;
    QByteArray Reply;
};

const QList<TCyrillicCase> kCyrillicCases = {
    {"Koi8R", TCharset::TId::Koi8R, "\xe4\xc1#", "\xce\xc5\xd4", "\xf7\xc5\xd2\xd3\xc9\xd1 1"},
    {"Ibm866", TCharset::TId::Ibm866, "\x84\xa0#", "\xad\xa5\xe2", "\x82\xa5\xe0\xe1\xa8\xef 1"},
    {"Windows1251", TCharset::TId::Windows1251, "\xc4\xe0#", "\xed\xe5\xf2",
     "\xc2\xe5\xf0\xf1\xe8\xff 1"},
};

void PrintTo(const TCyrillicCase& c, std::ostream* os)
{
    *os << c.Name;
}

class CyrillicDevice : public SessionFixture,
                       public ::testing::WithParamInterface<TCyrillicCase> {};

TEST_P(CyrillicDevice, PromptMatchedCommandSentPaneReadable)
{
    const TCyrillicCase& c = GetParam();
    Session.SetCharset(TCharset(c.Id));
    View.Script = {QStringLiteral("Да#<?>нет"), QStringLiteral("Да#<?>&&&")};
    Run();
    const QByteArray output = c.Reply + "\r\n" + c.Prompt;
    // A data byte 255 ("я" in Windows-1251) goes over Telnet doubled.
    ASSERT_TRUE(Chunk(QByteArray(output).replace("\xff", "\xff\xff")));

    // The scripted command goes out in the device's set (a doubled 255 counts
    // as the server's Telnet command, so CR goes out alone after it).
    const QByteArray lineEnd = Client().ServerSentCommand() ? "\r\n" : "\r\n\n";
    EXPECT_EQ(Wire(c.Command.size() + lineEnd.size()).toHex(' '), (c.Command + lineEnd).toHex(' '));
    EXPECT_EQ(Session.CommandIndex(), 1);
    EXPECT_EQ(View.Pane, (QStringList{QStringLiteral("Версия 1"), QStringLiteral("Да#")}));
    EXPECT_EQ(View.Panel[1], QStringLiteral("Да#"));
    // The log has the bytes as received (the prompt, an unfinished line, once
    // the log lets it out).
    LogFile().Flush();
    EXPECT_TRUE(ReadFileBytes(QStringLiteral("Log/Telnet.log")).contains(output));

    // A typed command too; its log entry is the text as typed.
    Server.ClearReceived();
    View.Command = QStringLiteral("нет");
    Enter();
    EXPECT_EQ(Wire(c.Command.size() + lineEnd.size()).toHex(' '), (c.Command + lineEnd).toHex(' '));
    EXPECT_TRUE(Log().contains("<SendCommand>\r\n  " + QStringLiteral("нет").toUtf8()));
}

INSTANTIATE_TEST_SUITE_P(Sets, CyrillicDevice, ::testing::ValuesIn(kCyrillicCases),
                         [](const auto& p) { return std::string(p.param.Name); });

class SessionCharset : public SessionFixture {};

// A character the set cannot hold is never sent as something else: the
// command fails naming it, and nothing of it goes out. An expected text the
// set cannot hold can never arrive, so it never matches (not even the "?" an
// encoder would put in its place).
TEST_F(SessionCharset, CharactersTheSetCannotHold)
{
    Session.SetCharset(TCharset(TCharset::TId::Koi8R));
    View.Script = {QStringLiteral("café#<?>x")};
    Run();
    ASSERT_TRUE(Chunk("caf?#"));
    EXPECT_EQ(Session.CommandIndex(), 0);

    View.Command = QStringLiteral("show café");
    try {
        Enter();
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("\"é\""))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("KOI8-R"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(Session.History().isEmpty());
    EXPECT_EQ(View.Command, QStringLiteral("show café")) << "the field keeps its text";
    Session.SendLine(QStringLiteral("ok"));
    EXPECT_EQ(Wire(5), QByteArray("ok\r\n\n")) << "nothing of the failed command went out";
}

// A change of set takes effect on the open connection at once: the next
// output is shown and matched in the new set.
TEST_F(SessionCharset, ChangeAppliesToTheOpenConnection)
{
    View.Script = {QStringLiteral("Да#<?>нет")};
    Run();
    ASSERT_TRUE(Chunk("\xe4\xc1#\r\n"));
    EXPECT_EQ(Session.CommandIndex(), 0) << "KOI8-R bytes are no UTF-8 prompt";
    Session.SetCharset(TCharset(TCharset::TId::Koi8R));
    ASSERT_TRUE(Chunk("\xe4\xc1#"));
    EXPECT_EQ(Wire(6), QByteArray("\xce\xc5\xd4\r\n\n")); // after the command's pause
    EXPECT_EQ(Session.CommandIndex(), 1);
    EXPECT_EQ(View.Pane.last(), QStringLiteral("Да#"));

    // Back to UTF-8: a character split between chunks still shows whole.
    Session.SetCharset(TCharset());
    ASSERT_TRUE(Chunk("\r\n\xd0"));
    ASSERT_TRUE(Chunk("\x94\xd0\xb0"));
    EXPECT_EQ(View.Pane.last(), QStringLiteral("Да"));
}

} // namespace
