/*
 * Converts a parameter tree to and from XML with libxml2. Saving builds the document element by
 * element and checks every name and value for characters XML 1.0 cannot carry. It then serializes
 * the document indented in Windows-1251, rewrites the line ends to CR LF and checks the size
 * limit. Loading clears the target and parses with network access off and entity references left
 * unexpanded in the tree, reporting the first parse error with its line. It then walks TISParams
 * and TISParam elements recursively, reading every attribute through one TAttributeReader whose
 * expansion budget covers the whole load.
 */
#include "store/TISParamsXml.h"

#include "common/TConvert.h"
#include "common/TErrors.h"
#include "common/TFileReplace.h"
#include "store/TISParams.h"
#include "store/TStoredFile.h"
#include "store/TXmlHandles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace {

// This name is written into the declaration and also passed to the serializer, so the declaration
// and the bytes agree.
const char kEncoding[] = "WINDOWS-1251";

// Entity references in attribute values may expand to at most this much text
// per load, however deeply they nest or however often they are used.
constexpr qsizetype kMaxExpandedText = 16 * 1024 * 1024;
// This is the deepest chain of entity references followed inside one attribute; a reference met at
// this depth stops the load.
constexpr int kMaxEntityDepth = 40;

// ---------------------------------------------------------------- writing

// The first character that XML 1.0 cannot carry in any form, as a code
// point, or -1 when the text holds none. Tab, CR and LF are fine: they are
// written as character references.
char32_t ForbiddenCharacter(const QString& text)
{
    // Walks UTF-16 code units. A high surrogate followed by a low one is a valid pair and is
    // skipped whole; a surrogate without its partner is returned as it is, so "a" followed by a
    // lone U+D800 gives 0xD800.
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t c = p[i];
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
                ++i;
                continue;
            }
            return c;
        }
        if (QChar::isLowSurrogate(c))
            return c;
        if (c == 0x9 || c == 0xA || c == 0xD)
            continue;
        // Other characters below U+0020, such as U+0001, and the two noncharacters U+FFFE and
        // U+FFFF are refused; all other characters, Cyrillic included, pass.
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
            return c;
    }
    // The all-ones value serves as a sentinel because no code point reaches it;
    // UnstorableCharacter turns it into an empty optional.
    return static_cast<char32_t>(-1);
}

void CheckStorable(const QString& text, const QString& owner)
{
    // `owner` names the thing being saved in the message, so a bad value is reported under its
    // parameter's name.
    if (const std::optional<char32_t> c = TISParamsXml::UnstorableCharacter(text)) {
        throw EFormatError(QCoreApplication::translate(
                               "TISParams", "\"%1\" нельзя сохранить: в нём есть символ %2")
                               .arg(owner, TISParamsXml::CodePointText(*c)));
    }
}

xmlNode* AppendElement(xmlDoc* doc, xmlNode* parent, const char* name)
{
    xmlNode* node =
        XmlCheck(xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(name), nullptr),
                 "xmlNewDocNode");
    // The first element created becomes the root; every later one is linked under its parent.
    if (parent == nullptr) {
        xmlDocSetRootElement(doc, node);
    } else if (xmlAddChild(parent, node) == nullptr) {
        // A node that could not be linked belongs to no document, so it is freed here before the
        // error is raised.
        xmlFreeNode(node);
        throw EFormatError(QStringLiteral("XML library call xmlAddChild failed"));
    }
    return node;
}

void SetAttribute(xmlNode* node, const char* name, const QString& value)
{
    // libxml2 holds text as UTF-8; the conversion to Windows-1251 happens only when the document
    // is serialized.
    const QByteArray utf8 = value.toUtf8();
    XmlCheck(xmlNewProp(node, reinterpret_cast<const xmlChar*>(name),
                        reinterpret_cast<const xmlChar*>(utf8.constData())),
             "xmlNewProp");
}

