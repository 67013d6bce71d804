#include "uArchiveSender.h"

#include <QMetaObject>

TArchiveSender::TArchiveSender(const TArchiveTarget &target, const QString &dataFolder, QObject *parent)
    : QObject(parent), FTarget(target), FDataFolder(dataFolder), FThread(QStringLiteral("ArchiveSender"))
{
    FRetry.setSingleShot(true);
    FRetry.setInterval(DefaultRetryMilliseconds);
    connect(&FRetry, &QTimer::timeout, this, &TArchiveSender::SendQueued);
    // Each answer tells what still waits: the next try is planned from it, or none.
    connect(this, &TArchiveSender::waitingChanged, this, [this](int total, int audit, const QHash<QString, int> &) {
        if (total != 0 || audit != 0) {
            if (!FRetry.isActive())
                FRetry.start();
        } else {
            FRetry.stop();
        }
    });
}

void TArchiveSender::SetRetryInterval(int milliseconds)
{
    FRetry.setInterval(milliseconds);
    if (FRetry.isActive())
        FRetry.start();
}

TArchiveSender::~TArchiveSender()
{
    FStopping = true;
    FThread.Finish();
}

template <typename Work> void TArchiveSender::Run(Work work)
{
    // The answers are posted to this object: when it is gone before they arrive, Qt drops them.
    FThread.Post(work);
}

void TArchiveSender::ReportWaiting()
{
    const int total = WaitingCount(FTarget);
    QList<TQueuedAudit> entries;
    const int audit = QueuedAuditEntries(FTarget, entries) ? int(entries.size()) : -1;
    QHash<QString, int> bySerial;
    const QMap<QString, int> counts = WaitingBySerial(FTarget);
    for (auto it = counts.begin(); it != counts.end(); ++it)
        bySerial.insert(it.key(), it.value());
    QMetaObject::invokeMethod(
        this, [this, total, audit, bySerial]() { Q_EMIT waitingChanged(total, audit, bySerial); },
        Qt::QueuedConnection);
}

TSyncResult TArchiveSender::SendWaiting()
{
    const TSyncResult r = SendQueuedDownloads(FTarget);
    for (const TQueuedDownload &d : r.Refused)
        QMetaObject::invokeMethod(
            this, [this, path = d.FilePath, why = d.LastError]() { Q_EMIT queuedRefused(path, why); },
            Qt::QueuedConnection);
    return r;
}

void TArchiveSender::Start()
{
    // Listed now, not when the thread gets to it: a download kept meanwhile is handed over (Send),
    // and taken here it would go into the trail before its own "download kept".
    Run([this, files = DataFolderHistoryFiles(FDataFolder)]() {
        if (FStopping)
            return;
        const TFirstImportResult first = ImportDataFolderOnce(FTarget, FDataFolder, files);
        QMetaObject::invokeMethod(
            this, [this, first]() { Q_EMIT firstImportDone(first); }, Qt::QueuedConnection);
        if (first.Reached)
            SendWaiting();
        ReportWaiting();
    });
}

void TArchiveSender::RecordReport(const TReportAudit &report)
{
    Run([this, report]() {
        QString error;
        const TAuditOutcome outcome = RecordReportWritten(FTarget, report, &error);
        QMetaObject::invokeMethod(
            this, [this, path = report.PdfPath, outcome, error]() { Q_EMIT reportRecorded(path, outcome, error); },
            Qt::QueuedConnection);
        ReportWaiting();
    });
}

void TArchiveSender::Send(const QString &historyPath)
{
    Run([this, historyPath]() {
        // What waits goes first, so that the kept download's "download kept" entry, queued by the
        // window, comes before its import's entry in the chain.
        const bool waitingSent = SendWaiting().Reached;
        const TSendResult result = ArchiveKeptDownload(FTarget, historyPath);
        QMetaObject::invokeMethod(
            this, [this, historyPath, result]() { Q_EMIT sent(historyPath, result); }, Qt::QueuedConnection);
        // The archive was away a moment ago and took this one: what waited for it goes now.
        if (!waitingSent &&
            (result.Outcome == TSendOutcome::Archived || result.Outcome == TSendOutcome::AlreadyArchived))
            SendWaiting();
        ReportWaiting();
    });
}

void TArchiveSender::CheckDelete(const TLoggerMemory &memory)
{
    Run([this, memory]() {
        const TDeleteCheck check = CheckBeforeDelete(FTarget, memory);
        QMetaObject::invokeMethod(
            this, [this, serial = memory.Serial, check]() { Q_EMIT deleteChecked(serial, check); },
            Qt::QueuedConnection);
    });
}

int TArchiveSender::ReadHead()
{
    const int request = ++FLastRequest;
    Run([this, request]() {
        TAuditHead head;
        const bool read = ReadAuditHead(FTarget, head);
        QMetaObject::invokeMethod(
            this, [this, request, read, head]() { Q_EMIT headRead(request, read, head); }, Qt::QueuedConnection);
    });
    return request;
}

void TArchiveSender::SendQueued()
{
    Run([this]() {
        SendWaiting();
        ReportWaiting();
    });
}
