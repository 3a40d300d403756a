#pragma once
// Answering modal windows in offscreen GUI tests, as a person would. A modal
// window runs its own event loop inside the call that opens it, so a test
// cannot act after that call: it hands its actions over beforehand.
//
//   WithModal<T>         act in the one modal window that a step opens
//   TMessageBoxAnswerer  while it lives, answer every message box with OK
//                        and record what each one said
//   TypeText             type any text into a widget, key by key

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// What WithModal does with a window that the test's actions left open.
enum class TLeftOpen {
    Fail,  // the actions should have closed it: the test fails, the window is closed
    Close, // the test only looked (or left it open on purpose): the window is closed
};

// The untyped core of WithModal: `wanted` is the class the window must have.
bool DriveModal(const std::function<void()>& open, const QMetaObject& wanted,
                const std::function<void(QWidget*)>& act, TLeftOpen leftOpen);

// Calls `open`, which shows a modal window of class T somewhere inside it,
// and runs `act` on that window from inside its own event loop, once it is
// the active window (so keys and the focus reach it; on a loaded machine the
// activation may come a little later). A window left open afterwards is
// closed, so that a failing test cannot hang. The test fails when no modal
// window of class T appears within a generous cap (another modal window that
// stands in its way is then closed). Returns whether it appeared.
template <class T>
bool WithModal(const std::function<void()>& open, const std::function<void(T&)>& act,
               TLeftOpen leftOpen = TLeftOpen::Fail)
{
    return DriveModal(
        open, T::staticMetaObject, [&act](QWidget* window) { act(*qobject_cast<T*>(window)); },
        leftOpen);
}

// While it lives, answers every message box that becomes the active modal
// window with its OK (or escape) button and records its title, text and icon.
class TMessageBoxAnswerer {
public:
    TMessageBoxAnswerer();

    const QStringList& Texts() const { return FTexts; }
    const QStringList& Titles() const { return FTitles; }
    const QList<QMessageBox::Icon>& Icons() const { return FIcons; }

private:
    void Poll();

    QTimer FTimer;
    QPointer<QMessageBox> FLast;
    QStringList FTexts;
    QStringList FTitles;
    QList<QMessageBox::Icon> FIcons;
};

// Types any text (Cyrillic included) into a widget, one key per character.
void TypeText(QWidget* widget, const QString& text);
