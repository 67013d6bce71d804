// Noticing logger ports as they appear and go away: the watch command and the window's download
// on plug-in share it. It only tells; what is done with a port is its user's business.
//
// The ports are listed again (the logger ports the system lists, and the KV615_PORTS paths that
// exist) when the platform says they may have changed, else every PollMs. On Linux that is when
// /dev or a folder of a KV615_PORTS path changes: listing the system's serial ports reads sysfs,
// which twice a second would cost an idle watcher about 1 % of a core; where a folder cannot be
// watched, every 500 ms. On Windows, which has no such folder, the listing is read once a second.
// A port is known by its name and the identity of what is there (uPortWatcher_linux.cpp: the
// device file, made anew at each plug-in, so a logger pulled out and plugged in again between two
// listings still counts as new; uPortWatcher_windows.cpp: the bridge's USB identity); a port that
// stays is reported once.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

class TPortWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TPortWatcher(QObject *parent = nullptr);

    // Where folders cannot be watched: how often the ports are listed.
    void SetPollMs(int ms) { m_pollMs = ms; }

    // Starts watching. existingAppear: the ports there now are reported as appeared at once (the
    // watch command reads the loggers plugged in already); otherwise they count as known, and only
    // a port that comes after, or comes back, is reported.
    void Start(bool existingAppear);
    void Stop();
    bool Running() const { return m_running; }

    // The identity the port had when it was last reported as appeared; empty when it is not known
    // (never seen, or gone since).
    QString KnownIdentity(const QString &port) const { return m_known.value(port); }
    // What is at a port's path now: on Linux the file itself (a device node, or the link an
    // emulator made) and the device it leads to, made anew each time a logger is plugged in; on
    // Windows the listed port with its USB vendor id, product id and serial number. Empty when
    // nothing is there.
    static QString PortIdentity(const QString &port);

    // Lists the ports now and reports what changed (the timer and the folder watch call it).
    void Poll();

signals:
    // A port that was not there, or another device at a known path (then portGone came first).
    void portAppeared(const QString &port);
    // A known port went away, or another device took its path.
    void portGone(const QString &port);

private:
    // The platform's part: starts having the ports listed again after each change the system
    // tells of; false when they must be listed every m_pollMs instead. StopWatching ends it.
    bool WatchChanges();
    void StopWatching();
    static const int DefaultPollMs;

    QTimer m_poll;                  // listing the ports again: a moment after a change, or every m_pollMs
    QObject *m_changes = nullptr;   // what tells of changes, made by WatchChanges (a child)
    QMap<QString, QString> m_known; // port → identity when it appeared
    int m_pollMs = DefaultPollMs;
    bool m_running = false;
};
