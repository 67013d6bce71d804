// The archive's database work off the window's thread: a worker with its own TSiteArchive on a
// thread of its own, asked by queued calls and answering by queued signals, so a slow or
// unreachable database never freezes the window. Every request carries a number; its answer (or
// its failure) carries the same one, and a view drops answers to requests it no longer waits for.
#pragma once

#include "uArchiveDownloads.h"
#include "uArchiveRangeSet.h"
#include "uArchiveThread.h"
#include "uSiteArchive.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One logger between two times: its samples, or (where a chart's pixel column covers a slice or
// more, ArchiveDrawsSlices) what they sum up to slice by slice.
struct TArchiveSeries
{
    QString Serial;
    bool InSlices = false;
    std::vector<TArchiveSample> Samples; // without InSlices
    std::vector<TArchiveSlice> Slices;   // with InSlices
};

// The series of a request; shared, not copied, on the way between the threads.
struct TArchiveSeriesAnswer
{
    std::shared_ptr<const std::vector<TArchiveSeries>> Series;
};

// One logger's range as a data set (ReadArchiveRange).
struct TArchiveRangeAnswer
{
    TArchiveRangeSet Set;
};

// One logger's conflicts (TSiteArchive::Conflicts).
struct TArchiveConflictsAnswer
{
    QString Serial;
    std::shared_ptr<const std::vector<TArchiveConflict>> Conflicts;
};

Q_DECLARE_METATYPE(TArchiveLogger)
Q_DECLARE_METATYPE(TArchiveConflictsAnswer)
Q_DECLARE_METATYPE(TArchiveSeriesAnswer)
Q_DECLARE_METATYPE(TArchiveRangeAnswer)
Q_DECLARE_METATYPE(TAuditEntry)
Q_DECLARE_METATYPE(TAuditVerifyResult)

// Lives on the worker thread; opens the archive on the first request (and again after a failure,
// since a server may come back).
class TArchiveWorker : public QObject
{
    Q_OBJECT
public:
    explicit TArchiveWorker(const QString &archiveName);
    ~TArchiveWorker() override;

    void ListLoggers(int request);
    // In slices where a chart of `columns` pixel columns gives each a slice or more.
    void ReadSeries(int request, const QStringList &serials, qint64 fromSeconds, qint64 toSeconds, int columns);
    void ReadRange(int request, const QString &serial, qint64 fromSeconds, qint64 toSeconds);
    void ReadConflicts(int request, const QString &serial);
    // The audit trail's entries the filter takes, oldest first; and the walk of the whole chain.
    void ReadAudit(int request, const TAuditFilter &filter);
    void VerifyAudit(int request);

Q_SIGNALS:
    void auditRead(int request, const QList<TAuditEntry> &entries);
    void auditVerified(int request, const TAuditVerifyResult &result);
    void loggersRead(int request, const QList<TArchiveLogger> &loggers);
    void seriesRead(int request, const TArchiveSeriesAnswer &answer);
    void rangeRead(int request, const TArchiveRangeAnswer &answer);
    void conflictsRead(int request, const TArchiveConflictsAnswer &answer);
    void failed(int request, const QString &error);
    // The first open of an archive of an older program sums up its loggers' days: how far it is.
    void upgradeProgress(qint64 done, qint64 total);

private:
    bool EnsureOpen(QString *error);
    void Fail(int request, const QString &error);

    QString FName;
    std::unique_ptr<TSiteArchive> FArchive;
};

// The window's side: owns the worker's thread, numbers the requests and hands the answers on
// (in the window's thread). Destroying it ends the thread after the request under way.
class TArchiveClient : public QObject
{
    Q_OBJECT
public:
    explicit TArchiveClient(const QString &archiveName, QObject *parent = nullptr);
    ~TArchiveClient() override;

    const QString &ArchiveName() const { return FName; }
    int ListLoggers();
    int ReadSeries(const QStringList &serials, qint64 fromSeconds, qint64 toSeconds, int columns);
    int ReadRange(const QString &serial, qint64 fromSeconds, qint64 toSeconds);
    int ReadConflicts(const QString &serial);
    int ReadAudit(const TAuditFilter &filter);
    int VerifyAudit();

Q_SIGNALS:
    void auditRead(int request, const QList<TAuditEntry> &entries);
    void auditVerified(int request, const TAuditVerifyResult &result);
    void loggersRead(int request, const QList<TArchiveLogger> &loggers);
    void seriesRead(int request, const TArchiveSeriesAnswer &answer);
    void rangeRead(int request, const TArchiveRangeAnswer &answer);
    void conflictsRead(int request, const TArchiveConflictsAnswer &answer);
    void failed(int request, const QString &error);
    void upgradeProgress(qint64 done, qint64 total);

private:
    // Asks the worker on its thread, after the requests before.
    template <typename Call> int Ask(Call call);

    QString FName;
    TArchiveThread FThread;
    TArchiveWorker *FWorker = nullptr; // lives in FThread
    int FLastRequest = 0;
};

// The archive the window uses: KV615_ARCHIVE, else the settings' ArchiveUrl, else archive.sqlite
// beside the data folder.
QString WindowArchiveName();
