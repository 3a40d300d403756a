// Telnet session, command entry and the script runner: operations of the main
// window. The work is done by TTelnetSession (src/core/session); the window
// forwards its actions, keys and notifications to it and shows what the
// session asks for through ISessionView.
#include "TfrmVolmark.h"

#include "TAppErrors.h"
#include "TRunMarks.h"
#include "session/ISessionView.h"
#include "session/TTelnetSession.h"
#include "startup/TUnixSignals.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <csignal>

namespace {

// The window as the session sees it.
class TWindowSessionView : public ISessionView {
public:
    explicit TWindowSessionView(TfrmVolmark& window) : FWindow(window) {}

    // What a chunk adds to the pane is gathered and inserted at its end in
    // one go: an edit of the pane per piece would cost far more than the
    // capture itself.
    void OutputAppend(const QString& text) override { FPending += text; }
    void OutputNewLine() override { FPending += QLatin1Char('\n'); }
    void OutputClear() override
    {
        FPending.clear();
        FLastLineLength = 0;
        FWindow.OutputClear();
    }
    void OutputFlush() override
    {
        if (FPending.isEmpty())
            return;
        FWindow.OutputAppend(ShownText(FPending));
        FPending.clear();
    }
    void SetStatusPanel(int index, const QString& text) override
    {
        // The panel is one line of a status bar: a received piece is shown on
        // one line, and no more of it than a screen could show.
        constexpr qsizetype kShown = 1024;
        QString shown = text.left(kShown);
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        FWindow.SetStatusPanel(index, shown);
    }
    void SetConnectedActions(bool connected) override
    {
        FWindow.EnableConnectionActions(connected);
    }

    // The command pane's lines as the pane holds them; a final line end
    // starts no further line. Looked up block by block, so a step does not
    // depend on the script's length.
    int CommandLineCount() const override
    {
        const QTextDocument* doc = FWindow.mmCommand->document();
        const int blocks = doc->blockCount();
        return doc->lastBlock().text().isEmpty() ? blocks - 1 : blocks;
    }
    QString CommandLine(int index) const override
    {
        return FWindow.mmCommand->document()->findBlockByNumber(index).text();
    }

    QString CommandText() const override { return FWindow.CommandLineText(); }
    void SetCommandText(const QString& text) override { FWindow.SetCommandLineText(text); }
    QString HostText() const override { return FWindow.HostText(); }
    int PortValue() const override { return FWindow.PortValue(); }
    QString ScriptBoxText() const override { return FWindow.CurrentScript(); }
    QString EchoDevider() const override { return FWindow.EchoDevider(); }

    void StopTimeout() override { FWindow.tmTimeOut->stop(); }
    void StartTimeout() override { FWindow.tmTimeOut->start(); }
    void SetTimeoutInterval(int milliseconds) override
    {
        FWindow.tmTimeOut->setInterval(milliseconds);
    }
    void ShowRunProgress(int index, TRunMark mark) override
    {
        FWindow.ShowRunProgress(index, mark);
    }
    void PostQuitRequest() override { FWindow.PostQuitRequest(); }
    void ReportError(std::exception_ptr error) override
    {
        TAppErrors::Handle(TAppErrors::MessageOf(error));
    }

private:
    // Longest stretch of text the pane shows without a line break. The pane
    // lays out its whole last line again at every insertion, so a server
    // that never ends its line would make each chunk slower than the one
    // before; beyond this length the line continues on the next line.
    static constexpr qsizetype kMaxShownLine = 8192;

    // The pane text for `text`: a lone line feed inside a line is shown as a
    // line break, like a line end (the pane's text is for the eye only), and
    // a line longer than kMaxShownLine is broken.
    QString ShownText(const QString& text)
    {
        QString shown;
        shown.reserve(text.size() + text.size() / kMaxShownLine + 1);
        qsizetype from = 0;
        while (from < text.size()) {
            const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), from);
            const qsizetype end = lineFeed < 0 ? text.size() : lineFeed;
            while (end - from > kMaxShownLine - FLastLineLength) {
                qsizetype cut = from + (kMaxShownLine - FLastLineLength);
                if (cut > from && text.at(cut).isLowSurrogate())
                    --cut; // keep a character's two halves together
                shown += QStringView(text).mid(from, cut - from);
                shown += QLatin1Char('\n');
                FLastLineLength = 0;
                from = cut;
            }
            shown += QStringView(text).mid(from, end - from);
            FLastLineLength += end - from;
            from = end;
            if (lineFeed >= 0) {
                shown += QLatin1Char('\n');
                FLastLineLength = 0;
                from = lineFeed + 1;
            }
        }
        return shown;
    }

    TfrmVolmark& FWindow;
    QString FPending;              // pane text not inserted yet; '\n' starts a line
    qsizetype FLastLineLength = 0; // characters on the pane's last line
};

