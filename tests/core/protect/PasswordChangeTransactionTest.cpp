// The password change as one transaction of the scripts and the state file:
// whichever file operation fails (once, or for good as when the process dies
// there), the next start's recovery finds the old set or the new set of files
// and nothing else.
#include "ProtectTestSupport.h"
#include "TestSupport.h"

#include "common/TErrors.h"
#include "common/TFileOps.h"
#include "common/TFileTransaction.h"
#include "protect/TEnvelope.h"
#include "store/TAppStateFile.h"
#include "store/TProtectionStep.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>

#include <gtest/gtest.h>

namespace {

using TFileSet = QMap<QString, QByteArray>;

const TCipherKey kStateKey = KeyOfPassword("state key of the test");

// Every file under Script and State (hidden ones included), with content.
TFileSet Files()
{
    TFileSet files;
    for (const char* folder : {"Script", "State"}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            const QString path = it.next();
            files[path] = ReadFileBytes(path);
        }
    }
    return files;
}

struct TChange {
    const char* Name;
    QByteArray OldPassword; // empty: protection off before
    QByteArray NewPassword; // empty: protection off after
};

void PrintTo(const TChange& c, std::ostream* os)
{
    *os << c.Name;
}

QString IdOf(const QByteArray& password)
{
    return password.isEmpty() ? QString() : MakeSecurityID(password);
}

// The working folder before the change: three scripts and the state file,
// stored as the old protection has them.
void MakeOldSet(const TChange& change)
{
    ASSERT_TRUE(QDir().mkdir("Script"));
    ASSERT_TRUE(QDir().mkdir("State"));
    for (const char* name : {"a", "b", "c"}) {
        const QByteArray doc = PlainDocument(QByteArray("script ") + name);
        WriteFileBytes(QStringLiteral("Script/%1.xml").arg(QLatin1String(name)),
                       change.OldPassword.isEmpty()
                           ? doc
                           : EncryptText(doc, KeyOfPassword(change.OldPassword)));
    }
    TAppStateValues state{"b", "<?>", 1033, IdOf(change.OldPassword)};
    WriteFileBytes("State/AppState.xml", TAppStateFile::Content(state, kStateKey));
}

TProtectionInput Input(const TChange& change)
{
    TProtectionInput input;
    input.SecurityOn = !change.NewPassword.isEmpty();
    input.Password1 = input.Password2 = QString::fromLatin1(change.NewPassword);
    input.SecurityID = IdOf(change.OldPassword);
    if (!change.OldPassword.isEmpty())
        input.ScriptKey = KeyOfPassword(change.OldPassword);
    input.ScriptNames = {"a", "b", "c"};
    input.State = TAppStateValues{"b", "<?>", 1033, QString()};
    input.StateKey = kStateKey;
    return input;
}

class PasswordChangeTransaction : public ::testing::TestWithParam<TChange> {
protected:
    void TearDown() override { TFileOps::FailAt(0, false); }
};

TEST_P(PasswordChangeTransaction, EveryFailurePointLeavesTheOldOrTheNewSet)
{
    const TChange& change = GetParam();

    // The two sets, and how many file operations the change takes.
    TFileSet oldSet, newSet;
    int operations = 0;
    {
        TTempWorkDir work;
        MakeOldSet(change);
        oldSet = Files();
        TFileOps::FailAt(0, false);
        const TProtectionResult result = RunProtectionStep(Input(change));
        operations = TFileOps::Count();
        ASSERT_TRUE(result.Accepted());
        ASSERT_TRUE(result.Incomplete.isEmpty());
        EXPECT_EQ(result.SecurityID, IdOf(change.NewPassword));
        newSet = Files();
    }
    ASSERT_NE(oldSet, newSet);
    ASSERT_GT(operations, 8);

    for (const bool sticky : {false, true}) {
        for (int k = 1; k <= operations; ++k) {
            SCOPED_TRACE(testing::Message() << (sticky ? "dies at" : "fails once at")
                                            << " operation " << k << " of " << operations);
            TTempWorkDir work;
            MakeOldSet(change);
            TFileOps::FailAt(k, sticky);
            bool failed = false;
            QString incomplete;
            try {
                incomplete = RunProtectionStep(Input(change)).Incomplete;
            } catch (const EInOutError&) {
                failed = true;
            }
            TFileOps::FailAt(0, false);

            // The next start.
            RecoverFileTransaction("State");
            const TFileSet after = Files();
            if (failed) {
                EXPECT_EQ(after, oldSet) << "an error was reported, so the old set must stay";
            } else {
                EXPECT_EQ(after, newSet) << "the change was reported done";
                if (!sticky) {
                    EXPECT_TRUE(incomplete.isEmpty()) << "one passing fault is retried";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, PasswordChangeTransaction,
                         ::testing::Values(TChange{"TurnOn", "", "alpha"},
                                           TChange{"NewPassword", "alpha", "beta"},
                                           TChange{"TurnOff", "alpha", ""}),
                         [](const ::testing::TestParamInfo<TChange>& p) {
                             return std::string(p.param.Name);
                         });

// The state file cannot be written (a folder in its place): the scripts keep
// their old key, which the old state file still names.
TEST(PasswordChange, StateFileThatCannotBeWrittenChangesNothing)
{
    TTempWorkDir work;
    const TChange change{"NewPassword", "alpha", "beta"};
    MakeOldSet(change);
    ASSERT_TRUE(QFile::remove("State/AppState.xml"));
    ASSERT_TRUE(QDir().mkpath("State/AppState.xml/inner"));
    const TFileSet before = Files();
    try {
        RunProtectionStep(Input(change));
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains("State/AppState.xml")) << e.what();
    }
    EXPECT_EQ(Files(), before);
}

} // namespace
