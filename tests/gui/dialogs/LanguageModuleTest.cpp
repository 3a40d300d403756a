/*
 * Checks how language modules are found and applied. The tests cover the module file name built
 * from the program path and a language extension, and the switching of TResourceStrings messages,
 * document and protection errors and Qt's own button texts between English (1033) and Russian
 * (1049). They also cover keeping the current module when a file is missing or the ID is unknown,
 * preferring a three-letter extension over a two-letter one, and retranslating an open dialog at
 * once. With no module loaded, the texts are the Russian ones held in the code.
 */
#include "LanguageFixture.h"
#include "TfrmProperty.h"
#include "common/TErrors.h"
#include "gui/DialogUi.h"
#include "lang/TResourceStrings.h"
#include "store/TISParams.h"
#include "store/TISParamsXml.h"
#include "store/TProtectionStep.h"
#include "store/TScriptLibrary.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

namespace {

const QString RussianShort = QStringLiteral("Пароль меньше 3-х символов!");
const QString EnglishShort = QStringLiteral("The password is shorter than 3 characters!");

// A fresh button box is built on each call, so its text reflects whatever Qt translator is
// installed at that moment.
QString CancelButtonText()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

} // namespace

TEST(LanguageModuleName, ReplacesOrAppendsTheExtension)
{
    const struct {
        const char* program;
        const char* module;
    } cases[] = {
        {"/opt/vm/volmark", "/opt/vm/volmark.ENU"},
        {"/opt/vm/volmark.exe", "/opt/vm/volmark.ENU"},
        {"/opt/vm.1/volmark", "/opt/vm.1/volmark.ENU"},
        {"/opt/vm/.volmark", "/opt/vm/.volmark.ENU"},
        {"volmark.bin", "volmark.ENU"},
    };
    // Only the extension of the last path part is replaced. /opt/vm.1/volmark gains .ENU because
    // its dot sits in a folder name, and .volmark is treated as a name without an extension, so it
    // becomes .volmark.ENU.
    for (const auto& c : cases)
        EXPECT_EQ(LanguageModuleFileName(QLatin1String(c.program), QStringLiteral("ENU")),
                  QLatin1String(c.module));
}

TEST_F(TLanguageFixture, BothModulesSwitchTheMessagesBackAndForth)
{
    ProvideBoth();
    // Providing the modules loads nothing by itself: the code's own Russian text is still shown.
    EXPECT_EQ(TResourceStrings::PasswordTooShort(), RussianShort);

    ASSERT_NE(LoadLanguageModule(1033), nullptr);
    EXPECT_EQ(TResourceStrings::PasswordTooShort(), EnglishShort);
    // The %s inside the script name comes out as is, so the argument is not run through formatting
    // a second time.
    EXPECT_EQ(TResourceStrings::ConfirmDeleteScript(QStringLiteral("a%sb")),
              QStringLiteral("Do you really want to delete the script a%sb ?"));
    EXPECT_EQ(CancelButtonText(), QStringLiteral("Cancel"));

    ASSERT_NE(LoadLanguageModule(1049), nullptr);
    // 1049 picks the .RUS file beside the fixture's program, not a module from the build folder.
    EXPECT_EQ(CurrentLanguageModule()->FileName(), FDir.FilePath(QStringLiteral("volmark.RUS")));
    EXPECT_EQ(TResourceStrings::PasswordTooShort(), RussianShort);
    EXPECT_EQ(TResourceStrings::ConfirmDeleteScript(QStringLiteral("r1")),
              QStringLiteral("Вы действительно хотите удалить скрипт r1 ?"));
    // Qt's own texts follow the language too.
    EXPECT_EQ(CancelButtonText(), QStringLiteral("Отмена"));
}

