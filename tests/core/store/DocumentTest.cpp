// The parameter document: its exact XML text, round trips of every kind of
// value, the loading rules (names, skipped nodes, sections) and the errors.
#include "QStringPrinter.h"
#include "StoreTestUtil.h"
#include "TestSupport.h"
#include "common/TErrors.h"
#include "store/TISParams.h"
#include "store/TISParamsXml.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

// A full XML text from lines joined by CR LF.
QByteArray Xml(std::initializer_list<const char*> lines)
{
    // Every line, the last one included, gets CR LF, matching how SaveToXML ends its lines.
    QByteArray text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Runs the action and returns the message of any EVolmarkError it throws, or "<no error>" when
// nothing is thrown, so a missing error shows up as a plain mismatch; other exception types pass
// through.
QString Message(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EVolmarkError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(Document, ScriptExampleIsWrittenByteForByte)
{
    TISParams doc;
    doc.AddParam(QStringLiteral("ServerName"), QStringLiteral("192.168.1.1"));
    doc.AddParam(QStringLiteral("ServerPort"), 23);
    TISParams& lines = doc.AddSection(QStringLiteral("Lines"));
    lines.AddParam(QStringLiteral("Line0"), QStringLiteral("login:<?>admin"));
    lines.AddParam(QStringLiteral("Line1"), QStringLiteral("Пароль:<?>secret"));

    // The golden file lives in the source tree, so any byte of difference in declaration,
    // indentation, escaping or encoding fails the test.
    const QByteArray golden = ReadFileBytes(
        QStringLiteral(VOLMARK_SOURCE_DIR "/tests/core/store/data/ScriptExample.xml"));
    EXPECT_EQ(TISParamsXml::SaveToXML(doc), golden);

    TTempWorkDir dir;
    TISParamsXml::SaveToFile(doc, QStringLiteral("x.xml"));
    EXPECT_EQ(ReadFileBytes(QStringLiteral("x.xml")), golden);

    // Read back: the integer comes back as the text "23", the rest unchanged.
    TISParams back;
    TISParamsXml::LoadFromFile(back, QStringLiteral("x.xml"));
    ASSERT_EQ(back.Count(), 2);
    // The loaded parameter is text: an integer saved as 23 comes back as ftString "23", and
    // because it is written the same way the second save still equals the golden file.
    EXPECT_EQ(back.Items(1).AsString(), QStringLiteral("23"));
    EXPECT_EQ(back.Items(1).DataType(), TFieldType::ftString);
    ASSERT_NE(back.FindSection(QStringLiteral("Lines")), nullptr);
    EXPECT_EQ(back.FindSection(QStringLiteral("Lines"))->Items(1).AsString(),
              QStringLiteral("Пароль:<?>secret"));
    EXPECT_EQ(TISParamsXml::SaveToXML(back), golden);
}

TEST(Document, EmptyDocumentAndNamedRoot)
{
    // An empty document is a self-closing root whose Section defaults to "Main".
    EXPECT_EQ(TISParamsXml::SaveToXML(TISParams()),
              Xml({R"(<?xml version="1.0" encoding="WINDOWS-1251"?>)",
                   R"(<TISParams Section="Main"/>)"}));
    // Null parent and a given name: the name becomes the root's Section attribute, and an empty
    // child section is written self-closed and indented two spaces.
    TISParams named(nullptr, QStringLiteral("Other"));
    named.AddSection(QStringLiteral("Empty"));
    EXPECT_EQ(
        TISParamsXml::SaveToXML(named),
        Xml({R"(<?xml version="1.0" encoding="WINDOWS-1251"?>)", R"(<TISParams Section="Other">)",
             R"(  <TISParams Section="Empty"/>)", "</TISParams>"}));
}

// One round-trip case: the value stored, its expected AsString both before and after, and the
// exact Value attribute bytes the save must produce.
struct TRoundTrip {
    const char* Label;
    QVariant Value;
    QString Text;      // AsString before and after the round trip
    QByteArray InFile; // the Value attribute as written
};

class DocumentRoundTrip : public ::testing::TestWithParam<TRoundTrip> {};

TEST_P(DocumentRoundTrip, ValueSurvivesSaveAndLoad)
{
    const TRoundTrip& c = GetParam();
    TISParams doc;
    // Two levels of nesting, so the value is written and read through nested sections rather than
    // only at the root.
    TISParams& nested = doc.AddSection(QStringLiteral("S")).AddSection(QStringLiteral("T"));
    nested.AddParam(QStringLiteral("P"), c.Value);
    EXPECT_EQ(nested.Items(0).AsString(), c.Text);

    const QByteArray xml = TISParamsXml::SaveToXML(doc);
    EXPECT_TRUE(xml.contains("<TISParam Name=\"P\" Value=\"" + c.InFile + "\"/>\r\n"))
        << xml.toStdString();

    TISParams back;
    TISParamsXml::LoadFromXML(back, xml);
    ASSERT_EQ(back.SectionCount(), 1);
    ASSERT_EQ(back.Sections(0).SectionCount(), 1);
    const TISParams& t = back.Sections(0).Sections(0);
    ASSERT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Items(0).Name(), QStringLiteral("P"));
    EXPECT_EQ(t.Items(0).AsString(), c.Text);
    // A save of the loaded document must equal the first save byte for byte.
    EXPECT_EQ(TISParamsXml::SaveToXML(back), xml);
}

// Cases: null and empty text both write ""; booleans become True/False; extreme int and unsigned
// values; < > & and " escaped but the apostrophe not; Cyrillic and the euro sign as single
// Windows-1251 bytes; characters outside that code page as decimal references, an emoji as one
// reference and not two; tab, CR and LF as references so loading does not turn them into spaces.
INSTANTIATE_TEST_SUITE_P(
    Values, DocumentRoundTrip,
    ::testing::Values(
        TRoundTrip{"EmptyText", QString(), QString(), ""},
        TRoundTrip{"Unassigned", QVariant(), QString(), ""},
        TRoundTrip{"True", true, QStringLiteral("True"), "True"},
        TRoundTrip{"False", false, QStringLiteral("False"), "False"},
        TRoundTrip{"Int", 23, QStringLiteral("23"), "23"},
        TRoundTrip{"NegativeInt", -2147483647 - 1, QStringLiteral("-2147483648"), "-2147483648"},
        TRoundTrip{"UInt", 4294967295u, QStringLiteral("4294967295"), "4294967295"},
        TRoundTrip{"Blanks", QStringLiteral("  x  "), QStringLiteral("  x  "), "  x  "},
        TRoundTrip{"Markup", QStringLiteral("<?>&\"'"), QStringLiteral("<?>&\"'"),
                   "&lt;?&gt;&amp;&quot;'"},
        TRoundTrip{"Cyrillic", QStringLiteral("Ёж ёж Я"), QStringLiteral("Ёж ёж Я"),
                   Cp1251(QStringLiteral("Ёж ёж Я"))},
        TRoundTrip{"EuroIn1251", QStringLiteral("5€"), QStringLiteral("5€"), "5\x88"},
        TRoundTrip{"Outside1251", QStringLiteral("中ü😀"), QStringLiteral("中ü😀"),
                   "&#20013;&#252;&#128512;"},
        // A value may begin with a zero-width no-break space.
        TRoundTrip{"LeadingFeff", QStringLiteral("\uFEFFx"), QStringLiteral("\uFEFFx"),
                   "&#65279;x"},
        TRoundTrip{"TabCrLf", QStringLiteral("a\tb\rc\nd\r\n"), QStringLiteral("a\tb\rc\nd\r\n"),
                   "a&#9;b&#13;c&#10;d&#13;&#10;"}),
    [](const ::testing::TestParamInfo<TRoundTrip>& p) { return std::string(p.param.Label); });

TEST(Document, ParamDataTypeIsSettledByTheFirstValue)
{
    TISParams doc;
    // A null QVariant gives a null parameter of type ftUnknown; the first real value then fixes
    // the type.
    TISParam& b = doc.AddParam(QStringLiteral("B"), QVariant());
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(b.DataType(), TFieldType::ftUnknown);
    b.SetValue(true);
    // Once the type is Boolean, the text "0" is converted to it rather than changing the type, so
    // AsString gives "False".
    b.SetValue(QStringLiteral("0"));
    EXPECT_EQ(b.DataType(), TFieldType::ftBoolean);
    EXPECT_EQ(b.AsString(), QStringLiteral("False"));
    // An empty string is a value, not null.
    EXPECT_FALSE(doc.AddParam(QStringLiteral("E"), QString()).IsNull());
    EXPECT_EQ(doc.AddParam(QStringLiteral("U"), 7u).DataType(), TFieldType::ftLongWord);
    EXPECT_EQ(doc.AddParam(QStringLiteral("I"), -7).DataType(), TFieldType::ftInteger);
}

TEST(Document, ListsOperationsAndErrors)
{
    TISParams doc;
    doc.AddParam(QStringLiteral("ServerName"), QStringLiteral("first"));
    // Parameter names may repeat without error; FindParam ignores case and returns the first
    // match, "first".
    doc.AddParam(QStringLiteral("SERVERNAME"), QStringLiteral("second"));
    doc.AddParam(QStringLiteral("Пароль"), QStringLiteral("p"));
    EXPECT_EQ(doc.FindParam(QStringLiteral("servername"))->AsString(), QStringLiteral("first"));
    // Cyrillic letter case is folded for parameter lookups, unlike section names below.
    EXPECT_EQ(doc.FindParam(QStringLiteral("ПАРОЛЬ"))->AsString(), QStringLiteral("p"));
    EXPECT_EQ(doc.FindParam(QStringLiteral("Server")), nullptr);
    EXPECT_EQ(doc.Count(), 3);
    // Out-of-range indexes, negative ones included, throw EListError, as does Sections(0) while
    // there are no sections.
    EXPECT_THROW(doc.Items(3), EListError);
    EXPECT_THROW(doc.Items(-1), EListError);
    EXPECT_THROW(doc.Sections(0), EListError);

    TISParams& lines = doc.AddSection(QStringLiteral("Lines"));
    // A section name that differs only in a-z case is a duplicate; the message quotes the name
    // that was asked for.
    EXPECT_EQ(Message([&] { doc.AddSection(QStringLiteral("lINES")); }),
              QStringLiteral("Section lINES alredy exists"));
    EXPECT_THROW(doc.AddSection(QStringLiteral("LINES")), EComponentError);
    EXPECT_EQ(doc.FindSection(QStringLiteral("lines")), &lines);
    // Only a-z are folded: Cyrillic names differing in case are different.
    TISParams& lower = doc.AddSection(QStringLiteral("строки"));
    TISParams& upper = doc.AddSection(QStringLiteral("СТРОКИ"));
    EXPECT_NE(&lower, &upper);
    EXPECT_EQ(doc.FindSection(QStringLiteral("Строки")), nullptr);
    EXPECT_EQ(lines.Parent(), &doc);
    EXPECT_EQ(doc.SectionCount(), 3);

    lines.AddSection(QStringLiteral("Inner")).AddParam(QStringLiteral("x"), 1);
    // Deleting a section removes it together with its nested sections and parameters.
    doc.DeleteSection(lines);
    EXPECT_EQ(doc.SectionCount(), 2);
    EXPECT_EQ(doc.FindSection(QStringLiteral("Lines")), nullptr);

    // The top level cannot be deleted; it is emptied all the same.
    EXPECT_EQ(Message([&] { doc.DeleteSection(doc); }),
              QStringLiteral("Нельзя удалить секцию верхнего уровня"));
    EXPECT_EQ(doc.Count(), 0);
    EXPECT_EQ(doc.SectionCount(), 0);

    TISParams source;
    source.AddParam(QStringLiteral("Flag"), true);
    source.AddParam(QStringLiteral("N"), 5);
    TISParams target(nullptr, QStringLiteral("Keep"));
    target.AddParam(QStringLiteral("Old"), 1);
    target.AddSection(QStringLiteral("Sec"));
    // Assign replaces the parameters, keeping their data types, but the counts below show it keeps
    // the target's own section "Sec" and its name "Keep".
    target.Assign(source);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.Items(0).DataType(), TFieldType::ftBoolean);
    EXPECT_EQ(target.Items(0).AsString(), QStringLiteral("True"));
    EXPECT_EQ(target.SectionCount(), 1);
    EXPECT_EQ(target.SectionName(), QStringLiteral("Keep"));
    // Clear empties both parameters and sections but keeps the section name.
    target.Clear();
    EXPECT_EQ(target.Count() + target.SectionCount(), 0);
    EXPECT_EQ(target.SectionName(), QStringLiteral("Keep"));
}

