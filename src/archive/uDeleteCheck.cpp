// The check before a logger's records are deleted.
#include "uDeleteCheck.h"

#include "uArchiveQueue.h"
#include "uSiteArchive.h"

#include <QDate>
#include <QTime>

#include <algorithm>

TLoggerMemory LoggerMemoryOf(const TInterrupt &info)
{
    return TLoggerMemory{info.IDSerial.trimmed(), int(info.LogCount), int(info.LogCapacity), int(info.LogInterval),
                         info.CurDateTime};
}

namespace {

// The clock's text in seconds since 1899-12-30 00:00 on the same clock (the archive's sample
// times); nothing for a text that is no date and time. Zone-less, as the logger's clock is.
std::optional<int64_t> ClockSeconds(const QString &clock)
{
    const QDate date = QDate::fromString(clock.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(clock.mid(11), QStringLiteral("hh:mm:ss"));
    if (clock.size() != 19 || clock.at(10) != QLatin1Char(' ') || !date.isValid() || !time.isValid())
        return std::nullopt;
    return QDate(1899, 12, 30).daysTo(date) * ArchiveSecondsPerDay + time.msecsSinceStartOfDay() / 1000;
}

} // namespace

std::optional<TRecordSpan> RecordSpanOf(const TLoggerMemory &memory)
{
    const std::optional<int64_t> clock = ClockSeconds(memory.Clock);
    if (!clock)
        return std::nullopt;
    const int64_t interval = std::max(memory.Interval, 0);
    TRecordSpan span;
    span.From = *clock - int64_t(std::max(memory.Records, 0)) * interval - DeleteCheckSlackSeconds;
    span.To = *clock + DeleteCheckSlackSeconds;
    span.NewestFrom = *clock - interval - DeleteCheckSlackSeconds;
    return span;
}

namespace {

// What can be told without the archive: nothing to lose, or nothing the archive could show.
std::optional<TDeleteCheck> DecidedWithoutArchive(const TLoggerMemory &memory)
{
    TDeleteCheck c;
    c.Records = std::max(memory.Records, 0);
    c.Clock = memory.Clock;
    if (c.Records == 0) {
        c.Read = true;
        c.Proof = TArchiveProof::Nothing;
        c.NotArchived = 0;
        return c;
    }
    if (memory.Capacity > 0 && c.Records >= memory.Capacity) {
        c.Read = true;
        c.Proof = TArchiveProof::Full;
        return c;
    }
    if (!RecordSpanOf(memory)) {
        c.Read = true;
        c.Proof = TArchiveProof::NoClock;
        return c;
    }
    return std::nullopt;
}

} // namespace

TDeleteCheck CheckBeforeDelete(TSiteArchive &archive, const TLoggerMemory &memory)
{
    if (const std::optional<TDeleteCheck> decided = DecidedWithoutArchive(memory))
        return *decided;
    TDeleteCheck c;
    c.Records = memory.Records;
    c.Clock = memory.Clock;
    const TRecordSpan span = *RecordSpanOf(memory);
    TArchiveSampleSpan held;
    if (!archive.CountSamples(memory.Serial, span.From, span.To, held, &c.Error))
        return c;
    c.Read = true;
    c.Latest = held.Latest;
    c.Held = int(std::min<qint64>(held.Count, c.Records));
    if (held.Latest && *held.Latest > span.To) {
        // Samples later than the clock: it was set back, and what lies in the span may be anything.
        c.Proof = TArchiveProof::ClockSetBack;
    } else if (held.Count < c.Records) {
        c.Proof = TArchiveProof::Missing;
        c.NotArchived = c.Records - c.Held;
    } else if (!held.Newest || *held.Newest < span.NewestFrom) {
        c.Proof = TArchiveProof::NotRecent;
    } else {
        c.Proof = TArchiveProof::Held;
        c.NotArchived = 0;
    }
    return c;
}

TDeleteCheck CheckBeforeDelete(const TArchiveTarget &target, const TLoggerMemory &memory)
{
    if (const std::optional<TDeleteCheck> decided = DecidedWithoutArchive(memory))
        return *decided;
    TDeleteCheck c;
    c.Records = memory.Records;
    c.Clock = memory.Clock;
    TArchiveReach reach(target.Door, target.Name);
    TSiteArchive *const archive = reach.Open(&c.Error);
    if (!archive)
        return c;
    return CheckBeforeDelete(*archive, memory);
}
