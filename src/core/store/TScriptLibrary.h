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

#include <QString>
#include <QStringList>

#include <optional>

// What a script file holds. Absent parameters stay empty optionals; a script
// without a character set (Charset) speaks UTF-8.
struct TScriptContent {
    std::optional<QString> ServerName;
    std::optional<QString> ServerPort; // the stored text, unconverted
    TCharset Charset;
    QStringList Lines; // the Lines section's values, in order
};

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
    // value for a character set that is not known.
    std::optional<TScriptContent> ReadScript(const QString& name, const TCipherKey& key) const;

    // Writes the script, replacing an existing file of that name only once
    // the new content is complete. Encrypted with `key` when `encrypted`,
    // plain XML otherwise. The character set is written after the port when
    // it is not UTF-8, so a UTF-8 script holds no Charset at all. Raises
    // EInOutError naming the path when the file cannot be written (a folder
    // in the name that does not exist, a read-only file, a full disk).
    void WriteScript(const QString& name, const QString& serverName, qint32 serverPort,
                     const QStringList& lines, bool encrypted, const TCipherKey& key,
                     TCharset charset = TCharset()) const;

    // The bytes WriteScript writes for these values: the document, or its
    // envelope under `key` when `encrypted`. Raises the document's errors.
    static QByteArray ScriptFileContent(const QString& serverName, qint32 serverPort,
                                        const QStringList& lines, bool encrypted,
                                        const TCipherKey& key, TCharset charset = TCharset());

    // Deletes the script's file. Returns false when it does not exist; a
    // failure to delete is not reported (the file then still exists).
    bool DeleteScript(const QString& name) const;

    // The port of a stored ServerPort text: StrToInt ("'%s' is not a valid
    // integer value" for other texts), then kept within 1 to 65535.
    static int PortFromText(const QString& text);

    // True when the name would lead out of the folder (a part ".."); such a
    // name is refused by every operation.
    static bool EscapesFolder(const QString& name);

    // The command pane and the stored lines. The pane shows a script's lines
    // one a line; it does not count an empty last line, so a script whose
    // last line is empty shows one more line end. CommandPaneText gives the
    // pane's text for stored lines, CommandPaneLines the lines a pane text
    // stores (a line ends at LF, CR LF, CR or a Unicode line or paragraph
    // separator, as in the pane). CommandPaneLines(CommandPaneText(lines))
    // gives the lines back when none of them holds a line end.
    static QString CommandPaneText(const QStringList& lines);
    static QStringList CommandPaneLines(const QString& text);

private:
    QString FFolder;
};
