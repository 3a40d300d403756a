#pragma once
// Drives a modal window from inside its own event loop, as a person would:
// a timer waits (with a generous cap) until a modal widget is shown and has
// become the active window (so keys and the focus reach it, also on a loaded
// machine where activation comes a little later) and then hands it to the
// test's actions.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

inline void WhenModalShown(std::function<void(QWidget*)> act, int capMs = 20000)
{
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act = std::move(act), capMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && QApplication::activeWindow() != modal && clock->elapsed() <= capMs) {
            modal->activateWindow();
            return; // look again at the next tick
        }
        if (modal) {
            timer->stop();
            timer->deleteLater();
            act(modal);
            // A failing test must not hang in a dialog that stayed open.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                dialog == modal && dialog->isVisible()) {
                ADD_FAILURE() << "the modal window stayed open";
                dialog->reject();
            }
        } else if (clock->elapsed() > capMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window appeared";
        }
    });
    timer->start();
}

// Types any text (Cyrillic included) into a widget, one key per character.
inline void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}
