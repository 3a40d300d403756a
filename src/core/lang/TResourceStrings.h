#pragma once
// The program's message texts. Each is looked up in the installed language
// module every time it is used, so it follows a language switch. The texts in
// the code are the Russian ones; the translation context is "TResourceStrings"
// and each text carries its resource number (65061...) as disambiguation.

#include <QCoreApplication>
#include <QString>

class TResourceStrings {
    Q_DECLARE_TR_FUNCTIONS(TResourceStrings)

public:
    // 65061: the two password entries of the settings dialog differ.
    static QString PasswordsDiffer();
    // 65062: the new password is shorter than 3 characters.
    static QString PasswordTooShort();
    // 65063: the state file could not be decrypted.
    static QString StateDecryptFailed();
    // 65064: the state file could not be encrypted.
    static QString StateEncryptFailed();
    // 65065: confirmation before deleting a script; the name takes the place
    // of "%s" in the text.
    static QString ConfirmDeleteScript(const QString& scriptName);
    // 65066: title of the prompt for a script's name.
    static QString ScriptNameCaption();
    // 65067: text of the prompt for a script's name.
    static QString ScriptNamePrompt();
};
