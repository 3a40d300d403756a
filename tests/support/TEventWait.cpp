/*
 * Gives core tests a QCoreApplication when none exists, and a polling wait that runs the event
 * loop until a condition holds or a deadline passes.
 */
#include "TEventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

void EnsureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    // argc and argv are static because QCoreApplication needs them to stay valid for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "volmark-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    EnsureCoreApplication();
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!condition())
            QThread::msleep(1);
    }
    return true;
}
