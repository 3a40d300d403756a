/*
 * Maps script names to files in one folder and converts between those files and TScript values. A
 * name becomes a path part by part through ResolveEntry, after EscapesFolder has refused any ".."
 * part. Reading stats the file, picks plain or encrypted loading from its first bytes, and fills a
 * TScript field by field, run settings last. Writing goes the other way: ScriptFileContent builds
 * the whole document in a fixed order and checks lines and failure texts for unstorable characters
 * before any bytes exist, and WriteScript hands those bytes to WriteFileReplacing.
 */
#include "store/TScriptLibrary.h"

#include "common/TConvert.h"
#include "common/TErrors.h"
#include "common/TFileReplace.h"
#include "common/TOwnFile.h"
#include "protect/TEnvelope.h"
#include "store/ListFiles.h"
#include "store/TISParams.h"
#include "store/TISParamsXml.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

namespace {

const QString kExtension = QStringLiteral(".xml");

// The entry of `folder` that equals `name` without regard to letter case:
// the exact spelling when it exists, otherwise the first such entry in name
// order; `name` itself when there is none.
QString ResolveEntry(const QString& folder, const QString& name, QDir::Filters kind)
{
    // An exact spelling that exists wins without listing the folder; an empty part and "." are
    // kept as they are, since they name no entry to match.
    if (name.isEmpty() || name == u'.' || QFileInfo::exists(folder + u'/' + name))
        return name;
    QStringList matches;
    // Sorted by name, so among several case variants (say "ABC.xml" and "abc.xml" when "Abc.xml"
    // was asked for and does not exist) the one first in this order, "ABC.xml", is taken.
    const QStringList entries =
        QDir(folder).entryList(kind | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            matches.append(entry);
    }
    // No match leaves the typed spelling, so a new file is created under the name as given.
    return matches.isEmpty() ? name : matches.first();
}

// ---- How the device is reached: the protocol and the SSH login ---------------

// Beside Charset: the protocol only when it is not Telnet (a Telnet script
// stays byte for byte what it was before SSH), the user only with SSH.
void AddTransportParams(TISParams& doc, TProtocol protocol, const QString& user)
{
    // Telnet writes nothing at all, not even the user, so a Telnet script's document has neither a
    // Protocol nor a User parameter.
    if (protocol.IsDefault())
        return;
    doc.AddParam(QStringLiteral("Protocol"), protocol.StoredName());
    if (protocol.IsSsh())
        doc.AddParam(QStringLiteral("User"), user);
}

void ReadTransportParams(const TISParams& doc, const QString& path, TScript& content)
{
    // An unknown protocol name fails with its message prefixed by the file's path; an absent
    // parameter leaves the field's default.
    if (const TISParam* protocol = doc.FindParam(QStringLiteral("Protocol"))) {
        try {
            content.Protocol = TProtocol::OfStored(protocol->AsString());
        } catch (const EFormatError& e) {
            throw EFormatError(path + QStringLiteral(": ") + e.Message());
        }
    }
    // User is taken whenever it is stored, without checking that the protocol is SSH.
    if (const TISParam* user = doc.FindParam(QStringLiteral("User")))
        content.User = user->AsString();
}

// -----------------------------------------------------------------------------

// The names the run settings have in a script's document.
const QString kTimeOut = QStringLiteral("TimeOut");
const QString kRequireEnd = QStringLiteral("RequireEnd");
const QString kFailOn = QStringLiteral("FailOn");
const QString kSecrets = QStringLiteral("Secrets");

// Builds, but does not throw, the error for a bad stored setting; the message carries the path,
// the setting's name and the offending value.
EFormatError BadSetting(const QString& path, const QString& name, const QString& value)
{
    return EFormatError(QCoreApplication::translate(
                            "TScriptLibrary", "%1: недопустимое значение параметра %2: \"%3\"")
                            .arg(path, name, value));
}

// The run settings a script's document stores; defaults for those it does not.
TScriptSettings ReadSettings(const TISParams& doc, const QString& path)
{
    TScriptSettings settings;
    // TimeoutFromText answers 0 for any invalid text, so a stored "0", "-5" or "90000" is refused
    // here rather than taken as the default; the writer never stores 0.
    if (const TISParam* timeout = doc.FindParam(kTimeOut)) {
        settings.TimeoutSeconds = TScriptSettings::TimeoutFromText(timeout->AsString());
        if (settings.TimeoutSeconds == 0)
            throw BadSetting(path, kTimeOut, timeout->AsString());
    }
    if (const TISParam* requireEnd = doc.FindParam(kRequireEnd)) {
        const QString value = requireEnd->AsString();
        // Only the exact texts "0" and "1" are accepted; "true" or " 1" fail the read.
        if (value != QLatin1String("0") && value != QLatin1String("1"))
            throw BadSetting(path, kRequireEnd, value);
        settings.RequireEnd = value == QLatin1String("1");
    }
    if (const TISParams* texts = doc.FindSection(kFailOn)) {
        // Texts are kept in section order; the first empty one aborts the whole read.
        for (int i = 0; i < texts->Count(); ++i) {
            const QString text = texts->Items(i).AsString();
            if (text.isEmpty()) // would match any output
                throw BadSetting(path, kFailOn, text);
            settings.FailTexts.append(text);
        }
    }
    if (const TISParams* secrets = doc.FindSection(kSecrets)) {
        for (int i = 0; i < secrets->Count(); ++i) {
            const QString name = secrets->Items(i).AsString();
            // One bad name fails the whole read, so no partial list of secrets reaches a run.
            if (!TScriptSettings::ValidSecretName(name))
                throw BadSetting(path, kSecrets, name);
            settings.Secrets.append(name);
        }
    }
    return settings;
}

// Stores the run settings that differ from their defaults: the parameters
// after the character set, the sections after the lines.
void WriteSettingParams(TISParams& doc, const TScriptSettings& settings)
{
    // Only non-default values are stored, matching ReadSettings, which treats an absent TimeOut as
    // 0 and an absent RequireEnd as false.
    if (settings.TimeoutSeconds != 0)
        doc.AddParam(kTimeOut, QString::number(settings.TimeoutSeconds));
    if (settings.RequireEnd)
        doc.AddParam(kRequireEnd, QStringLiteral("1"));
}

void WriteSettingSections(TISParams& doc, const TScriptSettings& settings)
{
    // Every text is checked before the FailOn section is added, so an unstorable text throws
    // before this function has changed the document.
    for (const QString& text : settings.FailTexts) {
        if (const std::optional<char32_t> c = TISParamsXml::UnstorableCharacter(text))
            throw EFormatError(
                QCoreApplication::translate("TScriptLibrary",
                                            "Текст ошибки нельзя сохранить: в нём есть символ %1")
                    .arg(TISParamsXml::CodePointText(*c)));
    }
    if (!settings.FailTexts.isEmpty()) {
        TISParams& section = doc.AddSection(kFailOn);
        // Keys are numbered from 0 (Text0, Text1, ...); the reader takes the section's items by
        // position, not by key.
        for (qsizetype i = 0; i < settings.FailTexts.size(); ++i)
            section.AddParam(QStringLiteral("Text%1").arg(i), settings.FailTexts.at(i));
    }
    if (!settings.Secrets.isEmpty()) {
        TISParams& section = doc.AddSection(kSecrets);
        for (qsizetype i = 0; i < settings.Secrets.size(); ++i)
            section.AddParam(QStringLiteral("Name%1").arg(i), settings.Secrets.at(i));
    }
}

} // namespace

