// The session log's file behaviour: what each operation leaves on disk, its
// errors, and the date-time text of entry headings.
#include "TFileSizeLimit.h"
#include "TestSupport.h"
#include "common/TErrors.h"
#include "common/TLocalText.h"
#include "common/TLocaleDateTime.h"
#include "log/TLogFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A relative name, so it resolves inside the working directory each test sets up with TTempWorkDir
// before touching it; the lock file the log uses sits beside it under this name plus ".lock".
const QString kLog = QStringLiteral("t.log");
// The clock every case injects, so entry headings are reproducible. Its time is not midnight and
// has non-zero seconds, so a heading built from it carries the time as well as the date.
const QDateTime kFixed(QDate(2024, 12, 14), QTime(9, 5, 3));

// Builds the expected entry heading: "< tag > ", the date-time text for the system locale, then
// CRLF. It calls the same DateTimeText and ToLocal8 as the log, so the expectation follows
// whatever locale and encoding the test machine has instead of a fixed literal.
QByteArray Heading(const char* tag, const QDateTime& when)
{
    return "< " + QByteArray(tag) + " > " + ToLocal8(DateTimeText(when, QLocale::system())) +
           "\r\n";
}

QByteArray NumberedLines(int from, int to, const char* end)
{
    QByteArray all;
    for (int i = from; i <= to; ++i)
        all += "line " + QByteArray::number(i) + end;
    return all;
}

struct TLogCase {
    // Used both as the gtest case name and in listings, so it must stay a valid test-name
    // identifier and be unique in the table.
    const char* Name;
    std::optional<QByteArray> Initial;  // file content before; nullopt: no file
    std::function<void(TLogFile&)> Act; // runs after SetFileName(kLog) unless it throws first
    // A null array (kNoFile) demands that the file be absent afterwards, while an empty but
    // non-null "" demands that it exist and be empty.
    QByteArray Expected;                // file content after
    const char* Error = nullptr;        // expected EInOutError text fragment, if any
};

// Keeps test listings readable (and free of addresses).
void PrintTo(const TLogCase& c, std::ostream* os)
{
    *os << c.Name;
}

class LogFileCases : public ::testing::TestWithParam<TLogCase> {};

TEST_P(LogFileCases, LeavesTheFileAsExpected)
{
    const TLogCase& c = GetParam();
    // Each case gets its own fresh directory, so files, locks and leftovers of one case cannot
    // reach the next.
    TTempWorkDir dir;
    // With nullopt nothing is written, so SetFileName meets a missing file.
    if (c.Initial)
        WriteFileBytes(kLog, *c.Initial);
    // The log lives until the end of the test body, so output it still holds and has not written
    // is absent when the file is compared below.
    TLogFile log;
    // Set before SetFileName, so every heading written by Act uses kFixed unless Act sets its own
    // clock.
    log.SetClock([] { return kFixed; });
    try {
        // Runs inside the try because SetFileName itself can raise, and then Act never runs.
        log.SetFileName(kLog);
        c.Act(log);
        // Reached only when neither SetFileName nor Act threw; a case that expects an error fails
        // here. Exceptions of other types are not caught and fail the test directly.
        EXPECT_EQ(c.Error, nullptr) << "no error was raised";
    } catch (const EInOutError& e) {
        // An error that was not expected stops the case here, with the log's message in the
        // output.
        ASSERT_NE(c.Error, nullptr) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Error))) << e.Message().toStdString();
    }
    // Tells the null expectation from the empty one. In SetFileNameInMissingFolder the first
    // SetFileName(kLog) has already created an empty t.log, so "" is checked even though the
    // second call throws.
    if (c.Expected.isNull())
        EXPECT_FALSE(QFile::exists(kLog));
    else
        EXPECT_EQ(ReadFileBytes(kLog), c.Expected);
}

// Default-constructed, hence null, unlike QByteArray("").
const QByteArray kNoFile; // null: the file must not exist afterwards

