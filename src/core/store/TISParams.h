#pragma once
// A parameter document: an ordered list of parameters and an ordered list of
// named sections, each section again a document, to any depth. Every stored
// file of the program (a script, the state file) is one. A document turns
// itself into its XML text and back, and into a file and back:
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

#include "store/TISParam.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

// The longest XML text a stored document may have, in bytes, for saving and
// loading alike. The XML parser's own guard against hostile input stops at
// about ten million bytes, so the limit stays safely below it.
inline constexpr qsizetype MaxDocumentSize = 8 * 1024 * 1024;

// The refusal of a longer text; %1 is its size in bytes.
QString DocumentTooLargeText(qint64 size);

class TISParams {
public:
    explicit TISParams(TISParams* parent = nullptr, QString name = QStringLiteral("Main"));
    ~TISParams(); // Clear
    TISParams(const TISParams&) = delete;
    TISParams& operator=(const TISParams&) = delete;

    const QString& SectionName() const { return FSectionName; }
    TISParams* Parent() const { return FParent; }

    // Appends a new parameter with this name and value (an existing parameter
    // of the same name is not looked for) and returns it.
    TISParam& AddParam(const QString& name, const QVariant& value);
    // The first parameter whose name equals `name`, letter case ignored for
    // all letters (Cyrillic included); nullptr when none.
    TISParam* FindParam(const QString& name) const;
    int Count() const { return static_cast<int>(FParams.size()); }
    // The parameter at `index`; EListError outside 0 .. Count() - 1.
    TISParam& Items(int index) const;

    // Appends a new, empty section. EComponentError "Section <name> alredy
    // exists" when FindSection(name) finds one.
    TISParams& AddSection(const QString& name);
    // The first section whose name equals `name` once a-z are turned into
    // A-Z in both (no other letters are folded); nullptr when none.
    TISParams* FindSection(const QString& name) const;
    int SectionCount() const { return static_cast<int>(FSections.size()); }
    // The section at `index`; EListError outside 0 .. SectionCount() - 1.
    TISParams& Sections(int index) const;

    // Empties `section` (parameters, then its sections one by one) and then
    // removes it from its parent and destroys it. A section without parent
    // stays alive, emptied, and the call raises EComponentError
    // "Нельзя удалить секцию верхнего уровня".
    void DeleteSection(TISParams& section);

    // Removes all parameters and all sections; SectionName and Parent stay.
    void Clear();
    // Replaces the parameters by copies (name, data type, value) of those of
    // `source`; sections and SectionName are not touched.
    void Assign(const TISParams& source);

    // Replaces the content from an XML text. A text longer than
    // MaxDocumentSize raises EFormatError (DocumentTooLargeText). An empty text gives an empty
    // document. A text that is not well-formed raises EFormatError with the
    // parser's reason, the line number and the start of that line, leaving
    // the document empty. A root that is not a TISParams element with a
    // Section attribute leaves the document empty without error. Two sections
    // of one name under one parent stop the load with "Section %s alredy
    // exists"; what was read before stays.
    void LoadFromXML(const QByteArray& text);
    // The document as its XML text in Windows-1251 with CR LF line ends.
    // EFormatError when a name or value holds a character that XML 1.0
    // cannot carry at all (control characters other than tab, CR and LF), and
    // when the text would be longer than MaxDocumentSize: what is saved can
    // always be loaded again.
    QByteArray SaveToXML() const;

    // Reads the whole file into LoadFromXML. A missing file is created empty
    // (it stays on disk) and gives an empty document. A file longer than
    // MaxDocumentSize is refused before it is read.
    void LoadFromFile(const QString& path);
    // Writes SaveToXML into the file, replacing it only once the whole text
    // is written (WriteFileReplacing): a failure leaves the old file as it
    // was, and an existing file that may not be written is refused.
    void SaveToFile(const QString& path) const;

    // The first character of `text` that a document cannot store (a control
    // character other than tab, CR and LF, a lone surrogate, U+FFFE, U+FFFF),
    // or nothing when it can store all of it.
    static std::optional<char32_t> UnstorableCharacter(const QString& text);
    // A character's code point as messages name it: "U+0001".
    static QString CodePointText(char32_t c);

private:
    QString FSectionName;
    TISParams* FParent;
    std::vector<std::unique_ptr<TISParam>> FParams;
    std::vector<std::unique_ptr<TISParams>> FSections;
};
