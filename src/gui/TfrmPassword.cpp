/*
 * Builds the fixed-size password prompt. Its two buttons act only through two actions: acOk
 * accepts the dialog and acCancel rejects it, and the buttons mirror the actions' captions and
 * enabled state. The actions are added to the dialog, so their shortcuts (Ctrl with either Enter
 * key, and Esc) work from any control in it. The caller reads the typed text with GetPassword
 * after the dialog closes.
 */
#include "TfrmPassword.h"

#include "TPasswordStyle.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A button that only shows an action: its caption and enabled state follow
// the action, and a click triggers it.
void ShowAction(QPushButton* button, QAction* action)
{
    // This runs once now and again on each change of the action, so a new caption set by
    // retranslate reaches the button.
    const auto update = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
    };
    update();
    // The button is the context object, so the connection ends when the button is destroyed.
    QObject::connect(action, &QAction::changed, button, update);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

} // namespace

TfrmPassword::TfrmPassword(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmPassword"));
    setFixedSize(295, 77);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);

    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setGeometry(8, 8, 185, 21);
    edPassword->setEchoMode(QLineEdit::Password);
    edPassword->setStyle(TPasswordStyle::Instance()); // "*" for each character

    acOk = new QAction(this);
    acOk->setObjectName(QStringLiteral("acOk"));
    acOk->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    connect(acOk, &QAction::triggered, this, &TfrmPassword::acOkExecute);

    acCancel = new QAction(this);
    acCancel->setObjectName(QStringLiteral("acCancel"));
    acCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(acCancel, &QAction::triggered, this, &TfrmPassword::acCancelExecute);

    aclMain = {acOk, acCancel};
    addActions(aclMain);

    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(208, 8, 75, 25);
    // Enter goes to the focused button; OK takes it while no other button
    // has the focus.
    btnOk->setAutoDefault(true);
    btnOk->setDefault(true);

    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(208, 40, 75, 25);
    btnCancel->setAutoDefault(true);

    // retranslate runs before ShowAction, so the buttons get the translated captions from the
    // start.
    retranslate();
    ShowAction(btnOk, acOk);
    ShowAction(btnCancel, acCancel);

    setTabOrder(edPassword, btnOk);
    setTabOrder(btnOk, btnCancel);
    // Focus starts in the edit, so typing goes straight into the password.
    edPassword->setFocus();
}

QString TfrmPassword::GetPassword() const
{
    return edPassword->text();
}

void TfrmPassword::retranslate()
{
    setWindowTitle(tr("Введите пароль"));
    acOk->setText(tr("Принять"));
    acCancel->setText(tr("Отмена"));
}

void TfrmPassword::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void TfrmPassword::acOkExecute()
{
    accept();
}

void TfrmPassword::acCancelExecute()
{
    reject();
}
