/*
 * Extends the language fixture with Script, State and Log folders and points the log file into the
 * temporary folder, so the main window made here writes nowhere else. Window() creates the window
 * on first use, so a test can provide modules before it exists, and TearDown destroys it before
 * the base fixture resets the language module. Texts() gathers captions in a fixed order so two
 * calls can be compared entry by entry, and Settings() opens the settings dialog through its menu
 * action under the modal driver.
 */
#pragma once
// A main window in a temporary working folder with its own language modules
// beside the "program", errors of handlers collected instead of shown.

#include "LanguageFixture.h"
#include "ModalDriver.h"
#include "TAppErrors.h"
#include "TOutputView.h"
#include "TfrmProperty.h"
#include "TfrmVolmark.h"
#include "gui/MainWindowUi.h"
#include "log/TLogFile.h"
#include "protect/TKeyRing.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <memory>

class TMainWindowFixture : public TLanguageFixture {
protected:
    void SetUp() override
    {
        TLanguageFixture::SetUp();
        for (const char* folder : {"Script", "State", "Log"})
            QDir(FDir.Path()).mkdir(QLatin1String(folder));
        // Redirected in SetUp, before any window exists, so nothing is logged outside the
        // temporary folder.
        LogFile().SetFileName(FDir.FilePath(QStringLiteral("Log/Telnet.log")));
    }
    void TearDown() override
    {
        // The window is freed before the base fixture clears the resource module and the module
        // base.
        FWindow.reset();
        TLanguageFixture::TearDown();
    }

    TfrmVolmark& Window()
    {
        // Made on first use, so a test that calls ProvideBoth first gets a window that starts with
        // those modules beside it.
        if (!FWindow)
            FWindow = std::make_unique<TfrmVolmark>(FKeys);
        return *FWindow;
    }

    // Every visible text of the main window.
    QStringList Texts()
    {
        TfrmVolmark& w = Window();
        const TMainWindowUi ui(w);
        QStringList texts{w.windowTitle(),      ui.lblServer->text(), ui.lblPort->text(),
                          ui.Label1->text(),    ui.lbScripts->text(), ui.nnMain->title(),
                          ui.nScripts->title(), ui.nnHelp->title()};
        for (QAction* a : ui.alTelnet)
            texts << a->text() << a->toolTip();
        for (QPushButton* b :
             {ui.btnCommand, ui.btnRunPacked, ui.btnConnect, ui.btnDisconnect, ui.btnCreateScript})
            texts << b->text();
        // The output pane's find.
        for (QAction* a : {ui.mmLog->acFind, ui.mmLog->acFindNext, ui.mmLog->acFindPrevious})
            texts << a->text();
        for (const QCheckBox* box : ui.mmLog->FindBar()->findChildren<QCheckBox*>())
            texts << box->text();
        return texts;
    }

    // Opens the settings dialog from the main window's menu action.
    bool Settings(const std::function<void(TfrmProperty&)>& action)
    {
        return WithModal<TfrmProperty>([&] { Ui(Window()).acProperty->trigger(); }, action,
                                       TLeftOpen::Close);
    }

    QStringList FErrors;
    // Handler errors are collected here, so tests assert on FErrors instead of meeting a message
    // box.
    TScopedErrorHandler FErrorHandler{[this](const QString& m) { FErrors << m; }};
    TKeyRing FKeys;
    std::unique_ptr<TfrmVolmark> FWindow;
};
