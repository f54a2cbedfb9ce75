#include "AppControl.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace {
bool requested = false;
int exitStatus = 0;
std::function<void()>& Hook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void RequestEnd()
{
    requested = true;
    if (Hook())
        Hook()();
}

bool EndRequested() { return requested; }

void ResetEndRequest() { requested = false; }

void SetExitStatus(int status) { exitStatus = status; }

int ExitStatus() { return exitStatus; }

void SetEndRequestHook(std::function<void()> hook) { Hook() = std::move(hook); }

void ProcessMessagesDuringWork()
{
    if (EndRequested() || !QCoreApplication::instance())
        return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
