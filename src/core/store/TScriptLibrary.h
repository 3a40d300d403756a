#pragma once
// The script library: one parameter document per script in a folder
// ("Script"), named after the script with the extension ".xml". A script
// holds the host (ServerName), the port (ServerPort) and the command pane's
// lines (the parameters of the section Lines, in order). Files are plain XML,
// or an envelope encrypted with a key when protection is on; reading looks at
// the file's first bytes ("<?xml" means plain), not at the setting.
//
// Script names are used as typed and matched without regard to letter case:
// a name is resolved against the folder's entries (an existing entry wins,
// otherwise the name as typed), so ABC.XML is the script "abc" as well, and
// saving "abc" replaces it. A "/" in a name reaches a sub-folder that exists;
// a name can never lead out of the folder (".." is refused).

#include "common/TCharset.h"
#include "protect/TCipherKey.h"
#include "store/TScript.h"

#include <QString>
#include <QStringList>

#include <optional>

class TScriptLibrary {
public:
    explicit TScriptLibrary(QString folder = QStringLiteral("Script"));

    const QString& Folder() const { return FFolder; }

    // Fills `files` with the script files of the folder (ListFiles with the
    // extension "xml"). Returns false, leaving `files` as it was, when the
    // folder does not exist.
    bool ListScriptFiles(QStringList& files) const;
    // The script name of a listed file: the file name without its last four
    // characters.
    static QString ScriptNameOf(const QString& fileName);
    // The script names of listed files in the order people look them up in:
    // by name without regard to letter case, names that differ only in case
    // in code point order. The script box and `volmark-script list` show
    // this order.
    static QStringList SortedScriptNames(const QStringList& files);
    // The script names of listed files, in their order.
    static QStringList ScriptNamesOf(const QStringList& fileNames);
    // The listed script that `name` selects: the exact spelling first (two
    // listed files may differ only in letter case), then regardless of letter
    // case; empty when none matches.
    static QString ListedName(const QStringList& names, const QString& name);
    // Its index in `names`; -1 when none matches.
    static qsizetype ListedIndex(const QStringList& names, const QString& name);

    // The path of the script's file: folder + "/" + name + ".xml", each part
    // resolved against the existing entries without regard to letter case.
    // Raises EInOutError when the name would lead out of the folder.
    QString ScriptPath(const QString& name) const;
    // True when the script's file exists (a regular file).
    bool ScriptExists(const QString& name) const;

    // Reads the script. std::nullopt when its file does not exist (also for a
    // name that would lead out of the folder, and for a folder of that name).
    // Raises EInOutError naming the file for a symbolic link or a special
    // file (a FIFO, a device) in its place, the document's error
    // for a file that is not well-formed, the envelope's error for one that
    // does not decrypt with `key`, and EFormatError naming the file and the
    // value for a character set or a protocol that is not known, or for a
    // run setting that is not valid (a time-out outside 1 to 86400 seconds, a
    // secret's name that is not letters, digits and "_").
    // The script's Name is `name` as given.
    std::optional<TScript> ReadScript(const QString& name, const TCipherKey& key) const;

    // Writes the script, replacing an existing file of that name only once
    // the new content is complete. Encrypted with `key` when `encrypted`,
    // plain XML otherwise. The character set is written after the port when
    // it is not UTF-8, so a UTF-8 script holds no Charset at all; the
    // protocol after it when it is not Telnet, and with SSH the user; so are
    // the run settings that differ from their defaults (the parameters
    // TimeOut and RequireEnd, the sections FailOn and Secrets), so a script
    // without settings holds none of them. Raises
    // EInOutError naming the path when the file cannot be written (a folder
    // in the name that does not exist, a read-only file, a full disk).
    void WriteScript(const QString& name, const QString& serverName, qint32 serverPort,
                     const QStringList& lines, bool encrypted, const TCipherKey& key,
                     TCharset charset = TCharset(), TProtocol protocol = TProtocol(),
                     const QString& user = QString(),
                     const TScriptSettings& settings = TScriptSettings()) const;

    // Writes `script` under its name: its host (empty when it has none), its
    // port (1 when it has none; raises EConvertError for a stored text that is
    // not an integer), its character set and lines, as WriteScript does.
    void SaveScript(const TScript& script, bool encrypted, const TCipherKey& key) const;

    // The bytes WriteScript writes for these values: the document, or its
    // envelope under `key` when `encrypted`. Raises the document's errors.
    static QByteArray ScriptFileContent(const QString& serverName, qint32 serverPort,
                                        const QStringList& lines, bool encrypted,
                                        const TCipherKey& key, TCharset charset = TCharset(),
                                        TProtocol protocol = TProtocol(),
                                        const QString& user = QString(),
                                        const TScriptSettings& settings = TScriptSettings());

    // Deletes the script's file. Returns false when it does not exist; a
    // failure to delete is not reported (the file then still exists).
    bool DeleteScript(const QString& name) const;

    // The port of a stored ServerPort text (TScript::PortFromText).
    static int PortFromText(const QString& text);

    // True when the name would lead out of the folder (a part ".."); such a
    // name is refused by every operation.
    static bool EscapesFolder(const QString& name);

    // The command pane and the stored lines: TScript::PaneText and
    // TScript::PaneLines, the one place that tells where a script's line ends.
    // CommandPaneLines(CommandPaneText(lines)) gives the lines back when none of them holds a line
    // end.
    static QString CommandPaneText(const QStringList& lines);
    static QStringList CommandPaneLines(const QString& text);

private:
    QString FFolder;
};