TEST(Document, RenamingKeepsSectionNamesUnique)
{
    TISParams doc;
    doc.SetSectionName(QStringLiteral("Top"));
    EXPECT_EQ(doc.SectionName(), QStringLiteral("Top"));
    TISParams& lines = doc.AddSection(QStringLiteral("Lines"));
    TISParams& other = doc.AddSection(QStringLiteral("Other"));
    // Renaming a section to its own name in another letter case is allowed.
    lines.SetSectionName(QStringLiteral("LINES")); // its own name, other letter case
    // A name that clashes with a sibling throws, and the section keeps its old name.
    EXPECT_EQ(Message([&] { other.SetSectionName(QStringLiteral("lines")); }),
              QStringLiteral("Section lines alredy exists"));
    EXPECT_EQ(other.SectionName(), QStringLiteral("Other"));
    EXPECT_EQ(doc.FindSection(QStringLiteral("lines")), &lines);
    EXPECT_EQ(lines.SectionName(), QStringLiteral("LINES"));
}

TEST(Document, LoadingFollowsNamesAndSkipsOtherNodes)
{
    // Element names match in any letter case; attribute names must match exactly, so name= and
    // section= do not count. Comments, processing instructions, text, element content, unknown
    // elements and prefixed elements are skipped; a section without Section is skipped along with
    // everything in it; a parameter without Name is skipped, and one without Value loads as empty.
    const QByteArray text = Xml({
        R"(<?xml version="1.0" encoding="UTF-8"?>)",
        R"(<!-- a comment before the root -->)",
        R"(<TisParams Section="Top">)",
        R"(  <tisparam Name="A" Value="1"/>)",
        R"(  <TISPARAMS Section="S1">)",
        R"(    <TISParam Name="NoValue"/>)",
        R"(    <TISParam Value="no name is skipped"/>)",
        R"(    <TISParam name="lower-case attribute is skipped" Value="x"/>)",
        R"(    <TISParams Section="S1a"><TISParam Name="Deep" Value="d"/></TISParams>)",
        R"(  </TISPARAMS>)",
        R"(  text between <?pi skipped?> <!-- comment -->)",
        R"(  <TISParam Name="B" Value=" untrimmed ">content is ignored</TISParam>)",
        R"(  <TISParams section="no Section attribute: skipped with its content">)",
        R"(    <TISParam Name="Hidden" Value="h"/>)",
        R"(  </TISParams>)",
        R"(  <Other><TISParam Name="InsideOther" Value="o"/></Other>)",
        R"(  <x:TISParam xmlns:x="urn:x" Name="Prefixed" Value="p"/>)",
        R"(  <TISParams Section="S2"/>)",
        R"(  <TISParam Name="C" Value="&#x41;&amp;"/>)",
        R"(</TisParams>)",
    });
    TISParams doc;
    TISParamsXml::LoadFromXML(doc, text);
    EXPECT_EQ(doc.SectionName(), QStringLiteral("Top"));
    ASSERT_EQ(doc.Count(), 3);
    EXPECT_EQ(doc.Items(0).Name(), QStringLiteral("A"));
    // Values are taken untrimmed, and character references and entities are decoded (&#x41;&amp;
    // becomes "A&").
    EXPECT_EQ(doc.Items(1).AsString(), QStringLiteral(" untrimmed "));
    EXPECT_EQ(doc.Items(2).AsString(), QStringLiteral("A&"));
    ASSERT_EQ(doc.SectionCount(), 2);
    const TISParams& s1 = doc.Sections(0);
    ASSERT_EQ(s1.Count(), 1);
    EXPECT_EQ(s1.Items(0).Name(), QStringLiteral("NoValue"));
    EXPECT_EQ(s1.Items(0).AsString(), QString());
    ASSERT_EQ(s1.SectionCount(), 1);
    EXPECT_EQ(s1.Sections(0).Items(0).AsString(), QStringLiteral("d"));
    EXPECT_EQ(doc.Sections(1).SectionName(), QStringLiteral("S2"));

    // Saved again: each level's parameters first, then its sections.
    EXPECT_EQ(
        TISParamsXml::SaveToXML(doc),
        Xml({R"(<?xml version="1.0" encoding="WINDOWS-1251"?>)", R"(<TISParams Section="Top">)",
             R"(  <TISParam Name="A" Value="1"/>)", R"(  <TISParam Name="B" Value=" untrimmed "/>)",
             R"(  <TISParam Name="C" Value="A&amp;"/>)", R"(  <TISParams Section="S1">)",
             R"(    <TISParam Name="NoValue" Value=""/>)", R"(    <TISParams Section="S1a">)",
             R"(      <TISParam Name="Deep" Value="d"/>)", R"(    </TISParams>)",
             R"(  </TISParams>)", R"(  <TISParams Section="S2"/>)", R"(</TISParams>)"}));
}

