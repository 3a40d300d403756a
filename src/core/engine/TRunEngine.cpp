#include "engine/TRunEngine.h"

#include "common/TErrors.h"
#include "common/TLocalText.h"
#include "log/TLogFile.h"
#include "session/TEscapeDecoder.h"
#include "session/TPasswordPrompt.h"
#include "ssh/TSshClient.h"
#include "telnet/TTelnetClient.h"

#include <QCoreApplication>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string.h>
#include <utility>

namespace {

// Whether every CR in data[0..length) is followed by an LF; data[length] is
// readable (it is the byte after the last CR looked at).
bool EveryCrBeforeLf(const char* data, qsizetype length)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; length - i >= 16; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        if (_mm_movemask_epi8(
                _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(bytes, cr))))
            return false;
    }
#endif
    for (; i < length; ++i)
        if (data[i] == '\r' && data[i + 1] != '\n')
            return false;
    return true;
}

const char* LastCr(const char* data, qsizetype length)
{
    return static_cast<const char*>(::memrchr(data, '\r', static_cast<size_t>(length)));
}

} // namespace

TRunEngine::TRunEngine(std::unique_ptr<ITransport> transport, QObject* parent)
    : QObject(parent), FTransport(std::move(transport))
{
    if (!FTransport) {
        FTransport = std::make_unique<TTelnetClient>();
        FOwnTransport = true;
    }
    WireTransport();
    FPauseTimer.setSingleShot(true);
    FPauseTimer.setTimerType(Qt::PreciseTimer); // the wire keeps its 200 ms, not 190
    connect(&FPauseTimer, &QTimer::timeout, this, &TRunEngine::PauseOver);
    FOutgoingTimer.setSingleShot(true);
    connect(&FOutgoingTimer, &QTimer::timeout, this, &TRunEngine::TransmitMore);
    FInactivity.setInterval(InactivityTimeout);
    connect(&FInactivity, &QTimer::timeout, this, &TRunEngine::InactivityFired);
}

void TRunEngine::WireTransport()
{
    FTransport->OnConnected = [this] { TransportConnected(); };
    FTransport->OnConnectFailed = [this](const std::exception_ptr& error) {
        TransportConnectFailed(error);
    };
    FTransport->OnDisconnected = [this] { TransportDisconnected(); };
    FTransport->OnDataAvailable = [this](const QByteArray& chunk) { TransportData(chunk); };
    FTransport->OnError = [this](const std::exception_ptr& error) {
        emit Failure(ErrorMessageOf(error));
    };
    FTransport->SetTimeout(InactivityTimeout);
}

// The transport of the protocol, when the one the engine made is of another.
// The old one is closed first (its end is told as every end is).
void TRunEngine::MakeTransport()
{
    if (!FOwnTransport || FTransportProtocol == FProtocol)
        return;
    if (FTransport->Connected() || FTransport->Connecting())
        FTransport->Close();
    std::unique_ptr<ITransport> made;
    if (FProtocol.IsSsh())
        made = std::make_unique<TSshClient>();
    else
        made = std::make_unique<TTelnetClient>();
    FTransport->OnConnected = nullptr;
    FTransport->OnConnectFailed = nullptr;
    FTransport->OnDisconnected = nullptr;
    FTransport->OnDataAvailable = nullptr;
    FTransport->OnError = nullptr;
    FTransport = std::move(made);
    FTransportProtocol = FProtocol;
    WireTransport();
    if (OnTransportMade)
        OnTransportMade(*FTransport, FProtocol);
}

TRunEngine::~TRunEngine()
{
    FPauseTimer.stop();
    FInactivity.stop();
    FOutgoingTimer.stop();
    // The transport goes with the engine and tells it nothing more.
    FTransport->OnConnected = nullptr;
    FTransport->OnConnectFailed = nullptr;
    FTransport->OnDisconnected = nullptr;
    FTransport->OnDataAvailable = nullptr;
    FTransport->OnError = nullptr;
}

// ---------------------------------------------------------------- settings

void TRunEngine::SetLineSource(IRunLines* lines)
{
    FLineSource = lines;
    FPaneRevision = -1;
    FParsed.Valid = false;
}

int TRunEngine::LineCount() const
{
    return FLineSource ? FLineSource->Count() : static_cast<int>(FScriptLines.size());
}

QString TRunEngine::Line(int index) const
{
    return FLineSource ? FLineSource->Line(index) : FScriptLines.at(index);
}

void TRunEngine::SetScriptSettings(const TScriptSettings& settings)
{
    FSettings = settings;
    EncodeFailTexts();
}

void TRunEngine::EncodeFailTexts()
{
    // A text the set cannot hold can never arrive in it.
    FFailBytes.clear();
    for (const QString& text : FSettings.FailTexts)
        if (const std::optional<QByteArray> bytes = FCharset.Encode(text);
            bytes && !bytes->isEmpty())
            FFailBytes.append({*bytes, text});
}

