// The protection step of the settings save, seen from the script files on
// disk and the SecurityID and key it hands back.
#include "ProtectTestSupport.h"
#include "TestSupport.h"

#include "common/TErrors.h"
#include "common/TLocalText.h"
#include "protect/TEnvelope.h"
#include "store/TProtectionStep.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Expected values come from the same helpers the step is checked against: IdAlpha is the digest
// that protection under "alpha" stores, and KeyAlpha and KeyBeta are the keys KeyOfPassword
// derives from the digests of "alpha" and "beta".
const QString IdAlpha = MakeSecurityID("alpha");
const TCipherKey KeyAlpha = KeyOfPassword("alpha");
const TCipherKey KeyBeta = KeyOfPassword("beta");

class ProtectionStep : public ::testing::Test {
protected:
    // FWork is a member, so it is built before SetUp runs, and the relative Script and State
    // folders land in this test's temporary working directory.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkdir("Script"));
        ASSERT_TRUE(QDir().mkdir("State")); // the journal of the step's transaction
    }

    static QString PathOf(const QString& name) { return "Script/" + name + ".xml"; }
    static void Put(const QString& name, const QByteArray& bytes)
    {
        WriteFileBytes(PathOf(name), bytes);
    }
    static QByteArray Get(const QString& name) { return ReadFileBytes(PathOf(name)); }

    // Every file of the Script folder with its content.
    static QMap<QString, QByteArray> Snapshot()
    {
        QMap<QString, QByteArray> files;
        // Hidden files are listed too, so a hidden file that the step leaves in Script would also
        // make two snapshots differ.
        const QStringList names = QDir("Script").entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : names)
            files[name] = ReadFileBytes("Script/" + name);
        return files;
    }

    // Protection on under "alpha": a, b and c stored as envelopes.
    void MakeProtectedScripts()
    {
        for (const char* name : {"a", "b", "c"})
            Put(name, EncryptText(PlainDocument(name), KeyAlpha));
    }

    // The default names are the three scripts MakeProtectedScripts writes. State and StateKey keep
    // TProtectionInput's defaults.
    static TProtectionInput Input(bool on, const QString& p1, const QString& p2, const QString& id,
                                  const TCipherKey& key, const QStringList& names = {"a", "b", "c"})
    {
        TProtectionInput input;
        input.SecurityOn = on;
        input.Password1 = p1;
        input.Password2 = p2;
        input.SecurityID = id;
        input.ScriptKey = key;
        input.ScriptNames = names;
        return input;
    }

    TTempWorkDir FWork;
};

