#pragma once
// A stored script as a value: its name, what its file stores of the server
// (host and port, each absent when the file has none), the character set of
// the device and the script's lines as stored. The script library
// (TScriptLibrary) is the only one that reads and writes it; the window, the
// unattended run and volmark-script all take it from there.
//
// The lines the runner steps through are the stored lines as the command pane
// holds them (RunLines): a line end inside a stored line starts a further
// line, as it does in the pane. Every line end is told by one splitter,
// PaneLines, which the script library, the window and volmark-script use too.

#include "common/TCharset.h"
#include "common/TProtocol.h"
#include "store/TScriptSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

struct TScript {
    QString Name;                      // as asked for, without ".xml"
    std::optional<QString> ServerName; // the stored host; none when not stored
    std::optional<QString> ServerPort; // the stored text, unconverted
    TCharset Charset;                  // UTF-8 when the file stores none
    QStringList Lines;                 // the Lines section's values, in order

    // ---- How the device is reached ------------------------------------------
    // Stored after Charset: the protocol when it is not Telnet, the login
    // with SSH only. A password is never stored.
    TProtocol Protocol; // Telnet when the file stores none
    QString User;       // the SSH login; empty: the local user's name
    // --------------------------------------------------------------------------

    // ---- Run settings ----
    // Failure texts, time-out, end required and secret names; all at their
    // defaults when the file stores none.
    TScriptSettings Settings;

    // Whether the file stores a host to connect to (an empty one counts as
    // none: there is nothing to connect to).
    bool HasHost() const { return ServerName && !ServerName->isEmpty(); }
    // The stored port converted as the port field takes it (StrToInt, then
    // kept within 1 to 65535); none when not stored. Raises EConvertError for
    // a text that is not an integer.
    std::optional<int> Port() const;
    // The lines the runner steps through, as the command pane holds them.
    QStringList RunLines() const;

    // The port of a stored ServerPort text: StrToInt ("'%s' is not a valid
    // integer value" for other texts), then kept within 1 to 65535.
    static int PortFromText(const QString& text);
    // The command pane and the stored lines. The pane shows a script's lines
    // one a line; it does not count an empty last line, so a script whose
    // last line is empty shows one more line end. PaneText gives the pane's
    // text for stored lines, PaneLines the lines a pane text stores (a line
    // ends at LF, CR LF, CR, a Unicode line or paragraph separator, or one of
    // the two characters a text document marks frames with, U+FDD0 and
    // U+FDD1, as in the pane). PaneLines(PaneText(lines)) gives the lines back
    // when none of them holds a line end.
    static QString PaneText(const QStringList& lines);
    static QStringList PaneLines(const QString& text);
};

// The name the script's value had before it carried its own name.
using TScriptContent = TScript;
