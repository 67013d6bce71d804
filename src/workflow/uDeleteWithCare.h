// Deleting a logger's records with care: the one decision the window's Delete, `kv615ctl delete`
// and the watch take before a logger forgets its records, and its words. Each asks it with what
// shows the archive holds the records:
// - the window and `kv615ctl delete`: the archive's rule for the logger now (CheckBeforeDelete,
//   uDeleteCheck.h), with the record count read just before;
// - the watch: the download it has just kept, read back from the archive sample by sample
//   (CheckArchiveHolds), and the record count read again after it (DownloadReadBackCheck).
// What each does with a "no" is its own: the window asks Download first / Delete anyway,
// kv615ctl refuses unless --force, the watch keeps the records (or downloads again).
#pragma once

#include "uArchiveHolds.h"
#include "uDeleteCheck.h"

#include <QString>

enum class TDeleteVerdict
{
    Delete,      // every record is in the archive
    NotArchived, // NotArchived records are not
    Unchecked,   // the archive could not be read: unknown, never "all archived"
};

struct TDeleteDecision
{
    TDeleteVerdict Verdict = TDeleteVerdict::Unchecked;
    int NotArchived = 0;
    QString Why; // in the language: why the records may not go; empty for Delete
    bool MayDelete() const { return Verdict == TDeleteVerdict::Delete; }
};

// The decision for the records of the logger named (its name and serial, for the words), from
// the check of the archive named.
TDeleteDecision DecideDelete(const TDeleteCheck &check, const QString &archiveName, const QString &loggerName,
                             const QString &serial, int langCode);

// The watch's proof as a check: the download of `downloaded` records read back from the archive
// (every sample there, no more differing than the import's conflicts), and the logger's record
// count now. Records the logger recorded after the download began are not held; a logger holding
// fewer than were downloaded holds records nobody downloaded.
TDeleteCheck DownloadReadBackCheck(const TArchiveHolding &readBack, int conflicts, int downloaded, int recordsNow);
