// The site archive: every download of every logger in one database, one continuous series of
// samples per logger, kept by the logger's serial and its own sample times. A download adds only
// the samples the archive does not hold yet; a time already there with other readings stays as it
// was and counts as a conflict of that download. docs/archive.md describes the tables.
//
// A TSiteArchive owns its own database connection (a name no other instance uses) and does no
// window work, so it can live on a worker thread: create, use and destroy it in one thread.
//
// No call waits without an end. On PostgreSQL, connecting takes at most the URI's connect_timeout
// (ArchiveConnectTimeoutSeconds by default; libpq keeps it in this process), and every call after
// that at most the call limit (ArchiveCallTimeoutSeconds by default): past it the connection is
// cut by this program (uArchiveDeadline.h), the call fails with Lost() as its reason, and the
// archive is closed. SQLite waits at most its busy timeout (10 s) for another program's lock.
#pragma once

#include "uArchiveBlock.h"
#include "uArchiveDialect.h"
#include "uArchiveLocation.h"
#include "uArchiveSummary.h"
#include "uAuditTrail.h"
#include "uDownloadRecord.h"
#include "uKV615Types.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// One download to archive.
struct TArchiveDownload
{
    TAnalyRec Data;
    std::optional<TDownloadRecord> Record; // the record kept beside the file, when there is one
    // The logger's serial; when empty, the record's IDSerial (spaces around it are dropped). A
    // download with neither is refused.
    QString Serial;
    QString FilePath;   // where the history file was kept
    QString FileSha256; // of the history file's bytes, 64 lower-case hex digits
    // Used when there is no record: when the download happened (its offset from UTC is kept).
    QDateTime DownloadedAt;
    QString Computer; // the computer and account that downloaded
    QString Account;
};

struct TArchiveImportResult
{
    bool Ok = false;
    QString Error; // why the download was refused; the archive is then as it was before
    // This download (same logger, file and download time) is in the archive already: nothing was
    // changed.
    bool AlreadyArchived = false;
    int Added = 0;          // samples whose time the archive did not hold
    int Conflicts = 0;      // samples whose time the archive held with other readings (kept as they were)
    int Skipped = 0;        // samples with an impossible (all-zero) date, not archived
    bool Backwards = false; // the download's own times run backwards somewhere
    // The archive refused to be written by this account (a read-only PostgreSQL role, a read-only
    // file): Error says so; the download can be archived later by an account that may.
    bool Unwritable = false;
};

// One logger as the archive knows it. Times are date-times (days since 1899-12-30) on the
// logger's clock; 0 when it has no samples.
struct TArchiveLogger
{
    QString Serial;
    QString Name; // of its latest download
    int Kind = 0;
    qint64 Samples = 0;
    double First = 0;
    double Last = 0;
    QString LastDownloadUtc; // "yyyy-MM-ddTHH:mm:ssZ"
    int Downloads = 0;
    qint64 Conflicts = 0;
    // Its day summaries are all there (false while an archive of an older program is summed up).
    bool Summarized = true;
};

// One download as the archive recorded it. Sample times are seconds on the logger's clock.
struct TArchiveDownloadRow
{
    qint64 Id = 0;
    QString Serial;
    QString DownloadedUtc; // "yyyy-MM-ddTHH:mm:ssZ"
    QString Sha256;
    QString FilePath;
    qint64 SampleCount = 0; // all samples of the download, zero dates included
    std::optional<int64_t> First, Last;
    int Added = 0;
    int Conflicts = 0;
    int ZeroDates = 0;
    bool Backwards = false;
};

// A sample whose time the archive held with other readings when a download came (or that the
// download itself held twice with other readings): what the archive keeps and what came later.
struct TArchiveConflict
{
    TArchiveSample Kept;  // the readings kept, and the sample's time on the logger's clock
    TArchiveSample Later; // the readings the later download brought for that time
    qint64 DownloadId = 0;
    QString DownloadedUtc; // of the later download, "yyyy-MM-ddTHH:mm:ssZ"
    QString FilePath;      // where the later download was kept
};

