/*
 * Presents archive slices as an export table. The constructor fixes the header and measured
 * channels from the device kind. CellTo maps columns 0 and 1 to the first and last sample time and
 * 2 to the count. After that come three columns per measured channel: min, max and mean. Readings
 * are integer tenths, written as fixed-point text into the caller's buffer.
 */
#include "uArchiveSummaryTable.h"

#include "uArchiveVerify.h"
#include "uDataRules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// value / 10^decimals as text with that many decimals; no "-" in front of a zero.
int FixedPointTo(int64_t value, int decimals, char *out)
{
    const int64_t scale = decimals == 2 ? 100 : 10;
    // Negating in unsigned arithmetic keeps the most negative int64 from overflowing; -5 with one
    // decimal gives "-0.5".
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    return std::snprintf(out, FixedTextCapacity, "%s%llu.%0*llu", value < 0 ? "-" : "",
                         static_cast<unsigned long long>(magnitude / uint64_t(scale)), decimals,
                         static_cast<unsigned long long>(magnitude % uint64_t(scale)));
}

} // namespace

std::vector<int> SummaryChannels(int deviceKind)
{
    const TMeasuredChannels measured = MeasuredChannels(deviceKind);
    // Temperature is always listed; humidity and pressure only when the kind measures them.
    std::vector<int> channels{0};
    if (measured.Humidity)
        channels.push_back(1);
    if (measured.Pressure)
        channels.push_back(2);
    return channels;
}

int64_t SliceMeanHundredths(const TArchiveChannelSummary &channel, int32_t count)
{
    if (count <= 0)
        return 0;
    // Tenths to hundredths, then to the nearest whole: (2 |x| + n) / 2n.
    const int64_t hundredths = channel.Sum * 10;
    // For example, Sum 7 over 2 samples gives 70 hundredths and (140 + 2) / 4 = 35, so 0.35. Sum
    // -5 over 3 gives (100 + 3) / 6 = 17, so -0.17.
    const int64_t magnitude = ((hundredths < 0 ? -hundredths : hundredths) * 2 + count) / (int64_t(count) * 2);
    return hundredths < 0 ? -magnitude : magnitude;
}

QStringList SummaryTableHeader(int langCode, const QStringList &sampleHeader, int deviceKind)
{
    QStringList header{SummaryCaption(TSummaryCaption::From, langCode), SummaryCaption(TSummaryCaption::To, langCode),
                       SummaryCaption(TSummaryCaption::Count, langCode)};
    for (const int channel : SummaryChannels(deviceKind)) {
        // A header too short for the channel yields an empty unit.
        const QString unit = sampleHeader.value(2 + channel);
        for (const TSummaryCaption what : {TSummaryCaption::Min, TSummaryCaption::Max, TSummaryCaption::Mean})
            header << SummaryCaption(what, langCode) + QLatin1Char('(') + unit + QLatin1Char(')');
    }
    return header;
}

TSummaryTable::TSummaryTable(int langCode, const QStringList &sampleHeader, int deviceKind,
                             std::vector<TArchiveSlice> slices)
    : FHeader(SummaryTableHeader(langCode, sampleHeader, deviceKind)), FChannels(SummaryChannels(deviceKind)),
      FSlices(std::move(slices))
{
}

int TSummaryTable::CellTo(int row, int col, char *out) const
{
    // A cell outside the table is an empty string of length 0.
    out[0] = 0;
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount())
        return 0;
    const TArchiveSlice &s = FSlices[size_t(row)];
    if (col < 2) {
        const QByteArray time = ArchiveTimeText(col == 0 ? s.First : s.Last).toLatin1();
        // The time is cut to leave room for the terminator in the fixed buffer.
        const int n = int(std::min<qsizetype>(time.size(), FixedTextCapacity - 1));
        std::memcpy(out, time.constData(), size_t(n));
        out[n] = 0;
        return n;
    }
    if (col == 2)
        return std::snprintf(out, FixedTextCapacity, "%d", s.Count);
    // A logger measuring temperature and pressure has FChannels {0, 2}. Column 7 gives index 1, so
    // pressure, and remainder 1, so Max.
    const TArchiveChannelSummary &c = s.Channels[FChannels[size_t((col - 3) / 3)]];
    switch ((col - 3) % 3) {
    case 0:
        return FixedPointTo(c.Min, 1, out);
    case 1:
        return FixedPointTo(c.Max, 1, out);
    default:
        return FixedPointTo(SliceMeanHundredths(c, s.Count), 2, out);
    }
}
