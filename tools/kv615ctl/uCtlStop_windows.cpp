// The console's events on Windows: the system calls the handler on a thread of its own, which
// asks the main thread for the orderly stop and ends the process at the deadline.
#include "uCtlStop.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <windows.h>

namespace {

std::function<void(int)> OrderlyStop;
std::atomic_int OrderlyStatus{-1};
std::atomic_bool Stopping{false};
HANDLE SecondEvent = nullptr; // set by a second event while the first waits

// The orderly stop is given this long; the process then ends whatever the main thread does.
constexpr DWORD HardDeadlineMs = 1500;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    int asked = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        asked = CtlExit::Interrupted;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        asked = CtlExit::Terminated;
        break;
    default:
        return FALSE;
    }
    // A second event does not wait for the orderly stop.
    if (Stopping.exchange(true)) {
        ::SetEvent(SecondEvent);
        return TRUE;
    }
    const int status = OrderlyStatus.load() >= 0 ? OrderlyStatus.load() : asked;
    if (OrderlyStop) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [status] { OrderlyStop(status); }, Qt::QueuedConnection);
        ::WaitForSingleObject(SecondEvent, HardDeadlineMs);
    }
    // Standard output is written a line at a time and flushed after each: nothing of it is lost.
    std::_Exit(status);
}

} // namespace

bool InstallCtlStop()
{
    SecondEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!SecondEvent || !::SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

void SetCtlStop(std::function<void(int status)> stop, int status)
{
    OrderlyStop = std::move(stop);
    OrderlyStatus = status;
}
