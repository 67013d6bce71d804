// The window's download on plug-in: each logger port that appears is connected, downloaded and
// let go again, as if the user had pressed Connect, then Download, then Disconnect (a failed
// request tried once more from the handshake, TLoggerReadRetry). The data set
// goes where a download always goes (the data view, data/ and the archive); the window keeps it
// whatever the keeping setting, since nobody is there to save it.
//
// One logger at a time, the window's one link: a port that appears while the window works with
// another logger, while a dialog is open or while another plug-in read runs waits in line and is
// read when the window is free (checked again every second while something waits). A port that
// goes away before its turn leaves the line. Loggers plugged in before the option was turned on
// are not read: only a port that appears afterwards, or comes back, is.
#pragma once

#include "uLoggerReadRetry.h"
#include "uPortWatcher.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class TKV615Link;

// What a plug-in read got, for the line that reports it.
struct TPlugInRead
{
    QString Port;
    QString Name;
    QString Serial;
    int Samples = 0; // 0 also when the logger held none
    qint64 Ms = 0;   // from the port's turn to the end of the download
};

// Texts of the download on plug-in, by language code (English for other codes).
enum class TPlugInText
{
    MenuItem,    // the View menu's check item
    Read,        // the status line: name, serial, samples, time of day
    NotRead,     // the status line: port, time of day
    Waiting,     // appended to the status line: how many wait
    NoticeTitle, // the desktop notice
    NoticeBody,  // name, serial, samples
};
QString PlugInText(TPlugInText id, int langCode);

class TPlugInReader : public QObject
{
    Q_OBJECT
public:
    TPlugInReader(TKV615Link *link, QObject *parent = nullptr);

    // The window is busy with something else (a dialog open, the setup or calibration window).
    std::function<bool()> WindowBusy;
    // Tells the user a message of the link that was kept back (Hold).
    std::function<void(const QString &text)> Say;

    // A message of the link while a failure of the read under way would still be tried again:
    // kept back, and dropped when the read starts over (as kv615ctl drops it), else said as the
    // read ends. False: nothing is kept back; the message is to be said now.
    bool Hold(const QString &text);

    // Watching on or off. Off: nothing waits any more; a read under way ends as it would.
    void SetOn(bool on);
    bool On() const { return m_watcher.Running(); }
    // The port read now; empty while none is.
    QString Current() const { return m_current; }
    QStringList Waiting() const { return m_waiting; }
    // A port appeared (the watcher's signal; tests may call it).
    void PortAppeared(const QString &port);
    void PortGone(const QString &port);

signals:
    // A plug-in read ended: ok when the download came (samples may be 0: the logger held none).
    void readEnded(const TPlugInRead &read, bool ok);
    // Ports waiting for their turn changed.
    void waitingChanged(int count);

private:
    enum class TPhase
    {
        Idle,
        Connecting,  // handshake and information
        Downloading, // the download asked for
        Letting,     // the disconnect request after the download
    };
    bool Busy() const;
    void TryNext();
    void StartDownload();
    void OnCommandFinished(int cmdType, bool ok);
    void OnLost();
    // A request of the read failed: once more from the handshake, or the read ends.
    void FailedOnce();
    // The read ends: the logger is let go when it is still held.
    void Finish(bool ok);
    void LetGo();

    TKV615Link *m_link;
    TLoggerReadRetry m_again;
    TPortWatcher m_watcher;
    QTimer m_retry; // while something waits and the window is busy
    QStringList m_waiting;
    QString m_current;
    TPhase m_phase = TPhase::Idle;
    TPlugInRead m_read;
    bool m_downloaded = false;
    QStringList m_held; // messages kept back (Hold)
    QElapsedTimer m_took;
};
