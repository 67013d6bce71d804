// Whether the archive holds every sample of a download: the check before a logger's records may
// be deleted. The archive is read back (not trusted from the import's counts) over the download's
// time range and compared sample by sample in the tenths the archive stores.
#pragma once

#include "uKV615Types.h"

#include <QString>

struct TArchiveHolding
{
    bool Read = false; // the archive could be opened and read (Error says why not)
    int Samples = 0;   // samples of the download with a real date
    int Missing = 0;   // of those, times the archive does not hold
    int Differing = 0; // times the archive holds with other readings (its own, kept on a conflict)
    QString Error;
};

// Reads the archive's samples of serial over the download's time range and counts the download's
// samples it lacks or holds with other readings. A download without a sample with a real date
// holds nothing to check: Read with Samples 0.
TArchiveHolding CheckArchiveHolds(const QString &archiveName, const QString &serial, const TAnalyRec &data);
struct TArchiveTarget;
// The same through the target's door when it has one (uArchiveDoor.h).
TArchiveHolding CheckArchiveHolds(const TArchiveTarget &target, const QString &serial, const TAnalyRec &data);

// Every sample is there, and no more differ than the import reported as conflicts (the archive
// keeps its values then; the kept file keeps the logger's).
inline bool ArchiveHoldsAll(const TArchiveHolding &h, int conflicts)
{
    return h.Read && h.Missing == 0 && h.Differing <= conflicts;
}