INSTANTIATE_TEST_SUITE_P(
    Edges, LogFileCases,
    ::testing::Values(TLogCase{"SetFileNameCreatesMissingFileEmpty", std::nullopt, [](TLogFile&) {},
                               ""},
                      TLogCase{"SetFileNameLeavesExistingFile", QByteArray("abc\ndef"),
                               [](TLogFile&) {}, "abc\ndef"},
                      TLogCase{
                          "SetFileNameInMissingFolder", std::nullopt,
                          [](TLogFile& log) { log.SetFileName(QStringLiteral("NoSuchDir/t.log")); },
                          "", "Не фозможно создать Log File"},
                      TLogCase{"WriteLineEmptyIsBareCrLf", QByteArray(""),
                               [](TLogFile& log) { log.WriteLine(QByteArray()); }, "\r\n"},
                      TLogCase{"WriteRawAddsNoLineEnd", QByteArray("x\r\n"),
                               [](TLogFile& log) {
                                   // Text without a line end is held, not written; what was in the
                                   // file before stays, since writes only append.
                                   log.WriteRaw("ab");
                                   log.WriteRaw("c");
                                   // Flush pushes the held "abc" out even though no line end came.
                                   log.Flush();
                               },
                               "x\r\nabc"},
                      TLogCase{"WriteRawHoldsTheUnfinishedLine", QByteArray(""),
                               [](TLogFile& log) {
                                   // Everything up to the last CRLF, "ab\r\n", is written and "cd"
                                   // is held. "e" only extends the held part, so the file shows
                                   // the first line alone.
                                   log.WriteRaw("ab\r\ncd");
                                   log.WriteRaw("e");
                               },
                               "ab\r\n"},
                      TLogCase{"HeldLineEndsWithItsLineEnd", QByteArray(""),
                               [](TLogFile& log) {
                                   // "cd" is held. The next call completes it with "e\r\n", so
                                   // "cde\r\n" is written as one line and "f" is held in turn.
                                   log.WriteRaw("cd");
                                   log.WriteRaw("e\r\nf");
                               },
                               "cde\r\n"},
                      TLogCase{"LineContinuesHeldOutput", QByteArray(""),
                               [](TLogFile& log) {
                                   log.WriteRaw("cd");
                                   // WriteLine continues the held text instead of starting a new
                                   // line, then ends it with CRLF.
                                   log.WriteLine(QByteArray("e"));
                               },
                               "cde\r\n"},
                      TLogCase{"OverlongUnfinishedLineIsWritten", QByteArray(""),
                               [](TLogFile& log) {
                                   // This fills the hold to exactly MaxHeldLine bytes. The one
                                   // extra byte pushes it past that, and all of it is written with
                                   // no line end.
                                   log.WriteRaw(QByteArray(TLogFile::MaxHeldLine, 'x'));
                                   log.WriteRaw("y");
                               },
                               QByteArray(TLogFile::MaxHeldLine, 'x') + "y"},
                      TLogCase{
                          "AddEntryEmptyTextIsTwoBlanks", QByteArray(""),
                          [](TLogFile& log) { log.AddEntry(QStringLiteral("App"), QByteArray()); },
                          Heading("App", kFixed) + "  \r\n"},
                      TLogCase{"EntryContinuesUnfinishedOutputLine", QByteArray(""),
                               [](TLogFile& log) {
                                   // The heading follows the held "abc" directly, with no line
                                   // break put in front of it. The entry text comes on the next
                                   // line, indented by two spaces.
                                   log.WriteRaw("abc");
                                   log.AddEntry(QStringLiteral("SendCommand"), "x");
                               },
                               "abc" + Heading("SendCommand", kFixed) + "  x\r\n"},
                      TLogCase{"EntryAtMidnightHasDateOnly", QByteArray(""),
                               [](TLogFile& log) {
                                   // The clock is replaced after SetFileName, which shows the log
                                   // asks it at AddEntry time. At exactly midnight the heading
                                   // carries only the system locale's short date and no time.
                                   log.SetClock(
                                       [] { return QDateTime(QDate(2024, 12, 14), QTime(0, 0)); });
                                   log.AddEntry(QStringLiteral("Connect"), "Connected");
                               },
                               "< Connect > " +
                                   ToLocal8(QLocale::system().toString(QDate(2024, 12, 14),
                                                                       QLocale::ShortFormat)) +
                                   "\r\n  Connected\r\n"},
                      TLogCase{"KeepLastLinesExactCountUntouched", NumberedLines(1, 1000, "\n"),
                               [](TLogFile& log) { log.KeepLastLines(1000); },
                               NumberedLines(1, 1000, "\n")},
                      TLogCase{"KeepLastLinesDropsFirstAndRewritesCrLf",
                               NumberedLines(1, 1001, "\n"),
                               [](TLogFile& log) { log.KeepLastLines(1000); },
                               NumberedLines(2, 1001, "\r\n")},
                      TLogCase{"KeepLastLinesEmptyFile", QByteArray(""),
                               [](TLogFile& log) { log.KeepLastLines(1000); }, ""},
                      TLogCase{"KeepLastLinesEndsFinalLineWithCrLf", QByteArray("a\r\nb\nc\r\nd"),
                               [](TLogFile& log) { log.KeepLastLines(2); }, "c\r\nd\r\n"},
                      TLogCase{"KeepLastLinesLoneCrStaysInLine", QByteArray("a\rb\nc\n\n"),
                               [](TLogFile& log) { log.KeepLastLines(2); }, "c\r\n\r\n"},
                      TLogCase{"KeepLastLinesZeroEmptiesFile", QByteArray("a\r\n"),
                               [](TLogFile& log) { log.KeepLastLines(0); }, ""},
                      TLogCase{"WritesNeverRecreateDeletedFile", QByteArray("a\r\n"),
                               [](TLogFile& log) {
                                   // The file is removed after SetFileName has accepted it. The
                                   // write must then raise "No such file" rather than create a new
                                   // file, which the null expectation checks.
                                   QFile::remove(kLog);
                                   log.WriteLine(QByteArray("b"));
                               },
                               kNoFile, "No such file"},
                      TLogCase{"ReadAllLinesMissingFileNamesTheFile", QByteArray(""),
                               [](TLogFile& log) {
                                   // Removing the file between SetFileName and the read makes the
                                   // error name the file in quotes.
                                   QFile::remove(kLog);
                                   QList<QByteArray> lines;
                                   log.ReadAllLines(lines);
                               },
                               kNoFile, "\"t.log\": No such file or directory"}),
    [](const ::testing::TestParamInfo<TLogCase>& p) { return std::string(p.param.Name); });

