// Golden transcripts of the Telnet codec: the server's reads go in, the data
// for the program and the client's answers come out, read by read.

#include "telnet/TTelnetCodec.h"

#include <QList>
#include <QStringList>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Bytes written readably: command names (IAC WILL SB ...), option names,
// decimal numbers, CR and LF, and 'quoted text'.
QByteArray B(const char* spec)
{
    static const QList<QPair<QString, int>> names = {
        {"IAC", 255}, {"DONT", 254}, {"DO", 253},  {"WONT", 252}, {"WILL", 251},
        {"SB", 250},  {"GA", 249},   {"NOP", 241}, {"SE", 240},   {"ECHO", 1},
        {"SGA", 3},   {"TTYPE", 24}, {"EOR", 25},  {"NAWS", 31},  {"LINEMODE", 34},
        {"IS", 0},    {"SEND", 1},   {"CR", 13},   {"LF", 10},
    };
    QByteArray out;
    const QString text = QString::fromLatin1(spec);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char(' ')) {
            ++i;
        } else if (text.at(i) == QLatin1Char('\'')) {
            const qsizetype end = text.indexOf(QLatin1Char('\''), i + 1);
            out.append(text.mid(i + 1, end - i - 1).toLatin1());
            i = end + 1;
        } else {
            qsizetype end = text.indexOf(QLatin1Char(' '), i);
            if (end < 0)
                end = text.size();
            const QString word = text.mid(i, end - i);
            bool isNumber = false;
            int value = word.toInt(&isNumber);
            if (!isNumber) {
                value = -1;
                for (const auto& n : names)
                    if (n.first == word)
                        value = n.second;
                if (value < 0)
                    throw std::invalid_argument("unknown byte name " + word.toStdString());
            }
            out.append(static_cast<char>(value));
            i = end;
        }
    }
    return out;
}

struct TRead {
    const char* In;
    const char* Data;
    const char* Reply;
};

struct TTranscript {
    const char* Name;
    QList<TRead> Reads;
    bool ServerSentCommand;
};

