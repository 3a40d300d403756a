#pragma once
// What the settings dialog (TfrmProperty) reads and changes of the main
// window. The main window provides it; a test can fake it.

#include <QList>
#include <QString>
#include <QStringList>

class QAction;
class QWidget;

// The outcome of the protection step that starts the settings save.
enum class TProtectionOutcome {
    Applied,          // done (or nothing to do); the save goes on
    PasswordTooShort, // refused: the new password has fewer than 3 characters
    PasswordsDiffer,  // refused: the two entries differ
};

struct TProtectionReport {
    TProtectionOutcome Outcome = TProtectionOutcome::Applied;
    // Script files the step left as they were because no key for them was
    // known (encrypted while protection was off); the user is told.
    QStringList FilesLeft;
    // Empty, or why the change (already committed) is completed only at the
    // next start; the user is told.
    QString Incomplete;
};

class TSettingsHost {
public:
    virtual ~TSettingsHost() = default;

    // The window the dialog belongs to.
    virtual QWidget* SettingsWindow() = 0;

    virtual QString EchoDevider() const = 0;
    virtual void SetEchoDevider(const QString& devider) = 0;
    // Empty while protection is off.
    virtual QString SecurityID() const = 0;
    // The language last asked for (FLangID).
    virtual int LangID() const = 0;
    virtual void SetLanguage(int langID) = 0;
    // The main window's actions (alTelnet), in list order.
    virtual QList<QAction*> ActionList() const = 0;
    // Writes the state file; throws on failure.
    virtual void AppSaveState() = 0;

    // The protection step: turns protection on, changes the password or turns
    // it off, rewriting the listed scripts. A refusal changes nothing; so does
    // a file error, which throws.
    virtual TProtectionReport ApplyProtection(bool protect, const QString& password1,
                                              const QString& password2) = 0;
};
