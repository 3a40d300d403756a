// The script library through the main window: save, list, load, reload and
// delete as a person does them, with the files they leave on disk.
#include "StoreWindowFixture.h"
#include "TfrmScriptSettings.h"
#include "store/TScriptLibrary.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QSpinBox>

TEST_F(StoreWindow, SaveListLoadReloadAndDelete)
{
    auto w = MakeWindow();
    EXPECT_EQ(Ui(*w).cbScripts->count(), 0);
    EXPECT_FALSE(Ui(*w).acDeleteScript->isEnabled());

    Ui(*w).edtServer->setText(QStringLiteral("10.0.0.1"));
    Ui(*w).spnedtPort->setValue(2323);
    // An empty line inside is kept; the empty last line is not a line.
    Ui(*w).mmCommand->setPlainText(QStringLiteral("login:<?>admin\n\n#<?>show ver\n"));
    const TPromptSeen prompt = SaveScriptAs(*w, QStringLiteral("Маршрутизатор"));
    EXPECT_EQ(prompt.Title, QStringLiteral("Запрос названия скрипта"));
    EXPECT_EQ(prompt.Label, QStringLiteral("Введите название скрипта"));
    EXPECT_EQ(prompt.Prefilled, QString());

    const QByteArray saved = ReadFileBytes(QStringLiteral("Script/Маршрутизатор.xml"));
    EXPECT_TRUE(saved.endsWith("  <TISParams Section=\"Lines\">\r\n"
                               "    <TISParam Name=\"Line0\" Value=\"login:&lt;?&gt;admin\"/>\r\n"
                               "    <TISParam Name=\"Line1\" Value=\"\"/>\r\n"
                               "    <TISParam Name=\"Line2\" Value=\"#&lt;?&gt;show ver\"/>\r\n"
                               "  </TISParams>\r\n</TISParams>\r\n"))
        << saved.toStdString();
    EXPECT_TRUE(saved.contains("<TISParam Name=\"ServerPort\" Value=\"2323\"/>"));
    EXPECT_EQ(Items(*w), QStringList{QStringLiteral("Маршрутизатор")});
    EXPECT_EQ(Ui(*w).cbScripts->currentText(), QStringLiteral("Маршрутизатор"));
    EXPECT_TRUE(Ui(*w).acDeleteScript->isEnabled());

    // A second script, then back to the first with the keyboard.
    Ui(*w).edtServer->setText(QStringLiteral("other"));
    Ui(*w).spnedtPort->setValue(23);
    Ui(*w).mmCommand->setPlainText(QString());
    EXPECT_EQ(SaveScriptAs(*w, QStringLiteral("Empty")).Prefilled, QStringLiteral("Маршрутизатор"));
    EXPECT_TRUE(ReadFileBytes(QStringLiteral("Script/Empty.xml"))
                    .endsWith("\r\n  <TISParams Section=\"Lines\"/>\r\n</TISParams>\r\n"));
    EXPECT_EQ(Ui(*w).cbScripts->currentText(), QStringLiteral("Empty"));
    const int first = Ui(*w).cbScripts->findText(QStringLiteral("Маршрутизатор"));
    Ui(*w).cbScripts->setFocus();
    QTest::keyClick(Ui(*w).cbScripts,
                    first < Ui(*w).cbScripts->currentIndex() ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_EQ(Ui(*w).cbScripts->currentText(), QStringLiteral("Маршрутизатор"));
    EXPECT_EQ(Ui(*w).edtServer->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(Ui(*w).spnedtPort->value(), 2323);
    EXPECT_EQ(Ui(*w).CommandPaneLines(), (QStringList{"login:<?>admin", "", "#<?>show ver"}));

    // Reloading the list keeps the selected script loaded.
    Ui(*w).mmCommand->setPlainText(QStringLiteral("edited"));
    Ui(*w).acLoadscriptList->trigger();
    EXPECT_EQ(Ui(*w).cbScripts->currentText(), QStringLiteral("Маршрутизатор"));
    EXPECT_EQ(Ui(*w).CommandPaneLines(), (QStringList{"login:<?>admin", "", "#<?>show ver"}));

    // The empty script loads as an empty pane.
    PickScript(*w, QStringLiteral("Empty"));
    EXPECT_EQ(Ui(*w).mmCommand->toPlainText(), QString());
    EXPECT_EQ(Ui(*w).edtServer->text(), QStringLiteral("other"));

    // Deleting asks first; No keeps the file.
    EXPECT_EQ(DeleteScript(*w, QMessageBox::No),
              QStringLiteral("Вы действительно хотите удалить скрипт Empty ?"));
    EXPECT_TRUE(QFile::exists(QStringLiteral("Script/Empty.xml")));
    PickScript(*w, QStringLiteral("Маршрутизатор"));
    DeleteScript(*w, QMessageBox::Yes);
    EXPECT_EQ(ScriptFolder(), QStringList{QStringLiteral("Empty.xml")});
    EXPECT_EQ(Items(*w), QStringList{QStringLiteral("Empty")});
    EXPECT_EQ(Ui(*w).cbScripts->currentText(), QString());
    EXPECT_EQ(Ui(*w).mmCommand->toPlainText(), QString());
    EXPECT_EQ(Ui(*w).edtServer->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(Ui(*w).spnedtPort->value(), 2323);

    PickScript(*w, QStringLiteral("Empty"));
    DeleteScript(*w, QMessageBox::Yes);
    EXPECT_EQ(Ui(*w).cbScripts->count(), 0);
    EXPECT_FALSE(Ui(*w).acDeleteScript->isEnabled());

    // Cancel in the prompt saves nothing.
    SaveScriptAs(*w, std::nullopt);
    EXPECT_EQ(ScriptFolder(), QStringList());
    EXPECT_EQ(FErrors, QStringList());
}

TEST_F(StoreWindow, NamesAreMatchedWithoutRegardToLetterCase)
{
    WriteFileBytes(QStringLiteral("Script/ABC.XML"),
                   "<?xml version=\"1.0\"?>\r\n<TISParams Section=\"Main\">"
                   "<TISParam Name=\"ServerName\" Value=\"abc-host\"/>"
                   "<TISParams Section=\"Lines\"><TISParam Name=\"Line0\" Value=\"x\"/></TISParams>"
                   "</TISParams>\r\n");
    WriteFileBytes(QStringLiteral("Script/two.xml"),
                   "<?xml version=\"1.0\"?><TISParams Section=\"Main\">"
                   "<TISParam Name=\"ServerName\" Value=\"lower\"/></TISParams>");
    WriteFileBytes(QStringLiteral("Script/Two.xml"),
                   "<?xml version=\"1.0\"?><TISParams Section=\"Main\">"
                   "<TISParam Name=\"ServerName\" Value=\"capital\"/></TISParams>");
    auto w = MakeWindow();
    EXPECT_EQ(Items(*w), (QStringList{"ABC", "Two", "two"}));

    PickScript(*w, QStringLiteral("ABC"));
    EXPECT_EQ(Ui(*w).edtServer->text(), QStringLiteral("abc-host"));
    EXPECT_EQ(Ui(*w).CommandPaneLines(), QStringList{QStringLiteral("x")});

    // Saving "abc" replaces ABC.XML instead of adding a file.
    Ui(*w).edtServer->setText(QStringLiteral("new-host"));
    SaveScriptAs(*w, QStringLiteral("abc"));
    EXPECT_EQ(ScriptFolder(), (QStringList{"ABC.XML", "Two.xml", "two.xml"}));
    EXPECT_TRUE(ReadFileBytes(QStringLiteral("Script/ABC.XML")).contains("new-host"));
    EXPECT_EQ(Ui(*w).cbScripts->currentText(), QStringLiteral("ABC"));

    // Two files that differ only in case: each item loads its own file.
    PickScript(*w, QStringLiteral("Two"));
    EXPECT_EQ(Ui(*w).edtServer->text(), QStringLiteral("capital"));
    EXPECT_EQ(Ui(*w).cbScripts->currentText(), QStringLiteral("Two"));
    PickScript(*w, QStringLiteral("two"));
    EXPECT_EQ(Ui(*w).edtServer->text(), QStringLiteral("lower"));
    EXPECT_EQ(Ui(*w).cbScripts->currentText(), QStringLiteral("two"));
    EXPECT_EQ(FErrors, QStringList());
}

// The box lists the scripts sorted as `volmark-script list` prints them, not
// in the order the folder happens to hold them.
TEST_F(StoreWindow, ScriptBoxIsSorted)
{
    // Created in an order that is neither sorted nor reversed.
    for (const char* name :
         {"core-sw2", "Edge-1", "access-10", "Маршрутизатор", "access-2", "core-sw1", "EDGE-2",
          "border", "Access-1", "edge-2", "zeta", "10.0.0.1"})
        WriteFileBytes(QStringLiteral("Script/%1.xml").arg(QString::fromUtf8(name)),
                       "<?xml version=\"1.0\"?><TISParams Section=\"Main\"/>");
    auto w = MakeWindow();
    QStringList shown;
    for (int i = 0; i < Ui(*w).cbScripts->count(); ++i)
        shown << Ui(*w).cbScripts->itemText(i);
    EXPECT_EQ(shown,
              (QStringList{"10.0.0.1", "Access-1", "access-10", "access-2", "border", "core-sw1",
                           "core-sw2", "Edge-1", "EDGE-2", "edge-2", "zeta", "Маршрутизатор"}));
    // Saving a new one keeps the order.
    SaveScriptAs(*w, QStringLiteral("core-sw10"));
    EXPECT_EQ(Ui(*w).cbScripts->itemText(6), QStringLiteral("core-sw10"));
    EXPECT_EQ(Ui(*w).cbScripts->currentText(), QStringLiteral("core-sw10"));
    EXPECT_EQ(FErrors, QStringList());
}

// Saving over another stored script asks first, No being the default, so
// Enter in the prompt never replaces a script unasked; saving the selected
// script again asks nothing.
TEST_F(StoreWindow, SavingOverAnotherScriptAsksFirst)
{
    auto w = MakeWindow();
    Ui(*w).edtServer->setText(QStringLiteral("first-host"));
    SaveScriptAs(*w, QStringLiteral("first"));
    Ui(*w).edtServer->setText(QStringLiteral("second-host"));
    SaveScriptAs(*w, QStringLiteral("second"));
    const QByteArray first = ReadFileBytes(QStringLiteral("Script/first.xml"));

    Ui(*w).edtServer->setText(QStringLiteral("second-host-2"));
    EXPECT_EQ(SaveScriptAs(*w, QStringLiteral("SECOND")).Prefilled, QStringLiteral("second"));
    EXPECT_EQ(ScriptFolder(), (QStringList{"first.xml", "second.xml"}));
    EXPECT_TRUE(ReadFileBytes(QStringLiteral("Script/second.xml")).contains("second-host-2"))
        << "the selected script saved again, letter case ignored, without a question";

    const auto saveOverFirst = [&](bool pressEnter) {
        QString asked;
        QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
        WithModal<QMessageBox>([&] { SaveScriptAs(*w, QStringLiteral("first")); },
                               [&](QMessageBox& box) {
                                   asked = box.text();
                                   byDefault = box.standardButton(box.defaultButton());
                                   if (pressEnter)
                                       QTest::keyClick(&box, Qt::Key_Return);
                                   else
                                       QTest::mouseClick(box.button(QMessageBox::Yes),
                                                         Qt::LeftButton);
                               });
        EXPECT_EQ(asked, QStringLiteral("Скрипт \"first\" уже существует. Заменить его?"));
        EXPECT_EQ(byDefault, QMessageBox::No);
    };
    saveOverFirst(true);
    EXPECT_EQ(ReadFileBytes(QStringLiteral("Script/first.xml")), first) << "Enter: No";
    EXPECT_EQ(Ui(*w).cbScripts->currentText(), QStringLiteral("second"));

    saveOverFirst(false);
    EXPECT_TRUE(ReadFileBytes(QStringLiteral("Script/first.xml")).contains("second-host-2"));
    EXPECT_EQ(Ui(*w).cbScripts->currentText(), QStringLiteral("first"));
    EXPECT_EQ(FErrors, QStringList());
}

// A line that cannot be stored is named as the user counts the pane's lines.
TEST_F(StoreWindow, UnstorableLineIsNamedByItsNumberFromOne)
{
    auto w = MakeWindow();
    Ui(*w).mmCommand->setPlainText(QStringLiteral("login:<?>admin\nbad\x01line\n"));
    SaveScriptAs(*w, QStringLiteral("ctl"));
    EXPECT_EQ(FErrors, QStringList{QStringLiteral(
                           "Строку 2 скрипта нельзя сохранить: в ней есть символ U+0001")});
    EXPECT_EQ(ScriptFolder(), QStringList());
}

TEST_F(StoreWindow, EmptyNamesAndNamesWithFolders)
{
    auto w = MakeWindow();
    Ui(*w).mmCommand->setPlainText(QStringLiteral("a"));
    SaveScriptAs(*w, QString());
    EXPECT_EQ(ScriptFolder(), QStringList{QStringLiteral(".xml")});
    EXPECT_EQ(Items(*w), QStringList{QString()});
    EXPECT_EQ(Ui(*w).cbScripts->currentIndex(), 0);

    // A sub-folder that exists takes the file; it is not listed.
    QDir().mkdir(QStringLiteral("Script/Sub"));
    SaveScriptAs(*w, QStringLiteral("sub/x"));
    EXPECT_TRUE(QFile::exists(QStringLiteral("Script/Sub/x.xml")));
    EXPECT_EQ(Items(*w), QStringList{QString()});
    EXPECT_EQ(Ui(*w).cbScripts->currentIndex(), -1);

    // A folder that does not exist, or a way out of Script: the file error,
    // nothing written, the list not reloaded.
    SaveScriptAs(*w, QStringLiteral("NoDir/x"));
    SaveScriptAs(*w, QStringLiteral("../x"));
    ASSERT_EQ(FErrors.size(), 2);
    EXPECT_TRUE(FErrors[0].startsWith(QStringLiteral("Cannot create file \"Script/NoDir/x.xml\"")));
    EXPECT_TRUE(
        FErrors[1].startsWith(QStringLiteral("Не удалось создать файл \"Script/../x.xml\"")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("x.xml")));
}

TEST_F(StoreWindow, PortsFromFilesAndFromTheBox)
{
    const auto script = [](const char* port) {
        return QByteArray("<?xml version=\"1.0\"?><TISParams Section=\"Main\">"
                          "<TISParam Name=\"ServerName\" Value=\"from-file\"/>"
                          "<TISParam Name=\"ServerPort\" Value=\"") +
               port +
               "\"/><TISParams Section=\"Lines\"><TISParam Name=\"Line0\" Value=\"l\"/>"
               "</TISParams></TISParams>";
    };
    WriteFileBytes(QStringLiteral("Script/High.xml"), script("70000"));
    WriteFileBytes(QStringLiteral("Script/Zero.xml"), script("0"));
    WriteFileBytes(QStringLiteral("Script/Bad.xml"), script("23a"));
    auto w = MakeWindow();

    PickScript(*w, QStringLiteral("High"));
    EXPECT_EQ(Ui(*w).spnedtPort->value(), 65535);
    PickScript(*w, QStringLiteral("Zero"));
    EXPECT_EQ(Ui(*w).spnedtPort->value(), 1);

    // Not a number: the conversion error; the host is already taken, the pane
    // stays empty and the selection does not move.
    Ui(*w).edtServer->setText(QStringLiteral("before"));
    Ui(*w).cbScripts->setCurrentIndex(Ui(*w).cbScripts->findText(QStringLiteral("Bad")));
    emit Ui(*w).cbScripts->activated(Ui(*w).cbScripts->currentIndex());
    EXPECT_EQ(FErrors, QStringList{QStringLiteral("'23a' is not a valid integer value")});
    EXPECT_EQ(Ui(*w).edtServer->text(), QStringLiteral("from-file"));
    EXPECT_EQ(Ui(*w).spnedtPort->value(), 1);
    EXPECT_EQ(Ui(*w).mmCommand->toPlainText(), QString());

    // A port typed out of range is saved within the box's range.
    Ui(*w).spnedtPort->setFocus();
    Ui(*w).spnedtPort->selectAll();
    QTest::keyClicks(Ui(*w).spnedtPort, QStringLiteral("70000"));
    SaveScriptAs(*w, QStringLiteral("Typed"));
    EXPECT_TRUE(ReadFileBytes(QStringLiteral("Script/Typed.xml"))
                    .contains("<TISParam Name=\"ServerPort\" Value=\"65535\"/>"));
}

TEST_F(StoreWindow, ProtectedScriptsAreEncryptedAndPlainOnesStillLoad)
{
    auto w = MakeWindow();
    Ui(*w).mmCommand->setPlainText(QStringLiteral("Ж<?>x"));
    w->Keys().SetSecurityID(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    SaveScriptAs(*w, QStringLiteral("Secret"));
    EXPECT_FALSE(ReadFileBytes(QStringLiteral("Script/Secret.xml")).startsWith("<?xml"));
    w->Keys().SetSecurityID(QString());
    SaveScriptAs(*w, QStringLiteral("Plain"));
    EXPECT_TRUE(ReadFileBytes(QStringLiteral("Script/Plain.xml")).startsWith("<?xml"));

    // The loader looks at the file, not at the setting.
    Ui(*w).mmCommand->setPlainText(QString());
    PickScript(*w, QStringLiteral("Secret"));
    EXPECT_EQ(Ui(*w).CommandPaneLines(), QStringList{QStringLiteral("Ж<?>x")});
    w->Keys().SetSecurityID(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    Ui(*w).mmCommand->setPlainText(QString());
    PickScript(*w, QStringLiteral("Plain"));
    EXPECT_EQ(Ui(*w).CommandPaneLines(), QStringList{QStringLiteral("Ж<?>x")});

    // An empty file is no plain XML: it fails as an envelope.
    WriteFileBytes(QStringLiteral("Script/Plain.xml"), QByteArray());
    PickScript(*w, QStringLiteral("Plain"));
    EXPECT_EQ(FErrors, QStringList{QStringLiteral("Invalid file format")});
}

// A script's run settings travel with it through the window: the settings
// dialog shows those of the loaded script, Save script keeps them under the
// new name, and what the dialog changes is what the next save stores.
TEST_F(StoreWindow, RunSettingsAreShownAndKeptBySave)
{
    QDir().mkpath(QStringLiteral("Script"));
    TScriptSettings stored;
    stored.FailTexts = {QStringLiteral("% Invalid"), QStringLiteral("Ошибка")};
    stored.TimeoutSeconds = 45;
    stored.Secrets = {QStringLiteral("PW")};
    TScriptLibrary().WriteScript(QStringLiteral("core"), QStringLiteral("10.1.0.2"), 23,
                                 {QStringLiteral("#<?>show version")}, false, TCipherKey{},
                                 TCharset(), TProtocol(), QString(), stored);
    auto w = MakeWindow();
    Ui(*w).acLoadscriptList->trigger();
    PickScript(*w, QStringLiteral("core"));

    auto* settings = w->findChild<QAction*>(QStringLiteral("acScriptSettings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(WithModal<TfrmScriptSettings>(
        [settings] { settings->trigger(); },
        [](TfrmScriptSettings& dialog) {
            EXPECT_EQ(dialog.mmFailTexts->toPlainText(), QStringLiteral("% Invalid\nОшибка"));
            EXPECT_EQ(dialog.spnedtTimeout->value(), 45);
            EXPECT_FALSE(dialog.cbRequireEnd->isChecked());
            EXPECT_EQ(dialog.edtSecrets->text(), QStringLiteral("PW"));
            dialog.btnOk->click();
        }));
    SaveScriptAs(*w, QStringLiteral("core2"));
    std::optional<TScript> copy =
        TScriptLibrary().ReadScript(QStringLiteral("core2"), TCipherKey{});
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Settings, stored);

    ASSERT_TRUE(WithModal<TfrmScriptSettings>([settings] { settings->trigger(); },
                                              [](TfrmScriptSettings& dialog) {
                                                  dialog.cbRequireEnd->setChecked(true);
                                                  dialog.btnOk->click();
                                              }));
    SaveScriptAs(*w, QStringLiteral("core2"));
    copy = TScriptLibrary().ReadScript(QStringLiteral("core2"), TCipherKey{});
    ASSERT_TRUE(copy);
    stored.RequireEnd = true;
    EXPECT_EQ(copy->Settings, stored);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
}
