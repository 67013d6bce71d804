#include "uArchiveQueue.h"

#include "uArchiveErrorText.h"
#include "uArchiveLocation.h"
#include "uArchiveLog.h"
#include "uHistoryFile.h"
#include "uPlatform.h"
#include "uPubShareInfo.h"
#include "uSafeFile.h"
#include "uTextTable.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

namespace {

QAtomicInt g_queueConnections;

// The queue's tables. A row of `queue` is one download waiting for one archive; `first_import`
// remembers that a data folder's files went to an archive once.
// Version 2 added `audit`: entries of the audit trail waiting for an archive, each with the time
// of its action. Version 3 added `audit_intent`: the entry of a change about to be sent to a
// logger, kept by the process sending it (pid) until the entry itself is recorded; one left by a
// process that has ended becomes an entry whose outcome is unknown. Every statement may run on a
// file of any older version: upgrading is running them.
constexpr int QueueVersion = 3;
const char *const QueueSchema[] = {
    "CREATE TABLE IF NOT EXISTS queue (id INTEGER PRIMARY KEY, archive TEXT NOT NULL, file_path TEXT NOT NULL,"
    " record_path TEXT NOT NULL, serial TEXT NOT NULL, sha256 TEXT NOT NULL, queued_utc TEXT NOT NULL,"
    " attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT NOT NULL, UNIQUE (archive, file_path, sha256))",
    "CREATE TABLE IF NOT EXISTS first_import (archive TEXT NOT NULL, data_folder TEXT NOT NULL,"
    " done_utc TEXT NOT NULL, imported INTEGER NOT NULL, left_alone INTEGER NOT NULL,"
    " PRIMARY KEY (archive, data_folder))",
    "CREATE TABLE IF NOT EXISTS audit (id INTEGER PRIMARY KEY, archive TEXT NOT NULL, token TEXT NOT NULL,"
    " at_utc TEXT NOT NULL, computer TEXT NOT NULL, account TEXT NOT NULL, program_version TEXT NOT NULL,"
    " serial TEXT NOT NULL, action TEXT NOT NULL, details TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,"
    " last_error TEXT NOT NULL, UNIQUE (archive, token))",
    "CREATE TABLE IF NOT EXISTS audit_intent (token TEXT PRIMARY KEY, archive TEXT NOT NULL, pid INTEGER NOT NULL,"
    " at_utc TEXT NOT NULL, computer TEXT NOT NULL, account TEXT NOT NULL, program_version TEXT NOT NULL,"
    " serial TEXT NOT NULL, action TEXT NOT NULL, details TEXT NOT NULL)",
};

QString UtcNow()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// The queue file on a connection of its own, closed and removed when this goes.
class TQueueFile
{
public:
    TQueueFile() : m_name(QStringLiteral("kv615-queue-%1").arg(g_queueConnections.fetchAndAddRelaxed(1))) {}
    ~TQueueFile()
    {
        if (!m_db.isValid())
            return;
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    TQueueFile(const TQueueFile &) = delete;
    TQueueFile &operator=(const TQueueFile &) = delete;

    // Opens the queue; with create, makes the file (and its folder) and tables when missing.
    // Without create, a missing file is "Missing" and nothing is made.
    enum class TOpen
    {
        Open,
        Missing,
        Failed
    };
    TOpen Open(const QString &path, bool create, QString *error)
    {
        if (path.isEmpty()) {
            *error = QStringLiteral("no queue file is named");
            return TOpen::Failed;
        }
        if (PathIsLink(path)) {
            *error = QStringLiteral("The archive queue %1 is a symbolic link; a queue is never opened through one")
                         .arg(path);
            return TOpen::Failed;
        }
        if (!PathExists(path)) {
            if (!create)
                return TOpen::Missing;
            QDir().mkpath(QFileInfo(path).absolutePath());
            // Private to the account (it names the account's files and waiting audit entries);
            // SQLite would make it 0644.
            CreateMissingFile(path, 0600);
        } else {
            // A queue of an older program, made 0644.
            KeepFileToOwner(path);
        }
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        // Two programs (the window and kv615ctl) may use the queue at one moment: wait, not fail.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!m_db.open()) {
            *error = QStringLiteral("Cannot open the archive queue %1: %2").arg(path, m_db.lastError().text());
            return TOpen::Failed;
        }
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("PRAGMA synchronous = FULL")) || !q.exec(QStringLiteral("PRAGMA user_version")) ||
            !q.next()) {
            *error = QStringLiteral("The archive queue %1 is not a database: %2").arg(path, q.lastError().text());
            return TOpen::Failed;
        }
        const int version = q.value(0).toInt();
        if (version > QueueVersion) {
            *error =
                QStringLiteral("The archive queue %1 was made by a newer program (version %2)").arg(path).arg(version);
            return TOpen::Failed;
        }
        if (version < QueueVersion) {
            // An empty file or an older one; CREATE TABLE IF NOT EXISTS lets two programs do this at
            // once, and leaves the tables of an older version (and what waits in them) as they are.
            for (const char *sql : QueueSchema) {
                if (!q.exec(QString::fromLatin1(sql))) {
                    *error = QStringLiteral("Cannot prepare the archive queue %1: %2").arg(path, q.lastError().text());
                    return TOpen::Failed;
                }
            }
            q.exec(QStringLiteral("PRAGMA user_version = %1").arg(QueueVersion));
        }
        return TOpen::Open;
    }

    QSqlDatabase &Db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

