#include "TScriptCommand.h"

#include "common/TErrors.h"
#include "protect/TEnvelope.h"
#include "protect/TKeyRing.h"
#include "startup/TStartup.h"
#include "store/TAppStateFile.h"
#include "store/TScriptLibrary.h"
#include "version/TgsFileVersionInfo.h"

#include <QFileDevice>
#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <optional>

namespace {

const QString kProgram = QStringLiteral("volmark-script");

// A command line that does not say what to do: exit status 2.
class EUsageError : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};

enum class TCommandKind { Help, Version, List, Info, Export, Import };

struct TInvocation {
    TCommandKind Kind = TCommandKind::Help;
    QString Name;
    std::optional<QString> Host;
    std::optional<int> Port;
};

int ParsePort(const QString& text)
{
    bool digits = !text.isEmpty() && text.size() <= 5;
    for (const QChar c : text)
        digits = digits && c >= u'0' && c <= u'9';
    const int port = digits ? text.toInt() : 0;
    if (port < 1 || port > 65535)
        throw EUsageError(
            QStringLiteral("--port needs a number from 1 to 65535, not \"%1\"").arg(text));
    return port;
}

TInvocation Parse(const QStringList& arguments)
{
    QStringList positional;
    std::optional<QString> host;
    std::optional<QString> port;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (optionsEnded || !arg.startsWith(u'-') || arg == u'-') {
            positional.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            return {TCommandKind::Help, {}, {}, {}};
        } else if (arg == QLatin1String("--version")) {
            return {TCommandKind::Version, {}, {}, {}};
        } else if (arg.startsWith(QLatin1String("--host")) ||
                   arg.startsWith(QLatin1String("--port"))) {
            const QString option = arg.left(6);
            std::optional<QString>& target = option == QLatin1String("--host") ? host : port;
            QString value;
            if (arg.size() > 6 && arg.at(6) == u'=') {
                value = arg.mid(7);
            } else if (arg.size() == 6 && i + 1 < arguments.size()) {
                value = arguments.at(++i);
            } else if (arg.size() == 6) {
                throw EUsageError(QStringLiteral("%1 needs a value").arg(option));
            } else {
                throw EUsageError(QStringLiteral("unknown option \"%1\"").arg(arg));
            }
            if (target)
                throw EUsageError(QStringLiteral("%1 is given twice").arg(option));
            target = value;
        } else {
            throw EUsageError(QStringLiteral("unknown option \"%1\"").arg(arg));
        }
    }

    if (positional.isEmpty())
        throw EUsageError(QStringLiteral("no command given"));
    TInvocation invocation;
    const QString command = positional.takeFirst();
    if (command == QLatin1String("list"))
        invocation.Kind = TCommandKind::List;
    else if (command == QLatin1String("info"))
        invocation.Kind = TCommandKind::Info;
    else if (command == QLatin1String("export"))
        invocation.Kind = TCommandKind::Export;
    else if (command == QLatin1String("import"))
        invocation.Kind = TCommandKind::Import;
    else
        throw EUsageError(QStringLiteral("unknown command \"%1\"").arg(command));

    const qsizetype names = invocation.Kind == TCommandKind::List ? 0 : 1;
    if (positional.size() < names)
        throw EUsageError(QStringLiteral("%1 needs a script name").arg(command));
    if (positional.size() > names)
        throw EUsageError(
            QStringLiteral("%1 takes %2, not \"%3\"")
                .arg(command,
                     names == 0 ? QStringLiteral("no argument") : QStringLiteral("one script name"),
                     positional.at(names)));
    if ((host || port) && invocation.Kind != TCommandKind::Import)
        throw EUsageError(
            QStringLiteral("%1 takes no %2")
                .arg(command, host ? QStringLiteral("--host") : QStringLiteral("--port")));

    if (names == 1) {
        invocation.Name = positional.first();
        if (invocation.Name.isEmpty())
            throw EUsageError(QStringLiteral("the script name is empty"));
        if (TScriptLibrary::EscapesFolder(invocation.Name))
            throw EUsageError(QStringLiteral("a script name may not lead out of the folder "
                                             "\"Script\": \"%1\"")
                                  .arg(invocation.Name));
    }
    if (host && host->isEmpty())
        throw EUsageError(QStringLiteral("--host needs a host name"));
    invocation.Host = host;
    if (port)
        invocation.Port = ParsePort(*port);
    return invocation;
}

