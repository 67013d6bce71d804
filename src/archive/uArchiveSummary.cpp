/*
 * Groups time-ordered samples into hour slices and packs a day's slices into a compact byte form,
 * reads that form back, and decides when a chart may draw from slices. SummarizeArchiveSamples
 * opens a slice with StartSlice and widens it with AddToSlice until a sample falls in another
 * hour. EncodeArchiveSummary and DecodeArchiveSummary walk the slices in the same order, keeping
 * each slice's hour as a skip after the hour before and each channel's lowest reading as a
 * difference from the previous slice's. Each decoded slice must pass SliceFits before it is kept.
 */
#include "uArchiveSummary.h"

#include "uArchiveVarint.h"

#include <algorithm>

namespace {

// Stores the reason only when a string was given, then returns false so callers can return its
// result directly.
bool Fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Channel 0 is temperature, 1 humidity, and any other value pressure.
int32_t Reading(const TArchiveSample &s, int channel)
{
    return channel == 0 ? s.TempTenths : channel == 1 ? s.HumidityTenths : s.PressureTenths;
}

TArchiveSlice StartSlice(const TArchiveSample &s, int channels)
{
    TArchiveSlice slice;
    // LongestStep stays at its default 0, which is what a one-sample slice holds.
    slice.First = slice.Last = s.Seconds;
    slice.Count = 1;
    for (int c = 0; c < channels; ++c)
        slice.Channels[c] = {Reading(s, c), Reading(s, c), Reading(s, c)};
    return slice;
}

void AddToSlice(TArchiveSlice &slice, const TArchiveSample &s, int channels)
{
    // The step is measured from the slice's last sample, e.g. a last sample at 7300 and a new one
    // at 7600 give 300.
    slice.LongestStep = std::max<int32_t>(slice.LongestStep, int32_t(s.Seconds - slice.Last));
    slice.Last = s.Seconds;
    ++slice.Count;
    for (int c = 0; c < channels; ++c) {
        TArchiveChannelSummary &ch = slice.Channels[c];
        const int32_t v = Reading(s, c);
        ch.Min = std::min(ch.Min, v);
        ch.Max = std::max(ch.Max, v);
        ch.Sum += v;
    }
}

// One slice as read: every field within what a slice of its hour can hold.
bool SliceFits(const TArchiveSlice &s, int64_t sliceStart, int channels)
{
    // With sliceStart 7200, First and Last must lie in 7200..10799 and Last may not come before
    // First.
    if (s.First < sliceStart || s.Last < s.First || s.Last >= sliceStart + ArchiveSliceSeconds)
        return false;
    // Times are whole seconds and distinct, so Count cannot exceed the span plus one, and a single
    // sample is exactly the case First == Last.
    if (s.Count < 1 || s.Count > s.Last - s.First + 1 || (s.Count == 1) != (s.Last == s.First))
        return false;
    // Count−1 steps, none longer than LongestStep, must cover the span: First 0, Last 900, Count 4
    // needs a LongestStep of at least 300.
    if (s.LongestStep > s.Last - s.First || (s.Count > 1 && int64_t(s.LongestStep) * (s.Count - 1) < s.Last - s.First))
        return false;
    for (int c = 0; c < channels; ++c) {
        const TArchiveChannelSummary &ch = s.Channels[c];
        // Every reading lies between Min and Max, so the sum lies between Count·Min and Count·Max.
        if (ch.Max < ch.Min || ch.Sum < int64_t(ch.Min) * s.Count || ch.Sum > int64_t(ch.Max) * s.Count)
            return false;
    }
    return true;
}

} // namespace

void SummarizeArchiveSamples(std::span<const TArchiveSample> samples, int channels, std::vector<TArchiveSlice> &out)
{
    // Any value other than 1 is treated as 3 channels.
    channels = channels == 1 ? 1 : 3;
    bool open = false;
    TArchiveSlice slice;
    for (const TArchiveSample &s : samples) {
        // Samples only increase, so once a sample has another hour index the open slice can take
        // no more and is pushed.
        if (open && s.Seconds / ArchiveSliceSeconds == slice.Index()) {
            AddToSlice(slice, s, channels);
            continue;
        }
        if (open)
            out.push_back(slice);
        slice = StartSlice(s, channels);
        open = true;
    }
    if (open)
        out.push_back(slice);
}