const QList<TTranscript> kTranscripts = {
    {"PlainText", {{"'Router#' CR LF", "'Router#' CR LF", ""}}, false},
    {"EmptyRead", {{"", "", ""}}, false},
    {"DoubledIacIsOneDataByte", {{"'a' IAC IAC 'b'", "'a' 255 'b'", ""}}, true},
    {"WillEchoAndEor", {{"IAC WILL ECHO IAC WILL EOR", "", "IAC DO ECHO IAC DO EOR"}}, true},
    {"WillOther", {{"IAC WILL SGA IAC WILL 200", "", "IAC DONT SGA IAC DONT 200"}}, true},
    {"DoTerminalTypeAndEcho",
     {{"IAC DO TTYPE IAC DO ECHO", "", "IAC WILL TTYPE IAC WILL ECHO"}},
     true},
    {"DoOther", {{"IAC DO NAWS IAC DO LINEMODE", "", "IAC WONT NAWS IAC WONT LINEMODE"}}, true},
    {"WontAndDont",
     {{"IAC WONT ECHO IAC DONT TTYPE IAC WONT 99", "", "IAC DONT ECHO IAC WONT TTYPE IAC DONT 99"}},
     true},
    {"TerminalTypeSend", {{"IAC SB TTYPE SEND IAC SE", "", "IAC SB TTYPE IS 'dumb' IAC SE"}}, true},
    {"OtherSubnegotiationsUnanswered",
     {{"'x' IAC SB NAWS 0 80 0 24 IAC SE IAC SB TTYPE SEND 7 IAC SE IAC SB TTYPE IS 'vt' IAC SE "
       "'y'",
       "'xy'", ""}},
     true},
    {"TwoByteCommandsDropped",
     {{"'a' IAC NOP 'b' IAC GA 'c' IAC SE 'd' IAC 242 'e'", "'abcde'", ""}},
     true},
    {"OnlyCommandsGiveEmptyData", {{"IAC NOP", "", ""}, {"'ok'", "'ok'", ""}}, true},
    {"MixedTextAndNegotiation",
     {{"IAC DO TTYPE 'login: ' IAC WILL ECHO", "'login: '", "IAC WILL TTYPE IAC DO ECHO"}},
     true},
    {"IacSplitFromItsCommand",
     {{"'abc' IAC", "'abc'", ""}, {"DO TTYPE 'def'", "'def'", "IAC WILL TTYPE"}},
     true},
    {"VerbSplitFromOption", {{"IAC WILL", "", ""}, {"ECHO 'x'", "'x'", "IAC DO ECHO"}}, true},
    {"DoubledIacSplit", {{"'a' IAC", "'a'", ""}, {"IAC 'b'", "255 'b'", ""}}, true},
    {"SubnegotiationOverSeveralReads",
     {{"'p' IAC SB", "'p'", ""},
      {"TTYPE", "", ""},
      {"SEND IAC", "", ""},
      {"SE 'q'", "'q'", "IAC SB TTYPE IS 'dumb' IAC SE"}},
     true},
    {"DoubledIacInsideSubnegotiation", {{"IAC SB 200 IAC IAC 1 IAC SE 'z'", "'z'", ""}}, true},
    {"CommandInsideSubnegotiationEndsIt",
     {{"IAC SB TTYPE SEND IAC DO ECHO 'z'", "'z'", "IAC WILL ECHO"}},
     true},
    {"MarkSetByALaterRead", {{"'hello'", "'hello'", ""}, {"IAC NOP", "", ""}}, true},
    // A request that restates an option's state gets no second answer, in the
    // same read or a later one, whether it was accepted or refused.
    {"RepeatedRequestsAnsweredOnce",
     {{"IAC WILL ECHO IAC WILL ECHO IAC DO TTYPE IAC DO TTYPE IAC WILL SGA IAC WILL SGA "
       "IAC DO NAWS IAC DO NAWS",
       "", "IAC DO ECHO IAC WILL TTYPE IAC DONT SGA IAC WONT NAWS"},
      {"IAC WILL ECHO IAC DO TTYPE 'x' IAC WILL SGA IAC DO NAWS", "'x'", ""}},
     true},
    {"RepeatedRefusalsAnsweredOnce",
     {{"IAC WONT ECHO IAC WONT ECHO IAC DONT TTYPE IAC DONT TTYPE", "",
       "IAC DONT ECHO IAC WONT TTYPE"},
      {"IAC WONT ECHO IAC DONT TTYPE", "", ""}},
     true},
    // What the first answer agreed is the state: a later request that only
    // restates it is not answered either.
    {"RestatingTheFirstAnswerIsNotAnswered",
     {{"IAC WILL SGA IAC DO NAWS IAC WILL ECHO IAC DO TTYPE", "",
       "IAC DONT SGA IAC WONT NAWS IAC DO ECHO IAC WILL TTYPE"},
      {"IAC WONT SGA IAC DONT NAWS IAC WILL SGA IAC DO NAWS", "", ""}},
     true},
    // Each change of state is answered, however often it comes.
    {"ChangesOfStateAnswered",
     {{"IAC WILL ECHO IAC WONT ECHO IAC WONT ECHO IAC WILL ECHO", "",
       "IAC DO ECHO IAC DONT ECHO IAC DO ECHO"},
      {"IAC DO ECHO IAC DONT ECHO IAC DO ECHO IAC DO ECHO", "",
       "IAC WILL ECHO IAC WONT ECHO IAC WILL ECHO"},
      {"IAC DONT EOR IAC WILL EOR IAC WONT EOR", "", "IAC WONT EOR IAC DO EOR IAC DONT EOR"}},
     true},
    // The server's side and the client's side of one option are two states.
    {"BothSidesOfAnOption",
     {{"IAC WILL ECHO IAC DO ECHO IAC WILL ECHO IAC DONT ECHO IAC DO ECHO", "",
       "IAC DO ECHO IAC WILL ECHO IAC WONT ECHO IAC WILL ECHO"}},
     true},
    // The terminal type is told every time it is asked for.
    {"TerminalTypeToldEveryTime",
     {{"IAC SB TTYPE SEND IAC SE IAC SB TTYPE SEND IAC SE", "",
       "IAC SB TTYPE IS 'dumb' IAC SE IAC SB TTYPE IS 'dumb' IAC SE"}},
     true},
};

class TelnetCodecTranscript : public ::testing::TestWithParam<TTranscript> {};

TEST_P(TelnetCodecTranscript, ReadByRead)
{
    const TTranscript& t = GetParam();
    TTelnetCodec codec;
    int index = 0;
    for (const TRead& read : t.Reads) {
        SCOPED_TRACE("read " + std::to_string(index++));
        const TTelnetCodec::TOutput out = codec.Feed(B(read.In));
        EXPECT_EQ(out.Data.toHex(' '), B(read.Data).toHex(' '));
        EXPECT_EQ(out.Reply.toHex(' '), B(read.Reply).toHex(' '));
    }
    EXPECT_EQ(codec.ServerSentCommand(), t.ServerSentCommand);
}

INSTANTIATE_TEST_SUITE_P(Golden, TelnetCodecTranscript, ::testing::ValuesIn(kTranscripts),
                         [](const auto& p) { return std::string(p.param.Name); });

