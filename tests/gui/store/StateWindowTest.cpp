// The application state file through the main window: read at creation,
// written at closing, and the failures that end the program.
#include "StoreWindowFixture.h"
#include "gui/DialogUi.h"
#include "gui/MainWindowUi.h"

#include "TProgram.h"
#include "log/TLogFile.h"

#include <QFile>

namespace {

// Relative to the working folder the fixture provides.
const QString kState = QStringLiteral("State/AppState.xml");

// Wraps the caller's parameter lines (each already indented and ending in CRLF) in the same
// header, section and CRLF line ends the program writes.
QByteArray StateXml(const QByteArray& params)
{
    return "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n<TISParams Section=\"Main\">\r\n" +
           params + "</TISParams>\r\n";
}

// Trimming drops the CR of each CRLF and the two-space indent of body lines, so lines can be
// compared by their start and as whole values.
QList<QByteArray> LogLines()
{
    QList<QByteArray> lines = ReadFileBytes(QStringLiteral("Log/Telnet.log")).split('\n');
    for (QByteArray& line : lines)
        line = line.trimmed();
    return lines;
}

// The body line of every entry with this tag, in order.
QList<QByteArray> EntryTexts(const QByteArray& tag)
{
    const QList<QByteArray> lines = LogLines();
    QList<QByteArray> texts;
    // The i + 1 bound ensures a body line exists. For example, "< ERROR > date time" followed by
    // "Error AppSaveState" yields "Error AppSaveState".
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].startsWith("< " + tag + " > "))
            texts << lines[i + 1];
    }
    return texts;
}

} // namespace

TEST_F(StoreWindow, FirstStartCreatesTheFileAndClosingFillsIt)
{
    auto w = MakeWindow();
    ASSERT_TRUE(QFile::exists(kState));
    // A first start leaves a file of length 0, not an XML document.
    EXPECT_EQ(ReadFileBytes(kState), QByteArray());
    EXPECT_EQ(w->Store().EchoDevider(), QStringLiteral("<?>"));
    EXPECT_EQ(w->Keys().SecurityID(), QString());
    // An empty state file is not a reason to end the program.
    EXPECT_FALSE(TAppTerminate::Requested());

    EXPECT_TRUE(w->close());
    // Closing writes all four parameters in name order, with the divider escaped as &lt;?&gt; and
    // LangID 1033 when no state set it.
    EXPECT_EQ(ReadFileBytes(kState),
              StateXml("  <TISParam Name=\"CurrentScriptName\" Value=\"\"/>\r\n"
                       "  <TISParam Name=\"EchoDevider\" Value=\"&lt;?&gt;\"/>\r\n"
                       "  <TISParam Name=\"LangID\" Value=\"1033\"/>\r\n"
                       "  <TISParam Name=\"SecurityID\" Value=\"\"/>\r\n"));
    EXPECT_EQ(FErrors, QStringList());
}

TEST_F(StoreWindow, StateSelectsTheScriptAndSetsLanguageAndDivider)
{
    WriteFileBytes(
        QStringLiteral("Script/Router.xml"),
        "<?xml version=\"1.0\"?><TISParams Section=\"Main\"><TISParams Section=\"Lines\">"
        "<TISParam Name=\"Line0\" Value=\"loaded\"/></TISParams></TISParams>");
    // The state names "ROUTER" while the file is Router.xml; the box still selects the script and
    // shows the file's spelling. The divider's surrounding spaces are trimmed, giving "<#>".
    WriteFileBytes(kState, StateXml("  <TISParam Name=\"CurrentScriptName\" Value=\"ROUTER\"/>\r\n"
                                    "  <TISParam Name=\"EchoDevider\" Value=\" &lt;#&gt; \"/>\r\n"
                                    "  <TISParam Name=\"LangID\" Value=\"1049\"/>\r\n"));
    auto w = MakeWindow();
    EXPECT_EQ(Ui(*w).cbScripts->currentText(), QStringLiteral("Router"));
    EXPECT_EQ(w->Store().EchoDevider(), QStringLiteral("<#>"));
    EXPECT_EQ(w->Language().LangID(), 1049);
    // Reading the state loads nothing; showing the window does.
    EXPECT_EQ(Ui(*w).mmCommand->toPlainText(), QString());
    w->show();
    EXPECT_EQ(Ui(*w).CommandPaneLines(), QStringList{QStringLiteral("loaded")});

    // Closing writes back what the window holds now.
    w->Store().SetEchoDevider(QString());
    EXPECT_TRUE(w->close());
    // The name is written back in the file's spelling, "Router", and the emptied divider is
    // written as an empty value.
    EXPECT_EQ(ReadFileBytes(kState),
              StateXml("  <TISParam Name=\"CurrentScriptName\" Value=\"Router\"/>\r\n"
                       "  <TISParam Name=\"EchoDevider\" Value=\"\"/>\r\n"
                       "  <TISParam Name=\"LangID\" Value=\"1049\"/>\r\n"
                       "  <TISParam Name=\"SecurityID\" Value=\"\"/>\r\n"));
    // An empty divider stays empty at the next start.
    auto again = MakeWindow();
    // An empty divider is kept as empty; it is not replaced by the default "<?>".
    EXPECT_EQ(again->Store().EchoDevider(), QString());
    EXPECT_EQ(FErrors, QStringList());
}