TEST(Document, RootThatDoesNotQualifyGivesAnEmptyDocument)
{
    // Roots with no exact Section attribute, with another name, or that are parameters: each load
    // empties the document and keeps its old section name.
    for (const char* text :
         {R"(<TISParams section="Main"><TISParam Name="a" Value="1"/></TISParams>)",
          R"(<Params Section="Main"><TISParam Name="a" Value="1"/></Params>)",
          R"(<TISParam Name="a" Value="1"/>)"}) {
        TISParams doc(nullptr, QStringLiteral("Kept"));
        doc.AddParam(QStringLiteral("old"), 1);
        TISParamsXml::LoadFromXML(doc, text);
        EXPECT_EQ(doc.Count() + doc.SectionCount(), 0) << text;
        EXPECT_EQ(doc.SectionName(), QStringLiteral("Kept")) << text;
    }
    TISParams doc(nullptr, QStringLiteral("Kept"));
    doc.AddParam(QStringLiteral("old"), 1);
    // Empty input empties the document too, without an error.
    TISParamsXml::LoadFromXML(doc, QByteArray());
    EXPECT_EQ(doc.Count(), 0);
    EXPECT_EQ(doc.SectionName(), QStringLiteral("Kept"));
}

TEST(Document, DuplicateSectionsStopTheLoadKeepingWhatCameBefore)
{
    TISParams doc;
    const QString msg = Message([&] {
        // The two Cyrillic names differ only outside a-z, so both load; "LINES" clashes with
        // "Lines" and stops the load, leaving a, Lines, Ёлка and ЁЛКА while "after" is never
        // added.
        TISParamsXml::LoadFromXML(doc, R"(<TISParams Section="Main"><TISParam Name="a" Value="1"/>)"
                                       R"(<TISParams Section="Lines"/><TISParams Section="Ёлка"/>)"
                                       R"(<TISParams Section="ЁЛКА"/><TISParams Section="LINES"/>)"
                                       R"(<TISParam Name="after" Value="2"/></TISParams>)");
    });
    EXPECT_EQ(msg, QStringLiteral("Section LINES alredy exists"));
    EXPECT_EQ(doc.Count(), 1);
    EXPECT_EQ(doc.SectionCount(), 3);
    // Duplicates nested below the root fail the same way, with EComponentError.
    EXPECT_THROW(TISParamsXml::LoadFromXML(doc, R"(<TISParams Section="M"><TISParams Section="a"/>)"
                                                R"(<TISParams Section="A"/></TISParams>)"),
                 EComponentError);
}

