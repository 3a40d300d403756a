// The run engine through a transport without sockets: what it tells its
// observers, in order, for each way a run goes, and what goes out on the wire.

#include "FakeTransport.h"
#include "LogEntries.h"
#include "TEventWait.h"
#include "TestSupport.h"
#include "engine/TRunEngine.h"
#include "log/TLogFile.h"

#include <QDir>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const char* MarkName(TRunMark mark)
{
    switch (mark) {
    case TRunMark::Started:
        return "Started";
    case TRunMark::Waiting:
        return "Waiting";
    case TRunMark::Sent:
        return "Sent";
    case TRunMark::Terminator:
        return "Terminator";
    case TRunMark::StopLine:
        return "StopLine";
    case TRunMark::Completed:
        return "Completed";
    case TRunMark::Disconnected:
        return "Disconnected";
    case TRunMark::Stopped:
        return "Stopped";
    }
    return "?";
}

// Every signal of the engine but the output's, in order; a line state told
// again at the next step is written once.
class TRecorder {
public:
    explicit TRecorder(TRunEngine& engine)
    {
        QObject::connect(&engine, &TRunEngine::ConnectionChanged, [this](TConnectionState s) {
            Add(s == TConnectionState::Connected    ? "state:Connected"
                : s == TConnectionState::Connecting ? "state:Connecting"
                                                    : "state:Disconnected");
        });
        QObject::connect(&engine, &TRunEngine::LineStateChanged, [this](int index, TRunMark m) {
            Add(QStringLiteral("line %1 %2").arg(index).arg(QLatin1String(MarkName(m))));
        });
        QObject::connect(&engine, &TRunEngine::RunEnded, [this](TRunResult r) {
            Add(r == TRunResult::Terminator ? "ended:Terminator"
                : r == TRunResult::StopLine ? "ended:StopLine"
                                            : "ended:Disconnected");
        });
        QObject::connect(&engine, &TRunEngine::ConnectFailed,
                         [this](const QString& m) { Add(QStringLiteral("connect failed:") + m); });
        QObject::connect(&engine, &TRunEngine::Failure,
                         [this](const QString& m) { Add(QStringLiteral("failure:") + m); });
        QObject::connect(&engine, &TRunEngine::TimedOut,
                         [this](int ms) { Add(QStringLiteral("timeout:%1").arg(ms)); });
    }
    QStringList Events;

private:
    void Add(const QString& event)
    {
        if (Events.isEmpty() || Events.last() != event)
            Events << event;
    }
};

class RunEngine : public ::testing::Test {
protected:
    RunEngine()
    {
        EnsureCoreApplication();
        QDir().mkdir(QStringLiteral("Log"));
        LogFile().SetFileName(QStringLiteral("Log/Telnet.log"));
        auto transport = std::make_unique<TFakeTransport>();
        Peer = transport.get();
        Engine = std::make_unique<TRunEngine>(std::move(transport));
        Recorder = std::make_unique<TRecorder>(*Engine);
        Engine->SetHost(QStringLiteral("device"));
    }

    static QByteArray Log()
    {
        LogFile().Flush();
        return LogWithoutTimes(ReadFileBytes(QStringLiteral("Log/Telnet.log")));
    }

    TTempWorkDir Dir;
    TFakeTransport* Peer = nullptr;
    std::unique_ptr<TRunEngine> Engine;
    std::unique_ptr<TRecorder> Recorder;
};

// One step of the peer, and what to wait for before the next.
struct TAct {
    enum TKind { Answer, Refuse, Chunk, Close, StopByHand, WaitWire, WaitEvent } Kind;
    QByteArray Bytes; // the chunk, the wire's length to wait for, the event
};

struct TRunCase {
    const char* Name;
    bool Batch;
    QStringList Script;
    QList<TAct> Acts;
    QByteArray Wire;
    QStringList Events;
};

class RunEngineEndings : public RunEngine, public ::testing::WithParamInterface<TRunCase> {};

void PrintTo(const TRunCase& c, std::ostream* os)
{
    *os << c.Name;
}

