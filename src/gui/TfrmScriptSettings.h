#pragma once
// The "Script settings" dialog (Scripts menu): the run settings of the
// script in the window, saved with it by Save script. Failure texts one a
// line, the unattended run's inactivity time-out (0: the 15 s of a script
// without one), whether the script requires its end, and the names of its
// secrets separated by blanks. Created for one showing, owned by the main
// window.

#include "store/TScriptSettings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TfrmScriptSettings : public QDialog {
    Q_OBJECT
public:
    TfrmScriptSettings(QWidget* owner, const TScriptSettings& settings);

    // The settings as the dialog holds them (valid once it is accepted).
    TScriptSettings Settings() const;

    // Sets every visible text from the current language.
    void retranslate();

    QLabel* lblFailTexts = nullptr;
    QPlainTextEdit* mmFailTexts = nullptr;
    QLabel* lblTimeout = nullptr;
    QSpinBox* spnedtTimeout = nullptr;
    QCheckBox* cbRequireEnd = nullptr;
    QLabel* lblSecrets = nullptr;
    QLineEdit* edtSecrets = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    void btnOkClick();
};
