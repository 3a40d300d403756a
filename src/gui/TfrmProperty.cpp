/*
 * Builds the settings dialog and applies it to a TSettingsHost in one save. ShowSettings fills the
 * controls from the host through Fill, which also remembers the host, and then runs the dialog
 * modally. The save action uses that remembered host, so it does nothing before Fill has run. Save
 * and Cancel are actions with shortcuts, and the buttons only trigger them. The save applies
 * password protection first and stops there when the password is refused. It then sets the echo
 * divider and the language, writes the state file and closes the dialog.
 */
#include "TfrmProperty.h"

#include "TAppErrors.h"
#include "TPasswordStyle.h"
#include "TSettingsHost.h"
#include "lang/TResourceStrings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr int LangEnglish = 1033;
constexpr int LangRussian = 1049;

// Leading and trailing blanks and control characters removed.
QString TrimBlanksAndControls(const QString& text)
{
    // Every code unit up to 0x20 counts as blank, so spaces, tabs, line breaks and other control
    // characters are removed from both ends. For example, " \t;\r" gives ";", and an all-blank
    // text gives an empty one.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 0x20)
        ++first;
    while (last > first && text[last - 1].unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

// A plain message box with an OK button.
void ShowPlainMessage(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Volmark"), text, QMessageBox::Ok, parent);
    box.exec();
}

QLabel* MakeLabel(QWidget* parent, const char* name, int top)
{
    // The labels end where the edits' column begins; a longer text grows to
    // the left, as the design's right-aligned column does.
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // The label spans x 0 to 130 with its text right-aligned, leaving a gap before the edits at x
    // 136. It starts two pixels above the edit's top so the two line up.
    label->setGeometry(0, top - 2, 131, 17);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Sets the label's text in the dialog's font, made smaller where the text
// would not fit its fixed place (fonts differ from system to system).
void SetFittedText(QLabel* label, const QString& text)
{
    // Each call starts again from the dialog's font, so a shorter text after a language switch
    // gets back the full size. The size drops by half a point while the text is too wide (8, 7.5,
    // 7 and so on) and stops at 6 points even if the text still does not fit.
    QFont font = label->parentWidget()->font();
    while (QFontMetrics(font).horizontalAdvance(text) > label->width() && font.pointSizeF() > 6.0)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
    label->setText(text);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QRect& place)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(place);
    return edit;
}

} // namespace

TfrmProperty::TfrmProperty(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmProperty"));
    setFixedSize(378, 143);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);

    acSave = new QAction(this);
    acSave->setObjectName(QStringLiteral("acSave"));
    acSave->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    addAction(acSave);
    acCancel = new QAction(this);
    acCancel->setObjectName(QStringLiteral("acCancel"));
    acCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    addAction(acCancel);
    connect(acSave, &QAction::triggered, this, [this] { Guarded([this] { acSaveExecute(); }); });
    connect(acCancel, &QAction::triggered, this, [this] { acCancelExecute(); });

    btnSave = new QPushButton(this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setGeometry(297, 8, 75, 25);
    // Enter goes to the focused button; Save takes it while no other button
    // has the focus.
    btnSave->setAutoDefault(true);
    btnSave->setDefault(true);
    connect(btnSave, &QPushButton::clicked, acSave, &QAction::trigger);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(297, 40, 75, 25);
    btnCancel->setAutoDefault(true);
    connect(btnCancel, &QPushButton::clicked, acCancel, &QAction::trigger);

    edDevider = MakeEdit(this, "edDevider", QRect(136, 8, 41, 21));
    edPassword1 = MakeEdit(this, "edPassword1", QRect(136, 56, 121, 21));
    edPassword2 = MakeEdit(this, "edPassword2", QRect(136, 88, 121, 21));
    for (QLineEdit* edit : {edPassword1, edPassword2}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyle(TPasswordStyle::Instance());
    }

    cbSecurity = new QCheckBox(this);
    cbSecurity->setObjectName(QStringLiteral("cbSecurity"));
    cbSecurity->setGeometry(136, 35, 25, 17);
    // toggled fires only on a real change, so Fill and the constructor call cbSecurityClick
    // themselves.
    connect(cbSecurity, &QCheckBox::toggled, this, [this] { cbSecurityClick(); });

    cbLang = new QComboBox(this);
    cbLang->setObjectName(QStringLiteral("cbLang"));
    cbLang->setGeometry(136, 115, 121, 21);
    cbLang->setEditable(false);
    // The names of the languages are the same in every language.
    cbLang->addItems({QStringLiteral("English"), QStringLiteral("Russian")});
    // No language is selected until Fill picks one.
    cbLang->setCurrentIndex(-1);

    lbedDev = MakeLabel(this, "lbedDev", 14);
    lbSecur = MakeLabel(this, "lbSecur", 36);
    lbPas1 = MakeLabel(this, "lbPas1", 61);
    lbPas2 = MakeLabel(this, "lbPas2", 93);
    lbLang = MakeLabel(this, "lbLang", 120);
    lbedDev->setBuddy(edDevider);
    lbSecur->setBuddy(cbSecurity);
    lbPas1->setBuddy(edPassword1);
    lbPas2->setBuddy(edPassword2);
    lbLang->setBuddy(cbLang);

    setTabOrder(btnSave, btnCancel);
    setTabOrder(btnCancel, edDevider);
    setTabOrder(edDevider, edPassword1);
    setTabOrder(edPassword1, edPassword2);
    setTabOrder(edPassword2, cbSecurity);
    setTabOrder(cbSecurity, cbLang);

    retranslate();
    // The box starts unticked, so the password edits start read-only and greyed.
    cbSecurityClick();
}

void TfrmProperty::retranslate()
{
    setWindowTitle(tr("Параметры"));
    acSave->setText(tr("Сохранить"));
    acCancel->setText(tr("Отмена"));
    btnSave->setText(acSave->text());
    btnCancel->setText(acCancel->text());
    SetFittedText(lbedDev, tr("Разделитель эхоответа:"));
    SetFittedText(lbSecur, tr("Включить защиту:"));
    SetFittedText(lbPas1, tr("Пароль:"));
    SetFittedText(lbPas2, tr("Повтор пароля:"));
    SetFittedText(lbLang, tr("Язык:"));
}

void TfrmProperty::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void TfrmProperty::Fill(TSettingsHost& mainForm)
{
    FMainForm = &mainForm;
    edDevider->setText(mainForm.EchoDevider());
    // Any non-empty security ID counts as protection being on.
    cbSecurity->setChecked(!mainForm.SecurityID().isEmpty());
    cbSecurityClick();
    switch (mainForm.LangID()) {
    case LangEnglish:
        cbLang->setCurrentIndex(0);
        break;
    case LangRussian:
        cbLang->setCurrentIndex(1);
        break;
    default:
        // An unknown language shows as no selection, and the save then leaves the language
        // unchanged.
        cbLang->setCurrentIndex(-1);
        break;
    }
    // The password edits are emptied on every fill, so nothing typed in an earlier showing carries
    // over.
    edPassword1->clear();
    edPassword2->clear();
}

void TfrmProperty::ShowSettings(TSettingsHost& mainForm)
{
    Fill(mainForm);
    move(550, 324);
    btnSave->setFocus();
    exec();
}

void TfrmProperty::cbSecurityClick()
{
    const bool on = cbSecurity->isChecked();
    // The application's palette for a line edit is used, not the edit's own, so ticking the box
    // again brings back the normal base colour after an earlier greying.
    const QPalette standard = QApplication::palette(edPassword1);
    for (QLineEdit* edit : {edPassword1, edPassword2}) {
        // The edits are made read-only rather than disabled, so their texts stay and they can
        // still take the focus.
        edit->setReadOnly(!on);
        QPalette look = edit->palette();
        look.setColor(QPalette::Base,
                      on ? standard.color(QPalette::Base) : standard.color(QPalette::Button));
        edit->setPalette(look);
    }
}

void TfrmProperty::acSaveExecute()
{
    // Without a host from Fill, the save does nothing and the dialog stays open.
    if (!FMainForm)
        return;
    const TProtectionReport protection = FMainForm->ApplyProtection(
        cbSecurity->isChecked(), edPassword1->text(), edPassword2->text());
    // A refused outcome returns before anything is changed or written, and the dialog stays open
    // for another try. An applied protection may still report files it left alone or replacements
    // put off until the next start, and the save goes on after each message.
    switch (protection.Outcome) {
    case TProtectionOutcome::Applied:
        if (!protection.FilesLeft.isEmpty())
            ShowPlainMessage(this, tr("Эти файлы скриптов зашифрованы, а ключ к ним неизвестен; "
                                      "они оставлены без изменений:") +
                                       QStringLiteral("\n") +
                                       protection.FilesLeft.join(QLatin1Char('\n')));
        if (!protection.Incomplete.isEmpty())
            ShowPlainMessage(this, tr("Пароль изменён, но не все файлы удалось заменить; "
                                      "замена завершится при следующем запуске:") +
                                       QStringLiteral("\n") + protection.Incomplete);
        break;
    case TProtectionOutcome::PasswordTooShort:
        ShowPlainMessage(this, TResourceStrings::PasswordTooShort());
        return;
    case TProtectionOutcome::PasswordsDiffer:
        ShowPlainMessage(this, TResourceStrings::PasswordsDiffer());
        return;
    }

    FMainForm->SetEchoDevider(TrimBlanksAndControls(edDevider->text()));

    // A language switch must not change which actions are usable (a
    // connection stays usable through it): their flags go into the Tags first
    // and come back from there after the switch.
    const QList<QAction*> actions = FMainForm->ActionList();
    // An action enabled before the switch gets Tag 1 and is enabled again afterwards, even if
    // SetLanguage disabled it. An action with Tag 0 stays disabled.
    for (QAction* action : actions)
        action->setProperty(TagProperty, action->isEnabled() ? 1 : 0);
    // Index -1 (no language chosen) leaves the language as it is.
    switch (cbLang->currentIndex()) {
    case 0:
        FMainForm->SetLanguage(LangEnglish);
        break;
    case 1:
        FMainForm->SetLanguage(LangRussian);
        break;
    default:
        break;
    }
    for (QAction* action : actions)
        action->setEnabled(action->property(TagProperty).toInt() != 0);

    // The state file is written only after every step above has completed. A throw before this
    // point leaves the dialog open without writing the file.
    FMainForm->AppSaveState();
    accept();
}

void TfrmProperty::acCancelExecute()
{
    reject();
}
