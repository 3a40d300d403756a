/*
 * Exercises the settings dialog TfrmProperty against a fake host: each test fills
 * TFakeSettingsHost fields, builds the dialog parented to host.FWindow, opens it through Open,
 * drives its widgets from inside the modal loop, and then checks what the host recorded
 * (FProtectionCalls, FLanguageCalls, FSaves, FDeviderWrites, FEchoDevider). Expectations written
 * inside the action see the live dialog, while those after Open see its final result. Message
 * boxes raised by refusals or errors are answered by a TMessageBoxAnswerer, which must already
 * exist when the box appears because its polling timer starts in its constructor. The last test
 * uses a language fixture to check real retranslation after a switch.
 */
#include "FakeSettingsHost.h"
#include "LanguageFixture.h"
#include "ModalDriver.h"
#include "TfrmProperty.h"
#include "gui/DialogUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Opens the dialog on the host, runs action inside it, and returns when the
// dialog has closed. A dialog the action left open is closed; where the action
// is to close it, pass TLeftOpen::Fail.
void Open(TfrmProperty& dialog, TFakeSettingsHost& host, const std::function<void()>& action,
          TLeftOpen leftOpen = TLeftOpen::Close)
{
    // The dialog reference handed to the action is ignored; the action closes over the caller's
    // dialog instead, so tests write Ui(dialog) against the same object. leftOpen is forwarded as
    // given, Close by default.
    WithModal<TfrmProperty>([&] { dialog.ShowSettings(host); }, [&](TfrmProperty&) { action(); },
                            leftOpen);
}

// True only when the edit refuses typing and its Base role (the field background) equals the
// application's Button colour, so a read-only edit that kept the normal background still fails.
bool ReadOnlyAndGrey(const QLineEdit* edit)
{
    return edit->isReadOnly() &&
           edit->palette().color(QPalette::Base) == QApplication::palette().color(QPalette::Button);
}

// The opposite state: typing allowed and background equal to the application's normal Base colour,
// so a grey Base left behind after re-enabling makes this false.
bool EditableAndWhite(const QLineEdit* edit)
{
    return !edit->isReadOnly() &&
           edit->palette().color(QPalette::Base) == QApplication::palette().color(QPalette::Base);
}

// Every label's text fits its place (nothing clipped).
void ExpectLabelsFit(const TfrmProperty& dialog)
{
    // Compares the pixel width the label's own font needs for its text with the label's laid-out
    // width, streaming the text on failure to name the label. Only these five labels are checked;
    // a new one must be added here to be covered.
    for (QLabel* label : {Ui(dialog).lbedDev, Ui(dialog).lbSecur, Ui(dialog).lbPas1,
                          Ui(dialog).lbPas2, Ui(dialog).lbLang})
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
            << label->text().toStdString();
}

} // namespace

TEST(PropertyDialog, OpensFilledFromTheMainWindow)
{
    TFakeSettingsHost host;
    host.FEchoDevider = QStringLiteral("=>");
    // A non-empty security ID, unlike the default host of the unprotected test, goes with the
    // protection box opening ticked.
    host.FSecurityID = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    host.FLangID = 1049;
    TfrmProperty dialog(&host.FWindow);
    // Pre-filled before opening so that the empty-text check below proves ShowSettings clears the
    // password instead of keeping an earlier value.
    Ui(dialog).edPassword1->setText(QStringLiteral("left over"));
    Open(dialog, host, [&] {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Параметры"));
        EXPECT_EQ(dialog.size(), QSize(378, 143));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
        EXPECT_EQ(dialog.focusWidget(), Ui(dialog).btnSave);
        EXPECT_TRUE(Ui(dialog).btnSave->isDefault());
        EXPECT_EQ(Ui(dialog).edDevider->text(), QStringLiteral("=>"));
        EXPECT_TRUE(Ui(dialog).cbSecurity->isChecked());
        EXPECT_TRUE(EditableAndWhite(Ui(dialog).edPassword1));
        EXPECT_TRUE(EditableAndWhite(Ui(dialog).edPassword2));
        EXPECT_EQ(Ui(dialog).edPassword1->text(), QString());
        EXPECT_EQ(Ui(dialog).edPassword1->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Ui(dialog).cbLang->currentText(), QStringLiteral("Russian"));
        ExpectLabelsFit(dialog);

        // Tab order: Save, Cancel, divider, password, again, box, language.
        QList<QWidget*> order;
        QWidget* w = Ui(dialog).btnSave;
        // Walks the focus chain from Save, keeping only widgets that accept Tab focus, until seven
        // are found; the 100-step cap ends the loop if the chain cycles without reaching seven.
        for (int step = 0; step < 100 && order.size() < 7; ++step, w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                order.append(w);
        EXPECT_EQ(order,
                  (QList<QWidget*>{Ui(dialog).btnSave, Ui(dialog).btnCancel, Ui(dialog).edDevider,
                                   Ui(dialog).edPassword1, Ui(dialog).edPassword2,
                                   Ui(dialog).cbSecurity, Ui(dialog).cbLang}));
    });
}

TEST(PropertyDialog, PreselectsTheLanguageOfTheMainWindow)
{
    // Each case pairs a main-window language ID with the combo index it should preselect; an ID
    // with no entry (1031) or 0 leaves the combo with no selection, index -1.
    const struct {
        const char* name;
        int langID;
        int index;
    } cases[] = {{"English", 1033, 0},
                 {"Russian", 1049, 1},
                 {"German, not offered", 1031, -1},
                 {"none", 0, -1}};
    // Every case builds a fresh host and dialog, so no selection carries over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeSettingsHost host;
        host.FLangID = c.langID;
        TfrmProperty dialog(&host.FWindow);
        Open(dialog, host, [&] { EXPECT_EQ(Ui(dialog).cbLang->currentIndex(), c.index); });
    }
}

