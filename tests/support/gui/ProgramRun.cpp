#include "ProgramRun.h"

#include "TProgram.h"
#include "TfrmVolmark.h"

#include <QTimer>

#include <gtest/gtest.h>

int RunProgramWithCap(const QStringList& arguments)
{
    // A timer of this call, so nothing is left pending when the run ends.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        ADD_FAILURE() << "the run did not end";
        if (frmVolmark)
            frmVolmark->close();
    });
    guard.start(30000);
    return RunProgram(arguments);
}