// The samples of one logger in a time range, counted, and its latest sample anywhere: what the
// check before a delete asks of the archive (uDeleteCheck.h). Times are seconds on the logger's
// clock.
struct TArchiveSampleSpan
{
    qint64 Count = 0;              // samples whose times lie in the range, both ends included
    std::optional<int64_t> Newest; // the latest of them
    std::optional<int64_t> Latest; // the logger's latest sample, in the range or not
};

// A logger's day blocks as decoded one by one.
struct TArchiveBlockCheck
{
    qint64 Blocks = 0;
    qint64 Samples = 0; // in the blocks that decode
    struct TDamaged
    {
        int64_t Day = 0;
        QString Why;
    };
    QList<TDamaged> Damaged;
    // Days whose summary is missing, cannot be read or sums up other samples than the day's block
    // holds (a chart of a long range would draw what is not there), and summaries without a block.
    QList<int64_t> SummaryDiffers;
};

class TArchiveWatchdog;

class TSiteArchive
{
public:
    explicit TSiteArchive(int callLimitMs = ArchiveCallTimeoutSeconds * 1000);
    ~TSiteArchive();
    TSiteArchive(const TSiteArchive &) = delete;
    TSiteArchive &operator=(const TSiteArchive &) = delete;

    // Opens the SQLite archive at path, creating it (and its tables) when the file is missing or
    // empty and upgrading an older schema. An archive of a newer schema, or a database that is no
    // archive, is refused with the reason and not changed in any byte.
    // An archive of a program from before the day summaries gets them on this first open: each
    // logger's days are summed up from its blocks in a transaction of its own, progress told to the
    // progress function (SetUpgradeProgress). An account that may not write reads it as it is.
    bool OpenFile(const QString &path, QString *error = nullptr);
    // Opens the archive at a location, SQLite or PostgreSQL, with the same checks. A PostgreSQL
    // session gets time limits where the server or role sets none (docs/archive.md): a connection
    // that is not made in the URI's connect_timeout (5 s by default) fails, and so does a statement
    // that runs longer than a minute or waits for a lock longer than 30 s.
    bool Open(const TArchiveLocation &location, QString *error = nullptr);
    bool IsOpen() const;
    // Told how far the summing up of an older archive's loggers is (loggers done, loggers in all)
    // before the first and after each logger. Set it before Open.
    void SetUpgradeProgress(std::function<void(qint64 done, qint64 total)> progress)
    {
        m_progress = std::move(progress);
    }
    void Close();
    // The name of this instance's connection (unique in the process).
    QString ConnectionName() const { return m_name; }
    // Why the connection was dropped: a call ran past the call limit. Empty while it was not.
    QString Lost() const { return m_lost; }
    // Runs work (statements on this connection) under the call limit: false with Lost() as the
    // error when the limit passed, else what work returned. Every call below runs this way.
    bool Timed(QString *error, const std::function<bool()> &work);

    // Archives one download in one transaction: on any failure nothing of it stays. An SQLite
    // archive's file is checked (SQLite's quick check) before the first write of a connection (an
    // import or an audit entry) and after a statement of an import fails: a damaged file refuses
    // the download, its error naming the file as damaged.
    TArchiveImportResult Import(const TArchiveDownload &download);

