// Whether the archive holds the records a logger holds now, before they are deleted: the archive's
// side of the one rule the window's Delete, `kv615ctl delete` and the watch ask (uDeleteWithCare.h
// decides with it).
//
// How the logger's records are matched with the archive's samples. A logger records one sample an
// interval, and its clock goes on with it: the LogCount records it holds now lie, on its own
// clock, within LogCount × LogInterval before the clock, the newest within an interval of it. The
// archive keeps samples by the logger's serial and that same clock, so it holds these records
// when it holds, for the serial, at least LogCount samples between the clock less LogCount ×
// LogInterval and the clock, the newest within one interval of the clock; a minute of slack goes
// to each edge (the clock read a moment after the last sample, a clock that ticked over). What was
// deleted where, and which archive or queue heard of it, does not matter: the samples themselves
// show what is archived.
//
// What it cannot decide, and says so:
// - a sample archived later than the clock plus a minute: the clock was set back since (by another
//   computer, say), and the logger's records can no longer be told apart from the archive's;
// - a full logger (LogCount equal to its capacity): recording in a loop it replaces its oldest
//   records, and stopped it holds records of an unknown time;
// - a clock that is not a date.
// What it cannot see: a logger recording in a loop over a full memory between the check and the
// delete keeps its count while new records replace old ones.
#pragma once

#include "uKV615Types.h"

#include <QString>

#include <cstdint>
#include <optional>

// What the logger says of its memory, as read just before the delete.
struct TLoggerMemory
{
    QString Serial;
    int Records = 0;  // LogCount
    int Capacity = 0; // LogCapacity
    int Interval = 0; // LogInterval, seconds
    QString Clock;    // CurDateTime: "yyyy-MM-dd hh:mm:ss" on the logger's clock
};
TLoggerMemory LoggerMemoryOf(const TInterrupt &info);

// What the archive shows of the logger's present records.
enum class TArchiveProof
{
    Nothing,      // the logger holds no records: nothing to lose
    Held,         // the archive holds them
    Missing,      // fewer samples than records where they lie: NotArchived are not archived
    NotRecent,    // no archived sample within an interval of the clock: the newest records are not
    ClockSetBack, // the archive holds a sample later than the clock: it cannot tell
    Full,         // the logger's memory is full: the archive cannot tell
    NoClock,      // the logger's clock is not a date
};

struct TDeleteCheck
{
    // The archive could be opened and read (Error says why not), or need not be: no records, a full
    // logger and a clock that is no date are decided without it.
    bool Read = false;
    TArchiveProof Proof = TArchiveProof::Missing;
    int Records = 0;               // the logger's record count
    int Held = 0;                  // samples the archive holds where the records lie, at most Records
    int NotArchived = -1;          // records known not to be in the archive; -1 where the check cannot tell
    QString Clock;                 // the logger's clock as read
    std::optional<int64_t> Latest; // the archive's latest sample of the logger (seconds on its clock)
    QString Error;
    // The records may go: none to lose, or the archive holds them.
    bool Proves() const { return Proof == TArchiveProof::Nothing || (Read && Proof == TArchiveProof::Held); }
};

// The minute of slack on either side of the records' span, and the span itself: the first and
// last second (on the logger's clock) its records may lie in. Nothing when the clock is no date.
constexpr int64_t DeleteCheckSlackSeconds = 60;
struct TRecordSpan
{
    int64_t From = 0, To = 0; // where the records lie, the slack included
    int64_t NewestFrom = 0;   // the newest record lies here or later
};
std::optional<TRecordSpan> RecordSpanOf(const TLoggerMemory &memory);

class TSiteArchive;
// Applies the rule on an archive opened already.
TDeleteCheck CheckBeforeDelete(TSiteArchive &archive, const TLoggerMemory &memory);
struct TArchiveTarget;
// The same on the target's archive (through its door when it has one, uArchiveDoor.h). An archive
// that cannot be reached gives Read false: unknown, never "all archived". A logger without records
// has nothing to lose, and a full one or one whose clock is no date cannot be decided: the archive
// is not opened for them.
TDeleteCheck CheckBeforeDelete(const TArchiveTarget &target, const TLoggerMemory &memory);
