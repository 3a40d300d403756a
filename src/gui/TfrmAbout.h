#pragma once
// The About box: product name, version and legal notice from the program
// file's version data over a banner, and below them the text of Readme.txt
// from the program's folder. Made for one showing.

#include <QDialog>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class TgsFileVersionInfo;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    // The notice shown when there is no Readme.txt beside the program.
    static inline const QString ReadmeMissing = QStringLiteral("ФАЙЛ README.TXT НЕ НАЙДЕН!");

    // programFile is the file whose version data is shown and beside which
    // Readme.txt is looked for: the running program's real file (links
    // resolved) unless a test says otherwise. A version error is shown in a
    // message box; the dialog then keeps its placeholder captions.
    explicit TfrmAbout(QWidget* parent = nullptr, const QString& programFile = QString());
    ~TfrmAbout() override;

    const TgsFileVersionInfo& VersionInfo() const { return *FVersionInfo; }

    void retranslate();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // ---- Controls and actions, as named in the design; tests find them by
    // object name.
    QFrame* pnlMain = nullptr;
    QFrame* pnlPict = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblProdname = nullptr;
    QLabel* lblVersion = nullptr;
    QTextEdit* mmReadMe = nullptr;
    QPushButton* OKButton = nullptr;

    void FormCreate();
    void FormShow();

    QString FProgramFile;
    std::unique_ptr<TgsFileVersionInfo> FVersionInfo;
};