    // Every logger, by serial.
    bool Loggers(QList<TArchiveLogger> &out, QString *error = nullptr);
    // The samples of one logger whose times lie between from and to (both included), in time order.
    bool ReadSamples(const QString &serial, int64_t fromSeconds, int64_t toSeconds, std::vector<TArchiveSample> &out,
                     QString *error = nullptr);
    // How many samples of one logger lie between from and to (both included), the newest of them
    // and the logger's latest sample. Only the blocks at the range's edges are decoded; the others
    // are counted by their rows.
    bool CountSamples(const QString &serial, int64_t fromSeconds, int64_t toSeconds, TArchiveSampleSpan &out,
                      QString *error = nullptr);
    // What the samples of one logger between from and to (both included) sum up to, slice by slice
    // (uArchiveSummary.h), in time order: whole slices from the day summaries, the slices the
    // range cuts from the samples of its first and last day; every slice from the samples while the
    // logger is not summed up yet.
    bool ReadSlices(const QString &serial, int64_t fromSeconds, int64_t toSeconds, std::vector<TArchiveSlice> &out,
                    QString *error = nullptr);
    // The same between two date-times, as the download gave them.
    bool ReadValues(const QString &serial, double from, double to, QList<TAnalyValueRec> &out,
                    QString *error = nullptr);

    // The downloads of one logger (every logger when serial is empty) by serial and download time;
    // with a range (seconds on the logger's clock), only those whose samples reach into it.
    bool Downloads(const QString &serial, std::vector<TArchiveDownloadRow> &out, QString *error = nullptr,
                   std::optional<std::pair<int64_t, int64_t>> range = std::nullopt);

    // The conflicts of one logger's downloads, by sample time. Downloads archived before the
    // archive kept their conflicts' readings (schema version 3) count conflicts that are not here.
    bool Conflicts(const QString &serial, std::vector<TArchiveConflict> &out, QString *error = nullptr);

    // Every day block of one logger decoded: the samples they hold, each day whose block does not
    // decode, with why, and each day whose summary does not match its block (a logger summed up).
    // False only when the blocks cannot be read.
    bool CheckBlocks(const QString &serial, TArchiveBlockCheck &out, QString *error = nullptr);

    // The audit trail (uAuditTrail.h; defined in uAuditTrail.cpp).
    // Appends one entry in one transaction under the trail's lock: the head is read, the entry
    // numbered, timed and hashed after it, and written (on PostgreSQL by the administrator's
    // function, docs/archive.md). False with the reason; unwritable says the
    // archive refused it for who is writing (it is then worth no retry by this account).
    bool AppendAudit(const TAuditRecord &record, TAuditEntry *appended = nullptr, QString *error = nullptr,
                     bool *unwritable = nullptr);
    // The last entry's number and hash.
    bool AuditHead(TAuditHead &out, QString *error = nullptr);
    // Walks the whole chain in order.
    TAuditVerifyResult VerifyAudit();
    // The entries the filter lets through, in chain order.
    bool AuditEntries(const TAuditFilter &filter, QList<TAuditEntry> &out, QString *error = nullptr);

private:
    TArchiveImportResult ImportNow(const TArchiveDownload &download);
    bool LoggersNow(QList<TArchiveLogger> &out, QString *error);
    bool CountedTotals(TArchiveLogger &l, QString *error);
    bool ReadSlicesNow(const QString &serial, int64_t fromSeconds, int64_t toSeconds, std::vector<TArchiveSlice> &out,
                       QString *error);
    bool SummarizedLogger(const QString &serial, bool &summarized, QString *error);
    bool ReadStoredSlices(const QString &serial, int64_t fromDay, int64_t toDay, std::vector<TArchiveSlice> &out,
                          QString *error);
    // Sums up each logger an older program left without summaries; false only when the
    // connection was lost on the way.
    bool SummarizeOlderLoggers(QString *error);
    bool SummarizeLogger(const QString &serial, int kind, QString *error, bool *unwritable);
    bool ReadSamplesNow(const QString &serial, int64_t fromSeconds, int64_t toSeconds, std::vector<TArchiveSample> &out,
                        QString *error);
    bool ReadValuesNow(const QString &serial, double from, double to, QList<TAnalyValueRec> &out, QString *error);
    bool CountSamplesNow(const QString &serial, int64_t fromSeconds, int64_t toSeconds, TArchiveSampleSpan &out,
                         QString *error);
    bool DownloadsNow(const QString &serial, std::vector<TArchiveDownloadRow> &out, QString *error,
                      std::optional<std::pair<int64_t, int64_t>> range);
    bool ConflictsNow(const QString &serial, std::vector<TArchiveConflict> &out, QString *error);
    bool AppendAuditNow(const TAuditRecord &record, TAuditEntry *appended, QString *error, bool *unwritable);
    bool AuditHeadNow(TAuditHead &out, QString *error);
    TAuditVerifyResult VerifyAuditNow();
    bool AuditEntriesNow(const TAuditFilter &filter, QList<TAuditEntry> &out, QString *error);
    bool CheckBlocksNow(const QString &serial, TArchiveBlockCheck &out, QString *error);
    bool CheckSummaries(const QString &serial, const std::vector<std::pair<int64_t, QByteArray>> &blocks,
                        TArchiveBlockCheck &out, QString *error);
    // An SQLite archive's file through SQLite's quick check: false with why when it is damaged.
    // True for PostgreSQL, and when the check itself could not run for another reason (busy).
    bool FileIntact(QString *why);
    // FileIntact once per connection, before its first write (an import, an audit entry).
    bool CheckedBeforeWriting(QString *why);
    // The socket of a PostgreSQL connection; -1 for SQLite or when there is none.
    int Socket() const;

