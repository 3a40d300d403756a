#include "TfrmVolmark.h"

#include "TAnchors.h"
#include "TAppErrors.h"
#include "TLanguageModule.h"
#include "TMainWindowSettings.h"
#include "TOutputView.h"
#include "TProgramIcon.h"
#include "TRunMarks.h"
#include "TSpinEdit.h"
#include "TWindowPlacement.h"
#include "TfrmAbout.h"
#include "TfrmPassword.h"
#include "TfrmProperty.h"
#include "common/TLocalText.h"
#include "log/TLogFile.h"
#include "startup/TAppTerminate.h"
#include "startup/TUnixSignals.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <csignal>
#include <iterator>

TfrmVolmark* frmVolmark = nullptr;

namespace {

// The window whose session SIGUSR1 disconnects: the last one made, until it
// goes.
TfrmVolmark* gSignalledWindow = nullptr;

// Size of the area between the menu and the status bar that the control
// places below are designed for; the anchors keep them in place as it changes.
constexpr QSize kDesignClient(648, 335);
// The window's area below the menu bar, status bar included: as designed,
// and the smallest the user may make it (the design's outer minimum of
// 600 x 400 without its frame, caption and menu bar).
constexpr QSize kClientArea(648, 354);
constexpr QSize kMinClientArea(592, 354);

constexpr int kAll = TAnchors::akLeft | TAnchors::akTop | TAnchors::akRight | TAnchors::akBottom;
constexpr int kGrows = TAnchors::akLeft | TAnchors::akTop | TAnchors::akRight;
constexpr int kRight = TAnchors::akTop | TAnchors::akRight;
constexpr int kFixed = TAnchors::akLeft | TAnchors::akTop;

// A button that shows an action: its caption and enabled state follow the
// action, and a click triggers it (a disabled action does nothing).
void BindButton(QPushButton* button, QAction* action)
{
    auto sync = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
    };
    sync();
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
}

// The font of the two panes: the system's fixed-width font, so that device
// output laid out in columns lines up, at the size of the window's font.
QFont PaneFont(const QFont& windowFont)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (windowFont.pixelSize() > 0)
        font.setPixelSize(windowFont.pixelSize());
    else
        font.setPointSizeF(windowFont.pointSizeF());
    return font;
}

QAction* MakeAction(QObject* owner, const char* name, const QList<QKeySequence>& keys, bool enabled)
{
    auto* action = new QAction(owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcuts(keys);
    action->setEnabled(enabled);
    action->setProperty("Tag", 0);
    return action;
}

} // namespace

TfrmVolmark::TfrmVolmark(TKeyRing& keys, QWidget* parent)
    : QMainWindow(parent), FKeys(keys), FLanguage(ReloadAllForms)
{
    // The program-wide reference is set before FormCreate runs, so code
    // reached from it may already use it.
    if (!frmVolmark)
        frmVolmark = this;
    setObjectName(QStringLiteral("frmVolmark"));
    ApplyProgramIdentity();
    setWindowIcon(ProgramIcon());
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    CreateActions();
    CreateMenu();
    CreateControls();
    ObserveEngine();
    retranslate();

    const int menuHeight = menuBar()->heightForWidth(kClientArea.width());
    setMinimumSize(kMinClientArea.width(), kMinClientArea.height() + menuHeight);
    resize(kClientArea.width(), kClientArea.height() + menuHeight);
    move(347, 204);

    // SIGUSR1 disconnects the client unconditionally, on the GUI thread (the
    // disconnected notification follows).
    gSignalledWindow = this;
    TUnixSignals::Watch(SIGUSR1, [] {
        Guarded([] {
            if (gSignalledWindow)
                gSignalledWindow->FEngine.Disconnect();
        });
    });

    Guarded([this] { FormCreate(); });
}

TfrmVolmark::~TfrmVolmark()
{
    Guarded([this] { FormDestroy(); });
    if (gSignalledWindow == this) {
        gSignalledWindow = nullptr;
        // Left watched with nothing to do: a late signal must not end the
        // process the way the default action would.
        TUnixSignals::Watch(SIGUSR1, [] {});
    }
    // The parts go before the controls do: nothing the controls still do on
    // their way out may reach them.
    FRunMarks->LiveIndex = nullptr;
    mmLog->SetStore(nullptr);
    disconnect(mmCommand->document(), nullptr, this, nullptr);
    if (frmVolmark == this)
        frmVolmark = nullptr;
}

