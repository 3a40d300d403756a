#pragma once
// The main window: owner of the session, the panes, the actions and the timer.
//
// Its make-up (controls, menu, the action list alTelnet, retranslate(), the
// life-cycle handlers and the enabling helpers) lives in TfrmVolmark.cpp. The
// operations of the other areas are methods of this class too, each area in a
// source file of its own (TfrmVolmarkSession.cpp, TfrmVolmarkStore.cpp,
// TfrmVolmarkProtect.cpp, TfrmVolmarkLanguage.cpp, TfrmVolmarkBatch.cpp).
//
// Every action and event handler is entered through Guarded(): an error
// leaving it goes to the application's error handler (TAppErrors) and the
// window stays usable.

#include "protect/TKeyRing.h"
#include "session/TTelnetSession.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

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
class QTimer;
class TAnchors;
class TOutputView;
class TRunMarks;
class TSpinEdit;

class TfrmVolmark : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(QString CurrentScript READ CurrentScript WRITE SetCurrentScript)
    Q_PROPERTY(QString SecurityID READ SecurityID WRITE SetSecurityID)
    Q_PROPERTY(QString EchoDevider READ EchoDevider WRITE SetEchoDevider)

public:
    // Builds the window and runs FormCreate. An error inside FormCreate does
    // not leave the constructor: it goes to the application's error handler
    // and the window stays as far as FormCreate got.
    // Protected files are read and written with `keys`, which must outlive
    // the window.
    explicit TfrmVolmark(TKeyRing& keys, QWidget* parent = nullptr);
    // Runs FormDestroy (which disconnects, so the log receives a last
    // "DisConnect" entry).
    ~TfrmVolmark() override;

    // ---- Make-up (shell) ----------------------------------------------------
    // Controls, as named in the design. Menu entries are the actions
    // themselves (nnConnect shows acConnect, and so on).
    QLabel* lblServer = nullptr;
    QLineEdit* edtServer = nullptr;
    QLabel* lblPort = nullptr;
    TSpinEdit* spnedtPort = nullptr;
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
    TOutputView* mmLog = nullptr; // the output pane: a view over Session().Output()
    QStatusBar* sbrStatus = nullptr;
    // Inactivity timer: stopped, interval 15000 ms. The session restarts it in
    // batch mode; the unattended run has its own (TBatchRun::tmTimeOut).
    QTimer* tmTimeOut = nullptr;

    QMenu* nnMain = nullptr;
    QMenu* nScripts = nullptr;
    QMenu* nnHelp = nullptr;

    // The actions of alTelnet. Each keeps an integer property "Tag" (0 at
    // creation) for the settings dialog.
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
    // The action list in its order: acLoadscriptList, acSaveScript, acConnect,
    // acDisconnect, acRun, acExit, acAbout, acDeleteScript, acSendCommand,
    // acProperty.
    QList<QAction*> alTelnet;

    // Beside the list: Stop script (in the Main menu; enabled while a run is
    // in progress), and the character sets of the Scripts menu's submenu
    // nnCharset, one checkable action per set in TCharset::All order, the
    // current one checked.
    QAction* acStopScript = nullptr;
    QMenu* nnCharset = nullptr;
    QList<QAction*> acCharsets;

    // Sets every visible text of the window (captions, menu texts, hints).
    // Runs at creation and on every QEvent::LanguageChange.
    void retranslate();

    // ---- Life cycle (shell) -------------------------------------------------
    void FormCreate();
    void FormShow();
    void FormClose(); // raises when the state cannot be saved: closing is abandoned
    void FormDestroy();
    void acExitExecute();
    // A close request from outside the program (SIGTERM, SIGINT): closes the
    // window the way its close box does, as soon as it is shown and no modal
    // dialog is open.
    void CloseFromSystem();

    // ---- View accessors (shell), for the core classes behind the window ----
    // Output pane: append text to the session's output as if received /
    // end the line / clear it / the pane's text.
    void OutputAppend(const QString& text);
    void OutputNewLine();
    void OutputClear();
    QString OutputText() const;
    // Status bar panels: 0 the connection state, 1 the last received piece.
    void SetStatusPanel(int index, const QString& text);
    QString StatusPanel(int index) const;
    // acConnect enabled when not connected; acDisconnect and acSendCommand
    // enabled when connected.
    void EnableConnectionActions(bool connected);
    // acDeleteScript enabled when the script list is not empty.
    void EnableScriptActions(bool haveScripts);
    // Host and port fields.
    QString HostText() const;
    void SetHostText(const QString& host);
    int PortValue() const;
    void SetPortValue(int port);
    // Command line.
    QString CommandLineText() const;
    void SetCommandLineText(const QString& text);
    // Command pane: its lines (a final line end starts no further line), its
    // whole text.
    QStringList CommandPaneLines() const;
    QString CommandPaneText() const;
    void SetCommandPaneText(const QString& text);

    // ---- Published properties -----------------------------------------------
    QString CurrentScript() const;              // store
    void SetCurrentScript(const QString& name); // store
    QString SecurityID() const { return FKeys.SecurityID(); }
    void SetSecurityID(const QString& id) { FKeys.SetSecurityID(id); }
    QString EchoDevider() const { return FEchoDevider; }
    void SetEchoDevider(const QString& divider) { FEchoDevider = divider; }

    // ---- Run-time fields (initial values as after FormCreate) ---------------
    // FEchoBuffer, FCommandIndex, FRunning, FHistory, FHistoryIndex and
    // FBatchMode belong to the Telnet session: Session().EchoBuffer(),
    // CommandIndex(), Running(), History(), HistoryIndex(), BatchMode().
    QStringList FScriptFiles; // script file names; look up case-insensitively
    bool FUnlocked = false;   // start-up password check passed
    int FLangID = 0;          // language of the last SetLanguage
    QString FEchoDevider = QStringLiteral("<?>"); // expected echo / command divider

    // ---- Telnet session (telnet) ---- TfrmVolmarkSession.cpp ----------------
    void OpenConnection();
    void CloseConnection();
    void acConnectExecute();
    void acDisconnectExecute();
    void acSendCommandExecute();
    void acRunExecute();
    void RunScript();
    // Stop script: ends the run, the connection stays open.
    void acStopScriptExecute();
    // The character set of the current connection and of the script saved
    // next; checks its entry in nnCharset.
    void SetCharset(TCharset charset);
    TCharset Charset() const;
    // A run's progress, shown in the command pane (ISessionView).
    void ShowRunProgress(int index, TRunMark mark);
    // The marks of the command pane.
    const TRunMarks& RunMarks() const { return *FRunMarks; }
    // Key handlers of the command line; true when the key was handled and must
    // not reach the field. KeyDown sees every key first, KeyPress after it.
    bool edtSendCommandKeyDown(QKeyEvent* event);
    bool edtSendCommandKeyPress(QKeyEvent* event);
    void IdTelnetConnected();
    void IdTelnetDisconnected();
    void IdTelnetDataAvailable(const QByteArray& text);
    // The client's disconnect, whether or not a connection is open; the
    // disconnected notification follows in every case.
    void TelnetDisconnect();
    // The client's connected query.
    bool TelnetConnected() const;
    // The session behind these operations: the Telnet client, the capture of
    // the output, the command history and the script runner, with the
    // run-time fields named above. Made with the window's first use of it.
    TTelnetSession& Session();
    const TTelnetSession& Session() const;
    // The batch mode's quit request (posted by the runner and by the
    // disconnected notification in batch mode): emits QuitRequested.
    void PostQuitRequest();

    // ---- Script library and state file (store) ---- TfrmVolmarkStore.cpp ----
    void LoadScriptList();
    void LoadScript(const QString& name);
    void cbScriptsChange();
    void acSaveScriptExecute();
    void acLoadscriptListExecute();
    void acDeleteScriptExecute();
    void AppLoadState();
    // Writes the state file. A selected script whose name the file cannot
    // hold (a control character in it) is stored as no selection, and the
    // user is told so once.
    void AppSaveState();

    // ---- Password protection (protect) ---- TfrmVolmarkProtect.cpp ----------
    // Start-up check (FormShow): with a SecurityID, asks for the password;
    // the right one applies the key and unlocks, a wrong one logs "ERROR" /
    // "Password incorrect" and asks the application to end, a cancelled
    // prompt asks it to end silently.
    void CheckPassword();

    // ---- Language and dialogs (dialogs) ---- TfrmVolmarkLanguage.cpp --------
    void SetLanguage(int langId);
    void acAboutExecute();
    void acPropertyExecute();

    // ---- Batch mode (batch) ---- TfrmVolmarkBatch.cpp -------------------------
    // The unattended run is TBatchRun (src/core/batch), which needs no window;
    // the window's session can be put in batch mode all the same.
    void SetBatchMode(bool batchMode);
    // Starts tmTimeOut with its current interval (a running timer starts over).
    void StartTimeout();

signals:
    // ---- Telnet session (telnet) ----
    void QuitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    void CreateMenu();
    void CreateControls();
    void BindAction(QAction* action, void (TfrmVolmark::*handler)());

    TKeyRing& FKeys;
    QLabel* FStatusPanels[2] = {nullptr, nullptr};
    TAnchors* FAnchors = nullptr;
    TRunMarks* FRunMarks = nullptr;
    // The selected script name that the state file could not keep and that
    // the user has been told about (AppSaveState).
    QString FUnstorableNameTold;

    // ---- Telnet session (telnet) ---- TfrmVolmarkSession.cpp ----------------
    // The session, the window's side of its view (ISessionView), and the
    // watch on SIGUSR1: the signal disconnects the client unconditionally, on
    // the GUI thread (the disconnected notification follows). After the
    // window is gone the signal is ignored.
    class TSessionParts;
    struct TSessionPartsDeleter {
        void operator()(TSessionParts* parts) const;
    };
    std::unique_ptr<TSessionParts, TSessionPartsDeleter> FSessionParts;
};

// The program's one main window, while it exists: set by the first window's
// constructor before FormCreate runs, cleared by its destructor.
extern TfrmVolmark* frmVolmark;
