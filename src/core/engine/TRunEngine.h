#pragma once
// The run engine: one session with a device. It owns the transport (the
// Telnet client unless another is handed in), the output store, the echo
// buffer and the script runner, and says what happens through its signals.
// The window, the unattended run (TBatchRun) and the tests observe it and call
// a few verbs: load a script, connect, run, stop, send a typed command,
// disconnect. It never reads a widget and names none.
//
// Received output goes into the output store (Output()), is written to the
// session log byte for byte, and is collected into the echo buffer that the
// runner matches (a place in the store). A line ends at CR or CR LF; a lone LF
// stays inside the line. Expected texts and commands are encoded in the
// session's character set (TCharset), in which observers decode the store.
//
// Within one received chunk, the log's output writes are gathered and written
// at once before the next entry and when the chunk's handling ends, and
// LastPieceChanged tells the chunk's last piece once (decoded as a decoder
// that keeps its state between pieces would, so a character split across two
// chunks shows whole).
//
// Nothing here blocks the event loop. The connect runs with its deadline while
// the loop goes on (ConnectionChanged says Connecting). The pause before each
// command and the pause after a disconnect that ends an unattended run are
// timers: during a pause no received byte is handled (the transport holds its
// reading back and resumes after) and the inactivity timer and the chunk's
// further pieces wait, so the wire and the log are as if the pause had
// blocked. Pausing() tells such a pause; PauseEnded follows it.

#include "common/TCharset.h"
#include "common/TProtocol.h"
#include "engine/IRunLines.h"
#include "engine/TRunMark.h"
#include "output/TOutputStore.h"
#include "session/TEchoBuffer.h"
#include "session/TScriptLine.h"
#include "store/TScript.h"
#include "transport/ITransport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

enum class TConnectionState { Disconnected, Connecting, Connected };

// How an unattended run has ended (RunEnded).
enum class TRunResult {
    Terminator,  // a terminator line matched
    StopLine,    // a stop line matched
    Disconnected // the connection ended
};

class TRunEngine : public QObject {
    Q_OBJECT
public:
    // Pauses of the runner, in milliseconds.
    static constexpr int CommandPause = 200;
    static constexpr int DisconnectQuitPause = 1000;
    static constexpr int EndOfScriptTimeout = 2500;
    // The inactivity interval of the unattended run; the transport waits no
    // longer than this for its connect or a send either.
    static constexpr int InactivityTimeout = 15000;
    // Status panel 1 shows no more of a received piece than this.
    static constexpr qsizetype StatusPieceChars = 1024;

    // `transport` null: the engine makes the transport of the protocol (the
    // Telnet client, or the SSH client), anew at a connect when the protocol
    // has changed. A transport handed in is kept whatever the protocol.
    explicit TRunEngine(std::unique_ptr<ITransport> transport = nullptr, QObject* parent = nullptr);
    ~TRunEngine() override;

    ITransport& Transport() { return *FTransport; }

    // ---- What the next connect and run use -----------------------------------
    void SetHost(const QString& host) { FHost = host; }
    const QString& Host() const { return FHost; }
    void SetPort(int port) { FPort = port; }
    int Port() const { return FPort; }
    // The divider of expected echo and command in script lines.
    void SetEchoDevider(const QString& divider) { FDivider = divider; }
    const QString& EchoDevider() const { return FDivider; }
    // The script's name as the run's entry names it.
    void SetScriptName(const QString& name) { FScriptName = name; }
    const QString& ScriptName() const { return FScriptName; }
    // The lines the runner steps through; null: the loaded script's own. The
    // source must outlive the engine or be taken back first.
    void SetLineSource(IRunLines* lines);
    int LineCount() const;
    QString Line(int index) const;

    // The protocol and the SSH login of the next connect (LoadScript sets
    // them from the script). The connect entry says "Connected (SSH)" over
    // SSH; over Telnet it stays "Connected".
    void SetProtocol(TProtocol protocol) { FProtocol = protocol; }
    TProtocol Protocol() const { return FProtocol; }
    void SetUser(const QString& user) { FUser = user; }
    const QString& User() const { return FUser; }
    // Called with each transport the engine makes, before its first open (the
    // window answers the SSH client's questions through it).
    std::function<void(ITransport& transport, TProtocol protocol)> OnTransportMade;