template <class F> void TfrmVolmark::BindAction(QAction* action, F work)
{
    connect(action, &QAction::triggered, this, [work] { Guarded(work); });
}

void TfrmVolmark::CreateActions()
{
    const QKeySequence none;
    // In list order. Delete script carries no key: Alt+D belongs to
    // Disconnect, and two actions with one key would leave the key dead.
    acLoadscriptList =
        MakeAction(this, "acLoadscriptList", {QKeySequence(Qt::ALT | Qt::Key_L)}, true);
    acSaveScript = MakeAction(this, "acSaveScript", {QKeySequence(Qt::ALT | Qt::Key_S)}, true);
    acConnect = MakeAction(this, "acConnect", {QKeySequence(Qt::ALT | Qt::Key_C)}, true);
    acDisconnect = MakeAction(this, "acDisconnect", {QKeySequence(Qt::ALT | Qt::Key_D)}, false);
    // Either Enter key runs; the menu shows the first key, "Ctrl+Enter" (the
    // main key's own name, "Return", is not what the keyboard says).
    acRun = MakeAction(
        this, "acRun",
        {QKeySequence(Qt::CTRL | Qt::Key_Enter), QKeySequence(Qt::CTRL | Qt::Key_Return)}, true);
    acExit = MakeAction(this, "acExit", {QKeySequence(Qt::ALT | Qt::Key_F4)}, true);
    acAbout = MakeAction(this, "acAbout", {}, true);
    acDeleteScript = MakeAction(this, "acDeleteScript", {}, true);
    acSendCommand = MakeAction(this, "acSendCommand", {}, false);
    acProperty = MakeAction(this, "acProperty", {}, true);
    alTelnet = {acLoadscriptList, acSaveScript, acConnect,      acDisconnect,  acRun,
                acExit,           acAbout,      acDeleteScript, acSendCommand, acProperty};
    // Beside the list, Stop script: Alt+T ("sTop"), a key no other entry
    // of the window carries.
    acStopScript = MakeAction(this, "acStopScript", {QKeySequence(Qt::ALT | Qt::Key_T)}, false);
    acScriptSettings = MakeAction(this, "acScriptSettings", {}, true);
    BindAction(acScriptSettings, [this] { acScriptSettingsExecute(); });
    // Shortcuts are looked up before the focused control sees the key, so
    // Ctrl+Enter runs the script also from the command line and command pane.
    addActions(alTelnet);
    addAction(acStopScript);
    // The key of a greyed action is taken and does nothing (Alt+D without a
    // connection types no "d" into the command line). A stand-in shortcut
    // holds the key while its action is disabled and lets go of it when the
    // action is enabled, so the two never compete for one key.
    for (QAction* action : alTelnet + QList<QAction*>{acStopScript})
        for (const QKeySequence& key : action->shortcuts()) {
            auto* holder = new QShortcut(key, this);
            holder->setEnabled(!action->isEnabled());
            connect(action, &QAction::changed, holder,
                    [holder, action] { holder->setEnabled(!action->isEnabled()); });
        }

    BindAction(acLoadscriptList, [this] { acLoadscriptListExecute(); });
    BindAction(acSaveScript, [this] { acSaveScriptExecute(); });
    // A connection by hand starts afresh: the marks of the run before go,
    // whether the connection opens or not.
    BindAction(acConnect, [this] {
        struct TClearMarks {
            TRunMarks* Marks;
            ~TClearMarks() { Marks->Clear(); }
        } clearMarks{FRunMarks};
        SyncEngine();
        FEngine.Connect();
    });
    BindAction(acDisconnect, [this] { FEngine.CloseConnection(); });
    BindAction(acRun, [this] {
        SyncEngine();
        if (AskSecretValues())
            FEngine.Run();
    });
    BindAction(acExit, [this] { close(); });
    BindAction(acAbout, [this] { acAboutExecute(); });
    BindAction(acDeleteScript, [this] { acDeleteScriptExecute(); });
    BindAction(acSendCommand, [this] { acSendCommandExecute(); });
    BindAction(acProperty, [this] { acPropertyExecute(); });
    // Stop script: ends the run, the connection stays open.
    BindAction(acStopScript, [this] { FEngine.Stop(); });

    // The character sets: one checked at a time, UTF-8 at first.
    auto* charsets = new QActionGroup(this);
    charsets->setExclusive(true);
    const char* const names[] = {"acCharsetUtf8", "acCharsetWindows1251", "acCharsetKoi8R",
                                 "acCharsetCp866"};
    static_assert(std::size(names) == TCharset::All.size());
    for (size_t i = 0; i < TCharset::All.size(); ++i) {
        QAction* action = MakeAction(this, names[i], {}, true);
        action->setCheckable(true);
        action->setChecked(TCharset(TCharset::All[i]).IsDefault());
        charsets->addAction(action);
        const TCharset charset(TCharset::All[i]);
        BindAction(action, [this, charset] { SelectCharset(charset); });
        acCharsets.append(action);
    }
}

