// Hostile working folders, as someone with write access to a shared folder
// can leave them: links, FIFOs and folders in place of the program's files,
// and journal lines planted in State. `volmark NAME` and `volmark-script
// import` refuse them at once with a message naming the file, and leave the
// user's files that the links or the journal point to as they were. Also:
// a file-size limit or a closed standard error ends either program with 255
// by its ordinary error path, not by a signal.

#include "BatchFixture.h"

#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One run of volmark-script in the working folder, in a UTF-8 locale, with
// `input` on standard input; `childSetup` runs in the child before it starts.
struct TToolRun {
    bool Finished = false;
    int ExitStatus = -1; // -1: ended by a signal
    QString Err;
    std::string Describe() const
    {
        return "exit status " + std::to_string(ExitStatus) + "\nstderr:\n" + Err.toStdString();
    }
};

TToolRun RunTool(const QString& workDir, const QStringList& arguments, const QByteArray& input,
                 std::function<void()> childSetup = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    if (childSetup)
        process.setChildProcessModifier(childSetup);
    process.start(QStringLiteral(VOLMARK_SCRIPT_BINARY), arguments);
    TToolRun run;
    if (process.waitForStarted(60000)) {
        process.write(input);
        process.closeWriteChannel();
    }
    run.Finished = process.waitForFinished(60000);
    if (!run.Finished) {
        process.kill();
        process.waitForFinished();
    }
    run.ExitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// What one program does with a hostile folder.
enum class TExpect {
    Refused,  // exit status 255, the file named on standard error
    Succeeds, // exit status 0: the program does not use that file
    Ends,     // any ending; only the files outside are looked at
};

struct THostileCase {
    const char* Name;
    // Makes the hostile entry in the working folder; `home` is a folder of
    // the user's outside it, holding notes.txt, script.xml and state.xml.
    std::function<void(const QString& home)> Plant;
    const char* Refused; // the file the refusal names
    TExpect Run;         // volmark r
    TExpect Import;      // volmark-script import r --host ... --port ...
};

void PrintTo(const THostileCase& c, std::ostream* os)
{
    *os << c.Name;
}

void Link(const QString& target, const QString& link)
{
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

void Fifo(const char* path)
{
    ASSERT_EQ(::mkfifo(path, 0600), 0) << path;
}

void Journal(const char* path, const QByteArray& line)
{
    WriteFileBytes(QString::fromLatin1(path), "volmark transaction 1\n" + line + "\nend\n");
}

// Every entry below `folder`: files with their content, links with their
// target, folders and special files by kind.
QMap<QString, QByteArray> Tree(const QString& folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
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

// The temporary files the program writes beside a file it replaces.
QStringList TemporaryFiles(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral(".*.tmp-*")}, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

const THostileCase kCases[] = {
    {"LogLinkedToAFile", [](const QString& home) { Link(home + "/notes.txt", "Log/Telnet.log"); },
     "Log/Telnet.log", TExpect::Refused, TExpect::Succeeds},
    {"LogLinkedToNothing", [](const QString& home) { Link(home + "/new.txt", "Log/Telnet.log"); },
     "Log/Telnet.log", TExpect::Refused, TExpect::Succeeds},
    {"LogIsAFifo", [](const QString&) { Fifo("Log/Telnet.log"); }, "Log/Telnet.log",
     TExpect::Refused, TExpect::Succeeds},
    {"LogIsAFolder", [](const QString&) { QDir().mkdir("Log/Telnet.log"); }, "Log/Telnet.log",
     TExpect::Refused, TExpect::Succeeds},
    {"LockLinkedToAFile",
     [](const QString& home) { Link(home + "/notes.txt", "Log/Telnet.log.lock"); },
     "Log/Telnet.log.lock", TExpect::Refused, TExpect::Succeeds},
    {"StateLinkedToAFile",
     [](const QString& home) { Link(home + "/state.xml", "State/AppState.xml"); },
     "State/AppState.xml", TExpect::Refused, TExpect::Refused},
    {"StateLinkedToNothing",
     [](const QString& home) { Link(home + "/new.xml", "State/AppState.xml"); },
     "State/AppState.xml", TExpect::Refused, TExpect::Refused},
    {"StateIsAFifo", [](const QString&) { Fifo("State/AppState.xml"); }, "State/AppState.xml",
     TExpect::Refused, TExpect::Refused},
    {"StateIsAFolder", [](const QString&) { QDir().mkdir("State/AppState.xml"); },
     "State/AppState.xml", TExpect::Refused, TExpect::Refused},
    {"ScriptLinkedToAFile", [](const QString& home) { Link(home + "/script.xml", "Script/r.xml"); },
     "Script/r.xml", TExpect::Refused, TExpect::Refused},
    {"ScriptLinkedToNothing", [](const QString& home) { Link(home + "/new.xml", "Script/r.xml"); },
     "Script/r.xml", TExpect::Refused, TExpect::Refused},
    {"ScriptIsAFifo", [](const QString&) { Fifo("Script/r.xml"); }, "Script/r.xml",
     TExpect::Refused, TExpect::Refused},
    {"ScriptIsAFolder", [](const QString&) { QDir().mkdir("Script/r.xml"); }, "Script/r.xml",
     TExpect::Refused, TExpect::Refused},
    // The journal is the start-up's business; the import only must not
    // touch what it names.
    {"PreparedJournalNamesAFileOutside",
     [](const QString& home) {
         Journal("State/Transaction.prepare", QFile::encodeName(home) + "/notes.txt Script/x.xml");
     },
     "State/Transaction.prepare", TExpect::Refused, TExpect::Ends},
    {"CommittedJournalRenamesOverAFileOutside",
     [](const QString& home) {
         WriteFileBytes("Script/.evil", "planted");
         Journal("State/Transaction.commit",
                 "Script/.evil " + QFile::encodeName(home) + "/notes.txt");
     },
     "State/Transaction.commit", TExpect::Refused, TExpect::Ends},
    {"CommittedJournalRenamesOverAScript",
     [](const QString&) {
         WriteFileBytes("Script/.evil", "planted");
         Journal("State/Transaction.commit", "Script/.evil Script/other.xml");
     },
     "State/Transaction.commit", TExpect::Refused, TExpect::Ends},
    {"JournalLinkedToAFile",
     [](const QString& home) { Link(home + "/notes.txt", "State/Transaction.prepare"); },
     "State/Transaction.prepare", TExpect::Refused, TExpect::Ends},
    {"JournalIsAFifo", [](const QString&) { Fifo("State/Transaction.commit"); },
     "State/Transaction.commit", TExpect::Refused, TExpect::Ends},
};

class HostileFolder : public BatchRun, public ::testing::WithParamInterface<THostileCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        QByteArray notes;
        for (int i = 1; i <= 1500; ++i)
            notes += "the user's line " + QByteArray::number(i) + "\n";
        WriteFileBytes(FHome.filePath("notes.txt"), notes);
        WriteFileBytes(FHome.filePath("script.xml"),
                       ScriptDocument(QStringLiteral("127.0.0.1"), UnusedPort(),
                                      {QStringLiteral("login:<?>admin")}));
        WriteFileBytes(FHome.filePath("state.xml"), QByteArray());
        for (const char* folder : {"Script", "State", "Log"})
            ASSERT_TRUE(QDir().mkpath(Work.FilePath(QString::fromLatin1(folder))));
        WriteScript(QStringLiteral("other.xml"), QStringLiteral("127.0.0.1"), UnusedPort(),
                    {QStringLiteral("login:<?>admin")});
        // The hostile entries are made in the working folder itself.
        ASSERT_TRUE(QDir::setCurrent(Work.Path()));
        GetParam().Plant(FHome.path());
    }

    // volmark-script import of the script r with a host and a port.
    TToolRun Import(const QByteArray& input)
    {
        return RunTool(Work.Path(),
                       {QStringLiteral("import"), QStringLiteral("r"), QStringLiteral("--host"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                        QString::number(UnusedPort())},
                       input);
    }

    QTemporaryDir FHome;
};

void ExpectOutcome(TExpect expect, int status, const QString& standardError, const char* refused,
                   const std::string& describe)
{
    switch (expect) {
    case TExpect::Refused:
        EXPECT_EQ(status, 255) << describe;
        EXPECT_TRUE(standardError.contains(QString::fromLatin1(refused))) << describe;
        break;
    case TExpect::Succeeds:
        EXPECT_EQ(status, 0) << describe;
        break;
    case TExpect::Ends:
        EXPECT_TRUE(status == 0 || status == 255) << describe;
        break;
    }
}

TEST_P(HostileFolder, UnattendedRunRefusesAndLeavesTheUsersFilesAlone)
{
    const THostileCase& c = GetParam();
    const auto home = Tree(FHome.path());
    const auto scripts = Tree(QStringLiteral("Script"));
    const TBatchOutcome run = Run(QStringLiteral("r"), 60000);
    ASSERT_TRUE(run.Finished) << "the run waits on something\n" << run.Describe();
    ExpectOutcome(c.Run, run.ExitStatus, run.StandardError, c.Refused, run.Describe());
    EXPECT_EQ(Tree(FHome.path()), home);
    EXPECT_EQ(Tree(QStringLiteral("Script")), scripts);
    EXPECT_EQ(TemporaryFiles(Work.Path()), QStringList());
    // What was planted is still there, as it was.
    EXPECT_TRUE(QFileInfo(QString::fromLatin1(c.Refused)).exists() ||
                QFileInfo(QString::fromLatin1(c.Refused)).isSymLink());
}

TEST_P(HostileFolder, ImportRefusesAndLeavesTheUsersFilesAlone)
{
    const THostileCase& c = GetParam();
    const auto home = Tree(FHome.path());
    const auto scripts = Tree(QStringLiteral("Script"));
    const TToolRun tool = Import("login:<?>admin\n");
    ASSERT_TRUE(tool.Finished) << "the import waits on something\n" << tool.Describe();
    ExpectOutcome(c.Import, tool.ExitStatus, tool.Err, c.Refused, tool.Describe());
    EXPECT_EQ(Tree(FHome.path()), home);
    if (c.Import == TExpect::Refused) {
        EXPECT_EQ(Tree(QStringLiteral("Script")), scripts);
    }
    EXPECT_EQ(TemporaryFiles(QStringLiteral("Script")), QStringList());
    EXPECT_TRUE(QFileInfo(QString::fromLatin1(c.Refused)).exists() ||
                QFileInfo(QString::fromLatin1(c.Refused)).isSymLink());
}

INSTANTIATE_TEST_SUITE_P(Folders, HostileFolder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<THostileCase>& p) {
                             return std::string(p.param.Name);
                         });

// The team set-up: the working folders are links to shared folders (group
// modes, files 0660). Links to folders are followed as ever; a run trims and
// writes the log there, an import replaces the script there, and the files
// keep their modes.
class SharedFolders : public BatchRunDevice {};

TEST_F(SharedFolders, LinkedFoldersKeepWorking)
{
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    ASSERT_TRUE(QDir(Work.Path()).rmdir(QStringLiteral("Script")));
    for (const char* folder : {"Script", "State", "Log"}) {
        const QString target = shared.filePath(QString::fromLatin1(folder));
        ASSERT_TRUE(QDir().mkdir(target));
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 02770), 0);
        Link(target, Work.FilePath(QString::fromLatin1(folder)));
    }
    QByteArray log;
    for (int i = 1; i <= 1500; ++i)
        log += "old line " + QByteArray::number(i) + "\r\n";
    const QString logFile = shared.filePath(QStringLiteral("Log/Telnet.log"));
    const QString scriptFile = shared.filePath(QStringLiteral("Script/device.xml"));
    WriteFileBytes(logFile, log);
    WriteDeviceScript(QStringLiteral("device.xml"),
                      {QStringLiteral("login:<?>admin"), QStringLiteral("Router#<?>&&&")});
    for (const QString& file : {logFile, scriptFile})
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0660), 0);

    const TBatchOutcome run = Run(QStringLiteral("device"));
    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 0) << run.Describe();
    EXPECT_TRUE(run.Log.startsWith("old line 501\r\n")) << run.Describe();
    EXPECT_TRUE(run.HasEntry(QStringLiteral("App"), QStringLiteral("DoCommand_WM_QUIT1")))
        << run.Describe();

    const TToolRun tool = RunTool(Work.Path(), {QStringLiteral("import"), QStringLiteral("device")},
                                  "login:<?>admin\nRouter#<?>show version\nRouter#<?>&&&\n");
    EXPECT_EQ(tool.ExitStatus, 0) << tool.Describe();
    EXPECT_TRUE(ReadFileBytes(scriptFile).contains("show version"));
    struct stat st {};
    for (const QString& file : {logFile, scriptFile}) {
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << file.toStdString();
        EXPECT_EQ(st.st_mode & 07777, 0660u) << file.toStdString();
    }
    for (const char* folder : {"Script", "State", "Log"})
        EXPECT_TRUE(QFileInfo(Work.FilePath(QString::fromLatin1(folder))).isSymLink()) << folder;
    EXPECT_EQ(TemporaryFiles(shared.path()), QStringList());
}