void TRunEngine::SetSecretValues(const QHash<QString, QString>& values)
{
    // A value goes out as it stands: its backslashes are doubled here so that
    // the command's escape decoding gives them back.
    FSecretValues.clear();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        QString value = it.value();
        value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        FSecretValues.insert(it.key(), value);
    }
}

void TRunEngine::ForgetSecretValues()
{
    FSecretValues.clear();
}

void TRunEngine::SetCharset(TCharset charset)
{
    FCharset = charset;
    EncodeFailTexts();
    FOutput.SetCharset(charset); // observers show what it holds in the new set
    FParsed.Valid = false;       // its expected echo was encoded in the old set
    FPieceTail.clear();          // begun in the old set
    emit OutputAppended();
    if (!FPanelPiece.isNull())
        emit LastPieceChanged(DecodeLastPiece(FPanelPiece)); // so does panel 1
}

void TRunEngine::SetBatchMode(bool batchMode)
{
    FBatchMode = batchMode;
    FOutput.SetDropOld(batchMode);
}

void TRunEngine::LoadScript(const TScript& script)
{
    if (script.ServerName)
        FHost = *script.ServerName;
    if (const std::optional<int> port = script.Port())
        FPort = *port;
    FScriptLines = script.RunLines();
    ++FScriptRevision;
    FScriptName = script.Name;
    FSettings = script.Settings;
    SetCharset(script.Charset); // the device's character set, as stored
    FProtocol = script.Protocol;
    FUser = script.User;
}

TConnectionState TRunEngine::ConnectionState() const
{
    if (FTransport->Connected())
        return TConnectionState::Connected;
    return FTransport->Connecting() ? TConnectionState::Connecting : TConnectionState::Disconnected;
}

// ---------------------------------------------------------------- log

void TRunEngine::Entry(const QString& tag, const QByteArray& text)
{
    FlushLog(); // output received before the entry comes first
    LogFile().AddEntry(tag, text);
}

void TRunEngine::Entry(const QString& tag, const QString& text)
{
    Entry(tag, ToLocal8(text));
}

bool TRunEngine::InChunk(QByteArrayView bytes) const
{
    return FChunkDepth > 0 && !FChunk.isEmpty() && bytes.data() >= FChunk.data() &&
           bytes.data() + bytes.size() <= FChunk.data() + FChunk.size();
}

void TRunEngine::LogOutput(QByteArrayView bytes)
{
    // Output logged as the chunk holds it (pieces with the CR LF between
    // them) stays one stretch of the chunk.
    const char* runEnd = FLogRun.data() + FLogRun.size();
    if (!FLogRun.isEmpty() && InChunk(QByteArrayView(runEnd, bytes.size())) &&
        (bytes.data() == runEnd || ::memcmp(runEnd, bytes.data(), size_t(bytes.size())) == 0)) {
        FLogRun = QByteArrayView(FLogRun.data(), FLogRun.size() + bytes.size());
    } else {
        FLogPending.append(std::exchange(FLogRun, QByteArrayView()));
        if (InChunk(bytes))
            FLogRun = bytes;
        else
            FLogPending.append(bytes);
    }
    if (FChunkDepth == 0)
        FlushLog();
}

void TRunEngine::FlushLog()
{
    // Emptied on every path: what a failed write could not store is not
    // written twice later.
    const QByteArrayView run = std::exchange(FLogRun, QByteArrayView());
    if (FLogPending.isEmpty()) {
        if (!run.isEmpty())
            LogFile().WriteRaw(run);
        return;
    }
    FLogPending.append(run);
    struct TEmpty {
        QByteArray& Bytes;
        ~TEmpty() { Bytes.resize(0); }
    } empty{FLogPending};
    LogFile().WriteRaw(FLogPending);
}

// ---------------------------------------------------------------- connection

void TRunEngine::CloseTransport()
{
    FOwnClose = true;
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FOwnClose};
    FTransport->Close();
}

void TRunEngine::OpenConnection()
{
    if (FTransport->Connected() || FTransport->Connecting())
        CloseTransport();
    DropOutgoing(); // the rest of a command for the connection before
    MakeTransport();
    if (auto* ssh = dynamic_cast<TSshClient*>(FTransport.get()))
        ssh->SetUser(FUser);
    FHalted = false;
    FReachedEnd = false;
    FFailTail.clear();
    FTransport->SetHost(FHost);
    FTransport->SetPort(FPort);
    FCommandIndex = 0;
    ShowProgress(0, TRunMark::Started); // after the old connection's end
    FConnectShown = false;
    FReadingStopped = false;
    FTransport->Open();
    emit ConnectionChanged(TConnectionState::Connecting);
}

