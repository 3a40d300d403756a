#include "session/TTelnetSession.h"

#include "common/TErrors.h"
#include "common/TLocalText.h"
#include "log/TLogFile.h"
#include "session/TEscapeDecoder.h"
#include "session/TPasswordPrompt.h"
#include "session/TScriptLine.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string.h>
#include <utility>

namespace {

const char kConnected[] = "Connected";
const char kDisConnected[] = "DisConnected";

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

TTelnetSession::TTelnetSession(ISessionView& view) : FView(view)
{
    FIdTelnet.OnConnected = [this] { IdTelnetConnected(); };
    FIdTelnet.OnDisconnected = [this] { IdTelnetDisconnected(); };
    FIdTelnet.OnDataAvailable = [this](const QByteArray& chunk) { IdTelnetDataAvailable(chunk); };
    FIdTelnet.OnError = [this](std::exception_ptr error) { FView.ReportError(error); };
    FIdTelnet.SetTimeout(InactivityTimeout);
}

// ---------------------------------------------------------------- log

void TTelnetSession::Entry(const QString& tag, const QByteArray& text)
{
    FlushLog(); // output received before the entry comes first
    LogFile().AddEntry(tag, text);
}

void TTelnetSession::Entry(const QString& tag, const QString& text)
{
    Entry(tag, ToLocal8(text));
}

bool TTelnetSession::InChunk(QByteArrayView bytes) const
{
    return FChunkDepth > 0 && !FChunk.isEmpty() && bytes.data() >= FChunk.data() &&
           bytes.data() + bytes.size() <= FChunk.data() + FChunk.size();
}

void TTelnetSession::LogOutput(QByteArrayView bytes)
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

void TTelnetSession::FlushLog()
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

void TTelnetSession::OpenConnection()
{
    if (FIdTelnet.Connected())
        FIdTelnet.Disconnect();
    FIdTelnet.SetHost(FView.HostText());
    FIdTelnet.SetPort(FView.PortValue());
    FCommandIndex = 0;
    ShowProgress(0, TRunMark::Started); // after the old connection's end
    FConnectShown = false;
    try {
        FIdTelnet.Connect();
    } catch (...) {
        // The connected notification was shown and then the connection was
        // dropped again (its first command failed, for example): the window
        // must not go on saying "Connected".
        if (FConnectShown && !FIdTelnet.Connected()) {
            try {
                ShowDisconnected();
            } catch (...) {
                // The first error is the one reported.
            }
        }
        throw;
    }
    FOutput.Clear();
    FEchoBuffer.Clear();
    FPieceTail.clear();
    FView.OutputChanged();
}

void TTelnetSession::SetCharset(TCharset charset)
{
    FCharset = charset;
    FOutput.SetCharset(charset); // the pane shows what it holds in the new set
    FParsed.Valid = false;       // its expected echo was encoded in the old set
    FPieceTail.clear();          // begun in the old set
    FView.OutputChanged();
    if (!FPanelPiece.isNull())
        FView.SetStatusPanel(1, DecodeLastPiece(FPanelPiece)); // so does panel 1
}

void TTelnetSession::CloseConnection()
{
    if (FIdTelnet.Connected())
        FIdTelnet.Disconnect();
}

void TTelnetSession::Disconnect()
{
    FIdTelnet.Disconnect();
}

void TTelnetSession::acConnectExecute()
{
    if (FRunning) {
        FRunning = false;
        FView.ShowRunProgress(FCommandIndex, TRunMark::Stopped);
    }
    OpenConnection();
}

void TTelnetSession::acDisconnectExecute()
{
    CloseConnection();
}

void TTelnetSession::IdTelnetConnected()
{
    FConnectShown = true;
    FEchoBuffer.Clear();
    FView.SetStatusPanel(0, QString::fromLatin1(kConnected));
    FView.SetConnectedActions(FIdTelnet.Connected());
    Entry(QStringLiteral("Connect"), QString::fromLatin1(kConnected));
    DoCommand();
}

void TTelnetSession::ShowDisconnected()
{
    FView.SetStatusPanel(0, QString::fromLatin1(kDisConnected));
    FView.SetConnectedActions(FIdTelnet.Connected());
    Entry(QStringLiteral("DisConnect"), QString::fromLatin1(kDisConnected));
}

void TTelnetSession::IdTelnetDisconnected()
{
    // The unattended run's quit is asked for first: it takes effect only once
    // the loop takes it, after the entries below, and an entry that cannot be
    // written must not keep the run going.
    const bool quit = FBatchMode && FRunning;
    if (quit)
        FView.PostQuitRequest();
    ShowDisconnected();
    ShowProgress(FCommandIndex, TRunMark::Disconnected);
    if (quit) {
        QThread::msleep(DisconnectQuitPause);
        Entry(QStringLiteral("App"), QStringLiteral("WM_QUIT on IdTelnetDisconnected"));
    }
}

// ---------------------------------------------------------------- output capture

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
void TTelnetSession::FollowPiece(QByteArrayView piece)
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
qsizetype TTelnetSession::TakeLines(QByteArrayView chunk, qint64 base)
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
QString TTelnetSession::DecodeLastPiece(QByteArrayView piece) const
{
    const bool cut = piece.size() > kPanelBytes;
    if (cut)
        piece = piece.first(kPanelBytes);
    const QString text =
        FPieceTail.isEmpty()
            ? TOutputStore::Decode(piece, false, FCharset)
            : TOutputStore::Decode(FPieceTail + piece.toByteArray(), false, FCharset);
    return cut ? text.left(ISessionView::StatusPieceChars) : text;
}

void TTelnetSession::IdTelnetDataAvailable(const QByteArray& chunk)
{
    const qsizetype length = chunk.size();
    const char* data = chunk.constData();
    const qint64 base = FOutput.Size();
    FOutput.SetNeededFrom(FEchoBuffer.Begin());
    FOutput.Append(chunk);
    QString lastPiece;
    bool anyPiece = false;

    ++FChunkDepth;
    struct TChunkScope { // a chunk handled within this one (a nested loop) ends first
        QByteArrayView& Current;
        QByteArrayView Outer;
        ~TChunkScope() { Current = Outer; }
    } chunkScope{FChunk, std::exchange(FChunk, QByteArrayView(chunk))};
    // A chunk in which the expected echo occurs nowhere moves the runner on
    // at none of its pieces: the steps are skipped and the line shown as
    // waiting once, at the end.
    FRunnerRests = FRunning && length > 0 && RunnerRestsIn(chunk, base);
    const auto nextCr = [data, length](qsizetype from) {
        const void* hit = ::memchr(data + from, '\r', static_cast<size_t>(length - from));
        return hit ? static_cast<const char*>(hit) - data : length;
    };
    try {
        qsizetype from = 0;
        if (!FRunning || FRunnerRests)
            from = TakeLines(chunk, base);
        anyPiece = from > 0;
        if (anyPiece)
            FPanelPiece = QByteArray(""); // shown empty unless a piece follows
        qsizetype end = nextCr(from);
        while (from < length) {
            const QByteArrayView piece(data + from, end - from);
            const bool last = end >= length - 1 || (end == length - 2 && data[end + 1] == '\n');
            if (last) {
                lastPiece = DecodeLastPiece(piece); // panel 1 shows only the chunk's last piece
                FPanelPiece = piece.first(std::min(piece.size(), kPanelBytes)).toByteArray();
            }
            FollowPiece(piece);
            AppendOutput(piece);
            FEchoBuffer.Append(base + from, piece.size());
            anyPiece = true;
            if (FRunning && !FRunnerRests)
                DoCommand();
            if (end < length)
                NewOutputLine(); // the piece ended at a CR
            from = end + 1;
            if (from >= length)
                break;
            if (data[from] == '\n')
                ++from; // CR LF is one line end; only one LF is skipped
            end = from < length ? nextCr(from) : length;
        }
        if (std::exchange(FRunnerRests, false)) {
            FEchoBuffer.MarkSearched(*ParsedLine(FCommandIndex).EchoBytes);
            ShowProgress(FCommandIndex, TRunMark::Waiting);
        }
        if (FBatchMode) {
            FView.StopTimeout();
            FView.StartTimeout();
        }
    } catch (...) {
        FRunnerRests = false;
        try {
            EndChunk(anyPiece, lastPiece);
        } catch (...) {
            // The first error is the one reported.
        }
        throw;
    }
    EndChunk(anyPiece, lastPiece);
}

void TTelnetSession::EndChunk(bool anyPiece, const QString& lastPiece)
{
    --FChunkDepth;
    FView.OutputChanged();
    if (anyPiece)
        FView.SetStatusPanel(1, lastPiece);
    FlushLog();
}

void TTelnetSession::AppendOutput(QByteArrayView text)
{
    LogOutput(text);
}

void TTelnetSession::NewOutputLine()
{
    LogOutput("\r\n");
    if (FRunning && !FRunnerRests)
        DoCommand(); // the echo buffer still holds the whole line here
    FEchoBuffer.Clear();
}

// ---------------------------------------------------------------- command entry

void TTelnetSession::SendLine(const QString& text, bool secret)
{
    // The set's own error names the command and the character it cannot hold:
    // neither may be shown of a secret.
    if (secret && !FCharset.Encode(text))
        throw EConvertError(
            QCoreApplication::translate("TTelnetSession",
                                        "Символ команды \"%1\" нельзя передать в кодировке %2")
                .arg(QString::fromLatin1(kHiddenCommand), FCharset.StoredName()));
    const QByteArray decoded = DecodeEscapes(FCharset.EncodeCommand(text));
    for (const char c : decoded)
        FIdTelnet.SendChar(c);
    if (decoded.isEmpty() || decoded.back() != '\r')
        FIdTelnet.SendChar('\r');
    FIdTelnet.SendChar('\n');
}

void TTelnetSession::acSendCommandExecute()
{
    const QString text = FView.CommandText();
    const bool secret = IsPasswordPrompt(LastReceivedLine());
    SendLine(text, secret);
    Entry(QStringLiteral("SendCommand"), secret ? QString::fromLatin1(kHiddenCommand) : text);
    FHistory.append(text);
    FHistoryIndex = static_cast<int>(FHistory.size()) - 1;
    FView.SetCommandText(QString());
}

QString TTelnetSession::LastReceivedLine() const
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

void TTelnetSession::edtSendCommandKeyPress(int key)
{
    if (!FIdTelnet.Connected())
        return;
    if (key == KeyEnter)
        acSendCommandExecute();
    else if (key == KeyEscape)
        FIdTelnet.SendChar(static_cast<char>(KeyEscape));
}

void TTelnetSession::edtSendCommandKeyDown(int& key)
{
    if (FHistory.isEmpty())
        return;
    if (key == KeyUp) {
        if (FHistoryIndex > 0)
            --FHistoryIndex;
        FView.SetCommandText(FHistory.at(FHistoryIndex));
    } else if (key == KeyDown) {
        if (FHistoryIndex < FHistory.size() - 1)
            ++FHistoryIndex;
        FView.SetCommandText(FHistory.at(FHistoryIndex));
        key = 0;
    }
}

void TTelnetSession::ClearHistory()
{
    FHistory.clear();
    FHistoryIndex = -1;
}

// ---------------------------------------------------------------- script runner

void TTelnetSession::RunScript()
{
    Entry(QStringLiteral("Run"),
          QStringLiteral("Start execute script: \"") + FView.ScriptBoxText() + QLatin1Char('"'));
    FRunning = true;
    OpenConnection();
}

int TTelnetSession::ScriptLineCount()
{
    // The pane is read again only when it has changed since the last step
    // (or at every step when the view cannot tell).
    const qint64 revision = FView.CommandPaneRevision();
    if (revision < 0 || revision != FPaneRevision) {
        FLineCount = FView.CommandLineCount();
        FPaneRevision = revision;
        FParsed.Index = -1;
    }
    return FLineCount;
}

const TTelnetSession::TParsedLine& TTelnetSession::ParsedLine(int index)
{
    // The same line is asked about at every step: split and convert it only
    // when its text or the divider has changed.
    const QString divider = FView.EchoDevider();
    if (FParsed.Valid && FParsed.Index == index && FPaneRevision >= 0 && divider == FParsed.Divider)
        return FParsed; // the pane has not changed since the line was read
    const QString text = FView.CommandLine(index);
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
bool TTelnetSession::RunnerRestsIn(QByteArrayView chunk, qint64 base)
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

void TTelnetSession::QuitEntries(const QString& expectedEcho, const QString& command,
                                 const char* quitText)
{
    const QByteArray label(" aCommand=");
    const bool secret = !command.isEmpty() && IsPasswordPrompt(expectedEcho);
    Entry(QStringLiteral("Do"), QByteArray("Last echo=") + FEchoBuffer.Bytes() + label +
                                    ToLocal8(expectedEcho) + label +
                                    (secret ? QByteArray(kHiddenCommand) : ToLocal8(command)));
    Entry(QStringLiteral("App"), QString::fromLatin1(quitText));
}

void TTelnetSession::EndRun(const TScriptLine& line, const char* quitText)
{
    // The quit and the next line first: the entries may fail, and the run
    // must end all the same (the quit takes effect once the loop takes it).
    FView.PostQuitRequest();
    ++FCommandIndex;
    QuitEntries(line.ExpectedEcho, line.Command, quitText);
}

void TTelnetSession::DoCommand()
{
    const int count = ScriptLineCount();
    if (FCommandIndex >= count) {
        if (FBatchMode) {
            FView.StopTimeout();
            FView.SetTimeoutInterval(EndOfScriptTimeout);
            FView.StartTimeout();
        }
        ShowProgress(count, TRunMark::Completed);
        return;
    }
    const TParsedLine& parsed = ParsedLine(FCommandIndex);
    const bool matched = parsed.Line.ExpectedEcho.isEmpty()
                             ? FEchoBuffer.IsEmpty()
                             : parsed.EchoBytes && FEchoBuffer.Contains(*parsed.EchoBytes);
    if (!matched) {
        ShowProgress(FCommandIndex, TRunMark::Waiting);
        return;
    }
    const TScriptLine line = parsed.Line; // a copy: sending may change the cache
    switch (parsed.Kind) {
    case TScriptLine::TKind::Terminator:
        ShowProgress(FCommandIndex, TRunMark::Terminator);
        if (FBatchMode)
            EndRun(line, "DoCommand_WM_QUIT1");
        break;
    case TScriptLine::TKind::Send:
        QThread::msleep(CommandPause);
        SendLine(line.Command, IsPasswordPrompt(line.ExpectedEcho));
        FEchoBuffer.Clear();
        ShowProgress(FCommandIndex, TRunMark::Sent);
        ++FCommandIndex;
        ShowNextLine();
        break;
    case TScriptLine::TKind::Stop:
        ShowProgress(FCommandIndex, TRunMark::StopLine);
        if (FBatchMode)
            EndRun(line, "DoCommand_WM_QUIT2");
        break;
    case TScriptLine::TKind::Dead:
        ShowProgress(FCommandIndex, TRunMark::Waiting);
        break;
    }
}

void TTelnetSession::ShowProgress(int index, TRunMark mark)
{
    if (FRunning)
        FView.ShowRunProgress(index, mark);
}

void TTelnetSession::ShowNextLine()
{
    if (!FRunning)
        return;
    const int count = ScriptLineCount();
    if (FCommandIndex < count)
        ShowProgress(FCommandIndex, TRunMark::Waiting);
    else
        ShowProgress(count, TRunMark::Completed);
}

void TTelnetSession::StopScript()
{
    if (!FRunning)
        return;
    Entry(QStringLiteral("Run"), QStringLiteral("Stop execute script"));
    FRunning = false;
    FView.ShowRunProgress(FCommandIndex, TRunMark::Stopped);
}
