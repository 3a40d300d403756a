/*
 * Recognises a password prompt by a case-insensitive substring search for a few fixed words, one
 * of them Russian.
 */
#include "session/TPasswordPrompt.h"

bool IsPasswordPrompt(QStringView text)
{
    static const QStringView words[] = {u"password", u"passcode", u"passphrase", u"secret",
                                        u"пароль"};
    for (const QStringView word : words)
        if (text.contains(word, Qt::CaseInsensitive))
            return true;
    return false;
}
