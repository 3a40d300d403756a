#pragma once
// The start-up password prompt: one masked edit, "Принять" and "Отмена".
// Created for one showing, owned by the main window.

#include <QDialog>
#include <QList>

class QAction;
class QLineEdit;
class QPushButton;

class TfrmPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPassword(QWidget* owner);

    // The text typed into edPassword.
    QString GetPassword() const;

    // Sets every visible text from the current language.
    void retranslate();

protected:
    void changeEvent(QEvent* event) override;

private:
    // ---- Controls and actions, as named in the design; tests find them by
    // object name.
    QLineEdit* edPassword = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QAction* acOk = nullptr;
    QAction* acCancel = nullptr;
    QList<QAction*> aclMain; // acOk, acCancel

    void acOkExecute();
    void acCancelExecute();
};
