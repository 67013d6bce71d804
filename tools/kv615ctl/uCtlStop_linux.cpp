// Signals on Linux: the handler writes into a pipe that a thread of its own reads.
#include "uCtlStop.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// What a signal handler may reach: plain descriptors and lock-free atomics. The rest is read by
// the stopping thread only.
int StopPipe[2] = {-1, -1};
std::function<void(int)> OrderlyStop;
std::atomic_int OrderlyStatus{-1};

// The orderly stop is given this long; the process then ends whatever the main thread does.
constexpr auto HardDeadline = std::chrono::milliseconds(1500);

extern "C" void OnStopSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(StopPipe[1], &byte, 1);
    errno = saved;
}

void StopWhenSignalled()
{
    unsigned char signal = 0;
    while (::read(StopPipe[0], &signal, 1) != 1) {
        if (errno != EINTR)
            return;
    }
    const int asked = signal == SIGINT ? CtlExit::Interrupted : CtlExit::Terminated;
    const int status = OrderlyStatus.load() >= 0 ? OrderlyStatus.load() : asked;
    if (OrderlyStop) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [status] { OrderlyStop(status); }, Qt::QueuedConnection);
        // A second signal does not wait for the orderly stop.
        pollfd second{StopPipe[0], POLLIN, 0};
        ::poll(&second, 1, int(HardDeadline.count()));
    }
    // Standard output is written a line at a time and flushed after each: nothing of it is lost.
    ::_exit(status);
}

} // namespace

bool InstallCtlStop()
{
    if (::pipe2(StopPipe, O_CLOEXEC) != 0)
        return false;
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &sa, nullptr) != 0 || ::sigaction(SIGTERM, &sa, nullptr) != 0)
        return false;
    // Never joined: it ends the process, or the process ends around it.
    std::thread(StopWhenSignalled).detach();
    return true;
}

void SetCtlStop(std::function<void(int status)> stop, int status)
{
    OrderlyStop = std::move(stop);
    OrderlyStatus = status;
}