// One line for standard error: a message of several lines (the XML parser's
// reason, line and source) is joined.
QString OneLine(const QString& message)
{
    return message.split(u'\n', Qt::SkipEmptyParts).join(QStringLiteral("; "));
}

// Text in the locale's encoding; a character it cannot hold is a failure
// rather than a silent replacement, so what is exported imports back.
QByteArray LocalBytes(const QString& text, const QString& what)
{
    QStringEncoder encoder(QStringConverter::System);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        throw EInOutError(
            QStringLiteral("%1 cannot be written in the locale's encoding").arg(what));
    return bytes;
}

void Write(QIODevice& out, const QByteArray& bytes)
{
    if (out.write(bytes) != bytes.size())
        throw EInOutError(
            QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
}

// Standard input, whole, as text in the locale's encoding. A line that is not
// text in that encoding is refused (naming it) before anything is stored.
QString ReadInput(QIODevice& in)
{
    const QByteArray bytes = in.readAll();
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

// The stored scripts as an unattended run sees them: the script key from the
// SecurityID of the state file.
class TStore {
public:
    TStore()
    {
        FKeys.SetSecurityID(TAppStateFile().StoredSecurityID(FKeys.StateKey()));
        FKeys.ApplySecurityKey();
    }

    bool Protected() const { return FKeys.Protected(); }
    const TScriptLibrary& Library() const { return FLibrary; }

    // The script's content; a failure names the file. A missing script is a
    // failure too.
    TScriptContent Read(const QString& name) const
    {
        if (!FLibrary.ScriptExists(name)) {
            QString message = QStringLiteral("no script \"%1\" in the folder \"%2\"")
                                  .arg(name, FLibrary.Folder());
            if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
                message += QStringLiteral(" (give the name without \".xml\")");
            throw EInOutError(message);
        }
        const QString path = FLibrary.ScriptPath(name);
        try {
            return *FLibrary.ReadScript(name, FKeys.ScriptKey());
        } catch (const EVolmarkError& e) {
            QString message = path + QStringLiteral(": ") + e.Message();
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
            return TScriptLibrary::PortFromText(text);
        } catch (const EConvertError& e) {
            throw EInOutError(FLibrary.ScriptPath(name) + QStringLiteral(": ") + e.Message());
        }
    }

    bool Encrypted(const QString& name) const
    {
        return !FileStartsWith(FLibrary.ScriptPath(name), QByteArrayLiteral("<?xml"));
    }

    void Write(const QString& name, const QString& host, int port, const QStringList& lines,
               TCharset charset) const
    {
        EnsureFolder(FLibrary.Folder());
        FLibrary.WriteScript(name, host, port, lines, Protected(), FKeys.ScriptKey(), charset);
    }

private:
    TScriptLibrary FLibrary;
    TKeyRing FKeys;
};

// The lines of the command pane for the stored lines.
QStringList PaneLines(const TScriptContent& content)
{
    return TScriptLibrary::CommandPaneLines(TScriptLibrary::CommandPaneText(content.Lines));
}

void List(QIODevice& out)
{
    const TScriptLibrary library;
    QStringList files;
    if (!library.ListScriptFiles(files))
        throw EInOutError(QStringLiteral("there is no folder \"%1\" here: run %2 in Volmark's "
                                         "working folder")
                              .arg(library.Folder(), kProgram));
    const QStringList names = TScriptLibrary::SortedScriptNames(files);
    QString text;
    for (const QString& name : std::as_const(names))
        text += name + u'\n';
    Write(out, LocalBytes(text, QStringLiteral("a script name")));
}

void Info(const QString& name, QIODevice& out)
{
    const TStore store;
    const TScriptContent content = store.Read(name);
    const QString notStored = QStringLiteral("(not stored)");
    QString text = QStringLiteral("file: %1\n").arg(store.Library().ScriptPath(name));
    text += QStringLiteral("host: %1\n").arg(content.ServerName.value_or(notStored));
    text += QStringLiteral("port: %1\n")
                .arg(content.ServerPort ? QString::number(store.Port(name, *content.ServerPort))
                                        : notStored);
    if (!content.Charset.IsDefault())
        text += QStringLiteral("charset: %1\n").arg(content.Charset.StoredName());
    text += QStringLiteral("lines: %1\n").arg(PaneLines(content).size());
    text += QStringLiteral("protected: %1\n")
                .arg(store.Encrypted(name) ? QStringLiteral("yes") : QStringLiteral("no"));
    Write(out, LocalBytes(text, QStringLiteral("the script \"%1\"").arg(name)));
}

void Export(const QString& name, QIODevice& out)
{
    const TStore store;
    QString text;
    for (const QString& line : PaneLines(store.Read(name)))
        text += line + u'\n';
    Write(out, LocalBytes(text, QStringLiteral("the script \"%1\"").arg(name)));
}

void Import(const TInvocation& invocation, QIODevice& in)
{
    const TStore store;
    // Everything is read and checked before the file is touched.
    const QStringList lines = TScriptLibrary::CommandPaneLines(ReadInput(in));

    std::optional<QString> host = invocation.Host;
    std::optional<int> port = invocation.Port;
    TCharset charset;
    if (store.Library().ScriptExists(invocation.Name)) {
        // What the script keeps. A script that cannot be read is still
        // replaced when nothing of it is kept.
        std::optional<TScriptContent> old;
        try {
            old = store.Read(invocation.Name);
        } catch (const EVolmarkError&) {
            if (!host || !port)
                throw;
        }
        if (old) {
            if (!host)
                host = old->ServerName.value_or(QString());
            if (!port && old->ServerPort)
                port = store.Port(invocation.Name, *old->ServerPort);
            charset = old->Charset;
        }
    } else if (!host) {
        throw EUsageError(QStringLiteral("there is no script \"%1\" yet: a new script needs "
                                         "--host")
                              .arg(invocation.Name));
    }
    store.Write(invocation.Name, *host, port.value_or(TScriptCommand::DefaultPort), lines, charset);
}

} // namespace

TScriptCommand::TScriptCommand(QString programFile) : FProgramFile(std::move(programFile)) {}

QString TScriptCommand::HelpText()
{
    return QStringLiteral(
        "Usage: volmark-script COMMAND [NAME] [OPTIONS]\n"
        "Lists, shows, imports and exports the scripts stored in Volmark's working folder\n"
        "(the folders Script and State of the current directory).\n"
        "\n"
        "Commands:\n"
        "  list                 the script names, one a line, sorted\n"
        "  info NAME            the script's file, host, port, character set (where one is\n"
        "                       stored), number of lines, and whether the file is protected\n"
        "  export NAME          the script's lines on standard output, one a line, as the\n"
        "                       command pane shows them\n"
        "  import NAME [--host HOST] [--port PORT]\n"
        "                       stores the lines of standard input as the script NAME, as\n"
        "                       the window's Save script does. An existing script is\n"
        "                       replaced and keeps its host and port unless they are given;\n"
        "                       a new script needs --host (the port is 23 unless given)\n"
        "  --help               this text\n"
        "  --version            the version\n"
        "\n"
        "NAME is matched without regard to letter case and given without \".xml\".\n"
        "Text is read and written in the locale's encoding. With password protection on,\n"
        "scripts are read and imported under the key of the state file, as unattended runs\n"
        "read them; no password is asked. export followed by import gives the same file.\n"
        "Nothing is written to the session log.\n"
        "\n"
        "Exit status: 0 success, 2 usage error, 255 failure (the reason on standard error).\n");
}

int TScriptCommand::Run(const QStringList& arguments, QIODevice& in, QIODevice& out,
                        QIODevice& err) const
{
    try {
        const TInvocation invocation = Parse(arguments);
        switch (invocation.Kind) {
        case TCommandKind::Help:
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
            Import(invocation, in);
            break;
        }
        if (auto* file = qobject_cast<QFileDevice*>(&out); file && !file->flush())
            throw EInOutError(
                QStringLiteral("cannot write to standard output: %1").arg(file->errorString()));
        return ExitSuccess;
    } catch (const EUsageError& e) {
        err.write((kProgram + QStringLiteral(": ") + OneLine(e.Message()) +
                   QStringLiteral(" (see %1 --help)\n").arg(kProgram))
                      .toLocal8Bit());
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
