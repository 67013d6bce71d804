// Sending kept downloads to the archive without ever losing one. A download is kept as a history
// file first (with its download record beside it); then it goes to the archive. When the archive
// cannot be reached, the download waits in a small local SQLite file beside data/ (the queue) and
// is sent later: at start-up, after the next download, and by `kv615ctl archive sync`.
//
// Every function here is synchronous and opens its own connections (the archive's and the
// queue's) under names no other call uses, and closes them before it returns: a window calls them
// from a worker thread, kv615ctl from its main thread. A target with a door (uArchiveDoor.h) uses
// the door's archive instead, opened once for a whole command. Every wait on the archive ends
// within its limits (uSiteArchive.h); the work is then queued. docs/archive.md describes the queue.
#pragma once

#include "uArchiveDoor.h"
#include "uDownloadRecord.h"
#include "uSiteArchive.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

// The archive of a run and where its downloads wait while it cannot be reached.
struct TArchiveTarget
{
    QString Name;      // as the run names it (ChooseArchiveName): a file or a connection URI
    QString QueueFile; // the local queue (ArchiveQueuePath, or this account's own: see OthersQueue)
    // The queue found beside data/ that another account made (a shared program folder): this
    // account's downloads wait in its own per-user data folder instead. Empty when none was.
    QString OthersQueue;
    // Who downloads, kept with each download.
    QString Computer;
    QString Account;
    // The command's one way into the archive, shared by the copies of the target; none: each call
    // opens (and closes) its own connection.
    std::shared_ptr<TArchiveDoor> Door;
};

// The queue of a data folder: archive-queue.sqlite beside data/ ("…/data/" → "…/archive-queue.sqlite").
QString ArchiveQueuePath(const QString &dataFolder);

// A target for the archive name and data folder, with this computer and account. The queue is
// private to the account that made it (0600): where another account's queue lies beside data/,
// this account's is archive-queue.sqlite in its per-user data folder (TPubShareInfo::UserFolder).
TArchiveTarget MakeArchiveTarget(const QString &archiveName, const QString &dataFolder);
// What a front end says when the target's queue is not the one beside data/ (OthersQueue set), in
// the language of langCode; empty otherwise.
QString OwnQueueText(const TArchiveTarget &target, int langCode);

// How the queue tells archives apart: the absolute file of an SQLite archive, the URI of a
// PostgreSQL one (as the location shows it, without a password).
QString ArchiveKey(const QString &archiveName);

// A kept history file made ready for the archive: its bytes read once, hashed and decoded, and its
// download record used when it verifies. Without a verified record the serial must be given (the
// download time is then the file's modification time). False with the reason when the file cannot
// be read or decoded, or when no serial is known; `verification` tells what the record said.
bool ReadKeptDownload(const QString &historyPath, const QString &serial, TArchiveDownload &out,
                      TVerificationResult *verification = nullptr, QString *error = nullptr);

enum class TSendOutcome
{
    Archived,        // imported now
    AlreadyArchived, // the archive held this download already
    Queued,          // kept in the queue, sent later: the archive could not take it now; Error says why
    // The archive refused it (Error says why; ArchiveRetryOf tells): another kind than the logger's,
    // an account that may not write, a name it cannot be opened by. Not queued, as a later attempt
    // would be refused the same way; the file stays kept. A damaged archive, or one of a newer
    // program, refuses too, but the download waits in the queue for the repair (Queued).
    Refused,
    Failed, // neither archived nor queued (the queue itself cannot be written); Error says why
};

struct TSendResult
{
    TSendOutcome Outcome = TSendOutcome::Failed;
    TArchiveImportResult Import; // when the import ran
    bool Queued = false;         // it waits in the queue (Queued, and Refused by a damaged archive)
    QString Error;
};

// Sends a kept download to the archive right after its file was written: imported; queued when the
// archive cannot be reached or is busy; refused (and not queued) when the archive says no for good.
// serial may be empty when the record names it.
TSendResult ArchiveKeptDownload(const TArchiveTarget &target, const QString &historyPath,
                                const QString &serial = QString());

// One download waiting in the queue.
struct TQueuedDownload
{
    qint64 Id = 0;
    QString Archive; // ArchiveKey of the archive it waits for
    QString FilePath;
    QString RecordPath; // the record beside it when it was queued; empty when there was none
    QString Serial;     // the serial it is archived under
    QString Sha256;     // of the file when it was queued
    QString QueuedUtc;  // "yyyy-MM-ddTHH:mm:ssZ"
    int Attempts = 0;   // how often sending was tried
    QString LastError;  // why it is still waiting
};

// Puts a download into the queue (once: the same file with the same bytes for the same archive is
// one entry; its reason is updated). False with the reason when the queue cannot be written.
bool QueueDownload(const TArchiveTarget &target, const QString &historyPath, const QString &serial,
                   const QString &sha256, const QString &reason, QString *error = nullptr);

// The downloads waiting for the target's archive, oldest first. False when the queue cannot be read;
// a queue file that is not there yet holds none.
bool QueuedDownloads(const TArchiveTarget &target, QList<TQueuedDownload> &out, QString *error = nullptr);

// How many downloads wait for the target's archive (for the window's status bar); -1 when the
// queue cannot be read.
int WaitingCount(const TArchiveTarget &target);
// The same per logger serial.
QMap<QString, int> WaitingBySerial(const TArchiveTarget &target);

// An audit entry waiting in the queue.
struct TQueuedAudit
{
    qint64 Id = 0;
    TAuditRecord Record;
    QString ActionName; // as queued
    int Attempts = 0;
    QString LastError;
};