TEST(LogFile, DestroyingTheLogWritesTheHeldLine)
{
    TTempWorkDir dir;
    {
        // The inner scope ends the log's lifetime before the file is read.
        TLogFile log;
        log.SetFileName(kLog);
        // "Router#" has no line end, so it is only held. Destruction writes it out without adding
        // a CRLF.
        log.WriteRaw("Router#");
    }
    EXPECT_EQ(ReadFileBytes(kLog), QByteArray("Router#"));
}

// The lock file beside the log: no trim while another process shares the
// log; the trim replaces the file (keeping its mode) and then shares it too.
TEST(LogFile, TrimOnlyWhileNoOtherProcessSharesTheLog)
{
    TTempWorkDir dir;
    // Thirty LF-ended lines, more than the ten the trims below ask for.
    WriteFileBytes(kLog, NumberedLines(1, 30, "\n"));
    // A group-writable mode that a trim must carry over to the file that replaces the log.
    ASSERT_TRUE(QFile::setPermissions(kLog, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::WriteGroup));
    {
        // Another process: its own open of the lock file, a shared lock.
        TLogFile other;
        other.SetFileName(kLog);
        // Thirty lines fit in 100, so nothing is trimmed, but from here on this instance holds a
        // shared lock on the lock file. Through its own open file it acts like a second process.
        other.KeepLastLines(100); // nothing to trim; it now shares the log
        TLogFile log;
        log.SetFileName(kLog);
        // The trim is skipped because another holder shares the log, and the file stays byte for
        // byte as written.
        log.KeepLastLines(10);
        EXPECT_EQ(ReadFileBytes(kLog), NumberedLines(1, 30, "\n")) << "trimmed under a sharer";
    }
    TLogFile log;
    log.SetFileName(kLog);
    log.KeepLastLines(10);
    EXPECT_EQ(ReadFileBytes(kLog), NumberedLines(21, 30, "\r\n"));
    // Only the permission flags are compared. ReadUser and WriteUser appear as well because Qt
    // reports the current user's access and the test process owns the file.
    EXPECT_EQ(QFileInfo(kLog).permissions() & QFileDevice::Permissions::fromInt(0x7777),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                  QFile::ReadGroup | QFile::WriteGroup);
    EXPECT_TRUE(QFile::exists(kLog + ".lock"));
    // This process shares the log now: a start-up elsewhere does not trim.
    const int fd = ::open((kLog + ".lock").toLocal8Bit().constData(), O_RDONLY);
    // flock locks belong to the open file, so this separate open conflicts with the log's shared
    // lock exactly as another process would.
    ASSERT_GE(fd, 0);
    // An exclusive lock, which a trim would need, is refused while this process's log shares the
    // file; a shared lock is still granted.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);
    ::close(fd);
    // Only the log and its lock file remain. Hidden files are counted too, so a dot-named
    // temporary left by the trim's replacement would fail this.
    EXPECT_EQ(QDir(".").entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "a temporary file stayed";
}

TEST(LogFile, ReadAllLinesAppendsToTheList)
{
    TTempWorkDir dir;
    // Mixes CRLF, LF, an empty line, a lone CR and a final line with no end.
    WriteFileBytes(kLog, "a\r\n\r\nb\rc\nd");
    TLogFile log;
    log.SetFileName(kLog);
    QList<QByteArray> lines{"kept"};
    // The read appends after "kept" and never clears the list. It splits on CRLF and LF only, so
    // "b\rc" stays one line, and the unended "d" still counts as a line.
    log.ReadAllLines(lines);
    EXPECT_EQ(lines, (QList<QByteArray>{"kept", "a", "", "b\rc", "d"}));
}

TEST(LogFile, EveryLaterWriteFailsOnceTheFileIsGone)
{
    TTempWorkDir dir;
    TLogFile log;
    log.SetFileName(kLog);
    // The file disappears after SetFileName has accepted it.
    QFile::remove(kLog);
    // A complete line is written at once, so the missing file is noticed here instead of on a
    // later flush.
    EXPECT_THROW(log.WriteRaw("a\r\n"), EInOutError); // a whole line: written at once
    EXPECT_THROW(log.AddEntry(QStringLiteral("App"), "x"), EInOutError);
    EXPECT_THROW(log.WriteLine("b"), EInOutError);
    // None of the three failing writes recreated the file.
    EXPECT_FALSE(QFile::exists(kLog));
}

// A failing operation must leave neither the file lock nor the log's own lock
// held: the next writer, in this process or another, goes ahead.
TEST(LogFile, FailureReleasesBothLocks)
{
    TTempWorkDir dir;
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("adir")));
    TLogFile log;
    // An existing path is not checked for being a folder at this point.
    log.SetFileName(QStringLiteral("adir")); // exists, so it is accepted as it is
    QList<QByteArray> lines;
    try {
        log.ReadAllLines(lines); // opens and locks the folder, then the read fails
        FAIL() << "reading a folder must fail";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Is a directory")))
            << e.Message().toStdString();
    }
    // The open and exclusive lock succeed only if the failed read released its own lock on the
    // folder.
    const int fd = ::open("adir", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the file lock is still held";
    ::close(fd);

    log.SetFileName(kLog);
    // The write runs on another thread, so if the log's internal lock were still taken it would
    // block there rather than deadlock this thread.
    auto other = std::async(std::launch::async, [&] { log.WriteLine("from another thread"); });
    if (other.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // A hung thread cannot be joined, and destroying the future would block forever, so the
        // process quits at once instead of hanging the test run.
        std::fprintf(stderr, "the log's lock is still held after a failure\n");
        std::_Exit(1);
    }
    // get rethrows any error the write raised on the other thread.
    other.get();
    EXPECT_EQ(ReadFileBytes(kLog), QByteArray("from another thread\r\n"));
}

