/*
 * Collects each dialog's named child controls and actions into a plain struct of pointers, each
 * found by FindPart from MainWindowUi.h. Ui(dialog) is overloaded for each dialog class and builds
 * a fresh struct on every call. A name that is missing records a test failure and leaves that
 * pointer null. The pointers point into the dialog's own children and are valid only while the
 * dialog lives.
 */
#pragma once
// The dialogs' controls and actions as a test reaches them: by their object
// names, as for the main window (MainWindowUi.h). Ui(dialog) looks them up
// afresh each time.

#include "TfrmAbout.h"
#include "TfrmPassword.h"
#include "TfrmProperty.h"
#include "gui/MainWindowUi.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

// The property dialog's save and cancel buttons and actions, its edits, the security check box and
// language combo box, and their labels.
struct TPropertyUi {
    // Each lookup runs once, here; a control added or replaced later needs a new Ui(dialog) call
    // to be seen.
    explicit TPropertyUi(const TfrmProperty& d)
        : btnSave(FindPart<QPushButton>(d, "btnSave")),
          btnCancel(FindPart<QPushButton>(d, "btnCancel")),
          edDevider(FindPart<QLineEdit>(d, "edDevider")),
          edPassword1(FindPart<QLineEdit>(d, "edPassword1")),
          edPassword2(FindPart<QLineEdit>(d, "edPassword2")),
          cbSecurity(FindPart<QCheckBox>(d, "cbSecurity")),
          cbLang(FindPart<QComboBox>(d, "cbLang")), lbedDev(FindPart<QLabel>(d, "lbedDev")),
          lbSecur(FindPart<QLabel>(d, "lbSecur")), lbPas1(FindPart<QLabel>(d, "lbPas1")),
          lbPas2(FindPart<QLabel>(d, "lbPas2")), lbLang(FindPart<QLabel>(d, "lbLang")),
          acSave(FindPart<QAction>(d, "acSave")), acCancel(FindPart<QAction>(d, "acCancel"))
    {
    }

    QPushButton* btnSave;
    QPushButton* btnCancel;
    QLineEdit* edDevider;
    QLineEdit* edPassword1;
    QLineEdit* edPassword2;
    QCheckBox* cbSecurity;
    QComboBox* cbLang;
    QLabel* lbedDev;
    QLabel* lbSecur;
    QLabel* lbPas1;
    QLabel* lbPas2;
    QLabel* lbLang;
    // The actions are looked up apart from the buttons, so a test can trigger either one.
    QAction* acSave;
    QAction* acCancel;
};

// The about dialog's frames, icon, text labels, read-me text and OK button.
struct TAboutUi {
    explicit TAboutUi(const TfrmAbout& d)
        : pnlMain(FindPart<QFrame>(d, "pnlMain")), pnlPict(FindPart<QFrame>(d, "pnlPict")),
          ProgramIcon(FindPart<QLabel>(d, "ProgramIcon")),
          lblCopyright(FindPart<QLabel>(d, "lblCopyright")),
          lblProdname(FindPart<QLabel>(d, "lblProdname")),
          lblVersion(FindPart<QLabel>(d, "lblVersion")),
          mmReadMe(FindPart<QTextEdit>(d, "mmReadMe")),
          OKButton(FindPart<QPushButton>(d, "OKButton"))
    {
    }

    QFrame* pnlMain;
    QFrame* pnlPict;
    QLabel* ProgramIcon;
    QLabel* lblCopyright;
    QLabel* lblProdname;
    QLabel* lblVersion;
    QTextEdit* mmReadMe;
    QPushButton* OKButton;
};

// The password dialog's edit, OK and cancel buttons, and their actions.
struct TPasswordUi {
    explicit TPasswordUi(const TfrmPassword& d)
        : edPassword(FindPart<QLineEdit>(d, "edPassword")),
          btnOk(FindPart<QPushButton>(d, "btnOk")),
          btnCancel(FindPart<QPushButton>(d, "btnCancel")), acOk(FindPart<QAction>(d, "acOk")),
          acCancel(FindPart<QAction>(d, "acCancel"))
    {
    }

    QLineEdit* edPassword;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QAction* acOk;
    QAction* acCancel;
};

// Overload resolution prefers these exact dialog types over the QWidget overload, so Ui(window)
// still reaches the main window version.
inline TPropertyUi Ui(const TfrmProperty& dialog)
{
    return TPropertyUi(dialog);
}

inline TAboutUi Ui(const TfrmAbout& dialog)
{
    return TAboutUi(dialog);
}

inline TPasswordUi Ui(const TfrmPassword& dialog)
{
    return TPasswordUi(dialog);
}