void TRunEngine::Connect()
{
    ForgetSecretValues(); // they belong to a run
    if (FRunning) {
        FRunning = false;
        emit LineStateChanged(FCommandIndex, TRunMark::Stopped);
    }
    OpenConnection();
}

void TRunEngine::Run()
{
    Entry(QStringLiteral("Run"),
          QStringLiteral("Start execute script: \"") + FScriptName + QLatin1Char('"'));
    FRunning = true;
    OpenConnection();
}

void TRunEngine::CloseConnection()
{
    if (FTransport->Connected() || FTransport->Connecting())
        CloseTransport();
}

void TRunEngine::Disconnect()
{
    CloseTransport();
}

void TRunEngine::TransportConnected()
{
    FConnectShown = true;
    FEchoBuffer.Clear();
    emit ConnectionChanged(TConnectionState::Connected);
    const TProtocol used = FOwnTransport ? FTransportProtocol : FProtocol;
    Entry(QStringLiteral("Connect"),
          used.IsSsh() ? QStringLiteral("Connected (SSH)") : QStringLiteral("Connected"));
    FInConnected = true;
    struct TReset {
        bool& Flag;
        const QTimer& Pause;
        ~TReset()
        {
            if (!Pause.isActive())
                Flag = false;
        }
    } reset{FInConnected, FPauseTimer};
    DoCommand(); // a command to send goes out once its pause is over
    // The pane starts empty for the new connection; nothing of it has been
    // read yet (the reading waits for this notification, and for the pause).
    FOutput.Clear();
    FEchoBuffer.Clear();
    FPieceTail.clear();
    emit OutputAppended();
    Idle();
}

void TRunEngine::TransportConnectFailed(const std::exception_ptr& error)
{
    FTimeoutOwed = false; // the failure is what ends an unattended run
    CancelPause();
    // The connected notification was shown and then the connection was
    // dropped again (its first command failed, for example): observers must
    // not go on saying "Connected".
    if (FConnectShown && !FTransport->Connected()) {
        try {
            ShowDisconnected();
        } catch (...) {
            // The first error is the one reported.
        }
    } else {
        emit ConnectionChanged(ConnectionState());
    }
    emit ConnectFailed(ErrorMessageOf(error));
}

void TRunEngine::ShowDisconnected()
{
    emit ConnectionChanged(ConnectionState());
    Entry(QStringLiteral("DisConnect"), QStringLiteral("DisConnected"));
}

void TRunEngine::TransportDisconnected()
{
    DropOutgoing();
    // What a pause held back ends first: the command waiting for it is
    // dropped, the rest of its chunk is taken without runner steps.
    CancelPause();
    // The unattended run's end is told first: it takes effect only once the
    // loop takes it, after the entries below, and an entry that cannot be
    // written must not keep the run going.
    const bool quit = FBatchMode && FRunning;
    // A close by the server before the script's end, where the script
    // requires its end: told before the entries, which may fail.
    const bool endMissing =
        FRunning && !FHalted && !FReachedEnd && !FOwnClose && FSettings.RequireEnd;
    ForgetSecretValues();
    if (quit)
        emit RunEnded(TRunResult::Disconnected);
    if (endMissing)
        emit EndMissing(FCommandIndex);
    ShowDisconnected();
    if (endMissing)
        Entry(QStringLiteral("ERROR"),
              QStringLiteral("Connection closed by the server before the end of the script, "
                             "at line %1 of %2")
                  .arg(FCommandIndex + 1)
                  .arg(ScriptLineCount()));
    ShowProgress(FCommandIndex, TRunMark::Disconnected);
    if (quit) {
        FAfterPause = TAfterPause::QuitEntry;
        PauseFor(DisconnectQuitPause);
    }
}

// The bytes at the end of `bytes` that begin a character whose rest has not
// arrived yet (at most three).
static QByteArrayView IncompleteTail(QByteArrayView bytes)
{
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, bytes.size()); ++back) {
        const auto byte = static_cast<uchar>(bytes[bytes.size() - back]);
        if ((byte & 0xc0) == 0x80)
            continue; // a continuation byte: look further back
        const int length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
        return length > back ? bytes.last(back) : QByteArrayView();
    }
    return QByteArrayView();
}

// Keeps track of the incomplete character the pieces so far end in, as a
// decoder that is fed every piece would hold it.
void TRunEngine::FollowPiece(QByteArrayView piece)
{
    // Only UTF-8 spreads a character over several bytes: in a single-byte
    // set every byte is a character of its own.
    if (!FCharset.IsDefault()) {
        FPieceTail.clear();
        return;
    }
    if (piece.size() >= 4) {
        const QByteArrayView tail = IncompleteTail(piece);
        if (!tail.isEmpty())
            FPieceTail = tail.toByteArray();
        else if (!FPieceTail.isEmpty())
            FPieceTail.resize(0);
    } else {
        FPieceTail.append(piece);
        FPieceTail = IncompleteTail(FPieceTail).toByteArray();
    }
}