// A full disk (here: a file-size limit): the write fails with the system's
// reason, naming the file.
TEST(LogFile, WriteFailureNamesTheCause)
{
    TTempWorkDir dir;
    TLogFile log;
    log.SetFileName(kLog);
    // The limit applies from here to the end of the scope. The 22 bytes of the line with its CRLF
    // go past it.
    TFileSizeLimit limit(4);
    try {
        log.WriteLine("more than four bytes");
        FAIL() << "writing beyond the limit must fail";
    } catch (const EInOutError& e) {
        // The whole message is compared: the file name as it was passed to SetFileName, then the
        // system's reason.
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot write \"t.log\": File too large"));
    }
}

// The log and its lock file are never used through a link, nor when they are
// not regular files: the start-up (SetFileName, KeepLastLines) refuses them
// by name at once, and what a link points to stays as it was. A linked
// folder on the way is fine.
TEST(LogFile, LinkOrSpecialFileInTheLogsPlaceIsRefused)
{
    // Fifteen hundred lines, more than KeepLastLines(1000) keeps, so any trim or write through a
    // link into notes.txt would change it.
    const QByteArray notes = NumberedLines(1, 1500, "\n");
    const struct {
        const char* Name;
        const char* Refused; // the file the message names; nullptr: no error
        // Puts the odd entry in the log's or the lock's place after Log/ is created and before the
        // start-up runs.
        std::function<void()> Plant;
    } cases[] = {
        {"LogLinkedToAFile", "Log/t.log",
         [] { QFile::link(QDir::current().absoluteFilePath("notes.txt"), "Log/t.log"); }},
        {"LogLinkedToNothing", "Log/t.log",
         [] { QFile::link(QDir::current().absoluteFilePath("nothing.txt"), "Log/t.log"); }},
        {"LogIsAFifo", "Log/t.log", [] { ::mkfifo("Log/t.log", 0600); }},
        {"LogIsADevice", "Log/t.log",
         [] { QFile::link(QStringLiteral("/dev/null"), "Log/t.log"); }},
        {"LockLinkedToAFile", "Log/t.log.lock",
         [] { QFile::link(QDir::current().absoluteFilePath("notes.txt"), "Log/t.log.lock"); }},
        {"LockIsAFifo", "Log/t.log.lock", [] { ::mkfifo("Log/t.log.lock", 0600); }},
        {"LinkedFolder", nullptr,
         [] {
             // The real folder Log is replaced by a link to elsewhere, so the log must end up as
             // elsewhere/t.log.
             QDir().mkdir(QStringLiteral("elsewhere"));
             QDir().rmdir(QStringLiteral("Log"));
             QFile::link(QDir::current().absoluteFilePath("elsewhere"), "Log");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Created inside the loop, so each case starts in a new empty directory.
        TTempWorkDir dir;
        ASSERT_TRUE(QDir().mkdir(QStringLiteral("Log")));
        WriteFileBytes(QStringLiteral("notes.txt"), notes);
        c.Plant();
        TLogFile log;
        try {
            // An error from any of these three steps lands in the catch; later steps are skipped.
            log.SetFileName(QStringLiteral("Log/t.log"));
            log.KeepLastLines(1000);
            log.WriteLine("written");
            // Reached only when all three steps passed, which is a failure for every case except
            // the linked folder.
            if (c.Refused)
                ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            if (c.Refused)
                EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.Refused))) << e.what();
            else
                ADD_FAILURE() << e.what();
        }
        // Checked in every case, refused or not: the link target stays unchanged.
        EXPECT_EQ(ReadFileBytes(QStringLiteral("notes.txt")), notes);
        if (!c.Refused) {
            // The new log starts empty and the trim keeps it so, so the file holds just the one
            // written line.
            EXPECT_EQ(ReadFileBytes(QStringLiteral("elsewhere/t.log")), QByteArray("written\r\n"));
        }
    }
}

