// The start-up password check of the interactive way: the prompt, what a
// right, a wrong and a cancelled answer do, seen in the window, the log and
// the application's termination request.
#include "ModalDriver.h"
#include "TestSupport.h"
#include "gui/DialogUi.h"

#include "TfrmPassword.h"
#include "TfrmVolmark.h"
#include "log/TLogFile.h"
#include "protect/TDigest.h"
#include "protect/TKeyDigest.h"
#include "protect/TKeyRing.h"
#include "startup/TAppTerminate.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fixture: each test starts in the working folder FWork with the Script, Log and State folders
// created, the log file set to Log/Telnet.log, and the termination request cleared before and
// after.
class StartupPassword : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdir returns false for a folder that already exists, so this assertion also requires a
        // working folder without these folders.
        for (const char* folder : {"Script", "Log", "State"})
            ASSERT_TRUE(QDir().mkdir(QString::fromLatin1(folder)));
        LogFile().SetFileName(QStringLiteral("Log/Telnet.log"));
        TAppTerminate::Reset();
    }
    void TearDown() override { TAppTerminate::Reset(); }

    // Reads the whole log; a test saves it before a step and looks only at the bytes added after
    // that.
    static QByteArray LogBytes() { return ReadFileBytes(QStringLiteral("Log/Telnet.log")); }

    TTempWorkDir FWork;
};

TEST_F(StartupPassword, AnswersToThePrompt)
{
    const QString id = MakeSecurityID("secret");
    // One answer to the prompt: the SecurityID stored beforehand, the text typed, and Return to
    // accept or Escape to cancel.
    struct Case {
        const char* name;
        QString storedID;
        QString typed;
        Qt::Key key;
        bool unlocked; // FUnlocked, the key applied, the run goes on
        bool logged;   // "ERROR" / "Password incorrect"
    };
    const QList<Case> cases = {
        {"right password", id, "secret", Qt::Key_Return, true, false},
        {"wrong password", id, "Secret", Qt::Key_Return, false, true},
        {"empty password", id, "", Qt::Key_Return, false, true},
        {"cancelled", id, "secret", Qt::Key_Escape, false, false},
        {"SecurityID stored in lowercase", id.toLower(), "secret", Qt::Key_Return, false, true},
        // An earlier installation's digest of the Windows-1251 bytes of "пароль".
        {"Windows-1251 digest", "749789E4982B0C563F6729AAC100A614", "пароль", Qt::Key_Return, true,
         false},
    };
    // Each case builds its own key ring and window, so no key or unlock state carries over; only
    // the log file is shared, hence the saved size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAppTerminate::Reset();
        const QByteArray logBefore = LogBytes();

        TKeyRing keys;
        TfrmVolmark window(keys);
        window.Keys().SetSecurityID(c.storedID);
        // Showing the window with a stored SecurityID must open the prompt, which the second
        // lambda answers.
        const bool prompted = WithModal<TfrmPassword>(
            [&] { window.show(); }, // FormShow: the check
            [&](TfrmPassword& prompt) {
                EXPECT_EQ(prompt.windowTitle(), QStringLiteral("Введите пароль"));
                EXPECT_EQ(prompt.parentWidget(), &window);
                // Not unlocked while the prompt is open: the outcome comes only from the answer.
                EXPECT_FALSE(window.Unlocked());
                TypeText(Ui(prompt).edPassword, c.typed);
                QTest::keyClick(Ui(prompt).edPassword, c.key);
            });
        EXPECT_TRUE(prompted);

        EXPECT_EQ(window.Unlocked(), c.unlocked);
        // Every answer that does not unlock, whether wrong or cancelled, requests termination.
        EXPECT_EQ(TAppTerminate::Requested(), !c.unlocked);
        // A right answer derives the script key from the stored ID; otherwise the key stays a
        // default TCipherKey.
        EXPECT_EQ(keys.ScriptKey(), c.unlocked ? DeriveScriptKey(c.storedID) : TCipherKey{});
        const QByteArray added = LogBytes().mid(logBefore.size());
        EXPECT_EQ(added.contains("< ERROR > "), c.logged) << added.constData();
        EXPECT_EQ(added.contains("\r\n  Password incorrect\r\n"), c.logged) << added.constData();
        // "ecret" matches both "secret" and "Secret", so neither typed password may appear in the
        // log.
        EXPECT_FALSE(added.contains("ecret")) << "the password reached the log";
        EXPECT_EQ(window.findChildren<TfrmPassword*>().size(), 0) << "the prompt was not destroyed";
    }
}

TEST_F(StartupPassword, NoPasswordNoPrompt)
{
    TKeyRing keys;
    TfrmVolmark window(keys);
    ASSERT_TRUE(window.Keys().SecurityID().isEmpty());
    // With no SecurityID no modal prompt opens; if one did, show would block and the test would
    // hang.
    window.show(); // a prompt would block here
    EXPECT_TRUE(window.Unlocked());
    EXPECT_FALSE(TAppTerminate::Requested());
    EXPECT_EQ(keys.ScriptKey(), TCipherKey{});
}

TEST_F(StartupPassword, ApplySecurityKeyDerivesTheScriptKey)
{
    TKeyRing keys;
    TfrmVolmark window(keys);
    window.Keys().SetSecurityID(MakeSecurityID("secret"));
    keys.ApplySecurityKey();
    // The script key is derived from the Latin-1 bytes of the stored SecurityID.
    EXPECT_EQ(keys.ScriptKey(), DeriveCipherKey(MakeSecurityID("secret").toLatin1()));
    EXPECT_FALSE(window.Unlocked()) << "the key alone does not unlock the window";
}

} // namespace
