// Whole-file replacement: never half written, a group all or nothing.
#include "ProtectTestSupport.h"
#include "TestSupport.h"

#include "common/TErrors.h"
#include "common/TFileReplace.h"
#include "common/TFileTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The group tests replace files in the working folder itself.
const TJournalScope kHere{QString(), QStringLiteral(".")};

QStringList Entries()
{
    QStringList list =
        QDir(".").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    list.sort();
    return list;
}

TEST(FileReplace, CreatesAndReplacesKeepingPermissions)
{
    TTempWorkDir work;
    WriteFileReplacing("new.xml", "first");
    EXPECT_EQ(ReadFileBytes("new.xml"), QByteArray("first"));

    QFile::setPermissions("new.xml", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    WriteFileReplacing("new.xml", "second");
    EXPECT_EQ(ReadFileBytes("new.xml"), QByteArray("second"));
    const auto modeBits = QFileDevice::Permissions::fromInt(0x7077); // owner, group, other
    EXPECT_EQ(QFile::permissions("new.xml") & modeBits,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(Entries(), QStringList{"new.xml"});
}

// New files are for their owner only; a replaced file keeps its mode and its
// group, so a folder shared with a team on purpose stays shared.
TEST(FileReplace, NewFileIsOwnerOnlyAndReplacedFileKeepsModeAndGroup)
{
    TTempWorkDir work;
    WriteFileReplacing("new.xml", "first");
    struct stat st {};
    ASSERT_EQ(::stat("new.xml", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A group other than the process's own: any group when privileged, else
    // a supplementary group of the process, if it has one.
    gid_t other = ::getegid();
    if (::geteuid() == 0) {
        other = ::getegid() + 4242;
    } else {
        gid_t groups[64];
        const int n = ::getgroups(64, groups);
        for (int i = 0; i < n; ++i)
            if (groups[i] != ::getegid())
                other = groups[i];
    }
    ASSERT_EQ(::chown("new.xml", static_cast<uid_t>(-1), other), 0);
    ASSERT_EQ(::chmod("new.xml", 0640), 0);
    WriteFileReplacing("new.xml", "second");
    ASSERT_EQ(::stat("new.xml", &st), 0);
    EXPECT_EQ(ReadFileBytes("new.xml"), QByteArray("second"));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, other);
}

// Nothing is written through a link, nor in place of a FIFO: both are
// refused by name and stay as they are, and so does the file a link points to.
TEST(FileReplace, LinkOrFifoInTheFilesPlaceIsRefusedAndKept)
{
    TTempWorkDir work;
    WriteFileBytes("real.xml", "old");
    ASSERT_TRUE(QFile::link("real.xml", "link.xml"));
    ASSERT_TRUE(QFile::link("missing.xml", "dangling.xml"));
    ASSERT_EQ(::mkfifo("fifo.xml", 0600), 0);
    for (const char* name : {"link.xml", "dangling.xml", "fifo.xml"}) {
        SCOPED_TRACE(name);
        try {
            WriteFileReplacing(QString::fromLatin1(name), "new");
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(name))) << e.what();
        }
    }
    EXPECT_TRUE(QFileInfo("link.xml").isSymLink());
    EXPECT_TRUE(QFileInfo("dangling.xml").isSymLink());
    EXPECT_EQ(ReadFileBytes("real.xml"), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists("missing.xml"));
    EXPECT_EQ(Entries(), (QStringList{"dangling.xml", "fifo.xml", "link.xml", "real.xml"}));
}

TEST(FileReplace, GroupFailingWhileWritingChangesNothing)
{
    TTempWorkDir work;
    ASSERT_TRUE(QDir().mkdir("j"));
    WriteFileBytes("a.xml", "a-old");
    WriteFileBytes("b.xml", "b-old");
    WriteFileBytes("c.xml", "c-old");
    const QList<TFileWrite> items = {
        {"a.xml", "a-new"},
        {"b.xml", "b-new"},
        {"c.xml", QByteArray(500, 'c')},
    };
    {
        TFileSizeLimit limit(100);
        EXPECT_THROW(ReplaceFilesTogether(items, "j", kHere), EInOutError);
    }
    EXPECT_EQ(ReadFileBytes("a.xml"), QByteArray("a-old"));
    EXPECT_EQ(ReadFileBytes("b.xml"), QByteArray("b-old"));
    EXPECT_EQ(ReadFileBytes("c.xml"), QByteArray("c-old"));
    EXPECT_EQ(Entries(), (QStringList{"a.xml", "b.xml", "c.xml", "j"}));
    EXPECT_TRUE(QDir("j").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A folder in a file's place is found before anything is replaced.
TEST(FileReplace, GroupWithAFolderInAFilesPlaceChangesNothing)
{
    TTempWorkDir work;
    ASSERT_TRUE(QDir().mkdir("j"));
    WriteFileBytes("a.xml", "a-old");
    ASSERT_TRUE(QDir(".").mkpath("b.xml/inner")); // a folder cannot be replaced by a file
    WriteFileBytes("c.xml", "c-old");
    const QList<TFileWrite> items = {
        {"a.xml", "a-new"},
        {"b.xml", "b-new"},
        {"c.xml", "c-new"},
    };
    try {
        ReplaceFilesTogether(items, "j", kHere);
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains("b.xml")) << e.what();
    }
    EXPECT_EQ(ReadFileBytes("a.xml"), QByteArray("a-old"));
    EXPECT_TRUE(QFileInfo("b.xml/inner").isDir());
    EXPECT_EQ(ReadFileBytes("c.xml"), QByteArray("c-old"));
    EXPECT_EQ(Entries(), (QStringList{"a.xml", "b.xml", "c.xml", "j"}));
}

// The transactions' lock held by a writer: taking it completes a crashed
// group; a transaction of the holder's own thread goes on under it, one of
// another thread waits until it is released.
TEST(FileReplace, TransactionLockRecoversAndKeepsOtherTransactionsOut)
{
    TTempWorkDir work;
    ASSERT_TRUE(QDir().mkdir("j"));
    WriteFileBytes("a.xml", "a-old");
    WriteFileBytes(".a.xml.tmp-1", "a-new");
    WriteFileBytes("j/Transaction.commit", "volmark transaction 1\n.a.xml.tmp-1 a.xml\nend\n");

    std::atomic<bool> otherDone{false};
    std::thread other;
    {
        const TTransactionLock lock("j", kHere);
        EXPECT_EQ(ReadFileBytes("a.xml"), QByteArray("a-new"));
        EXPECT_EQ(Entries(), (QStringList{"a.xml", "j"}));
        EXPECT_TRUE(QDir("j").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        ReplaceFilesTogether({{"a.xml", "a-mine"}}, "j",
                             kHere); // would wait for ever if not let through
        EXPECT_EQ(ReadFileBytes("a.xml"), QByteArray("a-mine"));

        other = std::thread([&otherDone] {
            ReplaceFilesTogether({{"b.xml", "b-other"}}, "j", kHere);
            otherDone = true;
        });
        // Nothing to wait for but time: the other transaction must not pass
        // while the lock is held.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(otherDone);
        EXPECT_FALSE(QFileInfo::exists("b.xml"));
    }
    other.join();
    EXPECT_TRUE(otherDone);
    EXPECT_EQ(ReadFileBytes("b.xml"), QByteArray("b-other"));
}

} // namespace
