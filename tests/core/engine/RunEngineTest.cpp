// The run engine through a transport without sockets: what it tells its
// observers, in order, for each way a run goes, and what goes out on the wire.

#include "FakeTransport.h"
#include "LogEntries.h"
#include "TEventWait.h"
#include "TestSupport.h"
#include "engine/TRunEngine.h"
#include "log/TLogFile.h"

#include <QDir>
#include <QHash>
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
    case TRunMark::Failed:
        return "Failed";
    }
    // Reached only for a value outside the cases above.
    return "?";
}

// Every signal of the engine but the output's, in order; a line state told
// again at the next step is written once.
class TRecorder {
public:
    // Each lambda captures this and turns one engine signal into a short text, so a whole run
    // becomes a list that a test compares with one expectation; the output signal is not
    // connected, so received bytes never appear here.
    explicit TRecorder(TRunEngine& engine)
    {
        // Any state other than Connected or Connecting is written as Disconnected.
        QObject::connect(&engine, &TRunEngine::ConnectionChanged, [this](TConnectionState s) {
            Add(s == TConnectionState::Connected    ? "state:Connected"
                : s == TConnectionState::Connecting ? "state:Connecting"
                                                    : "state:Disconnected");
        });
        QObject::connect(&engine, &TRunEngine::LineStateChanged, [this](int index, TRunMark m) {
            Add(QStringLiteral("line %1 %2").arg(index).arg(QLatin1String(MarkName(m))));
        });
        // Any result other than Terminator or StopLine is written as ended:Disconnected.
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
        QObject::connect(&engine, &TRunEngine::FailTextArrived,
                         [this](int index, const QString& t) {
                             Add(QStringLiteral("fail text %1:%2").arg(index).arg(t));
                         });
        QObject::connect(&engine, &TRunEngine::EndMissing,
                         [this](int index) { Add(QStringLiteral("end missing %1").arg(index)); });
    }
    // Public so tests and Play can read it; Play's WaitEvent looks for an entry anywhere in it,
    // not only at the end.
    QStringList Events;

private:
    void Add(const QString& event)
    {
        // Only a repeat of the very last entry is dropped: Waiting, Waiting becomes one Waiting,
        // but Waiting, Sent, Waiting keeps all three.
        if (Events.isEmpty() || Events.last() != event)
            Events << event;
    }
};

class RunEngine : public ::testing::Test {
protected:
    // The order matters: the core application must exist before any QObject, the log directory
    // before the log is pointed into it, and the engine before the recorder connects to it. The
    // transport's raw pointer is taken before ownership moves into the engine, so Peer stays
    // usable for as long as Engine lives.
    RunEngine()
    {
        EnsureCoreApplication();
        // The path is relative, and Dir, declared first, is already constructed when this body
        // runs.
        QDir().mkdir(QStringLiteral("Log"));
        LogFile().SetFileName(QStringLiteral("Log/Telnet.log"));
        auto transport = std::make_unique<TFakeTransport>();
        Peer = transport.get();
        Engine = std::make_unique<TRunEngine>(std::move(transport));
        Recorder = std::make_unique<TRecorder>(*Engine);
        Engine->SetHost(QStringLiteral("device"));
    }

    // Flushes first so entries still buffered are in the file, then passes the bytes through
    // LogWithoutTimes so tests can search for fixed texts.
    static QByteArray Log()
    {
        LogFile().Flush();
        return LogWithoutTimes(ReadFileBytes(QStringLiteral("Log/Telnet.log")));
    }

    // Declared first, so it is constructed before the constructor body runs and destroyed after
    // Engine and Recorder.
    TTempWorkDir Dir;
    // Not owning: the engine owns the transport, so this pointer is valid only while Engine is
    // alive.
    TFakeTransport* Peer = nullptr;
    std::unique_ptr<TRunEngine> Engine;
    std::unique_ptr<TRecorder> Recorder;
};

// One step of the peer, and what to wait for before the next.
struct TAct {
    // Answer and Refuse settle a connection attempt, Chunk feeds bytes to the engine as received
    // data, Close ends the connection from the peer's side, StopByHand calls the engine's Stop,
    // and WaitWire and WaitEvent only wait before the next step.
    enum TKind { Answer, Refuse, Chunk, Close, StopByHand, WaitWire, WaitEvent } Kind;
    QByteArray Bytes; // the chunk, the wire's length to wait for, the event
};

