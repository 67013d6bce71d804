// The emulator's serving loop: collects request frames from the pseudo-terminal, lets the logger
// answer, applies fault modes and the wire's pace, and keeps the request log and the state file.
#pragma once

#include "uSimFaults.h"
#include "uSimLogger.h"
#include "uSimPty.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <ctime>

struct TSimServerOptions
{
    bool Pace = false;    // answers at 115200 baud, 10 bits per byte
    int SplitAt = -1;     // split point of split=MS; -1: the middle of the answer
    bool Verbose = false; // every received and sent burst on stderr
    bool ExitAfterUnplug = false;
    int ReplugAfterMs = -1; // after an unplug, a fresh device after this long; -1: never
    QString LinkPath;
    QString LogPath;
    QString StatePath;
    QString Label; // "[N] " before the emulator's notes when it serves several loggers
};

class TSimServer
{
public:
    TSimServer(TSimLogger &logger, TSimFaultList &faults, const TSimServerOptions &options);

    // SIGTERM, SIGINT and SIGHUP end Run() cleanly (the link is removed).
    static bool InstallSignalHandlers(QString *error);

    // Serves until a signal arrives or, with ExitAfterUnplug, until an unplug fault. Returns the
    // process exit code.
    int Run();

private:
    bool Plug();
    // The device vanishes; keepLink leaves --link pointing at the vanished device.
    void Unplug(bool keepLink = false);
    // Filler bytes towards the client: one every intervalMs without end (count < 0), or count
    // bytes at once. Stops when the client leaves or a stop signal arrives.
    void SendFiller(qint64 count, int intervalMs);
    void ReadAvailable();
    void ClientWentAway();
    void TakeFrames();
    void Serve(const QByteArray &frame);
    // Writes bytes towards the client, paced when asked; false when the client went away or
    // stopped reading.
    // Writes the bytes; with --pace or a percentage of the line rate (1-100) at that pace.
    bool Send(const QByteArray &bytes, int percentOfLineRate = 0);
    // Waits, but returns false at once when a stop signal arrives.
    bool WaitMs(int ms);
    bool WaitUntil(const timespec &deadline);
    void WaitForClientToRead();
    void Log(const QByteArray &frame, int answerBytes, const QString &fault, const QString &note = QString());
    void WriteState();
    void Note(const QString &text) const;  // always on stderr
    void Trace(const QString &text) const; // on stderr with --verbose

    TSimLogger &m_logger;
    TSimFaultList &m_faults;
    TSimServerOptions m_opt;
    TSimPty m_pty;
    QFile m_log;
    QByteArray m_rx; // received bytes not yet taken as a frame
    qint64 m_lastRxMs = 0;
    bool m_clientGone = false; // the slave side had no client at the last look
    bool m_plugged = false;
    bool m_stop = false;
    int m_exitCode = 0;
};
