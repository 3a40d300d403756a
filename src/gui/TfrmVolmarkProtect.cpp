// Password protection: operations of the main window. The work is in core
// (protect/): the digest, the key derivation and the protection step of the
// settings save; here are the prompt and the window's fields.
#include "TfrmVolmark.h"

#include "TAppTerminate.h"
#include "TSettingsHost.h"
#include "TfrmPassword.h"
#include "log/TLogFile.h"
#include "protect/TCipherKey.h"
#include "protect/TDigest.h"
#include "protect/TKeyDigest.h"
#include "protect/TProtectionStep.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>

void TfrmVolmark::CheckPassword()
{
    if (SecurityID().isEmpty()) {
        FUnlocked = true;
        return;
    }
    TfrmPassword prompt(this);
    if (prompt.exec() != QDialog::Accepted) {
        TAppTerminate::Request(); // cancelled: nothing is logged
        return;
    }
    // Compared exactly: a SecurityID stored in lowercase matches no password.
    if (MakeSecurityID(TLogFile::ToLocal8(prompt.GetPassword())) == SecurityID()) {
        ApplySecurityKey();
        FUnlocked = true;
    } else {
        LogFile().AddEntry(QStringLiteral("ERROR"), QStringLiteral("Password incorrect"));
        TAppTerminate::Request();
    }
}

void TfrmVolmark::ApplySecurityKey()
{
    ScriptKey = DeriveScriptKey(SecurityID());
}

TProtectionOutcome TfrmVolmark::ApplyProtection(bool protect, const QString& password1,
                                                const QString& password2)
{
    TProtectionInput input;
    input.SecurityOn = protect;
    input.Password1 = password1;
    input.Password2 = password2;
    input.SecurityID = SecurityID();
    input.ScriptKey = ScriptKey;
    for (int i = 0; i < cbScripts->count(); ++i)
        input.ScriptNames << cbScripts->itemText(i);

    const TProtectionResult result = RunProtectionStep(input);
    switch (result.Refusal) {
    case TProtectionRefusal::PasswordTooShort:
        return TProtectionOutcome::PasswordTooShort;
    case TProtectionRefusal::PasswordsDiffer:
        return TProtectionOutcome::PasswordsDiffer;
    case TProtectionRefusal::None:
        break;
    }
    SetSecurityID(result.SecurityID);
    ScriptKey = result.ScriptKey;

    if (!result.FilesLeft.isEmpty()) {
        QStringList files;
        for (const QString& file : result.FilesLeft)
            files << QDir::toNativeSeparators(file);
        QWidget* over = QApplication::activeModalWidget();
        QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                        tr("Эти файлы скриптов зашифрованы, но ключа к ним нет; "
                           "они оставлены без изменений:") +
                            QStringLiteral("\n") + files.join(QLatin1Char('\n')),
                        QMessageBox::Ok, over ? over : this);
        box.exec();
    }
    return TProtectionOutcome::Applied;
}
