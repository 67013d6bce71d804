// The one way archive work runs off the window's thread: a thread of its own, fed by queued calls
// that run there one after the other, in the order they were posted. A database connection belongs
// to the thread that made it, so the work posted here makes, uses and closes its connections
// here. Ending the thread lets the work posted before it run to its end first: what was handed
// over is never dropped half way (a kept download would otherwise be found by nothing again).
#pragma once

#include <QString>

#include <functional>

class QObject;
class QThread;

class TArchiveThread
{
public:
    explicit TArchiveThread(const QString &name);
    // Finish().
    ~TArchiveThread();
    TArchiveThread(const TArchiveThread &) = delete;
    TArchiveThread &operator=(const TArchiveThread &) = delete;

    // Runs work on the thread after everything posted before it.
    void Post(std::function<void()> work) const;
    // Moves an object to the thread: its queued calls then run there.
    void Adopt(QObject *object) const;
    // Ends the thread once the work posted so far has run, and waits for that; later posts are
    // not run. Called again, it does nothing.
    void Finish();

private:
    QThread *FThread = nullptr;
    QObject *FContext = nullptr; // lives in FThread; posted work runs in its event loop
};
