// `volmark-script` end to end: the built command in a temporary working
// folder, what a shell user sees (standard output, the one line on standard
// error, the exit status) and the files it leaves; imported scripts run by
// `volmark NAME` against a real telnetd.

#include "../batch/BatchFixture.h"

#include "protect/TDigest.h"
#include "protect/TEnvelope.h"
#include "protect/TKeyDigest.h"
#include "protect/TKeyRing.h"
#include "store/TAppStateFile.h"
#include "store/TScriptLibrary.h"
#include "version/TgsFileVersionInfo.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The key of a plain script's writing and reading: never used, any will do.
const TCipherKey kNoKey{};

// What one call of the command gave.
struct TToolOutcome {
    // Stays false when the tool did not end within the minute Tool waits; the process is then
    // killed, and the other fields hold whatever it gave up to then.
    bool Finished = false;
    // The exit code of a normal exit, or -1 when the process crashed or was killed, so a crash is
    // never mistaken for the 255 or 2 that the failure tables expect.
    int ExitStatus = -1;
    // Kept as raw bytes because export and list output is compared byte for byte, including UTF-8
    // sequences such as the no-break space in the round-trip cases.
    QByteArray Out;
    // Decoded as UTF-8, which matches the C.UTF-8 locale Tool sets by default, so messages that
    // quote Cyrillic names compare as text.
    QString Err;
    // Only feeds the streamed message of a failed assertion: the status and both streams whole, so
    // the reason for a wrong exit status is in the test log.
    std::string Describe() const
    {
        return "exit status " + std::to_string(ExitStatus) + "\nstdout:\n" + Out.toStdString() +
               "\nstderr:\n" + Err.toStdString();
    }
};