// Where the runner does nothing with the pieces of a chunk, the lines that
// end in CR LF before its last two line ends are taken in one step: logged
// as the chunk holds them (which is what the pieces and their CR LF add up
// to), with the echo buffer and the incomplete character as the last of
// them leaves them. Returns where the pieces left to take one by one begin;
// 0 when the chunk has a CR without its LF there, or when the last line
// taken is too short to tell the incomplete character alone.
qsizetype TRunEngine::TakeLines(QByteArrayView chunk, qint64 base)
{
    const char* const data = chunk.data();
    const char* cr = LastCr(data, chunk.size());
    for (int i = 0; i < 2 && cr; ++i)
        cr = LastCr(data, cr - data);
    if (!cr || cr[1] != '\n' || !EveryCrBeforeLf(data, cr - data))
        return 0;
    const char* const before = LastCr(data, cr - data);
    const qsizetype start = before ? before - data + 2 : 0;
    const QByteArrayView last(data + start, (cr - data) - start);
    if (last.size() < 4)
        return 0;
    FollowPiece(last);
    LogOutput(QByteArrayView(data, cr + 2 - data));
    FEchoBuffer.Append(base + start, last.size());
    FEchoBuffer.Clear();
    return cr + 2 - data;
}

// The last piece's text for status panel 1: with the start of a character
// that the piece before it began, without one that is not complete yet.
QString TRunEngine::DecodeLastPiece(QByteArrayView piece) const
{
    const bool cut = piece.size() > kPanelBytes;
    if (cut)
        piece = piece.first(kPanelBytes);
    const QString text =
        FPieceTail.isEmpty()
            ? TOutputStore::Decode(piece, false, FCharset)
            : TOutputStore::Decode(FPieceTail + piece.toByteArray(), false, FCharset);
    return cut ? text.left(StatusPieceChars) : text;
}

// ---------------------------------------------------------------- output capture

void TRunEngine::TransportData(const QByteArray& chunk)
{
    if (FWork.Active)
        AbandonChunk(); // cannot happen: the reading waits while a chunk is held
    const qsizetype length = chunk.size();
    const qint64 base = FOutput.Size();
    FOutput.SetNeededFrom(FEchoBuffer.Begin());
    FOutput.Append(chunk);

    ++FChunkDepth;
    FWork = TChunkWork();
    FWork.Active = true;
    FWork.Chunk = chunk;
    FWork.Base = base;
    FChunk = QByteArrayView(FWork.Chunk);
    // A chunk in which the expected echo occurs nowhere moves the runner on
    // at none of its pieces: the steps are skipped and the line shown as
    // waiting once, at the end.
    try {
        FWork.FailAt = Stepping() ? FindFailText(chunk, &FWork.FailText) : -1;
        // A chunk that brings a failure text is taken piece by piece: the
        // runner stops at the piece that ends the text.
        FRunnerRests = Stepping() && FWork.FailAt < 0 && length > 0 && RunnerRestsIn(chunk, base);
        qsizetype from = 0;
        if (FWork.FailAt < 0 && (!Stepping() || FRunnerRests))
            from = TakeLines(chunk, base);
        FWork.AnyPiece = from > 0;
        if (FWork.AnyPiece)
            FPanelPiece = QByteArray(""); // shown empty unless a piece follows
        FWork.From = from;
        FWork.End = from;
        FWork.Next = TStep::Piece;
        if (from < length) {
            const void* hit = ::memchr(chunk.constData() + from, '\r', size_t(length - from));
            FWork.End = hit ? static_cast<const char*>(hit) - chunk.constData() : length;
        }
        ContinueChunk();
    } catch (...) {
        AbandonChunk();
        throw; // the transport stops reading and reports it
    }
}