// One recorded session: the script and batch mode set up the run, Acts play the peer, and Wire and
// Events are compared exactly afterwards; Name becomes the test's name.
struct TRunCase {
    const char* Name;
    bool Batch;
    QStringList Script;
    QList<TAct> Acts;
    QByteArray Wire;
    QStringList Events;
};

// Each parameterised case gets a fresh fixture, so a new engine, fake transport and recorder.
class RunEngineEndings : public RunEngine, public ::testing::WithParamInterface<TRunCase> {};

// Found by googletest next to the type, so a failing case is printed by its name instead of as raw
// bytes.
void PrintTo(const TRunCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Plays the peer's part of a recorded session.
void Play(TFakeTransport* peer, TRunEngine* engine, TRecorder* recorder, const QList<TAct>& acts)
{
    // Steps run strictly in order, and most wait for their effect before the next starts, so a
    // chunk is not fed while a command caused by the previous one is still pending. A failing
    // ASSERT in here leaves only this function, which is why the tests call it through
    // ASSERT_NO_FATAL_FAILURE.
    for (const TAct& act : acts) {
        switch (act.Kind) {
        case TAct::Answer:
            peer->Answer();
            // The attempt is settled once the fake no longer reports Connecting.
            ASSERT_TRUE(WaitUntil([peer] { return !peer->Connecting(); }));
            break;
        case TAct::Refuse:
            peer->Refuse(QString::fromLatin1(act.Bytes));
            ASSERT_TRUE(WaitUntil([peer] { return !peer->Connecting(); }));
            break;
        case TAct::Chunk:
            peer->Receive(act.Bytes);
            // Both conditions are needed: with the bytes delivered but the engine still pausing, a
            // command is yet to go out, and the next chunk would arrive before it.
            ASSERT_TRUE(
                WaitUntil([peer, engine] { return peer->AllDelivered() && !engine->Pausing(); }));
            break;
        case TAct::Close:
            peer->PeerClose();
            // A close only needs the pending deliveries done; no command can follow it.
            ASSERT_TRUE(WaitUntil([peer] { return peer->AllDelivered(); }));
            break;
        case TAct::StopByHand:
            // No wait: the events the stop causes are compared after Play returns.
            engine->Stop();
            break;
        case TAct::WaitWire:
            // The bytes hold a decimal count, e.g. "14" waits until at least 14 bytes were
            // written; on timeout the wire is printed.
            ASSERT_TRUE(WaitUntil([peer, &act] { return peer->Wire.size() >= act.Bytes.toInt(); }))
                << peer->Wire.toStdString();
            break;
        case TAct::WaitEvent:
            // The 20000 ms limit leaves room for slow engine timers such as the 2500 ms timeout
            // that NoOutputAfterTheLastLine waits for; on failure every recorded event is printed,
            // joined by '|'.
            ASSERT_TRUE(WaitUntil(
                [recorder, &act] {
                    return recorder->Events.contains(QString::fromLatin1(act.Bytes));
                },
                20000))
                << recorder->Events.join(QLatin1Char('|')).toStdString();
            break;
        }
    }
}

TEST_P(RunEngineEndings, SignalsInOrder)
{
    // Batch mode and the script are handed over before Run; the peer then plays its part.
    const TRunCase& c = GetParam();
    Engine->SetBatchMode(c.Batch);
    TScript script;
    script.Name = QStringLiteral("case");
    script.Lines = c.Script;
    Engine->LoadScript(script);
    // Run only begins the attempt: the events show Connecting until Play's Answer or Refuse
    // settles it.
    Engine->Run();
    ASSERT_NO_FATAL_FAILURE(Play(Peer, Engine.get(), Recorder.get(), c.Acts));
    // Not asserted: if the engine is still pausing before a command, this gives it time to send so
    // the wire is complete; a run that is not pausing passes straight on.
    WaitUntil([this] { return !Engine->Pausing(); }, 5000);
    EXPECT_EQ(Peer->Wire, c.Wire);
    EXPECT_EQ(Recorder->Events, c.Events) << Recorder->Events.join(QLatin1Char('|')).toStdString();
}

// Each line is expected text, then <?>, then the command: once "login: " arrives, "admin\r\n" goes
// out, and once "#" arrives, "show\r\n". In the cases below a line with no <?> part, as "#", ends
// the run at a stop line, and "&&&" as the command ends it at the terminator.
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
    // Two commands, each waiting for its own prompt, so the second prompt can arrive while the
    // first command is held by the pause.
    script.Lines = {QStringLiteral("login:<?>admin"), QStringLiteral("Password:<?>secret")};
    Engine->LoadScript(script);
    Engine->Run();
    Peer->Answer();
    ASSERT_TRUE(WaitUntil([this] { return Engine->Connected(); }));
    Peer->Receive("login: ");
    // "login: " matched, so the engine is now in the pause before sending "admin".
    ASSERT_TRUE(WaitUntil([this] { return Engine->Pausing(); }));
    Peer->Receive("Password:");
    // A predicate that never holds makes this only let 50 ms of events run.
    WaitUntil([] { return false; }, 50);
    EXPECT_TRUE(Peer->Held());
    EXPECT_FALSE(Peer->AllDelivered()) << "a chunk was handled during the pause";
    EXPECT_TRUE(Peer->Wire.isEmpty());
    // After the pause both commands go out in script order, the held "Password:" chunk having been
    // handled only after "admin" was sent.
    ASSERT_TRUE(WaitUntil([this] { return Peer->Wire == "admin\r\nsecret\r\n"; }));
    // Both lines done, so the index has moved past the second.
    EXPECT_EQ(Engine->CommandIndex(), 2);
    // The two chunks sit next to each other at the end of the log.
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
    // Closing while paused ends the pause at once, as the next line checks.
    Engine->CloseConnection();
    EXPECT_FALSE(Engine->Pausing());
    // Leaves time for a send that would still be scheduled; the wire must stay empty.
    WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(Peer->Wire.isEmpty());
    // Disconnected is the final mark for the line whose command was dropped.
    EXPECT_EQ(Recorder->Events.last(), QStringLiteral("line 0 Disconnected"));
}

