#pragma once
// The settings dialog: edits the echo divider, password protection and the
// interface language of the main window, and writes the state file on Save.
// Cancel (button, Esc or the close box) changes nothing.

#include <QDialog>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TSettingsHost;

class TfrmProperty : public QDialog {
    Q_OBJECT
public:
    // The name of the dynamic property that holds an action's Tag.
    static constexpr const char* TagProperty = "Tag";

    explicit TfrmProperty(QWidget* parent = nullptr);

    // Fills the dialog from the main window and shows it modally; returns
    // when it closes. Everything is applied by the save itself.
    void ShowSettings(TSettingsHost& mainForm);

    // Read-only, greyed password edits when protection is unticked; their
    // texts are kept either way.
    void cbSecurityClick();
    // The save: protection step, divider, language, state file; closes the
    // dialog when it completes. A refused password shows its message and
    // leaves everything as it was. Errors pass to the caller.
    void acSaveExecute();
    void acCancelExecute();

    // Sets every visible text from the installed language module.
    void retranslate();

protected:
    void changeEvent(QEvent* event) override;

private:
    // ---- Controls and actions, as named in the design; tests find them by
    // object name.
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    QLineEdit* edDevider = nullptr;
    QLineEdit* edPassword1 = nullptr;
    QLineEdit* edPassword2 = nullptr;
    QCheckBox* cbSecurity = nullptr;
    QComboBox* cbLang = nullptr;
    QLabel* lbedDev = nullptr;
    QLabel* lbSecur = nullptr;
    QLabel* lbPas1 = nullptr;
    QLabel* lbPas2 = nullptr;
    QLabel* lbLang = nullptr;
    QAction* acSave = nullptr;
    QAction* acCancel = nullptr;

    void Fill(TSettingsHost& mainForm);

    TSettingsHost* FMainForm = nullptr;
};
