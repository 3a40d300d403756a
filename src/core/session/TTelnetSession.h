#pragma once
// The Telnet session of the main window: the connection and the capture of the
// server's output, command entry with backslash escapes and its history, and
// the script runner. The window owns one TTelnetSession and forwards its
// actions, keys and notifications to the operations of the same name here;
// everything the session needs of the window goes through ISessionView.
//
// Received output goes into the output store (Output()), which the output
// pane shows, is written to the session log byte for byte, and is collected
// into the echo buffer that the runner matches (a place in the store). A line
// ends at CR or CR LF; a lone LF stays inside the line. The store keeps
// everything a connection receives, whether or not a window shows it.
// The pane decodes the store in the session's character set (TCharset);
// expected texts and commands are encoded in the same set.
//
// Within one received chunk, the log's output writes are gathered and written
// at once before the next entry and when the chunk's handling ends, and status
// panel 1 is set once, to the chunk's last piece (decoded as a decoder that
// keeps its state between pieces would, so a character split across two
// chunks shows whole). Nothing is painted while a chunk is handled, so the
// window and the log look the same afterwards as if every piece had been
// written and shown on its own.

#include "common/TCharset.h"
#include "session/ISessionView.h"
#include "session/TEchoBuffer.h"
#include "session/TOutputStore.h"
#include "session/TScriptLine.h"
#include "telnet/TTelnetClient.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

class TTelnetSession {
public:
    // Key codes of edtSendCommandKeyPress and edtSendCommandKeyDown.
    enum : int { KeyEnter = 13, KeyEscape = 27, KeyUp = 38, KeyDown = 40 };

    // Pauses of the runner, in milliseconds.
    static constexpr int CommandPause = 200;
    static constexpr int DisconnectQuitPause = 1000;
    static constexpr int EndOfScriptTimeout = 2500;
    // The inactivity interval of the unattended run; the Telnet client waits
    // no longer than this for its connect or a send either.
    static constexpr int InactivityTimeout = 15000;

    explicit TTelnetSession(ISessionView& view);
    TTelnetSession(const TTelnetSession&) = delete;
    TTelnetSession& operator=(const TTelnetSession&) = delete;

    // The Telnet client component (IdTelnet).
    TTelnetClient& IdTelnet() { return FIdTelnet; }
    bool Connected() const { return FIdTelnet.Connected(); }

    // --- Connection and output capture ---
    // (Re)connects to the host and port of the window; clears the pane after
    // the connected notification. A failed connect raises ESocketError. When
    // the connected notification itself fails (the first command cannot be
    // sent), the connection is dropped again, the window shows the
    // disconnected state (panel, actions, "DisConnect" entry) and the error
    // goes on to the caller.
    void OpenConnection();
    // Disconnects when connected.
    void CloseConnection();
    // Disconnects whether or not connected (window destruction, SIGUSR1); the
    // disconnected notification follows in every case.
    void Disconnect();
    void acConnectExecute();
    void acDisconnectExecute();
    void IdTelnetConnected();
    void IdTelnetDisconnected();
    void IdTelnetDataAvailable(const QByteArray& chunk);
    // A piece of the chunk being handled (already in the store): the log.
    void AppendOutput(QByteArrayView text);
    // A line end in the chunk being handled: the log's line end, a runner
    // step during a run, and the echo buffer starts again.
    void NewOutputLine();
    // The output of the current connection, as the pane shows it.
    const TOutputStore& Output() const { return FOutput; }
    TOutputStore& Output() { return FOutput; }

    // --- Command entry ---
    // Decodes the escapes of text (EEscapeError, nothing sent, when that
    // fails), sends it one character at a time and ends it with CR LF (only LF
    // when it ends in CR). A `secret` text (it answers a password prompt) is
    // named in no error message.
    void SendLine(const QString& text, bool secret = false);
    // Sends the command field: SendLine, the "SendCommand" entry with the text
    // as typed, the history, then the field is cleared. Typed while the last
    // received line is a password prompt, the text is a secret: the entry
    // shows kHiddenCommand instead.
    void acSendCommandExecute();
    // Enter sends the command field, Esc sends the escape character; both only
    // while connected. The key is not consumed.
    void edtSendCommandKeyPress(int key);
    // Up and Down walk the history; Down is consumed (key set to 0).
    void edtSendCommandKeyDown(int& key);
    // Empties the history (FHistoryIndex -1), as a new window has it.
    void ClearHistory();

    // --- Script runner ---
    void RunScript();
    void DoCommand();
    // Ends a run in progress and keeps the connection open: the "Run" /
    // "Stop execute script" entry, and the line it stood at is marked
    // stopped. Does nothing when no run is in progress.
    void StopScript();

    // --- Character set ---
    // The set the pane decodes received output with and expected texts and
    // commands are encoded with; UTF-8 until set. Takes effect at once, on the
    // current connection too.
    void SetCharset(TCharset charset);
    TCharset Charset() const { return FCharset; }

    // --- Unattended run ---
    // No pane shows the output of an unattended run: what the runner no
    // longer needs of it is not kept.
    void SetBatchMode(bool batchMode)
    {
        FBatchMode = batchMode;
        FOutput.SetDropOld(batchMode);
    }
    bool BatchMode() const { return FBatchMode; }
    bool Running() const { return FRunning; }

    // Run-time state, read by the window and by tests.
    QByteArray EchoBuffer() const { return FEchoBuffer.Bytes(); }
    int CommandIndex() const { return FCommandIndex; }
    const QStringList& History() const { return FHistory; }
    int HistoryIndex() const { return FHistoryIndex; }
    // The last line the server sent that holds any text, decoded in the
    // character set; empty when there is none.
    QString LastReceivedLine() const;

private:
    void Entry(const QString& tag, const QByteArray& text);
    void Entry(const QString& tag, const QString& text);
    void LogOutput(QByteArrayView bytes);
    bool InChunk(QByteArrayView bytes) const;
    void FlushLog();
    // The end of a received chunk: the pane, panel 1 and the log catch up.
    void EndChunk(bool anyPiece, const QString& lastPiece);
    // Panel 0, the connection actions and the "DisConnect" entry of a
    // connection that has ended.
    void ShowDisconnected();
    void QuitEntries(const QString& expectedEcho, const QString& command, const char* quitText);
    int ScriptLineCount();
    // An unattended run's terminator or stop line matched: the quit request,
    // the next line, then the quit entries.
    void EndRun(const TScriptLine& line, const char* quitText);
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
    // Tells the view where the run stands, while a run is in progress.
    void ShowProgress(int index, TRunMark mark);
    // The line the runner looks at next, or the end of the script.
    void ShowNextLine();

    ISessionView& FView;
    TTelnetClient FIdTelnet;

    TOutputStore FOutput;
    TEchoBuffer FEchoBuffer{FOutput};
    int FCommandIndex = 0;
    bool FRunning = false;
    bool FBatchMode = false;
    bool FConnectShown = false; // the current Connect() ran IdTelnetConnected
    QStringList FHistory;
    int FHistoryIndex = -1;

    QByteArray FPieceTail; // an incomplete character at the end of the pieces so far
    // The bytes of the piece status panel 1 shows (null before the first), so
    // that a switch of the character set shows it again in the new set. No
    // character takes more than four bytes: what lies beyond these is not
    // shown.
    static constexpr qsizetype kPanelBytes = 4 * ISessionView::StatusPieceChars;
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
    qint64 FPaneRevision = -1; // the command pane's revision FLineCount belongs to
    int FLineCount = 0;
};
