// Reading a plugged-in logger: the connect path (handshake, information), then the download. The
// window's read on plug-in, `kv615ctl download` and `kv615ctl download-all` (and the watch) share
// this rule. After a connect the link sends nothing twice, so one silent answer, or one split by
// a pause, would lose the logger: a read whose request failed is tried once more from the
// handshake, after a pause that lets the rest of a late answer go by. The second failure ends it.
// A port that went away, or an error of the port, is not tried again. (The window's Download
// button keeps the link's own rule: the user is there to press it again.)
#pragma once

#include <QTimer>

#include <functional>

class TKV615Link;

class TLoggerReadRetry
{
public:
    static constexpr int PauseMs = 1000;

    // notStartedOver: called when the handshake could not go out again (the read has failed).
    TLoggerReadRetry(TKV615Link &link, std::function<void()> notStartedOver);

    // A new read: its first failure is tried again.
    void Begin();
    // A request of the read failed. True: the read starts over from the handshake after the
    // pause; false: it was tried again already, the read has failed.
    bool Failed();
    // The read ended otherwise: a start-over still waiting for its pause does not happen.
    void Cancel();
    bool TriedAgain() const { return m_triedAgain; }
    // The pause is running: the read is neither over nor under way.
    bool Pausing() const { return m_pause.isActive(); }

private:
    TKV615Link &m_link;
    std::function<void()> m_notStartedOver;
    QTimer m_pause;
    bool m_triedAgain = false;
};
