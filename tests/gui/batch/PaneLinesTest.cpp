// The unattended run has no command pane; the script value gives the runner
// the lines the window's pane would hold for the same script file. Checked here against
// the real pane, for lines that hold line ends of every kind.
#include "TestSupport.h"
#include "TfrmVolmark.h"
#include "gui/MainWindowUi.h"
#include "protect/TKeyRing.h"
#include "startup/TAppTerminate.h"
#include "startup/TStartup.h"
#include "store/TScriptLibrary.h"

#include <gtest/gtest.h>

namespace {

TEST(BatchPaneLines, SameAsTheWindowsPane)
{
    TTempWorkDir dir;
    TAppTerminate::Reset();
    StaticStartup();
    TKeyRing keys;
    TfrmVolmark window(keys);
    const QStringList cases[] = {
        {},
        {QStringLiteral("")},
        {QStringLiteral("login:<?>admin"), QStringLiteral("")},
        {QStringLiteral("a\r\nb"), QStringLiteral("c")},
        {QStringLiteral("a\rb\nc"), QStringLiteral("#<?>&&&")},
        {QStringLiteral("a"), QStringLiteral("b\r")},
        {QStringLiteral("a\n"), QStringLiteral("b")},
        {QStringLiteral("a") + QChar(QChar::ParagraphSeparator) + QStringLiteral("b")},
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral("x\r\n")},
    };
    for (const QStringList& lines : cases) {
        const std::string label = lines.join(QLatin1Char('|')).toStdString();
        TScriptLibrary().WriteScript(QStringLiteral("pane"), QStringLiteral("127.0.0.1"), 23, lines,
                                     false, keys.ScriptKey());
        // The file gives back what was written: the case is what it says.
        const std::optional<TScript> content =
            TScriptLibrary().ReadScript(QStringLiteral("pane"), keys.ScriptKey());
        ASSERT_TRUE(content.has_value()) << label;
        ASSERT_EQ(content->Lines, lines) << label;

        // Listed and picked in the script box, as a person loads it.
        Ui(window).acLoadscriptList->trigger();
        const int index = Ui(window).cbScripts->findText(QStringLiteral("pane"));
        ASSERT_GE(index, 0) << label;
        Ui(window).cbScripts->setCurrentIndex(index);
        emit Ui(window).cbScripts->activated(index);
        EXPECT_EQ(content->RunLines(), Ui(window).CommandPaneLines()) << label;
    }
}

} // namespace