bool ReadRows(TQueueFile &queue, const QString &archive, QList<TQueuedDownload> &out, QString *error)
{
    QSqlQuery q(queue.Db());
    q.prepare(QStringLiteral("SELECT id, archive, file_path, record_path, serial, sha256, queued_utc, attempts,"
                             " last_error FROM queue WHERE archive = ? ORDER BY id"));
    q.addBindValue(archive);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        TQueuedDownload d;
        d.Id = q.value(0).toLongLong();
        d.Archive = q.value(1).toString();
        d.FilePath = PathFromStoredText(q.value(2).toString());
        d.RecordPath = PathFromStoredText(q.value(3).toString());
        d.Serial = q.value(4).toString();
        d.Sha256 = q.value(5).toString();
        d.QueuedUtc = q.value(6).toString();
        d.Attempts = q.value(7).toInt();
        d.LastError = q.value(8).toString();
        out << d;
    }
    return true;
}

bool ReadAuditRows(TQueueFile &queue, const QString &archive, QList<TQueuedAudit> &out, QString *error)
{
    QSqlQuery q(queue.Db());
    q.prepare(QStringLiteral("SELECT id, token, at_utc, computer, account, program_version, serial, action, details,"
                             " attempts, last_error FROM audit WHERE archive = ? ORDER BY id"));
    q.addBindValue(archive);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        TQueuedAudit a;
        a.Id = q.value(0).toLongLong();
        a.Record.Token = q.value(1).toString();
        a.Record.AtUtc = q.value(2).toString();
        a.Record.Computer = q.value(3).toString();
        a.Record.Account = q.value(4).toString();
        a.Record.ProgramVersion = q.value(5).toString();
        a.Record.Serial = q.value(6).toString();
        a.ActionName = q.value(7).toString();
        if (const std::optional<TAuditAction> action = AuditActionOf(a.ActionName))
            a.Record.Action = *action;
        a.Record.Details = q.value(8).toString();
        a.Attempts = q.value(9).toInt();
        a.LastError = q.value(10).toString();
        out << a;
    }
    return true;
}

void KeepAudit(TQueueFile &queue, QList<TQueuedAudit> &entries, const QString &reason)
{
    for (TQueuedAudit &a : entries) {
        QSqlQuery q(queue.Db());
        q.prepare(QStringLiteral("UPDATE audit SET attempts = attempts + 1, last_error = ? WHERE id = ?"));
        q.addBindValue(reason);
        q.addBindValue(a.Id);
        q.exec();
        a.Attempts += 1;
        a.LastError = reason;
    }
}

