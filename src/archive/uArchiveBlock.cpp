/*
 * Packs one day of a logger's samples into a block of differences, unpacks it again with every
 * field checked, and turns samples into the readings the download yields. EncodeArchiveBlock
 * writes a head (format, channels, sample count), then for each sample the seconds since the
 * previous one and each channel's change from the previous value. DecodeArchiveBlock reads the
 * head through ReadBlockHead and sums the same differences back up. MergeArchiveSamples joins two
 * time-sorted series, and TArchiveValueMaker caches the Fahrenheit and dew point values that
 * ArchiveValueRec computes anew each time.
 */
#include "uArchiveBlock.h"

#include "uArchiveVarint.h"
#include "uComPortBasic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Stores the reason only when the caller asked for one and returns false, so each check can end
// with return Fail(...).
bool Fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// A block's head: its format, its channels and the number of samples it announces. p is left at
// the first sample.
bool ReadBlockHead(const uint8_t *&p, const uint8_t *end, int &channels, uint32_t &count, QString *error)
{
    // Three bytes are the least a head can take: format, channels and at least one byte of count.
    if (end - p < 3)
        return Fail(error, QStringLiteral("block too short"));
    if (p[0] != ArchiveBlockFormat)
        return Fail(error, QStringLiteral("block format %1 unknown").arg(p[0]));
    channels = p[1];
    if (channels != 1 && channels != 3)
        return Fail(error, QStringLiteral("block with %1 channels").arg(channels));
    p += 2;
    if (!GetVarUInt(p, end, count))
        return Fail(error, QStringLiteral("block count cut short"));
    // Every sample takes at least one byte a channel and one of time: a count that the bytes
    // cannot hold is refused before anything is allocated for it.
    if (uint64_t(count) * uint64_t(1 + channels) > uint64_t(end - p))
        return Fail(error, QStringLiteral("block announces %1 samples it does not hold").arg(count));
    // With 3 channels, a count of 100 passes only if at least 400 bytes follow the count.
    return true;
}

} // namespace

bool ArchiveSecondsOf(double time, int64_t &seconds)
{
    // Loggers count years from 2000 to 2255; anything before the origin or far beyond is no sample.
    if (!std::isfinite(time) || !(time > 0) || time > 3.0e6)
        return false;
    // Rounds to whole milliseconds first, so a double that is close to a second still counts: 1.5
    // days gives 129600000 ms, a whole second, so seconds becomes 129600. A time off by a
    // millisecond is refused.
    const int64_t ms = std::llround(time * 86400000.0);
    if (ms % 1000 != 0)
        return false;
    seconds = ms / 1000;
    return true;
}

double ArchiveTimeOf(int64_t seconds)
{
    // Whole days and the time of day are computed apart and added last, as the download does.
    const int64_t day = seconds / ArchiveSecondsPerDay;
    // Example: 129600 seconds is day 1 and second 43200, giving 1 + 43200000 / 86400000 = 1.5.
    const int64_t second = seconds % ArchiveSecondsPerDay;
    return double(day) + double(second * 1000) / 86400000.0;
}

TAnalyValueRec ArchiveValueRec(const TArchiveSample &sample, int kind)
{
    TAnalyValueRec v;
    v.Time = ArchiveTimeOf(sample.Seconds);
    v.TempC = sample.TempTenths * 0.1;
    // 215 tenths give 21.5 °C and 70.7 °F before RoundViaOneDecimal.
    v.TempF = RoundViaOneDecimal(v.TempC * 9 / 5 + 32);
    // A temperature-only logger leaves humidity, pressure and dew point at the record's defaults.
    if (kind != KindTemperature) {
        v.Humidity = sample.HumidityTenths * 0.1;
        v.Pressure = sample.PressureTenths * 0.1;
        v.DewPoint = DewPointOf(v.TempC, v.Humidity);
    }
    return v;
}

TArchiveValueMaker::TArchiveValueMaker(int kind)
    : m_kind(kind), m_tempF(65536, std::numeric_limits<double>::quiet_NaN())
{
}

TAnalyValueRec TArchiveValueMaker::operator()(const TArchiveSample &sample)
{
    TAnalyValueRec v;
    v.Time = ArchiveTimeOf(sample.Seconds);
    v.TempC = sample.TempTenths * 0.1;
    // The index is shifted by 32768: -100 tenths (-10.0 °C) uses slot 32668. The reference lets
    // the first computation fill the cache.
    double &f = m_tempF[size_t(int(sample.TempTenths) + 32768)];
    if (std::isnan(f))
        f = RoundViaOneDecimal(v.TempC * 9 / 5 + 32);
    v.TempF = f;
    if (m_kind != KindTemperature) {
        v.Humidity = sample.HumidityTenths * 0.1;
        v.Pressure = sample.PressureTenths * 0.1;
        // Temperature's 16 bits, taken as unsigned, go high and humidity's go low, so each pair
        // gets its own key: 215 and 450 give 215 * 65536 + 450.
        const uint32_t key = uint32_t(uint16_t(sample.TempTenths)) << 16 | sample.HumidityTenths;
        // try_emplace inserts 0.0 only for a new key; fresh tells whether the dew point still has
        // to be computed.
        const auto [at, fresh] = m_dewPoint.try_emplace(key, 0.0);
        if (fresh)
            at->second = DewPointOf(v.TempC, v.Humidity);
        v.DewPoint = at->second;
    }
    return v;
}