// The window whose session SIGUSR1 disconnects.
TfrmVolmark* gSignalledWindow = nullptr;

} // namespace

class TfrmVolmark::TSessionParts {
public:
    explicit TSessionParts(TfrmVolmark& window) : View(window), Session(View), FWindow(&window)
    {
        gSignalledWindow = FWindow;
        TUnixSignals::Watch(SIGUSR1, [] {
            Guarded([] {
                if (gSignalledWindow)
                    gSignalledWindow->TelnetDisconnect();
            });
        });
    }
    ~TSessionParts()
    {
        if (gSignalledWindow == FWindow) {
            gSignalledWindow = nullptr;
            // Left watched with nothing to do: a late signal must not end the
            // process the way the default action would.
            TUnixSignals::Watch(SIGUSR1, [] {});
        }
    }
    TSessionParts(const TSessionParts&) = delete;
    TSessionParts& operator=(const TSessionParts&) = delete;

    TWindowSessionView View;
    TTelnetSession Session;

private:
    TfrmVolmark* FWindow;
};

void TfrmVolmark::TSessionPartsDeleter::operator()(TSessionParts* parts) const
{
    delete parts;
}

TTelnetSession& TfrmVolmark::Session()
{
    if (!FSessionParts)
        FSessionParts.reset(new TSessionParts(*this));
    return FSessionParts->Session;
}

const TTelnetSession& TfrmVolmark::Session() const
{
    return const_cast<TfrmVolmark*>(this)->Session();
}

void TfrmVolmark::PostQuitRequest()
{
    emit QuitRequested();
}

void TfrmVolmark::OpenConnection()
{
    Session().OpenConnection();
}

void TfrmVolmark::CloseConnection()
{
    Session().CloseConnection();
}

void TfrmVolmark::acConnectExecute()
{
    Session().acConnectExecute();
}

void TfrmVolmark::acDisconnectExecute()
{
    Session().acDisconnectExecute();
}

void TfrmVolmark::acSendCommandExecute()
{
    Session().acSendCommandExecute();
}

void TfrmVolmark::acRunExecute()
{
    RunScript();
}

void TfrmVolmark::RunScript()
{
    Session().RunScript();
}

void TfrmVolmark::acStopScriptExecute()
{
    Session().StopScript();
}

void TfrmVolmark::SetCharset(TCharset charset)
{
    Session().SetCharset(charset);
    for (qsizetype i = 0; i < acCharsets.size(); ++i)
        acCharsets[i]->setChecked(TCharset::All[static_cast<size_t>(i)] == charset.Id());
}

TCharset TfrmVolmark::Charset() const
{
    return Session().Charset();
}

void TfrmVolmark::ShowRunProgress(int index, TRunMark mark)
{
    FRunMarks->Show(index, mark);
    acStopScript->setEnabled(Session().Running());
}

bool TfrmVolmark::edtSendCommandKeyDown(QKeyEvent* event)
{
    int key = 0;
    if (event->key() == Qt::Key_Up)
        key = TTelnetSession::KeyUp;
    else if (event->key() == Qt::Key_Down)
        key = TTelnetSession::KeyDown;
    else
        return false;
    Session().edtSendCommandKeyDown(key);
    return key == 0; // consumed
}

bool TfrmVolmark::edtSendCommandKeyPress(QKeyEvent* event)
{
    // Only the plain keys: Ctrl+Enter belongs to the Run action.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (!TelnetConnected())
        return false;
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        acSendCommand->trigger();
        edtSendCommand->setFocus();
    } else if (key == Qt::Key_Escape) {
        Session().edtSendCommandKeyPress(TTelnetSession::KeyEscape);
    }
    return false; // the key reaches the field as well
}

void TfrmVolmark::IdTelnetConnected()
{
    Session().IdTelnetConnected();
}

void TfrmVolmark::IdTelnetDisconnected()
{
    Session().IdTelnetDisconnected();
}

void TfrmVolmark::IdTelnetDataAvailable(const QByteArray& text)
{
    Session().IdTelnetDataAvailable(text);
}

void TfrmVolmark::TelnetDisconnect()
{
    Session().Disconnect();
}

bool TfrmVolmark::TelnetConnected() const
{
    return Session().Connected();
}