// The intents of this archive left by processes of this computer that have ended: each becomes a
// queued entry whose details say its outcome is unknown (the logger may have taken the change),
// unless its entry was queued already. The queue is beside data/, so its writers are local.
void PromoteEndedIntents(TQueueFile &queue, const QString &archive)
{
    QSqlQuery q(queue.Db());
    q.prepare(QStringLiteral("SELECT token, pid, at_utc, computer, account, program_version, serial, action, details"
                             " FROM audit_intent WHERE archive = ? ORDER BY at_utc"));
    q.addBindValue(archive);
    if (!q.exec())
        return;
    struct TIntent
    {
        QString Token;
        qint64 Pid;
        QStringList Values;
        QString Details;
    };
    QList<TIntent> ended;
    while (q.next()) {
        const qint64 pid = q.value(1).toLongLong();
        if (ProcessRunning(pid))
            continue; // its writer still runs: it records the entry itself
        ended << TIntent{q.value(0).toString(),
                         pid,
                         {q.value(2).toString(), q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                          q.value(6).toString(), q.value(7).toString()},
                         q.value(8).toString()};
    }
    for (const TIntent &i : std::as_const(ended)) {
        QSqlDatabase &db = queue.Db();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO audit (archive, token, at_utc, computer, account, program_version,"
                                      " serial, action, details, last_error) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                                      " ON CONFLICT (archive, token) DO NOTHING"));
        insert.addBindValue(archive);
        insert.addBindValue(i.Token);
        for (const QString &v : i.Values)
            insert.addBindValue(v);
        insert.addBindValue(OutcomeUnknownDetails(i.Details));
        insert.addBindValue(QStringLiteral("the program ended before the logger's answer was recorded"));
        QSqlQuery drop(db);
        drop.prepare(QStringLiteral("DELETE FROM audit_intent WHERE token = ?"));
        drop.addBindValue(i.Token);
        if (insert.exec() && drop.exec())
            db.commit();
        else
            db.rollback();
    }
}

// Appends the waiting entries in the order they were queued; each leaves the queue once the
// archive holds it (its token makes a second sending after a kill append nothing). The first that
// fails stops the rest, so that the chain keeps their order.
void SendAuditRows(TQueueFile &queue, TSiteArchive &archive, QList<TQueuedAudit> entries, TSyncResult &r)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TQueuedAudit &a = entries[i];
        QString why;
        if (!AuditActionOf(a.ActionName))
            why = QStringLiteral("the action \"%1\" is unknown to this program").arg(a.ActionName);
        else
            archive.AppendAudit(a.Record, nullptr, &why);
        if (why.isEmpty()) {
            QSqlQuery q(queue.Db());
            q.prepare(QStringLiteral("DELETE FROM audit WHERE id = ?"));
            q.addBindValue(a.Id);
            q.exec();
            ++r.AuditSent;
            continue;
        }
        QList<TQueuedAudit> rest = entries.mid(i);
        KeepAudit(queue, rest, why);
        r.AuditWaiting = int(rest.size());
        if (r.Error.isEmpty())
            r.Error = why;
        return;
    }
}

// A kept history file's bytes, read as the download record is: a regular file within the bound
// of one download, opened without waiting (a FIFO, a device or a link to one is refused).
TFileRead ReadKeptBytes(const QString &path, QByteArray &bytes, QString &why, qint64 *modified = nullptr)
{
    return ReadRegularFile(path, MaxDownloadHistoryBytes, bytes, why, modified);
}

QString LeftReason(const TVerificationResult &v)
{
    switch (v.State) {
    case TVerification::Verified:
        break;
    case TVerification::Changed:
        return QStringLiteral("changed since it was downloaded (its SHA-256 differs from its download record's)");
    case TVerification::NotVerified:
        return v.Problem.isEmpty() ? QStringLiteral("no download record beside it")
                                   : QStringLiteral("its download record was ignored: %1").arg(v.Problem);
    case TVerification::Damaged:
        return QStringLiteral("its download record is damaged: %1").arg(v.Problem);
    }
    return QString();
}

} // namespace

QString ArchiveQueuePath(const QString &dataFolder)
{
    const QString folder = QDir::cleanPath(dataFolder);
    return QDir::cleanPath(QFileInfo(folder).absolutePath() + QStringLiteral("/archive-queue.sqlite"));
}

TArchiveTarget MakeArchiveTarget(const QString &archiveName, const QString &dataFolder)
{
    TArchiveTarget t;
    t.Name = archiveName;
    t.QueueFile = ArchiveQueuePath(dataFolder);
    // A link there is refused when the queue is opened, with its name; never taken as another's.
    if (!PathIsLink(t.QueueFile) && PathOwnedByOther(t.QueueFile)) {
        t.OthersQueue = t.QueueFile;
        t.QueueFile = TPubShareInfo::UserFolder() + QStringLiteral("archive-queue.sqlite");
    }
    t.Computer = QSysInfo::machineHostName();
    t.Account = AccountName();
    return t;
}

QString OwnQueueText(const TArchiveTarget &target, int langCode)
{
    if (target.OthersQueue.isEmpty())
        return QString();
    enum class TId
    {
        OwnQueue
    };
    // %1: the other account's queue, %2: this account's.
    static const TTextRow<TId> rows[] = {
        {TId::OwnQueue, "档案库的等待队列 %1 属于另一个账户；本账户的下载改在 %2 中等待归档。",
         "檔案庫的等待佇列 %1 屬於另一個帳戶；本帳戶的下載改在 %2 中等待歸檔。",
         "The archive queue %1 belongs to another account; this account's downloads wait for the archive in %2."},
    };
    return PickText(rows, TId::OwnQueue, langCode)
        .arg(QDir::toNativeSeparators(target.OthersQueue), QDir::toNativeSeparators(target.QueueFile));
}

