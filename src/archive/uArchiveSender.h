// Kept downloads on their way to the archive, off the window's thread. The window hands over each
// history file as soon as it is kept; a thread of the sender's own imports it (or queues it when
// the archive cannot be reached) and then sends what waits in the queue. At start-up it imports
// the data folder's files once and sends what waits. Answers come back as signals in the thread
// that made the sender, so a slow or unreachable database never freezes the window.
#pragma once

#include "uArchiveQueue.h"
#include "uArchiveThread.h"
#include "uDeleteCheck.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>

class TArchiveSender : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultRetryMilliseconds = 30000;

    TArchiveSender(const TArchiveTarget &target, const QString &dataFolder, QObject *parent = nullptr);
    // Ends the thread once every kept download handed over has been sent or queued: none may be
    // left behind, since nothing else would find it again (the data folder is taken only once).
    // The start-up work not begun yet is dropped; it runs again at the next start.
    ~TArchiveSender() override;

    // The first-start import of the files in the data folder now (once per archive and folder),
    // then the queue.
    void Start();
    // A history file just kept (its record already beside it); then the queue, when it went in.
    void Send(const QString &historyPath);

    // Sends what waits in the queue (an audit entry just queued by the window's thread).
    void SendQueued();
    // A report just written: its "report written" (and "report signed") entries, appended or queued.
    void RecordReport(const TReportAudit &report);

    // The check before a logger's records are deleted (uDeleteCheck.h), run after the work handed
    // over before it: a download just kept is in the archive (or its queue) by then, and so is the
    // audit entry of a delete just acknowledged.
    void CheckDelete(const TLoggerMemory &memory);
    // The audit trail's head now, after the work handed over before (a report's entries then
    // follow what it names); answered by headRead with the number returned here.
    int ReadHead();

    const TArchiveTarget &Target() const { return FTarget; }

    // While downloads or audit entries wait, the queue is sent again after this interval (30 s;
    // the archive's server may come back at any time, and what waits must not wait for the next
    // download). Nothing waiting: no retry.
    void SetRetryInterval(int milliseconds);
    bool RetryPending() const { return FRetry.isActive(); }

Q_SIGNALS:
    void firstImportDone(const TFirstImportResult &result);
    void sent(const QString &historyPath, const TSendResult &result);
    // A download that waited in the queue and that the archive has now refused for good: it waits
    // no more (its file stays kept); error says why.
    void queuedRefused(const QString &historyPath, const QString &error);
    // After every piece of work: the downloads waiting, in all and per logger serial, and the audit
    // entries waiting. total and audit are -1 when the queue cannot be read.
    void waitingChanged(int total, int audit, const QHash<QString, int> &bySerial);
    // The report's entries: appended, queued (error says why) or neither.
    void reportRecorded(const QString &pdfPath, TAuditOutcome outcome, const QString &error);
    void deleteChecked(const QString &serial, const TDeleteCheck &check);
    // read false: the archive could not be opened or its trail read.
    void headRead(int request, bool read, const TAuditHead &head);

private:
    template <typename Work> void Run(Work work);
    void ReportWaiting();
    // Sends what waits, and tells of each download the archive refused.
    TSyncResult SendWaiting();

    TArchiveTarget FTarget;
    QString FDataFolder;
    std::atomic_bool FStopping{false};
    int FLastRequest = 0;
    QTimer FRetry;          // in the window's thread; started and stopped by waitingChanged
    TArchiveThread FThread; // last: its work uses the members above until it ends
};