int ArchiveChannelsOfKind(int kind)
{
    return kind == KindTemperature ? 1 : 3;
}

QByteArray EncodeArchiveBlock(int64_t day, int channels, std::span<const TArchiveSample> samples)
{
    QByteArray out;
    // Slowly changing readings taken a minute apart cost 1 byte of time and 1 byte a channel.
    out.reserve(qsizetype(8 + samples.size() * (1 + channels)));
    out.append(char(ArchiveBlockFormat));
    out.append(char(channels));
    PutVarUInt(out, uint32_t(samples.size()));
    // Each time is written as the difference from the previous sample, and the first from the
    // day's start: samples at dayStart+60 and dayStart+120 write 60 and 60.
    int64_t previous = day * ArchiveSecondsPerDay;
    // Channels start from 0, so the first sample writes its full tenths and later ones only the
    // change: 215 then 217 write 215 and 2.
    int32_t t = 0, h = 0, p = 0;
    for (const TArchiveSample &s : samples) {
        PutVarUInt(out, uint32_t(s.Seconds - previous));
        previous = s.Seconds;
        PutVarInt(out, int32_t(s.TempTenths) - t);
        t = s.TempTenths;
        // A single-channel block writes nothing for humidity and pressure, so decoding leaves them
        // 0.
        if (channels == 3) {
            PutVarInt(out, int32_t(s.HumidityTenths) - h);
            PutVarInt(out, int32_t(s.PressureTenths) - p);
            h = s.HumidityTenths;
            p = s.PressureTenths;
        }
    }
    return out;
}

bool DecodeArchiveBlock(int64_t day, const QByteArray &bytes, std::vector<TArchiveSample> &out, QString *error)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    const uint8_t *end = p + bytes.size();
    int channels = 0;
    uint32_t count = 0;
    if (!ReadBlockHead(p, end, channels, count, error))
        return false;

    const int64_t dayStart = day * ArchiveSecondsPerDay;
    const int64_t dayEnd = dayStart + ArchiveSecondsPerDay;
    // Samples already in out are kept; on any failure out is cut back to this size, so a damaged
    // block appends nothing.
    const size_t before = out.size();
    // Blocks are appended one after another: grow geometrically, never to the exact size each time.
    if (out.capacity() < before + count)
        out.reserve(std::max(before + count, 2 * out.capacity()));
    int64_t previous = dayStart;
    // The sums are 64-bit so that they can be checked against the 16-bit ranges before they are
    // narrowed.
    int64_t t = 0, h = 0, pr = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t dt = 0;
        int32_t dT = 0, dH = 0, dP = 0;
        // Differences are read in the order EncodeArchiveBlock writes them: time, temperature,
        // then humidity and pressure for 3 channels.
        bool ok = GetVarUInt(p, end, dt) && GetVarInt(p, end, dT);
        if (ok && channels == 3)
            ok = GetVarInt(p, end, dH) && GetVarInt(p, end, dP);
        const int64_t seconds = previous + dt;
        t += dT;
        h += dH;
        pr += dP;
        // A sample is refused for a read that was cut short, a repeated time (only the first
        // sample may have dt 0, at the day's start), a time past the day, or a value outside its
        // stored type's range.
        if (!ok || (i > 0 && dt == 0) || seconds >= dayEnd || t < INT16_MIN || t > INT16_MAX || h < 0 ||
            h > UINT16_MAX || pr < 0 || pr > UINT16_MAX) {
            out.resize(before);
            return Fail(error, QStringLiteral("block sample %1 is damaged").arg(i));
        }
        out.push_back(TArchiveSample{seconds, int16_t(t), uint16_t(h), uint16_t(pr)});
        previous = seconds;
    }
    // Every byte must belong to a sample; leftover bytes mean the count and the bytes disagree.
    if (p != end) {
        out.resize(before);
        return Fail(error, QStringLiteral("block has %1 bytes after its samples").arg(end - p));
    }
    return true;
}

TArchiveMerge MergeArchiveSamples(const std::vector<TArchiveSample> &existing, std::span<const TArchiveSample> incoming,
                                  std::vector<TArchiveSample> &merged, std::vector<TArchiveConflictPair> *conflicts)
{
    TArchiveMerge m;
    merged.clear();
    merged.reserve(existing.size() + incoming.size());
    // The merge walks both series at once and takes the smaller time first. When the times are
    // equal, the existing sample is kept and the incoming one is skipped. Example: existing 60 and
    // 120 with incoming 120 and 180 give 60, 120 (existing), 180, with Added 1.
    size_t i = 0, j = 0;
    while (i < existing.size() || j < incoming.size()) {
        if (j == incoming.size() || (i < existing.size() && existing[i].Seconds < incoming[j].Seconds)) {
            merged.push_back(existing[i++]);
        } else if (i == existing.size() || incoming[j].Seconds < existing[i].Seconds) {
            merged.push_back(incoming[j++]);
            ++m.Added;
        } else {
            // Equal times with equal readings count neither as added nor as a conflict.
            if (!existing[i].SameReadings(incoming[j])) {
                ++m.Conflicts;
                if (conflicts)
                    conflicts->push_back({existing[i], incoming[j]});
            }
            merged.push_back(existing[i++]);
            ++j;
        }
    }
    return m;
}
