#pragma once
// The stored form of a parameter document (TISParams): its XML text and the
// file that holds it. Every script file and the state file are written and
// read here:
//
//   <?xml version="1.0" encoding="WINDOWS-1251"?>
//   <TISParams Section="Main">
//     <TISParam Name="ServerName" Value="192.168.1.1"/>
//     <TISParams Section="Lines">
//       <TISParam Name="Line0" Value="..."/>
//     </TISParams>
//   </TISParams>
//
// (two blanks of indentation per level, CR LF after every line). Characters
// that Windows-1251 cannot hold are written as character references; tab, CR
// and LF inside values are written as character references too, so they
// survive a round trip. Values always load back as text.
//
// Loading accepts any well-formed XML 1.0 text, safely: no network access, no
// external entities or DTDs are fetched, and the text that entity references
// expand to is bounded.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

class TISParams;

namespace TISParamsXml {

// The longest XML text a stored document may have, in bytes, for saving and
// loading alike. The XML parser's own guard against hostile input stops at
// about ten million bytes, so the limit stays safely below it.
inline constexpr qsizetype MaxDocumentSize = 8 * 1024 * 1024;

// The refusal of a longer text; %1 is its size in bytes.
QString DocumentTooLargeText(qint64 size);

// Replaces the content of `doc` from an XML text. A text longer than
// MaxDocumentSize raises EFormatError (DocumentTooLargeText). An empty text
// gives an empty document. A text that is not well-formed raises EFormatError
// with the parser's reason, the line number and the start of that line,
// leaving the document empty. A root that is not a TISParams element with a
// Section attribute leaves the document empty without error; otherwise the
// document takes the root's Section as its name (SetSectionName). Two
// sections of one name under one parent stop the load with "Section %s alredy
// exists"; what was read before stays.
void LoadFromXML(TISParams& doc, const QByteArray& text);
// The document as its XML text in Windows-1251 with CR LF line ends.
// EFormatError when a name or value holds a character that XML 1.0 cannot
// carry at all (control characters other than tab, CR and LF), and when the
// text would be longer than MaxDocumentSize: what is saved can always be
// loaded again.
QByteArray SaveToXML(const TISParams& doc);

// Reads the whole file into LoadFromXML. A missing file is created empty (it
// stays on disk) and gives an empty document. A file longer than
// MaxDocumentSize is refused before it is read (the document is emptied).
void LoadFromFile(TISParams& doc, const QString& path);
// Writes SaveToXML into the file, replacing it only once the whole text is
// written (WriteFileReplacing): a failure leaves the old file as it was, and
// an existing file that may not be written is refused.
void SaveToFile(const TISParams& doc, const QString& path);

// The first character of `text` that a document cannot store (a control
// character other than tab, CR and LF, a lone surrogate, U+FFFE, U+FFFF), or
// nothing when it can store all of it.
std::optional<char32_t> UnstorableCharacter(const QString& text);
// A character's code point as messages name it: "U+0001".
QString CodePointText(char32_t c);

} // namespace TISParamsXml
