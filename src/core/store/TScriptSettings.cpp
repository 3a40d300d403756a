/*
 * Validates the stored run settings' texts and substitutes secret values into a command.
 * ValidSecretName and TimeoutFromText serve the script reader, WithSecrets the command about to be
 * sent.
 */
#include "store/TScriptSettings.h"

bool TScriptSettings::ValidSecretName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const bool ascii = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'_';
        if (!ascii)
            return false;
    }
    return true;
}

int TScriptSettings::TimeoutFromText(const QString& text)
{
    // More than five characters is refused before toInt, which keeps the value far from overflow:
    // "00030" gives 30, while "99999" passes this test but exceeds 86400 and gives 0.
    if (text.isEmpty() || text.size() > 5)
        return 0;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return 0;
    const int seconds = text.toInt();
    return seconds >= 1 && seconds <= MaxTimeoutSeconds ? seconds : 0;
}

QString TScriptSettings::WithSecrets(const QString& command, const QHash<QString, QString>& values,
                                     bool* replaced) const
{
    if (replaced)
        *replaced = false;
    if (Secrets.isEmpty() || !command.contains(QLatin1String("${")))
        return command;
    QString result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = command.indexOf(QLatin1String("${"), from);
        // Without a "}" after the last "${" the loop ends and the rest is copied unchanged.
        const qsizetype close = open < 0 ? -1 : command.indexOf(u'}', open + 2);
        if (close < 0)
            break;
        const QString name = command.mid(open + 2, close - open - 2);
        const auto value = values.constFind(name);
        if (Secrets.contains(name) && value != values.constEnd()) {
            result += QStringView(command).mid(from, open - from);
            result += *value;
            if (replaced)
                *replaced = true;
        } else {
            // Not a listed secret: sent as written, and the search goes on
            // after its "${".
            result += QStringView(command).mid(from, open + 2 - from);
            // Example: in "${a${X}" the first candidate name "a${X" is unlisted, so "${" is copied
            // and the search finds "${X}" next.
            from = open + 2;
            continue;
        }
        from = close + 1;
    }
    result += QStringView(command).mid(from);
    return result;
}