TEST(Document, MalformedTextNamesReasonLineAndStartOfLine)
{
    // Each case gives input text, a phrase from the parser's reason, and the message's expected
    // ending: "Line: n", a newline, then the text of that line counted from 1.
    struct TCase {
        QByteArray Text;
        const char* Reason;
        QString Tail; // "Line: n\n" + start of the line
    } cases[] = {
        {Xml({R"(<?xml version="1.0" encoding="WINDOWS-1251"?>)", R"(<TISParams Section="Main">)",
              R"(  <TISParam Name="a" Value="1">)", R"(</TISParams>)"}),
         "Opening and ending tag mismatch", QStringLiteral("Line: 4\n</TISParams>")},
        {Xml({R"(<TISParams Section="Main">)", R"(  <TISParam Name="a" Value="1"/>)",
              R"(  <TISParam Name="b" Value="x<y"/>)", R"(</TISParams>)"}),
         "Unescaped '<' not allowed",
         QStringLiteral("Line: 3\n  <TISParam Name=\"b\" Value=\"x<y\"/>")},
        // Windows-1251 letters without a declaration are not UTF-8.
        {Xml({R"(<TISParams Section="Main">)"}) +
             Cp1251(QStringLiteral("  <TISParam Name=\"П\" Value=\"1\"/>")) +
             "\r\n</TISParams>\r\n",
         "not proper UTF-8", QStringLiteral("Line: 2\n  <TISParam Name=\"П\" Value=\"1\"/>")},
        {"not xml at all", "Start tag expected", QStringLiteral("Line: 1\nnot xml at all")},
    };
    for (const TCase& c : cases) {
        TISParams doc;
        doc.AddParam(QStringLiteral("old"), 1);
        try {
            TISParamsXml::LoadFromXML(doc, c.Text);
            ADD_FAILURE() << "no error for " << c.Text.toStdString();
        } catch (const EFormatError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.Reason))) << e.what();
            EXPECT_TRUE(e.Message().endsWith(c.Tail)) << e.what();
        }
        // Even a failed load empties the document: "old" is gone.
        EXPECT_EQ(doc.Count(), 0);
    }

    // The same Windows-1251 text with its declaration loads.
    TISParams doc;
    // The encoding name in the declaration matches in lower case too.
    TISParamsXml::LoadFromXML(
        doc,
        Xml({R"(<?xml version="1.0" encoding="windows-1251"?>)"}) +
            Cp1251(QStringLiteral(
                "<TISParams Section=\"Main\"><TISParam Name=\"П\" Value=\"ж\"/></TISParams>")));
    ASSERT_EQ(doc.Count(), 1);
    // Cyrillic case is folded for the lookup: "п" finds "П".
    EXPECT_EQ(doc.FindParam(QStringLiteral("п"))->AsString(), QStringLiteral("ж"));
}

