#pragma once
// The main window's controls and actions as a test reaches them: by their
// object names, as a person finds them by sight. Ui(window) looks them up
// afresh each time, so it always sees the window as it is.

#include "TOutputView.h"
#include "TRunMarks.h"
#include "TSpinEdit.h"
#include "TfrmVolmark.h"
#include "store/TScriptLibrary.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

// The window's child of that type and object name; a test failure when
// there is none.
template <class T> T* FindPart(const QWidget& window, const char* name)
{
    T* part = window.findChild<T*>(QString::fromLatin1(name));
    if (!part)
        ADD_FAILURE() << "the window " << window.objectName().toStdString() << " has no " << name;
    return part;
}

struct TMainWindowUi {
    explicit TMainWindowUi(const QWidget& w)
        : lblServer(FindPart<QLabel>(w, "lblServer")),
          edtServer(FindPart<QLineEdit>(w, "edtServer")), lblPort(FindPart<QLabel>(w, "lblPort")),
          spnedtPort(FindPart<TSpinEdit>(w, "spnedtPort")),
          cbProtocol(FindPart<QComboBox>(w, "cbProtocol")), lblUser(FindPart<QLabel>(w, "lblUser")),
          edtUser(FindPart<QLineEdit>(w, "edtUser")), Label1(FindPart<QLabel>(w, "Label1")),
          edtSendCommand(FindPart<QLineEdit>(w, "edtSendCommand")),
          lbScripts(FindPart<QLabel>(w, "lbScripts")),
          cbScripts(FindPart<QComboBox>(w, "cbScripts")),
          btnCommand(FindPart<QPushButton>(w, "btnCommand")),
          btnRunPacked(FindPart<QPushButton>(w, "btnRunPacked")),
          btnConnect(FindPart<QPushButton>(w, "btnConnect")),
          btnDisconnect(FindPart<QPushButton>(w, "btnDisconnect")),
          btnCreateScript(FindPart<QPushButton>(w, "btnCreateScript")),
          pnlBottom(FindPart<QWidget>(w, "pnlBottom")),
          Splitter1(FindPart<QSplitter>(w, "Splitter1")),
          mmCommand(FindPart<QPlainTextEdit>(w, "mmCommand")),
          mmLog(FindPart<TOutputView>(w, "mmLog")), sbrStatus(FindPart<QStatusBar>(w, "sbrStatus")),
          tmTimeOut(FindPart<QTimer>(w, "tmTimeOut")), nnMain(FindPart<QMenu>(w, "nnMain")),
          nScripts(FindPart<QMenu>(w, "nScripts")), nnHelp(FindPart<QMenu>(w, "nnHelp")),
          nnCharset(FindPart<QMenu>(w, "nnCharset")),
          acLoadscriptList(FindPart<QAction>(w, "acLoadscriptList")),
          acSaveScript(FindPart<QAction>(w, "acSaveScript")),
          acConnect(FindPart<QAction>(w, "acConnect")),
          acDisconnect(FindPart<QAction>(w, "acDisconnect")), acRun(FindPart<QAction>(w, "acRun")),
          acExit(FindPart<QAction>(w, "acExit")), acAbout(FindPart<QAction>(w, "acAbout")),
          acDeleteScript(FindPart<QAction>(w, "acDeleteScript")),
          acSendCommand(FindPart<QAction>(w, "acSendCommand")),
          acProperty(FindPart<QAction>(w, "acProperty")),
          acStopScript(FindPart<QAction>(w, "acStopScript")),
          alTelnet{acLoadscriptList, acSaveScript, acConnect,      acDisconnect,  acRun,
                   acExit,           acAbout,      acDeleteScript, acSendCommand, acProperty},
          acCharsets{
              FindPart<QAction>(w, "acCharsetUtf8"), FindPart<QAction>(w, "acCharsetWindows1251"),
              FindPart<QAction>(w, "acCharsetKoi8R"), FindPart<QAction>(w, "acCharsetCp866")},
          RunMarks(w.findChild<TRunMarks*>())
    {
    }

    QLabel* lblServer;
    QLineEdit* edtServer;
    QLabel* lblPort;
    TSpinEdit* spnedtPort;
    QComboBox* cbProtocol;
    QLabel* lblUser;
    QLineEdit* edtUser;
    QLabel* Label1;
    QLineEdit* edtSendCommand;
    QLabel* lbScripts;
    QComboBox* cbScripts;
    QPushButton* btnCommand;
    QPushButton* btnRunPacked;
    QPushButton* btnConnect;
    QPushButton* btnDisconnect;
    QPushButton* btnCreateScript;
    QWidget* pnlBottom;
    QSplitter* Splitter1;
    QPlainTextEdit* mmCommand;
    TOutputView* mmLog;
    QStatusBar* sbrStatus;
    QTimer* tmTimeOut;
    QMenu* nnMain;
    QMenu* nScripts;
    QMenu* nnHelp;
    QMenu* nnCharset;
    QAction* acLoadscriptList;
    QAction* acSaveScript;
    QAction* acConnect;
    QAction* acDisconnect;
    QAction* acRun;
    QAction* acExit;
    QAction* acAbout;
    QAction* acDeleteScript;
    QAction* acSendCommand;
    QAction* acProperty;
    QAction* acStopScript;
    QList<QAction*> alTelnet; // in list order
    QList<QAction*> acCharsets;
    TRunMarks* RunMarks; // the command pane's marks

    // Status bar panel 0 (the connection state) or 1 (the last received piece).
    QLabel* StatusPanel(int index) const
    {
        return sbrStatus->findChild<QLabel*>(QStringLiteral("sbrStatusPanel%1").arg(index));
    }
    // The command pane's lines as a save stores them.
    QStringList CommandPaneLines() const
    {
        return TScriptLibrary::CommandPaneLines(mmCommand->toPlainText());
    }
};

inline TMainWindowUi Ui(const QWidget& window)
{
    return TMainWindowUi(window);
}

// The engine tells the window that it is connected.
inline void ShowConnected(TfrmVolmark& window)
{
    emit window.Engine().ConnectionChanged(TConnectionState::Connected);
}

// Output as if the server had sent it, shown at once.
inline void AppendOutput(TfrmVolmark& window, const QByteArray& bytes)
{
    window.Engine().Output().Append(bytes);
    Ui(window).mmLog->Refresh();
}
