#include "TResourceStrings.h"

QString TResourceStrings::PasswordsDiffer()
{
    return tr("Пароли не совпадают, повторите ввод!", "65061");
}

QString TResourceStrings::PasswordTooShort()
{
    return tr("Пароль меньше 3-х символов!", "65062");
}

QString TResourceStrings::StateDecryptFailed()
{
    return tr("Не удалось расшифровать конфиг файл!", "65063");
}

QString TResourceStrings::StateEncryptFailed()
{
    return tr("Не удалось зашифровать конфиг файл", "65064");
}

QString TResourceStrings::ConfirmDeleteScript(const QString& scriptName)
{
    QString text = tr("Вы действительно хотите удалить скрипт %s ?", "65065");
    // Only the first "%s" is replaced, and the name itself is never scanned,
    // so a name that holds "%s" or "%1" shows as typed.
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, scriptName);
    return text;
}

QString TResourceStrings::ScriptNameCaption()
{
    return tr("Запрос названия скрипта", "65066");
}

QString TResourceStrings::ScriptNamePrompt()
{
    return tr("Введите название скрипта", "65067");
}