// Text lines (split at CR LF, CR or LF) joined again, each followed by CR LF.
QByteArray WithCrLfLines(const char* text, qsizetype size)
{
    QByteArray result;
    // Reserves room for the text plus one extra CR for roughly every sixteen bytes, which avoids
    // most regrowth.
    result.reserve(size + size / 16 + 2);
    qsizetype start = 0;
    qsizetype i = 0;
    // Example: "a\nb\r\nc" becomes "a\r\nb\r\nc\r\n". A lone CR also counts as a line end, and a
    // last line without one still gets CR LF.
    while (i < size) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            result.append(text + start, i - start);
            result.append("\r\n", 2);
            // CR LF is consumed as one break, so it is not doubled into two lines.
            i += (c == '\r' && i + 1 < size && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < size) {
        result.append(text + start, size - start);
        result.append("\r\n", 2);
    }
    return result;
}

// ---------------------------------------------------------------- reading

// The first error of a parse (warnings are not kept).
struct TParseErrors {
    // Set by the first error; later errors leave Message and Line unchanged.
    bool Have = false;
    QString Message;
    int Line = 0;
};

void CollectParseError(void* userData, xmlError* error)
{
    auto* ctxt = static_cast<xmlParserCtxt*>(userData);
    // The collector is reached through the context's _private pointer, which LoadFromXML sets
    // before parsing; when that pointer is missing, the error is dropped.
    auto* errors = ctxt != nullptr ? static_cast<TParseErrors*>(ctxt->_private) : nullptr;
    // Warnings, and every error after the first, are ignored.
    if (errors == nullptr || error == nullptr || errors->Have || error->level < XML_ERR_ERROR)
        return;
    errors->Have = true;
    errors->Message = QString::fromUtf8(error->message != nullptr ? error->message : "").trimmed();
    errors->Line = error->line;
}

// The encoding a text names in its declaration or byte-order mark, for
// showing the offending line of a parse error.
QString DecodeForDisplay(const QByteArray& text)
{
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml[^>]*?encoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
    // A byte-order mark other than UTF-8 decides the encoding outright. A UTF-8 mark falls through
    // to the declaration check, whose default is UTF-8 anyway.
    std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(text);
    if (bom.has_value() && *bom != QStringConverter::Utf8) {
        QStringDecoder decoder(*bom);
        return decoder.decode(text);
    }
    QString name = QStringLiteral("UTF-8");
    // Only the first 200 bytes are searched, read as Latin-1, which is enough because the
    // declaration itself is ASCII.
    const QRegularExpressionMatch m = declaration.match(QString::fromLatin1(text.left(200)));
    if (m.hasMatch())
        name = m.captured(1);
    {
        // An unknown encoding name gives an invalid decoder, and a decoding error rejects the
        // result; both cases fall through to Windows-1251.
        QStringDecoder decoder(name.toLatin1().constData());
        if (decoder.isValid()) {
            QString decoded = decoder.decode(text);
            if (!decoder.hasError())
                return decoded;
        }
    }
    // The program's own files are Windows-1251: the likeliest reading of
    // bytes that are not what the declaration says.
    QStringDecoder fallback("windows-1251");
    if (fallback.isValid())
        return fallback.decode(text);
    // As a last resort, Latin-1 maps every byte to a character, so some text is always shown.
    return QString::fromLatin1(text);
}

QString StartOfLine(const QByteArray& text, int line)
{
    // Parser line numbers start at 1; a 0 means the error carried no line, and no text is shown.
    if (line < 1)
        return QString();
    const QString all = DecodeForDisplay(text);
    int current = 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size() && current < line; ++i) {
        const QChar c = all.at(i);
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < all.size() && all.at(i + 1) == u'\n')
                ++i;
            ++current;
            start = i + 1;
        }
    }
    // A line number past the end of the text gives an empty string.
    if (current < line)
        return QString();
    qsizetype end = start;
    while (end < all.size() && all.at(end) != u'\r' && all.at(end) != u'\n')
        ++end;
    // At most 80 characters are shown, so a long line does not flood the message.
    return all.mid(start, std::min<qsizetype>(end - start, 80));
}