// Fixture for every test that calls volmark-script; the working folder `Work` and the unattended
// `Run` come from BatchRun, so the same folder is shared by the tool and by volmark.
class ScriptCommand : public BatchRun {
protected:
    // Runs volmark-script in the working folder with `input` on standard
    // input, in a UTF-8 locale unless `locale` says otherwise.
    TToolOutcome Tool(const QStringList& arguments, const QByteArray& input = QByteArray(),
                      const QString& locale = QStringLiteral("C.UTF-8"))
    {
        // The process lives only for this call; every output is read after it has ended, so
        // nothing is lost to buffers that fill while the test waits.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LANG and LANGUAGE are dropped and LC_ALL set, so only `locale` decides the encoding; the
        // InputNotUtf8 case depends on a UTF-8 locale to reject its bytes.
        env.remove(QStringLiteral("LANG"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LC_ALL"), locale);
        process.setProcessEnvironment(env);
        // The tool finds "Script" and "State" relative to its current folder, as NoScriptFolder
        // shows, so the working folder must be the test's own.
        process.setWorkingDirectory(Work.Path());
        process.start(QStringLiteral(VOLMARK_SCRIPT_BINARY), arguments);
        TToolOutcome outcome;
        // Input is written only if the process started; closing the write channel gives end of
        // file, without which an import would wait for more lines until the 60-second limit.
        if (process.waitForStarted(60000)) {
            process.write(input);
            process.closeWriteChannel();
        }
        // On timeout the process is killed and reaped, so no tool is left running into the next
        // test and Finished tells the caller what happened.
        outcome.Finished = process.waitForFinished(60000);
        if (!outcome.Finished) {
            process.kill();
            process.waitForFinished();
        }
        // NormalExit is checked first: after a crash exitCode() is not meaningful, so -1 is stored
        // instead.
        outcome.ExitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Read once the process has ended, so both channels hold all of their output.
        outcome.Out = process.readAllStandardOutput();
        outcome.Err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

    // Reads the file exactly as stored, plain XML or envelope, for byte-for-byte comparisons; a
    // missing file gives whatever ReadFileBytes gives for it.
    QByteArray ScriptBytes(const QString& fileName)
    {
        return ReadFileBytes(Work.FilePath(QStringLiteral("Script/") + fileName));
    }

    // Hidden files are listed too, so a leftover such as ".Device.xml.tmp-1" would fail the
    // comparisons; QDir::Name sorts with capitals first, for example "Upper.XML" before
    // "beta.xml".
    QStringList ScriptEntries()
    {
        return QDir(Work.FilePath(QStringLiteral("Script")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Turns protection on as the settings dialog leaves it: the state file,
    // encrypted with the state key, holding the password's digest.
    QString ProtectWithPassword(const QByteArray& password)
    {
        // The digest is returned so the caller can derive the script key from it and decrypt what
        // import stores.
        const QString securityId = MakeSecurityID(password);
        QDir().mkpath(Work.FilePath(QStringLiteral("State")));
        // The state values are the selected script (none), the echo divider "<?>", a number the
        // other tests also carry, and the password's digest; a non-empty digest is what makes the
        // tool see protection as on.
        TAppStateFile(Work.FilePath(QStringLiteral("State/AppState.xml")))
            .Save({QString(), QStringLiteral("<?>"), 1049, securityId}, TKeyRing().StateKey());
        return securityId;
    }
};

// The lines of the script and what `export` prints for them.
struct TRoundTrip {
    // Doubles as the gtest test name through the instantiation's name generator, so it is letters
    // only.
    const char* Name;
    // The lines as the window hands them to WriteScript; empty strings are lines of their own.
    QStringList Lines;
    // The exact UTF-8 bytes export must print: each line followed by "\n", so a trailing empty
    // line shows as "\n\n" and no lines as nothing.
    QByteArray Exported;
};

// Lets gtest print a parameter by its name rather than as a dump of the struct's bytes.
void PrintTo(const TRoundTrip& r, std::ostream* os)
{
    *os << r.Name;
}

// Runs the round trip once per TRoundTrip value given in the instantiation below.
class ScriptRoundTrip : public ScriptCommand, public ::testing::WithParamInterface<TRoundTrip> {};

// A script saved as the window saves it exports its lines, one a line; the
// export imported again, under the same name or a new one, gives the same
// file byte for byte, and exports the same lines again.
TEST_P(ScriptRoundTrip, ExportThenImportGivesTheSameFile)
{
    // The round-trip case for this instance; its lines are written by the library and must come
    // back out of export unchanged.
    const TRoundTrip& c = GetParam();
    // Written with the library itself, as the window would, so the stored bytes are the reference
    // that every later import must reproduce exactly.
    TScriptLibrary(Work.FilePath(QStringLiteral("Script")))
        .WriteScript(QStringLiteral("Saved"), QStringLiteral("10.0.0.7"), 2323, c.Lines, false,
                     kNoKey);
    // Taken before any command runs; each import below is compared with these bytes.
    const QByteArray saved = ScriptBytes(QStringLiteral("Saved.xml"));

    // The name is given in lower case while the file is "Saved.xml": lookup ignores letter case.
    const TToolOutcome exported = Tool({QStringLiteral("export"), QStringLiteral("saved")});
    ASSERT_EQ(exported.ExitStatus, 0) << exported.Describe();
    EXPECT_EQ(exported.Out, c.Exported);
    EXPECT_EQ(exported.Err, QString());
    // Only the NoLines case reaches this branch: empty export output fed back is refused as empty
    // input.
    if (c.Exported.isEmpty()) {
        // A script without lines exports nothing, and nothing is refused as
        // input: the file stays as it is.
        const TToolOutcome refused =
            Tool({QStringLiteral("import"), QStringLiteral("Saved")}, exported.Out);
        // 2 is the status of a refused command line or input here, so the file must not have been
        // touched.
        EXPECT_EQ(refused.ExitStatus, 2) << refused.Describe();
        EXPECT_EQ(ScriptBytes(QStringLiteral("Saved.xml")), saved);
        return;
    }

    // Over itself: host and port are kept.
    TToolOutcome imported = Tool({QStringLiteral("import"), QStringLiteral("Saved")}, exported.Out);
    // No --host and no --port: the existing file's host and port are taken over, which is why the
    // bytes match the reference.
    ASSERT_EQ(imported.ExitStatus, 0) << imported.Describe();
    EXPECT_EQ(ScriptBytes(QStringLiteral("Saved.xml")), saved);

    // Host and port given, over itself and under a new name.
    imported = Tool({QStringLiteral("import"), QStringLiteral("Saved"), QStringLiteral("--host"),
                     QStringLiteral("10.0.0.7"), QStringLiteral("--port=2323")},
                    exported.Out);
    // Mixes "--host value" with "--port=value"; both spellings must give the same file.
    ASSERT_EQ(imported.ExitStatus, 0) << imported.Describe();
    // A new name needs a host, so both are given, in the other order and the other spellings.
    imported = Tool({QStringLiteral("import"), QStringLiteral("Copy"), QStringLiteral("--port"),
                     QStringLiteral("2323"), QStringLiteral("--host=10.0.0.7")},
                    exported.Out);
    ASSERT_EQ(imported.ExitStatus, 0) << imported.Describe();
    // The copy's bytes equal Saved.xml's, so the script's name is not part of the stored content.
    EXPECT_EQ(ScriptBytes(QStringLiteral("Copy.xml")), saved);
    EXPECT_EQ(Tool({QStringLiteral("export"), QStringLiteral("Copy")}).Out, c.Exported);
    // Exactly two files, hidden ones included: no temporary file from the imports is left.
    EXPECT_EQ(ScriptEntries(), (QStringList{"Copy.xml", "Saved.xml"}));

    // Nothing is logged and no other folder is made.
    EXPECT_FALSE(QFileInfo::exists(Work.FilePath(QStringLiteral("Log"))));
    // The tool writes no log and makes no State folder when protection was never set up.
    EXPECT_FALSE(QFileInfo::exists(Work.FilePath(QStringLiteral("State"))));
}

// Each case pairs the lines with their exported bytes; literals such as "a\xC2\xA0" "b" are split
// so the "b" is not read as another hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptRoundTrip,
    ::testing::Values(
        TRoundTrip{"Cyrillic",
                   {QStringLiteral("Пароль:<?>секрет"), QStringLiteral("Маршрутизатор#<?>выход")},
                   "Пароль:<?>секрет\nМаршрутизатор#<?>выход\n"},
        TRoundTrip{"MarkupCharacters",
                   {QStringLiteral("a&b<?>echo \"<&>\" 'q'"), QStringLiteral("&amp;<?>&lt;")},
                   "a&b<?>echo \"<&>\" 'q'\n&amp;<?>&lt;\n"},
        TRoundTrip{"DividersAndBlanks",
                   {QStringLiteral("<?><?><?>"), QStringLiteral("  x <?> y\t"),
                    QStringLiteral("Router#<?>&&&")},
                   "<?><?><?>\n  x <?> y\t\nRouter#<?>&&&\n"},
        TRoundTrip{"EmptyLinesInside",
                   {QStringLiteral("a"), QString(), QString(), QStringLiteral("b")},
                   "a\n\n\nb\n"},
        // A zero-width no-break space is kept where it is no byte-order mark.
        TRoundTrip{"InvisibleCharacters",
                   {QStringLiteral("a\u00A0b"), QStringLiteral("\uFEFFc")},
                   "a\xC2\xA0"
                   "b\n\xEF\xBB\xBF"
                   "c\n"},
        TRoundTrip{"TrailingEmptyLine", {QStringLiteral("a"), QString()}, "a\n\n"},
        TRoundTrip{"OnlyAnEmptyLine", {QString()}, "\n"}, TRoundTrip{"NoLines", {}, ""},
        TRoundTrip{"NotInWindows1251",
                   {QStringLiteral("中文<?>€ ✓"), QStringLiteral("\\r\\n<?>x\\\\y")},
                   "中文<?>€ ✓\n\\r\\n<?>x\\\\y\n"}),
    [](const ::testing::TestParamInfo<TRoundTrip>& p) { return std::string(p.param.Name); });

// The lines come from standard input as the pane would take them: CR LF and
// a missing last line end are fine, a byte-order mark is dropped.
TEST_F(ScriptCommand, ImportReadsLinesAsThePaneDoes)
{
    // Input with a leading byte-order mark, CR LF line ends, an empty line and a last line without
    // line end; the expected list drops the mark and the CRs but keeps the empty line and "last".
    const TToolOutcome imported = Tool({QStringLiteral("import"), QStringLiteral("Win"),
                                        QStringLiteral("--host"), QStringLiteral("h")},
                                       "\xEF\xBB\xBFlogin:<?>admin\r\nRouter#<?>show\r\n\r\nlast");
    ASSERT_EQ(imported.ExitStatus, 0) << imported.Describe();
    // Read back through the library with the unused key, since no state file means protection is
    // off.
    const std::optional<TScriptContent> read =
        TScriptLibrary(Work.FilePath(QStringLiteral("Script")))
            .ReadScript(QStringLiteral("Win"), kNoKey);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Lines, (QStringList{"login:<?>admin", "Router#<?>show", "", "last"}));
    EXPECT_EQ(read->ServerName, QStringLiteral("h"));
    // ServerPort is text; a new script given only --host gets "23".
    EXPECT_EQ(read->ServerPort, QStringLiteral("23"));
}

// An imported script is what `volmark NAME` runs.
TEST_F(ScriptCommand, ImportedScriptRunsUnattended)
{
    // A real telnetd on loopback, so the imported script is proved by an actual session rather
    // than by its file alone.
    TTelnetdServer device;
    const TToolOutcome imported =
        Tool({QStringLiteral("import"), QStringLiteral("Device"), QStringLiteral("--host"),
              TTelnetdServer::Host(), QStringLiteral("--port"), QString::number(device.Port())},
             "login:<?>admin\nRouter#<?>show version\nRouter#<?>&&&\n");
    ASSERT_EQ(imported.ExitStatus, 0) << imported.Describe();

    // Run with the lower-case name while the file is "Device.xml"; the test expects volmark to
    // find it and end with status 0.
    const TBatchOutcome run = Run(QStringLiteral("device"));
    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 0) << run.Describe();
    // This banner line with its CR LF can reach the log only if the session logged in and sent the
    // script's commands.
    EXPECT_TRUE(run.Log.contains("Volmark Test Router Software, Version 1.0\r\n"))
        << run.Describe();
    EXPECT_TRUE(run.HasEntry(QStringLiteral("App"), QStringLiteral("DoCommand_WM_QUIT1")))
        << run.Describe();
}

// With protection on, import stores an envelope under the key the state
// file gives (no password asked); the unattended run reads it, and so do
// info and export.
TEST_F(ScriptCommand, ProtectedImportIsAnEnvelopeThatRunsAndExports)
{
    TTelnetdServer device;
    // From here on every script the tool writes must be encrypted with the key derived from this
    // digest.
    const QString securityId = ProtectWithPassword("s3cret-pass");
    const QByteArray lines = "login:<?>admin\nRouter#<?>show version\nRouter#<?>&&&\n";
    const TToolOutcome imported =
        Tool({QStringLiteral("import"), QStringLiteral("Secret"), QStringLiteral("--host"),
              TTelnetdServer::Host(), QStringLiteral("--port"), QString::number(device.Port())},
             lines);
    ASSERT_EQ(imported.ExitStatus, 0) << imported.Describe();

    // What import wrote, checked both as an envelope and against the plain content it must hold.
    const QByteArray stored = ScriptBytes(QStringLiteral("Secret.xml"));
    EXPECT_FALSE(stored.startsWith("<?xml"));
    // A whole number of 16-byte blocks, as a block cipher's output is; plain XML would start with
    // "<?xml" instead.
    EXPECT_EQ(stored.size() % 16, 0);
    // The envelope holds what the window's save would have encrypted.
    TScriptLibrary(Work.FilePath(QStringLiteral("Script")))
        .WriteScript(QStringLiteral("Plain"), TTelnetdServer::Host(), device.Port(),
                     TScriptLibrary::CommandPaneLines(QString::fromUtf8(lines)), false, kNoKey);
    // Decrypting with the key derived from the digest must give exactly the file a plain
    // WriteScript of the same lines produces, so import adds nothing of its own to the encrypted
    // text.
    EXPECT_EQ(DecryptText(stored, DeriveScriptKey(securityId)),
              ScriptBytes(QStringLiteral("Plain.xml")));

    // info decrypts the envelope to count the lines and says "protected: yes" when the state file
    // holds a digest.
    const TToolOutcome info = Tool({QStringLiteral("info"), QStringLiteral("secret")});
    ASSERT_EQ(info.ExitStatus, 0) << info.Describe();
    EXPECT_EQ(info.Out, QStringLiteral("file: Script/Secret.xml\nhost: %1\nport: %2\nlines: 3\n"
                                       "protected: yes\n")
                            .arg(TTelnetdServer::Host())
                            .arg(device.Port())
                            .toUtf8());
    // export decrypts and prints the lines exactly as they were imported.
    const TToolOutcome exported = Tool({QStringLiteral("export"), QStringLiteral("Secret")});
    ASSERT_EQ(exported.ExitStatus, 0) << exported.Describe();
    EXPECT_EQ(exported.Out, lines);
    // Imported again: another envelope of the same text (the same key, and
    // ECB: byte for byte the same).
    ASSERT_EQ(Tool({QStringLiteral("import"), QStringLiteral("secret")}, exported.Out).ExitStatus,
              0);
    // Same key and same text give the same bytes, so a re-import that changes nothing leaves the
    // envelope identical.
    EXPECT_EQ(ScriptBytes(QStringLiteral("Secret.xml")), stored);

    // The unattended run must decrypt the envelope with the key from the state file and reach the
    // device.
    const TBatchOutcome run = Run(QStringLiteral("secret"));
    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_EQ(run.ExitStatus, 0) << run.Describe();
    EXPECT_TRUE(run.Log.contains("Volmark Test Router Software, Version 1.0\r\n"))
        << run.Describe();
}

// An existing script keeps what the command line does not give: its host,
// its port and its character set.
TEST_F(ScriptCommand, ImportOverAScriptKeepsWhatIsNotGiven)
{
    // The character set is the one setting here that the import command line cannot give, so it
    // must survive every step.
    TScriptLibrary(Work.FilePath(QStringLiteral("Script")))
        .WriteScript(QStringLiteral("Old"), QStringLiteral("old-host"), 2323, {QStringLiteral("x")},
                     false, kNoKey, TCharset(TCharset::TId::Koi8R));

    // Each import in turn, and what info then shows.
    struct TStep {
        // Extra options after "import OLD", each step applied to what the one before left.
        QStringList Options;
        QByteArray Input;
        // The info output between the "file:" line and "protected: no", as it must read after this
        // step.
        QByteArray Info;
    } steps[] = {
        {{}, "new\n", "host: old-host\nport: 2323\ncharset: KOI8-R\nlines: 1\n"},
        {{"--port", "24"}, "new\n", "host: old-host\nport: 24\ncharset: KOI8-R\nlines: 1\n"},
        {{"--host", "h2"}, "a\nb\n", "host: h2\nport: 24\ncharset: KOI8-R\nlines: 2\n"},
    };
    // The steps build on each other: the port 24 set by the second step is still expected after
    // the third, which changes only the host and the lines.
    for (const TStep& step : steps) {
        // "OLD" and "old" both find Old.xml, and the file keeps its spelling, as the final listing
        // shows.
        const TToolOutcome imported =
            Tool(QStringList{QStringLiteral("import"), QStringLiteral("OLD")} + step.Options,
                 step.Input);
        ASSERT_EQ(imported.ExitStatus, 0) << imported.Describe();
        // The charset line shows up only in these expectations, where KOI8-R was set; info for
        // scripts given no character set lists none.
        EXPECT_EQ(Tool({QStringLiteral("info"), QStringLiteral("old")}).Out,
                  "file: Script/Old.xml\n" + step.Info + "protected: no\n");
    }
    // After three imports under other spellings there is still only the one file.
    EXPECT_EQ(ScriptEntries(), QStringList{"Old.xml"});
}

// The protocol and the SSH user: a new SSH script takes port 22 unless given,
// an import keeps what it does not change, --user goes with SSH only, and info
// shows both; a Telnet script shows neither.
TEST_F(ScriptCommand, ImportProtocolAndUser)
{
    struct TStep {
        QStringList Options;
        int ExitStatus;
        // Also tells the loop whether to check info at all.
        QByteArray Info; // after the step; empty: the script does not exist
    } steps[] = {
        {{"--host", "h", "--user", "backup"}, 2, {}},
        {{"--host", "h", "--protocol", "telnet", "--user", "backup"}, 2, {}},
        {{"--host", "h", "--protocol", "rlogin"}, 2, {}},
        {{"--host", "h", "--protocol", "Ssh", "--user", "backup"},
         0,
         "host: h\nport: 22\nprotocol: SSH\nuser: backup\nlines: 1\n"},
        {{"--port", "2222"}, 0, "host: h\nport: 2222\nprotocol: SSH\nuser: backup\nlines: 1\n"},
        {{"--user", "ops"}, 0, "host: h\nport: 2222\nprotocol: SSH\nuser: ops\nlines: 1\n"},
        {{"--protocol", "telnet"}, 0, "host: h\nport: 2222\nlines: 1\n"},
    };
    // The first three steps must be refused with 2 and create nothing: --user without SSH, --user
    // with Telnet, and an unknown protocol; the fourth shows "Ssh" is accepted in any case and
    // takes port 22.
    for (const TStep& step : steps) {
        // Names the step in any failure, since all steps share one assertion site.
        SCOPED_TRACE(step.Options.join(u' ').toStdString());
        const TToolOutcome imported = Tool(
            QStringList{QStringLiteral("import"), QStringLiteral("dev")} + step.Options, "x\n");
        EXPECT_EQ(imported.ExitStatus, step.ExitStatus) << imported.Describe();
        // A refused step must leave the folder empty, as no script "dev" existed before it.
        if (step.Info.isEmpty()) {
            EXPECT_EQ(ScriptEntries(), QStringList());
            continue;
        }
        EXPECT_EQ(Tool({QStringLiteral("info"), QStringLiteral("dev")}).Out,
                  "file: Script/dev.xml\n" + step.Info + "protected: no\n");
    }
    // Back to Telnet, the file is what a Telnet script always was.
    EXPECT_FALSE(ScriptBytes(QStringLiteral("dev.xml")).contains("Protocol"));
    // With Telnet back, neither protocol nor user is stored, so the file reads as an ordinary
    // Telnet script.
    EXPECT_FALSE(ScriptBytes(QStringLiteral("dev.xml")).contains("User"));
}

// The run settings by import options: each given one replaces what the
// script had, the others are kept; info lists those that are set, and an
// import without options leaves a script without settings as it was.
TEST_F(ScriptCommand, ImportSetsRunSettingsAndInfoListsThem)
{
    // The info lines every step shares; each step's settings follow "lines: 1".
    const QByteArray base = "file: Script/job.xml\nhost: h\nport: 23\nlines: 1\n";
    struct TStep {
        const char* Name;
        QStringList Options;
        // Empty for "none", which also tells the loop to compare the file with the reference
        // bytes.
        QByteArray Settings; // what info lists after "lines:"
    } steps[] = {
        {"none", {"--host", "h"}, ""},
        {"all",
         {"--fail-on", "% Invalid", "--fail-on=Error: x", "--timeout", "30", "--require-end",
          "--secret", "DEVICE_PASSWORD", "--secret=USER"},
         "fail-on: % Invalid\nfail-on: Error: x\ntimeout: 30\nrequire-end: yes\n"
         "secret: DEVICE_PASSWORD\nsecret: USER\n"},
        {"kept",
         {},
         "fail-on: % Invalid\nfail-on: Error: x\ntimeout: 30\nrequire-end: yes\n"
         "secret: DEVICE_PASSWORD\nsecret: USER\n"},
        {"replaced",
         {"--timeout=86400", "--fail-on", "Denied"},
         "fail-on: Denied\ntimeout: 86400\nrequire-end: yes\nsecret: DEVICE_PASSWORD\n"
         "secret: USER\n"},
    };
    // The reference file of a script without settings; the import's status is not checked here,
    // but every later assertion relies on this file existing.
    const QByteArray plain = [&] {
        Tool({QStringLiteral("import"), QStringLiteral("job"), QStringLiteral("--host"),
              QStringLiteral("h")},
             "#<?>${DEVICE_PASSWORD}\n");
        return ScriptBytes(QStringLiteral("job.xml"));
    }();
    // No TimeOut text in the file: a script without settings carries no trace of them.
    EXPECT_FALSE(plain.contains("TimeOut"));
    // Steps in order: "all" sets every option, "kept" imports without options and must keep them
    // all, and "replaced" shows that a given --fail-on replaces the whole list (two texts become
    // "Denied") while require-end and the secrets stay.
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        const TToolOutcome imported =
            Tool(QStringList{QStringLiteral("import"), QStringLiteral("job")} + step.Options,
                 "#<?>${DEVICE_PASSWORD}\n");
        ASSERT_EQ(imported.ExitStatus, 0) << imported.Describe();
        EXPECT_EQ(Tool({QStringLiteral("info"), QStringLiteral("job")}).Out,
                  base + step.Settings + "protected: no\n");
        // The settings never leak into export, which prints only the lines.
        EXPECT_EQ(Tool({QStringLiteral("export"), QStringLiteral("job")}).Out,
                  "#<?>${DEVICE_PASSWORD}\n");
        // True only for "none", the first step: re-importing with the same host must give the same
        // bytes as the reference.
        if (step.Settings.isEmpty()) {
            EXPECT_EQ(ScriptBytes(QStringLiteral("job.xml")), plain);
        }
    }

    // Options that no run could use are refused, and nothing changes.
    const QByteArray before = ScriptBytes(QStringLiteral("job.xml"));
    // Options that parse but hold values no run could use, each with the part of the message that
    // must appear.
    const struct {
        QStringList Options;
        const char* Message;
    } refused[] = {
        {{"--timeout", "0"}, "--timeout needs a number of seconds from 1 to 86400, not \"0\""},
        {{"--timeout=86401"}, "not \"86401\""},
        {{"--timeout", "2m"}, "not \"2m\""},
        {{"--secret", "DEVICE-PASSWORD"}, "--secret needs a name of letters, digits and \"_\""},
        {{"--fail-on="}, "--fail-on needs a text"},
        {{"--timeout"}, "--timeout needs a value"},
    };
    // Every refused import must exit with 2, name its cause on standard error and leave job.xml as
    // it was.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.Options.join(u' ').toStdString());
        const TToolOutcome outcome =
            Tool(QStringList{QStringLiteral("import"), QStringLiteral("job")} + r.Options, "x\n");
        EXPECT_EQ(outcome.ExitStatus, 2) << outcome.Describe();
        EXPECT_TRUE(outcome.Err.contains(QString::fromUtf8(r.Message))) << outcome.Describe();
        EXPECT_EQ(ScriptBytes(QStringLiteral("job.xml")), before);
    }
    // The settings options belong to import only; info given one is a command-line error.
    const TToolOutcome info =
        Tool({QStringLiteral("info"), QStringLiteral("job"), QStringLiteral("--require-end")});
    EXPECT_EQ(info.ExitStatus, 2) << info.Describe();
    EXPECT_TRUE(info.Err.contains(QStringLiteral("info takes no --require-end")))
        << info.Describe();
}

// Names: letter case ignored (the existing spelling wins), sorted listing,
// nothing outside the folder.
TEST_F(ScriptCommand, NameRules)
{
    TScriptLibrary library(Work.FilePath(QStringLiteral("Script")));
    // Scripts without lines, so info shows "lines: 0"; the Cyrillic name checks that names are not
    // limited to ASCII.
    for (const char* name : {"beta", "Alpha", "gamma", "Маршрут"})
        library.WriteScript(QString::fromUtf8(name), QStringLiteral("h"), 23, {}, false, kNoKey);
    // Written directly with a capital extension, which the library would not produce; list still
    // takes it as the script "Upper".
    WriteFileBytes(Work.FilePath(QStringLiteral("Script/Upper.XML")),
                   ScriptDocument(QStringLiteral("u"), 23, {QStringLiteral("up")}));
    // Not a script: list must skip files that do not end in ".xml".
    WriteFileBytes(Work.FilePath(QStringLiteral("Script/notes.txt")), "not a script");

    const TToolOutcome list = Tool({QStringLiteral("list")});
    ASSERT_EQ(list.ExitStatus, 0) << list.Describe();
    // Sorted ignoring letter case, "Alpha" before "beta" before "Upper", unlike the QDir order of
    // ScriptEntries.
    EXPECT_EQ(list.Out, "Alpha\nbeta\ngamma\nUpper\nМаршрут\n");

    EXPECT_EQ(Tool({QStringLiteral("export"), QStringLiteral("UPPER")}).Out, "up\n");
    // The lower-case Cyrillic name finds "Маршрут.xml", so case is ignored beyond ASCII too.
    EXPECT_EQ(Tool({QStringLiteral("info"), QStringLiteral("маршрут")}).Out,
              "file: Script/Маршрут.xml\nhost: h\nport: 23\nlines: 0\nprotected: no\n");
    // The existing spelling wins: the import changes Alpha.xml rather than creating ALPHA.xml.
    ASSERT_EQ(Tool({QStringLiteral("import"), QStringLiteral("ALPHA")}, "a\n").ExitStatus, 0);
    // Writes into Upper.XML and keeps its capital extension, as the listing below shows.
    ASSERT_EQ(Tool({QStringLiteral("import"), QStringLiteral("upper")}, "b\n").ExitStatus, 0);
    // QDir's order here puts capitals first and Cyrillic last; notes.txt is still there,
    // untouched.
    EXPECT_EQ(ScriptEntries(), (QStringList{"Alpha.xml", "Upper.XML", "beta.xml", "gamma.xml",
                                            "notes.txt", "Маршрут.xml"}));
    EXPECT_EQ(Tool({QStringLiteral("export"), QStringLiteral("alpha")}).Out, "a\n");

    // "../Script/x" would resolve back into the folder, yet it is refused like the others: any
    // name that climbs out is rejected.
    for (const char* name : {"../x", "a/../../x", "../Script/x"}) {
        const TToolOutcome refused =
            Tool({QStringLiteral("import"), QString::fromUtf8(name), QStringLiteral("--host"), "h"},
                 "x\n");
        EXPECT_EQ(refused.ExitStatus, 2) << name << refused.Describe();
        EXPECT_TRUE(refused.Err.contains(QStringLiteral("may not lead out of the folder")))
            << refused.Describe();
        // info refuses the same names with 2, before looking for any file.
        EXPECT_EQ(Tool({QStringLiteral("info"), QString::fromUtf8(name)}).ExitStatus, 2) << name;
    }
    // Nothing was created beside "Script", neither by the refusals nor by the imports.
    EXPECT_EQ(QDir(Work.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Script"});
}

// Every failure: its exit status, one line on standard error naming the
// cause, nothing on standard output, and no file changed or left behind.
struct TFailure {
    // Doubles as the gtest test name.
    const char* Name;
    QStringList Arguments;
    QByteArray Input;
    // 2 for mistakes on the command line, 255 for failures reading or writing scripts, state or
    // input.
    int ExitStatus;
    // Part of the one line on standard error; the test checks only that it is contained.
    const char* ErrorPart;
};

// Lets gtest print a failure case by its name.
void PrintTo(const TFailure& f, std::ostream* os)
{
    *os << f.Name;
}

// Runs the failure check once per TFailure in the Errors instantiation.
class ScriptCommandFailure : public ScriptCommand,
                             public ::testing::WithParamInterface<TFailure> {};

TEST_P(ScriptCommandFailure, ExitStatusAndOneLine)
{
    const TFailure& c = GetParam();
    // A valid script whose bytes must survive every failing command.
    TScriptLibrary(Work.FilePath(QStringLiteral("Script")))
        .WriteScript(QStringLiteral("Kept"), QStringLiteral("h"), 23, {QStringLiteral("old")},
                     false, kNoKey);
    // A well-formed script whose stored port, "23a", cannot be read as a number.
    WriteFileBytes(Work.FilePath(QStringLiteral("Script/Port.xml")),
                   ScriptDocument(QStringLiteral("h"), 23, {}).replace("\"23\"", "\"23a\""));
    // Not well-formed XML: the elements are never closed.
    WriteFileBytes(Work.FilePath(QStringLiteral("Script/Broken.xml")),
                   "<?xml version=\"1.0\"?>\n<TISParams Section=\"Main\">\n<oops>\n");
    // An envelope under a key derived from a password no state file knows, while protection is
    // off.
    EncryptTextToFile(ScriptDocument(QStringLiteral("h"), 23, {QStringLiteral("x")}),
                      Work.FilePath(QStringLiteral("Script/Locked.xml")),
                      DeriveScriptKey(MakeSecurityID("gone")));
    // Taken after every fixture file exists, so a file left by the failing command would show as a
    // difference.
    const QStringList before = ScriptEntries();
    const QByteArray kept = ScriptBytes(QStringLiteral("Kept.xml"));

    const TToolOutcome outcome = Tool(c.Arguments, c.Input);

    EXPECT_EQ(outcome.ExitStatus, c.ExitStatus) << outcome.Describe();
    EXPECT_TRUE(outcome.Err.startsWith(QStringLiteral("volmark-script: "))) << outcome.Describe();
    EXPECT_TRUE(outcome.Err.contains(QString::fromUtf8(c.ErrorPart))) << outcome.Describe();
    // Exactly one line feed, and it is the last character: one line, with nothing after it.
    EXPECT_EQ(outcome.Err.count(u'\n'), 1) << outcome.Describe();
    EXPECT_TRUE(outcome.Err.endsWith(u'\n')) << outcome.Describe();
    // Failures print nothing on standard output, so a shell pipe receives no partial script.
    EXPECT_EQ(outcome.Out, QByteArray());
    EXPECT_EQ(ScriptEntries(), before);
    EXPECT_EQ(ScriptBytes(QStringLiteral("Kept.xml")), kept);
}

// Turns a brace list of UTF-8 literals into a QStringList, so the table rows can be written as
// short lists.
QStringList Args(std::initializer_list<const char*> list)
{
    QStringList args;
    for (const char* a : list)
        args.append(QString::fromUtf8(a));
    return args;
}

// StoredPortKept fails even with --host given, because the kept port must still be read;
// SubfolderMissing shows that a name with a slash is allowed but no subfolder is made for it.
INSTANTIATE_TEST_SUITE_P(
    Errors, ScriptCommandFailure,
    ::testing::Values(
        TFailure{"NoCommand", {}, "", 2, "no command given (see volmark-script --help)"},
        TFailure{"UnknownCommand", Args({"remove", "Kept"}), "", 2, "unknown command \"remove\""},
        TFailure{"UnknownOption", Args({"list", "--all"}), "", 2, "unknown option \"--all\""},
        TFailure{"ListTakesNoName", Args({"list", "Kept"}), "", 2, "list takes no argument"},
        TFailure{"InfoNeedsAName", Args({"info"}), "", 2, "info needs a script name"},
        TFailure{"ExportTakesOneName", Args({"export", "Kept", "x"}), "", 2, "one script name"},
        TFailure{"HostOnlyForImport", Args({"export", "Kept", "--host", "h"}), "", 2,
                 "export takes no --host"},
        TFailure{"NewScriptNeedsHost", Args({"import", "New"}), "x\n", 2, "needs --host"},
        TFailure{"HostWithoutValue", Args({"import", "Kept", "--host"}), "x\n", 2,
                 "--host needs a value"},
        TFailure{"EmptyHost", Args({"import", "Kept", "--host="}), "x\n", 2,
                 "--host needs a host name"},
        TFailure{"HostTwice", Args({"import", "Kept", "--host", "a", "--host", "b"}), "x\n", 2,
                 "--host is given twice"},
        TFailure{"PortZero", Args({"import", "Kept", "--port", "0"}), "x\n", 2,
                 "--port needs a number from 1 to 65535, not \"0\""},
        TFailure{"PortTooLarge", Args({"import", "Kept", "--port", "65536"}), "x\n", 2, "65536"},
        TFailure{"PortNotANumber", Args({"import", "Kept", "--port=23a"}), "x\n", 2, "\"23a\""},
        TFailure{"EmptyName", Args({"info", ""}), "", 2, "the script name is empty"},
        TFailure{"MissingScript", Args({"info", "Nothing"}), "", 255,
                 "no script \"Nothing\" in the folder \"Script\""},
        TFailure{"NameWithExtension", Args({"export", "Kept.xml"}), "", 255,
                 "give the name without \".xml\""},
        TFailure{"NotWellFormed", Args({"export", "broken"}), "", 255, "Script/Broken.xml: "},
        TFailure{"StoredPortNotANumber", Args({"info", "port"}), "", 255,
                 "Script/Port.xml: '23a' is not a valid integer value"},
        TFailure{"StoredPortKept", Args({"import", "port", "--host", "h"}), "x\n", 255,
                 "Script/Port.xml: '23a' is not a valid integer value"},
        TFailure{"EncryptedWithoutProtection", Args({"info", "Locked"}), "", 255,
                 "the file is encrypted and password protection is off"},
        TFailure{"KeptWhenUnreadable", Args({"import", "Broken", "--host", "h"}), "x\n", 255,
                 "Script/Broken.xml: "},
        TFailure{"InputNotUtf8", Args({"import", "Kept"}), "ok\n\xcf\xf0\xe8\xe2\xe5\xf2\n", 255,
                 "line 2 of standard input is not text in the locale's encoding"},
        TFailure{"InputCutOff", Args({"import", "Kept"}), "ok\n\xd0", 255,
                 "line 2 of standard input is not text in the locale's encoding"},
        TFailure{"ControlCharacter", Args({"import", "Kept"}), "ok\nbell\x07\n", 255,
                 "Script line 2 cannot be stored: it holds the character U+0007"},
        TFailure{"SubfolderMissing", Args({"import", "NoDir/x", "--host", "h"}), "x\n", 255,
                 "Cannot create file \"Script/NoDir/x.xml\""}),
    [](const ::testing::TestParamInfo<TFailure>& p) { return std::string(p.param.Name); });

// Outside a working folder: no "Script" to list or read.
TEST_F(ScriptCommand, NoScriptFolder)
{
    // Removes the folder the fixture prepared, to stand for a shell in some other folder.
    QDir(Work.FilePath(QStringLiteral("Script"))).removeRecursively();
    const TToolOutcome list = Tool({QStringLiteral("list")});
    // Missing folder is a failure, not a usage error: status 255 with a hint to change folder.
    EXPECT_EQ(list.ExitStatus, 255);
    EXPECT_EQ(list.Err, QStringLiteral("volmark-script: there is no folder \"Script\" here: run "
                                       "volmark-script in Volmark's working folder\n"));
    // export fails the same way, with the same status.
    EXPECT_EQ(Tool({QStringLiteral("export"), QStringLiteral("x")}).ExitStatus, 255);
    // An import makes the folder, as the program's start does.
    ASSERT_EQ(
        Tool({QStringLiteral("import"), QStringLiteral("x"), QStringLiteral("--host"), "h"}, "a\n")
            .ExitStatus,
        0);
    // The import made the folder and the script, so list now finds "x".
    EXPECT_EQ(Tool({QStringLiteral("list")}).Out, "x\n");
}

// A damaged state file stops every command that needs the script key: it
// cannot tell whether protection is on.
TEST_F(ScriptCommand, UnreadableStateFileFails)
{
    QDir().mkpath(Work.FilePath(QStringLiteral("State")));
    // Not a valid encrypted state file, so whether protection is on cannot be decided.
    WriteFileBytes(Work.FilePath(QStringLiteral("State/AppState.xml")), "garbage!");
    const TToolOutcome outcome =
        Tool({QStringLiteral("import"), QStringLiteral("x"), QStringLiteral("--host"), "h"}, "a\n");
    // Import needs the script key, so it must stop here; no script may be written under a guessed
    // key.
    EXPECT_EQ(outcome.ExitStatus, 255);
    EXPECT_TRUE(outcome.Err.contains(QStringLiteral("Invalid file format"))) << outcome.Describe();
    // No script was written.
    EXPECT_EQ(ScriptEntries(), QStringList());
}

TEST_F(ScriptCommand, HelpAndVersion)
{
    const TToolOutcome help = Tool({QStringLiteral("--help")});
    EXPECT_EQ(help.ExitStatus, 0);
    EXPECT_TRUE(help.Out.startsWith("Usage: volmark-script COMMAND")) << help.Describe();
    // -h after other arguments still prints the same help and ends the command.
    EXPECT_EQ(Tool({QStringLiteral("import"), QStringLiteral("x"), QStringLiteral("-h")}).Out,
              help.Out);

    // Version data read from the built binary itself, so the --version output is checked against
    // what the file declares.
    TgsFileVersionInfo info;
    info.SetFileName(QStringLiteral(VOLMARK_SCRIPT_BINARY));
    EXPECT_EQ(info.InternalName(), QStringLiteral("volmark-script"));
    const TToolOutcome version = Tool({QStringLiteral("--version")});
    EXPECT_EQ(version.ExitStatus, 0);
    EXPECT_EQ(QString::fromUtf8(version.Out),
              QStringLiteral("volmark-script (%1) %2\n%3\n")
                  .arg(info.ProductName(), info.FileVersion(), info.LegalCopyright()));
    EXPECT_TRUE(info.FileVersion().startsWith(QStringLiteral("1.")));
    // The short forms, as volmark has them.
    EXPECT_EQ(Tool({QStringLiteral("-V")}).Out, version.Out);
    EXPECT_EQ(Tool({QStringLiteral("-h")}).Out, help.Out);
}

// Every command that changes the folder, and its refusals: the exit status,
// standard error whole, and the files of "Script" afterwards. The folder
// holds Kept.xml and a file that an earlier import left as "old.xml.xml".
struct TCommandCase {
    const char* Name;
    // The whole command line passed to the tool.
    QStringList Arguments;
    QByteArray Input;
    int ExitStatus;
    // The whole of standard error, compared exactly; an empty string means nothing may be printed.
    const char* Err;
    // The files of "Script" afterwards, in QDir name order with hidden files included.
    QStringList Entries;
};

// Lets gtest print a command case by its name.
void PrintTo(const TCommandCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Runs the check once per TCommandCase in the Commands instantiation.
class ScriptCommandTable : public ScriptCommand,
                           public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(ScriptCommandTable, ExitStatusMessageAndFiles)
{
    const TCommandCase& c = GetParam();
    // Host "h", port 23 and the one line "old": an import of "old\n" with --host h gives the same
    // bytes, as ImportCreates relies on.
    TScriptLibrary(Work.FilePath(QStringLiteral("Script")))
        .WriteScript(QStringLiteral("Kept"), QStringLiteral("h"), 23, {QStringLiteral("old")},
                     false, kNoKey);
    // A script whose name is "old.xml", as an import given the extension once left it.
    WriteFileBytes(Work.FilePath(QStringLiteral("Script/old.xml.xml")),
                   ScriptDocument(QStringLiteral("h"), 23, {QStringLiteral("x")}));
    const QByteArray kept = ScriptBytes(QStringLiteral("Kept.xml"));

    // Runs with the fixture's files in place; the case alone decides the arguments and input.
    const TToolOutcome outcome = Tool(c.Arguments, c.Input);

    EXPECT_EQ(outcome.ExitStatus, c.ExitStatus) << outcome.Describe();
    EXPECT_EQ(outcome.Err, QString::fromUtf8(c.Err)) << outcome.Describe();
    EXPECT_EQ(outcome.Out, QByteArray());
    // Renames show up here as the new name in place of Kept.xml.
    EXPECT_EQ(ScriptEntries(), c.Entries);
    // Whatever holds Kept's content holds it unchanged, unless an import
    // gave it new lines.
    for (const QString& entry : ScriptEntries()) {
        // Every file but old.xml.xml must hold Kept's bytes, unless the input starts with "new":
        // for example Other.xml after a rename, or Kept2.xml created from "old\n" with host h and
        // the default port 23.
        if (entry.compare(QStringLiteral("old.xml.xml"), Qt::CaseInsensitive) != 0 &&
            !c.Input.startsWith("new")) {
            EXPECT_EQ(ScriptBytes(entry), kept) << entry.toStdString();
        }
    }
    // Nothing but the scripts is made.
    EXPECT_EQ(QDir(Work.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Script"});
}

// ImportTooLarge sends 9 MiB, over the 8388608-byte limit, that is 8 × 1024 × 1024;
// ProtectWithoutTerminal pipes its input, so no password prompt is possible without
// --password-stdin.
INSTANTIATE_TEST_SUITE_P(
    Commands, ScriptCommandTable,
    ::testing::Values(
        // import: what it did, on standard error
        TCommandCase{"ImportCreates",
                     Args({"import", "Kept2", "--host", "h"}),
                     "old\n",
                     0,
                     "volmark-script: Script/Kept2.xml created\n",
                     {"Kept.xml", "Kept2.xml", "old.xml.xml"}},
        TCommandCase{"ImportChanges",
                     Args({"import", "kept"}),
                     "new\n",
                     0,
                     "volmark-script: Script/Kept.xml changed\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ImportUnchanged",
                     Args({"import", "Kept"}),
                     "old\n",
                     0,
                     "volmark-script: Script/Kept.xml unchanged\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ImportQuiet",
                     Args({"import", "Kept", "--quiet"}),
                     "new\n",
                     0,
                     "",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ImportNameWithExtension",
                     Args({"import", "Backup.XML", "--host", "h"}),
                     "x\n",
                     2,
                     "volmark-script: the script name \"Backup.XML\" ends in \".xml\": give it "
                     "without, as in \"Backup\"\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ImportEmptyInput",
                     Args({"import", "Kept"}),
                     "",
                     2,
                     "volmark-script: standard input is empty: there are no lines to store as the "
                     "script \"Kept\"\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ImportByteOrderMarkOnly",
                     Args({"import", "Kept"}),
                     "\xEF\xBB\xBF",
                     2,
                     "volmark-script: standard input is empty: there are no lines to store as the "
                     "script \"Kept\"\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ImportTooLarge",
                     Args({"import", "Kept"}),
                     QByteArray(9 * 1024 * 1024, 'a'),
                     255,
                     "volmark-script: standard input is too large: a script stores at most "
                     "8388608 bytes\n",
                     {"Kept.xml", "old.xml.xml"}},
        // delete
        TCommandCase{"Delete",
                     Args({"delete", "KEPT"}),
                     "",
                     0,
                     "volmark-script: Script/Kept.xml deleted\n",
                     {"old.xml.xml"}},
        TCommandCase{"DeleteWhatAnImportMisnamed",
                     Args({"delete", "old.xml", "--quiet"}),
                     "",
                     0,
                     "",
                     {"Kept.xml"}},
        TCommandCase{"DeleteMissing",
                     Args({"delete", "Gone"}),
                     "",
                     255,
                     "volmark-script: no script \"Gone\" in the folder \"Script\"\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"DeleteNeedsAName",
                     Args({"delete"}),
                     "",
                     2,
                     "volmark-script: delete needs a script name (see volmark-script --help)\n",
                     {"Kept.xml", "old.xml.xml"}},
        // rename
        TCommandCase{"Rename",
                     Args({"rename", "kept", "Other"}),
                     "",
                     0,
                     "volmark-script: Script/Kept.xml renamed to Script/Other.xml\n",
                     {"Other.xml", "old.xml.xml"}},
        TCommandCase{"RenameLetterCase",
                     Args({"rename", "Kept", "KEPT"}),
                     "",
                     0,
                     "volmark-script: Script/Kept.xml renamed to Script/KEPT.xml\n",
                     {"KEPT.xml", "old.xml.xml"}},
        TCommandCase{"RenameToItself",
                     Args({"rename", "Kept", "Kept"}),
                     "",
                     0,
                     "volmark-script: Script/Kept.xml unchanged\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"RenameOverAnother",
                     Args({"rename", "old.xml", "kept"}),
                     "",
                     255,
                     "volmark-script: there is a script \"kept\" already (Script/Kept.xml): delete "
                     "it first, or choose another name\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"RenameMissing",
                     Args({"rename", "Gone", "New"}),
                     "",
                     255,
                     "volmark-script: no script \"Gone\" in the folder \"Script\"\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"RenameToExtension",
                     Args({"rename", "Kept", "new.xml"}),
                     "",
                     2,
                     "volmark-script: the script name \"new.xml\" ends in \".xml\": give it "
                     "without, as in \"new\"\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"RenameOutOfTheFolder",
                     Args({"rename", "Kept", "../x"}),
                     "",
                     2,
                     "volmark-script: a script name may not lead out of the folder \"Script\": "
                     "\"../x\" (see volmark-script --help)\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"RenameNeedsTwoNames",
                     Args({"rename", "Kept"}),
                     "",
                     2,
                     "volmark-script: rename needs the old and the new name (see volmark-script "
                     "--help)\n",
                     {"Kept.xml", "old.xml.xml"}},
        // protect, where it changes nothing
        TCommandCase{"ProtectOffWhenOff",
                     Args({"protect", "off"}),
                     "",
                     0,
                     "volmark-script: password protection is off already\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ProtectChangeWhenOff",
                     Args({"protect", "change", "--password-stdin"}),
                     "secret\n",
                     2,
                     "volmark-script: password protection is off: use protect on\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ProtectWithoutTerminal",
                     Args({"protect", "on"}),
                     "secret\nsecret\n",
                     2,
                     "volmark-script: standard input is no terminal to type the password on: give "
                     "it on standard input with --password-stdin\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ProtectPasswordTooShort",
                     Args({"protect", "on", "--password-stdin"}),
                     "ab\n",
                     2,
                     "volmark-script: The password is shorter than 3 characters!\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ProtectEmptyPassword",
                     Args({"protect", "on", "--password-stdin"}),
                     "\n",
                     2,
                     "volmark-script: The password is shorter than 3 characters!\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ProtectNoPassword",
                     Args({"protect", "on", "--password-stdin"}),
                     "",
                     2,
                     "volmark-script: no password given\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ProtectUnknownMode",
                     Args({"protect", "yes"}),
                     "",
                     2,
                     "volmark-script: protect takes on, change or off, not \"yes\" (see "
                     "volmark-script --help)\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"ProtectOffTakesNoPassword",
                     Args({"protect", "off", "--password-stdin"}),
                     "x\n",
                     2,
                     "volmark-script: protect off takes no password (see volmark-script --help)\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"QuietOnlyForChanges",
                     Args({"export", "Kept", "--quiet"}),
                     "",
                     2,
                     "volmark-script: export takes no --quiet (see volmark-script --help)\n",
                     {"Kept.xml", "old.xml.xml"}},
        TCommandCase{"PasswordStdinOnlyForProtect",
                     Args({"import", "Kept", "--password-stdin"}),
                     "x\n",
                     2,
                     "volmark-script: import takes no --password-stdin (see volmark-script "
                     "--help)\n",
                     {"Kept.xml", "old.xml.xml"}}),
    [](const ::testing::TestParamInfo<TCommandCase>& p) { return std::string(p.param.Name); });

// protect from the shell leaves the files the settings dialog leaves: every
// listed script and the state file, the state's other settings as the window
// holds them (the selected script in its listed spelling).
TEST_F(ScriptCommand, ProtectOnChangeOffAsTheDialogDoes)
{
    // The real device, so the run after protect on proves volmark reads the encrypted script.
    TTelnetdServer device;
    // The state's own echo divider.
    const QStringList lines{"login:<!>admin", "Router#<!>show version", "Router#<!>&&&"};
    TScriptLibrary library(Work.FilePath(QStringLiteral("Script")));
    // Lines with "<!>", the divider the state file below names, as the window would save them.
    library.WriteScript(QStringLiteral("Device"), TTelnetdServer::Host(), device.Port(), lines,
                        false, kNoKey);
    library.WriteScript(QStringLiteral("Other"), QStringLiteral("h"), 23, {QStringLiteral("x")},
                        false, kNoKey);
    // Plain bytes taken before protection, so later envelopes and the final protect off can be
    // compared with them.
    const QByteArray devicePlain = ScriptBytes(QStringLiteral("Device.xml"));
    const QByteArray otherPlain = ScriptBytes(QStringLiteral("Other.xml"));
    // An envelope under a key nobody knows any more stays as it is.
    EncryptTextToFile(ScriptDocument(QStringLiteral("h"), 23, {QStringLiteral("x")}),
                      Work.FilePath(QStringLiteral("Script/Locked.xml")),
                      DeriveScriptKey(MakeSecurityID("gone")));
    // The envelope's bytes, which every later step until the delete must leave alone.
    const QByteArray locked = ScriptBytes(QStringLiteral("Locked.xml"));
    const QString statePath = Work.FilePath(QStringLiteral("State/AppState.xml"));
    QDir().mkpath(Work.FilePath(QStringLiteral("State")));
    // The state file is always encrypted with this key, whether protection is on or off.
    const TCipherKey stateKey = TKeyRing().StateKey();
    // The selected script is stored as "device" in lower case; after protect on it must read
    // "Device", the spelling of the file.
    TAppStateFile(statePath).Save(
        {QStringLiteral("device"), QStringLiteral("<!>"), 1049, QString()}, stateKey);
    // Hidden files included, so any temporary or journal file left in State would show.
    const auto stateEntries = [this] {
        return QDir(Work.FilePath(QStringLiteral("State")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    // With --password-stdin only the first line is read and no repeat is asked, so "not read" must
    // change nothing.
    const TToolOutcome on =
        Tool({QStringLiteral("protect"), QStringLiteral("on"), QStringLiteral("--password-stdin")},
             "s3cret-pass\nnot read\n");
    ASSERT_EQ(on.ExitStatus, 0) << on.Describe();
    // The envelope under an unknown key is reported and kept; protection still turns on.
    EXPECT_EQ(on.Err, QStringLiteral("volmark-script: left as they were, encrypted under a key "
                                     "that is not known: Script/Locked.xml\nvolmark-script: "
                                     "password protection is on\n"));
    const QString first = MakeSecurityID("s3cret-pass");
    // The whole state file must equal what TAppStateFile::Content builds for these values, so the
    // tool writes the same bytes the window would.
    EXPECT_EQ(ReadFileBytes(statePath),
              TAppStateFile::Content({QStringLiteral("Device"), QStringLiteral("<!>"), 1049, first},
                                     stateKey));
    // The same plain bytes under the derived key: protect on encrypts each script's file content
    // as it is.
    EXPECT_EQ(ScriptBytes(QStringLiteral("Device.xml")),
              EncryptText(devicePlain, DeriveScriptKey(first)));
    EXPECT_EQ(ScriptBytes(QStringLiteral("Other.xml")),
              EncryptText(otherPlain, DeriveScriptKey(first)));
    EXPECT_EQ(ScriptBytes(QStringLiteral("Locked.xml")), locked);
    EXPECT_EQ(stateEntries(), QStringList{"AppState.xml"});
    // The unattended run finds the encrypted script under the state's key and still ends with
    // status 0.
    const TBatchOutcome run = Run(QStringLiteral("device"));
    EXPECT_EQ(run.ExitStatus, 0) << run.Describe();

    // Protection on twice is refused; the unknown envelope must go before a
    // change, which rewrites every script under the new key.
    EXPECT_EQ(
        Tool({QStringLiteral("protect"), QStringLiteral("on"), QStringLiteral("--password-stdin")},
             "other-pass\n")
            .ExitStatus,
        2);
    // The refusal left the state file as an encrypted file, a whole number of 16-byte blocks.
    EXPECT_EQ(ReadFileBytes(statePath).size() % 16, 0);
    // Change rewrites every script under the new key, so the envelope it cannot read has to go
    // first.
    ASSERT_EQ(Tool({QStringLiteral("delete"), QStringLiteral("locked")}).ExitStatus, 0);
    // The CR of the CR LF line end is not part of the password: the digest checked below is that
    // of "n3w-pass".
    const TToolOutcome change = Tool(
        {QStringLiteral("protect"), QStringLiteral("change"), QStringLiteral("--password-stdin")},
        "n3w-pass\r\n");
    ASSERT_EQ(change.ExitStatus, 0) << change.Describe();
    EXPECT_EQ(change.Err, QStringLiteral("volmark-script: the password is changed\n"));
    const QString second = MakeSecurityID("n3w-pass");
    EXPECT_EQ(ReadFileBytes(statePath),
              TAppStateFile::Content(
                  {QStringLiteral("Device"), QStringLiteral("<!>"), 1049, second}, stateKey));
    EXPECT_EQ(ScriptBytes(QStringLiteral("Device.xml")),
              EncryptText(devicePlain, DeriveScriptKey(second)));

    // off takes no password: the digest in the state file supplies the key.
    const TToolOutcome off = Tool({QStringLiteral("protect"), QStringLiteral("off")});
    ASSERT_EQ(off.ExitStatus, 0) << off.Describe();
    EXPECT_EQ(off.Err, QStringLiteral("volmark-script: password protection is off\n"));
    // Decrypted back to exactly the bytes written before protection.
    EXPECT_EQ(ScriptBytes(QStringLiteral("Device.xml")), devicePlain);
    EXPECT_EQ(ScriptBytes(QStringLiteral("Other.xml")), otherPlain);
    EXPECT_EQ(ReadFileBytes(statePath),
              TAppStateFile::Content(
                  {QStringLiteral("Device"), QStringLiteral("<!>"), 1049, QString()}, stateKey));
    EXPECT_EQ(stateEntries(), QStringList{"AppState.xml"});
    // Locked.xml is gone because it was deleted before the change.
    EXPECT_EQ(ScriptEntries(), (QStringList{"Device.xml", "Other.xml"}));
}

// A password change that a crash cut short: after its commit the new key
// wins, before it the old one. Import completes or undoes it first and stores
// its script under the key that then holds, so that the next start of
// volmark finds nothing left to do and runs what was imported.
TEST_F(ScriptCommand, ImportAfterAnInterruptedPasswordChange)
{
    struct {
        const char* Journal;
        // Which journal name was left decides whether the change is to be completed or undone.
        bool Committed;
    } const cases[] = {{"State/Transaction.commit", true}, {"State/Transaction.prepare", false}};
    // Each case starts from empty folders and a new device, so nothing carries over between them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Journal);
        QDir(Work.FilePath(QStringLiteral("Script"))).removeRecursively();
        QDir(Work.FilePath(QStringLiteral("State"))).removeRecursively();
        QDir().mkpath(Work.FilePath(QStringLiteral("Script")));
        QDir().mkpath(Work.FilePath(QStringLiteral("State")));
        TTelnetdServer device;
        TScriptLibrary library(Work.FilePath(QStringLiteral("Script")));
        // The script as it stood before the change, in plain.
        library.WriteScript(QStringLiteral("Device"), TTelnetdServer::Host(), device.Port(),
                            {QStringLiteral("old")}, false, kNoKey);
        const TCipherKey stateKey = TKeyRing().StateKey();
        // Protection off before the change; the number is carried through unchanged.
        const TAppStateValues before{QString(), QStringLiteral("<?>"), 1033, QString()};
        TAppStateValues after = before;
        after.SecurityID = MakeSecurityID("s3cret-pass");
        // The key the change would store scripts under once committed.
        const TCipherKey newKey = DeriveScriptKey(after.SecurityID);
        TAppStateFile(Work.FilePath(QStringLiteral("State/AppState.xml"))).Save(before, stateKey);
        // The change as it stood when the crash came: both new contents
        // written beside their files, the journal listing them.
        WriteFileBytes(Work.FilePath(QStringLiteral("Script/.Device.xml.tmp-1")),
                       EncryptText(ScriptBytes(QStringLiteral("Device.xml")), newKey));
        // The new state content, with the digest, beside the real file, as the journal below names
        // it.
        WriteFileBytes(Work.FilePath(QStringLiteral("State/.AppState.xml.tmp-1")),
                       TAppStateFile::Content(after, stateKey));
        // Version line, one "temporary target" pair a line, then "end"; only the file's name
        // differs between the two cases.
        WriteFileBytes(Work.FilePath(QString::fromLatin1(c.Journal)),
                       "volmark transaction 1\nScript/.Device.xml.tmp-1 Script/Device.xml\n"
                       "State/.AppState.xml.tmp-1 State/AppState.xml\nend\n");

        // New lines, so the import must say "changed" in both cases.
        const QByteArray lines = "login:<?>admin\nRouter#<?>show version\nRouter#<?>&&&\n";
        const TToolOutcome imported =
            Tool({QStringLiteral("import"), QStringLiteral("device")}, lines);
        ASSERT_EQ(imported.ExitStatus, 0) << imported.Describe();
        EXPECT_EQ(imported.Err, QStringLiteral("volmark-script: Script/Device.xml changed\n"));
        // The script's temporary file is gone whichever way the change went.
        EXPECT_EQ(ScriptEntries(), QStringList{"Device.xml"});
        // State holds only AppState.xml: the journal and the temporary state file were cleared.
        EXPECT_EQ(QDir(Work.FilePath(QStringLiteral("State")))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"AppState.xml"});
        // Committed: the new state with the digest; prepared only: the old state as it was.
        EXPECT_EQ(ReadFileBytes(Work.FilePath(QStringLiteral("State/AppState.xml"))),
                  TAppStateFile::Content(c.Committed ? after : before, stateKey));
        // The plain file the imported lines make with this device's host and port.
        const QByteArray plain = TScriptLibrary::ScriptFileContent(
            TTelnetdServer::Host(), device.Port(),
            TScriptLibrary::CommandPaneLines(QString::fromUtf8(lines)), false, kNoKey);
        const QByteArray stored = ScriptBytes(QStringLiteral("Device.xml"));
        // Under the new key after a commit, plain otherwise: the script matches the key the state
        // file now implies.
        EXPECT_EQ(stored, c.Committed ? EncryptText(plain, newKey) : plain);

        // The run finds the journal gone and a script it can read under the key the state gives.
        const TBatchOutcome run = Run(QStringLiteral("device"));
        EXPECT_EQ(run.ExitStatus, 0) << run.Describe();
        EXPECT_TRUE(run.Log.contains("Volmark Test Router Software, Version 1.0\r\n"))
            << run.Describe();
        // The run left the script as the import stored it, so it had nothing left to complete.
        EXPECT_EQ(ScriptBytes(QStringLiteral("Device.xml")), stored);
    }
}

// A pseudo-terminal for standard input: what the program echoes to it is
// read from the master side.
class TPseudoTerminal {
public:
    // The slave's name is set only when opening, granting and unlocking all succeed; an empty name
    // is what the test checks for failure.
    TPseudoTerminal()
    {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (FMaster >= 0 && ::grantpt(FMaster) == 0 && ::unlockpt(FMaster) == 0)
            FSlave = QString::fromLocal8Bit(::ptsname(FMaster));
    }
    // Only the master is closed here; the child opens the slave by name on its own.
    ~TPseudoTerminal()
    {
        if (FMaster >= 0)
            ::close(FMaster);
    }
    // Copies would close the same master twice.
    TPseudoTerminal(const TPseudoTerminal&) = delete;
    TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

    const QString& Slave() const { return FSlave; }
    // Bytes written to the master reach the program as typed keys; a Ctrl-D ("\x04") at the start
    // of a line ends its input.
    void Type(const QByteArray& keys)
    {
        ASSERT_EQ(::write(FMaster, keys.data(), keys.size()), keys.size());
    }
    // What the terminal showed so far.
    QByteArray Shown()
    {
        QByteArray shown;
        char buffer[4096];
        for (;;) {
            // A zero timeout: reads only what is already waiting and never blocks the test.
            pollfd p{FMaster, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0)
                break;
            const ssize_t got = ::read(FMaster, buffer, sizeof buffer);
            // End of file or an error, such as when no process holds the slave any more.
            if (got <= 0)
                break;
            shown.append(buffer, got);
        }
        return shown;
    }

private:
    // -1 until posix_openpt succeeds; the destructor checks for that.
    int FMaster = -1;
    // Stays empty when the terminal could not be set up.
    QString FSlave;
};

// On a terminal, import says what to type before it reads, and protect reads
// the password twice without showing it.
TEST_F(ScriptCommand, TerminalPromptAndPasswordWithoutEcho)
{
    // Standard input is the slave opened as a file, so the tool sees a terminal; standard output
    // is left as a pipe.
    const auto start = [this](QProcess& process, const TPseudoTerminal& terminal,
                              const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(Work.Path());
        process.setStandardInputFile(terminal.Slave());
        // Makes waitForReadyRead wait for standard error, where the prompts go.
        process.setReadChannel(QProcess::StandardError);
        process.start(QStringLiteral(VOLMARK_SCRIPT_BINARY), arguments);
    };
    // Standard error up to and with `text`.
    const auto waitFor = [](QProcess& process, QByteArray& err, const QByteArray& text) {
        // Reads until the text appears or a minute passes with nothing new; the result says which.
        while (!err.contains(text) && process.waitForReadyRead(60000))
            err += process.readAllStandardError();
        return err.contains(text);
    };

    {
        TPseudoTerminal terminal;
        ASSERT_FALSE(terminal.Slave().isEmpty());
        QProcess process;
        start(process, terminal,
              {QStringLiteral("import"), QStringLiteral("Typed"), QStringLiteral("--host=h")});
        QByteArray err;
        // A whole line means the prompt is complete and the tool is about to read.
        ASSERT_TRUE(waitFor(process, err, "\n")) << err.toStdString();
        EXPECT_EQ(err, "volmark-script: type the lines of the script \"Typed\", one a line, then "
                       "press Ctrl-D at the start of a line\n");
        // Ctrl-D at the start of a line ends the input, as the prompt asks.
        terminal.Type("login:<?>admin\nRouter#<?>&&&\n\x04");
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0);
        // The prompt, then the report, with nothing from the typed lines in between.
        EXPECT_EQ(err + process.readAllStandardError(),
                  "volmark-script: type the lines of the script \"Typed\", one a line, then "
                  "press Ctrl-D at the start of a line\nvolmark-script: Script/Typed.xml "
                  "created\n");
        // The typed lines were stored as typed.
        EXPECT_EQ(Tool({QStringLiteral("export"), QStringLiteral("typed")}).Out,
                  "login:<?>admin\nRouter#<?>&&&\n");
    }
    {
        TPseudoTerminal terminal;
        ASSERT_FALSE(terminal.Slave().isEmpty());
        QProcess process;
        // Without --password-stdin the password is read from the terminal, twice.
        start(process, terminal, {QStringLiteral("protect"), QStringLiteral("on")});
        QByteArray err;
        // Typing only after the prompt appears means echo is already off, so the terminal cannot
        // show the password.
        ASSERT_TRUE(waitFor(process, err, "New password: ")) << err.toStdString();
        terminal.Type("s3cret-pass\n");
        ASSERT_TRUE(waitFor(process, err, "Repeat the new password: ")) << err.toStdString();
        terminal.Type("s3cret-pass\n");
        ASSERT_TRUE(process.waitForFinished(60000));
        err += process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
        // No line end after either prompt: the line ends typed were not echoed.
        EXPECT_EQ(err, "New password: Repeat the new password: volmark-script: password "
                       "protection is on\n");
        // Anything the terminal echoed would be waiting on the master side.
        EXPECT_FALSE(terminal.Shown().contains("s3cret")) << "the password was echoed";
        // The stored digest is that of the typed password, so both readings agreed.
        EXPECT_EQ(TAppStateFile(Work.FilePath(QStringLiteral("State/AppState.xml")))
                      .StoredSecurityID(TKeyRing().StateKey()),
                  MakeSecurityID("s3cret-pass"));
    }
}

} // namespace
