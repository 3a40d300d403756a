// The protection step as the settings dialog reaches it through the main
// window: the scripts of the script box on disk, SecurityID and ScriptKey.
#include "ModalDriver.h"
#include "TestSupport.h"

#include "TSettingsHost.h"
#include "TfrmVolmark.h"
#include "common/TErrors.h"
#include "log/TLogFile.h"
#include "protect/TCipherKey.h"
#include "protect/TDigest.h"
#include "protect/TEnvelope.h"
#include "protect/TKeyDigest.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

// Builds a minimal script file whose ServerName is name. Because the bytes differ by name,
// Document("a") and Document("b") can be told apart after encryption and decryption.
QByteArray Document(const char* name)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n"
                             "<TISParams Section=\"Main\">\r\n  <TISParam Name=\"ServerName\" "
                             "Value=\"") +
           name + QByteArrayLiteral("\"/>\r\n</TISParams>\r\n");
}

class SettingsProtection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdir fails if the folder already exists, so each test must start in a folder without
        // them.
        for (const char* folder : {"Script", "Log", "State"})
            ASSERT_TRUE(QDir().mkdir(QString::fromLatin1(folder)));
        LogFile().SetFileName(QStringLiteral("Log/Telnet.log"));
        // ScriptKey is shared by the window and the tests. It is cleared before the window is
        // built and again after it is destroyed, so no key carries over into the next test.
        ScriptKey = {};
        FWindow = std::make_unique<TfrmVolmark>();
    }
    void TearDown() override
    {
        FWindow.reset();
        ScriptKey = {};
    }

    // The entries in the script box decide which files under Script/ the protection step touches.
    void List(const QStringList& names)
    {
        FWindow->cbScripts->clear();
        FWindow->cbScripts->addItems(names);
    }

    TTempWorkDir FWork;
    std::unique_ptr<TfrmVolmark> FWindow;
};

TEST_F(SettingsProtection, TurningOnChangingAndTurningOff)
{
    WriteFileBytes("Script/a.xml", Document("a"));
    WriteFileBytes("Script/b.xml", Document("b"));
    List({"a", "b"});

    // Turning protection on with "alpha" stores its digest as SecurityID, derives ScriptKey from
    // it and encrypts each listed script.
    ASSERT_EQ(FWindow->ApplyProtection(true, "alpha", "alpha"), TProtectionOutcome::Applied);
    const QString alpha = MakeSecurityID("alpha");
    EXPECT_EQ(FWindow->SecurityID(), alpha);
    EXPECT_EQ(ScriptKey, DeriveScriptKey(alpha));
    EXPECT_EQ(ReadFileBytes("Script/a.xml"), EncryptText(Document("a"), ScriptKey));

    ASSERT_EQ(FWindow->ApplyProtection(true, "beta", "beta"), TProtectionOutcome::Applied);
    EXPECT_EQ(ScriptKey, DeriveScriptKey(MakeSecurityID("beta")));
    EXPECT_EQ(DecryptText(ReadFileBytes("Script/b.xml"), ScriptKey), Document("b"));

    const TCipherKey beta = ScriptKey;
    // Turning protection off clears SecurityID and writes the scripts back as plain text, but
    // leaves ScriptKey as it was.
    ASSERT_EQ(FWindow->ApplyProtection(false, "", ""), TProtectionOutcome::Applied);
    EXPECT_EQ(FWindow->SecurityID(), QString());
    EXPECT_EQ(ScriptKey, beta);
    EXPECT_EQ(ReadFileBytes("Script/a.xml"), Document("a"));
    EXPECT_EQ(ReadFileBytes("Script/b.xml"), Document("b"));
}

TEST_F(SettingsProtection, RefusalsAndFailuresChangeNothing)
{
    const QString alpha = MakeSecurityID("alpha");
    const TCipherKey alphaKey = DeriveScriptKey(alpha);
    WriteFileBytes("Script/a.xml", EncryptText(Document("a"), alphaKey));
    WriteFileBytes("Script/b.xml", "damaged");
    List({"a", "b"});
    FWindow->SetSecurityID(alpha);
    ScriptKey = alphaKey;

    // "ab" is refused for its length, and "abc" against "abd" because they differ.
    EXPECT_EQ(FWindow->ApplyProtection(true, "ab", "cd"), TProtectionOutcome::PasswordTooShort);
    EXPECT_EQ(FWindow->ApplyProtection(true, "abc", "abd"), TProtectionOutcome::PasswordsDiffer);
    // b.xml cannot be decrypted, so the step throws an exception that names it. The checks below
    // show that a.xml, SecurityID and ScriptKey are left as they were.
    try {
        FWindow->ApplyProtection(true, "gamma", "gamma");
        ADD_FAILURE() << "no error";
    } catch (const ECipherException& e) {
        EXPECT_TRUE(e.Message().contains("Script/b.xml")) << e.what();
    }
    EXPECT_EQ(FWindow->SecurityID(), alpha);
    EXPECT_EQ(ScriptKey, alphaKey);
    EXPECT_EQ(ReadFileBytes("Script/a.xml"), EncryptText(Document("a"), alphaKey));
    EXPECT_EQ(ReadFileBytes("Script/b.xml"), QByteArray("damaged"));
}

TEST_F(SettingsProtection, EnvelopesWithoutAKeyAreNamedToTheUser)
{
    WriteFileBytes("Script/a.xml", Document("a"));
    // old.xml is encrypted with a key not derived from the current state. It must be named to the
    // user and left as it is, while protection is still applied.
    WriteFileBytes("Script/old.xml", EncryptText(Document("old"), DeriveScriptKey("X")));
    const QByteArray old = ReadFileBytes("Script/old.xml");
    List({"a", "old"});

    QString shown;
    // ApplyProtection blocks in the message box, so the handler is set up first and closes the box
    // with OK from inside its loop.
    WhenModalShown([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    ASSERT_EQ(FWindow->ApplyProtection(true, "alpha", "alpha"), TProtectionOutcome::Applied);
    EXPECT_TRUE(shown.contains(QStringLiteral("Script/old.xml"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Script/a.xml"))) << shown.toStdString();
    EXPECT_EQ(ReadFileBytes("Script/old.xml"), old);
    EXPECT_EQ(FWindow->SecurityID(), MakeSecurityID("alpha"));
}

} // namespace
