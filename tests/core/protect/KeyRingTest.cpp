// The key ring: the password check and the protection step, seen from the
// SecurityID and the keys the ring holds afterwards and the files on disk.
#include "ProtectTestSupport.h"
#include "TestSupport.h"

#include "protect/TKeyRing.h"
#include "store/TAppStateFile.h"
#include "store/TProtectionStep.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(KeyRing, StartsWithTheStateKeyAndNoPassword)
{
    const TKeyRing keys;
    EXPECT_EQ(keys.StateKey(), DeriveCipherKey(TKeyRing::StateKeyText()));
    EXPECT_EQ(keys.ScriptKey(), TCipherKey{});
    EXPECT_TRUE(keys.SecurityID().isEmpty());
    EXPECT_FALSE(keys.Protected());
}

TEST(KeyRing, UnlockAppliesTheKeyOfTheRightPasswordOnly)
{
    const QString id = MakeSecurityID("secret");
    struct Case {
        const char* Name;
        QString StoredID;
        QString Typed;
        bool Unlocks;
    };
    const Case cases[] = {
        {"right password", id, "secret", true},
        {"wrong password", id, "Secret", false},
        {"empty password", id, "", false},
        {"digest stored in lowercase", id.toLower(), "secret", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TKeyRing keys;
        keys.SetSecurityID(c.StoredID);
        EXPECT_EQ(keys.ScriptKey(), TCipherKey{}) << "taking the digest applies no key";
        EXPECT_EQ(keys.Unlock(c.Typed), c.Unlocks);
        EXPECT_EQ(keys.ScriptKey(), c.Unlocks ? KeyOfPassword("secret") : TCipherKey{});
        EXPECT_EQ(keys.SecurityID(), c.StoredID);
    }
}

TEST(KeyRing, ProtectionChangeIsTakenOnlyWhenTheStepCompletes)
{
    TTempWorkDir dir;
    ASSERT_TRUE(QDir().mkdir("Script"));
    ASSERT_TRUE(QDir().mkdir("State"));
    const QByteArray plain = PlainDocument("<x/>");
    WriteFileBytes("Script/r1.xml", plain);
    TKeyRing keys;
    const TAppStateValues state{QStringLiteral("r1"), QStringLiteral("<?>"), 1033, QString()};

    // Refused: nothing changes, no file is written.
    const TProtectionResult refused =
        ChangeProtection(keys, true, QStringLiteral("ab"), QStringLiteral("ab"), {"r1"}, state);
    EXPECT_EQ(refused.Refusal, TProtectionRefusal::PasswordTooShort);
    EXPECT_FALSE(keys.Protected());
    EXPECT_EQ(keys.ScriptKey(), TCipherKey{});
    EXPECT_EQ(ReadFileBytes("Script/r1.xml"), plain);
    EXPECT_FALSE(QFile::exists("State/AppState.xml"));

    // Completed: the ring holds the new digest and key, and the state file
    // written with the scripts names the digest under the ring's state key.
    const TProtectionResult applied =
        ChangeProtection(keys, true, QStringLiteral("abc"), QStringLiteral("abc"), {"r1"}, state);
    ASSERT_TRUE(applied.Accepted());
    EXPECT_EQ(keys.SecurityID(), MakeSecurityID("abc"));
    EXPECT_EQ(keys.ScriptKey(), KeyOfPassword("abc"));
    EXPECT_FALSE(ReadFileBytes("Script/r1.xml").startsWith("<?xml"));
    EXPECT_EQ(TAppStateFile().StoredSecurityID(keys.StateKey()), MakeSecurityID("abc"));

    // Turned off again: the digest goes; the script is plain once more.
    ASSERT_TRUE(ChangeProtection(keys, false, {}, {}, {"r1"}, state).Accepted());
    EXPECT_FALSE(keys.Protected());
    EXPECT_EQ(ReadFileBytes("Script/r1.xml"), plain);
}

} // namespace
