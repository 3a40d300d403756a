#pragma once
// The main window: its controls, menu and actions, and the wiring from them
// to the parts that do the work.
//
//   TRunEngine       the connection, command entry and the script runner
//   TScriptStore     the script list, reading, saving and deleting scripts,
//                    and the state file
//   TKeyRing         the keys and the password (handed in by the program)
//   TLanguageSwitch  the interface language
//
// The window builds the controls (TfrmVolmark.cpp), turns each action and
// event into one call on a part, and shows what the parts tell: it observes
// the engine's signals and gives the runner the command pane's lines
// (IRunLines); its script handlers ask the user and move values between the
// script box, the fields and the pane and the store's verbs. Both are in
// TfrmVolmarkViews.cpp. The settings dialog sees the window through
// TMainWindowSettings.
//
// Every action and event handler is entered through Guarded(): an error
// leaving it goes to the application's error handler (TAppErrors) and the
// window stays usable. Controls and actions carry their design names as
// object names (edtServer, acConnect, ...), which is how tests find them.

#include "engine/IRunLines.h"
#include "engine/TRunEngine.h"
#include "lang/TLanguageSwitch.h"
#include "protect/TKeyRing.h"
#include "store/TScriptSettings.h"
#include "store/TScriptStore.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class TAnchors;
class TOutputView;
class TRunMarks;
class TSpinEdit;
class TSshClient;

class TfrmVolmark : public QMainWindow, public IRunLines {
    Q_OBJECT

public:
    // Builds the window and runs FormCreate. An error inside FormCreate does
    // not leave the constructor: it goes to the application's error handler
    // and the window stays as far as FormCreate got. Protected files are read
    // and written with `keys`, which must outlive the window.
    explicit TfrmVolmark(TKeyRing& keys, QWidget* parent = nullptr);
    // Runs FormDestroy (which disconnects, so the log receives a last
    // "DisConnect" entry).
    ~TfrmVolmark() override;

    // A close request from outside the program (SIGTERM, SIGINT): closes the
    // window the way its close box does, as soon as it is shown and no modal
    // dialog is open.
    void CloseFromSystem();

    // The parts behind the window.
    TRunEngine& Engine() { return FEngine; }
    TScriptStore& Store() { return FStore; }
    TKeyRing& Keys() { return FKeys; }
    TLanguageSwitch& Language() { return FLanguage; }
    // The start-up password check has passed (FormShow), or there was none
    // to make.
    bool Unlocked() const { return FUnlocked; }

signals:
    // The end of a run in batch mode (the engine's RunEnded), which an
    // unattended run would quit on.
    void QuitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- Make-up (TfrmVolmark.cpp) ------------------------------------------
    void CreateActions();
    void CreateMenu();
    void CreateControls();
    // Runs `work` through Guarded() whenever `action` is triggered.
    template <class F> void BindAction(QAction* action, F work);
    // Sets every visible text of the window (captions, menu texts, hints).
    // Runs at creation and on every QEvent::LanguageChange.
    void retranslate();

    // ---- Life cycle -----------------------------------------------------------
    // Language 1033, the script list, the state file, panel 0, no batch mode.
    void FormCreate();
    // The start-up password check, then the selected script is loaded.
    void FormShow();
    // Raises when the state cannot be saved: closing is abandoned.
    void FormClose();
    void FormDestroy();
    // The window's place, size and pane split as last closed in this working
    // folder (TWindowPlacement), restored at creation and kept at closing.
    void RestorePlacement();
    void SavePlacement();
    // Start-up check: with a SecurityID, asks for the password; the right one
    // applies the key and unlocks, a wrong one logs "ERROR" / "Password
    // incorrect" and asks the application to end, a cancelled prompt asks it
    // to end silently.
    void CheckPassword();
    void acAboutExecute();
    void acPropertyExecute();
    void acScriptSettingsExecute();
    // Asks for the value of each secret of the script (masked, once per
    // run); false when the user cancels one.
    bool AskSecretValues();
    // Checks the character set's entry in nnCharset and hands the set to the
    // session.
    void SelectCharset(TCharset charset);
    // Key handlers of the command line; true when the key was handled and
    // must not reach the field. KeyDown sees every key first, KeyPress after.
    bool edtSendCommandKeyDown(QKeyEvent* event);
    // PgUp, PgDn, Ctrl+Home, Ctrl+End (and with Shift) in the command line
    // scroll the output pane; true when the key was one of them.
    bool ScrollOutputFromCommandLine(const QKeyEvent* event);
    bool edtSendCommandKeyPress(QKeyEvent* event);