TEST_F(StoreWindow, UnknownScriptNameAndEmptyFileAreNoErrors)
{
    // A script file exists, so the box has an item that could have been selected; index -1 shows
    // the unknown name selected nothing.
    WriteFileBytes(QStringLiteral("Script/A.xml"),
                   "<?xml version=\"1.0\"?><TISParams Section=\"Main\"/>");
    WriteFileBytes(kState, StateXml("  <TISParam Name=\"CurrentScriptName\" Value=\"Nope\"/>\r\n"));
    auto w = MakeWindow();
    EXPECT_EQ(Ui(*w).cbScripts->currentIndex(), -1);
    // The state has no EchoDevider, so the default "<?>" applies.
    EXPECT_EQ(w->Store().EchoDevider(), QStringLiteral("<?>"));

    // A file of length 0, left by a first start that never saved.
    WriteFileBytes(kState, QByteArray());
    auto second = MakeWindow();
    EXPECT_EQ(second->Store().EchoDevider(), QStringLiteral("<?>"));
    EXPECT_FALSE(TAppTerminate::Requested());
    EXPECT_EQ(FErrors, QStringList());
}

TEST_F(StoreWindow, ProtectedStateIsReadWithoutThePassword)
{
    auto w = MakeWindow();
    // With a SecurityID set, the save writes the state in a form that is not plain XML.
    w->Keys().SetSecurityID(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    w->Store().SetEchoDevider(QStringLiteral("##"));
    w->Store().AppSaveState(QString());
    EXPECT_FALSE(ReadFileBytes(kState).startsWith("<?xml"));
    // The next window has its own fresh key ring from FKeyRings, yet it reads the protected state
    // with no password prompt and no error.
    auto next = MakeWindow();
    EXPECT_EQ(next->Keys().SecurityID(), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(next->Store().EchoDevider(), QStringLiteral("##"));
    EXPECT_EQ(FErrors, QStringList());
}

TEST_F(StoreWindow, CorruptStateEndsTheProgramAndIsKept)
{
    // The XML is cut off in the middle of a tag. The second input is not XML at all; the two may
    // give different messages.
    const QByteArray corrupt =
        "<?xml version=\"1.0\"?>\r\n<TISParams Section=\"Main\">\r\n<TISParam";
    for (const QByteArray& bytes : {corrupt, QByteArray("not an envelope either")}) {
        WriteFileBytes(kState, bytes);
        FErrors.clear();
        // Reset each round so that Requested reflects only this run.
        TAppTerminate::Reset();
        // The whole program: it starts, fails to read its state and ends
        // without showing the window or running its loop.
        EXPECT_EQ(RunProgram(QStringList()), 0);
        EXPECT_TRUE(TAppTerminate::Requested());
        ASSERT_EQ(FErrors.size(), 1);
        // The unreadable file is left as it was; nothing overwrites it.
        EXPECT_EQ(ReadFileBytes(kState), bytes);
        // last() is used because the log file keeps growing across both rounds in the same folder.
        EXPECT_EQ(EntryTexts("ERROR").last(), QByteArray("Error AppLoadState"));
        EXPECT_EQ(EntryTexts("APP").last(), QByteArray("Terminated"));
    }
    // FErrors was cleared each round, so FErrors[0] is the message for the second input, the text
    // that is not an envelope; either message form passes.
    EXPECT_TRUE(FErrors[0].startsWith(QStringLiteral("Invalid file format")) ||
                FErrors[0].contains(QStringLiteral("Line:")))
        << FErrors[0].toStdString();
}

TEST_F(StoreWindow, StateThatCannotBeSavedKeepsTheWindowOpen)
{
    auto w = MakeWindow();
    w->show();
    // The file is removed first because QDir::rmdir removes only an empty folder; without the
    // folder the save cannot create the file.
    QFile::remove(kState);
    QDir().rmdir(QStringLiteral("State"));
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].startsWith(QStringLiteral("Cannot create file \"State/AppState.xml\"")))
        << FErrors[0].toStdString();
    // The failed save leaves exactly one ERROR entry, even though the close was refused.
    EXPECT_EQ(EntryTexts("ERROR"), QList<QByteArray>{"Error AppSaveState"});
    QDir().mkdir(QStringLiteral("State"));
    // Once the folder exists again the save succeeds and the window closes.
    EXPECT_TRUE(w->close());
}