TEST(PropertyDialog, UntickedProtectionGreysThePasswordsAndKeepsTheirText)
{
    TFakeSettingsHost host;
    TfrmProperty dialog(&host.FWindow);
    Open(dialog, host, [&] {
        EXPECT_FALSE(Ui(dialog).cbSecurity->isChecked());
        EXPECT_TRUE(ReadOnlyAndGrey(Ui(dialog).edPassword1));
        EXPECT_TRUE(ReadOnlyAndGrey(Ui(dialog).edPassword2));
        // Typing into the read-only edit must leave it empty, proving the read-only flag and not
        // only the colour.
        QTest::keyClicks(Ui(dialog).edPassword1, QStringLiteral("abc"));
        EXPECT_EQ(Ui(dialog).edPassword1->text(), QString());

        Ui(dialog).cbSecurity->click();
        EXPECT_TRUE(EditableAndWhite(Ui(dialog).edPassword1));
        QTest::keyClicks(Ui(dialog).edPassword1, QStringLiteral("abc"));
        QTest::keyClicks(Ui(dialog).edPassword2, QStringLiteral("abd"));

        // Unticking again re-greys both fields but keeps the typed "abc" and "abd" instead of
        // clearing them.
        Ui(dialog).cbSecurity->click();
        EXPECT_TRUE(ReadOnlyAndGrey(Ui(dialog).edPassword1));
        EXPECT_TRUE(ReadOnlyAndGrey(Ui(dialog).edPassword2));
        EXPECT_EQ(Ui(dialog).edPassword1->text(), QStringLiteral("abc"));
        EXPECT_EQ(Ui(dialog).edPassword2->text(), QStringLiteral("abd"));
    });
}

