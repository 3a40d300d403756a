/*
 * Implements volmark-script, which lists, shows, exports, imports, deletes and renames the scripts
 * in the working folder, and switches their password protection. Run passes the arguments to
 * Parse, which checks every option against the command word and returns one TInvocation. Run then
 * calls one free function per command and turns the exception type into the exit status:
 * EUsageError and ERefusal give ExitUsage, and any other EVolmarkError or std::exception gives
 * ExitFailure. Each command that touches scripts first takes the folder lock through
 * LockWorkingFolder. TStore supplies the script key derived from the state file's SecurityID.
 * Protect checks the mode, reads the password, then locks and checks the mode again before
 * ChangeProtection.
 */
#include "TScriptCommand.h"

#include "common/TErrors.h"
#include "common/TFileOps.h"
#include "common/TFileReplace.h"
#include "common/TFileTransaction.h"
#include "common/TProtocol.h"
#include "lang/TResourceStrings.h"
#include "protect/TEnvelope.h"
#include "protect/TKeyRing.h"
#include "startup/TStartup.h"
#include "store/IAppStateTarget.h"
#include "store/TAppStateFile.h"
#include "store/TISParamsXml.h"
#include "store/TProtectionStep.h"
#include "store/TScriptLibrary.h"
#include "store/TStoredFile.h"
#include "version/TgsFileVersionInfo.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

// The prefix of every line written to standard error, and the name shown in hints and in the
// version line.
const QString kProgram = QStringLiteral("volmark-script");
// Relative to the current directory, like every path here: LockWorkingFolder tests it and Protect
// creates it.
const QString kStateFolder = QStringLiteral("State");
// Compared without regard to letter case in CheckNewName and RequireScript, and appended to the
// new file name in Rename.
const QString kExtension = QStringLiteral(".xml");

// A command line that does not say what to do: exit status 2, with a pointer
// to --help.
class EUsageError : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};

// Input refused before anything is changed (a name that would be stored
// wrong, no lines, a password the settings dialog would refuse): exit
// status 2, the message says what to do.
class ERefusal : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};

// Help and Version come only from the options -h/--help and -V/--version; every other kind comes
// from the first positional word.
enum class TCommandKind { Help, Version, List, Info, Export, Import, Delete, Rename, Protect };

// Read only when Kind is Protect.
enum class TProtectMode { On, Change, Off };

// Parse's result. An empty optional means the option was not given, which Import takes as "keep
// what the script stores".
struct TInvocation {
    TCommandKind Kind = TCommandKind::Help;
    QString Name;
    QString NewName; // rename
    TProtectMode Mode = TProtectMode::On;
    // Given only with import; Parse refuses an empty host.
    std::optional<QString> Host;
    // Already checked by ParsePort to lie within 1 to 65535.
    std::optional<int> Port;
    // Empty unless --protocol named a protocol that FromStoredName knows.
    std::optional<TProtocol> Protocol;
    // Parse refuses an empty user and a user given with a non-SSH protocol.
    std::optional<QString> User;
    // Accepted only by the commands that change files (import, delete, rename, protect).
    bool Quiet = false;
    // Accepted only by protect on and protect change.
    bool PasswordStdin = false;
    // The run settings an import gives; a setting not given is kept.
    std::optional<QStringList> FailTexts;
    // Seconds; once Parse has accepted it, never 0.
    std::optional<int> Timeout;
    // Can only switch the setting on: false means the stored value is kept.
    bool RequireEnd = false;
    // Secret names, each kept once, in the order first given.
    std::optional<QStringList> Secrets;
};

// The value of an option given as "--name VALUE" or "--name=VALUE"; none
// when `arg` is another option.
std::optional<QString> OptionValue(const QStringList& arguments, qsizetype& i,
                                   const QString& option)
{
    const QString& arg = arguments.at(i);
    // The exact option takes the next argument whatever it looks like: for "--fail-on --quiet" the
    // text is "--quiet".
    if (arg == option) {
        if (i + 1 >= arguments.size())
            throw EUsageError(QStringLiteral("%1 needs a value").arg(option));
        // The pre-increment moves Parse's loop index past the value, so the value is not read
        // again as an argument.
        return arguments.at(++i);
    }
    // "--fail-on=x" gives "x". "--fail-onx" gives none, so Parse's later branches see it and end
    // with "unknown option".
    if (arg.startsWith(option + u'='))
        return arg.mid(option.size() + 1);
    return std::nullopt;
}

int ParsePort(const QString& text)
{
    // At most five ASCII digits, so toInt cannot overflow. " 80", "+80" and "080000" are refused,
    // while "00080" passes as 80.
    bool digits = !text.isEmpty() && text.size() <= 5;
    for (const QChar c : text)
        digits = digits && c >= u'0' && c <= u'9';
    // Text that is not digits becomes 0, so one range check refuses it with the same message as
    // "0" or "65536".
    const int port = digits ? text.toInt() : 0;
    if (port < 1 || port > 65535)
        throw EUsageError(
            QStringLiteral("--port needs a number from 1 to 65535, not \"%1\"").arg(text));
    return port;
}

void CheckName(const QString& name)
{
    // Both checks run before any file is looked at, and both are usage errors (exit status 2).
    if (name.isEmpty())
        throw EUsageError(QStringLiteral("the script name is empty"));
    if (TScriptLibrary::EscapesFolder(name))
        throw EUsageError(QStringLiteral("a script name may not lead out of the folder "
                                         "\"Script\": \"%1\"")
                              .arg(name));
}

// A name that is to become a script file: "backup.xml" would be stored as
// "backup.xml.xml".
void CheckNewName(const QString& name)
{
    // "backup.XML" is refused with the hint "backup". Parse applies this only to import's name and
    // rename's new name, because only those become file names.
    if (name.endsWith(kExtension, Qt::CaseInsensitive))
        throw ERefusal(QStringLiteral("the script name \"%1\" ends in \".xml\": give it "
                                      "without, as in \"%2\"")
                           .arg(name, name.chopped(kExtension.size())));
}

