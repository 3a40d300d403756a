/*
 * Modal dialog that edits one script's run settings. The constructor fills the widgets from a
 * TScriptSettings and lays them out. OK checks the secret names before accepting, while Cancel
 * rejects without any check. The caller then reads the result back through Settings(), which
 * builds a fresh TScriptSettings from the widgets. retranslate sets every visible text, at
 * creation and again on each language change.
 */
#include "TfrmScriptSettings.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Splits on runs of blanks and commas and drops empty pieces, so "a, b  c" gives a, b, c and an
// empty field gives an empty list.
QStringList Words(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("[\\s,]+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

} // namespace

TfrmScriptSettings::TfrmScriptSettings(QWidget* owner, const TScriptSettings& settings)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmScriptSettings"));
    setModal(true);
    auto named = [](QWidget* w, const char* name) { w->setObjectName(QLatin1String(name)); };

    lblFailTexts = new QLabel(this);
    named(lblFailTexts, "lblFailTexts");
    mmFailTexts = new QPlainTextEdit(this);
    named(mmFailTexts, "mmFailTexts");
    mmFailTexts->setPlainText(settings.FailTexts.join(u'\n'));
    lblTimeout = new QLabel(this);
    named(lblTimeout, "lblTimeout");
    spnedtTimeout = new QSpinBox(this);
    named(spnedtTimeout, "spnedtTimeout");
    // The lowest value, 0, shows the special text set in retranslate instead of a number.
    spnedtTimeout->setRange(0, TScriptSettings::MaxTimeoutSeconds);
    spnedtTimeout->setValue(settings.TimeoutSeconds);
    cbRequireEnd = new QCheckBox(this);
    named(cbRequireEnd, "cbRequireEnd");
    cbRequireEnd->setChecked(settings.RequireEnd);
    lblSecrets = new QLabel(this);
    named(lblSecrets, "lblSecrets");
    edtSecrets = new QLineEdit(this);
    named(edtSecrets, "edtSecrets");
    // Names are shown space-separated; Words splits them back, accepting commas too.
    edtSecrets->setText(settings.Secrets.join(u' '));
    btnOk = new QPushButton(this);
    named(btnOk, "btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(this);
    named(btnCancel, "btnCancel");
    connect(btnOk, &QPushButton::clicked, this, &TfrmScriptSettings::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QVBoxLayout(this);
    form->addWidget(lblFailTexts);
    form->addWidget(mmFailTexts);
    auto* fields = new QFormLayout;
    fields->addRow(lblTimeout, spnedtTimeout);
    fields->addRow(lblSecrets, edtSecrets);
    form->addLayout(fields);
    form->addWidget(cbRequireEnd);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    form->addLayout(buttons);
    // Runs only after every widget exists, since it sets a text on each one.
    retranslate();
}

TScriptSettings TfrmScriptSettings::Settings() const
{
    TScriptSettings settings;
    // Empty lines are dropped and only the first copy of a repeated line is kept, in order:
    // "a\n\na\nb" gives a, b.
    for (const QString& line : mmFailTexts->toPlainText().split(u'\n'))
        if (!line.isEmpty() && !settings.FailTexts.contains(line))
            settings.FailTexts.append(line);
    settings.TimeoutSeconds = spnedtTimeout->value();
    settings.RequireEnd = cbRequireEnd->isChecked();
    // Same de-duplication as the fail texts, keeping first occurrences in order.
    for (const QString& name : Words(edtSecrets->text()))
        if (!settings.Secrets.contains(name))
            settings.Secrets.append(name);
    return settings;
}

void TfrmScriptSettings::btnOkClick()
{
    // The first invalid name warns, focuses the field and returns, so the dialog stays open until
    // every name passes.
    for (const QString& name : Words(edtSecrets->text())) {
        if (!TScriptSettings::ValidSecretName(name)) {
            QMessageBox::warning(this, windowTitle(),
                                 tr("Имя секрета \"%1\" может состоять только из латинских букв, "
                                    "цифр и знака _")
                                     .arg(name));
            edtSecrets->setFocus();
            return;
        }
    }
    accept();
}

void TfrmScriptSettings::retranslate()
{
    setWindowTitle(tr("Настройки скрипта"));
    lblFailTexts->setText(tr("Тексты ошибок (по одному в строке):"));
    lblTimeout->setText(tr("Тайм-аут без вывода, с:"));
    // Shown in place of 0, which stands for the default time-out.
    spnedtTimeout->setSpecialValueText(tr("15 (по умолчанию)"));
    cbRequireEnd->setText(tr("Разрыв соединения до конца скрипта — ошибка"));
    lblSecrets->setText(tr("Секреты ${ИМЯ}:"));
    btnOk->setText(tr("Принять"));
    btnCancel->setText(tr("Отмена"));
}

void TfrmScriptSettings::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}