// Every way of cutting a transcript into reads gives the same data and the
// same answers as one read.
TEST(TelnetCodec, AnySplitGivesTheSameResult)
{
    const QByteArray whole =
        B("IAC DO TTYPE 'Us' IAC IAC 'er' IAC SB TTYPE SEND IAC SE CR LF IAC WILL ECHO "
          "IAC SB NAWS 0 80 IAC IAC IAC SE 'name:' IAC NOP IAC DONT 3 ' '");
    TTelnetCodec one;
    const TTelnetCodec::TOutput expected = one.Feed(whole);
    ASSERT_EQ(expected.Data, B("'Us' 255 'er' CR LF 'name: '"));
    for (qsizetype a = 0; a <= whole.size(); ++a) {
        for (qsizetype b = a; b <= whole.size(); ++b) {
            TTelnetCodec codec;
            QByteArray data;
            QByteArray reply;
            for (const QByteArray& part : {whole.left(a), whole.mid(a, b - a), whole.mid(b)}) {
                const TTelnetCodec::TOutput out = codec.Feed(part);
                data += out.Data;
                reply += out.Reply;
            }
            ASSERT_EQ(data, expected.Data) << "cut at " << a << " and " << b;
            ASSERT_EQ(reply, expected.Reply) << "cut at " << a << " and " << b;
        }
    }
}

TEST(TelnetCodec, TerminalSettingAndEmptyDefault)
{
    TTelnetCodec codec;
    codec.SetTerminal("vt\xff");
    EXPECT_EQ(codec.Feed(B("IAC SB TTYPE SEND IAC SE")).Reply,
              B("IAC SB TTYPE IS 'vt' IAC IAC IAC SE"));
    codec.SetTerminal(QByteArray());
    EXPECT_EQ(codec.Feed(B("IAC SB TTYPE SEND IAC SE")).Reply, B("IAC SB TTYPE IS 'dumb' IAC SE"));
}

// A server that opens a sub-negotiation and never ends it cannot make the
// codec keep its bytes; an over-long request is not answered.
TEST(TelnetCodec, EndlessSubnegotiationIsBounded)
{
    TTelnetCodec codec;
    EXPECT_TRUE(codec.Feed(B("IAC SB TTYPE SEND")).Data.isEmpty());
    const QByteArray junk(1 << 20, 'j');
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(codec.Feed(junk).Data.isEmpty());
    const TTelnetCodec::TOutput out = codec.Feed(B("IAC SE 'after'"));
    EXPECT_EQ(out.Data, QByteArray("after"));
    EXPECT_TRUE(out.Reply.isEmpty());
}

TEST(TelnetCodec, ResetForgetsTheConnection)
{
    TTelnetCodec codec;
    codec.Feed(B("'a' IAC SB TTYPE"));
    EXPECT_TRUE(codec.ServerSentCommand());
    codec.Reset();
    EXPECT_FALSE(codec.ServerSentCommand());
    EXPECT_EQ(codec.Feed(B("SEND 'b'")).Data, B("SEND 'b'"));
}

// The options' states belong to one connection: on the next, the same
// requests are answered as the first ones were.
TEST(TelnetCodec, ResetForgetsTheOptionStates)
{
    const QByteArray asks = B("IAC WILL ECHO IAC DO TTYPE IAC WONT SGA IAC DONT NAWS");
    const QByteArray answers = B("IAC DO ECHO IAC WILL TTYPE IAC DONT SGA IAC WONT NAWS");
    TTelnetCodec codec;
    EXPECT_EQ(codec.Feed(asks).Reply.toHex(' '), answers.toHex(' '));
    EXPECT_TRUE(codec.Feed(asks).Reply.isEmpty());
    codec.Reset();
    EXPECT_EQ(codec.Feed(asks).Reply.toHex(' '), answers.toHex(' '));
}

// A flood of requests gets an answer per change of state, never one per
// request: alternating ones are all answered, repeated ones once.
TEST(TelnetCodec, FloodIsAnsweredByItsChangesOnly)
{
    TTelnetCodec codec;
    const QByteArray repeated = B("IAC DO 42 IAC WILL SGA IAC WONT 7").repeated(100000);
    EXPECT_EQ(codec.Feed(repeated).Reply.toHex(' '),
              B("IAC WONT 42 IAC DONT SGA IAC DONT 7").toHex(' '));
    EXPECT_TRUE(codec.Feed(repeated).Reply.isEmpty());
    const QByteArray toggled = B("IAC DO ECHO IAC DONT ECHO").repeated(1000);
    EXPECT_EQ(codec.Feed(toggled).Reply, B("IAC WILL ECHO IAC WONT ECHO").repeated(1000));
}

} // namespace