// The loop only collects options into locals. The second phase then takes the command word, counts
// the operands and refuses options the command does not take, and only then fills the TInvocation.
// --help or --version returns at once and ignores later arguments, but an error in an earlier
// argument is thrown first.
TInvocation Parse(const QStringList& arguments)
{
    QStringList positional;
    std::optional<QString> host;
    std::optional<QString> port;
    std::optional<QString> protocol;
    std::optional<QString> user;
    bool quiet = false;
    bool passwordStdin = false;
    bool optionsEnded = false;
    std::optional<QStringList> failTexts;
    std::optional<int> timeout;
    bool requireEnd = false;
    std::optional<QStringList> secrets;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        // A lone "-" and everything after "--" are operands, so a script named "-x" is given as
        // "-- -x".
        if (optionsEnded || !arg.startsWith(u'-') || arg == u'-') {
            positional.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            TInvocation help;
            help.Kind = TCommandKind::Help;
            return help;
        } else if (arg == QLatin1String("--version") || arg == QLatin1String("-V")) {
            TInvocation version;
            version.Kind = TCommandKind::Version;
            return version;
        } else if (arg == QLatin1String("--quiet")) {
            quiet = true;
        } else if (arg == QLatin1String("--password-stdin")) {
            passwordStdin = true;
        } else if (arg == QLatin1String("--require-end")) {
            requireEnd = true;
        } else if (const auto text = OptionValue(arguments, i, QStringLiteral("--fail-on"))) {
            if (text->isEmpty())
                throw EUsageError(QStringLiteral("--fail-on needs a text: an empty one would "
                                                 "match any output"));
            // --fail-on may be repeated; a text given twice is kept once.
            if (!failTexts)
                failTexts = QStringList();
            if (!failTexts->contains(*text))
                failTexts->append(*text);
        } else if (const auto seconds = OptionValue(arguments, i, QStringLiteral("--timeout"))) {
            // Unlike --fail-on and --secret, a second --timeout is refused rather than merged.
            if (timeout)
                throw EUsageError(QStringLiteral("--timeout is given twice"));
            // A result of 0 is taken as refused text and reported together with the allowed range.
            timeout = TScriptSettings::TimeoutFromText(*seconds);
            if (*timeout == 0)
                throw EUsageError(QStringLiteral("--timeout needs a number of seconds from 1 to "
                                                 "%1, not \"%2\"")
                                      .arg(TScriptSettings::MaxTimeoutSeconds)
                                      .arg(*seconds));
        } else if (const auto secret = OptionValue(arguments, i, QStringLiteral("--secret"))) {
            if (!TScriptSettings::ValidSecretName(*secret))
                throw EUsageError(QStringLiteral("--secret needs a name of letters, digits and "
                                                 "\"_\", not \"%1\"")
                                      .arg(*secret));
            if (!secrets)
                secrets = QStringList();
            if (!secrets->contains(*secret))
                secrets->append(*secret);
        } else if (std::optional<QString>* target =
                       arg.startsWith(QLatin1String("--host"))       ? &host
                       : arg.startsWith(QLatin1String("--port"))     ? &port
                       : arg.startsWith(QLatin1String("--protocol")) ? &protocol
                       : arg.startsWith(QLatin1String("--user"))     ? &user
                                                                     : nullptr) {
            // 10 is the length of "--protocol"; "--host", "--port" and "--user" are all 6 long.
            const qsizetype length = target == &protocol ? 10 : 6;
            const QString option = arg.left(length);
            QString value;
            // "--host=a" gives "a", "--host a" takes the next argument even if it starts with "-",
            // and "--hostx" is an unknown option.
            if (arg.size() > length && arg.at(length) == u'=') {
                value = arg.mid(length + 1);
            } else if (arg.size() == length && i + 1 < arguments.size()) {
                value = arguments.at(++i);
            } else if (arg.size() == length) {
                throw EUsageError(QStringLiteral("%1 needs a value").arg(option));
            } else {
                throw EUsageError(QStringLiteral("unknown option \"%1\"").arg(arg));
            }
            // Each of the four may appear once. They are kept as text here; the port and the
            // protocol are converted after the command is known.
            if (*target)
                throw EUsageError(QStringLiteral("%1 is given twice").arg(option));
            *target = value;
        } else {
            throw EUsageError(QStringLiteral("unknown option \"%1\"").arg(arg));
        }
    }

    if (positional.isEmpty())
        throw EUsageError(QStringLiteral("no command given"));
    TInvocation invocation;
    // takeFirst leaves only the command's operands in positional.
    const QString command = positional.takeFirst();
    // names is the number of operands the command takes. protect takes one, its mode, although
    // that is no script name.
    qsizetype names = 1;
    QString takes = QStringLiteral("one script name");
    if (command == QLatin1String("list")) {
        invocation.Kind = TCommandKind::List;
        names = 0;
        takes = QStringLiteral("no argument");
    } else if (command == QLatin1String("info")) {
        invocation.Kind = TCommandKind::Info;
    } else if (command == QLatin1String("export")) {
        invocation.Kind = TCommandKind::Export;
    } else if (command == QLatin1String("import")) {
        invocation.Kind = TCommandKind::Import;
    } else if (command == QLatin1String("delete")) {
        invocation.Kind = TCommandKind::Delete;
    } else if (command == QLatin1String("rename")) {
        invocation.Kind = TCommandKind::Rename;
        names = 2;
        takes = QStringLiteral("two script names");
    } else if (command == QLatin1String("protect")) {
        invocation.Kind = TCommandKind::Protect;
        takes = QStringLiteral("one of on, change, off");
    } else {
        throw EUsageError(QStringLiteral("unknown command \"%1\"").arg(command));
    }

    // Too few operands: protect and rename get messages of their own; the other commands ask for a
    // script name.
    if (positional.size() < names)
        throw EUsageError(invocation.Kind == TCommandKind::Protect
                              ? QStringLiteral("protect needs on, change or off")
                          : invocation.Kind == TCommandKind::Rename
                              ? QStringLiteral("rename needs the old and the new name")
                              : QStringLiteral("%1 needs a script name").arg(command));
    // "delete a b" gives: delete takes one script name, not "b".
    if (positional.size() > names)
        throw EUsageError(
            QStringLiteral("%1 takes %2, not \"%3\"").arg(command, takes, positional.at(names)));
    // The connection options belong to import only; the message names the first given, in the
    // order host, port, protocol, user.
    if ((host || port || protocol || user) && invocation.Kind != TCommandKind::Import)
        throw EUsageError(QStringLiteral("%1 takes no %2")
                              .arg(command, host       ? QStringLiteral("--host")
                                            : port     ? QStringLiteral("--port")
                                            : protocol ? QStringLiteral("--protocol")
                                                       : QStringLiteral("--user")));
    // The commands that write files; only these take --quiet.
    const bool changes =
        invocation.Kind == TCommandKind::Import || invocation.Kind == TCommandKind::Delete ||
        invocation.Kind == TCommandKind::Rename || invocation.Kind == TCommandKind::Protect;
    if (quiet && !changes)
        throw EUsageError(QStringLiteral("%1 takes no --quiet").arg(command));
    if ((failTexts || timeout || requireEnd || secrets) && invocation.Kind != TCommandKind::Import)
        throw EUsageError(QStringLiteral("%1 takes no %2")
                              .arg(command, failTexts    ? QStringLiteral("--fail-on")
                                            : timeout    ? QStringLiteral("--timeout")
                                            : requireEnd ? QStringLiteral("--require-end")
                                                         : QStringLiteral("--secret")));

    // Protect's operand is its mode, so CheckName never sees it.
    if (invocation.Kind == TCommandKind::Protect) {
        const QString& mode = positional.first();
        if (mode == QLatin1String("on"))
            invocation.Mode = TProtectMode::On;
        else if (mode == QLatin1String("change"))
            invocation.Mode = TProtectMode::Change;
        else if (mode == QLatin1String("off"))
            invocation.Mode = TProtectMode::Off;
        else
            throw EUsageError(
                QStringLiteral("protect takes on, change or off, not \"%1\"").arg(mode));
        // Switching protection off reads no password, so --password-stdin would go unused.
        if (passwordStdin && invocation.Mode == TProtectMode::Off)
            throw EUsageError(QStringLiteral("protect off takes no password"));
    } else if (passwordStdin) {
        throw EUsageError(QStringLiteral("%1 takes no --password-stdin").arg(command));
    } else if (names >= 1) {
        invocation.Name = positional.first();
        CheckName(invocation.Name);
        if (names == 2) {
            invocation.NewName = positional.at(1);
            CheckName(invocation.NewName);
            CheckNewName(invocation.NewName);
        }
        // Import's name becomes a file name when the script is new. Rename's old name is not
        // checked this way, so an existing file can still be renamed.
        if (invocation.Kind == TCommandKind::Import)
            CheckNewName(invocation.Name);
    }
    // These value checks come after the command checks, so "list --host=" reports "list takes no
    // --host" rather than an empty host.
    if (host && host->isEmpty())
        throw EUsageError(QStringLiteral("--host needs a host name"));
    invocation.Host = host;
    if (port)
        invocation.Port = ParsePort(*port);
    if (protocol) {
        // FromStoredName gives an empty optional for text it does not know.
        invocation.Protocol = TProtocol::FromStoredName(*protocol);
        if (!invocation.Protocol)
            throw EUsageError(
                QStringLiteral("--protocol takes telnet or ssh, not \"%1\"").arg(*protocol));
    }
    if (user && user->isEmpty())
        throw EUsageError(QStringLiteral("--user needs a user name"));
    // Here only a given --protocol is checked; Import checks --user again against the protocol the
    // script already stores.
    if (user && invocation.Protocol && !invocation.Protocol->IsSsh())
        throw EUsageError(QStringLiteral("--user goes with --protocol ssh only"));
    invocation.User = user;
    invocation.Quiet = quiet;
    invocation.PasswordStdin = passwordStdin;
    invocation.FailTexts = failTexts;
    invocation.Timeout = timeout;
    invocation.RequireEnd = requireEnd;
    invocation.Secrets = secrets;
    return invocation;
}

