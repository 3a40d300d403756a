// The character set in the window: chosen in the Scripts menu, stored with a
// script on save, taken from a script on load, and a clear error for a set
// that is not known.

#include "StoreWindowFixture.h"
#include "gui/MainWindowUi.h"

#include "common/TCharset.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>

namespace {

// Which entry of the character set menu is checked.
int Checked(const TfrmVolmark& w)
{
    int checked = -1;
    for (qsizetype i = 0; i < Ui(w).acCharsets.size(); ++i) {
        if (Ui(w).acCharsets[i]->isChecked()) {
            EXPECT_EQ(checked, -1) << "two entries checked";
            checked = static_cast<int>(i);
        }
    }
    return checked;
}

TEST_F(StoreWindow, CharsetChosenStoredAndLoaded)
{
    std::unique_ptr<TfrmVolmark> window = MakeWindow();
    TfrmVolmark& w = *window;
    const TMainWindowUi ui(w);
    // The menu: four sets, UTF-8 checked at first.
    QStringList entries;
    for (QAction* a : ui.nnCharset->actions())
        entries << a->text();
    EXPECT_EQ(entries, (QStringList{"UTF-8", "Windows-1251", "KOI8-R", "CP866"}));
    EXPECT_EQ(ui.nnCharset->title(), QStringLiteral("Кодировка"));
    EXPECT_TRUE(ui.nScripts->actions().contains(ui.nnCharset->menuAction()));
    EXPECT_EQ(Checked(w), 0);
    EXPECT_EQ(w.Engine().Charset(), TCharset());

    // Chosen, saved: the set is in the file; saved with UTF-8 it is not.
    ui.mmCommand->setPlainText(QStringLiteral("Да#<?>нет"));
    const struct {
        int Entry;
        const char* Name;
        QByteArray Stored; // the Charset parameter in the file, or empty for none
    } saves[] = {
        {2, "koi", "<TISParam Name=\"Charset\" Value=\"KOI8-R\"/>"},
        {3, "dos", "<TISParam Name=\"Charset\" Value=\"IBM866\"/>"},
        {1, "win", "<TISParam Name=\"Charset\" Value=\"windows-1251\"/>"},
        {0, "utf", ""},
    };
    for (const auto& s : saves) {
        SCOPED_TRACE(s.Name);
        ui.acCharsets[s.Entry]->trigger();
        EXPECT_EQ(Checked(w), s.Entry);
        EXPECT_EQ(w.Engine().Charset(), TCharset(TCharset::All[static_cast<size_t>(s.Entry)]));
        SaveScriptAs(w, QString::fromLatin1(s.Name));
        const QByteArray file =
            ReadFileBytes(QStringLiteral("Script/") + QString::fromLatin1(s.Name) + ".xml");
        if (s.Stored.isEmpty())
            EXPECT_FALSE(file.contains("Charset")) << file.toStdString();
        else
            EXPECT_TRUE(file.contains(s.Stored)) << file.toStdString();
    }

    // Loading a script sets its set; a script without one speaks UTF-8.
    for (const auto& s : saves) {
        SCOPED_TRACE(s.Name);
        PickScript(w, QString::fromLatin1(s.Name));
        EXPECT_EQ(Checked(w), s.Entry);
        EXPECT_EQ(ui.mmCommand->toPlainText(), QStringLiteral("Да#<?>нет"));
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();

    // A set that is not known: an error naming it; the pane is empty and
    // the set in use stays.
    PickScript(w, QStringLiteral("koi"));
    QByteArray bad = ReadFileBytes(QStringLiteral("Script/dos.xml"));
    bad.replace("IBM866", "KOI8-U");
    WriteFileBytes(QStringLiteral("Script/dos.xml"), bad);
    PickScript(w, QStringLiteral("dos"));
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors.first().contains(QStringLiteral("\"KOI8-U\"")))
        << FErrors.first().toStdString();
    EXPECT_TRUE(FErrors.first().contains(QStringLiteral("dos.xml")))
        << FErrors.first().toStdString();
    EXPECT_EQ(ui.mmCommand->toPlainText(), QString());
    EXPECT_EQ(Checked(w), 2);
}

} // namespace