struct TDateTimeCase {
    const char* Locale;
    QTime Time;
    const char* Expected;
};

void PrintTo(const TDateTimeCase& c, std::ostream* os)
{
    *os << c.Locale << ' ' << c.Time.toString().toStdString();
}

class LogDateTimeText : public ::testing::TestWithParam<TDateTimeCase> {};

TEST_P(LogDateTimeText, FollowsTheLocale)
{
    const TDateTimeCase& c = GetParam();
    // Every case uses the same day; only the time varies.
    const QDateTime when(QDate(2024, 12, 14), c.Time);
    // The locale is passed explicitly, unlike in Heading, so these results do not depend on the
    // machine's system locale.
    EXPECT_EQ(DateTimeText(when, QLocale(QString::fromLatin1(c.Locale))),
              QString::fromUtf8(c.Expected));
}

INSTANTIATE_TEST_SUITE_P(Locales, LogDateTimeText,
                         ::testing::Values(
                             // 24-hour clock with a leading zero, dotted date
                             TDateTimeCase{"ru_RU", QTime(9, 5, 3), "14.12.2024 09:05:03"},
                             TDateTimeCase{"ru_RU", QTime(21, 5, 3), "14.12.2024 21:05:03"},
                             TDateTimeCase{"ru_RU", QTime(0, 0, 0), "14.12.2024"},
                             TDateTimeCase{"ru_RU", QTime(0, 0, 1), "14.12.2024 00:00:01"},
                             // 12-hour clock, marker after the time, hour without a leading zero
                             TDateTimeCase{"en_US", QTime(9, 5, 3), "12/14/2024 9:05:03 AM"},
                             TDateTimeCase{"en_US", QTime(21, 5, 3), "12/14/2024 9:05:03 PM"},
                             TDateTimeCase{"en_US", QTime(12, 0, 0), "12/14/2024 12:00:00 PM"},
                             TDateTimeCase{"en_US", QTime(0, 30, 0), "12/14/2024 12:30:00 AM"},
                             TDateTimeCase{"en_US", QTime(0, 0, 0), "12/14/2024"},
                             // a two-digit year in the locale's short date becomes four digits,
                             // order and separators kept
                             TDateTimeCase{"de_DE", QTime(9, 5, 3), "14.12.2024 09:05:03"},
                             TDateTimeCase{"de_DE", QTime(0, 0, 0), "14.12.2024"},
                             TDateTimeCase{"C", QTime(18, 5, 3), "14 Dec 2024 18:05:03"},
                             // marker before the time; decorations between the fields are
                             // dropped; the year first
                             TDateTimeCase{"ko_KR", QTime(21, 5, 3), "2024. 12. 14. 오후 9:05:03"},
                             // the locale's own separator and hour style
                             TDateTimeCase{"fi_FI", QTime(9, 5, 3), "14.12.2024 9.05.03"},
                             // quoted words around the time are not part of it; the year in the
                             // middle of the date
                             TDateTimeCase{"bg_BG", QTime(9, 5, 3), "14.12.2024 г. 9:05:03"},
                             TDateTimeCase{"fr_CA", QTime(9, 5, 3), "2024-12-14 09:05:03"}),
                         [](const ::testing::TestParamInfo<TDateTimeCase>& p) {
                             // The time goes into the name as seconds since midnight, so ru_RU at
                             // 09:05:03 becomes "ru_RU_32703". Each locale's times differ, so the
                             // names stay unique.
                             return std::string(p.param.Locale) + "_" +
                                    std::to_string(p.param.Time.msecsSinceStartOfDay() / 1000);
                         });

} // namespace