QString ArchiveKey(const QString &archiveName)
{
    // Never with a password: the queue is a file on the local disk.
    return ArchiveShownName(archiveName);
}

bool ReadKeptDownload(const QString &historyPath, const QString &serial, TArchiveDownload &out,
                      TVerificationResult *verification, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QByteArray bytes;
    QString why;
    qint64 modified = 0;
    switch (ReadKeptBytes(historyPath, bytes, why, &modified)) {
    case TFileRead::Missing:
        return fail(QStringLiteral("Cannot read %1: no such file").arg(historyPath));
    case TFileRead::Refused:
        return fail(QStringLiteral("Cannot read %1: %2").arg(historyPath, why));
    case TFileRead::Read:
        break;
    }
    const TVerificationResult v = VerifyHistoryBytes(historyPath, bytes);
    if (verification)
        *verification = v;
    TAnalyRec rec;
    if (!DecodeHistory(bytes, rec, &why))
        return fail(QStringLiteral("Not a valid history file %1: %2").arg(historyPath, why));

    out = TArchiveDownload();
    out.Data = rec;
    out.FilePath = QFileInfo(historyPath).absoluteFilePath();
    out.FileSha256 = Sha256Hex(bytes);
    const QString given = serial.trimmed();
    if (v.State == TVerification::Verified && v.Record) {
        const QString recorded = v.Record->IDSerial.trimmed();
        // A serial typed by hand must not put a recorded download under another logger.
        if (!given.isEmpty() && given != recorded)
            return fail(QStringLiteral("%1: its download record names the logger %2, not %3")
                            .arg(historyPath, recorded, given));
        out.Record = v.Record;
        out.Serial = recorded;
        return true;
    }
    if (given.isEmpty())
        return fail(QStringLiteral("%1: %2; name its logger's serial").arg(historyPath, LeftReason(v)));
    out.Serial = given;
    // Without a record the file's own time stands for the download's.
    out.DownloadedAt = QDateTime::fromSecsSinceEpoch(modified);
    return true;
}

bool QueueDownload(const TArchiveTarget &target, const QString &historyPath, const QString &serial,
                   const QString &sha256, const QString &reason, QString *error)
{
    TQueueFile queue;
    QString why;
    if (queue.Open(target.QueueFile, true, &why) != TQueueFile::TOpen::Open) {
        if (error)
            *error = why;
        return false;
    }
    const QString path = QFileInfo(historyPath).absoluteFilePath();
    const QString record = DownloadRecordPath(path);
    QSqlQuery q(queue.Db());
    q.prepare(QStringLiteral("INSERT INTO queue (archive, file_path, record_path, serial, sha256, queued_utc,"
                             " last_error) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (archive, file_path, sha256)"
                             " DO UPDATE SET last_error = excluded.last_error"));
    q.addBindValue(ArchiveKey(target.Name));
    q.addBindValue(StoredPathText(path));
    q.addBindValue(PathExists(record) ? StoredPathText(record) : QStringLiteral(""));
    q.addBindValue(serial.trimmed().isNull() ? QStringLiteral("") : serial.trimmed());
    q.addBindValue(sha256.isNull() ? QStringLiteral("") : sha256);
    q.addBindValue(UtcNow());
    q.addBindValue(reason.isNull() ? QStringLiteral("") : reason);
    if (!q.exec()) {
        if (error)
            *error =
                QStringLiteral("Cannot write the archive queue %1: %2").arg(target.QueueFile, q.lastError().text());
        return false;
    }
    return true;
}

TSendResult ArchiveKeptDownload(const TArchiveTarget &target, const QString &historyPath, const QString &serial)
{
    TSendResult r;
    TArchiveDownload d;
    TVerificationResult v;
    QString why;
    QString queueSerial = serial;
    QString sha;
    // A file that cannot be read now waits as before; what the archive said decides for itself.
    TArchiveRetry retry = TArchiveRetry::Later;
    if (ReadKeptDownload(historyPath, serial, d, &v, &why)) {
        queueSerial = d.Serial;
        sha = d.FileSha256;
        d.Computer = target.Computer;
        d.Account = target.Account;
        TArchiveReach reach(target.Door, target.Name);
        if (TSiteArchive *archive = reach.Open(&why)) {
            r.Import = archive->Import(d);
            if (r.Import.Ok) {
                r.Outcome = r.Import.AlreadyArchived ? TSendOutcome::AlreadyArchived : TSendOutcome::Archived;
                return r;
            }
            why = r.Import.Error;
        }
        retry = ArchiveRetryOf(why);
    } else {
        sha = v.ActualSha256;
    }
    if (retry == TArchiveRetry::Never) {
        qCInfo(lcArchive) << "refused" << historyPath << why;
        r.Outcome = TSendOutcome::Refused;
        r.Error = why;
        return r;
    }
    // Not archived now: the download waits, with the reason, and is sent later.
    QString queueError;
    qCInfo(lcArchive) << "queue" << historyPath << why;
    if (QueueDownload(target, historyPath, queueSerial, sha, why, &queueError)) {
        r.Outcome = retry == TArchiveRetry::AfterRepair ? TSendOutcome::Refused : TSendOutcome::Queued;
        r.Queued = true;
        r.Error = why;
    } else {
        r.Outcome = TSendOutcome::Failed;
        r.Error = QStringLiteral("%1; %2").arg(why, queueError);
    }
    return r;
}