TEST(PropertyDialog, SaveAppliesEverythingInOrderAndCloses)
{
    // Each row pairs what is typed into the divider with what the host must store: blanks, tabs
    // and control characters (\x01, \x1f) around the text are trimmed, an all-blank divider
    // becomes empty, and an inner blank is kept.
    const struct {
        const char* name;
        const char* typed;
        const char* stored;
    } dividers[] = {{"blanks and a tab around", "  <?>\t", "<?>"},
                    {"blanks only", "   ", ""},
                    {"control characters around", "\x01=>\x1f ", "=>"},
                    {"a blank inside", "a b", "a b"}};
    for (const auto& d : dividers) {
        SCOPED_TRACE(d.name);
        TFakeSettingsHost host;
        host.FLangID = 1049;
        // While connected: Disconnect and Execute usable, Connect not.
        host.FActions[1]->setEnabled(false);
        host.FActions[2]->setEnabled(true);
        host.FActions[3]->setEnabled(true);
        TfrmProperty dialog(&host.FWindow);
        Open(dialog, host, [&] {
            Ui(dialog).edDevider->setText(QString::fromLatin1(d.typed));
            // Ctrl+Return is sent to the dialog itself rather than to a button, and must save and
            // close it with Accepted.
            QTest::keyClick(&dialog, Qt::Key_Return, Qt::ControlModifier);
        });
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(host.FEchoDevider, QString::fromLatin1(d.stored));
        // ASSERT stops this case before indexing element 0 when no protection call was made;
        // Protect is false because the box was never ticked.
        ASSERT_EQ(host.FProtectionCalls.size(), 1);
        EXPECT_FALSE(host.FProtectionCalls[0].Protect);
        // Saving without touching the language still switches to it again.
        EXPECT_EQ(host.FLanguageCalls, QList<int>{1049});
        EXPECT_EQ(host.FSaves, 1);
        // The enabled flags survive the switch, and every Tag holds 0 or 1.
        const QList<bool> enabled{true, false, true, true};
        for (qsizetype i = 0; i < host.FActions.size(); ++i) {
            EXPECT_EQ(host.FActions[i]->isEnabled(), enabled[i]) << i;
            // After saving, each enabled action must carry Tag 1 and each disabled one Tag 0.
            EXPECT_EQ(host.FActions[i]->property(TfrmProperty::TagProperty),
                      QVariant(enabled[i] ? 1 : 0));
        }
    }
}

// A way of closing the open dialog, as a person would.
struct TCloseWay {
    // Shown through SCOPED_TRACE so a failure names the way that was used.
    const char* Name;
    // Performs the closing gesture on the open dialog; here the action itself closes it, so these
    // loops pass TLeftOpen::Fail.
    std::function<void(TfrmProperty&)> Close;
};

TEST(PropertyDialog, EnterAndTheSaveButtonSaveToo)
{
    const TCloseWay ways[] = {
        {"Enter in the divider",
         [](TfrmProperty& d) { QTest::keyClick(Ui(d).edDevider, Qt::Key_Return); }},
        {"click Save", [](TfrmProperty& d) { Ui(d).btnSave->click(); }},
    };
    for (const TCloseWay& way : ways) {
        SCOPED_TRACE(way.Name);
        TFakeSettingsHost host;
        TfrmProperty dialog(&host.FWindow);
        Open(
            dialog, host,
            [&] {
                // Index 1 is Russian, as the preselection test shows, so the save must switch the
                // host to 1049.
                Ui(dialog).cbLang->setCurrentIndex(1);
                // The divider holds the focus when the dialog closes, so no button other than Save
                // has it.
                Ui(dialog).edDevider->setFocus();
                way.Close(dialog);
            },
            TLeftOpen::Fail);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(host.FLanguageCalls, QList<int>{1049});
        EXPECT_EQ(host.FSaves, 1);
    }
}

