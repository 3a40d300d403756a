// The language switch and the dialogs, driven through the main window.
#include "MainWindowFixture.h"
#include "ModalDriver.h"
#include "TAppErrors.h"
#include "TSpinEdit.h"
#include "TfrmAbout.h"
#include "TfrmPassword.h"
#include "TfrmProperty.h"
#include "TfrmVolmark.h"
#include "gui/DialogUi.h"
#include "gui/MainWindowUi.h"
#include "log/TLogFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <memory>

namespace {

class MainWindowLanguage : public TMainWindowFixture {};

bool HasCyrillic(const QString& text)
{
    // Static, so the pattern is compiled once. A single Cyrillic letter is enough for a text to
    // count as Russian.
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    return text.contains(cyrillic);
}

// A menu that tells the text it draws for an entry: caption, tab, shortcut.
class TMenuProbe : public QMenu {
public:
    QString Shown(QAction* action) const
    {
        QStyleOptionMenuItem option;
        // initStyleOption is protected in QMenu, hence the subclass. It fills in the text the
        // style would draw, tab and shortcut included.
        initStyleOption(&option, action);
        return option.text;
    }
};

} // namespace

TEST_F(MainWindowLanguage, RunEntryShowsCtrlEnterInBothLanguages)
{
    ProvideBoth();
    TMenuProbe menu;
    // addAction does not take ownership, so the action stays the window's.
    menu.addAction(Ui(Window()).acRun);
    Window().Language().SetLanguage(1049);
    // The tab separates caption from shortcut, and the shortcut reads Ctrl+Enter in both
    // languages.
    EXPECT_EQ(menu.Shown(Ui(Window()).acRun), QStringLiteral("Запустить\tCtrl+Enter"));
    Window().Language().SetLanguage(1033);
    EXPECT_EQ(menu.Shown(Ui(Window()).acRun), QStringLiteral("Run\tCtrl+Enter"));
}

TEST_F(MainWindowLanguage, SwitchingBothWaysChangesEveryCaption)
{
    ProvideBoth();
    Window().Language().SetLanguage(1049);
    const QStringList russian = Texts();
    EXPECT_EQ(Ui(Window()).acProperty->text(), QStringLiteral("Параметры"));

    Window().Language().SetLanguage(1033);
    EXPECT_EQ(Window().Language().LangID(), 1033);
    const QStringList english = Texts();
    // Texts() lists captions in a fixed order, so equal sizes let the two lists be compared entry
    // by entry.
    ASSERT_EQ(english.size(), russian.size());
    for (qsizetype i = 0; i < english.size(); ++i) {
        EXPECT_FALSE(HasCyrillic(english[i])) << english[i].toStdString();
        // An entry whose Russian text is the program name may stay the same, since a name is not
        // translated.
        if (russian[i] != QStringLiteral("Volmark")) {
            EXPECT_NE(english[i], russian[i]) << russian[i].toStdString();
        }
    }
    EXPECT_EQ(Ui(Window()).lblServer->text(), QStringLiteral("Ser&ver:"));
    EXPECT_EQ(Ui(Window()).nnMain->title(), QStringLiteral("Main"));
    EXPECT_EQ(Ui(Window()).acSaveScript->toolTip(),
              QStringLiteral("Creates a script from the command pane"));
    EXPECT_EQ(Ui(Window()).btnDisconnect->text(), QStringLiteral("Disconnect"));

    // The password prompt, opened now, speaks English as well.
    {
        // Created after the switch, so it shows the language that is current when it is
        // constructed.
        TfrmPassword prompt(&Window());
        for (const QString& text :
             {prompt.windowTitle(), Ui(prompt).btnOk->text(), Ui(prompt).btnCancel->text()})
            EXPECT_FALSE(HasCyrillic(text)) << text.toStdString();
    }

    Window().Language().SetLanguage(1049);
    // Switching back gives the very same list, so no caption is left in English or lost.
    EXPECT_EQ(Texts(), russian);
}