// One line for standard error: a message of several lines (the XML parser's
// reason, line and source) is joined.
QString OneLine(const QString& message)
{
    // Empty lines are dropped: "a\n\nb" becomes "a; b".
    return message.split(u'\n', Qt::SkipEmptyParts).join(QStringLiteral("; "));
}

// Text in the locale's encoding; a character it cannot hold is a failure
// rather than a silent replacement, so what is exported imports back.
QByteArray LocalBytes(const QString& text, const QString& what)
{
    // The system encoding, as for every text this command reads or writes.
    QStringEncoder encoder(QStringConverter::System);
    // hasError is read after the whole text is encoded, so an unencodable character fails the
    // whole write and nothing reaches the device.
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        throw EInOutError(
            QStringLiteral("%1 cannot be written in the locale's encoding").arg(what));
    return bytes;
}

void Write(QIODevice& out, const QByteArray& bytes)
{
    // A short write counts as a failure as well as an error.
    if (out.write(bytes) != bytes.size())
        throw EInOutError(
            QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
}

// A line of the command's own on standard error ("volmark-script: ...").
void Say(QIODevice& err, const QString& text)
{
    // Errors while writing to standard error are not checked.
    err.write((kProgram + QStringLiteral(": ") + text + u'\n').toLocal8Bit());
}

// Standard input as text in the locale's encoding. Reading stops as soon as
// the text holds more characters than the largest document holds bytes (every
// character takes at least one byte there), so endless input is refused at
// once. A line that is not text in that encoding is refused (naming it)
// before anything is stored.
QString ReadInput(QIODevice& in)
{
    QByteArray bytes;
    // A 64 KiB buffer, reused for every read.
    QByteArray chunk(qsizetype{64} * 1024, Qt::Uninitialized);
    // Used only for counting: it keeps its state between chunks, so a multibyte sequence split
    // across two reads is counted once. The bytes are decoded again below.
    QStringDecoder counter(QStringConverter::System);
    qsizetype characters = 0;
    for (;;) {
        const qint64 got = in.read(chunk.data(), chunk.size());
        if (got < 0)
            throw EInOutError(
                QStringLiteral("cannot read standard input: %1").arg(in.errorString()));
        if (got == 0)
            break;
        const QByteArrayView piece(chunk.constData(), got);
        characters += QString(counter.decode(piece)).size();
        // The check runs before the chunk is appended, so the refused chunk is never kept.
        if (characters > TISParamsXml::MaxDocumentSize)
            throw EInOutError(QStringLiteral("standard input is too large: a script stores at "
                                             "most %1 bytes")
                                  .arg(TISParamsXml::MaxDocumentSize));
        bytes.append(piece);
        // The device fills the buffer unless the input ends first; a
        // terminal's end (Ctrl-D) is not there a second time to be read.
        if (got < chunk.size())
            break;
    }

    // One decoder for the whole text: a byte-order mark is dropped at its
    // start only, and a sequence cut off at the end is an error too.
    QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (!decoder.hasError())
        return text;
    const QList<QByteArray> lines = bytes.split('\n');
    qsizetype line = 0;
    while (line < lines.size()) {
        QStringDecoder check(QStringConverter::System, QStringConverter::Flag::Stateless);
        // The result must be taken for the decoding to happen.
        const QString decoded = check.decode(lines.at(line));
        if (check.hasError())
            break;
        ++line;
    }
    throw EInOutError(
        QStringLiteral("line %1 of standard input is not text in the locale's encoding")
            .arg(line + 1));
}

// The lock of the password change on the working folder, once a crashed
// change is completed or undone: every command holds it while it reads and
// writes, so it never reads a half-changed folder, never writes under a key
// that is being replaced, and never has its work undone by a later recovery.
// A folder without "State" has no journal and no change under way.
std::unique_ptr<TTransactionLock> LockWorkingFolder()
{
    // Without "State" there is nothing to lock: the null pointer is held as if it were a lock and
    // frees nothing.
    if (!QFileInfo(kStateFolder).isDir())
        return nullptr;
    // The lock lasts until the caller's unique_ptr goes out of scope, usually at the end of the
    // command's function.
    return std::make_unique<TTransactionLock>(kStateFolder);
}

// A missing script is a failure naming it.
void RequireScript(const TScriptLibrary& library, const QString& name)
{
    // ScriptExists decides, so the name is matched as the library matches it.
    if (library.ScriptExists(name))
        return;
    QString message =
        QStringLiteral("no script \"%1\" in the folder \"%2\"").arg(name, library.Folder());
    // A name given with ".xml" gets a hint, since the library adds the extension itself.
    if (name.endsWith(kExtension, Qt::CaseInsensitive))
        message += QStringLiteral(" (give the name without \".xml\")");
    throw EInOutError(message);
}

// The stored scripts as an unattended run sees them: the script key from the
// SecurityID of the state file.
class TStore {
public:
    // The SecurityID is read from the state file with the ring's state key and set before
    // ApplySecurityKey, so ScriptKey afterwards is the key the state file gives.
    TStore()
    {
        FKeys.SetSecurityID(TAppStateFile().StoredSecurityID(FKeys.StateKey()));
        FKeys.ApplySecurityKey();
    }

    bool Protected() const { return FKeys.Protected(); }
    const TScriptLibrary& Library() const { return FLibrary; }

    // The script's content; a failure names the file. A missing script is a
    // failure too.
    TScript Read(const QString& name) const
    {
        // Checked first, so a missing script gets its own message rather than a read error.
        RequireScript(FLibrary, name);
        const QString path = FLibrary.ScriptPath(name);
        try {
            return *FLibrary.ReadScript(name, FKeys.ScriptKey());
        } catch (const EVolmarkError& e) {
            QString message = path + QStringLiteral(": ") + e.Message();
            // The hint is added only when protection is off and the file does not start with
            // "<?xml".
            if (!Protected() && !FileStartsWith(path, QByteArrayLiteral("<?xml")))
                message += QStringLiteral(" (the file is encrypted and password protection is "
                                          "off: there is no key for it)");
            throw EInOutError(message);
        }
    }

    // The stored port as the window takes it (kept within 1 to 65535); a
    // text that is no number is a failure naming the file.
    int Port(const QString& name, const QString& text) const
    {
        try {
            // PortFromText's EConvertError becomes an EInOutError prefixed with the script's path,
            // which Run reports as a failure (exit status 255).
            return TScriptLibrary::PortFromText(text);
        } catch (const EConvertError& e) {
            throw EInOutError(FLibrary.ScriptPath(name) + QStringLiteral(": ") + e.Message());
        }
    }

    // Judged from the file's first bytes, not from Protected(): a plain XML file under protection
    // shows "protected: no".
    bool Encrypted(const QString& name) const
    {
        return !FileStartsWith(FLibrary.ScriptPath(name), QByteArrayLiteral("<?xml"));
    }

    // The bytes the window's save would write for these values.
    QByteArray Content(const QString& host, int port, const QStringList& lines, TCharset charset,
                       TProtocol protocol = TProtocol(), const QString& user = QString(),
                       const TScriptSettings& settings = TScriptSettings()) const
    {
        // Protected() and the script key are passed on, so the bytes follow the folder's current
        // protection state.
        return TScriptLibrary::ScriptFileContent(host, port, lines, Protected(), FKeys.ScriptKey(),
                                                 charset, protocol, user, settings);
    }

    // Writes the script with the content Content gave.
    void Write(const QString& name, const QByteArray& content) const
    {
        // The folder "Script" is created when it is missing, so the first import into an empty
        // working folder works.
        EnsureFolder(FLibrary.Folder());
        WriteFileReplacing(FLibrary.ScriptPath(name), content);
    }

private:
    // Both are default-constructed; FKeys is ready before the constructor body runs.
    TScriptLibrary FLibrary;
    TKeyRing FKeys;
};

// The lines of the command pane for the stored lines.
QStringList PaneLines(const TScript& content)
{
    // RunLines gives the lines the command pane shows; Info counts them and Export writes them.
    return content.RunLines();
}

// The names of the listed scripts, in the order the window's script box
// lists them; none when there is no folder "Script".
QStringList ScriptNames(const TScriptLibrary& library)
{
    QStringList files;
    // ListScriptFiles fills the list of files; SortedScriptNames turns it into names in the script
    // box's order.
    library.ListScriptFiles(files);
    return TScriptLibrary::SortedScriptNames(files);
}

void List(QIODevice& out)
{
    const auto lock = LockWorkingFolder();
    const TScriptLibrary library;
    // Here a missing folder is a failure, although ScriptNames alone would simply give no names.
    if (!QFileInfo(library.Folder()).isDir())
        throw EInOutError(QStringLiteral("there is no folder \"%1\" here: run %2 in Volmark's "
                                         "working folder")
                              .arg(library.Folder(), kProgram));
    const QStringList names = ScriptNames(library);
    QString text;
    for (const QString& name : std::as_const(names))
        text += name + u'\n';
    Write(out, LocalBytes(text, QStringLiteral("a script name")));
}

void Info(const QString& name, QIODevice& out)
{
    const auto lock = LockWorkingFolder();
    const TStore store;
    const TScript content = store.Read(name);
    const QString notStored = QStringLiteral("(not stored)");
    QString text = QStringLiteral("file: %1\n").arg(store.Library().ScriptPath(name));
    // "(not stored)" stands in for a missing host or port.
    text += QStringLiteral("host: %1\n").arg(content.ServerName.value_or(notStored));
    text += QStringLiteral("port: %1\n")
                .arg(content.ServerPort ? QString::number(store.Port(name, *content.ServerPort))
                                        : notStored);
    // Character set and protocol lines appear only when they differ from the defaults.
    if (!content.Charset.IsDefault())
        text += QStringLiteral("charset: %1\n").arg(content.Charset.StoredName());
    if (!content.Protocol.IsDefault())
        text += QStringLiteral("protocol: %1\n").arg(content.Protocol.StoredName());
    // For SSH a user line always appears; an empty stored user is shown as the local user's name.
    if (content.Protocol.IsSsh())
        text += QStringLiteral("user: %1\n")
                    .arg(content.User.isEmpty() ? QStringLiteral("(the local user's name)")
                                                : content.User);
    text += QStringLiteral("lines: %1\n").arg(PaneLines(content).size());
    // The run settings that differ from their defaults, one a line.
    const TScriptSettings& settings = content.Settings;
    // Each fail text and each secret gets a line of its own, in stored order.
    for (const QString& failText : settings.FailTexts)
        text += QStringLiteral("fail-on: %1\n").arg(failText);
    if (settings.TimeoutSeconds > 0)
        text += QStringLiteral("timeout: %1\n").arg(settings.TimeoutSeconds);
    if (settings.RequireEnd)
        text += QStringLiteral("require-end: yes\n");
    for (const QString& secret : settings.Secrets)
        text += QStringLiteral("secret: %1\n").arg(secret);
    // Taken from the file's bytes, through Encrypted.
    text += QStringLiteral("protected: %1\n")
                .arg(store.Encrypted(name) ? QStringLiteral("yes") : QStringLiteral("no"));
    Write(out, LocalBytes(text, QStringLiteral("the script \"%1\"").arg(name)));
}

void Export(const QString& name, QIODevice& out)
{
    const auto lock = LockWorkingFolder();
    const TStore store;
    QString text;
    // Every line, the last one too, ends with a newline. The text is encoded in one piece, so a
    // failure writes nothing.
    for (const QString& line : PaneLines(store.Read(name)))
        text += line + u'\n';
    Write(out, LocalBytes(text, QStringLiteral("the script \"%1\"").arg(name)));
}

void Import(const TInvocation& invocation, QIODevice& in, bool terminal, QIODevice& err)
{
    // The prompt goes to standard error only when the command has a terminal; piped input gets no
    // prompt.
    if (terminal)
        Say(err, QStringLiteral("type the lines of the script \"%1\", one a line, then press "
                                "Ctrl-D at the start of a line")
                     .arg(invocation.Name));
    // Everything is read and checked before the file is touched, and before
    // the folder is locked: the input may take its time.
    const QString text = ReadInput(in);
    // Input of only line ends is not empty here: CommandPaneLines decides what lines it gives.
    if (text.isEmpty())
        throw ERefusal(QStringLiteral("standard input is empty: there are no lines to store "
                                      "as the script \"%1\"")
                           .arg(invocation.Name));
    const QStringList lines = TScriptLibrary::CommandPaneLines(text);

    const auto lock = LockWorkingFolder();
    const TStore store;
    std::optional<QString> host = invocation.Host;
    std::optional<int> port = invocation.Port;
    TCharset charset;
    TProtocol protocol;
    QString user;
    TScriptSettings settings;
    // exists is taken under the lock, so the later "created" or "changed" matches the folder as it
    // was locked.
    const bool exists = store.Library().ScriptExists(invocation.Name);
    if (exists) {
        // What the script keeps. A script that cannot be read is still
        // replaced when nothing of it is kept.
        std::optional<TScript> old;
        // When the old file cannot be read but both --host and --port are given, the error is
        // dropped. The file is then replaced with the default charset, protocol, user and
        // settings; otherwise the error is thrown again.
        try {
            old = store.Read(invocation.Name);
        } catch (const EVolmarkError&) {
            if (!host || !port)
                throw;
        }
        if (old) {
            if (!host)
                host = old->ServerName.value_or(QString());
            // A port neither given nor stored stays empty and takes the protocol's default below.
            if (!port && old->ServerPort)
                port = store.Port(invocation.Name, *old->ServerPort);
            charset = old->Charset;
            protocol = old->Protocol;
            user = old->User;
            settings = old->Settings;
        }
    } else if (!host) {
        throw EUsageError(QStringLiteral("there is no script \"%1\" yet: a new script needs "
                                         "--host")
                              .arg(invocation.Name));
    }
    // A given protocol overrides the stored one; the user check below uses the result.
    protocol = invocation.Protocol.value_or(protocol);
    if (invocation.User && !protocol.IsSsh())
        throw EUsageError(QStringLiteral("--user goes with SSH scripts only: add --protocol ssh"));
    // Outside SSH the user is cleared: an SSH script imported with --protocol telnet loses its
    // stored user.
    user = protocol.IsSsh() ? invocation.User.value_or(user) : QString();
    // A given setting replaces the stored one whole: --fail-on replaces the whole list rather than
    // adding to it.
    if (invocation.FailTexts)
        settings.FailTexts = *invocation.FailTexts;
    if (invocation.Timeout)
        settings.TimeoutSeconds = *invocation.Timeout;
    // Only switched on: a stored require-end stays on whatever is given.
    if (invocation.RequireEnd)
        settings.RequireEnd = true;
    if (invocation.Secrets)
        settings.Secrets = *invocation.Secrets;
    const QByteArray content = store.Content(*host, port.value_or(protocol.DefaultPort()), lines,
                                             charset, protocol, user, settings);
    const QString path = store.Library().ScriptPath(invocation.Name);
    // The same bytes are not written again: the file keeps its time.
    if (exists && ReadWholeFile(path, false) == content) {
        if (!invocation.Quiet)
            Say(err, QStringLiteral("%1 unchanged").arg(path));
        return;
    }
    store.Write(invocation.Name, content);
    if (!invocation.Quiet)
        Say(err, QStringLiteral("%1 %2").arg(path, exists ? QStringLiteral("changed")
                                                          : QStringLiteral("created")));
}

void Delete(const TInvocation& invocation, QIODevice& err)
{
    const auto lock = LockWorkingFolder();
    const TScriptLibrary library;
    RequireScript(library, invocation.Name);
    const QString path = library.ScriptPath(invocation.Name);
    // unlink directly; errno is passed on as RaiseFileError's reason.
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        RaiseFileError("Cannot remove file", path, errno);
    if (!invocation.Quiet)
        Say(err, QStringLiteral("%1 deleted").arg(path));
}

void Rename(const TInvocation& invocation, QIODevice& err)
{
    const auto lock = LockWorkingFolder();
    const TScriptLibrary library;
    RequireScript(library, invocation.Name);
    const QString from = library.ScriptPath(invocation.Name);
    QString to = library.ScriptPath(invocation.NewName);
    // When both names give the same path, the new name differs from the old only in letter case
    // (or not at all); that case is handled below instead of being refused.
    if (library.ScriptExists(invocation.NewName) && to != from)
        throw EInOutError(QStringLiteral("there is a script \"%1\" already (%2): delete it "
                                         "first, or choose another name")
                              .arg(invocation.NewName, to));
    if (to == from) {
        // The same script in other letter case: the file takes the new
        // spelling.
        const QString newFile = invocation.NewName.section(u'/', -1) + kExtension;
        to = from.left(from.lastIndexOf(u'/') + 1) + newFile;
        if (to == from) {
            if (!invocation.Quiet)
                Say(err, QStringLiteral("%1 unchanged").arg(from));
            return;
        }
    }
    const QByteArray fromNative = QFile::encodeName(from);
    const QByteArray toNative = QFile::encodeName(to);
    // Never over a file that another program saved meanwhile.
    int rc = ::renameat2(AT_FDCWD, fromNative.constData(), AT_FDCWD, toNative.constData(),
                         RENAME_NOREPLACE);
    // Plain rename is used only when the flag is refused (EINVAL or ENOSYS) and no file is found
    // at the target.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS) && !QFileInfo::exists(to))
        rc = ::rename(fromNative.constData(), toNative.constData()); // no such flag here
    if (rc != 0) {
        // errno is saved before anything else can change it.
        const int error = errno;
        if (error == EEXIST)
            throw EInOutError(QStringLiteral("there is a script \"%1\" already (%2): delete it "
                                             "first, or choose another name")
                                  .arg(invocation.NewName, to));
        RaiseFileError("Cannot rename file", from, error);
    }
    // Called only after the rename has succeeded, with the folder that holds the new path.
    TFileOps::SyncFolder(QFile::encodeName(QFileInfo(to).path()).constData());
    if (!invocation.Quiet)
        Say(err, QStringLiteral("%1 renamed to %2").arg(from, to));
}

// The settings of the state file, as the window holds them once it has read
// the file: what it writes back with a new SecurityID.
class TStateValues : public IAppStateTarget {
public:
    // Holds a reference: the object must not outlive the values it fills.
    explicit TStateValues(TAppStateValues& values) : FValues(values) {}
    void SetSecurityID(const QString& securityID) override { FValues.SecurityID = securityID; }
    // The language number from Load is stored unsigned.
    void SetLanguage(int langID) override { FValues.LangID = static_cast<quint32>(langID); }
    void SetEchoDevider(const QString& echoDevider) override { FValues.EchoDevider = echoDevider; }
    void SetCurrentScript(const QString& name) override { FValues.CurrentScriptName = name; }

private:
    TAppStateValues& FValues;
};

// The state file's settings as the window would save them: the language is
// English until the file names one, the echo divider "<?>" until the file
// names one, and the selected script is the listed script the stored name
// matches (letter case ignored) or none. A missing file gives the defaults.
TAppStateValues ReadStateValues(const TKeyRing& keys, const QStringList& scriptNames)
{
    // The defaults come first, so a file that names no language or divider keeps them.
    TAppStateValues values;
    values.LangID = 1033;
    values.EchoDevider = QStringLiteral("<?>");
    const TAppStateFile file;
    if (QFileInfo::exists(file.Path())) {
        TStateValues target(values);
        // Load fills the values through the IAppStateTarget calls and reads the file with the
        // state key.
        file.Load(target, keys.StateKey());
    }
    const QString stored = values.CurrentScriptName;
    // An exact match wins; otherwise the first name equal without regard to letter case is taken.
    // Stored "backup" with only "Backup" listed gives "Backup"; no match gives an empty name.
    qsizetype index = scriptNames.indexOf(stored);
    for (qsizetype i = 0; i < scriptNames.size() && index < 0; ++i)
        if (scriptNames.at(i).compare(stored, Qt::CaseInsensitive) == 0)
            index = i;
    values.CurrentScriptName = index < 0 ? QString() : scriptNames.at(index);
    return values;
}

// Whether protection is on, with the folder locked; refuses a mode that does
// not fit it (on when it is on, change when it is off).
bool CheckProtectMode(TProtectMode mode)
{
    // The lock is released when this returns; Protect calls this once before the password is read
    // and again under its own lock.
    const auto lock = LockWorkingFolder();
    const TKeyRing keys;
    // Protection counts as on exactly when the state file yields a non-empty SecurityID.
    const bool on = !TAppStateFile().StoredSecurityID(keys.StateKey()).isEmpty();
    if (on && mode == TProtectMode::On)
        throw ERefusal(QStringLiteral("password protection is on already: use protect change "
                                      "for a new password"));
    if (!on && mode == TProtectMode::Change)
        throw ERefusal(QStringLiteral("password protection is off: use protect on"));
    return on;
}

// The terminal's echo is off for the life of the object, and comes back also
// when a signal ends the program meanwhile.
class TEchoOff {
public:
    // If tcgetattr fails, nothing changes: sFd stays -1, no handler is installed, Off() is false
    // and the destructor does nothing.
    explicit TEchoOff(int fd) : FFd(fd)
    {
        if (::tcgetattr(fd, &sSaved) != 0)
            return;
        sFd = fd;
        struct sigaction action {};
        action.sa_handler = RestoreAndEnd;
        ::sigemptyset(&action.sa_mask);
        // The handlers are installed before echo goes off, so a signal at any later point finds
        // the saved settings.
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &action, &FPrevious[i]);
        termios quiet = sSaved;
        // Typed characters are not shown, but ECHONL still echoes the newline, so Enter moves to
        // the next line.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH drops input typed before echo went off.
        FOff = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~TEchoOff()
    {
        // sFd is -1 only when tcgetattr failed, so the settings are put back whenever they were
        // saved.
        if (sFd < 0)
            return;
        ::tcsetattr(FFd, TCSAFLUSH, &sSaved);
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &FPrevious[i], nullptr);
        // Reset so a later TEchoOff starts from a clear state; all state the handler uses is
        // static.
        sFd = -1;
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

    bool Off() const { return FOff; }

private:
    // The signals that usually end a program from the terminal; each one's earlier action is kept
    // in FPrevious and put back.
    static constexpr int kSignalCount = 4;
    static constexpr int kSignals[kSignalCount] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

    // Restores the terminal, then resets the signal to its default and raises it again, so the
    // process ends as that signal would have ended it.
    static void RestoreAndEnd(int signal)
    {
        ::tcsetattr(sFd, TCSAFLUSH, &sSaved);
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }

    int FFd;
    bool FOff = false;
    struct sigaction FPrevious[kSignalCount] {};
    // Static because the signal handler can reach no object. Only one TEchoOff may be alive at a
    // time.
    static inline termios sSaved{};
    static inline volatile sig_atomic_t sFd = -1;
};

// One line of standard input, without its line end, read byte by byte so
// that nothing after it is taken. Nothing at all (the end of the input at
// once) is no password.
QString ReadPasswordLine(QIODevice& in)
{
    QByteArray line;
    char c = 0;
    bool any = false;
    for (;;) {
        // One byte at a time, so the device keeps everything after the line end for the next read.
        const qint64 got = in.read(&c, 1);
        if (got < 0)
            throw EInOutError(
                QStringLiteral("cannot read standard input: %1").arg(in.errorString()));
        if (got == 0)
            break;
        any = true;
        // The line end ends the password and is not kept.
        if (c == '\n')
            break;
        // More than 4096 bytes before the line end is refused instead of being read without limit.
        if (line.size() >= 4096)
            throw ERefusal(QStringLiteral("the password is too long"));
        line.append(c);
    }
    // An empty line ("\n") still counts as input and gives an empty password, which Protect
    // refuses as too short.
    if (!any)
        throw ERefusal(QStringLiteral("no password given"));
    // A line ending "\r\n" loses its "\r" as well.
    if (line.endsWith('\r'))
        line.chop(1);
    QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(line);
    if (decoder.hasError())
        throw EInOutError(QStringLiteral("the password is not text in the locale's encoding"));
    return text;
}

// The new password and its repetition: from the terminal twice without echo,
// or once from standard input.
std::pair<QString, QString> ReadNewPassword(const TInvocation& invocation, QIODevice& in,
                                            int terminalFd, QIODevice& err)
{
    if (invocation.PasswordStdin) {
        const QString password = ReadPasswordLine(in);
        // Given once, the password is returned twice, so Protect's comparison of the two always
        // matches.
        return {password, password};
    }
    // A negative descriptor means the command has no terminal.
    if (terminalFd < 0)
        throw ERefusal(QStringLiteral("standard input is no terminal to type the password "
                                      "on: give it on standard input with --password-stdin"));
    // Echo stays off for both reads and comes back when the function returns or throws.
    const TEchoOff echoOff(terminalFd);
    if (!echoOff.Off())
        throw EInOutError(QStringLiteral("the terminal's echo cannot be switched off"));
    // The prompts go to standard error, so standard output stays free for data.
    err.write(QByteArrayLiteral("New password: "));
    const QString first = ReadPasswordLine(in);
    err.write(QByteArrayLiteral("Repeat the new password: "));
    const QString second = ReadPasswordLine(in);
    return {first, second};
}

// Switches protection on, changes the password or switches it off, as the
// settings dialog's save does: every listed script and the state file are
// replaced in one transaction.
void Protect(const TInvocation& invocation, QIODevice& in, int terminalFd, QIODevice& err)
{
    // The first check, before any password is typed, so a wrong mode fails early.
    const bool wasOn = CheckProtectMode(invocation.Mode);
    // Switching off when already off succeeds without writing anything.
    if (invocation.Mode == TProtectMode::Off && !wasOn) {
        if (!invocation.Quiet)
            Say(err, QStringLiteral("password protection is off already"));
        return;
    }
    std::pair<QString, QString> password;
    if (invocation.Mode != TProtectMode::Off) {
        password = ReadNewPassword(invocation, in, terminalFd, err);
        // The dialog's refusals, before anything is created. Empty entries
        // mean "keep the password" to the dialog; here they are a password
        // too short.
        if (password.first.isEmpty() || password.first.toUcs4().size() < MinPasswordLength)
            throw ERefusal(TResourceStrings::PasswordTooShort());
        if (password.first != password.second)
            throw ERefusal(TResourceStrings::PasswordsDiffer());
    }

    // The folder as it is now: a change by another process while the
    // password was typed is seen here.
    EnsureFolder(kStateFolder);
    const auto lock = LockWorkingFolder();
    // Compared with the first result: a change of mode since then fails instead of acting on a
    // stale state.
    if (CheckProtectMode(invocation.Mode) != wasOn)
        throw EInOutError(QStringLiteral("password protection was changed meanwhile"));
    TKeyRing keys;
    // The names in the script box's order.
    const QStringList names = ScriptNames(TScriptLibrary());
    // The state file is read with the state key, before the ring gets the stored SecurityID.
    const TAppStateValues state = ReadStateValues(keys, names);
    // The ring is set to the stored SecurityID, so it holds the current script key when
    // ChangeProtection is called.
    keys.SetSecurityID(state.SecurityID);
    keys.ApplySecurityKey();
    const TProtectionResult result = ChangeProtection(
        keys, invocation.Mode != TProtectMode::Off, password.first, password.second, names, state);
    // ChangeProtection's refusals give the same messages as the checks above.
    switch (result.Refusal) {
    case TProtectionRefusal::PasswordTooShort:
        throw ERefusal(TResourceStrings::PasswordTooShort());
    case TProtectionRefusal::PasswordsDiffer:
        throw ERefusal(TResourceStrings::PasswordsDiffer());
    case TProtectionRefusal::None:
        break;
    }
    // Files left under an unknown key are reported, but the command still succeeds.
    if (!result.FilesLeft.isEmpty())
        Say(err, QStringLiteral("left as they were, encrypted under a key that is not known: %1")
                     .arg(result.FilesLeft.join(QStringLiteral(", "))));
    // An incomplete replacement is a failure (exit status 255), thrown after the message about
    // files left.
    if (!result.Incomplete.isEmpty())
        throw EInOutError(QStringLiteral("the change is made, but not every file could be "
                                         "replaced yet; the next start completes it: %1")
                              .arg(result.Incomplete));
    if (invocation.Quiet)
        return;
    switch (invocation.Mode) {
    case TProtectMode::On:
        Say(err, QStringLiteral("password protection is on"));
        break;
    case TProtectMode::Change:
        Say(err, QStringLiteral("the password is changed"));
        break;
    case TProtectMode::Off:
        Say(err, QStringLiteral("password protection is off"));
        break;
    }
}

} // namespace

