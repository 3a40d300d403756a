// The main window as its parts see it: the observer of the engine and the
// source of the runner's lines (the command pane); and the script handlers,
// which ask the user and move values between the controls and the script
// store's verbs.
#include "TfrmVolmark.h"

#include "TAppErrors.h"
#include "TOutputView.h"
#include "TRunMarks.h"
#include "TSpinEdit.h"
#include "TfrmScriptSettings.h"
#include "common/TConvert.h"
#include "common/TErrors.h"
#include "lang/TResourceStrings.h"
#include "ssh/TSshClient.h"
#include "store/TISParamsXml.h"
#include "store/TScript.h"

#include <QAction>
#include <QComboBox>
#include <QHash>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

// Status panel 1 is redrawn at most once in this many milliseconds; a text that arrives sooner
// waits for the rest of the gap.
constexpr qint64 kFrame = 33; // milliseconds

} // namespace

// ---- Wiring to the engine ----------------------------------------------------------

void TfrmVolmark::ObserveEngine()
{
    // Each signal updates the controls; an error the engine has no caller
    // for goes to the application's handler.
    connect(&FEngine, &TRunEngine::ConnectionChanged, this, &TfrmVolmark::ShowConnection);
    // Engine output goes straight to the output view, without passing through the window.
    connect(&FEngine, &TRunEngine::OutputAppended, mmLog, &TOutputView::OutputChanged);
    // The last received piece goes to panel 1 and is throttled by SetStatusPanel to one redraw per
    // kFrame.
    connect(&FEngine, &TRunEngine::LastPieceChanged, this,
            [this](const QString& text) { SetStatusPanel(1, text); });
    // The integer argument is ignored; only the text goes to the run marks.
    connect(&FEngine, &TRunEngine::FailTextArrived, this,
            [this](int, const QString& text) { FRunMarks->SetFailText(text); });
    // Every line state change also re-evaluates whether the stop action is enabled, through
    // ShowRunProgress.
    connect(&FEngine, &TRunEngine::LineStateChanged, this, &TfrmVolmark::ShowRunProgress);
    // The end of a run becomes the window's quit request.
    connect(&FEngine, &TRunEngine::RunEnded, this, [this] { emit QuitRequested(); });
    // A run failure and a failed connect are reported the same way, through the application's
    // error handler.
    connect(&FEngine, &TRunEngine::Failure, this,
            [](const QString& message) { TAppErrors::Handle(message); });
    connect(&FEngine, &TRunEngine::ConnectFailed, this,
            [](const QString& message) { TAppErrors::Handle(message); });
    // The engine reads the script's lines from this window, through Count and Line below.
    FEngine.SetLineSource(this);
    // The SSH client's questions: a host key not known yet, a password.
    FEngine.OnTransportMade = [this](ITransport& transport, TProtocol protocol) {
        // The reference dynamic_cast throws std::bad_cast if an SSH transport is not a TSshClient.
        if (protocol.IsSsh())
            AskForSsh(dynamic_cast<TSshClient&>(transport));
    };
}