// A file-size limit (ulimit -f 64) and a standard error whose reader went
// away: either program ends with 255 by its ordinary error path, not killed
// by SIGXFSZ or SIGPIPE, and leaves no temporary file.
const rlim_t kSizeLimit = 64 * 1024;

void LimitFileSize()
{
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit rl{};
    getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = kSizeLimit;
    setrlimit(RLIMIT_FSIZE, &rl);
}

void CloseStandardErrorsReader()
{
    std::signal(SIGPIPE, SIG_DFL);
    int ends[2];
    if (::pipe(ends) == 0) {
        ::close(ends[0]);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
    }
}

class WriteSignals : public BatchRun {};

TEST_F(WriteSignals, FileSizeLimitEndsTheRunWith255AndAReason)
{
    // A log of 1500 lines of 100 bytes: the start-up trim cannot write the
    // trimmed copy of 1000 lines.
    ASSERT_TRUE(QDir().mkpath(Work.FilePath(QStringLiteral("Log"))));
    QByteArray log;
    for (int i = 1; i <= 1500; ++i)
        log += QByteArray("an earlier run's line " + QByteArray::number(i) + ' ')
                   .leftJustified(98, '.') +
               "\r\n";
    WriteFileBytes(Work.FilePath(QStringLiteral("Log/Telnet.log")), log);

    const TBatchOutcome run =
        TRunningVolmark(Work.Path(), {QStringLiteral("r")}, LimitFileSize).Finish();
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitStatus, 255) << run.StandardError.toStdString();
    EXPECT_TRUE(run.StandardError.contains(QStringLiteral("Log/Telnet.log")))
        << run.StandardError.toStdString();
    EXPECT_EQ(run.Log, log);
    EXPECT_EQ(TemporaryFiles(Work.Path()), QStringList());
}