TScriptLibrary::TScriptLibrary(QString folder) : FFolder(std::move(folder)) {}

bool TScriptLibrary::ListScriptFiles(QStringList& files) const
{
    if (!QFileInfo(FFolder).isDir())
        return false;
    ListFiles(FFolder, QStringLiteral("xml"), &files);
    return true;
}

QString TScriptLibrary::ScriptNameOf(const QString& fileName)
{
    // Drops the four characters of ".xml" without checking them: "abc.xml" gives "abc"; a name
    // shorter than four characters gives an empty string instead of a negative count.
    return fileName.left(std::max<qsizetype>(0, fileName.size() - 4));
}

QStringList TScriptLibrary::SortedScriptNames(const QStringList& files)
{
    QStringList names;
    names.reserve(files.size());
    for (const QString& file : files)
        names.append(ScriptNameOf(file));
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Case-folded order first, code point order as the tie-break, so "ABC" sorts before "abc"
        // ('A' is 65, 'a' is 97) and names differing only in case still get a fixed order.
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

QStringList TScriptLibrary::ScriptNamesOf(const QStringList& fileNames)
{
    QStringList names;
    names.reserve(fileNames.size());
    for (const QString& file : fileNames)
        names.append(ScriptNameOf(file));
    return names;
}

QString TScriptLibrary::ListedName(const QStringList& names, const QString& name)
{
    const qsizetype index = ListedIndex(names, name);
    return index < 0 ? QString() : names.at(index);
}

qsizetype TScriptLibrary::ListedIndex(const QStringList& names, const QString& name)
{
    // The exact match is looked for first; the loop runs only while none was found and stops at
    // the first case-insensitive match, so "abc" in ["ABC", "Abc"] gives 0.
    qsizetype index = names.indexOf(name);
    for (qsizetype i = 0; i < names.size() && index < 0; ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            index = i;
    return index;
}

bool TScriptLibrary::EscapesFolder(const QString& name)
{
    // The extension is added before splitting, so a last part spelled ".." becomes "...xml", an
    // ordinary file name; only a ".." folder part is refused, as in "../x" or "a/../b".
    const QStringList parts = (name + kExtension).split(u'/');
    return std::any_of(parts.begin(), parts.end(),
                       [](const QString& p) { return p == QLatin1String(".."); });
}

QString TScriptLibrary::ScriptPath(const QString& name) const
{
    // Checked before any folder is listed, so a refused name never touches the file system.
    if (EscapesFolder(name)) {
        throw EInOutError(
            QCoreApplication::translate("TScriptLibrary",
                                        "Не удалось создать файл \"%1\". Имя скрипта не может "
                                        "выводить за пределы папки \"%2\"")
                .arg(FFolder + u'/' + name + kExtension, FFolder));
    }
    const QStringList parts = (name + kExtension).split(u'/');
    QString path = FFolder;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Folder parts are matched only against folders and the last part only against files, so a
        // folder named like the script is not taken for its file.
        const bool last = i + 1 == parts.size();
        // Each part resolves inside the path built so far: "sub/abc" with the entries "SUB" and
        // "SUB/ABC.xml" gives "Script/SUB/ABC.xml".
        path += u'/' + ResolveEntry(path, parts.at(i), last ? QDir::Files : QDir::Dirs);
    }
    return path;
}

bool TScriptLibrary::ScriptExists(const QString& name) const
{
    // EscapesFolder is tested first so that ScriptPath cannot throw here; isFile rejects a folder
    // of that name.
    return !EscapesFolder(name) && QFileInfo(ScriptPath(name)).isFile();
}

std::optional<TScript> TScriptLibrary::ReadScript(const QString& name, const TCipherKey& key) const
{
    // A refused name reads as a missing script instead of raising ScriptPath's error.
    if (EscapesFolder(name))
        return std::nullopt;
    const QString path = ScriptPath(name);
    // A link or a special file in the script's place is refused here, with
    // its name, rather than taken for a missing script.
    struct stat st {};
    // S_ISREG also turns a folder bearing the script's name into a missing script.
    if (!StatOwnFile(QFile::encodeName(path), path, &st) || !S_ISREG(st.st_mode))
        return std::nullopt;

    TISParams doc;
    // The file's own first bytes decide the format, so plain and encrypted scripts can share a
    // folder.
    if (FileStartsWith(path, QByteArrayLiteral("<?xml"))) {
        TISParamsXml::LoadFromFile(doc, path);
    } else {
        QByteArray text;
        DecryptFileToText(path, text, key);
        TISParamsXml::LoadFromXML(doc, text);
    }

    // Each parameter not found leaves the default of its TScript field.
    TScript content;
    content.Name = name;
    if (const TISParam* host = doc.FindParam(QStringLiteral("ServerName")))
        content.ServerName = host->AsString();
    // The port stays text here; conversion and its errors are left to TScript::Port.
    if (const TISParam* port = doc.FindParam(QStringLiteral("ServerPort")))
        content.ServerPort = port->AsString();
    if (const TISParam* charset = doc.FindParam(QStringLiteral("Charset"))) {
        try {
            content.Charset = TCharset::OfStored(charset->AsString());
        } catch (const EFormatError& e) {
            throw EFormatError(path + QStringLiteral(": ") + e.Message());
        }
    }
    ReadTransportParams(doc, path, content);
    if (const TISParams* lines = doc.FindSection(QStringLiteral("Lines"))) {
        // Lines are taken by position in the section, so the numbers in their keys are not
        // checked.
        for (int i = 0; i < lines->Count(); ++i)
            content.Lines.append(lines->Items(i).AsString());
    }
    // Settings are read last, so a bad setting fails the read only after all other fields have
    // parsed.
    content.Settings = ReadSettings(doc, path);
    return content;
}

void TScriptLibrary::WriteScript(const QString& name, const QString& serverName, qint32 serverPort,
                                 const QStringList& lines, bool encrypted, const TCipherKey& key,
                                 TCharset charset, TProtocol protocol, const QString& user,
                                 const TScriptSettings& settings) const
{
    // The path is resolved, and a name leading out of the folder refused, before any content is
    // built.
    const QString path = ScriptPath(name);
    WriteFileReplacing(path, ScriptFileContent(serverName, serverPort, lines, encrypted, key,
                                               charset, protocol, user, settings));
}

QByteArray TScriptLibrary::ScriptFileContent(const QString& serverName, qint32 serverPort,
                                             const QStringList& lines, bool encrypted,
                                             const TCipherKey& key, TCharset charset,
                                             TProtocol protocol, const QString& user,
                                             const TScriptSettings& settings)
{
    // Parameter order is fixed: ServerName, ServerPort, then the optional Charset, Protocol, User,
    // TimeOut and RequireEnd, then the Lines section and the optional FailOn and Secrets sections.
    TISParams doc;
    doc.AddParam(QStringLiteral("ServerName"), serverName);
    doc.AddParam(QStringLiteral("ServerPort"), serverPort);
    if (!charset.IsDefault())
        doc.AddParam(QStringLiteral("Charset"), charset.StoredName());
    AddTransportParams(doc, protocol, user);
    WriteSettingParams(doc, settings);
    // A line that no stored document can hold is named as the user counts
    // the pane's lines, from 1 (the file's Line0 is the pane's line 1).
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const std::optional<char32_t> c = TISParamsXml::UnstorableCharacter(lines.at(i)))
            throw EFormatError(
                QCoreApplication::translate(
                    "TScriptLibrary", "Строку %1 скрипта нельзя сохранить: в ней есть символ %2")
                    .arg(QString::number(i + 1), TISParamsXml::CodePointText(*c)));
    }
    // Every line was checked above, so the Lines section is added only once all lines are
    // storable; keys run Line0, Line1, and so on.
    TISParams& section = doc.AddSection(QStringLiteral("Lines"));
    for (qsizetype i = 0; i < lines.size(); ++i)
        section.AddParam(QStringLiteral("Line%1").arg(i), lines.at(i));
    WriteSettingSections(doc, settings);

    const QByteArray text = TISParamsXml::SaveToXML(doc);
    // The envelope wraps the finished XML text, so decrypting in ReadScript yields the same text
    // LoadFromXML reads.
    return encrypted ? EncryptText(text, key) : text;
}

void TScriptLibrary::SaveScript(const TScript& script, bool encrypted, const TCipherKey& key) const
{
    // A script with no host is saved with an empty ServerName, one with no port with port 1;
    // Port() can throw before anything is written.
    WriteScript(script.Name, script.ServerName.value_or(QString()), script.Port().value_or(1),
                script.Lines, encrypted, key, script.Charset, script.Protocol, script.User,
                script.Settings);
}

bool TScriptLibrary::DeleteScript(const QString& name) const
{
    // ScriptExists also answers false for a name leading out of the folder, so ScriptPath below
    // cannot throw.
    if (!ScriptExists(name))
        return false;
    // The result of remove is ignored; true only means the file existed.
    QFile::remove(ScriptPath(name));
    return true;
}

int TScriptLibrary::PortFromText(const QString& text)
{
    return TScript::PortFromText(text);
}

// Forwarded so that users of the library and of TScript split and join pane lines the same way.
QString TScriptLibrary::CommandPaneText(const QStringList& lines)
{
    return TScript::PaneText(lines);
}

QStringList TScriptLibrary::CommandPaneLines(const QString& text)
{
    return TScript::PaneLines(text);
}
