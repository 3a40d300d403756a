#pragma once
// Helpers for driving modal windows in offscreen tests: answer the message
// boxes that pop up, and act inside a dialog's own modal loop.

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

// While it lives, answers every message box that becomes the active modal
// window with its OK (or escape) button and records its title and text.
class TMessageBoxAnswerer {
public:
    TMessageBoxAnswerer()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }

    const QStringList& Texts() const { return FTexts; }
    const QStringList& Titles() const { return FTitles; }
    QList<QMessageBox::Icon> Icons() const { return FIcons; }

private:
    void Poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == FLast)
            return;
        FLast = box;
        FTexts.append(box->text());
        FTitles.append(box->windowTitle());
        FIcons.append(box->icon());
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    QTimer FTimer;
    QPointer<QMessageBox> FLast;
    QStringList FTexts;
    QStringList FTitles;
    QList<QMessageBox::Icon> FIcons;
};

// Runs action once the modal loop that start() enters is running (the dialog
// is then visible and modal), then calls start. If the action leaves the
// dialog open, it is closed afterwards so that a failing test cannot hang.
inline void RunInsideModal(QDialog& dialog, const std::function<void()>& start,
                           const std::function<void()>& action)
{
    QPointer<QDialog> guarded(&dialog);
    QTimer::singleShot(0, &dialog, [guarded, action] {
        // Wait until the dialog is the active modal window.
        const QDeadlineTimer deadline(5000);
        while (guarded && QApplication::activeModalWidget() != guarded && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        // Shortcuts reach only the active window.
        if (guarded) {
            guarded->activateWindow();
            while (guarded && QApplication::activeWindow() != guarded && !deadline.hasExpired())
                QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        action();
        if (guarded && guarded->isVisible())
            guarded->reject();
    });
    start();
}

// Waits (processing events) until the condition holds or five seconds pass.
inline bool WaitFor(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(5000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Calls start, which opens a modal dialog of class T somewhere inside it, and
// runs action on that dialog once it is the active modal window. If the
// action leaves the dialog open, it is closed afterwards. Returns whether the
// dialog appeared.
template <class T>
bool WithModal(const std::function<void()>& start, const std::function<void(T&)>& action)
{
    bool seen = false;
    QTimer::singleShot(0, qApp, [&seen, action] {
        T* dialog = nullptr;
        WaitFor([&] {
            dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            return dialog != nullptr;
        });
        if (!dialog)
            return;
        seen = true;
        QPointer<T> guarded(dialog);
        dialog->activateWindow();
        WaitFor([&] { return !guarded || QApplication::activeWindow() == guarded; });
        action(*dialog);
        if (guarded && guarded->isVisible())
            guarded->reject();
    });
    start();
    return seen;
}