// A negative terminalFd means no terminal: Import then prompts for nothing, and Protect needs
// --password-stdin.
TScriptCommand::TScriptCommand(QString programFile, int terminalFd)
    : FProgramFile(std::move(programFile)), FTerminalFd(terminalFd)
{
}

QString TScriptCommand::HelpText()
{
    // The limits and defaults quoted here (port 23 or 22, timeout 1 to 86400 or 15) are only text;
    // the checks themselves are in Parse, Import and TScriptSettings.
    return QStringLiteral(
        "Usage: volmark-script COMMAND [NAME] [OPTIONS]\n"
        "Lists, shows, imports, exports, deletes and renames the scripts stored in Volmark's\n"
        "working folder (the folders Script and State of the current directory), and\n"
        "switches their password protection.\n"
        "\n"
        "Commands:\n"
        "  list                 the script names, one a line, sorted\n"
        "  info NAME            the script's file, host, port, character set (where one is\n"
        "                       stored), protocol and user (SSH scripts), number of lines,\n"
        "                       the run settings that are set (fail-on, timeout,\n"
        "                       require-end, secret), and whether the file is protected\n"
        "  export NAME          the script's lines on standard output, one a line, as the\n"
        "                       command pane shows them\n"
        "  import NAME [--host HOST] [--port PORT] [--protocol telnet|ssh] [--user NAME]\n"
        "         [--quiet] [--fail-on TEXT]... [--timeout SECONDS] [--require-end]\n"
        "         [--secret NAME]...\n"
        "                       stores the lines of standard input as the script NAME, as\n"
        "                       the window's Save script does. An existing script is\n"
        "                       replaced and keeps its host, port, protocol and user unless\n"
        "                       they are given; a new script needs --host (the port is 23,\n"
        "                       22 with --protocol ssh, unless given). --user is the SSH\n"
        "                       login (the local user's name when none is stored); a\n"
        "                       password is never stored.\n"
        "                       Says on standard error whether the file was created, changed\n"
        "                       or unchanged (not with --quiet). Run settings, each kept\n"
        "                       unless given:\n"
        "    --fail-on TEXT     TEXT in the output fails the run (repeatable)\n"
        "    --timeout SECONDS  an unattended run ends after this long without output\n"
        "                       (1 to 86400; 15 unless set)\n"
        "    --require-end      a close by the server before a terminator or stop line\n"
        "                       fails the run\n"
        "    --secret NAME      ${NAME} in a command is sent as the secret's value: from\n"
        "                       the environment variable NAME in unattended runs, asked for\n"
        "                       at each run in the window (repeatable; letters, digits, _)\n"
        "  delete NAME [--quiet]\n"
        "                       deletes the script\n"
        "  rename OLD NEW [--quiet]\n"
        "                       renames a script; never replaces another one\n"
        "  protect on|change|off [--password-stdin] [--quiet]\n"
        "                       switches password protection on, changes the password or\n"
        "                       switches it off, as the settings dialog does: every script\n"
        "                       and the state file change together. The new password is\n"
        "                       typed twice on the terminal, or given once as the first\n"
        "                       line of standard input with --password-stdin\n"
        "  -h, --help           this text\n"
        "  -V, --version        the version\n"
        "\n"
        "NAME is matched without regard to letter case and given without \".xml\".\n"
        "Text is read and written in the locale's encoding. With password protection on,\n"
        "scripts are read and imported under the key of the state file, as unattended runs\n"
        "read them; no password is asked. export followed by import gives the same file.\n"
        "Nothing is written to the session log.\n"
        "\n"
        "Exit status: 0 success, 2 usage error or refused input, 255 failure (the reason on\n"
        "standard error).\n");
}