enum class TAuditOutcome
{
    Appended, // in the archive's chain now
    Queued,   // in the queue, sent with the queued downloads; the error says why
    Failed,   // neither (the queue itself cannot be written)
};

// Appends an entry to the target's archive, or queues it with the time of its action when the
// archive cannot be reached or refuses it. Never drops one: Failed only when the queue cannot be
// written either.
TAuditOutcome RecordAudit(const TArchiveTarget &target, const TAuditRecord &record, QString *error = nullptr);
// Whether the target's archive can be opened now (through its door when it has one): where an
// entry could be appended at once. False with the reason.
bool ArchiveOpens(const TArchiveTarget &target, QString *error = nullptr);
// Records "download kept" for a history file just written: its file name, size and SHA-256, and
// the serial its download record names.
TAuditOutcome RecordDownloadKept(const TArchiveTarget &target, const QString &historyPath, QString *error = nullptr);
// That entry, not recorded yet (the window queues it at once and lets its sender append it).
TAuditRecord DownloadKeptRecord(const TArchiveTarget &target, const QString &historyPath);
// The head of the target's audit trail now. False with the reason when the archive cannot be
// opened or its trail read: a report then says it has none.
bool ReadAuditHead(const TArchiveTarget &target, TAuditHead &out, QString *error = nullptr);

// A PDF report just written, for its audit entries.
struct TReportAudit
{
    QString Serial;                 // the logger's; empty when none is known
    QString PdfPath;                // the entry keeps its file name
    QString Sha256;                 // of the bytes written
    std::optional<TAuditHead> Head; // the head printed on it; nothing when it said "no audit trail"
    // A signed report: who, as which account, what it means ("reviewed"/"approved"), and the time
    // printed in its signature block. Signer empty: not signed.
    QString Signer, SignerAccount, Meaning, SignedUtc;
};
// Records "report written" (file, SHA-256, head printed), then "report signed" (file, SHA-256,
// signer, account, meaning; at the signature's time) when the report is signed. Failed (with the
// reason) as soon as one entry can be neither appended nor queued.
TAuditOutcome RecordReportWritten(const TArchiveTarget &target, const TReportAudit &report, QString *error = nullptr);

// The entry of a change about to be sent to a logger, kept in the queue as an intent of this
// process before the request goes out. Once the entry itself is appended or queued (with the
// intent's token) the intent is ended. An intent whose process has ended without that (killed
// between the logger taking the change and the entry being recorded) is queued, at the next sync,
// as the entry with "outcome": "unknown" in its details.
bool BeginAuditIntent(const TArchiveTarget &target, const TAuditRecord &record, QString *error = nullptr);
void EndAuditIntent(const TArchiveTarget &target, const QString &token);
// Details (canonical JSON) with "outcome": "unknown" added: a change sent whose answer never came.
QString OutcomeUnknownDetails(const QString &details);

// Puts an entry into the queue (once per archive and token).
bool QueueAuditRecord(const TArchiveTarget &target, const TAuditRecord &record, const QString &reason,
                      QString *error = nullptr);
// The entries waiting for the target's archive, oldest first.
bool QueuedAuditEntries(const TArchiveTarget &target, QList<TQueuedAudit> &out, QString *error = nullptr);

struct TSyncResult
{
    bool Reached = true;            // false: the archive could not be opened (Error says why); nothing was sent
    int Sent = 0;                   // imported now, and taken out of the queue
    int AlreadyThere = 0;           // the archive held them already: taken out of the queue too
    QList<TQueuedDownload> Waiting; // still waiting, each with its reason
    // Refused by the archive for good, each with the reason: taken out of the queue, the file kept.
    QList<TQueuedDownload> Refused;
    int AuditSent = 0;    // audit entries appended now and taken out of the queue
    int AuditWaiting = 0; // audit entries still waiting
    QString Error;
};

// Sends every audit entry, then every download, waiting for the target's archive. Each is taken out of the queue once
// the archive holds it. One whose file is gone, or whose bytes differ from those it was queued with, stays with that
// reason: the file that was downloaded is no longer there to send.
TSyncResult SendQueuedDownloads(const TArchiveTarget &target);

// A history file of the data folder that the first-start import left alone.
struct TLeftFile
{
    QString Path;
    QString Reason;
    // What its record said; Verified for a file the archive refused (Reason says why).
    TVerification State = TVerification::Verified;
};

struct TFirstImportResult
{
    bool AlreadyDone = false; // it ran for this archive and data folder before: nothing was done
    bool Reached = true;      // false: the archive could not be opened (Error); it runs again next time
    int Imported = 0;         // files archived now
    int AlreadyArchived = 0;  // files the archive held already
    qint64 Added = 0;         // samples added
    QList<TLeftFile> Left;    // not imported: no record, changed, damaged, or refused by the archive
    QString Error;
};

// Imports the history files (*.log) already in a data folder, once per archive and data folder:
// those whose download record verifies go in under the record's serial; the others are returned
// with the reason, for `kv615ctl archive import --serial`. It counts as done once the archive was
// reached and every file was looked at; the queue file remembers that. files: the names to look
// at, listed by DataFolderHistoryFiles as the caller started, when files kept after that reach
// the archive their own way (their "download kept" first); none: the files there now.
TFirstImportResult ImportDataFolderOnce(const TArchiveTarget &target, const QString &dataFolder,
                                        const std::optional<QStringList> &files = std::nullopt);
// The history files (*.log) of a data folder, by name.
QStringList DataFolderHistoryFiles(const QString &dataFolder);