    // The set received output is decoded with and expected texts and
    // commands are encoded with; UTF-8 until set. Takes effect at once, on the
    // current connection too.
    void SetCharset(TCharset charset);
    TCharset Charset() const { return FCharset; }

    // The unattended run: the runner's terminator and stop lines and the end
    // of the connection end the run (RunEnded), every chunk restarts the
    // inactivity timer, and no pane shows the output, so what the runner no
    // longer needs of it is not kept.
    void SetBatchMode(bool batchMode);
    bool BatchMode() const { return FBatchMode; }

    // The loaded script's run settings (LoadScript takes them too): its
    // failure texts end a run in progress when the output brings one (the
    // "ERROR" entry, FailTextArrived), with RequireEnd a close by the server
    // before a terminator or stop line is a failure (the "ERROR" entry,
    // EndMissing), and a command's ${NAME} of a listed secret is sent as the
    // secret's value. The time-out is the unattended run's to apply.
    void SetScriptSettings(const TScriptSettings& settings);
    const TScriptSettings& ScriptSettings() const { return FSettings; }
    // The secrets' values for the next run, by name; sent as they stand (no
    // escapes are decoded in them). Forgotten once that run is over (its end,
    // Stop, Connect, the connection's end) and never written anywhere.
    void SetSecretValues(const QHash<QString, QString>& values);
    bool HasSecretValues() const { return !FSecretValues.isEmpty(); }

    // ---- Verbs ----------------------------------------------------------------
    // Takes the script's stored host and port (where it stores them), its
    // character set, lines, name and run settings. Connects nowhere.
    void LoadScript(const TScript& script);
    // (Re)connects to Host() and Port(): a connection that is open is closed
    // first. A run in progress is stopped (Connect by hand) unless `run`.
    // Returns at once; ConnectionChanged follows, ConnectFailed when the
    // connect fails. The output is cleared once the connection is made.
    void Connect();
    // The "Run" / "Start execute script" entry, then Connect() with the run in
    // progress: the connected notification takes the first runner step.
    void Run();
    // Ends a run in progress and keeps the connection open: the "Run" / "Stop
    // execute script" entry, and the line it stood at is marked stopped. Does
    // nothing when no run is in progress.
    void Stop();
    // Decodes the escapes of text (EEscapeError, nothing sent, when that
    // fails), sends it one character at a time and ends it with CR LF (only
    // LF when it ends in CR). A `secret` text (it answers a password prompt)
    // is named in no error message.
    void SendLine(const QString& text, bool secret = false);
    // A typed command: SendLine, the "SendCommand" entry with the text as
    // typed, and the history. Raises as SendLine does. Typed while the last
    // received line is a password prompt, the text is a secret: the entry
    // shows kHiddenCommand instead.
    void SendCommand(const QString& text);
    // The escape character, as the Esc key in the command field sends it.
    void SendEscape();
    // Closes the connection when one is open or being made.
    void CloseConnection();
    // Closes whether or not anything is open (the window's destruction,
    // SIGUSR1); the disconnected notification follows in every case.
    void Disconnect();

    // ---- The command history ----------------------------------------------------
    // The command before (Back) or after (Forward) the one shown; none when
    // the history is empty. Back stays at the first, Forward at the last.
    std::optional<QString> HistoryBack();
    std::optional<QString> HistoryForward();
    // Empties the history, as a new window has it.
    void ClearHistory();
    const QStringList& History() const { return FHistory; }
    int HistoryIndex() const { return FHistoryIndex; }

    // ---- The unattended run's inactivity timer (tmTimeOut) ----------------------
    // Starts it with its current interval (a running timer starts over).
    void StartTimeout();
    void StopTimeout();
    void SetTimeoutInterval(int milliseconds);
    int TimeoutInterval() const { return FInactivity.interval(); }
    bool TimeoutActive() const { return FInactivity.isActive(); }