int TScriptCommand::Run(const QStringList& arguments, QIODevice& in, QIODevice& out,
                        QIODevice& err) const
{
    try {
        const TInvocation invocation = Parse(arguments);
        switch (invocation.Kind) {
        case TCommandKind::Help:
            // Help and version go to standard output and touch no folder and take no lock.
            Write(out, LocalBytes(HelpText(), QStringLiteral("the help text")));
            break;
        case TCommandKind::Version: {
            TgsFileVersionInfo info;
            info.SetFileName(FProgramFile);
            Write(out, LocalBytes(QStringLiteral("%1 (%2) %3\n%4\n")
                                      .arg(kProgram, info.ProductName(), info.FileVersion(),
                                           info.LegalCopyright()),
                                  QStringLiteral("the version text")));
            break;
        }
        case TCommandKind::List:
            List(out);
            break;
        case TCommandKind::Info:
            Info(invocation.Name, out);
            break;
        case TCommandKind::Export:
            Export(invocation.Name, out);
            break;
        case TCommandKind::Import:
            Import(invocation, in, FTerminalFd >= 0, err);
            break;
        case TCommandKind::Delete:
            Delete(invocation, err);
            break;
        case TCommandKind::Rename:
            Rename(invocation, err);
            break;
        case TCommandKind::Protect:
            Protect(invocation, in, FTerminalFd, err);
            break;
        }
        // Only a QFileDevice output is flushed here, so buffered data that cannot be written still
        // makes the command fail.
        if (auto* file = qobject_cast<QFileDevice*>(&out); file && !file->flush())
            throw EInOutError(
                QStringLiteral("cannot write to standard output: %1").arg(file->errorString()));
        return ExitSuccess;
    } catch (const EUsageError& e) {
        // Only usage errors point to --help; refusals already say what to do.
        err.write((kProgram + QStringLiteral(": ") + OneLine(e.Message()) +
                   QStringLiteral(" (see %1 --help)\n").arg(kProgram))
                      .toLocal8Bit());
        return ExitUsage;
    } catch (const ERefusal& e) {
        err.write((kProgram + QStringLiteral(": ") + OneLine(e.Message()) + u'\n').toLocal8Bit());
        return ExitUsage;
    } catch (const EVolmarkError& e) {
        err.write((kProgram + QStringLiteral(": ") + OneLine(e.Message()) + u'\n').toLocal8Bit());
        return ExitFailure;
    } catch (const std::exception& e) {
        err.write((kProgram + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()) + u'\n')
                      .toLocal8Bit());
        return ExitFailure;
    }
}