TEST_P(RunEngineEndings, SignalsInOrder)
{
    const TRunCase& c = GetParam();
    Engine->SetBatchMode(c.Batch);
    TScript script;
    script.Name = QStringLiteral("case");
    script.Lines = c.Script;
    Engine->LoadScript(script);
    Engine->Run();
    for (const TAct& act : c.Acts) {
        switch (act.Kind) {
        case TAct::Answer:
            Peer->Answer();
            ASSERT_TRUE(WaitUntil([this] { return !Peer->Connecting(); }));
            break;
        case TAct::Refuse:
            Peer->Refuse(QString::fromLatin1(act.Bytes));
            ASSERT_TRUE(WaitUntil([this] { return !Peer->Connecting(); }));
            break;
        case TAct::Chunk:
            Peer->Receive(act.Bytes);
            ASSERT_TRUE(WaitUntil([this] { return Peer->AllDelivered() && !Engine->Pausing(); }));
            break;
        case TAct::Close:
            Peer->PeerClose();
            ASSERT_TRUE(WaitUntil([this] { return Peer->AllDelivered(); }));
            break;
        case TAct::StopByHand:
            Engine->Stop();
            break;
        case TAct::WaitWire:
            ASSERT_TRUE(WaitUntil([this, &act] { return Peer->Wire.size() >= act.Bytes.toInt(); }))
                << Peer->Wire.toStdString();
            break;
        case TAct::WaitEvent:
            ASSERT_TRUE(WaitUntil(
                [this, &act] { return Recorder->Events.contains(QString::fromLatin1(act.Bytes)); },
                20000))
                << Recorder->Events.join(QLatin1Char('|')).toStdString();
            break;
        }
    }
    WaitUntil([this] { return !Engine->Pausing(); }, 5000);
    EXPECT_EQ(Peer->Wire, c.Wire);
    EXPECT_EQ(Recorder->Events, c.Events) << Recorder->Events.join(QLatin1Char('|')).toStdString();
}

const QStringList kLogin = {QStringLiteral("login:<?>admin"), QStringLiteral("#<?>show")};

INSTANTIATE_TEST_SUITE_P(
    Cases, RunEngineEndings,
    ::testing::Values(
        TRunCase{"Terminator",
                 true,
                 kLogin + QStringList{QStringLiteral("#<?>&&&")},
                 {{TAct::Answer, {}},
                  {TAct::Chunk, "login: "},
                  {TAct::Chunk, "admin\r\n#"},
                  {TAct::Chunk, "show\r\n#"}},
                 "admin\r\nshow\r\n",
                 {"line 0 Started", "state:Connecting", "state:Connected", "line 0 Waiting",
                  "line 0 Sent", "line 1 Waiting", "line 1 Sent", "line 2 Waiting",
                  "line 2 Terminator", "ended:Terminator"}},
        TRunCase{"StopLine",
                 true,
                 kLogin + QStringList{QStringLiteral("#")},
                 {{TAct::Answer, {}},
                  {TAct::Chunk, "login: "},
                  {TAct::Chunk, "admin\r\n#"},
                  {TAct::Chunk, "show\r\n#"}},
                 "admin\r\nshow\r\n",
                 {"line 0 Started", "state:Connecting", "state:Connected", "line 0 Waiting",
                  "line 0 Sent", "line 1 Waiting", "line 1 Sent", "line 2 Waiting",
                  "line 2 StopLine", "ended:StopLine"}},
        TRunCase{"PeerCloses",
                 true,
                 kLogin,
                 {{TAct::Answer, {}},
                  {TAct::Chunk, "login: "},
                  {TAct::Chunk, "admin\r\n#"},
                  {TAct::Close, {}}},
                 "admin\r\nshow\r\n",
                 {"line 0 Started", "state:Connecting", "state:Connected", "line 0 Waiting",
                  "line 0 Sent", "line 1 Waiting", "line 1 Sent", "line 2 Completed",
                  "ended:Disconnected", "state:Disconnected", "line 2 Disconnected"}},
        TRunCase{"NoOutputAfterTheLastLine",
                 true,
                 {QStringLiteral("login:<?>admin")},
                 {{TAct::Answer, {}},
                  {TAct::Chunk, "login: "},
                  {TAct::Chunk, "admin\r\nRouter#"},
                  {TAct::WaitEvent, "timeout:2500"}},
                 "admin\r\n",
                 {"line 0 Started", "state:Connecting", "state:Connected", "line 0 Waiting",
                  "line 0 Sent", "line 1 Completed", "timeout:2500"}},
        TRunCase{"StoppedByHand",
                 false,
                 kLogin,
                 {{TAct::Answer, {}}, {TAct::Chunk, "login: "}, {TAct::StopByHand, {}}},
                 "admin\r\n",
                 {"line 0 Started", "state:Connecting", "state:Connected", "line 0 Waiting",
                  "line 0 Sent", "line 1 Waiting", "line 1 Stopped"}},
        TRunCase{"ConnectRefused",
                 true,
                 kLogin,
                 {{TAct::Refuse, "Cannot connect to device port 23: Connection refused"}},
                 "",
                 {"line 0 Started", "state:Connecting", "state:Disconnected",
                  "connect failed:Cannot connect to device port 23: Connection refused"}},
        TRunCase{"UndecodableFirstCommand",
                 true,
                 {QStringLiteral("<?>show \\400")},
                 {{TAct::Answer, {}}},
                 "",
                 {"line 0 Started", "state:Connecting", "state:Connected", "state:Disconnected",
                  "connect failed:Numeric constant too large."}},
        TRunCase{"UndecodableLaterCommand",
                 false,
                 {QStringLiteral("login:<?>show \\400")},
                 {{TAct::Answer, {}}, {TAct::Chunk, "login: "}},
                 "",
                 {"line 0 Started", "state:Connecting", "state:Connected", "line 0 Waiting",
                  "failure:Numeric constant too large."}}),
    [](const ::testing::TestParamInfo<TRunCase>& p) { return std::string(p.param.Name); });

