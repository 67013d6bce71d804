// The end of every wait on a PostgreSQL archive, kept by this program itself. A server that
// accepts the connection and then never answers, or one whose processes are stopped, still has
// its kernel acknowledge every packet: the server's statement timeout, TCP keepalives and the
// user timeout then never fire, and a blocked read would wait for ever. A watchdog thread cuts
// the socket (shuts it down both ways) once a call has run past its limit; the blocked read in
// the caller's thread returns at once with an error, and the connection is dropped. Nothing is
// left running behind: the caller's thread is never stuck, and no thread has to be abandoned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class TArchiveWatchdog
{
public:
    TArchiveWatchdog() = default;
    ~TArchiveWatchdog();
    TArchiveWatchdog(const TArchiveWatchdog &) = delete;
    TArchiveWatchdog &operator=(const TArchiveWatchdog &) = delete;

    // From now on, the socket is cut once limitMs have passed, unless Disarm comes first.
    void Arm(int socket, int limitMs);
    // Ends the watch; true when the limit had passed and the socket was cut.
    bool Disarm();

private:
    void Run();
    // Shuts the socket down both ways (uArchiveDeadline_linux.cpp, uArchiveDeadline_windows.cpp).
    static void Cut(int socket);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    bool m_stop = false;
    bool m_armed = false;
    bool m_cut = false;
    int m_socket = -1;
    std::chrono::steady_clock::time_point m_deadline;
};
