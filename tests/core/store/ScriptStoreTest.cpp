// The script store behind the main window: the sorted script list, what a
// save writes and a load gives back, the check before replacing another
// script, deleting, the selection's lookup, and the state file's settings
// going to the parts that own them.
#include "QStringPrinter.h"
#include "TestSupport.h"
#include "lang/TLanguageSwitch.h"
#include "protect/TDigest.h"
#include "protect/TKeyRing.h"
#include "store/TScriptLibrary.h"
#include "store/TScriptStore.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Members are initialized in declaration order, so FDir exists before anything touches the folder,
// and FKeys and FLanguage exist before FStore is built from them.
class ScriptStore : public ::testing::Test {
protected:
    // QDir::mkdir returns false for a folder that already exists, so the asserts also check that
    // each test starts in an empty working folder.
    void SetUp() override
    {
        for (const char* folder : {"Script", "State", "Log"})
            ASSERT_TRUE(QDir().mkdir(QString::fromLatin1(folder)));
    }

    // Each name becomes Script/<name>.xml, spelled exactly as given, holding only an empty Main
    // section.
    static void WriteEmptyScripts(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            WriteFileBytes(QStringLiteral("Script/%1.xml").arg(QString::fromUtf8(name)),
                           "<?xml version=\"1.0\"?><TISParams Section=\"Main\"/>");
    }

    TTempWorkDir FDir;
    TKeyRing FKeys;
    // Counts the calls of the callback handed to FLanguage; one language change must give exactly
    // one call.
    int FSwitches = 0;
    TLanguageSwitch FLanguage{[this] { ++FSwitches; }};
    TScriptStore FStore{FKeys, FLanguage};
};

TEST_F(ScriptStore, SavedScriptLoadsBack)
{
    // The second pass applies a key and saves over the same Router.xml, so both passes check the
    // same name and one file. A plain save starts with the XML header and a protected one does
    // not.
    for (const bool protect : {false, true}) {
        SCOPED_TRACE(protect ? "protected" : "plain");
        if (protect) {
            FKeys.SetSecurityID(MakeSecurityID("secret"));
            FKeys.ApplySecurityKey();
        }
        TScript script;
        script.Name = QStringLiteral("Router");
        script.ServerName = QStringLiteral("10.0.0.1");
        script.ServerPort = QStringLiteral("2323");
        script.Charset = TCharset(TCharset::TId::Koi8R);
        // The blank middle line survives and the trailing newline adds no empty line, giving the
        // three lines checked below.
        script.Lines = TScript::PaneLines(QStringLiteral("login:<?>admin\n\n#<?>show ver\n"));
        FStore.SaveScript(script);
        EXPECT_EQ(ReadFileBytes("Script/Router.xml").startsWith("<?xml"), !protect);
        ASSERT_TRUE(FStore.ListScripts());
        EXPECT_EQ(FStore.ScriptNames(), QStringList{QStringLiteral("Router")});
        EXPECT_TRUE(FStore.HaveScripts());

        const std::optional<TScript> back =
            FStore.LoadScript(QStringLiteral("router")); // letter case ignored
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->ServerName, QStringLiteral("10.0.0.1"));
        // Port() turns the stored text "2323" into the number 2323.
        EXPECT_EQ(back->Port(), 2323);
        EXPECT_EQ(back->Charset, TCharset(TCharset::TId::Koi8R));
        EXPECT_EQ(back->Lines, (QStringList{"login:<?>admin", "", "#<?>show ver"}));
    }
    // An unknown name gives an empty optional rather than an error.
    EXPECT_EQ(FStore.LoadScript(QStringLiteral("Nope")), std::nullopt);
}

TEST_F(ScriptStore, ListIsSortedAndKeptWithoutAFolder)
{
    // The expected order comes from SortedScriptNames on the same file names, so the listing must
    // follow that sort, whatever it does with letter case and digits.
    WriteEmptyScripts({"b", "A", "a", "c10", "C2"});
    ASSERT_TRUE(FStore.ListScripts());
    EXPECT_EQ(FStore.ScriptNames(),
              TScriptLibrary::SortedScriptNames({"b.xml", "A.xml", "a.xml", "c10.xml", "C2.xml"}));
    // A folder gone leaves the list as it was.
    ASSERT_TRUE(QDir(QStringLiteral("Script")).removeRecursively());
    // The failed listing returns false but keeps all five names, so HaveScripts stays true.
    EXPECT_FALSE(FStore.ListScripts());
    EXPECT_EQ(FStore.ScriptNames().size(), 5);
    EXPECT_TRUE(FStore.HaveScripts());

    // An empty folder lists successfully and clears the old names.
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("Script")));
    ASSERT_TRUE(FStore.ListScripts());
    EXPECT_EQ(FStore.ScriptNames(), QStringList());
    EXPECT_FALSE(FStore.HaveScripts());
}

