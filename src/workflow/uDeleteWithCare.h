// Deleting a logger's records with care: the one decision the window's Delete, `kv615ctl delete`
// and the watch take before a logger forgets its records, and its words. Two things show that the
// archive holds the records the logger holds now:
// - the archive's samples where the records lie by the logger's clock (CheckBeforeDelete,
//   uDeleteCheck.h), with the record count and clock read just before;
// - a download of this connection that the archive took, with the record count read again
//   unchanged since: the window's Download first (ConnectionDownloadCheck) and the watch, whose
//   download is read back from the archive sample by sample (DownloadReadBackCheck).
// The second is the only one for a full logger, and wherever the first cannot decide. What each
// does with a "no" is its own: the window offers Download first / Delete anyway, kv615ctl refuses
// unless --force, the watch keeps the records (or downloads again).
#pragma once

#include "uArchiveHolds.h"
#include "uDeleteCheck.h"

#include <QJsonObject>
#include <QString>

#include <optional>

enum class TDeleteVerdict
{
    Delete,      // every record is in the archive
    NotArchived, // NotArchived records are not
    Undecided,   // the archive was read but cannot tell (a full logger, a clock set back...)
    Unchecked,   // the archive could not be read: unknown, never "all archived"
};

struct TDeleteDecision
{
    TDeleteVerdict Verdict = TDeleteVerdict::Unchecked;
    int NotArchived = -1; // records known not to be archived; -1 where the check cannot tell
    QString Why;          // in the language: why the records may not go; empty for Delete
    bool MayDelete() const { return Verdict == TDeleteVerdict::Delete; }
};

// The decision for the records of the logger named (its name and serial, for the words), from
// the check of the archive named.
TDeleteDecision DecideDelete(const TDeleteCheck &check, const QString &archiveName, const QString &loggerName,
                             const QString &serial, int langCode);

// A download of the logger in this connection that the archive took (imported, or held already),
// of `downloaded` records: with the count read again (check.Records) unchanged, it decides;
// otherwise the archive's check stands.
TDeleteCheck ConnectionDownloadCheck(const TDeleteCheck &check, std::optional<int> downloaded);

// The watch's proof as a check: the download of `downloaded` records read back from the archive
// (every sample there, no more differing than the import's conflicts), and the logger's record
// count now. Records the logger recorded after the download began are not held; a logger holding
// fewer than were downloaded holds records nobody downloaded.
TDeleteCheck DownloadReadBackCheck(const TArchiveHolding &readBack, int conflicts, int downloaded, int recordsNow);

// What "records deleted" adds when records not in the archive are deleted all the same (the
// window's Delete anyway, kv615ctl's --force): {"notArchived": N}, or "unknown" where the check
// could not tell. Empty for a delete the check allowed.
QJsonObject DeletedAnywayDetails(const TDeleteDecision &decision);