void TfrmVolmark::AskForSsh(TSshClient& transport)
{
    // The QPointer turns null if the client is destroyed while a modal prompt is open, so no
    // answer is sent to a client that no longer exists.
    const QPointer<TSshClient> client(&transport);
    transport.OnUnknownHostKey = [this, client](const TSshHostKey& key) {
        // The box starts with no buttons. Accept and Cancel are added next, with Cancel as the
        // default, so Enter alone does not accept an unknown key.
        QMessageBox box(QMessageBox::Warning, tr("Неизвестный ключ узла"),
                        tr("Ключ узла %1 (порт %2) ещё неизвестен.\n\nТип ключа: %3\nОтпечаток: "
                           "%4\n\nПринять ключ и добавить его в known_hosts?")
                            .arg(key.Host)
                            .arg(key.Port)
                            .arg(key.Type, key.Fingerprint),
                        QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("dlgHostKey"));
        // The pointer is kept so the clicked button can be compared with it. Cancel, Escape or
        // closing the box answer false.
        QPushButton* accept = box.addButton(tr("Принять"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        if (client)
            client->AnswerHostKey(box.clickedButton() == accept);
    };
    // An empty engine user is shown as a placeholder naming the local user; the text sent to the
    // client is not changed.
    transport.OnPasswordNeeded = [this, client] {
        bool ok = false;
        const QString user =
            FEngine.User().isEmpty() ? tr("(местный пользователь)") : FEngine.User();
        const QString password = QInputDialog::getText(
            this, tr("Пароль SSH"),
            tr("Пароль пользователя %1 на %2:").arg(user, client ? client->Host() : QString()),
            QLineEdit::Password, QString(), &ok);
        // A cancelled prompt answers nullopt, which the client can tell apart from an accepted
        // empty password. An accepted password is sent as UTF-8 bytes.
        if (client)
            client->AnswerPassword(ok ? std::optional<QByteArray>(password.toUtf8())
                                      : std::nullopt);
    };
}

// Each setter passes the value the control holds at this call. The echo devider comes from the
// store, not from a control.
void TfrmVolmark::SyncEngine()
{
    FEngine.SetScriptSettings(FScriptSettings);
    FEngine.SetHost(HostText());
    FEngine.SetPort(PortValue());
    FEngine.SetProtocol(SelectedProtocol());
    FEngine.SetUser(edtUser->text());
    FEngine.SetEchoDevider(FStore.EchoDevider());
    FEngine.SetScriptName(ScriptBoxText());
}

void TfrmVolmark::acScriptSettingsExecute()
{
    // The dialog starts from the current settings, and FScriptSettings changes only on OK.
    TfrmScriptSettings dialog(this, FScriptSettings);
    if (dialog.exec() == QDialog::Accepted)
        FScriptSettings = dialog.Settings();
}

bool TfrmVolmark::AskSecretValues()
{
    // One password prompt is shown per secret name, in order. The first cancel returns false and
    // hands the engine none of the values, not even those already typed. With no secrets, the
    // engine gets an empty table and the result is true.
    QHash<QString, QString> values;
    for (const QString& name : FScriptSettings.Secrets) {
        QInputDialog ask(this);
        ask.setObjectName(QStringLiteral("dlgSecret"));
        ask.setWindowTitle(tr("Секрет скрипта"));
        ask.setLabelText(tr("Значение секрета %1:").arg(name));
        ask.setTextEchoMode(QLineEdit::Password);
        ask.setOkButtonText(tr("Принять"));
        ask.setCancelButtonText(tr("Отмена"));
        if (ask.exec() != QDialog::Accepted)
            return false;
        // A name listed twice is asked twice, and the later answer replaces the earlier one in the
        // hash.
        values.insert(name, ask.textValue());
    }
    FEngine.SetSecretValues(values);
    return true;
}

void TfrmVolmark::acSendCommandExecute()
{
    FEngine.SendCommand(edtSendCommand->text());
    // The field is cleared only after the text has been handed to the engine.
    edtSendCommand->setText(QString());
}

void TfrmVolmark::ShowConnection(TConnectionState state)
{
    switch (state) {
    case TConnectionState::Disconnected:
        SetStatusPanel(0, QStringLiteral("DisConnected"));
        break;
    case TConnectionState::Connecting:
        SetStatusPanel(0, QStringLiteral("connecting"));
        break;
    case TConnectionState::Connected:
        SetStatusPanel(0, QStringLiteral("Connected"));
        break;
    }
    // Connect is enabled only while disconnected, Disconnect while connecting or connected, and
    // Send only once connected.
    acConnect->setEnabled(state == TConnectionState::Disconnected);
    acDisconnect->setEnabled(state != TConnectionState::Disconnected);
    acSendCommand->setEnabled(state == TConnectionState::Connected);
    // The connection flag is one of the two inputs of RunGoes, so a disconnect also disables Stop.
    FRunState.Connected = state == TConnectionState::Connected;
    SetRunActions(FRunState);
}

void TfrmVolmark::SetStatusPanel(int index, const QString& text)
{
    // The panel is one line of a status bar: a received piece is shown on one
    // line, and no more of it than a screen could show.
    QString shown = text.left(TRunEngine::StatusPieceChars);
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Panels other than 1 are set at once, without throttling.
    if (index != 1) {
        FStatusPanels[index]->setText(shown);
        return;
    }
    // The latest text is always kept, so a pending timer shows the newest piece. For example, a
    // piece arriving 10 ms after the last redraw starts a 23 ms timer, and pieces that arrive
    // meanwhile only replace FPanel.
    FPanel = shown;
    if (FPanelTimer.isActive())
        return;
    const qint64 since = FSincePanel.elapsed();
    if (since >= kFrame)
        ShowStatusPanel1();
    else
        FPanelTimer.start(static_cast<int>(kFrame - since));
}

void TfrmVolmark::ShowStatusPanel1()
{
    // The clock restarts at each redraw, whether the timer or a direct call drew it.
    FSincePanel.restart();
    FStatusPanels[1]->setText(FPanel);
}

bool TfrmVolmark::RunGoes(const TRunState& state)
{
    // Stop stays disabled before the first mark arrives, after an end mark, and whenever the link
    // is down.
    return state.Connected && state.LastMark && !TRunMarks::IsEnd(*state.LastMark);
}

void TfrmVolmark::SetRunActions(const TRunState& state)
{
    acStopScript->setEnabled(RunGoes(state));
}

// The command pane's lines as the pane holds them; a final line end starts no
// further line. Looked up block by block, so a step does not depend on the
// script's length.
int TfrmVolmark::Count() const
{
    const QTextDocument* doc = mmCommand->document();
    const int blocks = doc->blockCount();
    // An empty pane is one empty block, giving 0 lines. For "a\nb\n" there are three blocks with
    // an empty last one, giving 2. For "a\n\nb" the empty middle block counts, giving 3.
    return doc->lastBlock().text().isEmpty() ? blocks - 1 : blocks;
}

QString TfrmVolmark::Line(int index) const
{
    return mmCommand->document()->findBlockByNumber(index).text();
}

QString TfrmVolmark::HostText() const
{
    return edtServer->text();
}

int TfrmVolmark::PortValue() const
{
    return spnedtPort->value();
}

TProtocol TfrmVolmark::SelectedProtocol() const
{
    // With no selection (index -1), the first protocol of TProtocol::All is used.
    const int index = std::max(cbProtocol->currentIndex(), 0);
    return TProtocol(TProtocol::All.at(static_cast<std::size_t>(index)));
}

void TfrmVolmark::ShowProtocol(TProtocol protocol)
{
    const auto* const at = std::find(TProtocol::All.begin(), TProtocol::All.end(), protocol.Id());
    // Combo box positions follow the order of TProtocol::All, the same order SelectedProtocol
    // relies on.
    cbProtocol->setCurrentIndex(static_cast<int>(at - TProtocol::All.begin()));
    // The user field is editable only for SSH.
    edtUser->setEnabled(protocol.IsSsh());
}

void TfrmVolmark::cbProtocolChange()
{
    const TProtocol picked = SelectedProtocol();
    for (const TProtocol::TId id : TProtocol::All) {
        const TProtocol other(id);
        // A port equal to another protocol's default is swapped for the picked protocol's default.
        // A port that matches no default is kept, and so is one already at the picked default.
        if (other != picked && PortToSave() == other.DefaultPort())
            spnedtPort->setValue(picked.DefaultPort());
    }
    ShowProtocol(picked);
}

QString TfrmVolmark::ScriptBoxText() const
{
    return cbScripts->currentText();
}

void TfrmVolmark::ShowRunProgress(int index, TRunMark mark)
{
    FRunMarks->Show(index, mark);
    FRunState.LastMark = mark;
    SetRunActions(FRunState);
}

// ---- Scripts and the state file ---------------------------------------------------

void TfrmVolmark::LoadScriptList()
{
    // When listing fails, the box keeps its old items, but the delete action still follows
    // HaveScripts.
    if (FStore.ListScripts()) {
        cbScripts->clear();
        cbScripts->addItems(FStore.ScriptNames());
        // Filling an empty box selects its first item; the list starts
        // without a selection.
        cbScripts->setCurrentIndex(-1);
    }
    acDeleteScript->setEnabled(FStore.HaveScripts());
}

QStringList TfrmVolmark::ScriptItems() const
{
    QStringList items;
    for (int i = 0; i < cbScripts->count(); ++i)
        items.append(cbScripts->itemText(i));
    return items;
}

void TfrmVolmark::SetCurrentScript(const QString& name)
{
    // The index is looked up among the box's current items, so the list must be filled before this
    // call.
    cbScripts->setCurrentIndex(TScriptStore::ScriptIndex(ScriptItems(), name));
}

void TfrmVolmark::LoadScript(const QString& name)
{
    // The pane is cleared first. A script that cannot be loaded leaves an empty pane while host,
    // port and protocol stay as they were.
    mmCommand->setPlainText(QString());
    const std::optional<TScript> script = FStore.LoadScript(name);
    if (!script)
        return;
    // A script without a server name or port keeps the current host or port.
    if (script->ServerName)
        edtServer->setText(*script->ServerName);
    SelectCharset(script->Charset);
    // The next connect reaches the device as the script says.
    ShowProtocol(script->Protocol);
    edtUser->setText(script->User);
    if (const std::optional<int> port = script->Port())
        spnedtPort->setValue(*port);
    mmCommand->setPlainText(TScript::PaneText(script->Lines));
    // The script's settings replace the window's, so secrets asked later are those of this script.
    FScriptSettings = script->Settings;
    SetCurrentScript(name);
}

void TfrmVolmark::cbScriptsChange()
{
    LoadScript(ScriptBoxText());
}

void TfrmVolmark::acSaveScriptExecute()
{
    // The name shown before the dialog is both the suggestion and what ReplacesAnotherScript
    // compares against.
    const QString current = ScriptBoxText();
    const std::optional<QString> name = AskScriptName(current);
    if (!name)
        return;
    // Another stored script than the selected one is replaced only when the
    // user says so (a name typed over the suggested one, Enter pressed).
    if (FStore.ReplacesAnotherScript(current, *name) && !ConfirmOverwriteScript(*name))
        return;
    TScript script;
    script.Name = *name;
    script.ServerName = HostText();
    // The port is stored as text, taken from PortToSave rather than from the spin box's value.
    script.ServerPort = QString::number(PortToSave());
    script.Charset = FEngine.Charset();
    script.Protocol = SelectedProtocol();
    script.User = edtUser->text();
    script.Lines = CommandPaneLines();
    script.Settings = FScriptSettings;
    FStore.SaveScript(script);
    // Reloading the list leaves nothing selected, so the saved name is selected again afterwards.
    LoadScriptList();
    SetCurrentScript(*name);
}

void TfrmVolmark::acLoadscriptListExecute()
{
    const QString previous = ScriptBoxText();
    // LoadScriptList clears the selection, so the earlier name is loaded again. If it has gone,
    // only the pane is cleared.
    LoadScriptList();
    LoadScript(previous);
}

void TfrmVolmark::acDeleteScriptExecute()
{
    const QString name = ScriptBoxText();
    if (!ConfirmDeleteScript(name))
        return;
    // The list is refreshed only when the deletion succeeded.
    if (FStore.DeleteScript(name))
        acLoadscriptListExecute();
}

int TfrmVolmark::PortToSave() const
{
    // The port box's text as typed (it may not have been brought into its
    // range yet), its lower limit when the text is no number, kept within the
    // box's range.
    int port = spnedtPort->minimum();
    try {
        // StrToInt throws EConvertError on text that is not a number. With a range of 1 to 100,
        // "250" gives 100 and "x" gives 1.
        port = StrToInt(spnedtPort->text());
    } catch (const EConvertError&) {
    }
    return std::clamp(port, spnedtPort->minimum(), spnedtPort->maximum());
}

QStringList TfrmVolmark::CommandPaneLines() const
{
    return TScript::PaneLines(mmCommand->toPlainText());
}

void TfrmVolmark::AppSaveState()
{
    const QString current = ScriptBoxText();
    // The store returns a character only when the name cannot be kept in the state file. The user
    // is then told, and the save itself still goes ahead.
    if (const std::optional<char32_t> unstorable = FStore.AppSaveState(current))
        TellUnstorableScriptName(current, *unstorable);
}

std::optional<QString> TfrmVolmark::AskScriptName(const QString& suggested)
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, TResourceStrings::ScriptNameCaption(),
                                               TResourceStrings::ScriptNamePrompt(),
                                               QLineEdit::Normal, suggested, &ok);
    // Cancel gives nullopt, while an accepted empty text is returned as an empty name.
    if (!ok)
        return std::nullopt;
    return name;
}

bool TfrmVolmark::ConfirmDeleteScript(const QString& name)
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("Volmark"), TResourceStrings::ConfirmDeleteScript(name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default button, so Enter alone keeps the script.
    return answer == QMessageBox::Yes;
}

bool TfrmVolmark::ConfirmOverwriteScript(const QString& name)
{
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QStringLiteral("Volmark"),
                              tr("Скрипт \"%1\" уже существует. Заменить его?").arg(name),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default here too, so the stored script is replaced only after an explicit Yes.
    return answer == QMessageBox::Yes;
}

void TfrmVolmark::TellUnstorableScriptName(const QString& name, char32_t character)
{
    // The message names the script and shows the character as TISParamsXml::CodePointText renders
    // it. It is shown on every call.
    TAppErrors::Handle(tr("Имя скрипта \"%1\" содержит символ %2, который нельзя сохранить в файле "
                          "состояния; выбранный скрипт не запоминается.")
                           .arg(name, TISParamsXml::CodePointText(character)));
}
