#pragma once
// The run settings of a stored script: what makes a run fail besides the
// runner's own ways (texts that mark a failure when the device sends them, a
// close by the server before the script's end), how long an unattended run
// waits for output, and the names of the secrets its commands take from
// outside the file (${NAME} in a command, replaced just before it is sent).
//
// The defaults are the behaviour of a script that has no settings, and a
// setting at its default is not stored, so such a script's file is what it
// always was.

#include <QHash>
#include <QString>
#include <QStringList>

struct TScriptSettings {
    // Longest inactivity time-out, in seconds.
    static constexpr int MaxTimeoutSeconds = 86400;

    QStringList FailTexts;   // any of them in the output fails the run
    int TimeoutSeconds = 0;  // the unattended run's inactivity time-out; 0: 15 s
    bool RequireEnd = false; // a close by the server before the end fails the run
    QStringList Secrets;     // the names ${NAME} may use

    bool IsDefault() const
    {
        return FailTexts.isEmpty() && TimeoutSeconds == 0 && !RequireEnd && Secrets.isEmpty();
    }
    bool operator==(const TScriptSettings&) const = default;

    // A secret's name: letters, digits and "_", at least one.
    static bool ValidSecretName(const QString& name);
    // A time-out in seconds as given (1 to MaxTimeoutSeconds, digits only);
    // 0 for any other text.
    static int TimeoutFromText(const QString& text);

    // The texts of `command` with every ${NAME} of a listed secret replaced
    // by its value from `values` (a name missing there stays as written);
    // unlisted ${...} stay as written. `replaced` tells whether any was.
    QString WithSecrets(const QString& command, const QHash<QString, QString>& values,
                        bool* replaced = nullptr) const;
};
