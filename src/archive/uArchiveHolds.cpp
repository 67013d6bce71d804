// Reading a download back from the archive before the logger forgets it.
#include "uArchiveHolds.h"

#include "uArchiveBlock.h"
#include "uArchiveQueue.h"
#include "uSiteArchive.h"

#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

// Rounds a reading to a whole number of tenths, halves away from zero: 21.25 gives 212.5, which
// lround makes 213.
int Tenths(double reading)
{
    return int(std::lround(reading * 10));
}

} // namespace

TArchiveHolding CheckArchiveHolds(const QString &archiveName, const QString &serial, const TAnalyRec &data)
{
    TArchiveTarget target;
    target.Name = archiveName;
    return CheckArchiveHolds(target, serial, data);
}

TArchiveHolding CheckArchiveHolds(const TArchiveTarget &target, const QString &serial, const TAnalyRec &data)
{
    TArchiveHolding h;
    std::vector<std::pair<int64_t, const TAnalyValueRec *>> own;
    own.reserve(size_t(data.Values.size()));
    int64_t first = 0, last = 0;
    for (const TAnalyValueRec &v : data.Values) {
        int64_t s = 0;
        if (v.Time == 0 || !ArchiveSecondsOf(v.Time, s))
            continue; // never archived: not the archive's to hold
        // The first kept sample sets both first and last, since own is still empty then; later
        // samples only widen the range.
        first = own.empty() ? s : std::min(first, s);
        last = own.empty() ? s : std::max(last, s);
        own.emplace_back(s, &v);
    }
    h.Samples = int(own.size());
    if (own.empty()) {
        h.Read = true;
        return h;
    }
    TArchiveReach reach(target.Door, target.Name);
    TSiteArchive *const archive = reach.Open(&h.Error);
    // Without an archive Read stays false, so ArchiveHoldsAll says the download is not held.
    if (!archive)
        return h;
    std::vector<TArchiveSample> held;
    if (!archive->ReadSamples(serial, first, last, held, &h.Error))
        return h;
    h.Read = true;
    // If the archive returns one time twice, only the first sample is kept, since emplace leaves
    // an existing key alone.
    std::unordered_map<int64_t, const TArchiveSample *> byTime;
    byTime.reserve(held.size());
    for (const TArchiveSample &s : held)
        byTime.emplace(s.Seconds, &s);
    // Temperature loggers are compared on temperature alone; every other kind also on humidity and
    // pressure.
    const bool withHumidity = data.DeviceKind != KindTemperature;
    for (const auto &[seconds, v] : own) {
        const auto it = byTime.find(seconds);
        // A time the archive lacks counts only as missing, never also as differing.
        if (it == byTime.end()) {
            ++h.Missing;
            continue;
        }
        const TArchiveSample &s = *it->second;
        const bool same =
            s.TempTenths == Tenths(v->TempC) &&
            (!withHumidity || (s.HumidityTenths == Tenths(v->Humidity) && s.PressureTenths == Tenths(v->Pressure)));
        if (!same)
            ++h.Differing;
    }
    return h;
}
