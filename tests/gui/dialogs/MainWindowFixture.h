#pragma once
// A main window in a temporary working folder with its own language modules
// beside the "program", errors of handlers collected instead of shown.

#include "LanguageFixture.h"
#include "ModalHelpers.h"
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
        LogFile().SetFileName(FDir.FilePath(QStringLiteral("Log/Telnet.log")));
    }
    void TearDown() override
    {
        FWindow.reset();
        TLanguageFixture::TearDown();
    }

    TfrmVolmark& Window()
    {
        if (!FWindow)
            FWindow = std::make_unique<TfrmVolmark>(FKeys);
        return *FWindow;
    }

    // Every visible text of the main window.
    QStringList Texts()
    {
        TfrmVolmark& w = Window();
        QStringList texts{w.windowTitle(),         Ui(w).lblServer->text(), Ui(w).lblPort->text(),
                          Ui(w).Label1->text(),    Ui(w).lbScripts->text(), Ui(w).nnMain->title(),
                          Ui(w).nScripts->title(), Ui(w).nnHelp->title()};
        for (QAction* a : Ui(w).alTelnet)
            texts << a->text() << a->toolTip();
        for (QPushButton* b : {Ui(w).btnCommand, Ui(w).btnRunPacked, Ui(w).btnConnect,
                               Ui(w).btnDisconnect, Ui(w).btnCreateScript})
            texts << b->text();
        // The output pane's find.
        for (QAction* a :
             {Ui(w).mmLog->acFind, Ui(w).mmLog->acFindNext, Ui(w).mmLog->acFindPrevious})
            texts << a->text();
        for (const QCheckBox* box : Ui(w).mmLog->FindBar()->findChildren<QCheckBox*>())
            texts << box->text();
        return texts;
    }

    // Opens the settings dialog from the main window's menu action.
    bool Settings(const std::function<void(TfrmProperty&)>& action)
    {
        return WithModal<TfrmProperty>([&] { Ui(Window()).acProperty->trigger(); }, action);
    }

    QStringList FErrors;
    TScopedErrorHandler FErrorHandler{[this](const QString& m) { FErrors << m; }};
    TKeyRing FKeys;
    std::unique_ptr<TfrmVolmark> FWindow;
};