// Takes the pieces of the held chunk one by one, from where it stands, until
// its end or the pause before a command.
void TRunEngine::ContinueChunk()
{
    const char* const data = FWork.Chunk.constData();
    const qsizetype length = FWork.Chunk.size();
    const auto nextCr = [data, length](qsizetype from) {
        const void* hit = ::memchr(data + from, '\r', static_cast<size_t>(length - from));
        return hit ? static_cast<const char*>(hit) - data : length;
    };
    const auto step = [this] { return !Stepping() || FRunnerRests || FSkipRunner || DoCommand(); };
    for (;;) {
        switch (FWork.Next) {
        case TStep::Piece: {
            if (FWork.From >= length) {
                FWork.Next = TStep::Finish;
                break;
            }
            const qsizetype from = FWork.From;
            const qsizetype end = FWork.End;
            const QByteArrayView piece(data + from, end - from);
            const bool last = end >= length - 1 || (end == length - 2 && data[end + 1] == '\n');
            if (last) {
                FWork.LastPiece = DecodeLastPiece(piece); // only the chunk's last piece is shown
                FPanelPiece = piece.first(std::min(piece.size(), kPanelBytes)).toByteArray();
            }
            FollowPiece(piece);
            LogOutput(piece);
            FEchoBuffer.Append(FWork.Base + from, piece.size());
            FWork.AnyPiece = true;
            FWork.Next = TStep::AfterPiece;
            // The piece ends a failure text: the runner takes no step from
            // here, and the failure is told once the line's end is logged.
            if (FWork.FailAt >= 0 && end >= FWork.FailAt && Stepping()) {
                FHalted = true;
                FWork.FailAt = -1;
            }
            if (!step())
                return;
            break;
        }
        case TStep::AfterPiece:
            if (FWork.End < length) {
                // The piece ended at a CR: the log's line end, a runner step
                // (the echo buffer still holds the whole line), and the echo
                // buffer starts again.
                LogOutput("\r\n");
                FWork.Next = TStep::LineEnd;
                TellFailText();
                if (!step())
                    return;
            } else {
                FWork.Next = TStep::AfterLineEnd;
                TellFailText();
            }
            break;
        case TStep::LineEnd:
            FEchoBuffer.Clear();
            FWork.Next = TStep::AfterLineEnd;
            break;
        case TStep::AfterLineEnd: {
            qsizetype from = FWork.End + 1;
            if (from >= length) {
                FWork.Next = TStep::Finish;
                break;
            }
            if (data[from] == '\n')
                ++from; // CR LF is one line end; only one LF is skipped
            FWork.From = from;
            FWork.End = from < length ? nextCr(from) : length;
            FWork.Next = TStep::Piece;
            break;
        }
        case TStep::Finish:
            if (FWork.FailAt >= 0 && Stepping()) { // it ended in the line end
                FHalted = true;
                TellFailText();
            }
            if (std::exchange(FRunnerRests, false)) {
                FEchoBuffer.MarkSearched(*ParsedLine(FCommandIndex).EchoBytes);
                ShowProgress(FCommandIndex, TRunMark::Waiting);
            }
            if (FBatchMode) {
                StopTimeout();
                StartTimeout();
            }
            EndChunk();
            return;
        }
    }
}

// The end of a received chunk: observers and the log catch up.
void TRunEngine::EndChunk()
{
    --FChunkDepth;
    FWork.Active = false;
    struct TRelease { // the chunk's memory goes back once its output is logged
        TChunkWork& Work;
        QByteArrayView& Chunk;
        ~TRelease()
        {
            Chunk = QByteArrayView();
            Work.Chunk = QByteArray();
        }
    } release{FWork, FChunk};
    emit OutputAppended();
    if (FWork.AnyPiece)
        emit LastPieceChanged(FWork.LastPiece);
    FlushLog();
}

// A chunk whose handling failed: what it logged so far is written, the rest
// is not taken.
void TRunEngine::AbandonChunk()
{
    FRunnerRests = false;
    if (!FWork.Active)
        return;
    try {
        EndChunk();
    } catch (...) {
        // The first error is the one reported.
    }
}

// ---------------------------------------------------------------- pauses

void TRunEngine::PauseFor(int milliseconds)
{
    FTransport->SetReading(false);
    FPauseTimer.start(milliseconds);
}

void TRunEngine::PauseOver()
{
    const TAfterPause after = std::exchange(FAfterPause, TAfterPause::Nothing);
    try {
        if (after == TAfterPause::Send) {
            SendBytes(std::exchange(FPendingBytes, QByteArray()));
            FEchoBuffer.Clear();
            ShowProgress(FCommandIndex, TRunMark::Sent);
            ++FCommandIndex;
            ShowNextLine();
        } else if (after == TAfterPause::QuitEntry) {
            Entry(QStringLiteral("App"), QStringLiteral("WM_QUIT on IdTelnetDisconnected"));
        }
        if (!FReadingStopped)
            FTransport->SetReading(true);
        if (FWork.Active)
            ContinueChunk(); // may pause again
    } catch (...) {
        // As an error of a received chunk: the reading of the connection
        // stops, and the error has no caller to go to.
        const QString message = ErrorMessageOf(std::current_exception());
        AbandonChunk();
        FReadingStopped = true;
        FTransport->SetReading(false);
        emit Failure(message);
    }
    if (!Pausing()) {
        FInConnected = false;
        Idle();
        emit PauseEnded();
    }
}