// The script's run settings against recorded sessions: failure texts, the
// end required, and secrets. Each case also says what the log holds (and
// never holds) of it.
struct TSettingsCase {
    const char* Name;
    bool Batch;
    QStringList Script;
    TScriptSettings Settings;
    QHash<QString, QString> Secrets; // handed to the engine before the run
    QList<TAct> Acts;
    QByteArray Wire;
    QStringList Events;
    // Byte texts that must appear in the flushed log after LogWithoutTimes.
    QList<QByteArray> LogHas;
    // Texts that must not appear, such as "ERROR" when nothing failed, or a secret value.
    QList<QByteArray> LogLacks;
};

void PrintTo(const TSettingsCase& c, std::ostream* os)
{
    *os << c.Name;
}

class RunEngineSettings : public RunEngine, public ::testing::WithParamInterface<TSettingsCase> {};

TEST_P(RunEngineSettings, SignalsWireAndLog)
{
    const TSettingsCase& c = GetParam();
    Engine->SetBatchMode(c.Batch);
    TScript script;
    script.Name = QStringLiteral("case");
    script.Lines = c.Script;
    script.Settings = c.Settings;
    Engine->LoadScript(script);
    // Values are set after the script is loaded and before Run; the script's Secrets setting names
    // which of them are used.
    Engine->SetSecretValues(c.Secrets);
    Engine->Run();
    ASSERT_NO_FATAL_FAILURE(Play(Peer, Engine.get(), Recorder.get(), c.Acts));
    WaitUntil([this] { return !Engine->Pausing(); }, 5000);
    EXPECT_EQ(Peer->Wire, c.Wire);
    EXPECT_EQ(Recorder->Events, c.Events) << Recorder->Events.join(QLatin1Char('|')).toStdString();
    // Read once after the run, so every check below sees the same flushed text.
    const QByteArray log = Log();
    for (const QByteArray& text : c.LogHas)
        EXPECT_TRUE(log.contains(text)) << text.toStdString() << "\n" << log.toStdString();
    for (const QByteArray& text : c.LogLacks)
        EXPECT_FALSE(log.contains(text)) << text.toStdString() << "\n" << log.toStdString();
    // Values are kept for one run only.
    EXPECT_FALSE(Engine->HasSecretValues());
}

