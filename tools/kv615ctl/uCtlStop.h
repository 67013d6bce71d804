// Ctrl+C and SIGTERM end every kv615ctl command within 2 s, whatever it waits for: exit status
// 130 after SIGINT and 143 after SIGTERM (128 + the signal's number, as a shell shows it), unless
// the command says otherwise (the watch ends with 0).
//
// The handler only writes the signal's number into a pipe. A thread of its own reads it: a command
// with an event loop gets its orderly stop called on the main thread (ports closed, lines printed,
// the loop left); a command without one, or one whose main thread does not come back in time
// (blocked on a database or a file), ends at the hard deadline by _exit. Files are written under a
// temporary name and renamed, so nothing is left half-written; a change's audit intent stays in
// the queue by design, and the next sync records its outcome as unknown.
//
// On Windows (uCtlStop_windows.cpp) the console's events take the signals' place: Ctrl+C and
// Ctrl+Break count as SIGINT (130), closing the console window, logging off and shutting down as
// SIGTERM (143). The system runs the handler on a thread of its own, which does what the reading
// thread does on Linux.
#pragma once

#include <functional>

namespace CtlExit {
constexpr int Interrupted = 130; // SIGINT (Ctrl+C)
constexpr int Terminated = 143;  // SIGTERM
} // namespace CtlExit

// Installs the handlers for SIGINT and SIGTERM (Windows: the console's events); false (errno set)
// when that failed.
bool InstallCtlStop();

// How the running command stops in order, called on the main thread with the exit status the
// signal asks for; a status given here replaces it (the watch: 0). Without one the process ends
// at once. Set it before the event loop starts.
void SetCtlStop(std::function<void(int status)> stop, int status = -1);
