// The interactive way of a protected installation, from the files on disk:
// the state file names the password's digest and the current script, which is
// stored encrypted. The prompt decides whether the program goes on.
#include "LogEntries.h"
#include "ModalDriver.h"
#include "ProgramRun.h"
#include "QStringPrinter.h"
#include "TestSupport.h"
#include "gui/DialogUi.h"

#include "TAppErrors.h"
#include "TfrmPassword.h"
#include "TfrmProperty.h"
#include "TfrmVolmark.h"
#include "gui/MainWindowUi.h"
#include "protect/TDigest.h"
#include "protect/TEnvelope.h"
#include "protect/TKeyDigest.h"
#include "protect/TKeyRing.h"
#include "startup/TAppTerminate.h"
#include "startup/TStartup.h"
#include "store/TAppStateFile.h"
#include "store/TScriptLibrary.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// What the window showed once the program ran on.
struct TShown {
    bool Ran = false;
    QString Host;
    int Port = 0;
    QStringList Lines;
};

class ProtectedStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAppTerminate::Reset();
        StaticStartup(); // folders, log

        const QString id = MakeSecurityID("s3cret");
        TAppStateValues state;
        state.CurrentScriptName = QStringLiteral("Router");
        state.EchoDevider = QStringLiteral("<?>");
        state.LangID = 1049;
        state.SecurityID = id;
        TAppStateFile().Save(state, TKeyRing().StateKey());
        TScriptLibrary().WriteScript(
            QStringLiteral("router"), QStringLiteral("10.0.0.7"), 2323,
            {QStringLiteral("login:<?>admin"), QStringLiteral("#<?>show version")}, true,
            DeriveScriptKey(id));
    }
    void TearDown() override
    {
        TAppTerminate::Reset();
        EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
    }

    // Runs the program's interactive way, answering the prompt with `typed`
    // and `key`. When the program goes on, records the window and closes it.
    int Run(const QString& typed, Qt::Key key, TShown& shown)
    {
        int status = -1;
        WithModal<TfrmPassword>([&] { status = RunProgramWithCap({}); },
                                [&](TfrmPassword& prompt) {
                                    FPrompted = true;
                                    TypeText(Ui(prompt).edPassword, typed);
                                    // Runs once the program's own message loop is up,
                                    // if it ever is.
                                    QTimer::singleShot(0, frmVolmark, [&shown] {
                                        shown.Ran = true;
                                        shown.Host = Ui(*frmVolmark).edtServer->text();
                                        shown.Port = Ui(*frmVolmark).spnedtPort->value();
                                        shown.Lines = Ui(*frmVolmark).CommandPaneLines();
                                        frmVolmark->close();
                                    });
                                    QTest::keyClick(Ui(prompt).edPassword, key);
                                });
        return status;
    }

    QStringList Entries() const { return LogEntries(ReadFileBytes("Log/Telnet.log")); }

    // Runs with an answer that must not let the program go on; returns the
    // log's entries from the last start on.
    QStringList RunStopped(const QString& typed, Qt::Key key)
    {
        TShown shown;
        EXPECT_EQ(Run(typed, key, shown), 0);
        EXPECT_TRUE(FPrompted);
        EXPECT_FALSE(shown.Ran) << "the program went on";
        const QStringList entries = Entries();
        const qsizetype started = entries.lastIndexOf("App/Started");
        EXPECT_GE(started, 0) << entries.join('\n').toStdString();
        return started < 0 ? QStringList() : entries.mid(started);
    }

    TTempWorkDir FDir;
    bool FPrompted = false;
    QStringList FErrors;
    TScopedErrorHandler FErrorHandler{[this](const QString& m) { FErrors << m; }};
};

TEST_F(ProtectedStartup, RightPasswordLoadsTheCurrentScript)
{
    TShown shown;
    EXPECT_EQ(Run("s3cret", Qt::Key_Return, shown), 0);
    EXPECT_TRUE(FPrompted);
    ASSERT_TRUE(shown.Ran);
    EXPECT_EQ(shown.Host, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(shown.Port, 2323);
    EXPECT_EQ(shown.Lines, (QStringList{"login:<?>admin", "#<?>show version"}));
    EXPECT_FALSE(Entries().join('\n').contains("ERROR")) << Entries().join('\n').toStdString();
    // The state written at the close is still protected and still readable.
    EXPECT_FALSE(ReadFileBytes("State/AppState.xml").startsWith("<?xml"));
}

TEST_F(ProtectedStartup, WrongPasswordEndsTheProgramWithTheEntry)
{
    const QByteArray stateBefore = ReadFileBytes("State/AppState.xml");
    const QStringList entries = RunStopped("secret", Qt::Key_Return);
    EXPECT_EQ(entries.mid(0, 4),
              (QStringList{"App/Started", "ERROR/Password incorrect", "APP/Terminated", "***"}));
    EXPECT_FALSE(Entries().join('\n').contains("secret")) << "the password reached the log";
    EXPECT_EQ(ReadFileBytes("State/AppState.xml"), stateBefore);
}

TEST_F(ProtectedStartup, CancelledPromptEndsTheProgramSilently)
{
    const QByteArray stateBefore = ReadFileBytes("State/AppState.xml");
    EXPECT_EQ(RunStopped("s3cret", Qt::Key_Escape).mid(0, 3),
              (QStringList{"App/Started", "APP/Terminated", "***"}));
    EXPECT_EQ(ReadFileBytes("State/AppState.xml"), stateBefore);
}

TEST_F(ProtectedStartup, FailedPasswordChangeInTheSettingsChangesNothing)
{
    // A second listed script whose envelope is damaged.
    WriteFileBytes("Script/switch.xml", "damaged");
    const QByteArray router = ReadFileBytes("Script/router.xml");
    const QByteArray state = ReadFileBytes("State/AppState.xml");

    TKeyRing keys;
    TfrmVolmark window(keys); // reads the state file and lists both scripts
    keys.ApplySecurityKey();
    const QString id = window.Keys().SecurityID();
    const TCipherKey key = keys.ScriptKey();
    ASSERT_EQ(id, MakeSecurityID("s3cret"));

    bool stayedOpen = false;
    WithModal<TfrmProperty>([&] { Ui(window).acProperty->trigger(); },
                            [&](TfrmProperty& dialog) {
                                EXPECT_TRUE(Ui(dialog).cbSecurity->isChecked());
                                TypeText(Ui(dialog).edPassword1, "n3w-pass");
                                TypeText(Ui(dialog).edPassword2, "n3w-pass");
                                Ui(dialog).btnSave->click();
                                stayedOpen = dialog.isVisible();
                                dialog.reject();
                            });

    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors.first().contains("Script/switch.xml")) << FErrors.first().toStdString();
    FErrors.clear();
    EXPECT_EQ(window.Keys().SecurityID(), id);
    EXPECT_EQ(keys.ScriptKey(), key);
    EXPECT_EQ(ReadFileBytes("Script/router.xml"), router);
    EXPECT_EQ(ReadFileBytes("Script/switch.xml"), QByteArray("damaged"));
    EXPECT_EQ(ReadFileBytes("State/AppState.xml"), state);
}

} // namespace