// A pause that the end of the connection overtakes: its command is dropped,
// its quit entry written now, and the rest of its chunk taken without runner
// steps.
void TRunEngine::CancelPause()
{
    if (!FPauseTimer.isActive())
        return;
    FPauseTimer.stop();
    const TAfterPause after = std::exchange(FAfterPause, TAfterPause::Nothing);
    FPendingBytes.clear();
    FInConnected = false;
    if (after == TAfterPause::QuitEntry)
        Entry(QStringLiteral("App"), QStringLiteral("WM_QUIT on IdTelnetDisconnected"));
    if (FWork.Active) {
        FSkipRunner = true;
        struct TReset {
            bool& Flag;
            ~TReset() { Flag = false; }
        } reset{FSkipRunner};
        try {
            ContinueChunk();
        } catch (...) {
            AbandonChunk();
        }
    }
    if (!FReadingStopped)
        FTransport->SetReading(true);
    emit PauseEnded();
}

// ---------------------------------------------------------------- inactivity timer

void TRunEngine::StartTimeout()
{
    FTimeoutOwed = false;
    FInactivity.start();
}

void TRunEngine::StopTimeout()
{
    FTimeoutOwed = false;
    FInactivity.stop();
}

void TRunEngine::SetTimeoutInterval(int milliseconds)
{
    FInactivity.setInterval(milliseconds);
}

void TRunEngine::InactivityFired()
{
    if (!FBatchMode)
        return;
    // A connect or a pause under way is one step, as if it had blocked: the
    // time-out counts once it is over, unless the step restarts the timer.
    if (FTransport->Connecting() || Pausing()) {
        FTimeoutOwed = true;
        return;
    }
    emit TimedOut(FInactivity.interval());
}

// ---------------------------------------------------------------- failure texts

qsizetype TRunEngine::FindFailText(QByteArrayView chunk, QString* text)
{
    if (FFailBytes.isEmpty())
        return -1;
    // Searched in the chunk and the bytes before it that a text may begin in.
    qsizetype longest = 0;
    for (const auto& [bytes, source] : FFailBytes)
        longest = std::max(longest, bytes.size());
    const QByteArray seen = FFailTail + chunk.toByteArray();
    const qsizetype tail = FFailTail.size();
    FFailTail = seen.right(longest - 1);
    qsizetype first = -1;
    for (const auto& [bytes, source] : FFailBytes) {
        const qsizetype at = seen.indexOf(bytes);
        if (at < 0)
            continue;
        const qsizetype end = std::max<qsizetype>(0, at + bytes.size() - tail);
        if (first < 0 || end < first) {
            first = end;
            *text = source;
        }
    }
    return first;
}

void TRunEngine::TellFailText()
{
    if (!FHalted || FWork.FailText.isEmpty() || !FRunning)
        return;
    const QString text = std::exchange(FWork.FailText, QString());
    ForgetSecretValues();
    const int index = FCommandIndex;
    // The window's run stops where it stands; the unattended run keeps its
    // state so that it ends as on the time-out.
    if (!FBatchMode)
        FRunning = false;
    emit FailTextArrived(index, text);
    emit LineStateChanged(index, TRunMark::Failed);
    Entry(QStringLiteral("ERROR"), QStringLiteral("Failure text %1 received at line %2 of %3")
                                       .arg(QLatin1Char('"') + text + QLatin1Char('"'))
                                       .arg(index + 1)
                                       .arg(ScriptLineCount()));
}

void TRunEngine::Idle()
{
    if (!FTimeoutOwed || FTransport->Connecting() || Pausing())
        return;
    FTimeoutOwed = false;
    if (FBatchMode)
        emit TimedOut(FInactivity.interval());
}

// ---------------------------------------------------------------- command entry

QByteArray TRunEngine::DecodeLine(const QString& text, bool secret) const
{
    // The set's own error names the command and the character it cannot hold:
    // neither may be shown of a secret.
    if (secret && !FCharset.Encode(text))
        throw EConvertError(
            QCoreApplication::translate("TRunEngine",
                                        "Символ команды \"%1\" нельзя передать в кодировке %2")
                .arg(QString::fromLatin1(kHiddenCommand), FCharset.StoredName()));
    return DecodeEscapes(FCharset.EncodeCommand(text));
}

void TRunEngine::SendBytes(const QByteArray& decoded)
{
    if (decoded.isEmpty() || decoded.back() != '\r')
        Transmit(decoded + "\r\n");
    else
        Transmit(decoded + '\n');
}

void TRunEngine::Transmit(QByteArrayView bytes)
{
    if (!FOutgoing.isEmpty()) {
        FOutgoing.append(bytes);
        return;
    }
    // A failed send here goes to the caller, as before any slicing.
    const qsizetype now = std::min(bytes.size(), SendSlice);
    for (const char c : bytes.first(now))
        FTransport->SendChar(c);
    if (now < bytes.size()) {
        FOutgoing = bytes.sliced(now).toByteArray();
        FOutgoingFrom = 0;
        FOutgoingTimer.start(0);
    }
}