namespace {

// The rows of one kind waiting for the target's archive, read from its queue by read; a queue file
// that is not there yet holds none.
template <typename Row>
bool ReadQueued(const TArchiveTarget &target, QList<Row> &out, QString *error,
                bool (*read)(TQueueFile &, const QString &, QList<Row> &, QString *))
{
    out.clear();
    TQueueFile queue;
    QString why;
    switch (queue.Open(target.QueueFile, false, &why)) {
    case TQueueFile::TOpen::Missing:
        return true;
    case TQueueFile::TOpen::Failed:
        if (error)
            *error = why;
        return false;
    case TQueueFile::TOpen::Open:
        break;
    }
    return read(queue, ArchiveKey(target.Name), out, error);
}

} // namespace

bool QueuedDownloads(const TArchiveTarget &target, QList<TQueuedDownload> &out, QString *error)
{
    return ReadQueued(target, out, error, ReadRows);
}

int WaitingCount(const TArchiveTarget &target)
{
    QList<TQueuedDownload> rows;
    return QueuedDownloads(target, rows) ? int(rows.size()) : -1;
}

QMap<QString, int> WaitingBySerial(const TArchiveTarget &target)
{
    QMap<QString, int> out;
    QList<TQueuedDownload> rows;
    if (QueuedDownloads(target, rows)) {
        for (const TQueuedDownload &d : std::as_const(rows))
            ++out[d.Serial];
    }
    return out;
}