// The node's name as written in the text, prefix included.
QString QualifiedName(const xmlChar* name, const xmlNs* ns)
{
    QString result = QString::fromUtf8(reinterpret_cast<const char*>(name));
    if (ns != nullptr && ns->prefix != nullptr)
        result = QString::fromUtf8(reinterpret_cast<const char*>(ns->prefix)) + u':' + result;
    return result;
}

bool IsElementNamed(const xmlNode* node, const QString& upperName)
{
    // Element names match in any ASCII case, such as "tisparams" or "TisParam". A prefix stays
    // part of the name, so "x:TISParams" does not match.
    return node->type == XML_ELEMENT_NODE &&
           UpperAsciiOnly(QualifiedName(node->name, node->ns)) == upperName;
}

// The attribute spelled exactly `name` (DTD defaults are not added: the
// parser runs without them).
xmlAttr* FindAttribute(const xmlNode* node, const QString& name)
{
    for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        // Unlike element names, attribute names must match exactly: "section" is not "Section".
        if (QualifiedName(a->name, a->ns) == name)
            return a;
    }
    return nullptr;
}

// The attribute's text. Entity references are expanded here, within a budget
// shared by the whole load, instead of by libxml2's unbounded expansion.
class TAttributeReader {
public:
    explicit TAttributeReader(xmlDoc* doc) : FDoc(doc) {}

    QString Text(const xmlAttr* attr)
    {
        std::string out;
        // Reading starts at depth 0, where literal attribute text is not charged to the budget.
        Append(attr->children, out, 0);
        // A value that begins with U+FEFF keeps it: it is no byte-order mark here.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        // Text and entity pieces are joined as UTF-8 bytes and decoded once at the end.
        return utf8.decode(QByteArrayView(out.data(), static_cast<qsizetype>(out.size())));
    }

private:
    void Spend(size_t size)
    {
        // The count is never reset, so one reader limits all attributes of a load together. For
        // example, 20000 uses of an entity of 1000 characters make 20,000,000, which is beyond
        // 16,777,216 and raises.
        FExpanded += static_cast<qsizetype>(size);
        if (FExpanded > kMaxExpandedText)
            throw EFormatError(QStringLiteral("Entity references expand to more than %1 characters")
                                   .arg(kMaxExpandedText));
    }

    void Append(const xmlNode* list, std::string& out, int depth)
    {
        for (const xmlNode* node = list; node != nullptr; node = node->next) {
            switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (node->content != nullptr) {
                    const char* content = reinterpret_cast<const char*>(node->content);
                    const size_t size = std::strlen(content);
                    // Text outside any entity is not charged; only text produced by expansion is.
                    if (depth > 0)
                        Spend(size);
                    out.append(content, size);
                }
                break;
            case XML_ENTITY_REF_NODE: {
                // Each nested general entity adds one level, so in a chain of entities that each
                // refer to the next, the 41st reference raises.
                if (depth >= kMaxEntityDepth)
                    throw EFormatError(QStringLiteral("Entity references nest too deeply"));
                const xmlEntity* ent = xmlGetDocEntity(FDoc, node->name);
                // For a name the document does not declare, whatever content the reference node
                // itself carries is taken, and it is charged to the budget.
                if (ent == nullptr) {
                    if (node->content != nullptr) {
                        const char* content = reinterpret_cast<const char*>(node->content);
                        Spend(std::strlen(content));
                        out.append(content);
                    }
                } else if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                    // Predefined entities such as &amp; add a single character each and are not
                    // charged.
                    if (ent->content != nullptr)
                        out.append(reinterpret_cast<const char*>(ent->content));
                } else if (ent->etype == XML_INTERNAL_GENERAL_ENTITY) {
                    // Internal entities are expanded from their parsed children, one level deeper.
                    Append(ent->children, out, depth + 1);
                }
                // External entities are never fetched: they add nothing.
                break;
            }
            // Any other node kind adds nothing.
            default:
                break;
            }
        }
    }

    xmlDoc* FDoc;
    qsizetype FExpanded = 0;
};