    // ---- Wiring to the engine (TfrmVolmarkViews.cpp) ------------------------
    void ObserveEngine();
    // The host, port, divider and script name the next connect or run uses,
    // as the controls hold them.
    void SyncEngine();
    void acSendCommandExecute();
    void ShowConnection(TConnectionState state);
    void SetStatusPanel(int index, const QString& text);
    void ShowRunProgress(int index, TRunMark mark);
    // IRunLines: the command pane's lines, as the runner reads them.
    int Count() const override;
    QString Line(int index) const override;
    qint64 Revision() const override { return FCommandRevision; }
    QString HostText() const;
    int PortValue() const;
    TProtocol SelectedProtocol() const;
    // Shows `protocol` in the protocol box; the user field is for SSH only.
    void ShowProtocol(TProtocol protocol);
    // A protocol picked by hand: the port of the other protocol's default
    // (23 for Telnet, 22 for SSH) becomes the picked one's; any other port
    // stays as typed.
    void cbProtocolChange();
    QString ScriptBoxText() const;
    // Panel 1 follows the output at most once a frame, as the pane does.
    void ShowStatusPanel1();

    // ---- Actions from the run state -------------------------------------------
    // What the window knows of the connection and the run: the connection
    // state (ShowConnection) and the last step of a run told
    // (ShowRunProgress; none before the first run).
    struct TRunState {
        bool Connected = false;
        std::optional<TRunMark> LastMark;
    };
    // A run goes while the connection is open and its last step is no end
    // (Started, Waiting, Sent): only then can Stop script do anything.
    static bool RunGoes(const TRunState& state);
    // Enables the actions that follow the run state (Stop script).
    void SetRunActions(const TRunState& state);

    // ---- Scripts and the state file (TfrmVolmarkViews.cpp) -------------------
    // Lists the folder's scripts into the script box (nothing selected) and
    // enables Delete script when there are any. A missing folder leaves the
    // box as it was.
    void LoadScriptList();
    // The script box's items, in its order.
    QStringList ScriptItems() const;
    // Selects the script box's item that `name` selects
    // (TScriptStore::ScriptIndex; none when no item matches), without a
    // change event.
    void SetCurrentScript(const QString& name);
    // Empties the command pane, then fills host, character set, port and pane
    // from the stored script and selects it. A script without a file leaves
    // the pane empty and the rest as it was; a file that does not read
    // raises.
    void LoadScript(const QString& name);
    // Answers the SSH client's questions with dialogs: a host key not known
    // yet (type and fingerprint; Accept adds it to known_hosts) and the
    // password (masked, once per connection, never kept).
    void AskForSsh(TSshClient& transport);
    // A script picked in the script box: loads it.
    void cbScriptsChange();
    // Asks for a name (the selected script offered), asks again before
    // replacing another stored script, and saves the host, port, character
    // set and command pane under it; the list is read again and the saved
    // script selected.
    void acSaveScriptExecute();
    // Reads the list again and loads the script that was selected.
    void acLoadscriptListExecute();
    // Asks, then deletes the selected script and reads the list again.
    void acDeleteScriptExecute();
    // The port field's value a save stores: the text as typed, kept within
    // the field's range.
    int PortToSave() const;
    // The command pane's lines as a save stores them (a final line end
    // starts no further line).
    QStringList CommandPaneLines() const;
    // Writes the state file with the selected script; a name the file cannot
    // keep is told once (TellUnstorableScriptName). Raises as the store does.
    void AppSaveState();
    std::optional<QString> AskScriptName(const QString& suggested);
    bool ConfirmDeleteScript(const QString& name);
    bool ConfirmOverwriteScript(const QString& name);
    void TellUnstorableScriptName(const QString& name, char32_t character);