namespace {

// A queued download stays, with the reason and one attempt more.
void KeepQueued(TQueueFile &queue, TQueuedDownload d, const QString &reason, TSyncResult &r)
{
    QSqlQuery q(queue.Db());
    q.prepare(QStringLiteral("UPDATE queue SET attempts = attempts + 1, last_error = ? WHERE id = ?"));
    q.addBindValue(reason);
    q.addBindValue(d.Id);
    q.exec();
    d.Attempts += 1;
    d.LastError = reason;
    r.Waiting << d;
}

// The archive refused the download for what it is (another kind than the logger's, say) or for
// who sends it: no later sending would go otherwise, so it waits no more. Its file stays kept.
void DropRefused(TQueueFile &queue, TQueuedDownload d, const QString &reason, TSyncResult &r)
{
    QSqlQuery q(queue.Db());
    q.prepare(QStringLiteral("DELETE FROM queue WHERE id = ?"));
    q.addBindValue(d.Id);
    q.exec();
    qCInfo(lcArchive) << "refused" << d.FilePath << reason;
    d.LastError = reason;
    r.Refused << d;
}

// Sends one queued download: true once the archive holds it (it is then taken out of the queue;
// already says the archive held it before), else false with why it still waits, or why the
// archive refused it for good (refused).
bool SendQueuedRow(TQueueFile &queue, TSiteArchive &archive, const TArchiveTarget &target, const TQueuedDownload &d,
                   bool &already, bool &refused, QString &why)
{
    if (!PathExists(d.FilePath)) {
        why = QStringLiteral("the file is gone: %1").arg(d.FilePath);
        return false;
    }
    TArchiveDownload download;
    TVerificationResult v;
    if (!ReadKeptDownload(d.FilePath, d.Serial, download, &v, &why))
        return false;
    // What was downloaded is what gets archived, or nothing: changed bytes are not that download.
    if (download.FileSha256 != d.Sha256) {
        why = QStringLiteral("the file changed since it was queued (its SHA-256 is %1, it was %2)")
                  .arg(download.FileSha256, d.Sha256);
        return false;
    }
    // A record that vouched for the file when it was queued must still do so: without it the
    // download would go in under another download time, as a second download.
    if (!d.RecordPath.isEmpty() && v.State != TVerification::Verified) {
        why = QStringLiteral("its download record no longer verifies: %1").arg(LeftReason(v));
        return false;
    }
    download.Computer = target.Computer;
    download.Account = target.Account;
    const TArchiveImportResult imported = archive.Import(download);
    if (!imported.Ok) {
        why = imported.Error;
        refused = ArchiveRetryOf(why) == TArchiveRetry::Never;
        return false;
    }
    // Taken out once the archive holds it; a kill between the two leaves a row that the next
    // sync finds already archived.
    QSqlQuery q(queue.Db());
    q.prepare(QStringLiteral("DELETE FROM queue WHERE id = ?"));
    q.addBindValue(d.Id);
    q.exec();
    already = imported.AlreadyArchived;
    return true;
}

// Nothing reaches the archive: every queued download and audit entry stays, with why.
void KeepAllQueued(TQueueFile &queue, const QList<TQueuedDownload> &rows, QList<TQueuedAudit> &entries,
                   const QString &why, TSyncResult &r)
{
    r.Reached = false;
    r.Error = why;
    for (const TQueuedDownload &d : std::as_const(rows))
        KeepQueued(queue, d, why, r);
    KeepAudit(queue, entries, why);
    r.AuditWaiting = int(entries.size());
}

void SendQueuedRows(TQueueFile &queue, TSiteArchive &archive, const TArchiveTarget &target,
                    const QList<TQueuedDownload> &rows, TSyncResult &r)
{
    for (const TQueuedDownload &d : std::as_const(rows)) {
        bool already = false, refused = false;
        QString reason;
        if (!SendQueuedRow(queue, archive, target, d, already, refused, reason)) {
            if (refused)
                DropRefused(queue, d, reason, r);
            else
                KeepQueued(queue, d, reason, r);
        } else if (already)
            ++r.AlreadyThere;
        else
            ++r.Sent;
    }
}

// Whether the data folder's files went to this archive once (r.AlreadyDone); false when the queue
// cannot say.
bool FindFirstImport(TQueueFile &queue, const QString &key, const QString &folder, TFirstImportResult &r)
{
    QSqlQuery q(queue.Db());
    q.prepare(QStringLiteral("SELECT 1 FROM first_import WHERE archive = ? AND data_folder = ?"));
    q.addBindValue(key);
    q.addBindValue(folder);
    if (!q.exec()) {
        r.Reached = false;
        r.Error = q.lastError().text();
        return false;
    }
    if (q.next())
        r.AlreadyDone = true;
    return true;
}

// One file of the data folder goes in when its download record vouches for it; else it is left,
// with why.
void ImportFolderFile(TSiteArchive &archive, const TArchiveTarget &target, const QString &path, TFirstImportResult &r)
{
    TArchiveDownload d;
    TVerificationResult v;
    QString why;
    const bool read = ReadKeptDownload(path, QString(), d, &v, &why);
    if (v.State != TVerification::Verified) {
        r.Left << TLeftFile{path, LeftReason(v), v.State};
        return;
    }
    if (!read) {
        r.Left << TLeftFile{path, why};
        return;
    }
    d.Computer = target.Computer;
    d.Account = target.Account;
    const TArchiveImportResult imported = archive.Import(d);
    if (!imported.Ok) {
        r.Left << TLeftFile{path, imported.Error};
    } else if (imported.AlreadyArchived) {
        ++r.AlreadyArchived;
    } else {
        ++r.Imported;
        r.Added += imported.Added;
    }
}

void RememberFirstImport(TQueueFile &queue, const TArchiveTarget &target, const QString &key, const QString &folder,
                         TFirstImportResult &r)
{
    QSqlQuery q(queue.Db());
    q.prepare(QStringLiteral("INSERT INTO first_import (archive, data_folder, done_utc, imported, left_alone)"
                             " VALUES (?, ?, ?, ?, ?) ON CONFLICT (archive, data_folder) DO NOTHING"));
    q.addBindValue(key);
    q.addBindValue(folder);
    q.addBindValue(UtcNow());
    q.addBindValue(r.Imported);
    q.addBindValue(int(r.Left.size()));
    if (!q.exec())
        r.Error = QStringLiteral("Cannot remember the import in %1: %2").arg(target.QueueFile, q.lastError().text());
}

} // namespace