// Element names are kept in upper case for IsElementNamed; attribute names are kept in their exact
// spelling for FindAttribute.
const QString kUpperParams = QStringLiteral("TISPARAMS");
const QString kUpperParam = QStringLiteral("TISPARAM");
const QString kSection = QStringLiteral("Section");
const QString kName = QStringLiteral("Name");
const QString kValue = QStringLiteral("Value");

void ReadChildren(const xmlNode* element, TISParams& target, TAttributeReader& reader)
{
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        // A TISParams element without a Section attribute falls through, matches no TISParam name,
        // and is skipped together with all its content.
        if (IsElementNamed(child, kUpperParams)) {
            if (const xmlAttr* section = FindAttribute(child, kSection)) {
                // AddSection raises on a name that a sibling already has, which ends the whole
                // load and keeps what was read up to that point.
                TISParams& added = target.AddSection(reader.Text(section));
                ReadChildren(child, added, reader);
                continue;
            }
        }
        if (IsElementNamed(child, kUpperParam)) {
            if (const xmlAttr* name = FindAttribute(child, kName)) {
                const xmlAttr* value = FindAttribute(child, kValue);
                // Values arrive as QString whatever type they had when saved. A missing Value
                // gives an empty string, and a TISParam without Name is skipped.
                target.AddParam(reader.Text(name),
                                value != nullptr ? reader.Text(value) : QString());
            }
        }
    }
}

} // namespace

namespace TISParamsXml {

std::optional<char32_t> UnstorableCharacter(const QString& text)
{
    const char32_t c = ForbiddenCharacter(text);
    if (c == static_cast<char32_t>(-1))
        return std::nullopt;
    return c;
}

QString CodePointText(char32_t c)
{
    // Hex digits are written in upper case and padded to four: 0x1 gives "U+0001", while 0x1F600
    // keeps all five digits, "U+1F600".
    return QStringLiteral("U+") +
           QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, u'0');
}