// Enter goes to the button that has the focus; Save takes it only while no
// other button has it. The dialog opens with the focus on Save.
TEST(PropertyDialog, EnterPressesTheFocusedButton)
{
    // Tab counts follow the order checked in the first test, starting from Save: 1 reaches Cancel,
    // 2 the divider, 6 the language box (Save, Cancel, divider, two passwords, box, language).
    const struct {
        const char* name;
        int tabs;   // Tab presses before Enter
        bool saved; // whether Enter saved
    } cases[] = {{"on Save", 0, true},
                 {"on Cancel", 1, false},
                 {"on the divider after Cancel", 2, true},
                 {"on the language box", 6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeSettingsHost host;
        host.FLangID = 1033;
        TfrmProperty dialog(&host.FWindow);
        Open(
            dialog, host,
            [&] {
                // Ticked protection with two equal passwords, so a save is not refused and the
                // outcome depends only on where Enter lands.
                Ui(dialog).cbSecurity->setChecked(true);
                Ui(dialog).edPassword1->setText(QStringLiteral("secret"));
                Ui(dialog).edPassword2->setText(QStringLiteral("secret"));
                Ui(dialog).cbLang->setCurrentIndex(1);
                for (int i = 0; i < c.tabs; ++i)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            },
            TLeftOpen::Fail);
        EXPECT_EQ(dialog.result(), c.saved ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(host.FProtectionCalls.size(), c.saved ? 1 : 0);
        EXPECT_EQ(host.FLanguageCalls, c.saved ? QList<int>{1049} : QList<int>{});
        EXPECT_EQ(host.FSaves, c.saved ? 1 : 0);
        // A save replaces the starting 1033 with the chosen 1049; Enter on Cancel rejects and
        // leaves 1033 in place.
        EXPECT_EQ(host.FLangID, c.saved ? 1049 : 1033);
    }
}

TEST(PropertyDialog, NoLanguageSelectedCallsNoSwitch)
{
    TFakeSettingsHost host;
    // 1031 has no entry in the combo, so nothing is selected, and Save must neither call a switch
    // nor change FLangID.
    host.FLangID = 1031;
    TfrmProperty dialog(&host.FWindow);
    Open(dialog, host, [&] { Ui(dialog).btnSave->click(); });
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(host.FLanguageCalls.isEmpty());
    EXPECT_EQ(host.FLangID, 1031);
    EXPECT_EQ(host.FSaves, 1);
}

TEST(PropertyDialog, CancelChangesNothing)
{
    // Escape, the Cancel button and the window's close all must end with Rejected.
    const TCloseWay ways[] = {
        {"Esc", [](TfrmProperty& d) { QTest::keyClick(Ui(d).edDevider, Qt::Key_Escape); }},
        {"click Cancel", [](TfrmProperty& d) { Ui(d).btnCancel->click(); }},
        {"close box", [](TfrmProperty& d) { d.close(); }},
    };
    for (const TCloseWay& way : ways) {
        SCOPED_TRACE(way.Name);
        TFakeSettingsHost host;
        TfrmProperty dialog(&host.FWindow);
        Open(
            dialog, host,
            [&] {
                // Divider, protection and language are all changed first, so the checks below
                // prove none of them reaches the host.
                Ui(dialog).edDevider->setText(QStringLiteral("##"));
                Ui(dialog).cbSecurity->click();
                Ui(dialog).cbLang->setCurrentIndex(1);
                way.Close(dialog);
            },
            TLeftOpen::Fail);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // "<?>" is the host's default divider, left as it was.
        EXPECT_EQ(host.FEchoDevider, QStringLiteral("<?>"));
        EXPECT_TRUE(host.FProtectionCalls.isEmpty());
        EXPECT_TRUE(host.FLanguageCalls.isEmpty());
        EXPECT_EQ(host.FSaves, 0);
    }
}

TEST(PropertyDialog, RefusedPasswordKeepsTheDialogOpenAndChangesNothing)
{
    const struct {
        const char* name;
        TProtectionOutcome outcome;
        const char* message;
    } cases[] = {
        {"too short", TProtectionOutcome::PasswordTooShort, "Пароль меньше 3-х символов!"},
        {"differ", TProtectionOutcome::PasswordsDiffer, "Пароли не совпадают, повторите ввод!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeSettingsHost host;
        // FOutcome makes the host's protection step refuse with the chosen reason, which the
        // dialog reports in a message box while staying open.
        host.FOutcome = c.outcome;
        host.FActions[2]->setEnabled(true);
        TfrmProperty dialog(&host.FWindow);
        TMessageBoxAnswerer answers;
        Open(dialog, host, [&] {
            Ui(dialog).edDevider->setText(QStringLiteral("##"));
            Ui(dialog).cbSecurity->click();
            QTest::keyClicks(Ui(dialog).edPassword1, QStringLiteral("ab"));
            QTest::keyClicks(Ui(dialog).edPassword2, QStringLiteral("ac"));
            Ui(dialog).cbLang->setCurrentIndex(1);
            // The click returns only after the message box has been answered by the answerer's
            // timer, so the checks below see the dialog after the refusal.
            Ui(dialog).btnSave->click();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(answers.Texts(), QStringList{QString::fromUtf8(c.message)});
            Ui(dialog).btnCancel->click();
        });
        // The protection step was reached exactly once with the raw passwords "ab" and "ac", and
        // nothing after it ran: no divider write, no language switch, no save.
        ASSERT_EQ(host.FProtectionCalls.size(), 1);
        EXPECT_TRUE(host.FProtectionCalls[0].Protect);
        EXPECT_EQ(host.FProtectionCalls[0].Password1, QStringLiteral("ab"));
        EXPECT_EQ(host.FProtectionCalls[0].Password2, QStringLiteral("ac"));
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(host.FDeviderWrites, 0);
        EXPECT_EQ(host.FEchoDevider, QStringLiteral("<?>"));
        EXPECT_TRUE(host.FLanguageCalls.isEmpty());
        EXPECT_EQ(host.FSaves, 0);
        // The refusal leaves action 2 with no Tag at all (an invalid QVariant) and its enabled
        // flag untouched.
        EXPECT_FALSE(host.FActions[2]->property(TfrmProperty::TagProperty).isValid());
        EXPECT_TRUE(host.FActions[2]->isEnabled());
    }
}

// A failing step shows its message, leaves the dialog open and stops the save
// there: a script file that cannot be rewritten stops it before anything
// else; a state file that cannot be written, after the rest was applied.
TEST(PropertyDialog, ErrorsStopTheSaveWhereTheyHappen)
{
    // Each row names the failing host step and what must have happened up to it: a throwing
    // protection step stops before the divider is written, while a failing state save comes after
    // the divider "##" was written, the language switched to 1033 and one save attempted.
    const struct {
        const char* name;
        bool protectionThrows;
        bool saveFails;
        const char* message;
        int deviderWrites;
        const char* echoDevider;
        QList<int> languageCalls;
        int saves;
    } cases[] = {
        {"protection step fails", true, false, "Invalid file format", 0, "<?>", {}, 0},
        {"state file fails", false, true, "Error AppSaveState", 1, "##", {1033}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeSettingsHost host;
        host.FProtectionThrows = c.protectionThrows;
        host.FSaveFails = c.saveFails;
        TfrmProperty dialog(&host.FWindow);
        TMessageBoxAnswerer answers;
        Open(dialog, host, [&] {
            Ui(dialog).edDevider->setText(QStringLiteral("##"));
            Ui(dialog).btnSave->click();
            EXPECT_TRUE(dialog.isVisible());
        });
        // Checked after Open returns, since the answerer keeps every text it saw.
        EXPECT_EQ(answers.Texts(), QStringList{QString::fromLatin1(c.message)});
        // Rejected because the error kept the dialog open and Open's default Close mode then
        // closed it.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(host.FDeviderWrites, c.deviderWrites);
        EXPECT_EQ(host.FEchoDevider, QString::fromLatin1(c.echoDevider));
        EXPECT_EQ(host.FLanguageCalls, c.languageCalls);
        EXPECT_EQ(host.FSaves, c.saves);
    }
}

// Uses TLanguageFixture so ProvideBoth can be called before the host and dialog are built.
class PropertyDialogLanguage : public TLanguageFixture {};

TEST_F(PropertyDialogLanguage, SavingASwitchRetranslatesTheOpenDialog)
{
    ProvideBoth();
    TFakeSettingsHost host;
    // With FRealSwitch set, the saved choice performs a real switch, which the checks below
    // observe on the dialog's texts.
    host.FRealSwitch = true;
    host.FLangID = 1049;
    TfrmProperty dialog(&host.FWindow);
    Open(dialog, host, [&] {
        // Index 0 is English (1033), moving away from the starting 1049.
        Ui(dialog).cbLang->setCurrentIndex(0);
        Ui(dialog).btnSave->click();
    });
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(Ui(dialog).btnSave->text(), QStringLiteral("Save"));
    EXPECT_EQ(Ui(dialog).btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(Ui(dialog).acSave->text(), QStringLiteral("Save"));
    EXPECT_EQ(Ui(dialog).lbedDev->text(), QStringLiteral("Echo divider:"));
    EXPECT_EQ(Ui(dialog).lbSecur->text(), QStringLiteral("Enable protection:"));
    EXPECT_EQ(Ui(dialog).lbPas1->text(), QStringLiteral("Password:"));
    EXPECT_EQ(Ui(dialog).lbPas2->text(), QStringLiteral("Repeat password:"));
    EXPECT_EQ(Ui(dialog).lbLang->text(), QStringLiteral("Language:"));

    ExpectLabelsFit(dialog);

    // The language list is the same in every language and keeps its choice.
    EXPECT_EQ(Ui(dialog).cbLang->currentText(), QStringLiteral("English"));

    // The next refusal speaks English.
    host.FOutcome = TProtectionOutcome::PasswordsDiffer;
    // A second dialog shows that the switch outlives the first one: its refusal message comes out
    // in English.
    TfrmProperty again(&host.FWindow);
    TMessageBoxAnswerer answers;
    Open(again, host, [&] { Ui(again).btnSave->click(); });
    EXPECT_EQ(answers.Texts(),
              QStringList{QStringLiteral("The passwords do not match, please enter them again!")});
}