// Each of these three starts from default settings and sets one field, so a case tests one setting
// alone.
TScriptSettings FailOn(QStringList texts)
{
    TScriptSettings settings;
    settings.FailTexts = std::move(texts);
    return settings;
}

TScriptSettings EndRequired()
{
    TScriptSettings settings;
    settings.RequireEnd = true;
    return settings;
}

TScriptSettings WithSecrets(QStringList names)
{
    TScriptSettings settings;
    settings.Secrets = std::move(names);
    return settings;
}

// Three lines whose last command "&&&" marks the terminator, so a clean run ends with
// ended:Terminator.
const QStringList kToTerminator = kLogin + QStringList{QStringLiteral("#<?>&&&")};
// The last chunk carries the device's complaint and the next prompt together, so a failure text
// and the prompt that would move the run on arrive at once.
const QList<TAct> kInvalidInput = {{TAct::Answer, {}},
                                   {TAct::Chunk, "login: "},
                                   {TAct::Chunk, "admin\r\n#"},
                                   {TAct::Chunk, "show\r\n% Invalid input detected\r\n#"}};
const QStringList kUpToSent = {"line 0 Started", "state:Connecting", "state:Connected",
                               "line 0 Waiting", "line 0 Sent",      "line 1 Waiting",
                               "line 1 Sent",    "line 2 Waiting"};

