// The password prompt, driven with the keyboard.
#include "ModalDriver.h"
#include "gui/DialogUi.h"

#include "TfrmPassword.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// Checks the dialog's fixed layout. Equal minimum and maximum sizes mean it cannot be resized, and
// the geometry and Russian texts are compared exactly.
TEST(PasswordDialog, MakeUp)
{
    TfrmPassword dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Введите пароль"));
    EXPECT_EQ(dialog.size(), QSize(295, 77));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(Ui(dialog).edPassword->geometry(), QRect(8, 8, 185, 21));
    EXPECT_EQ(Ui(dialog).btnOk->geometry(), QRect(208, 8, 75, 25));
    EXPECT_EQ(Ui(dialog).btnCancel->geometry(), QRect(208, 40, 75, 25));
    EXPECT_EQ(Ui(dialog).btnOk->text(), QStringLiteral("Принять"));
    EXPECT_EQ(Ui(dialog).btnCancel->text(), QStringLiteral("Отмена"));
    // Because OK is the default button, Enter in the edit accepts the dialog.
    EXPECT_TRUE(Ui(dialog).btnOk->isDefault());
    EXPECT_EQ(Ui(dialog).acOk->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    EXPECT_EQ(Ui(dialog).acCancel->shortcut(), QKeySequence(Qt::Key_Escape));
    // The action list (aclMain) gives the dialog its keys, in this order.
    EXPECT_EQ(dialog.actions(), (QList<QAction*>{Ui(dialog).acOk, Ui(dialog).acCancel}));
}

// The edit shows one star per typed character, while GetPassword returns the text itself.
TEST(PasswordDialog, TypedCharactersShowAsStars)
{
    TfrmPassword dialog(nullptr);
    dialog.show();
    QTest::keyClicks(Ui(dialog).edPassword, QStringLiteral("pass"));
    EXPECT_EQ(Ui(dialog).edPassword->displayText(), QStringLiteral("****"));
    EXPECT_EQ(dialog.GetPassword(), QStringLiteral("pass"));
}

TEST(PasswordDialog, WaysToCloseIt)
{
    struct Case {
        const char* name;
        std::function<void(TfrmPassword*)> close;
        int result;
    };
    const QList<Case> cases = {
        {"Enter", [](TfrmPassword* d) { QTest::keyClick(Ui(*d).edPassword, Qt::Key_Return); },
         QDialog::Accepted},
        {"Ctrl+Enter",
         [](TfrmPassword* d) {
             QTest::keyClick(Ui(*d).edPassword, Qt::Key_Return, Qt::ControlModifier);
         },
         QDialog::Accepted},
        {"click Принять", [](TfrmPassword* d) { QTest::mouseClick(Ui(*d).btnOk, Qt::LeftButton); },
         QDialog::Accepted},
        {"Esc", [](TfrmPassword* d) { QTest::keyClick(Ui(*d).edPassword, Qt::Key_Escape); },
         QDialog::Rejected},
        {"click Отмена",
         [](TfrmPassword* d) { QTest::mouseClick(Ui(*d).btnCancel, Qt::LeftButton); },
         QDialog::Rejected},
        {"close box", [](TfrmPassword* d) { d->close(); }, QDialog::Rejected},
    };
    // Each way of closing runs on a fresh dialog, and the typed password must survive both accept
    // and reject.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmPassword dialog(nullptr);
        int result = -1;
        // exec blocks until the dialog closes, so the typing and closing happen in the second
        // callable, on the dialog once it is shown.
        WithModal<TfrmPassword>([&] { result = dialog.exec(); },
                                [&](TfrmPassword& shown) {
                                    ASSERT_EQ(&shown, &dialog);
                                    // The focus must start in the password edit.
                                    EXPECT_EQ(QApplication::focusWidget(), Ui(dialog).edPassword);
                                    // TypeText sends each character as text with Key_unknown, so
                                    // Cyrillic reaches the edit whatever the keyboard layout.
                                    TypeText(QApplication::focusWidget(), QStringLiteral("абв"));
                                    c.close(&dialog);
                                });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(dialog.GetPassword(), QStringLiteral("абв"));
    }
}

// Enter goes to the button that has the focus; OK takes it only while no
// other button has it. Tab walks from the edit to OK, then to Cancel.
TEST(PasswordDialog, EnterPressesTheFocusedButton)
{
    // Tab cycles through the edit, OK and Cancel. Three tabs bring the focus back to the edit,
    // where Enter again goes to OK.
    const struct {
        const char* name;
        int tabs;
        int result;
    } cases[] = {{"in the edit", 0, QDialog::Accepted},
                 {"on Принять", 1, QDialog::Accepted},
                 {"on Отмена", 2, QDialog::Rejected},
                 {"back in the edit", 3, QDialog::Accepted}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmPassword dialog(nullptr);
        int result = -1;
        WithModal<TfrmPassword>([&] { result = dialog.exec(); },
                                [&](TfrmPassword&) {
                                    TypeText(QApplication::focusWidget(), QStringLiteral("пароль"));
                                    for (int i = 0; i < c.tabs; ++i)
                                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                                });
        EXPECT_EQ(result, c.result);
    }
}

TEST(PasswordDialog, FollowsALanguageSwitchWhileOpen)
{
    TfrmPassword dialog(nullptr);
    dialog.show();
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(VOLMARK_MODULE_DIR "/volmark.ENU")));
    // Installing a translator posts a LanguageChange event. sendPostedEvents delivers it at once,
    // so the open dialog retranslates before the checks. Removing the translator must bring the
    // Russian texts back.
    QCoreApplication::installTranslator(&english);
    QCoreApplication::sendPostedEvents(); // the language change reaches the open windows
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enter password"));
    EXPECT_EQ(Ui(dialog).btnOk->text(), QStringLiteral("Accept"));
    EXPECT_EQ(Ui(dialog).btnCancel->text(), QStringLiteral("Cancel"));
    QCoreApplication::removeTranslator(&english);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Введите пароль"));
    EXPECT_EQ(Ui(dialog).btnOk->text(), QStringLiteral("Принять"));
}

} // namespace