TEST_F(WriteSignals, FileSizeLimitEndsTheImportWith255AndAReason)
{
    QByteArray lines;
    for (int i = 1; lines.size() <= qsizetype(2 * kSizeLimit); ++i)
        lines += "Router#<?>show interface " + QByteArray::number(i) + "\n";
    const TToolRun tool = RunTool(Work.Path(),
                                  {QStringLiteral("import"), QStringLiteral("big"),
                                   QStringLiteral("--host"), QStringLiteral("127.0.0.1")},
                                  lines, LimitFileSize);
    ASSERT_TRUE(tool.Finished);
    EXPECT_EQ(tool.ExitStatus, 255) << tool.Describe();
    EXPECT_TRUE(tool.Err.contains(QStringLiteral("Script/big.xml"))) << tool.Describe();
    EXPECT_EQ(QDir(Work.FilePath(QStringLiteral("Script")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(WriteSignals, ClosedStandardErrorEndsBothProgramsWith255)
{
    const TBatchOutcome run =
        TRunningVolmark(Work.Path(), {QStringLiteral("nosuch")}, CloseStandardErrorsReader)
            .Finish();
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitStatus, 255) << "-1: killed by a signal";
    EXPECT_TRUE(run.HasTag(QStringLiteral("ERROR"))) << run.Describe();

    const TToolRun tool = RunTool(Work.Path(), {QStringLiteral("export"), QStringLiteral("nosuch")},
                                  QByteArray(), CloseStandardErrorsReader);
    ASSERT_TRUE(tool.Finished);
    EXPECT_EQ(tool.ExitStatus, 255) << "-1: killed by a signal";
}

} // namespace