TEST_F(ScriptStore, DeleteRemovesTheFile)
{
    WriteEmptyScripts({"a", "b"});
    // The file is found whatever the letter case; a second delete finds nothing and returns false.
    EXPECT_TRUE(FStore.DeleteScript(QStringLiteral("A")));
    EXPECT_FALSE(QFile::exists("Script/a.xml"));
    EXPECT_FALSE(FStore.DeleteScript(QStringLiteral("a")));
    ASSERT_TRUE(FStore.ListScripts());
    EXPECT_EQ(FStore.ScriptNames(), QStringList{QStringLiteral("b")});
}

// Current is the selected script and Name the name to save under. Only a different script already
// stored under Name counts as replaced. A selection that cannot be matched to a stored file counts
// as no selection.
TEST_F(ScriptStore, OnlyAnotherStoredScriptCountsAsReplaced)
{
    WriteEmptyScripts({"a", "b"});
    const struct {
        const char* Current;
        const char* Name;
        bool Replaces;
    } cases[] = {
        {"b", "B", false},   // the selected script itself, letter case ignored
        {"b", "c", false},   // a new name
        {"b", "A", true},    // another stored script
        {"", "a", true},     // nothing selected
        {"", "new", false},  // nothing selected, a new name
        {"../b", "a", true}, // a selection that leads out of the folder
        {"gone", "a", true}, // a selection whose file has gone
    };
    for (const auto& c : cases)
        EXPECT_EQ(FStore.ReplacesAnotherScript(QString::fromLatin1(c.Current),
                                               QString::fromLatin1(c.Name)),
                  c.Replaces)
            << c.Current << " -> " << c.Name;
}

// The exact spelling wins over a case-blind match: "router" gives index 1 although "Router" at 0
// also matches ignoring case. No match, or an empty name, gives -1.
TEST_F(ScriptStore, SelectionPrefersTheExactSpelling)
{
    const QStringList items = {QStringLiteral("Router"), QStringLiteral("router"),
                               QStringLiteral("Switch")};
    const struct {
        const char* Name;
        int Index;
    } cases[] = {{"router", 1}, {"Router", 0}, {"SWITCH", 2}, {"none", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(TScriptStore::ScriptIndex(items, QString::fromLatin1(c.Name)), c.Index) << c.Name;
}

// The settings live in three owners: the echo divider in the store, the language in FLanguage and
// the security ID in FKeys. One save gathers them all, and a fresh store with fresh owners spreads
// them back.
TEST_F(ScriptStore, StateGoesToTheOwnersOfItsSettings)
{
    FStore.SetEchoDevider(QStringLiteral("##"));
    FLanguage.SetLanguage(1049);
    EXPECT_EQ(FSwitches, 1) << "the windows set their texts again";
    FKeys.SetSecurityID(MakeSecurityID("secret"));
    EXPECT_EQ(FStore.AppSaveState(QStringLiteral("Router")), std::nullopt);
    EXPECT_FALSE(ReadFileBytes("State/AppState.xml").startsWith("<?xml")) << "not encrypted";

    TKeyRing keys;
    TLanguageSwitch language;
    TScriptStore next(keys, language);
    EXPECT_EQ(next.AppLoadState(), QStringLiteral("Router"));
    EXPECT_EQ(keys.SecurityID(), MakeSecurityID("secret"));
    // Only the ID comes back; the key stays default until something applies it.
    EXPECT_EQ(keys.ScriptKey(), TCipherKey{}) << "reading the state applies no key";
    EXPECT_EQ(language.LangID(), 1049);
    EXPECT_EQ(next.EchoDevider(), QStringLiteral("##"));
    // StateValues fills in the current script name it is given.
    EXPECT_EQ(next.StateValues(QStringLiteral("x")).CurrentScriptName, QStringLiteral("x"));
}

TEST_F(ScriptStore, UnstorableNameIsLeftOutAndToldOnce)
{
    // U+0001 cannot be stored in the file, so the save returns that character instead of an empty
    // optional.
    const QString bad = QStringLiteral("bad\x01name");
    EXPECT_EQ(FStore.AppSaveState(bad), std::optional<char32_t>(U'\x01'));
    // The store remembers what it already reported, so the same bad name saved again returns
    // nothing. Each save still writes an empty selection.
    EXPECT_EQ(FStore.AppSaveState(bad), std::nullopt) << "told once";
    EXPECT_TRUE(ReadFileBytes("State/AppState.xml").contains("Value=\"\"")) << "no selection kept";
    EXPECT_EQ(FStore.AppSaveState(QStringLiteral("good")), std::nullopt);
    EXPECT_TRUE(ReadFileBytes("State/AppState.xml").contains("Value=\"good\""));
}

} // namespace