void TfrmVolmark::CreateMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mmTelnet"));
    nnMain = bar->addMenu(QString());
    nnMain->setObjectName(QStringLiteral("nnMain"));
    nnMain->addAction(acConnect);
    nnMain->addAction(acDisconnect);
    nnMain->addAction(acStopScript);
    // (Find in the output goes here, with the output pane: CreateControls.)
    nnMain->addSeparator()->setObjectName(QStringLiteral("nnDiv2"));
    nnMain->addAction(acProperty);
    nnMain->addSeparator()->setObjectName(QStringLiteral("nnDiv1"));
    nnMain->addAction(acExit);

    nScripts = bar->addMenu(QString());
    nScripts->setObjectName(QStringLiteral("nScripts"));
    nScripts->addAction(acSaveScript);
    nScripts->addAction(acDeleteScript);
    nScripts->addAction(acLoadscriptList);
    nScripts->addAction(acRun);
    nScripts->addAction(acScriptSettings);
    nScripts->addSeparator()->setObjectName(QStringLiteral("nnDiv3"));
    nnCharset = nScripts->addMenu(QString());
    nnCharset->setObjectName(QStringLiteral("nnCharset"));
    nnCharset->menuAction()->setObjectName(QStringLiteral("nnCharset"));
    nnCharset->addActions(acCharsets);

    nnHelp = bar->addMenu(QString());
    nnHelp->setObjectName(QStringLiteral("nnHelp"));
    nnHelp->addAction(acAbout);
}

