/*
 * Keeps the request flag in one function-local instance; Request sets the flag before emitting, so
 * connected slots already see Requested() true.
 */
#include "startup/TAppTerminate.h"

TAppTerminate& TAppTerminate::Instance()
{
    static TAppTerminate instance;
    return instance;
}

void TAppTerminate::Request()
{
    Instance().FRequested = true;
    emit Instance().TerminateRequested();
}

bool TAppTerminate::Requested()
{
    return Instance().FRequested;
}

void TAppTerminate::Reset()
{
    Instance().FRequested = false;
}