TSyncResult SendQueuedDownloads(const TArchiveTarget &target)
{
    TSyncResult r;
    TQueueFile queue;
    switch (queue.Open(target.QueueFile, false, &r.Error)) {
    case TQueueFile::TOpen::Missing:
        return r;
    case TQueueFile::TOpen::Failed:
        r.Reached = false;
        return r;
    case TQueueFile::TOpen::Open:
        break;
    }
    QList<TQueuedDownload> rows;
    QList<TQueuedAudit> entries;
    PromoteEndedIntents(queue, ArchiveKey(target.Name));
    if (!ReadRows(queue, ArchiveKey(target.Name), rows, &r.Error) ||
        !ReadAuditRows(queue, ArchiveKey(target.Name), entries, &r.Error)) {
        r.Reached = false;
        return r;
    }
    if (rows.isEmpty() && entries.isEmpty())
        return r;

    TArchiveReach reach(target.Door, target.Name);
    QString why;
    TSiteArchive *const archive = reach.Open(&why);
    if (!archive) {
        KeepAllQueued(queue, rows, entries, why, r);
        return r;
    }
    // The audit entries first: an import below records its own entry after theirs, and the chain
    // then tells the actions in the order they were done where it can.
    SendAuditRows(queue, *archive, entries, r);
    SendQueuedRows(queue, *archive, target, rows, r);
    qCInfo(lcArchive) << "sent" << r.Sent << "queued downloads," << r.AlreadyThere << "archived already,"
                      << r.Waiting.size() << "still wait;" << r.AuditSent << "audit entries sent," << r.AuditWaiting
                      << "wait";
    return r;
}

QStringList DataFolderHistoryFiles(const QString &dataFolder)
{
    return QDir(dataFolder)
        .entryList({QStringLiteral("*.log")}, QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name);
}

TFirstImportResult ImportDataFolderOnce(const TArchiveTarget &target, const QString &dataFolder,
                                        const std::optional<QStringList> &files)
{
    TFirstImportResult r;
    TQueueFile queue;
    if (queue.Open(target.QueueFile, true, &r.Error) != TQueueFile::TOpen::Open) {
        r.Reached = false;
        return r;
    }
    const QString key = ArchiveKey(target.Name);
    const QString folder = QDir(dataFolder).absolutePath();
    if (!FindFirstImport(queue, key, folder, r) || r.AlreadyDone)
        return r;
    TArchiveReach reach(target.Door, target.Name);
    TSiteArchive *const archive = reach.Open(&r.Error);
    if (!archive) {
        r.Reached = false;
        return r;
    }
    const QStringList names = files ? *files : DataFolderHistoryFiles(folder);
    for (const QString &name : names)
        ImportFolderFile(*archive, target, folder + QLatin1Char('/') + name, r);
    RememberFirstImport(queue, target, key, folder, r);
    return r;
}

namespace {

// The queue's text columns are NOT NULL: a null string is stored empty.
QString NotNull(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// An entry's content from its time to its details, in the order the queue's tables hold it.
QVariantList EntryValues(const TAuditRecord &r)
{
    return {NotNull(r.AtUtc),  NotNull(r.Computer),       NotNull(r.Account), NotNull(r.ProgramVersion),
            NotNull(r.Serial), AuditActionName(r.Action), NotNull(r.Details)};
}

// Runs one statement that writes a row of an audit table into the target's queue (made when
// missing).
bool WriteAuditRow(const TArchiveTarget &target, const QString &sql, const QVariantList &values, QString *error)
{
    TQueueFile queue;
    QString why;
    if (queue.Open(target.QueueFile, true, &why) != TQueueFile::TOpen::Open) {
        if (error)
            *error = why;
        return false;
    }
    QSqlQuery q(queue.Db());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        if (error)
            *error =
                QStringLiteral("Cannot write the archive queue %1: %2").arg(target.QueueFile, q.lastError().text());
        return false;
    }
    return true;
}

} // namespace