// A day summary: the format, the channels, the number of slices, then each slice: the hours
// skipped since the slice before, the first time from the hour's start, the last time from the
// first, the count less one, the longest step, and for each channel the lowest reading (as the
// difference from the slice before's), the highest less the lowest and the sum less count times
// the lowest. Every number is a varint; the lowest reading is zigzagged.
QByteArray EncodeArchiveSummary(int64_t day, int channels, std::span<const TArchiveSlice> slices)
{
    channels = channels == 1 ? 1 : 3;
    QByteArray out;
    out.reserve(4 + int(slices.size()) * (5 + 5 * channels));
    out.append(char(ArchiveSummaryFormat));
    out.append(char(channels));
    PutVarUInt(out, uint32_t(slices.size()));
    // For day 2 with 24 slices a day, nextHour starts at 48 and a first slice at hour 50 is
    // written with a skip of 2.
    int64_t nextHour = day * ArchiveSlicesPerDay;
    int32_t previousMin[3] = {0, 0, 0};
    for (const TArchiveSlice &s : slices) {
        const int64_t hour = s.Index();
        PutVarUInt(out, uint32_t(hour - nextHour));
        PutVarUInt(out, uint32_t(s.First - hour * ArchiveSliceSeconds));
        PutVarUInt(out, uint32_t(s.Last - s.First));
        PutVarUInt(out, uint32_t(s.Count - 1));
        PutVarUInt(out, uint32_t(s.LongestStep));
        for (int c = 0; c < channels; ++c) {
            const TArchiveChannelSummary &ch = s.Channels[c];
            PutVarInt(out, ch.Min - previousMin[c]);
            PutVarUInt(out, uint32_t(ch.Max - ch.Min));
            // Sum is at least Count·Min, so this difference is never negative.
            PutVarUInt(out, uint32_t(ch.Sum - int64_t(ch.Min) * s.Count));
            previousMin[c] = ch.Min;
        }
        nextHour = hour + 1;
    }
    return out;
}

bool DecodeArchiveSummary(int64_t day, const QByteArray &bytes, std::vector<TArchiveSlice> &out, QString *error)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    const uint8_t *end = p + bytes.size();
    // The smallest summary is the format byte, the channel byte and a one-byte slice count.
    if (end - p < 3)
        return Fail(error, QStringLiteral("summary too short"));
    if (p[0] != ArchiveSummaryFormat)
        return Fail(error, QStringLiteral("summary format %1 unknown").arg(p[0]));
    const int channels = p[1];
    if (channels != 1 && channels != 3)
        return Fail(error, QStringLiteral("summary with %1 channels").arg(channels));
    p += 2;
    uint32_t count = 0;
    if (!GetVarUInt(p, end, count) || count > uint32_t(ArchiveSlicesPerDay))
        return Fail(error, QStringLiteral("summary announces %1 slices").arg(count));
    const size_t before = out.size();
    // Any refusal shrinks out back to the slices it held before this call.
    const auto refuse = [&](const QString &why) {
        out.resize(before);
        return Fail(error, why);
    };
    int64_t nextHour = day * ArchiveSlicesPerDay;
    const int64_t endHour = nextHour + ArchiveSlicesPerDay;
    int32_t previousMin[3] = {0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t skip = 0, first = 0, length = 0, countLess1 = 0, longest = 0;
        if (!GetVarUInt(p, end, skip) || !GetVarUInt(p, end, first) || !GetVarUInt(p, end, length) ||
            !GetVarUInt(p, end, countLess1) || !GetVarUInt(p, end, longest))
            return refuse(QStringLiteral("summary cut short"));
        const int64_t hour = nextHour + int64_t(skip);
        // The skip only adds to nextHour, so hours always increase; these checks keep each field
        // inside one hour of the day.
        if (hour >= endHour || first >= ArchiveSliceSeconds || length >= ArchiveSliceSeconds ||
            countLess1 >= ArchiveSliceSeconds || longest >= ArchiveSliceSeconds)
            return refuse(QStringLiteral("summary slice %1 out of its day").arg(i));
        TArchiveSlice s;
        s.First = hour * ArchiveSliceSeconds + first;
        s.Last = s.First + length;
        s.Count = int32_t(countLess1) + 1;
        s.LongestStep = int32_t(longest);
        for (int c = 0; c < channels; ++c) {
            int32_t minStep = 0;
            uint32_t spread = 0, above = 0;
            if (!GetVarInt(p, end, minStep) || !GetVarUInt(p, end, spread) || !GetVarUInt(p, end, above))
                return refuse(QStringLiteral("summary cut short"));
            TArchiveChannelSummary &ch = s.Channels[c];
            ch.Min = previousMin[c] + minStep;
            // Adding in 64 bits keeps a large spread from overflowing before the narrowing.
            ch.Max = int32_t(int64_t(ch.Min) + spread);
            ch.Sum = int64_t(ch.Min) * s.Count + above;
            previousMin[c] = ch.Min;
        }
        // Fields that are each in range can still contradict one another, e.g. a sum below
        // Count·Min.
        if (!SliceFits(s, hour * ArchiveSliceSeconds, channels))
            return refuse(QStringLiteral("summary slice %1 does not add up").arg(i));
        out.push_back(s);
        nextHour = hour + 1;
    }
    // The slice count is declared up front, so any leftover bytes mean the stream is malformed.
    if (p != end)
        return refuse(QStringLiteral("summary has %1 bytes after its slices").arg(end - p));
    return true;
}

bool ArchiveDrawsSlices(int64_t fromSeconds, int64_t toSeconds, int columns)
{
    // Ten columns over 36000 seconds give 36000 ≥ 10·3600, so slices are drawn; an eleventh column
    // falls back to samples.
    return columns > 0 && toSeconds - fromSeconds >= int64_t(columns) * ArchiveSliceSeconds;
}