QByteArray SaveToXML(const TISParams& doc)
{
    TXmlDocHandle xml(XmlCheck(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")), "xmlNewDoc"));
    // With the encoding set, the serializer writes characters as they are and
    // lets the encoder turn those Windows-1251 lacks into references.
    xml->encoding = XmlCheck(xmlStrdup(reinterpret_cast<const xmlChar*>(kEncoding)), "xmlStrdup");

    struct TWriter {
        xmlDoc* Doc;
        void Children(xmlNode* element, const TISParams& params) const
        {
            // Parameters are written before sections, each in list order, so a load rebuilds the
            // same order.
            for (int i = 0; i < params.Count(); ++i) {
                const TISParam& param = params.Items(i);
                const QString value = param.AsString();
                // The name is checked as text and also serves as the owner in messages, so a bad
                // value is reported under its parameter's name.
                CheckStorable(param.Name(), param.Name());
                CheckStorable(value, param.Name());
                xmlNode* node = AppendElement(Doc, element, "TISParam");
                SetAttribute(node, "Name", param.Name());
                SetAttribute(node, "Value", value);
            }
            for (int i = 0; i < params.SectionCount(); ++i) {
                const TISParams& section = params.Sections(i);
                CheckStorable(section.SectionName(), section.SectionName());
                xmlNode* node = AppendElement(Doc, element, "TISParams");
                SetAttribute(node, "Section", section.SectionName());
                Children(node, section);
            }
        }
    };

    // The root's name is checked like any section's before anything is built.
    CheckStorable(doc.SectionName(), doc.SectionName());
    xmlNode* root = AppendElement(xml.get(), nullptr, "TISParams");
    SetAttribute(root, "Section", doc.SectionName());
    TWriter{xml.get()}.Children(root, doc);

    xmlChar* raw = nullptr;
    int size = 0;
    // Format 1 indents child elements; a null buffer is caught by XmlCheck on the next line.
    xmlDocDumpFormatMemoryEnc(xml.get(), &raw, &size, kEncoding, 1);
    TXmlCharHandle text(XmlCheck(raw, "xmlDocDumpFormatMemoryEnc"));
    QByteArray result = WithCrLfLines(reinterpret_cast<const char*>(text.get()), size);
    // The limit is checked on the final CR LF bytes, the same bytes a load measures, so a saved
    // text always passes the load's size check.
    if (result.size() > MaxDocumentSize)
        throw EFormatError(DocumentTooLargeText(result.size()));
    return result;
}

void LoadFromXML(TISParams& doc, const QByteArray& text)
{
    // The document is cleared before anything else, so every early return and every error leaves
    // it empty, except a duplicate section met partway through, after which the sections read so
    // far stay.
    doc.Clear();
    if (text.isEmpty())
        return;

    // Checked before parsing; it also keeps the size within the int that the parser call takes.
    if (text.size() > MaxDocumentSize)
        throw EFormatError(DocumentTooLargeText(text.size()));

    TXmlParserCtxtHandle ctxt(XmlCheck(xmlNewParserCtxt(), "xmlNewParserCtxt"));
    TParseErrors errors;
    ctxt->_private = &errors;
    // Structured errors go to CollectParseError, which reaches the collector through _private.
    ctxt->sax->serror = CollectParseError;

    // No network, no DTD loading, no entity substitution into the tree, no
    // default attributes from a DTD, and the parser's normal size limits.
    const int options = XML_PARSE_NONET;
    TXmlDocHandle xml(xmlCtxtReadMemory(ctxt.get(), text.constData(), static_cast<int>(text.size()),
                                        nullptr, nullptr, options));
    // A missing document or either flag being cleared, for example by an undeclared namespace
    // prefix, raises; the collected message is used when one was recorded.
    if (!xml || !ctxt->wellFormed || !ctxt->nsWellFormed) {
        QString reason =
            errors.Have ? errors.Message : QStringLiteral("The XML text cannot be read");
        throw EFormatError(QStringLiteral("%1\nLine: %2\n%3")
                               .arg(reason)
                               .arg(errors.Line)
                               .arg(StartOfLine(text, errors.Line)));
    }

    const xmlNode* root = xmlDocGetRootElement(xml.get());
    // A foreign root, or one without Section, is not an error: the document simply stays empty.
    if (root == nullptr || !IsElementNamed(root, kUpperParams))
        return;
    const xmlAttr* section = FindAttribute(root, kSection);
    if (section == nullptr)
        return;
    TAttributeReader reader(xml.get());
    // SetSectionName can raise when `doc` is itself a section and a sibling already has this name.
    doc.SetSectionName(reader.Text(section));
    ReadChildren(root, doc, reader);
}

QString DocumentTooLargeText(qint64 size)
{
    return QStringLiteral("The document is too large: %1 bytes, at most %2 bytes can be stored")
        .arg(size)
        .arg(MaxDocumentSize);
}

void LoadFromFile(TISParams& doc, const QString& path)
{
    const QFileInfo info(path);
    // Only an existing regular file is measured; a missing path goes on to ReadWholeFile.
    if (info.isFile() && info.size() > MaxDocumentSize) {
        // The document is emptied before raising, as LoadFromXML empties it on its own failures.
        doc.Clear();
        throw EFormatError(QStringLiteral("%1: %2").arg(path, DocumentTooLargeText(info.size())));
    }
    const QByteArray text = ReadWholeFile(path, true);
    LoadFromXML(doc, text);
}

void SaveToFile(const TISParams& doc, const QString& path)
{
    // The whole text is built and checked before the file is touched, so a character or size
    // refusal leaves the old file as it was.
    const QByteArray text = SaveToXML(doc);
    WriteFileReplacing(path, text);
}

} // namespace TISParamsXml
