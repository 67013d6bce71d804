/*
 * Forwards busy-cursor requests to two hooks kept in function-local statics; a call whose hook is
 * empty does nothing, and each SetBusyCursorHooks call replaces both hooks.
 */
#include "uBusyCursor.h"

namespace {

std::function<void()> &busyHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()> &restoreHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

// Passing an empty function turns that call back into doing nothing.
void SetBusyCursorHooks(std::function<void()> show, std::function<void()> restore)
{
    busyHook() = std::move(show);
    restoreHook() = std::move(restore);
}

void ShowBusyCursor()
{
    if (busyHook())
        busyHook()();
}

void RestoreCursor()
{
    if (restoreHook())
        restoreHook()();
}