TEST_F(MainWindowLanguage, SwitchChangesTextsOnly)
{
    ProvideBoth();
    TfrmVolmark& w = Window();
    const TMainWindowUi ui(w);
    ui.edtServer->setText(QStringLiteral("10.0.0.5"));
    ui.spnedtPort->setValue(2323);
    ui.mmCommand->setPlainText(QStringLiteral("#<?>show run\n"));
    AppendOutput(w, "router#");
    ui.StatusPanel(0)->setText(QStringLiteral("Connected"));
    ui.StatusPanel(1)->setText(QStringLiteral("router#"));
    ShowConnected(w);
    ui.tmTimeOut->start();
    ui.cbScripts->addItems({QStringLiteral("r1"), QStringLiteral("r2")});
    ui.cbScripts->setCurrentIndex(1);
    w.resize(700, 450);
    w.move(120, 130);
    const QRect place = w.geometry();
    QList<bool> enabled;
    for (QAction* a : ui.alTelnet)
        enabled << a->isEnabled();

    // 9999 has no module; the state is still checked with it, and LangID is expected to record it
    // anyway.
    for (int id : {1033, 1049, 9999}) {
        w.Language().SetLanguage(id);
        // Queued language-change events are run before checking, so a late retranslation cannot
        // undo the state afterwards.
        QApplication::processEvents(); // Qt's own queued notifications too
        EXPECT_EQ(ui.edtServer->text(), QStringLiteral("10.0.0.5")) << id;
        EXPECT_EQ(ui.spnedtPort->value(), 2323) << id;
        EXPECT_EQ(ui.mmCommand->toPlainText(), QStringLiteral("#<?>show run\n")) << id;
        EXPECT_EQ(w.Engine().Output().Text(), QStringLiteral("router#")) << id;
        EXPECT_EQ(ui.StatusPanel(0)->text(), QStringLiteral("Connected")) << id;
        EXPECT_EQ(ui.StatusPanel(1)->text(), QStringLiteral("router#")) << id;
        EXPECT_TRUE(ui.tmTimeOut->isActive()) << id;
        // The interval is expected to stay 15000 ms, with the timer still running after the
        // switch.
        EXPECT_EQ(ui.tmTimeOut->interval(), 15000) << id;
        EXPECT_EQ(ui.cbScripts->currentText(), QStringLiteral("r2")) << id;
        EXPECT_EQ(w.geometry(), place) << id;
        // The saved enabled flags are compared action by action, in the list's own order.
        for (qsizetype i = 0; i < ui.alTelnet.size(); ++i)
            EXPECT_EQ(ui.alTelnet[i]->isEnabled(), enabled[i])
                << id << " " << ui.alTelnet[i]->objectName().toStdString();
        EXPECT_EQ(w.Language().LangID(), id);
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainWindowLanguage, WithoutModulesTheTextsStayRussianAndTheRequestIsKept)
{
    TfrmVolmark& w = Window(); // FormCreate asks for 1033
    EXPECT_EQ(w.Language().LangID(), 1033);
    // With no module found, the captions stay the code's Russian ones even though LangID is 1033.
    EXPECT_EQ(Ui(w).acConnect->text(), QStringLiteral("Подключиться"));
    EXPECT_TRUE(Settings([](TfrmProperty& d) {
        // The dialog shows the requested language, English, while its own captions are still
        // Russian.
        EXPECT_EQ(Ui(d).cbLang->currentText(), QStringLiteral("English"));
        EXPECT_EQ(Ui(d).btnSave->text(), QStringLiteral("Сохранить"));
    }));
}

TEST_F(MainWindowLanguage, SettingsSaveWhileConnectedSwitchesAndKeepsTheFlags)
{
    ProvideBoth();
    TfrmVolmark& w = Window();
    const TMainWindowUi ui(w);
    w.Language().SetLanguage(1049);
    ShowConnected(w); // as the connected notification does
    ui.edtServer->setText(QStringLiteral("10.0.0.5"));

    ASSERT_TRUE(Settings([&](TfrmProperty& d) {
        EXPECT_EQ(Ui(d).cbLang->currentText(), QStringLiteral("Russian"));
        // Spaces and a tab around ## are trimmed: the separator stored after saving is just ##.
        Ui(d).edDevider->setText(QStringLiteral("  ##\t"));
        // Index 0 is English in the language box (index 1 is Russian, as the cases below use).
        Ui(d).cbLang->setCurrentIndex(0);
        Ui(d).btnSave->click();
        // The open dialog was switched with the main window.
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Settings"));
        EXPECT_EQ(Ui(d).btnSave->text(), QStringLiteral("Save"));
        EXPECT_EQ(Ui(d).lbPas2->text(), QStringLiteral("Repeat password:"));
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }));
    EXPECT_EQ(w.Store().EchoDevider(), QStringLiteral("##"));
    EXPECT_EQ(w.Language().LangID(), 1033);
    EXPECT_EQ(ui.acConnect->text(), QStringLiteral("Connect"));
    // The connected state survives the switch: Connect stays off, while Disconnect and Send stay
    // on.
    EXPECT_FALSE(ui.acConnect->isEnabled());
    EXPECT_TRUE(ui.acDisconnect->isEnabled());
    EXPECT_TRUE(ui.acSendCommand->isEnabled());
    EXPECT_EQ(ui.edtServer->text(), QStringLiteral("10.0.0.5"));
    // Each action's Tag property must match its enabled state after the switch: 1 when enabled, 0
    // when disabled.
    for (QAction* a : ui.alTelnet)
        EXPECT_EQ(a->property("Tag"), QVariant(a->isEnabled() ? 1 : 0))
            << a->objectName().toStdString();
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainWindowLanguage, RefusedPasswordSpeaksTheCurrentLanguageAndChangesNothing)
{
    ProvideBoth();
    TfrmVolmark& w = Window();
    const TMainWindowUi ui(w);
    const struct {
        int langID;
        const char* password1;
        const char* password2;
        const char* message;
    } cases[] = {
        {1033, "ab", "ab", "The password is shorter than 3 characters!"},
        {1033, "abc", "abd", "The passwords do not match, please enter them again!"},
        {1049, "ab", "abd", "Пароль меньше 3-х символов!"},
        {1049, "abc", "abd", "Пароли не совпадают, повторите ввод!"},
    };
    for (const auto& c : cases) {
        w.Language().SetLanguage(c.langID);
        const QString language = ui.acConnect->text();
        TMessageBoxAnswerer answers;
        ASSERT_TRUE(Settings([&](TfrmProperty& d) {
            Ui(d).edDevider->setText(QStringLiteral("##"));
            Ui(d).cbSecurity->click();
            Ui(d).edPassword1->setText(QLatin1String(c.password1));
            Ui(d).edPassword2->setText(QLatin1String(c.password2));
            // Picks the other language in the box, so a refused save shows whether the switch was
            // applied anyway.
            Ui(d).cbLang->setCurrentIndex(c.langID == 1033 ? 1 : 0);
            Ui(d).btnSave->click();
            // A refused password keeps the dialog open, and Cancel then closes it without saving.
            EXPECT_TRUE(d.isVisible());
            Ui(d).btnCancel->click();
        }));
        // Exactly one message, in the language that was current before the dialog opened.
        EXPECT_EQ(answers.Texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(w.Store().EchoDevider(), QStringLiteral("<?>"));
        EXPECT_EQ(w.Keys().SecurityID(), QString());
        // No script key was derived: it still equals a default-constructed key.
        EXPECT_EQ(FKeys.ScriptKey(), TCipherKey{});
        EXPECT_EQ(w.Language().LangID(), c.langID);
        EXPECT_EQ(ui.acConnect->text(), language);
    }
}

TEST_F(MainWindowLanguage, ProtectionStepRewritesTheListedScripts)
{
    TfrmVolmark& w = Window();
    const QByteArray plain = "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n<Params/>\r\n";
    WriteFileBytes(QStringLiteral("Script/r1.xml"), plain);
    WriteFileBytes(QStringLiteral("Script/other.xml"), plain);
    // Only scripts listed in the box are processed: r1 is listed, other.xml is not.
    Ui(w).cbScripts->addItem(QStringLiteral("r1"));

    ASSERT_TRUE(Settings([](TfrmProperty& d) {
        Ui(d).cbSecurity->click();
        Ui(d).edPassword1->setText(QStringLiteral("abc"));
        Ui(d).edPassword2->setText(QStringLiteral("abc"));
        Ui(d).btnSave->click();
    }));
    EXPECT_EQ(w.Keys().SecurityID(),
              QStringLiteral("900150983CD24FB0D6963F7D28E17F72")); // MD5("abc")
    EXPECT_NE(FKeys.ScriptKey(), TCipherKey{});
    // After protection the file no longer starts with the XML header, so it was rewritten.
    EXPECT_FALSE(ReadFileBytes(QStringLiteral("Script/r1.xml")).startsWith("<?xml"));
    EXPECT_EQ(ReadFileBytes(QStringLiteral("Script/other.xml")), plain); // not listed

    ASSERT_TRUE(Settings([](TfrmProperty& d) {
        EXPECT_TRUE(Ui(d).cbSecurity->isChecked());
        // Unticking protection and saving turns it off and brings r1 back byte for byte.
        Ui(d).cbSecurity->click();
        Ui(d).btnSave->click();
    }));
    EXPECT_EQ(w.Keys().SecurityID(), QString());
    EXPECT_EQ(ReadFileBytes(QStringLiteral("Script/r1.xml")), plain);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainWindowLanguage, ScriptsWithoutAKnownKeyAreNamedAndLeft)
{
    TfrmVolmark& w = Window();
    // 48 bytes that are neither plain XML nor readable with the new key, so the step has to skip
    // this file.
    const QByteArray foreign = QByteArray(48, '\x5a');
    WriteFileBytes(QStringLiteral("Script/old.xml"), foreign);
    Ui(w).cbScripts->addItem(QStringLiteral("old"));
    TMessageBoxAnswerer answers;
    ASSERT_TRUE(Settings([](TfrmProperty& d) {
        Ui(d).cbSecurity->click();
        Ui(d).edPassword1->setText(QStringLiteral("abc"));
        Ui(d).edPassword2->setText(QStringLiteral("abc"));
        Ui(d).btnSave->click();
    }));
    ASSERT_EQ(answers.Texts().size(), 1);
    // One message names the unreadable files, each as a relative path on its own line after the
    // text.
    EXPECT_TRUE(answers.Texts()[0].startsWith(QStringLiteral("Эти файлы скриптов")));
    EXPECT_TRUE(answers.Texts()[0].endsWith(QStringLiteral("\nScript/old.xml")));
    EXPECT_EQ(ReadFileBytes(QStringLiteral("Script/old.xml")), foreign);
    // Protection is still switched on despite the file it could not read.
    EXPECT_EQ(w.Keys().SecurityID(), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
}

TEST_F(MainWindowLanguage, AboutOpensFromTheMenuAndIsFreedAfterwards)
{
    TfrmVolmark& w = Window();
    ASSERT_TRUE(WithModal<TfrmAbout>([&] { Ui(w).acAbout->trigger(); },
                                     [&](TfrmAbout& about) {
                                         // The test program carries no version data: the box opens
                                         // with its placeholders after the error was reported.
                                         EXPECT_EQ(Ui(about).lblProdname->text(),
                                                   QStringLiteral("lblProdname"));
                                         // The box opened from the menu has the main window as its
                                         // parent.
                                         EXPECT_EQ(about.parentWidget(), &w);
                                         Ui(about).OKButton->click();
                                     },
                                     TLeftOpen::Close));
    // The error names the running test binary, which is the program file the menu's box reads.
    EXPECT_EQ(FErrors, QStringList{"Invalid version info record in file " +
                                   QCoreApplication::applicationFilePath()});
    // Once closed, no about box is left among the top-level widgets, so the menu frees it after
    // use.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TfrmAbout*>(top), nullptr);
}