    // ---- State ------------------------------------------------------------------
    bool Connected() const { return FTransport->Connected(); }
    bool Connecting() const { return FTransport->Connecting(); }
    TConnectionState ConnectionState() const;
    bool Running() const { return FRunning; }
    // A pause (before a command, after an unattended run's disconnect) is
    // under way.
    bool Pausing() const { return FPauseTimer.isActive(); }
    int CommandIndex() const { return FCommandIndex; }
    // The last line the server sent that holds any text, decoded in the
    // character set; empty when there is none.
    QString LastReceivedLine() const;
    QByteArray EchoBuffer() const { return FEchoBuffer.Bytes(); }
    const TOutputStore& Output() const { return FOutput; }
    TOutputStore& Output() { return FOutput; }

signals:
    void ConnectionChanged(TConnectionState state);
    // The output store has changed (a received chunk, the clearing at a
    // connect, the character set).
    void OutputAppended();
    // The last received piece of a chunk (its first StatusPieceChars
    // characters).
    void LastPieceChanged(const QString& text);
    // Where a run stands at a line (numbered from 0); told at every runner
    // step of a run, so an observer shows only changes.
    void LineStateChanged(int index, TRunMark mark);
    // An unattended run has ended; told before its entries are written.
    void RunEnded(TRunResult result);
    // The connect failed: the run cannot start.
    void ConnectFailed(const QString& message);
    // An error that has no caller to return to (one raised while a received
    // chunk was handled, or the connection's failure).
    void Failure(const QString& message);
    // The inactivity timer has run out in batch mode, with its interval.
    void TimedOut(int interval);
    // A failure text of the script has arrived while the run stood at line
    // `index`: the run takes no further step (the window's run stops; the
    // unattended run is to end), the connection stays open.
    void FailTextArrived(int index, const QString& text);
    // The server closed the connection before the run reached a terminator
    // or stop line, and the script requires its end (the run stood at line
    // `index`).
    void EndMissing(int index);
    // A pause has ended.
    void PauseEnded();

private:
    // Transport notifications.
    void TransportConnected();
    void TransportConnectFailed(const std::exception_ptr& error);
    void TransportDisconnected();
    void TransportData(const QByteArray& chunk);

    void OpenConnection();
    void MakeTransport();
    void WireTransport();
    // Closes the transport: a disconnect that follows is the program's own.
    void CloseTransport();
    // Whether the runner takes steps: a run in progress that no failure text
    // has halted.
    bool Stepping() const { return FRunning && !FHalted; }
    // Where in a received chunk (stored after FFailTail) a failure text ends
    // first; -1 when none does. `text` gets the text.
    qsizetype FindFailText(QByteArrayView chunk, QString* text);
    // Tells the failure text of the chunk being handled once the runner has
    // been halted for it: the "ERROR" entry, FailTextArrived, the mark.
    void TellFailText();
    void EncodeFailTexts();
    void ForgetSecretValues();
    void Entry(const QString& tag, const QByteArray& text);
    void Entry(const QString& tag, const QString& text);
    void LogOutput(QByteArrayView bytes);
    bool InChunk(QByteArrayView bytes) const;
    void FlushLog();
    // Panel 0, the connection actions and the "DisConnect" entry of a
    // connection that has ended.
    void ShowDisconnected();
    void QuitEntries(const QString& expectedEcho, const QString& command, const char* quitText);
    int ScriptLineCount();
    void EndRun(const TScriptLine& line, const char* quitText, TRunResult result);
    struct TParsedLine {
        bool Valid = false;
        int Index = -1;
        QString Text;
        QString Divider;
        TScriptLine Line;
        TScriptLine::TKind Kind = TScriptLine::TKind::Dead;
        std::optional<QByteArray> EchoBytes; // the expected echo in the character set;
                                             // none when the set cannot hold it
    };
    const TParsedLine& ParsedLine(int index);
    bool RunnerRestsIn(QByteArrayView chunk, qint64 base);
    QString DecodeLastPiece(QByteArrayView piece) const;
    void FollowPiece(QByteArrayView piece);
    qsizetype TakeLines(QByteArrayView chunk, qint64 base);
    void ShowProgress(int index, TRunMark mark);
    void ShowNextLine();
    // One runner step; false when it began the pause before a command (the
    // step ends once the pause has).
    bool DoCommand();
    void SendBytes(const QByteArray& decoded);
    // Hands `bytes` to the transport one character at a time, at most
    // SendSlice of them in this turn of the event loop; the rest follows in
    // later turns (TransmitMore), after whatever was handed on before.
    void Transmit(QByteArrayView bytes);
    void TransmitMore();
    void DropOutgoing();
    QByteArray DecodeLine(const QString& text, bool secret) const;