INSTANTIATE_TEST_SUITE_P(
    Cases, RunEngineSettings,
    ::testing::Values(
        // Without failure texts the device's complaint is output like any.
        TSettingsCase{"NoFailTexts",
                      true,
                      kToTerminator,
                      {},
                      {},
                      kInvalidInput,
                      "admin\r\nshow\r\n",
                      kUpToSent + QStringList{"line 2 Terminator", "ended:Terminator"},
                      {"show\r\n% Invalid input detected\r\n#"},
                      {"ERROR"}},
        // The prompt after the text in the same chunk no longer moves the
        // runner: the terminator is not reached.
        TSettingsCase{"FailTextUnattended",
                      true,
                      kToTerminator,
                      FailOn({QStringLiteral("Timeout"), QStringLiteral("% Invalid")}),
                      {},
                      kInvalidInput,
                      "admin\r\nshow\r\n",
                      kUpToSent + QStringList{"fail text 2:% Invalid", "line 2 Failed"},
                      {"show\r\n% Invalid input detected\r\n<ERROR>\r\n"
                       "  Failure text \"% Invalid\" received at line 3 of 3\r\n#"},
                      {"DoCommand_WM_QUIT1"}},
        // A text split over two chunks is found where its second part ends.
        TSettingsCase{"FailTextOverTwoChunks",
                      true,
                      kToTerminator,
                      FailOn({QStringLiteral("% Invalid input")}),
                      {},
                      {{TAct::Answer, {}},
                       {TAct::Chunk, "login: "},
                       {TAct::Chunk, "admin\r\n#"},
                       {TAct::Chunk, "show\r\n% Inv"},
                       {TAct::Chunk, "alid input detected\r\n#"}},
                      "admin\r\nshow\r\n",
                      kUpToSent + QStringList{"fail text 2:% Invalid input", "line 2 Failed"},
                      {"% Invalid input detected\r\n<ERROR>"},
                      {}},
        // In the window the run stops; the connection stays open and a
        // later prompt sends nothing.
        TSettingsCase{"FailTextInTheWindow",
                      false,
                      kLogin + QStringList{QStringLiteral("#<?>exit")},
                      FailOn({QStringLiteral("% Invalid")}),
                      {},
                      {{TAct::Answer, {}},
                       {TAct::Chunk, "login: "},
                       {TAct::Chunk, "admin\r\n#"},
                       {TAct::Chunk, "show\r\n% Invalid input detected\r\n"},
                       {TAct::Chunk, "#"}},
                      "admin\r\nshow\r\n",
                      kUpToSent + QStringList{"fail text 2:% Invalid", "line 2 Failed"},
                      {"Failure text \"% Invalid\" received at line 3 of 3"},
                      {}},
        // Failure texts are matched as expected texts are: letter case counts.
        TSettingsCase{"FailTextsMatchLetterCase",
                      true,
                      {QStringLiteral("Error#<?>&&&")},
                      FailOn({QStringLiteral("error")}),
                      {},
                      {{TAct::Answer, {}}, {TAct::Chunk, "Error#"}},
                      "",
                      {"line 0 Started", "state:Connecting", "state:Connected", "line 0 Waiting",
                       "line 0 Terminator", "ended:Terminator"},
                      {},
                      {"ERROR"}},
        TSettingsCase{"EarlyCloseWithoutEndRequired",
                      true,
                      kToTerminator,
                      {},
                      {},
                      {{TAct::Answer, {}},
                       {TAct::Chunk, "login: "},
                       {TAct::Chunk, "admin\r\n#"},
                       {TAct::Close, {}}},
                      "admin\r\nshow\r\n",
                      {"line 0 Started", "state:Connecting", "state:Connected", "line 0 Waiting",
                       "line 0 Sent", "line 1 Waiting", "line 1 Sent", "line 2 Waiting",
                       "ended:Disconnected", "state:Disconnected", "line 2 Disconnected"},
                      {},
                      {"ERROR"}},
        TSettingsCase{"EarlyCloseWithEndRequired",
                      true,
                      kToTerminator,
                      EndRequired(),
                      {},
                      {{TAct::Answer, {}},
                       {TAct::Chunk, "login: "},
                       {TAct::Chunk, "admin\r\n#"},
                       {TAct::Close, {}}},
                      "admin\r\nshow\r\n",
                      {"line 0 Started", "state:Connecting", "state:Connected", "line 0 Waiting",
                       "line 0 Sent", "line 1 Waiting", "line 1 Sent", "line 2 Waiting",
                       "ended:Disconnected", "end missing 2", "state:Disconnected",
                       "line 2 Disconnected"},
                      {"<DisConnect>\r\n  DisConnected\r\n<ERROR>\r\n  Connection closed by the "
                       "server before the end of the script, at line 3 of 3\r\n"},
                      {}},
        // Every line sent is not the end: the script names its end.
        TSettingsCase{"CloseAfterTheLastCommandWithEndRequired",
                      true,
                      kLogin,
                      EndRequired(),
                      {},
                      {{TAct::Answer, {}},
                       {TAct::Chunk, "login: "},
                       {TAct::Chunk, "admin\r\n#"},
                       {TAct::Close, {}}},
                      "admin\r\nshow\r\n",
                      {"line 0 Started", "state:Connecting", "state:Connected", "line 0 Waiting",
                       "line 0 Sent", "line 1 Waiting", "line 1 Sent", "line 2 Completed",
                       "ended:Disconnected", "end missing 2", "state:Disconnected",
                       "line 2 Disconnected"},
                      {"at line 3 of 2"},
                      {}},
        // A stop line reached, then the window's run sees the server close.
        TSettingsCase{"CloseAfterTheStopLineWithEndRequired",
                      false,
                      {QStringLiteral("login:<?>admin"), QStringLiteral("#")},
                      EndRequired(),
                      {},
                      {{TAct::Answer, {}},
                       {TAct::Chunk, "login: "},
                       {TAct::Chunk, "admin\r\n#"},
                       {TAct::Close, {}}},
                      "admin\r\n",
                      {"line 0 Started", "state:Connecting", "state:Connected", "line 0 Waiting",
                       "line 0 Sent", "line 1 Waiting", "line 1 StopLine", "state:Disconnected",
                       "line 1 Disconnected"},
                      {},
                      {"ERROR"}},
        // Listed names are replaced by their values, sent as they stand (a
        // backslash included); anything else is sent as written. The log
        // never holds a value: the quit entry shows the line as written.
        TSettingsCase{"Secrets",
                      true,
                      {QStringLiteral("login:<?>${USER}"), QStringLiteral("Password:<?>${PW}"),
                       QStringLiteral("#<?>echo ${OTHER} ${USER}\\x41"), QStringLiteral("#<?>&&&")},
                      WithSecrets({QStringLiteral("USER"), QStringLiteral("PW")}),
                      {{QStringLiteral("USER"), QStringLiteral("admin")},
                       {QStringLiteral("PW"), QStringLiteral("p\\x41ss")},
                       {QStringLiteral("OTHER"), QStringLiteral("never")}},
                      {{TAct::Answer, {}},
                       {TAct::Chunk, "login: "},
                       {TAct::Chunk, "admin\r\nPassword: "},
                       {TAct::Chunk, "\r\n#"},
                       {TAct::Chunk, "echo\r\n#"}},
                      "admin\r\np\\x41ss\r\necho ${OTHER} adminA\r\n",
                      {"line 0 Started", "state:Connecting", "state:Connected", "line 0 Waiting",
                       "line 0 Sent", "line 1 Waiting", "line 1 Sent", "line 2 Waiting",
                       "line 2 Sent", "line 3 Waiting", "line 3 Terminator", "ended:Terminator"},
                      {"Password: \r\n#echo\r\n#<Do>"},
                      {"p\\x41ss", "never"}}),
    [](const ::testing::TestParamInfo<TSettingsCase>& p) { return std::string(p.param.Name); });