void TfrmVolmark::CreateControls()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("pnlClient"));
    setCentralWidget(client);
    FAnchors = new TAnchors(client, kDesignClient);

    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    edtServer = new QLineEdit(QStringLiteral("192.168.1.1"), client);
    named(edtServer, "edtServer");
    spnedtPort = new TSpinEdit(client);
    named(spnedtPort, "spnedtPort");
    spnedtPort->setRange(1, 65535);
    spnedtPort->setValue(23);
    cbProtocol = new QComboBox(client);
    named(cbProtocol, "cbProtocol");
    for (const TProtocol::TId id : TProtocol::All)
        cbProtocol->addItem(TProtocol(id).StoredName());
    connect(cbProtocol, &QComboBox::activated, this,
            [this] { Guarded([this] { cbProtocolChange(); }); });
    edtUser = new QLineEdit(client);
    named(edtUser, "edtUser");
    edtUser->setEnabled(false);
    edtSendCommand = new QLineEdit(client);
    named(edtSendCommand, "edtSendCommand");
    edtSendCommand->installEventFilter(this);
    cbScripts = new QComboBox(client);
    named(cbScripts, "cbScripts");
    cbScripts->setEditable(false);
    cbScripts->setMaxVisibleItems(25);
    connect(cbScripts, &QComboBox::activated, this,
            [this] { Guarded([this] { cbScriptsChange(); }); });

    btnCommand = new QPushButton(client);
    named(btnCommand, "btnCommand");
    btnRunPacked = new QPushButton(client);
    named(btnRunPacked, "btnRunPacked");
    btnConnect = new QPushButton(client);
    named(btnConnect, "btnConnect");
    btnDisconnect = new QPushButton(client);
    named(btnDisconnect, "btnDisconnect");
    btnCreateScript = new QPushButton(client);
    named(btnCreateScript, "btnCreateScript");
    BindButton(btnCommand, acSendCommand);
    BindButton(btnRunPacked, acRun);
    BindButton(btnConnect, acConnect);
    BindButton(btnDisconnect, acDisconnect);
    BindButton(btnCreateScript, acSaveScript);
    for (QPushButton* b : {btnConnect, btnDisconnect, btnCreateScript})
        b->setFocusPolicy(Qt::ClickFocus); // not tab stops

    lblServer = new QLabel(client);
    named(lblServer, "lblServer");
    lblServer->setBuddy(edtServer);
    lblPort = new QLabel(client);
    named(lblPort, "lblPort");
    lblPort->setBuddy(spnedtPort);
    lblUser = new QLabel(client);
    named(lblUser, "lblUser");
    lblUser->setBuddy(edtUser);
    Label1 = new QLabel(client);
    named(Label1, "Label1");
    lbScripts = new QLabel(client);
    named(lbScripts, "lbScripts");

    // The two panes below the control rows, side by side, the command pane
    // keeping its width while the output pane takes what the window gains.
    pnlBottom = new QWidget(client);
    named(pnlBottom, "pnlBottom");
    auto* bottomLayout = new QVBoxLayout(pnlBottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, pnlBottom);
    named(Splitter1, "Splitter1");
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    bottomLayout->addWidget(Splitter1);
    mmCommand = new QPlainTextEdit(Splitter1);
    named(mmCommand, "mmCommand");
    mmCommand->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmCommand->setTabChangesFocus(true);
    mmCommand->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmCommand->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmCommand->setFont(PaneFont(font()));
    FRunMarks = new TRunMarks(mmCommand);
    FRunMarks->LiveIndex = [this] {
        return FEngine.Running() && FEngine.Connected() ? FEngine.CommandIndex() : -1;
    };
    // The runner reads the pane's lines again only after the pane has changed.
    connect(mmCommand->document(), &QTextDocument::contentsChanged, this,
            [this] { ++FCommandRevision; });
    // Read-only, wrapped at its width, both scroll bars; the tab stop after
    // the command pane.
    mmLog = new TOutputView(Splitter1);
    named(mmLog, "mmLog");
    mmLog->SetStore(&FEngine.Output());
    mmLog->setFont(PaneFont(font())); // fixed-width: device output in columns lines up
    // Find in the output works wherever the focus is in the window, and is
    // offered in the Main menu.
    for (QAction* action : {mmLog->acFind, mmLog->acFindNext, mmLog->acFindPrevious}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    QAction* const div2 = nnMain->findChild<QAction*>(QStringLiteral("nnDiv2"));
    nnMain->insertSeparator(div2)->setObjectName(QStringLiteral("nnDivFind"));
    nnMain->insertActions(div2, {mmLog->acFind, mmLog->acFindNext, mmLog->acFindPrevious});
    Splitter1->addWidget(mmCommand);
    Splitter1->addWidget(mmLog);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({209, kDesignClient.width() - 209 - 3});

    FAnchors->Place(lblServer, QRect(48, 13, 40, 13), kFixed, true);
    FAnchors->Place(edtServer, QRect(93, 6, 120, 21), kGrows);
    FAnchors->Place(cbProtocol, QRect(219, 6, 66, 21), kRight);
    FAnchors->Place(lblUser, QRect(291, 12, 40, 13), kRight, true);
    FAnchors->Place(edtUser, QRect(335, 6, 75, 21), kRight);
    FAnchors->Place(lblPort, QRect(416, 12, 28, 13), kRight, true);
    FAnchors->Place(spnedtPort, QRect(448, 5, 68, 22), kRight);
    FAnchors->Place(Label1, QRect(40, 42, 48, 13), kFixed, true);
    FAnchors->Place(edtSendCommand, QRect(92, 36, 301, 21), kGrows);
    FAnchors->Place(lbScripts, QRect(41, 71, 47, 13), kFixed, true);
    FAnchors->Place(cbScripts, QRect(92, 65, 301, 21), kGrows);
    FAnchors->Place(btnCommand, QRect(404, 33, 112, 25), kRight);
    FAnchors->Place(btnRunPacked, QRect(404, 62, 113, 25), kRight);
    FAnchors->Place(btnConnect, QRect(527, 4, 115, 25), kRight);
    FAnchors->Place(btnDisconnect, QRect(527, 33, 114, 25), kRight);
    FAnchors->Place(btnCreateScript, QRect(527, 62, 114, 25), kRight);
    FAnchors->Place(pnlBottom, QRect(0, 96, 648, 239), kAll);

    setTabOrder(edtServer, cbProtocol);
    setTabOrder(cbProtocol, edtUser);
    setTabOrder(edtUser, spnedtPort);
    setTabOrder(spnedtPort, edtSendCommand);
    setTabOrder(edtSendCommand, cbScripts);
    setTabOrder(cbScripts, btnCommand);
    setTabOrder(btnCommand, btnRunPacked);
    setTabOrder(btnRunPacked, mmCommand);
    setTabOrder(mmCommand, mmLog);

    sbrStatus = new QStatusBar(this);
    named(sbrStatus, "sbrStatus");
    sbrStatus->setFixedHeight(19);
    for (int i = 0; i < 2; ++i) {
        FStatusPanels[i] = new QLabel(sbrStatus);
        FStatusPanels[i]->setObjectName(QStringLiteral("sbrStatusPanel%1").arg(i));
        FStatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    FStatusPanels[0]->setFixedWidth(200);
    sbrStatus->addWidget(FStatusPanels[0]);
    sbrStatus->addWidget(FStatusPanels[1], 1);
    setStatusBar(sbrStatus);

    tmTimeOut = new QTimer(this);
    tmTimeOut->setObjectName(QStringLiteral("tmTimeOut"));
    tmTimeOut->setInterval(15000);

    // Status panel 1 follows the output at most once a frame, as the pane
    // does; the connection state in panel 0 is shown at once.
    FPanelTimer.setSingleShot(true);
    connect(&FPanelTimer, &QTimer::timeout, this, [this] { ShowStatusPanel1(); });
    FSincePanel.start();
}

void TfrmVolmark::retranslate()
{
    setWindowTitle(tr("Volmark"));
    lblServer->setText(tr("&Сервер:"));
    lblPort->setText(tr("&Порт:"));
    lblUser->setText(tr("&Логин:"));
    cbProtocol->setToolTip(tr("Протокол подключения"));
    edtUser->setToolTip(tr("Пользователь SSH (пусто: местный пользователь)"));
    Label1->setText(tr("Команда:"));
    lbScripts->setText(tr("Скрипты:"));
    nnMain->setTitle(tr("Главное"));
    nScripts->setTitle(tr("Скрипты"));
    nnHelp->setTitle(tr("Помощь"));

    // Hints are kept with the actions; no control shows them.
    acLoadscriptList->setText(tr("Загрузить скрипты"));
    acSaveScript->setText(tr("Сохранить скрипт"));
    acSaveScript->setToolTip(tr("Создаёт скрипт на основании командного окна"));
    acConnect->setText(tr("Подключиться"));
    acDisconnect->setText(tr("Отключиться"));
    acRun->setText(tr("Запустить"));
    acScriptSettings->setText(tr("Настройки скрипта..."));
    acExit->setText(tr("Закрыть"));
    acExit->setToolTip(tr("Закрыть приложение"));
    acAbout->setText(tr("О Программе"));
    acDeleteScript->setText(tr("Удалить скрипт"));
    acSendCommand->setText(tr("Выполнить"));
    acProperty->setText(tr("Параметры"));
    acStopScript->setText(tr("Остановить скрипт"));
    nnCharset->setTitle(tr("Кодировка"));
    const QString charsetNames[] = {tr("UTF-8"), tr("Windows-1251"), tr("KOI8-R"), tr("CP866")};
    for (qsizetype i = 0; i < acCharsets.size(); ++i)
        acCharsets[i]->setText(charsetNames[i]);
    FAnchors->Refit(); // the labels' new texts may need more room
}

// ---- Life cycle --------------------------------------------------------------

void TfrmVolmark::FormCreate()
{
    FUnlocked = false;
    FEngine.ClearHistory();
    FLanguage.SetLanguage(1033);
    LoadScriptList();
    if (const std::optional<QString> name = FStore.AppLoadState())
        SetCurrentScript(*name);
    SetStatusPanel(0, QStringLiteral("DisConnected"));
    FEngine.SetBatchMode(false);
    RestorePlacement();
}

void TfrmVolmark::FormShow()
{
    CheckPassword();
    if (FUnlocked)
        LoadScript(ScriptBoxText());
}

void TfrmVolmark::FormClose()
{
    AppSaveState();
}

void TfrmVolmark::RestorePlacement()
{
    const TWindowPlacement placement = TWindowPlacement::Load(TWindowPlacement::FileName());
    if (placement.Splitter.size() == 2)
        Splitter1->setSizes(placement.Splitter);
    if (!placement.Geometry)
        return;
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    // A place no screen shows any more (a screen gone, another resolution):
    // the window keeps its default placement.
    const std::optional<QRect> fitted =
        TWindowPlacement::Fit(*placement.Geometry, screens, minimumSize());
    if (!fitted)
        return;
    setGeometry(*fitted);
    if (placement.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmVolmark::SavePlacement()
{
    TWindowPlacement placement;
    placement.Geometry = normalGeometry();
    placement.Maximized = isMaximized();
    placement.Splitter = Splitter1->sizes();
    placement.Save(TWindowPlacement::FileName());
}

void TfrmVolmark::FormDestroy()
{
    FEngine.ClearHistory();
    FEngine.Disconnect();
}

void TfrmVolmark::CheckPassword()
{
    if (!FKeys.Protected()) {
        FUnlocked = true;
        return;
    }
    TfrmPassword prompt(this);
    if (prompt.exec() != QDialog::Accepted) {
        TAppTerminate::Request(); // cancelled: nothing is logged
        return;
    }
    if (FKeys.Unlock(prompt.GetPassword())) {
        FUnlocked = true;
    } else {
        LogFile().AddEntry(QStringLiteral("ERROR"), QStringLiteral("Password incorrect"));
        TAppTerminate::Request();
    }
}

void TfrmVolmark::acAboutExecute()
{
    TfrmAbout about(this);
    about.exec();
}

void TfrmVolmark::acPropertyExecute()
{
    TfrmProperty dialog(this);
    TMainWindowSettings settings(*this, alTelnet, FStore, FKeys, FLanguage, ScriptItems(),
                                 ScriptBoxText(), [this] { AppSaveState(); });
    dialog.ShowSettings(settings);
    FEngine.SetEchoDevider(FStore.EchoDevider()); // a run in progress goes on with it
}

void TfrmVolmark::SelectCharset(TCharset charset)
{
    FEngine.SetCharset(charset);
    for (qsizetype i = 0; i < acCharsets.size(); ++i)
        acCharsets[i]->setChecked(TCharset::All[static_cast<size_t>(i)] == charset.Id());
}

void TfrmVolmark::CloseFromSystem()
{
    if (isVisible() && !QApplication::activeModalWidget()) {
        close();
        return;
    }
    // Not shown yet, or a dialog is open: try again once the user could.
    QTimer::singleShot(100, this, [this] { Guarded([this] { CloseFromSystem(); }); });
}

// ---- Events ------------------------------------------------------------------

void TfrmVolmark::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
}

void TfrmVolmark::closeEvent(QCloseEvent* event)
{
    // A failing FormClose has shown its error; the window stays open. Its
    // placement is a convenience: one that cannot be kept is said, and the
    // window closes all the same.
    if (Guarded([this] { FormClose(); })) {
        Guarded([this] { SavePlacement(); });
        event->accept();
    } else {
        event->ignore();
    }
}

void TfrmVolmark::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Guarded([this] { retranslate(); });
    QMainWindow::changeEvent(event);
}

bool TfrmVolmark::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtSendCommand && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (ScrollOutputFromCommandLine(key))
            return true;
        bool handled = false;
        Guarded([&] { handled = edtSendCommandKeyDown(key) || edtSendCommandKeyPress(key); });
        return handled;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TfrmVolmark::ScrollOutputFromCommandLine(const QKeyEvent* event)
{
    // PgUp and PgDn, Ctrl+Home and Ctrl+End, each also with Shift (as a
    // terminal's Shift+PgUp scrolls back): keys the one-line field has no
    // use for. They scroll the output pane as its own plain keys do.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const int key = event->key();
    const bool page =
        (key == Qt::Key_PageUp || key == Qt::Key_PageDown) && modifiers == Qt::NoModifier;
    const bool end =
        (key == Qt::Key_Home || key == Qt::Key_End) && modifiers == Qt::ControlModifier;
    if (!page && !end)
        return false;
    QKeyEvent scroll(QEvent::KeyPress, key, modifiers, event->text(), event->isAutoRepeat());
    QApplication::sendEvent(mmLog, &scroll);
    return true;
}

bool TfrmVolmark::edtSendCommandKeyDown(QKeyEvent* event)
{
    // Up and Down walk the history; Down is consumed once there is one.
    if (event->key() == Qt::Key_Up) {
        if (const std::optional<QString> text = FEngine.HistoryBack())
            edtSendCommand->setText(*text);
        return false;
    }
    if (event->key() == Qt::Key_Down) {
        const std::optional<QString> text = FEngine.HistoryForward();
        if (text)
            edtSendCommand->setText(*text);
        return text.has_value();
    }
    return false;
}

bool TfrmVolmark::edtSendCommandKeyPress(QKeyEvent* event)
{
    // Only the plain keys: Ctrl+Enter belongs to the Run action.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (!FEngine.Connected())
        return false;
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        acSendCommand->trigger();
        edtSendCommand->setFocus();
    } else if (key == Qt::Key_Escape) {
        FEngine.SendEscape();
    }
    return false; // the key reaches the field as well
}