bool QueueAuditRecord(const TArchiveTarget &target, const TAuditRecord &record, const QString &reason, QString *error)
{
    const QVariantList values = QVariantList{ArchiveKey(target.Name), NotNull(record.Token)} + EntryValues(record) +
                                QVariantList{NotNull(reason)};
    return WriteAuditRow(target,
                         QStringLiteral("INSERT INTO audit (archive, token, at_utc, computer, account, program_version,"
                                        " serial, action, details, last_error) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                                        " ON CONFLICT (archive, token) DO UPDATE SET last_error = excluded.last_error"),
                         values, error);
}

QString OutcomeUnknownDetails(const QString &details)
{
    QJsonObject o = QJsonDocument::fromJson(details.toUtf8()).object();
    o.insert(QStringLiteral("outcome"), QStringLiteral("unknown"));
    return AuditDetails(o);
}

bool BeginAuditIntent(const TArchiveTarget &target, const TAuditRecord &record, QString *error)
{
    const QVariantList values =
        QVariantList{NotNull(record.Token), ArchiveKey(target.Name), QCoreApplication::applicationPid()} +
        EntryValues(record);
    return WriteAuditRow(target,
                         QStringLiteral("INSERT OR REPLACE INTO audit_intent (token, archive, pid, at_utc, computer,"
                                        " account, program_version, serial, action, details)"
                                        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                         values, error);
}

void EndAuditIntent(const TArchiveTarget &target, const QString &token)
{
    TQueueFile queue;
    QString why;
    if (queue.Open(target.QueueFile, false, &why) != TQueueFile::TOpen::Open)
        return;
    QSqlQuery q(queue.Db());
    q.prepare(QStringLiteral("DELETE FROM audit_intent WHERE token = ?"));
    q.addBindValue(token);
    q.exec();
}

TAuditOutcome RecordAudit(const TArchiveTarget &target, const TAuditRecord &record, QString *error)
{
    QString why;
    {
        TArchiveReach reach(target.Door, target.Name);
        TSiteArchive *const archive = reach.Open(&why);
        if (archive && archive->AppendAudit(record, nullptr, &why))
            return TAuditOutcome::Appended;
    }
    QString queueError;
    qCInfo(lcArchive) << "queue audit entry" << AuditActionName(record.Action) << why;
    if (QueueAuditRecord(target, record, why, &queueError)) {
        if (error)
            *error = why;
        return TAuditOutcome::Queued;
    }
    if (error)
        *error = QStringLiteral("%1; %2").arg(why, queueError);
    return TAuditOutcome::Failed;
}

bool ArchiveOpens(const TArchiveTarget &target, QString *error)
{
    TArchiveReach reach(target.Door, target.Name);
    return reach.Open(error) != nullptr;
}

bool ReadAuditHead(const TArchiveTarget &target, TAuditHead &out, QString *error)
{
    TArchiveReach reach(target.Door, target.Name);
    TSiteArchive *const archive = reach.Open(error);
    return archive && archive->AuditHead(out, error);
}

TAuditOutcome RecordReportWritten(const TArchiveTarget &target, const TReportAudit &report, QString *error)
{
    const QString file = QFileInfo(report.PdfPath).fileName();
    QJsonObject written{{QStringLiteral("file"), file}, {QStringLiteral("sha256"), report.Sha256}};
    written.insert(QStringLiteral("head"), report.Head
                                               ? QJsonValue(QJsonObject{{QStringLiteral("number"), report.Head->Number},
                                                                        {QStringLiteral("hash"), report.Head->Hash}})
                                               : QJsonValue(QJsonValue::Null));
    TAuditOutcome outcome =
        RecordAudit(target, MakeAuditRecord(TAuditAction::ReportWritten, report.Serial, written), error);
    if (outcome == TAuditOutcome::Failed || report.Signer.isEmpty())
        return outcome;
    TAuditRecord signedRecord = MakeAuditRecord(TAuditAction::ReportSigned, report.Serial,
                                                QJsonObject{{QStringLiteral("file"), file},
                                                            {QStringLiteral("sha256"), report.Sha256},
                                                            {QStringLiteral("signer"), report.Signer},
                                                            {QStringLiteral("account"), report.SignerAccount},
                                                            {QStringLiteral("meaning"), report.Meaning}});
    // The entry's time is the one printed in the signature block.
    if (!report.SignedUtc.isEmpty())
        signedRecord.AtUtc = report.SignedUtc;
    const TAuditOutcome signedOutcome = RecordAudit(target, signedRecord, error);
    if (signedOutcome != TAuditOutcome::Appended)
        outcome = signedOutcome;
    return outcome;
}

bool QueuedAuditEntries(const TArchiveTarget &target, QList<TQueuedAudit> &out, QString *error)
{
    return ReadQueued(target, out, error, ReadAuditRows);
}

TAuditRecord DownloadKeptRecord(const TArchiveTarget &target, const QString &historyPath)
{
    QByteArray bytes;
    QString why;
    ReadKeptBytes(historyPath, bytes, why);
    const TVerificationResult v = VerifyHistoryBytes(historyPath, bytes);
    const QString serial = v.Record ? v.Record->IDSerial.trimmed() : QString();
    const QJsonObject details{{QStringLiteral("file"), StoredPathText(QFileInfo(historyPath).absoluteFilePath())},
                              {QStringLiteral("sha256"), Sha256Hex(bytes)},
                              {QStringLiteral("bytes"), qint64(bytes.size())}};
    TAuditRecord record = MakeAuditRecord(TAuditAction::DownloadKept, serial, details);
    record.Computer = target.Computer;
    record.Account = target.Account;
    return record;
}

TAuditOutcome RecordDownloadKept(const TArchiveTarget &target, const QString &historyPath, QString *error)
{
    return RecordAudit(target, DownloadKeptRecord(target, historyPath), error);
}
