// Whether a logger's records are in the archive before they are deleted: the one rule the window's
// Delete and `kv615ctl delete` both ask.
//
// How the logger's records are matched with the archive's samples. A download reads the logger's
// whole memory, and the logger's memory starts anew with a delete, so the archive holds the
// logger's present records when its latest download made after the last recorded delete is in
// it. Times are compared only where they share a clock: the delete's audit time and the
// download's time are both UTC; the samples are then taken by that download's own range on the
// logger's clock, so the logger's clock (its zone, its drift) never meets UTC. The records held
// are the archive's samples in that range, conflicts included (the archive keeps its own values
// there), and the download's samples with an impossible date (the archive never takes them; the
// kept file holds them). The logger's record count, read again just before, less those is what is
// not in the archive. A download in the same second as the delete counts as made before it: a few
// records asked about once too often rather than once too few.
//
// What it cannot see: a logger recording in a loop over a full memory keeps its count while new
// records replace old ones; a delete whose audit entry still waits in the local queue is not
// known to the archive yet.
#pragma once

#include <QString>

struct TDeleteCheck
{
    bool Read = false;     // the archive could be opened and read (Error says why not)
    int Records = 0;       // the logger's record count
    int Held = 0;          // of the logger's present records, those the archive holds
    int NotArchived = 0;   // Records - Held, never below 0
    QString LastDeleteUtc; // of the last recorded delete; empty when none is recorded
    QString Error;
};

// Applies the rule to the archive named (a file or a connection URI) for a logger's serial and
// record count. An archive that cannot be reached gives Read false: unknown, not "all archived".
// A logger without records has nothing to lose: Read without the archive being opened.
TDeleteCheck CheckBeforeDelete(const QString &archiveName, const QString &serial, int recordCount);
struct TArchiveTarget;
// The same through the target's door when it has one (uArchiveDoor.h).
TDeleteCheck CheckBeforeDelete(const TArchiveTarget &target, const QString &serial, int recordCount);

class TSiteArchive;
// The same on an archive opened already.
TDeleteCheck CheckBeforeDelete(TSiteArchive &archive, const QString &serial, int recordCount);