void TRunEngine::TransmitMore()
{
    try {
        const qsizetype end = std::min(FOutgoing.size(), FOutgoingFrom + SendSlice);
        for (; FOutgoingFrom < end; ++FOutgoingFrom)
            FTransport->SendChar(FOutgoing.at(FOutgoingFrom));
    } catch (...) {
        // As a failed send of a received chunk's runner step: the error has
        // no caller to go to.
        DropOutgoing();
        emit Failure(ErrorMessageOf(std::current_exception()));
        return;
    }
    if (FOutgoingFrom < FOutgoing.size())
        FOutgoingTimer.start(0);
    else
        DropOutgoing();
}

void TRunEngine::DropOutgoing()
{
    FOutgoingTimer.stop();
    FOutgoing = QByteArray();
    FOutgoingFrom = 0;
}

void TRunEngine::SendLine(const QString& text, bool secret)
{
    SendBytes(DecodeLine(text, secret));
}

void TRunEngine::SendCommand(const QString& text)
{
    const bool secret = IsPasswordPrompt(LastReceivedLine());
    SendLine(text, secret);
    Entry(QStringLiteral("SendCommand"), secret ? QString::fromLatin1(kHiddenCommand) : text);
    FHistory.append(text);
    FHistoryIndex = static_cast<int>(FHistory.size()) - 1;
}

