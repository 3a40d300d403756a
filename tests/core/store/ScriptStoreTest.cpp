// The script store behind the main window, with a window of plain fields: what
// a save writes and a load shows, the script box's selection, and the state
// file's settings going to the parts that own them.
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

// The window's fields, and what the store asked of the user.
class TFakeStoreView : public IScriptStoreView {
public:
    QStringList Items;
    int Selected = -1;
    bool ScriptActions = false;
    QString Host;
    QString PortText = QStringLiteral("23");
    int Port = 23;
    QString Pane;
    TCharset Set;
    std::optional<QString> NameAnswer;
    QStringList NamesOffered;
    bool DeleteAnswer = false;
    QStringList OverwriteAsked;
    bool OverwriteAnswer = false;
    QStringList Told;

    void SetScriptItems(const QStringList& names) override
    {
        Items = names;
        Selected = -1;
    }
    QStringList ScriptItems() const override { return Items; }
    QString ScriptBoxText() const override { return Selected < 0 ? QString() : Items[Selected]; }
    void SelectScript(int index) override { Selected = index; }
    void EnableScriptActions(bool haveScripts) override { ScriptActions = haveScripts; }
    QString HostText() const override { return Host; }
    void SetHostText(const QString& host) override { Host = host; }
    int PortToSave() const override { return Port; }
    void SetPortValue(int port) override { Port = port; }
    QStringList CommandPaneLines() const override { return TScriptLibrary::CommandPaneLines(Pane); }
    void SetCommandPaneText(const QString& text) override { Pane = text; }
    TCharset Charset() const override { return Set; }
    void SetCharset(TCharset charset) override { Set = charset; }
    std::optional<QString> AskScriptName(const QString& suggested) override
    {
        NamesOffered << suggested;
        return NameAnswer;
    }
    bool ConfirmDeleteScript(const QString&) override { return DeleteAnswer; }
    bool ConfirmOverwriteScript(const QString& name) override
    {
        OverwriteAsked << name;
        return OverwriteAnswer;
    }
    void TellUnstorableScriptName(const QString& name, char32_t) override { Told << name; }
};

class ScriptStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"Script", "State", "Log"})
            ASSERT_TRUE(QDir().mkdir(QString::fromLatin1(folder)));
    }

    TTempWorkDir FDir;
    TFakeStoreView FView;
    TKeyRing FKeys;
    int FSwitches = 0;
    TLanguageSwitch FLanguage{[this] { ++FSwitches; }};
    TScriptStore FStore{FView, FKeys, FLanguage};
};

TEST_F(ScriptStore, SavedScriptLoadsBackIntoTheWindow)
{
    for (const bool protect : {false, true}) {
        SCOPED_TRACE(protect ? "protected" : "plain");
        if (protect) {
            FKeys.SetSecurityID(MakeSecurityID("secret"));
            FKeys.ApplySecurityKey();
        }
        FView.Host = QStringLiteral("10.0.0.1");
        FView.Port = 2323;
        FView.Set = TCharset(TCharset::TId::Koi8R);
        FView.Pane = QStringLiteral("login:<?>admin\n\n#<?>show ver\n");
        FView.NameAnswer = QStringLiteral("Router");
        FStore.acSaveScriptExecute();
        EXPECT_EQ(FView.Items, QStringList{QStringLiteral("Router")});
        EXPECT_EQ(FStore.CurrentScript(), QStringLiteral("Router"));
        EXPECT_TRUE(FView.ScriptActions);
        EXPECT_EQ(ReadFileBytes("Script/Router.xml").startsWith("<?xml"), !protect);

        FView.Host.clear();
        FView.Port = 1;
        FView.Set = TCharset();
        FView.Pane = QStringLiteral("other");
        FView.Selected = -1;
        FStore.LoadScript(QStringLiteral("router")); // letter case ignored
        EXPECT_EQ(FView.Host, QStringLiteral("10.0.0.1"));
        EXPECT_EQ(FView.Port, 2323);
        EXPECT_EQ(FView.Set, TCharset(TCharset::TId::Koi8R));
        EXPECT_EQ(FView.CommandPaneLines(), (QStringList{"login:<?>admin", "", "#<?>show ver"}));
        EXPECT_EQ(FStore.CurrentScript(), QStringLiteral("Router"));
    }
    // A cancelled prompt saves nothing; the selected script was offered.
    FView.NameAnswer.reset();
    FStore.acSaveScriptExecute();
    EXPECT_EQ(FView.NamesOffered.last(), QStringLiteral("Router"));
    EXPECT_EQ(QDir("Script").entryList(QDir::Files), QStringList{QStringLiteral("Router.xml")});
}

TEST_F(ScriptStore, MissingScriptEmptiesThePaneOnly)
{
    FView.Host = QStringLiteral("kept");
    FView.Pane = QStringLiteral("old");
    FStore.LoadScript(QStringLiteral("Nope"));
    EXPECT_EQ(FView.Pane, QString());
    EXPECT_EQ(FView.Host, QStringLiteral("kept"));
    EXPECT_EQ(FView.Selected, -1);
}