    // The handling of a received chunk, which a pause may interrupt.
    void ContinueChunk();
    void EndChunk();
    void AbandonChunk();
    void PauseFor(int milliseconds);
    void PauseOver();
    void CancelPause();
    void InactivityFired();
    void Idle();

    std::unique_ptr<ITransport> FTransport;
    bool FOwnTransport = false; // made here, for FTransportProtocol
    TProtocol FTransportProtocol;
    TProtocol FProtocol;
    QString FUser;
    QString FHost;
    int FPort = 23;
    QString FDivider = QStringLiteral("<?>");
    QString FScriptName;
    QStringList FScriptLines; // the loaded script's lines, as the runner sees them
    qint64 FScriptRevision = 0;
    IRunLines* FLineSource = nullptr;

    TOutputStore FOutput;
    TEchoBuffer FEchoBuffer{FOutput};
    int FCommandIndex = 0;
    bool FRunning = false;
    bool FBatchMode = false;
    bool FConnectShown = false; // the current connect ran the connected notification
    QStringList FHistory;
    int FHistoryIndex = -1;

    QByteArray FPieceTail; // an incomplete character at the end of the pieces so far
    // The bytes of the piece status panel 1 shows (null before the first), so
    // that a switch of the character set shows it again in the new set. No
    // character takes more than four bytes: what lies beyond these is not
    // shown.
    static constexpr qsizetype kPanelBytes = 4 * StatusPieceChars;
    QByteArray FPanelPiece;
    TCharset FCharset;
    QByteArray FLogPending; // output for the log, gathered within one chunk
    // Output for the log that stands in the chunk being handled as it is to
    // be logged (after FLogPending): written from there, without a copy.
    QByteArrayView FLogRun;
    QByteArrayView FChunk;     // the chunk being handled
    int FChunkDepth = 0;       // > 0 while a received chunk is handled
    bool FRunnerRests = false; // the chunk being handled cannot move the runner on
    TParsedLine FParsed;       // the script line the runner looked at last
    qint64 FPaneRevision = -1; // the lines' revision FLineCount belongs to
    int FLineCount = 0;

    // Where the handling of the chunk stands (a pause may interrupt it).
    enum class TStep { Piece, AfterPiece, LineEnd, AfterLineEnd, Finish };
    struct TChunkWork {
        bool Active = false;
        QByteArray Chunk; // held, so the transport reads into fresh memory meanwhile
        qint64 Base = 0;
        qsizetype From = 0;
        qsizetype End = 0;
        bool AnyPiece = false;
        QString LastPiece;
        TStep Next = TStep::Finish;
        qsizetype FailAt = -1; // where a failure text ends in the chunk
        QString FailText;
    } FWork;

    // The pause under way, and what follows it.
    enum class TAfterPause { Nothing, Send, QuitEntry };
    QTimer FPauseTimer;
    TAfterPause FAfterPause = TAfterPause::Nothing;
    QByteArray FPendingBytes;     // the command that goes out after the pause
    bool FInConnected = false;    // the pause belongs to the connected notification
    bool FSkipRunner = false;     // the rest of a chunk is taken without runner steps
    bool FReadingStopped = false; // an error stopped the reading of this connection

    // Characters of a long command still to go to the transport: a command of
    // megabytes would otherwise hold the event loop (and a signal, a click)
    // for as long as its sends take.
    static constexpr qsizetype SendSlice = 4096;
    QByteArray FOutgoing;
    qsizetype FOutgoingFrom = 0;
    QTimer FOutgoingTimer;

    // The run settings, and what the runner needs of them.
    TScriptSettings FSettings;
    QHash<QString, QString> FSecretValues; // with their backslashes doubled
    // The failure texts in the character set, with the texts.
    QList<std::pair<QByteArray, QString>> FFailBytes;
    QByteArray FFailTail;     // the last output bytes a failure text may begin in
    bool FHalted = false;     // a failure text stopped the runner
    bool FReachedEnd = false; // a terminator or stop line was matched
    bool FOwnClose = false;   // the program closes the connection itself

    // tmTimeOut: interval 15000 ms, stopped until the unattended run starts it.
    QTimer FInactivity;
    bool FTimeoutOwed = false; // it ran out while a connect or pause was under way
};
