/*
 * Keeps one end-request flag for callers to poll and reset; each request also runs the hook last
 * set, if any.
 */
#include "AppControl.h"

namespace {
bool requested = false;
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

void SetEndRequestHook(std::function<void()> hook) { Hook() = std::move(hook); }