TEST_F(ScriptStore, DeleteAsksFirst)
{
    for (const char* name : {"a", "b"})
        WriteFileBytes(QStringLiteral("Script/%1.xml").arg(QLatin1String(name)),
                       "<?xml version=\"1.0\"?><TISParams Section=\"Main\"/>");
    FStore.LoadScriptList();
    FView.Selected = static_cast<int>(FView.Items.indexOf(QStringLiteral("a")));
    FView.DeleteAnswer = false;
    FStore.acDeleteScriptExecute();
    EXPECT_TRUE(QFile::exists("Script/a.xml"));
    FView.DeleteAnswer = true;
    FStore.acDeleteScriptExecute();
    EXPECT_FALSE(QFile::exists("Script/a.xml"));
    EXPECT_EQ(FView.Items, QStringList{QStringLiteral("b")});
    EXPECT_TRUE(FView.ScriptActions);
}

TEST_F(ScriptStore, SavingOverAnotherScriptAsksFirst)
{
    for (const char* name : {"a", "b"})
        WriteFileBytes(QStringLiteral("Script/%1.xml").arg(QLatin1String(name)),
                       "<?xml version=\"1.0\"?><TISParams Section=\"Main\"/>");
    FStore.LoadScriptList();
    FView.Selected = static_cast<int>(FView.Items.indexOf(QStringLiteral("b")));
    FView.Host = QStringLiteral("new-host");
    // The selected script itself (letter case ignored) and a new name: no question.
    for (const char* name : {"B", "c"}) {
        FView.NameAnswer = QString::fromLatin1(name);
        FStore.acSaveScriptExecute();
        FView.Selected = static_cast<int>(FView.Items.indexOf(QStringLiteral("b")));
    }
    EXPECT_EQ(FView.OverwriteAsked, QStringList());
    EXPECT_TRUE(ReadFileBytes("Script/b.xml").contains("new-host"));
    EXPECT_TRUE(ReadFileBytes("Script/c.xml").contains("new-host"));

    // Another stored script: asked, and kept unless the answer is yes.
    FView.NameAnswer = QStringLiteral("A");
    FView.OverwriteAnswer = false;
    FStore.acSaveScriptExecute();
    EXPECT_EQ(FView.OverwriteAsked, QStringList{QStringLiteral("A")});
    EXPECT_FALSE(ReadFileBytes("Script/a.xml").contains("new-host"));
    EXPECT_EQ(FStore.CurrentScript(), QStringLiteral("b"));
    FView.OverwriteAnswer = true;
    FStore.acSaveScriptExecute();
    EXPECT_TRUE(ReadFileBytes("Script/a.xml").contains("new-host"));
    EXPECT_EQ(FStore.CurrentScript(), QStringLiteral("a"));
}

TEST_F(ScriptStore, SelectionPrefersTheExactSpelling)
{
    FView.Items = {QStringLiteral("Router"), QStringLiteral("router"), QStringLiteral("Switch")};
    const struct {
        const char* Name;
        int Index;
    } cases[] = {{"router", 1}, {"Router", 0}, {"SWITCH", 2}, {"none", -1}, {"", -1}};
    for (const auto& c : cases) {
        FStore.SetCurrentScript(QString::fromLatin1(c.Name));
        EXPECT_EQ(FView.Selected, c.Index) << c.Name;
    }
}

TEST_F(ScriptStore, StateGoesToTheOwnersOfItsSettings)
{
    WriteFileBytes("Script/Router.xml", "<?xml version=\"1.0\"?><TISParams Section=\"Main\"/>");
    FStore.LoadScriptList();
    FView.Selected = 0;
    FStore.SetEchoDevider(QStringLiteral("##"));
    FLanguage.SetLanguage(1049);
    EXPECT_EQ(FSwitches, 1) << "the windows set their texts again";
    FKeys.SetSecurityID(MakeSecurityID("secret"));
    FStore.AppSaveState();
    EXPECT_FALSE(ReadFileBytes("State/AppState.xml").startsWith("<?xml")) << "not encrypted";

    TFakeStoreView view;
    TKeyRing keys;
    TLanguageSwitch language;
    TScriptStore next(view, keys, language);
    next.LoadScriptList();
    next.AppLoadState();
    EXPECT_EQ(keys.SecurityID(), MakeSecurityID("secret"));
    EXPECT_EQ(keys.ScriptKey(), TCipherKey{}) << "reading the state applies no key";
    EXPECT_EQ(language.LangID(), 1049);
    EXPECT_EQ(next.EchoDevider(), QStringLiteral("##"));
    EXPECT_EQ(next.CurrentScript(), QStringLiteral("Router"));
}

TEST_F(ScriptStore, UnstorableNameIsLeftOutAndToldOnce)
{
    FView.Items = {QStringLiteral("bad\x01name"), QStringLiteral("good")};
    FView.Selected = 0;
    FStore.AppSaveState();
    FStore.AppSaveState();
    EXPECT_EQ(FView.Told, QStringList{QStringLiteral("bad\x01name")});
    EXPECT_TRUE(ReadFileBytes("State/AppState.xml").contains("Value=\"\"")) << "no selection kept";
    FView.Selected = 1;
    FStore.AppSaveState();
    EXPECT_TRUE(ReadFileBytes("State/AppState.xml").contains("Value=\"good\""));
    EXPECT_EQ(FView.Told.size(), 1);
}

} // namespace
