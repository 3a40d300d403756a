// The transaction journal in a shared State folder is data: recovery acts
// only on the program's own files (the state file and the scripts directly
// in Script, each with its temporary file beside it). A journal naming
// anything else, or one that is a link or a FIFO, is refused as a whole with
// its line named, and nothing inside or outside the working folder changes.
#include "TestSupport.h"

#include "common/TErrors.h"
#include "common/TFileTransaction.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Every entry below the current folder: files with their content, links
// with their target, anything else by its kind.
QMap<QString, QByteArray> Tree()
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(".", QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (info.isSymLink())
            tree[path] = "link to " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            tree[path] = "folder";
        else if (info.isFile())
            tree[path] = ReadFileBytes(path);
        else
            tree[path] = "special";
    }
    return tree;
}

// A working folder with a script, its temporary file, the state file, and
// files of the user's outside it ("outside" stands for the home folder).
void MakeFolder()
{
    for (const char* folder : {"Script", "Script/sub", "State", "outside"})
        ASSERT_TRUE(QDir().mkpath(QString::fromLatin1(folder)));
    WriteFileBytes("Script/a.xml", "a-old");
    WriteFileBytes("Script/.a.xml.tmp-1", "a-new");
    WriteFileBytes("Script/sub/.b.xml.tmp-1", "b-new");
    WriteFileBytes("State/AppState.xml", "state");
    WriteFileBytes("outside/victim.txt", "the user's file");
    WriteFileBytes("outside/evil", "planted");
}

TEST(JournalScope, ForeignLinesRefuseTheWholeJournal)
{
    const struct {
        const char* Name;
        QByteArray Line; // %1: the absolute path of "outside"
    } cases[] = {
        {"TempOutside", "%1/victim.txt Script/x.xml"},
        {"TargetOutside", "Script/.a.xml.tmp-1 %1/victim.txt"},
        {"BothOutside", "%1/evil %1/victim.txt"},
        {"UpAndOut", "Script/../outside/.victim.txt.tmp-1 Script/../outside/victim.txt"},
        {"EncodedUpAndOut", "Script%2F..%2Foutside%2F.victim.txt.tmp-1 "
                            "Script%2F..%2Foutside%2Fvictim.txt"},
        {"SubFolder", "Script/sub/.b.xml.tmp-1 Script/sub/b.xml"},
        {"NotXml", "Script/.a.txt.tmp-1 Script/a.txt"},
        {"OwnJournal", "State/.Transaction.commit.tmp-1 State/Transaction.commit"},
        {"TempIsAScript", "Script/a.xml Script/x.xml"},
        {"TempOfAnotherFile", "Script/.x.xml.tmp-1 Script/a.xml"},
        {"NulInTemp", "Script/.a.xml.tmp-1%00/../../outside/victim.txt Script/a.xml"},
        {"OnePart", "Script/a.xml"},
        {"ThreePart", "Script/.a.xml.tmp-1 Script/a.xml Script/a.xml"},
        {"EmptyLine", ""},
    };
    for (const char* journal : {"State/Transaction.prepare", "State/Transaction.commit"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << journal << ": " << c.Name);
            TTempWorkDir work;
            MakeFolder();
            const QByteArray line = QByteArray(c.Line).replace(
                "%1", QFile::encodeName(QDir::current().absoluteFilePath("outside")));
            // A good pair before the planted line: it is not acted on either.
            WriteFileBytes(QString::fromLatin1(journal),
                           "volmark transaction 1\nScript/.a.xml.tmp-1 Script/a.xml\n" + line +
                               "\nend\n");
            const auto before = Tree();
            try {
                RecoverFileTransaction("State");
                ADD_FAILURE() << "the journal was acted on";
            } catch (const EInOutError& e) {
                EXPECT_TRUE(e.Message().contains(QString::fromLatin1(journal))) << e.what();
                EXPECT_TRUE(e.Message().contains(QStringLiteral("строка 3:"))) << e.what();
                if (!line.isEmpty()) {
                    EXPECT_TRUE(e.Message().contains(QString::fromLocal8Bit(line.left(12))))
                        << e.what();
                }
            }
            EXPECT_EQ(Tree(), before);
        }
    }
}

// The program's own pairs are completed: the state file and scripts directly
// in Script, hidden ones and any letter case of ".xml" included.
TEST(JournalScope, OwnFilesAreCompleted)
{
    TTempWorkDir work;
    MakeFolder();
    WriteFileBytes("Script/B.XML", "b-old");
    WriteFileBytes("Script/.B.XML.tmp-z9", "b-new");
    WriteFileBytes("Script/.h.xml", "h-old");
    WriteFileBytes("Script/..h.xml.tmp-0", "h-new");
    WriteFileBytes("State/.AppState.xml.tmp-abc", "state-new");
    WriteFileBytes("State/Transaction.commit", "volmark transaction 1\n"
                                               "Script/.a.xml.tmp-1 Script/a.xml\n"
                                               "Script/.B.XML.tmp-z9 Script/B.XML\n"
                                               "Script/..h.xml.tmp-0 Script/.h.xml\n"
                                               "State/.AppState.xml.tmp-abc State/AppState.xml\n"
                                               "end\n");
    RecoverFileTransaction("State");
    EXPECT_EQ(ReadFileBytes("Script/a.xml"), QByteArray("a-new"));
    EXPECT_EQ(ReadFileBytes("Script/B.XML"), QByteArray("b-new"));
    EXPECT_EQ(ReadFileBytes("Script/.h.xml"), QByteArray("h-new"));
    EXPECT_EQ(ReadFileBytes("State/AppState.xml"), QByteArray("state-new"));
    EXPECT_EQ(QDir("State").entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"AppState.xml"});
}

// A link or a FIFO as the journal, or a link on either side of a pair: the
// journal is refused by name at once, and nothing it points to is read,
// removed or replaced.
TEST(JournalScope, LinksAndFifosAreRefused)
{
    const QByteArray good = "volmark transaction 1\nScript/.a.xml.tmp-1 Script/a.xml\nend\n";
    const struct {
        const char* Name;
        const char* Refused; // the file the message names
        std::function<void()> Plant;
    } cases[] = {
        {"JournalIsALink", "State/Transaction.prepare",
         [] {
             WriteFileBytes("outside/journal", "volmark transaction 1\n"
                                               "Script/.a.xml.tmp-1 Script/a.xml\nend\n");
             QFile::link(QDir::current().absoluteFilePath("outside/journal"),
                         "State/Transaction.prepare");
         }},
        {"JournalIsAFifo", "State/Transaction.commit",
         [] { ::mkfifo("State/Transaction.commit", 0600); }},
        {"TargetIsALink", "Script/a.xml",
         [&good] {
             QFile::remove("Script/a.xml");
             QFile::link(QDir::current().absoluteFilePath("outside/victim.txt"), "Script/a.xml");
             WriteFileBytes("State/Transaction.commit", good);
         }},
        {"TempIsALink", "Script/.a.xml.tmp-1",
         [&good] {
             QFile::remove("Script/.a.xml.tmp-1");
             QFile::link(QDir::current().absoluteFilePath("outside/evil"), "Script/.a.xml.tmp-1");
             WriteFileBytes("State/Transaction.commit", good);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempWorkDir work;
        MakeFolder();
        c.Plant();
        const auto before = Tree();
        try {
            RecoverFileTransaction("State");
            ADD_FAILURE() << "the journal was acted on";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.Refused))) << e.what();
        }
        EXPECT_EQ(Tree(), before);
    }
}

} // namespace