// A value is handed for one run: the next run sends the name as written.
TEST_F(RunEngine, SecretValuesServeOneRun)
{
    // One line that only sends ${PW}, with PW listed in the script's settings.
    TScript script;
    script.Lines = {QStringLiteral("<?>${PW}")};
    script.Settings = WithSecrets({QStringLiteral("PW")});
    Engine->LoadScript(script);
    // Handed over once, before the first of two runs.
    Engine->SetSecretValues({{QStringLiteral("PW"), QStringLiteral("v")}});
    // The wire is not cleared between runs, so the second expectation is the first one plus the
    // name sent as written.
    for (const QByteArray& wire : {QByteArray("v\r\n"), QByteArray("v\r\n${PW}\r\n")}) {
        Engine->Run();
        Peer->Answer();
        ASSERT_TRUE(WaitUntil([&] { return Peer->Wire == wire; })) << Peer->Wire.toStdString();
        // Checked after each run: already empty after the first.
        EXPECT_FALSE(Engine->HasSecretValues());
    }
}

// A command of megabytes goes out a slice per turn of the event loop, so a
// signal or a click is handled while it is sent; what is typed after it
// follows it on the wire, and a disconnect drops what is left of it.
TEST_F(RunEngine, LongCommandGoesOutWithoutHoldingTheLoop)
{
    // Connects without a script, so commands are sent by hand with SendCommand.
    Engine->Connect();
    Peer->Answer();
    ASSERT_TRUE(WaitUntil([this] { return Engine->Connected(); }));
    // 1 << 20 is 1048576 characters of 'x'.
    const QString longCommand(1 << 20, u'x');
    Engine->SendCommand(longCommand);
    Engine->SendCommand(QStringLiteral("next"));
    // Checked right after the two calls return, before the event loop has turned: less than 64 KiB
    // out means the sending goes on later.
    EXPECT_LT(Peer->Wire.size(), 64 * 1024) << "the whole command went out in one turn";
    bool turned = false;
    // A zero timer runs on a later turn of the loop; it firing before the command is complete
    // shows the sending leaves room for other events.
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(WaitUntil([&] { return turned; }));
    // Had the loop turned only after the whole command, the wire would already hold 1048576 bytes
    // or more.
    EXPECT_LT(Peer->Wire.size(), (1 << 20)) << "the loop turned only after the command";
    ASSERT_TRUE(WaitUntil([this] { return Peer->Wire.endsWith("next\r\n"); }));
    // Each command ends in CR LF and "next" follows the long one whole, with no bytes of the two
    // mixed; toLatin1 gives one byte per 'x'.
    EXPECT_EQ(Peer->Wire, longCommand.toLatin1() + "\r\nnext\r\n");

    Engine->SendCommand(longCommand);
    Engine->CloseConnection();
    // Taken right after the close; 100 ms later the size must not have grown.
    const qsizetype sent = Peer->Wire.size();
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(Peer->Wire.size(), sent) << "the rest went out after the disconnect";
}

} // namespace