// A script whose file name holds a control character can be selected, but
// the state file cannot hold its name: every way of closing still closes and
// saves the rest, with no selected script, and the user is told once.
TEST_F(StoreWindow, UnstorableScriptNameNeverBlocksClosing)
{
    // \x01 is a control character; it is allowed in a file name but not in the state file's value.
    const QString name = QStringLiteral("core\x01sw");
    WriteFileBytes(QStringLiteral("Script/") + name + QStringLiteral(".xml"),
                   "<?xml version=\"1.0\"?><TISParams Section=\"Main\"><TISParams "
                   "Section=\"Lines\"><TISParam Name=\"Line0\" Value=\"loaded\"/></TISParams>"
                   "</TISParams>");
    // Three ways of closing, each on a fresh window and a fresh state file.
    const struct {
        const char* way;
        std::function<void(TfrmVolmark&)> close;
    } ways[] = {
        {"close box", [](TfrmVolmark& w) { w.close(); }},
        {"Alt+F4", [](TfrmVolmark& w) { QTest::keyClick(&w, Qt::Key_F4, Qt::AltModifier); }},
        {"SIGTERM", [](TfrmVolmark& w) { w.CloseFromSystem(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        FErrors.clear();
        // Removed so that the checked bytes come only from this round's saves.
        QFile::remove(kState);
        auto w = MakeWindow();
        // A divider other than the default shows that the rest of the state is still saved; it is
        // written escaped as "=&gt;".
        w->Store().SetEchoDevider(QStringLiteral("=>"));
        w->show();
        w->activateWindow();
        // The window must be active so that the Alt+F4 key click reaches it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        PickScript(*w, name);
        ASSERT_EQ(Ui(*w).CommandPaneLines(), QStringList{QStringLiteral("loaded")});

        // The settings dialog's save writes the state too.
        ASSERT_TRUE(WithModal<TfrmProperty>([&] { Ui(*w).acProperty->trigger(); },
                                            [](TfrmProperty& d) { Ui(d).btnSave->click(); }));
        w->activateWindow(); // back from the dialog
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        way.close(*w);
        EXPECT_FALSE(w->isVisible());
        // CurrentScriptName is written empty, while the divider and the other values are saved as
        // they are.
        EXPECT_EQ(ReadFileBytes(kState),
                  StateXml("  <TISParam Name=\"CurrentScriptName\" Value=\"\"/>\r\n"
                           "  <TISParam Name=\"EchoDevider\" Value=\"=&gt;\"/>\r\n"
                           "  <TISParam Name=\"LangID\" Value=\"1033\"/>\r\n"
                           "  <TISParam Name=\"SecurityID\" Value=\"\"/>\r\n"));
        ASSERT_EQ(FErrors.size(), 1) << FErrors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(FErrors[0].contains(name)) << FErrors[0].toStdString();
        EXPECT_TRUE(FErrors[0].contains(QStringLiteral("U+0001"))) << FErrors[0].toStdString();
        // Unlike a save that cannot create the file, this case writes no ERROR entry to the log.
        EXPECT_TRUE(EntryTexts("ERROR").isEmpty());
    }
    // The next start selects nothing and reports nothing.
    FErrors.clear();
    auto again = MakeWindow();
    EXPECT_EQ(Ui(*again).cbScripts->currentText(), QString());
    EXPECT_EQ(FErrors, QStringList());
}
