// Telnet session, command entry and the script runner: operations of the main
// window. The work is done by TTelnetSession (src/core/session); the window
// forwards its actions, keys and notifications to it and shows what the
// session asks for through ISessionView.
#include "TfrmVolmark.h"

#include "TAppErrors.h"
#include "TOutputView.h"
#include "TRunMarks.h"
#include "session/ISessionView.h"
#include "session/TTelnetSession.h"
#include "startup/TUnixSignals.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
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
    explicit TWindowSessionView(TfrmVolmark& window) : FWindow(window)
    {
        // Status panel 1 follows the output at most once a frame, as the
        // pane does; the connection state in panel 0 is shown at once.
        FPanelTimer.setSingleShot(true);
        QObject::connect(&FPanelTimer, &QTimer::timeout, [this] { ShowPanel(); });
        FSincePanel.start();
        QObject::connect(FWindow.mmCommand->document(), &QTextDocument::contentsChanged,
                         [this] { ++FCommandRevision; });
    }

    void OutputChanged() override { FWindow.mmLog->OutputChanged(); }
    void SetStatusPanel(int index, const QString& text) override
    {
        // The panel is one line of a status bar: a received piece is shown on
        // one line, and no more of it than a screen could show.
        constexpr qsizetype kShown = 1024;
        QString shown = text.left(kShown);
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (index != 1) {
            FWindow.SetStatusPanel(index, shown);
            return;
        }
        FPanel = shown;
        if (FPanelTimer.isActive())
            return;
        const qint64 since = FSincePanel.elapsed();
        if (since >= kFrame)
            ShowPanel();
        else
            FPanelTimer.start(static_cast<int>(kFrame - since));
    }
    void SetConnectedActions(bool connected) override
    {
        FWindow.EnableConnectionActions(connected);
    }

    // The command pane's lines as the pane holds them; a final line end
    // starts no further line. Looked up block by block, so a step does not
    // depend on the script's length; the runner reads them again only after
    // the pane has changed.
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
    qint64 CommandPaneRevision() const override { return FCommandRevision; }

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
    static constexpr qint64 kFrame = 33; // milliseconds

    void ShowPanel()
    {
        FSincePanel.restart();
        FWindow.SetStatusPanel(1, FPanel);
    }

    TfrmVolmark& FWindow;
    QString FPanel;
    QTimer FPanelTimer;
    QElapsedTimer FSincePanel;
    qint64 FCommandRevision = 0;
};

// The window whose session SIGUSR1 disconnects.
TfrmVolmark* gSignalledWindow = nullptr;

} // namespace

class TfrmVolmark::TSessionParts {
public:
    explicit TSessionParts(TfrmVolmark& window) : View(window), Session(View), FWindow(&window)
    {
        window.mmLog->SetStore(&Session.Output());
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