    bool Connect(QString *error);
    bool TableNames(QStringList &out, QString *error);
    bool PrepareSchema(QString *error);
    bool CreateTables(QStringList &tables, bool &made, QString *error);
    bool ReadSchemaVersion(int &version, QString *error);
    bool Upgrade(int from, QString *error, bool *unwritable);
    bool AuditEntryOf(const TAuditRecord &record, TAuditEntry &e, QString *why);
    // The append's steps inside a transaction begun already; the entry gets its number, server time
    // and hashes (or, when its token is there, becomes that entry, already then true where the
    // program can tell). False with why, refused when the database refused who is writing.
    bool AppendAuditInTransaction(TAuditEntry &e, bool &already, QSqlQuery &q, QSqlQuery &insert, QString &why,
                                  bool &refused);
    // The same through the database's own function (the dialect's AuditAppend).
    bool AppendThroughFunction(TAuditEntry &e, QSqlQuery &call, QString &why, bool &refused);
    // Whether the database appends through its function where the dialect says it must; false with
    // the reason (the administrator's script has not been run on it) when the function is missing.
    bool AuditTrailReady(QString *error);
    bool Exec(const QString &sql, QString *error);

    // The import's steps (uSiteArchive.cpp), in the order they run.
    struct TImport;
    TArchiveImportResult ImportInTransaction(TImport &im);
    bool ImportSteps(TImport &im);
    bool FindArchivedDownload(TImport &im);
    bool TakeLoggerRow(TImport &im);
    bool RenameLogger(TImport &im);
    bool MergeDayBlocks(TImport &im);
    bool MergeDayBlock(TImport &im, int64_t day, const QByteArray *block, std::span<const TArchiveSample> incoming);
    bool WriteDaySummaries(TImport &im);
    bool WriteDownloadRow(TImport &im);
    bool AddToTotals(TImport &im);
    bool WriteConflictRows(TImport &im);
    bool WriteImportAudit(TImport &im);

    QString m_name;
    TArchiveDialect m_dialect;
    QSqlDatabase m_db;
    int m_callLimitMs;
    int m_depth = 0;            // calls under way (one calls another); the outermost one is timed
    bool m_fileChecked = false; // the quick check passed on this connection
    int m_version = 0;          // the schema version of the open archive (an older one stays for a viewer)
    QString m_lost;
    std::unique_ptr<TArchiveWatchdog> m_watchdog;
    std::function<void(qint64, qint64)> m_progress;
};