// The pause before a command holds the reading back: a chunk that arrives
// meanwhile is handled only after the command has gone out, so the log shows
// it after the command's pause, and the wire has the command first.
TEST_F(RunEngine, NothingIsReadDuringThePauseBeforeACommand)
{
    TScript script;
    script.Lines = {QStringLiteral("login:<?>admin"), QStringLiteral("Password:<?>secret")};
    Engine->LoadScript(script);
    Engine->Run();
    Peer->Answer();
    ASSERT_TRUE(WaitUntil([this] { return Engine->Connected(); }));
    Peer->Receive("login: ");
    ASSERT_TRUE(WaitUntil([this] { return Engine->Pausing(); }));
    Peer->Receive("Password:");
    WaitUntil([] { return false; }, 50);
    EXPECT_TRUE(Peer->Held());
    EXPECT_FALSE(Peer->AllDelivered()) << "a chunk was handled during the pause";
    EXPECT_TRUE(Peer->Wire.isEmpty());
    ASSERT_TRUE(WaitUntil([this] { return Peer->Wire == "admin\r\nsecret\r\n"; }));
    EXPECT_EQ(Engine->CommandIndex(), 2);
    EXPECT_TRUE(Log().endsWith("login: Password:"));
}

// A disconnect during the pause drops the command that waited for it.
TEST_F(RunEngine, DisconnectDuringThePauseDropsTheCommand)
{
    TScript script;
    script.Lines = {QStringLiteral("login:<?>admin")};
    Engine->LoadScript(script);
    Engine->Run();
    Peer->Answer();
    ASSERT_TRUE(WaitUntil([this] { return Engine->Connected(); }));
    Peer->Receive("login: ");
    ASSERT_TRUE(WaitUntil([this] { return Engine->Pausing(); }));
    Engine->CloseConnection();
    EXPECT_FALSE(Engine->Pausing());
    WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(Peer->Wire.isEmpty());
    EXPECT_EQ(Recorder->Events.last(), QStringLiteral("line 0 Disconnected"));
}

// A command of megabytes goes out a slice per turn of the event loop, so a
// signal or a click is handled while it is sent; what is typed after it
// follows it on the wire, and a disconnect drops what is left of it.
TEST_F(RunEngine, LongCommandGoesOutWithoutHoldingTheLoop)
{
    Engine->Connect();
    Peer->Answer();
    ASSERT_TRUE(WaitUntil([this] { return Engine->Connected(); }));
    const QString longCommand(1 << 20, u'x');
    Engine->SendCommand(longCommand);
    Engine->SendCommand(QStringLiteral("next"));
    EXPECT_LT(Peer->Wire.size(), 64 * 1024) << "the whole command went out in one turn";
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(WaitUntil([&] { return turned; }));
    EXPECT_LT(Peer->Wire.size(), (1 << 20)) << "the loop turned only after the command";
    ASSERT_TRUE(WaitUntil([this] { return Peer->Wire.endsWith("next\r\n"); }));
    EXPECT_EQ(Peer->Wire, longCommand.toLatin1() + "\r\nnext\r\n");

    Engine->SendCommand(longCommand);
    Engine->CloseConnection();
    const qsizetype sent = Peer->Wire.size();
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(Peer->Wire.size(), sent) << "the rest went out after the disconnect";
}

} // namespace