// The messages of the stored documents and the protection step follow the
// language like every other text.
TEST_F(TLanguageFixture, DocumentAndProtectionMessagesFollowTheLanguage)
{
    ProvideBoth();
    QDir(FDir.Path()).mkdir(QStringLiteral("Script"));
    const QString folder = FDir.FilePath(QStringLiteral("Script"));
    // A script file that is not an envelope, so the protection step fails on it with a format
    // message.
    WriteFileBytes(folder + QStringLiteral("/b.xml"), "not an envelope");
    const auto messageOf = [](const std::function<void()>& body) {
        try {
            body();
        } catch (const EVolmarkError& e) {
            return e.Message();
        }
        return QString();
    };
    // The name ../x leads out of the script folder, which ScriptPath is expected to reject with
    // the message below.
    const auto wayOut = [&] { TScriptLibrary(folder).ScriptPath(QStringLiteral("../x")); };
    const auto control = [] {
        TISParams doc;
        // The value holds the control character U+0001, which the test expects SaveToXML to
        // refuse.
        doc.AddParam(QStringLiteral("Line0"), QStringLiteral("a\x01"));
        TISParamsXml::SaveToXML(doc);
    };
    const auto envelope = [&] {
        TProtectionInput input;
        input.SecurityID = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
        input.ScriptNames = {QStringLiteral("b")};
        input.ScriptFolder = folder;
        RunProtectionStep(input);
    };
    const struct {
        int langID;
        QString wayOut, control, envelope;
    } languages[] = {
        {1033,
         QStringLiteral("Cannot create file \"%1/../x.xml\". A script name may not lead out of "
                        "the folder \"%1\"")
             .arg(folder),
         QStringLiteral("\"Line0\" cannot be stored: it holds the character U+0001"),
         folder + QStringLiteral("/b.xml: Invalid file format")},
        {1049,
         QStringLiteral("Не удалось создать файл \"%1/../x.xml\". Имя скрипта не может выводить "
                        "за пределы папки \"%1\"")
             .arg(folder),
         QStringLiteral("\"Line0\" нельзя сохранить: в нём есть символ U+0001"),
         folder + QStringLiteral("/b.xml: неверный формат файла")},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.langID);
        ASSERT_NE(LoadLanguageModule(l.langID), nullptr);
        EXPECT_EQ(messageOf(wayOut), l.wayOut);
        EXPECT_EQ(messageOf(control), l.control);
        EXPECT_EQ(messageOf(envelope), l.envelope);
    }
}

TEST_F(TLanguageFixture, MissingModuleOrUnknownLanguageChangesNothing)
{
    // The fixture's folder holds no module yet, so the load fails and no module becomes current.
    EXPECT_EQ(LoadLanguageModule(1033), nullptr);
    EXPECT_EQ(CurrentLanguageModule(), nullptr);
    EXPECT_EQ(TResourceStrings::PasswordTooShort(), RussianShort);

    // With only the English module, English stays whatever is asked for next.
    Provide("volmark.ENU", "ENU");
    TLanguageModule* english = LoadLanguageModule(1033);
    ASSERT_NE(english, nullptr);
    // None of these IDs finds a module here, and each failed load leaves the English module
    // current and its texts in place.
    for (int id : {1049, 9999, 1031}) {
        EXPECT_EQ(LoadLanguageModule(id), nullptr) << id;
        EXPECT_EQ(CurrentLanguageModule(), english) << id;
        EXPECT_EQ(TResourceStrings::PasswordTooShort(), EnglishShort) << id;
    }
}

TEST_F(TLanguageFixture, ThreeLetterModuleWinsOverTwoLetterOne)
{
    // The two-letter name is used when there is no three-letter module...
    Provide("volmark.ENU", "EN");
    // Only volmark.EN exists at this point, so it is used for 1033.
    ASSERT_NE(LoadLanguageModule(1033), nullptr);
    EXPECT_EQ(CurrentLanguageModule()->FileName(), FDir.FilePath(QStringLiteral("volmark.EN")));
    EXPECT_EQ(TResourceStrings::PasswordTooShort(), EnglishShort);

    // ...and is passed over when there is one (here the Russian texts under
    // the English name, so the winner shows).
    Provide("volmark.RUS", "ENU");
    ASSERT_NE(LoadLanguageModule(1033), nullptr);
    EXPECT_EQ(CurrentLanguageModule()->FileName(), FDir.FilePath(QStringLiteral("volmark.ENU")));
    EXPECT_EQ(TResourceStrings::PasswordTooShort(), RussianShort);

    // A three-letter file that is no module at all falls through to the
    // two-letter one.
    WriteFileBytes(FDir.FilePath(QStringLiteral("volmark.ENU")), "not a module");
    ASSERT_NE(LoadLanguageModule(1033), nullptr);
    EXPECT_EQ(CurrentLanguageModule()->FileName(), FDir.FilePath(QStringLiteral("volmark.EN")));
}

TEST_F(TLanguageFixture, ReloadAllFormsRetranslatesOpenWindowsAtOnce)
{
    ProvideBoth();
    TfrmProperty dialog;
    dialog.show();
    ASSERT_EQ(dialog.windowTitle(), QStringLiteral("Параметры"));

    // SetResourceModule alone only queues Qt's own notification;
    // ReloadAllForms applies the texts before it returns.
    auto english = TLanguageModule::Load(FDir.FilePath(QStringLiteral("volmark.ENU")),
                                         QStringLiteral("en_US"));
    ASSERT_NE(english, nullptr);
    SetResourceModule(std::move(english));
    ReloadAllForms();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(Ui(dialog).btnSave->text(), QStringLiteral("Save"));
    EXPECT_EQ(Ui(dialog).lbLang->text(), QStringLiteral("Language:"));

    ASSERT_NE(LoadLanguageModule(1049), nullptr);
    // This second ReloadAllForms applies the Russian texts at once, without waiting for Qt's
    // queued notification.
    ReloadAllForms();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Параметры"));
    EXPECT_EQ(Ui(dialog).btnCancel->text(), QStringLiteral("Отмена"));
}