TEST_F(ProtectionStep, PasswordRules)
{
    struct Case {
        const char* name;
        QString p1, p2;
        QString id; // as the dialog opened
        TProtectionRefusal expected;
    };
    // Length is counted in characters, not bytes: "аб" is four UTF-8 bytes yet is refused, and
    // "абв" is accepted. Comparison of the two entries is case-sensitive, and the length rule is
    // applied first.
    const QList<Case> cases = {
        {"3 characters", "abc", "abc", "", TProtectionRefusal::None},
        {"2 characters", "ab", "ab", "", TProtectionRefusal::PasswordTooShort},
        {"length checked before the mismatch", "ab", "xyz", "",
         TProtectionRefusal::PasswordTooShort},
        {"entries differ", "abc", "abd", "", TProtectionRefusal::PasswordsDiffer},
        {"entries differ in letter case", "abc", "ABC", IdAlpha,
         TProtectionRefusal::PasswordsDiffer},
        {"empty while off", "", "", "", TProtectionRefusal::PasswordTooShort},
        {"only the second entry", "", "abc", IdAlpha, TProtectionRefusal::PasswordTooShort},
        {"3 Cyrillic characters", "абв", "абв", "", TProtectionRefusal::None},
        {"2 Cyrillic characters", "аб", "аб", "", TProtectionRefusal::PasswordTooShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTempWorkDir work;
        // The nested TTempWorkDir gives each case a fresh directory without the fixture's folders,
        // so Script must be made again. The mkdir would fail if the folder were still there.
        ASSERT_TRUE(QDir().mkdir("Script"));
        const TProtectionResult r = RunProtectionStep(Input(true, c.p1, c.p2, c.id, KeyBeta, {}));
        EXPECT_EQ(r.Refusal, c.expected);
        if (c.expected == TProtectionRefusal::None) {
            // The digest is taken over ToLocal8 of the first entry, and the returned key is
            // DeriveScriptKey of that digest.
            EXPECT_EQ(r.SecurityID, MakeSecurityID(ToLocal8(c.p1)));
            EXPECT_EQ(r.ScriptKey, DeriveScriptKey(r.SecurityID));
        } else {
            EXPECT_FALSE(r.Accepted());
        }
    }
}

TEST_F(ProtectionStep, RefusalTouchesNothing)
{
    MakeProtectedScripts();
    const auto before = Snapshot();
    // "xy" is two characters, so the step refuses before writing any script.
    const TProtectionResult r = RunProtectionStep(Input(true, "xy", "xy", IdAlpha, KeyAlpha));
    EXPECT_EQ(r.Refusal, TProtectionRefusal::PasswordTooShort);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ProtectionStep, TurningOnEncryptsListedPlainScriptsOnly)
{
    Put("a", PlainDocument("a"));
    Put("b", PlainDocument("b"));
    Put("other", PlainDocument("other")); // not in the script box
    // "other" exists on disk but is not in the name list, so only a and b are encrypted.
    const TProtectionResult r =
        RunProtectionStep(Input(true, "alpha", "alpha", "", {}, {"a", "b"}));
    ASSERT_TRUE(r.Accepted());
    EXPECT_EQ(r.SecurityID, IdAlpha);
    EXPECT_EQ(r.ScriptKey, KeyAlpha);
    EXPECT_TRUE(r.FilesLeft.isEmpty());
    EXPECT_EQ(Get("a"), EncryptText(PlainDocument("a"), KeyAlpha));
    EXPECT_EQ(Get("b"), EncryptText(PlainDocument("b"), KeyAlpha));
    EXPECT_EQ(Get("other"), PlainDocument("other"));
}

// Unlike the "empty while off" case, a SecurityID is already stored here. Empty entries then keep
// the current digest and key, and even the plain d stays plain.
TEST_F(ProtectionStep, OnWithEmptyEntriesKeepsEverything)
{
    MakeProtectedScripts();
    Put("d", PlainDocument("d"));
    const auto before = Snapshot();
    const TProtectionResult r =
        RunProtectionStep(Input(true, "", "", IdAlpha, KeyAlpha, {"a", "b", "c", "d"}));
    ASSERT_TRUE(r.Accepted());
    EXPECT_EQ(r.SecurityID, IdAlpha);
    EXPECT_EQ(r.ScriptKey, KeyAlpha);
    EXPECT_EQ(Snapshot(), before);
}

// The password equals the stored one, so the existing envelopes a, b and c are not rewritten,
// while the plain d gains an envelope under KeyAlpha.
TEST_F(ProtectionStep, SamePasswordAgainLeavesEnvelopesByteForByte)
{
    MakeProtectedScripts();
    Put("d", PlainDocument("d"));
    const auto before = Snapshot();
    const TProtectionResult r =
        RunProtectionStep(Input(true, "alpha", "alpha", IdAlpha, KeyAlpha, {"a", "b", "c", "d"}));
    ASSERT_TRUE(r.Accepted());
    auto after = Snapshot();
    // take removes d.xml from the after-snapshot, so the remaining files can be compared with the
    // before-snapshot minus d.
    EXPECT_EQ(after.take("d.xml"), EncryptText(PlainDocument("d"), KeyAlpha));
    auto expected = before;
    expected.remove("d.xml");
    EXPECT_EQ(after, expected);
}

TEST_F(ProtectionStep, NewPasswordReencryptsEveryListedScript)
{
    MakeProtectedScripts();
    // Each script is checked by decrypting it under KeyBeta rather than by comparing bytes.
    const TProtectionResult r = RunProtectionStep(Input(true, "beta", "beta", IdAlpha, KeyAlpha));
    ASSERT_TRUE(r.Accepted());
    EXPECT_EQ(r.ScriptKey, KeyBeta);
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(DecryptText(Get(name), KeyBeta), PlainDocument(name)) << name;
}

TEST_F(ProtectionStep, TurningOffWritesPlainScriptsAndKeepsTheKey)
{
    MakeProtectedScripts();
    Put("d", PlainDocument("d"));
    Put("other", EncryptText(PlainDocument("other"), KeyAlpha));
    const QByteArray other = Get("other");
    // Turning off returns an empty SecurityID but still hands back KeyAlpha. The unlisted "other"
    // keeps its envelope byte for byte.
    const TProtectionResult r =
        RunProtectionStep(Input(false, "", "", IdAlpha, KeyAlpha, {"a", "b", "c", "d"}));
    ASSERT_TRUE(r.Accepted());
    EXPECT_EQ(r.SecurityID, QString());
    EXPECT_EQ(r.ScriptKey, KeyAlpha);
    for (const char* name : {"a", "b", "c", "d"})
        EXPECT_EQ(Get(name), PlainDocument(name)) << name;
    EXPECT_EQ(Get("other"), other);
}

TEST_F(ProtectionStep, UntickingWhileOffLeavesPlainScriptsByteForByte)
{
    Put("a", PlainDocument("a"));
    Put("b", PlainDocument("b") + "trailing bytes\r\n");
    const auto before = Snapshot();
    // With no stored SecurityID and the box unticked, the mismatched entries "x" and "y" are not
    // refused. The plain files, including b's trailing bytes, are left as they were rather than
    // written again.
    const TProtectionResult r = RunProtectionStep(Input(false, "x", "y", "", {}, {"a", "b"}));
    ASSERT_TRUE(r.Accepted());
    EXPECT_EQ(r.SecurityID, QString());
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ProtectionStep, WhileOffAnEnvelopeHasNoKeyAndIsLeftAndReported)
{
    for (const bool tick : {true, false}) {
        SCOPED_TRACE(tick ? "ticked" : "unticked");
        // Both passes share one work directory, so each pass overwrites a and b to start from the
        // same content.
        Put("a", PlainDocument("a"));
        Put("b", EncryptText(PlainDocument("b"), KeyBeta)); // from an earlier password
        const QByteArray b = Get("b");
        // The old key is whatever ScriptKey held: zeros, or even the right one.
        const TProtectionResult r = RunProtectionStep(
            Input(tick, "alpha", "alpha", "", tick ? TCipherKey{} : KeyBeta, {"a", "b"}));
        ASSERT_TRUE(r.Accepted());
        EXPECT_EQ(r.FilesLeft, QStringList{"Script/b.xml"});
        EXPECT_EQ(Get("b"), b);
        EXPECT_EQ(Get("a"), tick ? EncryptText(PlainDocument("a"), KeyAlpha) : PlainDocument("a"));
    }
}

// Listed names match files whatever the letter case of the name or the extension. Each file keeps
// its name on disk, as the entryList check shows.
TEST_F(ProtectionStep, ScriptNamesMatchFilesWithoutRegardToCase)
{
    Put("UPPER", PlainDocument("u")); // Script/UPPER.xml
    WriteFileBytes("Script/Mixed.XML", PlainDocument("m"));
    const TProtectionResult r =
        RunProtectionStep(Input(true, "alpha", "alpha", "", {}, {"upper", "Mixed"}));
    ASSERT_TRUE(r.Accepted());
    EXPECT_EQ(QDir("Script").entryList(QDir::Files), (QStringList{"Mixed.XML", "UPPER.xml"}));
    EXPECT_EQ(ReadFileBytes("Script/UPPER.xml"), EncryptText(PlainDocument("u"), KeyAlpha));
    EXPECT_EQ(ReadFileBytes("Script/Mixed.XML"), EncryptText(PlainDocument("m"), KeyAlpha));
}

TEST_F(ProtectionStep, FailureInTheMiddleChangesNoFile)
{
    struct Case {
        const char* name;
        // The missing-file case is marked by isNull, because a truncated envelope from left(10) is
        // a non-null array.
        QByteArray b; // content of Script/b.xml; null: no such file
        bool tick;
        const char* message; // part of the error text
    };
    // b sits between a and c in the name list, so a failure at b must leave a's and c's files
    // unchanged on disk as well.
    const QList<Case> cases = {
        {"truncated envelope, new password", EncryptText(PlainDocument("b"), KeyAlpha).left(10),
         true, "Script/b.xml: неверный формат файла"},
        {"truncated envelope, turning off", EncryptText(PlainDocument("b"), KeyAlpha).left(10),
         false, "Script/b.xml: неверный формат файла"},
        {"envelope under another key", EncryptText(PlainDocument("b"), KeyBeta), true,
         "Script/b.xml: неверный формат файла"},
        {"listed file missing", QByteArray(), true, "Script/b.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeProtectedScripts();
        // MakeProtectedScripts rewrote b in this pass, so b is removed first and written again
        // only when the case supplies content.
        QFile::remove(PathOf("b"));
        if (!c.b.isNull())
            Put("b", c.b);
        const auto before = Snapshot();
        try {
            // An envelope under KeyBeta cannot be read with the old key KeyAlpha, and the step
            // reports it as a bad file format.
            RunProtectionStep(Input(c.tick, "gamma", "gamma", IdAlpha, KeyAlpha));
            ADD_FAILURE() << "no error";
        } catch (const EVolmarkError& e) {
            EXPECT_TRUE(e.Message().contains(c.message)) << e.what();
        }
        EXPECT_EQ(Snapshot(), before);
        // Every script is still readable under the old key.
        EXPECT_EQ(DecryptText(Get("a"), KeyAlpha), PlainDocument("a"));
        EXPECT_EQ(DecryptText(Get("c"), KeyAlpha), PlainDocument("c"));
    }
}

// All three scripts are plain and turning on encrypts them. c's document is over 2000 bytes, so
// the write limit stops the step only after a and b could have been replaced.
TEST_F(ProtectionStep, WriteFailureWhileReplacingChangesNoFile)
{
    Put("a", PlainDocument("a"));
    Put("b", PlainDocument("b"));
    Put("c", PlainDocument(QByteArray(2000, 'c')));
    const auto before = Snapshot();
    {
        TFileSizeLimit limit(1000); // a and b could be written, c cannot
        EXPECT_THROW(RunProtectionStep(Input(true, "alpha", "alpha", "", {})), EInOutError);
    }
    // The snapshot is taken after the block, once the size limit has ended. No file may show a
    // partial change.
    EXPECT_EQ(Snapshot(), before);
}

} // namespace