TEST(Document, OutsideTextCannotReachFilesOrExplode)
{
    TTempWorkDir dir;
    WriteFileBytes(QStringLiteral("secret.txt"), "SECRET");
    const QByteArray external = "<?xml version=\"1.0\"?>\n<!DOCTYPE TISParams [\n"
                                "<!ENTITY ext SYSTEM \"secret.txt\">\n"
                                "<!ENTITY net SYSTEM \"http://127.0.0.1:9/x\">\n"
                                "<!ENTITY in \"inner &amp; text\">\n]>\n"
                                "<TISParams Section=\"Main\">&ext;&net;"
                                "<TISParam Name=\"a\" Value=\"&in;\"/></TISParams>";
    TISParams doc;
    // Neither external entity, the file one or the network one, is loaded; the internal entity is
    // expanded inside the attribute, and the file's content never reaches the document.
    TISParamsXml::LoadFromXML(doc, external);
    ASSERT_EQ(doc.Count(), 1);
    EXPECT_EQ(doc.Items(0).AsString(), QStringLiteral("inner & text"));
    EXPECT_FALSE(TISParamsXml::SaveToXML(doc).contains("SECRET"));

    // An attribute may not name an external entity at all.
    EXPECT_THROW(TISParamsXml::LoadFromXML(doc, "<!DOCTYPE r [<!ENTITY ext SYSTEM \"secret.txt\">]>"
                                                "<TISParams Section=\"&ext;\"/>"),
                 EFormatError);

    // One 64 KB entity used 1000 times in attributes: refused, not expanded
    // to 64 MB.
    QByteArray big = "<!DOCTYPE r [<!ENTITY a \"" + QByteArray(65536, 'x') +
                     "\">]>\n<TISParams Section=\"Main\"><TISParam Name=\"n\" Value=\"";
    for (int i = 0; i < 1000; ++i)
        big += "&a;";
    big += "\"/></TISParams>";
    EXPECT_THROW(TISParamsXml::LoadFromXML(doc, big), EFormatError);

    // Nested entities: libxml2's own guard.
    QByteArray laughs = "<!DOCTYPE r [<!ENTITY a0 \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY a" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            laughs += "&a" + QByteArray::number(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><TISParams Section=\"&a9;\"/>";
    EXPECT_THROW(TISParamsXml::LoadFromXML(doc, laughs), EFormatError);
}

TEST(Document, CharactersXmlCannotHoldAreRefusedOnSave)
{
    TISParams doc;
    // U+0001 cannot appear in XML 1.0 even as a character reference, so saving fails with a
    // message naming the parameter and the code point.
    doc.AddSection(QStringLiteral("Lines"))
        .AddParam(QStringLiteral("Line0"), QStringLiteral("a\x01"
                                                          "b"));
    EXPECT_EQ(Message([&] { TISParamsXml::SaveToXML(doc); }),
              QStringLiteral("\"Line0\" нельзя сохранить: в нём есть символ U+0001"));
    TTempWorkDir dir;
    WriteFileBytes(QStringLiteral("keep.xml"), "old");
    EXPECT_THROW(TISParamsXml::SaveToFile(doc, QStringLiteral("keep.xml")), EFormatError);
    // The refused save leaves the existing file unchanged.
    EXPECT_EQ(ReadFileBytes(QStringLiteral("keep.xml")), QByteArray("old"));
}

TEST(Document, FilesAreCreatedReadAndReplaced)
{
    TTempWorkDir dir;
    TISParams doc;
    doc.AddParam(QStringLiteral("x"), 1);
    // A missing file is created empty, and the document is emptied as for empty text.
    TISParamsXml::LoadFromFile(doc, QStringLiteral("new.xml"));
    EXPECT_EQ(doc.Count(), 0);
    EXPECT_TRUE(QFile::exists(QStringLiteral("new.xml")));
    EXPECT_EQ(ReadFileBytes(QStringLiteral("new.xml")), QByteArray());

    EXPECT_THROW(TISParamsXml::LoadFromFile(doc, QStringLiteral("missing/dir.xml")), EInOutError);
    // Only the first 36 characters are compared: the prefix that quotes the path.
    EXPECT_EQ(
        Message([&] { TISParamsXml::SaveToFile(doc, QStringLiteral("missing/dir.xml")); }).left(36),
        QStringLiteral("Cannot create file \"missing/dir.xml\""));
}

// Saving and loading agree on one size limit: whatever can be saved loads
// again, and a larger document is refused when it is saved, not found
// unreadable later.
TEST(Document, OneSizeLimitForSavingAndLoading)
{
    TTempWorkDir dir;
    // Leaves 1000 bytes for the declaration, root and parameter markup, so the whole file stays
    // within the limit while the value is as large as possible.
    const qsizetype room =
        TISParamsXml::MaxDocumentSize - 1000; // the value, leaving room for the markup
    {
        TISParams doc;
        doc.AddParam(QStringLiteral("Big"), QString(room, QLatin1Char('x')));
        TISParamsXml::SaveToFile(doc, QStringLiteral("big.xml"));
        TISParams back;
        TISParamsXml::LoadFromFile(back, QStringLiteral("big.xml"));
        ASSERT_EQ(back.Count(), 1);
        EXPECT_EQ(back.Items(0).AsString().size(), room);
    }
    {
        const QByteArray saved = ReadFileBytes(QStringLiteral("big.xml"));
        TISParams doc;
        // The value alone fills the limit, so value plus markup exceeds it and the save is
        // refused.
        doc.AddParam(QStringLiteral("Big"),
                     QString(TISParamsXml::MaxDocumentSize, QLatin1Char('x')));
        try {
            TISParamsXml::SaveToFile(doc, QStringLiteral("big.xml"));
            ADD_FAILURE() << "a document beyond the limit was saved";
        } catch (const EFormatError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The document is too large")))
                << e.what();
        }
        // The refused save leaves the earlier big.xml unchanged.
        EXPECT_EQ(ReadFileBytes(QStringLiteral("big.xml")), saved) << "the saved file stays";
    }
    // Well-formed XML followed by MaxDocumentSize spaces, so only its size is wrong; both loading
    // from text and loading from the file refuse it.
    const QByteArray over = "<?xml version=\"1.0\"?><TISParams Section=\"Main\"/>" +
                            QByteArray(TISParamsXml::MaxDocumentSize, ' ');
    WriteFileBytes(QStringLiteral("over.xml"), over);
    TISParams doc;
    EXPECT_THROW(TISParamsXml::LoadFromXML(doc, over), EFormatError);
    EXPECT_THROW(TISParamsXml::LoadFromFile(doc, QStringLiteral("over.xml")), EFormatError);
}