QString TRunEngine::LastReceivedLine() const
{
    for (qsizetype line = FOutput.LineCount() - 1; line >= FOutput.FirstLine(); --line) {
        const TOutputStore::TSpan span = FOutput.Line(line);
        if (!FOutput.Kept(span.Begin, span.End))
            break; // output no longer kept
        QString text = FOutput.LineText(line);
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

void TRunEngine::SendEscape()
{
    if (FTransport->Connected())
        Transmit("\x1b");
}

std::optional<QString> TRunEngine::HistoryBack()
{
    if (FHistory.isEmpty())
        return std::nullopt;
    if (FHistoryIndex > 0)
        --FHistoryIndex;
    return FHistory.at(FHistoryIndex);
}

std::optional<QString> TRunEngine::HistoryForward()
{
    if (FHistory.isEmpty())
        return std::nullopt;
    if (FHistoryIndex < FHistory.size() - 1)
        ++FHistoryIndex;
    return FHistory.at(FHistoryIndex);
}

void TRunEngine::ClearHistory()
{
    FHistory.clear();
    FHistoryIndex = -1;
}

// ---------------------------------------------------------------- script runner

int TRunEngine::ScriptLineCount()
{
    // The lines are read again only when they have changed since the last
    // step (or at every step when their source cannot tell).
    const qint64 revision = FLineSource ? FLineSource->Revision() : FScriptRevision;
    if (revision < 0 || revision != FPaneRevision) {
        FLineCount = LineCount();
        FPaneRevision = revision;
        FParsed.Index = -1;
    }
    return FLineCount;
}

const TRunEngine::TParsedLine& TRunEngine::ParsedLine(int index)
{
    // The same line is asked about at every step: split and convert it only
    // when its text or the divider has changed.
    const QString& divider = FDivider;
    if (FParsed.Valid && FParsed.Index == index && FPaneRevision >= 0 && divider == FParsed.Divider)
        return FParsed; // the pane has not changed since the line was read
    const QString text = Line(index);
    FParsed.Index = index;
    if (!FParsed.Valid || text != FParsed.Text || divider != FParsed.Divider) {
        FParsed.Text = text;
        FParsed.Divider = divider;
        FParsed.Line = TScriptLine::Parse(text, divider);
        FParsed.Kind = FParsed.Line.Kind();
        FParsed.EchoBytes = FCharset.Encode(FParsed.Line.ExpectedEcho);
        FParsed.Valid = true;
    }
    return FParsed;
}

// Whether the runner would take no step at any piece of `chunk` (stored at
// `base`): it waits for a line's expected echo, the current line does not
// hold it, and it occurs nowhere in the chunk, not even begun on the current
// line and ended in the chunk.
bool TRunEngine::RunnerRestsIn(QByteArrayView chunk, qint64 base)
{
    if (FCommandIndex >= ScriptLineCount())
        return false;
    const TParsedLine& parsed = ParsedLine(FCommandIndex);
    if (parsed.Line.ExpectedEcho.isEmpty() || !parsed.EchoBytes)
        return false;
    const QByteArray& echo = *parsed.EchoBytes;
    if (FEchoBuffer.Contains(echo))
        return false;
    const auto size = static_cast<size_t>(echo.size());
    if (::memmem(chunk.data(), static_cast<size_t>(chunk.size()), echo.constData(), size))
        return false;
    if (!FEchoBuffer.IsEmpty() && FEchoBuffer.End() != base)
        return false; // not the bytes right before the chunk: take every step
    if (size > 1 && !FEchoBuffer.IsEmpty()) {
        // A match that begins in the current line and ends in the chunk.
        const qint64 from = std::max(FEchoBuffer.Begin(), base - qint64(size) + 1);
        QByteArray seam = FOutput.Read(from, base);
        seam.append(chunk.first(std::min(chunk.size(), qsizetype(size) - 1)));
        if (::memmem(seam.constData(), static_cast<size_t>(seam.size()), echo.constData(), size))
            return false;
    }
    return true;
}

void TRunEngine::QuitEntries(const QString& expectedEcho, const QString& command,
                             const char* quitText)
{
    const QByteArray label(" aCommand=");
    const bool secret = !command.isEmpty() && IsPasswordPrompt(expectedEcho);
    Entry(QStringLiteral("Do"), QByteArray("Last echo=") + FEchoBuffer.Bytes() + label +
                                    ToLocal8(expectedEcho) + label +
                                    (secret ? QByteArray(kHiddenCommand) : ToLocal8(command)));
    Entry(QStringLiteral("App"), QString::fromLatin1(quitText));
}

void TRunEngine::EndRun(const TScriptLine& line, const char* quitText, TRunResult result)
{
    // The end and the next line first: the entries may fail, and the run
    // must end all the same (the quit takes effect once the loop takes it).
    emit RunEnded(result);
    ++FCommandIndex;
    QuitEntries(line.ExpectedEcho, line.Command, quitText);
}

bool TRunEngine::DoCommand()
{
    const int count = ScriptLineCount();
    if (FCommandIndex >= count) {
        if (FBatchMode) {
            StopTimeout();
            SetTimeoutInterval(EndOfScriptTimeout);
            StartTimeout();
        }
        ForgetSecretValues(); // every command has gone out
        ShowProgress(count, TRunMark::Completed);
        return true;
    }
    const TParsedLine& parsed = ParsedLine(FCommandIndex);
    const bool matched = parsed.Line.ExpectedEcho.isEmpty()
                             ? FEchoBuffer.IsEmpty()
                             : parsed.EchoBytes && FEchoBuffer.Contains(*parsed.EchoBytes);
    if (!matched) {
        ShowProgress(FCommandIndex, TRunMark::Waiting);
        return true;
    }
    const TScriptLine line = parsed.Line; // a copy: what follows may change the cache
    switch (parsed.Kind) {
    case TScriptLine::TKind::Terminator:
        FReachedEnd = true;
        ForgetSecretValues();
        ShowProgress(FCommandIndex, TRunMark::Terminator);
        if (FBatchMode)
            EndRun(line, "DoCommand_WM_QUIT1", TRunResult::Terminator);
        break;
    case TScriptLine::TKind::Send: {
        // Decoded now, so a command that cannot be fails where it stands;
        // sent after the pause. A command that holds a secret's value is
        // named in no error message.
        bool secret = false;
        const QString command = FSettings.WithSecrets(line.Command, FSecretValues, &secret);
        FPendingBytes = DecodeLine(command, secret || IsPasswordPrompt(line.ExpectedEcho));
        FAfterPause = TAfterPause::Send;
        PauseFor(CommandPause);
        return false;
    }
    case TScriptLine::TKind::Stop:
        FReachedEnd = true;
        ForgetSecretValues();
        ShowProgress(FCommandIndex, TRunMark::StopLine);
        if (FBatchMode)
            EndRun(line, "DoCommand_WM_QUIT2", TRunResult::StopLine);
        break;
    case TScriptLine::TKind::Dead:
        ShowProgress(FCommandIndex, TRunMark::Waiting);
        break;
    }
    return true;
}

void TRunEngine::ShowProgress(int index, TRunMark mark)
{
    if (FRunning)
        emit LineStateChanged(index, mark);
}

void TRunEngine::ShowNextLine()
{
    if (!FRunning)
        return;
    const int count = ScriptLineCount();
    if (FCommandIndex < count) {
        ShowProgress(FCommandIndex, TRunMark::Waiting);
    } else {
        ForgetSecretValues(); // every command has gone out
        ShowProgress(count, TRunMark::Completed);
    }
}

void TRunEngine::Stop()
{
    if (!FRunning)
        return;
    Entry(QStringLiteral("Run"), QStringLiteral("Stop execute script"));
    ForgetSecretValues();
    FRunning = false;
    emit LineStateChanged(FCommandIndex, TRunMark::Stopped);
}
