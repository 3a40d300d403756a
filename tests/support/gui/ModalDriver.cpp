/*
 * Drives modal windows from timers that fire inside the modal window's own event loop. DriveModal
 * polls every 10 ms for a window of the wanted class, activates it, runs the test's actions and
 * closes whatever they leave open. TMessageBoxAnswerer polls every 5 ms and answers each new
 * message box once. TypeText sends one key click per character.
 */
#include "ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// How long a modal window may take to appear and become active; far beyond
// what a loaded machine needs.
constexpr qint64 kModalCapMs = 20000;

// Rejecting a QDialog makes its exec() return; any other window is closed.
void CloseModal(QWidget* window)
{
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

} // namespace

bool DriveModal(const std::function<void()>& open, const QMetaObject& wanted,
                const std::function<void(QWidget*)>& act, TLeftOpen leftOpen)
{
    bool seen = false;
    bool gaveUp = false;
    QElapsedTimer clock;
    clock.start();
    // A timer of this call: it cannot fire into a later test.
    QTimer poll;
    poll.setInterval(10);
    // The lambda captures locals by reference; this is sound because poll stops before the
    // function returns.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool late = clock.elapsed() > kModalCapMs;
        // A missing or wrong-class modal window is tolerated until the cap passes; after that, one
        // failure is recorded and polling stops.
        if (!modal || !modal->metaObject()->inherits(&wanted)) {
            if (!late)
                return; // look again at the next tick
            poll.stop();
            gaveUp = true;
            if (!modal) {
                ADD_FAILURE() << "no " << wanted.className() << " appeared";
                return;
            }
            ADD_FAILURE() << "a " << modal->metaObject()->className() << " stood where a "
                          << wanted.className() << " was expected";
            // Closing the window in the way lets open() return instead of hanging.
            CloseModal(modal);
            return;
        }
        // Before the cap, activation is requested again on each tick; after it, act runs even on
        // an inactive window.
        if (QApplication::activeWindow() != modal && !late) {
            modal->activateWindow();
            return;
        }
        poll.stop();
        seen = true;
        // act may destroy the window; the QPointer then becomes null, so the check never touches a
        // deleted object.
        const QPointer<QWidget> guarded(modal);
        act(modal);
        if (guarded && guarded->isVisible()) {
            if (leftOpen == TLeftOpen::Fail)
                ADD_FAILURE() << "the " << wanted.className() << " stayed open";
            CloseModal(guarded);
        }
    });
    poll.start();
    open();
    poll.stop();
    // gaveUp prevents a second failure after the timer has already reported one.
    if (!seen && !gaveUp)
        ADD_FAILURE() << "no " << wanted.className() << " appeared";
    return seen;
}

TMessageBoxAnswerer::TMessageBoxAnswerer()
{
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
}

void TMessageBoxAnswerer::Poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // FLast keeps a box that is still active on the next tick from being recorded twice.
    if (!box || box == FLast)
        return;
    FLast = box;
    FTexts.append(box->text());
    FTitles.append(box->windowTitle());
    FIcons.append(box->icon());
    // A box with no OK button is rejected, as the Escape key would do.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}

void TypeText(QWidget* widget, const QString& text)
{
    // Qt::Key_unknown together with the text delivers each character as text only, so Cyrillic
    // needs no key mapping.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}