    // ---- The parts ------------------------------------------------------------
    TKeyRing& FKeys;
    TLanguageSwitch FLanguage;
    TRunEngine FEngine;
    TScriptStore FStore{FKeys, FLanguage};
    bool FUnlocked = false;

    // ---- Controls, as named in the design -------------------------------------
    QLabel* lblServer = nullptr;
    QLineEdit* edtServer = nullptr;
    QLabel* lblPort = nullptr;
    TSpinEdit* spnedtPort = nullptr;
    // How the device is reached: the protocol (TProtocol::All order) and,
    // with SSH, the user to log in as (empty: the local user).
    QComboBox* cbProtocol = nullptr;
    QLabel* lblUser = nullptr;
    QLineEdit* edtUser = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edtSendCommand = nullptr;
    QLabel* lbScripts = nullptr;
    QComboBox* cbScripts = nullptr;
    QPushButton* btnCommand = nullptr;
    QPushButton* btnRunPacked = nullptr;
    QPushButton* btnConnect = nullptr;
    QPushButton* btnDisconnect = nullptr;
    QPushButton* btnCreateScript = nullptr;
    QWidget* pnlBottom = nullptr;
    QSplitter* Splitter1 = nullptr;
    QPlainTextEdit* mmCommand = nullptr;
    TOutputView* mmLog = nullptr; // the output pane: a view over Engine().Output()
    QStatusBar* sbrStatus = nullptr;
    QLabel* FStatusPanels[2] = {nullptr, nullptr}; // sbrStatusPanel0, sbrStatusPanel1
    // Inactivity timer of the design: stopped, interval 15000 ms. The
    // unattended run's is the engine's (TRunEngine::StartTimeout).
    QTimer* tmTimeOut = nullptr;
    TAnchors* FAnchors = nullptr;
    TRunMarks* FRunMarks = nullptr;
    // The run settings of the script in the window: from the loaded script,
    // saved with it, edited in "Script settings".
    TScriptSettings FScriptSettings;

    QMenu* nnMain = nullptr;
    QMenu* nScripts = nullptr;
    QMenu* nnHelp = nullptr;
    QMenu* nnCharset = nullptr;

    // The actions of alTelnet, in list order; each keeps an integer property
    // "Tag" (0 at creation) for the settings dialog.
    QAction* acLoadscriptList = nullptr;
    QAction* acSaveScript = nullptr;
    QAction* acConnect = nullptr;
    QAction* acDisconnect = nullptr;
    QAction* acRun = nullptr;
    QAction* acExit = nullptr;
    QAction* acAbout = nullptr;
    QAction* acDeleteScript = nullptr;
    QAction* acSendCommand = nullptr;
    QAction* acProperty = nullptr;
    QAction* acScriptSettings = nullptr;
    QList<QAction*> alTelnet;
    // Beside the list: Stop script (enabled while a run is in progress), and
    // the character sets of nnCharset, in TCharset::All order.
    QAction* acStopScript = nullptr;
    QList<QAction*> acCharsets;

    // ---- Status panel 1 and the command pane, as the engine sees them ---------
    QString FPanel;
    QTimer FPanelTimer;
    QElapsedTimer FSincePanel;
    qint64 FCommandRevision = 0;
    TRunState FRunState;
};

// The program's one main window, while it exists: set by the first window's
// constructor before FormCreate runs, cleared by its destructor.
extern TfrmVolmark* frmVolmark;
